// Test aids of the thread tests: a bounded child process and a bounded poll.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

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

// Calls itself without end, some hundred bytes of frame per call: runs the
// stack it is on out.
__attribute__((noinline)) inline int RecurseWithoutEnd(int depth) {
    volatile char frame[256];
    frame[depth & 255] = static_cast<char>(depth);
    return RecurseWithoutEnd(depth + 1) + frame[0];
}
