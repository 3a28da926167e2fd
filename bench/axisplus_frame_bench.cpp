// The export frame beside its peers: a timing scope plus a call scope around
// an empty body beside two mutex lock/unlock pairs and two clock readings; an
// accepted check beside the bare predicate; an array check beside a plain
// loop; a forked empty body beside a std::thread of the same stack, joined.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <mutex>
#include <thread>
#include <vector>

#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"

namespace {

// Measures frame operations next to hand-written peers, so a result is read as the difference
// within a pair. The scope pair needs an engine to exist, so an empty object is registered through
// a create and delete pair before its loop starts. The check pairs feed both sides the same finite
// values, and the thread pair uses one stack size on both sides.
struct Engine {};
ZR_VovoziVuzodoverExtend_Client_Internal* Create() {
    // The pointer only carries the address of an empty Engine, so nothing may use it as the real
    // engine type; Delete casts it back so that delete sees the type that new made.
    return reinterpret_cast<ZR_VovoziVuzodoverExtend_Client_Internal*>(new Engine);
}
void Delete(ZR_VovoziVuzodoverExtend_Client_Internal* e) { delete reinterpret_cast<Engine*>(e); }
void BM_TimingAndCallScope(benchmark::State& state) {
    // The function-local static registers the pair once, even when the eight-thread run enters
    // here at the same moment or the benchmark is repeated.
    static const int registered = (ZR_RegisterExtendEngine(&Create, &Delete), 1);
    (void)registered;
    for (auto _ : state) {
        CCalInterfaceTime timing(u"ZR_Controler_Extend::Bench", g_fInterfaceTimeThreshold);
        CLockImpUse scope(u"ZR_Controler_Extend::Bench");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TimingAndCallScope);
BENCHMARK(BM_TimingAndCallScope)->Threads(8);

// One mutex shared by the threads of the run, so the eight-thread figure includes contention.
std::mutex g_peerLock;
void BM_Peer_TwoLocksTwoClocks(benchmark::State& state) {
    timespec t;
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &t);
        g_peerLock.lock();
        g_peerLock.unlock();
        benchmark::ClobberMemory();
        g_peerLock.lock();
        g_peerLock.unlock();
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_Peer_TwoLocksTwoClocks);
BENCHMARK(BM_Peer_TwoLocksTwoClocks)->Threads(8);

void BM_ScalarCheck(benchmark::State& state) {
    double v = 1.5;
    for (auto _ : state) {
        // Makes the compiler treat v as unknown on each pass; otherwise the check of a constant
        // could be folded away.
        benchmark::DoNotOptimize(v);
        int ok = CCheckUserVar::Check("ZR_Controler_Extend::Bench", "fValue", v, ArgRuleFinite(), 1);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ScalarCheck);

void BM_BarePredicate(benchmark::State& state) {
    double v = 1.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        bool ok = ArgRuleFinite()(v);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_BarePredicate);

CMyArray<double> Thousand() {
    CMyArray<double> a(1000);
    for (int i = 0; i < 1000; ++i) a[i] = i * 0.5 + 1;
    return a;
}

void BM_ArrayCheck1000(benchmark::State& state) {
    const CMyArray<double> a = Thousand();
    for (auto _ : state) {
        int ok = CCheckUserVar::Check("ZR_Controler_Extend::Bench", "gfAxisPos", a, ArgRuleFinite(), 1);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ArrayCheck1000);

// The peer: the array is passed by value too, then the same predicate loop.
void BM_PlainLoop1000(benchmark::State& state) {
    const CMyArray<double> a = Thousand();
    for (auto _ : state) {
        CMyArray<double> copy = a;
        bool ok = true;
        // Thousand() holds finite values from 1 to 500.5, so ok stays true and the short circuit
        // skips none of the 1000 predicate calls.
        for (int i = 0; i < copy.GetSize(); ++i) ok = ok && ArgRuleFinite()(copy.GetData()[i]);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_PlainLoop1000);

void BM_ForkAntiCatchEmpty(benchmark::State& state) {
    for (auto _ : state) {
        auto body = [] {};
        Fork_Anti_Catch(body);
    }
}
// Wall time is used because work done on another thread is missing from the calling thread's CPU
// time.
BENCHMARK(BM_ForkAntiCatchEmpty)->UseRealTime();

void* Empty(void*) { return nullptr; }
void BM_PthreadSameStackJoined(benchmark::State& state) {
    for (auto _ : state) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, static_cast<size_t>(ZR_ForkStackBytes(kForkAntiCatchStack)));
        pthread_t t;
        pthread_create(&t, &attr, &Empty, nullptr);
        // The attributes are needed only during creation, so they can go before the join.
        pthread_attr_destroy(&attr);
        pthread_join(t, nullptr);
    }
}
BENCHMARK(BM_PthreadSameStackJoined)->UseRealTime();

}  // namespace
