// The data path of one card: registers, FIFO pairs, demultiplexer, status,
// frames and the soft reset.
#include <cstring>

#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "pulsehost/host/card/cardlatch.h"
#include "basekit/threads/autolock.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "platform/win/wprintf.h"

namespace {

uint8_t Sum11(const uint8_t* b) {
    unsigned sum = 0;
    for (int i = 0; i < 11; ++i) sum += b[i];
    return static_cast<uint8_t>(sum);
}

const WCHAR kNoCardRead[] = u"没有找到PCIE控制卡，请关机，断电，重启！\n 如果问题没有解决请重新插好PCIE运动控制卡！";
const WCHAR kNoCardWrite[] = u"没有找到PCIE控制卡，请关机，断电，重启！\n 如果问题没有解决请插好PCIE运动控制卡！";

// Bounds of loops the card could otherwise keep going for ever.
constexpr int kSoftResetGiveUp = 5000;
constexpr int kSoftResetMessageAt = 1000;

}  // namespace

// ---- registers ----

int C_PCI_Hardware::Read_PCI_int(int reg, uint32_t& value) {
    ULONG v = 0;
    const int result = CH368mReadMemDword(static_cast<ULONG>(m_nDeviceIndex), static_cast<ULONG>(4 * reg), &v);
    value = v;
    CARD_SOFT_ASSERT(result == 1, CString(u""));
    return result;
}

void C_PCI_Hardware::Write_PCI_int(int reg, uint32_t value) {
    CH368mWriteMemDword(static_cast<ULONG>(m_nDeviceIndex), static_cast<ULONG>(4 * reg), value);
}

C_FPGA::C_FPGA(int deviceIndex) : C_PCI_Hardware(deviceIndex) {}

int C_FPGA::Get_Read_FIFO() {
    if (m_bDead) return 0;
    uint32_t v = 0;
    Read_PCI_int(m_nBase + 4, v);
    if ((v & 0xFF) == 255) {
        // No card answers: the text is shown and the card is treated as absent.
        CardLatchAssertText(CString(kNoCardRead));
        m_bDead = 1;
        return 0;
    }
    return static_cast<int>(v & 0xFF);
}

int C_FPGA::Get_Write_FIFO() {
    if (m_bDead) return 128;
    uint32_t v = 0;
    Read_PCI_int(m_nBase + 5, v);
    if ((v & 0xFF) == 255) {
        CardLatchAssertText(CString(kNoCardWrite));
        m_bDead = 1;
        return 128;
    }
    return static_cast<int>(v & 0xFF);
}

// ---- demultiplexer ----

C_FPGA_MUX::C_FPGA_MUX(int deviceIndex) : m_nDeviceIndex(deviceIndex) {
    for (int p = 0; p < 2; ++p) {
        m_A[p].CreateFifo(2048);
        m_S[p].CreateFifo(2048);
    }
    m_P.CreateFifo(2048);
}

int C_FPGA_MUX::DeMux_FPGA(const Read_Reg& record, int pair) {
    if (pair < 0 || pair > 1) {
        CARD_SOFT_ASSERT(false, CString(u""));
        CardCountDrop(kCardDropPair, "record for a pair above 1");
        return 0;
    }
    const uint8_t* b = record.m_Data;
    if (Sum11(b) != b[14]) {
        ++m_nChecksumError[pair];
        return 0;
    }
    const uint8_t type = b[15];
    if (type <= 2) {
        if (m_A[pair].GetFifoEmptyLen() == 0) return 1;  // full: dropped silently
        CARD_SOFT_ASSERT(m_A[pair].AppendData(record) == 1, CString(u""));
        return 1;
    }
    if (type == 3 || type == 4) {
        if (m_S[pair].GetFifoEmptyLen() == 0) return 1;
        CARD_SOFT_ASSERT(m_S[pair].AppendData(record) == 1, CString(u""));
        return 1;
    }
    if (type == 6) {
        CARD_SOFT_ASSERT(m_P.GetFifoEmptyLen() > 0 && m_P.AppendData(record) == 1, CString(u""));
        return 1;
    }
    return 0;
}

