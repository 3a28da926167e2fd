// CZRVovoziVuzodov_SimpleAPI: digital inputs and outputs, data channels.
#include <algorithm>
#include <chrono>
#include <thread>

#include "basekit/system/debugcheck.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "protocol/registers.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Channels stay below 256 for addresses that passed CheckDeviceAddress, so each pair gets its own
// id: CAN id 20, channel 1 gives 20 * 256 + 1 = 5121. A channel of 256 would land on channel 0 of
// the next CAN id.
int DataId(unsigned canId, unsigned channel) { return static_cast<int>(canId * 256 + channel); }

// An index past the end counts as not initialised, so a table need reach no further than the
// highest id set up so far.
template <typename T>
bool InTable(const std::vector<T>& table, size_t index) {
    return index < table.size() && table[index].beInit == 1;
}

}  // namespace

// The limits are inclusive: channel 255 and bit 47 pass. Data channels have no bit and pass
// nullptr, which skips the last test.
bool CZRVovoziVuzodov_SimpleAPI::CheckDeviceAddress(unsigned canId, unsigned channel, const unsigned* bit) {
    // The clamp to 0 comes before the cast: a maximum of -1 cast directly would become 4294967295
    // and let every id through, while clamped it leaves just id 0.
    if (canId > static_cast<unsigned>(std::max(0, m_cProperty.nMaxCanIDSupport))) {
        ShowMessage(CString(u"iCAN_ID 超过支持的值 ."));
        return false;
    }
    if (channel > 255) {
        ShowMessage(CString(u"nChannel 应该在 ( 0 , 255 ) 内 "));
        return false;
    }
    if (bit != nullptr && *bit > 47) {
        ShowMessage(CString(u"iIndex 应该在 ( 0 , 47 ) 内 "));
        return false;
    }
    return true;
}

// CheckCommResult is true when the call failed, and then exist says nothing about the device, so
// the missing-device text is shown only after a successful query. missingFormat must hold exactly
// one %d, for the CAN id.
bool CZRVovoziVuzodov_SimpleAPI::CheckDeviceAnswers(unsigned canId, const WCHAR* missingFormat) {
    int exist = 0;
    if (CheckCommResult(m_cControler.CheckDeviceExist(static_cast<int>(canId), exist))) return false;
    if (exist == 1) return true;
    CString text;
    text.Format(missingFormat, static_cast<int>(canId));
    ShowMessage(text);
    return false;
}

// Binds the logical number "input", which ReadDigitIn uses later, to a bit of a channel on a
// device. The mapping is an instruction queued on the setup thread, and the table entry is set
// after that thread has gone idle, so an input whose mapping failed stays unmarked and can be set
// up again.
int CZRVovoziVuzodov_SimpleAPI::InitDigitIn(unsigned input, unsigned canId, unsigned channel, unsigned bit,
                                           int invert) {
    if (!CheckControlerInit()) return 0;
    if (!CheckDeviceAddress(canId, channel, &bit)) return 0;
    ZR_DEBUG_CHECK(invert == 0 || invert == 1);
    if (IsDigitInInit(input)) {
        ShowMessage(CString(u"设备已经初始化 , 请勿重复初始化 ."));
        return 0;
    }
    if (!CheckDeviceAnswers(canId, u"设备 CANID %d 不存在")) return 0;
    m_cControler.SET_IOIN_MAP(GetSetupThread(), static_cast<int>(canId), static_cast<int>(channel),
                              static_cast<int>(bit), invert, static_cast<int>(input));
    if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
    m_cLock.Lock();
    if (m_vDigitIn.size() < input + 1) m_vDigitIn.resize(input + 1);
    m_vDigitIn[input].beInit = 1;
    m_cLock.Unlock();
    return 1;
}

