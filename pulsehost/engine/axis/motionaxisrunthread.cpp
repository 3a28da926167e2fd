// The axis motion generator; see motionaxisrunthread.h.
#include "pulsehost/engine/axis/motionaxisrunthread.h"

#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/interpolation/interpolationproperty.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/host/maps/devicemaps.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) {
    MY_ASSERT(false, AFormat("%s: single-axis moves and interpolation lines are not handled by this generator", what)
                         .c_str());
    __builtin_unreachable();
}
}  // namespace

CMotionAxisRunThread::CMotionAxisRunThread() { m_cAxes.SetArraySize(GetEngineConfig().nLogicalAxisCount); }

CMotionAxisRunThread::~CMotionAxisRunThread() {
    WaitForFiberExist(1);
    ReleaseSubClass_CBaseBindFiber();
}

void CMotionAxisRunThread::BindControlerProcess(void* pProcess, ICMotionCodeProcess* pInterface,
                                                CAxisPositionSenderMap* pSender, COutIOSenderMap* pOutIO) {
    m_pProcess = pProcess;
    m_pProcessInterface = pInterface;
    m_pSender = pSender;
    m_pOutIO = pOutIO;
    for (RunnerState& r : m_cRunners) r = RunnerState();
}

void CMotionAxisRunThread::GenMovementPositionAndSendToFifo() {
    if (m_pProcessInterface->BeControlerError()) return;
    CAutoLock<CMyCriticalSection> guard(&m_hGenerationLock);
    m_nGenerations.fetch_add(1, std::memory_order_relaxed);
}

void CMotionAxisRunThread::ReleaseAllControlerResource() {
    MY_ASSERT(!m_bReleased, "ReleaseAllControlerResource runs once");
    m_bReleased = 1;
}

void CMotionAxisRunThread::User_InitRun_Fiber() {
    const int expected = GetEngineConfig().nThreadCount + 1;
    MY_ASSERT(GetCurRunningFiberIndex() == expected,
              AFormat("the axis generator's fiber is %d, expected %d", GetCurRunningFiberIndex(), expected).c_str());
}

void CMotionAxisRunThread::User_WhileLoop_Fiber() {
    GenMovementPositionAndSendToFifo();
    SwitchToTargetFiber(0, 0);
    if (beFiberClose()) {
        m_pProcessInterface->CheckInsFiberSetExitNextFiber(SetNextSwitchFiberAfterFIberExit(1, 1));
        return;
    }
    const int first = GetCardFiberChain() ? GetEngineConfig().nThreadCount + 2 : 1;
    SwitchToTargetFiber(first, 0);
}

CMotionAxisRunThread::AxisState& CMotionAxisRunThread::Axis(int nAxis) {
    MY_ASSERT(nAxis >= 0 && nAxis < m_cAxes.GetSize(),
              AFormat("axis %d outside 0..%d", nAxis, m_cAxes.GetSize() - 1).c_str());
    return m_cAxes[nAxis];
}

CMotionAxisRunThread::RunnerState& CMotionAxisRunThread::Runner(int nGroup) {
    MY_ASSERT(nGroup >= 0 && nGroup < 64, AFormat("interpolation group %d outside 0..63", nGroup).c_str());
    return m_cRunners[nGroup];
}

double CMotionAxisRunThread::GetMaxNegAcc(int nAxis) { return Axis(nAxis).fMaxNegAcc; }
int CMotionAxisRunThread::GetAxisOwnerThread(int nAxis) { return Axis(nAxis).nOwnerThread; }
int CMotionAxisRunThread::beCurInterpolationPhysicRun(int nGroup) { return Runner(nGroup).bPhysicRun; }
int CMotionAxisRunThread::GetCurInterpolationRunAxis(int nGroup, int*& pAxes, int& nCount) {
    if (!Runner(nGroup).bSectionRun) return 0;
    CInterpolationProperty* property = nullptr;
    if (!m_pProcessInterface->beInterpolationSectionRun(nGroup, property, 0) || !property) return 0;
    pAxes = property->pInterAxisIDs;
    nCount = property->nPointDem;
    return 1;
}

