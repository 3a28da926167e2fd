// Speed and time planning of the speed groups: one S-curve profile per group
// along the joined axis-space outline of its commands, a look-ahead that caps
// a non-zero hand-over at what the next group can take, the run times and
// path velocities written back into the commands, and the wait outlines.
#include <algorithm>
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/motionlib/outline_slot_clear.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The S-curve planner's limit for everything the group does not limit.
constexpr double kNoLimit = 1e9;
// A group line length below it has no extent.
constexpr double kZeroLength = 2.220446049250313e-16;
// Path velocity of a timed wait's outline, in line time per second.
constexpr double kWaitVel = 0.001;

// One row of a data slot, copied out of the slot's storage.
CMyArray<double> ReadRow(DEZUvavevUzavurodu& ctl, int iDataSlot, int nExpected) {
    double* data = nullptr;
    int nDem = 0, nPoint = 0;
    ctl.GetDataList(iDataSlot, data, nDem, nPoint);
    MY_ASSERT(nDem == 1 && nPoint == nExpected && data != nullptr);
    CMyArray<double> out;
    out.SetArraySize(nPoint);
    for (int i = 0; i < nPoint; ++i) out[i] = data[i];
    return out;
}

// Run times of the line times of outline slot iOutLineSlot (data slots 0, 1).
CMyArray<double> RunTimesOf(DEZUvavevUzavurodu& ctl, int iOutLineSlot, CMyArray<double>& lineTimes) {
    ctl.SetDataList(0, lineTimes.GetData(), 1, lineTimes.GetSize());
    ctl.GetRunTimeFromLineTime(iOutLineSlot, 0, 1);
    return ReadRow(ctl, 1, lineTimes.GetSize());
}

void LoadOutline(DEZUvavevUzavurodu& ctl, const CBuffer& outline, int iOutLineSlot) {
    MY_ASSERT(outline.GetLogicalBufferSize() > 0);
    ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(outline.GetBuffer()), iOutLineSlot);
}

// Appends the per-segment path-velocity limits of one command: the segment
// that ends at outline point e (1 .. L[last]) takes V[r] of the largest r
// with L[r] <= e, the command's last segment V[last].
void AppendLimits(const CMyArray<int>& L, const CMyArray<double>& V, CMyArray<double>& limits) {
    const int b = limits.GetSize();
    const int last = L.GetSize() - 1;
    auto growTo = [&limits](int n, double v) {
        while (limits.GetSize() < n) limits.Add(v);
    };
    for (int k = 1; k <= last; ++k) growTo(b + L[k] - 1, V[k - 1]);
    growTo(b + L[last], V[last]);
}

}  // namespace

void CCurveEdit_2::ClearOutLineSlot(DEZUvavevUzavurodu& ctl, int iOutLineSlot) {
    ::ClearOutLineSlot(ctl, iOutLineSlot);
}

