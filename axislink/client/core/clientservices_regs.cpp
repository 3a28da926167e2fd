// The client's register, thread and instruction-buffer services.
#include <cstring>
#include <vector>

#include "axislink/client/core/clientreport.h"
#include "axislink/client/core/vovozivuzodoverclient.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "protocol/messages.h"
#include "protocol/serverprotocol.h"
#include "protocol/registers.h"

namespace {

int RegCountOf(int iThreadID) { return iThreadID == -1 ? kGlobalRegCount : kLocalRegCount; }

// The longest register lists one message carries (kMaxClientMessageBytes):
// the flat packs hold a 16-byte header per record, the bank and the count,
// then 4 bytes per id (and 8 per value). Ids may repeat, so a valid list can
// be of any length, but the server closes the link over a longer message.
constexpr int kMaxWriteRegListCount = (kMaxClientMessageBytes - 4 * 16 - 8) / 12;
constexpr int kMaxReadRegListCount = (kMaxClientMessageBytes - 3 * 16 - 8) / 4;

// The report when a list of n registers is longer than one message carries.
void CheckRegListCount(const WCHAR* pName, int n, int nMax) {
    if (n <= nMax) return;
    MY_ASSERT(false, WFormat(u"调用 %s 错误 , 寄存器数目为 %d , 一次最多 %d 个寄存器", pName, n, nMax).c_str());
}

// The box and report when an id of the list lies outside 0..count-1 (the
// text names the list as the write call does, for either call).
void CheckRegIDs(const WCHAR* pName, const int* pIDs, int n, int count) {
    for (int i = 0; i < n; ++i) {
        const int id = pIDs[i];
        if (id < 0 || id >= count) {
            ClientBoxThenReport(
                WFormat(u"调用 %s 错误 , 0 <= pInWriteRegIDList[%d] < %d , 当前值为 %d", pName, i, count, id).c_str());
        }
    }
}

// The report with the formatted text when the thread lies outside 0..n-1.
void CheckThread(int iThread, int n, const WCHAR* pFormat) {
    if (iThread >= 0 && iThread < n) return;
    CString text;
    text.Format(pFormat, n, iThread);
    MY_ASSERT(false, text);
}

template <typename T>
void Put(std::vector<unsigned char>& b, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
}
}  // namespace

void ClientBoxThenReport(const WCHAR* pText) {
    AfxMessageBox(pText);
    MY_ASSERT(false);
    throw CMy_Assert_Exception();  // not reached: the report throws
}

int CVovoziVuzodoverClient::WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) {
    MY_ASSERT(nEndRegID >= nStartRegID);
    const int count = RegCountOf(iThreadID);
    if (nStartRegID < 0 || nStartRegID >= count) {
        ClientBoxThenReport(
            WFormat(u"调用 WriteControlerRegVal 错误 , 0 <= nStartRegID < %d , 当前值为 %d", count, nStartRegID).c_str());
    }
    if (nEndRegID < 0 || nEndRegID >= count) {
        ClientBoxThenReport(
            WFormat(u"调用 WriteControlerRegVal 错误 , 0 <= nEndRegID < %d , 当前值为 %d", count, nEndRegID).c_str());
    }
    WRITE_REG_STRUCT msg;
    msg.iThreadID = iThreadID;
    msg.nStartRegID = nStartRegID;
    msg.nEndRegID = nEndRegID;
    const int n = nEndRegID - nStartRegID + 1;
    msg.values.SetArraySize(n);
    std::memcpy(msg.values.GetData(), pfRegVals, sizeof(double) * static_cast<size_t>(n));
    int len = 0;
    void* flat = msg.TranslateStructDataToFlatData(len);
    return SendPack(EPulseMsg::WriteControlerRegVal, flat, len);
}

