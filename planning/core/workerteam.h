// The worker team of the planning library's parallel loops.
//
// The library runs beside a real-time control cycle, so its workers never
// spin: between loops every worker sleeps on a condition variable (a futex
// wait), whatever OMP_WAIT_POLICY or GOMP_SPINCOUNT say, and a loop hands
// work to the team only when one of its items costs far more than waking the
// team. The team size follows omp_get_max_threads() (so OMP_NUM_THREADS and
// omp_set_num_threads() set it); the workers are made on first use and live
// until the process ends, at normal priority (SCHED_OTHER) whatever the
// thread that made them.
#pragma once

// Runs body(ctx, i) for i = 0 ... n - 1. Item 0 runs on the caller and is
// timed; when it took less than kPlanningTeamMinItemNs, or the caller is
// already inside a team loop or an OpenMP region, or the team is busy with
// another caller's loop, the remaining items run in order on the caller.
// Otherwise items 1 ... n - 1 are split into contiguous blocks, one per team
// member (the caller is member 0). The items must not depend on which thread
// runs them. body must not throw.
void PlanningTeamFor(int n, void (*body)(void* ctx, int i), void* ctx);

// The same, but items 1 ... n - 1 are handed out one at a time to whichever
// member is free, so a member the system holds back (a loaded machine) does
// not hold back the loop's end. For items of similar, long cost whose results
// depend neither on the thread nor on the items that ran before on it (each
// sets up all the state it draws on).
void PlanningTeamForShared(int n, void (*body)(void* ctx, int i), void* ctx);

// Runs body(ctx, member) once on each of the first `members` team members
// (member 0 on the caller) and returns when all are done. Inside a team loop
// or an OpenMP region only member 0 runs. body must not throw.
void PlanningTeamEach(int members, void (*body)(void* ctx, int member), void* ctx);

// True on a thread while it runs an item of a team loop (or a PlanningTeamEach
// body) for the team.
bool PlanningTeamInside();

// Items shorter than this run on the caller: waking a sleeping worker and
// joining it costs some ten microseconds.
constexpr long kPlanningTeamMinItemNs = 50000;
