// Interpolation status queries: whether a group's runner holds a line, which
// group's running line an axis belongs to and where a group's line stands;
// and the two settings of a group's runner (SGO speed limits, pause mode).
#include <cmath>
#include <cstring>

#include "basekit/containers/myarray.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

// The answer goes into the register as 1 or 0, while the return value only says whether the
// instruction completed. So a group that runs nothing writes 0 and still returns 1.
int Thread::FUN_INS_CHECK_THREAD_BE_INTERPOLATION_RUN(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block>(pIns);
    if (b.iBindInterpolationThread < 0 || b.iBindInterpolationThread > 63) {
        ReportArgumentRange(u"CHECK_THREAD_BE_INTERPOLATION_RUN", u"iBindInterpolationThread", b.iBindInterpolationThread,
                            u"[0 - 63]");
        return 0;
    }
    const int run = m_pInterface->beRunnerInterpolationSectionRun(b.iBindInterpolationThread) ? 1 : 0;
    WriteControlerRegVal(b.iDestRegID, run, u"CHECK_THREAD_BE_INTERPOLATION_RUN", kSelBank);
    // The register write hands nothing back here, so the controller's error state is asked
    // afterwards to learn whether the instruction may count as done.
    return m_pInterface->BeControlerError() ? 0 : 1;
}

// The group whose running line lists the axis, or -1 (also for a free axis);
// -2 when the axis id was refused.
int Thread::AxisJointInterpolationGroup(int nAxis, const WCHAR* pName) {
    // Tested before the axis thread is asked for its list. With 8 logical axes the ids 0 to 7 pass
    // and the report reads [0 - 7]. The refusal needs a value of its own, because -1 is a regular
    // answer that callers write to a register.
    if (nAxis < 0 || nAxis >= GetEngineConfig().nLogicalAxisCount) {
        ReportArgumentRange(pName, u"nCheckAxisID", nAxis, WFormat(u"[0 - %d]", GetEngineConfig().nLogicalAxisCount - 1).c_str());
        return -2;
    }
    CMyArray<int> groups;
    // The list receives every group whose running line names the axis. A free axis gives -1 even
    // if a group is still listed for it, so being listed alone does not make an axis part of a
    // line.
    m_pAxisRun->GetAxisRunInterpolationThreadList(nAxis, &groups, 0);
    if (groups.GetSize() == 0 || m_pInterface->BeAxisFree(nAxis, 0, 0)) return -1;
    // An axis may belong to one running line at most; the single element returned below rests on
    // that, and the assertion names the axis and the count when it is broken.
    MY_ASSERT(groups.GetSize() == 1, AFormat("axis %d belongs to %d running lines", nAxis, groups.GetSize()).c_str());
    return groups[0];
}

// The refusal -2 never reaches the register: it has been reported already, so the instruction ends
// with 0. The answer -1 is written like any group number.
int Thread::FUN_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block>(pIns);
    const WCHAR* name = u"CHECK_AXIS_JOINT_INTERPOLATION_THREAD";
    const int group = AxisJointInterpolationGroup(b.nCheckAxisID, name);
    if (group == -2) return 0;
    WriteControlerRegVal(b.nTargetResRegID, group, name, kSelBank);
    return 1;
}

// The first list holds axis ids and the second the registers for the answers, paired by position.
// Pairs are answered in order and nothing is taken back: for the axes 0 and -1 the register of
// axis 0 is written before -1 is refused and the instruction returns 0.
int Thread::FUN_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, pIns->m_pInsData, pIns->m_nInsDataLen, view,
                              &reason))
        return ReportMalformedBlock(pIns);
    const WCHAR* name = u"CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH";
    // Held until the method returns, so code that takes the same lock cannot get in between two
    // axes of one batch.
    CAutoLock<CMyCriticalSection> guard(m_pInterface->GetInterpolationStatusLock());
    for (int i = 0; i < view.nCounts[0]; ++i) {
        int axis = 0, reg = 0;
        // The entries are copied bytewise at 4 * i, so the packed lists need no int alignment.
        std::memcpy(&axis, static_cast<const unsigned char*>(view.pLists[0]) + 4 * i, 4);
        std::memcpy(&reg, static_cast<const unsigned char*>(view.pLists[1]) + 4 * i, 4);
        const int group = AxisJointInterpolationGroup(axis, name);
        if (group == -2) return 0;
        WriteControlerRegVal(reg, group, name, kSelBank);
    }
    return 1;
}

namespace {
// The range texts below spell out 63, and so does FUN_INS_CHECK_THREAD_BE_INTERPOLATION_RUN with
// its own literal test. A change of this count has to reach them as well.
constexpr int kGroupCount = 64;
}  // namespace

