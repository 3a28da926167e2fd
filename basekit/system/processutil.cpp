// The Linux seam of the process services; see processutil.h.
#include "basekit/system/processutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"

// Starts child programs with posix_spawn, reaps them in the background, and reads or changes other
// processes through the text files of /proc. The functions are independent of each other except
// that ProcessExeName falls back on ReadProcStat. The state kept between calls is the list of
// unreaped children, guarded by its mutex, and a flag that limits a trace line to one per process.
// Failures come back as errno values, false or empty results.
extern char** environ;

namespace zrproc {

int SpawnProgram(const std::vector<std::string>& argv, const std::string& cwd, bool newGroup, int outFd, pid_t& pid,
                 const std::vector<std::string>* env) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which therefore must stay unchanged until
    // posix_spawn has returned. The extra slot is for the null pointer that ends the array.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The child starts with no blocked signals and default handlers, whatever
    // the calling thread has installed (a time-out kill must not be ignored).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    if (newGroup) {
        // Group id 0 makes the child's own pid the group id, so a signal sent to the group -pid
        // reaches the child and those of its descendants that stay in the group.
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&attr, 0);
    }
    ::posix_spawnattr_setflags(&attr, flags);
    // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive the exec
    // even when outFd itself is closed by it.
    if (outFd >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        ::posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    // The folder change happens in the child before the exec, so a relative argv[0] is looked up
    // from cwd, not from the caller's folder.
    if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> envp;
    // A null env and an empty one differ: null passes on the caller's environment, while an empty
    // vector yields just the closing null pointer, a child without any variables.
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env ? envp.data() : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    return rc;
}

namespace {
// The children whose reaper thread could not be started.
std::mutex g_unreapedLock;
std::vector<pid_t> g_unreaped;
}  // namespace

