// Single-axis motion instructions: T- and S-curve moves, rapid and immediate
// moves, the sine wave, stops, pause and resume, and the waits on axes.
//
// A handler checks its arguments and the axis, then, under the generator's
// lock, reads the axis's commanded state and hands the move to the axis
// generator. Waits answer 0 and run again next period. Arguments outside
// their ranges (axis ids, targets, counts, wave parameters) are reported as
// controller errors; nothing reaches an assertion.
#include <cmath>

#include "basekit/hashstore/hashopt.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/planning/serverplanning.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
constexpr int kBank = Thread::kSelBank;
// Both limits are inclusive. NaN and infinities fail the finite test, so a later planning step
// receives an ordinary number.
bool TargetInRange(double x) { return std::isfinite(x) && x >= -1e20 && x <= 1e20; }
// Valid ids run from 0 to the configured count less one. With a count of 8, axis 7 passes and axis
// 8 fails.
bool AxisInRange(int nAxis) { return nAxis >= 0 && nAxis < GetEngineConfig().nLogicalAxisCount; }

// Holds the generator's lock for a hand-over.
class CAxisRunLock {
public:
    // The pointer is dereferenced at once, so it must not be null, and the generator must outlive
    // this object because the destructor calls it again.
    explicit CAxisRunLock(ICMotionAxisRunThread* p) : m_p(p) { m_p->LockAxisRun(); }
    ~CAxisRunLock() { m_p->UnlockAxisRun(); }
    // A copy would unlock the same generator a second time when it was destroyed.
    CAxisRunLock(const CAxisRunLock&) = delete;
    CAxisRunLock& operator=(const CAxisRunLock&) = delete;

private:
    ICMotionAxisRunThread* m_p;
};
}  // namespace

// Returns 0 after reporting, so a handler can return this call directly as its own result. The
// argument name is passed twice because the text prints it once as the parameter and once inside
// the range.
int Thread::ReportAxisRange(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis) {
    m_pInterface->ReportErrorMsg(WFormat(u"执行 %s 指令错误，参数 %s 必须 0<=%s<%d , 当前值为 %d ", pInsName, pArgName,
                                         pArgName, GetEngineConfig().nLogicalAxisCount, nAxis)
                                     .c_str(),
                                 -1, -1, 0);
    return 0;
}

int Thread::ReportAxisNotMapped(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis) {
    m_pInterface->ReportErrorMsg(
        WFormat(u"执行 %s 指令错误，参数 %s :%d 对应的轴还没有映射, 在执行此函数前确保执行了 SET_AXIS_MAP 指令先进行轴映射",
                pInsName, pArgName, nAxis)
            .c_str(),
        -1, -1, 0);
    return 0;
}

// Answers 1 for a usable axis and 0 once an error has been reported. The range test comes first,
// so an id outside the configured count never reaches beAxisMap.
int Thread::CheckAxisMapped(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis) {
    if (!AxisInRange(nAxis)) return ReportAxisRange(pInsName, pArgName, nAxis);
    if (!m_pAxisRun->beAxisMap(nAxis)) return ReportAxisNotMapped(pInsName, pArgName, nAxis);
    return 1;
}

// INT32_MIN in nReg marks a target written in the instruction itself, and any other value is the
// register it came from. For axis 2, a literal target is shown as the call's second argument,
// while a target from register 17 is shown as SGO_R(2,17) with the value given later in the text.
int Thread::ReportTargetRange(const WCHAR* pInsName, int nAxis, int nReg, double fTarget) {
    const std::u16string call = nReg == INT32_MIN ? WFormat(u"%s(%d,%f)", pInsName, nAxis, fTarget)
                                                  : WFormat(u"%s(%d,%d)", pInsName, nAxis, nReg);
    m_pInterface->ReportErrorMsg(
        WFormat(u"执行 %s 指令的时候发生错误，%s 指定的目标位置为 %f ，指令要求此值得范围为 -1e20 到 2e20 之间", call.c_str(),
                pInsName, fTarget)
            .c_str(),
        -1, -1, 0);
    return 0;
}

// bLock is handed through unchanged. The batch move passes 0 because it already holds the
// interpolation status lock; the other handlers pass 1.
bool Thread::AxisBusyWithInterpolation(int nAxis, int bLock) { return BeAxisBusyInInterpolation(nAxis, nullptr, bLock) != 0; }

