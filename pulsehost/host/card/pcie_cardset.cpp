// The card set: finding, opening and closing the cards, and the set-wide
// frame and counter operations.
#include <mutex>
#include <vector>

#include "standins/card/ch367.h"
#include "pulsehost/host/card/cardlatch.h"
#include "pulsehost/host/card/cardprogressdlg.h"
#include "basekit/threads/autolock.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "platform/win/wprintf.h"

namespace {

// The process-wide card lock (re-entrant: the upgrade takes it again while
// the card constructor holds it), the shared records and the opened indexes.
CMyCriticalSection& CardLock() {
    // Allocated once and never freed, so the lock still exists if a card set is destroyed while
    // the program is exiting.
    static auto* lock = new CMyCriticalSection();
    return *lock;
}
// Created by the first card built and deleted with its last entry. It is read and changed under
// the card lock.
std::vector<C_PCI_E_v1_SharedCard*>* g_pSharedList = nullptr;
// Indexed by device index. A mark is set in Open and cleared when the pair that closes the device
// is destroyed, so one device is not opened twice at the same time.
int g_bOpened[8] = {};

std::mutex g_hHookLock;
std::vector<CString>& RecordedActions() {
    static auto* actions = new std::vector<CString>();
    return *actions;
}
CardSystemActionHook& ActionHook() {
    static auto* hook = new CardSystemActionHook();
    return *hook;
}

void RunSystemAction(const CString& action) {
    CardSystemActionHook hook;
    {
        // The hook is copied under the lock and called after its release. std::mutex is not
        // re-entrant, so a hook that called SetCardSystemActionHook with the lock still held would
        // deadlock.
        std::lock_guard<std::mutex> hold(g_hHookLock);
        hook = ActionHook();
    }
    CardTrace(CString(u"system action requested: ") + action);
    if (hook) {
        hook(action);
        return;
    }
    // Nothing is executed: the operator powers the computer off.
    std::lock_guard<std::mutex> hold(g_hHookLock);
    RecordedActions().push_back(action);
}

}  // namespace

CMyCriticalSection& CardSetLock() { return CardLock(); }

// Returns the hook it replaces so that the caller can put it back. An empty hook makes later
// actions be recorded instead.
CardSystemActionHook SetCardSystemActionHook(CardSystemActionHook hook) {
    std::lock_guard<std::mutex> hold(g_hHookLock);
    CardSystemActionHook old = ActionHook();
    ActionHook() = std::move(hook);
    return old;
}

std::vector<CString> CardRecordedSystemActions() {
    std::lock_guard<std::mutex> hold(g_hHookLock);
    return RecordedActions();
}

// ---- FIFO pair objects own the device-open mark ----

C_FPGA::~C_FPGA() {
    // Open gives m_bClosesDevice to the first pair alone, so deleting both pairs closes the device
    // once. Clearing the mark lets the same index be opened again later.
    if (m_bClosesDevice && m_nDeviceIndex >= 0 && m_nDeviceIndex < 8 && g_bOpened[m_nDeviceIndex]) {
        g_bOpened[m_nDeviceIndex] = 0;
        CH367mCloseDevice(static_cast<ULONG>(m_nDeviceIndex));
    }
}

// ---- one card: construction, opening, destruction ----

C_PCI_E_v1_OneCard::C_PCI_E_v1_OneCard(int deviceIndex) : m_nDeviceIndex(deviceIndex) {
    CAutoLock<CMyCriticalSection> cardHold(&CardLock());
    if (g_pSharedList == nullptr) g_pSharedList = new std::vector<C_PCI_E_v1_SharedCard*>();
    // Card objects with the same device index share one record, and with it the FIFO pairs and
    // locks.
    for (C_PCI_E_v1_SharedCard* shared : *g_pSharedList)
        if (shared->m_nDeviceIndex == deviceIndex) m_pShared = shared;
    if (m_pShared == nullptr) {
        m_pShared = new C_PCI_E_v1_SharedCard(deviceIndex);
        g_pSharedList->push_back(m_pShared);
    }
    m_pShared->m_bInit = 1;
    CAutoLock<CMyCriticalSection> constructHold(&m_pShared->m_hConstructLock);
    // Only the first user opens the hardware. A second card set in the same process raises the
    // count to 2 and takes over the result of that open.
    if (++m_pShared->m_nUseCount == 1) {
        Open();
        // Only index 0 is reported. The set probes upward until an open fails, so a failure at a
        // later index just marks the end of the cards.
        if (m_nOpenError && deviceIndex == 0) {
            CARD_SOFT_ASSERT(false, CString(WFormat(u"找不到Quorvane运动控制卡（请重新断电插好PCIE卡）\r\n C_PCI_E_v1_OneCard无法打开PCIE枚举%d", deviceIndex)));
        }
    } else {
        m_nOpenError = m_pShared->m_pFPGA[0] != nullptr ? m_pShared->m_pFPGA[0]->m_nOpenError : 1;
    }
}

