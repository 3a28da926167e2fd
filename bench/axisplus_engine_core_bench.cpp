// The extension engine's basic services: the free-thread take on the
// scripted controller double beside a compare-exchange scan of plain
// atomics, a register block and its free on the double, and a sync-object
// set on PulseHost beside the plain wait for a one-instruction program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "bench/engine_double_bench.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

using zrbench::DoubleEngine;

// A take and the give-back that the worker's read-back does in a running engine.
void BM_GetFreeThread(benchmark::State& state) {
    Engine& e = DoubleEngine();
    for (auto _ : state) {
        const int t = e.Get_Free_Thread(1);
        benchmark::DoNotOptimize(t);
        if (t >= 0) e.ChangeForTest([t](auto&, auto& rt) { rt.gnPending[t] = 0; });
    }
}
BENCHMARK(BM_GetFreeThread)->Threads(1)->Threads(8)->UseRealTime();

// The threads an application takes between two read-backs: each free thread
// taken in turn, then one read-back that finds them all ended, as the worker
// does once a pass for every thread. Reported per take.
constexpr int kFreeThreads = 15;  // the double's 16 threads less the scan thread

void BM_GetFreeThreadUntilReadBack(benchmark::State& state) {
    Engine& e = DoubleEngine();
    for (auto _ : state) {
        for (int i = 0; i < kFreeThreads; ++i) benchmark::DoNotOptimize(e.Get_Free_Thread(1));
        e.ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < kFreeThreads; ++t) rt.gnPending[t] = 0;
        });
    }
    state.counters["ns_per_take"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFreeThreads * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetFreeThreadUntilReadBack);

// A block of four registers of thread 0 and its free, reported per pair:
// two guard writes and two guard reads on the double under the engine lock.
void BM_NewRegDeleteRegPair(benchmark::State& state) {
    Engine& e = DoubleEngine();
    for (auto _ : state) {
        const int r = e.New_Reg(0, 4);
        benchmark::DoNotOptimize(r);
        e.Delete_Reg(0, r);
    }
}
BENCHMARK(BM_NewRegDeleteRegPair);

// The peer: 16 plain atomics, the highest below the last taken by a compare-exchange.
std::atomic<int> g_pending[16];

// The peers start on a cache line: where their loops fall otherwise moved
// them by up to half between builds that differ only elsewhere.
__attribute__((aligned(64))) void BM_AtomicScanTake(benchmark::State& state) {
    for (auto _ : state) {
        int taken = -1;
        for (int t = 14; t >= 0 && taken < 0; --t) {
            int expected = 0;
            if (g_pending[t].compare_exchange_strong(expected, 1)) taken = t;
        }
        benchmark::DoNotOptimize(taken);
        if (taken >= 0) g_pending[taken].store(0);
    }
}
BENCHMARK(BM_AtomicScanTake)->Threads(1)->Threads(8)->UseRealTime();

// The peer of the takes until a read-back: the same scans and claims, then
// every slot given back by a plain release store. A taken slot is passed by
// a load, so each take makes one compare-exchange, as the engine's scan does.
__attribute__((aligned(64))) void BM_AtomicScanTakeUntilGiveBack(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kFreeThreads; ++i) {
            int taken = -1;
            for (int t = 14; t >= 0 && taken < 0; --t) {
                int expected = 0;
                if (g_pending[t].load(std::memory_order_relaxed) == 0 && g_pending[t].compare_exchange_strong(expected, 1))
                    taken = t;
            }
            benchmark::DoNotOptimize(taken);
        }
        for (int t = 0; t < kFreeThreads; ++t) g_pending[t].store(0, std::memory_order_release);
    }
    state.counters["ns_per_take"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFreeThreads * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AtomicScanTakeUntilGiveBack);

// An engine on a PulseHost of its own, its loop thread fixed, one sync object made.
struct OnPulseHost {
    zrtest::PulseHostProcess host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    std::unique_ptr<Engine> engine;
    CMyArray<int> ids;
    bool ok = false;
    OnPulseHost() {
        if (host.port <= 0) return;
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) != 1) return;
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
        X::ResetControllerPropForTest();
        engine = std::make_unique<Engine>();
        engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
        ids.SetArraySize(1);
        ok = engine->SyncObject_Create(ids) == 1;
    }
    ~OnPulseHost() { engine.reset(); }
    void FreeAllThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
};
// The PulseHost engine, or null with the benchmark marked skipped.
OnPulseHost* HostOrSkip(benchmark::State& state) {
    static OnPulseHost h;
    if (h.ok) return &h;
    state.SkipWithError("no PulseHost");
    return nullptr;
}

void BM_SyncObjectSetSignal(benchmark::State& state) {
    OnPulseHost* h = HostOrSkip(state);
    if (h == nullptr) return;
    for (auto _ : state) {
        h->FreeAllThreads();
        benchmark::DoNotOptimize(h->engine->SyncObject_SetSignal(h->ids));
    }
}
BENCHMARK(BM_SyncObjectSetSignal)->UseRealTime();

void BM_OneInstructionAndWait(benchmark::State& state) {
    OnPulseHost* h = HostOrSkip(state);
    if (h == nullptr) return;
    for (auto _ : state) {
        h->FreeAllThreads();
        const int t = h->engine->Get_Free_Thread(1);
        h->object->SET_REG_VAL(t, 10, 1);
        benchmark::DoNotOptimize(X::WaitForAllInsFinish(t));
    }
}
BENCHMARK(BM_OneInstructionAndWait)->UseRealTime();

}  // namespace
