// The planning driver: runs the stages of the planner over its records,
// command by command, until they reach a requested state.
//
// Every record keeps its own state, so a run does only what its target
// needs beyond what the records hold, and its progress counters are rebuilt
// from those states at entry. The stages are interleaved: command m is
// pre-treated, grouped and outlined, then every outlined command up to m is
// solved, the groups those commands complete are speed-planned, the
// triggers in planned groups are timed and the groups that are ready are
// compiled, so program text for the first groups goes out before the last
// commands are outlined.
#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/locks/mycriticalsection.h"

namespace {

using C_Cmd = CCurveEdit_2::C_Cmd;
using CTrig_Info = CCurveEdit_2::CTrig_Info;

}  // namespace

int CCurveEdit_2::Cal_All_Info_Exec(int iOutLineSlot, int iThread, int iTrigThread) {
    m_iOutLineSlot = iOutLineSlot;
    m_iThreadID = iThread;
    m_iTrigThreadID = iTrigThread;
    return Cal_All_Info(STATE_EXEC);
}

CCurveEdit_2::CRunCounters CCurveEdit_2::ScanRunCounters() const {
    CRunCounters c;
    for (int n = 0; n < m_gcCmd.GetSize(); ++n) {
        const int s = m_gcCmd[n].m_nState;
        c.m_nHighestState = std::max(c.m_nHighestState, s);
        if (s >= STATE_OUTLINE) c.m_nOutlineEnd = n + 1;
        if (s >= STATE_INV) c.m_nInvEnd = n + 1;
    }
    c.m_nLenEnd = c.m_nInvEnd;
    while (c.m_nNextGroup < m_gcSpeedGroup.GetSize() && m_gcSpeedGroup[c.m_nNextGroup].m_nState >= 1)
        ++c.m_nNextGroup;
    return c;
}

void CCurveEdit_2::ConnectStartLengths(CRunCounters& c) {
    for (int n = c.m_nLenEnd; n < c.m_nOutlineEnd; ++n) {
        MY_ASSERT(Connect_LineLen(n > 0 ? &m_gcCmd[n - 1] : nullptr, m_gcCmd[n]) == 1);
        c.m_nLenEnd = n + 1;
    }
}

int CCurveEdit_2::PlanInverse(int m, CRunCounters& c) {
    const int upto = std::min(c.m_nOutlineEnd, m + 1);
    for (int n = c.m_nInvEnd; n < upto; ++n) {
        if (m_gcCmd[m].m_nState >= STATE_INV) break;
        const C_Cmd* prev = n > 0 ? &m_gcCmd[n - 1] : nullptr;
        MY_ASSERT(Connect_LineLen(prev, m_gcCmd[n]) == 1);
        if (Cal_Inv(prev, m_gcCmd[n], n) != 1) return 0;
        c.m_nInvEnd = n + 1;
        c.m_nLenEnd = std::max(c.m_nLenEnd, n + 1);
    }
    return 1;
}

void CCurveEdit_2::PlanSpeedTime(int m, CRunCounters& c, CMyArray<double>& gfEndPos) {
    const int t = std::min(c.m_nInvEnd, m + 1);
    const int first =
        c.m_nNextGroup < m_gcSpeedGroup.GetSize() ? m_gcSpeedGroup[c.m_nNextGroup].m_nStartCmd : t;
    for (int v = first; v < t; ++v) {
        if (m_gcCmd[m].m_nState >= STATE_SPEEDTIME) break;
        MY_ASSERT(Cal_Curve_SpeedTime2(c.m_nNextGroup, v, c.m_nNextGroup, gfEndPos) == 1);
    }
}

