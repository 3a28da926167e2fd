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
//                              against std::binary_semaphore;
//   Peers_QueueTask_Throughput: 1,000 appends to a single-worker task queue,
//                              until all ran, per task, against a worker
//                              thread over a mutex, condition variable and deque;
//   Peers_Fiber_Yield:         FiberMy_Sleep(0) (fiber -> scheduler -> fiber),
//                              against a Boost.Context fiber resume pair;
//   Peers_Fiber_Switch:        SwitchToTargetFiber A -> B -> A, against a round
//                              robin over two raw Boost.Context fibers;
//   Peers_MyFifo_OneThread:    CMyFifo append + take on one thread, against
//                              boost::lockfree::spsc_queue;
//   Peers_Crc64_Table / Peers_Crc32C_Table: 1 MiB through the table forms
//                              (ours_GBps), against zlib's crc32 (peer_GBps);
//                              each first checked against the byte-at-a-time
//                              update of its own table. Peers_Crc64_Folded:
//                              CRC-64 as UpdateCrcVal runs it (carry-less-
//                              multiply folding where the processor has it).
//   Peers_HashStore_Int/Key16: CHashOpt with 10^3, 10^5, 10^6 int or 16-byte
//                              keys against std::unordered_map: inserts into an
//                              empty table, look-ups that hit and that miss;
//                              absl::flat_hash_map beside it (absl_*_ratio);
//   Peers_MyFifo_TwoThreads:   one int at a time from a producer thread to a
//                              consumer thread, against spsc_queue;
//   Peers_ForkRun_HandOff:     one task appended and waited for, against a
//                              std::thread worker (mutex, condvar, deque);
//   Peers_Parfor_Trivial:      Parfor_OOE_Param over 10^6 trivial indices on
//                              4 threads, against OpenMP schedule(dynamic, 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/context/fiber.hpp>
#include <condition_variable>
#include <deque>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include <absl/container/flat_hash_map.h>

#include <boost/lockfree/spsc_queue.hpp>

#include "basekit/buffers/crc32c.h"
#include "basekit/buffers/crc64.h"
#include "basekit/containers/myfifo.h"
#include "basekit/hashstore/hashopt.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/parfor.h"
#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/queuetask_single.h"
#include "basekit/locks/mycriticalsection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median over five runs of fn(), in ns per operation (fn returns its op count).
double MedianNsPerOp(const std::function<long()>& fn) {
    // The clock covers the whole of fn, so thread starts and joins inside it count too. A run of
    // 12 ms that returns 400,000 operations gives 12,000,000 / 400,000 = 30 ns. fn must not return
    // 0, since its result is the divisor.
    std::vector<double> runs;
    for (int r = 0; r < 5; ++r) {
        auto start = Clock::now();
        long ops = fn();
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        runs.push_back(ns / static_cast<double>(ops));
    }
    std::sort(runs.begin(), runs.end());
    // With five sorted runs, index 2 is the middle one, so two slow or two fast outliers don't
    // move the result. Changing the number of runs means changing this index as well.
    return runs[2];
}

// Stores both times and their quotient as counters. Ours at 30 ns and the peer at 20 ns give a
// ratio of 1.5; a ratio below 1 means ours was faster. The peer time must not be 0.
void Report(benchmark::State& state, double ours, double peer) {
    state.counters["ours_ns"] = ours;
    state.counters["peer_ns"] = peer;
    state.counters["ratio"] = ours / peer;
}

// Two threads each take and release the lock `per` times, counting inside.
template <class Lock, class Unlock>
long ContendedPairs(long per, long& counter, Lock lock, Unlock unlock) {
    // The same body runs on the new thread and on the calling thread. It captures by reference,
    // which is sound only because the join below happens before these locals go away.
    auto body = [&] {
        for (long i = 0; i < per; ++i) {
            lock();
            // The counter is a plain long, guarded by nothing but the lock under test. If two
            // threads were ever inside together, increments could be lost and the caller's
            // comparison of totals would show it.
            ++counter;
            unlock();
        }
    };
    std::thread other(body);
    body();
    // The join must come before the return: it ends the other thread's use of counter and makes
    // its increments visible to the caller.
    other.join();
    return 2 * per;
}

// Runs the two-thread loop over three locks. The first pass is untimed and checks the counts; the
// second takes the medians. Our lock and std::recursive_mutex make up the ratio, and the plain
// std::mutex is only reported beside them.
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
        // Two threads with 200,000 pairs each must leave exactly 400,000 in both counters.
        // Comparing a with b alone would miss the case where both locks lost the same number.
        if (a != b || a != 2 * kPer) {
            state.SkipWithError("the lock lost a count");
            return;
        }
        // One counter serves the three timed loops as the work done inside the lock. Its total is
        // not compared with anything; the check above has already been made on a and b.
        long c = 0;
        ours = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { cs.Lock(); }, [&] { cs.Unlock(); }); });
        peer = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { rm.lock(); }, [&] { rm.unlock(); }); });
        plain = MedianNsPerOp([&] { return ContendedPairs(kPer, c, [&] { m.lock(); }, [&] { m.unlock(); }); });
    }
    Report(state, ours, peer);
    state.counters["mutex_ns"] = plain;
}
BENCHMARK(Peers_CritSec_Contended)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times lock and unlock with no other thread competing, so the figure is the cost of the
// uncontended path plus one increment.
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
                // DoNotOptimize keeps the compiler from folding the increments into one addition,
                // so there is real work between lock and unlock on each turn.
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
        // Here the check follows the timing: five runs of 5,000,000 turns should leave 25,000,000
        // in both a and b.
        if (a != b) state.SkipWithError("the lock lost a count");
    }
    Report(state, ours, peer);
}
BENCHMARK(Peers_CritSec_Uncontended)->Iterations(1)->Unit(benchmark::kMillisecond);