// Hands over a move made of a single section of five doubles: the duration, then the polynomial
// coefficients from the cubic term down to the constant. The caller must hold the generator's lock
// and must already have turned away an interpolating axis.
void Thread::ResetParameterMovementData3TimesLine(int nAxis, double* pSection, double fTarget, const WCHAR* pInsName,
                                                  int bLock) {
    MY_ASSERT(!AxisBusyWithInterpolation(nAxis, bLock), "a single-axis move handed to an interpolating axis");
    // Lifts an earlier pause on the axis before the new section is set, so a fresh move also ends
    // a pause.
    m_pAxisRun->SetAxisPause(nAxis, 0, m_nThreadIndex, pInsName);
    m_pAxisRun->ResetParameterMovementData3TimesLine(nAxis, pSection, 1, fTarget, 1, 0, 0, m_nThreadIndex);
}

// Plans a straight line at the axis's maximum velocity, with no ramp at either end. The result is
// the reverse of a handler's: 0 means the move was handed over, and 1 means the maximum velocity
// is unusable and nothing was changed.
int Thread::CalAndSetRapidLineMovementParameter(int nAxis, double fStart, double fTarget, const WCHAR* pInsName) {
    const double vmax = m_pAxisRun->GetMaxVel(nAxis);
    // The negated comparison also catches NaN, which would pass a plain test for vmax <= 0.
    if (!(vmax > 0) || !std::isfinite(vmax)) return 1;
    const double T = GetEngineConfig().fControlPeriod;
    const double d = std::fabs(fTarget - fStart) / vmax;
    double section[5] = {0, 0, 0, 0, fStart};
    // A move shorter than one control period is stretched to fill it, at a lower speed. With T =
    // 0.001 and vmax = 100, going from 0 to 0.05 would take 0.0005, so the section lasts 0.001 at
    // velocity 50. A move to the current position takes this branch too and gets velocity 0
    // instead of a section of no length.
    if (T > d) {
        section[0] = T;
        section[3] = (fTarget - fStart) / T;
    } else {
        // Longer moves run at full speed and take their sign from the direction. With vmax = 100,
        // going from 0 to -10 gives a duration of 0.1 and a velocity of -100.
        section[0] = d;
        section[3] = fTarget > fStart ? vmax : -vmax;
    }
    ResetParameterMovementData3TimesLine(nAxis, section, fTarget, pInsName, 1);
    return 0;
}

// ---- T-curve moves ----

int Thread::FUN_INS_TGO(CMotionCodeStruct*& pIns, int) {
    // The axis id is checked before anything else uses it, then the mapping, interpolation,
    // acceleration and target. A failed check ends the instruction before the lock is taken,
    // leaving the current motion as it was.
    const auto b = ReadInsBlock<INS_TGO_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"TGO", u"nAxisID", b.nAxisID);
    // The comma expression reports the code and then yields 0 as the handler's result.
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::TgoAxisNotMapped), 0;
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) return m_pInterface->ReportErrorCode(EControlerError::TgoAxisInterpolating), 0;
    if (!(m_pAxisRun->GetMaxPosAcc(b.nAxisID) > 0)) return m_pInterface->ReportErrorCode(EControlerError::TgoAccNotPositive), 0;
    if (!TargetInRange(b.fTargetPos)) return ReportTargetRange(u"TGO", b.nAxisID, INT32_MIN, b.fTargetPos);
    // Held until the handler returns, so the state read below is still the current one when the
    // new curve replaces the old.
    CAxisRunLock lock(m_pAxisRun);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    // The curve starts from the commanded position and velocity, so a move can be given while the
    // axis is already moving. The 0 after the target is the end velocity; the acceleration is read
    // but plays no part in a T-curve.
    m_pAxisRun->CalAndSetTLineMovementParameter(b.nAxisID, p, v, b.fTargetPos, 0, m_nThreadIndex);
    return 1;
}

int Thread::FUN_INS_TGO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TGO_R_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"TGO_R", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::TgoRAxisNotMapped), 0;
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) return m_pInterface->ReportErrorCode(EControlerError::TgoRAxisInterpolating), 0;
    if (!(m_pAxisRun->GetMaxPosAcc(b.nAxisID) > 0)) return m_pInterface->ReportErrorCode(EControlerError::TgoRAccNotPositive), 0;
    CAxisRunLock lock(m_pAxisRun);
    // The register is read under the generator's lock, which is why the target's range is tested
    // here and not with the earlier checks. An early return below still releases the lock through
    // the destructor.
    const double target = ReadControlerRegVal(b.nTargetPosReg, u"TGO_R", kBank);
    if (!TargetInRange(target)) return ReportTargetRange(u"TGO_R", b.nAxisID, b.nTargetPosReg, target);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    m_pAxisRun->CalAndSetTLineMovementParameter(b.nAxisID, p, v, target, 0, m_nThreadIndex);
    return 1;
}

