// Axis parameter and query instructions: scale, zero and limits of an axis,
// single and batch queries into registers, and the conversion of device
// positions into logical ones.
//
// Limits, scales and zero positions must be finite (limits and scales also
// positive, zeros within +-1e20): a refused value is reported and changes
// nothing, so no later move meets a limit it cannot plan with.
#include <cmath>

#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "pulsehost/engine/axis/motionaxisrunthread.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/opcodetable.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
// Given with each register access here, so that an instruction reads and writes the bank its
// thread has selected, for example the local registers after USE_LOCAL_REG.
constexpr int kBank = Thread::kSelBank;
// The count comes from the configuration, so with 8 axes the valid numbers are 0 to 7. Handlers
// test this before they use the number to look up an axis.
bool AxisInRange(int nAxis) { return nAxis >= 0 && nAxis < GetEngineConfig().nLogicalAxisCount; }
// The finite test is needed as well, because infinity would pass x > 0. Zero, negative values and
// NaN are refused too.
bool FinitePositive(double x) { return std::isfinite(x) && x > 0; }
// Reads by byte offset instead of through a block type, because AxisQuery and AxisBatch each serve
// many opcodes that share one layout.
int I32(CMotionCodeStruct* pIns, int nOffset) { return ReadInsValue<int>(pIns->m_pInsData, nOffset); }

// Tells the two shared query methods which value to fetch. AxisBatch handles only some kinds: a
// kind missing from its switch would write 0 to the registers, while AxisQuery returns 0 for it
// and writes nothing. A new kind therefore needs a case in each method that is called with it.
enum EQuery {
    kOutputPos, kPos, kVel, kAcc, kMaxVel, kMaxAcc, kMaxJerk, kAxisRun, kPhysicsRun, kAxisMap, kAxisPause, kEndPos,
};
}  // namespace

// Gives the place where the axis stands the logical position fPos and sets its scale in the same
// call. A caller that wants to change only one of them passes the current value of the other.
// Returns 1 when both were set and 0 when the join with the last line forbids it.
int Thread::CalNewPositionParameterFromNewScaleAndPos(int nAxis, double fPos, double fScale, const WCHAR* pInsName) {
    // The next line continues seamlessly from where the last one ended: a
    // renamed position would break that join.
    if (BeLastLineSeamlessAxis(nAxis)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s 指令的时候发生错误，发现上一条插补指令 TILL_INTERPOLATION_S_AFTER_END "
                    u"采用无缝连接模式（bSeamlessConnectNextInterpolationIns=1）， 插补轴ID为：%d",
                    pInsName, nAxis)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    m_pAxisRun->SetNewPositionAndScale(nAxis, fPos, fScale);
    return 1;
}

// ---- scale and zero ----

int Thread::FUN_INS_SET_AXIS_SCALE(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_AXIS_SCALE_Block>(pIns);
    // The range test comes first because the calls that follow take the axis number as valid.
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"SET_AXIS_SCALE", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::SetAxisScalsAxisNotMapped), 0;
    // The axis must be at rest: a running move was planned with the old scale, and changing it
    // midway would shift the device positions still to be sent.
    if (!m_pInterface->BeAxisFree(b.nAxisID, 0, 1)) return m_pInterface->ReportErrorCode(EControlerError::SetAxisScalsAxisMoving), 0;
    // Zero is refused because no logical position could be worked out from a device position with
    // it. The sign is not tested, so a negative scale goes through.
    if (!std::isfinite(b.fScale) || b.fScale == 0) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SET_AXIS_SCALE(%d,%f) 的时候发生错误, fScale 的值非法, fScale 必须为不等于 0 的有意义的浮点数",
                    b.nAxisID, b.fScale)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    // Passing the current logical position keeps it unchanged: an axis that reads 10 still reads
    // 10 under the new scale, and only later movement is converted differently.
    CalNewPositionParameterFromNewScaleAndPos(b.nAxisID, m_pAxisRun->GetLogicalPos(b.nAxisID), b.fScale,
                                              u"SET_AXIS_SCALE");
    return 1;
}

