// The client's IO, position and device services.
#include <cmath>
#include <cstring>
#include <vector>

#include "axislink/client/core/clientreport.h"
#include "axislink/client/core/vovozivuzodoverclient.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "protocol/messages.h"
#include "protocol/registers.h"

namespace {
// Copies the value because the offset need not suit T's alignment. There is no bounds check: the
// caller must know that offset + sizeof(T) bytes are there.
template <typename T>
T At(const std::vector<unsigned char>& b, int offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

// A request with one int32 argument whose reply is one value of T.
template <typename T>
int OneValue(CVovoziVuzodoverClient& c, EPulseMsg eMsg, int32_t arg, T& out) {
    // Relies on Request to return success only for a reply that holds at least one T, since At
    // does not check. On failure out keeps its old value.
    std::vector<unsigned char> reply;
    if (!c.Request(eMsg, &arg, 4, reply)) return 0;
    out = At<T>(reply, 0);
    return 1;
}

// Positions of axes 0..nAxisCount-1 (request eMsg); the reply's one double
// array is checked against the asked count before it is copied.
int Positions(CVovoziVuzodoverClient& c, EPulseMsg eMsg, double* fAxisPos, int& nAxisCount, const WCHAR* pNanFormat) {
    const int a = c.GetProcessAxisCount();
    // Before a connect the process's axis count is -1, so no count can pass this check and nothing
    // is sent.
    MY_ASSERT(nAxisCount >= 1 && nAxisCount <= a);
    // Kept apart because nAxisCount is overwritten with the received count, while the reply has to
    // be checked against what was asked.
    const int32_t asked = nAxisCount;
    std::vector<unsigned char> reply;
    if (!c.Request(eMsg, &asked, 4, reply)) return 0;
    CPackArray2FlatBufferDatas pack;
    // The pack works on the reply's own bytes, so reply must stay alive and unchanged until the
    // values are copied out.
    pack.InitGetArray(reply.data(), static_cast<int>(reply.size()));
    double* p = nullptr;
    int n = 0;
    // An empty reply is not parsed but treated as a failed read, so it takes the refusal below.
    const int got = reply.empty() ? -1 : pack.GetStoreArray(p, n);
    // More values than asked would overrun the caller's array.
    if (got != 1 || n < 0 || n > asked) {
        MY_TRACE0(AFormat("AxisLink: position reply %d refused (%d values for %d asked)\n", MsgId(MessageRow(eMsg).eReply), n, asked).c_str());
        return 0;
    }
    // Fewer values than asked are accepted: with 4 asked and 3 received, the caller's count
    // becomes 3 and the fourth element is left alone.
    nAxisCount = n;
    if (n) std::memcpy(fAxisPos, p, sizeof(double) * static_cast<size_t>(n));
    // Checked in the caller's array, after the copy. When a value is NaN or infinite, the array
    // and the count have therefore already changed although the result is 0, so a caller must not
    // use them without looking at the result.
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(fAxisPos[i])) {
            AfxMessageBox(WFormat(pNanFormat, i, fAxisPos[i]).c_str());
            return 0;
        }
    }
    return 1;
}

// The format needs two %d, filled with the limit first and the given id second. For an id outside
// 0 to 255 this does not return, so callers can go straight on to their request.
void CheckCanID(int nCanID, const WCHAR* pFormat) {
    if (nCanID >= 0 && nCanID <= 255) return;
    ClientBoxThenReport(WFormat(pFormat, 255, nCanID).c_str());
}
}  // namespace

namespace {
// An IO read (request eMsg, its reply of one value of T). A reply of
// another id shows its box (the id received and the one expected) and gives
// 0; the server's bytes never raise the report.
template <typename T>
int IoValue(CVovoziVuzodoverClient& c, EPulseMsg eMsg, int32_t nIoID, T& out, const WCHAR* pWrongIdFormat) {
    // RequestAnyReply hands over a reply of whatever id together with that id, which lets this
    // function name the wrong one in its box instead of just failing.
    std::vector<unsigned char> reply;
    int msg = -1;
    if (!c.RequestAnyReply(eMsg, &nIoID, 4, reply, msg)) return 0;
    const int expected = MsgId(MessageRow(eMsg).eReply);
    if (msg != expected) {
        AfxMessageBox(WFormat(pWrongIdFormat, msg, expected).c_str());
        MY_TRACE0(AFormat("AxisLink: reply %d to request %d refused\n", msg, MsgId(eMsg)).c_str());
        return 0;
    }
    // At checks no bounds, so the length must match first: one byte for an input, four for an
    // output. This refusal is only traced, without a box.
    if (reply.size() != sizeof(T)) {
        MY_TRACE0(AFormat("AxisLink: reply %d of %d bytes refused\n", msg, static_cast<int>(reply.size())).c_str());
        return 0;
    }
    out = At<T>(reply, 0);
    return 1;
}
}  // namespace

