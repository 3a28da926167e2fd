// The message table and the payload rules; see messages.h.
#include "protocol/messages.h"

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/tcpcommunicater.h"
#include "platform/win/wprintf.h"
#include "protocol/record/insvalidator.h"
#include "protocol/registers.h"
#include "protocol/serverprotocol.h"

static_assert(kClientMaxRecvFrameBytes == kTcpDefaultMaxRecvFrame,
              "the server bounds its messages by the frame a client takes");

namespace {

using Bytes = const unsigned char*;
using Limits = const CProtocolLimits&;

int I32(Bytes p, int offset) {
    int v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

bool Fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

// ---- rule parts ----

// The payload must be exactly n bytes. n is a 64-bit sum of wire fields:
// no field of the wire, nor any sum of two, overflows it.
bool Exactly(int nLen, long long n, std::string& reason) {
    if (nLen == n) return true;
    return Fail(reason, AFormat("payload of %d bytes, %lld required", nLen, n));
}
// The payload must hold the n bytes of fields the handler reads.
bool AtLeast(int nLen, int n, std::string& reason) {
    if (nLen >= n) return true;
    return Fail(reason, AFormat("payload of %d bytes, at least %d required", nLen, n));
}
bool InRange(int v, int lo, int hi, const char* what, std::string& reason) {
    if (v >= lo && v <= hi) return true;
    return Fail(reason, AFormat("%s %d outside %d..%d", what, v, lo, hi));
}
bool Thread(int v, Limits l, std::string& reason) { return InRange(v, 0, l.nThreadCount - 1, "thread", reason); }
// A register bank selector: kGlobalRegBank, else a thread's locals.
bool Bank(int thread, Limits l, std::string& reason) {
    return thread == kGlobalRegBank || InRange(thread, kGlobalRegBank, l.nThreadCount - 1, "thread", reason);
}
bool Register(int thread, int id, std::string& reason) {
    const int count = thread == kGlobalRegBank ? kGlobalRegCount : kLocalRegCount;
    return InRange(id, 0, count - 1, "register", reason);
}
bool IndexedRegs(int thread, int count, const CMyArray<int>& ids, int values, Limits l, std::string& reason) {
    if (!Bank(thread, l, reason)) return false;
    if (count != ids.GetSize() || (values >= 0 && values != count))
        return Fail(reason, AFormat("count %d with %d ids and %d values", count, static_cast<int>(ids.GetSize()), values));
    for (int i = 0; i < ids.GetSize(); ++i)
        if (!Register(thread, ids[i], reason)) return false;
    return true;
}

// ---- rules: names say what the payload must be ----

template <int N>
bool ExactlyN(Bytes, int n, Limits, std::string& reason) {
    return Exactly(n, N, reason);
}
template <int N>
bool AtLeastN(Bytes, int n, Limits, std::string& reason) {
    return AtLeast(n, N, reason);
}
bool Anything(Bytes, int, Limits, std::string&) { return true; }
// At least N bytes, the first int32 a controller thread.
template <int N>
bool ThreadFirst(Bytes p, int n, Limits l, std::string& reason) {
    return AtLeast(n, N, reason) && Thread(I32(p, 0), l, reason);
}
// At least 4 bytes, the first int32 a logical axis.
bool AxisFirst(Bytes p, int n, Limits l, std::string& reason) {
    return AtLeast(n, 4, reason) && InRange(I32(p, 0), 0, l.nLogicalAxisCount - 1, "axis", reason);
}
// Exactly 4 bytes: an axis count 1..the logical axes.
bool AxisCount(Bytes p, int n, Limits l, std::string& reason) {
    return Exactly(n, 4, reason) && InRange(I32(p, 0), 1, l.nLogicalAxisCount, "axis count", reason);
}
// Exactly 4 bytes: an interpolation group 0..63.
bool InterpolationGroup(Bytes p, int n, Limits, std::string& reason) {
    return Exactly(n, 4, reason) && InRange(I32(p, 0), 0, 63, "interpolation group", reason);
}
// Exactly 4 bytes: a CAN id.
bool CanIdOnly(Bytes p, int n, Limits, std::string& reason) {
    return Exactly(n, 4, reason) && InRange(I32(p, 0), 0, kMaxCanID, "CAN id", reason);
}
// {can, address, length}: a device register read of 1 to 4 bytes.
bool DeviceRegRead(Bytes p, int n, Limits, std::string& reason) {
    return Exactly(n, 12, reason) && InRange(I32(p, 8), 1, 4, "ndatalen", reason);
}
// {can, address, n, n bytes}.
bool DeviceRegWrite(Bytes p, int n, Limits, std::string& reason) {
    if (!AtLeast(n, 12, reason)) return false;
    const int len = I32(p, 8);
    if (len < 0) return Fail(reason, AFormat("data length %d", len));
    return Exactly(n, 12LL + len, reason);
}
// Five capacities, none negative.
bool MapCapacities(Bytes p, int n, Limits, std::string& reason) {
    if (!AtLeast(n, 20, reason)) return false;
    for (int i = 0; i < 5; ++i)
        if (I32(p, 4 * i) < 0) return Fail(reason, AFormat("capacity %d is %d", i, I32(p, 4 * i)));
    return true;
}
// {thread, n, n bytes of one flat instruction} that the validator accepts.
bool MotionCode(Bytes p, int n, Limits l, std::string& reason) {
    if (!AtLeast(n, 8, reason) || !Thread(I32(p, 0), l, reason)) return false;
    const char* why = nullptr;
    if (!ValidateMotionCodeMessage(p, n, &why)) return Fail(reason, why ? why : "bad instruction");
    return true;
}
bool WriteRegRange(Bytes p, int n, Limits l, std::string& reason) {
    WRITE_REG_STRUCT s;
    if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed WRITE_REG_STRUCT pack");
    if (!Bank(s.iThreadID, l, reason)) return false;
    if (static_cast<long long>(s.nEndRegID) - s.nStartRegID + 1 != s.values.GetSize())
        return Fail(reason, AFormat("registers %d..%d with %d values", s.nStartRegID, s.nEndRegID,
                                    static_cast<int>(s.values.GetSize())));
    if (s.values.GetSize() == 0) return true;
    return Register(s.iThreadID, s.nStartRegID, reason) && Register(s.iThreadID, s.nEndRegID, reason);
}
bool WriteRegList(Bytes p, int n, Limits l, std::string& reason) {
    WRITE_REG_WITH_INDEX_STRUCT s;
    if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed WRITE_REG_WITH_INDEX_STRUCT pack");
    return IndexedRegs(s.iThreadID, s.nCount, s.ids, s.values.GetSize(), l, reason);
}
bool ReadRegList(Bytes p, int n, Limits l, std::string& reason) {
    READ_REG_WITH_INDEX_STRUCT s;
    if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed READ_REG_WITH_INDEX_STRUCT pack");
    return IndexedRegs(s.iThreadID, s.nCount, s.ids, -1, l, reason);
}
// {bank, start, end}; start above end is answered with an empty array.
bool ReadRegRange(Bytes p, int n, Limits l, std::string& reason) {
    if (!AtLeast(n, 12, reason)) return false;
    const int thread = I32(p, 0), start = I32(p, 4), end = I32(p, 8);
    if (!Bank(thread, l, reason)) return false;
    if (start > end) return true;
    return Register(thread, start, reason) && Register(thread, end, reason);
}
// Eight int32; both IO ranges 0 <= start <= end <= kLastIoID.
bool IoStatusRange(Bytes p, int n, Limits, std::string& reason) {
    if (!AtLeast(n, 32, reason)) return false;
    for (int side = 0; side < 2; ++side) {
        const int start = I32(p, 8 + 8 * side), end = I32(p, 12 + 8 * side);
        if (start < 0 || start > end || end > kLastIoID)
            return Fail(reason, AFormat("IO range %d..%d outside 0 <= start <= end <= %d", start, end, kLastIoID));
    }
    return true;
}

using M = EPulseMsg;
constexpr EMsgKind kPack = EMsgKind::ClientPack, kRequest = EMsgKind::Request, kReply = EMsgKind::Reply,
                   kPush = EMsgKind::Push;
constexpr int kVar = kVariableReplySize;

// One row per message, in id order.
const CMessageRow kMessages[] = {
    {M::Handshake, "ConnectControlServer", kRequest, ExactlyN<4>, M::HandshakeReply, 24},
    {M::HandshakeReply, "ConnectControlServer", kReply, nullptr, M::HandshakeReply, 24},
    {M::SetControlerPriority, "SetCurControlerPriority", kPack, AtLeastN<4>, M::SetControlerPriority, 0},
    {M::CloseRemoteComputer, "CloseRemoteComputer", kRequest, Anything, M::CloseRemoteComputerReply, 0},
    {M::CloseRemoteComputerReply, "CloseRemoteComputer", kReply, nullptr, M::CloseRemoteComputerReply, 0},
    {M::GetThreadInsBufferRemainCount, "GetThreadInsBufferRemainCount", kRequest, ThreadFirst<4>,
     M::GetThreadInsBufferRemainCountReply, 8},
    {M::GetThreadInsBufferRemainCountReply, "GetThreadInsBufferRemainCount", kReply, nullptr,
     M::GetThreadInsBufferRemainCountReply, 8},
    {M::PauseResumeControlerThread, "PauseControlerThread / ResumeControlerThread", kRequest, ThreadFirst<8>,
     M::PauseResumeControlerThreadReply, 0},
    {M::PauseResumeControlerThreadReply, "PauseControlerThread / ResumeControlerThread", kReply, nullptr,
     M::PauseResumeControlerThreadReply, 0},
    {M::GetSingleAxisMaxVel, "GetSingleAxisMaxVel", kRequest, AxisFirst, M::GetSingleAxisMaxVelReply, 8},
    {M::GetSingleAxisMaxVelReply, "GetSingleAxisMaxVel", kReply, nullptr, M::GetSingleAxisMaxVelReply, 8},
    {M::GetSingleAxisMaxAcc, "GetSingleAxisMaxAcc", kRequest, AxisFirst, M::GetSingleAxisMaxAccReply, 8},
    {M::GetSingleAxisMaxAccReply, "GetSingleAxisMaxAcc", kReply, nullptr, M::GetSingleAxisMaxAccReply, 8},
    {M::GetSingleAxisMaxJerk, "GetSingleAxisMaxJerk", kRequest, AxisFirst, M::GetSingleAxisMaxJerkReply, 8},
    {M::GetSingleAxisMaxJerkReply, "GetSingleAxisMaxJerk", kReply, nullptr, M::GetSingleAxisMaxJerkReply, 8},
    {M::GetCurIoInput, "GetCurIoInput", kRequest, AtLeastN<4>, M::GetCurIoInputReply, 1},
    {M::GetCurIoInputReply, "GetCurIoInput", kReply, nullptr, M::GetCurIoInputReply, 1},
    {M::GetCurIoOutput, "GetCurIoOutput", kRequest, AtLeastN<4>, M::GetCurIoOutputReply, 4},
    {M::GetCurIoOutputReply, "GetCurIoOutput", kReply, nullptr, M::GetCurIoOutputReply, 4},
    {M::SetDeviceFeedBackOverTimeOnece, "SetDeviceFeedBackOverTimeOnece", kPack, AtLeastN<8>,
     M::SetDeviceFeedBackOverTimeOnece, 0},
    {M::SynTargetDevice, "SynTargetDevice", kPack, AtLeastN<4>, M::SynTargetDevice, 0},
    {M::GetCurOutputPos, "GetCurOutputPos", kRequest, AxisCount, M::GetCurOutputPosReply, kVar},
    {M::GetCurOutputPosReply, "GetCurOutputPos", kReply, nullptr, M::GetCurOutputPosReply, kVar},
    {M::GetCurLogicalPos, "GetCurLogicalPos", kRequest, AxisCount, M::GetCurLogicalPosReply, kVar},
    {M::GetCurLogicalPosReply, "GetCurLogicalPos", kReply, nullptr, M::GetCurLogicalPosReply, kVar},
    {M::GetControlServerSupportProperty, "GetControlServerSupportProperty", kRequest, Anything,
     M::GetControlServerSupportPropertyReply, 44},
    {M::GetControlServerSupportPropertyReply, "GetControlServerSupportProperty", kReply, nullptr,
     M::GetControlServerSupportPropertyReply, 44},
    {M::GetCurInterpolationPosAndTime, "GetCurInterpolationPosAndTime", kRequest, InterpolationGroup,
     M::GetCurInterpolationPosAndTimeReply, 40},
    {M::GetCurInterpolationPosAndTimeReply, "GetCurInterpolationPosAndTime", kReply, nullptr,
     M::GetCurInterpolationPosAndTimeReply, 40},
    {M::GetControlerTimeTick, "GetControlerTimeTick", kRequest, ExactlyN<0>, M::GetControlerTimeTickReply, 8},
    {M::GetControlerTimeTickReply, "GetControlerTimeTick", kReply, nullptr, M::GetControlerTimeTickReply, 8},
    {M::BeAxisRun, "BeAxisRun", kRequest, ExactlyN<4>, M::BeAxisRunReply, 8},
    {M::BeAxisRunReply, "BeAxisRun", kReply, nullptr, M::BeAxisRunReply, 8},
    // Reply 38 is 4 + ndatalen bytes.
    {M::ReadDeviceReg, "ReadDeviceReg", kRequest, DeviceRegRead, M::ReadDeviceRegReply, kVar},
    {M::ReadDeviceRegReply, "ReadDeviceReg", kReply, nullptr, M::ReadDeviceRegReply, kVar},
    {M::WriteDeviceReg, "WriteDeviceReg", kRequest, DeviceRegWrite, M::WriteDeviceRegReply, 4},
    {M::WriteDeviceRegReply, "WriteDeviceReg", kReply, nullptr, M::WriteDeviceRegReply, 4},
    {M::ExecuteDeviceIns, "ExecuteDeviceIns", kRequest, ExactlyN<8>, M::ExecuteDeviceInsReply, 4},
    {M::ExecuteDeviceInsReply, "ExecuteDeviceIns", kReply, nullptr, M::ExecuteDeviceInsReply, 4},
    {M::CheckDeviceExist, "CheckDeviceExist", kRequest, CanIdOnly, M::CheckDeviceExistReply, 4},
    {M::CheckDeviceExistReply, "CheckDeviceExist", kReply, nullptr, M::CheckDeviceExistReply, 4},
    {M::CheckDeviceNetIdelSendCount, "CheckDeviceNetIdelSendCount", kRequest, CanIdOnly,
     M::CheckDeviceNetIdelSendCountReply, 4},
    {M::CheckDeviceNetIdelSendCountReply, "CheckDeviceNetIdelSendCount", kReply, nullptr,
     M::CheckDeviceNetIdelSendCountReply, 4},
    {M::GetInputChannelData, "GetInputChannelData", kRequest, AtLeastN<8>, M::GetInputChannelDataReply, kVar},
    {M::GetInputChannelDataReply, "GetInputChannelData", kReply, nullptr, M::GetInputChannelDataReply, kVar},
    {M::GetAllControlerMapResource, "GetAllControlerMapResource", kRequest, MapCapacities,
     M::GetAllControlerMapResourceReply, kVar},
    {M::GetAllControlerMapResourceReply, "GetAllControlerMapResource", kReply, nullptr,
     M::GetAllControlerMapResourceReply, kVar},
    {M::OutputChannelData, "OutputChannelData", kPack, ExactlyN<16>, M::OutputChannelData, 0},
    {M::AppendDataToFifoObject, "AppendDataToFifoObject", kPack, ExactlyN<16>, M::AppendDataToFifoObject, 0},
    {M::GetDataFromFifoObjectBatch, "GetDataFromFifoObjectBatch", kRequest, AtLeastN<8>,
     M::GetDataFromFifoObjectBatchReply, kVar},
    {M::GetDataFromFifoObjectBatchReply, "GetDataFromFifoObjectBatch", kReply, nullptr,
     M::GetDataFromFifoObjectBatchReply, kVar},
    {M::AppendMotionCode, "instruction append", kPack, MotionCode, M::AppendMotionCode, 0},
    {M::SetCurIoOutput, "SetCurIoOutput", kPack, AtLeastN<5>, M::SetCurIoOutput, 0},
    {M::WriteControlerRegVal, "WriteControlerRegVal", kPack, WriteRegRange, M::WriteControlerRegVal, 0},
    {M::WriteControlerRegValWithRegIDList, "WriteControlerRegValWithRegIDList", kPack, WriteRegList,
     M::WriteControlerRegValWithRegIDList, 0},
    {M::ReadControlerRegValWithRegIDList, "ReadControlerRegValWithRegIDList", kRequest, ReadRegList,
     M::ReadControlerRegValWithRegIDListReply, kVar},
    {M::ReadControlerRegValWithRegIDListReply, "ReadControlerRegValWithRegIDList", kReply, nullptr,
     M::ReadControlerRegValWithRegIDListReply, kVar},
    {M::ReadControlerRegVal, "ReadControlerRegVal", kRequest, ReadRegRange, M::ReadControlerRegValReply, kVar},
    {M::ReadControlerRegValReply, "ReadControlerRegVal", kReply, nullptr, M::ReadControlerRegValReply, kVar},
    // Answered by 65 (no error pending) or by 67 (the pending error record).
    {M::GetError, "GetError", kRequest, Anything, M::NoErrorReply, 0},
    {M::NoErrorReply, "GetError", kReply, nullptr, M::NoErrorReply, 0},
    {M::ErrorDumpFiles, "error dump files", kPush, nullptr, M::ErrorDumpFiles, 0},
    {M::ControlerError, "controller error", kPush, nullptr, M::ControlerError, 0},
    {M::ReBuildSystem, "ReBuildSystem", kRequest, Anything, M::ReBuildSystemReply, 0},
    {M::ReBuildSystemReply, "ReBuildSystem", kReply, nullptr, M::ReBuildSystemReply, 0},
    {M::CloseVovoziVuzodoverServer, "CloseVovoziVuzodoverServer", kPack, Anything, M::CloseVovoziVuzodoverServer, 0},
    {M::ClearInsBuffer, "ClearInsBuffer", kPack, ThreadFirst<4>, M::ClearInsBuffer, 0},
    {M::SetThreadInsAppendToShadowFifoMode, "SetThreadInsAppendToShadowFifoMode", kPack, ThreadFirst<8>,
     M::SetThreadInsAppendToShadowFifoMode, 0},
    {M::UpdateInsFromShadowFifo, "UpdateInsFromShadowFifo", kPack, ThreadFirst<4>, M::UpdateInsFromShadowFifo, 0},
    // A bad thread is the handler's controller error, not a violation.
    {M::SetBackJmpInsSize, "SetBackJmpInsSize", kPack, AtLeastN<8>, M::SetBackJmpInsSize, 0},
    {M::PreAllocateInsBuffer, "PreAllocateInsBuffer", kPack, AtLeastN<8>, M::PreAllocateInsBuffer, 0},
    {M::StatusTrace, "status trace", kPush, nullptr, M::StatusTrace, 0},
    {M::GetCurIoStatusRange, "GetCurIoStatusRange", kRequest, IoStatusRange, M::GetCurIoStatusRangeReply, kVar},
    {M::GetCurIoStatusRangeReply, "GetCurIoStatusRange", kReply, nullptr, M::GetCurIoStatusRangeReply, kVar},
};
constexpr int kMessageCount = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));
constexpr int kMaxMsgId = MsgId(EPulseMsg::GetCurIoStatusRangeReply);