// Serves both forms of the instruction. With bRegister the value comes from nReg and fZeros is
// overwritten; otherwise nReg is not used. The call text is built before the register is read, so
// errors of the register form show the register number, not the value.
int Thread::SetAxisZeros(const WCHAR* pInsName, int nAxis, int nReg, double fZeros, bool bRegister) {
    const std::u16string call =
        bRegister ? WFormat(u"%s(%d,%d)", pInsName, nAxis, nReg) : WFormat(u"%s(%d,%f)", pInsName, nAxis, fZeros);
    auto report = [&](const std::u16string& text) {
        m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
        return 0;
    };
    if (!AxisInRange(nAxis))
        return report(WFormat(u"执行 %s 的时候发生错误, 指定轴超出了范围 ,指定轴必须满足: 0 <= iAxis < %d ", call.c_str(),
                              GetEngineConfig().nLogicalAxisCount));
    // Read after the range test but before the tests for mapping and motion, so a bad value is
    // reported even when the axis is not mapped.
    if (bRegister) fZeros = ReadControlerRegVal(nReg, pInsName, kBank);
    // The finite test cannot be left to the two comparisons, because both are false for NaN and
    // would let it pass.
    if (!std::isfinite(fZeros) || fZeros < -1e20 || fZeros > 1e20)
        return report(WFormat(u"执行 %s 的时候发生错误, fZeros 的值非法, fZeros 必须为有意义的浮点数, 并且 -1e20 < fZeros < 1e20",
                              call.c_str()));
    // The immediate form reports an error code and the register form a full text, here and in the
    // test for motion below. Keep the two apart when changing either.
    if (!m_pAxisRun->beAxisMap(nAxis)) {
        if (!bRegister) return m_pInterface->ReportErrorCode(EControlerError::SetAxisZerosAxisNotMapped), 0;
        return report(WFormat(u"执行 %s 时轴还没有被影射，在 SET_AXIS_ZEROS_R 之前执行 SET_AXIS_MAP 确保等待轴被影射", call.c_str()));
    }
    if (!m_pInterface->BeAxisFree(nAxis, 0, 1)) {
        if (!bRegister) return m_pInterface->ReportErrorCode(EControlerError::SetAxisZerosAxisMoving), 0;
        return report(WFormat(u"执行 %s 时轴正处于运动状态，需要要求对应的轴处于停止状态，在 SET_AXIS_ZEROS_R 之前执行 TILLSTOP 确保等待轴处于停止状态",
                              call.c_str()));
    }
    // The scale is passed back unchanged, so only the name of the position changes: fZeros = 0
    // makes the present place the origin, and 5 makes it read 5. The axis does not move.
    CalNewPositionParameterFromNewScaleAndPos(nAxis, fZeros, m_pAxisRun->GetOutputScale(nAxis), pInsName);
    return 1;
}

int Thread::FUN_INS_SET_AXIS_ZEROS(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_AXIS_ZEROS_Block>(pIns);
    return SetAxisZeros(u"SET_AXIS_ZEROS", b.nAxisID, 0, b.fZeros, false);
}

int Thread::FUN_INS_SET_AXIS_ZEROS_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_AXIS_ZEROS_R_Block>(pIns);
    return SetAxisZeros(u"SET_AXIS_ZEROS_R", b.nAxisID, b.nSourceRegID, 0, true);
}

// ---- limits ----

namespace {
// The text of a limit that is not a finite positive number.
std::u16string LimitText(const WCHAR* pInsName, const WCHAR* pArgName, double fValue) {
    // Also used for infinity and NaN, where the printed value shows the reader why a number that
    // may look large enough was refused.
    return WFormat(u"执行 %s 指令错误，参数 %s 的值必须大于0，当前值为 %f", pInsName, pArgName, fValue);
}
}  // namespace

