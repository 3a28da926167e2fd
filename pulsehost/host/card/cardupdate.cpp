// The firmware upgrade of a card: version check, package, transfer to the two
// processors, closing report. The progress text is kept (guarded), traced and
// shown by the progress dialog while the transfer runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "basekit/buffers/crcgeneral.h"
#include "basekit/system/mysafefileedit.h"
#include "standins/card/cardclock.h"
#include "pulsehost/host/card/cardlatch.h"
#include "pulsehost/host/card/cardprogressdlg.h"
#include "basekit/threads/autolock.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "platform/win/wprintf.h"

namespace {

constexpr int kExpectedHardware = 1;
constexpr int kExpectedFirmware = 6;
// Together with the 10 ms pause after each refused try in Send_Img_Mem, this bounds the pauses for
// one block at 500 x 10 ms = 5 s.
constexpr int kBlockTries = 500;

// Guards the two paths as a pair, so an upgrade cannot combine a new package path with an old key
// path.
std::mutex g_hFilesLock;
CString g_strPackage, g_strKeyFile;

// Reads a whole small file; 0 when it cannot be read or is larger than limit.
int ReadSmallFile(const CString& path, CMyArray<char>& bytes, long long limit, int ownerOnly) {
    const int fd = open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st{};
    // The checks use the open descriptor, so they describe the same file that is read below. 077
    // covers the permissions of group and others: 0600 gives 0 and passes, 0640 gives 040 and is
    // refused. A failed fstat leaves st zeroed, so the key-file trace is not written for it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit || (ownerOnly && (st.st_mode & 077) != 0)) {
        if (ownerOnly && (st.st_mode & 077) != 0) CardTrace(CString(u"the firmware key file is readable by others; it is not used"));
        close(fd);
        return 0;
    }
    bytes.SetArraySize(static_cast<int>(st.st_size));
    long long done = 0;
    while (done < st.st_size) {
        // read may deliver less than asked, so the loop goes on at done. An error or an early end
        // of file fails the whole call; partial content does not count as success.
        const ssize_t n = read(fd, bytes.GetData() + done, static_cast<size_t>(st.st_size - done));
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += n;
    }
    close(fd);
    return 1;
}

// count is in 4-byte words, not bytes. Each word is fed last byte first: 01 02 03 04 goes in as 04
// 03 02 01. The reset lets one crc object serve several calls, but Init must have come first.
uint32_t CalcWordCrc(CCRC_Soft_General& crc, const uint8_t* words, int count) {
    crc.Reset();
    for (int i = 0; i < count; ++i) {
        const uint8_t* w = words + 4 * i;
        const uint8_t msbFirst[4] = {w[3], w[2], w[1], w[0]};
        crc.Cal(msbFirst, 4);
    }
    unsigned int result = 0;
    crc.GetResult(result);
    return result;
}

// Low byte first whatever the host's byte order: 0x08008000 becomes 00 80 00 08.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void SetCardFirmwareFiles(const CString& packagePath, const CString& keyPath) {
    std::lock_guard<std::mutex> hold(g_hFilesLock);
    g_strPackage = packagePath;
    g_strKeyFile = keyPath;
}

CString C_PCI_E_v1_OneCard::GetProgressText() {
    CAutoLock<CMyCriticalSection> hold(&m_hProgressLock);
    return m_strProgress;
}

void C_PCI_E_v1_OneCard::SetProgress(int percent) {
    const CString text(WFormat(u"升级进度:%% %d", percent));
    {
        // The lock covers just the assignment. Formatting and tracing stay outside it, so they do
        // not hold up the dialog's refresh, which takes the same lock.
        CAutoLock<CMyCriticalSection> hold(&m_hProgressLock);
        m_strProgress = text;
    }
    CardTrace(text);
}

void C_PCI_E_v1_OneCard::CheckVersion() {
    // The first poll comes at once and the later ones after 200 ms each, so a card that does not
    // report the expected number costs 10 x 200 ms = 2 s. A number that already matches skips the
    // polling.
    for (int i = 0; i < 11 && m_nHardware != kExpectedHardware; ++i) {
        if (i > 0) SleepMs(200);
        PollStatus();
    }
    if (m_nHardware != kExpectedHardware)
        CardLatchUserMessage(CString(WFormat(u"硬件版本与控制服务端不一致（hard）（hard==%d!=%d）", m_nHardware, kExpectedHardware)));
    // Without any status record the firmware version is unknown: nothing is upgraded.
    if (m_nHardware == 0xFF) return;
    // Any difference counts, a higher number as well as a lower one. A known but unexpected
    // hardware number has been reported above and does not stop the code from getting here.
    if (m_nFirmware != kExpectedFirmware) {
        CardLatchUserMessage(CString(WFormat(u"固件版本与控制服务端不一致（soft==%d!=%d）,将自动升级固件，请勿断电升级过程约30秒",
                                             m_nFirmware, kExpectedFirmware)));
        DoUpdata();
    }
}

