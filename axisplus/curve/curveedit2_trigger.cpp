// Trigger timing: the trigger order, each trigger's group, arming line time
// and remaining delay on the planned group outlines, the cache of group
// outlines in three outline slots, and the groups ready for the program.
#include <algorithm>
#include <cmath>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/math/smallmath.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr int kCacheEntries = 3;
// Cache entry c lives in controller slot c + 4, so the cache occupies slots 4 to 6, and any
// smaller value in the group table means "not loaded".
constexpr int kFirstCacheSlot = 4;
// How far a trigger may lie before the curve's start and beyond its end.
constexpr double kBeforeStartTol = 1e-6;
constexpr double kBeyondEndTol = 0.001;

double EndLen(const CCurveEdit_2::C_Cmd& c) { return c.m_fStartLen + c.m_fLineLen; }

}  // namespace

// The triggers themselves stay where they are: giOrder receives their indices, sorted through keys
// that hold just the three fields compared.
int CCurveEdit_2::Sort_Trig(const CMyArray<CTrig_Info>& gcTrig, CMyArray<int>& giOrder) {
    CMyArray<CTrig_Info_Sort1> keys;
    keys.SetArraySize(gcTrig.GetSize());
    for (int i = 0; i < gcTrig.GetSize(); ++i) {
        keys[i].m_nRefPoint = gcTrig[i].m_nRefPoint;
        keys[i].m_fPosOffset = gcTrig[i].m_fPosOffset;
        keys[i].m_fTimeOffset = gcTrig[i].m_fTimeOffset;
    }
    giOrder.SetArraySize(0);
    keys.SortIndex(giOrder);
    return 1;
}

// Walks the sorted triggers from position nFirst. nLastTimed is a position in giOrder, not a
// trigger index, and ends the unbroken run of timed triggers. With order {0, 2, 1, 3} and trigger
// 1 still waiting, it becomes 1. A result of 1 also covers an early stop; 0 means a message was
// shown.
int CCurveEdit_2::Cal_TrigTime2(const CMyArray<int>& giOrder, CCache_SpeedOutline_Manager& cCache, int nFirst,
                                int nLastGroup, int nCmdReached, int& nLastTimed) {
    const int n = m_gcCmd.GetSize();
    const int m = m_gcTrig.GetSize();
    MY_ASSERT(giOrder.GetSize() == m);
    nLastTimed = nFirst - 1;
    if (nLastGroup < 0) return 1;
    for (int i = nFirst; i < m; ++i) {
        const int e = giOrder[i];
        MY_ASSERT(e >= 0 && e < m);
        CTrig_Info& trig = m_gcTrig[e];
        if (trig.m_nRefPoint < 0 || trig.m_nRefPoint >= n) {
            CMyStringW text(u"输入的位置指令数量=");
            text << n << u",触发点允许设置的参考点范围是[0," << (n - 1) << u"]," << u"\n\n触发点[" << e
                 << u"]的参考点=" << trig.m_nRefPoint << u",不在以上范围内.";
            ShowCurveMessage(text);
            return 0;
        }
        // The order ascends by reference point, so every later trigger refers to a command not
        // reached either.
        if (nCmdReached < trig.m_nRefPoint) return 1;
        MY_ASSERT(n > 0);
        if (Cal_TrigTime(e, trig, m_gcCmd[0], cCache) != 1) return 0;
        // A trigger left waiting breaks the run, even when a later one gets its time in this pass.
        if (trig.m_nState == 1 && i == nLastTimed + 1) ++nLastTimed;
    }
    return 1;
}

