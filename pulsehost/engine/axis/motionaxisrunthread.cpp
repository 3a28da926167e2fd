// The axis motion generator; see motionaxisrunthread.h.
#include "pulsehost/engine/axis/motionaxisrunthread.h"

#include <cmath>
#include <cstring>
#include <string>

#include "planning/scurve/run2target.h"
#include "pulsehost/engine/planning/serverplanning.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/opcodetable.h"

#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/maps/devicemaps.h"
#include "protocol/registers.h"

namespace {
// Infinity, NaN, zero and negative values all fail, so a limit that passes can be used as a
// divisor by the stop planners below.
bool FinitePositive(double x) { return std::isfinite(x) && x > 0; }
// Sections of width 5 {length, c3..c0} a planner returned: no NaN, and every
// length a number not below 0.
bool SectionsUsable(const double* rows, int n) {
    // The row index modulo 5 picks out the length column. A length of exactly 0 passes, and so
    // does an empty list; a NaN in any column rejects the whole list.
    for (int k = 0; k < 5 * n; ++k)
        if (std::isnan(rows[k]) || (k % 5 == 0 && !(rows[k] >= 0))) return false;
    return true;
}

// Name of the instruction that runs now, for reports raised while planning.
const char* RunningInsName() {
    CMotionCodeStruct* ins = CMotionCodeProcessInsProcThread::GetCurExecIns();
    // The type is checked against the opcode table's range before it is used as an index. With no
    // instruction running, the reports carry "?" in place of a name.
    if (!ins || ins->m_nInsType < 0 || ins->m_nInsType >= OP_INS_COUNT) return "?";
    return GetInsOpcodeDesc(ins->m_nInsType).pName;
}

}  // namespace

CMotionAxisRunThread::CMotionAxisRunThread() {
    try {
        m_cAxes.SetArraySize(GetEngineConfig().nLogicalAxisCount);
        // Sized to at least one entry even when no axes are configured, so the flag table is not
        // an empty array in that case.
        m_cInterpolatedAxes.SetArraySize(m_cAxes.GetSize() > 0 ? m_cAxes.GetSize() : 1);
        m_cLineReference.SetArraySize(m_cAxes.GetSize());
    } catch (...) {
        // The tables' memory was refused: this destructor does not run, so
        // the fiber base (never begun) is released here.
        ReleaseSubClass_CBaseBindFiber();
        throw;
    }
}

CMotionAxisRunThread::~CMotionAxisRunThread() {
    // The fiber has to be gone before its base is released, because its loop uses the members of
    // this object.
    WaitForFiberExist(1);
    ReleaseSubClass_CBaseBindFiber();
}

// Keeps the pointers without taking ownership; the destructor deletes none of them. It has to run
// before the first control period, because generation uses the process interface and the sender
// without a null test, and the runners get their group number and axis count here.
void CMotionAxisRunThread::BindControlerProcess(void* pProcess, ICMotionCodeProcess* pInterface,
                                                CAxisPositionSenderMap* pSender, COutIOSenderMap* pOutIO) {
    m_pProcess = pProcess;
    m_pProcessInterface = pInterface;
    m_pSender = pSender;
    m_pOutIO = pOutIO;
    for (int h = 0; h < 64; ++h) m_cRunners[h].Init(h, this, pInterface, m_cAxes.GetSize());
}

// Device units are position times scale plus zero offset, cut toward zero. With scale 3 and offset
// 0.25, position 2.5 gives 7.75 and is sent as 7; a sum of -7.75 gives -7.
__int64 CMotionAxisRunThread::DevicePosition(double fPos, double fScale, double fZero) {
    const double d = std::trunc(fPos * fScale + fZero);
    // Saturate: beyond the 64-bit range the conversion is undefined; the map's
    // over-speed check then reports the jump.
    if (!(d > -9223372036854775808.0)) return d != d ? 0 : INT64_MIN;
    // The limit is 2^63 itself, since the largest 64-bit integer has no exact double. NaN was
    // already turned into 0 by the negated comparison above.
    if (d >= 9223372036854775808.0) return INT64_MAX;
    return static_cast<__int64>(d);
}

__int64 CMotionAxisRunThread::GetDevicePos(int nAxis) {
    const AxisState& a = Axis(nAxis);
    return DevicePosition(a.fLogicalPos, a.fScale, a.fZeroOffset);
}

// Takes the index unchecked, so callers pass one from a loop over the axes or one that Axis() has
// accepted. The sender gets the same position twice, in device units and in logical units.
void CMotionAxisRunThread::SendAxis(int nAxis, double fPos) {
    const AxisState& a = m_cAxes[nAxis];
    m_pSender->SendPositionDataToAxis(nAxis, DevicePosition(fPos, a.fScale, a.fZeroOffset), fPos);
}