int CVovoziVuzodoverClient::GetCurIoInput(int nIoID, int& nIoVal) {
    // An input's value is a single byte on the wire, unlike the int32 of an output. Reading it
    // into a local widens it to 0..255 and leaves nIoVal alone on failure.
    uint8_t v = 0;
    if (!IoValue(*this, EPulseMsg::GetCurIoInput, nIoID, v, u"nSelfMsg != RET_GET_IO_INPUT : %d != %d")) return 0;
    nIoVal = v;
    return 1;
}

int CVovoziVuzodoverClient::GetCurIoOutput(int nIoID, int& nReadOutVal) {
    // Four bytes here: the type of v sets both the reply length that IoValue accepts and how the
    // value is read.
    int32_t v = 0;
    if (!IoValue(*this, EPulseMsg::GetCurIoOutput, nIoID, v, u"nSelfMsg != RET_GET_IO_OUTPUT : %d != %d")) return 0;
    nReadOutVal = v;
    return 1;
}

namespace {
// Client packs 51 and 52: {int32 id, 4 zero bytes, f64 value}.
int SendIdAndValue(CVovoziVuzodoverClient& c, EPulseMsg eMsg, int32_t nID, double fValue) {
    // Starts zeroed, so bytes 4 to 7 between id and value go out as zeros rather than as whatever
    // was on the stack.
    unsigned char payload[16] = {};
    std::memcpy(payload, &nID, 4);
    std::memcpy(payload + 8, &fValue, 8);
    // One way: no reply is read, so the result tells about the sending and not about what the
    // server did with the value.
    return c.SendPack(eMsg, payload, 16);
}
}  // namespace

int CVovoziVuzodoverClient::OutputChannelData(int nOutputDataID, double fOutputData) {
    return SendIdAndValue(*this, EPulseMsg::OutputChannelData, nOutputDataID, fOutputData);
}

int CVovoziVuzodoverClient::AppendDataToFifoObject(int nFifoResourceID, double fData) {
    return SendIdAndValue(*this, EPulseMsg::AppendDataToFifoObject, nFifoResourceID, fData);
}

int CVovoziVuzodoverClient::SetCurIoOutput(int nIoID, unsigned char nOutVal) {
    // The id takes bytes 0 to 3 and the new level byte 4. The last three bytes stay zero, and no
    // reply is awaited.
    unsigned char payload[8] = {};
    const int32_t id = nIoID;
    std::memcpy(payload, &id, 4);
    payload[4] = nOutVal;
    return SendPack(EPulseMsg::SetCurIoOutput, payload, 8);
}

int CVovoziVuzodoverClient::GetCurOutputPos(double* fAxisPos, int& nAxisCount) {
    // Tested here first so that a caller who has not connected gets this text, and not the bare
    // range assertion in Positions.
    MY_ASSERT(GetProcessAxisCount() != -1, u"调用 GetCurOutputPos 之前必须先调用 ConnectControlServer 连接服务端");
    return Positions(*this, EPulseMsg::GetCurOutputPos, fAxisPos, nAxisCount, u"调用 GetCurOutputPos 获得了 nan 数据错误 , fAxisPos[%d] = %f");
}

int CVovoziVuzodoverClient::GetCurLogicalPos(double* fAxisPos, int& nAxisCount) {
    // Without a connection this ends in the range assertion of Positions, because the axis count
    // is then -1.
    return Positions(*this, EPulseMsg::GetCurLogicalPos, fAxisPos, nAxisCount, u"调用 GetCurLogicalPos 获得了 nan 数据错误 , fAxisPos[%d] = %f");
}

int CVovoziVuzodoverClient::GetControlerTimeTick(long long& nTimeTick) {
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetControlerTimeTick, nullptr, 0, reply)) return 0;
    // Reads eight bytes from the start of the reply. nTimeTick is written only after the request
    // has succeeded.
    nTimeTick = At<long long>(reply, 0);
    return 1;
}

