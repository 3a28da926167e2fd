// The sync objects' work, for their exports and for the library's own
// callers: two-bit fields of one controller register through which
// controller threads and the PC signal and wait for each other. The PC-side
// calls run a short program on a free controller thread and wait for it;
// SYNC_OBJECT_SET and SYNC_OBJECT_WAIT append to iThread.
#pragma once

namespace ZR_Extend_Work {
int SyncObject_Create(int* pnSyncObject, int nCount);
int SyncObject_Destroy(int* pnSyncObject, int nCount);
int SyncObject_SetSignal(int* pnSyncObject, int nCount);
int SYNC_OBJECT_SET(int iThread, int* pnSyncObject, int nCount);
int SyncObject_WaitSignal(int* pnSyncObject, int nCount, int nTimeOut_Tick, int& nRet);
int SYNC_OBJECT_WAIT(int iThread, int* pnSyncObject, int nCount, int nTimeOut_Tick, int nResultReg);
}  // namespace ZR_Extend_Work