// Round trips: the main thread signals `ping` and waits for `pong`; the echo
// thread waits for `ping` and signals `pong`.
template <class S1, class W1, class S2, class W2>
long PingPong(long rounds, S1 ping, W1 waitPing, S2 pong, W2 waitPong) {
    // echoed is written by the echo thread and read by the caller only after the join, so it needs
    // no atomic. answered stays on the calling thread.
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
        // The signal has to precede the wait: the echo thread sends nothing until it has seen
        // ping, so waiting first would block both sides. The strict alternation also means that at
        // most one signal is outstanding in each direction.
        ping();
        if (waitPong()) ++answered;
    }
    echo.join();
    // Returns the number of rounds only if both sides counted them in full, otherwise -1, which
    // the caller's comparison with kRounds turns into an error.
    return answered == rounds && echoed == rounds ? rounds : -1;
}

// Passes the same round-trip loop two sets of four small callables, one over CEventObject and one
// over semaphores. One operation is a full round trip, so it contains two hand-overs between
// threads.
void Peers_Event_PingPong(benchmark::State& state) {
    constexpr long kRounds = 20000;
    CEventObject ping, pong;
    // Both semaphores start at 0, so the first acquire blocks until the other side releases. A
    // binary semaphore must not be released above 1, which the alternation in PingPong guarantees.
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
                // acquire returns nothing and waits without a time limit, so the callable reports
                // true to fit the bool that PingPong expects from a wait.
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
        // This pass proves that no round was lost before the timing, and also serves as a warm-up
        // for both sides.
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

// The task queue under test. Its handler does the same two atomic additions as PlainWorker::Run,
// so the two sides differ in their queueing and not in the work per task. ThousandTasks reads
// handled, and the benchmark compares idSum.
class CountQueue final : public CQueueTask_Single_Thread {
public:
    // The release call stands in this destructor because the overrides and counters of this class
    // still exist here. Once the base destructor runs, virtual calls no longer reach CountQueue.
    ~CountQueue() { ReleaseSubClass_CQueueTask_Single_Thread(); }
    void SetTaskPoriorityBase(int) override {}
    std::atomic<long> handled{0};
    std::atomic<long long> idSum{0};

protected:
    void OnProcessQueueTask(int id, void*) override {
        idSum.fetch_add(id, std::memory_order_relaxed);
        // handled goes up last and with release order. A thread that reads the new count with
        // acquire therefore also sees the idSum addition made before it.
        handled.fetch_add(1, std::memory_order_release);
    }
    void OnPreEndProcessQueueTask() override {}
};

// The peer: one worker thread taking ints from a deque under a mutex,
// sleeping on a condition variable while the deque is empty.
class PlainWorker {
public:
    // The thread starts running Run while the object is being constructed, which works because
    // m_thread is the last member declared: the mutex, condition variable, deque and stop flag
    // already exist.
    PlainWorker() : m_thread([this] { Run(); }) {}
    ~PlainWorker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag is set under the mutex so that the worker can't check its wait condition,
            // miss the change and then sleep through the notification.
            m_stop = true;
        }
        m_cond.notify_one();
        // The worker must have left Run before the members are destroyed, and a std::thread that
        // is still joinable when destroyed ends the program.
        m_thread.join();
    }
    void Append(int id) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the append that finds the deque empty needs to wake the worker. If tasks are
            // already there, the one worker is either busy or has a notification on its way. With
            // a second worker this shortcut would no longer hold.
            wake = m_tasks.empty();
            m_tasks.push_back(id);
        }
        // The notification is sent after the lock is released, so the woken worker doesn't run
        // straight into a mutex the appender still holds.
        if (wake) m_cond.notify_one();
    }
    std::atomic<long> handled{0};
    std::atomic<long long> idSum{0};

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The condition is tested again after each wake-up, which covers spurious ones, and
            // before sleeping, which covers tasks appended while the worker was busy.
            m_cond.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
            // An empty deque at this point means that stop was set. Because the test is on the
            // deque and not on the flag, tasks queued before the destructor ran are still carried
            // out.
            if (m_tasks.empty()) return;
            int id = m_tasks.front();
            m_tasks.pop_front();
            // The task runs without the mutex, so Append can add more meanwhile. It is locked
            // again before the next wait, which requires the lock to be held.
            lock.unlock();
            idSum.fetch_add(id, std::memory_order_relaxed);
            handled.fetch_add(1, std::memory_order_release);
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<int> m_tasks;
    bool m_stop = false;
    // Must stay the last member, because its initializer starts a thread that uses the ones above.
    std::thread m_thread;
};