int CVovoziVuzodoverClient::BeAxisRun(int iAxisID, int& beAxisExist, int& beRun) {
    const int32_t axis = iAxisID;
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::BeAxisRun, &axis, 4, reply)) return 0;
    // Two int32 in a row: whether the axis exists at offset 0, whether it runs at offset 4.
    beAxisExist = At<int32_t>(reply, 0);
    beRun = At<int32_t>(reply, 4);
    return 1;
}

int CVovoziVuzodoverClient::GetSingleAxisMaxVel(int iAxisID, double& fMaxVel) {
    // T follows from the output argument, a double here and in the two functions below, so the
    // reply is read as eight bytes.
    return OneValue(*this, EPulseMsg::GetSingleAxisMaxVel, iAxisID, fMaxVel);
}
int CVovoziVuzodoverClient::GetSingleAxisMaxAcc(int iAxisID, double& fMaxAcc) {
    return OneValue(*this, EPulseMsg::GetSingleAxisMaxAcc, iAxisID, fMaxAcc);
}
int CVovoziVuzodoverClient::GetSingleAxisMaxJerk(int iAxisID, double& fMaxJerk) {
    return OneValue(*this, EPulseMsg::GetSingleAxisMaxJerk, iAxisID, fMaxJerk);
}

int CVovoziVuzodoverClient::ReadDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) {
    // The refusal does not return, so from here on ndatalen is 1 to 4 and the reply length
    // computed below stays between 5 and 8.
    if (ndatalen < 1 || ndatalen > 4) {
        ClientBoxThenReport(
            WFormat(u"执行 ReadDeviceReg 错误， 参数 ndatalen 要在范围 1 <= ndatalen <= 4 , 当前值为 %d", ndatalen).c_str());
    }
    const int32_t request[3] = {nCanID, nAddr, ndatalen};
    std::vector<unsigned char> reply;
    // The last argument is the reply length for this call: the success flag plus the data asked
    // for, so 2 bytes of data make 6.
    if (!Request(EPulseMsg::ReadDeviceReg, request, 12, reply, 4 + ndatalen)) return 0;
    beSuccess = At<int32_t>(reply, 0);
    // A result of 1 means that the reply came, not that the device answered well. A caller has to
    // look at beSuccess, since pdata is left untouched when it is 0.
    if (beSuccess) std::memcpy(pdata, reply.data() + 4, static_cast<size_t>(ndatalen));
    return 1;
}

int CVovoziVuzodoverClient::WriteDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) {
    // A negative length would size the payload below its header and copy a
    // negative count: refused before anything is allocated.
    MY_ASSERT(ndatalen >= 0);
    // The server closes the link over a message longer than
    // kMaxClientMessageBytes: such data is refused here, before anything is
    // allocated or sent.
    constexpr int kMaxDeviceDataBytes = kMaxClientMessageBytes - 12;
    if (ndatalen > kMaxDeviceDataBytes) {
        MY_ASSERT(false,
                  WFormat(u"执行 WriteDeviceReg 错误， 参数 ndatalen 为 %d , 一次最多 %d 字节", ndatalen, kMaxDeviceDataBytes)
                      .c_str());
    }
    // Twelve bytes of header, then the data: 5 bytes of data make a payload of 17. The bounds
    // above keep this size positive and within an int for the cast in the request.
    std::vector<unsigned char> request(12 + static_cast<size_t>(ndatalen));
    const int32_t head[3] = {nCanID, nAddr, ndatalen};
    std::memcpy(request.data(), head, 12);
    // With no data the copy is skipped, so pdata may be null for a length of 0.
    if (ndatalen) std::memcpy(request.data() + 12, pdata, static_cast<size_t>(ndatalen));
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::WriteDeviceReg, request.data(), static_cast<int>(request.size()), reply)) return 0;
    // The device's own verdict. The function's result says only that the exchange with the server
    // worked.
    beSuccess = At<int32_t>(reply, 0);
    return 1;
}

int CVovoziVuzodoverClient::ExecuteDeviceIns(int nCan, int nExeCode, int& beSuccess) {
    const int32_t request[2] = {nCan, nExeCode};
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::ExecuteDeviceIns, request, 8, reply)) return 0;
    // As with the register calls, a result of 1 can come with beSuccess 0.
    beSuccess = At<int32_t>(reply, 0);
    return 1;
}