// The limit setters share one pattern: range, mapping, value, and only then the store. Each
// failure returns before the store, so the limit set earlier stays in force.
int Thread::FUN_INS_SET_MAX_JERK(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_JERK_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"SET_MAX_JERK", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) return m_pInterface->ReportErrorCode(EControlerError::SetMaxJerkAxisNotMapped), 0;
    if (!FinitePositive(b.fJerk))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_JERK", u"fJerk", b.fJerk).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxAAcc(b.nAxisID, b.fJerk);
    return 1;
}

int Thread::FUN_INS_SET_MAX_ACC(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_ACC_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"SET_MAX_ACC", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SET_MAX_ACC(%d,%f) 指令的时候发生错误，制定的轴 %d 还没有映射，请在之前执行 SET_AXIS_MAP 映射对应的轴",
                    b.nAxisID, b.fAcc, b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!FinitePositive(b.fAcc))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_ACC", u"fAcc", b.fAcc).c_str(), -1, -1, 0), 0;
    // One value serves both directions. SET_MAX_ACC_P_N is the form that can set them apart.
    m_pAxisRun->SetMaxAcc(b.nAxisID, b.fAcc, b.fAcc);
    return 1;
}

int Thread::FUN_INS_SET_MAX_ACC_P_N(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_ACC_P_N_Block>(pIns);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"SET_MAX_ACC_P_N", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 Get_INS_SET_MAX_ACC_P_N(%d,%f,%f) 指令的时候发生错误，制定的轴 %d 还没有映射，请在之前执行 SET_AXIS_MAP 映射对应的轴",
                    b.nAxisID, b.fPosAcc, b.fNegAcc, b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!FinitePositive(b.fPosAcc))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_ACC_P_N", u"fPosAcc", b.fPosAcc).c_str(), -1, -1, 0), 0;
    // Both values are tested before either is stored, so a good fPosAcc with a bad fNegAcc leaves
    // the old pair complete instead of changing half of it.
    if (!FinitePositive(b.fNegAcc))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_ACC_P_N", u"fNegAcc", b.fNegAcc).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxAcc(b.nAxisID, b.fPosAcc, b.fNegAcc);
    return 1;
}

int Thread::FUN_INS_SET_MAX_VEL(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_VEL_Block>(pIns);
    // Does not use ReportAxisRange like the other setters, because this instruction has its own
    // wording for the same error.
    if (!AxisInRange(b.nAxisID)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SET_MAX_VEL 指令错误，参数 nAxisID 的范围必须在 0<= nAxisID < %d ,当前值为 %d",
                    GetEngineConfig().nLogicalAxisCount, b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 SET_MAX_VEL 指令的时候发生错误，指令指定的轴ID：%d 还没有被映射，请在执行此指令前，执行 SET_AXIS_MAP 指令对轴进行映射",
                    b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!FinitePositive(b.fVel))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_VEL", u"fVel", b.fVel).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxVel(b.nAxisID, b.fVel);
    return 1;
}

int Thread::FUN_INS_SET_MAX_JERK_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_JERK_R_Block>(pIns);
    // The register is read before the axis is checked, unlike the immediate form, which goes
    // straight to the axis.
    const double v = ReadControlerRegVal(b.nSourceReg, u"SET_MAX_JERK_R", kBank);
    if (!CheckAxisMapped(u"SET_MAX_JERK_R", u"nAxisID", b.nAxisID)) return 0;
    if (!FinitePositive(v))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_JERK_R", u"nSourceReg", v).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxAAcc(b.nAxisID, v);
    return 1;
}

int Thread::FUN_INS_SET_MAX_VEL_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_VEL_R_Block>(pIns);
    const double v = ReadControlerRegVal(b.nSourceReg, u"SET_MAX_VEL_R", kBank);
    if (!CheckAxisMapped(u"SET_MAX_VEL_R", u"nAxisID", b.nAxisID)) return 0;
    // The value in a register is known only when the instruction runs, so it needs the same test
    // as an immediate one. The error names the register argument but prints the value found in it.
    if (!FinitePositive(v))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_VEL_R", u"nSourceReg", v).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxVel(b.nAxisID, v);
    return 1;
}

