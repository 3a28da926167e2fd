// The firmware upgrade on the simulated card and its firmware receiver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "basekit/buffers/crcgeneral.h"
#include "basekit/system/mysafefileedit.h"
#include "basekit/threads/autolock.h"
#include "platform/ui/uimodel.h"
#include "platform/win/wprintf.h"
#include "pulsehost/host/card/cardprogressdlg.h"
#include "pulsehost/host/card/cardtest_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

const char kTestKey[] = "12345678901_123456789012345678";

// Gives each test its own temporary folder for the package and key files, and collects the system
// actions a card set asks for in actions instead of leaving them to the previous hook.
class CardUpgrade : public CardSimFixture {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zr_cardupgrade_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        SetCardFirmwareFiles(CString(u""), CString(u""));
        // The hook captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previousHook = SetCardSystemActionHook([this](const CString& action) { actions.push_back(action); });
    }
    void TearDown() override {
        SetCardSystemActionHook(previousHook);
        SetCardFirmwareFiles(CString(u""), CString(u""));
        std::filesystem::remove_all(folder);
        CardSimFixture::TearDown();
    }
    // Packs an image of n bytes under the test key and configures it.
    void Package(int n) {
        CMyArray<char> image;
        for (int i = 0; i < n; ++i) image.Add(static_cast<char>(i * 7 + 1));
        CMySafeFileEdit edit;
        edit.SetKey(CString(kTestKey));
        CMyArray<char> container;
        ASSERT_EQ(edit.Pack(image, container), 1);
        const std::string package = folder + "/firmware.pkg", key = folder + "/firmware.key";
        std::ofstream(package, std::ios::binary).write(container.GetData(), container.GetSize());
        // O_EXCL makes a second call fail while the key file still exists; a test that packs more
        // than once removes the file first. Mode 0600 is what the owner-only check of the upgrade
        // accepts.
        const int fd = open(key.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // sizeof counts the terminating zero of the array, which must not end up in the key file.
        ASSERT_EQ(write(fd, kTestKey, sizeof kTestKey - 1), static_cast<ssize_t>(sizeof kTestKey - 1));
        close(fd);
        SetCardFirmwareFiles(CString(package.c_str()), CString(key.c_str()));
    }
    // Collects the percentages from the trace in the order they were set. The prefix is 7
    // characters long, so Mid(7) starts at the number.
    std::vector<int> Progress() {
        std::vector<int> values;
        for (const CString& line : CardRecentTrace())
            if (line.Find(u"升级进度:% ") == 0) values.push_back(std::atoi(line.Mid(7).ToUtf8().c_str()));
        return values;
    }
    std::string folder;
    std::vector<CString> actions;
    CardSystemActionHook previousHook;
};

// 0x0376E6E7 is the published check value of CRC-32/MPEG-2 for these nine digits. The Init
// arguments are the ones Send_Img_Mem uses, so a change in the CRC class that would spoil the
// image header shows up here. The bytes go in as they stand, without the word reversal of
// CalcWordCrc.
TEST(CardFirmwareCrc, IsCrc32Mpeg2) {
    CCRC_Soft_General crc;
    crc.Init(0x04C11DB7, 32, 1, 0xFFFFFFFF, 0);
    crc.Reset();
    crc.Cal("123456789", 9);
    unsigned int value = 0;
    crc.GetResult(value);
    EXPECT_EQ(value, 0x0376E6E7u);
}

TEST_F(CardUpgrade, MatchingVersionsOpenSilentlyAndOtherHardwareIsOnlyReported) {
    Start(OneCard(6, 1));
    {
        C_PCI_E_v1 set;
        CString text;
        EXPECT_EQ(set.GetLastUserMessage(text), 0);
        EXPECT_EQ(sim->GetCounter("fw_blocks", 0) + sim->GetCounter("fw_blocks", 1), 0);
    }
    // The first set is gone by now, as its block has ended, so it does not see the machine being
    // replaced. Start also clears the latches; otherwise a text from the first half could hide the
    // one expected below.
    Start(OneCard(6, 2));
    C_PCI_E_v1 set;
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    EXPECT_EQ(text, CString(u"硬件版本与控制服务端不一致（hard）（hard==2!=1）"));
    EXPECT_FALSE(TraceHas(CString(u"固件版本与控制服务端不一致（soft==")));
    EXPECT_EQ(set.GetPowerOffRequest(), 0);
}

