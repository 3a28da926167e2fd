// Helpers of the process and registry tests: temporary folders, child
// processes (the test program itself in a child mode, or a system program)
// and bounded waits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace proctest {

// A new empty folder under the temporary folder; removed with its content by
// the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Starts program with argv (argv[0] included) and the current environment
// plus extraEnv ("NAME=value"). Returns the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>& extraEnv = {});
// Starts this test program running only the tests of filter, with extraEnv.
pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& extraEnv);
// Waits at most timeoutMs for the child; returns its exit code, 128 + signal
// when a signal ended it, or -1 after a time-out (the child is then killed
// and reaped).
int WaitChild(pid_t pid, int timeoutMs);
// Kills (SIGKILL) and reaps a child this test started.
void KillChild(pid_t pid);
// Polls condition every 5 ms for at most timeoutMs; true when it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z' ...), 0 when gone.
char ProcessState(pid_t pid);
// A copy of /bin/sleep under a unique name in folder; returns its path.
std::string CopyOfSleep(const std::string& folder, const std::string& name);

}  // namespace proctest