// Returns 0 when there was no image to send and 1 once a transfer was attempted, even if a
// processor refused blocks. Progress 0 is set first so that the dialog's row has a text from its
// first refresh.
int C_PCI_E_v1_OneCard::DoUpdata() {
    SetProgress(0);
    CAutoLock<CMyCriticalSection> hold(&CardSetLock());
    CardLatchUserMessage(CString(u"升级程序，正准备升级运动控制卡固件，升级成功后需要关机并断开电源。否者将会遇到不可预期的后果"));
    // Made once and reused by later upgrades, so the pointer published for other threads does not
    // change from one upgrade to the next.
    if (!m_pProgressDlg) {
        m_pProgressDlg = std::make_unique<CCardProgressDlgRun>();
        m_pProgressDlgView = &m_pProgressDlg->Dialog();
    }
    m_pProgressDlg->Start(&m_strProgress, &m_hProgressLock);
    const int result = UnpackAndSendImage();
    // A transfer that ended early never reached 100 %: its dialog is closed here.
    m_pProgressDlg->Close();
    return result;
}

int C_PCI_E_v1_OneCard::UnpackAndSendImage() {
    CString package, keyFile;
    {
        std::lock_guard<std::mutex> hold(g_hFilesLock);
        package = g_strPackage;
        keyFile = g_strKeyFile;
    }
    CMyArray<char> container, key, image;
    // The chain stops at the first failure. The package may have up to 64 MiB, the key file up to
    // 4096 bytes, and the owner-only check applies to the key file alone.
    int ok = !package.IsEmpty() && !keyFile.IsEmpty() && ReadSmallFile(package, container, 64LL << 20, 0) &&
             ReadSmallFile(keyFile, key, 4096, 1);
    if (ok) {
        CMySafeFileEdit edit;
        // Line ends at the end of the key file are dropped, so a key saved with a trailing newline
        // equals the same key without one.
        std::string keyText(key.GetData(), static_cast<size_t>(key.GetSize()));
        while (!keyText.empty() && (keyText.back() == '\n' || keyText.back() == '\r')) keyText.pop_back();
        edit.SetKey(CString(keyText.c_str()));
        // The key is kept no longer than needed.
        std::fill(keyText.begin(), keyText.end(), '\0');
        std::memset(key.GetData(), 0, static_cast<size_t>(key.GetSize()));
        ok = edit.UnPack(container, image) == 1;
    }
    // A missing setting, a refused file and a failed unpacking all end here, before any block is
    // sent.
    if (!ok) {
        CardLatchUserMessage(CString(u"内部文件错误，升级失败"));
        return 0;
    }
    return Send_Img_Mem(std::move(image));
}

