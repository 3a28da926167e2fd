// Trigger times of one speed group: the group's duration, the run time at
// every command's end, and per trigger its absolute time, its line position,
// the line position at which the trigger thread arms it and the delay of its
// action after that tick. Positions become times in chunks of consecutive
// triggers on parallel workers, each on a calculation controller of its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"

std::atomic<int> g_nCurveEdit_ForceOneTask{0};

double CurveEdit_SecPerTick() { return ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick(); }

namespace {

using CTrig_Info = CCurve_Edit::CTrig_Info;

// The run times of the line times in the group outline of slot 0 (data
// slots 1 and 2 of ctl).
void RunTimes(DEZUvavevUzavurodu& ctl, CMyArray<double>& lineTimes, CMyArray<double>& runTimes) {
    const int n = lineTimes.GetSize();
    runTimes.SetArraySize(0);
    if (n == 0) return;
    ctl.SetDataList(1, lineTimes.GetData(), 1, n);
    ctl.GetRunTimeFromLineTime(0, 1, 2);
    double* data = nullptr;
    int nDem = 0, nPoint = 0;
    ctl.GetDataList(2, data, nDem, nPoint);
    MY_ASSERT(nDem == 1 && nPoint == n && data != nullptr);
    runTimes.SetArraySize(n);
    for (int i = 0; i < n; ++i) runTimes[i] = data[i];
}

// The run time o = r + the time offset kept inside [0, T]; the surplus goes
// to over (positive beyond the end, negative before the start).
double ClampRunTime(double o, double T, double& over) {
    over = 0.0;
    if (o > T) {
        over = o - T;
        return T;
    }
    if (o < 0) {
        over = o;
        return 0.0;
    }
    return o;
}

}  // namespace