CMyArray<CCurveEdit_2::CTrig_Info> CCurveEdit_2::HandOverTrigs(const CMyArray<int>& giOrder, int nGroup,
                                                                bool bOnlyNew) {
    CMyArray<CTrig_Info> out;
    for (int i = 0; i < giOrder.GetSize(); ++i) {
        CTrig_Info& t = m_gcTrig[giOrder[i]];
        if (t.m_nGroup != nGroup) continue;
        // A serial run regenerates the whole program, so a trigger an earlier
        // run emitted goes out again with its group.
        MY_ASSERT(t.m_nState == 1 || (!bOnlyNew && t.m_nState == 2), u"trigger handed to the program is not timed");
        t.m_nState = 2;
        out.Add(t);
    }
    return out;
}

void CCurveEdit_2::CompileReady(int m, const CMyArray<int>& giOrder, CRunCounters& c, CMyArray<double>& gfCurPos,
                                bool bOnlyNew) {
    int ready = -1;
    Cal_TrigReady2Exec_Speed(m, c.m_nNextGroup - 1, ready);
    const int nGroup = m_gcSpeedGroup.GetSize();
    for (int C = c.m_nNextCompile; C <= ready; ++C) {
        MY_ASSERT(C >= 0 && C < nGroup, u"group to compile outside the group list");
        if (C == 0) {
            CMyArray<CTrig_Info> before = HandOverTrigs(giOrder, -1, bOnlyNew);
            MY_ASSERT(c.m_nFirstDone == 0, u"start piece emitted twice");
            MY_ASSERT(Exec_FirstCmd(m_iOutLineSlot, m_iThreadID, m_iTrigThreadID, m_gcCmd[0], before, gfCurPos) ==
                      1);
            c.m_nFirstDone = 1;
        }
        MY_ASSERT(c.m_nFirstDone == 1 && c.m_nEndDone == 0, u"group piece outside the program");
        CMyArray<CTrig_Info> own = HandOverTrigs(giOrder, C, bOnlyNew);
        tSpeed_Group& G = m_gcSpeedGroup[C];
        if (bOnlyNew) {
            MY_ASSERT(G.m_nState == 1, u"group to compile is not planned or already compiled");
            G.m_nState = 2;
        } else if (G.m_nState < 2) {
            MY_ASSERT(G.m_nState == 1, u"group to compile is not planned");
            G.m_nState = 2;
        }
        MY_ASSERT(G.m_nState == 2);
        MY_ASSERT(G.m_nStartCmd >= 0 && G.m_nStartCmd < m_gcCmd.GetSize());
        MY_ASSERT(Exec(m_iOutLineSlot, m_iThreadID, m_iTrigThreadID, G, m_gcCmd[G.m_nStartCmd], own, C, gfCurPos) ==
                  1);
        if (m == m_gcCmd.GetSize() - 1 && C == nGroup - 1) {
            CMyArray<CTrig_Info> after = HandOverTrigs(giOrder, nGroup, bOnlyNew);
            MY_ASSERT(c.m_nEndDone == 0, u"end piece emitted twice");
            MY_ASSERT(Exec_EndCmd(m_iThreadID, m_iTrigThreadID, after) == 1);
            c.m_nEndDone = 1;
        }
        c.m_nNextCompile = C + 1;
    }
}

void CCurveEdit_2::CheckRunEnd(int nTarget, const CRunCounters& c) const {
    const int nCmdState = std::min(std::max(nTarget, c.m_nHighestState), static_cast<int>(STATE_SPEEDTIME));
    for (int n = 0; n < m_gcCmd.GetSize(); ++n)
        MY_ASSERT(m_gcCmd[n].m_nState == nCmdState, u"command not at the state of the run");
    // Groups and triggers may stand above what the target implies (an
    // earlier run went further); a run to the program needs them compiled.
    const int nLevel = (nTarget >= STATE_SPEEDTIME ? 1 : 0) + (nTarget >= STATE_EXEC ? 1 : 0);
    for (int g = 0; g < m_gcSpeedGroup.GetSize(); ++g) {
        const int s = m_gcSpeedGroup[g].m_nState;
        MY_ASSERT(s >= nLevel && s <= 2 && (nTarget < STATE_EXEC || s == 2), u"speed group not at the run's state");
    }
    const int nTrigLevel = (nTarget >= STATE_TRIGTIME ? 1 : 0) + (nTarget >= STATE_EXEC ? 1 : 0);
    for (int i = 0; i < m_gcTrig.GetSize(); ++i) {
        const int s = m_gcTrig[i].m_nState;
        MY_ASSERT(s >= nTrigLevel && s <= 2 && (nTarget < STATE_EXEC || s == 2), u"trigger not at the run's state");
    }
    if (m_gcCmd.GetSize() > 0 && nTarget == STATE_EXEC)
        MY_ASSERT(c.m_nFirstDone == 1 && c.m_nEndDone == 1, u"program without its start or end piece");
}