// Follows the same order as InitDigitIn: address, duplicate, device, mapping, wait, mark. Its mark
// is read and written through GetDigitOutInit and SetDigitOutInit, which do their own locking.
int CZRVovoziVuzodov_SimpleAPI::InitDigitOut(unsigned output, unsigned canId, unsigned channel, unsigned bit) {
    if (!CheckControlerInit()) return 0;
    if (!CheckDeviceAddress(canId, channel, &bit)) return 0;
    int init = 0;
    GetDigitOutInit(&init, output);
    if (init == 1) {
        ShowMessage(CString(u"设备已经初始化 , 请勿重复初始化 ."));
        return 0;
    }
    if (!CheckDeviceAnswers(canId, u"CANID %d 设备不存在 .")) return 0;
    m_cControler.SET_IOOUT_MAP(GetSetupThread(), static_cast<int>(canId), static_cast<int>(channel),
                               static_cast<int>(bit), static_cast<int>(output));
    if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
    SetDigitOutInit(output, 1);
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::IsDigitInInit(unsigned input) {
    m_cLock.Lock();
    const int init = InTable(m_vDigitIn, input) ? 1 : 0;
    m_cLock.Unlock();
    return init;
}

int CZRVovoziVuzodov_SimpleAPI::IsDigitOutInit(unsigned output) {
    m_cLock.Lock();
    const int init = InTable(m_vDigitOut, output) ? 1 : 0;
    m_cLock.Unlock();
    return init;
}

// Gives the state both through the pointer and as the return value. result is written without a
// test, so it must point to an int.
int CZRVovoziVuzodov_SimpleAPI::GetDigitOutInit(int* result, unsigned output) {
    ZR_DEBUG_CHECK(m_beInit.load() == 1);
    *result = IsDigitOutInit(output);
    return *result;
}

void CZRVovoziVuzodov_SimpleAPI::SetDigitOutInit(unsigned output, int value) {
    // The table grows to the id: only the server's output ids have an entry
    // (UINT_MAX would wrap the size to 0 and a large id cost gigabytes).
    ZR_DEBUG_CHECK(output < static_cast<unsigned>(kIoCount));
    if (output >= static_cast<unsigned>(kIoCount)) return;
    m_cLock.Lock();
    if (m_vDigitOut.size() < output + 1) m_vDigitOut.resize(output + 1);
    // InTable accepts 1 alone, so storing 0 here makes InitDigitOut accept the output again.
    m_vDigitOut[output].beInit = value;
    m_cLock.Unlock();
}

// The return value tells whether the read worked and *value holds the input's state, so an
// inactive input gives 1 with *value 0.
int CZRVovoziVuzodov_SimpleAPI::ReadDigitIn(unsigned input, int* value) {
    ZR_DEBUG_CHECK(value != nullptr);
    // The pointer is tested before the controller call below, which dereferences it.
    if (!CheckControlerInit() || value == nullptr) return 0;
    ZR_DEBUG_CHECK(IsDigitInInit(input) == 1);
    return CheckCommResult(m_cControler.GetCurIoInput(static_cast<int>(input), *value)) ? 0 : 1;
}

int CZRVovoziVuzodov_SimpleAPI::ReadDigitOut(unsigned output, int* value) {
    ZR_DEBUG_CHECK(value != nullptr);
    ZR_DEBUG_CHECK(IsDigitOutInit(output) == 1);
    if (value == nullptr) return 0;
    return CheckCommResult(m_cControler.GetCurIoOutput(static_cast<int>(output), *value)) ? 0 : 1;
}

// Goes straight to the controller and names no thread, so it does not wait for instructions queued
// on threads. WriteDigitOutOnThread is the variant that keeps its place among them.
int CZRVovoziVuzodov_SimpleAPI::WriteDigitOut(unsigned output, int value) {
    ZR_DEBUG_CHECK(value == 0 || value == 1);
    ZR_DEBUG_CHECK(IsDigitOutInit(output) == 1);
    return CheckCommResult(m_cControler.SetCurIoOutput(static_cast<int>(output), static_cast<unsigned char>(value)))
               ? 0
               : 1;
}

// Returns 1 once the instructions are queued; the output changes when the thread reaches them. A
// waitReg of -1 means no wait. With waitReg 40 the thread stands until global register 40 holds 0,
// which another caller can bring about with WriteReg(-1, 40, 0.0).
int CZRVovoziVuzodov_SimpleAPI::WriteDigitOutOnThread(int thread, unsigned output, int value, int waitReg) {
    ZR_DEBUG_CHECK(value == 0 || value == 1);
    ZR_DEBUG_CHECK(IsDigitOutInit(output) == 1);
    if (waitReg != -1) {
        // Must precede TILLREG, so that waitReg is taken as a global register, one that can be
        // written from outside this thread.
        m_cControler.USE_GLOBAL_REG(thread);
        m_cControler.TILLREG(thread, waitReg, 0.0);
    }
    m_cControler.SET_OUTPUT_IO(thread, static_cast<int>(output), static_cast<BYTE>(value));
    return 1;
}

// Maps the channel to its DataId and resets that id's FIFO to fifoSize, both on the setup thread.
// The lock is held around the table accesses but not during the wait.
int CZRVovoziVuzodov_SimpleAPI::InitDataIn(unsigned canId, unsigned channel, int dataType, int fifoSize) {
    if (!CheckControlerInit()) return 0;
    if (!CheckDeviceAddress(canId, channel, nullptr)) return 0;
    const int id = DataId(canId, channel);
    m_cLock.Lock();
    const bool known = InTable(m_vDataIn, static_cast<size_t>(id));
    m_cLock.Unlock();
    if (known) {
        ShowMessage(CString(u"设备已经初始化 , 请勿重复初始化 ."));
        return 0;
    }
    m_cControler.SET_INPUT_DATA_MAP(GetSetupThread(), static_cast<int>(canId), static_cast<int>(channel), dataType, id);
    m_cControler.RESET_INPUT_DATA_FIFO(GetSetupThread(), id, fifoSize);
    if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
    m_cLock.Lock();
    // The table is indexed by DataId and is therefore sparse: CAN id 20, channel 1 alone needs
    // 5122 entries.
    if (m_vDataIn.size() < static_cast<size_t>(id) + 1) m_vDataIn.resize(static_cast<size_t>(id) + 1);
    m_vDataIn[static_cast<size_t>(id)].beInit = 1;
    m_vDataIn[static_cast<size_t>(id)].nFifoSize = fifoSize;
    m_cLock.Unlock();
    return 1;
}

// Outputs have a table of their own, so the same CAN id and channel may be set up once as input
// and once as output.
int CZRVovoziVuzodov_SimpleAPI::InitDataOut(unsigned canId, unsigned channel, int dataType) {
    if (!CheckControlerInit()) return 0;
    if (!CheckDeviceAddress(canId, channel, nullptr)) return 0;
    const size_t id = static_cast<size_t>(DataId(canId, channel));
    if (InTable(m_vDataOut, id)) {
        ShowMessage(CString(u"设备已经初始化 , 请勿重复初始化 ."));
        return 0;
    }
    m_cControler.SET_OUTPUT_DATA_MAP(GetSetupThread(), static_cast<int>(canId), static_cast<int>(channel), dataType,
                                     static_cast<int>(id));
    if (!WaitThreadIdle(GetSetupThread(), nullptr)) return 0;
    m_cLock.Lock();
    if (m_vDataOut.size() < id + 1) m_vDataOut.resize(id + 1);
    m_vDataOut[id].beInit = 1;
    m_cLock.Unlock();
    return 1;
}

// Takes up to maxCount values out of the channel's FIFO, oldest first; values must have room for
// that many. An empty FIFO is a success with *count 0, so callers must look at the count as well
// as the result.
int CZRVovoziVuzodov_SimpleAPI::ReadDataIn(unsigned canId, unsigned channel, double* values, int maxCount,
                                          int* count) {
    ZR_DEBUG_CHECK(values != nullptr && count != nullptr);
    if (!CheckControlerInit() || values == nullptr || count == nullptr) return 0;
    const int id = DataId(canId, channel);
    m_cLock.Lock();
    ZR_DEBUG_CHECK(InTable(m_vDataIn, static_cast<size_t>(id)));
    m_cLock.Unlock();
    return CheckCommResult(m_cControler.GetInputChannelData(id, maxCount, *count, values, nullptr, nullptr)) ? 0 : 1;
}

// Drains the FIFO in blocks of 100 and keeps the last value of each. With 150 values queued and 10
// tries, the first read stores the 100th, the second gets 50, stores the 150th and returns 1. With
// one try the call ends after the first read and returns 0, although *value already holds the
// 100th: a result of 0 does not mean *value is unchanged.
int CZRVovoziVuzodov_SimpleAPI::ReadLatestDataIn(unsigned canId, unsigned channel, double* value, int tries) {
    double buffer[100];
    bool found = false;
    // A count below 1 asks nothing: counted down it would never reach 0.
    while (tries > 0) {
        int count = 0;
        if (!ReadDataIn(canId, channel, buffer, 100, &count)) return 0;
        if (count > 0) {
            ZR_DEBUG_CHECK(count <= 100);
            *value = buffer[std::min(count, 100) - 1];
            found = true;
            if (count < 99) return 1;  // the FIFO has been emptied
            tries -= 1;                // more may wait: read again at once
        } else {
            // An empty read after a full block proves that the stored value was the newest: with
            // exactly 100 queued, the second read gets 0 and the call succeeds.
            if (found) return 1;
            // The pause is taken only when nothing has arrived yet, so on an empty channel tries
            // is roughly the least wait in milliseconds.
            SleepMs(1);
            tries -= 1;
        }
    }
    return 0;
}

// Returns 1 when the write is queued, not when the value has gone out.
int CZRVovoziVuzodov_SimpleAPI::WriteDataOutOnThread(int thread, unsigned canId, unsigned channel, double value) {
    if (!CheckControlerInit()) return 0;
    const int id = DataId(canId, channel);
    ZR_DEBUG_CHECK(InTable(m_vDataOut, static_cast<size_t>(id)));
    m_cControler.OUTPUT_DATA(thread, id, value);
    return 1;
}

// Waits for the whole setup thread, so instructions queued there earlier must finish too before it
// returns.
int CZRVovoziVuzodov_SimpleAPI::WriteDataOut(unsigned canId, unsigned channel, double value) {
    const int written = WriteDataOutOnThread(GetSetupThread(), canId, channel, value);
    ZR_DEBUG_CHECK(written == 1);
    return WaitThreadIdle(GetSetupThread(), nullptr);
}
