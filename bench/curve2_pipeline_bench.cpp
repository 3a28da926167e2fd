// Curve planner 2's planning driver, Cal_All_Info(STATE_EXEC) on fresh
// records of 2,000 free-curve points with 50 triggers, serial and with the
// parallel driver on 4 fork threads, the program going to a port that only
// records its instructions. Peer in the same run: the same points fitted
// and speed-planned as one outline directly through the math pack.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "axisplus/api/tickcache.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/program/axislinkport.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "mathpack/maxaxiscount.h"
#include "bench/bench_support.h"

namespace {

// Plans one synthetic curve over and over and reports the time per plan and the instructions it
// emits. Setup sets the process-wide values that both benchmarks rely on, and Curve builds the
// unplanned record. The pipeline benchmark installs its port and services for the length of the
// run, then gives each iteration a fresh copy of the record. The benchmark argument picks the
// planning call. The peer lays the same points out as one flat list and takes them through a
// controller object, with no commands, triggers or port.
constexpr int kPoints = 2000;
// Triggers sit 40 commands apart, so the last one refers to command 1 + 49 * 40 = 1961 of the
// 2,001 commands. Raising this or lowering kPoints must keep that index inside the curve.
constexpr int kTrigs = 50;

// Records the count of appended instructions; answers every service with 1.
class RecordingPort : public CAxisLinkPort {
public:
    // Runs on over all iterations of one benchmark run and is not reset between them; the counter
    // at the end divides it.
    long long count = 0;
// The first int is fixed and the variadic part supplies the remaining parameter types, so at least
// one more type is needed; USE_LOCAL_REG(int) is therefore written by hand. With override, a
// signature that differs from the base class fails to compile.
#define REC1(name, ...) \
    void name(int, __VA_ARGS__) override { ++count; }
    REC1(SET_REG_VAL, int, double)
    REC1(SET_REG_VAL_R, int, int, int)
    REC1(CMPL_R_C, int, int, double)
    REC1(CMPH_R_C, int, int, double)
    REC1(CMPHE_R_C, int, int, double)
    REC1(CMPHE_R_R, int, int, int)
    REC1(TILLTIME, int)
    REC1(GET_CUR_INTERPOLATION_POS_AND_TIME, int, int, int, int, int, int)
    REC1(GET_POS, int, int)
    REC1(ADD_R_R, int, int, int)
    REC1(ADD_R_C, int, int, double)
    REC1(CHECK_BE_AXIS_RUN, int, int)
    REC1(GEN_SYM, int)
    REC1(JMP_TO_SYM, int)
    REC1(CONDITION_JMP_TO_SYM, int, double, int)
    REC1(CONDITION_NEG_JMP_TO_SYM, int, double, int)
    REC1(SET_MAX_VEL, int, double)
    REC1(SET_MAX_ACC, int, double)
    REC1(SET_MAX_JERK, int, double)
    REC1(SGO, int, double)
    REC1(STOP_S, int)
    REC1(TILLIO, int)
    REC1(TILLIO_NEG, int)
    REC1(TILLMOVE, int)
    REC1(TILLSTOP, int)
#undef REC1
    void USE_LOCAL_REG(int) override { ++count; }
    void TILL_INTERPOLATION_S(int, double*, int*, int, int, double*, double*, double*, int*, double, double, double,
                              int) override {
        ++count;
    }
    void TILL_INTERPOLATION_S_AFTER_END(int, int, int*, int, int) override { ++count; }
    // This call and the two buffer calls below leave count alone, so the reported figure covers
    // instructions only.
    void LoadOutLineSlotDataFromBuffer(void*, int) override {}
    int PreAllocateInsBuffer(int, unsigned int) override { return 1; }
    int SetBackJmpInsSize(int, unsigned int) override { return 1; }
    int GetControlServerSupportProperty(int& a, int& b, int& c, int& d, int& e, int& f, int& g, int& h, int& i, int& j,
                                        int& k) override {
        a = 1, b = 4, c = 6, d = 7, e = 32, f = 32, g = 8096, h = 80960, i = 64, j = 500, k = 8;
        return 1;
    }
};

class PortServices : public CCurve2ProgramServices {
public:
    int SetBackJmpInsSize_Ex(int iThread, int nSize) override {
        return AxisLinkPort().SetBackJmpInsSize(iThread, static_cast<unsigned int>(nSize));
    }
    // Ignores the requested size and passes a fixed 1,000,000 to the port.
    int Set_Thread_Ins_Max(int iThread, int) override { return AxisLinkPort().PreAllocateInsBuffer(iThread, 1000000); }
    double DigitOut_PreciousTrig_Get_Sync_Time(int) override { return 0.0; }
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int, int, double, int, double) override {}
};

// Height of the wave at point i: amplitude 5, one period in about 251 points. Y(0) is 0 and Y(1)
// about 0.125.
double Y(int i) { return std::sin(i / 40.0) * 5.0; }