// ---- one card ----

void C_PCI_E_v1_OneCard::SleepMs(int ms) { CardClock().SleepMs(ms); }

void C_PCI_E_v1_OneCard::ResetStatusBytes() {
    m_nFirmware = m_nHardware = m_nSpare = m_nDay = m_nMonth = m_nYear = 0xFF;
    m_cLevel = SuportLevelStruct{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

void C_PCI_E_v1_OneCard::DeMux() {
    C_PCI_E_v1_SharedCard& shared = *m_pShared;
    CAutoLock<CMyCriticalSection> hold(&shared.m_hReadLock);
    int noted[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        C_FPGA& f = *shared.m_pFPGA[p];
        if (f.m_bDead) continue;
        if (f.m_nReadLevel < 2) f.m_nReadLevel = f.Get_Read_FIFO();
        noted[p] = f.m_nReadLevel;
    }
    for (int p = 0; p < 2; ++p) {
        C_FPGA& f = *shared.m_pFPGA[p];
        for (int i = 0; i < noted[p]; ++i) {
            CAutoLock<CMyCriticalSection> pairHold(&f.m_hReadLock);
            if (f.m_bDead) break;
            if (f.m_nReadLevel < 2) f.m_nReadLevel = f.Get_Read_FIFO();
            if (f.m_nReadLevel <= 0) {
                CARD_SOFT_ASSERT(false, CString(u""));
                CardCountDrop(kCardDropEmptyRead, "read FIFO advanced at level 0");
                break;
            }
            --f.m_nReadLevel;
            Read_Reg record;
            f.Write_PCI_int(f.m_nBase + 4, 2);
            if (CH367mAccessBlock(static_cast<ULONG>(m_nDeviceIndex), CH367_BLOCK_READ, 4u * f.m_nBase, record.m_Data,
                                  16) != 1) {
                // The record's bytes are not the card's: never delivered.
                CARD_SOFT_ASSERT(false, CString(u""));
                continue;
            }
            CARD_SOFT_ASSERT(record.m_Data[4] != 0xFF, CString(u""));
            shared.m_cMux.DeMux_FPGA(record, p);
        }
    }
}

void C_PCI_E_v1_OneCard::PollStatus() {
    C_PCI_E_v1_SharedCard& shared = *m_pShared;
    CAutoLock<CMyCriticalSection> hold(&shared.m_hStatusLock);
    DeMux();
    C_FPGA_MUX& mux = shared.m_cMux;
    for (int p = 0; p < 2; ++p) {
        Read_Reg record{}, last{};
        int found = 0;
        while (mux.m_S[p].GetData(record)) {
            last = record;
            found = 1;
        }
        if (!found) continue;
        const uint8_t* b = last.m_Data;
        m_nSendMiss[2 * p + b[15] - 3] = b[13];
        m_nFirmware = b[7];
        m_nHardware = b[8];
        m_nSpare = b[9];
        m_nDay = b[10];
        m_nMonth = b[11];
        m_nYear = b[12];
    }
    Read_Reg record{}, last{};
    int found = 0;
    while (mux.m_P.GetData(record)) {
        last = record;
        found = 1;
    }
    if (found && last.m_Data[7] == 0) {
        const uint8_t* b = last.m_Data;
        m_cLevel = SuportLevelStruct{b[8], b[9], b[10], b[11], b[12]};
    }
}

int C_PCI_E_v1_OneCard::Get_CAN(uint8_t& channel, uint32_t& identifier, uint8_t* data, int& length) {
    C_PCI_E_v1_SharedCard& shared = *m_pShared;
    CAutoLock<CMyCriticalSection> hold(&shared.m_hStatusLock);
    for (;;) {
        Read_Reg record;
        int pair = 0;
        if (shared.m_cMux.m_A[0].GetData(record)) {
            pair = 0;
        } else if (shared.m_cMux.m_A[1].GetData(record)) {
            pair = 1;
        } else {
            return 0;
        }
        const uint8_t* b = record.m_Data;
        const int ch = 2 * pair + b[15] - 1;
        // A type-0 record on pair 0 names no channel, and a length above 8
        // would overrun the frame: such records are refused, not delivered.
        if (ch < 0 || ch > 3) {
            CARD_SOFT_ASSERT(false, CString(u""));
            CardCountDrop(kCardDropChannel, "frame record naming no channel of the card");
            continue;
        }
        m_nSendMiss[ch] = b[13];
        if (b[4] > 8) {
            CARD_SOFT_ASSERT(false, CString(u""));
            CardCountDrop(kCardDropLength, "frame record with a length above 8");
            continue;
        }
        channel = static_cast<uint8_t>(ch);
        std::memcpy(&identifier, b, 4);
        length = b[4];
        std::memcpy(data, b + 5, 8);
        return 1;
    }
}

int C_PCI_E_v1_OneCard::WriteRecord(int pair, const uint8_t* record, uint32_t limit) {
    C_FPGA& f = *m_pShared->m_pFPGA[pair];
    CAutoLock<CMyCriticalSection> pairHold(&f.m_hWriteLock);
    if (f.m_bDead) return 0;
    if (f.m_nWriteLevel > 64) f.m_nWriteLevel = static_cast<uint32_t>(f.Get_Write_FIFO());
    if (f.m_bDead || f.m_nWriteLevel >= limit) return 0;
    // A record the window did not take is not sent: the card would send what
    // the window held before.
    if (CH367mAccessBlock(static_cast<ULONG>(m_nDeviceIndex), CH367_BLOCK_WRITE, 4u * f.m_nBase,
                          const_cast<uint8_t*>(record), 16) != 1) {
        CARD_SOFT_ASSERT(false, CString(u""));
        return 0;
    }
    ++f.m_nWriteLevel;
    f.Write_PCI_int(f.m_nBase + 4, 1);
    return 1;
}

int C_PCI_E_v1_OneCard::Send_CAN(uint8_t channel, uint32_t identifier, const uint8_t* data, int length) {
    if (channel > 3 || length < 0 || length > 8) {
        // The caller's own frame: a wrong one is reported and not written.
        CARD_SOFT_ASSERT(false, CString(u""));
        return 0;
    }
    CAutoLock<CMyCriticalSection> hold(&m_pShared->m_hWriteLock);
    uint8_t record[16] = {};
    std::memcpy(record, &identifier, 4);
    if (length > 0) std::memcpy(record + 4, data, static_cast<size_t>(length));
    record[12] = static_cast<uint8_t>(length);
    record[13] = Sum11(record);
    record[15] = static_cast<uint8_t>((channel & 1) + 1);
    return WriteRecord(channel / 2, record, 96);
}

int C_PCI_E_v1_OneCard::Send_Img_Block(int processor, const uint8_t* bytes8) {
    uint8_t record[16] = {};
    record[0] = static_cast<uint8_t>(processor);
    record[1] = static_cast<uint8_t>(processor >> 8);
    std::memcpy(record + 4, bytes8, 8);
    record[12] = 8;
    record[13] = Sum11(record);
    record[15] = 6;
    // Processor 0 is reached through pair 1, processor 1 through pair 0.
    CAutoLock<CMyCriticalSection> hold(&m_pShared->m_hWriteLock);
    return WriteRecord(processor == 0 ? 1 : 0, record, 128);
}

int C_PCI_E_v1_OneCard::GetRemainFifoLen(int channel) {
    if (channel < 0 || channel > 3) return 0;
    C_FPGA& f = *m_pShared->m_pFPGA[channel / 2];
    CAutoLock<CMyCriticalSection> pairHold(&f.m_hWriteLock);
    if (f.m_bDead) return 0;
    if (f.m_nWriteLevel > 64) f.m_nWriteLevel = static_cast<uint32_t>(f.Get_Write_FIFO());
    const int room = 96 - static_cast<int>(f.m_nWriteLevel);
    return room > 0 ? room : 0;
}

int C_PCI_E_v1_OneCard::Get_ErrorSendCanDataMissPackCount(int channel) {
    CARD_SOFT_ASSERT(channel >= 0 && channel <= 3, CString(u""));
    if (channel < 0 || channel > 3) return 0;
    CAutoLock<CMyCriticalSection> hold(&m_pShared->m_hStatusLock);
    return m_nSendMiss[channel];
}

int C_PCI_E_v1_OneCard::GetCardSupportLevel(SuportLevelStruct& level) {
    // The card step polls the same status records: the properties are read
    // under the status lock, which is not held across the pause.
    auto current = [this] {
        CAutoLock<CMyCriticalSection> hold(&m_pShared->m_hStatusLock);
        return m_cLevel;
    };
    for (int i = 0; i < 11 && current().m_FUNCTION_SUPPORT_LEVEL == 0xFF; ++i) {
        PollStatus();
        if (current().m_FUNCTION_SUPPORT_LEVEL != 0xFF) break;
        SleepMs(200);
    }
    level = current();
    return 1;
}

void C_PCI_E_v1_OneCard::SoftReset() {
    C_PCI_E_v1_SharedCard& shared = *m_pShared;
    ResetStatusBytes();
    int before[2], after[2];
    for (int p = 0; p < 2; ++p) before[p] = shared.m_pFPGA[p]->Get_Read_FIFO();
    SleepMs(500);
    for (int p = 0; p < 2; ++p) after[p] = shared.m_pFPGA[p]->Get_Read_FIFO();
    int failed = 0, anyFailed = 0, messaged = 0;
    for (int p = 0; p < 2; ++p) {
        if (before[p] == after[p]) continue;
        C_FPGA* f = shared.m_pFPGA[p];
        for (;;) {
            if (f->m_bDead || failed >= kSoftResetGiveUp) break;
            f->Write_PCI_int(f->m_nBase + 4, 2);
            --f->m_nReadLevel;
            uint8_t record[16] = {};
            record[12] = 1;
            record[14] = 0xFF;
            record[15] = 0xFF;
            int written = 0;
            {
                CAutoLock<CMyCriticalSection> hold(&shared.m_hWriteLock);
                written = WriteRecord(f == shared.m_pFPGA[0] ? 0 : 1, record, 128);
            }
            if (!written) {
                ++failed;
                anyFailed = 1;
                if (failed > kSoftResetMessageAt && !messaged) {
                    messaged = 1;
                    CardLatchUserMessage(CString(WFormat(u"控制卡软复位超时%d:%d", static_cast<int>(shared.m_pFPGA[0]->m_nWriteLevel),
                                                         static_cast<int>(shared.m_pFPGA[1]->m_nWriteLevel))));
                }
                SleepMs(1);
                if (failed == 500 && f == shared.m_pFPGA[0]) {
                    f = shared.m_pFPGA[1];
                    p = 1;
                }
                continue;
            }
            // Drain what the card still holds for this pair.
            if (f->Get_Read_FIFO() != 0) {
                int advances = 0, level = 0;
                do {
                    level = f->Get_Read_FIFO();
                    f->Write_PCI_int(f->m_nBase + 4, 2);
                    ++advances;
                } while (advances < level && advances < 4096 && !f->m_bDead);
            }
            f->m_nReadLevel = 0;
            break;
        }
    }
    if (failed >= kSoftResetGiveUp) {
        // The card never freed its write FIFO: it is treated as absent.
        CardTrace(CString(u"soft reset gave up after 5000 failed attempts; the card refuses frames"));
        shared.m_pFPGA[0]->m_bDead = shared.m_pFPGA[1]->m_bDead = 1;
    }
    if (anyFailed) SleepMs(1);
    SleepMs(10);
    for (int i = 0; i < 11 && m_nHardware != 1; ++i) {
        SleepMs(200);
        PollStatus();
    }
    for (int i = 0; i < 11 && m_cLevel.m_FUNCTION_SUPPORT_LEVEL == 0xFF; ++i) {
        SleepMs(200);
        PollStatus();
    }
    SleepMs(10);
}
