// Curve execution and plan queries on the shared machine (in-process
// PulseHost on the real clock): Check_Finish polled on a finished curve
// beside AxisLink's remaining-instruction request for the same thread, and
// Curve_Get_LengthPos (a forked body, one thread per call) on a planned
// curve beside the editor's Get_Curve_LengthPos called directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/frame/forkanticatch.h"
#include "axisplus/testing/inprocessmachine.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kCurve = 3;     // curve index (and outline slot)
constexpr int kQuery = 4;     // the planned curve the length queries ask
constexpr int kThread = 2;    // trajectory thread
constexpr int kTrig = 5;      // trigger thread

// Starts point and lines of a square on axes 0 and 1 in editor i.
void Square(int i) {
    int ids[2] = {0, 1}, comb[2] = {1, 1};
    double vel[2] = {50, 50}, acc[2] = {500, 500}, jerk[2] = {20000, 20000};
    X::Curve_Set_Param(i, 2, ids, vel, acc, jerk, comb);
    const double points[5][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    for (const auto& p : points) {
        int index = -1;
        double q[2] = {p[0], p[1]};
        X::Append_Line_Pos(i, 2, ids, q, 20, 0, 0, index);
    }
}

class BenchMachine : public zrplus::InProcessMachine {
public:
    BenchMachine() {
        scenarioPath = MachineScenarioPath();
        realClock = true;
    }
    void TestBody() override {}
    bool Start() {
        SetUp();
        if (!object) return false;
        MapAxis(0, 1000, 200, 2000, 100000);
        MapAxis(1, 1000, 200, 2000, 100000);
        // One curve run to its end: the finished query then asks the controller.
        Square(kCurve);
        if (X::Exec_Curve(kCurve, kThread, kTrig, 1) != 1) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (X::Check_Finish(kCurve) != 1) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A curve planned once, queried below.
        Square(kQuery);
        return X::Curve_Get_LengthPos(kQuery, 4) > 0;
    }
    void Stop() { TearDown(); }
    using zrplus::InProcessMachine::object;
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

void BM_Export_Check_Finish(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    for (auto _ : state) benchmark::DoNotOptimize(X::Check_Finish(kCurve));
}
BENCHMARK(BM_Export_Check_Finish)->Unit(benchmark::kMicrosecond);

void BM_AxisLink_GetThreadInsBufferRemainCount(benchmark::State& state) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    for (auto _ : state) {
        int buffered = 0, finished = 0;
        benchmark::DoNotOptimize(m->object->GetThreadInsBufferRemainCount(kThread, buffered, finished));
        benchmark::DoNotOptimize(finished);
    }
}
BENCHMARK(BM_AxisLink_GetThreadInsBufferRemainCount)->Unit(benchmark::kMicrosecond);

void BM_Export_Curve_Get_LengthPos(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    for (auto _ : state) benchmark::DoNotOptimize(X::Curve_Get_LengthPos(kQuery, 3));
}
BENCHMARK(BM_Export_Curve_Get_LengthPos)->Unit(benchmark::kMicrosecond);

void BM_Editor_Get_Curve_LengthPos(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    auto editor = Get_Curve_Object(kQuery);
    for (auto _ : state) benchmark::DoNotOptimize(editor->Get_Curve_LengthPos(3));
}
BENCHMARK(BM_Editor_Get_Curve_LengthPos)->Unit(benchmark::kMicrosecond);

// The frame's own share: an empty body on a thread of its own.
void BM_Fork_EmptyBody(benchmark::State& state) {
    for (auto _ : state) {
        int r = 0;
        auto body = [&] { r = 1; };
        Fork_Anti_Catch(body);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Fork_EmptyBody)->Unit(benchmark::kMicrosecond);

// The editor's query on a thread of its own per call (what the body runs).
void BM_Editor_Get_Curve_LengthPos_NewThread(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    auto editor = Get_Curve_Object(kQuery);
    for (auto _ : state) {
        double r = 0;
        std::thread t([&] { r = editor->Get_Curve_LengthPos(3); });
        t.join();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Editor_Get_Curve_LengthPos_NewThread)->Unit(benchmark::kMicrosecond);

}  // namespace