int CVovoziVuzodoverClient::CheckDeviceExist(int nCanID, int& beExist) {
    // Raised before anything is sent. A bad id therefore shows up as a report, while the result 0
    // is left for a reply that is missing or too short.
    CheckCanID(nCanID, u"CheckDeviceExist 函数执行错误，当前控制器只支持最大 CanID 为%d，但当前的 nCanID 参数为 %d");
    int32_t v = 0;
    const int32_t id = nCanID;
    std::vector<unsigned char> reply;
    // The length is not fixed by the protocol; the first int32 must be there.
    if (!Request(EPulseMsg::CheckDeviceExist, &id, 4, reply) || reply.size() < 4) return 0;
    v = At<int32_t>(reply, 0);
    beExist = v;
    return 1;
}

int CVovoziVuzodoverClient::CheckDeviceNetIdelSendCount(int nCanID, int& nIdelSendCount) {
    CheckCanID(nCanID, u"CheckDeviceNetIdel 函数执行错误，当前控制器只支持最大 CanID 为%d，但当前的 nCanID 参数为 %d");
    const int32_t id = nCanID;
    std::vector<unsigned char> reply;
    // The size is looked at only after the request succeeded, and it must cover the int32 that At
    // reads without a check.
    if (!Request(EPulseMsg::CheckDeviceNetIdelSendCount, &id, 4, reply) || reply.size() < 4) return 0;
    nIdelSendCount = At<int32_t>(reply, 0);
    return 1;
}

int CVovoziVuzodoverClient::SetDeviceFeedBackOverTimeOnece(int nCanID, double fFeedBackOverTimeSec) {
    MY_ASSERT(nCanID >= 0);
    MY_ASSERT(nCanID <= 256);
    // A NaN fails this comparison too, so it cannot reach the integer conversion below.
    MY_ASSERT(fFeedBackOverTimeSec >= 1.0);
    MY_ASSERT(fFeedBackOverTimeSec <= 10.0);
    // The time travels in tenths of a second, cut toward zero: 1.25 s becomes 12. The checks above
    // keep the number between 10 and 100.
    const int32_t payload[2] = {nCanID, static_cast<int32_t>(fFeedBackOverTimeSec * 10)};
    return SendPack(EPulseMsg::SetDeviceFeedBackOverTimeOnece, payload, 8);
}

namespace {
// The arrays of a reply read with every record checked; false at the first
// record that is refused or missing.
struct CheckedReply {
    // Reads from the vector given to the constructor, which must outlive this object and the
    // pointers that Next hands out.
    CPackArray2FlatBufferDatas pack;
    explicit CheckedReply(const std::vector<unsigned char>& reply) {
        pack.InitGetArray(reply.data(), static_cast<int>(reply.size()));
    }
    template <typename T>
    bool Next(T*& p, int& n) {
        // Moves on by one record per call, so the calls have to follow the order in which the
        // records were packed. n counts elements of T, not bytes.
        return pack.GetStoreArray(p, n) == 1;
    }
};

// Callers pass the reply's id rather than the request's, since the trace line names a reply.
void TraceRefused(EPulseMsg eMsg, const char* pWhy) {
    MY_TRACE0(AFormat("AxisLink: reply %d refused: %s\n", MsgId(eMsg), pWhy).c_str());
}

// One input channel record (reply 48).
struct RecvChannelRecord {
    // The local order stands before the global one, the reverse of the parameters of
    // GetInputChannelData, so the fields must be matched by name.
    double fData;
    unsigned long long nLocalOrder;
    unsigned long long nGlobalOrder;
};
// The copy loop steps through the reply by 24 bytes per record. A field added here would break
// that step, and this stops the build.
static_assert(sizeof(RecvChannelRecord) == 24);
}  // namespace