// Runs one control period: group runners first, then the single-axis sections of the axes no group
// has claimed, then the registers bound to axes. Along the way each axis is sent to the sender
// once.
void CMotionAxisRunThread::GenMovementPositionAndSendToFifo() {
    // During a controller error nothing is stepped or sent and the generation count stands still.
    if (m_pProcessInterface->BeControlerError()) return;
    // Held for the whole period, so a handler between LockAxisRun and UnlockAxisRun sees an axis
    // between two periods and can replace its move without a step falling in the middle.
    CAutoLock<CMyCriticalSection> guard(&m_hGenerationLock);
    m_nGenerations.fetch_add(1, std::memory_order_relaxed);
    const int M = m_cAxes.GetSize();
    const double T = GetEngineConfig().fControlPeriod;
    // Interpolation groups first: the axes of a running line follow its runner.
    unsigned char* interpolated = m_cInterpolatedAxes.m_pArrayData;
    // The flags are valid for one period. StepInterpolationGroups sets them for the axes it sends,
    // and the loop below skips those.
    std::memset(interpolated, 0, static_cast<size_t>(M));
    StepInterpolationGroups(interpolated);
    for (int i = 0; i < M; ++i) {
        if (interpolated[i]) continue;
        AxisState& ax = m_cAxes[i];
        // A reference to the axis's current section, so the assignment from the queue further down
        // replaces ax.cur itself.
        Section& s = ax.cur;
        const double t0 = s.t;
        double t = t0 + T, L = s.len;
        // A section taken from the queue is a move even when the time left in
        // the new section happens to equal the time the old one stood at.
        bool advanced = false;
        // The comparison is strict: a time that lands exactly on the section's end is still
        // evaluated there, and the next section starts one period later.
        if (t > L) {
            // Carries the time left over from finished sections into the next, passing over
            // several short ones if needed. With a period of 0.5, time 0.75 in a section of length
            // 1 and queued lengths 0.125 and 2, t goes 1.25, 0.25, then 0.125 inside the section
            // of length 2.
            while (ax.nQueued > 0) {
                t -= L;
                s = ax.queue[ax.nHead];
                ax.nHead = (ax.nHead + 1) % kQueueSlots;
                --ax.nQueued;
                advanced = true;
                if (s.len >= t) break;
                L = s.len;
                if (ax.nQueued == 0) t = s.len;
            }
            // With the queue used up, time is pinned to the end of the last section, so the
            // polynomial is not evaluated beyond its length.
            if (t > s.len) t = s.len;
        }
        // A finished axis stands at t0 equal to its length; adding the period and clamping gives
        // t0 again, so it counts as at rest. The period that first reaches the end still counts as
        // moving and publishes the end point.
        const int moving = (t != t0 || advanced || ax.nQueued > 0) ? 1 : 0;
        s.t = t;
        const double* c = s.c;
        // Horner form with c[0] as the factor of t^5 and c[5] as the constant term. The two lines
        // after it are its first and second derivatives, so the three must change together.
        const double p = ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5];
        const double v = (((5 * c[0] * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
        const double acc = s.bNoAcc ? 0.0 : ((20 * c[0] * t + 12 * c[1]) * t + 6 * c[2]) * t + 2 * c[3];
        double out = p;
        {
            // Guards the published values against readers on other threads. It is taken inside the
            // generation lock; keep that order wherever both are needed, or two threads can block
            // each other.
            CAutoLock<CMyCriticalSection> data(&m_hDataLock);
            if (moving) {
                ax.fLogicalPos = ax.fSingleAxisPos = p;
                ax.fLogicalVel = v;
                ax.fLogicalAcc = acc;
            } else {
                // At rest the published position is sent again, not the old section's value. An
                // interpolation line may have moved the axis since that section ended, and sending
                // p would make it jump back.
                out = ax.fLogicalPos;
                ax.fSingleAxisPos = 0;
                ax.fLogicalVel = ax.fLogicalAcc = 0;
                // A paused axis keeps its kind although it stands still, because SetAxisPause
                // chooses the S-curve or T-curve planner by it on resume.
                if (!ax.bPaused) ax.nMotionKind = -1;
            }
        }
        SendAxis(i, out);
    }
    // Every axis went out once; the hardware-mapped ones must be among them.
    int mapped = 0;
    m_pSender->GetMapAxisList(m_cMapIDs, m_cMapCanIDs, m_cMapChannels, mapped);
    // Every index from 0 to M-1 was sent by one of the two paths above, so a range check on the
    // mapped ids is enough.
    for (int j = 0; j < mapped; ++j)
        MY_ASSERT(m_cMapIDs[j] >= 0 && m_cMapIDs[j] < M, AFormat("mapped axis %d was not sent", m_cMapIDs[j]).c_str());
    // Done after the axes so that the register gets this period's position whether a group or a
    // section list moved the axis. A register id of -1 means no binding, while a bank of -1 is the
    // global bank.
    for (int i = 0; i < M; ++i) {
        const AxisState& ax = m_cAxes[i];
        if (ax.nBindReg == -1) continue;
        MY_ASSERT(ax.nBindRegThread >= -2, AFormat("register bank %d below -2", ax.nBindRegThread).c_str());
        m_pProcessInterface->WriteControlRegWithThread(ax.nBindRegThread, ax.nBindReg, ax.fLogicalPos, u"", -1);
    }
}

void CMotionAxisRunThread::ReleaseAllControlerResource() {
    // A second call raises the assertion report; the flag is what tells the calls apart.
    MY_ASSERT(!m_bReleased, "ReleaseAllControlerResource runs once");
    m_bReleased = 1;
}

void CMotionAxisRunThread::User_InitRun_Fiber() {
    // The loop below switches to fibers by number, which holds only if this one has its expected
    // place. With 4 threads the generator is fiber 5 and the card fiber, when chained, is 6.
    const int expected = GetEngineConfig().nThreadCount + 1;
    MY_ASSERT(GetCurRunningFiberIndex() == expected,
              AFormat("the axis generator's fiber is %d, expected %d", GetCurRunningFiberIndex(), expected).c_str());
}

// One pass generates a period, gives control to fiber 0, and on getting it back passes it to the
// card fiber if there is one, otherwise to fiber 1.
void CMotionAxisRunThread::User_WhileLoop_Fiber() {
    GenMovementPositionAndSendToFifo();
    SwitchToTargetFiber(0, 0);
    // Tested after control has come back, so a close request that arrived during the switch is
    // seen before the cycle is handed on. The successor has to be set before this function
    // returns.
    if (beFiberClose()) {
        m_pProcessInterface->CheckInsFiberSetExitNextFiber(SetNextSwitchFiberAfterFIberExit(1, 1));
        return;
    }
    const int bCardFiber = GetCardFiberChain();
    const int first = bCardFiber ? GetEngineConfig().nThreadCount + 2 : 1;
    // Outside the cycle the card fiber sleeps between the scheduler's visits;
    // the cycle is handed to it now, whatever is left of that sleep.
    if (bCardFiber) WakeTargetFiber(first);
    SwitchToTargetFiber(first, 0);
}

// The single range check for axis ids. Most methods go through it; those that index m_cAxes
// directly test the range themselves or loop within it.
CMotionAxisRunThread::AxisState& CMotionAxisRunThread::Axis(int nAxis) {
    MY_ASSERT(nAxis >= 0 && nAxis < m_cAxes.GetSize(),
              AFormat("axis %d outside 0..%d", nAxis, m_cAxes.GetSize() - 1).c_str());
    return m_cAxes[nAxis];
}

// Steps each group with a running section and publishes and sends its axes, flagging them so that
// the single-axis loop leaves them alone in this period. The generation lock is already held by
// the caller.
void CMotionAxisRunThread::StepInterpolationGroups(unsigned char* pInterpolated) {
    const int M = m_cAxes.GetSize();
    double pos[32], vel[32], acc[32];
    int axes[32];
    for (int h = 0; h < 64; ++h) {
        CInterpolationStepRuner& runner = m_cRunners[h];
        if (!runner.m_bSectionRun) continue;
        // Read before the step, so the test further down uses the pause request as it stood when
        // the period began, even if stepping changes it.
        const int pauseRequested = runner.m_bPause;
        for (double& a : acc) a = 0;
        int n = 0;
        const int r = runner.GenStepPos(pos, vel, acc, n, axes);
        // May step the runner once more to look ahead. That second step writes to its own position
        // arrays, so pos, vel and acc here still hold this period's values.
        if (r) ProcessInterpolationWithSeamlessRun(h, n, axes);
        MY_ASSERT(n <= M && n <= 32, AFormat("a line of %d axes on %d logical axes", n, M).c_str());
        // The line takes the axes over from any single-axis move, so beSingleAxisRun answers 0 for
        // them from now on.
        for (int j = 0; j < n; ++j) Axis(axes[j]).nMotionKind = -1;
        if (!runner.m_bPhysicRun && pauseRequested == 1) continue;  // paused and at rest: single-axis step holds it
        CAutoLock<CMyCriticalSection> data(&m_hDataLock);
        for (int j = 0; j < n; ++j) {
            const int a = axes[j];
            AxisState& ax = Axis(a);
            if (r == 1) {
                ax.fLogicalPos = pos[j];
                // While the runner is actually paused the position still comes from it, but
                // velocity and acceleration are published as 0.
                ax.fLogicalVel = runner.m_bActualPause ? 0 : vel[j];
                ax.fLogicalAcc = runner.m_bActualPause ? 0 : acc[j];
            } else {
                // The step gave no new position. If a running section still uses the axis, it is
                // held and sent here at its published position; otherwise it stays unflagged and
                // the single-axis loop sends it.
                if (!GetAxisRunInterpolationThreadList(a, nullptr, 0)) continue;
                ax.fLogicalVel = ax.fLogicalAcc = 0;
            }
            // Catches two groups claiming one axis: the second would overwrite the first one's
            // position and send the axis twice.
            MY_ASSERT(!pInterpolated[a], AFormat("axis %d sent twice in one period", a).c_str());
            pInterpolated[a] = 1;
            SendAxis(a, ax.fLogicalPos);
        }
    }
}

// Looks one step past the current line when the runner asks for a seamless connection. The
// positions are not published but kept in fSeamlessStart, which SetInterpolationData uses as the
// start reference of the next line. The axis list of the caller is filled again by this step.
void CMotionAxisRunThread::ProcessInterpolationWithSeamlessRun(int nGroup, int, int* pAxes) {
    CInterpolationStepRuner& runner = Runner(nGroup);
    if (!runner.BeCurNeedProcessSeamlessConnectNextInterpolationLine()) return;
    double pos[32], vel[32], acc[32] = {};
    int n = 0;
    runner.GenStepPos(pos, vel, acc, n, pAxes);
    // Set after the extra step, so the caller's test for a paused group at rest does not skip
    // publishing this period.
    runner.m_bPhysicRun = 1;
    for (int j = 0; j < n; ++j) Axis(pAxes[j]).fSeamlessStart = pos[j];
}

CInterpolationStepRuner& CMotionAxisRunThread::Runner(int nGroup) {
    MY_ASSERT(nGroup >= 0 && nGroup < 64, AFormat("interpolation group %d outside 0..63", nGroup).c_str());
    return m_cRunners[nGroup];
}

double CMotionAxisRunThread::GetMaxNegAcc(int nAxis) { return Axis(nAxis).fMaxNegAcc; }
int CMotionAxisRunThread::GetAxisOwnerThread(int nAxis) { return Axis(nAxis).nOwnerThread; }
int CMotionAxisRunThread::beCurInterpolationPhysicRun(int nGroup) { return Runner(nGroup).m_bPhysicRun; }
// On success pAxes points into the line's own property, not at a copy, so it must not be kept
// after the line is cleared. On 0 both outputs are left as they were.
int CMotionAxisRunThread::GetCurInterpolationRunAxis(int nGroup, int*& pAxes, int& nCount) {
    // A paused SGO-planned line drops its running flag but still holds its
    // axes: its resume comes through here.
    const CInterpolationStepRuner& r = Runner(nGroup);
    if (!r.m_bSectionRun && !(r.m_bPause && r.m_pProperty)) return 0;
    CInterpolationProperty* property = nullptr;
    if (!m_pProcessInterface->beInterpolationSectionRun(nGroup, property, 0) || !property) return 0;
    pAxes = property->pInterAxisIDs;
    nCount = property->nPointDem;
    return 1;
}

// Replaces the axis's whole move: the first row becomes the current section and the others fill
// the queue in order. An empty list leaves the sections as they are.
void CMotionAxisRunThread::HandOver(int nAxis, const double* pRows, int nRowWidth, int nCount, double fTarget,
                                    int bHasTarget, int bNoAcc) {
    AxisState& a = Axis(nAxis);
    if (nCount <= 0) return;
    // Checked before the queue is emptied. As the first row goes to the current section, a list of
    // kQueueSlots rows uses one slot fewer than the queue has.
    MY_ASSERT(nCount <= kQueueSlots, AFormat("%d sections do not fit the axis's queue", nCount).c_str());
    // Server threads read the sections under the generation lock (BeAxisFree).
    CAutoLock<CMyCriticalSection> guard(&m_hGenerationLock);
    a.nHead = a.nQueued = 0;
    for (int k = 0; k < nCount; ++k) {
        const double* r = pRows + static_cast<long>(k) * nRowWidth;
        Section sec;
        sec.len = r[0];
        // Right-aligns the factors so that the constant term lands in c[5]. Width 5 writes c[2] to
        // c[5] and width 7 writes c[0] to c[5]; a cubic therefore needs c[0] and c[1] to start at
        // 0, since one formula evaluates both.
        for (int j = 0; j < nRowWidth - 1; ++j) sec.c[6 - (nRowWidth - 1) + j] = r[1 + j];
        sec.target = fTarget;
        sec.bNoAcc = bNoAcc;
        sec.bHasTarget = bHasTarget;
        if (k == 0) {
            a.cur = sec;
        } else {
            // The head was reset to 0 above, so three rows give the current section plus slots 0
            // and 1.
            a.queue[(a.nHead + a.nQueued) % kQueueSlots] = sec;
            ++a.nQueued;
        }
    }
}

void CMotionAxisRunThread::ResetParameterMovementData3TimesLine(int nAxis, double* pSections, int nCount,
                                                               double fTarget, int bHasTarget, int nKind, int bNoAcc,
                                                               int nOwnerThread) {
    AxisState& a = Axis(nAxis);
    a.nOwnerThread = nOwnerThread;
    // A kind of -1 marks an axis without a single-axis move, so accepting it here would make a
    // running axis look idle.
    MY_ASSERT(nKind != -1, "a section list handed over without a motion kind");
    a.nMotionKind = nKind;
    HandOver(nAxis, pSections, 5, nCount, fTarget, bHasTarget, bNoAcc);
}
// Rows hold 7 values. The owner thread of the axis is left unchanged, unlike in the cubic version.
void CMotionAxisRunThread::ResetParameterMovementData5TimesLine(int nAxis, double* pSections, int nCount,
                                                               double fTarget, int bHasTarget) {
    Axis(nAxis).nMotionKind = 1;
    HandOver(nAxis, pSections, 7, nCount, fTarget, bHasTarget, 0);
}
int CMotionAxisRunThread::beAxisCrossPosition(int nAxis, double x) {
    const AxisState& a = Axis(nAxis);
    // The interval includes the logical position and excludes the reference, whichever way the
    // axis went. With reference 2 and position 5, x = 5 and x = 3 give 1 and x = 2 gives 0. When
    // the two are equal the answer is 0.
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
    // Inverts the device formula without undoing its truncation. With offset 100 and scale 1000,
    // device position 2600 gives 2.5. The scale must not be 0.
    return (fDevice - a.fZeroOffset) / a.fScale;
}
void CMotionAxisRunThread::SetNewPositionAndScale(int nAxis, double fPos, double fScale) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataLock);
    AxisState& a = Axis(nAxis);
    // Solves new position * new scale + new offset = old device position. At position 5, scale
    // 1000 and offset 0, renaming to 2 with scale 500 gives 5000 - 1000 = 4000, and 2 * 500 + 4000
    // is again 5000. It reads the old position and scale, so it comes before they are overwritten.
    a.fZeroOffset = a.fScale * a.fLogicalPos + a.fZeroOffset - fPos * fScale;
    // Shifts the constant term of the current section by the same amount, so its polynomial yields
    // positions under the new name. It needs the old logical position, hence its place before the
    // next line.
    a.cur.c[5] += fPos - a.fLogicalPos;
    a.fLogicalPos = fPos;
    a.fScale = fScale;
    a.fSeamlessStart = fPos;
    // Brings a bound register up to date at once instead of at the next control period.
    if (a.nBindReg != -1) m_pProcessInterface->WriteControlRegWithThread(a.nBindRegThread, a.nBindReg, fPos, u"", -1);
}
int CMotionAxisRunThread::beSingleAxisRunFinish(int nAxis) {
    const AxisState& a = Axis(nAxis);
    // Queued sections mean the move goes on even if the current one has reached its end. A current
    // section of length 0 counts as finished.
    if (a.nQueued > 0) return 0;
    return a.cur.t >= a.cur.len ? 1 : 0;
}
// Sums the unused time of the current and the queued sections. At 0.5 in a section of length 2,
// with untouched sections of 1 and 3 queued, the result is 5.5. The stop planners compare it with
// their stopping time and treat 0 as no move left.
double CMotionAxisRunThread::GetSingleAxisRunRemainRunTime(int nAxis) {
    const AxisState& a = Axis(nAxis);
    double rest = a.cur.len - a.cur.t;
    for (int k = 0; k < a.nQueued; ++k) {
        const Section& q = a.queue[(a.nHead + k) % kQueueSlots];
        rest += q.len - q.t;
    }
    return rest;
}
int CMotionAxisRunThread::GetAxisMotionKind(int nAxis) { return Axis(nAxis).nMotionKind; }
int CMotionAxisRunThread::GetQueuedSectionCount(int nAxis) { return Axis(nAxis).nQueued; }
double CMotionAxisRunThread::GetZeroOffset(int nAxis) { return Axis(nAxis).fZeroOffset; }
void CMotionAxisRunThread::SetZeroOffset(int nAxis, double fOffset) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataLock);
    Axis(nAxis).fZeroOffset = fOffset;
}
// Also read by other threads (the server's position queries, the status
// display) while the axis fiber moves the axis: under the data lock, which
// every write of the published position holds.
double CMotionAxisRunThread::GetCurAxisPos(int nAxis) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataLock);
    return Axis(nAxis).fLogicalPos;
}
double CMotionAxisRunThread::GetOutputScale(int nAxis) { return Axis(nAxis).fScale; }
// Leaves the zero offset alone, so the device output changes with the scale: at position 5 with
// offset 0, going from 1000 to 500 turns 5000 into 2500. SetNewPositionAndScale is the call that
// keeps the output.
void CMotionAxisRunThread::SetOutputScale(int nAxis, double fScale) { Axis(nAxis).fScale = fScale; }
void CMotionAxisRunThread::SetMaxAAcc(int nAxis, double fJerk) { Axis(nAxis).fMaxJerk = fJerk; }
double CMotionAxisRunThread::GetMaxAAcc(int nAxis) { return Axis(nAxis).fMaxJerk; }
// Both limits are magnitudes: the planners below refuse a negative acceleration limit that is not
// above 0. Nothing is checked here; a bad value shows up when the next move is planned.
void CMotionAxisRunThread::SetMaxAcc(int nAxis, double fPositive, double fNegative) {
    Axis(nAxis).fMaxPosAcc = fPositive;
    Axis(nAxis).fMaxNegAcc = fNegative;
}
double CMotionAxisRunThread::GetMaxPosAcc(int nAxis) { return Axis(nAxis).fMaxPosAcc; }
void CMotionAxisRunThread::SetMaxVel(int nAxis, double fVel) { Axis(nAxis).fMaxVel = fVel; }
double CMotionAxisRunThread::GetMaxVel(int nAxis) { return Axis(nAxis).fMaxVel; }
// Must be paired with UnlockAxisRun, as control periods wait while it is held. HandOver takes the
// same lock again inside such a pair, which depends on it being re-entrant.
void CMotionAxisRunThread::LockAxisRun() { m_hGenerationLock.Lock(); }
void CMotionAxisRunThread::UnlockAxisRun() { m_hGenerationLock.Unlock(); }
int CMotionAxisRunThread::SetInterpolationData(int nGroup, CInterpolationProperty* pProperty, CMyArray<double>& start,
                                               CMyArray<double>& actual, int nUserLineID, int bContinueSeamless,
                                               int bPause, int bCheckOnly) {
    // A line's start writes the runner that server threads read under the
    // generation lock (GetCurInterpolationRunningPos).
    CAutoLock<CMyCriticalSection> guard(&m_hGenerationLock);
    CInterpolationStepRuner& runner = Runner(nGroup);
    // The reference positions go into room made with the axes, so a line's
    // start on the control pass calls no allocator.
    const int M = m_cAxes.GetSize();
    // Filled for all axes, not just those of the line. A seamless line starts from the look-ahead
    // positions stored by ProcessInterpolationWithSeamlessRun, any other from the published
    // positions.
    for (int i = 0; i < M; ++i)
        m_cLineReference[i] = bContinueSeamless ? m_cAxes[i].fSeamlessStart : m_cAxes[i].fLogicalPos;
    return runner.SetInterpolationLineParameter(pProperty, m_cLineReference, start, actual, nUserLineID,
                                                bContinueSeamless, bPause, bCheckOnly);
}
int CMotionAxisRunThread::beInterpolationSectionRun(int nGroup) { return Runner(nGroup).m_bSectionRun; }
int CMotionAxisRunThread::GetRunCurLineID(int nGroup) { return Runner(nGroup).m_nCurLineID; }
// The server's position query and status display read it on their own
// threads: under the data lock, like GetCurAxisPos.
double CMotionAxisRunThread::GetLogicalPos(int nAxis) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataLock);
    return Axis(nAxis).fLogicalPos;
}
double CMotionAxisRunThread::GetLogicalVel(int nAxis) { return Axis(nAxis).fLogicalVel; }
double CMotionAxisRunThread::GetLogicalAcc(int nAxis) { return Axis(nAxis).fLogicalAcc; }
void CMotionAxisRunThread::SetSingleAxisRunPos(int nAxis, double fPos) { Axis(nAxis).fSingleAxisPos = fPos; }
double CMotionAxisRunThread::GetSingleAxisRunPos(int nAxis) { return Axis(nAxis).fSingleAxisPos; }
void CMotionAxisRunThread::PauseInterpolation(int nGroup, int bPause, const WCHAR* pInstruction) {
    Runner(nGroup).PauseInterpolation(bPause, pInstruction);
}
int CMotionAxisRunThread::beActualPauseInterpolation(int nGroup) { return Runner(nGroup).m_bActualPause; }
int CMotionAxisRunThread::bePauseInterpolation(int nGroup) { return Runner(nGroup).m_bPause; }
// Keeps the runner's current line id; ResetInterpolationRunner is the variant that also sets it to
// -1. With the property pointer null, the paused branch of GetCurInterpolationRunAxis no longer
// finds a line.
void CMotionAxisRunThread::ClearInterpolationData(int nGroup) {
    CInterpolationStepRuner& r = Runner(nGroup);
    r.Reset();
    r.m_bPhysicRun = 0;
    r.m_pProperty = nullptr;  // the property goes back to its pool with its record
}
int CMotionAxisRunThread::GetCurInterpolationUserDefindID(int nGroup) { return Runner(nGroup).m_nUserLineID; }
double CMotionAxisRunThread::GetCurInterpolationDirVel(int nGroup, int nIndex) {
    return Runner(nGroup).GetCurInterpolationDirVel(nIndex);
}
double CMotionAxisRunThread::GetCurInterpolationPos(int nGroup, int nIndex) {
    return Runner(nGroup).GetCurInterpolationPos(nIndex);
}
int CMotionAxisRunThread::beInterpolationStepBegin(int nGroup) { return Runner(nGroup).m_bFreshLine ? 0 : 1; }
void CMotionAxisRunThread::ResetInterpolationRunner(int nGroup) {
    ClearInterpolationData(nGroup);
    Runner(nGroup).m_nCurLineID = -1;
}
// An axis used by a running line pauses or resumes its whole group. Otherwise pausing replaces the
// axis's own move with a stop and remembers the target, and resuming plans a fresh move from the
// present state to that target.
int CMotionAxisRunThread::SetAxisPause(int nAxis, int bPause, int nOwnerThread, const WCHAR* pInstruction) {
    AxisState& a = Axis(nAxis);
    a.nOwnerThread = nOwnerThread;
    CMyArray<int> groups;
    if (GetAxisRunInterpolationThreadList(nAxis, &groups, 1)) {
        a.bPaused = bPause;
        MY_ASSERT(groups.GetSize() == 1, AFormat("axis %d is used by %d running groups", nAxis, groups.GetSize()).c_str());
        int* axes = nullptr;
        int n = 0;
        if (!GetCurInterpolationRunAxis(groups[0], axes, n)) return 0;
        int any = 0;
        // The group stays paused while any of its axes is. If axes 0 and 1 were both paused,
        // resuming axis 0 still passes 1 to the runner, and resuming axis 1 then passes 0.
        for (int j = 0; j < n; ++j)
            if (axes[j] >= 0 && axes[j] < m_cAxes.GetSize() && m_cAxes[axes[j]].bPaused) any = 1;
        PauseInterpolation(groups[0], any, pInstruction);
        return 1;
    }
    MY_ASSERT(a.nMotionKind >= -1 && a.nMotionKind <= 1, AFormat("unknown motion kind %d", a.nMotionKind).c_str());
    double p, v, acc;
    // Acts only on a change. A repeated pause returns 1 without planning again, which would
    // otherwise replace the saved target with the end of the stop.
    if (bPause && !a.bPaused) {
        double target = 0;
        // Has to be read before a stop is planned: the stop replaces the section list, and its
        // sections carry no target.
        GetSingleAxisRunTargetPos(nAxis, target);
        GetLogicalPosVelAcc(nAxis, p, v, acc);
        int r = 0;
        // The planners run while bPaused is still 0. Once it is set they plan no stop and just
        // move the saved target to the current position. An axis without a move skips both and is
        // simply marked as paused.
        if (a.nMotionKind == 1) r = CalAndSetSLineStopMovementParameter(nAxis, p, v, acc, nOwnerThread, 0);
        else if (a.nMotionKind == 0) r = CalAndSetTLineStopMovementParameter(nAxis, p, v, nOwnerThread, 0);
        if (r == 2 || r == 3) RefuseLimit(nAxis, r == 2 ? "SET_MAX_ACC" : "SET_MAX_JERK",
                                          r == 2 ? a.fMaxPosAcc : a.fMaxJerk);
        if (r != 0) return 1;  // reported; the axis keeps its move
        a.fSavedTarget = target;
        a.bPaused = 1;
    } else if (!bPause && a.bPaused) {
        // Cleared before planning, because the move planners store the target and return without
        // planning for a paused axis.
        a.bPaused = 0;
        GetLogicalPosVelAcc(nAxis, p, v, acc);
        if (a.nMotionKind == 1) {
            const int r = CalAndSetSLineMovementParameter(nAxis, p, v, acc, a.fSavedTarget, nOwnerThread, 0, 0);
            // r: 1 velocity, 2 acceleration, 3 jerk not positive.
            constexpr EControlerError kNotPositive[] = {EControlerError::AxisResumeVelNotPositive,
                                                        EControlerError::AxisResumeAccNotPositive,
                                                        EControlerError::AxisResumeJerkNotPositive};
            // A result of -1 was already reported inside the planner and is not reported again
            // here.
            if (r >= 1 && r <= 3) m_pProcessInterface->ReportErrorCode(kNotPositive[r - 1]);
        } else if (a.nMotionKind == 0) {
            CalAndSetTLineMovementParameter(nAxis, p, v, a.fSavedTarget, 0, nOwnerThread);
        }
    }
    return 1;
}
// Binds a logical axis to a register that receives its position in every control period without a
// controller error. Each refused argument is reported and returns 0 before any field is changed.
int CMotionAxisRunThread::SetAxisVirtualBind2Reg(int nAxis, int nRegID, int nRegThread, int bBind) {
    const int M = m_cAxes.GetSize();
    if (nAxis < 0 || nAxis >= M) {
        m_pProcessInterface->ReportErrorMsg(
            WFormat(u"调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ， 参数 nAxisID 超过范围， nAxisID 的之必须在 %d <= nAxisID <= %d",
                    0, M - 1).c_str(), -1, -1, 0);
        return 0;
    }
    AxisState& a = m_cAxes[nAxis];
    // Unbinding needs a valid axis id and nothing else; the register arguments are ignored, and an
    // axis that was not bound also returns 1.
    if (!bBind) {
        a.nBindReg = -1;
        return 1;
    }
    const int N = GetEngineConfig().nThreadCount;
    if (nRegThread < -2 || nRegThread >= N) {
        m_pProcessInterface->ReportErrorMsg(
            WFormat(u"调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ，参数 nRegThread 超过范围, nRegThread 必须为 -2, -1 或者 0 到 %d, 当前值为 %d",
                    N - 1, nRegThread).c_str(), -1, -1, 0);
        return 0;
    }
    // The upper limit depends on the bank: the global bank has its own register count, while the
    // shared bank and the thread banks use the local one.
    const int maxID = nRegThread == kGlobalRegBank ? kGlobalRegCount - 1 : kLocalRegCount - 1;
    if (nRegID < 0 || nRegID > maxID) {
        m_pProcessInterface->ReportErrorMsg(
            WFormat(u"调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ，参数 nRegID 超过范围, nRegID 必须在 0 到 %d 之间, 当前值为 %d",
                    maxID, nRegID).c_str(), -1, -1, 0);
        return 0;
    }
    // A bound axis is not rebound in place, not even to the same register; it has to be unbound
    // first.
    if (a.nBindReg != -1) {
        m_pProcessInterface->ReportErrorMsg(
            WFormat(u"调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ，参数 nAxisID 指定的逻辑轴已经被映射过, 重复指定的 nAxisID 为 %d",
                    nAxis).c_str(), -1, -1, 0);
        return 0;
    }
    // An axis has one kind of output, so one that already drives hardware cannot also be bound to
    // a register.
    if (m_pSender && m_pSender->beAxisMapHardware(nAxis)) {
        m_pProcessInterface->ReportErrorMsg(
            WFormat(u"调用 SET_VIRTUAL_AXIS_MAP 的时候发生错误 ，参数 nAxisID 指定的逻辑轴已经映射到了硬件, nAxisID 为 %d",
                    nAxis).c_str(), -1, -1, 0);
        return 0;
    }
    a.nBindReg = nRegID;
    a.nBindRegThread = nRegThread;
    return 1;
}
int CMotionAxisRunThread::beAxisMap(int nAxis) {
    return (m_pSender && m_pSender->beAxisMapHardware(nAxis)) || Axis(nAxis).nBindReg != -1 ? 1 : 0;
}
int CMotionAxisRunThread::beAxisBindReg(int nAxis) { return Axis(nAxis).nBindReg != -1 ? 1 : 0; }
int CMotionAxisRunThread::GetAxisRunInterpolationThreadList(int nAxis, CMyArray<int>* pGroups, int bLock) {
    // Called for its range check alone; the returned state is not used.
    Axis(nAxis);
    CInterpolationProperty* running[64];
    // The groups in ascending order, those whose section runs alone.
    int found = 0;
    // Walks the set bits from the lowest up, clearing one per round. A mask of binary 10100 visits
    // group 2, then group 4.
    for (uint64_t rest = m_pProcessInterface->GetRunningInterpolationSections(running, bLock); rest; rest &= rest - 1) {
        const int h = __builtin_ctzll(rest);
        CInterpolationProperty* property = running[h];
        if (!property) continue;
        for (int k = 0; k < property->nPointDem; ++k) {
            if (property->pInterAxisIDs[k] != nAxis) continue;
            // Without a list the first match settles the answer. With one, groups are appended to
            // what it already holds, and the break keeps a group from being added twice.
            if (!pGroups) return 1;
            pGroups->Add(h);
            found = 1;
            break;
        }
    }
    return found;
}
int CMotionAxisRunThread::GetSingleAxisRunTargetPos(int nAxis, double& fTarget) {
    const AxisState& a = Axis(nAxis);
    // The end of the whole move is the end of the last queued section, or of the current one when
    // the queue is empty. The index wraps around the ring.
    const Section& s = a.nQueued > 0 ? a.queue[(a.nHead + a.nQueued - 1) % kQueueSlots] : a.cur;
    if (s.bHasTarget) {
        fTarget = s.target;
    } else {
        // Sections handed over without a target, such as those of a stop, end where their
        // polynomial is at full length.
        const double t = s.len;
        const double* c = s.c;
        fTarget = ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5];
    }
    return 1;
}