// Works like TGO_R but takes the end velocity from a second register, so the axis can arrive at
// the target still moving.
int Thread::FUN_INS_TGO_WITH_TARGET_VEL_CONTROL(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TGO_WITH_TARGET_VEL_CONTROL_Block>(pIns);
    const WCHAR* name = u"TGO_WITH_TARGET_VEL_CONTROL";
    const double vE = ReadControlerRegVal(b.nTargetVelReg, name, kBank);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(name, u"nAxisID", b.nAxisID);
    // Returns 0 so that each failed check can report and leave in one statement.
    auto report = [&](const std::u16string& text) {
        m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
        return 0;
    };
    if (!m_pAxisRun->beAxisMap(b.nAxisID))
        return report(u"执行 TGO_WITH_TARGET_VEL_CONTROL 的时候发生错误,对应的轴还没有映射，请在调用TGO前调用 SET_AXIS_MAP 设置轴映射");
    if (AxisBusyWithInterpolation(b.nAxisID, 1))
        return report(WFormat(u"调用 TGO_WITH_TARGET_VEL_CONTROL(%d,%d,%d) 指令的时候，对应的轴正用于插补运动", b.nAxisID,
                              b.nTargetPosReg, b.nTargetVelReg));
    const double acc = m_pAxisRun->GetMaxPosAcc(b.nAxisID), vmax = m_pAxisRun->GetMaxVel(b.nAxisID);
    if (!(acc > 0))
        return report(WFormat(u"调用 TGO_WITH_TARGET_VEL_CONTROL(%d,%d,%d) 指令的时候，发现最大加速度不为正数，当前的最大加速度为%f,更改加速度，可以在调用 TGO 之前调用 SET_MAX_ACC",
                              b.nAxisID, b.nTargetPosReg, b.nTargetVelReg, acc));
    if (!(vmax > 0))
        return report(WFormat(u"调用 TGO_WITH_TARGET_VEL_CONTROL(%d,%d,%d) 指令的时候，发现最大速度不为正数，当前的最大速度为%f,更改速度，可以在调用 TGO 之前调用 SET_MAX_VEL",
                              b.nAxisID, b.nTargetPosReg, b.nTargetVelReg, vmax));
    // The sign of the end velocity gives its direction, so only its size is compared. With a
    // maximum of 100, -100 is accepted and -120 is refused. A NaN from the register is refused as
    // well, since the comparison is then false.
    if (!(vmax >= std::fabs(vE)))
        return report(WFormat(u"调用 TGO_WITH_TARGET_VEL_CONTROL(%d,%d,%d) 指令的时候，发现最大速度(SET_MAX_VEL指令指定)小于目标速度的绝对值(TGO_WITH_TARGET_VEL_CONTROL 指令的nTargetVelReg寄存器指定的值)，当前的最大速度为%f,当前最大的目标速度为%f,更改速度，可以在调用 TGO 之前调用 SET_MAX_VEL",
                              b.nAxisID, b.nTargetPosReg, b.nTargetVelReg, vmax, vE));
    CAxisRunLock lock(m_pAxisRun);
    const double target = ReadControlerRegVal(b.nTargetPosReg, name, kBank);
    if (!TargetInRange(target)) return ReportTargetRange(name, b.nAxisID, b.nTargetPosReg, target);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    m_pAxisRun->CalAndSetTLineMovementParameter(b.nAxisID, p, v, target, vE, m_nThreadIndex);
    return 1;
}

// ---- S-curve moves ----