int CVovoziVuzodoverClient::GetInputChannelData(int nInputDataID, int nMaxDataCount, int& nRetDataCount,
                                                double* pdata, unsigned long long* pnGlobalRecvOrderIndex,
                                                unsigned long long* pnLocalRecvOrderIndex) {
    // Only the values are required. Either order array may be null, and its column is then left
    // out.
    MY_ASSERT(pdata != nullptr);
    const int32_t request[2] = {nInputDataID, nMaxDataCount};
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetInputChannelData, request, 8, reply)) return 0;
    CheckedReply r(reply);
    RecvChannelRecord* rec = nullptr;
    int n = 0;
    // The caller's arrays have room for nMaxDataCount elements, so a longer record is refused as a
    // whole instead of being cut.
    if (reply.empty() || !r.Next(rec, n) || n > nMaxDataCount) {
        TraceRefused(EPulseMsg::GetInputChannelDataReply, "not one array of at most the asked records");
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        RecvChannelRecord one;
        // Copied record by record into an aligned local, because the records may lie at an address
        // that does not suit their doubles.
        std::memcpy(&one, reinterpret_cast<const unsigned char*>(rec) + 24 * i, 24);
        pdata[i] = one.fData;
        if (pnGlobalRecvOrderIndex) pnGlobalRecvOrderIndex[i] = one.nGlobalOrder;
        if (pnLocalRecvOrderIndex) pnLocalRecvOrderIndex[i] = one.nLocalOrder;
    }
    // Set last, so a refused reply leaves the caller's count as it was.
    nRetDataCount = n;
    return 1;
}

namespace {
// One request 53 for at most nWant values into pDest; the values taken, or
// -1 when the request or its reply failed (traced).
int FifoBatch(CVovoziVuzodoverClient& c, int32_t nFifoResourceID, int nWant, double* pDest) {
    const int32_t request[2] = {nFifoResourceID, nWant};
    std::vector<unsigned char> reply;
    if (!c.Request(EPulseMsg::GetDataFromFifoObjectBatch, request, 8, reply)) return -1;
    CheckedReply r(reply);
    int32_t* pCount = nullptr;
    double* pValues = nullptr;
    int n = 0, m = 0;
    // The reply's first record must be exactly one int32. The test for an empty reply comes first
    // so that nothing is read from it.
    if (reply.empty() || !r.Next(pCount, n) || n != 1 || !pCount) {
        TraceRefused(EPulseMsg::GetDataFromFifoObjectBatchReply, "no count record");
        return -1;
    }
    int32_t k = 0;
    std::memcpy(&k, pCount, 4);
    // The caller's buffer holds the capacity it sent: more values are refused.
    if (k < 0 || k > nWant || !r.Next(pValues, m) || m != k) {
        TraceRefused(EPulseMsg::GetDataFromFifoObjectBatchReply, "count above the capacity or values missing");
        return -1;
    }
    // A count of 0 is a valid answer for an empty FIFO and copies nothing. It is returned as 0,
    // which the caller tells apart from the -1 of a failure.
    if (k) std::memcpy(pDest, pValues, sizeof(double) * static_cast<size_t>(k));
    return k;
}
}  // namespace

int CVovoziVuzodoverClient::GetDataFromFifoObjectBatch(int nFifoResourceID, double*& pRetDataBuffer,
                                                       int& nInOutDataCountSize) {
    const int capacity = nInOutDataCountSize;
    // Reply 54 is {int32 k} and k doubles, two flat-pack records of 16-byte
    // heads. A FIFO grows without bound, and a reply longer than the link
    // takes would close it: a capacity above what one reply carries is
    // asked for in parts, until it is filled or a part comes back short. A
    // part is also no larger than the server sends in one reply, so a short
    // part is a FIFO run dry, never a reply the server cut.
    const int linkMost = (GetMaxReplyPayloadBytes() - 16 - 4 - 16) / 8;
    const int most = linkMost < kMostFifoBatchValues ? linkMost : kMostFifoBatchValues;
    int taken = 0;
    // The body runs at least once, so a capacity of 0 still makes one request, for no values, and
    // succeeds with a count of 0.
    do {
        // With a capacity of 2500 and parts of at most 1000, the requests ask for 1000, 1000 and
        // 500 values.
        const int want = capacity - taken < most ? capacity - taken : most;
        // Each part is written behind the ones before it in the caller's buffer. pRetDataBuffer is
        // a reference, but it is not changed here.
        const int k = FifoBatch(*this, nFifoResourceID, want, pRetDataBuffer + taken);
        // Values of earlier parts have left the FIFO: they are handed out.
        if (k < 0) {
            // With nothing taken yet the call fails, and the caller's count stays as it was. After
            // a first good part the call succeeds with what it has.
            if (!taken) return 0;
            break;
        }
        taken += k;
        // A short part ends the loop early: 1000 values and then 300 of 1000 give a count of 1300.
        if (k < want) break;
    } while (taken < capacity);
    nInOutDataCountSize = taken;
    return 1;
}