void CMotionAxisRunThread::ResetParameterMovementData3TimesLine(int, double*, int, double, int, int, int, int) {
    NotBuilt("ResetParameterMovementData3TimesLine");
}
void CMotionAxisRunThread::ResetParameterMovementData5TimesLine(int, double*, int, double, int) {
    NotBuilt("ResetParameterMovementData5TimesLine");
}
int CMotionAxisRunThread::beAxisCrossPosition(int nAxis, double x) {
    const AxisState& a = Axis(nAxis);
    return ((x <= a.fLogicalPos && x > a.fCrossRef) || (x >= a.fLogicalPos && x < a.fCrossRef)) ? 1 : 0;
}
void CMotionAxisRunThread::GetLogicalPosVelAcc(int nAxis, double& fPos, double& fVel, double& fAcc) {
    const AxisState& a = Axis(nAxis);
    fPos = a.fLogicalPos;
    fVel = a.fLogicalVel;
    fAcc = a.fLogicalAcc;
}
double CMotionAxisRunThread::GetLogicalPosFormDevicePos(int nAxis, double fDevice) {
    const AxisState& a = Axis(nAxis);
    return (fDevice - a.fZeroOffset) / a.fScale;
}
void CMotionAxisRunThread::SetNewPositionAndScale(int nAxis, double fPos, double fScale) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataLock);
    AxisState& a = Axis(nAxis);
    const double device = a.fLogicalPos * a.fScale + a.fZeroOffset;
    a.fScale = fScale;
    a.fZeroOffset = device - fPos * fScale;
    a.fLogicalPos = fPos;
}
int CMotionAxisRunThread::beSingleAxisRunFinish(int nAxis) {
    Axis(nAxis);
    return 1;
}
double CMotionAxisRunThread::GetCurAxisPos(int nAxis) { return Axis(nAxis).fLogicalPos; }
double CMotionAxisRunThread::GetOutputScale(int nAxis) { return Axis(nAxis).fScale; }
void CMotionAxisRunThread::SetOutputScale(int nAxis, double fScale) { Axis(nAxis).fScale = fScale; }
void CMotionAxisRunThread::SetMaxAAcc(int nAxis, double fJerk) { Axis(nAxis).fMaxJerk = fJerk; }
double CMotionAxisRunThread::GetMaxAAcc(int nAxis) { return Axis(nAxis).fMaxJerk; }
void CMotionAxisRunThread::SetMaxAcc(int nAxis, double fPositive, double fNegative) {
    Axis(nAxis).fMaxPosAcc = fPositive;
    Axis(nAxis).fMaxNegAcc = fNegative;
}
double CMotionAxisRunThread::GetMaxPosAcc(int nAxis) { return Axis(nAxis).fMaxPosAcc; }
void CMotionAxisRunThread::SetMaxVel(int nAxis, double fVel) { Axis(nAxis).fMaxVel = fVel; }
double CMotionAxisRunThread::GetMaxVel(int nAxis) { return Axis(nAxis).fMaxVel; }
void CMotionAxisRunThread::LockAxisRun() { m_hGenerationLock.Lock(); }
void CMotionAxisRunThread::UnlockAxisRun() { m_hGenerationLock.Unlock(); }
int CMotionAxisRunThread::SetInterpolationData(int, CInterpolationProperty*, CMyArray<double>&, CMyArray<double>&, int,
                                               int, int, int) {
    NotBuilt("SetInterpolationData");
}
int CMotionAxisRunThread::beInterpolationSectionRun(int nGroup) { return Runner(nGroup).bSectionRun; }
int CMotionAxisRunThread::GetRunCurLineID(int nGroup) { return Runner(nGroup).nCurLineID; }
double CMotionAxisRunThread::GetLogicalPos(int nAxis) { return Axis(nAxis).fLogicalPos; }
double CMotionAxisRunThread::GetLogicalVel(int nAxis) { return Axis(nAxis).fLogicalVel; }
double CMotionAxisRunThread::GetLogicalAcc(int nAxis) { return Axis(nAxis).fLogicalAcc; }
void CMotionAxisRunThread::SetSingleAxisRunPos(int nAxis, double fPos) { Axis(nAxis).fSingleAxisPos = fPos; }
double CMotionAxisRunThread::GetSingleAxisRunPos(int nAxis) { return Axis(nAxis).fSingleAxisPos; }
void CMotionAxisRunThread::PauseInterpolation(int, int, const WCHAR*) { NotBuilt("PauseInterpolation"); }
int CMotionAxisRunThread::beActualPauseInterpolation(int nGroup) { return Runner(nGroup).bActualPause; }
int CMotionAxisRunThread::bePauseInterpolation(int nGroup) { return Runner(nGroup).bPause; }
void CMotionAxisRunThread::ClearInterpolationData(int nGroup) {
    RunnerState& r = Runner(nGroup);
    r.bSectionRun = r.bPhysicRun = r.bPause = r.bActualPause = 0;
    r.bFreshLine = 1;
    r.nUserLineID = -1;
}
int CMotionAxisRunThread::GetCurInterpolationUserDefindID(int nGroup) { return Runner(nGroup).nUserLineID; }
double CMotionAxisRunThread::GetCurInterpolationDirVel(int nGroup, int) {
    Runner(nGroup);
    return 0;
}
double CMotionAxisRunThread::GetCurInterpolationPos(int nGroup, int) {
    Runner(nGroup);
    return 0;
}
int CMotionAxisRunThread::beInterpolationStepBegin(int nGroup) { return Runner(nGroup).bFreshLine ? 0 : 1; }
void CMotionAxisRunThread::ResetInterpolationRunner(int nGroup) {
    ClearInterpolationData(nGroup);
    Runner(nGroup).nCurLineID = -1;
}
int CMotionAxisRunThread::SetAxisPause(int, int, int, const WCHAR*) { NotBuilt("SetAxisPause"); }
int CMotionAxisRunThread::SetAxisVirtualBind2Reg(int nAxis, int nRegID, int nRegThread, int bBind) {
    AxisState& a = Axis(nAxis);
    MY_ASSERT(nRegThread >= -2, AFormat("register bank %d below -2", nRegThread).c_str());
    if (bBind) {
        a.nBindReg = nRegID;
        a.nBindRegThread = nRegThread;
    } else {
        a.nBindReg = -1;
        a.nBindRegThread = -1;
    }
    return 1;
}
int CMotionAxisRunThread::beAxisMap(int nAxis) {
    return (m_pSender && m_pSender->beAxisMapHardware(nAxis)) || Axis(nAxis).nBindReg != -1 ? 1 : 0;
}
int CMotionAxisRunThread::beAxisBindReg(int nAxis) { return Axis(nAxis).nBindReg != -1 ? 1 : 0; }
int CMotionAxisRunThread::GetAxisRunInterpolationThreadList(int nAxis, CMyArray<int>* pGroups, int bLock) {
    Axis(nAxis);
    int found = 0;
    for (int h = 0; h < 64; ++h) {
        CInterpolationProperty* property = nullptr;
        if (!m_pProcessInterface->beInterpolationSectionRun(h, property, bLock) || !property) continue;
        for (int k = 0; k < property->nPointDem; ++k) {
            if (property->pInterAxisIDs[k] != nAxis) continue;
            if (!pGroups) return 1;
            pGroups->Add(h);
            found = 1;
            break;
        }
    }
    return found;
}
int CMotionAxisRunThread::GetSingleAxisRunTargetPos(int nAxis, double& fTarget) {
    fTarget = Axis(nAxis).fLogicalPos;
    return 1;
}
int CMotionAxisRunThread::CalAndSetSLineStopMovementParameter(int, double, double, double, int, int) {
    NotBuilt("CalAndSetSLineStopMovementParameter");
}
int CMotionAxisRunThread::CalAndSetTLineStopMovementParameter(int, double, double, int, int) {
    NotBuilt("CalAndSetTLineStopMovementParameter");
}
int CMotionAxisRunThread::CalAndSetSLineMovementParameter(int, double, double, double, double, int, double, double) {
    NotBuilt("CalAndSetSLineMovementParameter");
}
void CMotionAxisRunThread::CalAndSetTLineMovementParameter(int, double, double, double, double, int) {
    NotBuilt("CalAndSetTLineMovementParameter");
}
int CMotionAxisRunThread::beAxisPause(int nAxis) { return Axis(nAxis).bPaused; }
int CMotionAxisRunThread::beSingleAxisRun(int nAxis) { return Axis(nAxis).nMotionKind != -1 ? 1 : 0; }
int CMotionAxisRunThread::beAxisVirtual(int nAxis, int& nRegThread, int& nRegID) {
    MY_ASSERT(beAxisMap(nAxis), AFormat("beAxisVirtual on unmapped axis %d", nAxis).c_str());
    const AxisState& a = Axis(nAxis);
    if (a.nBindReg == -1) return 0;
    nRegThread = a.nBindRegThread;
    nRegID = a.nBindReg;
    return 1;
}
double CMotionAxisRunThread::GetSGoInterpolationCurLineVel(int nGroup) {
    Runner(nGroup);
    return 0;
}
void CMotionAxisRunThread::SetSGoLineSpeedParameter(int nGroup, double fJerk, double fAcc, double fVel) {
    RunnerState& r = Runner(nGroup);
    r.fSGoJerk = fJerk;
    r.fSGoAcc = fAcc;
    r.fSGoVel = fVel;
}
unsigned char* CMotionAxisRunThread::GetSGOPlanPause_AxisID2BeUse(int nGroup) {
    return Runner(nGroup).pSGOPlanPauseAxes;
}
void CMotionAxisRunThread::GetSGoLineSpeedParameter(int nGroup, double& fJerk, double& fAcc, double& fVel) {
    const RunnerState& r = Runner(nGroup);
    fJerk = r.fSGoJerk;
    fAcc = r.fSGoAcc;
    fVel = r.fSGoVel;
}
void CMotionAxisRunThread::SetCurBePhysicRun(int nGroup, int bValue) { Runner(nGroup).bPhysicRun = bValue; }
void CMotionAxisRunThread::GetCurInterpolationRunningPos(int nGroup, int& nUserLineID, double& fLineTime,
                                                         double& fAllLineTime, double& fRunTime,
                                                         double& fAllRunTime) {
    nUserLineID = Runner(nGroup).nUserLineID;
    fLineTime = fAllLineTime = fRunTime = fAllRunTime = 0;
}
void CMotionAxisRunThread::ResetInterpolationMainLineID(int nGroup) { Runner(nGroup).nLastMainLineID = -1; }
void CMotionAxisRunThread::SetInterpolationPauseMode(int nGroup, int nMode) { Runner(nGroup).nPauseMode = nMode; }
