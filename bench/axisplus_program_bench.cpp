// The program builders of AxisPlus on the scripted controller double, each
// beside the plain work it stands for.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

CScriptedController& Double() {
    static CScriptedController ctl;
    static CAxisLinkPortScope scope(ctl);
    return ctl;
}

// One scratch register taken and given back.
void BM_StackTakeAndRelease(benchmark::State& state) {
    Double();
    const int thread = static_cast<int>(state.thread_index());
    for (auto _ : state) {
        ZR_Controller_Stack s(thread % 2);
        benchmark::DoNotOptimize(static_cast<int>(s));
    }
}
BENCHMARK(BM_StackTakeAndRelease)->Threads(1)->Threads(8)->UseRealTime();

// The peer: a std::mutex and a scan of 2060 bits for the lowest free one.
struct BitRow {
    std::mutex lock;
    uint64_t bits[33] = {};
};
BitRow g_rows[2];

void BM_MutexAndBitScan(benchmark::State& state) {
    BitRow& row = g_rows[state.thread_index() % 2];
    for (auto _ : state) {
        int taken = -1;
        {
            std::lock_guard<std::mutex> g(row.lock);
            for (int w = 0; w < 33; ++w)
                if (~row.bits[w]) {
                    const int b = std::countr_zero(~row.bits[w]);
                    row.bits[w] |= uint64_t{1} << b;
                    taken = w * 64 + b;
                    break;
                }
        }
        benchmark::DoNotOptimize(taken);
        std::lock_guard<std::mutex> g(row.lock);
        row.bits[taken >> 6] &= ~(uint64_t{1} << (taken & 63));
    }
}
BENCHMARK(BM_MutexAndBitScan)->Threads(1)->Threads(8)->UseRealTime();

void BM_MIN_R_C(benchmark::State& state) {
    CScriptedController& ctl = Double();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::MIN_R_C(1, 10, 12, 2.5));
        if (++n % 1000 == 0) ctl.TakeLines(1);
    }
}
BENCHMARK(BM_MIN_R_C);

// The peer: the same five recorder calls made directly.
void BM_FiveRecorderCalls(benchmark::State& state) {
    CScriptedController& ctl = Double();
    int n = 0;
    for (auto _ : state) {
        ctl.CMPL_R_C(1, 10, 6020, 2.5);
        ctl.CONDITION_NEG_JMP(1, 6020, 1.0, 3);
        ctl.SET_REG_VAL_R(1, 10, 1, 12);
        ctl.JMP(1, 2);
        ctl.SET_REG_VAL(1, 12, 2.5);
        if (++n % 1000 == 0) ctl.TakeLines(1);
    }
}
BENCHMARK(BM_FiveRecorderCalls);

void BM_SectionLockAndRelease(benchmark::State& state) {
    CScriptedController& ctl = Double();
    X::CLock_AtomThreadIns::InitLocker();
    int n = 0;
    for (auto _ : state) {
        X::CLock_AtomThreadIns section(2);
        if (++n % 1000 == 0) ctl.TakeServices();
    }
}
BENCHMARK(BM_SectionLockAndRelease);

// The peer: a std::shared_mutex taken for writing and the two port calls.
void BM_SharedMutexAndTwoPortCalls(benchmark::State& state) {
    CScriptedController& ctl = Double();
    std::shared_mutex lock;
    int n = 0;
    for (auto _ : state) {
        lock.lock();
        ctl.SetThreadInsAppendToShadowFifoMode(2, 1);
        ctl.UpdateInsFromShadowFifo(2);
        lock.unlock();
        if (++n % 1000 == 0) ctl.TakeServices();
    }
}
BENCHMARK(BM_SharedMutexAndTwoPortCalls);

CMyArray<int> Lanes(int first, int n) {
    CMyArray<int> a(n);
    for (int i = 0; i < n; ++i) a[i] = first + i;
    return a;
}

// MAX_R_R_BATCH holds up to six scratch registers per lane (plus one) while
// it builds: its own list, the three of SELECT_R_BATCH and the two of the
// CMPE_R_R_BATCH inside it. One thread's 2060 scratch registers so take at
// most 343 lanes in one call; 1,000 lanes are four calls of 250.
void BM_MAX_R_R_BATCH_1000(benchmark::State& state) {
    CScriptedController& ctl = Double();
    constexpr int kLanes = 250;
    CMyArray<int> A[4], B[4], D[4];
    for (int k = 0; k < 4; ++k) {
        A[k] = Lanes(k * kLanes, kLanes);
        B[k] = Lanes(1000 + k * kLanes, kLanes);
        D[k] = Lanes(2000 + k * kLanes, kLanes);
    }
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) benchmark::DoNotOptimize(X::MAX_R_R_BATCH(3, A[k], B[k], D[k]));
        ctl.TakeLines(3);
    }
}
BENCHMARK(BM_MAX_R_R_BATCH_1000)->Unit(benchmark::kMicrosecond);

void BM_SUM_R_BATCH_1000(benchmark::State& state) {
    CScriptedController& ctl = Double();
    const CMyArray<int> A = Lanes(0, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(X::SUM_R_BATCH(3, A, 5000));
        ctl.TakeLines(3);
    }
}
BENCHMARK(BM_SUM_R_BATCH_1000)->Unit(benchmark::kMicrosecond);

}  // namespace
