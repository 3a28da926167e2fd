// The thread base: run protocol, start modes, ending, pause, names, misuse
// and process exit with a running static worker.
#include "basekit/threads/basebindthread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/threadaltstack.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "platform/win/threadprio.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

#if defined(__SANITIZE_THREAD__)
// The crash tests of this program fork a child that starts threads. When the
// whole program runs in one process, earlier tests have left the process-wide
// workers (fork-run pool, shared loop manager, fiber threads) running, and the
// thread sanitizer by default kills such a child at its first new thread. The
// child here only shows its crash report; it needs nothing that a thread of
// the parent held at the fork (the same holds in the other builds).
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

class CountingWorker final : public CBaseBindThread {
public:
    ~CountingWorker() { ReleaseSubClass_CBaseBindThread(); }
    std::atomic<int> init{0}, loops{0}, finish{0}, preEnd{0};
    std::atomic<int> exitInLoop{0};
    std::atomic<DWORD> lastTid{0};

protected:
    void User_InitRun(void*) override {
        ++init;
        lastTid = GetCurrentThreadId();
    }
    void User_WhileLoop(void*) override {
        ++loops;
        if (exitInLoop) ::pthread_exit(nullptr);
        Sleep(1);
    }
    void User_FinishRun(void*) override { ++finish; }
    void User_PreEndThread(void*) override { ++preEnd; }
};

std::string LastReport() { return CVCDumpMessage::m_cErrorMsg.ToUtf8(); }

}  // namespace

TEST(ThreadBase, RunProtocolCallsEverySlotOnceAroundTheLoop) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 256 * 1024, u"countworker"), 1);
    worker.WaitForThreadCreateFinishInOperationSystem();
    ASSERT_TRUE(WaitUntil([&] { return worker.loops > 2; }));
    int id = 0;
    ASSERT_EQ(worker.GetCurrentRunThreadID(id), 1);
    EXPECT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 0);  // refused, run unaffected
    EXPECT_EQ(worker.beThreadClose(), 0);
    EXPECT_EQ(worker.EndThread(0, 1), 1);
    EXPECT_EQ(worker.init, 1);
    EXPECT_EQ(worker.finish, 1);
    EXPECT_EQ(worker.preEnd, 1);
    EXPECT_EQ(worker.beThreadInfactRun(), 0);
    EXPECT_EQ(worker.beThreadClose(), 1);
    EXPECT_EQ(worker.GetCurrentRunThreadID(id), 0);
    EXPECT_EQ(worker.EndThread(0, 1), 0);  // nothing left to end
    EXPECT_EQ(worker.CheckBeThreadTerminateInDllRelease(), 0);
}

TEST(ThreadBase, StartModeTwoRaisesTheReportWithItsMessage) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    EXPECT_THROW(worker.BeginThread(nullptr, 0, 2, 0, nullptr), CMy_Assert_Exception);
    EXPECT_NE(LastReport().find("执行 CBaseBindThread::BeginThread 函数的时候，发现线程正在开启，请在之前调用 "
                                "CBaseBindThread::EndThread ,确保线程结束后，再调用此函数，或者 "
                                "nProcessTypeWhenThreadRun 设置为其其它值（这样不容易差错）"),
              std::string::npos);
}

TEST(ThreadBase, NeverStartedWorkerEndsQuietlyOrReportsWhenChecked) {
    CountingWorker worker;
    EXPECT_EQ(worker.EndThread(0, 1), 0);
    EXPECT_THROW(worker.EndThread(1, 0), CMy_Assert_Exception);
    EXPECT_NE(LastReport().find("执行 CBaseBindThread::EndThread 的时候，检测到线程没有运行"), std::string::npos);
    EXPECT_EQ(worker.WaitForThreadExist(0), 1);  // returns instead of waiting for ever
    EXPECT_EQ(worker.WaitForThreadExist(1), 0);
    EXPECT_EQ(worker.init + worker.preEnd + worker.finish, 0);
    void* handle = nullptr;
    EXPECT_EQ(worker.GetCurrentRunThreadHandle(handle), 0);
    EXPECT_EQ(worker.SetPriority(2), 0);
    EXPECT_EQ(worker.PauseThread(), 0);
}

