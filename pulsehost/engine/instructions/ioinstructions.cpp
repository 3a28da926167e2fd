// Device map and IO instructions: binding input and output IO ids and virtual
// axes, reading and setting IO and testing whether an IO id is bound.
#include <algorithm>
#include <cstdint>

#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"
#include "pulsehost/engine/maps/ioreceivermap.h"
#include "pulsehost/engine/maps/iosendermap.h"
#include "protocol/registers.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
// One exclusive bound for input and output ids alike.
constexpr int kIoIDs = kIoCount;
}

// Output ids outside 0..8095 are argument errors of the program, not broken map preconditions.
int Thread::CheckOutIoID(const WCHAR* pInsName, const WCHAR* pArgName, int nID) {
    // The Check helpers return 1 for a usable value and 0 once they have reported, so a caller
    // only has to return 0 itself.
    if (nID >= 0 && nID < kIoIDs) return 1;
    ReportArgumentRange(pInsName, pArgName, nID, WFormat(u"[0 - %d]", kIoIDs - 1).c_str());
    return 0;
}

// A map names its device by CAN id 1..255; the server's per-device tables end
// there, so a map outside them would stop the controller later with a text
// about something else.
int Thread::CheckCanID(const WCHAR* pInsName, const WCHAR* pArgName, int nCanID) {
    if (nCanID >= 1 && nCanID <= 255) return 1;
    ReportArgumentRange(pInsName, pArgName, nCanID, u"[1 - 255]");
    return 0;
}

// Channel 256, for example, has the low byte 0 and would act on channel 0 while the maps kept it
// as 256.
int Thread::CheckChannel(const WCHAR* pInsName, int nChannel) {
    // The bus carries the channel as one byte: a larger one would reach the
    // channel its low byte names, under a binding and a claim of its own.
    if (nChannel >= 0 && nChannel <= 255) return 1;
    ReportArgumentRange(pInsName, u"nChannel", nChannel, u"[0 - 255]");
    return 0;
}

// Here a nonzero result means success. The calls that set IO maps and the input filter below use 0
// for success, so the tests cannot be copied from one to the other.
int Thread::FUN_INS_SET_VIRTUAL_AXIS_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_VIRTUAL_AXIS_MAP_Block>(pIns);
    return m_pAxisRun->SetAxisVirtualBind2Reg(b.nAxisID, b.iRegID, b.iBindRegThread, 1) != 0 ? 1 : 0;
}

// The map answers with a code and each refusal gets an error code of its own: the IO id is taken,
// the pin is taken, or the IO id is out of range. Any other code breaks the agreement with the map
// and trips the assertion.
int Thread::FUN_INS_SET_IOIN_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_IOIN_MAP_Block>(pIns);
    if (!CheckCanID(u"SET_IOIN_MAP", u"nCanID", b.nCanID)) return 0;
    switch (m_pInIO->SetInIoID2Address(b.nCanID, b.nChannel, b.nIOIndex, b.bNegDir, b.nIoID)) {
        case 0: return 1;
        case 1: m_pInterface->ReportErrorCode(EControlerError::SetIoInMapIoIDTaken); return 0;
        case 2: m_pInterface->ReportErrorCode(EControlerError::SetIoInMapPinTaken); return 0;
        case 3: m_pInterface->ReportErrorCode(EControlerError::SetIoInMapIoIDOutOfRange); return 0;
        default: MY_ASSERT(false, "SetInIoID2Address gave an unknown result"); return 0;
    }
}

int Thread::FUN_INS_SET_IN_IO_FILTER_PERIOD(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_IN_IO_FILTER_PERIOD_Block>(pIns);
    // A period of 0 is accepted. The IO id is not tested here but left to the filter call, which
    // is given the instruction's name.
    if (b.nPeriod < 0) {
        ReportArgumentRange(u"SET_IN_IO_FILTER_PERIOD", u"nPeriod", b.nPeriod, u">= 0");
        return 0;
    }
    return m_pInIO->SetInIoFilterPeriod(b.nIoID, b.nPeriod, u"SET_IN_IO_FILTER_PERIOD") == 0 ? 1 : 0;
}

