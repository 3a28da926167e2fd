// Point-list lines (TILL_INTERPOLATION_S, opcode 162): the pre-code that
// checks the list and queues it, the translate thread that plans it off the
// main loop, and the one-shot repeat thread that plans it again from the
// axes' actual positions when the runner refuses its start.
//
// Planning works on copies of the list taken under the translate lock; the
// result is handed to the property only when no clear of the thread came in
// between (the generation is unchanged), so a property that went back to its
// pool is never written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "protocol/record/interpolationproperty.h"
#include "pulsehost/engine/interpolation/pointlistplanning.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"

using Thread = CMotionCodeProcessInsProcThread;

struct Thread::PointListJob {
    CInterpolationProperty* pProperty = nullptr;
    long long nGeneration = 0;
    int nDim = 0, nCount = 0, nUserLineID = 0;
    std::vector<double> points;
    double vel[32] = {}, acc[32] = {}, jerk[32] = {};
    double combVel = 0, combAcc = 0, combJerk = 0;
    int combineDims[32] = {};
    bool bRepeat = false;

    // Copies what planning needs; called under the translate lock.
    void From(CInterpolationProperty* p, long long generation, bool repeat) {
        pProperty = p;
        nGeneration = generation;
        bRepeat = repeat;
        nDim = p->nPointDem;
        nCount = p->m_cPointList.GetSize() / p->nPointDem;
        nUserLineID = p->nUserDefineLineID;
        points.assign(p->m_cPointList.m_pArrayData, p->m_cPointList.m_pArrayData + p->m_cPointList.GetSize());
        for (int k = 0; k < 32; ++k) {
            vel[k] = p->fMaxAxisVel[k];
            acc[k] = p->fMaxAxisAcc[k];
            jerk[k] = p->fMaxAxisJert[k];
            combineDims[k] = p->m_nCombineVelDims[k];
        }
        combVel = p->fMaxCombineVel;
        combAcc = p->fMaxCombineAcc;
        combJerk = p->fMaxCombineJert;
    }
};

namespace {
template <typename T>
std::vector<T> Copy(const T* p, long long n) {
    std::vector<T> v(static_cast<size_t>(n > 0 ? n : 0));
    if (!v.empty()) std::memcpy(v.data(), p, v.size() * sizeof(T));
    return v;
}
const WCHAR kPointList[] = u"TILL_INTERPOLATION_S";

bool AllFinite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}
// Every number finite and the main line's end times rising from 0.
bool PlanUsable(const PointListPlan& plan) {
    if (!AllFinite(plan.mainLine) || !AllFinite(plan.outLine) || !AllFinite(plan.secVel) || !AllFinite(plan.secAcc) ||
        !AllFinite(plan.secJert))
        return false;
    double prev = 0;
    for (int j = 0; j < plan.nMain; ++j) {
        if (!(plan.mainLine[7 * static_cast<size_t>(j)] >= prev)) return false;
        prev = plan.mainLine[7 * static_cast<size_t>(j)];
    }
    return true;
}
}  // namespace

int Thread::FUN_INS_TILL_INTERPOLATION_S(CMotionCodeStruct*& pIns, int bAppend) {
    // Not pre-coded: appended inside a copy section (see the planned line's pre-code).
    if (!bAppend)
        return RefuseInterpolation(WFormat(u"线程 %d 执行 TILL_INTERPOLATION_S 指令错误, 此指令在 BEGIN_COPY_INS 的复制段中加入, "
                                           u"只能复制到目标线程执行, 不能跳转到复制段中执行",
                                           m_nThreadIndex));
    std::u16string refusal;
    CMotionCodeStruct* run = BuildPointListLine(pIns, &refusal);
    if (!run) return refusal.empty() ? ReportMalformedBlock(pIns) : RefuseInterpolation(refusal);
    CommitPointListLine(run);
    delete pIns;
    pIns = run;
    return 1;
}