TEST(ThreadBase, RestartAfterEndWithoutWaitGetsAFreshThread) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.lastTid != 0; }));
    DWORD first = worker.lastTid;
    void* handle = nullptr;
    ASSERT_EQ(worker.GetCurrentRunThreadHandle(handle), 1);
    EXPECT_EQ(worker.EndThread(0, 0), 1);
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);  // waits for the old thread function
    ASSERT_TRUE(WaitUntil([&] { return worker.lastTid != first; }));
    EXPECT_EQ(worker.finish, 1);
    EXPECT_EQ(worker.init, 2);
    worker.EndThread(1, 1);
    EXPECT_EQ(worker.finish, 2);
}

TEST(ThreadBase, WaitingStartModeStartsAfterAnotherThreadEndsTheRun) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    auto second = std::async(std::launch::async, [&] { return worker.BeginThread(nullptr, 0, 1, 0, nullptr); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    worker.EndThread(0, 1);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(second.get(), 1);
    EXPECT_TRUE(WaitUntil([&] { return worker.init == 2; }));
}

TEST(ThreadBase, PausedWorkerParksUntilResumedOrEnded) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.loops > 0; }));
    ASSERT_EQ(worker.PauseThread(), 1);
    Sleep(10);  // the loop parks at its next step
    int parkedAt = worker.loops;
    Sleep(20);
    EXPECT_EQ(worker.loops, parkedAt);
    ASSERT_EQ(worker.ResumeThread(), 1);
    EXPECT_TRUE(WaitUntil([&] { return worker.loops > parkedAt; }));
    worker.PauseThread();
    Sleep(5);
    EXPECT_EQ(worker.EndThread(0, 1), 1);  // a paused worker still ends
    EXPECT_EQ(worker.finish, 1);
}

TEST(ThreadBase, ThreadEndedFromInsideIsRecognised) {
    CountingWorker worker;
    worker.exitInLoop = 1;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.beThreadInfactRun() == 0; }));
    EXPECT_EQ(worker.CheckBeThreadTerminateInDllRelease(), 1);
    EXPECT_EQ(worker.WaitForThreadExist(0), 1);
    EXPECT_EQ(worker.EndThread(0, 1), 1);
    EXPECT_EQ(worker.finish, 0);
}

// A worker runs at the priority it was started with, not at its creator's
// real-time policy (which a new thread inherits), and a priority asked again
// puts back a policy changed from outside, as the machine watch does for the
// control cycle.
TEST(ThreadBase, AWorkerTakesItsOwnPriorityAndARequestPutsBackALostPolicy) {
    if (!ProbeRealTimeScheduling()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    CountingWorker worker;
    std::thread([&] {
        ASSERT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL));
        ASSERT_EQ(worker.BeginThread(nullptr, THREAD_PRIORITY_NORMAL, 0, 0, nullptr), 1);
        SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
    }).join();
    ASSERT_TRUE(WaitUntil([&] { return worker.loops > 0; }));
    const pid_t tid = static_cast<pid_t>(worker.lastTid.load());
    EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER);
    ASSERT_EQ(worker.SetPriority(THREAD_PRIORITY_TIME_CRITICAL), 1);
    ASSERT_TRUE(WaitUntil([&] { return sched_getscheduler(tid) == SCHED_FIFO; }));
    sched_param normal{};
    ASSERT_EQ(sched_setscheduler(tid, SCHED_OTHER, &normal), 0);  // lost from outside
    ASSERT_EQ(worker.SetPriority(THREAD_PRIORITY_TIME_CRITICAL), 1);
    EXPECT_TRUE(WaitUntil([&] { return sched_getscheduler(tid) == SCHED_FIFO; }));
    EXPECT_EQ(worker.EndThread(0, 1), 1);
}