// Reports one limit by the name of the instruction that sets it. The callers do not use the
// returned 1.
int CMotionAxisRunThread::RefuseLimit(int nAxis, const char* pLimit, double fValue) {
    m_pProcessInterface->ReportErrorMsg(
        WFormat(u"执行 %S 的时候发生错误, 轴 %d 的限制值 (%S 设置) 必须是有限的正数, 当前值为 %f", RunningInsName(), nAxis,
                pLimit, fValue).c_str(), -1, -1, 0);
    return 1;
}

void CMotionAxisRunThread::ReportPlanningFailure(int nAxis) {
    // Takes the first line of the latest assertion report, so it belongs directly in the catch
    // block, before another assertion can replace that text.
    std::u16string text(LastAssertReport().GetString());
    const size_t eol = text.find(u'\n');
    if (eol != std::u16string::npos) text.resize(eol);
    m_pProcessInterface->ReportErrorMsg(
        WFormat(u"执行 %S 的时候发生错误, 轴 %d 的运动无法规划: %s", RunningInsName(), nAxis, text.c_str()).c_str(), -1,
        -1, 0);
}

// For a planner that returned normally but whose rows fail SectionsUsable, so there is no
// assertion text to quote.
void CMotionAxisRunThread::ReportUnusableSections(int nAxis) {
    m_pProcessInterface->ReportErrorMsg(
        WFormat(u"执行 %S 的时候发生错误, 轴 %d 的运动无法规划: 规划结果的时间段不正确", RunningInsName(), nAxis).c_str(),
        -1, -1, 0);
}

