// PulseHost's motion-control PCIe cards: the data path of one card (its
// register map, the 16-byte records of its two FPGA FIFO pairs, the read-stream
// demultiplexer, status and property records, sending and taking CAN frames,
// the soft reset), the firmware upgrade, and the card set that finds the cards
// and offers them as one set of up to 32 CAN channels (card x 4 + channel).
//
// The cards are reached through the bridge calls of standins/card/ch367.h
// (the simulated card unless another backend is installed). Every sleep and
// time-out uses CardClock(). Card input that the layer cannot use is refused
// and counted (cardlatch.h); it never ends the program.
//
// Record and register formats: docs/arch/card.md.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/containers/myfifo.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/cstring.h"

// The five support-level bytes a card reports, in this order.
struct SuportLevelStruct {
    uint8_t m_MAX_PHYSIC_AXIS_NUM;
    uint8_t m_MAX_BIND_INTERPLATION_GROP_NUM;
    uint8_t m_MAX_BIND_INTERPLATION_AXIS_NUM;
    uint8_t m_FUNCTION_SUPPORT_LEVEL;
    uint8_t m_USER_ID;
};
static_assert(sizeof(SuportLevelStruct) == 5, "five bytes");

// One card-to-host record as read from the window.
struct Read_Reg {
    uint8_t m_Data[16];
};

// Register access to one bridge device.
class C_PCI_Hardware {
public:
    explicit C_PCI_Hardware(int deviceIndex) : m_nDeviceIndex(deviceIndex) {}
    // Reads register reg (offset 4 x reg). A failed read raises a soft
    // assertion; returns the library's result.
    int Read_PCI_int(int reg, uint32_t& value);
    void Write_PCI_int(int reg, uint32_t value);

    int m_nDeviceIndex;
    int m_nOpenError = 0;
};

// One FIFO pair of a card (pair 0: base register 8, pair 1: base register 0).
class C_FPGA : public C_PCI_Hardware {
public:
    explicit C_FPGA(int deviceIndex);
    ~C_FPGA();
    C_FPGA(const C_FPGA&) = delete;  // the device-open mark belongs to one object
    C_FPGA& operator=(const C_FPGA&) = delete;

    // Low byte of the read level (register B+4) and of the write level (B+5).
    // A level of 255 means no card answers: the text is latched and the pair
    // is marked dead (nothing read, nothing written).
    int Get_Read_FIFO();
    int Get_Write_FIFO();

    uint8_t m_nBase = 0;
    uint32_t m_nWriteLevel = 128;  // cached; refreshed only when above 64
    int m_nReadLevel = 0;          // cached; refreshed only when below 2
    int m_bDead = 0;
    int m_bClosesDevice = 0;       // this object opened the device and closes it
    CMyCriticalSection m_hWriteLock, m_hReadLock;
};

// The demultiplexer of a card's read stream.
class C_FPGA_MUX {
public:
    explicit C_FPGA_MUX(int deviceIndex);
    // Routes one record of pair; 1 when kept, 0 when refused or discarded.
    int DeMux_FPGA(const Read_Reg& record, int pair);

    int m_nDeviceIndex;
    CMyCriticalSection m_hLock;
    CMyFifo<Read_Reg> m_A[2], m_S[2], m_P;
    uint8_t m_nChecksumError[2] = {0, 0};  // raised under the shared record's read lock
};

// What all card objects on one device index share.
class C_PCI_E_v1_SharedCard {
public:
    explicit C_PCI_E_v1_SharedCard(int deviceIndex) : m_nDeviceIndex(deviceIndex), m_cMux(deviceIndex) {}
    int m_nDeviceIndex;
    C_FPGA_MUX m_cMux;
    C_FPGA* m_pFPGA[2] = {nullptr, nullptr};
    int m_nUseCount = 0;
    CMyCriticalSection m_hReadLock, m_hWriteLock, m_hStatusLock, m_hConstructLock;
    int m_bInit = 0;
};

class CCardProgressDlgRun;
class CParameterInOutDlg_Progress;

class C_PCI_E_v1_OneCard {
public:
    explicit C_PCI_E_v1_OneCard(int deviceIndex);
    ~C_PCI_E_v1_OneCard();
    C_PCI_E_v1_OneCard(const C_PCI_E_v1_OneCard&) = delete;  // holds a use of the shared record
    C_PCI_E_v1_OneCard& operator=(const C_PCI_E_v1_OneCard&) = delete;

    void DeMux();
    void PollStatus();
    void SoftReset();
    int Get_CAN(uint8_t& channel, uint32_t& identifier, uint8_t* data, int& length);
    int Send_CAN(uint8_t channel, uint32_t identifier, const uint8_t* data, int length);
    int GetRemainFifoLen(int channel);
    int Get_ErrorSendCanDataMissPackCount(int channel);
    int GetCardSupportLevel(SuportLevelStruct& level);

    // Firmware upgrade.
    void CheckVersion();
    int DoUpdata();
    int UnpackAndSendImage();
    int Send_Img_Mem(CMyArray<char>&& image);
    int Send_Img_Block(int processor, const uint8_t* bytes8);
    // The progress text, guarded: the transfer replaces it while a display reads it.
    CString GetProgressText();
    void SetProgress(int percent);
    // The progress dialog of the last upgrade (null before the first); any thread.
    CParameterInOutDlg_Progress* GetProgressDlg() const { return m_pProgressDlgView.load(); }

