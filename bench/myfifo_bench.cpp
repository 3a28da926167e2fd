// The ring FIFO with one producer and one consumer thread beside a plain
// mutex-protected std::queue: values moved per second and allocations.
//
// Each iteration moves kBatch values from a producer thread to the benchmark
// thread through a queue of 1,023 elements (single values, in-place reads, runs
// of 64). The producer thread starts with the benchmark and is joined at its
// end, so thread start-up is not timed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>

#include "basekit/containers/myfifo.h"
#include "bench_support.h"

namespace {

constexpr int kBatch = 1 << 16;
constexpr int kCapacity = 1023;

// Producer loop shared by the variants: pushes total values with push(),
// which returns false while the queue is full.
template <typename Push>
void Produce(long long total, Push push) {
    for (long long i = 0; i < total;) {
        if (push(static_cast<int>(i))) {
            ++i;
        } else {
            std::this_thread::yield();
        }
    }
}

void BM_MyFifoSingle(benchmark::State& state) {
    CMyFifo<int> fifo;
    fifo.CreateFifo(kCapacity);
    const long long total = static_cast<long long>(state.max_iterations) * kBatch;
    std::thread producer([&] { Produce(total, [&](int v) { return fifo.AppendData(v, 0) != 0; }); });
    const uint64_t before = zr_bench::AllocationCount();
    long long sum = 0;
    for (auto _ : state) {
        for (int got = 0; got < kBatch;) {
            int v;
            if (fifo.GetData(v)) {
                sum += v;
                ++got;
            } else {
                std::this_thread::yield();
            }
        }
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    producer.join();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MyFifoSingle)->UseRealTime();

void BM_MyFifoInPlace(benchmark::State& state) {
    CMyFifo<int> fifo;
    fifo.CreateFifo(kCapacity);
    const long long total = static_cast<long long>(state.max_iterations) * kBatch;
    std::thread producer([&] {
        Produce(total, [&](int v) {
            int* slot = fifo.GetNextAppendFifoDatPointer(0);
            if (slot == nullptr) return false;
            *slot = v;
            fifo.SetNextAppendFifoDataToNext();
            return true;
        });
    });
    long long sum = 0;
    for (auto _ : state) {
        for (int got = 0; got < kBatch;) {
            const int* p = fifo.GetCurGetFifoDataPointer();
            if (p == nullptr) {
                std::this_thread::yield();
                continue;
            }
            sum += *p;
            fifo.SetCurGetFifoDataToNext();
            ++got;
        }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MyFifoInPlace)->UseRealTime();

void BM_MyFifoRuns64(benchmark::State& state) {
    constexpr int kRun = 64;
    CMyFifo<int> fifo;
    fifo.CreateFifo(kCapacity);
    const long long runs = static_cast<long long>(state.max_iterations) * (kBatch / kRun);
    std::thread producer([&] {
        int block[kRun];
        for (long long r = 0; r < runs;) {
            if (fifo.GetFifoEmptyLen() >= kRun) {
                for (int k = 0; k < kRun; ++k) block[k] = static_cast<int>(r * kRun + k);
                fifo.AppendDataBatch(block, kRun);
                ++r;
            } else {
                std::this_thread::yield();
            }
        }
    });
    long long sum = 0;
    int block[kRun];
    for (auto _ : state) {
        for (int got = 0; got < kBatch;) {
            if (fifo.GetFifoLen() >= kRun) {
                fifo.GetDataBatch(block, kRun);
                for (int k = 0; k < kRun; ++k) sum += block[k];
                got += kRun;
            } else {
                std::this_thread::yield();
            }
        }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MyFifoRuns64)->UseRealTime();

// Lock and bookkeeping cost alone: append and take on one thread.
void BM_MyFifoSameThread(benchmark::State& state) {
    CMyFifo<int> fifo;
    fifo.CreateFifo(kCapacity);
    long long sum = 0;
    for (auto _ : state) {
        fifo.AppendData(1, 0);
        int v = 0;
        fifo.GetData(v);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MyFifoSameThread);

// The plain alternative: one mutex over a bounded std::queue.
void BM_MutexQueue(benchmark::State& state) {
    std::mutex mutex;
    std::queue<int> queue;
    const long long total = static_cast<long long>(state.max_iterations) * kBatch;
    std::thread producer([&] {
        Produce(total, [&](int v) {
            std::lock_guard<std::mutex> lock(mutex);
            if (static_cast<int>(queue.size()) >= kCapacity) return false;
            queue.push(v);
            return true;
        });
    });
    const uint64_t before = zr_bench::AllocationCount();
    long long sum = 0;
    for (auto _ : state) {
        for (int got = 0; got < kBatch;) {
            bool have = false;
            int v = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!queue.empty()) {
                    v = queue.front();
                    queue.pop();
                    have = true;
                }
            }
            if (have) {
                sum += v;
                ++got;
            } else {
                std::this_thread::yield();
            }
        }
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    producer.join();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexQueue)->UseRealTime();

}  // namespace
