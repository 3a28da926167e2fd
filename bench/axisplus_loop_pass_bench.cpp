// One pass of the extension engine's looping program on the controller, with
// every axis but the master bound (the shared machine, in-process PulseHost on
// the real clock), beside a looping program of the same number of NOPs on
// another thread. Each iteration's time is the controller's own average run
// time per period of that thread (the last ten periods), read after 20 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "bench/axisplus_bench_inprocess.h"
#include "bench/axisplus_bench_machine.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/server/localcardserver.h"

namespace X = ZR_Controler_Extend;

namespace {

constexpr int kNopThread = 2;
constexpr double kPeriodUs = 2000;  // the machine's control period

class BenchMachine : public zrbench::InProcessBenchMachine {
public:
    // The loop running with axes 1 .. n-1 bound to axis 0; its pass length
    // in instructions in passLength.
    bool Start() {
        if (!Connect() || !StartLoop()) return false;
        ZR_VovoziVuzodoverExtend_Client_Internal* e = Engine();
        scan = e->ConfigForTest().nScanThread;
        const int axes = e->ConfigForTest().cProp.nAxisCount;
        e->ChangeForTest([axes](auto& c, auto&) {
            for (int a = 1; a < axes; ++a) c.gcAxis[a].nFollowMaster = 0;
        });
        const long long before = e->Get_Thread_Ins_AllCount(scan);
        if (e->Update_Loop_Ins(1) != 1) return false;
        passLength = static_cast<int>(e->Get_Thread_Ins_AllCount(scan) - before);
        // The peer: the same number of NOPs each period, then the wait for
        // the next period, for ever.
        object->SetBackJmpInsSize(kNopThread, static_cast<unsigned int>(passLength + 100));
        object->GEN_SYM(kNopThread, 1);
        for (int i = 0; i < passLength; ++i) object->NOP(kNopThread);
        object->TILLTIME(kNopThread, 1);
        object->JMP_TO_SYM(kNopThread, 1);
        return true;
    }
    using zrplus::InProcessMachine::Server;
    void Stop() {
        object->CLEAR_THREAD_INS(0, kNopThread);
        InProcessBenchMachine::Stop();
    }
    // The controller's average run time per period of a thread, in ms.
    double AverageRunMs(int thread) { return Server()->GetThread(thread)->GetAverageRunMs(); }
    int scan = -1;
    int passLength = 0;
};

BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

void Measure(benchmark::State& state, int thread) {
    BenchMachine* m = Machine();
    if (!m) return state.SkipWithError("no machine");
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.SetIterationTime(m->AverageRunMs(thread) * 1e-3);
    }
    state.counters["instructions"] = m->passLength;
    state.counters["ins_per_period"] = m->Server()->GetThread(thread)->GetAverageInsPerBlockedPeriod();
    state.counters["period_share"] = m->AverageRunMs(thread) / (kPeriodUs * 1e-3);
}

void BM_LoopPassOnTheController(benchmark::State& state) {
    BenchMachine* m = Machine();
    Measure(state, m ? m->scan : 0);
}
BENCHMARK(BM_LoopPassOnTheController)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_SameNumberOfNopsPerPeriod(benchmark::State& state) { Measure(state, kNopThread); }
BENCHMARK(BM_SameNumberOfNopsPerPeriod)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
