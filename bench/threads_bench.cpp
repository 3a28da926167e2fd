// The costs under the control cycle: a fiber's turn on its scheduler thread,
// a direct switch between two fibers, and a task-queue hand-off (append on
// one thread to the handler's start on the worker).
//
// Times are measured where the work happens (inside the fiber thread, or
// from the append to the handler's first instruction) and reported as manual
// iteration time; allocations per iteration are counted process-wide while
// the benchmark thread only waits.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/queuetask_single.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kBatch = 100000;

// A fiber that, on request, yields kBatch times (by sleeping 0: one turn of
// the scheduler per yield) or switches kBatch times to a partner slot.
class BatchFiber final : public CBaseBindFiber {
public:
    ~BatchFiber() { ReleaseSubClass_CBaseBindFiber(); }
    std::atomic<long> request{0};
    std::atomic<long> finished{0};
    std::atomic<long long> elapsedNs{0};
    int partner = -1;  // -1: yield to the scheduler; else SwitchToTargetFiber(partner)

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        long n = request.exchange(0);
        if (n == 0) {
            FiberMy_Sleep(1);
            return;
        }
        auto start = Clock::now();
        for (long i = 0; i < n; ++i) {
            if (partner < 0)
                FiberMy_Sleep(0);
            else
                SwitchToTargetFiber(partner, 0);
        }
        elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        ++finished;
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};

// A fiber that only hands control back at once (the partner of a switch).
class EchoFiber final : public CBaseBindFiber {
public:
    ~EchoFiber() { ReleaseSubClass_CBaseBindFiber(); }
    int partner = -1;

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        if (partner < 0 || SwitchToTargetFiber(partner, 1) != 0) FiberMy_Sleep(0);
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};

void RunBatches(benchmark::State& state, BatchFiber& fiber, double switchesPerYield) {
    long long totalNs = 0;
    uint64_t allocs = 0;
    for (auto _ : state) {
        uint64_t before = zr_bench::AllocationCount();
        long done = fiber.finished;
        fiber.request = kBatch;
        while (fiber.finished == done) std::this_thread::yield();
        allocs += zr_bench::AllocationCount() - before;
        totalNs += fiber.elapsedNs;
        state.SetIterationTime(static_cast<double>(fiber.elapsedNs) * 1e-9);
    }
    const double yields = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ns/yield"] = static_cast<double>(totalNs) / yields;
    state.counters["ns/switch"] = static_cast<double>(totalNs) / (yields * switchesPerYield);
    state.counters["allocs/yield"] = static_cast<double>(allocs) / yields;
}

// One fiber alone: each FiberMy_Sleep(0) is a switch to the scheduler, its
// bookkeeping for one pass, and the switch back (2 context switches).
void BM_FiberTurnThroughScheduler(benchmark::State& state) {
    const int thread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"BenchFibers");
    {
        BatchFiber fiber;
        fiber.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        RunBatches(state, fiber, 2.0);
    }
    CBaseBindFiber::DeleteFiberBindThread(thread);
}
BENCHMARK(BM_FiberTurnThroughScheduler)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two fibers that name each other: A -> scheduler -> B -> scheduler -> A,
// 4 context switches per round trip.
void BM_FiberSwitchToPartner(benchmark::State& state) {
    const int thread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"BenchFibers");
    {
        BatchFiber a;
        EchoFiber b;
        a.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        b.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        a.partner = b.GetCurRunningFiberIndex();
        b.partner = a.GetCurRunningFiberIndex();
        RunBatches(state, a, 4.0);
        b.partner = -1;
    }
    CBaseBindFiber::DeleteFiberBindThread(thread);
}
BENCHMARK(BM_FiberSwitchToPartner)->UseManualTime()->Unit(benchmark::kMillisecond);

// A task queue whose handler stamps the moment it starts.
class StampQueue final : public CQueueTask_Single_Thread {
public:
    ~StampQueue() { ReleaseSubClass_CQueueTask_Single_Thread(); }
    void SetTaskPoriorityBase(int) override {}
    std::atomic<long long> startedNs{0};
    std::atomic<long> handled{0};

protected:
    void OnProcessQueueTask(int, void*) override {
        startedNs = Clock::now().time_since_epoch().count();
        ++handled;
    }
    void OnPreEndProcessQueueTask() override {}
};

// Latency from AddNewDelayProcess on this thread to the handler's start on
// the worker thread (the worker sleeps on its event between tasks).
void BM_QueueHandOffLatency(benchmark::State& state) {
    StampQueue queue;
    queue.Init(0, 0);
    uint64_t allocs = 0;
    for (auto _ : state) {
        long handled = queue.handled;
        uint64_t before = zr_bench::AllocationCount();
        long long appendNs = Clock::now().time_since_epoch().count();
        queue.AddNewDelayProcess(1, 0, nullptr);
        while (queue.handled == handled) {
        }
        allocs += zr_bench::AllocationCount() - before;
        state.SetIterationTime(static_cast<double>(queue.startedNs - appendNs) * 1e-9);
    }
    state.counters["allocs/task"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QueueHandOffLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Throughput: 1,000 appends in a row, until the worker has run them all.
void BM_QueueThroughput(benchmark::State& state) {
    StampQueue queue;
    queue.Init(0, 0);
    for (auto _ : state) {
        long target = queue.handled + 1000;
        for (int i = 0; i < 1000; ++i) queue.AddNewDelayProcess(i, 0, nullptr);
        while (queue.handled < target) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_QueueThroughput)->Unit(benchmark::kMicrosecond);

}  // namespace