// Appends the ids 0 to 999 and yields until the handled count has risen by 1,000. It works for any
// Q with an atomic handled counter.
template <class Q, class Append>
long ThousandTasks(Q& q, Append append) {
    constexpr int kTasks = 1000;
    // The target is taken before the first append; taken later, it could include tasks already run
    // and never be reached. No one else may append to q meanwhile, and earlier batches must be
    // complete, or the count would reach the target too early.
    long target = q.handled.load() + kTasks;
    for (int i = 0; i < kTasks; ++i) append(i);
    while (q.handled.load(std::memory_order_acquire) < target) std::this_thread::yield();
    return kTasks;
}

// Both queues live through the whole benchmark, so starting and stopping their workers is not
// timed. What is timed is bursts of 1,000 tasks, from the first append until the last one has been
// counted.
void Peers_QueueTask_Throughput(benchmark::State& state) {
    CountQueue queue;
    queue.Init(0, 0);
    PlainWorker worker;
    double o = 0, p = 0;
    for (auto _ : state) {
        ThousandTasks(queue, [&](int i) { queue.AddNewDelayProcess(i, 0, nullptr); });
        ThousandTasks(worker, [&](int i) { worker.Append(i); });
        // After one batch each sum should be 0 + 1 + ... + 999 = 499,500. The sums are compared
        // here, before the timed batches.
        if (queue.idSum.load() != worker.idSum.load()) {
            state.SkipWithError("the queues ran different tasks");
            return;
        }
        o = MedianNsPerOp([&] {
            long n = 0;
            // 50 batches make one run 50,000 tasks long, which spreads the wait at the end of each
            // batch over many tasks.
            for (int r = 0; r < 50; ++r) n += ThousandTasks(queue, [&](int i) { queue.AddNewDelayProcess(i, 0, nullptr); });
            return n;
        });
        p = MedianNsPerOp([&] {
            long n = 0;
            for (int r = 0; r < 50; ++r) n += ThousandTasks(worker, [&](int i) { worker.Append(i); });
            return n;
        });
    }
    Report(state, o, p);
}
BENCHMARK(Peers_QueueTask_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond);

// A fiber that yields `request` times through the scheduler on request.
class YieldFiber final : public CBaseBindFiber {
public:
    ~YieldFiber() { ReleaseSubClass_CBaseBindFiber(); }
    std::atomic<long> request{0};
    std::atomic<long> finished{0};
    std::atomic<long long> elapsedNs{0};

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        // exchange takes the request and clears it in one step, so a request is served once. The
        // value 0 means there is nothing to do, and the fiber sleeps before it looks again.
        long n = request.exchange(0);
        if (n == 0) {
            FiberMy_Sleep(1);
            return;
        }
        auto start = Clock::now();
        for (long i = 0; i < n; ++i) FiberMy_Sleep(0);
        // The elapsed time is stored before finished is raised. The benchmark thread waits for
        // finished to change, so it then reads the time of this request and not of the one before.
        elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        finished.fetch_add(1);
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};