// A line from the origin, then kPoints free-curve points along a wave, with
// a pulse every 40 commands.
CCurveEdit_2 Curve() {
    CCurveEdit_2 p;
    p.m_iThreadID = 2;
    p.m_iTrigThreadID = 3;
    p.m_iOutLineSlot = 9;
    // Appends one two-axis command; row 0 of the matrix is its start point and row 1 its end
    // point.
    auto add = [&](int attr, double x0, double y0, double x1, double y1, double endSpeed) {
        CCurveEdit_2::C_Cmd c;
        CCurveEdit_2::tCmd_Data& d = c.m_cOrg;
        d.m_nAttr = attr;
        d.m_mPos.CreateMatrix(2, 2);
        d.m_mPos(0, 0) = x0, d.m_mPos(0, 1) = y0, d.m_mPos(1, 0) = x1, d.m_mPos(1, 1) = y1;
        for (int a = 0; a < 2; ++a) {
            d.m_giAxis.Add(a);
            d.m_giCombineVel.Add(1);
            d.m_cSpeedParam.giAxis.Add(a);
            d.m_cSpeedParam.gfAxis_Vel.Add(100);
            d.m_cSpeedParam.gfAxis_Acc.Add(1000);
            d.m_cSpeedParam.gfAxis_Jerk.Add(10000);
        }
        d.m_gfSpeed.Add(20);
        d.m_gfSpeed.Add(endSpeed);
        p.m_gcCmd.Add(c);
    };
    add(0, 0, 0, 1, Y(0), 20);
    // Each segment starts where the one before ended: i = 0 runs from (1, 0) to (2, 0.125), i =
    // 1999 ends at x = 2001. Only that last one gets end speed 0.
    for (int i = 0; i < kPoints; ++i) add(4, 1 + i, Y(i), 2 + i, Y(i + 1), i + 1 == kPoints ? 0 : 20);
    for (int k = 0; k < kTrigs; ++k) {
        CCurveEdit_2::CTrig_Info t;
        t.m_nAttr = 2;
        t.m_nRefPoint = 1 + k * 40;
        t.m_nTarget = 1;
        t.m_nVal = 1;
        t.m_fVal = 0.001;
        p.m_gcTrig.Add(t);
    }
    return p;
}

void Setup() {
    SetMaxAxisCount(32);
    SetKeptSecondsPerTick(0.002);
}

void BM_Curve2_Pipeline(benchmark::State& state) {
    Setup();
    RecordingPort port;
    // The scopes are declared after the objects they refer to, so they are destroyed first.
    CAxisLinkPortScope scope(port);
    PortServices services;
    CCurve2ProgramServicesScope serviceScope(services);
    const int workers = static_cast<int>(state.range(0));
    // The option is global, so it is put back after the loop. A failed plan does not return early,
    // which keeps the restore reachable.
    const int saved = CurveEdit_Option.m_nForkThreads;
    CurveEdit_Option.m_nForkThreads = workers;
    const CCurveEdit_2 base = Curve();
    for (auto _ : state) {
        state.PauseTiming();
        // Planning writes its results into the record, so each pass needs an unplanned copy, made
        // off the clock.
        CCurveEdit_2 p = base;
        state.ResumeTiming();
        const int r = workers == 0 ? p.Cal_All_Info(CCurveEdit_2::STATE_EXEC) : p.Cal_All_Info2(CCurveEdit_2::STATE_EXEC);
        if (r != 1) state.SkipWithError("planning failed");
    }
    CurveEdit_Option.m_nForkThreads = saved;
    state.counters["instructions/iter"] =
        benchmark::Counter(static_cast<double>(port.count), benchmark::Counter::kAvgIterations);
}
// 0: the serial driver; 4: the parallel driver on four fork threads.
BENCHMARK(BM_Curve2_Pipeline)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Curve2_Pipeline_Peer(benchmark::State& state) {
    Setup();
    std::vector<double> pts;
    pts.push_back(0), pts.push_back(0);
    pts.push_back(1), pts.push_back(Y(0));
    // Continues after (0, 0) and (1, Y(0)), giving 2,002 points in all; shared end points appear
    // once here.
    for (int i = 0; i < kPoints; ++i) pts.push_back(2 + i), pts.push_back(Y(i + 1));
    const int n = static_cast<int>(pts.size() / 2);
    // One speed limit per segment, hence n - 1 = 2,001 entries.
    std::vector<double> limits(n - 1, 20.0);
    for (auto _ : state) {
        DEZUvavevUzavurodu ctl;
        ctl.SetPositionPoints(0, pts.data(), 2, n);
        int combine[2] = {1, 1};
        ctl.GetOutLineParameterFromPoints(0, combine, 0);
        ctl.SetDataList(0, limits.data(), 1, n - 1);
        double vel[2] = {100, 100}, acc[2] = {1000, 1000}, jerk[2] = {10000, 10000};
        ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, vel, acc, jerk, 1e9, 1e9, 1e9, 1e9, 1e9, -1, -1,
                                                                    -1, 0, -1, -1, 1, 0, 0, 1);
        benchmark::DoNotOptimize(ctl.GetOutLineAllLineTime(0));
    }
}
// Wall time, as for the pipeline, so that the two results compare.
BENCHMARK(BM_Curve2_Pipeline_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
