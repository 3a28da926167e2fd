// Data channel instructions: output channels that send values to CAN devices
// and input channels whose received records are taken into registers.
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"
#include "pulsehost/engine/maps/generaldatachannels.h"

using Thread = CMotionCodeProcessInsProcThread;

// Ties an output id to a CAN device, channel and data type; OUTPUT_DATA and OUTPUT_DATA_R later
// name only that id. Both checks come before the sender is called, so a refused id or channel
// leaves the map as it was.
int Thread::FUN_INS_SET_OUTPUT_DATA_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_OUTPUT_DATA_MAP_Block>(pIns);
    if (!CheckCanID(u"SET_OUTPUT_DATA_MAP", u"nCanID", b.nCanID)) return 0;
    if (!CheckChannel(u"SET_OUTPUT_DATA_MAP", b.nChannel)) return 0;
    // The process object itself is the sender, so the map is reached through the process and not
    // kept in this thread.
    CGeneralDataSender* sender = m_pProcess;
    return sender->SetOutputDataMap(b.nCanID, b.nChannel, b.datatype, b.nOutputDataID) == 1 ? 1 : 0;
}

int Thread::FUN_INS_OUTPUT_DATA(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_OUTPUT_DATA_Block>(pIns);
    CGeneralDataSender* sender = m_pProcess;
    return sender->SendOutputData(b.nOutputDataID, b.fVal, u"OUTPUT_DATA") ? 1 : 0;
}

// Sends a register's value instead of one carried in the record.
int Thread::FUN_INS_OUTPUT_DATA_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_OUTPUT_DATA_R_Block>(pIns);
    const double v = ReadControlerRegVal(b.nRegID, u"OUTPUT_DATA_R", kSelBank);
    // The read returns a plain double with no status, so a failed read shows only in the
    // controller's error state. Without this test the value of a failed read would go out to the
    // device.
    if (m_pInterface->BeControlerError()) return 0;
    CGeneralDataSender* sender = m_pProcess;
    return sender->SendOutputData(b.nOutputDataID, v, u"OUTPUT_DATA_R") ? 1 : 0;
}

// Makes the same receiver call as the EX form, with 0 as the target CAN id.
int Thread::FUN_INS_SET_INPUT_DATA_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_INPUT_DATA_MAP_Block>(pIns);
    if (!CheckCanID(u"SET_INPUT_DATA_MAP", u"nCanID", b.nCanID)) return 0;
    CGeneralDataReciever* receiver = m_pProcess;
    return receiver->SetInputDataMap(b.nCanID, 0, b.nChannel, b.ndatatype, b.nInputDataID, u"SET_INPUT_DATA_MAP") == 1 ? 1
                                                                                                                    : 0;
}

int Thread::FUN_INS_SET_INPUT_DATA_MAP_EX(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_INPUT_DATA_MAP_EX_Block>(pIns);
    if (!CheckCanID(u"SET_INPUT_DATA_MAP_EX", u"nSourceCanID", b.nSourceCanID)) return 0;
    CGeneralDataReciever* receiver = m_pProcess;
    return receiver->SetInputDataMap(b.nSourceCanID, b.nTargetCanID, b.nChannel, b.ndatatype, b.nInputDataID,
                                     u"SET_INPUT_DATA_MAP_EX") == 1
               ? 1
               : 0;
}

// The largest input FIFO: 2^20 records of 24 bytes (24 MiB). The size comes
// from a client; a larger one was allocated in the control cycle, and one the
// FIFO cannot hold at all (past 4 GiB) ended the server with an assertion.
constexpr int kMaxInputFifoSize = 1 << 20;

// Both bounds are tested before the receiver is called, so a refused size leaves the channel's
// FIFO alone. Sizes 1 to 1048576 pass; 0 and 1048577 are reported.
int Thread::FUN_INS_RESET_INPUT_DATA_FIFO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_RESET_INPUT_DATA_FIFO_Block>(pIns);
    if (b.nFifoSize <= 0) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 > 0 ,当前值为 %d", b.nFifoSize).c_str(), -1, -1, 0);
        return 0;
    }
    if (b.nFifoSize > kMaxInputFifoSize) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 <= %d ,当前值为 %d", kMaxInputFifoSize, b.nFifoSize)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    CGeneralDataReciever* receiver = m_pProcess;
    // Here 0 means success and 1 means the input id has no mapping, the reverse of
    // SetInputDataMap, where 1 is success.
    const int result = receiver->BeginReciveData(b.nInputDataID, b.nFifoSize);
    // Any third result would otherwise fall through to the return of 1 and count as success.
    MY_ASSERT(result == 0 || result == 1, "BeginReciveData gave an unknown result");
    if (result == 1) return m_pInterface->ReportErrorCode(EControlerError::ResetInputDataFifoNotMapped), 0;
    return 1;
}