int CCurve_Edit::Cal_Trig_Time(tSpeed_Data& group) {
    const int nCmd = m_gcCmd.GetSize();
    const int nTrig = m_gcTrig.GetSize();
    const int iFirst = group.iFirst_Trig, iLast = group.iLast_Trig;
    for (int t = iFirst; t <= iLast; ++t) {
        MY_ASSERT(t >= 0 && t < nTrig);
        MY_ASSERT(m_gcTrig[t].nRef_Point >= 0 && m_gcTrig[t].nRef_Point < nCmd);
    }
    if (group.cOutline_Buf.GetLogicalBufferSize() == 0) {
        // No motion in this group: everything happens at its start, so the
        // formulas below with L = 0 and T = 0 give every trigger the group's
        // start time and its whole time offset as the action delay.
        group.fDuration = 0.0;
        for (int i = group.iFirst_Cmd; i <= group.iLast_Cmd; ++i) {
            MY_ASSERT(i >= 0 && i < nCmd);
            m_gcCmd[i].fEnd_RunTime = 0.0;
        }
        for (int t = iFirst; t <= iLast; ++t) {
            CTrig_Info& tr = m_gcTrig[t];
            double over = 0.0;
            ClampRunTime(tr.fTime_Offset, 0.0, over);
            tr.fTrig_LineTime = 0.0;
            tr.fArm_LineTime = 0.0;
            tr.fTrig_Time = group.fStart_Time;
            tr.fTick_Delay = over;
        }
    } else {
        double L = 0.0, T = 0.0;
        {
            CPooledController held;
            DEZUvavevUzavurodu& ctl = held.Get();
            ctl.LoadOutLineSlotDataFromBuffer(group.cOutline_Buf.GetBuffer(), 0);
            L = ctl.GetOutLineAllLineTime(0);
            CMyArray<double> whole, wholeRun;
            whole.Add(L);
            RunTimes(ctl, whole, wholeRun);
            T = wholeRun[0];
            group.fDuration = T;
            CMyArray<double> ends, endRuns;
            for (int i = group.iFirst_Cmd; i <= group.iLast_Cmd; ++i) {
                MY_ASSERT(i >= 0 && i < nCmd);
                MY_ASSERT(m_gcCmd[i].fEnd_LineTime >= 0);
                ends.Add(m_gcCmd[i].fEnd_LineTime - group.fStart_LineTime);
            }
            RunTimes(ctl, ends, endRuns);
            for (int i = group.iFirst_Cmd; i <= group.iLast_Cmd; ++i)
                m_gcCmd[i].fEnd_RunTime = endRuns[i - group.iFirst_Cmd];
        }
        MY_ASSERT(L > 0);
        MY_ASSERT(T > 0);
        const double tick = CurveEdit_SecPerTick();
        MY_ASSERT(tick > 0);

        const int d = iLast - iFirst;
        int tasks = m_nFork_ThreadCount < 1 ? 1 : m_nFork_ThreadCount;
        if (d < 10 || g_nCurveEdit_ForceOneTask.load() == 1) tasks = 1;
        const int chunk = d / tasks + 1;
        std::atomic<int> error{0};
        const bool bQuiet = CurveEdit_TestMode.load() == 1;
        auto task = [&](int a, C_OOE_Ctrl& ctrl) {
            const int first = a * chunk + iFirst;
            const int last = std::min(first + chunk - 1, iLast);
            if (last < first) return;
            CPooledController held;
            DEZUvavevUzavurodu& ctl = held.Get();
            ctl.LoadOutLineSlotDataFromBuffer(group.cOutline_Buf.GetBuffer(), 0);
            CMyArray<double> pos, run;
            for (int t = first; t <= last; ++t) {
                const CTrig_Info& tr = m_gcTrig[t];
                const double ref = m_gcCmd[tr.nRef_Point].fEnd_LineTime - group.fStart_LineTime;
                double p = ref + tr.fPos_Offset;
                if (p < -1e-6 || p > L + 0.001) {
                    int expected = 0;
                    if (error.compare_exchange_strong(expected, 1) && !bQuiet) {
                        CMyStringW text(u"触发点[");
                        text << t << u"]的线长位置 " << p << u"不在轨迹线长 " << L << u" 范围内 ."
                             << u"\n\n触发参考点[" << tr.nRef_Point << u"]=" << ref << u"\n触发参考偏移 = "
                             << tr.fPos_Offset;
                        CurveEdit_ShowMessageBox(text);
                    }
                    error.store(1);
                    ctrl.m_bStop = 1;
                    return;
                }
                pos.Add(std::clamp(p, 0.0, L));
            }
            RunTimes(ctl, pos, run);
            for (int t = first; t <= last; ++t) {
                CTrig_Info& tr = m_gcTrig[t];
                double over = 0.0;
                const double r = ClampRunTime(run[t - first] + tr.fTime_Offset, T, over);
                tr.fTrig_LineTime = ctl.GetLineTimeFromRunTime(0, r);
                tr.fTrig_Time = r + group.fStart_Time;
                const double rest = std::fmod(r, tick);
                const double arm = std::clamp(r - rest - tick / 2, 0.0, T);
                tr.fArm_LineTime = ctl.GetLineTimeFromRunTime(0, arm);
                tr.fTick_Delay = rest + over;
            }
        };
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, tasks - 1, static_cast<double>(tasks), task);
        if (error.load() == 1) return 0;
    }

    for (int t = iFirst; t <= iLast; ++t) MY_ASSERT(CurveEdit_IsValidValue(m_gcTrig[t].fTrig_Time));
    if (iLast > iFirst) {
        // Arming order; equal records keep their order. The keys are sorted
        // by index and the records moved once, in place of sorting records.
        const int n = iLast - iFirst + 1;
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        const CTrig_Info* base = m_gcTrig.GetData() + iFirst;
        std::stable_sort(order.begin(), order.end(), [base](int ia, int ib) {
            const CTrig_Info &a = base[ia], &b = base[ib];
            if (a.fTrig_LineTime != b.fTrig_LineTime) return a.fTrig_LineTime < b.fTrig_LineTime;
            if (a.fArm_LineTime != b.fArm_LineTime) return a.fArm_LineTime < b.fArm_LineTime;
            return a.fTick_Delay < b.fTick_Delay;
        });
        int first = 0;
        while (first < n && order[first] == first) ++first;
        if (first < n) {
            std::vector<CTrig_Info> moved;
            moved.reserve(n - first);
            for (int i = first; i < n; ++i) moved.push_back(base[order[i]]);
            for (int i = first; i < n; ++i) m_gcTrig[iFirst + i] = moved[i - first];
        }
    }
    return 1;
}

double CCurve_Edit::Get_Trig_TimePos(int nRef_Cmd, double fPos_Offset, double fTime_Offset) {
    if (Cal_All_Info(0) != 1) return std::numeric_limits<double>::quiet_NaN();
    for (int t = 0; t < m_gcTrig.GetSize(); ++t) {
        const CTrig_Info& tr = m_gcTrig[t];
        if (tr.nRef_Point != nRef_Cmd || tr.fPos_Offset != fPos_Offset || tr.fTime_Offset != fTime_Offset) continue;
        MY_ASSERT(CurveEdit_IsValidValue(tr.fTrig_Time));
        return tr.fTrig_Time;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
