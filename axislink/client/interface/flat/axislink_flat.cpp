// The flat interface; see axislink_flat.h. Every export but the three of
// device initialisation and release runs the frame: the controller check, the
// call trace, the library lock of the outline families, the forward.
#include "axislink/client/interface/flat/axislink_flat.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/exedir.h"
#include "axislink/client/interface/mathlockedinstructions.h"
#include "mathpack/mathpack.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/trustcheck.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// The global controller: read by every export without the library lock.
std::atomic<CVovoziVuzodoverClient_Tcp*> g_pController{nullptr};
std::mutex g_cControllerCreateLock;

// Exports in flight, and the controllers ReleaseDevice took away while some
// were: a call may still use the controller it read, so such a controller is
// deleted once no export runs (by the last one to leave). A call that starts
// later reads the pointer after it was taken away and never sees one of them.
std::atomic<long> g_nCallsInFlight{0};
std::atomic<bool> g_bReleasedWaiting{false};
std::mutex g_cReleasedLock;
std::vector<CVovoziVuzodoverClient_Tcp*> g_vReleased;

// Deletes the controllers taken away once no export runs.
void DeleteReleasedWhenIdle() {
    std::vector<CVovoziVuzodoverClient_Tcp*> gone;
    {
        std::lock_guard<std::mutex> lock(g_cReleasedLock);
        if (g_nCallsInFlight.load() != 0) return;
        gone.swap(g_vReleased);
        g_bReleasedWaiting.store(false);
    }
    for (CVovoziVuzodoverClient_Tcp* p : gone) delete p;
}

// One export's stay in the frame, from before its read of the pointer to
// its end (raised reports included).
struct FlatCallScope {
    FlatCallScope() { g_nCallsInFlight.fetch_add(1); }
    ~FlatCallScope() {
        if (g_nCallsInFlight.fetch_sub(1) == 1 && g_bReleasedWaiting.load()) DeleteReleasedWhenIdle();
    }
    FlatCallScope(const FlatCallScope&) = delete;
    FlatCallScope& operator=(const FlatCallScope&) = delete;
};

// Takes the controller away from the exports; deletes it now unless an
// export is in flight.
void ReleaseController() {
    CVovoziVuzodoverClient_Tcp* p = g_pController.exchange(nullptr);
    if (p == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_cReleasedLock);
        g_vReleased.push_back(p);
        g_bReleasedWaiting.store(true);
    }
    DeleteReleasedWhenIdle();
}

// Makes the process's one controller unless it exists: threads that ask at
// once get the same object (a second one would replace the first, and its
// connection, behind the back of whoever used it).
void EnsureController() {
    if (g_pController.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_cControllerCreateLock);
    if (!g_pController.load(std::memory_order_acquire)) g_pController.store(new CVovoziVuzodoverClient_Tcp);
}

// The library lock of the outline, stream and conversion families (recursive).
CMyCriticalSection& LibraryLock() {
    static CMyCriticalSection lock;
    return lock;
}

// Leaves the library lock however the forward ends.
struct LibraryLockScope {
    bool bTaken;
    explicit LibraryLockScope(bool bTake) : bTaken(bTake) {
        if (bTaken) LibraryLock().Lock();
    }
    ~LibraryLockScope() {
        if (bTaken) LibraryLock().Unlock();
    }
    LibraryLockScope(const LibraryLockScope&) = delete;
    LibraryLockScope& operator=(const LibraryLockScope&) = delete;
};

// The library's application object: deletes the global controller when the
// library is unloaded or the process exits.
struct CAxisLinkApp {
    CAxisLinkApp() = default;
    CAxisLinkApp(const CAxisLinkApp&) = delete;
    CAxisLinkApp& operator=(const CAxisLinkApp&) = delete;
    ~CAxisLinkApp() { ReleaseController(); }
};
CAxisLinkApp theApp;

// The message signatures of the exports, by name.
struct SignatureRow {
    std::string_view name;
    const char* text;
};
constexpr SignatureRow kSignatures[] = {
#define ZR_FLAT_SIG(name, text) {#name, text},
#include "axislink/client/interface/flat/flatsignatures.inc"
#undef ZR_FLAT_SIG
};
constexpr const char* SignatureOf(std::string_view name) {
    for (const SignatureRow& row : kSignatures)
        if (row.name == name) return row.text;
    return nullptr;
}

