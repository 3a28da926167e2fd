// Exports of the sync objects: two-bit fields of one controller register
// through which controller threads and the PC signal and wait for each
// other. The PC-side calls run a short program on a free controller thread
// and wait for it; SYNC_OBJECT_SET and SYNC_OBJECT_WAIT append to iThread.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

// The caller's list as the engine takes it; a missing list or a negative
// count raises the report before anything is emitted.
CMyArray<int> IdList(const int* pnSyncObject, int nCount) {
    MY_ASSERT(pnSyncObject != nullptr, u"pnSyncObject == NULL");
    MY_ASSERT(nCount >= 0, u"nCount < 0");
    CMyArray<int> ids;
    ids.SetArraySize(nCount);
    for (int i = 0; i < nCount; ++i) ids[i] = pnSyncObject[i];
    return ids;
}

}  // namespace

int ZR_Controler_Extend::SyncObject_Create(int* pnSyncObject, int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SyncObject_Create", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::SyncObject_Create");
    MY_ASSERT(pnSyncObject != nullptr, u"pnSyncObject == NULL");
    MY_ASSERT(nCount >= 1, u"nCount < 1");
    CMyArray<int> ids;
    ids.SetArraySize(nCount);
    const int result = Engine().SyncObject_Create(ids);
    if (result != 1) return result;
    for (int i = 0; i < nCount; ++i) pnSyncObject[i] = ids[i];
    return nCount;
}

int ZR_Controler_Extend::SyncObject_Destroy(int* pnSyncObject, int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SyncObject_Destroy", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::SyncObject_Destroy");
    return Engine().SyncObject_Destroy(IdList(pnSyncObject, nCount));
}

int ZR_Controler_Extend::SyncObject_SetSignal(int* pnSyncObject, int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SyncObject_SetSignal", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::SyncObject_SetSignal");
    return Engine().SyncObject_SetSignal(IdList(pnSyncObject, nCount));
}

int ZR_Controler_Extend::SYNC_OBJECT_SET(int iThread, int* pnSyncObject, int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SYNC_OBJECT_SET", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::SYNC_OBJECT_SET");
    Engine().SYNC_OBJECT_SET(iThread, IdList(pnSyncObject, nCount));
    return 1;
}

// No timing scope: the wait may last as long as the caller asked.
int ZR_Controler_Extend::SyncObject_WaitSignal(int* pnSyncObject, int nCount, int nTimeOut_Tick, int& nRet) {
    CLockImpUse scope(u"ZR_Controler_Extend::SyncObject_WaitSignal");
    return Engine().SyncObject_WaitSignal(IdList(pnSyncObject, nCount), nTimeOut_Tick, nRet);
}

int ZR_Controler_Extend::SYNC_OBJECT_WAIT(int iThread, int* pnSyncObject, int nCount, int nTimeOut_Tick,
                                          int nResultReg) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::SYNC_OBJECT_WAIT", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::SYNC_OBJECT_WAIT");
    Engine().SYNC_OBJECT_WAIT(iThread, IdList(pnSyncObject, nCount), nTimeOut_Tick, nResultReg);
    return 1;
}