int Thread::FUN_INS_GET_CUR_INTERPOLATION_POS_AND_TIME(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block>(pIns);
    const WCHAR* name = u"GET_CUR_INTERPOLATION_POS_AND_TIME";
    if (b.nBindInterpolationID < 0 || b.nBindInterpolationID >= kGroupCount) {
        ReportArgumentRange(name, u"nBindInterpolationID", b.nBindInterpolationID, u"[0 - 63]");
        return 0;
    }
    // These starting values are what the registers receive for anything the call below leaves
    // unset: line id -1 and times of 0.
    int userLine = -1;
    double lineTime = 0, allLineTime = 0, runTime = 0, allRunTime = 0;
    m_pAxisRun->GetCurInterpolationRunningPos(b.nBindInterpolationID, userLine, lineTime, allLineTime, runTime,
                                              allRunTime);
    // All five values come from the one call above, so the registers describe a single reading. If
    // the record names a register twice, the later write stays.
    WriteControlerRegVal(b.nCurUserDefineLineIDRegID, userLine, name, kSelBank);
    WriteControlerRegVal(b.fCurRunedLineTimeRegID, lineTime, name, kSelBank);
    WriteControlerRegVal(b.fCurAllLineTimeRegID, allLineTime, name, kSelBank);
    WriteControlerRegVal(b.fCurRunedTimeRegID, runTime, name, kSelBank);
    WriteControlerRegVal(b.fCurAllTimeRegID, allRunTime, name, kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}

// The speed values are tested before the group, and nothing is handed on until all four arguments
// pass. A refused record therefore leaves the group's earlier limits in force.
int Thread::FUN_INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block>(pIns);
    const WCHAR* name = u"SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER";
    // The limits are doubles, so this report prints them with %f, for example -1.000000. It
    // returns 0 so that a check can report and leave in one statement.
    auto refuse = [&](const WCHAR* arg, double value, const WCHAR* range) {
        m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 参数 %s 的值 %f 超出了允许范围, 允许范围为 %s",
                                             m_nThreadIndex, name, arg, value, range)
                                         .c_str(),
                                     -1, -1, 0);
        return 0;
    };
    // Written so that NaN fails each test; infinite limits plan nothing useful either.
    if (!(b.fMaxVel >= 0) || std::isinf(b.fMaxVel)) return refuse(u"fMaxVel", b.fMaxVel, u"[0 - 有限值]");
    // Unlike the velocity, where 0 is accepted, an acceleration or jerk of 0 is refused. A plain
    // fMaxAcc <= 0 would be false for NaN and let it through.
    if (!(b.fMaxAcc > 0) || std::isinf(b.fMaxAcc)) return refuse(u"fMaxAcc", b.fMaxAcc, u"(0 - 有限值]");
    if (!(b.fMaxJerk > 0) || std::isinf(b.fMaxJerk)) return refuse(u"fMaxJerk", b.fMaxJerk, u"(0 - 有限值]");
    if (b.iTargetInterpoaltionBindThreadID < 0 || b.iTargetInterpoaltionBindThreadID >= kGroupCount) {
        ReportArgumentRange(name, u"iTargetInterpoaltionBindThreadID", b.iTargetInterpoaltionBindThreadID, u"[0 - 63]");
        return 0;
    }
    // The order is jerk, acceleration, velocity, the reverse of the checks above. All three are
    // doubles, so a swapped pair would still compile.
    m_pAxisRun->SetSGoLineSpeedParameter(b.iTargetInterpoaltionBindThreadID, b.fMaxJerk, b.fMaxAcc, b.fMaxVel);
    return 1;
}

int Thread::FUN_INS_SET_INTERPOLATION_PAUSE_MODE(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_INTERPOLATION_PAUSE_MODE_Block>(pIns);
    const WCHAR* name = u"SET_INTERPOLATION_PAUSE_MODE";
    // The group is tested first, so a record with group 64 and mode 1 is reported for its group.
    if (b.iTargetInterpolationThreadID < 0 || b.iTargetInterpolationThreadID >= kGroupCount) {
        ReportArgumentRange(name, u"iTargetInterpolationThreadID", b.iTargetInterpolationThreadID, u"[0 - 63]");
        return 0;
    }
    // Mode 0 is the only pause this controller plans; a line never meets another.
    if (b.nInterpolationPauseMode != 0) {
        ReportArgumentRange(name, u"nInterpolationPauseMode", b.nInterpolationPauseMode, u"[0 - 0]");
        return 0;
    }
    // The mode can only be 0 here; the call still stores it for the group.
    m_pAxisRun->SetInterpolationPauseMode(b.iTargetInterpolationThreadID, b.nInterpolationPauseMode);
    return 1;
}
