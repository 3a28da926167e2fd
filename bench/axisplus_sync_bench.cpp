// A PC-side sync-object handshake through the exports (SyncObject_SetSignal,
// then SyncObject_WaitSignal with time-out 0) against the floor of any
// PC-side handshake, one WriteControlerRegVal plus one ReadControlerRegVal
// round trip through AxisLink, in the same run on one PulseHost (real
// clock). Reported in control periods per handshake; periods_of_the_signal
// is the SyncObject_SetSignal part alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

// The exports' engine on a PulseHost of its own, its scan thread fixed as
// buffer sync fixes it (the looping program itself is not started), and one
// sync object.
struct OnPulseHost : zrbench::EngineOnPulseHost {
    int id = 0;
    double periodSec = 0;
    bool ok = false;
    OnPulseHost() : EngineOnPulseHost(u"axisplus_sync_bench") {
        if (!engine) return;
        X::tController_Prop prop;
        if (X::Get_Controller_Prop(prop) != 1) return;
        periodSec = prop.fSecondsPerTick;
        double zero = 0;
        if (object->WriteControlerRegVal(prop.nThreadCount - 1, 7, 7, &zero) != 1) return;
        FreeThreads();
        ok = ZR_Controler_Extend::SyncObject_Create(&id, 1) == 1;
    }
    // The looping program's read-back would give the threads back.
    void FreeThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
};

OnPulseHost& Host() {
    static OnPulseHost h;
    return h;
}

void Report(benchmark::State& state, double seconds) {
    const double periods = seconds / static_cast<double>(state.iterations()) / Host().periodSec;
    state.counters["periods_per_handshake"] = periods;
}

void BM_SyncObjectSignalThenWait(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    double seconds = 0, setSeconds = 0;
    for (auto _ : state) {
        h.FreeThreads();
        const auto t0 = std::chrono::steady_clock::now();
        int nRet = -1;
        const int set = ZR_Controler_Extend::SyncObject_SetSignal(&h.id, 1);
        const auto t1 = std::chrono::steady_clock::now();
        h.FreeThreads();
        const int wait = ZR_Controler_Extend::SyncObject_WaitSignal(&h.id, 1, 0, nRet);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        setSeconds += std::chrono::duration<double>(t1 - t0).count();
        if (set != 1 || wait != 1 || nRet != 1) {
            state.SkipWithError("the handshake failed");
            return;
        }
        // A successful wait frees the object: a new one outside the timing.
        state.PauseTiming();
        h.FreeThreads();
        ZR_Controler_Extend::SyncObject_Create(&h.id, 1);
        state.ResumeTiming();
    }
    Report(state, seconds);
    state.counters["periods_of_the_signal"] = setSeconds / static_cast<double>(state.iterations()) / h.periodSec;
}
BENCHMARK(BM_SyncObjectSignalThenWait)->UseRealTime()->Iterations(200);

void BM_RegisterWriteThenRead(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    double seconds = 0;
    double v = 1, back = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int w = h.object->WriteControlerRegVal(0, 400, 400, &v);
        const int r = h.object->ReadControlerRegVal(0, 400, 400, &back);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (w != 1 || r != 1) {
            state.SkipWithError("the round trip failed");
            return;
        }
        v += 1;
    }
    Report(state, seconds);
}
BENCHMARK(BM_RegisterWriteThenRead)->UseRealTime()->Iterations(200);

// Context: a program of one instruction appended to a thread and waited for
// (WaitForAllInsFinish), the least that each PC-side sync call does.
void BM_OneInstructionThenWait(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        h.object->USE_LOCAL_REG(2);
        h.object->SET_REG_VAL(2, 400, 1);
        const int done = X::WaitForAllInsFinish(2);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (done != 1) {
            state.SkipWithError("the thread did not finish");
            return;
        }
    }
    Report(state, seconds);
}
BENCHMARK(BM_OneInstructionThenWait)->UseRealTime()->Iterations(200);

}  // namespace