CMotionCodeStruct* Thread::BuildPointListLine(CMotionCodeStruct* pIns, std::u16string* pRefusal) {
    // A refusal's text, or none for a malformed block.
    auto refuse = [pRefusal](const std::u16string& text) -> CMotionCodeStruct* {
        *pRefusal = text;
        return nullptr;
    };
    double *pos = nullptr, *vel = nullptr, *acc = nullptr, *jerk = nullptr;
    int *axes = nullptr, *combine = nullptr;
    int dim = 0, count = 0, userId = 0;
    double combVel = 0, combAcc = 0, combJerk = 0;
    if (!pIns->Get_INS_TILL_INTERPOLATION_S_PRECODE(pos, axes, dim, count, vel, acc, jerk, combine, combVel, combAcc,
                                                    combJerk, userId))
        return nullptr;
    if (count == 0)
        return refuse(u"执行 TILL_INTERPOLATION_S 的时候, 发现插补点的长度为0 , 需要至少一个点, 请检查 nPosPointCount 的值");
    if (m_nThreadIndex >= 64)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S 的时候, 发现所在的线程错误, 执行 TILL_INTERPOLATION_S "
                                           u"所在的线程必须 < %d , 当前前指令所在的线程为 %d",
                                           64, m_nThreadIndex));
    if (userId == -1)
        return refuse(u"执行 TILL_INTERPOLATION_S 的时候, 发现非法的用户自定义ID , 用户自定义ID不能为-1, "
                                   u"请检查nUserDefineLineID的值");
    if (dim > 32)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S 的时候, 所需要的插补轴的维度不应该大于最大插补轴数目 %d , "
                                           u"发现当前的维度为 %d , 检测输入参数 nPointDem",
                                           32, dim));
    if (dim < 1)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S 的时候, 所需要的插补轴的维度不应该大于最少插补轴数目 %d , "
                                           u"发现当前的维度为 %d , 检测输入参数 nPointDem",
                                           2, dim));
    // The lists lie unaligned in the packed block: aligned copies.
    const std::vector<double> cPos = Copy(pos, static_cast<long long>(dim) * count), cVel = Copy(vel, dim),
                              cAcc = Copy(acc, dim), cJerk = Copy(jerk, dim);
    const std::vector<int> cAxes = Copy(axes, dim), cCombine = Copy(combine, dim);
    for (size_t i = 0; i < cPos.size(); ++i)
        if (!std::isfinite(cPos[i]))
            return refuse(WFormat(u"执行 TILL_INTERPOLATION_S 的时候, 发现第 %d 个插补点的第 %d 个维度的值非法(NaN "
                                               u"或者无穷大), 请检查 fPosList 的值",
                                               static_cast<int>(i) / dim, static_cast<int>(i) % dim));

    CInterpolationProperty* p = TakeInterpolationProperty();
    p->m_pInsName = kPointList;
    p->SetLineDataReady(0);
    if (count == 1) {
        p->m_cPointList.SetArraySize(2 * dim);
        for (int k = 0; k < dim; ++k) {
            p->m_cPointList[k] = 0;  // the last line's end, at the commit
            p->m_cPointList[dim + k] = cPos[k];
        }
        p->m_bFirstPointIsLastEnd = 1;
    } else {
        // With room for the first point a re-plan puts before the list.
        p->m_cPointList.ExpandMem(dim * (count + 1));
        p->m_cPointList.SetArraySize(dim * count);
        for (int i = 0; i < dim * count; ++i) p->m_cPointList[i] = cPos[i];
        p->m_bFirstPointIsLastEnd = 0;
    }
    for (int k = 0; k < dim; ++k) {
        p->pInterAxisIDs[k] = cAxes[k];
        p->fMaxAxisVel[k] = cVel[k];
        p->fMaxAxisAcc[k] = cAcc[k];
        p->fMaxAxisJert[k] = cJerk[k];
        if (cCombine[k]) p->m_nCombineVelDims[k] = k + 1, ++p->m_nCombineVelCount;
    }
    p->fMaxCombineVel = combVel;
    p->fMaxCombineAcc = combAcc;
    p->fMaxCombineJert = combJerk;
    p->nPointDem = dim;
    p->nUserDefineLineID = userId;
    p->m_nInstructionKind = CInterpolationProperty::kKindPointList;
    p->bSeamlessConnectNextInterpolationIns = 0;
    p->m_nPlanningKind = CInterpolationProperty::kPlanWithLine;
    std::u16string message;
    int ok = p->CheckBeAllInterpolationParmeterValidate_S(&message, GetEngineConfig().nLogicalAxisCount);
    if (ok && p->m_nCombineVelCount == 0) {
        message = u"执行 TILL_INTERPOLATION_S 的时候, pnCombineVelBeUsed 中没有指定任何参与合成速度的维度, "
                  u"至少需要一个维度, 请检查 pnCombineVelBeUsed 的值";
        ok = 0;
    }
    if (!ok) {
        // The record stays as it was and the property goes back unused.
        GetPropertyPool()->ReleasePoolData(p, 0, 1);
        return refuse(message);
    }
    auto* run = new CMotionCodeStruct;
    run->Create_INS_TILL_INTERPOLATION_S_RUNCODE(p, GetPropertyPool());
    return run;
}

