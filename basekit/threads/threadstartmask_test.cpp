// The signal mask our thread start helpers give a new thread: an application
// that blocks SIGUSR1 and SIGTERM on its main thread after our threads
// started, and waits for them there, gets them through its wait. Each case
// runs in a child process; this test process sends the signals to it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "basekit/threads/basebindthread.h"
#include "basekit/threads/forkrunthread.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/normalthread.h"
#include "platform/win/threadsignalmask.h"

namespace {

std::atomic<int> g_handled{0};
void OnUser1(int) { g_handled.store(1); }

std::atomic<int> g_ended{0};

void ParkUntilEnd() {
    while (g_ended.load() == 0) ::usleep(1000);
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
    void operator()() const { ParkUntilEnd(); }
};

// The child: starts one thread through a helper, then blocks SIGUSR1 and
// SIGTERM on its main thread only and waits for them there. Exit 0: both
// came through the wait; 3: the helper started no thread; 5: a signal did
// not come; 6: the SIGUSR1 handler ran (on another thread).
[[noreturn]] void RunApplication(const std::function<bool()>& start, int ready) {
    FlushThreadStackCache();
    struct sigaction action {};
    action.sa_handler = OnUser1;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    if (!start()) ::_exit(3);
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGUSR1);
    sigaddset(&wanted, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    const char one = 1;
    if (::write(ready, &one, 1) != 1) ::_exit(4);
    for (const int sig : {SIGUSR1, SIGTERM}) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        const timespec look{0, 20 * 1000 * 1000};
        int got = -1;
        for (int i = 0; i < 1000 && got != sig; ++i) {
            if (g_handled.load() != 0) ::_exit(6);
            got = ::sigtimedwait(&only, nullptr, &look);
        }
        if (got != sig) ::_exit(5);
    }
    ::_exit(g_handled.load() != 0 ? 6 : 0);
}

// The threads of pid other than its main thread that leave sig unblocked.
std::vector<std::string> ThreadsTaking(pid_t pid, int sig) {
    std::vector<std::string> taking;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return taking;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == std::to_string(pid)) continue;
        std::ifstream status(tasks + "/" + name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            if ((blocked & (1ULL << (sig - 1))) == 0) taking.push_back(name + " (" + line + ")");
        }
    }
    ::closedir(dir);
    return taking;
}

struct StartCase {
    const char* helper;
    std::function<bool()> start;
};

TEST(ThreadStartSignalMask, SignalsTheApplicationWaitsForReachItsWaitNotOurThreads) {
    const std::vector<StartCase> cases = {
        {"StartNormalThread",
         [] {
             StartNormalThread(ParkUntilEnd).detach();
             return true;
         }},
        {"StartSignalMaskedThread",
         [] {
             StartSignalMaskedThread(ParkUntilEnd).detach();
             return true;
         }},
        {"CBaseBindThread::BeginThread",
         [] { return (new ParkedWorker)->BeginThread(nullptr, 0, 0, 0, nullptr) == 1; }},
        {"fork", [] {
             fork(CParkedRun{}, 0, 300000);
             return true;
         }},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.helper);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            RunApplication(c.start, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (started) {
            std::vector<std::string> taking;
            for (const int sig : {SIGUSR1, SIGTERM})
                for (const std::string& t : ThreadsTaking(pid, sig)) taking.push_back(t);
            EXPECT_TRUE(taking.empty()) << "threads that leave SIGUSR1 or SIGTERM unblocked: " << ::testing::PrintToString(taking);
            ::kill(pid, SIGUSR1);
            ::kill(pid, SIGTERM);
        }
        int status = 0;
        bool reaped = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000);
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(reaped) << "the child hung";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "exit code " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