TEST_F(CardUpgrade, OlderFirmwareIsUpgradedAndAsksForPowerOff) {
    Package(24);
    Start(OneCard(5, 1));
    const int64_t start = CardWallClockUs();
    C_PCI_E_v1 set;
    EXPECT_LT(CardWallClockUs() - start, 20'000'000);  // simulated seconds, not real ones
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    // The latch keeps the first text, which is the version message from CheckVersion. The later
    // texts of the upgrade, such as the closing report, can be found in the trace only.
    EXPECT_EQ(text, CString(u"固件版本与控制服务端不一致（soft==5!=6）,将自动升级固件，请勿断电升级过程约30秒"));
    EXPECT_EQ(sim->GetCounter("fw_verified", 0), 1);
    EXPECT_EQ(sim->GetCounter("fw_verified", 1), 1);
    EXPECT_EQ(sim->GetCounter("fw_blocks", 0), 5);  // two header blocks, three image blocks
    EXPECT_EQ(sim->GetCounter("fw_blocks", 1), 5);
    EXPECT_EQ(set.GetCard(0)->m_nFirmware, 6);
    EXPECT_TRUE(TraceHas(CString(u"升级成功 \r\nSoft:6 \r\nHard:1 \r\nYear:22 \r\nMonth:1 \r\nDay:5 \r\n")));
    // Each processor contributes 10 after its header and 13 for offset 0, since 50 / 24 + 11 = 13.
    // Offsets 8 and 16 are no multiples of 800 and report nothing.
    EXPECT_EQ(Progress(), (std::vector<int>{0, 10, 13, 10, 13, 70, 80, 90, 100}));
    EXPECT_EQ(set.GetPowerOffRequest(), 1);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], CString(u"power off"));
}

// The dialog is up (in the window model) while the transfer runs, shows the
// card's progress text in its one live row, and is gone when the upgrade returns.
TEST_F(CardUpgrade, TheProgressDialogShowsTheProgressAndIsClosedAtTheEnd) {
    Package(24);
    // The firmware already matches, so building the set starts no upgrade and the dialog pointer
    // is still null. The test then calls DoUpdata itself.
    Start(OneCard(6, 1));
    C_PCI_E_v1 set;
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    ASSERT_EQ(card->GetProgressDlg(), nullptr);
    int result = -1;
    HWND dialog = nullptr;
    std::thread upgrade;
    {
        // The card's write lock holds the transfer before its first block, at 0 %.
        CAutoLock<CMyCriticalSection> hold(&card->m_pShared->m_hWriteLock);
        // The upgrade needs its own thread: this one keeps the write lock and inspects the dialog
        // meanwhile. Progress 10 follows an accepted header, so the row stays at 0 as long as the
        // lock is held.
        upgrade = std::thread([&] { result = card->DoUpdata(); });
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] { return card->GetProgressDlg() && card->GetProgressDlg()->BeParameterDlgValidate(); }, 20000));
        CParameterInOutDlg_Progress* dlg = card->GetProgressDlg();
        dialog = dlg->m_hWnd;
        EXPECT_TRUE(IsWindow(dialog));
        const auto& rows = dlg->GetRows();
        ASSERT_EQ(rows.GetSize(), 1);
        ASSERT_EQ(rows[0].GetSize(), 1);
        EXPECT_EQ(rows[0][0]->m_strName, CString(u"升级进度显示"));
        EXPECT_EQ(rows[0][0]->m_nCtrlType, PCT_DYNAMIC_STR);
        ASSERT_NE(rows[0][0]->m_pDataWnd, nullptr);
        const HWND text = rows[0][0]->m_pDataWnd->m_hWnd;
        UiWindowState state;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] { return UiGetWindowState(text, state) && state.text == u"升级进度:% 0"; }, 20000))
            << CString(state.text.c_str()).ToUtf8();
    }
    // Joined after the block above has released the write lock, because the transfer cannot get on
    // before that.
    upgrade.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sim->GetCounter("fw_verified", 0), 1);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(CardUpgrade, WithoutAPackageNothingIsSent) {
    Start(OneCard(5, 1));
    // Version 5 starts the upgrade inside the constructor. Package() was not called, so it ends in
    // UnpackAndSendImage.
    C_PCI_E_v1 set;
    EXPECT_TRUE(TraceHas(CString(u"内部文件错误，升级失败")));
    EXPECT_EQ(sim->GetCounter("fw_blocks", 0) + sim->GetCounter("fw_blocks", 1), 0);
    EXPECT_EQ(set.GetPowerOffRequest(), 0);
    EXPECT_TRUE(actions.empty());
}

TEST_F(CardUpgrade, AKeyFileOthersCanReadIsNotUsed) {
    // Any permission of the group or of others keeps the key out.
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0610, 0601}) {
        // Package() creates the key file exclusively, so the one from the previous round has to go
        // first. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(folder + "/firmware.key");
        Package(24);
        // The mode is widened afterwards because Package() creates the file with 0600. For 0610,
        // for example, the check sees 0610 & 077 = 010 and refuses the file.
        chmod((folder + "/firmware.key").c_str(), mode);
        Start(OneCard(5, 1));
        C_PCI_E_v1 set;
        EXPECT_TRUE(TraceHas(CString(u"内部文件错误，升级失败"))) << std::oct << mode;
        // The refusal is traced, and this makes sure that the trace does not carry the key itself.
        EXPECT_FALSE(TraceHas(CString(kTestKey))) << std::oct << mode;
        EXPECT_EQ(sim->GetCounter("fw_blocks", 0) + sim->GetCounter("fw_blocks", 1), 0) << std::oct << mode;
        EXPECT_EQ(set.GetPowerOffRequest(), 0) << std::oct << mode;
    }
}