void Thread::CommitPointListLine(CMotionCodeStruct* run) {
    CInterpolationProperty* p = run->GetRunCodeProperty();
    const int dim = p->nPointDem;
    // A list of one point starts where the thread's last line ends.
    if (p->m_bFirstPointIsLastEnd)
        for (int k = 0; k < dim; ++k) p->m_cPointList[k] = m_fLastInterpolationEnd[k];
    const int last = p->m_cPointList.GetSize() - dim;
    p->m_nLineSerial = TakeLineSerial();
    for (int k = 0; k < dim; ++k) m_fLastInterpolationEnd[k] = p->m_cPointList[last + k];
    QueueForPlanning(p);
}

void Thread::QueueForPlanning(CInterpolationProperty* p) {
    // The queue grows as needed (a program may append lines faster than they
    // are planned), into a ring made outside the lock.
    for (;;) {
        {
            CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
            const size_t slots = m_cTranslateQueue.size();
            if (m_nTranslateCount < slots) {
                m_cTranslateQueue[(m_nTranslateHead + m_nTranslateCount) % slots] = p;
                ++m_nTranslateCount;
                return;
            }
        }
        MakePlanningRoom(1);
    }
}

void Thread::MakePlanningRoom(size_t n) {
    for (;;) {
        size_t want = 0;
        {
            CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
            const size_t slots = m_cTranslateQueue.size();
            if (slots - m_nTranslateCount >= n) return;
            want = std::max<size_t>({64, 2 * slots, m_nTranslateCount + n});
        }
        std::vector<CInterpolationProperty*> larger(want);
        {
            CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
            const size_t old = m_cTranslateQueue.size();
            if (old < larger.size()) {
                for (size_t i = 0; i < m_nTranslateCount; ++i) larger[i] = m_cTranslateQueue[(m_nTranslateHead + i) % old];
                m_nTranslateHead = 0;
                m_cTranslateQueue.swap(larger);
            }
        }
        // larger now holds the old ring, freed here.
    }
}

void Thread::DropInterpolationPlanning() {
    m_bInterpolationWait = 0;  // the next line of the new program is checked afresh
    CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
    m_nTranslateHead = m_nTranslateCount = 0;  // the ring's room stays
    m_pRepeatProperty = nullptr;
    m_bRepeatWaiting = false;
    ++m_nPlanningGeneration;
}

void Thread::PlanPointList(const PointListJob& job, int nWorkspace) {
    PointListPlan plan;
    int ok = 0;
    try {
        ok = NormUnit_Pre_PlaningInterpolationSLine(m_pInterface->GetPlanningWorkspace(nWorkspace), job.points.data(),
                                                    job.nDim, job.nCount, job.vel, job.acc, job.jerk, job.combVel,
                                                    job.combAcc, job.combJerk, job.combineDims, plan);
    } catch (const CMy_Assert_Exception&) {
        ok = -1;
    }
    // Points or limits far beyond any machine's (1e300, say) overflow inside
    // the planners: a plan with NaN in it is refused like one the library
    // refuses, never handed to the runner.
    if (ok == -1 || (ok && !PlanUsable(plan))) {
        // A list the planning library cannot plan: reported, the line stays without data.
        RefuseInterpolation(WFormat(u"执行 TILL_INTERPOLATION_S 的时候发生错误, 插补点无法进行速度规划, 线段的 "
                                    u"nUserDefineLineID 为%d",
                                    job.nUserLineID));
        return;
    }
    if (!ok) {
        RefuseInterpolation(WFormat(u"执行 TILL_INTERPOLATION_S 的时候发生错误，发现第 %d 和第 %d 的点在 pnCombineVelBeUsed "
                                    u"纬度上的距离 < 1e-4 , 线段的 nUserDefineLineID 为%d",
                                    plan.closer[0], plan.closer[1], job.nUserLineID));
        return;
    }
    CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
    if (job.nGeneration != m_nPlanningGeneration) return;  // the thread was cleared meanwhile
    if (job.bRepeat) {
        if (m_pRepeatProperty != job.pProperty) return;
        m_pRepeatProperty = nullptr;
    }
    AppendNewInterpolationLinePar(plan.mainLine.data(), plan.nMain, plan.outLine.data(), plan.nOut,
                                  plan.secVel.data(), plan.secAcc.data(), plan.secJert.data(), job.pProperty);
}

