// The signal mask our thread start helpers give a new thread: an application
// that blocks SIGUSR1 and SIGTERM on its main thread after our threads
// started, and waits for them there, gets them through its wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

#include "basekit/threads/basebindthread.h"
#include "basekit/threads/forkrunthread.h"
#include "basekit/threads/signalwaitapp_testhelper.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/normalthread.h"
#include "platform/win/threadsignalmask.h"

namespace {

void ParkForever() {
    for (;;) ::pause();
}

class ParkedWorker final : public CBaseBindThread {
public:
    ~ParkedWorker() { ReleaseSubClass_CBaseBindThread(); }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { ::usleep(1000); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
};

struct CParkedRun {
    void operator()() const { ParkForever(); }
};

struct StartCase {
    const char* helper;
    std::function<bool()> start;
};

TEST(ThreadStartSignalMask, SignalsTheApplicationWaitsForReachItsWaitNotOurThreads) {
    const std::vector<StartCase> cases = {
        {"StartNormalThread",
         [] {
             StartNormalThread(ParkForever).detach();
             return true;
         }},
        {"StartSignalMaskedThread",
         [] {
             StartSignalMaskedThread(ParkForever).detach();
             return true;
         }},
        {"CBaseBindThread::BeginThread",
         [] { return (new ParkedWorker)->BeginThread(nullptr, 0, 0, 0, nullptr) == 1; }},
        {"fork",
         [] {
             fork(CParkedRun{}, 0, 300000);
             return true;
         }},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.helper);
        const zrtest::SignalWaitOutcome outcome = zrtest::RunSignalWaitingApplication(c.start, FlushThreadStackCache);
        EXPECT_TRUE(outcome.takers.empty()) << ::testing::PrintToString(outcome.takers);
        EXPECT_EQ(outcome.failure, "");
    }
}

// The mask is the creator's again once the thread is made, and a thread
// started from a thread that blocks a fault signal keeps it as it was.
TEST(ThreadStartSignalMask, CreatorKeepsItsMaskAndTheNewThreadKeepsFaultSignalsAndPipe) {
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    sigset_t inThread;
    StartSignalMaskedThread([&inThread] { ::pthread_sigmask(SIG_SETMASK, nullptr, &inThread); }).join();
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (int sig = 1; sig < SIGRTMIN; ++sig) EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGXFSZ})
        EXPECT_EQ(sigismember(&inThread, sig), sigismember(&before, sig)) << sig;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM, SIGXCPU, SIGRTMIN + 1})
        EXPECT_EQ(sigismember(&inThread, sig), 1) << sig;
}

}  // namespace
