// Curve editor planning, each beside the work it is measured against:
// - Cal_All_Info(0) of a 1,000-line curve with two extra triggers per
//   command, with the time of each stage (outline, speed, trigger times);
// - Cal_Trig_Time of one group of 10,000 triggers on one worker and on all
//   workers, against one batched GetRunTimeFromLineTime and the two
//   GetLineTimeFromRunTime per trigger made directly;
// - Save2LogFile without a path (the curve copied, written on the table
//   writer's job) against writing the same curve's table bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <string>

#include "axisplus/api/tickcache.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveoption.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "mathpack/maxaxiscount.h"
#include "basekit/threads/parfor.h"
#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

void Offline() {
    SetMaxAxisCount(32);
    SetKeptSecondsPerTick(0.001);
    CurveEdit_Option.m_bRecordTrack.store(0);
    CurveEdit_TestMode.store(1);
}

// Start point and nLines lines on two axes (one group, at rest at the end),
// each command with its mark trigger and nExtra more.
CCurve_Edit Curve(int nLines, int nExtra) {
    CCurve_Edit e;
    const int ids[2] = {0, 1}, comb[2] = {1, 1};
    const double v[2] = {100, 100}, a[2] = {1000, 1000}, j[2] = {10000, 10000};
    e.Set_Curve_Param(0, 0.0, 2, ids, v, a, j, comb);
    CMyArray<int> axes;
    axes.Add(0);
    axes.Add(1);
    int index = -1;
    for (int i = 0; i <= nLines; ++i) {
        CMyArray<double> p;
        p.Add(i);
        p.Add(0.3 * std::sin(0.5 * i));
        e.Append_Line_Pos(axes, p, 20, i == nLines ? 0 : 20, 0, index);
        for (int k = 0; k < nExtra && i > 0; ++k) e.Set_Trig_Output(i, -0.2 * (k + 1) / nExtra, 0.0001 * k, k, 1);
    }
    return e;
}

void BM_CalAllInfo_1000Lines(benchmark::State& state) {
    Offline();
    CCurve_Edit ref = Curve(1000, 2);
    ref.Cal_All_Info(0);
    double tOutline = 0, tSpeed = 0, tTrig = 0, tAll = 0;
    for (auto _ : state) {
        CCurve_Edit e = Curve(1000, 2);
        auto t0 = Clock::now();
        e.Cal_All_Info(0);
        tAll += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // The stages once more, each timed.
        e.Set_State(1);
        t0 = Clock::now();
        e.PreTreat();
        e.Cal_Curve_Outline();
        e.Sort_Trig();
        auto t1 = Clock::now();
        tOutline += std::chrono::duration<double, std::milli>(t1 - t0).count();
        for (int g = 0; g < e.m_gcSpeed_Data.GetSize(); ++g) {
            CCurve_Edit::tSpeed_Data& d = e.m_gcSpeed_Data[g];
            d.fStart_LineTime = ref.m_gcSpeed_Data[g].fStart_LineTime;
            d.fStart_Time = ref.m_gcSpeed_Data[g].fStart_Time;
            d.iFirst_Trig = ref.m_gcSpeed_Data[g].iFirst_Trig;
            d.iLast_Trig = ref.m_gcSpeed_Data[g].iLast_Trig;
            t0 = Clock::now();
            e.Cal_Curve_Speed(d);
            t1 = Clock::now();
            e.Cal_Trig_Time(d);
            tSpeed += std::chrono::duration<double, std::milli>(t1 - t0).count();
            tTrig += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["all_ms"] = tAll / n;
    state.counters["outline_ms"] = tOutline / n;
    state.counters["speed_ms"] = tSpeed / n;
    state.counters["trig_ms"] = tTrig / n;
}
BENCHMARK(BM_CalAllInfo_1000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

// A planned curve of one group holding 10,000 triggers.
struct TrigGroup {
    CCurve_Edit e = Curve(200, 50 - 1);
    TrigGroup() {
        Offline();
        while (e.m_gcTrig.GetSize() < 10000) e.Set_Trig_Output(1 + e.m_gcTrig.GetSize() % 200, -0.1, 0, 1, 1);
        e.Cal_All_Info(0);
    }
};

void BM_TrigTime_10000(benchmark::State& state) {
    TrigGroup tg;
    tg.e.m_nFork_ThreadCount =
        state.range(0) > 0 ? static_cast<int>(state.range(0)) : CThreadManage_OOE::Parfor_GetThread(0, 100, -1.0);
    CCurve_Edit::tSpeed_Data& g = tg.e.m_gcSpeed_Data[0];
    for (auto _ : state) benchmark::DoNotOptimize(tg.e.Cal_Trig_Time(g));
    state.counters["workers"] = tg.e.m_nFork_ThreadCount;
    state.counters["triggers"] = g.iLast_Trig - g.iFirst_Trig + 1;
}
BENCHMARK(BM_TrigTime_10000)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrigTime_Direct(benchmark::State& state) {
    TrigGroup tg;
    CCurve_Edit::tSpeed_Data& g = tg.e.m_gcSpeed_Data[0];
    CMyArray<double> pos;
    for (int t = g.iFirst_Trig; t <= g.iLast_Trig; ++t) pos.Add(tg.e.m_gcTrig[t].fTrig_LineTime);
    for (auto _ : state) {
        CPooledController held;
        DEZUvavevUzavurodu& ctl = held.Get();
        ctl.LoadOutLineSlotDataFromBuffer(g.cOutline_Buf.GetBuffer(), 0);
        ctl.SetDataList(1, pos.GetData(), 1, pos.GetSize());
        ctl.GetRunTimeFromLineTime(0, 1, 2);
        double* d = nullptr;
        int nDem = 0, n = 0;
        ctl.GetDataList(2, d, nDem, n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += ctl.GetLineTimeFromRunTime(0, d[i]) + ctl.GetLineTimeFromRunTime(0, d[i] / 2);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TrigTime_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save2LogFile(benchmark::State& state) {
    Offline();
    char dir[] = "/tmp/curve_plan_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    CurveEdit_SetRecordBaseFolder(CMyStringW((std::string(dir) + "/").c_str()));
    CurveEdit_Option.m_bRecordTrack.store(1);
    CCurve_Edit e = Curve(1000, 2);
    for (auto _ : state) {
        e.Save2LogFile(static_cast<int>(state.iterations()), nullptr);
        // One record per planning run: the next call comes after the write.
        state.PauseTiming();
        CCurve_Edit::SaveAutoSaveTable(e, e.m_strFilePath.GetBuffer(), 1);
        state.ResumeTiming();
    }
    CurveEdit_Option.m_bRecordTrack.store(0);
    CurveEdit_SetRecordBaseFolder(CMyStringW());
}
BENCHMARK(BM_Save2LogFile)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SaveTableText(benchmark::State& state) {
    Offline();
    CCurve_Edit e = Curve(1000, 2);
    for (auto _ : state) {
        CMyArray<char> bytes;
        benchmark::DoNotOptimize(e.SaveTableBin(bytes));
    }
}
BENCHMARK(BM_SaveTableText)->Unit(benchmark::kMillisecond);

}  // namespace