// Compares a yield through our scheduler with a bare resume pair. The fiber reports its own
// elapsed time, while the peer is timed from outside and so includes creating and unwinding its
// fiber, spread over 200,000 turns.
void Peers_Fiber_Yield(benchmark::State& state) {
    constexpr long kYields = 200000;
    const int thread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"PeersFibers");
    double o = 0, p = 0;
    {
        // The inner scope destroys the fiber before its thread is deleted below.
        YieldFiber fiber;
        fiber.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        auto ours = [&]() -> long {
            // finished must be read before the request is posted. Read afterwards, it could
            // already include this request, and the loop below would wait for a change that never
            // comes.
            long done = fiber.finished.load();
            fiber.request = kYields;
            while (fiber.finished.load() == done) std::this_thread::yield();
            return kYields;
        };
        // The peer: a raw fiber that resumes its caller kYields times.
        auto peer = [&]() -> long {
            namespace ctx = boost::context;
            long turns = 0;
            // The fiber function never returns by itself. When f is destroyed, Boost.Context
            // unwinds the suspended stack, so the return after the endless loop is there only to
            // satisfy the required signature.
            ctx::fiber f{[&](ctx::fiber&& caller) {
                for (;;) {
                    ++turns;
                    caller = std::move(caller).resume();
                }
                return std::move(caller);
            }};
            auto start = Clock::now();
            // resume consumes the fiber object and returns a new handle for the suspended side, so
            // the result has to be stored back for the next turn.
            for (long i = 0; i < kYields; ++i) f = std::move(f).resume();
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            benchmark::DoNotOptimize(ns);
            // The first resume enters the function and later ones continue its loop, so each adds
            // one turn: 200,000 resumes must give 200,000 turns.
            return turns == kYields ? kYields : -1;
        };
        for (auto _ : state) {
            if (ours() != kYields || peer() != kYields) {
                state.SkipWithError("a turn was lost");
                // break and not return, so that the thread is still deleted after the scope
                // closes.
                break;
            }
            // Ours is timed inside the fiber (the hand-over of the request is not a yield).
            std::vector<double> runs, peerRuns;
            for (int r = 0; r < 5; ++r) {
                ours();
                // The count of yields is known, so the fiber's own time is divided by it directly;
                // MedianNsPerOp would also count the wait until the fiber notices the request.
                runs.push_back(static_cast<double>(fiber.elapsedNs.load()) / kYields);
            }
            std::sort(runs.begin(), runs.end());
            o = runs[2];
            p = MedianNsPerOp(peer);
        }
    }
    CBaseBindFiber::DeleteFiberBindThread(thread);
    Report(state, o, p);
}
BENCHMARK(Peers_Fiber_Yield)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two fibers that hand the turn to each other with SwitchToTargetFiber: the
// leader times `request` round trips A -> B -> A; the partner counts its turns.
class SwitchFiber final : public CBaseBindFiber {
public:
    ~SwitchFiber() { ReleaseSubClass_CBaseBindFiber(); }
    SwitchFiber* partner = nullptr;
    bool leader = false;
    std::atomic<long> request{0};
    std::atomic<long> finished{0};
    std::atomic<long long> elapsedNs{0};
    long turns = 0;  // on the fiber thread only

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        // The index is read afresh on each pass because the leader is started before its partner
        // and may already be looping when the partner begins.
        const int other = partner->GetCurRunningFiberIndex();
        if (!leader) {
            ++turns;
            // A nonzero result is treated as a hand-over that didn't happen: the partner then
            // sleeps for a moment instead of trying again at once.
            if (SwitchToTargetFiber(other, 1) != 0) FiberMy_Sleep(1);
            return;
        }
        long n = request.exchange(0);
        if (n == 0) {
            FiberMy_Sleep(1);
            return;
        }
        // Reset just before the clock starts, so turns the partner took while the leader was idle
        // don't count towards this request.
        partner->turns = 0;
        auto start = Clock::now();
        // The results of the switches are not tested here. A switch that gave the partner no turn
        // shows up as a count below n, which the benchmark checks.
        for (long i = 0; i < n; ++i) SwitchToTargetFiber(other, 0);
        elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        // The leader copies the count into its own field before raising finished, so the waiting
        // thread reads a value that is complete.
        turns = partner->turns;
        finished.fetch_add(1);
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};

// SwitchToTargetFiber A -> B -> A against a round robin over two raw
// Boost.Context fibers (a loop resumes A, then B; each yields back).
void Peers_Fiber_Switch(benchmark::State& state) {
    constexpr long kTrips = 200000;
    const int thread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"PeersSwitch");
    double o = 0, p = 0;
    {
        SwitchFiber a, b;
        // The partners must be linked and the leader chosen before BeginFiber, because the loop
        // uses both fields without a null check.
        a.partner = &b;
        b.partner = &a;
        a.leader = true;
        a.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        b.BeginFiber(thread, 0, 256 * 1024, nullptr, -1);
        long oursTurns = 0;
        auto ours = [&]() -> double {
            long done = a.finished.load();
            a.request = kTrips;
            while (a.finished.load() == done) std::this_thread::yield();
            oursTurns = a.turns;  // read after the leader published its count
            return static_cast<double>(a.elapsedNs.load()) / kTrips;
        };
        // The peer: a loop that resumes two raw fibers in turn (each hands
        // control straight back), one round per trip.
        long peerTurns = 0;
        auto peer = [&]() -> double {
            namespace ctx = boost::context;
            peerTurns = 0;
            long bTurns = 0;
            // Builds the function for one raw fiber. The inner lambda refers to the caller's
            // counter itself, not to the parameter, so it stays valid after body has returned; the
            // counters are declared before the fibers and outlive them.
            auto body = [](long& turns) {
                return [&turns](ctx::fiber&& loop) {
                    for (;;) {
                        ++turns;
                        loop = std::move(loop).resume();
                    }
                    return std::move(loop);
                };
            };
            ctx::fiber fa{body(peerTurns)};
            ctx::fiber fb{body(bTurns)};
            auto start = Clock::now();
            for (long i = 0; i < kTrips; ++i) {
                // One trip is two resumes, each a switch into a fiber and back to the loop,
                // against the two direct switches of A -> B -> A.
                fa = std::move(fa).resume();
                fb = std::move(fb).resume();
            }
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kTrips;
            // Folds the check of both counters into one value: if the fibers took different
            // numbers of turns, -1 can't equal kTrips and the caller reports an error.
            if (bTurns != peerTurns) peerTurns = -1;
            return ns;
        };
        for (auto _ : state) {
            ours();
            peer();
            if (oursTurns != kTrips || peerTurns != kTrips) {
                state.SkipWithError("a turn was lost");
                break;
            }
            std::vector<double> runs, peerRuns;
            for (int r = 0; r < 5; ++r) {
                runs.push_back(ours());
                peerRuns.push_back(peer());
            }
            std::sort(runs.begin(), runs.end());
            std::sort(peerRuns.begin(), peerRuns.end());
            o = runs[2];
            p = peerRuns[2];
        }
        // Both fibers are ended before either object is destroyed. b is destroyed first, as the
        // later declaration, while a holds a pointer to it that its loop follows.
        a.EndFiber(1, 1);
        b.EndFiber(1, 1);
    }
    CBaseBindFiber::DeleteFiberBindThread(thread);
    Report(state, o, p);
}
BENCHMARK(Peers_Fiber_Switch)->Iterations(1)->Unit(benchmark::kMillisecond);

