// Precise outputs on the scripted controller double: one timed change (the
// record looked up under the engine lock, an atomic section, six
// instructions) beside six direct port calls and one shared-lock read, and
// the generation of the loop part for 8 and 64 outputs.
#include <benchmark/benchmark.h>

#include <memory>
#include <shared_mutex>

#include "axisplus/engine/lockserving_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

// The double's lines are dropped as they come, so a long run keeps no memory;
// it grants the set-ups' controller lock as the looping program would.
class CDroppingDouble : public zrplus::CLockServingController {
public:
    void GET_TIME(int, int) override {}
    void SET_REG_VAL(int, int, double) override {}
    void MUL_R_R(int, int, int, int) override {}
    void ADD_R_C(int, int, int, double) override {}
    void APPEND_DATA_TO_FIFO_R(int, int, int) override {}
    void USE_LOCAL_REG(int) override {}
    void SetThreadInsAppendToShadowFifoMode(int, int) override {}
    void UpdateInsFromShadowFifo(int) override {}
};

// An engine on the double with its loop thread fixed and nOutputs
// first-form outputs; destroyed before the double.
struct OnDouble {
    CDroppingDouble ctl;
    CAxisLinkPortScope scope{ctl};
    std::unique_ptr<Engine> engine;
    explicit OnDouble(int nOutputs) {
        X::ResetControllerPropForTest();
        X::CLock_AtomThreadIns::ResetLockerForTest();
        engine = std::make_unique<Engine>();
        engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
        engine->SetLoopUpdateHookForTest([](int) { return 1; });
        for (int i = 0; i < nOutputs; ++i)
            engine->DigitOut_PreciousTrig_Init(1 + i / 6, 6, i % 6, 100, 101 + 2 * (i % 6), 102 + 2 * (i % 6), 0.0, i);
    }
};

void BM_TimedChange(benchmark::State& state) {
    OnDouble d(1);
    for (auto _ : state) d.engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(2, 0, 2.5, 1);
    for (int t = 0; t < 16; ++t) d.ctl.TakeLines(t);
}
BENCHMARK(BM_TimedChange);

// The peer: the six instructions through the port and one shared-lock read.
void BM_SixPortCallsAndSharedRead(benchmark::State& state) {
    OnDouble d(0);
    CAxisLinkPort& port = AxisLinkPort();
    std::shared_mutex lock;
    int fifo = 0;
    for (auto _ : state) {
        {
            std::shared_lock<std::shared_mutex> read(lock);
            benchmark::DoNotOptimize(fifo);
        }
        port.USE_LOCAL_REG(2);
        port.GET_TIME(2, 6020);
        port.SET_REG_VAL(2, 6021, 1000.0);
        port.MUL_R_R(2, 6020, 6021, 6020);
        port.ADD_R_C(2, 6020, 6020, 2500.0);
        port.APPEND_DATA_TO_FIFO_R(2, 6020, fifo);
    }
}
BENCHMARK(BM_SixPortCallsAndSharedRead);

void BM_LoopPartGeneration(benchmark::State& state) {
    OnDouble d(static_cast<int>(state.range(0)));
    const int scan = d.engine->ConfigForTest().cProp.nThreadCount - 1;
    int n = 0;
    for (auto _ : state) {
        n = d.engine->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(scan);
        d.ctl.TakeLines(scan);
    }
    state.counters["instructions"] = n;
}
BENCHMARK(BM_LoopPartGeneration)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