int Thread::FUN_INS_SET_MAX_ACC_P_N_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_MAX_ACC_P_N_R_Block>(pIns);
    // Both registers are read up front and both values are tested before the one store at the end,
    // so the pair changes together or not at all.
    const double pos = ReadControlerRegVal(b.nSourcePosAccReg, u"SET_MAX_ACC_R", kBank);
    const double neg = ReadControlerRegVal(b.nSourceNegAccReg, u"SET_MAX_ACC_R", kBank);
    if (!AxisInRange(b.nAxisID)) return ReportAxisRange(u"SET_MAX_ACC_P_N_R", u"nAxisID", b.nAxisID);
    if (!m_pAxisRun->beAxisMap(b.nAxisID)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 FUN_INS_SET_MAX_ACC_P_N_R(%d,%d,%d) 指令的时候发生错误，制定的轴 %d 还没有映射，请在之前执行 SET_AXIS_MAP 映射对应的轴",
                    b.nAxisID, b.nSourcePosAccReg, b.nSourceNegAccReg, b.nAxisID)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    if (!FinitePositive(pos))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_ACC_P_N_R", u"nSourcePosAccReg", pos).c_str(), -1, -1, 0), 0;
    if (!FinitePositive(neg))
        return m_pInterface->ReportErrorMsg(LimitText(u"SET_MAX_ACC_P_N_R", u"nSourceNegAccReg", neg).c_str(), -1, -1, 0), 0;
    m_pAxisRun->SetMaxAcc(b.nAxisID, pos, neg);
    return 1;
}

// ---- queries ----

int Thread::GetAxisEndPosAndSetReg(int nAxis, int nDestReg, const WCHAR* pInsName, int bLock) {
    // The answer for an idle axis is where it stands. bLock is passed on to the status checks: 1
    // when the caller holds no lock, 0 when it already holds the interpolation status lock, as
    // AxisBatch does.
    double end = m_pAxisRun->GetLogicalPos(nAxis);
    if (!m_pInterface->BeAxisFree(nAxis, 0, bLock)) {
        // The first running line with ready data that holds the axis gives
        // its end; otherwise the axis ends its single-axis move.
        bool found = false;
        // The groups are numbered 0 to 63, the same range that GET_INTERPOLATION_SGO_LINE_SPEED
        // accepts for its thread ID.
        for (int g = 0; g < 64 && !found; ++g) {
            CInterpolationProperty* p = nullptr;
            // A group is passed over when it does not run, has no line, or has a line whose data
            // is not ready, since an end position cannot be computed from unfinished data.
            if (!m_pInterface->beInterpolationSectionRun(g, p, bLock) || !p || !p->LineDataReady()) continue;
            for (int k = 0; k < p->nPointDem && !found; ++k)
                if (p->pInterAxisIDs[k] == nAxis) {
                    // The line is asked by place in its list, not by axis number: in a line that
                    // lists axes 1 and 0, the end of axis 0 is found with k = 1.
                    end = CalEndInterpolationPos(p, k);
                    found = true;
                }
        }
        // Reached when the axis is busy but no line claimed it, so the end is the target of its
        // own move and not the current position set above.
        if (!found) m_pAxisRun->GetSingleAxisRunTargetPos(nAxis, end);
    }
    // Returns the result of the register write, where 0 means success, whereas the instruction
    // handlers return 1 for success.
    return WriteControlerRegVal(nDestReg, end, pInsName, kBank);
}

