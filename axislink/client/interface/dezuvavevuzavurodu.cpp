// The exported controller class; see dezuvavevuzavurodu.h.
#include "axislink/client/interface/dezuvavevuzavurodu.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/mathlockedinstructions.h"
#include "mathpack/mathpack.h"
#include "planning/persist/hashbindpool.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

// All state sits behind m_pRecord. A data member, or a first virtual function, added to the class
// would change the object's size and shift the fields of derived classes, so new state belongs in
// DEZUvavevUzavurodu_Record.
static_assert(sizeof(DEZUvavevUzavurodu) == sizeof(void*), "derived classes rely on a one-pointer object");

// One record per controller object, so both the link and the lock are per controller: math calls
// on two controllers do not wait for each other, while those on one controller do, whichever
// threads they come from.
struct DEZUvavevUzavurodu_Record {
    CVovoziVuzodoverClient_Tcp client;
    CMyCriticalSection mathLock;  // serialises the outline, stream and space-conversion methods
};

namespace {

// One trace line: "ZR_Class_Call_<kind>: <method> , ThreadID:%d , ClassPointer:%d \n".
void TraceCall(const char* pKind, const char* pMethod, const void* pClient) {
    // The low 32 bits of the client's address, signed, as a 32-bit build printed it.
    const int pointer = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pClient)));
    // The names are pasted into the format itself and only the two numbers are left for WFormat,
    // so a percent sign in either name would be read as a conversion. "Start" with "RemapThreadID"
    // gives "ZR_Class_Call_Start: RemapThreadID , ThreadID:%d , ClassPointer:%d".
    const std::u16string format = u"ZR_Class_Call_" + Utf8ToUtf16(pKind) + u": " + Utf8ToUtf16(pMethod) +
                                  u" , ThreadID:%d , ClassPointer:%d \n";
    OutputDebugStringW(WFormat(format.c_str(), static_cast<int>(GetCurrentThreadId()), pointer).c_str());
}

// Leaves the math lock however the call ends.
struct MathLockScope {
    // Null means the call takes no lock. Constructor and destructor both test for it, which lets
    // WrapCall use one scope for locked and unlocked methods.
    CMyCriticalSection* pLock;
    explicit MathLockScope(CMyCriticalSection* p) : pLock(p) {
        if (pLock) pLock->Lock();
    }
    ~MathLockScope() {
        if (pLock) pLock->Unlock();
    }
    // A copy would unlock a second time for a single Lock.
    MathLockScope(const MathLockScope&) = delete;
    MathLockScope& operator=(const MathLockScope&) = delete;
};

// The call wrapper of every method: start line, optional math lock, the
// target, end line (not written when the target raises).
template <typename F>
auto WrapCall(DEZUvavevUzavurodu_Record* r, const char* pMethod, bool bMathLock, F&& target) -> decltype(target()) {
    // The flag is read here and again after the target, and OpenCloseCallTracer changes it in
    // between: switching the trace on writes just its End line, switching it off just its Start
    // line. The Start line comes before the lock is taken, so a thread still waiting for the lock
    // has already logged its start.
    if (r->client.m_bCallTrace) TraceCall("Start", pMethod, &r->client);
    if constexpr (std::is_void_v<decltype(target())>) {
        {
            // The inner block releases the lock before the End line is written, so trace output
            // does not lengthen the time other threads wait.
            MathLockScope lock(bMathLock ? &r->mathLock : nullptr);
            target();
        }
        if (r->client.m_bCallTrace) TraceCall("End", pMethod, &r->client);
    } else {
        // The lambda keeps the result while its scope drops the lock, giving the same order as the
        // void branch: target, unlock, End line. If the target throws, unwinding still unlocks and
        // the exception passes on to the caller.
        auto result = [&] {
            MathLockScope lock(bMathLock ? &r->mathLock : nullptr);
            return target();
        }();
        if (r->client.m_bCallTrace) TraceCall("End", pMethod, &r->client);
        return result;
    }
}

}  // namespace

DEZUvavevUzavurodu::DEZUvavevUzavurodu() : m_pRecord(new DEZUvavevUzavurodu_Record) {}

// Ends the client together with the lock, so a pointer got from GetClientObjectForTest must not be
// used after this.
DEZUvavevUzavurodu::~DEZUvavevUzavurodu() { delete m_pRecord; }