int CVovoziVuzodoverClient::WriteControlerRegValWithRegIDList(int iThreadID, int* pInWriteRegIDList,
                                                              int nWriteRegCount, double* pfRegVals) {
    MY_ASSERT(nWriteRegCount >= 0);
    CheckRegListCount(u"WriteControlerRegValWithRegIDList", nWriteRegCount, kMaxWriteRegListCount);
    CheckRegIDs(u"WriteControlerRegValWithRegIDList", pInWriteRegIDList, nWriteRegCount, RegCountOf(iThreadID));
    WRITE_REG_WITH_INDEX_STRUCT msg;
    msg.iThreadID = iThreadID;
    msg.nCount = nWriteRegCount;
    msg.ids.SetArraySize(nWriteRegCount);
    msg.values.SetArraySize(nWriteRegCount);
    if (nWriteRegCount) {
        std::memcpy(msg.ids.GetData(), pInWriteRegIDList, sizeof(int) * static_cast<size_t>(nWriteRegCount));
        std::memcpy(msg.values.GetData(), pfRegVals, sizeof(double) * static_cast<size_t>(nWriteRegCount));
    }
    int len = 0;
    void* flat = msg.TranslateStructDataToFlatData(len);
    return SendPack(EPulseMsg::WriteControlerRegValWithRegIDList, flat, len);
}

int CVovoziVuzodoverClient::ReadControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) {
    MY_ASSERT(nEndRegID >= nStartRegID);
    if (iThreadID != -1) {
        const int n = GetServerThreadCount();
        if (iThreadID < 0 || iThreadID >= n) {
            ClientBoxThenReport(
                WFormat(u"ReadControlerRegVal 电调用错误 , iThreadID 的值只能为 -1 ， 或 0<=iThread<%d", n).c_str());
        }
    }
    const int count = RegCountOf(iThreadID);
    MY_ASSERT(nStartRegID >= 0 && nStartRegID < count);
    MY_ASSERT(nEndRegID >= 0 && nEndRegID < count);
    std::vector<unsigned char> request, reply;
    Put<int32_t>(request, iThreadID);
    Put<int32_t>(request, nStartRegID);
    Put<int32_t>(request, nEndRegID);
    if (!Request(EPulseMsg::ReadControlerRegVal, request.data(), static_cast<int>(request.size()), reply)) return 0;
    RET_READ_REG_STRUCT values;
    const int want = nEndRegID - nStartRegID + 1;
    // The reply is outside input: it is read with every record checked, and
    // only a reply of exactly the asked number of values is copied.
    if (reply.empty() || !values.TranslateFlatDataToStructData(reply.data(), static_cast<int>(reply.size())) ||
        values.values.GetSize() != want) {
        MY_TRACE0(AFormat("AxisLink: reply 63 of %d bytes does not hold %d values: refused\n",
                          static_cast<int>(reply.size()), want)
                      .c_str());
        return 0;
    }
    std::memcpy(pfRegVals, values.values.GetData(), sizeof(double) * static_cast<size_t>(want));
    return 1;
}

int CVovoziVuzodoverClient::ReadControlerRegValWithRegIDList(int iThreadID, int* pInReadRegIDList, int nReadRegCount,
                                                             double* pfRegVals) {
    const int threads = GetProcessThreadCount();
    if (iThreadID < 0 || iThreadID >= threads) {
        CString text;
        text.Format(u"调用 ReadControlerRegValWithRegIDList 错误, iThreadID 必须为 0 <=  iThreadID < %d , 当前值为 %d",
                    threads, iThreadID);
        MY_ASSERT(false, text);
    }
    MY_ASSERT(nReadRegCount >= 0);
    CheckRegListCount(u"ReadControlerRegValWithRegIDList", nReadRegCount, kMaxReadRegListCount);
    CheckRegIDs(u"ReadControlerRegValWithRegIDList", pInReadRegIDList, nReadRegCount, kLocalRegCount);
    READ_REG_WITH_INDEX_STRUCT msg;
    msg.iThreadID = iThreadID;
    msg.nCount = nReadRegCount;
    msg.ids.SetArraySize(nReadRegCount);
    if (nReadRegCount) std::memcpy(msg.ids.GetData(), pInReadRegIDList, sizeof(int) * static_cast<size_t>(nReadRegCount));
    int len = 0;
    void* flat = msg.TranslateStructDataToFlatData(len);
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::ReadControlerRegValWithRegIDList, flat, len, reply)) return 0;
    RET_READ_REG_WITH_INDEX_STRUCT values;
    if (reply.empty() || !values.TranslateFlatDataToStructData(reply.data(), static_cast<int>(reply.size())) ||
        values.values.GetSize() != nReadRegCount) {
        MY_TRACE0(AFormat("AxisLink: reply to request 60 does not hold %d values: refused\n", nReadRegCount).c_str());
        return 0;
    }
    if (nReadRegCount) std::memcpy(pfRegVals, values.values.GetData(), sizeof(double) * static_cast<size_t>(nReadRegCount));
    return 1;
}

