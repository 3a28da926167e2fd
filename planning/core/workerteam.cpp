#include "planning/core/workerteam.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/win/threadaltstack.h"
#include "platform/win/threadsignalmask.h"

namespace {

thread_local bool t_Inside = false;

class InsideScope {
public:
    InsideScope() : m_Was(t_Inside) { t_Inside = true; }
    ~InsideScope() { t_Inside = m_Was; }
    InsideScope(const InsideScope&) = delete;
    InsideScope& operator=(const InsideScope&) = delete;

private:
    bool m_Was;
};

// One job for the team: member t runs Work(t). Members 1 ... Members - 1 are
// workers 0 ... Members - 2.
struct Job {
    void (*body)(void* ctx, int i) = nullptr;
    void* ctx = nullptr;
    bool each = false;  // true: body(ctx, member); false: a block of items
    int first = 0;      // items first ... last - 1 split over the members
    int last = 0;
    int members = 1;
    std::atomic<int>* next = nullptr;  // set: items taken one at a time from it

    void Work(int member) const {
        InsideScope inside;
        if (each) {
            body(ctx, member);
            return;
        }
        if (next) {
            for (int i = next->fetch_add(1, std::memory_order_relaxed); i < last;
                 i = next->fetch_add(1, std::memory_order_relaxed))
                body(ctx, i);
            return;
        }
        // Contiguous blocks, the larger ones first (the static schedule).
        const int count = last - first, q = count / members, r = count % members;
        const int begin = first + member * q + (member < r ? member : r);
        const int end = begin + q + (member < r ? 1 : 0);
        for (int i = begin; i < end; ++i) body(ctx, i);
    }
};

// The workers and the one job they may be running. Callers take Busy for the
// whole of a job, so one job runs at a time; a caller that finds the team
// busy runs its loop alone.
class Team {
public:
    std::mutex Busy;

    // Runs job on members 0 ... job.members - 1 (member 0 on the caller).
    // The caller holds Busy.
    void Run(const Job& job) {
        // Fewer workers than members when the system refuses threads (no
        // address space for their stacks, the thread limit reached): the
        // members without one run on the caller after its own.
        const int workers = Grow(job.members - 1);
        {
            std::lock_guard<std::mutex> l(m_Lock);
            m_Job = &job;
            m_Pending = workers;
            ++m_Generation;
        }
        m_Wake.notify_all();
        job.Work(0);
        for (int member = workers + 1; member < job.members; ++member) job.Work(member);
        std::unique_lock<std::mutex> l(m_Lock);
        m_Done.wait(l, [&] { return m_Pending == 0; });
        m_Job = nullptr;
    }

private:
    // Makes up to `workers` workers; returns how many there are for the job
    // (at most `workers`).
    int Grow(int workers) {
        while (static_cast<int>(m_Threads.size()) < workers) {
            const int index = static_cast<int>(m_Threads.size());
            uint64_t seen;
            {
                std::lock_guard<std::mutex> l(m_Lock);
                seen = m_Generation;
            }
            m_Threads.reserve(m_Threads.size() + 1);  // the count below never fails to grow
            std::thread worker;
            try {
                worker = StartSignalMaskedThread([this, index, seen] {
                    CThreadAltStack altStack;
                    Loop(index, seen);
                });
            } catch (const std::system_error&) {
                break;  // a later loop tries again
            }
            // The workers live as long as the process: one that ended during
            // exit would race the static destructors of the caller's code.
            worker.detach();
            m_Threads.push_back(std::move(worker));
        }
        const int made = static_cast<int>(m_Threads.size());
        return made < workers ? made : workers;
    }

    void Loop(int index, uint64_t seen) {
        // A worker made from a real-time thread (a planning call on the
        // control cycle) would inherit its policy and compete with the
        // cycle: workers run at normal priority.
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        for (;;) {
            const Job* job;
            {
                std::unique_lock<std::mutex> l(m_Lock);
                m_Wake.wait(l, [&] { return m_Generation != seen; });
                seen = m_Generation;
                job = m_Job;
                if (!job || index + 1 >= job->members) continue;
            }
            job->Work(index + 1);
            bool last;
            {
                std::lock_guard<std::mutex> l(m_Lock);
                last = --m_Pending == 0;
            }
            if (last) m_Done.notify_one();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake, m_Done;
    std::vector<std::thread> m_Threads;  // detached; only the count is used
    const Job* m_Job = nullptr;
    int m_Pending = 0;
    uint64_t m_Generation = 0;
};

// Never destroyed: workers sleep on its members until the process ends. A
// child made by fork has none of the parent's workers: it starts a team of
// its own (the parent's copy, whose locks may be held, is left alone).
Team* g_Team = nullptr;

Team& TheTeam() {
    static const bool made = [] {
        g_Team = new Team;
        pthread_atfork(nullptr, nullptr, [] { g_Team = new Team; });
        return true;
    }();
    (void)made;
    return *g_Team;
}

bool Alone() { return t_Inside || omp_in_parallel(); }

}  // namespace

bool PlanningTeamInside() { return t_Inside; }

namespace {

void TeamFor(int n, void (*body)(void* ctx, int i), void* ctx, bool shared) {
    if (n <= 0) return;
    const auto start = std::chrono::steady_clock::now();
    {
        InsideScope inside;
        body(ctx, 0);
    }
    if (n == 1) return;
    const int threads = omp_get_max_threads();
    const bool small = std::chrono::steady_clock::now() - start < std::chrono::nanoseconds(kPlanningTeamMinItemNs);
    Team& team = TheTeam();
    std::unique_lock<std::mutex> busy(team.Busy, std::defer_lock);
    if (small || threads < 2 || Alone() || !busy.try_lock()) {
        InsideScope inside;
        for (int i = 1; i < n; ++i) body(ctx, i);
        return;
    }
    std::atomic<int> next{1};
    Job job;
    job.body = body;
    job.ctx = ctx;
    job.first = 1;
    job.last = n;
    job.members = threads < n - 1 ? threads : n - 1;
    if (shared) job.next = &next;
    team.Run(job);
}

}  // namespace

void PlanningTeamFor(int n, void (*body)(void* ctx, int i), void* ctx) { TeamFor(n, body, ctx, false); }

void PlanningTeamForShared(int n, void (*body)(void* ctx, int i), void* ctx) { TeamFor(n, body, ctx, true); }

void PlanningTeamEach(int members, void (*body)(void* ctx, int member), void* ctx) {
    if (members <= 0) return;
    if (members == 1 || Alone()) {
        InsideScope inside;
        body(ctx, 0);
        return;
    }
    Team& team = TheTeam();
    std::lock_guard<std::mutex> busy(team.Busy);
    Job job;
    job.body = body;
    job.ctx = ctx;
    job.each = true;
    job.members = members;
    team.Run(job);
}
