// The per-controller curve object of the exported interface: a curve editor
// that hands finished curves to a worker thread. Exec_Async copies the
// curve into a job and queues it; worker 0 runs the jobs one after the
// other in call order (Exec1 on the job's own copy), so the application can
// build the next curve on this object meanwhile.
#pragma once

#include "axisplus/curve/curve_edit.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/queuetask_muti.h"

class CCurve_Edit_Async : public CCurve_Edit, public CQueueTask_MutiTask_Thread {
public:
    CMyCriticalSection Job_Lock;                           // guards the two job lists
    CMyArray<CSmartPointer<CCurve_Edit, 0>> Job_Pending;  // queued or compiling, oldest first
    CMyArray<CSmartPointer<CCurve_Edit, 0>> Job_Latest;   // the job compiled last (at most one)

    CCurve_Edit_Async();
    ~CCurve_Edit_Async() override;
    CCurve_Edit_Async(const CCurve_Edit_Async&) = delete;
    CCurve_Edit_Async& operator=(const CCurve_Edit_Async&) = delete;

    // 0 while worker 0 runs a job; else the controller's answer for the
    // trajectory thread.
    int Check_Finish() override;
    // Routed to the job compiled last, else the last queued one; without
    // any job 1 and nothing is sent.
    int Pause(int iPauseThread, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio, int bWait) override;
    int Resume(int bStop, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio) override;
    // Clears the curve, drops the queued jobs of the worker and waits (1 ms
    // polls) until the job it runs has finished.
    virtual void Stop(int nWorker);
    // Stores the threads; curve version 1 plans at once (the planner's
    // result). Otherwise queues a copy of the curve, marks this curve
    // executed and, with bWait 1, waits (1 ms polls) until every queued job
    // has been compiled. 1.
    virtual int Exec_Async(int iThread_Curve, int iThread_Trig, int bWait);

    // The number of jobs waiting or compiling.
    int Pending_Count();
    // The test hook of the editor, for the job pause and resume went to as
    // well (see CCurve_Edit::ReleasePauseProgramRegsForTest).
    void ReleasePauseProgramRegsForTest();

protected:
    // The job pause and resume go to (empty without any job).
    CSmartPointer<CCurve_Edit, 0> Current_Job();
    // Runs one job on worker 0 (Exec1; its result is not looked at). Tests
    // override it to hold a job.
    virtual void Run_Job(CCurve_Edit& job);

    void OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) override;
    void OnPreEndProcessQueueTask_Thread(int nSlot) override;
};