int CCurveEdit_2::Cal_All_Info(int nTarget) {
    MY_ASSERT(nTarget >= STATE_NONE && nTarget <= STATE_EXEC);
    CMyArray<int> giOrder;
    MY_ASSERT(Sort_Trig(m_gcTrig, giOrder) == 1);
    CPooledController held;
    CCache_SpeedOutline_Manager cache;
    cache.m_pController = &held.Get();
    CMyArray<double> gfEndPos, gfCurPos;
    CRunCounters c = ScanRunCounters();

    const int nCmd = m_gcCmd.GetSize();
    for (int m = 0; m < nCmd; ++m) {
        C_Cmd& cmd = m_gcCmd[m];
        if (nTarget >= STATE_PRETREAT && cmd.m_nState == STATE_NONE) {
            cmd.m_cCmd = cmd.m_cOrg;
            MY_ASSERT(PreTreat(m_gcCmd, m, m_gcConv) == 1);
        }
        if (nTarget >= STATE_OUTLINE && m_gcCmd[m].m_nState < STATE_OUTLINE) {
            MY_ASSERT(Split_SpeedGroup(m) == 1);
            // An arc that cannot become points has shown its message.
            if (CalOutline(m_gcCmd, m, c.m_nOutlineEnd) != 1) return 0;
        }
        // Start lengths follow the outlines at once, so a length query at
        // the outline state already has them.
        if (nTarget >= STATE_OUTLINE) ConnectStartLengths(c);
        if (nTarget >= STATE_INV && PlanInverse(m, c) != 1) return 0;
        if (nTarget >= STATE_SPEEDTIME) PlanSpeedTime(m, c, gfEndPos);
        if (nTarget >= STATE_TRIGTIME) {
            int nLast = -1;
            if (Cal_TrigTime2(giOrder, cache, c.m_nNextTrig, c.m_nNextGroup - 1, m, nLast) != 1) return 0;
            c.m_nNextTrig = nLast + 1;
        }
        if (nTarget >= STATE_EXEC) CompileReady(m, giOrder, c, gfCurPos, false);
    }
    CheckRunEnd(nTarget, c);
    return 1;
}

// ---- the parallel driver ----

namespace {

// The shared state of one parallel run and the body of its tasks. Every
// access to the records is made under the one critical section, except the
// inverse kinematics, which works on copies of the command and its
// predecessor and writes its result back under the section: the commands'
// states are plain ints that other tasks read.
class CParallelRun {
public:
    CParallelRun(CCurveEdit_2& p, int nTarget, int nOutlineEnd, int nInvEnd)
        : m_p(p), m_nTarget(nTarget), m_nOutlineEnd(nOutlineEnd), m_nInvEnd(nInvEnd) {}

    CForkRun_Queue* m_pQueue = nullptr;
    CMyArray<int> m_giOrder;
    std::atomic<int> m_bPrepared{0};
    std::atomic<int> m_bFailed{0};

    int OutlineEnd() {
        CAutoLock<CMyCriticalSection> lock(&m_cs);
        return m_nOutlineEnd;
    }
    int InvEnd() const { return m_nInvEnd.load(); }

    // A report inside a task stops the queue and leaves the run on the
    // caller's thread (an exception must not leave a worker).
    std::exception_ptr m_pReport;