int Thread::FUN_INS_SGO(CMotionCodeStruct*& pIns, int) {
    // The target is tested before the axis, so when both are wrong the target is the one reported.
    const auto b = ReadInsBlock<INS_SGO_Block>(pIns);
    auto report = [&](const std::u16string& text) {
        m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
        return 0;
    };
    if (!TargetInRange(b.fTargetPos))
        return report(WFormat(u"执行 SGO(%d,%f) 指令的时候发生错误，SGO 指定的目标位置为 %f ，指令要求此值得范围为 -1e20 到 2e20 之间",
                              b.nAxisID, b.fTargetPos, b.fTargetPos));
    if (!AxisInRange(b.nAxisID))
        return report(WFormat(u"执行 SGO(%d,%f) 指令的时候发生错误, SGO 指定的轴超出了范围, iAxis 必须 0<=iAxis<%d", b.nAxisID,
                              b.fTargetPos, GetEngineConfig().nLogicalAxisCount));
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::SgoAxisNotMapped), 0;
    if (AxisBusyWithInterpolation(b.nAxisID, 1))
        return report(WFormat(u"执行 SGO(%d,%f) 指令的时候发生错误, SGO 指定的轴号 %d 的轴正在被用于插补运动 ", b.nAxisID,
                              b.fTargetPos, b.nAxisID));
    CAxisRunLock lock(m_pAxisRun);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    // Unlike the T-curve, the S-curve also starts from the current acceleration, which has to be
    // carried over for the motion to join without a jump in it.
    const int r = m_pAxisRun->CalAndSetSLineMovementParameter(b.nAxisID, p, v, a, b.fTargetPos, m_nThreadIndex, 0, 0);
    // r: 1 velocity, 2 acceleration, 3 jerk not positive.
    constexpr EControlerError kNotPositive[] = {EControlerError::SgoVelNotPositive, EControlerError::SgoAccNotPositive,
                                                EControlerError::SgoJerkNotPositive};
    // The result counts from 1 and the table from 0, so a result of 2 picks entry 1, the
    // acceleration error. The bounds keep other results from indexing outside the table.
    if (r >= 1 && r <= 3) m_pInterface->ReportErrorCode(kNotPositive[r - 1]);
    return 1;
}

int Thread::FUN_INS_SGO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SGO_R_Block>(pIns);
    if (!CheckAxisMapped(u"SGO_R", u"nAxisID", b.nAxisID)) return 0;
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SGO_R(%d,%d) 的时候发生错误, 轴 %d 正在进行插补运动, 此指令要求对应的轴没有进行插补运动", b.nAxisID,
                    b.nTargetPosReg, b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    CAxisRunLock lock(m_pAxisRun);
    // As in TGO_R, the target is known only once the register has been read under the lock, so its
    // range check follows here.
    const double target = ReadControlerRegVal(b.nTargetPosReg, u"SGO_R", kBank);
    if (!TargetInRange(target)) return ReportTargetRange(u"SGO_R", b.nAxisID, b.nTargetPosReg, target);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    const int r = m_pAxisRun->CalAndSetSLineMovementParameter(b.nAxisID, p, v, a, target, m_nThreadIndex, 0, 0);
    // r: 1 velocity, 2 acceleration, 3 jerk not positive.
    constexpr EControlerError kNotPositive[] = {EControlerError::SgoRVelNotPositive, EControlerError::SgoRAccNotPositive,
                                                EControlerError::SgoRJerkNotPositive};
    if (r >= 1 && r <= 3) m_pInterface->ReportErrorCode(kNotPositive[r - 1]);
    return 1;
}

// ---- rapid and immediate moves ----

int Thread::FUN_INS_RAPID_GO(CMotionCodeStruct*& pIns, int) {
    // The interpolation test is made with the generator's lock already held, unlike in the T- and
    // S-curve handlers, where it comes before the lock.
    const auto b = ReadInsBlock<INS_RAPID_GO_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::RapidGoAxisOutOfRange), 0;
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::RapidGoAxisNotMapped), 0;
    if (!TargetInRange(b.fTargetPos)) return ReportTargetRange(u"RAPID_GO", b.nAxisID, INT32_MIN, b.fTargetPos);
    CAxisRunLock lock(m_pAxisRun);
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s(%d,%f) 的时候, 指定的运动轴正在进行插补运动", u"RAPID_GO", b.nAxisID, b.fTargetPos).c_str(), -1,
            -1, 0);
        return 0;
    }
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    // Only the position is passed on. The line starts there at full speed whatever velocity the
    // axis had, and a nonzero result means the maximum velocity was not usable.
    if (CalAndSetRapidLineMovementParameter(b.nAxisID, p, b.fTargetPos, u"RAPID_GO"))
        return m_pInterface->ReportErrorCode(EControlerError::RapidGoVelNotPositive), 0;
    return 1;
}

