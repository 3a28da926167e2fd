// The per-thread state of the minimum searches and the clock they read.
//
// Every OS thread that runs a search (or a loop iteration of one) has its own
// record: the seed and kind of its generator, the MT19937 state, the progress
// display flag, the cached counter frequency, its own set of the forward
// transform's holders and a second set that it works on while it takes part
// in a loop it started (PlanningHandOver). The record is a thread_local
// object created on first use, and only its own thread reads or writes it
// (the set-up too: each team member sets up its own). It is never looked up
// by OpenMP thread number: inside a worker's nested, inactive region that
// number is 0 for every worker. Nothing in a record is shared with another
// thread's, so searches on any number of application threads run side by
// side.
#pragma once

#include <cstdint>

#include "planning/core/planningstate.h"

struct PlanningThreadState {
    uint32_t Seed = 0;
    int32_t GeneratorMethod = 7;  // 7 = Mersenne twister, the only kind used
    double DisplayFlag = 1.0;     // 1: progress lines are written
    double TimerFrequency = 0.0;
    bool TimerFrequencyRead = false;
    // The generator (PlanningState::generator) and the forward transform's
    // holders with their flags.
    PlanningState State;
    // The work block that points at State, for routines that take one.
    ArcInterSpaceFrom3PointStackData Block{&State};
    // The holders State works on while this thread runs the items of a loop
    // it entered outside any region; State's own are set aside meanwhile.
    PlanningForwardHolders LoopHolders;

    PlanningThreadState();
    ~PlanningThreadState();
    PlanningThreadState(const PlanningThreadState&) = delete;
    PlanningThreadState& operator=(const PlanningThreadState&) = delete;
};

// The calling thread's record (created and registered on first use).
PlanningThreadState& PlanningThreadStateGet();

// The set-up run before each computation that uses a search: the caller's
// record gets DisplayFlag 1, GeneratorMethod 7, Seed 0 with the state from
// 5489 and a cleared frequency flag; then, once on each member of the worker
// team (core/workerteam.h, omp_get_max_threads() members), team member
// t >= 1 gets the same with Seed t + 1 and its state from t + 1 (team member 0
// is the caller and keeps Seed 0). The records of other application threads
// are theirs and stay as they are (a search may be running on them). Also
// switches OpenMP nested parallelism off.
void PlanningThreadSetUp();

// Reseeds the calling thread's generator with v: v must be a whole number in
// 0 ... 2^32 - 1 (else the integer-overflow report); 0 means 5489.
// GeneratorMethod becomes 7.
void PlanningThreadReseed(double v);

// One uniform double in (0, 1) from the calling thread's generator.
double PlanningThreadRand();

// round(100000 * u), halves away from zero, u from the calling thread's generator.
double PlanningThreadSeedDraw();

// Around a parallel loop entered outside any region: sets aside the calling
// thread's generator, seed, method and flags before the fork and swaps its
// forward holders with the record's LoopHolders; after the join it puts all
// back, so the iterations the caller runs never change its own state. Only
// the calling thread's record is touched: loops that several application
// threads start at once hand over independently. Inside a region it does
// nothing.
class PlanningHandOver {
public:
    PlanningHandOver();
    ~PlanningHandOver();
    PlanningHandOver(const PlanningHandOver&) = delete;
    PlanningHandOver& operator=(const PlanningHandOver&) = delete;

    struct Saved;  // defined where the thread's saved states are kept

private:
    bool m_Active;
    // What the caller's record held before the loop, in the thread's list of
    // saved states by nesting level: the generator's state is about 2.5 kB,
    // beyond the heap's cache of small blocks, and the searches enter loops
    // hundreds of times a search (nor does it go on the caller's stack,
    // which may be a fiber's).
    Saved* m_Saved;
};

// Runs body(i) for i = 0 ... n - 1: one item on the caller without a region,
// more on the worker team (PlanningTeamFor: the team only when an item costs
// far more than waking it, contiguous blocks, workers that sleep rather than
// spin) inside a hand-over. The first failure (lowest index) is raised after
// the join.
// How the team shares a loop's items: contiguous blocks, or one at a time to
// whichever member is free (PlanningTeamForShared: for long items that set up
// all the state they draw on, such as a search that reseeds its generator).
enum class SearchSchedule { Blocks, Shared };
template <typename Body>
void SearchParallelFor(int n, Body&& body, SearchSchedule schedule = SearchSchedule::Blocks);

// The performance counter the searches' stopwatches read: CLOCK_MONOTONIC at
// 10,000,000 ticks per second. Tests replace it (nullptr restores it).
int64_t SearchPerformanceCounter();
double SearchCounterFrequency();  // cached in the calling thread's record
void SetSearchCounterForTest(int64_t (*counter)());
// Seconds on that counter (whole seconds plus the remainder).
double SearchSecondsNow();

// ---- implementation of the template ----
#include <exception>
#include <type_traits>
#include <vector>

namespace searchpar_detail {
void RunParallel(int n, void (*body)(void* ctx, int i), void* ctx, SearchSchedule schedule);
}

template <typename Body>
void SearchParallelFor(int n, Body&& body, SearchSchedule schedule) {
    if (n <= 0) return;
    if (n == 1) {
        body(0);
        return;
    }
    // The failures of the usual short loops (a search's nodes, its ten
    // damped steps) on the stack: a block per loop was most of a loop's
    // allocations.
    constexpr int kLocalItems = 16;
    std::exception_ptr local[kLocalItems];
    std::vector<std::exception_ptr> heap;
    if (n > kLocalItems) heap.resize(static_cast<size_t>(n));
    std::exception_ptr* const failures = n > kLocalItems ? heap.data() : local;
    struct Ctx {
        std::remove_reference_t<Body>* b;
        std::exception_ptr* f;
    } ctx{&body, failures};
    {
        PlanningHandOver guard;
        searchpar_detail::RunParallel(
            n,
            [](void* c, int i) {
                Ctx* p = static_cast<Ctx*>(c);
                try {
                    (*p->b)(i);
                } catch (...) {
                    p->f[i] = std::current_exception();
                }
            },
            &ctx, schedule);
    }
    for (int i = 0; i < n; ++i)
        if (failures[i]) std::rethrow_exception(failures[i]);
}