    void operator()(C_OOE_Ctrl& ctrl, CCurveEdit_2::CForkRun_Data& d) {
        try {
            Run(ctrl, d);
        } catch (...) {
            {
                CAutoLock<CMyCriticalSection> lock(&m_cs);
                if (!m_pReport) m_pReport = std::current_exception();
            }
            m_bFailed.store(1);
            m_pQueue->Abort(1, 0);
        }
    }

private:
    void Run(C_OOE_Ctrl& ctrl, CCurveEdit_2::CForkRun_Data& d) {
        if (d.m_nStep < 0) {
            if (d.m_bPrepare == 1) {
                MY_ASSERT(CCurveEdit_2::Sort_Trig(m_p.m_gcTrig, m_giOrder) == 1);
                m_bPrepared.store(1);
            }
            return;
        }
        if (d.m_nStep > m_nTarget) return;
        const int i = d.m_nCmd;
        switch (d.m_nStep) {
            case 1: {
                CAutoLock<CMyCriticalSection> lock(&m_cs);
                C_Cmd& c = m_p.m_gcCmd[i];
                if (c.m_nState == CCurveEdit_2::STATE_NONE) {
                    c.m_cCmd = c.m_cOrg;
                    if (CCurveEdit_2::PreTreat(m_p.m_gcCmd, i, m_p.m_gcConv) != 1) return Retry(ctrl, d);
                    MY_ASSERT(m_p.Split_SpeedGroup(i) == 1);
                }
                return Queue(i, 2);
            }
            case 2: {
                CAutoLock<CMyCriticalSection> lock(&m_cs);
                if (m_p.m_gcCmd[i].m_nState == CCurveEdit_2::STATE_NONE) return Retry(ctrl, d);
                const int nStart = m_nOutlineEnd;
                int nWork = nStart;
                if (m_p.m_gcCmd[i].m_nState < CCurveEdit_2::STATE_OUTLINE) {
                    // The outline stage is offered every pre-treated command
                    // in order, each as the newest, as the serial driver
                    // does: other workers may have pre-treated beyond i.
                    for (int k = nWork; k < m_p.m_gcCmd.GetSize(); ++k) {
                        if (m_p.m_gcCmd[k].m_nState < CCurveEdit_2::STATE_PRETREAT) break;
                        if (m_p.m_gcCmd[k].m_nState >= CCurveEdit_2::STATE_OUTLINE) continue;
                        if (m_p.CalOutline(m_p.m_gcCmd, k, nWork) != 1) {
                            // An arc that cannot become points has shown its message.
                            m_bFailed.store(1);
                            m_pQueue->Abort(1, 0);
                            return;
                        }
                        if (k >= i && m_p.m_gcCmd[i].m_nState >= CCurveEdit_2::STATE_OUTLINE) break;
                    }
                }
                MY_ASSERT(nWork >= m_nOutlineEnd);
                m_nOutlineEnd = nWork;
                for (int k = nStart; k < nWork; ++k) {
                    MY_ASSERT(CCurveEdit_2::Connect_LineLen(k > 0 ? &m_p.m_gcCmd[k - 1] : nullptr, m_p.m_gcCmd[k]) == 1);
                    Queue(k, 3);
                }
                if (nWork >= m_p.m_gcCmd.GetSize()) return;
                return Queue(nWork == nStart ? i + 1 : nWork, 2);
            }
            case 3: {
                C_Cmd cmd, prev;
                {
                    CAutoLock<CMyCriticalSection> lock(&m_cs);
                    C_Cmd& c = m_p.m_gcCmd[i];
                    if (c.m_nState < CCurveEdit_2::STATE_OUTLINE) return Retry(ctrl, d);
                    if (c.m_nState >= CCurveEdit_2::STATE_INV) return;
                    if (i > 0 && m_p.m_gcCmd[i - 1].m_nState < CCurveEdit_2::STATE_INV) return Retry(ctrl, d);
                    MY_ASSERT(CCurveEdit_2::Connect_LineLen(i > 0 ? &m_p.m_gcCmd[i - 1] : nullptr, c) == 1);
                    cmd = c;
                    if (i > 0) prev = m_p.m_gcCmd[i - 1];
                }
                // The conversions are read only while the tasks run.
                if (m_p.Cal_Inv(i > 0 ? &prev : nullptr, cmd, i) != 1) {
                    m_bFailed.store(1);
                    m_pQueue->Abort(1, 0);
                    return;
                }
                {
                    CAutoLock<CMyCriticalSection> lock(&m_cs);
                    m_p.m_gcCmd[i] = std::move(cmd);
                }
                int prevEnd = m_nInvEnd.load();
                while (prevEnd < i + 1 && !m_nInvEnd.compare_exchange_weak(prevEnd, i + 1)) {}
                return;
            }
            default:
                return;
        }
    }

