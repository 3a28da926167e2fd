// CMotionAxisRunThread: the axis motion generator of one controller.
//
// Runs as the last fiber of the controller's fiber chain (index N+1 on
// fiber-bind thread 0): each period it generates and sends every axis's
// set-point and hands control back to the main loop's fiber 0; when resumed
// it starts the chain again at controller thread 0 (fiber 1), or at the card
// fiber N+2 while the server's card-fiber chaining flag is set.
//
// Each axis runs a queue of polynomial time sections (single-axis moves,
// stops and sine waves handed over by the planners below) unless a running
// interpolation group drives it. The class keeps the per-axis limits, scale,
// zero offset, pause state and register binding (virtual axes), and the
// 64 interpolation runners, one per group: each period the generator steps
// every group whose line runs, sends the runner's positions as the set-points
// of the line's axes and lets the other axes follow their single-axis profiles.
//
// Planning failures on a user's numbers (limits that are not finite and
// positive, a planning-library error) are reported as controller errors and
// leave the axis with the motion it had.
#pragma once

#include <atomic>

#include "basekit/containers/myarray.h"
#include "basekit/threads/basebindfiber.h"
#include "basekit/locks/mycriticalsection.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/interpolation/interpolationsteprunner.h"

class ICMotionCodeProcess;
class CAxisPositionSenderMap;
class COutIOSenderMap;

class CMotionAxisRunThread : public CBaseBindFiber, public ICMotionAxisRunThread {
public:
    // Tables the system refuses their memory let the refusal out.
    CMotionAxisRunThread();
    // Waits for the fiber to exit and releases the fiber base.
    virtual ~CMotionAxisRunThread();

    // Stores the controller's references; called once by the process's Init
    // before the fibers start.
    void BindControlerProcess(void* pProcess, ICMotionCodeProcess* pInterface, CAxisPositionSenderMap* pSender,
                              COutIOSenderMap* pOutIO);
    // The per-period generation: nothing while the controller is in error.
    void GenMovementPositionAndSendToFifo();
    // Marks the controller's resources released; a second call raises the report.
    void ReleaseAllControlerResource();
    // While set, the generator resumes the card fiber (N+2) instead of
    // controller thread 0 at the start of each period. Default off.
    void SetCardFiberChain(int bChain) { m_bCardFiberChain.store(bChain, std::memory_order_relaxed); }
    int GetCardFiberChain() const { return m_bCardFiberChain.load(std::memory_order_relaxed); }
    // Periods generated (tests and statistics).
    long long GetGenerationCount() const { return m_nGenerations.load(std::memory_order_relaxed); }

    double GetMaxNegAcc(int nAxis);
    double GetZeroOffset(int nAxis);
    void SetZeroOffset(int nAxis, double fOffset);
    // Device position of the axis: trunc(position x scale + zero offset),
    // saturated to the 64-bit range.
    __int64 GetDevicePos(int nAxis);
    static __int64 DevicePosition(double fPos, double fScale, double fZero);
    // Seconds left of the axis's single-axis profile.
    double GetSingleAxisRunRemainRunTime(int nAxis);
    int GetAxisMotionKind(int nAxis);
    // Sections queued behind the current one.
    int GetQueuedSectionCount(int nAxis);
    // The T-curve planner the last T-curve move used: 0 symmetric to rest, 1 general.
    int GetLastTCurveForm() const { return m_nLastTCurveForm; }
    // The controller thread that last handed the axis a move or paused it; -1 none.
    int GetAxisOwnerThread(int nAxis);
    int beCurInterpolationPhysicRun(int nGroup);
    int GetCurInterpolationRunAxis(int nGroup, int*& pAxes, int& nCount);
    // The runner of a group (tests and the interpolation queries).
    CInterpolationStepRuner& GetInterpolationRunner(int nGroup) { return Runner(nGroup); }
    // Seamless hand-over: when the group's line continues seamlessly and its
    // clock ran out, one more step records the line's end as the start the
    // next line must have.
    void ProcessInterpolationWithSeamlessRun(int nGroup, int nCount, int* pAxes);