// Finds the group at the trigger's position, turns the line length into run time there, then
// carries the time offset across groups. Returning 1 with state 0 means that the groups planned so
// far do not settle the time, and the call can be repeated.
int CCurveEdit_2::Cal_TrigTime(int nTrig, CTrig_Info& cTrig, C_Cmd& cFirstCmd, CCache_SpeedOutline_Manager& cCache) {
    if (cTrig.m_nState == 1 || cTrig.m_nState == 2) return 1;
    MY_ASSERT(cTrig.m_nState == 0);
    const CMyArray<tSpeed_Group>& G = m_gcSpeedGroup;
    const int n = m_gcCmd.GetSize();
    const int nGroup = G.GetSize();
    // Until the last command has a group, a position or time past the last group may still fall
    // into a later one, so it waits instead of being refused.
    const bool allFormed = nGroup > 0 && G.GetEndData().m_nEndCmd + 1 == n;
    MY_ASSERT(cTrig.m_nRefPoint >= 0 && cTrig.m_nRefPoint < n);
    const C_Cmd& R = m_gcCmd[cTrig.m_nRefPoint];
    // The offset counts from the end of the reference command: on two lines of 10, reference 1
    // with offset -15 gives 20 - 15 = 5, inside the first line.
    const double pos = EndLen(R) + cTrig.m_fPosOffset;

    // The texts of a trigger that is refused.
    auto positionError = [&]() {
        const double Lc = EndLen(m_gcCmd.GetEndData());
        CMyStringW text(u"触发点[");
        text << nTrig << u"]的线长位置 " << pos << u" 不在轨迹线长 " << Lc << u" 范围内 .";
        if (pos > 0) text << u" 超出长度 " << (pos - Lc) << u" .";
        text << u"\n\n触发参考点[" << cTrig.m_nRefPoint << u"]=" << EndLen(R) << u"\n触发参考偏移 = "
             << cTrig.m_fPosOffset;
        ShowCurveMessage(text);
        return 0;
    };
    auto undefinedTime = [&]() {
        CMyStringW text(u"触发点[");
        text << nTrig << u"] 的触发时刻落在等待输入点或轴状态的指令上 , 无法确定触发时间 .";
        ShowCurveMessage(text);
        return 0;
    };

    int gi = R.m_nSpeedGroup;
    if (gi >= nGroup && !allFormed) return 1;
    MY_ASSERT(gi >= 0 && gi < nGroup);

    // The group whose line lengths hold pos.
    for (;;) {
        const tSpeed_Group& g = G[gi];
        const C_Cmd& F = m_gcCmd[g.m_nStartCmd];
        const C_Cmd& L = m_gcCmd[g.m_nEndCmd];
        if (F.m_fStartLen > pos) {
            if (g.m_nStartCmd > 0) {
                --gi;
                continue;
            }
            if (pos - F.m_fStartLen < -kBeforeStartTol) return positionError();
            break;
        }
        // A position on a border stays with the group the search came from: on two lines of 10,
        // reference 0 with offset 0 gives group 0, reference 1 with -10 gives group 1.
        if (pos <= EndLen(L)) break;
        if (gi < nGroup - 1) {
            ++gi;
            continue;
        }
        if (!allFormed) return 1;
        if (pos - EndLen(L) > kBeyondEndTol) return positionError();
        break;
    }
    if (G[gi].m_nState < 1) return 1;

    double base = 0.0;
    {
        const tSpeed_Group& g = G[gi];
        double offset = pos - m_gcCmd[g.m_nStartCmd].m_fStartLen;
        if (g.m_cSpeedOutline.GetLogicalBufferSize() == 0) {
            // A group of single points or a wait without outline has one
            // instant; a position admitted by the tolerances at a distance
            // from it has no time.
            if (offset != 0.0) return undefinedTime();
        } else {
            const int s = Cached_SpeedOutline(cCache, gi, g);
            DEZUvavevUzavurodu& ctl = *cCache.m_pController;
            // The tolerances admit positions just outside the curve; they
            // belong to its first and last instant.
            offset = std::clamp(offset, 0.0, ctl.GetOutLineAllLineTime(s));
            ctl.SetDataList(0, &offset, 1, 1);
            ctl.GetRunTimeFromLineTime(s, 0, 1);
            double* data = nullptr;
            int nDem = 0, nPoint = 0;
            ctl.GetDataList(1, data, nDem, nPoint);
            MY_ASSERT(nDem == 1 && nPoint == 1 && data != nullptr);
            base = data[0];
        }
    }

    // Across groups by run time.
    double t = base + cTrig.m_fTimeOffset;
    // t is relative to the start of group gi. With run times 0.3 and 0.4, t = 0.35 in group 0
    // becomes 0.05 in group 1; a t equal to the run time stays in its group.
    for (;;) {
        if (G[gi].m_nState < 1) return 1;
        if (t < 0) {
            --gi;
            if (gi == -1) break;
            if (!C_Small_Math::IsUsableNumber(G[gi].m_fRunTime)) return undefinedTime();
            t += G[gi].m_fRunTime;
        } else {
            // A run time that is not usable cannot be subtracted, so the time stays in this group;
            // without an outline, the code below then accepts just t = 0.
            if (!C_Small_Math::IsUsableNumber(G[gi].m_fRunTime) || t <= G[gi].m_fRunTime) break;
            t -= G[gi].m_fRunTime;
            ++gi;
            if (gi == nGroup) break;
        }
    }

    if (gi == -1) {
        MY_ASSERT(t < 0);
        cTrig.m_fDelay = t;
        cTrig.m_fWaitLineTime = 0.0;
        // The minimum keeps the earliest start: after -0.25, a trigger at -0.1 changes nothing
        // here.
        cFirstCmd.m_cCmd.m_fDelay = std::min(cFirstCmd.m_cCmd.m_fDelay, t);
    } else if (gi < nGroup) {
        const tSpeed_Group& g = G[gi];
        MY_ASSERT(g.m_nState >= 1);
        if (g.m_cSpeedOutline.GetLogicalBufferSize() == 0) {
            if (t != 0.0) return undefinedTime();
            cTrig.m_fDelay = 0.0;
            cTrig.m_fWaitLineTime = 0.0;
        } else {
            const int s = Cached_SpeedOutline(cCache, gi, g);
            MY_ASSERT(t >= 0 && t <= g.m_fRunTime);
            const double T = ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick();
            MY_ASSERT(T > 0);
            // After a wait for an input or an axis the absolute time is not
            // known; such a group starts on a tick of its own.
            const double absolute = C_Small_Math::IsUsableNumber(g.m_fStartTime) ? g.m_fStartTime + t : t;
            // Splits the time at the tick. With start 0.5, t = 0.0131 and a tick of 0.002, the
            // delay is 0.0011 and w is 0.0131 - 0.0011 - 0.000002 = 0.011998, slightly ahead of
            // the tick.
            cTrig.m_fDelay = std::fmod(absolute, T);
            double w = t - cTrig.m_fDelay - T / 1000;
            if (w < 0) w = 0.0;
            MY_ASSERT(w >= 0 && w <= g.m_fRunTime);
            cTrig.m_fWaitLineTime = cCache.m_pController->GetLineTimeFromRunTime(s, w);
        }
    } else {
        if (!allFormed) return 1;
        cTrig.m_fWaitLineTime = 0.0;
        // Past the end, the delay counts from the end of the last group, and the group number
        // equals the group count.
        cTrig.m_fDelay = t;
    }
    cTrig.m_nGroup = gi;
    // Set last, so each early return above leaves the trigger open for another call.
    cTrig.m_nState = 1;
    return 1;
}