// The box of a call without a controller (the report follows in the export).
// The message signature of an instruction export: its name, then the thread
// and the table's parameter list.
std::string InsSignature(const char* pName, const char* pParams) {
    std::string inner = pParams;
    if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') inner = inner.substr(1, inner.size() - 2);
    return std::string(pName) + "( int iThreadID" + (inner.empty() ? "" : ", " + inner) + " )";
}
void ShowNoControllerBox(const std::string& messageSignature) {
    const std::u16string sig = Utf8ToUtf16(messageSignature);
    const std::u16string text =
        u"执行 " + sig + u" 的时候发生错误，在调用 " + sig + u" 函数前，先调用InitDevice函数初始化";
    AfxMessageBox(text.c_str());
}

// "ZR_Static_Call_<kind>: <name> , ThreadID:%d \n", formatted only when traced.
void TraceStatic(const char* pKind, const char* pName) {
    const std::u16string format =
        u"ZR_Static_Call_" + Utf8ToUtf16(pKind) + u": " + Utf8ToUtf16(pName) + u" , ThreadID:%d \n";
    OutputDebugStringW(WFormat(format.c_str(), static_cast<int>(GetCurrentThreadId())).c_str());
}

bool ProcessRuns(const CString& name) {
    CMyArray<int> ids;
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(name, ids, 0);
    return ids.GetSize() > 0;
}

}  // namespace

// The frame's controller check. MY_ASSERT is written in the export itself, so
// the report carries the export's signature.
#define ZR_FLAT_CONTROLLER(pCtl, messageSignature)                          \
    const FlatCallScope pCtl##Scope;                                        \
    CVovoziVuzodoverClient_Tcp* pCtl = g_pController.load();               \
    if (!pCtl) [[unlikely]] {                                               \
        ShowNoControllerBox(messageSignature);                              \
        MY_ASSERT(false);                                                   \
        throw CMy_Assert_Exception();                                       \
    }