int CCurveEdit_2::Cal_Curve_SpeedTime2(int nFirstGroup, int nCmdReached, int& nNextGroup,
                                       CMyArray<double>& gfEndPos) {
    nNextGroup = nFirstGroup;
    MY_ASSERT(nFirstGroup >= 0);
    const int nGroup = m_gcSpeedGroup.GetSize();
    for (int i = nFirstGroup; i < nGroup; ++i) {
        tSpeed_Group& g = m_gcSpeedGroup[i];
        if (nCmdReached < g.m_nEndCmd) return 1;
        MY_ASSERT(g.m_fStartVel >= 0);
        if (g.m_fEndVel > 0) {
            const bool allFormed = m_gcSpeedGroup.GetEndData().m_nEndCmd == m_gcCmd.GetSize() - 1;
            if (!allFormed && i == nGroup - 1) return 1;
            MY_ASSERT(i < nGroup - 1);
            tSpeed_Group& s = m_gcSpeedGroup[i + 1];
            if (nCmdReached < s.m_nEndCmd) return 1;
            MY_ASSERT(g.m_fEndVel == s.m_fStartVel);
            // The next group planned alone to a stop leaves in its start
            // velocity the fastest start from which it can still stop.
            // Its own end velocity comes back on every way out, a report
            // included, so a later run plans it with the one it had.
            struct RestoreEndVel {
                tSpeed_Group& group;
                double kept;
                ~RestoreEndVel() { group.m_fEndVel = kept; }
            };
            int r = 0;
            {
                const RestoreEndVel restore{s, s.m_fEndVel};
                s.m_fEndVel = 0.0;
                CMyArray<double> noChain;
                r = Cal_Curve_SpeedTime(s, noChain);
            }
            if (r != 1) return 0;
            g.m_fEndVel = std::min(g.m_fEndVel, s.m_fStartVel);
            if (g.m_fEndVel < CurveEdit_Option.m_fZeroVel) g.m_fEndVel = 0.0;
            s.m_fStartVel = g.m_fEndVel;
        }
        MY_ASSERT(g.m_fEndVel >= 0);
        g.m_fStartTime = i == 0 ? 0.0 : m_gcSpeedGroup[i - 1].m_fStartTime + m_gcSpeedGroup[i - 1].m_fRunTime;
        if (Cal_Curve_SpeedTime(g, gfEndPos) != 1) return 0;
        for (int c = g.m_nStartCmd; c <= g.m_nEndCmd; ++c) {
            MY_ASSERT(m_gcCmd[c].m_nState == STATE_INV);
            m_gcCmd[c].m_nState = STATE_SPEEDTIME;
        }
        MY_ASSERT(g.m_nState == 0);
        g.m_nState = 1;
        nNextGroup = i + 1;
    }
    return 1;
}