// Plans a jerk-limited stop from the given state. It returns 3 for the jerk limit and 2 for the
// acceleration limit, which SetAxisPause turns into reports; planning failures are reported here
// and return -1.
int CMotionAxisRunThread::CalAndSetSLineStopMovementParameter(int nAxis, double fPos, double fVel, double fAcc,
                                                              int nOwnerThread, int) {
    if (nAxis < 0 || nAxis >= m_cAxes.GetSize()) return 1;
    AxisState& a = m_cAxes[nAxis];
    if (a.bPaused) {
        // A stop on a paused axis drops the rest of the move: the target becomes the present
        // position, so a later resume has no distance to travel.
        a.fSavedTarget = a.fLogicalPos;
        return 0;
    }
    if (!FinitePositive(a.fMaxJerk)) return 3;
    if (!FinitePositive(a.fMaxPosAcc)) return 2;
    double rows[15];
    int size[2] = {0, 0};
    try {
        GenStopSLineSectionPar(a.fMaxJerk, a.fMaxPosAcc, fAcc, fVel, fPos, rows, size);
    } catch (const CMy_Assert_Exception&) {
        ReportPlanningFailure(nAxis);
        return -1;
    }
    MY_ASSERT(size[0] == 5, "stop sections of width 5");
    double stopTime = 0;
    for (int k = 0; k < size[1]; ++k) stopTime += rows[5 * k];
    // The stop replaces the move if it ends sooner, or if no time is left in the sections. With
    // 0.3 s left and a stop of 0.5 s the move keeps its own end; with 2 s left the stop takes
    // over.
    const double remaining = GetSingleAxisRunRemainRunTime(nAxis);
    if (remaining > stopTime || remaining == 0)
        ResetParameterMovementData3TimesLine(nAxis, rows, size[1], 0, 0, 1, 0, nOwnerThread);
    return 0;
}

