// The Linux seam of the process services: starting programs, reading /proc,
// the runtime folder of lock files, command-line splitting and shell quoting.
// Used by CMyExecuteProc, CProcessAndThreadSnapShot and CCmdLineExecute; not
// a public interface of the library.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "basekit/hooks/systemhooks.h"
#include "platform/win/basekithooks.h"

namespace zrproc {

// RuntimeFolder(): the folder of the system's lock files, $XDG_RUNTIME_DIR
// when set and absolute, else the user's own closed folder "zr-<uid>" in
// $TMPDIR or /tmp, no closing '/' (declared in platform/win/basekithooks.h).

// LockNamePart(utf8): a lock-file name part made from a name (declared in
// basekit/hooks/systemhooks.h, which the threads call it through).

// Starts the program file argv[0] (a path, not searched in PATH) with argv and
// the caller's environment. cwd: the new process's current folder (empty: the
// caller's). newGroup: the process leads a new process group. outFd >= 0
// becomes its standard output and standard error. No other descriptor is
// inherited (the library opens everything close-on-exec). Returns 0 and the
// pid, or the errno of the failed start (ENOENT, EACCES, ENOEXEC ...).
// env, when given, replaces the calling process's environment.
int SpawnProgram(const std::vector<std::string>& argv, const std::string& cwd, bool newGroup, int outFd, pid_t& pid,
                 const std::vector<std::string>* env = nullptr);

// Reaps the child pid when it ends, on a detached thread, so programs that
// are started and not waited for leave no zombie behind. Without a thread
// (the system refused one) the child is reaped by a later call once it has
// ended.
void ReapInBackground(pid_t pid);

// Splits a command-line tail the way Windows programs split theirs: blanks
// separate, double quotes group, 2n backslashes before a quote give n
// backslashes, 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The text as one word of /bin/sh: in single quotes, each ' as '\''.
std::string ShellQuote(std::string_view text);

// What /proc/<pid>/stat tells of a process.
struct ProcStat {
    char state = 0;  // 'R', 'S', 'D', 'T', 'Z' ...
    int ppid = 0;
    int pgrp = 0;
    int nice = 0;
    int threads = 0;
    unsigned long long startTime = 0;  // clock ticks after boot: with the pid, names one process
    std::string comm;                  // at most 15 bytes
};
// false when the process does not exist (or vanished while read).
bool ReadProcStat(int pid, ProcStat& stat);

// The file name of the process's executable: from /proc/<pid>/exe where it
// can be read (a deleted file keeps its name), else the 15-byte comm. Empty
// when the process does not exist.
std::string ProcessExeName(int pid);

// The process ids in /proc, ascending.
std::vector<int> ListProcessIds();

// Nice value of a Windows priority class (IDLE 19, BELOW_NORMAL 10, NORMAL 0,
// ABOVE_NORMAL -5, HIGH -10, REALTIME -20); false for an unknown class.
bool NiceOfPriorityClass(unsigned long priorityClass, int& nice);
// The Windows base priority that a nice value stands for (4 ... 24; 8 normal).
int BasePriorityOfNice(int nice);
// Sets the nice value of every thread of pid. Lack of privilege (raising
// priority as an ordinary user) is not a failure: the threads keep their
// priority and the trace log says so once. Returns 0 or the errno (ESRCH).
int SetProcessNice(int pid, int nice);

}  // namespace zrproc
