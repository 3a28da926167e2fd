#include "planning/core/workerteam.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "basekit/threads/threadtest_testhelper.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"

namespace {

class Threads {
public:
    explicit Threads(int n) : m_Old(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(m_Old); }

private:
    int m_Old;
};

// Per item: the thread it ran on, how often it ran, whether it saw itself
// inside the team, and (nested) the threads of an inner loop's items.
struct Record {
    std::vector<std::thread::id> where;
    std::vector<std::atomic<int>> runs;
    std::vector<char> inside;
    std::vector<char> innerOnSameThread;
    std::chrono::microseconds work;
    explicit Record(int n, std::chrono::microseconds w)
        : where(n), runs(n), inside(n), innerOnSameThread(n, 1), work(w) {}
};

void Item(void* ctx, int i) {
    Record& r = *static_cast<Record*>(ctx);
    r.where[i] = std::this_thread::get_id();
    r.runs[i]++;
    r.inside[i] = PlanningTeamInside();
    struct Inner {
        std::thread::id self;
        bool same = true;
    } inner{std::this_thread::get_id()};
    PlanningTeamFor(
        3,
        [](void* c, int) {
            Inner& in = *static_cast<Inner*>(c);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            in.same = in.same && in.self == std::this_thread::get_id();
        },
        &inner);
    r.innerOnSameThread[i] = inner.same;
    if (r.work.count() > 0) std::this_thread::sleep_for(r.work);
}

void ExpectEachOnceInside(const Record& r) {
    for (size_t i = 0; i < r.runs.size(); ++i) {
        EXPECT_EQ(r.runs[i].load(), 1) << i;
        EXPECT_TRUE(r.inside[i]) << i;
        EXPECT_TRUE(r.innerOnSameThread[i]) << i;  // nested loops stay on their thread
    }
}

}  // namespace

TEST(WorkerTeam, ShortItemsStayOnTheCallerLongOnesSpreadInBlocks) {
    Threads four(4);
    EXPECT_FALSE(PlanningTeamInside());
    // Items far cheaper than waking the team: all on the caller, in order.
    {
        std::vector<int> order;
        PlanningTeamFor(
            50, [](void* c, int i) { static_cast<std::vector<int>*>(c)->push_back(i); }, &order);
        ASSERT_EQ(order.size(), 50u);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    }
    // Items of a few hundred microseconds: on several threads, the caller
    // running item 0 and a contiguous block, each block on one thread.
    Record r(13, std::chrono::microseconds(300));
    PlanningTeamFor(13, &Item, &r);
    ExpectEachOnceInside(r);
    EXPECT_FALSE(PlanningTeamInside());
    EXPECT_EQ(r.where[0], std::this_thread::get_id());
    std::set<std::thread::id> threads(r.where.begin(), r.where.end());
    EXPECT_EQ(threads.size(), 4u);  // four members, the caller one of them
    EXPECT_EQ(r.where[1], r.where[0]);
    int changes = 0;
    for (int i = 2; i < 13; ++i) changes += r.where[i] != r.where[i - 1];
    EXPECT_EQ(changes, 3);  // blocks 1-3 (the caller), 4-6, 7-9, 10-12
    // No items and one item.
    PlanningTeamFor(0, [](void*, int) { ADD_FAILURE(); }, nullptr);
    Record one(1, std::chrono::microseconds(0));
    PlanningTeamFor(1, &Item, &one);
    ExpectEachOnceInside(one);
}

