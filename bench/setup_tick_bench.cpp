// One refresh tick of the machine set-up window (64 inputs, 64 outputs, 8
// encoders, one current axis) on the shared machine, beside its peer in the
// same run: the three batch reads and the run-state read issued directly.
// The tick should stay within 1.3x of the peer: it adds only the copy into
// the profile and the seven state rows of the current axis.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "bench/axisplus_bench_inprocess.h"
#include "bench/axisplus_bench_machine.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kPoints = 64;
constexpr int kEncoders = 8;

class BenchMachine : public zrbench::InProcessBenchMachine {
public:
    bool Start() {
        if (!Connect() || !StartLoop()) return false;
        // The machine's data device has two encoders (ids 0 and 1); ids 2
        // to 7 read as encoders without a device, alike for tick and peer.
        return X::Encoder_Init(20, 20, 0) == 1 && X::Encoder_Init(20, 21, 1) == 1;
    }
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

// The set-up object with its profile and a window object that is not shown
// (the tick redisplays rows of a shown window only).
struct Tool {
    CMechine_EasyTrim trim;
    Tool() {
        CMechine_EasyTrim::CParam& p = trim.m_cParam;
        for (int i = 0; i < kPoints; ++i) {
            p.gcIoIn.Add(CMechine_EasyTrim::tIoIn_Prop());
            p.gcIoOut.Add(CMechine_EasyTrim::tIoOut_Prop());
        }
        for (int k = 0; k < kEncoders; ++k) {
            CMechine_EasyTrim::tEncoder_Prop e;
            e.bInitOK = 1;
            p.gcEncoder.Add(e);
        }
        CMechine_EasyTrim::tAxis_Prop a;
        a.nMaster_Axis = a.nAxis_ID = 0;
        a.nEnable_Output_ID = 0;
        a.nClrAlm_Output_ID = 1;
        a.nAlarm_Input_ID = 0;
        a.nInPos_Input_ID = 1;
        a.nReady_Input_ID = 2;
        a.nIndex_Input_ID = 3;
        p.gcAxis.Add(a);
        trim.m_nCurAxis = 0;
        trim.m_bControllerOK = 1;
        trim.m_pDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
        trim.m_pDlg->SetLocalTimer(0, trim.m_nTimerMs, &trim);
    }
};

void BM_SetupTick(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    Tool tool;
    for (auto _ : state) tool.trim.OnPrivateTimer(0, nullptr);
    benchmark::DoNotOptimize(tool.trim.m_cParam.gcIoIn[kPoints - 1].nState);
}
BENCHMARK(BM_SetupTick);

void BM_SetupTick_Peer_DirectReads(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    int ids[kPoints], values[kPoints], encoders[kEncoders], axis = 0, running = 0;
    int64_t counts[kEncoders];
    for (int i = 0; i < kPoints; ++i) ids[i] = i;
    for (int k = 0; k < kEncoders; ++k) encoders[k] = k;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::IoIn_BatchGet_Value(kPoints, ids, values));
        benchmark::DoNotOptimize(X::IoOut_BatchGet_Value(kPoints, ids, values));
        benchmark::DoNotOptimize(X::Axis_BatchGet_RunState(1, &axis, &running));
        benchmark::DoNotOptimize(X::Encoder_BatchGet_Value(kEncoders, encoders, counts));
    }
}
BENCHMARK(BM_SetupTick_Peer_DirectReads);

}  // namespace
