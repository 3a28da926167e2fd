#include "planning/search/threadstate.h"

#include <omp.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <cmath>
#include <mutex>
#include <utility>

#include "planning/core/rterror.h"
#include "planning/core/workerteam.h"

namespace {

void NestedOff() {
    static std::once_flag once;
    std::call_once(once, [] { omp_set_max_active_levels(1); });
}

void SeedRecord(PlanningThreadState& s, uint32_t seed) {
    s.Seed = seed;
    s.GeneratorMethod = 7;
    s.State.generator.seed(seed == 0 ? 5489u : seed);
}

// The set-up of one record, on the thread that owns it.
void SetUpRecord(PlanningThreadState& s, uint32_t seed) {
    s.DisplayFlag = 1.0;
    s.TimerFrequencyRead = false;
    SeedRecord(s, seed);
}

std::atomic<int64_t (*)()> g_Counter{nullptr};

int64_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

}  // namespace

PlanningThreadState::PlanningThreadState() { PlanningStateInitialize(&State); }

PlanningThreadState::~PlanningThreadState() { PlanningStateTerminate(&State); }

PlanningThreadState& PlanningThreadStateGet() {
    thread_local PlanningThreadState state;
    return state;
}

void PlanningThreadSetUp() {
    NestedOff();
    // Each record is set up by its own thread: the caller's here, each team
    // member's in the team's job (which runs while no other caller's loop
    // holds the team). Another application thread's record is left alone: it
    // may be in a search of its own right now.
    SetUpRecord(PlanningThreadStateGet(), 0);
    // Team member t >= 1 draws from t + 1, the caller keeps its record's 0.
    PlanningTeamEach(
        omp_get_max_threads(),
        [](void*, int t) {
            if (t != 0) SetUpRecord(PlanningThreadStateGet(), static_cast<uint32_t>(t + 1));
        },
        nullptr);
}

void PlanningThreadReseed(double v) {
    if (!(v >= 0.0 && v <= 4294967295.0 && std::floor(v) == v)) rtIntegerOverflowError(ZR_RT_HERE);
    SeedRecord(PlanningThreadStateGet(), static_cast<uint32_t>(v));
}

double PlanningThreadRand() { return PlanningRand(&PlanningThreadStateGet().State); }

double PlanningThreadSeedDraw() { return std::round(100000.0 * PlanningThreadRand()); }

struct PlanningHandOver::Saved {
    uint32_t Seed;
    int32_t GeneratorMethod;
    double DisplayFlag;
    double TimerFrequency;
    bool TimerFrequencyRead;
    PlanningGenerator generator;
};

namespace {
// The calling thread's saved states, one per nesting level of hand-overs
// (they end in the reverse order they begin); a level's entry is reused.
struct SavedLevels {
    std::deque<PlanningHandOver::Saved*> entries;
    size_t depth = 0;
    ~SavedLevels() {
        for (PlanningHandOver::Saved* e : entries) delete e;
    }
};
thread_local SavedLevels t_Saved;
}  // namespace

namespace {
// The thread's own holders and its loop set change places.
void SwapHolders(PlanningState& s, PlanningForwardHolders& h) { std::swap(static_cast<PlanningForwardHolders&>(s), h); }
}  // namespace

PlanningHandOver::PlanningHandOver()
    : m_Active(!omp_in_parallel() && !PlanningTeamInside()), m_Saved(nullptr) {
    if (!m_Active) return;
    PlanningThreadState& s = PlanningThreadStateGet();
    SavedLevels& levels = t_Saved;
    if (levels.entries.size() <= levels.depth) levels.entries.push_back(new Saved{});
    m_Saved = levels.entries[levels.depth++];
    m_Saved->Seed = s.Seed;
    m_Saved->GeneratorMethod = s.GeneratorMethod;
    m_Saved->DisplayFlag = s.DisplayFlag;
    m_Saved->TimerFrequency = s.TimerFrequency;
    m_Saved->TimerFrequencyRead = s.TimerFrequencyRead;
    m_Saved->generator = s.State.generator;
    SwapHolders(s.State, s.LoopHolders);
}

PlanningHandOver::~PlanningHandOver() {
    if (!m_Active) return;
    PlanningThreadState& s = PlanningThreadStateGet();
    SwapHolders(s.State, s.LoopHolders);
    s.Seed = m_Saved->Seed;
    s.GeneratorMethod = m_Saved->GeneratorMethod;
    s.DisplayFlag = m_Saved->DisplayFlag;
    s.TimerFrequency = m_Saved->TimerFrequency;
    s.TimerFrequencyRead = m_Saved->TimerFrequencyRead;
    s.State.generator = m_Saved->generator;
    --t_Saved.depth;
}

namespace searchpar_detail {
void RunParallel(int n, void (*body)(void* ctx, int i), void* ctx, SearchSchedule schedule) {
    NestedOff();
    if (schedule == SearchSchedule::Shared) PlanningTeamForShared(n, body, ctx);
    else PlanningTeamFor(n, body, ctx);
}
}  // namespace searchpar_detail

int64_t SearchPerformanceCounter() {
    int64_t (*c)() = g_Counter.load(std::memory_order_acquire);
    return c ? c() : MonotonicTicks();
}

double SearchCounterFrequency() {
    PlanningThreadState& s = PlanningThreadStateGet();
    if (!s.TimerFrequencyRead) {
        s.TimerFrequency = 10000000.0;
        s.TimerFrequencyRead = true;
    }
    return s.TimerFrequency;
}

void SetSearchCounterForTest(int64_t (*counter)()) { g_Counter.store(counter, std::memory_order_release); }

double SearchSecondsNow() {
    const int64_t c = SearchPerformanceCounter();
    const int64_t f = static_cast<int64_t>(SearchCounterFrequency());
    return static_cast<double>(c / f) + static_cast<double>(c % f) / static_cast<double>(f);
}