int CVovoziVuzodoverClient::WaitForReg(int nRegID, double fTargetRegVal) {
    for (;;) {
        double v = 0;
        if (!ReadControlerRegVal(-1, nRegID, nRegID, &v)) return 0;
        if (v == fTargetRegVal) return 1;
    }
}

int CVovoziVuzodoverClient::WaitForLocalReg(int iTheadID, int nRegID, double fTargetRegVal) {
    const int n = GetServerThreadCount();
    if (iTheadID < 0 || iTheadID >= n) {
        CString text;
        text.Format(u"调用WaitForLocalReg读写寄存器错误，参数iThread必须在支持的线程数目之间，即iThread>=%d切iThread<%d,"
                    u"但当前的iThread为%d",
                    0, n, iTheadID);
        MY_ASSERT(false, text);
    }
    for (;;) {
        double v = 0;
        if (!ReadControlerRegVal(iTheadID, nRegID, nRegID, &v)) return 0;
        if (v == fTargetRegVal) return 1;
    }
}

namespace {
int PauseResume(CVovoziVuzodoverClient& client, int iThreadID, int bPause) {
    std::vector<unsigned char> request, reply;
    Put<int32_t>(request, iThreadID);
    Put<int32_t>(request, bPause);
    return client.Request(EPulseMsg::PauseResumeControlerThread, request.data(), 8, reply);
}
}  // namespace

int CVovoziVuzodoverClient::PauseControlerThread(int iThreadID) {
    CheckThread(iThreadID, GetServerThreadCount(),
                u"执行 PauseControlerThread 错误, 参数 iThread 的值必须 0 <= iThread < %d , 当前 iThread 的值为 %d");
    return PauseResume(*this, iThreadID, 1);
}

int CVovoziVuzodoverClient::ResumeControlerThread(int iThreadID) {
    CheckThread(iThreadID, GetServerThreadCount(),
                u"执行 ResumeControlerThread 错误, 参数 iThread 的值必须 0 <= iThread < %d , 当前 iThread 的值为 %d");
    return PauseResume(*this, iThreadID, 0);
}

int CVovoziVuzodoverClient::GetThreadInsBufferRemainCount(int iThreadID, int& nBufferLen, int& beFinishAllIns) {
    CheckThread(iThreadID, GetServerThreadCount(),
                u"执行 GetThreadInsBufferRemainCount 错误, 参数 iThread 的值必须 0 <= iThread < %d , 当前 iThread "
                u"的值为 %d");
    const int32_t thread = iThreadID;
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetThreadInsBufferRemainCount, &thread, 4, reply)) return 0;
    std::memcpy(&nBufferLen, reply.data(), 4);
    std::memcpy(&beFinishAllIns, reply.data() + 4, 4);
    return 1;
}

