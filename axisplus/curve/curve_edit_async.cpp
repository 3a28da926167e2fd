// The queued curve worker: jobs are private copies of the curve, run by
// worker 0 in the order they were queued; the job lists are guarded by
// Job_Lock, planning and compilation run outside it on the job's own data.
#include "axisplus/curve/curve_edit_async.h"

#include <unistd.h>

#include "axisplus/curve/curveoption.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Holds a critical section for a scope.
class CJobLockScope {
public:
    explicit CJobLockScope(CMyCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CJobLockScope() { m_cs.Unlock(); }
    CJobLockScope(const CJobLockScope&) = delete;
    CJobLockScope& operator=(const CJobLockScope&) = delete;

private:
    CMyCriticalSection& m_cs;
};

}  // namespace

CCurve_Edit_Async::CCurve_Edit_Async() { Init(2, 0, 300000); }

CCurve_Edit_Async::~CCurve_Edit_Async() { ReleaseSubClass_CQueueTask_MutiTask_Thread(); }

int CCurve_Edit_Async::Pending_Count() {
    CJobLockScope lock(Job_Lock);
    return Job_Pending.GetSize();
}

int CCurve_Edit_Async::Exec_Async(int iThread_Curve, int iThread_Trig, int bWait) {
    m_nTrajectory_Thread = iThread_Curve;
    m_nTrig_Thread = iThread_Trig;
    if (CurveEdit_Option.m_nCurveVersion.load() == 1) return Cal_All_Info(1);
    CSmartPointer<CCurve_Edit, 0> job(1);
    *job = static_cast<const CCurve_Edit&>(*this);
    {
        CJobLockScope lock(Job_Lock);
        Job_Pending.Add(job);
        AddNewDelayProcess(0, 0, 0, nullptr);
    }
    Mark_Executed();
    if (bWait == 1)
        while (Pending_Count() != 0) usleep(1000);
    return 1;
}

void CCurve_Edit_Async::Stop(int nWorker) {
    Clear(0);
    TerminateDelayProcess(nWorker, 1);
    // A task the worker had not taken yet is dropped without a run, and the
    // worker's own loop is what empties the job list on a stop: its jobs
    // would stay pending (a waiting Exec_Async would never return) and run
    // with the next curve. The worker is idle now, so every job left is one
    // it never started.
    if (nWorker == 0) {
        CJobLockScope lock(Job_Lock);
        Job_Pending.ReleaseMem();
    }
}

int CCurve_Edit_Async::Check_Finish() {
    if (GetCurRunDelayProcess(0, nullptr) != 0) return 0;
    return CCurve_Edit::Check_Finish() == 1 ? 1 : 0;
}

CSmartPointer<CCurve_Edit, 0> CCurve_Edit_Async::Current_Job() {
    CJobLockScope lock(Job_Lock);
    if (Job_Latest.GetSize() > 0) return Job_Latest.GetEndData();
    if (Job_Pending.GetSize() > 0) return Job_Pending.GetEndData();
    return CSmartPointer<CCurve_Edit, 0>();
}

int CCurve_Edit_Async::Pause(int iPauseThread, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio,
                             int bWait) {
    CSmartPointer<CCurve_Edit, 0> job = Current_Job();
    if (job.GetPointer() == nullptr) return 1;
    return job->Pause(iPauseThread, nTrigCount, pnOutIoID, pbVal, pfTimeRatio, bWait);
}

int CCurve_Edit_Async::Resume(int bStop, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio) {
    CSmartPointer<CCurve_Edit, 0> job = Current_Job();
    if (job.GetPointer() == nullptr) return 1;
    return job->Resume(bStop, nTrigCount, pnOutIoID, pbVal, pfTimeRatio);
}

void CCurve_Edit_Async::ReleasePauseProgramRegsForTest() {
    CCurve_Edit::ReleasePauseProgramRegsForTest();
    CSmartPointer<CCurve_Edit, 0> job = Current_Job();
    if (job.GetPointer() != nullptr) job->ReleasePauseProgramRegsForTest();
}

void CCurve_Edit_Async::Run_Job(CCurve_Edit& job) { job.Exec1(); }

void CCurve_Edit_Async::OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* /*pData*/) {
    if (nSlot != 0) return;
    MY_ASSERT(nTaskID == 0, u"curve worker task other than 0");
    for (;;) {
        CSmartPointer<CCurve_Edit, 0> job;
        {
            CJobLockScope lock(Job_Lock);
            if (BeTerminateCurDelayPorcess(0) == 1) Job_Pending.ReleaseMem();
            if (Job_Pending.GetSize() == 0) return;
            job = Job_Pending[0];
        }
        try {
            Run_Job(*job);
        } catch (const CMy_Assert_Exception&) {
            // Reported already (shown and traced), like a job that returned
            // 0: it leaves the queue, and the worker goes on with the next.
            // Left to end the worker thread, the report would end the
            // application.
        }
        CJobLockScope lock(Job_Lock);
        Job_Pending.RemoveData(0, 1);
        Job_Latest.ReleaseMem();
        Job_Latest.Add(job);
    }
}

void CCurve_Edit_Async::OnPreEndProcessQueueTask_Thread(int /*nSlot*/) {}
