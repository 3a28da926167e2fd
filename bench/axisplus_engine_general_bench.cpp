// The pause program of eight axes without waiting, on the scripted double,
// per call; and a whole stop of one standing axis on PulseHost (phases,
// flushes and waits), per call with its median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "bench/engine_double_bench.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

CMyArray<int> Axes(int n) {
    CMyArray<int> a;
    for (int i = 0; i < n; ++i) a.Add(i);
    return a;
}

void BM_GeneralPause8NoWait(benchmark::State& state) {
    Engine& e = zrbench::DoubleEngine();
    const CMyArray<int> axes = Axes(8);
    auto& ctl = dynamic_cast<CScriptedController&>(AxisLinkPort());
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.GENERAL_PAUSE(3, axes, {}, {}, 0));
        if (++n == 1024) {
            // The double keeps every line: dropped outside the timing.
            state.PauseTiming();
            ctl.TakeLines(3);
            ctl.TakeServices();
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_GeneralPause8NoWait);

// An engine on a PulseHost of its own with axis 0 mapped and standing.
struct OnPulseHost {
    zrtest::PulseHostProcess host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    std::unique_ptr<Engine> engine;
    bool ok = false;
    OnPulseHost() {
        if (host.port <= 0) return;
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) != 1) return;
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
        // The double's thread count sized the properties and the section table.
        X::ResetControllerPropForTest();
        X::CLock_AtomThreadIns::ResetLockerForTest();
        engine = std::make_unique<Engine>();
        object->USE_LOCAL_REG(0);
        object->SET_AXIS_MAP(0, 1, 0, 0);
        object->SET_MAX_VEL(0, 0, 100);
        object->SET_MAX_ACC(0, 0, 1000);
        object->SET_MAX_JERK(0, 0, 100000);
        if (X::WaitForAllInsFinish(0) != 1) return;
        // The map reaches the axis a moment later.
        for (int i = 0; i < 1000; ++i) {
            object->USE_LOCAL_REG(0);
            object->CHECK_BE_AXIS_MAP(0, 0, 300);
            double v = 0;
            if (X::WaitForAllInsFinish(0) == 1 && object->ReadControlerRegVal(0, 300, 300, &v) == 1 && v == 1.0) {
                ok = true;
                return;
            }
        }
    }
    ~OnPulseHost() { engine.reset(); }
};

void BM_GeneralStopOneAxisPulseHost(benchmark::State& state) {
    static OnPulseHost h;
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    const CMyArray<int> axes = Axes(1);
    CMyArray<int> mover;
    mover.Add(3);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(h.engine->General_Stop(mover, axes, {}, {}));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
BENCHMARK(BM_GeneralStopOneAxisPulseHost)->UseRealTime()->Iterations(200);

}  // namespace