int CMotionAxisRunThread::CalAndSetTLineStopMovementParameter(int nAxis, double fPos, double fVel, int nOwnerThread,
                                                              int) {
    if (nAxis < 0 || nAxis >= m_cAxes.GetSize()) return 1;
    AxisState& a = m_cAxes[nAxis];
    if (a.bPaused) {
        a.fSavedTarget = a.fLogicalPos;
        return 0;
    }
    if (!FinitePositive(a.fMaxPosAcc)) return 2;
    // One section of constant deceleration, with half the acceleration as the square term. For
    // velocity 10 and limit 5 it lasts 2 s with factor -2.5: the velocity reaches 10 - 5 * 2 = 0
    // after a distance of 20 - 10 = 10. A velocity of 0 gives length 0.
    double row[5] = {std::fabs(fVel) / a.fMaxPosAcc, 0, fVel > 0 ? -a.fMaxPosAcc / 2 : a.fMaxPosAcc / 2, fVel, fPos};
    const double remaining = GetSingleAxisRunRemainRunTime(nAxis);
    if (row[0] < remaining || remaining == 0)
        ResetParameterMovementData3TimesLine(nAxis, row, 1, 0, 0, 0, 0, nOwnerThread);
    return 0;
}

// Plans a jerk-limited move to the target with given end velocity and acceleration. Results 1 to 3
// are left for the caller to report; -1 means the failure was already reported here. The axis
// keeps its previous sections in all of these cases.
int CMotionAxisRunThread::CalAndSetSLineMovementParameter(int nAxis, double fPos, double fVel, double fAcc,
                                                          double fTarget, int nOwnerThread, double fEndVel,
                                                          double fEndAcc) {
    AxisState& a = Axis(nAxis);
    // A move ordered during a pause is only noted. The target and kind stored here are what
    // SetAxisPause plans with on resume.
    if (a.bPaused) {
        a.fSavedTarget = fTarget;
        a.nMotionKind = 1;
        return 0;
    }
    if (!FinitePositive(a.fMaxVel)) return 1;
    if (!FinitePositive(a.fMaxPosAcc)) return 2;
    if (!FinitePositive(a.fMaxJerk)) return 3;
    // Returns -1 instead of the 1 from RefuseLimit, because 1 stands for the velocity limit and
    // SetAxisPause would add a second, wrong report.
    if (!FinitePositive(a.fMaxNegAcc)) return RefuseLimit(nAxis, "SET_MAX_ACC_P_N", a.fMaxNegAcc), -1;
    double rows[35];
    int n = 0;
    try {
        Run2TargetPos3_SCurve(m_pProcessInterface->GetPlanningWorkspace(128), a.fMaxJerk, a.fMaxPosAcc, a.fMaxVel,
                              fAcc, fVel, fPos, fTarget, fEndVel, fEndAcc, a.fMaxNegAcc, false, rows, &n);
    } catch (const CMy_Assert_Exception&) {
        ReportPlanningFailure(nAxis);
        return -1;
    }
    MY_ASSERT(n > 0, "the S-curve planner returned no sections");
    // Limits far below any machine's (1e-200, say) make the planner's products
    // underflow: its sections come back NaN and would be sent as positions.
    if (!SectionsUsable(rows, n)) return ReportUnusableSections(nAxis), -1;
    a.bPaused = 0;
    // Sections report their own acceleration.
    ResetParameterMovementData3TimesLine(nAxis, rows, n, fTarget, 1, 1, 0, nOwnerThread);
    return 0;
}