void Thread::User_WhileLoop_CInterpolationTranslateThread(void*) {
    PointListJob job;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
        if (m_nTranslateCount > 0) {
            CInterpolationProperty* p = m_cTranslateQueue[m_nTranslateHead];
            m_nTranslateHead = (m_nTranslateHead + 1) % m_cTranslateQueue.size();
            --m_nTranslateCount;
            MY_ASSERT(p->m_nInstructionKind == CInterpolationProperty::kKindPointList && p->m_nLineSerial != -1,
                      "the translate thread was given a line it cannot plan");
            MY_ASSERT(p->CheckBeAllInterpolationParmeterValidate_S(nullptr, GetEngineConfig().nLogicalAxisCount),
                      "a queued point list no longer passes its checks");
            job.From(p, m_nPlanningGeneration, false);
        }
    }
    if (!job.pProperty) {
        m_cTranslateEvent.WaitForEvent(10);
        return;
    }
    PlanPointList(job, 2 * m_nThreadIndex);
}

int Thread::SetRepeatCalInterpolationLine(CInterpolationProperty* p) {
    MY_ASSERT(p != nullptr && p->LineDataReady(), "a re-plan of a line without data");
    const int dim = p->nPointDem;
    CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
    p->SetLineDataReady(0);
    if (p->m_bFirstPointIsLastEnd) {
        for (int k = 0; k < dim; ++k) p->m_cPointList[k] = m_pAxisRun->GetCurAxisPos(p->pInterAxisIDs[k]);
    } else {
        const int old = p->m_cPointList.GetSize();
        p->m_cPointList.SetArraySize(old + dim);
        for (int i = old - 1; i >= 0; --i) p->m_cPointList[i + dim] = p->m_cPointList[i];
        for (int k = 0; k < dim; ++k) p->m_cPointList[k] = m_pAxisRun->GetCurAxisPos(p->pInterAxisIDs[k]);
        p->m_bFirstPointIsLastEnd = 1;  // a second refusal replaces this first point again
    }
    p->MainLinePar.SetArraySize(0);
    p->OutLinePar.SetArraySize(0);
    m_pRepeatProperty = p;
    m_bRepeatWaiting = true;
    p->m_bRepeatThreadStarted = 1;  // the worker runs for the whole life of the thread
    p->m_bRepeatRequested = 1;
    guard.Unlock();
    WakeRepeatThread();
    return 1;
}

void Thread::User_WhileLoop_CRepInterpolationTranslateThread(void*) {
    PointListJob job;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hTranslateLock);
        CInterpolationProperty* p = m_pRepeatProperty;
        if (p && m_bRepeatWaiting) {
            m_bRepeatWaiting = false;  // planned once, as asked
            MY_ASSERT(!p->LineDataReady() && p->m_nInstructionKind == CInterpolationProperty::kKindPointList,
                      "the repeat thread was given a line it cannot plan");
            job.From(p, m_nPlanningGeneration, true);
        }
    }
    if (!job.pProperty) {
        m_cRepeatEvent.WaitForEvent(10);
        return;
    }
    // The re-plan of the line the thread waits for goes first.
    CInterpolationTranslateThread::SetPriority(-1);
    PlanPointList(job, 2 * m_nThreadIndex + 1);
    CInterpolationTranslateThread::SetPriority(1);
}