TEST(ThreadBase, NamesAreRegisteredPerThreadId) {
    CountingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, u"NameWorkerWithALongName"), 1);
    int id = 0;
    ASSERT_EQ(worker.GetCurrentRunThreadID(id), 1);
    // A fresh thread has no name (the names of this thread outlive a repeat of the test).
    EXPECT_EQ(std::async(std::launch::async, [] { return CBaseBindThread::GetCurThreadName(); }).get(), nullptr);
    CBaseBindThread::SetThreadName(GetCurrentThreadId(), "tester");
    EXPECT_STREQ(CBaseBindThread::GetCurThreadName(), "tester");
    worker.SetCurrentThreadName("renamed");
    worker.EndThread(0, 1);
    EXPECT_THROW(worker.SetCurrentThreadName("none"), CMy_Assert_Exception);
    CBaseBindThread::SetThreadStandByAndDisplayCloseStatus(1, 0, 0);
    EXPECT_EQ(CBaseBindThread::GetRequestedExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    CBaseBindThread::SetThreadStandByAndDisplayCloseStatus(0, 0, 0);
    EXPECT_EQ(CBaseBindThread::GetRequestedExecutionState(), ES_CONTINUOUS);
}

namespace {
class UnreleasedWorker : public CBaseBindThread {
protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { Sleep(1); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
};

CountingWorker& StaticWorker() {
    static CountingWorker worker;
    return worker;
}
}  // namespace

TEST(ThreadBase, DestroyingAWorkerWithoutReleaseIsACrash) {
    auto [status, dump] = RunCrashingChild([] { UnreleasedWorker worker; });
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_NE(dump.find("CBaseBindThread destroyed without its release"), std::string::npos) << dump;
}

namespace {
// A worker whose loop runs its thread's stack out.
class OverflowingWorker final : public CBaseBindThread {
public:
    ~OverflowingWorker() { ReleaseSubClass_CBaseBindThread(); }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { RecurseWithoutEnd(0); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
};
}  // namespace

// A thread that runs its stack out ends in the crash report and dump of the
// fault, whether its stack was sized by its starter or is the default one,
// and so does a thread of another kind that holds its own alternate stack.
TEST(ThreadBase, AThreadThatRunsItsStackOutIsACrashWithReport) {
    const struct {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        {"worker with a 300000-byte stack",
         [] {
             static OverflowingWorker worker;
             worker.BeginThread(nullptr, 0, 0, 300000, u"overflow");
         }},
        {"worker with the default stack",
         [] {
             static OverflowingWorker worker;
             worker.BeginThread(nullptr, 0, 0, 0, u"overflow");
         }},
        {"std::thread holding its alternate stack",
         [] {
             std::thread([] {
                 CThreadAltStack altStack;
                 RecurseWithoutEnd(0);
             }).detach();
         }},
    };
    for (const auto& c : cases) {
        auto [status, dump] = RunCrashingChild([&] {
            c.start();
            Sleep(10000);
        });
        ASSERT_NE(status, -1) << c.what;
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << c.what;
        EXPECT_NE(dump.find("SIGSEGV"), std::string::npos) << c.what << ": no dump of the fault: " << dump;
    }
}

// Static destructors run while other threads still run: the static worker's
// release wakes and joins its thread, so exit neither hangs nor crashes.
TEST(ThreadBase, ProcessExitWithARunningStaticWorkerEndsCleanly) {
    int status = RunChildBounded([] {
        StaticWorker().BeginThread(nullptr, 0, 0, 0, nullptr);
        WaitUntil([] { return StaticWorker().loops > 0; });
        std::exit(7);
    });
    ASSERT_NE(status, -1) << "exit hung";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// A thread that is gone without ending its thread function (here: the child
// of a fork has only the forking thread) is recognised; ending and destroying
// its worker neither waits for it nor joins it.
TEST(ThreadBase, VanishedThreadIsRecognisedAndNotWaitedFor) {
    auto* worker = new CountingWorker;
    ASSERT_EQ(worker->BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker->loops > 0; }));
    int status = RunChildBounded([&] {
        if (worker->CheckBeThreadTerminateInDllRelease() != 1) ::_exit(2);
        if (worker->EndThread(0, 1) != 1) ::_exit(3);
        if (worker->WaitForThreadExist(0) != 1) ::_exit(4);
        delete worker;
        ::_exit(0);
    });
    ASSERT_NE(status, -1) << "waited for a vanished thread";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(worker->CheckBeThreadTerminateInDllRelease(), 0);  // the parent's thread still runs
    delete worker;
}

// EndThread with wait must return even when another thread starts the next
// run (resetting the exit event) before the wait has seen the end.
TEST(ThreadBase, EndWithWaitReturnsWhileAnotherThreadRestarts) {
    CountingWorker worker;
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
        auto restart = std::async(std::launch::async, [&] { return worker.BeginThread(nullptr, 0, 1, 0, nullptr); });
        auto end = std::async(std::launch::async, [&] { return worker.EndThread(0, 1); });
        ASSERT_EQ(end.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "round " << round;
        ASSERT_EQ(restart.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "round " << round;
        worker.EndThread(0, 1);
    }
}

namespace {
// Ends its own run from inside a loop step and then goes on working in that
// step (as a link's dispatch thread does with its close), held by a gate
// for at most holdMs.
class SelfEndingWorker final : public CBaseBindThread {
public:
    ~SelfEndingWorker() { ReleaseSubClass_CBaseBindThread(); }
    std::atomic<int> gate{0}, finish{0};
    std::atomic<DWORD> tid{0};
    int holdMs = 200;

protected:
    void User_InitRun(void*) override { tid = GetCurrentThreadId(); }
    void User_WhileLoop(void*) override {
        EndThread(0, 1);  // on the worker itself: clears the run flag, does not wait
        WaitUntil([&] { return gate.load() != 0; }, holdMs);
    }
    void User_FinishRun(void*) override { ++finish; }
    void User_PreEndThread(void*) override {}
};
}  // namespace

// A release (EndThread with wait) after the worker ended its own run must
// still wait for the thread that is finishing: the caller takes down what the
// slots use next. It used to return 0 at once, with the slot still running.
TEST(ThreadBase, WaitedEndWaitsForARunTheWorkerEndedItself) {
    SelfEndingWorker worker;
    ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.beThreadClose() == 1; }));
    EXPECT_EQ(worker.EndThread(0, 1), 0);  // nothing left to end, but waited
    EXPECT_EQ(worker.finish.load(), 1);
    EXPECT_EQ(worker.beThreadInfactRun(), 0);
    worker.gate = 1;
}