int Thread::FUN_INS_RAPID_GO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_RAPID_GO_R_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::RapidGoRAxisOutOfRange), 0;
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::RapidGoRAxisNotMapped), 0;
    CAxisRunLock lock(m_pAxisRun);
    const double target = ReadControlerRegVal(b.nTargetPosReg, u"RAPID_GO_R", kBank);
    // A busy axis is reported ahead of a bad target here, because the range test comes after this
    // one.
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 RAPID_GO_R(%d,%d) 的时候, 指定的运动轴正在进行插补运动", b.nAxisID, b.nTargetPosReg).c_str(), -1,
            -1, 0);
        return 0;
    }
    if (!TargetInRange(target)) return ReportTargetRange(u"RAPID_GO_R", b.nAxisID, b.nTargetPosReg, target);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(b.nAxisID, p, v, a);
    if (CalAndSetRapidLineMovementParameter(b.nAxisID, p, target, u"INS_RAPID_GO_R"))
        return m_pInterface->ReportErrorCode(EControlerError::RapidGoRVelNotPositive), 0;
    return 1;
}

int Thread::FUN_INS_IMD_GO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_IMD_GO_Block>(pIns);
    if (!CheckAxisMapped(u"IMD_GO", u"nAxisID", b.nAxisID)) return 0;
    if (!TargetInRange(b.fTargetPos)) return ReportTargetRange(u"IMD_GO", b.nAxisID, INT32_MIN, b.fTargetPos);
    CAxisRunLock lock(m_pAxisRun);
    if (AxisBusyWithInterpolation(b.nAxisID, 1)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s(%d,%f) 的时候, 指定的运动轴正在进行插补运动", u"IMD_GO", b.nAxisID, b.fTargetPos).c_str(), -1, -1,
            0);
        return 0;
    }
    // One control period with a constant term only: the commanded position becomes the target at
    // once, and the maximum velocity and acceleration are not consulted. A target of 12.5 gives
    // {T, 0, 0, 0, 12.5}.
    double section[5] = {GetEngineConfig().fControlPeriod, 0, 0, 0, b.fTargetPos};
    ResetParameterMovementData3TimesLine(b.nAxisID, section, b.fTargetPos, u"IMD_GO", 1);
    return 1;
}

// Shared by the single and the batch immediate move. bLock must be 0 when the caller already holds
// the interpolation status lock, and it reaches both the test here and the assertion in the
// hand-over.
int Thread::ImdGoR(int nAxis, int nTargetReg, const WCHAR* pInsName, int bLock) {
    if (!CheckAxisMapped(pInsName, u"nAxisID", nAxis)) return 0;
    CAxisRunLock lock(m_pAxisRun);
    const double target = ReadControlerRegVal(nTargetReg, pInsName, kBank);
    if (AxisBusyWithInterpolation(nAxis, bLock)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s(%d,%f) 的时候, 指定的运动轴正在进行插补运动", pInsName, nAxis, target).c_str(), -1, -1, 0);
        return 0;
    }
    if (!TargetInRange(target)) return ReportTargetRange(pInsName, nAxis, nTargetReg, target);
    double section[5] = {GetEngineConfig().fControlPeriod, 0, 0, 0, target};
    ResetParameterMovementData3TimesLine(nAxis, section, target, pInsName, bLock);
    return 1;
}

int Thread::FUN_INS_IMD_GO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_IMD_GO_R_Block>(pIns);
    return ImdGoR(b.nAxisID, b.nTargetPosRegID, u"IMD_GO_R", 1);
}

int Thread::FUN_INS_IMD_GO_R_BATCH(CMotionCodeStruct*& pIns, int) {
    int n = 0, *axes = nullptr, *masks = nullptr, *targets = nullptr;
    if (!pIns->Get_INS_IMD_GO_R_BATCH(n, axes, masks, targets)) return ReportMalformedBlock(pIns);
    // Held over the whole loop, so the rows are judged against one interpolation state. This is
    // why ImdGoR is called with bLock 0 below.
    CAutoLock<CMyCriticalSection> guard(m_pInterface->GetInterpolationStatusLock());
    for (int i = 0; i < n; ++i) {
        // The mask entry names a register, and a value of 0 in that register skips the row without
        // checking its axis or target.
        if (ReadControlerRegVal(ReadInsValue<int>(masks, 4 * i), u"IMD_GO_R_BATCH", kBank) == 0) continue;
        // The first failing row ends the batch. If the second of three rows fails, the first has
        // already been handed over and the third is not tried.
        if (!ImdGoR(ReadInsValue<int>(axes, 4 * i), ReadInsValue<int>(targets, 4 * i), u"IMD_GO_R_BATCH", 0)) return 0;
    }
    return 1;
}

// ---- the sine wave ----