int CVovoziVuzodoverClient::WaitForAllInsFinish(int iThread) {
    const int n = GetServerThreadCount();
    if (iThread < 0 || iThread >= n) {
        CString text;
        text.Format(u"WaitForAllInsFinish 函数执行错误, iThread 的值超范围,  必须 0 <= iThread < %d", n);
        MY_ASSERT(false, text);
    }
    // A controller error stops every controller thread until the server
    // object is rebuilt: the thread then never finishes. Once an error record
    // is pending, the server is asked (request 64) whether it is in error;
    // when it is, the wait ends with 0 and the record stays for GetError. A
    // record the server does not confirm (a lost link of an earlier
    // connection, a local record) is asked about once. The server pushes an
    // error that latches later, but one that latched before this link's
    // handshake may never have been pushed: a wait that does not end at its
    // first look asks once in any case.
    // Asks request 64: 1 when the server holds an error (its record is then
    // pending here), 0 when it holds none, -1 when the link failed.
    auto serverInError = [this] {
        std::vector<unsigned char> reply;
        int msg = -1;
        if (!RequestAnyReply(EPulseMsg::GetError, nullptr, 0, reply, msg)) return -1;
        if (msg != MsgId(EPulseMsg::ControlerError)) return 0;
        OnServerPush(msg, reply.data(), static_cast<int>(reply.size()));
        return 1;
    };
    std::vector<unsigned char> unconfirmed;
    int asked = 0;
    for (;;) {
        int left = 0, finished = 0;
        if (!GetThreadInsBufferRemainCount(iThread, left, finished)) return 0;
        if (finished == 1) return 1;
        if (!asked && !IsErrorPending()) {
            asked = 1;
            if (serverInError() != 0) return 0;
            continue;
        }
        if (!IsErrorPending()) continue;
        std::vector<unsigned char> record = GetErrorRecordCopy();
        if (record == unconfirmed) continue;
        if (serverInError() != 0) return 0;
        unconfirmed = std::move(record);
    }
}

namespace {
// A one-way message {thread[, value]} after the thread check (report, empty).
int ThreadMessage(CVovoziVuzodoverClient& client, EPulseMsg eMsg, int iThread, const int* pValue) {
    MY_ASSERT(iThread >= 0 && iThread < client.GetServerThreadCount());
    int32_t payload[2] = {iThread, pValue ? *pValue : 0};
    return client.SendPack(eMsg, payload, pValue ? 8 : 4);
}
}  // namespace

int CVovoziVuzodoverClient::ClearInsBuffer(int iThreadID) { return ThreadMessage(*this, EPulseMsg::ClearInsBuffer, iThreadID, nullptr); }

int CVovoziVuzodoverClient::SetThreadInsAppendToShadowFifoMode(int iThread, int beOpen) {
    return ThreadMessage(*this, EPulseMsg::SetThreadInsAppendToShadowFifoMode, iThread, &beOpen);
}

int CVovoziVuzodoverClient::UpdateInsFromShadowFifo(int iThread) { return ThreadMessage(*this, EPulseMsg::UpdateInsFromShadowFifo, iThread, nullptr); }

// The size goes out one above the caller's value; the largest UINT has no
// such value and would wrap to 0: refused with the report.
int CVovoziVuzodoverClient::SetBackJmpInsSize(int iThreadID, UINT nBackJmpInsSize) {
    MY_ASSERT(nBackJmpInsSize != 0xFFFFFFFFu);
    const int size = static_cast<int>(nBackJmpInsSize + 1);
    return ThreadMessage(*this, EPulseMsg::SetBackJmpInsSize, iThreadID, &size);
}

int CVovoziVuzodoverClient::PreAllocateInsBuffer(int iThreadID, UINT nAllocateInsBufferSize) {
    MY_ASSERT(nAllocateInsBufferSize != 0xFFFFFFFFu);
    const int size = static_cast<int>(nAllocateInsBufferSize + 1);
    return ThreadMessage(*this, EPulseMsg::PreAllocateInsBuffer, iThreadID, &size);
}

int CVovoziVuzodoverClient::SetCurControlerPriority(int nPriority) {
    MY_ASSERT(nPriority >= 0);
    int32_t p = nPriority;
    return SendPack(EPulseMsg::SetControlerPriority, &p, 4);
}
