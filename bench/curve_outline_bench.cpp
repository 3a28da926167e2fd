// The curve editor's outline stage (Cal_Curve_Outline, to level 2) beside
// the outline services it stands on, called directly on the same point
// lists (the peer: the planner's own share of the time).
//   Lines: 10,000 three-axis lines.
//   FreePoints: 5,000 single free-curve points (planned in runs of 150).
//   Arcs: 200 arcs by centre (the peer gets the rewritten point lists).
//   Inverse: 500 lines through an inverse-kinematics record of chain B; the
//     peer adds ConvertSpaceCoordinatesToAxisPos of each outline.
// Each curve is copied and pre-treated outside the timing. The counter
// ms_per_1000 is milliseconds of CPU time per 1,000 commands (printed with
// the suffix "s" of an inverted rate).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/mathtool_oncontroller.h"

namespace {

using C_Cmd = CCurve_Edit::C_Cmd;
using PointList = CMyArray<CMyArray<double>>;

CMyArray<int> Ints(std::initializer_list<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

CMyArray<double> Doubles(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

void SetAxes(CCurve_Edit& e, const CMyArray<int>& ids) {
    const int n = ids.GetSize();
    std::vector<double> v(n, 100.0), a(n, 1000.0), j(n, 10000.0);
    std::vector<int> comb(n, 1);
    e.Set_Curve_Param(0, 0.0, n, ids.GetData(), v.data(), a.data(), j.data(), comb.data());
}

// Equal section and end speeds (no transition section), a stop at the end.
std::unique_ptr<CCurve_Edit> Lines(int n) {
    auto e = std::make_unique<CCurve_Edit>();
    const CMyArray<int> xyz = Ints({0, 1, 2});
    SetAxes(*e, xyz);
    int index = 0;
    for (int i = 0; i < n; ++i)
        e->Append_Line_Pos(xyz, Doubles({double(i), std::sin(0.1 * i), 0.5 * (i % 3)}), 10, i == n - 1 ? 0 : 10,
                           0, index);
    return e;
}

std::unique_ptr<CCurve_Edit> FreePoints(int n) {
    auto e = std::make_unique<CCurve_Edit>();
    const CMyArray<int> xyz = Ints({0, 1, 2});
    SetAxes(*e, xyz);
    int index = 0;
    e->Append_Line_Pos(xyz, Doubles({0, 0, 0}), 10, 10, 0, index);
    for (int i = 1; i <= n; ++i)
        e->Append_FreeCurve_Pos(xyz, Doubles({0.1 * i, std::sin(0.05 * i), 0.01 * i}), 10, i == n ? 0 : 10, 0, index);
    return e;
}

std::unique_ptr<CCurve_Edit> Arcs(int n) {
    auto e = std::make_unique<CCurve_Edit>();
    const CMyArray<int> xyz = Ints({0, 1, 2});
    SetAxes(*e, xyz);
    int index = 0;
    e->Append_Line_Pos(xyz, Doubles({0, 0, 0}), 10, 10, 0, index);
    for (int i = 0; i < n; ++i) {
        // Half circles of radius 1 along x, alternating sides.
        const double x0 = 2.0 * i;
        e->Append_Arc_Center(Ints({0, 1}), Doubles({x0 + 1, 0}), Doubles({x0 + 2, 0}), i % 2, 0, 10,
                             i == n - 1 ? 0 : 10, 0, index);
    }
    return e;
}

CCurve_Edit::C_Conv InvConv() {
    CCurve_Edit::C_Conv c;
    c.nConfig = 1;
    c.giVirtual_Axis = Ints({100, 101, 102, 103, 104, 105});
    c.giPhysical_Axis = Ints({0, 1, 2, 3, 4});
    c.gfPhy_Ratio = Doubles({1, 2, 1, 1, 1});
    c.gfPhy_Offset = Doubles({0, 5, 0, 0, 0});
    c.cConv_Org = coordconv_fixture::ChainB();
    c.cConv = c.cConv_Org;
    c.InitOrder();
    return c;
}

std::unique_ptr<CCurve_Edit> InverseLines(int n) {
    auto e = std::make_unique<CCurve_Edit>();
    SetAxes(*e, Ints({0, 1, 2, 3, 4}));
    e->m_gcInv_Conv.Add(InvConv());
    CCurve_Edit::C_Conv conv = InvConv();
    const CMyArray<int> vir = conv.giVirtual_Axis;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        CMyArray<CMyVector<3>> vectors;
        CMyPoint<3> point;
        conv.Axis2Coord(Doubles({0.2 * i, 5 + std::sin(0.1 * i), 0.1 * (i % 5), 0.1 + 0.01 * (i % 7), 0.05}), vectors,
                        point);
        e->Append_Line_Pos(vir,
                           Doubles({vectors[0][0], vectors[0][1], vectors[0][2], point[0], point[1], point[2]}), 10,
                           i == n - 1 ? 0 : 10, 0, index);
    }
    return e;
}

void PlannerRun(benchmark::State& state, const CCurve_Edit& source) {
    const int n = source.Get_Cmd_Count();
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<CCurve_Edit>(source);
        e->PreTreat();
        state.ResumeTiming();
        if (e->Cal_Curve_Outline() != 1) state.SkipWithError("planning failed");
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    // 1,000 commands per 1000 / n iterations: seconds per command times 1e6.
    state.counters["ms_per_1000"] = benchmark::Counter(
        n / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The point lists the planner hands the outline services: every command's
// points after pre-treatment and arc rewriting, the runs of free-curve
// points joined, one list per outline.
std::vector<PointList> OutlineLists(const CCurve_Edit& source) {
    CCurve_Edit e(source);
    e.PreTreat();
    e.Cal_Curve_Outline();
    std::vector<PointList> lists;
    PointList run;
    for (int j = 0; j < e.m_gcCmd.GetSize(); ++j) {
        const C_Cmd& c = e.m_gcCmd[j];
        if (c.nAttr == C_Cmd::kFreeCurvePos && c.gcCmd_Pos.GetSize() == 2) {
            if (run.GetSize() == 0) run.Add(c.gcCmd_Pos[0]);
            run.Add(c.gcCmd_Pos[1]);
            continue;
        }
        if (run.GetSize() > 0) {
            run.Add(c.gcCmd_Pos.GetEndData());
            lists.push_back(run);
            run.SetArraySize(0);
            continue;
        }
        if (c.gcCmd_Pos.GetSize() >= 2) lists.push_back(c.gcCmd_Pos);
    }
    return lists;
}

void DirectRun(benchmark::State& state, const CCurve_Edit& source, bool bInverse) {
    const std::vector<PointList> lists = OutlineLists(source);
    const int n = source.Get_Cmd_Count();
    const int dim = lists[0][0].GetSize();
    std::vector<int> flags(dim, 1);
    DEZUvavevUzavurodu ctl;
    DEZUvavevUzavurodu solver;
    CCurve_Edit::C_Conv conv = InvConv();
    if (bInverse) CCurve_Edit::Set_Inv_Conv2Controller(solver, conv);
    for (auto _ : state) {
        // The planner's start for a record without initial positions: every
        // axis at 0 in user units, in unit form; then each outline starts
        // where the one before it ended.
        CMyArray<double> start = conv.UserAxisPos2Unit(Doubles({0, 0, 0, 0, 0}), 1);
        for (const PointList& pts : lists) {
            CMyArray<double> flat;
            C_MathTool_OnController::Conv_2d_1d(pts, flat);
            ctl.SetPositionPoints(0, flat.GetData(), dim, pts.GetSize());
            ctl.ReduceClosePoint(0, 1, 0, flags.data());
            ctl.GetOutLineParameterFromPoints(1, flags.data(), 0);
            double *pDir = nullptr, *pPos = nullptr, *pTime = nullptr;
            int nDem = 0, nCount = 0;
            ctl.GetOutLineInformation(1, 0, 0.01, pDir, pPos, pTime, nDem, nCount, 0);
            benchmark::DoNotOptimize(pPos);
            if (bInverse) {
                solver.SetPositionPoints(0, pPos, nDem, nCount);
                WCHAR* err = nullptr;
                if (solver.ConvertSpaceCoordinatesToAxisPos(0, 0, 1, start.GetData(), &err, 0) != 1)
                    state.SkipWithError("unreachable");
                double* pAxes = nullptr;
                int nAxes = 0, nRows = 0;
                solver.GetPositionPoints(1, pAxes, nAxes, nRows);
                for (int k = 0; k < nAxes && k < start.GetSize(); ++k) start[k] = pAxes[(nRows - 1) * nAxes + k];
            }
        }
    }
    state.counters["ms_per_1000"] = benchmark::Counter(
        n / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const CCurve_Edit& LinesCurve() {
    static const std::unique_ptr<CCurve_Edit> e = Lines(10000);
    return *e;
}
const CCurve_Edit& FreePointsCurve() {
    static const std::unique_ptr<CCurve_Edit> e = FreePoints(5000);
    return *e;
}
const CCurve_Edit& ArcsCurve() {
    static const std::unique_ptr<CCurve_Edit> e = Arcs(200);
    return *e;
}
const CCurve_Edit& InverseCurve() {
    static const std::unique_ptr<CCurve_Edit> e = InverseLines(500);
    return *e;
}

void BM_Planner_Lines(benchmark::State& s) { PlannerRun(s, LinesCurve()); }
void BM_Direct_Lines(benchmark::State& s) { DirectRun(s, LinesCurve(), false); }
void BM_Planner_FreePoints(benchmark::State& s) { PlannerRun(s, FreePointsCurve()); }
void BM_Direct_FreePoints(benchmark::State& s) { DirectRun(s, FreePointsCurve(), false); }
void BM_Planner_Arcs(benchmark::State& s) { PlannerRun(s, ArcsCurve()); }
void BM_Direct_Arcs(benchmark::State& s) { DirectRun(s, ArcsCurve(), false); }
void BM_Planner_Inverse(benchmark::State& s) { PlannerRun(s, InverseCurve()); }
void BM_Direct_Inverse(benchmark::State& s) { DirectRun(s, InverseCurve(), true); }

}  // namespace

BENCHMARK(BM_Planner_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planner_FreePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_FreePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planner_Arcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_Arcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Planner_Inverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_Inverse)->Unit(benchmark::kMillisecond);