// The arguments are checked in the order index, CAN id, channel, output id. The first bad one is
// reported and the map is then not touched.
int Thread::FUN_INS_SET_IOOUT_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_IOOUT_MAP_Block>(pIns);
    // The bound is exclusive, so 47 is the last usable index.
    if (b.iOutIoIndex < 0 || b.iOutIoIndex >= 48) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 SET_IOOUT_MAP 指令错误 , 参数 iOutIoIndex 必须满足范围 0 <= iOutIoIndex < 48 "
                                             u", iOutIoIndex 当前的值为 %d",
                                             b.iOutIoIndex)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    if (!CheckCanID(u"SET_IOOUT_MAP", u"nCanID", b.nCanID)) return 0;
    if (!CheckChannel(u"SET_IOOUT_MAP", b.nChannel)) return 0;
    if (!CheckOutIoID(u"SET_IOOUT_MAP", u"nOutIoID", b.nOutIoID)) return 0;
    // 0 means bound; any other result is reported below as an output id that was configured
    // before.
    if (m_pOutIO->SetOutIoID2Address(b.nCanID, b.nChannel, b.iOutIoIndex, b.nOutIoID) == 0) return 1;
    m_pInterface->ReportErrorMsg(
        WFormat(u"SET_IOOUT_MAP(%d,%d,%d,%d) 运行错误, 制定的输出逻辑ID : %d 已经被配置过了,请检查在此之前执行的 SET_IOOUT_MAP 函数, "
                u"以保证逻辑ID %d 没有被配置过",
                b.nCanID, b.nChannel, b.iOutIoIndex, b.nOutIoID, b.nOutIoID, b.nOutIoID)
            .c_str(),
        -1, -1, 0);
    return 0;
}

int Thread::FUN_INS_GET_INPUT_IO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_INPUT_IO_Block>(pIns);
    if (b.nIoID < 0 || b.nIoID >= kIoIDs) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 GET_INPUT_IO 错误，参数 nIoID 的值必须 0 <= nIoID < %d ， 当前值为 %d", kIoIDs, b.nIoID).c_str(), -1, -1,
            0);
        return 0;
    }
    BYTE value = 0;
    // Nonzero means the input could not be read. The target register then keeps its value.
    if (m_pInIO->GetCurInputIOData(b.nIoID, value, u"GET_INPUT_IO", 0) != 0) return 0;
    WriteControlerRegVal(b.nDestReg, value, u"GET_INPUT_IO", kSelBank);
    return 1;
}

int Thread::FUN_INS_GET_OUTPUT_IO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_OUTPUT_IO_Block>(pIns);
    if (!CheckOutIoID(u"GET_OUTPUT_IO", u"nOutIoID", b.nOutIoID)) return 0;
    BYTE value = 0;
    // The reverse of the input read above: here a zero result is the failure. An id within the
    // range can still be undefined, and that has its own error code.
    if (!m_pOutIO->GetCurOutputIOData(b.nOutIoID, value)) {
        m_pInterface->ReportErrorCode(EControlerError::GetOutputIoNotDefined);
        return 0;
    }
    WriteControlerRegVal(b.nTargetReg, value, u"GET_OUTPUT_IO", kSelBank);
    return 1;
}

// Both the range and the binding are required before the output is touched.
// FUN_INS_SET_OUTPUT_IO_R differs: it checks the range but does not refuse an unbound output.
int Thread::FUN_INS_SET_OUTPUT_IO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_OUTPUT_IO_Block>(pIns);
    // The comma expression reports first and then yields 0, the instruction's result. The range is
    // tested before the map is asked about the id.
    if (b.nOutIoID < 0 || b.nOutIoID >= kIoIDs) return m_pInterface->ReportErrorCode(EControlerError::SetOutputIoOutOfRange), 0;
    if (!m_pOutIO->CheckOutputIOMap(b.nOutIoID)) return m_pInterface->ReportErrorCode(EControlerError::SetOutputIoNotMapped), 0;
    // Any nonzero value switches the output on, so -5 is passed on as 1.
    m_pInterface->OnOutIOStatus(static_cast<ULONGLONG>(b.nOutIoID), b.nVal != 0 ? 1 : 0);
    return 1;
}

