// Test aid: an application that takes SIGUSR1 and SIGTERM through a wait on
// its main thread. A child process of the test starts threads of ours
// (start), then blocks the two signals on its main thread only and waits for
// them there; the test process looks at the masks of the child's other
// threads and sends it both signals.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zrtest {

struct SignalWaitOutcome {
    // The child's threads, its main thread aside, that leave SIGUSR1 or
    // SIGTERM unblocked once start returned.
    std::vector<std::string> takers;
    // Empty when both signals came through the main thread's wait; else what
    // happened instead.
    std::string failure;
};

namespace signalwait {

inline std::atomic<int> g_handled{0};
inline void OnUser1(int) { g_handled.store(1); }

// The child. Exit 0: both came through the wait; 3: start failed; 5: a
// signal did not come; 6: the SIGUSR1 handler ran (on another thread).
[[noreturn]] inline void RunApplication(const std::function<bool()>& start, int ready) {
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
inline void AddTakers(pid_t pid, int sig, std::vector<std::string>& takers) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == std::to_string(pid)) continue;
        std::ifstream status(tasks + "/" + name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            if ((blocked & (1ULL << (sig - 1))) == 0)
                takers.push_back("thread " + name + " signal " + std::to_string(sig) + " (" + line + ")");
        }
    }
    ::closedir(dir);
}

}  // namespace signalwait

// Runs the application in a child made by fork(); before is called in the
// child first (e.g. to settle what the fork left of the parent's threads).
inline SignalWaitOutcome RunSignalWaitingApplication(const std::function<bool()>& start,
                                                     const std::function<void()>& before = {}) {
    SignalWaitOutcome outcome;
    int ready[2];
    if (::pipe(ready) != 0) {
        outcome.failure = "no pipe";
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.failure = "no fork";
        return outcome;
    }
    if (pid == 0) {
        ::close(ready[0]);
        if (before) before();
        signalwait::RunApplication(start, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) {
        signalwait::AddTakers(pid, SIGUSR1, outcome.takers);
        signalwait::AddTakers(pid, SIGTERM, outcome.takers);
        ::kill(pid, SIGUSR1);
        ::kill(pid, SIGTERM);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.failure = "the application hung";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status))
        outcome.failure = "the application was ended by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        outcome.failure = "the application ended with " + std::to_string(WEXITSTATUS(status)) +
                          " (3: no start, 5: a signal did not come, 6: the handler ran on another thread)";
    return outcome;
}

}  // namespace zrtest