int CVovoziVuzodoverClient::GetAllControlerMapResource(int& nInOutAxisIDCount, int* pAxisIDList,
                                                       int& nInOutInputIOIDCount, int* pInputIOIDList,
                                                       int& nInOutOutputIDCount, int* pOutputIOIDList,
                                                       int& nInOutInputChannelIDCount, int* nInputChannelIDList,
                                                       int& nInOutOutputChannelIDCount, int* nOutputChannelIDList) {
    // One order holds throughout: axes, inputs, outputs, input channels, output channels. The
    // request, the count record and the id lists all follow it, so index i means the same kind in
    // each array.
    int* counts[5] = {&nInOutAxisIDCount, &nInOutInputIOIDCount, &nInOutOutputIDCount, &nInOutInputChannelIDCount,
                      &nInOutOutputChannelIDCount};
    int* lists[5] = {pAxisIDList, pInputIOIDList, pOutputIOIDList, nInputChannelIDList, nOutputChannelIDList};
    int32_t capacity[5];
    for (int i = 0; i < 5; ++i) {
        MY_ASSERT(*counts[i] >= 0);
        // Copied so that the reply is checked against what was sent, while the caller's counts
        // stay unchanged until the whole reply is accepted.
        capacity[i] = *counts[i];
    }
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetAllControlerMapResource, capacity, 20, reply)) return 0;
    CheckedReply r(reply);
    unsigned char* pHead = nullptr;
    int n = 0;
    // The header record is five int32 (element size 20): read as raw bytes.
    if (reply.empty() || r.pack.GetRawArray(20, reinterpret_cast<void*&>(pHead), n) != 1 || n != 1) {
        TraceRefused(EPulseMsg::GetAllControlerMapResourceReply, "no count record");
        return 0;
    }
    int32_t number[5];
    std::memcpy(number, pHead, 20);
    int32_t* ids[5] = {};
    // The five counts are checked before a list is read, so the copies below cannot run past the
    // caller's arrays.
    for (int i = 0; i < 5; ++i) {
        if (number[i] < 0 || number[i] > capacity[i]) {
            TraceRefused(EPulseMsg::GetAllControlerMapResourceReply, "a count above the capacity");
            return 0;
        }
    }
    for (int i = 0; i < 5; ++i) {
        int m = 0;
        // Each kind has its own record, even with a count of 0. Skipping one would make the
        // following lists shift by a kind.
        if (!r.Next(ids[i], m) || m != number[i]) {
            TraceRefused(EPulseMsg::GetAllControlerMapResourceReply, "an id list of another length than its count");
            return 0;
        }
    }
    // Copying starts after the fifth list has passed, so a reply refused halfway leaves the
    // caller's lists and counts as they were.
    for (int i = 0; i < 5; ++i) {
        // For a count of 0 nothing is copied, so the caller may pass a null list together with a
        // capacity of 0.
        if (number[i]) std::memcpy(lists[i], ids[i], 4 * static_cast<size_t>(number[i]));
        *counts[i] = number[i];
    }
    return 1;
}

int CVovoziVuzodoverClient::GetCurInterpolationPosAndTime(int nBindInterpolationID, int& nCurUserDefineLineID,
                                                          double& fCurLineRunedLineTime, double& fCurLineAllLineTime,
                                                          double& fCurLineRunedTime, double& fCurLineAllTime) {
    // An id outside 0 to 63 gives 0 without a box, a report or a request, so it looks the same to
    // the caller as a failed request.
    if (nBindInterpolationID < 0 || nBindInterpolationID > 63) return 0;
    const int32_t id = nBindInterpolationID;
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetCurInterpolationPosAndTime, &id, 4, reply)) return 0;
    // The line id takes the first four bytes. The doubles start at offset 8, skipping four bytes,
    // and the last one ends at byte 40.
    nCurUserDefineLineID = At<int32_t>(reply, 0);
    fCurLineRunedLineTime = At<double>(reply, 8);
    fCurLineAllLineTime = At<double>(reply, 16);
    fCurLineRunedTime = At<double>(reply, 24);
    fCurLineAllTime = At<double>(reply, 32);
    return 1;
}