int Thread::FUN_INS_SET_OUTPUT_IO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_OUTPUT_IO_R_Block>(pIns);
    if (!CheckOutIoID(u"SET_OUTPUT_IO_R", u"nIoOutID", b.nIoOutID)) return 0;
    const double v = ReadControlerRegVal(b.nRegID, u"SET_OUTPUT_IO_R", kSelBank);
    // A register that cannot be read shows only in the error state. Without this test the output
    // would be set from a value that was never read.
    if (m_pInterface->BeControlerError()) return 0;
    // NaN compares unequal to 0 and so sets the output on; an unbound output is left alone.
    m_pInterface->OnOutIOStatus(static_cast<ULONGLONG>(b.nIoOutID), v != 0.0 ? 1 : 0);
    return 1;
}

int Thread::FUN_INS_CHECK_BE_IOIN_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_BE_IOIN_MAP_Block>(pIns);
    // An id outside the range counts as not bound and gives 0 without an error. The range tests
    // stand first so that such an id never reaches CheckInputIOMap.
    const int bound = b.nIoID >= 0 && b.nIoID < kIoIDs && m_pInIO->CheckInputIOMap(b.nIoID) ? 1 : 0;
    WriteControlerRegVal(b.iBeMapRegID, bound, u"CHECK_BE_IOIN_MAP", kSelBank);
    return 1;
}

// Unlike the input query above, an id outside the range is refused with a report and the register
// is not written.
int Thread::FUN_INS_CHECK_BE_IOOUT_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_BE_IOOUT_MAP_Block>(pIns);
    if (!CheckOutIoID(u"CHECK_BE_IOOUT_MAP", u"nIoID", b.nIoID)) return 0;
    WriteControlerRegVal(b.iBeMapRegID, m_pOutIO->CheckOutputIOMap(b.nIoID) ? 1 : 0, u"CHECK_BE_IOOUT_MAP", kSelBank);
    return 1;
}