namespace {
SelfEndingWorker* g_pLeavingWorker = nullptr;
bool ThreadGone(DWORD tid) { return ::syscall(SYS_tgkill, ::getpid(), tid, 0) == -1 && errno == ESRCH; }
// The probe hook: lets the held worker finish and waits until its thread
// (detached, as it ended its own run) has left the process.
void LetTheThreadLeave() {
    g_pLeavingWorker->gate = 1;
    WaitUntil([] { return ThreadGone(g_pLeavingWorker->tid.load()); }, 5000);
}
}  // namespace

// A thread that ends normally between the look at its end and the probe of
// its presence (the link's dispatch thread after its peer closed, while the
// owner tears the link down) has not vanished. It was taken for vanished: the
// last run counted as ended abnormally, and the owner's wait returned without
// having seen the thread's last access to the worker (the thread sanitizer
// reported the owner's destructor against the thread's last slot calls).
TEST(ThreadBase, ThreadThatEndsAtTheProbeIsNotTakenForVanished) {
    struct Case {
        const char* what;
        int (*ask)(SelfEndingWorker&);
        int expected;
    };
    const Case cases[] = {
        {"CheckBeThreadTerminateInDllRelease", [](SelfEndingWorker& w) { return w.CheckBeThreadTerminateInDllRelease(); },
         0},
        {"WaitForThreadExist(1)", [](SelfEndingWorker& w) { return w.WaitForThreadExist(1); }, 0},
    };
    for (const Case& c : cases) {
        SelfEndingWorker worker;
        worker.holdMs = 10000;
        ASSERT_EQ(worker.BeginThread(nullptr, 0, 0, 0, nullptr), 1);
        ASSERT_TRUE(WaitUntil([&] { return worker.beThreadClose() == 1; }));  // held after its own end
        g_pLeavingWorker = &worker;
        CBaseBindThread::SetThreadProbeHookForTest(&LetTheThreadLeave);
        const int result = c.ask(worker);
        CBaseBindThread::SetThreadProbeHookForTest(nullptr);
        EXPECT_EQ(result, c.expected) << c.what;
        ASSERT_TRUE(ThreadGone(worker.tid.load())) << c.what << ": the hook did not run";
        EXPECT_EQ(worker.finish.load(), 1) << c.what;
        EXPECT_EQ(worker.CheckBeThreadTerminateInDllRelease(), 0) << c.what;
        EXPECT_EQ(worker.beThreadInfactRun(), 0) << c.what;
    }
}