C_PCI_E_v1_OneCard::~C_PCI_E_v1_OneCard() {
    CAutoLock<CMyCriticalSection> cardHold(&CardLock());
    // The last user tears down the pairs first, which closes the device, then the shared record. A
    // card whose open failed comes through here too, when the set deletes it.
    if (--m_pShared->m_nUseCount == 0) {
        delete m_pShared->m_pFPGA[0];
        delete m_pShared->m_pFPGA[1];
        m_pShared->m_pFPGA[0] = m_pShared->m_pFPGA[1] = nullptr;
        std::erase(*g_pSharedList, m_pShared);
        delete m_pShared;
        if (g_pSharedList->empty()) {
            delete g_pSharedList;
            g_pSharedList = nullptr;
        }
    }
    m_pShared = nullptr;
}

// Runs with the card lock and the construct lock held by the constructor.
void C_PCI_E_v1_OneCard::Open() {
    ResetStatusBytes();
    m_nOpenError = 0;
    C_FPGA* first = new C_FPGA(m_nDeviceIndex);
    C_FPGA* second = new C_FPGA(m_nDeviceIndex);
    m_pShared->m_pFPGA[0] = first;
    m_pShared->m_pFPGA[1] = second;
    const int index = m_nDeviceIndex;
    // The range test comes first because it guards the index into g_bOpened.
    if (index < 0 || index > 7 || g_bOpened[index]) {
        first->m_nOpenError = 1;
    } else {
        if (CH367mOpenDevice(static_cast<ULONG>(index), 1, 0, 0) == INVALID_HANDLE_VALUE) first->m_nOpenError = 1;
        CH367GetVersion();
        CH367WriteIoByte(0xFA, 0x76);
        // Marked opened whether or not the open succeeded; closing it again is harmless.
        g_bOpened[index] = 1;
        first->m_bClosesDevice = 1;
    }
    second->m_nOpenError = 1;
    // The first pair's result alone decides whether the card counts as open. Later users of the
    // shared record read the same field.
    m_nOpenError = first->m_nOpenError;
    if (m_nOpenError) return;
    // The base must be set before draining, which writes to base + 4: offset 12 for this pair and
    // 4 for the second.
    first->m_nBase = 8;
    DrainAtOpen(*first);
    second->m_nBase = 0;
    DrainAtOpen(*second);
    for (uint8_t& miss : m_nSendMiss) miss = 0;
    m_nWriteError[0] = m_nWriteError[1] = 0;
    // The order matters: the version check judges status bytes that the reset and the poll fill
    // in. If no status record has arrived they are still 255, and the hardware mismatch text is
    // latched.
    SoftReset();
    PollStatus();
    CheckVersion();
}

// Discards records already waiting in the pair's read FIFO, one advance at a time, until it is
// empty or the pair is marked dead.
void C_PCI_E_v1_OneCard::DrainAtOpen(C_FPGA& fpga) {
    int advances = 0;
    while (fpga.Get_Read_FIFO() != 0 && !fpga.m_bDead) {
        fpga.Write_PCI_int(fpga.m_nBase + 4, 2);
        // Tested for equality so the message is latched once per drain. With 600 waiting records
        // it appears, and the card still opens.
        if (++advances == 513)
            CardLatchUserMessage(CString(u"初始化设备遇到不存在的硬件，请重新插拔扫描硬件"));
        // This bound keeps a FIFO that never runs empty from holding the constructor, and the card
        // lock, forever.
        if (advances >= 4096) {
            CardTrace(CString(WFormat(u"draining the read FIFO of card %d stopped after 4096 advances", m_nDeviceIndex)));
            break;
        }
    }
}

// ---- the set ----

C_PCI_E_v1::C_PCI_E_v1() {
    // Stops at the first index that does not open: with devices 0 and 2 present, the set has one
    // card. Position in the array therefore equals device index, which the channel arithmetic
    // below relies on.
    for (int index = 0; index < 8; ++index) {
        auto* card = new C_PCI_E_v1_OneCard(index);
        if (card->m_nOpenError) {
            delete card;
            break;
        }
        m_cCards.Add(card);
        ++m_nCardCount;
    }
    for (int i = 0; i < m_nCardCount; ++i) {
        if (m_cCards.GetAt(i)->m_nPowerOff) m_nPowerOffRequest = 1;
    }
    // Tested after the loop so that several cards asking still cause a single request.
    if (m_nPowerOffRequest) {
        CardTrace(CString(u"a card asks for the computer to be powered off"));
        RunSystemAction(CString(u"power off"));
    }
    m_fMaxSendMs = m_fMaxGetMs = 0;
}

C_PCI_E_v1::~C_PCI_E_v1() {
    for (int i = m_nCardCount - 1; i >= 0; --i) delete m_cCards.GetAt(i);
    m_cCards.FreeData();
}

void C_PCI_E_v1::PollAllCardStatus() {
    for (int i = 0; i < m_nCardCount; ++i) m_cCards.GetAt(i)->PollStatus();
}

int C_PCI_E_v1::GetCardCount() { return m_nCardCount; }

