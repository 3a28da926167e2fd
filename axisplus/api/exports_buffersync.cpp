// Exports of the buffer sync family: the scan loop's start and release, the
// mirror refresh, thread instruction sections, and the general pause,
// resume, stop and disconnect action over lists of threads, axes and outputs.
#include <initializer_list>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// A caller's list: count elements at p.
struct CallerList {
    int nCount;
    const int* p;
};

// The lists' preconditions, before any of them is read: every count 0 or
// more (tested in the order given), then no null list with a positive count
// (it would be read that many times). A broken one raises the report.
void CheckLists(std::initializer_list<CallerList> lists) {
    for (const CallerList& l : lists) MY_ASSERT(l.nCount >= 0);
    for (const CallerList& l : lists) MY_ASSERT(l.nCount == 0 || l.p != nullptr);
}

// Exactly the count's elements, copied: no caller pointer is kept.
CMyArray<int> CopyList(const CallerList& l) {
    CMyArray<int> out;
    if (l.nCount > 0) out.SetData(l.p, l.nCount);
    return out;
}

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

}  // namespace

void ZR_Controler_Extend::Start_Buffer_Sync(int nScan_Thread) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Start_Buffer_Sync", g_fInterfaceTimeThreshold);
    MY_ASSERT(nScan_Thread != -2, u"");
    CLockImpUse scope(u"ZR_Controler_Extend::Start_Buffer_Sync");
    Engine().Start_Buffer_Sync(nScan_Thread);
}

// Deletes the extension engine once no export is inside its call scope (the
// next call scope builds a new one); the program already on the controller
// keeps running.
void ZR_Controler_Extend::Stop_Buffer_Sync() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Stop_Buffer_Sync", g_fInterfaceTimeThreshold);
    Release_Engine();
}

int ZR_Controler_Extend::Refresh_Buffer(int nWait_ms) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Refresh_Buffer", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Refresh_Buffer");
    return Engine().Refresh_Buffer(nWait_ms);
}

int ZR_Controler_Extend::ThreadInsCriticalSection_Enter(int iThread, int nTimeOut_ms) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::ThreadInsCriticalSection_Enter", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::ThreadInsCriticalSection_Enter");
    return Engine().ThreadInsCriticalSection_Enter(iThread, nTimeOut_ms);
}

int ZR_Controler_Extend::ThreadInsCriticalSection_Exit(int iThread) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::ThreadInsCriticalSection_Exit", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::ThreadInsCriticalSection_Exit");
    const int result = Engine().ThreadInsCriticalSection_Exit(iThread);
    MY_ASSERT(result == 1, u"");
    return 1;
}

int ZR_Controler_Extend::General_Pause(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                                       int* pgbIoOutState, int bWait) {
    const CallerList axes{nAxis_Count, pgiAxis}, outputs{nIoOut_Count, pgiIoOut}, states{nIoOut_Count, pgbIoOutState};
    CheckLists({axes, outputs, states});
    CMyArray<int> giAxis = CopyList(axes), giIoOut = CopyList(outputs), gbIoOutState = CopyList(states);
    CLockImpUse scope(u"ZR_Controler_Extend::General_Pause");
    return Engine().GENERAL_PAUSE(-1, giAxis, giIoOut, gbIoOutState, bWait) != 0 ? 1 : 0;
}

int ZR_Controler_Extend::General_Resume(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                                        int* pgbIoOutState) {
    const CallerList axes{nAxis_Count, pgiAxis}, outputs{nIoOut_Count, pgiIoOut}, states{nIoOut_Count, pgbIoOutState};
    CheckLists({axes, outputs, states});
    CMyArray<int> giAxis = CopyList(axes), giIoOut = CopyList(outputs), gbIoOutState = CopyList(states);
    CLockImpUse scope(u"ZR_Controler_Extend::General_Resume");
    return Engine().General_Resume(giAxis, giIoOut, gbIoOutState);
}

namespace {

// The four lists of a stop or a disconnect action, checked (the three
// counts in their order first) and copied.
struct StopLists {
    CMyArray<int> gnThread, giAxis, giIoOut, gbIoOutState;
};
StopLists CopyStopLists(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis, int nIoOut_Count,
                        int* pgiIoOut, int* pgbIoOutState) {
    const CallerList threads{nThread_Count, pgnThread}, axes{nAxis_Count, pgiAxis}, outputs{nIoOut_Count, pgiIoOut},
        states{nIoOut_Count, pgbIoOutState};
    CheckLists({threads, axes, outputs, states});
    return StopLists{CopyList(threads), CopyList(axes), CopyList(outputs), CopyList(states)};
}

}  // namespace

int ZR_Controler_Extend::General_Stop(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis,
                                      int nIoOut_Count, int* pgiIoOut, int* pgbIoOutState) {
    StopLists l = CopyStopLists(nThread_Count, pgnThread, nAxis_Count, pgiAxis, nIoOut_Count, pgiIoOut, pgbIoOutState);
    CLockImpUse scope(u"ZR_Controler_Extend::General_Stop");
    return Engine().General_Stop(l.gnThread, l.giAxis, l.giIoOut, l.gbIoOutState);
}

int ZR_Controler_Extend::SetConnectServerTimeOutAction(int nThread_Count, int* pgnThread, int nAxis_Count,
                                                       int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                                                       int* pgbIoOutState) {
    StopLists l = CopyStopLists(nThread_Count, pgnThread, nAxis_Count, pgiAxis, nIoOut_Count, pgiIoOut, pgbIoOutState);
    CLockImpUse scope(u"ZR_Controler_Extend::SetConnectServerTimeOutAction");
    return Engine().SetConnectServerTimeOutAction(l.gnThread, l.giAxis, l.giIoOut, l.gbIoOutState);
}