// The cheap refusals come first: axis, CAN id, channel, virtual axis, missing device. Only a
// record that passes them all is given to the map, which can still refuse it.
int Thread::FUN_INS_SET_AXIS_MAP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_AXIS_MAP_Block>(pIns);
    // The axis must exist both as a drive channel and as a logical axis.
    const int axes = std::min(GetEngineConfig().nPhysicalAxisCount, GetEngineConfig().nLogicalAxisCount);
    // The smaller count decides: with 4 drive channels and 8 logical axes, 3 is the last axis that
    // can be mapped.
    if (b.nAxisID < 0 || b.nAxisID >= axes) return m_pInterface->ReportErrorCode(EControlerError::AxisMapAxisOutOfRange), 0;
    if (b.nCanID < 1 || b.nCanID > 255) {
        m_pInterface->ReportErrorMsg(WFormat(u"SET_AXIS_MAP(%d,%d,%d) 错误，nCanID 的只必须 1 <= nCanID < %d", b.nCanID,
                                             b.nChannel, b.nAxisID, 256)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    if (!CheckChannel(u"SET_AXIS_MAP", b.nChannel)) return 0;
    // Shared by two places, because an axis may be found virtual by the test below or only by the
    // map itself.
    auto reportVirtual = [&] {
        m_pInterface->ReportErrorMsg(WFormat(u"SET_AXIS_MAP(%d,%d,%d) 错误，nAxisID 对应的轴已经被映射过为虚拟轴", b.nCanID,
                                             b.nChannel, b.nAxisID)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    };
    // Asked before the device, so a virtual axis is reported as such even if the device is missing
    // too.
    if (m_pAxisRun->beAxisBindReg(b.nAxisID)) return reportVirtual();
    if (!m_pInterface->BeTargetDeviceExist(b.nCanID)) return m_pInterface->ReportErrorCode(EControlerError::AxisMapDeviceUnreadable), 0;
    int result = 0;
    CAxisPositionSenderMap* map = m_pProcess;
    // The result code is looked at only when the call itself succeeds; otherwise the instruction
    // ends here with 0.
    if (!map->SetAxisLogID2AddressMap(b.nAxisID, b.nCanID, b.nChannel, 0.0, m_nThreadIndex, result)) return 0;
    // The map's worker only records why it refused; the report is made here,
    // on this thread's fiber, so its text is built from this record.
    switch (result) {
        case CAxisPositionSenderMap::kBindDone: return 1;
        case CAxisPositionSenderMap::kBindAxisTaken: return m_pInterface->ReportErrorCode(EControlerError::AxisMapAxisTaken), 0;
        case CAxisPositionSenderMap::kBindChannelTaken: return m_pInterface->ReportErrorCode(EControlerError::AxisMapChannelTaken), 0;
        case CAxisPositionSenderMap::kBindAxisVirtual: return reportVirtual();
        // Any code not named above is reported as an unreadable device.
        default: return m_pInterface->ReportErrorCode(EControlerError::AxisMapDeviceUnreadable), 0;
    }
}

// The instruction works across several calls: the first starts the read and returns 0, and later
// ones look for the answer until it arrives or the deadline passes. A return of 0 therefore means
// either still waiting or refused with a report.
int Thread::FUN_INS_TILL_READ_DEVICE_REG(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TILL_READ_DEVICE_REG_Block>(pIns);
    if (b.ndatalen < 1 || b.ndatalen > 4) {
        ReportArgumentRange(u"TILL_READ_DEVICE_REG", u"ndatalen", b.ndatalen, u"[1 - 4]");
        return 0;
    }
    // The pending flag separates the first call from the later ones, so the read is started once
    // and its deadline is not moved by polling.
    if (!m_bDeviceRegReadPending) {
        if (b.nCanID < 1 || b.nCanID > 255) {
            m_pInterface->ReportErrorMsg(
                WFormat(u"执行 TILL_READ_DEVICE_REG 错误，nCanID 的范围必须 0 < nCanID < %d, 当前值位 %d", 256, b.nCanID).c_str(),
                -1, -1, 0);
            return 0;
        }
        // A device register address is 16 bits: a larger one would read the
        // register its low bits name, or retry a refused read until the time-out.
        if (b.nAddr < 0 || b.nAddr > 0xFFFF) {
            ReportArgumentRange(u"TILL_READ_DEVICE_REG", u"nAddr", b.nAddr, u"[0 - 65535]");
            return 0;
        }
        int error = 0;
        // If the reader cannot start, the flag stays 0 and the reported error number is the one it
        // handed back.
        if (!StartReadDeviceReg(b.nCanID, b.nAddr, b.ndatalen, &error)) {
            m_pInterface->ReportErrorMsg(
                WFormat(u"线程 %d 执行 TILL_READ_DEVICE_REG 指令的时候, 读设备寄存器的线程无法启动 (errno %d)",
                        m_nThreadIndex, error)
                    .c_str(),
                -1, -1, 0);
            return 0;
        }
        m_bDeviceRegReadPending = 1;
        // The control period is in seconds. The deadline is counted in control cycles: a period of
        // 0.002 is 2 ms, so a time-out of 500 ms gives 250 cycles from now.
        const double periodMs = GetEngineConfig().fControlPeriod / 0.001;
        m_nDeviceRegReadDeadline =
            m_pInterface->GetTaskData() + static_cast<long long>(GetEngineConfig().nDeviceRegReadTimeoutMs / periodMs);
        return 0;
    }
    int value = 0;
    // The answer is looked for before the deadline is tested, so one that is there in the very
    // last cycle still counts.
    if (CheckReadDeviceRegRes(value)) {
        // Cleared so that the next TILL_READ_DEVICE_REG on this thread starts a read of its own.
        m_bDeviceRegReadPending = 0;
        // The value passes through uint32_t so that the register shows it unsigned: a reply with
        // all 32 bits set is written as 4294967295, not as -1.
        WriteControlerRegVal(b.nTargetRegID, static_cast<double>(static_cast<uint32_t>(value)), u"TILL_READ_DEVICE_REG",
                             kSelBank);
        return 1;
    }
    // Still waiting, without a report. The cycle equal to the deadline already counts as timed
    // out.
    if (m_pInterface->GetTaskData() < m_nDeviceRegReadDeadline) return 0;
    // The device stays silent: the controller stops with a report rather than wait forever.
    m_bDeviceRegReadPending = 0;
    m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 TILL_READ_DEVICE_REG 指令的时候, CAN ID 为 %d 的设备在 %d 毫秒内没有应答",
                                         m_nThreadIndex, b.nCanID, GetEngineConfig().nDeviceRegReadTimeoutMs)
                                     .c_str(),
                                 -1, -1, 0);
    return 0;
}
