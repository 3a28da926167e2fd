// Test aids of the thread tests: a bounded child process and a bounded poll.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/threadoverflow.h"

// Runs body in a child process that ends with _exit(0) after it unless body
// ends the process itself. Returns the wait status, or -1 when the child did
// not end within seconds (it is killed then).
template <typename Body>
int RunChildBounded(Body body, int seconds = 20) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

// Whether the thread tid of this process has ended (and is gone).
inline bool ThreadGone(pid_t tid) { return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0; }

// Whether the thread tid of this process sleeps in a futex wait (a lock, a
// condition), read from the system call it is in.
inline bool SleepsInFutex(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_futex;
}

// Gives the thread stacks the C library keeps for reuse back to the system,
// as it does once its cache passes its limit: in a child made by fork() the
// cache holds the stacks (and thread records) of all the parent's threads,
// so a handle of one of them then names unmapped memory. A thread with a
// stack beyond the limit flushes the cache when it ends.
inline void FlushThreadStackCache() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{256} << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attr, [](void*) -> void* { return nullptr; }, nullptr) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Polls condition every millisecond for at most milliseconds; returns its last value.
template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs body in a bounded child whose crash dumps go to a fresh folder (never
// beside the test program), with dumps for failed checks on or off. Returns
// the wait status (-1: hung) and the text of the dump files written.
template <typename Body>
std::pair<int, std::string> RunCrashingChild(Body body, int enableDump = 1) {
    char dirTemplate[] = "/tmp/zr_thread_crash_XXXXXX";
    if (!::mkdtemp(dirTemplate)) return {-1, ""};
    std::string dir = dirTemplate;
    int status = RunChildBounded([&] {
        SetMessageBoxCapture(true);
        CVCDumpMessage::m_bEnableDump = enableDump;
        CVCDumpMessage::UserDefPath(CString(dir.c_str()));
        body();
    });
    std::string dump;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name);
            std::stringstream text;
            text << in.rdbuf();
            dump += text.str();
            ::unlink((dir + "/" + e->d_name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
    return {status, dump};
}

using zrtest::RecurseWithoutEnd;

// What became of one thread that ran its stack out in a crashing child.
struct OverflowedThread {
    int status;        // the child's wait status; -1: it hung
    std::string dump;  // the text of the dump files it wrote
};

// For each thread that start makes (start runs afresh in a crashing child for
// each), that thread runs its stack out: one result per thread, in id order.
// A child whose thread never waited in its work gives status -2 and ends the
// list.
template <typename Start>
std::vector<OverflowedThread> OverflowEachThreadStartedBy(Start start) {
    constexpr int kNoSuchThread = 3, kNotSent = 4;
    std::vector<OverflowedThread> results;
    for (std::size_t index = 0;; ++index) {
        auto [status, dump] = RunCrashingChild([&] {
            switch (zrtest::OverflowThreadStartedBy(start, index)) {
                case zrtest::OverflowStart::Sent: break;
                case zrtest::OverflowStart::NoSuchThread: ::_exit(kNoSuchThread);
                case zrtest::OverflowStart::NotSent: ::_exit(kNotSent);
            }
            ::sleep(20);
        });
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kNoSuchThread) break;
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kNotSent) status = -2;
        results.push_back({status, dump});
        if (status < 0) break;
    }
    return results;
}

// "" when each thread of results ended its process by SIGSEGV with the dump
// of the fault (and there was one at least); otherwise what went wrong.
inline std::string MissingOverflowRecords(const std::vector<OverflowedThread>& results) {
    if (results.empty()) return "no thread was started";
    std::string missing;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const OverflowedThread& t = results[i];
        const std::string which = "thread " + std::to_string(i) + ": ";
        if (t.status == -1)
            missing += which + "hung\n";
        else if (t.status == -2)
            missing += which + "never waited in its work\n";
        else if (!WIFSIGNALED(t.status) || WTERMSIG(t.status) != SIGSEGV)
            missing += which + "ended with status " + std::to_string(t.status) + "\n";
        else if (t.dump.find("Cause: SIGSEGV") == std::string::npos)
            missing += which + "no record of the fault\n";
    }
    return missing;
}
