// ZR_BaseKit's lower-layer hot paths beside what a C++ engineer would use
// otherwise, in the same program: each benchmark times our path and its peer
// (median of five repetitions each) and reports ours_ns, peer_ns and the
// ratio ours / peer. Before it times, every row checks that both compute the
// same thing (the same count of entries, the same hand-overs).
//
//   Peers_CritSec_Contended:   two threads lock+unlock, per pair, against
//                              std::recursive_mutex (and std::mutex, "mutex_ns");
//   Peers_CritSec_Uncontended: one thread lock+unlock;
//   Peers_Event_PingPong:      set -> wait round trip between two threads,
//                              against std::binary_semaphore.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "basekit/threads/eventobject.h"
#include "basekit/threads/mycriticalsection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median over five runs of fn(), in ns per operation (fn returns its op count).
double MedianNsPerOp(const std::function<long()>& fn) {
    std::vector<double> runs;
    for (int r = 0; r < 5; ++r) {
        auto start = Clock::now();
        long ops = fn();
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        runs.push_back(ns / static_cast<double>(ops));
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

void Report(benchmark::State& state, double ours, double peer) {
    state.counters["ours_ns"] = ours;
    state.counters["peer_ns"] = peer;
    state.counters["ratio"] = ours / peer;
}

// Two threads each take and release the lock `per` times, counting inside.
template <class Lock, class Unlock>
long ContendedPairs(long per, long& counter, Lock lock, Unlock unlock) {
    auto body = [&] {
        for (long i = 0; i < per; ++i) {
            lock();
            ++counter;
            unlock();
        }
    };
    std::thread other(body);
    body();
    other.join();
    return 2 * per;
}

void Peers_CritSec_Contended(benchmark::State& state) {
    constexpr long kPer = 200000;
    CMyCriticalSection cs;
    std::recursive_mutex rm;
    std::mutex m;
    double ours = 0, peer = 0, plain = 0;
    for (auto _ : state) {
        long a = 0, b = 0;
        ContendedPairs(kPer, a, [&] { cs.Lock(); }, [&] { cs.Unlock(); });
        ContendedPairs(kPer, b, [&] { rm.lock(); }, [&] { rm.unlock(); });
        if (a != b || a != 2 * kPer) {
            state.SkipWithError("the lock lost a count");
            return;
        }
        long c = 0;
        ours = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { cs.Lock(); }, [&] { cs.Unlock(); }); });
        peer = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { rm.lock(); }, [&] { rm.unlock(); }); });
        plain = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { m.lock(); }, [&] { m.unlock(); }); });
    }
    Report(state, ours, peer);
    state.counters["mutex_ns"] = plain;
}
BENCHMARK(Peers_CritSec_Contended)->Iterations(1)->Unit(benchmark::kMillisecond);

void Peers_CritSec_Uncontended(benchmark::State& state) {
    constexpr long kOps = 5000000;
    CMyCriticalSection cs;
    std::recursive_mutex rm;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        long a = 0;
        ours = MedianNsPerOp([&] {
            for (long i = 0; i < kOps; ++i) {
                cs.Lock();
                benchmark::DoNotOptimize(++a);
                cs.Unlock();
            }
            return kOps;
        });
        long b = 0;
        peer = MedianNsPerOp([&] {
            for (long i = 0; i < kOps; ++i) {
                rm.lock();
                benchmark::DoNotOptimize(++b);
                rm.unlock();
            }
            return kOps;
        });
        if (a != b) state.SkipWithError("the lock lost a count");
    }
    Report(state, ours, peer);
}
BENCHMARK(Peers_CritSec_Uncontended)->Iterations(1)->Unit(benchmark::kMillisecond);

// Round trips: the main thread signals `ping` and waits for `pong`; the echo
// thread waits for `ping` and signals `pong`.
template <class S1, class W1, class S2, class W2>
long PingPong(long rounds, S1 ping, W1 waitPing, S2 pong, W2 waitPong) {
    long echoed = 0;
    std::thread echo([&] {
        for (long i = 0; i < rounds; ++i) {
            if (!waitPing()) return;
            ++echoed;
            pong();
        }
    });
    long answered = 0;
    for (long i = 0; i < rounds; ++i) {
        ping();
        if (waitPong()) ++answered;
    }
    echo.join();
    return answered == rounds && echoed == rounds ? rounds : -1;
}

void Peers_Event_PingPong(benchmark::State& state) {
    constexpr long kRounds = 20000;
    CEventObject ping, pong;
    std::binary_semaphore sPing(0), sPong(0);
    auto ours = [&] {
        return PingPong(
            kRounds, [&] { ping.SetEvent(); }, [&] { return ping.WaitForEvent(-1) == 0; }, [&] { pong.SetEvent(); },
            [&] { return pong.WaitForEvent(-1) == 0; });
    };
    auto peer = [&] {
        return PingPong(
            kRounds, [&] { sPing.release(); },
            [&] {
                sPing.acquire();
                return true;
            },
            [&] { sPong.release(); },
            [&] {
                sPong.acquire();
                return true;
            });
    };
    double o = 0, p = 0;
    for (auto _ : state) {
        if (ours() != kRounds || peer() != kRounds) {
            state.SkipWithError("a round trip was lost");
            return;
        }
        o = MedianNsPerOp(ours);
        p = MedianNsPerOp(peer);
    }
    Report(state, o, p);
}
BENCHMARK(Peers_Event_PingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