    void Queue(int i, int s) {
        CCurveEdit_2::CForkRun_Data d;
        d.m_nStep = s;
        d.m_nCmd = i;
        m_pQueue->AppendTask_Prio(d, 7 * i + s, 0, 1, 1);
    }
    void Retry(C_OOE_Ctrl& ctrl, const CCurveEdit_2::CForkRun_Data& d) {
        m_pQueue->AppendTask_Prio(d, 7 * d.m_nCmd + d.m_nStep, ctrl.m_nDelay + 10, 1, 1);
    }

    CCurveEdit_2& m_p;
    const int m_nTarget;
    CMyCriticalSection m_cs;
    int m_nOutlineEnd;            // guarded by m_cs
    std::atomic<int> m_nInvEnd;  // one past the last solved command
};

}  // namespace

int CCurveEdit_2::Cal_All_Info2(int nTarget) {
    MY_ASSERT(nTarget >= STATE_NONE && nTarget <= STATE_EXEC);
    CPooledController held;
    CCache_SpeedOutline_Manager cache;
    cache.m_pController = &held.Get();
    CMyArray<double> gfEndPos, gfCurPos;
    CRunCounters c = ScanRunCounters();
    CParallelRun run(*this, nTarget, c.m_nOutlineEnd, c.m_nInvEnd);
    {
        CForkRun_Queue queue(std::max(1, CurveEdit_Option.m_nForkThreads));
        run.m_pQueue = &queue;
        queue.SetFun(run, CForkRun_Data{}, 0);
        if (nTarget >= STATE_PRETREAT) {
            CForkRun_Data prepare;
            prepare.m_bPrepare = 1;
            queue.AppendTask_Seq(prepare, 0);
            for (int n = 0; n < m_gcCmd.GetSize(); ++n) {
                CForkRun_Data d;
                d.m_nStep = 1;
                d.m_nCmd = n;
                queue.AppendTask_Seq(d, 0);
            }
        }
        queue.WaitFinish();
        if (run.m_bFailed.load()) {
            queue.Abort(0, 1);
            if (run.m_pReport) std::rethrow_exception(run.m_pReport);
            return 0;
        }
    }
    CMyArray<int> giOrder;
    if (run.m_bPrepared.load())
        giOrder = run.m_giOrder;
    else
        MY_ASSERT(Sort_Trig(m_gcTrig, giOrder) == 1);
    c.m_nOutlineEnd = run.OutlineEnd();
    c.m_nInvEnd = run.InvEnd();
    if (nTarget >= STATE_OUTLINE) ConnectStartLengths(c);
    for (int n = 0; n < m_gcCmd.GetSize(); ++n) {
        if (nTarget >= STATE_SPEEDTIME) PlanSpeedTime(n, c, gfEndPos);
        if (nTarget >= STATE_TRIGTIME) {
            int nLast = -1;
            if (Cal_TrigTime2(giOrder, cache, c.m_nNextTrig, c.m_nNextGroup - 1, n, nLast) != 1) return 0;
            c.m_nNextTrig = nLast + 1;
        }
        if (nTarget >= STATE_EXEC) CompileReady(n, giOrder, c, gfCurPos, true);
    }
    CheckRunEnd(nTarget, c);
    return 1;
}