// The object keeps ownership. The void pointer carries no type, so the caller must cast it back to
// exactly CVovoziVuzodoverClient_Tcp.
void* DEZUvavevUzavurodu::GetClientObjectForTest() const { return &m_pRecord->client; }

void DEZUvavevUzavurodu::SetServerBasePortForTest(int nPort) { m_pRecord->client.SetServerBasePortForTest(nPort); }

// Nothing of this object is passed on, so the folder is not a setting of this one controller.
void DEZUvavevUzavurodu::SetPlanningFolderForTest(const WCHAR* folder) { MatlabHashBind_SetRunDirForTest(folder); }

void DEZUvavevUzavurodu::OpenCloseCallTracer(int beOpen) {
    WrapCall(m_pRecord, "OpenCloseCallTracer", false, [&] { m_pRecord->client.m_bCallTrace = beOpen; });
}

int DEZUvavevUzavurodu::CheckLocalVovoziVuzodovCardExist() {
    return WrapCall(m_pRecord, "CheckLocalVovoziVuzodovCardExist", false, [] { return 1; });
}

int DEZUvavevUzavurodu::ConnectControlServer(WCHAR* pServerIP, int iControlerPort, WCHAR** pErroRetCodeStr) {
    return WrapCall(m_pRecord, "ConnectControlServer", false, [&] {
        return m_pRecord->client.ConnectControlServer(pServerIP, iControlerPort, pErroRetCodeStr);
    });
}

int DEZUvavevUzavurodu::SynTargetDevice(int nCanID) {
    return WrapCall(m_pRecord, "SynTargetDevice", false, [&] { return m_pRecord->client.SynTargetDevice(nCanID); });
}

void DEZUvavevUzavurodu::SetConnectServerSendBufferEnable(int bInsBufferEnable) {
    WrapCall(m_pRecord, "SetConnectServerSendBufferEnable", false,
             [&] { m_pRecord->client.SetInsBufferEnable(bInsBufferEnable); });
}

void DEZUvavevUzavurodu::GetControlServerVersionNum(unsigned long long& nServerVersion,
                                                    unsigned long long& nSlaverVersion) {
    // Both numbers are filled in here without asking the server, so they are available before a
    // connect. The first is the protocol version this library was built with.
    WrapCall(m_pRecord, "GetControlServerVersionNum", false, [&] {
        nServerVersion = static_cast<unsigned long long>(kClientProtocolVersion);
        nSlaverVersion = 2;
    });
}

int DEZUvavevUzavurodu::GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup,
                                                        int& nInterpolationAxisCount, int& nPhysicAxisCount,
                                                        int& nAxisCount, int& nThreadCount, int& nThreadRegCount,
                                                        int& nGlobalRegCount, int& nMaxCanIDSupport,
                                                        int& nControlerFreq, int& nOutLineSlotCount) {
    return WrapCall(m_pRecord, "GetControlServerSupportProperty", false, [&] {
        // Eleven int references are passed by position, so two swapped names would still compile.
        // The integration test relies on the order: its v[6] is nThreadRegCount (8096) and v[7] is
        // nGlobalRegCount (80960).
        return m_pRecord->client.GetControlServerSupportProperty(
            nLogicControler, nInterpolationGroup, nInterpolationAxisCount, nPhysicAxisCount, nAxisCount, nThreadCount,
            nThreadRegCount, nGlobalRegCount, nMaxCanIDSupport, nControlerFreq, nOutLineSlotCount);
    });
}

int DEZUvavevUzavurodu::RemapThreadID(int nOrgThreadID) {
    return WrapCall(m_pRecord, "RemapThreadID", false, [&] { return m_pRecord->client.RemapThreadID(nOrgThreadID); });
}

