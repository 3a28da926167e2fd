// Curve planner 2 speed planning and trigger timing, each beside the math
// pack doing the same core work directly in the same run:
// - 20 speed groups of 150 outline points (three joined lines each), against
//   loading the same joined outlines, planning them and reading their run times;
// - 10,000 triggers over 100 planned groups, against 10,000 run-time queries
//   on the group outlines loaded once each.
#include <benchmark/benchmark.h>

#include "axisplus/api/tickcache.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "mathpack/maxaxiscount.h"
#include "bench/bench_support.h"

namespace {

using Cmd = CCurveEdit_2::C_Cmd;

// Outline queries need the process's axis count (a connection sets it).
void Offline() {
    // Both values are process-wide. The static initialisers of Groups20 and Triggers call this
    // before building anything, and each benchmark fetches its base from one of them before it
    // uses a controller.
    SetMaxAxisCount(32);
    SetKeptSecondsPerTick(0.002);
}

// A line of one axis from `from` by `length`, nPts outline points, in state 3.
Cmd Line(double from, double length, int nPts) {
    Cmd c;
    c.m_cCmd.m_nAttr = 0;
    c.m_cCmd.m_giAxis.Add(0);
    c.m_cCmd.m_giCombineVel.Add(1);
    c.m_cCmd.m_gfSpeed.Add(40);
    c.m_cCmd.m_gfSpeed.Add(40);
    c.m_cCmd.m_cSpeedParam.giAxis.Add(0);
    c.m_cCmd.m_cSpeedParam.gfAxis_Vel.Add(100);
    c.m_cCmd.m_cSpeedParam.gfAxis_Acc.Add(1000);
    c.m_cCmd.m_cSpeedParam.gfAxis_Jerk.Add(10000);
    c.m_mOutline.CreateMatrix(nPts, 1);
    for (int i = 0; i < nPts; ++i) {
        // Dividing by nPts - 1 puts the last point exactly on the end, and needs nPts of at least
        // 2. Line(10, 10, 51) steps by 0.2, from 10 to 20.
        c.m_mOutline(i, 0) = from + length * i / (nPts - 1);
        // Despite the name this holds the distance from the start of this line, 0 to length, not a
        // time.
        c.m_gfLineTime.Add(length * i / (nPts - 1));
    }
    // Row indices of the first and last outline point.
    c.m_giPointOffset.Add(0);
    c.m_giPointOffset.Add(nPts - 1);
    c.m_fLineLen = length;
    CMyArray<CCurveEdit_2::C_Conv> none;
    // Works on c, so it comes after the outline, the distances and the length are filled in. The
    // conversion list is empty.
    CCurveEdit_2::Cal_Inv_Cmd(0, c, CMyArray<double>(), none);
    // Set by hand, because the earlier planning stages are not run on these commands.
    c.m_nState = CCurveEdit_2::STATE_INV;
    return c;
}

// nGroups rest-to-rest groups of nCmd lines of nPts points each.
CCurveEdit_2 Curve(int nGroups, int nCmd, int nPts) {
    CCurveEdit_2 p;
    // Runs on across groups, so the lines join end to end. In Curve(20, 3, 51), group 1 holds
    // commands 3 to 5 and starts at 30.
    double at = 0;
    for (int g = 0; g < nGroups; ++g) {
        CCurveEdit_2::tSpeed_Group grp;
        grp.m_nStartCmd = p.m_gcCmd.GetSize();
        for (int k = 0; k < nCmd; ++k) {
            Cmd c = Line(at, 10.0, nPts);
            c.m_fStartLen = at;
            c.m_nSpeedGroup = g;
            at += 10.0;
            p.m_gcCmd.Add(c);
        }
        // The end index is inclusive.
        grp.m_nEndCmd = p.m_gcCmd.GetSize() - 1;
        grp.m_fStartVel = 0;
        grp.m_fEndVel = 0;
        p.m_gcSpeedGroup.Add(grp);
    }
    return p;
}

// Plans the whole command range in one call and returns the group index it reached, which equals
// the group count when nothing is left over.
int PlanAll(CCurveEdit_2& p) {
    int next = 0;
    CMyArray<double> chain;
    p.Cal_Curve_SpeedTime2(0, p.m_gcCmd.GetSize() - 1, next, chain);
    return next;
}

// 20 groups of three lines of 51 points: 151 outline points per group.
const CCurveEdit_2& Groups20() {
    static const CCurveEdit_2 p = [] {
        Offline();
        return Curve(20, 3, 51);
    }();
    return p;
}

void BM_Curve2_PlanGroups(benchmark::State& state) {
    const CCurveEdit_2& base = Groups20();
    for (auto _ : state) {
        state.PauseTiming();
        CCurveEdit_2 p = base;
        state.ResumeTiming();
        const int next = PlanAll(p);
        // Checking and teardown stay off the clock. What the inner object takes over from p is
        // destroyed at the end of its block, before timing resumes.
        state.PauseTiming();
        if (next != base.m_gcSpeedGroup.GetSize()) state.SkipWithError("groups left unplanned");
        { CCurveEdit_2 gone = std::move(p); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Curve2_PlanGroups)->Unit(benchmark::kMillisecond);

// Peer: the same joined outlines loaded, planned with the same limits and
// their point run times read.
void BM_Peer_PlanJoinedOutlines(benchmark::State& state) {
    const CCurveEdit_2& base = Groups20();
    DEZUvavevUzavurodu ctl;
    CMyArray<CBuffer> joined;
    CMyArray<CMyArray<double>> lineTimes;
    for (int g = 0; g < base.m_gcSpeedGroup.GetSize(); ++g) {
        const auto& grp = base.m_gcSpeedGroup[g];
        CMyArray<double> times;
        for (int n = grp.m_nStartCmd; n <= grp.m_nEndCmd; ++n) {
            const Cmd& c = base.m_gcCmd[n];
            // The first line of a group goes to slot 0, each later one to slot 1.
            ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(c.m_cOutline.GetBuffer()),
                                              n == grp.m_nStartCmd ? 0 : 1);
            if (n > grp.m_nStartCmd) {
                // Joins slots 0 and 1 into slot 2 and copies the result back, so slot 0 keeps
                // growing until it holds the whole group.
                ctl.CombineOutLine(0, 1, 2);
                ctl.CopyOutLineParameterToOtherOutLineSlot(2, 0);
            }
            // Turns distances within a line into distances from the group start. In group 1,
            // command 4 starts at 40 and the group at 30, so its values run from 10 to 20. Each
            // joint is listed twice, giving 3 * 51 = 153 values.
            for (int k = 0; k < c.m_gfLineTime.GetSize(); ++k)
                times.Add(c.m_fStartLen + c.m_gfLineTime[k] - base.m_gcCmd[grp.m_nStartCmd].m_fStartLen);
        }
        CBuffer b;
        SaveOutLineSlotToBuffer(ctl, 0, b);
        joined.Add(b);
        lineTimes.Add(times);
    }
    CMyArray<double> limits;
    // One limit per outline segment: 3 lines of 50. The number is tied to the sizes used in
    // Groups20.
    for (int i = 0; i < 150; ++i) limits.Add(40);
    double vel = 100, acc = 1000, jerk = 10000;
    for (auto _ : state) {
        double sum = 0;
        for (int g = 0; g < joined.GetSize(); ++g) {
            // Puts the unplanned outline back into slot 0 on every pass.
            ctl.LoadOutLineSlotDataFromBuffer(joined[g].GetBuffer(), 0);
            ctl.SetDataList(0, limits.GetData(), 1, limits.GetSize());
            ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, &vel, &acc, &jerk, 1e9, 1e9, 1e9, 1e9, 1e9,
                                                                        -1, -1, -1, 0, -1, -1, 1, 0, 0, 1);
            // List 0 held the speed limits for planning and is now reused for the query positions,
            // so this must come after the planning call.
            ctl.SetDataList(0, lineTimes[g].GetData(), 1, lineTimes[g].GetSize());
            ctl.GetRunTimeFromLineTime(0, 0, 1);
            double* data = nullptr;
            int nDem = 0, nPoint = 0;
            ctl.GetDataList(1, data, nDem, nPoint);
            // The last position is the group's end, so its entry is the run time of the whole
            // group.
            sum += data[nPoint - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Peer_PlanJoinedOutlines)->Unit(benchmark::kMillisecond);

// 100 planned groups of one line of 11 points, 100 triggers in each.
constexpr int kTrigGroups = 100;
constexpr int kTrigPerGroup = 100;

const CCurveEdit_2& Triggers() {
    static const CCurveEdit_2 p = [] {
        Offline();
        // With one line per group, group g is also command g, which is why g serves as the
        // reference point below.
        CCurveEdit_2 q = Curve(kTrigGroups, 1, 11);
        PlanAll(q);
        for (int g = 0; g < kTrigGroups; ++g)
            for (int k = 0; k < kTrigPerGroup; ++k) {
                CCurveEdit_2::CTrig_Info t;
                t.m_nRefPoint = g;
                // Offsets run from -10 to -0.1. Counted back from the end of a 10-long line, k =
                // 25 gives -7.5, which is 2.5 from its start, the position the peer queries for
                // the same k.
                t.m_fPosOffset = -10.0 + 10.0 * k / kTrigPerGroup;
                q.m_gcTrig.Add(t);
            }
        return q;
    }();
    return p;
}

void BM_Curve2_TimeTriggers(benchmark::State& state) {
    const CCurveEdit_2& base = Triggers();
    CMyArray<int> order;
    // Sorted once, off the clock. The indices hold for every copy, since a copy has the same
    // triggers.
    CCurveEdit_2::Sort_Trig(base.m_gcTrig, order);
    DEZUvavevUzavurodu ctl;
    for (auto _ : state) {
        state.PauseTiming();
        CCurveEdit_2 p = base;
        // A new cache per pass, so no pass profits from outlines cached by the one before; the
        // controller itself is shared.
        CCurveEdit_2::CCache_SpeedOutline_Manager cache;
        cache.m_pController = &ctl;
        // Starts before the first trigger; a complete pass leaves it at 9,999.
        int last = -1;
        state.ResumeTiming();
        const int r = p.Cal_TrigTime2(order, cache, 0, kTrigGroups - 1, kTrigGroups - 1, last);
        state.PauseTiming();
        if (r != 1 || last != p.m_gcTrig.GetSize() - 1) state.SkipWithError("triggers left untimed");
        { CCurveEdit_2 gone = std::move(p); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Curve2_TimeTriggers)->Unit(benchmark::kMillisecond);

// Peer: 10,000 run-time queries, each group outline loaded once.
void BM_Peer_RunTimeQueries(benchmark::State& state) {
    const CCurveEdit_2& base = Triggers();
    DEZUvavevUzavurodu ctl;
    for (auto _ : state) {
        double sum = 0;
        for (int g = 0; g < kTrigGroups; ++g) {
            ctl.LoadOutLineSlotDataFromBuffer(
                const_cast<unsigned char*>(base.m_gcSpeedGroup[g].m_cSpeedOutline.GetBuffer()), 4);
            for (int k = 0; k < kTrigPerGroup; ++k) {
                double lt = 10.0 * k / kTrigPerGroup;
                // A list of one position, so the answer is read from data[0] below.
                ctl.SetDataList(0, &lt, 1, 1);
                ctl.GetRunTimeFromLineTime(4, 0, 1);
                double* data = nullptr;
                int nDem = 0, nPoint = 0;
                ctl.GetDataList(1, data, nDem, nPoint);
                sum += data[0];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Peer_RunTimeQueries)->Unit(benchmark::kMillisecond);

}  // namespace