int Thread::FUN_INS_SIN_WAVE_GO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SIN_WAVE_GO_Block>(pIns);
    if (!CheckAxisMapped(u"SIN_WAVE_GO", u"iAxisID", b.iAxisID)) return 0;
    const double T = GetEngineConfig().fControlPeriod;
    // Whole control periods in one wave, rounded down. With T = 0.001 and a frequency of 3, the
    // wave spans 333.33 periods and k is 333. An unusable frequency gives 0, which the next test
    // refuses.
    const double k = std::isfinite(b.fFreq) && b.fFreq > 0 ? std::floor((1.0 / b.fFreq) / T) : 0;
    // Because k is whole, k > 4 means at least five periods. With T = 0.001, a frequency of 240
    // gives 4 and is refused, while 190 gives 5 and passes.
    if (!(b.fFreq > 0) || !(b.fAmp > 0) || !std::isfinite(b.fAmp) || !(k > 4)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SIN_WAVE_GO(%d,%f,%f) 指令错误，参数 fFreq 和 fAmp 必须大于0, 并且一个周期至少包含 5 个控制周期 (fFreq <= %f)",
                    b.iAxisID, b.fFreq, b.fAmp, 1.0 / (5 * T))
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    // The frequency really planned: one wave lasts k periods less a thousandth of a period. For k
    // = 333 and T = 0.001 that is 0.332999, or about 3.003 in place of the 3 asked for.
    const double f = 1.0 / (k * T - T / 1000);
    // An axis that is not free gives 0 with no error reported here, so the instruction waits for
    // it.
    if (!m_pInterface->BeAxisFree(b.iAxisID, 0, 1)) return 0;
    CAxisRunLock lock(m_pAxisRun);
    const double p = m_pAxisRun->GetLogicalPos(b.iAxisID);
    // Created on first use and kept in the member, so a later wave with the same values can skip
    // the planning.
    if (!m_pSineCache) m_pSineCache = std::make_shared<CHashOpt>();
    CHashOpt& cache = *m_pSineCache;
    int len = -1, rows = 0, sections = 0;
    bool hit = false;
    // The cache has two entries: SI2 holds the frequency, amplitude and start position of the last
    // plan, and SI1 holds its table. The overloaded > stores the entry's length in len, and a
    // length other than three doubles counts as a miss.
    cache.AddIndexKey("SI2") > len;
    if (len == 3 * static_cast<int>(sizeof(double))) {
        double cf = 0, camp = 0, cstart = 0;
        cache >= cf;
        cache.ConnectOrOutput(camp).ConnectOrOutput(cstart);
        // The start position belongs to the key because the table is planned from it, so the same
        // wave from another place is planned again. The frequency compared is the adjusted one:
        // with T = 0.001, requests for 3 and 3.001 both give k = 333 and share a plan.
        hit = cf == f && camp == b.fAmp && std::fabs(cstart - p) < 1e-13;
    }
    if (hit) {
        cache.AddIndexKey("SI1") > len;
        // The 8 bytes are the two ints, rows and sections, stored ahead of the table. The sizeof
        // covers the whole table only while m_pSineTable is declared as an array.
        hit = len == 8 + static_cast<int>(sizeof m_pSineTable);
        if (hit) {
            // The fields must be read in the order they were stored: rows, sections, table.
            // Reading the table back also replaces whatever a failed plan left in the member.
            cache >= rows;
            cache.ConnectOrOutput(sections).ConnectOrOutput(static_cast<void*>(m_pSineTable)) == sizeof m_pSineTable;
        }
    }
    // Also reached when SI2 matched but the length of SI1 did not.
    if (!hit) {
        int size[2] = {0, 0};
        GenSinWave5TimesLine(f, b.fAmp, p, T, m_pSineTable, size);
        rows = size[0];
        sections = size[1];
        // An amplitude near the largest double overflows in the sections'
        // coefficients: NaN positions would reach the drive. Not cached.
        for (int i = 0; i < rows * sections; ++i) {
            // The test runs before either entry is stored, so a rejected plan leaves the previous
            // pair in the cache matching each other.
            if (!std::isfinite(m_pSineTable[i])) {
                m_pInterface->ReportErrorMsg(
                    WFormat(u"执行 SIN_WAVE_GO 的时候发生错误, 轴 %d 的运动无法规划: 规划结果的时间段不正确", b.iAxisID).c_str(),
                    -1, -1, 0);
                return 0;
            }
        }
        // The table is stored first and the values that identify it second. Both entries must be
        // written together, since a match on SI2 is taken as proof that SI1 belongs to it.
        cache.AddIndexKey("SI1").BindLogInVar(rows).ConnectOrOutput(sections).ConnectOrOutput(
            static_cast<void*>(m_pSineTable)) == sizeof m_pSineTable;
        cache++;
        cache.AddIndexKey("SI2").BindLogInVar(f).ConnectOrOutput(b.fAmp).ConnectOrOutput(p);
        cache++;
        // Counts waves actually planned; a cache hit leaves it unchanged.
        ++m_nSineWavePlans;
    }
    MY_ASSERT(!AxisBusyWithInterpolation(b.iAxisID, 1), "a sine wave handed to an interpolating axis");
    m_pAxisRun->SetAxisPause(b.iAxisID, 0, m_nThreadIndex, u"FUN_INS_SIN_WAVE_GO");
    // Only the section count is needed for the hand-over; rows serves the finite check and the
    // cache entry.
    m_pAxisRun->ResetParameterMovementData5TimesLine(b.iAxisID, m_pSineTable, sections, 0, 0);
    return 1;
}