int CVovoziVuzodoverClient::GetCurIoStatusRange(BYTE* pnInputVals, BYTE* pnOutputVals, int nStartInputIoID,
                                                int nEndInputIoID, int nStartOutputIoID, int nEndOutputIoID,
                                                BYTE* pbInputIOExistList, BYTE* pbOutputIOExistList) {
    // Both ranges are checked even if the caller passes no list for one of them, so unused ends
    // must be in order too. Equal ends are valid and mean one port.
    if (nEndInputIoID < nStartInputIoID) {
        ClientBoxThenReport(WFormat(u"执行 GetCurIoStatusRange 的是否发生错误，nStartInputIoID 必须 <= nEndInputIoID "
                                    u"的值，当前的 nStartInputIoID:%d , nEndInputIoID:%d",
                                    nStartInputIoID, nEndInputIoID)
                                .c_str());
    }
    if (nEndOutputIoID < nStartOutputIoID) {
        ClientBoxThenReport(WFormat(u"执行 GetCurIoStatusRange 的是否发生错误，nStartOutputIoID 必须 <= nEndOutputIoID "
                                    u"的值，当前的 nStartOutputIoID:%d , nEndOutputIoID:%d",
                                    nStartOutputIoID, nEndOutputIoID)
                                .c_str());
    }
    // Together with the two order checks above, these four comparisons keep both ends of both
    // ranges within 0 to kLastIoID.
    MY_ASSERT(nStartInputIoID >= 0 && nEndInputIoID <= kLastIoID && nStartOutputIoID >= 0 && nEndOutputIoID <= kLastIoID);
    // Null pointers become flags of 0. The two value flags lead and the two existence flags close
    // the request, with the ranges between them.
    const int32_t request[8] = {pnInputVals ? 1 : 0,        pnOutputVals ? 1 : 0, nStartInputIoID, nEndInputIoID,
                                nStartOutputIoID,           nEndOutputIoID,       pbInputIOExistList ? 1 : 0,
                                pbOutputIOExistList ? 1 : 0};
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetCurIoStatusRange, request, 32, reply)) return 0;
    // Both counts must be present before At reads them, since it would run past a shorter reply.
    if (reply.size() < 8) {
        TraceRefused(EPulseMsg::GetCurIoStatusRangeReply, "shorter than its counts");
        return 0;
    }
    const int nIn = At<int32_t>(reply, 0), nOut = At<int32_t>(reply, 4);
    // The existence list doubles the bytes of its kind. Inputs 0 to 15 with that list and outputs
    // 0 to 7 without it give 8 + 32 + 8 = 48. The sum is done in 64 bits so that large counts
    // cannot overflow, and negative ones count as 0 here and are refused below.
    const long long expected = 8LL + (nIn > 0 ? nIn : 0) * (pbInputIOExistList ? 2LL : 1LL) +
                               (nOut > 0 ? nOut : 0) * (pbOutputIOExistList ? 2LL : 1LL);
    // Every list the caller gave must come back with the size of its range,
    // and the payload must hold exactly the lists announced.
    if (nIn < 0 || nOut < 0 || (pnInputVals && nIn != nEndInputIoID - nStartInputIoID + 1) ||
        (pnOutputVals && nOut != nEndOutputIoID - nStartOutputIoID + 1) ||
        (pbInputIOExistList && nIn != nEndInputIoID - nStartInputIoID + 1) ||
        (pbOutputIOExistList && nOut != nEndOutputIoID - nStartOutputIoID + 1) ||
        expected != static_cast<long long>(reply.size())) {
        TraceRefused(EPulseMsg::GetCurIoStatusRangeReply, "counts or length do not match the ranges");
        return 0;
    }
    size_t at = 8;
    // Walks the payload list by list. A list that is present but has no destination is still
    // stepped over, because the next one starts behind it. A list that was not asked for takes up
    // no bytes.
    auto take = [&](BYTE* dest, int n, bool present) {
        if (!present) return;
        if (dest) std::memcpy(dest, reply.data() + at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
    };
    // The value lists count as present even when the caller's pointer is null, matching the length
    // sum above, which includes nIn and nOut in either case. The order is values, then existence,
    // first for inputs and then for outputs.
    take(pnInputVals, nIn, true);
    take(pbInputIOExistList, nIn, pbInputIOExistList != nullptr);
    take(pnOutputVals, nOut, true);
    take(pbOutputIOExistList, nOut, pbOutputIOExistList != nullptr);
    return 1;
}