    // ---- ICMotionAxisRunThread ----
    void ResetParameterMovementData3TimesLine(int nAxis, double* pSections, int nCount, double fTarget,
                                              int bHasTarget, int nKind, int bNoAcc, int nOwnerThread) override;
    void ResetParameterMovementData5TimesLine(int nAxis, double* pSections, int nCount, double fTarget,
                                              int bHasTarget) override;
    int beAxisCrossPosition(int nAxis, double x) override;
    void GetLogicalPosVelAcc(int nAxis, double& fPos, double& fVel, double& fAcc) override;
    double GetLogicalPosFormDevicePos(int nAxis, double fDevice) override;
    void SetNewPositionAndScale(int nAxis, double fPos, double fScale) override;
    int beSingleAxisRunFinish(int nAxis) override;
    double GetCurAxisPos(int nAxis) override;
    double GetOutputScale(int nAxis) override;
    void SetOutputScale(int nAxis, double fScale) override;
    void SetMaxAAcc(int nAxis, double fJerk) override;
    double GetMaxAAcc(int nAxis) override;
    void SetMaxAcc(int nAxis, double fPositive, double fNegative) override;
    double GetMaxPosAcc(int nAxis) override;
    void SetMaxVel(int nAxis, double fVel) override;
    double GetMaxVel(int nAxis) override;
    void LockAxisRun() override;
    void UnlockAxisRun() override;
    int SetInterpolationData(int nGroup, CInterpolationProperty* pProperty, CMyArray<double>& start,
                             CMyArray<double>& actual, int nUserLineID, int bContinueSeamless, int bPause,
                             int bCheckOnly) override;
    int beInterpolationSectionRun(int nGroup) override;
    int GetRunCurLineID(int nGroup) override;
    double GetLogicalPos(int nAxis) override;
    double GetLogicalVel(int nAxis) override;
    double GetLogicalAcc(int nAxis) override;
    void SetSingleAxisRunPos(int nAxis, double fPos) override;
    double GetSingleAxisRunPos(int nAxis) override;
    void PauseInterpolation(int nGroup, int bPause, const WCHAR* pInstruction) override;
    int beActualPauseInterpolation(int nGroup) override;
    int bePauseInterpolation(int nGroup) override;
    void ClearInterpolationData(int nGroup) override;
    int GetCurInterpolationUserDefindID(int nGroup) override;
    double GetCurInterpolationDirVel(int nGroup, int nIndex) override;
    double GetCurInterpolationPos(int nGroup, int nIndex) override;
    int beInterpolationStepBegin(int nGroup) override;
    void ResetInterpolationRunner(int nGroup) override;
    int SetAxisPause(int nAxis, int bPause, int nOwnerThread, const WCHAR* pInstruction) override;
    int SetAxisVirtualBind2Reg(int nAxis, int nRegID, int nRegThread, int bBind) override;
    int beAxisMap(int nAxis) override;
    int beAxisBindReg(int nAxis) override;
    int GetAxisRunInterpolationThreadList(int nAxis, CMyArray<int>* pGroups, int bLock) override;
    int GetSingleAxisRunTargetPos(int nAxis, double& fTarget) override;
    int CalAndSetSLineStopMovementParameter(int nAxis, double fPos, double fVel, double fAcc, int nOwnerThread,
                                            int nReserved) override;
    int CalAndSetTLineStopMovementParameter(int nAxis, double fPos, double fVel, int nOwnerThread,
                                            int nReserved) override;
    int CalAndSetSLineMovementParameter(int nAxis, double fPos, double fVel, double fAcc, double fTarget,
                                        int nOwnerThread, double fEndVel, double fEndAcc) override;
    void CalAndSetTLineMovementParameter(int nAxis, double fPos, double fVel, double fTarget, double fTargetVel,
                                         int nOwnerThread) override;
    int beAxisPause(int nAxis) override;
    int beSingleAxisRun(int nAxis) override;
    int beAxisVirtual(int nAxis, int& nRegThread, int& nRegID) override;
    double GetSGoInterpolationCurLineVel(int nGroup) override;
    void SetSGoLineSpeedParameter(int nGroup, double fJerk, double fAcc, double fVel) override;
    unsigned char* GetSGOPlanPause_AxisID2BeUse(int nGroup) override;
    void GetSGoLineSpeedParameter(int nGroup, double& fJerk, double& fAcc, double& fVel) override;
    void SetCurBePhysicRun(int nGroup, int bValue) override;
    void GetCurInterpolationRunningPos(int nGroup, int& nUserLineID, double& fLineTime, double& fAllLineTime,
                                       double& fRunTime, double& fAllRunTime) override;
    void ResetInterpolationMainLineID(int nGroup) override;
    void SetInterpolationPauseMode(int nGroup, int nMode) override;

protected:
    // ---- fiber slots ----
    void User_InitRun_Fiber() override;
    void User_WhileLoop_Fiber() override;
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}

    // One time section of a single-axis profile.
    struct Section {
        double t = 0, len = 0;
        double c[6] = {};  // c5 .. c0
        double target = 0;
        int bNoAcc = 0, bHasTarget = 0;
    };
    enum { kQueueSlots = 64 };

