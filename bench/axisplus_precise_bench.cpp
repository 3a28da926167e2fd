// A timed change of a precise output through the export
// (DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO: argument checks, timing and call
// scopes, the engine's record look-up, atomic section and six instructions)
// against the same six instructions sent through AxisLink directly, in the
// same run on one PulseHost (real clock). Per call; the output's queue is
// emptied outside the timing. Context: the engine's timed change alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/lockanswerer.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

constexpr int kThread = 2, kOut = 0;

// The exports' engine on a PulseHost of its own (default machine: the IO
// device at CAN id 10 carries output group 1), its scan thread fixed as
// buffer sync fixes it and output 0 set up as a precise output.
struct OnPulseHost : zrbench::EngineOnPulseHost {
    std::unique_ptr<zrplus::CLockAnswerer> lock;
    int fifo = -1;
    bool ok = false;
    OnPulseHost() : EngineOnPulseHost(u"axisplus_precise_bench") {
        if (!engine) return;
        engine->SetLoopUpdateHookForTest([](int) { return 1; });
        // No loop runs on the scan thread: the set-up's controller lock is
        // answered from the PC.
        lock = std::make_unique<zrplus::CLockAnswerer>(engine->ConfigForTest().nScanThread);
        if (engine->DigitOut_PreciousTrig_Init(10, 1, 0, 100, 101, 102, 0.0, kOut) != 1) return;
        fifo = engine->ConfigForTest().gcIoOut[kOut].gnObjectID[0];
        ok = true;
    }
    // Waits for the thread, then empties the output's queue.
    bool Drain() {
        if (X::WaitForAllInsFinish(kThread) != 1) return false;
        double buf[256];
        for (;;) {
            int n = 256;
            if (AxisLinkPort().GetDataFromFifoObjectBatch(fifo, buf, n) != 1 || n <= 0) return true;
        }
    }
};

OnPulseHost& Host() {
    static OnPulseHost h;
    return h;
}

constexpr int kBatch = 100;  // calls between two drains

// Times call() per iteration, draining the thread and the queue every
// kBatch calls outside the timing.
template <typename F>
void RunCalls(benchmark::State& state, F call) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        call(h);
        if (++n % kBatch == 0) {
            state.PauseTiming();
            if (!h.Drain()) state.SkipWithError("the thread did not finish");
            state.ResumeTiming();
        }
    }
    h.Drain();
}

void BM_ExportTimedChange(benchmark::State& state) {
    RunCalls(state, [](OnPulseHost&) { ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kThread, kOut, 2.5, 1); });
}
BENCHMARK(BM_ExportTimedChange)->UseRealTime()->Iterations(5000);

// Context: the engine's timed change called directly (no checks, no scopes).
void BM_EngineTimedChange(benchmark::State& state) {
    RunCalls(state, [](OnPulseHost& h) { h.engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kThread, kOut, 2.5, 1); });
}
BENCHMARK(BM_EngineTimedChange)->UseRealTime()->Iterations(5000);

// The peer: the six instructions of the timed change straight through AxisLink.
void BM_FlatSixInstructions(benchmark::State& state) {
    RunCalls(state, [](OnPulseHost& h) {
        DEZUvavevUzavurodu& o = *h.object;
        o.USE_LOCAL_REG(kThread);
        o.GET_TIME(kThread, 6020);
        o.SET_REG_VAL(kThread, 6021, 1000.0);
        o.MUL_R_R(kThread, 6020, 6021, 6020);
        o.ADD_R_C(kThread, 6020, 6020, 2500.0);
        o.APPEND_DATA_TO_FIFO_R(kThread, 6020, h.fifo);
    });
}
BENCHMARK(BM_FlatSixInstructions)->UseRealTime()->Iterations(5000);

}  // namespace