// The handlers below differ only in nKind. The instruction's name is taken from the opcode table,
// so errors name the instruction that was run, and its plain characters are widened one by one for
// the report functions.
int Thread::AxisQuery(CMotionCodeStruct* pIns, int nKind) {
    const char* cname = GetInsOpcodeDesc(pIns->m_nInsType).pName;
    const std::u16string name(cname, cname + std::char_traits<char>::length(cname));
    // All single queries share this layout: the axis in the first four bytes and the destination
    // register in the next four.
    const int axis = I32(pIns, 0), reg = I32(pIns, 4);
    if (!AxisInRange(axis)) return ReportAxisRange(name.c_str(), u"nAxisID", axis);
    auto notMapped = [&](const std::u16string& text) {
        m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
        return 0;
    };
    // Only the run, physical run and pause queries refuse an unmapped axis. The other kinds go on
    // and deliver what is stored for it, and the map query must do so, because unmapped is one of
    // its two answers.
    if (!m_pAxisRun->beAxisMap(axis)) {
        switch (nKind) {
            case kAxisRun:
                return notMapped(WFormat(u"执行 CHECK_AXIS_RUN 发生错误, 对应的轴( iAxisID = %d ) 还没有被映射 , 确保 执行CHECK_AXIS_RUN之前已经执行 SET_AXIS_MAP 进行轴映射", axis));
            case kPhysicsRun:
                return notMapped(WFormat(u"执行 CHECK_BE_AXIS_PHYSICS_RUN 发生错误, 对应的轴( iAxisID = %d ) 还没有被映射 , 确保 执行CHECK_BE_AXIS_PHYSICS_RUN之前已经执行 SET_AXIS_MAP 进行轴映射", axis));
            case kAxisPause:
                return notMapped(WFormat(u"执行 CHECK_BE_AXIS_PAUSE 错误, 参数 iAxisID = %d 指定的轴没有映射, 在执行此指令前, 执行 SET_AXIS_MAP 进行轴映射", axis));
            default: break;
        }
    }
    double value = 0;
    const WCHAR* writeName = name.c_str();
    switch (nKind) {
        case kOutputPos: value = m_pInterface->GetCurAxisPos(axis); break;
        case kPos: value = m_pAxisRun->GetLogicalPos(axis); break;
        case kVel: value = m_pAxisRun->GetLogicalVel(axis); break;
        case kAcc: value = m_pAxisRun->GetLogicalAcc(axis); break;
        case kMaxVel: value = m_pAxisRun->GetMaxVel(axis); break;
        // Gives the limit of the positive direction only: after SET_MAX_ACC_P_N with 100 and 50
        // the register gets 100.
        case kMaxAcc: value = m_pAxisRun->GetMaxPosAcc(axis); break;
        case kMaxJerk:
            value = m_pAxisRun->GetMaxAAcc(axis);
            writeName = u"GET_MAX_AACC";
            break;
        // BeAxisFree answers the opposite question, so its result is turned round: a free axis
        // gives 0 and a running one 1. The middle argument is 0 here and 1 for the physical check
        // below.
        case kAxisRun: value = m_pInterface->BeAxisFree(axis, 0, 1) ? 0 : 1; break;
        case kPhysicsRun: value = m_pInterface->BeAxisFree(axis, 1, 1) ? 0 : 1; break;
        case kAxisMap: value = m_pAxisRun->beAxisMap(axis); break;
        case kAxisPause: value = m_pAxisRun->beAxisPause(axis); break;
        // Leaves early because this helper writes the register itself; going on to the common
        // write would replace the end position with 0.
        case kEndPos: GetAxisEndPosAndSetReg(axis, reg, name.c_str(), 1); return 1;
        default: return 0;
    }
    // Turns the write's 0 for success into the 1 that an instruction handler returns.
    return WriteControlerRegVal(reg, value, writeName, kBank) == 0 ? 1 : 0;
}