private:
    // Per axis.
    struct AxisState {
        double fSavedTarget = 0, fSeamlessStart = 0;
        Section cur;
        Section queue[kQueueSlots];
        int nHead = 0, nQueued = 0;
        int bPaused = 0;
        int nMotionKind = -1;
        int nOwnerThread = -1;
        double fMaxJerk = 0, fMaxPosAcc = 0, fMaxNegAcc = 0, fMaxVel = 0;
        double fScale = 1.0, fZeroOffset = 0;
        double fLogicalPos = 0, fSingleAxisPos = 0, fLogicalVel = 0, fLogicalAcc = 0, fCrossRef = 0;
        int nBindReg = -1, nBindRegThread = -1;
    };
    AxisState& Axis(int nAxis);
    void HandOver(int nAxis, const double* pRows, int nRowWidth, int nCount, double fTarget, int bHasTarget,
                  int bNoAcc);
    // Reports a limit that is not a finite positive number (code -1); 1 when reported.
    int RefuseLimit(int nAxis, const char* pLimit, double fValue);
    // Reports a planning-library failure caught while planning for the axis.
    void ReportPlanningFailure(int nAxis);
    // Reports sections a planner returned with NaN or a negative length.
    void ReportUnusableSections(int nAxis);
    void SendAxis(int nAxis, double fPos);
    CInterpolationStepRuner& Runner(int nGroup);
    // Steps the running groups; marks the axes they drove.
    void StepInterpolationGroups(unsigned char* pInterpolated);

    ICMotionCodeProcess* m_pProcessInterface = nullptr;
    void* m_pProcess = nullptr;
    CAxisPositionSenderMap* m_pSender = nullptr;
    COutIOSenderMap* m_pOutIO = nullptr;
    CMyArray<AxisState> m_cAxes;
    CInterpolationStepRuner m_cRunners[64];
    CMyArray<unsigned char> m_cInterpolatedAxes;  // per period: 1 = a runner drove the axis
    CMyArray<double> m_cLineReference;            // a line's reference positions, under the generation lock
    CMyCriticalSection m_hDataLock;
    CMyCriticalSection m_hGenerationLock;
    int m_bReleased = 0;
    int m_nLastTCurveForm = -1;
    CMyArray<int> m_cMapIDs, m_cMapCanIDs, m_cMapChannels;  // the sender's mapped axes, fetched each period
    std::atomic<int> m_bCardFiberChain{0};
    std::atomic<long long> m_nGenerations{0};
};