int C_PCI_E_v1::GetRemainFifoLen(int channel) {
    CARD_SOFT_ASSERT(channel >= 0 && channel / 4 < m_nCardCount, CString(u""));
    return m_cCards.GetAt(channel / 4)->GetRemainFifoLen(channel % 4);
}

// The counters live in the shared record, so errors met through another set on the same device are
// included.
int C_PCI_E_v1::GetReadChecksumErrorCount(int card) {
    C_PCI_E_v1_SharedCard& shared = *m_cCards.GetAt(card)->m_pShared;
    CAutoLock<CMyCriticalSection> hold(&shared.m_hReadLock);
    return shared.m_cMux.m_nChecksumError[0] + shared.m_cMux.m_nChecksumError[1];
}

int C_PCI_E_v1::GetWriteErrorCount(int card) {
    C_PCI_E_v1_OneCard* c = m_cCards.GetAt(card);
    return c->m_nWriteError[0] + c->m_nWriteError[1];
}

int C_PCI_E_v1::GetSendMissCount(int card) {
    C_PCI_E_v1_OneCard* c = m_cCards.GetAt(card);
    CAutoLock<CMyCriticalSection> hold(&c->m_pShared->m_hStatusLock);
    return c->m_nSendMiss[0] + c->m_nSendMiss[1] + c->m_nSendMiss[2] + c->m_nSendMiss[3];
}

// Cards are asked in index order and the first frame found is returned, so waiting frames on card
// 0 come out before those on card 1.
int C_PCI_E_v1::Get_CAN(uint8_t& channel, uint32_t& identifier, uint8_t* data, int& length) {
    m_cGetTimer.InitBeginTime(0);
    for (int i = 0; i < m_nCardCount; ++i) {
        if (m_cCards.GetAt(i)->Get_CAN(channel, identifier, data, length)) {
            // The card reports its own channel 0 to 3; channel 2 on card 1 becomes 6.
            channel = static_cast<uint8_t>(channel + 4 * i);
            return 1;
        }
    }
    // Reached only when no card had a frame, so this maximum covers empty passes over the cards.
    const double ms = m_cGetTimer.GetCurPerformanceTimeFromBeginTimeMsDouble();
    if (ms > m_fMaxGetMs.load(std::memory_order_relaxed)) m_fMaxGetMs.store(ms, std::memory_order_relaxed);
    return 0;
}

int C_PCI_E_v1::Send_CAN(uint8_t channel, uint32_t identifier, const uint8_t* data, int length) {
    m_cSendTimer.InitBeginTime(0);
    CARD_SOFT_ASSERT((channel >> 2) < m_nCardCount, CString(u""));
    // Four channels per card: channel 5 goes to card 5 >> 2 = 1 as its channel 5 & 3 = 1. Refused
    // frames are timed as well.
    const int result = m_cCards.GetAt(channel >> 2)->Send_CAN(channel & 3, identifier, data, length);
    const double ms = m_cSendTimer.GetCurPerformanceTimeFromBeginTimeMsDouble();
    if (ms > m_fMaxSendMs.load(std::memory_order_relaxed)) m_fMaxSendMs.store(ms, std::memory_order_relaxed);
    return result;
}

// The first card answers for the whole set. A result of 1 means a card exists, not that its
// properties are known: they read 0xFF until a valid record arrives.
char C_PCI_E_v1::GetCardSupportLevel(SuportLevelStruct& level) {
    if (m_nCardCount == 0) {
        CARD_SOFT_ASSERT(false, CString(WFormat(u"GetCardSupportLevel:mOneCard.GetCount() == %d", m_nCardCount)));
        return 0;
    }
    m_cCards.GetAt(0)->GetCardSupportLevel(level);
    return 1;
}

// The latched texts belong to the process, not to this set, so a text latched earlier through
// another set can be returned.
int C_PCI_E_v1::GetLastAssertText(CString& text) { return CardGetLastAssertText(text); }
int C_PCI_E_v1::GetLastUserMessage(CString& text) { return CardGetLastUserMessage(text); }

// Returns 1 whatever the outcome; a reset that times out shows up through GetLastUserMessage.
int C_PCI_E_v1::SoftResetCard(int card) {
    m_cCards.GetAt(card)->SoftReset();
    return 1;
}

int C_PCI_E_v1::Get_ErrorSendCanDataMissPackCount(int card, int channel) {
    return m_cCards.GetAt(card)->Get_ErrorSendCanDataMissPackCount(channel);
}

double C_PCI_E_v1::GetMaxTickTime(int which, int reset) {
    CARD_SOFT_ASSERT(which == 0 || which == 1, CString(u""));
    std::atomic<double>& value = which == 0 ? m_fMaxSendMs : m_fMaxGetMs;
    // For a bad selector the reference above is already bound to the get maximum, so this return
    // keeps that value from being cleared or reported.
    if (which != 0 && which != 1) return 0;
    // Cleared before the load below, so a call with reset set does not return the old maximum.
    // Read it first with reset 0 if it is needed.
    if (reset) value.store(0, std::memory_order_relaxed);
    return value.load(std::memory_order_relaxed);
}