// A card that sends no status record while the set is built has an unknown
// firmware version: it is reported, and nothing is upgraded even with a
// package at hand.
TEST_F(CardUpgrade, WithoutAStatusRecordNothingIsUpgraded) {
    Package(24);
    SimScenario s = OneCard(5, 1);
    SimFaultSpec quiet;
    quiet.kind = "no_status";
    // Longer than the 2 s that CheckVersion spends between its polls, so the hardware byte keeps
    // its initial 0xFF, the 255 in the expected text.
    quiet.until_ms = 10000;
    s.faults.push_back(quiet);
    Start(s);
    C_PCI_E_v1 set;
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    EXPECT_EQ(text, CString(u"硬件版本与控制服务端不一致（hard）（hard==255!=1）"));
    EXPECT_FALSE(TraceHas(CString(u"将自动升级固件")));
    EXPECT_EQ(sim->GetCounter("fw_blocks", 0) + sim->GetCounter("fw_blocks", 1), 0);
    EXPECT_EQ(set.GetPowerOffRequest(), 0);
    EXPECT_TRUE(actions.empty());
}

TEST_F(CardUpgrade, AProcessorThatRefusesBlocksIsReportedAndNoPowerOffFollows) {
    // Either processor: the other one's verified image does not make the
    // transfer whole.
    for (const int processor : {0, 1}) {
        const int other = 1 - processor;
        // 800 bytes make 100 image blocks, so the refusal after the two header blocks falls on the
        // first image block.
        Package(800);
        SimScenario s = OneCard(5, 1);
        SimFaultSpec refuse;
        refuse.kind = "fw_refuse";
        refuse.processor = processor;
        refuse.value = 2;  // after its two header blocks
        s.faults.push_back(refuse);
        Start(s);
        // Emptied in each round, so that the check at the end concerns this round's set alone.
        actions.clear();
        C_PCI_E_v1 set;
        EXPECT_TRUE(TraceHas(CString(WFormat(u"升级超时 phy_num=%d", processor)))) << processor;
        EXPECT_FALSE(TraceHas(CString(WFormat(u"升级超时 phy_num=%d", other)))) << processor;
        EXPECT_EQ(sim->GetCounter("fw_verified", other), 1) << processor;
        EXPECT_EQ(sim->GetCounter("fw_verified", processor), 0) << processor;
        // The text includes the line end right after the success words, so it matches the plain
        // success line and not the one about a version that still differs.
        EXPECT_FALSE(TraceHas(CString(u"升级成功 \r\n"))) << processor;
        EXPECT_EQ(set.GetPowerOffRequest(), 0) << processor;
        EXPECT_TRUE(actions.empty()) << processor;
        std::filesystem::remove(folder + "/firmware.key");
    }
}

TEST_F(CardUpgrade, ARefusedHeaderIsReportedLikeARefusedImage) {
    Start(OneCard(6, 1));
    C_PCI_E_v1 set;
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    SimFaultSpec refuse;
    refuse.kind = "fw_refuse";
    refuse.processor = 0;
    refuse.value = 0;  // not even the header
    sim->AddFault(refuse);
    // The cached write level is refreshed only when it is above 64, so 65 is the lowest value that
    // forces a fresh reading.
    card->m_pShared->m_pFPGA[1]->m_nWriteLevel = 65;  // read from the card
    CMyArray<char> image;
    for (int i = 0; i < 16; ++i) image.Add(static_cast<char>(i));
    // Called directly, without DoUpdata, so no progress dialog exists. The result is 1 although
    // processor 0 refuses: it says that the transfer reached its report, not that it succeeded.
    EXPECT_EQ(card->Send_Img_Mem(std::move(image)), 1);
    // With its line end this text matches the line in the closing report; the message sent at the
    // moment of refusal has none.
    EXPECT_TRUE(TraceHas(CString(u"升级超时 phy_num=0 \r\n")));
    EXPECT_EQ(sim->GetCounter("fw_verified", 1), 1);
    EXPECT_EQ(sim->GetCounter("fw_blocks", 0), 0);
    EXPECT_EQ(card->m_nPowerOff, 0);
}

TEST_F(CardUpgrade, ACorruptImageLeavesTheOldVersionAndTheLongReport) {
    Package(40);
    SimScenario s = OneCard(5, 1);
    // The blocks themselves are accepted, so no time-out line enters the report. The version read
    // back is still 5, which selects the text about a differing version.
    SimFaultSpec corrupt;
    corrupt.kind = "fw_bad_crc";
    s.faults.push_back(corrupt);
    Start(s);
    C_PCI_E_v1 set;
    EXPECT_EQ(set.GetCard(0)->m_nFirmware, 5);
    EXPECT_TRUE(TraceHas(CString(u"升级成功，但是固件版本仍然不一致 \r\nSoft:5 \r\n")));
    // The support-level lines are added only when the version differs from the expected one.
    // m_USER_ID is the last of them, so finding it shows that the long form was written to its
    // end.
    EXPECT_TRUE(TraceHas(CString(u"m_USER_ID:0 \r\n")));
}

}  // namespace