// Returns nothing, so unlike the S-curve planner it reports each refused limit itself. A refusal
// leaves the current move running.
void CMotionAxisRunThread::CalAndSetTLineMovementParameter(int nAxis, double fPos, double fVel, double fTarget,
                                                           double fTargetVel, int nOwnerThread) {
    AxisState& a = Axis(nAxis);
    if (a.bPaused) {
        a.fSavedTarget = fTarget;
        a.nMotionKind = 0;
        return;
    }
    if (!FinitePositive(a.fMaxPosAcc)) return (void)RefuseLimit(nAxis, "SET_MAX_ACC", a.fMaxPosAcc);
    if (!FinitePositive(a.fMaxVel)) return (void)RefuseLimit(nAxis, "SET_MAX_VEL", a.fMaxVel);
    // The simpler planner fits a move that ends at rest with equal limits. The negative limit then
    // needs no check of its own, as it equals the positive one that has just passed.
    const bool symmetric = fTargetVel == 0 && a.fMaxPosAcc == a.fMaxNegAcc;
    if (!symmetric && !FinitePositive(a.fMaxNegAcc))
        return (void)RefuseLimit(nAxis, "SET_MAX_ACC_P_N", a.fMaxNegAcc);
    double rows[15];
    int n = 0;
    try {
        if (symmetric) {
            Run2TargetPos_TCurve(a.fMaxPosAcc, a.fMaxVel, fVel, fPos, fTarget, rows, &n);
            m_nLastTCurveForm = 0;
        } else {
            Run2TargetPos3_TCurve(m_pProcessInterface->GetPlanningWorkspace(128), a.fMaxPosAcc, a.fMaxNegAcc,
                                  a.fMaxVel, fVel, fPos, fTarget, fTargetVel, rows, &n);
            m_nLastTCurveForm = 1;
        }
    } catch (const CMy_Assert_Exception&) {
        ReportPlanningFailure(nAxis);
        return;
    }
    if (!SectionsUsable(rows, n)) return (void)ReportUnusableSections(nAxis);
    a.bPaused = 0;
    ResetParameterMovementData3TimesLine(nAxis, rows, n, fTarget, 1, 0, 0, nOwnerThread);
}
int CMotionAxisRunThread::beAxisPause(int nAxis) { return Axis(nAxis).bPaused; }
// Stays 1 through a pause, as the kind is kept then. After a move runs out it turns 0 in the first
// period that finds the axis at rest.
int CMotionAxisRunThread::beSingleAxisRun(int nAxis) { return Axis(nAxis).nMotionKind != -1 ? 1 : 0; }
int CMotionAxisRunThread::beAxisVirtual(int nAxis, int& nRegThread, int& nRegID) {
    // Requires an axis mapped to hardware or to a register. A hardware axis returns 0 and leaves
    // both outputs untouched.
    MY_ASSERT(beAxisMap(nAxis), AFormat("beAxisVirtual on unmapped axis %d", nAxis).c_str());
    const AxisState& a = Axis(nAxis);
    if (a.nBindReg == -1) return 0;
    nRegThread = a.nBindRegThread;
    nRegID = a.nBindReg;
    return 1;
}
double CMotionAxisRunThread::GetSGoInterpolationCurLineVel(int nGroup) { return Runner(nGroup).m_fLineVel; }
void CMotionAxisRunThread::SetSGoLineSpeedParameter(int nGroup, double fJerk, double fAcc, double fVel) {
    CInterpolationStepRuner& r = Runner(nGroup);
    r.m_fSGoJerk = fJerk;
    r.m_fSGoAcc = fAcc;
    r.m_fSGoVel = fVel;
}
// Hands out the runner's own flag array, not a copy, so writes through the pointer change the
// runner.
unsigned char* CMotionAxisRunThread::GetSGOPlanPause_AxisID2BeUse(int nGroup) {
    return Runner(nGroup).m_cSGOPlanPauseAxes.m_pArrayData;
}
void CMotionAxisRunThread::GetSGoLineSpeedParameter(int nGroup, double& fJerk, double& fAcc, double& fVel) {
    const CInterpolationStepRuner& r = Runner(nGroup);
    fJerk = r.m_fSGoJerk;
    fAcc = r.m_fSGoAcc;
    fVel = r.m_fSGoVel;
}
void CMotionAxisRunThread::SetCurBePhysicRun(int nGroup, int bValue) { Runner(nGroup).m_bPhysicRun = bValue; }
void CMotionAxisRunThread::GetCurInterpolationRunningPos(int nGroup, int& nUserLineID, double& fLineTime,
                                                         double& fAllLineTime, double& fRunTime,
                                                         double& fAllRunTime) {
    // The generator steps the runner under the generation lock; a client asks
    // on a server thread and gets the line and its times of one step.
    CAutoLock<CMyCriticalSection> guard(&m_hGenerationLock);
    const CInterpolationStepRuner& r = Runner(nGroup);
    nUserLineID = r.m_nUserLineID;
    fLineTime = r.m_fLineTime;
    fAllLineTime = r.m_fAllLineTime;
    fRunTime = r.m_fCurSecOutLineRunedTime;
    fAllRunTime = r.m_fAllRunTime;
}
// Resets just the last main line id; the current line id and the loaded line are unaffected.
void CMotionAxisRunThread::ResetInterpolationMainLineID(int nGroup) { Runner(nGroup).m_nLastMainLineID = -1; }
void CMotionAxisRunThread::SetInterpolationPauseMode(int nGroup, int nMode) { Runner(nGroup).m_nPauseMode = nMode; }