// Fills 1,048,576 bytes from a linear congruential generator with a fixed start value, so that
// every run sees the same data. It takes the top byte of each state because the low bits of such a
// generator repeat after short periods.
std::vector<unsigned char> MiB() {
    std::vector<unsigned char> buf(1 << 20);
    uint32_t x = 12345;
    for (unsigned char& b : buf) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return buf;
}

// Shared by the CRC rows. It first checks ours on 4,096 bytes and then times it on the full
// buffer. zlib's crc32 serves only as a yardstick for speed: it uses another polynomial, so the
// values are not compared.
template <class Reg, class Ours>
void CrcRow(benchmark::State& state, const Reg* table, Ours ours) {
    const auto buf = MiB();
    Reg expected = 0;
    // The plain reflected update, one byte at a time: the low byte of the register, XORed with the
    // input byte, picks the table entry. It starts at 0 and does no final inversion, so ours must
    // follow the same convention.
    for (int i = 0; i < 4096; ++i) expected = (expected >> 8) ^ table[(expected ^ buf[i]) & 0xFF];
    if (ours(buf.data(), 4096) != expected) {
        state.SkipWithError("the table form differs from the byte update");
        return;
    }
    const int n = static_cast<int>(buf.size());
    double o = 0, p = 0;
    for (auto _ : state) {
        o = MedianNsPerOp([&] {
            for (int r = 0; r < 20; ++r) benchmark::DoNotOptimize(ours(buf.data(), n));
            // The operation count is in bytes, so the medians are ns per byte: 20 passes over 1
            // MiB make 20,971,520 operations per run.
            return 20L * n;
        });
        p = MedianNsPerOp([&] {
            for (int r = 0; r < 20; ++r) benchmark::DoNotOptimize(crc32(0, buf.data(), static_cast<uInt>(n)));
            return 20L * n;
        });
    }
    // One byte per ns is 10^9 bytes per second, so the reciprocal of ns per byte is GB/s: 0.25 ns
    // per byte gives 4. The ratio below stays one of times, so a smaller value still means ours is
    // faster.
    state.counters["ours_GBps"] = 1.0 / o;
    state.counters["peer_GBps"] = 1.0 / p;
    state.counters["ratio"] = o / p;
}

void Peers_Crc64_Table(benchmark::State& state) {
    const CCrc64_SoftWare_Reserve& crc = CCrc64_SoftWare_Reserve::Shared();
    CrcRow<uint64_t>(state, crc.GetTable(), [&](const unsigned char* p, int n) { return crc.UpdateAtLevel(0, 0, p, n); });
}
BENCHMARK(Peers_Crc64_Table)->Iterations(1)->Unit(benchmark::kMillisecond);

// Uses the same table for its check as the row above, so whichever path UpdateCrcVal takes must
// agree with the byte-wise result.
void Peers_Crc64_Folded(benchmark::State& state) {
    const CCrc64_SoftWare_Reserve& crc = CCrc64_SoftWare_Reserve::Shared();
    CrcRow<uint64_t>(state, crc.GetTable(), [&](const unsigned char* p, int n) { return crc.UpdateCrcVal(0, p, n); });
}
BENCHMARK(Peers_Crc64_Folded)->Iterations(1)->Unit(benchmark::kMillisecond);