int CCurveEdit_2::Cal_Curve_SpeedTime(tSpeed_Group& g, CMyArray<double>& gfEndPos) {
    MY_ASSERT(g.m_nStartCmd >= 0 && g.m_nStartCmd <= g.m_nEndCmd && g.m_nEndCmd < m_gcCmd.GetSize());
    const C_Cmd& F = m_gcCmd[g.m_nStartCmd];
    if (g.m_nStartCmd == g.m_nEndCmd && F.m_cCmd.m_nAttr > 9) return Cal_Curve_SpeedTime_WaitCmd(g);

    // Given back to the pool on every way out, a report included.
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();

    CMyArray<double> lineTimes;  // per outline point of every command, from the group start
    CMyArray<int> firstEntry;    // per command, its first entry in lineTimes
    CMyArray<double> limits;     // per segment of the joined outline
    for (int n = g.m_nStartCmd; n <= g.m_nEndCmd; ++n) {
        const C_Cmd& c = m_gcCmd[n];
        MY_ASSERT(c.m_giIndexPoint.GetSize() >= 1);
        firstEntry.Add(lineTimes.GetSize());
        for (int p = 0; p < c.m_gfLineTime.GetSize(); ++p)
            lineTimes.Add(c.m_fStartLen + c.m_gfLineTime[p] - F.m_fStartLen);
        if (c.m_giIndexPoint.GetSize() == 1) {
            MY_ASSERT(c.m_cCmd.m_nAttr <= 9);
            continue;
        }
        MY_ASSERT(c.m_cOutline.GetLogicalBufferSize() > 0);
        if (limits.GetSize() == 0) {
            LoadOutline(ctl, c.m_cOutline, 0);
        } else {
            LoadOutline(ctl, c.m_cOutline, 1);
            ctl.CombineOutLine(0, 1, 2);
            ctl.CopyOutLineParameterToOtherOutLineSlot(2, 0);
        }
        const CMyArray<int>& L = c.m_giIndexPoint;
        const CMyArray<double>& V = c.m_cCmd.m_gfSpeed;
        MY_ASSERT(V.GetSize() == L.GetSize());
        MY_ASSERT(L[0] == 0);
        MY_ASSERT(L.GetEndData() == c.m_mAxisPos.GetRowCount() - 1);
        AppendLimits(L, V, limits);
    }

    if (limits.GetSize() == 0) {
        // Single points only: nothing moves, nothing to plan.
        MY_ASSERT(g.m_fEndVel < CurveEdit_Option.m_fZeroVel);
        g.m_cSpeedOutline = CBuffer();
        g.m_fStartVel = 0.0;
        g.m_fRunTime = 0.0;
        for (int n = g.m_nStartCmd; n <= g.m_nEndCmd; ++n) {
            C_Cmd& c = m_gcCmd[n];
            MY_ASSERT(c.m_giIndexPoint.GetSize() == 1);
            c.m_fStartTime = 0.0;
            c.m_gfPointTime.SetArraySize(1);
            c.m_gfPointTime[0] = 0.0;
            c.m_gfPointVel.SetArraySize(1);
            c.m_gfPointVel[0] = 0.0;
        }
        return 1;
    }

    const int nPoint = ctl.GetOutLinePointCount(0);
    MY_ASSERT(nPoint == limits.GetSize() + 1);
    if (limits.GetEndData() == 0.0) {
        // A stop at a last limit of 0: the last segment keeps the speed of
        // the one before, a lone segment of no length any positive speed.
        MY_ASSERT(g.m_fEndVel == 0.0);
        if (nPoint >= 3) {
            limits.GetEndData() = limits[nPoint - 3];
        } else {
            MY_ASSERT(limits.GetSize() == 1);
            const C_Cmd& last = m_gcCmd[g.m_nEndCmd];
            MY_ASSERT(last.m_fStartLen + last.m_gfLineTime.GetEndData() - F.m_fStartLen < kZeroLength);
            limits.GetEndData() = 1.0;
        }
    }
    ctl.SetDataList(0, limits.GetData(), 1, limits.GetSize());

    const int nDem = ctl.GetOutLineDemCount(0);
    C_SpeedParam axis;
    if (m_gcConv.GetSize() == 0) {
        axis = F.m_cCmd.m_cSpeedParam;
    } else {
        MY_ASSERT(m_gcConv.GetSize() == 1);
        const C_Conv& conv = m_gcConv[0];
        MY_ASSERT(conv.m_giVirAxis == F.m_cCmd.m_giAxis);
        MY_ASSERT(conv.m_giPhyAxis.GetSize() == nDem);
        axis = F.m_cCmd.m_cSpeedParam.GetSubAxis(conv.m_giPhyAxis);
    }
    MY_ASSERT(axis.gfAxis_Vel.GetSize() == nDem && axis.gfAxis_Acc.GetSize() == nDem &&
              axis.gfAxis_Jerk.GetSize() == nDem);

    ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
        0, axis.gfAxis_Vel.GetData(), axis.gfAxis_Acc.GetData(), axis.gfAxis_Jerk.GetData(), kNoLimit, kNoLimit,
        kNoLimit, kNoLimit, kNoLimit, -1, -1, -1, 0, -1, -1, 1, std::min(limits[0], g.m_fStartVel),
        std::min(limits.GetEndData(), g.m_fEndVel), 1);
    SaveOutLineSlotToBuffer(ctl, 0, g.m_cSpeedOutline);

    const CMyArray<double> runTimes = RunTimesOf(ctl, 0, lineTimes);
    ctl.GetMovementParameterFromTime(0, 1, 4, 5, 6, 2, 7, 8, 9, 10);
    const CMyArray<double> vels = ReadRow(ctl, 2, lineTimes.GetSize());

    for (int n = g.m_nStartCmd; n <= g.m_nEndCmd; ++n) {
        C_Cmd& c = m_gcCmd[n];
        const int s = firstEntry[n - g.m_nStartCmd];
        const int cnt = c.m_gfLineTime.GetSize();
        c.m_gfPointTime.SetArraySize(cnt);
        c.m_gfPointVel.SetArraySize(cnt);
        for (int k = 0; k < cnt; ++k) {
            c.m_gfPointTime[k] = runTimes[s + k];
            c.m_gfPointVel[k] = vels[s + k];
        }
        c.m_fStartTime = cnt > 0 ? c.m_gfPointTime[0] : 0.0;
        for (int k = 0; k < cnt; ++k) c.m_gfPointTime[k] -= c.m_fStartTime;
    }
    g.m_fStartVel = vels[0];
    g.m_fRunTime = runTimes.GetEndData();

    double pos[32];
    int nPosDem = nDem;
    if (gfEndPos.GetSize() > 0) {
        ctl.GetPositionFromLineTime(0, 0.0, pos, nPosDem);
        MY_ASSERT(gfEndPos.GetSize() == nDem);
        for (int k = 0; k < nPosDem; ++k)
            MY_ASSERT(std::fabs(gfEndPos[k] - pos[k]) <= CurveEdit_Option.m_fPosEps,
                      u"speed group does not start where the previous one ended");
    }
    nPosDem = nDem;
    ctl.GetPositionFromLineTime(0, ctl.GetOutLineAllLineTime(0), pos, nPosDem);
    gfEndPos.SetArraySize(nPosDem);
    for (int k = 0; k < nPosDem; ++k) gfEndPos[k] = pos[k];
    return 1;
}

