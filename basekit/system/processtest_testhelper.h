// Helpers of the process and registry tests: temporary folders, child
// processes (the test program itself in a child mode, or a system program)
// and bounded waits.
#pragma once

#include "testsupport/childprocess.h"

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

// Child processes and bounded waits: shared by every test program.
using zrtest::KillChild;
using zrtest::Spawn;
using zrtest::SpawnSelf;
using zrtest::WaitChild;
// Polls condition every 5 ms for at most timeoutMs; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return zrtest::WaitUntil(condition, timeoutMs, 5);
}
// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z' ...), 0 when gone.
char ProcessState(pid_t pid);
// A copy of /bin/sleep under a unique name in folder; returns its path.
std::string CopyOfSleep(const std::string& folder, const std::string& name);

}  // namespace proctest