TEST(WorkerTeam, SharedItemsGoToWhicheverMemberIsFree) {
    Threads four(4);
    // Every item once, inside the team, nested loops on their thread.
    Record r(13, std::chrono::microseconds(300));
    PlanningTeamForShared(13, &Item, &r);
    ExpectEachOnceInside(r);
    EXPECT_EQ(r.where[0], std::this_thread::get_id());
    // A member held on one item does not hold the items after it: item 1
    // waits (bounded) until every later item is done, which in contiguous
    // blocks would wait for itself.
    struct Held {
        std::atomic<int> later{0};
        bool sawAll = false;
    } held;
    PlanningTeamForShared(
        41,
        [](void* c, int i) {
            Held& h = *static_cast<Held*>(c);
            if (i == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (i >= 2) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                h.later.fetch_add(1);
            }
            if (i != 1) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (h.later.load() < 39 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            h.sawAll = h.later.load() == 39;
        },
        &held);
    EXPECT_TRUE(held.sawAll);
    EXPECT_EQ(held.later.load(), 39);
}

TEST(WorkerTeam, OneThreadAndOpenMpRegionsRunOnTheCaller) {
    {
        Threads single(1);
        Record r(4, std::chrono::microseconds(200));
        PlanningTeamFor(4, &Item, &r);
        ExpectEachOnceInside(r);
        for (const auto& w : r.where) EXPECT_EQ(w, std::this_thread::get_id());
    }
    Threads four(4);
    std::atomic<int> wrong{0};
#pragma omp parallel num_threads(2)
    {
        Record r(3, std::chrono::microseconds(200));
        PlanningTeamFor(3, &Item, &r);
        for (const auto& w : r.where) wrong += w != std::this_thread::get_id();
        for (const auto& n : r.runs) wrong += n.load() != 1;
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkerTeam, EachMemberOnceOnItsOwnThread) {
    std::vector<std::thread::id> where(6);
    std::vector<char> inside(6);
    struct Ctx {
        std::vector<std::thread::id>* where;
        std::vector<char>* inside;
    } ctx{&where, &inside};
    PlanningTeamEach(
        6,
        [](void* c, int m) {
            Ctx& x = *static_cast<Ctx*>(c);
            (*x.where)[m] = std::this_thread::get_id();
            (*x.inside)[m] = PlanningTeamInside();
        },
        &ctx);
    EXPECT_EQ(where[0], std::this_thread::get_id());
    EXPECT_EQ(std::set<std::thread::id>(where.begin(), where.end()).size(), 6u);
    for (char c : inside) EXPECT_TRUE(c);
    // The same member runs on the same worker every time.
    std::vector<std::thread::id> again(6);
    ctx.where = &again;
    PlanningTeamEach(
        6,
        [](void* c, int m) { (*static_cast<Ctx*>(c)->where)[m] = std::this_thread::get_id(); },
        &ctx);
    EXPECT_EQ(again, where);
}

// A team call made by a member runs on that member alone: it never waits
// for the team its caller is holding.
TEST(WorkerTeam, CallsFromInsideAMemberRunThereAlone) {
    std::atomic<int> runs[3] = {};  // runs of each inner member
    PlanningTeamEach(
        4,
        [](void* c, int) {
            PlanningTeamEach(3, [](void* c2, int m) { static_cast<std::atomic<int>*>(c2)[m] += 1; }, c);
        },
        runs);
    EXPECT_EQ(runs[0].load(), 4);  // member 0 of each of the four inner calls
    EXPECT_EQ(runs[1].load() + runs[2].load(), 0);
}

TEST(WorkerTeam, CallersOnSeveralThreadsEachGetEveryItemOnce) {
    Threads four(4);
    std::vector<std::thread> callers;
    std::vector<std::unique_ptr<Record>> records;
    for (int c = 0; c < 4; ++c) records.push_back(std::make_unique<Record>(9, std::chrono::microseconds(200)));
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < 5; ++k) {
                Record r(9, std::chrono::microseconds(200));
                PlanningTeamFor(9, &Item, &r);
                for (int i = 0; i < 9; ++i) records[c]->runs[i] += r.runs[i].load();
            }
        });
    for (auto& t : callers) t.join();
    for (const auto& r : records)
        for (const auto& n : r->runs) EXPECT_EQ(n.load(), 5);
}

// A child made by fork builds a team of its own (the parent's workers do not
// exist there), and workers made by a real-time caller run at normal
// priority.
TEST(WorkerTeam, ForkedChildGetsAWorkingTeamOfNormalPriorityWorkers) {
    Threads four(4);
    Record warm(5, std::chrono::microseconds(200));
    PlanningTeamFor(5, &Item, &warm);  // the parent's workers exist
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sched_param fifo{};
        fifo.sched_priority = 1;
        // Where the process may not raise it the caller stays normal and the
        // policy check below holds trivially.
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        struct Ctx {
            std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> runs{0};
            std::atomic<int> notOther{0};
            std::set<std::thread::id> where;
            std::mutex mu;
        } ctx;
        PlanningTeamFor(
            9,
            [](void* c, int i) {
                Ctx& x = *static_cast<Ctx*>(c);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                x.runs++;
                (void)i;
                // The caller keeps its own policy; every worker runs SCHED_OTHER.
                if (std::this_thread::get_id() != x.caller && sched_getscheduler(0) != SCHED_OTHER) x.notOther++;
                std::lock_guard<std::mutex> l(x.mu);
                x.where.insert(std::this_thread::get_id());
            },
            &ctx);
        int code = ctx.runs.load() == 9 ? 0 : 1;
        if (ctx.where.size() < 2) code |= 2;  // the child's own workers ran items
        if (ctx.notOther.load() > 0) code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The second process of the test below: a loop of four members whose
// workers the system refuses, then one that can have them.
TEST(WorkerTeamNoThreadChild, EachMemberRunsOnce) {
    if (std::getenv("ZR_TEAM_NO_THREAD_CHILD") == nullptr) GTEST_SKIP() << "run by WorkerTeam.MembersWithoutAThreadRunOnTheCaller";
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> runs[4] = {};
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        if (round == 1) limit.Lift();
        PlanningTeamEach(4, [](void* c, int m) { static_cast<std::atomic<int>*>(c)[m]++; }, runs);
        limit.Lift();
        for (int m = 0; m < 4; ++m) EXPECT_EQ(1, runs[m].load()) << round << " " << m;
    }
}

// Members whose worker threads cannot be started run on the caller: the
// loop is whole, and the call neither throws nor waits for them for ever.
TEST(WorkerTeam, MembersWithoutAThreadRunOnTheCaller) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("WorkerTeamNoThreadChild.EachMemberRunsOnce",
                                          {"ZR_TEAM_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
}

// Run by the test below in a fresh process, whose team is not made yet.
TEST(PlanningTeamOverflowChild, EachMemberRunsItsStackOut) {
    if (std::getenv("ZR_TEST_TEAM_OVERFLOW_CHILD") == nullptr) GTEST_SKIP() << "the child of a team overflow test";
    EXPECT_EQ(MissingOverflowRecords(OverflowEachThreadStartedBy([] {
                  omp_set_num_threads(3);
                  PlanningTeamEach(3, [](void*, int) {}, nullptr);
              })),
              "");
}

// A team member that runs its stack out ends the process with the crash
// report and dump of the fault; without its alternate stack it died with
// neither.
TEST(PlanningTeam, AMemberThatRunsItsStackOutLeavesTheCrashRecord) {
    const pid_t child =
        zrtest::SpawnSelf("PlanningTeamOverflowChild.EachMemberRunsItsStackOut", {"ZR_TEST_TEAM_OVERFLOW_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
}