    // The send-miss bytes, status bytes and properties are written under the
    // shared record's status lock (PollStatus, Get_CAN); readers on other
    // threads take it too.
    uint8_t m_nSendMiss[4] = {0, 0, 0, 0};
    uint8_t m_nWriteError[2] = {0, 0};
    int m_nPowerOff = 0;
    int m_nDeviceIndex;
    uint8_t m_nFirmware = 0xFF, m_nHardware = 0xFF, m_nSpare = 0xFF, m_nDay = 0xFF, m_nMonth = 0xFF, m_nYear = 0xFF;
    SuportLevelStruct m_cLevel{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int m_nOpenError = 0;
    C_PCI_E_v1_SharedCard* m_pShared = nullptr;

private:
    void Open();
    void DrainAtOpen(C_FPGA& fpga);
    int WriteRecord(int pair, const uint8_t* record, uint32_t limit);
    void SleepMs(int ms);
    void ResetStatusBytes();
    CMyCriticalSection m_hProgressLock;
    CString m_strProgress;
    // Made at the first upgrade; closes its dialog before it goes.
    std::unique_ptr<CCardProgressDlgRun> m_pProgressDlg;
    std::atomic<CParameterInOutDlg_Progress*> m_pProgressDlgView{nullptr};
};

// The card set as the CAN layer and the server see it.
class IC_PCI_E_v1 {
public:
    virtual ~IC_PCI_E_v1() = default;
    virtual void PollAllCardStatus() = 0;
    virtual int GetCardCount() = 0;
    virtual int GetRemainFifoLen(int channel) = 0;
    virtual int GetReadChecksumErrorCount(int card) = 0;
    virtual int GetWriteErrorCount(int card) = 0;
    virtual int GetSendMissCount(int card) = 0;
    virtual int Get_CAN(uint8_t& channel, uint32_t& identifier, uint8_t* data, int& length) = 0;
    virtual int Send_CAN(uint8_t channel, uint32_t identifier, const uint8_t* data, int length) = 0;
    virtual char GetCardSupportLevel(SuportLevelStruct& level) = 0;
    virtual int GetLastAssertText(CString& text) = 0;
    virtual int GetLastUserMessage(CString& text) = 0;
};

class C_PCI_E_v1 : public IC_PCI_E_v1 {
public:
    // Finds and opens the cards 0, 1, 2 ... up to the first that cannot be
    // opened; a card whose firmware was upgraded makes a power-off request.
    C_PCI_E_v1();
    ~C_PCI_E_v1() override;
    C_PCI_E_v1(const C_PCI_E_v1&) = delete;  // owns its cards
    C_PCI_E_v1& operator=(const C_PCI_E_v1&) = delete;

    void PollAllCardStatus() override;
    int GetCardCount() override;
    int GetRemainFifoLen(int channel) override;
    int GetReadChecksumErrorCount(int card) override;
    int GetWriteErrorCount(int card) override;
    int GetSendMissCount(int card) override;
    int Get_CAN(uint8_t& channel, uint32_t& identifier, uint8_t* data, int& length) override;
    int Send_CAN(uint8_t channel, uint32_t identifier, const uint8_t* data, int length) override;
    char GetCardSupportLevel(SuportLevelStruct& level) override;
    int GetLastAssertText(CString& text) override;
    int GetLastUserMessage(CString& text) override;
    virtual int SoftResetCard(int card);
    virtual int Get_ErrorSendCanDataMissPackCount(int card, int channel);

    // which 0: the longest Send_CAN call, 1: the longest fruitless Get_CAN
    // scan, in ms; reset 1 sets it to 0 first.
    double GetMaxTickTime(int which, int reset);
    // 1 when a card asked for the computer to be powered off.
    int GetPowerOffRequest() const { return m_nPowerOffRequest; }
    C_PCI_E_v1_OneCard* GetCard(int card) { return m_cCards.GetAt(card); }

private:
    CMyArray<C_PCI_E_v1_OneCard*> m_cCards;
    int m_nCardCount = 0;
    CPerformanceTimeValue m_cSendTimer, m_cGetTimer;
    // Raised by the card step, read (and reset) by the status display.
    std::atomic<double> m_fMaxSendMs{0}, m_fMaxGetMs{0};
    int m_nPowerOffRequest = 0;
};

// The process-wide card lock (re-entrant): held while a card is built and
// during its firmware upgrade.
CMyCriticalSection& CardSetLock();

// Settings of the firmware upgrade: the package file and the key file (the
// key file must be readable by its owner only; the key is never traced).
void SetCardFirmwareFiles(const CString& packagePath, const CString& keyPath);
// The system action a card set asks for ("power off"). The default hook only
// records the request; no command runs. Returns the previous hook.
using CardSystemActionHook = std::function<void(const CString& action)>;
CardSystemActionHook SetCardSystemActionHook(CardSystemActionHook hook);
// Actions the default hook recorded.
std::vector<CString> CardRecordedSystemActions();
