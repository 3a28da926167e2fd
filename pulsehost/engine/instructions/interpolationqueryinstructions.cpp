// Interpolation status queries: whether a group's runner holds a line and
// which group's running line an axis belongs to.
#include <cstring>

#include "basekit/containers/myarray.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/mycriticalsection.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/engine/record/inspackedblock.h"
#include "pulsehost/engine/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

int Thread::FUN_INS_CHECK_THREAD_BE_INTERPOLATION_RUN(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block>(pIns);
    if (b.iBindInterpolationThread < 0 || b.iBindInterpolationThread > 63) {
        ReportArgumentRange(u"CHECK_THREAD_BE_INTERPOLATION_RUN", u"iBindInterpolationThread", b.iBindInterpolationThread,
                            u"[0 - 63]");
        return 0;
    }
    const int run = m_pInterface->beRunnerInterpolationSectionRun(b.iBindInterpolationThread) ? 1 : 0;
    WriteControlerRegVal(b.iDestRegID, run, u"CHECK_THREAD_BE_INTERPOLATION_RUN", kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}

// The group whose running line lists the axis, or -1 (also for a free axis);
// -2 when the axis id was refused.
int Thread::AxisJointInterpolationGroup(int nAxis, const WCHAR* pName) {
    if (nAxis < 0 || nAxis >= GetEngineConfig().nLogicalAxisCount) {
        ReportArgumentRange(pName, u"nCheckAxisID", nAxis, WFormat(u"[0 - %d]", GetEngineConfig().nLogicalAxisCount - 1).c_str());
        return -2;
    }
    CMyArray<int> groups;
    m_pAxisRun->GetAxisRunInterpolationThreadList(nAxis, &groups, 0);
    if (groups.GetSize() == 0 || m_pInterface->BeAxisFree(nAxis, 0, 0)) return -1;
    MY_ASSERT(groups.GetSize() == 1, AFormat("axis %d belongs to %d running lines", nAxis, groups.GetSize()).c_str());
    return groups[0];
}

int Thread::FUN_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block>(pIns);
    const WCHAR* name = u"CHECK_AXIS_JOINT_INTERPOLATION_THREAD";
    const int group = AxisJointInterpolationGroup(b.nCheckAxisID, name);
    if (group == -2) return 0;
    WriteControlerRegVal(b.nTargetResRegID, group, name, kSelBank);
    return 1;
}

int Thread::FUN_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, pIns->m_pInsData, pIns->m_nInsDataLen, view,
                              &reason))
        return ReportMalformedBlock(pIns);
    const WCHAR* name = u"CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH";
    CAutoLock<CMyCriticalSection> guard(m_pInterface->GetInterpolationStatusLock());
    for (int i = 0; i < view.nCounts[0]; ++i) {
        int axis = 0, reg = 0;
        std::memcpy(&axis, static_cast<const unsigned char*>(view.pLists[0]) + 4 * i, 4);
        std::memcpy(&reg, static_cast<const unsigned char*>(view.pLists[1]) + 4 * i, 4);
        const int group = AxisJointInterpolationGroup(axis, name);
        if (group == -2) return 0;
        WriteControlerRegVal(reg, group, name, kSelBank);
    }
    return 1;
}