// The service methods: plain forwards to the client.
#define ZR_SVC(ret, name, params, names)                                                                   \
    ret DEZUvavevUzavurodu::name params {                                                                  \
        return WrapCall(m_pRecord, #name, false, [&] { return static_cast<ret>(m_pRecord->client.name names); }); \
    }
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC

void DEZUvavevUzavurodu::OpenCloseControlerStatusTrace(int) {
    WrapCall(m_pRecord, "OpenCloseControlerStatusTrace", false, [] { MY_ASSERT(false); });
}

// The instruction methods: plain forwards to the builders of the same name.
#define ZR_INS_FIXED(name, op, len, params, args, names)                                                   \
    void DEZUvavevUzavurodu::name(int iThreadID, ZR_INS_UNPAREN params) {                                  \
        WrapCall(m_pRecord, #name, IsMathLocked(#name),                                                    \
                 [&] { m_pRecord->client.name(iThreadID, ZR_INS_UNPAREN names); });                        \
    }
// Instructions with no operands need their own macro: an empty list after "int iThreadID," would
// leave a trailing comma. These take no math lock, whatever IsMathLocked would say of the name.
#define ZR_INS_EMPTY(name, op)                                                                             \
    void DEZUvavevUzavurodu::name(int iThreadID) {                                                         \
        WrapCall(m_pRecord, #name, false, [&] { m_pRecord->client.name(iThreadID); });                     \
    }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
// params and names arrive in parentheses so that their commas stay inside one macro argument;
// ZR_INS_UNPAREN strips them to follow iThreadID. The method name as text also decides the locking
// through IsMathLocked, so renaming a method can change whether it is serialised.
#define ZR_INS_LISTED(name, params, names)                                                                 \
    void DEZUvavevUzavurodu::name(int iThreadID, ZR_INS_UNPAREN params) {                                  \
        WrapCall(m_pRecord, #name, IsMathLocked(#name),                                                    \
                 [&] { m_pRecord->client.name(iThreadID, ZR_INS_UNPAREN names); });                        \
    }
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

// Here params and args keep their parentheses and are pasted as the complete lists. Every method
// made this way holds the math lock while it works on the client's math pack.
#define ZR_MATH(ret, name, params, args)                                                                   \
    ret DEZUvavevUzavurodu::name params {                                                                  \
        return WrapCall(m_pRecord, #name, true, [&] { return m_pRecord->client.GetMathPack().name args; }); \
    }
#include "axislink/client/interface/mathmethods.inc"
#undef ZR_MATH

// Stream methods share the lock of the ZR_MATH methods, so either kind waits for the other on the
// same controller.
#define ZR_STREAM(ret, name, params, args)                                                                 \
    ret DEZUvavevUzavurodu::name params {                                                                  \
        return WrapCall(m_pRecord, #name, true, [&] { return m_pRecord->client.name args; });               \
    }
#include "axislink/client/interface/streammethods.inc"
#undef ZR_STREAM

int DEZUvavevUzavurodu::AppendDataToFifoObject(int nFifoResourceID, double fData) {
    // The lock covers one value, not a batch: when several threads append to the same FIFO, their
    // values can interleave.
    return WrapCall(m_pRecord, "AppendDataToFifoObject", true,
                    [&] { return m_pRecord->client.AppendDataToFifoObject(nFifoResourceID, fData); });
}

double DEZUvavevUzavurodu::GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero) {
    // The client is asked only once the lock is held, so a math call running on another thread
    // delays the moment the timer is read or set to zero.
    return WrapCall(m_pRecord, "GetIntervalTimeMs", true,
                    [&] { return m_pRecord->client.GetIntervalTimeMs(nIntercalTimerID, beSetCurTimerToZero); });
}

void DEZUvavevUzavurodu::LogToFile(WCHAR* pLogStr) {
    WrapCall(m_pRecord, "LogToFile", true, [&] { m_pRecord->client.LogToFile(pLogStr); });
}

void DEZUvavevUzavurodu::TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                        int nUserDefineLineID,
                                                        int bSeamlessConnectNextInterpolationIns) {
    WrapCall(m_pRecord, "TILL_INTERPOLATION_S_AFTER_END", true, [&] {
        CVovoziVuzodoverClient_Tcp& client = m_pRecord->client;
        // AppendInsPreCheck runs first, as its result is the first argument; if it raises,
        // ExecuteInterpolation is not entered. Both run under one hold of the math lock, so no
        // other locked call on this controller comes between the check and the append.
        client.ExecuteInterpolation(client.AppendInsPreCheck(iThreadID), iOutLineSlot, pnUseAxisIDs,
                                    nUserDefineLineID, bSeamlessConnectNextInterpolationIns);
    });
}