void ReapInBackground(pid_t pid) {
    {
        // Those that have ended since are reaped now (or were by another waiter).
        std::lock_guard<std::mutex> lock(g_unreapedLock);
        // With WNOHANG, waitpid gives 0 only for a child still running. The pid (reaped just now)
        // and -1 (no longer our child) both drop the entry.
        g_unreaped.erase(std::remove_if(g_unreaped.begin(), g_unreaped.end(),
                                        [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; }),
                         g_unreaped.end());
    }
    // The lock above is released before this point: the catch branch takes the same non-recursive
    // mutex and would deadlock if it were still held.
    try {
        StartNormalThread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread (no address space for its stack, the thread limit
        // reached): the program runs all the same, and its end is reaped by
        // a later call.
        std::lock_guard<std::mutex> lock(g_unreapedLock);
        g_unreaped.push_back(pid);
    }
}

// Quotes may open and close inside a word, and an unclosed one runs to the end of the text. A bare
// "" yields an empty word, because a word is pushed once a non-blank has been seen.
std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t count = 0;
                while (i < n && text[i] == '\\') {
                    ++count;
                    ++i;
                }
                // Backslashes are special only in front of a quote. Three and a quote give one
                // backslash and a literal quote; two and a quote give one backslash, and the quote
                // is left for the next round, where it toggles quoting. In a path such as C:\dir
                // they stay as they are.
                if (i < n && text[i] == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(count, '\\');
                }
            } else if (text[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                word += text[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // The quoted part is closed, an escaped quote added and a new part opened: it's becomes
        // 'it'\''s'. Empty text gives '', still one word.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

bool ReadProcStat(int pid, ProcStat& stat) {
    if (pid <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    // One byte is kept back for the terminator that the string searches below rely on.
    ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (n <= 0) return false;
    buffer[n] = 0;
    // The name is in parentheses and may itself hold ')' or blanks: it ends at
    // the last ')'.
    char* open = std::strchr(buffer, '(');
    char* close = std::strrchr(buffer, ')');
    if (!open || !close || close < open || close[1] != ' ') return false;
    stat.comm.assign(open + 1, static_cast<size_t>(close - open - 1));
    // Fields behind the name, counted from 0: state, ppid, pgrp, ... nice (16),
    // num_threads (17), starttime (19).
    const char* p = close + 2;
    long long fields[20] = {};
    stat.state = *p;
    // Each round steps past the next blank, so p stands at the start of field i. For "42 (a) b) S
    // 1 42 ..." the name is "a) b", the state S, fields[1] 1 and fields[2] 42. Text that ends
    // before field 19 returns false, with state and comm already overwritten.
    for (int i = 1; i < 20; ++i) {
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
        fields[i] = std::strtoll(p, nullptr, 10);
    }
    stat.ppid = static_cast<int>(fields[1]);
    stat.pgrp = static_cast<int>(fields[2]);
    stat.nice = static_cast<int>(fields[16]);
    stat.threads = static_cast<int>(fields[17]);
    stat.startTime = static_cast<unsigned long long>(fields[19]);
    return true;
}

std::string ProcessExeName(int pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/exe", pid);
    char target[4096];
    ssize_t n = ::readlink(path, target, sizeof(target) - 1);
    if (n > 0) {
        // readlink writes no terminator, so the length comes from n.
        std::string exe(target, static_cast<size_t>(n));
        // The kernel adds this suffix to the link's text once the file is unlinked: "/opt/tool
        // (deleted)" becomes "tool".
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        size_t slash = exe.rfind('/');
        return slash == std::string::npos ? exe : exe.substr(slash + 1);
    }
    ProcStat stat;
    if (!ReadProcStat(pid, stat)) return std::string();
    return stat.comm;
}

std::vector<int> ListProcessIds() {
    std::vector<int> ids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return ids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers to their last character count, which leaves out entries such
        // as "self" and "meminfo".
        if (end != entry->d_name && *end == 0 && id > 0) ids.push_back(static_cast<int>(id));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool NiceOfPriorityClass(unsigned long priorityClass, int& nice) {
    switch (priorityClass) {
        case 0x40: nice = 19; return true;     // IDLE_PRIORITY_CLASS
        case 0x4000: nice = 10; return true;   // BELOW_NORMAL_PRIORITY_CLASS
        case 0x20: nice = 0; return true;      // NORMAL_PRIORITY_CLASS
        case 0x8000: nice = -5; return true;   // ABOVE_NORMAL_PRIORITY_CLASS
        case 0x80: nice = -10; return true;    // HIGH_PRIORITY_CLASS
        case 0x100: nice = -20; return true;   // REALTIME_PRIORITY_CLASS
        // An unknown class leaves nice untouched.
        default: return false;
    }
}

int BasePriorityOfNice(int nice) {
    // The tests run from the highest nice value down, so values between two classes get a level
    // too: 15 gives 6, 5 gives 8 and -7 gives 13. The six values of NiceOfPriorityClass give 4, 6,
    // 8, 10, 13 and 24.
    if (nice >= 19) return 4;
    if (nice >= 10) return 6;
    if (nice >= 0) return 8;
    if (nice >= -5) return 10;
    if (nice >= -10) return 13;
    return 24;
}

int SetProcessNice(int pid, int nice) {
    static std::atomic<bool> deniedTraced{false};
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/task", pid);
    DIR* dir = ::opendir(path);
    // Any failure to open the task folder is reported as ESRCH.
    if (!dir) return ESRCH;
    int result = 0;
    bool denied = false;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0) continue;
        // On Linux the nice value belongs to each thread: PRIO_PROCESS with a
        // thread id changes that thread only.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
            // A refusal is only noted and the loop goes on with the other threads. ESRCH here
            // means that a thread ended after it was listed, which is no error; of other errors
            // the last one is returned.
            if (errno == EACCES || errno == EPERM) denied = true;
            else if (errno != ESRCH) result = errno;
        }
    }
    ::closedir(dir);
    // exchange lets exactly one caller see false, even when several threads are refused at once.
    if (denied && !deniedTraced.exchange(true)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "raising a process priority is not permitted: processes keep their priority");
    }
    return result;
}

}  // namespace zrproc