// Takes one record: 1 taken, 0 empty, -1 refused and reported.
int Thread::TakeInputData(int nInputDataID, const WCHAR* pName, double& fValue, double& fGlobal, double& fLocal) {
    CGeneralDataReciever* receiver = m_pProcess;
    RecvChannelDataPackStruct record{};
    const int result = receiver->GetChannelData(nInputDataID, record);
    // Reading needs two earlier steps: the input mapped (-1 if not) and its FIFO size set (-2 if
    // not). The message names the instruction that has to run first.
    if (result == -1 || result == -2) {
        const WCHAR* what = result == -1 ? u"SET_INPUT_DATA_MAP 映射输入通道" : u"RESET_INPUT_DATA_FIFO 设置输入FIFO大小";
        m_pInterface->ReportErrorMsg(WFormat(u"执行 %s 错误，确定执行此指令之前执行 %s", pName, what).c_str(), 0, -1, 0);
        return -1;
    }
    // An empty FIFO is no error. The three outputs stay untouched, so callers must look at the
    // result before using them.
    if (result == 0) return 0;
    fValue = record.fValue;
    // Registers hold doubles, so the order numbers are converted; a double keeps whole numbers
    // exact up to 2^53.
    fGlobal = static_cast<double>(record.nGlobalOrder);
    fLocal = static_cast<double>(record.nLocalOrder);
    return 1;
}

int Thread::FUN_INS_TILL_DATA_INPUT(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TILL_DATA_INPUT_Block>(pIns);
    double v = 0, g = 0, l = 0;
    // Empty and refused both return 0 here, but only the refusal has reported an error. The target
    // register is written only once a record is taken.
    if (TakeInputData(b.nInputDataID, u"TILL_DATA_INPUT", v, g, l) != 1) return 0;
    WriteControlerRegVal(b.nTargetRegID, v, u"TILL_DATA_INPUT", kSelBank);
    return 1;
}

// The form that does not wait: an empty FIFO still returns 1, with 0 in the flag register and the
// target register left as it was.
int Thread::FUN_INS_GET_DATA_INPUT(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_DATA_INPUT_Block>(pIns);
    double v = 0, g = 0, l = 0;
    const int taken = TakeInputData(b.nInputDataID, u"GET_DATA_INPUT", v, g, l);
    if (taken < 0) return 0;
    // The result doubles as the flag, as only 0 or 1 can get past the test above. It is written
    // first, so a bad flag register stops the instruction before the target changes.
    WriteControlerRegVal(b.nBeRecvDataRegID, taken, u"GET_DATA_INPUT", kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    if (taken == 1) WriteControlerRegVal(b.nTargetRegID, v, u"GET_DATA_INPUT", kSelBank);
    return 1;
}

int Thread::FUN_INS_GET_DATA_INPUT_EX(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_DATA_INPUT_EX_Block>(pIns);
    const WCHAR* name = u"GET_DATA_INPUT_EX";
    double v = 0, g = 0, l = 0;
    const int taken = TakeInputData(b.nInputDataID, name, v, g, l);
    if (taken < 0) return 0;
    WriteControlerRegVal(b.nBeRecvDataRegID, taken, name, kSelBank);
    // Two exits in one: an error gives 0, while an empty FIFO gives 1 with only the flag written.
    if (m_pInterface->BeControlerError() || taken == 0) return m_pInterface->BeControlerError() ? 0 : 1;
    const int regs[3] = {b.nTargetRegID, b.nGlobalRecvOrderIndexRegID, b.nLocalRecvOrderIndexRegID};
    const double values[3] = {v, g, l};
    // Value, global order and local order are written in turn, stopping at the first error. If the
    // global register is bad, the flag and value are already written and the local order is not.
    // When two ids are equal the later write stays: with 5, 5, 6 register 5 ends up with the
    // global order.
    for (int i = 0; i < 3; ++i) {
        WriteControlerRegVal(regs[i], values[i], name, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    }
    return 1;
}
