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

}  // namespace zrtest