// Rows by wire id (null where no message has the id), built once.
struct CRowIndex {
    const CMessageRow* rows[kMaxMsgId + 1] = {};
    CRowIndex() {
        for (const CMessageRow& r : kMessages) rows[MsgId(r.eMsg)] = &r;
    }
};
const CRowIndex& Index() {
    static const CRowIndex index;
    return index;
}

int Check(EMsgKind kind, const char* what, int id, const void* pData, int n, Limits l, std::string& reason) {
    if (n < 0 || (n > 0 && !pData)) return Fail(reason, "no payload"), 0;
    if (n > kMaxClientMessageBytes)
        return Fail(reason, AFormat("payload of %d bytes, at most %d", n, kMaxClientMessageBytes)), 0;
    const CMessageRow* row = FindMessage(id);
    if (!row || row->eKind != kind) return Fail(reason, AFormat("undefined %s %d", what, id)), 0;
    return row->pRule(static_cast<Bytes>(pData), n, l, reason) ? 1 : 0;
}

}  // namespace

const CMessageRow* FindMessage(int nId) {
    if (nId < 0 || nId > kMaxMsgId) return nullptr;
    return Index().rows[nId];
}

const CMessageRow& MessageRow(EPulseMsg eMsg) {
    const CMessageRow* row = FindMessage(MsgId(eMsg));
    MY_ASSERT(row, AFormat("message %d has no row in the message table", MsgId(eMsg)).c_str());
    return *row;
}

const CMessageRow* MessageTable(int& nCount) {
    nCount = kMessageCount;
    return kMessages;
}

int CheckClientStandardPack(int id, const void* p, int n, const CProtocolLimits& l, std::string& reason) {
    return Check(EMsgKind::ClientPack, "standard pack", id, p, n, l, reason);
}

int CheckClientRequest(int id, const void* p, int n, const CProtocolLimits& l, std::string& reason) {
    return Check(EMsgKind::Request, "request", id, p, n, l, reason);
}
