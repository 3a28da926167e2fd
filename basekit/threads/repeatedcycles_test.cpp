// Objects of the thread layer made and ended many times in one process hold
// no more descriptors, threads or lock files after the cycles than before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "basekit/system/mutitimer.h"
#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/parjobpool.h"
#include "basekit/threads/processmutex.h"
#include "basekit/threads/queuetask_muti.h"
#include "platform/win/basekithooks.h"
#include "testsupport/resourcecounts.h"

namespace {

// The runtime folder's files that carry this test's names (other programs
// share the folder).
int RuntimeFiles() {
    // The process id keeps files of a parallel run out of the count. Name() builds the same
    // prefix: if only one of the two changed, this would find nothing before and after, and the
    // file check would pass without testing anything.
    const std::string mark = "zr_cycles_" + std::to_string(getpid()) + "_";
    std::error_code ec;
    int n = 0;
    // The error_code forms don't throw: a folder that can't be opened counts as 0 files, and an
    // error midway ends the loop with the count so far.
    for (std::filesystem::directory_iterator it(zrproc::RuntimeFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(mark) != std::string::npos) ++n;
    return n;
}

// Runs cycle a few times, records the counts, runs it n more times and waits
// for the counts to come back.
void ExpectSteady(int n, const std::function<void(int)>& cycle) {
    // Whatever is set up once on first use and then kept belongs in the baseline, not in the
    // growth. These cycles take indices 0 to 4 and the later ones go on from 5 (n = 200 ends at
    // 204), so no name built from the index repeats.
    for (int i = 0; i < 5; ++i) cycle(i);
    const zrtest::ResourceCounts base = zrtest::CountsOf();
    const int files = RuntimeFiles();
    for (int i = 0; i < n; ++i) cycle(5 + i);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
    EXPECT_EQ(RuntimeFiles(), files);
}

std::u16string Name(const char* tag, int i) {
    const std::string s = "zr_cycles_" + std::to_string(getpid()) + "_" + tag + std::to_string(i);
    // Widens byte by byte, which is right for ASCII only, so tags must stay ASCII.
    return std::u16string(s.begin(), s.end());
}

class Team final : public CQueueTask_MutiTask_Thread {
public:
    // Released here, not left to the base destructor: by then ran is gone and virtual calls no
    // longer reach the overrides below.
    ~Team() { ReleaseSubClass_CQueueTask_MutiTask_Thread(); }
    std::atomic<int> ran{0};

protected:
    void OnProcessQueueTask_Thread(int, int, void*) override { ++ran; }
    void OnPreEndProcessQueueTask_Thread(int) override {}
};

class FiberTeam final : public CQueueTask_MutiTask_Fiber {
public:
    ~FiberTeam() { ReleaseSubClass_CQueueTask_MutiTask_Fiber(); }
    std::atomic<int> ran{0};

protected:
    void OnProcessQueueTask_Fiber(int, int, void*) override {
        // The count follows the sleep, so ran reaches 2 only after both tasks have been resumed.
        CQueueTask_MutiTask_Fiber_My_Sleep(1);
        ++ran;
    }
    void OnPreEndProcessQueueTask_Fiber(int) override {}
};

class Timers final : public CMutiTimerTask {
public:
    ~Timers() { ReleaseSubClass_CMutiTimerTask(); }
    std::atomic<int> calls{0};

protected:
    void OnMutiTimer(int, double) override { ++calls; }
};

}  // namespace

TEST(ThreadObjectCycles, NamedEventsAndMutexes) {
    ExpectSteady(200, [](int i) {
        const std::u16string name = Name("event", i);
        {
            // Two objects under one name: the signal set through the second must end the wait on
            // the first.
            CEventObject event(0, name.c_str(), 1);
            CEventObject other(0, name.c_str(), 1);
            other.SetEvent();
            EXPECT_EQ(event.WaitForEvent(1000), 0);
            EXPECT_EQ(CEventObject::BeGlobalEventExist(name.c_str()), 1);
        }
        CProcessMutex mutex;
        mutex.Set_Mutex_Name(Name("mutex", i).c_str());
        EXPECT_EQ(mutex.Try_Lock(), 1);
        mutex.Unlock();
    });
}

TEST(ThreadObjectCycles, WorkerTeamsAndPools) {
    ExpectSteady(100, [](int) {
        {
            // The team ends right after queueing, with no wait on ran, so teardown may meet tasks
            // that haven't run.
            Team team;
            team.Init(3, 0, 0);
            for (int s = 0; s < 3; ++s) team.AddNewDelayProcess(s, 1, 0, nullptr);
        }
        CParForMutiThreadProcess pool;
        pool.SetProcessorCountForTest(4);
        pool.SetThreadRunCount(1, 0);
        EXPECT_EQ(CParForMutiThreadProcess::BeParForPoolThread(pool.GetThreadIDOfTaskSlot(0)), 1);
    });
}

TEST(ThreadObjectCycles, FiberTeamsAndTimers) {
    ExpectSteady(100, [](int) {
        // Made before the team, which gets its id in Init, and deleted only after the inner block
        // has destroyed the team.
        const int fiberThread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"CycleFibers");
        {
            FiberTeam team;
            team.Init(2, fiberThread, 0);
            team.AddNewDelayProcess(0, 1, 0, nullptr);
            team.AddNewDelayProcess(1, 2, 0, nullptr);
            // EXPECT, not ASSERT: a timeout must not return early and skip the deletion of the
            // fiber thread.
            EXPECT_TRUE(zrtest::WaitUntil([&] { return team.ran == 2; }, 10000));
        }
        CBaseBindFiber::DeleteFiberBindThread(fiberThread);
        Timers timers;
        timers.SetMutiTimer(0, 1);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return timers.calls > 0; }, 10000));
        timers.KillTimer(0);
    });
}