int CCurveEdit_2::Cal_Curve_SpeedTime_WaitCmd(tSpeed_Group& g) {
    MY_ASSERT(g.m_nStartCmd >= 0 && g.m_nStartCmd == g.m_nEndCmd && g.m_nEndCmd < m_gcCmd.GetSize());
    C_Cmd& W = m_gcCmd[g.m_nStartCmd];
    MY_ASSERT(W.m_cCmd.m_nAttr >= 10);
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    g.m_fStartVel = 0.0;
    MY_ASSERT(g.m_fEndVel == 0.0);
    const int nRow = W.m_cCmd.m_mPos.GetRowCount();
    MY_ASSERT(nRow <= 1);
    W.m_fStartTime = 0.0;
    W.m_gfPointVel.SetArraySize(nRow);
    W.m_gfPointVel.Fill(0.0);
    const double T = W.m_cCmd.m_fDelay;
    if (W.m_cCmd.m_nAttr == 10 && T != 0.0) {
        // Four equal points over a line time of T * 0.001, run at 0.001 per
        // second: the axes stand still for T seconds.
        MY_ASSERT(W.m_mAxisPos.GetRowCount() >= 1);
        const int nDem = W.m_mAxisPos.GetColCount();
        CMyMatx points;
        points.CreateMatrix(4, nDem);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < nDem; ++k) points(r, k) = W.m_mAxisPos(0, k);
        CMyArray<double> lineTimes;
        lineTimes.Add(0.0);
        lineTimes.Add(T * kWaitVel / 3);
        lineTimes.Add(2 * T * kWaitVel / 3);
        lineTimes.Add(T * kWaitVel);
        ClearOutLineSlot(ctl, 0);
        GetOutLineParameterFromPointsAndSectionTimes(ctl, 0, points, lineTimes);
        double limits[3] = {kWaitVel, kWaitVel, kWaitVel};
        ctl.SetDataList(0, limits, 1, 3);
        CMyArray<double> axisLimits;
        axisLimits.SetArraySize(W.m_cAxisSpeedParam.giAxis.GetSize());
        axisLimits.Fill(kNoLimit);
        ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
            0, axisLimits.GetData(), axisLimits.GetData(), axisLimits.GetData(), kNoLimit, kNoLimit, kNoLimit,
            kNoLimit, kNoLimit, -1, -1, -1, 0, -1, -1, 1, 0.0, 0.0, 1);
        const CMyArray<double> runTimes = RunTimesOf(ctl, 0, lineTimes);
        MY_ASSERT(std::fabs(runTimes.GetEndData() - T) <= 1e-5, u"wait outline does not take the wait time");
        SaveOutLineSlotToBuffer(ctl, 0, g.m_cSpeedOutline);
        W.m_cOutline = g.m_cSpeedOutline;
        W.m_gfPointTime.SetArraySize(1);
        W.m_gfPointTime[0] = runTimes.GetEndData();
        g.m_fRunTime = runTimes.GetEndData();
        return 1;
    }
    g.m_cSpeedOutline = CBuffer();
    W.m_gfPointTime = W.m_gfPointVel;
    // A wait for an input or an axis lasts as long as the machine needs.
    g.m_fRunTime = W.m_cCmd.m_nAttr == 10 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    return 1;
}