namespace ZR_Controler {

void InitDevice_PC_Local_Controler(int bStartServer, LPWSTR pServerFolder) {
    CVCDumpMessage::Set_DumpFile_Enable(1);
    if (bStartServer && !ProcessRuns(CString(u"pulsehost"))) {
        CMyStringW folder;
        if (pServerFolder && pServerFolder[0]) {
            folder = pServerFolder;
            CMyFileCopy::NormDir(folder);
        } else {
            const int n = GetCurExeDirStrCount(0);
            std::u16string dir(static_cast<size_t>(n), u'\0');
            GetCurExeDir(reinterpret_cast<unsigned short*>(dir.data()), n);
            folder = dir.c_str();
        }
        CMyArray<CMyStringW> marked;
        CMyFileCopy::FindFingerPrint(static_cast<const WCHAR*>(folder), CMyStringW(u"PulseHost指纹识别"), marked,
                                     CMyStringW(u"*"), 1);
        CMyArray<CMyStringW> found;
        for (int i = 0; i < marked.GetSize(); ++i)
            if (IsStartableProgram(Utf16ToUtf8(static_cast<const WCHAR*>(marked[i])), u"InitDevice_PC_Local_Controler")) found.Add(marked[i]);
        if (found.GetSize() == 0) {
            AfxMessageBox(u"找不到控制器服务文件");
        } else if (found.GetSize() > 1) {
            std::u16string list;
            for (int i = 0; i < found.GetSize(); ++i)
                list += u"\n\"" + std::u16string(static_cast<const WCHAR*>(found[i])) + u"\"";
            AfxMessageBox(WFormat(u"存在多个控制器服务文件 : %s", list.c_str()).c_str());
        } else {
            const std::u16string path = static_cast<const WCHAR*>(found[0]);
            const std::u16string fileName = path.substr(path.find_last_of(u'/') + 1);
            if (!ProcessRuns(CString(fileName.c_str()))) {
                int pid = 0;
                int code = 0;
                if (!CProcessAndThreadSnapShot::RunProcess(path.c_str(), &pid, &code, nullptr, 0)) {
                    if (code == 740)
                        AfxMessageBox(u"程序优先级不足，请将调用 InitDevice_PC_Local_Controler 函数的程序的优先级为管理员");
                    else if (code == 2)
                        AfxMessageBox(WFormat(u"无法打开服务端程序:%s", path.c_str()).c_str());
                    else
                        AfxMessageBox(WFormat(u"InitDevice_PC_Local_Controler 函数无法打开服务端，错误码为 %d", code).c_str());
                    MY_ASSERT(false);
                    throw CMy_Assert_Exception();
                }
            }
        }
    }
    EnsureController();
}

void InitDevice_ARM_Local_Controler() {
    // NodeHost, the server of a controller's own processor, lies in the
    // application's folder and is known to run by its window title. Nothing
    // is reported when it is missing or does not start: the connection fails
    // later.
    CMyExecuteProc nodeHost(CString(u"NodeHost"), CString(u"NodeHost"), 0, 0);
    nodeHost.OpenExewcute();
    EnsureController();
}

void ReleaseDevice() { ReleaseController(); }

// Trace lines around a forward without the library lock; no End line when the
// forward raises.
template <typename R, typename F>
R ForwardTraced(CVovoziVuzodoverClient_Tcp* pCtl, const char* pName, F&& forward) {
    if (pCtl->m_bCallTrace) TraceStatic("Start", pName);
    if constexpr (std::is_void_v<R>) {
        forward();
        if (pCtl->m_bCallTrace) TraceStatic("End", pName);
    } else {
        const R result = static_cast<R>(forward());
        if (pCtl->m_bCallTrace) TraceStatic("End", pName);
        return result;
    }
}

// ---- Call trace ----
// Start line when the trace was on before, End line when it is on after.
void OpenCloseCallTracer(int beOpen) {
    ZR_FLAT_CONTROLLER(pCtl, SignatureOf("OpenCloseCallTracer"))
    if (pCtl->m_bCallTrace) TraceStatic("Start", "OpenCloseCallTracer");
    pCtl->m_bCallTrace = beOpen;
    if (pCtl->m_bCallTrace) TraceStatic("End", "OpenCloseCallTracer");
}

// The controller status trace is not offered: the frame, then the report.
void OpenCloseControlerStatusTrace(int) {
    ZR_FLAT_CONTROLLER(pCtl, SignatureOf("OpenCloseControlerStatusTrace"))
    ForwardTraced<void>(pCtl, "OpenCloseControlerStatusTrace", [] { MY_ASSERT(false); });
}

// ---- Services that forward to the client operation of the same name ----
// The frame of a service without the library lock; `call` is the forward.
#define ZR_FLAT_SERVICE(ret, name, call)                                   \
    static_assert(SignatureOf(#name), "every service has its signature"); \
    ZR_FLAT_CONTROLLER(pCtl, SignatureOf(#name))                          \
    return ForwardTraced<ret>(pCtl, #name, [&] { return call; });

#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) \
    ret name params { ZR_FLAT_SERVICE(ret, name, pCtl->name names) }
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO

int ConnectControlServer(LPWSTR pServerIP, int iControlerPort, LPWSTR* pErroRetCodeStr) {
    ZR_FLAT_SERVICE(int, ConnectControlServer, pCtl->ConnectControlServer(pServerIP, iControlerPort, pErroRetCodeStr))
}
int SynTargetDevice(int nCanID) { ZR_FLAT_SERVICE(int, SynTargetDevice, pCtl->SynTargetDevice(nCanID)) }
void SetConnectServerSendBufferEnable(int bInsBufferEnable) {
    ZR_FLAT_SERVICE(void, SetConnectServerSendBufferEnable, pCtl->SetInsBufferEnable(bInsBufferEnable))
}
int RemapThreadID(int nOrgThreadID) { ZR_FLAT_SERVICE(int, RemapThreadID, pCtl->RemapThreadID(nOrgThreadID)) }
int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup, int& nInterpolationAxisCount,
                                    int& nPhysicAxisCount, int& nAxisCount, int& nThreadCount, int& nThreadRegCount,
                                    int& nGlobalRegCount, int& nMaxCanIDSupport, int& nControlerFreq,
                                    int& nOutLineSlotCount) {
    ZR_FLAT_SERVICE(int, GetControlServerSupportProperty,
                    pCtl->GetControlServerSupportProperty(nLogicControler, nInterpolationGroup, nInterpolationAxisCount,
                                                          nPhysicAxisCount, nAxisCount, nThreadCount, nThreadRegCount,
                                                          nGlobalRegCount, nMaxCanIDSupport, nControlerFreq,
                                                          nOutLineSlotCount))
}
// The three that answer by themselves.
int CheckLocalVovoziVuzodovCardExist() { ZR_FLAT_SERVICE(int, CheckLocalVovoziVuzodovCardExist, 1) }
int GetControlerServerUserID() { ZR_FLAT_SERVICE(int, GetControlerServerUserID, 0) }
void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion) {
    ZR_FLAT_SERVICE(void, GetControlServerVersionNum,
                    (nServerVersion = static_cast<unsigned long long>(kClientProtocolVersion), nSlaverVersion = 2))
}

// ---- Families under the library lock ----
// The lock is taken first and held for the check, the trace and the forward.
#define ZR_FLAT_LOCKED(ret, name, call)                                   \
    static_assert(SignatureOf(#name), "every export has its signature"); \
    LibraryLockScope lock(true);                                          \
    ZR_FLAT_CONTROLLER(pCtl, SignatureOf(#name))                          \
    return ForwardTraced<ret>(pCtl, #name, [&] { return call; });

#define ZR_MATH(ret, name, params, args) \
    ret name params { ZR_FLAT_LOCKED(ret, name, pCtl->GetMathPack().name args) }
#include "axislink/client/interface/mathmethods.inc"
#undef ZR_MATH
#define ZR_STREAM(ret, name, params, args) \
    ret name params { ZR_FLAT_LOCKED(ret, name, pCtl->name args) }
#include "axislink/client/interface/streammethods.inc"
#undef ZR_STREAM

int AppendDataToFifoObject(int nFifoResourceID, double fData) {
    ZR_FLAT_LOCKED(int, AppendDataToFifoObject, pCtl->AppendDataToFifoObject(nFifoResourceID, fData))
}
int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize) {
    ZR_FLAT_LOCKED(int, GetDataFromFifoObjectBatch,
                   pCtl->GetDataFromFifoObjectBatch(nFifoResourceID, pRetDataBuffer, nInOutDataCountSize))
}
double GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero) {
    ZR_FLAT_LOCKED(double, GetIntervalTimeMs, pCtl->GetIntervalTimeMs(nIntercalTimerID, beSetCurTimerToZero))
}
void LogToFile(LPWSTR pLogStr) { ZR_FLAT_LOCKED(void, LogToFile, pCtl->LogToFile(pLogStr)) }
void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                                    int bSeamlessConnectNextInterpolationIns) {
    ZR_FLAT_LOCKED(void, TILL_INTERPOLATION_S_AFTER_END,
                   pCtl->ExecuteInterpolation(pCtl->AppendInsPreCheck(iThreadID), iOutLineSlot, pnUseAxisIDs,
                                              nUserDefineLineID, bSeamlessConnectNextInterpolationIns))
}

// ---- Instruction exports ----
#define ZR_FLAT_INS_BODY(name, params, call)                                    \
    ZR_FLAT_CONTROLLER(pCtl, SignatureOf(#name) ? std::string(SignatureOf(#name)) : InsSignature(#name, params))                                \
    {                                                                           \
        LibraryLockScope lock(IsMathLocked(#name));                      \
        if (pCtl->m_bCallTrace) TraceStatic("Start", #name);                    \
        pCtl->call;                                                             \
    }                                                                           \
    if (pCtl->m_bCallTrace) TraceStatic("End", #name);

#define ZR_INS_FIXED(name, op, len, params, args, names)                                       \
    void name(int iThreadID, ZR_INS_UNPAREN params) {                                          \
        ZR_FLAT_INS_BODY(name, #params, name(iThreadID, ZR_INS_UNPAREN names)) \
    }
#define ZR_INS_EMPTY(name, op) \
    void name(int iThreadID) { ZR_FLAT_INS_BODY(name, "", name(iThreadID)) }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, names)                                                     \
    void name(int iThreadID, ZR_INS_UNPAREN params) {                                          \
        ZR_FLAT_INS_BODY(name, #params, name(iThreadID, ZR_INS_UNPAREN names)) \
    }
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

}  // namespace ZR_Controler
