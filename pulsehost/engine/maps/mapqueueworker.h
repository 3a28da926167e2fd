// CMapQueueWorker: the one-worker task queue of a device map.
//
// The maps run their slow device work (a register read over CAN, the
// periodic device check) on a queue worker thread. The queue is a member
// rather than a base: the controller process derives from several maps, and
// two queue bases in one object would make every queue call ambiguous.
// The owner calls Release() before the object the handler reaches goes away;
// the destructor releases too, for owners that never started a task.
#pragma once

#include <functional>

#include "basekit/threads/queuetask_muti.h"

class CMapQueueWorker : public CQueueTask_MutiTask_Thread {
public:
    // pHandler runs each queued task on the worker (slot, task id, data).
    // A worker the system refuses raises the report (the object is not
    // made), with the queue released first so that its end passes quietly.
    explicit CMapQueueWorker(std::function<void(int, int, void*)> pHandler) : m_pHandler(std::move(pHandler)) {
        try {
            Init(1, 0, 300000);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~CMapQueueWorker() { Release(); }
    CMapQueueWorker(const CMapQueueWorker&) = delete;  // the worker calls back its owner
    CMapQueueWorker& operator=(const CMapQueueWorker&) = delete;

    // Asks the running task to end, waits for it and ends the worker; idempotent.
    void Release() {
        if (m_bReleased) return;
        m_bReleased = 1;
        ReleaseSubClass_CQueueTask_MutiTask_Thread();
    }

protected:
    void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) override { m_pHandler(nSlot, nTaskID, pData); }
    void OnPreEndProcessQueueTask_Thread(int) override {}

private:
    std::function<void(int, int, void*)> m_pHandler;
    int m_bReleased = 0;
};
