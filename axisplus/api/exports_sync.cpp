// Exports of the sync objects: faces over their work in
// axisplus/engine/sync_work.h.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/sync_work.h"

int ZR_Controler_Extend::SyncObject_Create(int* pnSyncObject, int nCount) {
    return ZR_Extend_Work::SyncObject_Create(pnSyncObject, nCount);
}

int ZR_Controler_Extend::SyncObject_Destroy(int* pnSyncObject, int nCount) {
    return ZR_Extend_Work::SyncObject_Destroy(pnSyncObject, nCount);
}

int ZR_Controler_Extend::SyncObject_SetSignal(int* pnSyncObject, int nCount) {
    return ZR_Extend_Work::SyncObject_SetSignal(pnSyncObject, nCount);
}

int ZR_Controler_Extend::SYNC_OBJECT_SET(int iThread, int* pnSyncObject, int nCount) {
    return ZR_Extend_Work::SYNC_OBJECT_SET(iThread, pnSyncObject, nCount);
}

int ZR_Controler_Extend::SyncObject_WaitSignal(int* pnSyncObject, int nCount, int nTimeOut_Tick, int& nRet) {
    return ZR_Extend_Work::SyncObject_WaitSignal(pnSyncObject, nCount, nTimeOut_Tick, nRet);
}

int ZR_Controler_Extend::SYNC_OBJECT_WAIT(int iThread, int* pnSyncObject, int nCount, int nTimeOut_Tick,
                                          int nResultReg) {
    return ZR_Extend_Work::SYNC_OBJECT_WAIT(iThread, pnSyncObject, nCount, nTimeOut_Tick, nResultReg);
}