void Peers_Crc32C_Table(benchmark::State& state) {
    const CCrc32_SoftWare_Reserve crc;
    CrcRow<uint32_t>(state, crc.GetTable(),
                     [&](const unsigned char* p, int n) { return crc.UpdateCrc32Val(0, p, n); });
}
BENCHMARK(Peers_Crc32C_Table)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each operation is one append followed by one take, so a queue holds at most one element and the
// capacity of 1,024 is never reached. This measures the bare cost of the calls, with no second
// thread.
void Peers_MyFifo_OneThread(benchmark::State& state) {
    constexpr long kOps = 2000000;
    CMyFifo<int> fifo;
    fifo.CreateFifo(1024);
    boost::lockfree::spsc_queue<int> spsc(1024);
    auto ours = [&]() -> long {
        long long sum = 0;
        for (long i = 0; i < kOps; ++i) {
            int v = 0;
            fifo.AppendData(static_cast<int>(i), 0);
            fifo.GetData(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        // The values 0 to 1,999,999 must add up to 1,999,999 * 2,000,000 / 2 = 1,999,999,000,000.
        // The product needs a 64-bit long.
        return sum == (kOps - 1) * kOps / 2 ? kOps : -1;
    };
    auto peer = [&]() -> long {
        long long sum = 0;
        for (long i = 0; i < kOps; ++i) {
            int v = 0;
            spsc.push(static_cast<int>(i));
            spsc.pop(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        return sum == (kOps - 1) * kOps / 2 ? kOps : -1;
    };
    double o = 0, p = 0;
    for (auto _ : state) {
        if (ours() != kOps || peer() != kOps) {
            state.SkipWithError("the queues passed different values");
            return;
        }
        o = MedianNsPerOp(ours);
        p = MedianNsPerOp(peer);
    }
    Report(state, o, p);
}
BENCHMARK(Peers_MyFifo_OneThread)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The hash store, the FIFO across threads, the fork-run hand-off and the
// parallel loop (each row its own function) ----

inline void CpuRelaxBench() { __builtin_ia32_pause(); }

// Advances the state x by a fixed odd step and returns a mixed copy of it. The same start value
// gives the same keys on each run, and successive results don't repeat within the sizes used here,
// as the mixing is reversible.
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Two 64-bit halves without padding, 16 bytes in total. The defaulted comparison covers both, as
// the tables need to tell keys apart that share one half.
struct Key16 {
    uint64_t a, b;
    bool operator==(const Key16&) const = default;
};
struct Key16Hash {
    // The factor 31 keeps the halves from cancelling: with a plain XOR, every key with a equal to
    // b would hash to 0. Only std::unordered_map uses this functor.
    size_t operator()(const Key16& k) const { return std::hash<uint64_t>()(k.a) ^ (std::hash<uint64_t>()(k.b) * 31); }
};
// absl::flat_hash_map finds this overload by argument-dependent lookup, so it has to stay in the
// same namespace as Key16.
template <typename H>
H AbslHashValue(H h, const Key16& k) {
    return H::combine(std::move(h), k.a, k.b);
}

// Keys present (stored) and absent (never stored), in a shuffled order.
template <class K>
void MakeKeys(long n, std::vector<K>& present, std::vector<K>& absent);
template <>
void MakeKeys<int>(long n, std::vector<int>& present, std::vector<int>& absent) {
    uint64_t x = 12345;
    present.clear();
    absent.clear();
    for (long i = 0; i < n; ++i) {
        // Present keys are even and absent ones odd, so the sets can't overlap: n = 3 gives 0, 2,
        // 4 and 1, 3, 5. The largest key for n = 1,000,000 is 1,999,999, well within int.
        present.push_back(static_cast<int>(2 * i));
        absent.push_back(static_cast<int>(2 * i + 1));
    }
    // A Fisher-Yates shuffle: position i is swapped with one from 0 to i, going down from the end.
    // Without it the keys would arrive in rising order, which favours tables whose hash keeps
    // neighbours together.
    for (long i = n - 1; i > 0; --i) {
        std::swap(present[i], present[SplitMix(x) % (i + 1)]);
        std::swap(absent[i], absent[SplitMix(x) % (i + 1)]);
    }
}
template <>
void MakeKeys<Key16>(long n, std::vector<Key16>& present, std::vector<Key16>& absent) {
    uint64_t x = 777;
    present.clear();
    absent.clear();
    for (long i = 0; i < n; ++i) {
        // The low bit of b separates the sets: it is set in each present key and cleared in each
        // absent one. The braces evaluate left to right, so the sequence of generator calls is
        // fixed. Random keys need no shuffle.
        present.push_back({SplitMix(x), SplitMix(x) | 1});
        absent.push_back({SplitMix(x), SplitMix(x) & ~1ull});  // even b: never a present key
    }
}

// Only hands the key to the store; the operation that follows in the caller decides whether it is
// inserted or looked up. The two steps belong together, with no other key in between.
void StoreKey(CHashOpt& store, int k) { store.AddIndexKey(k); }
// Both halves are chained into one key. Leaving out the second call would make keys that differ
// only in b the same.
void StoreKey(CHashOpt& store, const Key16& k) { store.AddIndexKey(k.a).ConnectOrOutput(k.b); }

// Rows: insert n keys into an empty table; look every present key up (hit);
// look every absent key up (miss). Counters insert_ratio, hit_ratio, miss_ratio.
template <class K, class Map, class Flat>
void HashStoreRow(benchmark::State& state) {
    // n comes from the Arg values at the registrations, so each size is a separate row with its
    // own keys and tables.
    const long n = state.range(0);
    std::vector<K> present, absent;
    MakeKeys<K>(n, present, absent);
    CHashOpt store;
    Map map;
    Flat flat;
    auto insertOurs = [&]() -> long {
        // Emptying the store first makes each of the five timed runs insert new keys instead of
        // updating old ones. The time for this is part of the measurement, as is the peers'
        // release of their old tables.
        store.DeleteAllData();
        for (long i = 0; i < n; ++i) {
            StoreKey(store, present[i]);
            // The value is the key's position in the list, so a full pass of look-ups adds up to n
            // * (n - 1) / 2, or 499,500 for n = 1,000.
            store.BindLogInVar(static_cast<int>(i));
            store++;
        }
        return n;
    };
    // The peers' inserts as the store's: a new empty table each time.
    auto insertPeer = [&]() -> long {
        map = Map();
        for (long i = 0; i < n; ++i) map[present[i]] = static_cast<int>(i);
        return n;
    };
    auto insertFlat = [&]() -> long {
        flat = Flat();
        for (long i = 0; i < n; ++i) flat[present[i]] = static_cast<int>(i);
        return n;
    };
    long long ourHitSum = 0, peerHitSum = 0, flatHitSum = 0;
    long ourFound = 0, peerFound = 0, flatFound = 0;
    auto hitOurs = [&]() -> long {
        long long sum = 0;
        for (long i = 0; i < n; ++i) {
            int v;
            StoreKey(store, present[i]);
            // Fetches the value bound to the pending key into v. The sum is compared with those of
            // the peers, so a wrong value doesn't go unnoticed.
            store >= v;
            sum += v;
        }
        ourHitSum = sum;
        return n;
    };
    auto hitPeer = [&]() -> long {
        long long sum = 0;
        // The result of find is used without a test against end(), so an insert pass over the same
        // keys must have come first.
        for (long i = 0; i < n; ++i) sum += map.find(present[i])->second;
        peerHitSum = sum;
        return n;
    };
    auto hitFlat = [&]() -> long {
        long long sum = 0;
        for (long i = 0; i < n; ++i) sum += flat.find(present[i])->second;
        flatHitSum = sum;
        return n;
    };
    auto missOurs = [&]() -> long {
        long found = 0;
        for (long i = 0; i < n; ++i) {
            int len;
            StoreKey(store, absent[i]);
            store > len;
            // A negative len stands for a key that isn't there, so found counts false hits and
            // must stay 0.
            found += len >= 0;
        }
        ourFound = found;
        return n;
    };
    auto missPeer = [&]() -> long {
        long found = 0;
        for (long i = 0; i < n; ++i) found += map.find(absent[i]) != map.end();
        peerFound = found;
        return n;
    };
    auto missFlat = [&]() -> long {
        long found = 0;
        for (long i = 0; i < n; ++i) found += flat.find(absent[i]) != flat.end();
        flatFound = found;
        return n;
    };
    double io = 0, ip = 0, ia = 0, ho = 0, hp = 0, ha = 0, mo = 0, mp = 0, ma = 0;
    for (auto _ : state) {
        insertOurs();
        insertPeer();
        insertFlat();
        hitOurs();
        hitPeer();
        hitFlat();
        missOurs();
        missPeer();
        missFlat();
        // The tables must agree in size and in the sum of the values found, and none may report an
        // absent key.
        if (store.GetRecordCount() != static_cast<int>(map.size()) || map.size() != flat.size() ||
            ourHitSum != peerHitSum || peerHitSum != flatHitSum || ourFound != 0 || peerFound != 0 || flatFound != 0) {
            state.SkipWithError("the tables hold different keys");
            return;
        }
        // The inserts are timed first and each run leaves its table full, which the hit and miss
        // timings after them depend on.
        io = MedianNsPerOp(insertOurs);
        ip = MedianNsPerOp(insertPeer);
        ia = MedianNsPerOp(insertFlat);
        ho = MedianNsPerOp(hitOurs);
        hp = MedianNsPerOp(hitPeer);
        ha = MedianNsPerOp(hitFlat);
        mo = MedianNsPerOp(missOurs);
        mp = MedianNsPerOp(missPeer);
        ma = MedianNsPerOp(missFlat);
    }
    state.counters["insert_ours_ns"] = io;
    state.counters["insert_ratio"] = io / ip;
    state.counters["hit_ours_ns"] = ho;
    state.counters["hit_peer_ns"] = hp;
    state.counters["hit_ratio"] = ho / hp;
    state.counters["miss_ratio"] = mo / mp;
    // The absl ratios divide the same times of ours by the flat map's, so they can be read
    // directly beside the unordered_map ones.
    state.counters["absl_insert_ratio"] = io / ia;
    state.counters["absl_hit_ratio"] = ho / ha;
    state.counters["absl_miss_ratio"] = mo / ma;
}
void Peers_HashStore_Int(benchmark::State& state) {
    HashStoreRow<int, std::unordered_map<int, int>, absl::flat_hash_map<int, int>>(state);
}
void Peers_HashStore_Key16(benchmark::State& state) {
    HashStoreRow<Key16, std::unordered_map<Key16, int, Key16Hash>, absl::flat_hash_map<Key16, int>>(state);
}
BENCHMARK(Peers_HashStore_Int)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Peers_HashStore_Key16)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One producer thread hands kOps ints to one consumer thread through the
// queue; both sides retry when full or empty. Per int.
template <class Push, class Pop>
long TwoThreadTransfer(long ops, Push push, Pop pop, long long& sum) {
    // The producer has its own thread and the calling thread consumes. A failed push is repeated
    // with the same value, so a full queue delays a value but doesn't drop it.
    std::thread producer([&] {
        for (long i = 0; i < ops; ++i)
            while (!push(static_cast<int>(i))) CpuRelaxBench();
    });
    long long s = 0;
    // got rises only on a successful take, so the loop ends after exactly ops values; a lost value
    // would keep it waiting.
    for (long got = 0; got < ops;) {
        int v;
        if (pop(v)) {
            s += v;
            ++got;
        } else {
            CpuRelaxBench();
        }
    }
    producer.join();
    sum = s;
    return ops;
}

// Both queues hold 1,024 elements and pass the same 1,000,000 ints. The comparisons with 1 turn
// our queue's return codes into the bool that TwoThreadTransfer retries on.
void Peers_MyFifo_TwoThreads(benchmark::State& state) {
    constexpr long kOps = 1000000;
    CMyFifo<int> fifo;
    fifo.CreateFifo(1024);
    boost::lockfree::spsc_queue<int> spsc(1024);
    long long so = 0, sp = 0;
    auto ours = [&]() -> long {
        return TwoThreadTransfer(
            kOps, [&](int v) { return fifo.AppendData(v, 0) == 1; }, [&](int& v) { return fifo.GetData(v) == 1; }, so);
    };
    auto peer = [&]() -> long {
        return TwoThreadTransfer(kOps, [&](int v) { return spsc.push(v); }, [&](int& v) { return spsc.pop(v); }, sp);
    };
    double o = 0, p = 0;
    for (auto _ : state) {
        ours();
        peer();
        // Equal sums alone could hide the same mistake on both sides, so the sum is also held
        // against the expected 999,999 * 1,000,000 / 2 = 499,999,500,000.
        if (so != sp || so != (kOps - 1) * kOps / 2) {
            state.SkipWithError("the queues passed different values");
            return;
        }
        o = MedianNsPerOp(ours);
        p = MedianNsPerOp(peer);
    }
    Report(state, o, p);
}
BENCHMARK(Peers_MyFifo_TwoThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

// Global because the queue is given a plain function, which can't capture a local sum.
std::atomic<long long> g_handOffSum{0};
void HandOffTask(C_OOE_Ctrl&, int& v) { g_handOffSum.fetch_add(v, std::memory_order_relaxed); }

// Append one task and wait (spinning) until it ran, against a std::thread
// worker over a mutex, condition variable and deque.
void Peers_ForkRun_HandOff(benchmark::State& state) {
    constexpr long kOps = 20000;
    CForkRun_Queue queue(1);
    queue.SetFun(HandOffTask, 0, 0);
    PlainWorker worker;
    auto ours = [&]() -> long {
        for (long i = 0; i < kOps; ++i) {
            // The next task is appended only after the count is back at 0, so this measures the
            // latency of a single hand-over and not the throughput of a filled queue.
            queue.AppendTask_Seq(1, 0);
            while (queue.GetTaskCount() != 0) CpuRelaxBench();
        }
        return kOps;
    };
    auto peer = [&]() -> long {
        for (long i = 0; i < kOps; ++i) {
            // Read before the append: the worker may be done before the next statement, and a
            // target taken then would be one too high and never reached. As the deque is empty at
            // each append, PlainWorker notifies its worker every time here, unlike in the bursts
            // of ThousandTasks.
            const long target = worker.handled.load() + 1;
            worker.Append(1);
            while (worker.handled.load(std::memory_order_acquire) < target) CpuRelaxBench();
        }
        return kOps;
    };
    double o = 0, p = 0;
    for (auto _ : state) {
        g_handOffSum = 0;
        // The worker's idSum is never reset, so the check uses the difference. Each task adds 1,
        // so 20,000 tasks must add 20,000 on either side.
        const long long before = worker.idSum.load();
        ours();
        peer();
        if (g_handOffSum.load() != kOps || worker.idSum.load() - before != kOps) {
            state.SkipWithError("the workers ran different tasks");
            return;
        }
        o = MedianNsPerOp(ours);
        p = MedianNsPerOp(peer);
    }
    Report(state, o, p);
}
BENCHMARK(Peers_ForkRun_HandOff)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10^6 trivial indices on 4 threads, against OpenMP's schedule(dynamic, 1).
void Peers_Parfor_Trivial(benchmark::State& state) {
    constexpr int kIndices = 1000000;
    long long so = 0, sp = 0;
    auto ours = [&]() -> long {
        std::atomic<long long> sum{0};
        C_OOE_Param param;
        // The upper bound is inclusive, hence kIndices - 1, whereas the OpenMP loop below uses a
        // strict comparison for the same range.
        Parfor_OOE_Param(param, 0, kIndices - 1, 4,
                         [&](int i, C_OOE_Ctrl&) { sum.fetch_add(i, std::memory_order_relaxed); });
        so = sum.load();
        // Returning 1 makes the whole loop one operation, so ours_ns and peer_ns are ns per loop
        // of 1,000,000 indices, not per index.
        return 1;
    };
    auto peer = [&]() -> long {
        std::atomic<long long> sum{0};
#pragma omp parallel for num_threads(4) schedule(dynamic, 1)
        for (int i = 0; i < kIndices; ++i) sum.fetch_add(i, std::memory_order_relaxed);
        sp = sum.load();
        return 1;
    };
    double o = 0, p = 0;
    for (auto _ : state) {
        ours();
        peer();
        // The cast comes before the multiplication because 999,999 * 1,000,000 doesn't fit in an
        // int.
        if (so != sp || so != static_cast<long long>(kIndices - 1) * kIndices / 2) {
            state.SkipWithError("the loops ran different indices");
            return;
        }
        o = MedianNsPerOp(ours);
        p = MedianNsPerOp(peer);
    }
    Report(state, o, p);
}
BENCHMARK(Peers_Parfor_Trivial)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