// Two tables mirror each other: group to slot and entry to group. Requests for groups 2, 0, 5, 1
// give slots 4, 5, 6, 5, the last one replacing group 0. A returned slot holds the outline until a
// later call replaces it.
int CCurveEdit_2::Cached_SpeedOutline(CCache_SpeedOutline_Manager& cCache, int nGroup, const tSpeed_Group& cGroup) {
    MY_ASSERT(nGroup >= 0);
    while (cCache.m_giGroupSlot.GetSize() < nGroup + 1) cCache.m_giGroupSlot.Add(-1);
    if (cCache.m_giGroupSlot[nGroup] >= kFirstCacheSlot) return cCache.m_giGroupSlot[nGroup];
    MY_ASSERT(cCache.m_giGroupSlot[nGroup] == -1);
    while (cCache.m_giSlotGroup.GetSize() < kCacheEntries) cCache.m_giSlotGroup.Add(-1);
    // Free entries first, then the smallest group (the lower entry on ties).
    CMyArray<int> held = cCache.m_giSlotGroup;
    CMyArray<int> order;
    held.SortIndex(order);
    const int c = order[0];
    const int evicted = cCache.m_giSlotGroup[c];
    // Without this reset, the replaced group would still be answered with a slot that now holds
    // another outline.
    if (evicted >= 0) cCache.m_giGroupSlot[evicted] = -1;
    cCache.m_giGroupSlot[nGroup] = c + kFirstCacheSlot;
    cCache.m_giSlotGroup[c] = nGroup;
    MY_ASSERT(cCache.m_pController != nullptr);
    MY_ASSERT(cGroup.m_cSpeedOutline.GetLogicalBufferSize() > 0);
    cCache.m_pController->LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(cGroup.m_cSpeedOutline.GetBuffer()),
                                                        c + kFirstCacheSlot);
    return c + kFirstCacheSlot;
}

int CCurveEdit_2::Cal_TrigReady2Exec_Speed(int nCmdReached, int nLastGroup, int& nReadyGroup) const {
    if (nLastGroup < 0) {
        nReadyGroup = nLastGroup;
        return 1;
    }
    const int n = m_gcCmd.GetSize();
    MY_ASSERT(nLastGroup < m_gcSpeedGroup.GetSize());
    // Commands count here when they are both reached and part of a group up to nLastGroup.
    const int c = std::min(nCmdReached, m_gcSpeedGroup[nLastGroup].m_nEndCmd);
    if (c < n - 1) {
        MY_ASSERT(c >= 0);
        // With ten commands of length 5, groups ending at 2, 5, 7 and 9, and c = 7, x is 40 - 10 =
        // 30. The search stops at k = 6, and group 1, ending at 5, is the last one ready.
        const double x = EndLen(m_gcCmd[c]) - CurveEdit_Option.m_fReadyBackLen;
        int k = c;
        while (k > 0) {
            --k;
            if (m_gcCmd[k].m_fStartLen <= x) break;
        }
        nReadyGroup = -1;
        // The search ends at group 1, so group 0 is not reported alone: with k = 3 and group 0
        // ending at 2, the answer stays -1.
        for (int j = nLastGroup; j >= 1; --j)
            if (m_gcSpeedGroup[j].m_nEndCmd <= k) {
                nReadyGroup = j;
                break;
            }
    } else {
        // The whole curve is reached and grouped, so no length is kept back.
        MY_ASSERT(m_gcSpeedGroup.GetSize() == nLastGroup + 1);
        nReadyGroup = nLastGroup;
    }
    return 1;
}