int C_PCI_E_v1_OneCard::Send_Img_Mem(CMyArray<char>&& imageIn) {
    CMyArray<char> image(std::move(imageIn));
    const int length = image.GetSize();
    if (length <= 0) {
        CARD_SOFT_ASSERT(false, CString(u""));
        return 0;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.GetData());
    CCRC_Soft_General crc;
    crc.Init(0x04C11DB7, 32, 1, 0xFFFFFFFF, 0);
    // Four words, sent as two 8-byte blocks: 0x08008000, the length, the CRC of these two, and the
    // CRC of the image. The first two must be in place before the third is computed.
    uint8_t header[16];
    PutU32(header, 0x08008000);
    PutU32(header + 4, static_cast<uint32_t>(length));
    PutU32(header + 8, CalcWordCrc(crc, header, 2));
    PutU32(header + 12, CalcWordCrc(crc, bytes, length / 4));

    auto sendBlock = [&](int processor, const uint8_t* block) {
        for (int attempt = 0; attempt < kBlockTries; ++attempt) {
            if (Send_Img_Block(processor, block)) return 1;
            SleepMs(10);
        }
        return 0;
    };
    int skipped[2] = {0, 0};
    for (int processor = 0; processor < 2; ++processor) {
        // A refusal ends the work for this processor alone; the loop still serves the other one.
        // skipped carries the result to the report and to the power-off decision.
        if (!sendBlock(processor, header) || !sendBlock(processor, header + 8)) {
            // A refused header is reported like a refused image block.
            skipped[processor] = 1;
            CardLatchUserMessage(CString(WFormat(u"升级超时 phy_num=%d", processor)));
            continue;
        }
        SetProgress(10);
        // An image of 20 bytes gives the offsets 0, 8 and 16; the last block then holds 4 image
        // bytes and 4 zeros.
        for (int offset = 0; offset < length; offset += 8) {
            uint8_t block[8] = {};
            // The last block carries the tail and zeros.
            std::memcpy(block, bytes + offset, static_cast<size_t>(length - offset < 8 ? length - offset : 8));
            if (!sendBlock(processor, block)) {
                skipped[processor] = 1;
                CardLatchUserMessage(CString(WFormat(u"升级超时 phy_num=%d", processor)));
                break;
            }
            // Reported once per 100 blocks. For 24 bytes at offset 0 this is 50 / 24 + 11 = 13;
            // for 1600 bytes at offset 800 it is 40050 / 1600 + 11 = 36.
            if (offset % 800 == 0) SetProgress(static_cast<int>((50 + 50LL * offset) / length + 11));
        }
    }
    SetProgress(70);
    SleepMs(1000);
    SoftReset();
    SetProgress(80);
    SleepMs(1000);
    SoftReset();
    // This wait and the two below are bounded at 11 x 200 ms = 2.2 s each, so a card that stays
    // silent still gets its report.
    for (int i = 0; i < 11 && m_nHardware != kExpectedHardware; ++i) {
        SleepMs(200);
        PollStatus();
    }
    for (int i = 0; i < 11 && m_nYear == 0xFF; ++i) {
        SleepMs(200);
        PollStatus();
    }
    // The report works on this snapshot, whose order fixes the indices used below: 3 is the day, 4
    // the month, 5 the year.
    const uint8_t status[6] = {m_nFirmware, m_nHardware, m_nSpare, m_nDay, m_nMonth, m_nYear};
    SetProgress(90);
    for (int i = 0; i < 11 && m_cLevel.m_FUNCTION_SUPPORT_LEVEL == 0xFF; ++i) {
        SleepMs(200);
        PollStatus();
    }
    const SuportLevelStruct level = m_cLevel;
    SetProgress(100);
    // The pointer is null when this method is called without DoUpdata. After DoUpdata, its own
    // later Close() finds no running dialog and returns.
    if (m_pProgressDlg) m_pProgressDlg->Close();

    CString report;
    for (int processor = 0; processor < 2; ++processor)
        if (skipped[processor]) report += CString(WFormat(u"升级超时 phy_num=%d \r\n", processor));
    // A refusal has already put its line into the report, so neither closing text is added.
    // Without one, the version read back chooses between them.
    if (status[0] == kExpectedFirmware && report.IsEmpty()) {
        report += u"升级成功 \r\n";
    } else if (report.IsEmpty()) {
        report += u"升级成功，但是固件版本仍然不一致 \r\n";
    }
    // The date bytes are printed in hexadecimal, so a year byte of 0x22 reads as 22.
    report += CString(WFormat(u"Soft:%d \r\nHard:%d \r\nYear:%x \r\nMonth:%x \r\nDay:%x \r\n", status[0], status[1], status[5],
                              status[4], status[3]));
    if (status[0] != kExpectedFirmware) {
        report += CString(WFormat(u"m_FUNCTION_SUPPORT_LEVEL:%d \r\nm_MAX_BIND_INTERPLATION_AXIS_NUM:%d \r\n"
                                  u"m_MAX_BIND_INTERPLATION_GROP_NUM:%d \r\nm_MAX_PHYSIC_AXIS_NUM:%d \r\nm_USER_ID:%d \r\n",
                                  level.m_FUNCTION_SUPPORT_LEVEL, level.m_MAX_BIND_INTERPLATION_AXIS_NUM,
                                  level.m_MAX_BIND_INTERPLATION_GROP_NUM, level.m_MAX_PHYSIC_AXIS_NUM, level.m_USER_ID));
    }
    CardLatchUserMessage(report);
    if (!skipped[0] && !skipped[1]) {
        // Only a transfer that every processor took asks for the power-off.
        CardLatchUserMessage(CString(u"升级成功后将会关机,需要断开电源。否者将会遇到不可预期的后果.\r\n\r\n确定定后会马上关机"));
        m_nPowerOff = 1;
    }
    return 1;
}