int Thread::FUN_INS_GET_OUTPUT_POS(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kOutputPos); }
int Thread::FUN_INS_GET_POS(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kPos); }
int Thread::FUN_INS_GET_VEL(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kVel); }
int Thread::FUN_INS_GET_ACC(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kAcc); }
int Thread::FUN_INS_GET_MAX_VEL(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kMaxVel); }
int Thread::FUN_INS_GET_MAX_ACC(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kMaxAcc); }
int Thread::FUN_INS_GET_MAX_JERK(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kMaxJerk); }
int Thread::FUN_INS_CHECK_BE_AXIS_RUN(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kAxisRun); }
int Thread::FUN_INS_CHECK_BE_AXIS_PHYSICS_RUN(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kPhysicsRun); }
int Thread::FUN_INS_CHECK_BE_AXIS_PAUSE(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kAxisPause); }
int Thread::FUN_INS_GET_AXIS_END_POS(CMotionCodeStruct*& pIns, int) { return AxisQuery(pIns, kEndPos); }
int Thread::FUN_INS_CHECK_BE_AXIS_MAP(CMotionCodeStruct*& pIns, int) {
    const int axis = I32(pIns, 0);
    // Tested here, ahead of the same test in AxisQuery, only so that this instruction reports its
    // own text.
    if (!AxisInRange(axis)) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 CHECK_BE_AXIS_MAP 错误, 参数 iAxis 必须 0 <= iAxis < %d, 当前值为 %d",
                                             GetEngineConfig().nLogicalAxisCount, axis)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    }
    return AxisQuery(pIns, kAxisMap);
}

int Thread::FUN_INS_GET_INTERPOLATION_SGO_LINE_SPEED(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_INTERPOLATION_SGO_LINE_SPEED_Block>(pIns);
    if (b.iTargetInterpoaltionBindThreadID < 0 || b.iTargetInterpoaltionBindThreadID > 63) {
        ReportArgumentRange(u"GET_INTERPOLATION_SGO_LINE_SPEED", u"iTargetInterpoaltionBindThreadID",
                            b.iTargetInterpoaltionBindThreadID, u"[0 - 63]");
        return 0;
    }
    const double v = m_pAxisRun->GetSGoInterpolationCurLineVel(b.iTargetInterpoaltionBindThreadID);
    return WriteControlerRegVal(b.nRegID, v, u"GET_INTERPOLATION_SGO_LINE_SPEED", kBank) == 0 ? 1 : 0;
}

// ---- batches ----

int Thread::AxisBatch(CMotionCodeStruct* pIns, int nKind) {
    // The batch forms take a first and last axis and a first and last register, both ends
    // included. Unlike the single forms, they do not report an unmapped axis.
    const char* cname = GetInsOpcodeDesc(pIns->m_nInsType).pName;
    const std::u16string name(cname, cname + std::char_traits<char>::length(cname));
    const int a0 = I32(pIns, 0), a1 = I32(pIns, 4), r0 = I32(pIns, 8), r1 = I32(pIns, 12);
    const int M = GetEngineConfig().nLogicalAxisCount;
    // The start must be below the end, so a batch of one axis is refused. The differences are
    // taken in 64 bits because register numbers far apart could overflow an int. For example, axes
    // 0 to 3 with registers 10 to 13 match, 3 against 3, and fill four registers.
    if (!(a0 < a1) || static_cast<long long>(r1) - r0 != static_cast<long long>(a1) - a0 || a0 < 0 || a1 >= M) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s(%d,%d,%d,%d) 指令错误，轴的范围必须满足 0 <= 起始轴 < 结束轴 < %d, 并且寄存器的范围与轴的范围大小相同",
                    name.c_str(), a0, a1, r0, r1, M)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    // These two kinds look at the running lines. Holding the lock across the loop keeps the lines
    // from changing between one axis and the next, so the answers belong together. The calls
    // inside the loop then pass 0 so as not to take it again.
    const bool lock = nKind == kAxisRun || nKind == kEndPos;
    if (lock) m_pInterface->GetInterpolationStatusLock()->Lock();
    for (int i = a0; i <= a1; ++i) {
        const int reg = r0 + (i - a0);
        double value = 0;
        switch (nKind) {
            case kAxisMap: value = m_pAxisRun->beAxisMap(i); break;
            case kPos: value = m_pAxisRun->GetLogicalPos(i); break;
            case kVel: value = m_pAxisRun->GetLogicalVel(i); break;
            case kAcc: value = m_pAxisRun->GetLogicalAcc(i); break;
            case kMaxVel: value = m_pAxisRun->GetMaxVel(i); break;
            // The mapping is tested first, so an unmapped axis simply gives 0 in its register; the
            // same holds for the pause query below.
            case kAxisRun: value = m_pAxisRun->beAxisMap(i) && !m_pInterface->BeAxisFree(i, 0, 0) ? 1 : 0; break;
            case kAxisPause: value = m_pAxisRun->beAxisMap(i) && m_pAxisRun->beAxisPause(i) ? 1 : 0; break;
            // Skips the common write after the switch, since the helper has already filled this
            // register.
            case kEndPos: GetAxisEndPosAndSetReg(i, reg, name.c_str(), 0); continue;
            default: break;
        }
        WriteControlerRegVal(reg, value, name.c_str(), kBank);
    }
    // The loop has no early return. An exit added to it would have to release the lock first.
    if (lock) m_pInterface->GetInterpolationStatusLock()->Unlock();
    return 1;
}