// ---- stops, pause and resume ----

int Thread::FUN_INS_STOP_S(CMotionCodeStruct*& pIns, int) {
    // The range is the only test made here on the axis itself. Whether a stop can be planned is
    // then learned from the generator's result.
    const int axis = ReadInsBlock<INS_STOP_S_Block>(pIns).iAxisID;
    if (!AxisInRange(axis)) return ReportAxisRange(u"STOP_S", u"iAxisID", axis);
    CAxisRunLock lock(m_pAxisRun);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(axis, p, v, a);
    // The stop is planned from the present position, velocity and acceleration, so it needs a
    // positive acceleration and jerk limit. Results 2 and 3 name the one that failed, and any
    // other nonzero result yields 0 without a report from this handler.
    const int r = m_pAxisRun->CalAndSetSLineStopMovementParameter(axis, p, v, a, m_nThreadIndex, 0);
    if (r == 2) return m_pInterface->ReportErrorCode(EControlerError::StopSAccNotPositive), 0;
    if (r == 3) return m_pInterface->ReportErrorCode(EControlerError::StopSJerkNotPositive), 0;
    return r == 0 ? 1 : 0;
}

int Thread::FUN_INS_STOP_T(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsBlock<INS_STOP_T_Block>(pIns).iAxisID;
    if (!AxisInRange(axis)) return ReportAxisRange(u"STOP_T", u"iAxisID", axis);
    CAxisRunLock lock(m_pAxisRun);
    double p, v, a;
    m_pAxisRun->GetLogicalPosVelAcc(axis, p, v, a);
    // A T-curve stop has no jerk limit and ignores the current acceleration. Only result 2, no
    // usable maximum acceleration, is treated as a failure.
    if (m_pAxisRun->CalAndSetTLineStopMovementParameter(axis, p, v, m_nThreadIndex, 0) == 2) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"调用 STOP_T 的时候发生错误，指定的轴 iAxisID：%d 还没有设置最大加速度，确定执行 STOP_T 之前执行 SET_MAX_ACC 对对应轴设置最大加速度",
                    axis)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    return 1;
}