// Once the wait for a run's end has returned, the thread has made its last
// access to the worker: the run is seen over, and the worker can be destroyed
// at once (the sanitizer builds check the latter). The exit event used to be
// set before the thread's last steps, so the wait could return while the run
// still showed as in progress.
TEST(ThreadBase, WaitForTheEndReturnsAfterTheThreadsLastAccess) {
    for (int round = 0; round < 300; ++round) {
        auto* worker = new CountingWorker;
        ASSERT_EQ(worker->BeginThread(nullptr, 0, 0, 0, nullptr), 1);
        ASSERT_EQ(worker->EndThread(0, 0), 1);
        ASSERT_EQ(worker->WaitForThreadExist(0), 1) << "round " << round;
        EXPECT_EQ(worker->beThreadInfactRun(), 0) << "round " << round;
        EXPECT_EQ(worker->CheckBeThreadTerminateInDllRelease(), 0);
        EXPECT_EQ(worker->WaitForThreadExist(1), 0);
        delete worker;
    }
}

// Threads start (and name themselves) while the program ends by exit(): a
// server's listener binds a link arriving at that moment, a detached worker
// begins its run. The name registry stays usable through the static
// destructors. The child's thread names itself and reads its name without
// pause while its main thread exits; a use of the destroyed registry stops
// the child (the address sanitizer's report, or a crash or a changed name in
// a plain build). A crash as the process ends may leave its status 0: the
// crash handler's record in the child's dump folder tells.
TEST(BaseBindThreadExitChild, NamesAThreadWhileTheProgramExits) {
    const char* dumps = std::getenv("ZR_TEST_THREAD_NAME_EXIT_DUMPS");
    if (dumps == nullptr)
        GTEST_SKIP() << "runs only as a child of BaseBindThread.ThreadsNamedWhileTheProgramExitsKeepTheirNames";
    ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(dumps)), 1);
    std::atomic<int> rounds{0};
    std::thread namer([&] {
        const std::string name = "a thread named while the program exits";
        for (;;) {
            CBaseBindThread::SetThreadName(GetCurrentThreadId(), name.c_str());
            const char* kept = CBaseBindThread::GetCurThreadName();
            if (kept == nullptr || name != kept) std::abort();
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    namer.detach();
    while (rounds.load() < 1000) std::this_thread::yield();
    std::exit(0);
}

TEST(BaseBindThread, ThreadsNamedWhileTheProgramExitsKeepTheirNames) {
    zrtest::ScratchDir dumps("zr_thread_name_exit");
    const pid_t child = zrtest::SpawnSelf("BaseBindThreadExitChild.NamesAThreadWhileTheProgramExits",
                                          {"ZR_TEST_THREAD_NAME_EXIT_DUMPS=" + dumps.Path() + "/"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dumps.Path())) << "the child crashed as it ended";
}