int Thread::FUN_INS_CHECK_BE_AXIS_MAP_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kAxisMap); }
int Thread::FUN_INS_GET_POS_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kPos); }
int Thread::FUN_INS_GET_VEL_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kVel); }
int Thread::FUN_INS_GET_ACC_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kAcc); }
int Thread::FUN_INS_GET_MAX_VEL_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kMaxVel); }
int Thread::FUN_INS_CHECK_BE_AXIS_RUN_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kAxisRun); }
int Thread::FUN_INS_CHECK_BE_AXIS_PAUSE_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kAxisPause); }
int Thread::FUN_INS_GET_AXIS_END_POS_BATCH(CMotionCodeStruct*& pIns, int) { return AxisBatch(pIns, kEndPos); }

// ---- device positions ----

int Thread::TranslateDevicePos(int nAxis, int nSourceReg, int nTargetReg) {
    const WCHAR* name = u"TRANSLATE_DEVICEPOS_2_LOGICALPOS";
    // Must come before the start position is fetched, as that lookup takes the axis number
    // directly.
    if (!AxisInRange(nAxis)) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行指令 TRANSLATE_DEVICEPOS_2_LOGICALPOS 错误,参数 iAxisID 必须 0 <= ixisID < %d , 当前值为 %d",
                    GetEngineConfig().nLogicalAxisCount, nAxis)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    const double d = ReadControlerRegVal(nSourceReg, name, kBank);
    const double b = static_cast<double>(m_pProcess->GetStartBasisOutputPos(nAxis));
    // The register holds an absolute device position, while the axis converts one counted from the
    // output position at the start. With 1500 in the register and a start of 1000, the value
    // converted is 500.
    const double logical = m_pAxisRun->GetLogicalPosFormDevicePos(nAxis, d - b);
    return WriteControlerRegVal(nTargetReg, logical, name, kBank) == 0 ? 1 : 0;
}

int Thread::FUN_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block>(pIns);
    return TranslateDevicePos(b.iAxisID, b.nSourceRegID, b.nTargetRegID);
}

int Thread::FUN_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(CMotionCodeStruct*& pIns, int) {
    int n = 0, *axes = nullptr, *sources = nullptr, *targets = nullptr;
    // Get_... sets the count and the three arrays from the record's data; when it fails they must
    // not be used, so the handler leaves with a report.
    if (!pIns->Get_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(n, axes, sources, targets)) return ReportMalformedBlock(pIns);
    for (int i = 0; i < n; ++i) {
        // Elements run in order and the first failure ends the batch. If the second of three axes
        // is out of range, the first result is already in its register and stays there, and the
        // third is not tried. A later element can also read a register that an earlier one wrote.
        if (!TranslateDevicePos(ReadInsValue<int>(axes, 4 * i), ReadInsValue<int>(sources, 4 * i),
                                ReadInsValue<int>(targets, 4 * i)))
            return 0;
    }
    return 1;
}