int Thread::FUN_INS_AXIS_PAUSE(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsValue<int>(pIns->m_pInsData, 0);
    if (!AxisInRange(axis)) return ReportAxisRange(u"AXIS_PAUSE", u"iAxis", axis);
    if (!m_pAxisRun->beAxisMap(axis)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 AXIS_PAUSE 指令的时候发生错误，指定的轴ID: %d 还没有被映射，请在之前执行 SET_AXIS_MAP 指令映射轴", axis)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    CAxisRunLock lock(m_pAxisRun);
    // The generator's answer is the handler's result, so a refused pause is passed on as 0.
    return m_pAxisRun->SetAxisPause(axis, 1, m_nThreadIndex, u"AXIS_PAUSE");
}

int Thread::FUN_INS_AXIS_RESUME(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsValue<int>(pIns->m_pInsData, 0);
    if (!AxisInRange(axis)) return ReportAxisRange(u"AXIS_RESUME", u"iAxis", axis);
    if (!m_pAxisRun->beAxisMap(axis)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行指令 AXIS_RESUME 错误, 参数 iAxis 指定的轴还没有被映射, 当前 iAxis 的值为 %d", axis).c_str(), -1, -1, 0);
        return 0;
    }
    CAxisRunLock lock(m_pAxisRun);
    // Resuming is the same call with 0 in place of 1. A new move clears the pause by this call as
    // well.
    return m_pAxisRun->SetAxisPause(axis, 0, m_nThreadIndex, u"INS_AXIS_RESUME");
}

// Requests a pause once, then waits until the axis has been found free on two runs.
// m_nTillAxisPauseStep carries the progress between runs: 0 means not yet requested, and 2 then 1
// are the free runs still needed.
int Thread::FUN_INS_TILL_AXIS_PAUSE(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsValue<int>(pIns->m_pInsData, 0);
    if (!AxisInRange(axis)) return ReportAxisRange(u"TILL_AXIS_PAUSE", u"iAxis", axis);
    if (!m_pAxisRun->beAxisMap(axis)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 TILL_AXIS_PAUSE 指令的时候发生错误，指定的轴ID: %d 还没有被映射，请在之前执行 SET_AXIS_MAP 指令映射轴", axis)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (m_nTillAxisPauseStep == 0) {
        ClearLastSeamLessConnectStatus();  // a pause ends any pending seamless join
        CAxisRunLock lock(m_pAxisRun);
        // A refused pause leaves the step at 0, so the next run asks again.
        if (!m_pAxisRun->SetAxisPause(axis, 1, m_nThreadIndex, u"TILL_AXIS_PAUSE")) return 0;
        m_nTillAxisPauseStep = 2;
    }
    // A run that finds the axis still moving leaves the count as it is.
    if (!m_pInterface->BeAxisFree(axis, 1, 1)) return 0;
    // If the axis is free at once, the first run takes the step from 2 to 1 and answers 0, and the
    // second takes it to 0 and answers 1. Ending at 0 makes the member ready for the next such
    // instruction.
    return --m_nTillAxisPauseStep == 0 ? 1 : 0;
}

// ---- waits ----

int Thread::TillStopAnd(CMotionCodeStruct* pIns) {
    // Both wait instructions share this code, and the opcode only decides the name shown in
    // errors.
    const WCHAR* name = pIns->m_nInsType == OP_TILLSTOP ? u"TILLSTOP" : u"TILL_MUTIAXIS_STOP";
    // The length is tested before the count is read. A block too short to hold one is treated as a
    // count of 0 and reported below.
    const int n = pIns->m_nInsDataLen >= 4 ? ReadInsValue<int>(pIns->m_pInsData, 0) : 0;
    if (n <= 0) {
        ReportArgumentRange(name, u"count", n, u">= 1");
        return 0;
    }
    // The 64-bit product keeps a huge count from overflowing: n = 1073741824 needs 4294967300
    // bytes, more than an int can hold. Past this test, the offsets used in the loop lie inside
    // the block.
    if (4 + 4LL * n > pIns->m_nInsDataLen) return ReportMalformedBlock(pIns);
    for (int i = 0; i < n; ++i) {
        const int axis = ReadInsValue<int>(pIns->m_pInsData, 4 + 4 * i);
        if (!CheckAxisMapped(name, u"nAxisID", axis)) return 0;
        // The first axis that is not free ends the run, and the next run starts again from the
        // first one. The wait is over only when a single pass finds each listed axis free, and a
        // bad id is reported once the axes ahead of it are free.
        if (!m_pInterface->BeAxisFree(axis, 0, 1)) return 0;
    }
    return 1;
}

int Thread::FUN_INS_TILLSTOP(CMotionCodeStruct*& pIns, int) { return TillStopAnd(pIns); }
int Thread::FUN_INS_TILL_MUTIAXIS_STOP(CMotionCodeStruct*& pIns, int) { return TillStopAnd(pIns); }

int Thread::FUN_INS_TILLMOVE(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsBlock<INS_TILLMOVE_Block>(pIns).nAxisID;
    if (!CheckAxisMapped(u"TILLMOVE", u"nAxisID", axis)) return 0;
    // The opposite of the stop wait: it is over as soon as the axis is no longer free.
    return m_pInterface->BeAxisFree(axis, 0, 1) ? 0 : 1;
}

int Thread::FUN_INS_TILL_REACH_MAX_VEL(CMotionCodeStruct*& pIns, int) {
    const int axis = ReadInsBlock<INS_TILL_REACH_MAX_VEL_Block>(pIns).nAxisID;
    if (!CheckAxisMapped(u"TILL_REACH_MAX_VEL", u"nAxisID", axis)) return 0;
    // While the axis is interpolating, the wait simply goes on, with no error.
    if (AxisBusyWithInterpolation(axis, 1)) return 0;
    // The size of the velocity is compared, so motion in either direction counts, and the 1e-10
    // margin absorbs rounding. With a maximum of 100, a velocity of -100 ends the wait and 99.9
    // does not.
    return std::fabs(m_pAxisRun->GetLogicalVel(axis)) >= m_pAxisRun->GetMaxVel(axis) - 1e-10 ? 1 : 0;
}
