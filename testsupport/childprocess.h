// Helpers shared by the test programs: child processes of the test program
// itself, bounded waits for a child and for a condition.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zrtest {

// Starts program with argv (argv[0] included) and the current environment
// plus extraEnv ("NAME=value"), which replaces an entry of the same name. Returns the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>& extraEnv = {});
// Starts this test program running only the tests of filter, with extraEnv.
pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& extraEnv);
// Waits at most timeoutMs for the child; returns its exit code, 128 + signal
// when a signal ended it, or -1 after a time-out (the child is then killed
// and reaped).
int WaitChild(pid_t pid, int timeoutMs);
// Kills (SIGKILL, also when stopped) and reaps a child this test started.
void KillChild(pid_t pid);
// Stops a child this test started (SIGSTOP) and returns once every thread of
// it has stopped: true; false when it ended instead. kill() alone returns
// before the stop, while its threads may still answer a peer.
bool StopChild(pid_t pid);
// Polls condition every pollMs for at most timeoutMs; true when it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 2);

// The user and group a test gives to another user's objects and processes
// ("nobody").
inline constexpr unsigned kOtherUser = 65534;
// Forks a child that becomes user and group uid (no supplementary groups)
// and runs body; the child ends with body's result as its exit code, or 99
// when it could not change its user. Only root may change its user: check
// geteuid() first. body runs in a forked copy of the test program: plain
// system calls only (no assertions, no threads, no locks the parent held).
pid_t ForkAsUser(unsigned uid, const std::function<int()>& body);

}  // namespace zrtest
