// Processes and threads from /proc; see processsnapshot.h.
#include "basekit/system/processsnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/processutil.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

// The cached process list of GetProcessIDFromProcessName: names in UTF-8
// (the "ANSI" code page here) with ".exe" already taken off.
struct ProcessListCache {
    CMyCriticalSection lock;
    CPerformanceTimeValue age;
    std::vector<std::pair<std::string, int>> list;
    ProcessListCache() { age.InitBeginTime(1e10); }  // stale before the first lookup
};

ProcessListCache& Cache() {
    static ProcessListCache cache;
    return cache;
}

// Holds the cache's lock for a scope; released also when a failed check
// throws while the list is rebuilt.
class CacheGuard {
public:
    explicit CacheGuard(ProcessListCache& cache) : m_cache(cache) { m_cache.lock.Lock(); }
    ~CacheGuard() { m_cache.lock.Unlock(); }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;

private:
    ProcessListCache& m_cache;
};

std::string WithoutExe(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

bool IsLive(const zrproc::ProcStat& stat) { return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x'; }

// Suspend counts that this process gave to other processes, keyed by pid and
// start time so that a reused pid does not inherit a count.
std::mutex& SuspendLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::pair<int, unsigned long long>, int>& SuspendCounts() {
    static std::map<std::pair<int, unsigned long long>, int> counts;
    return counts;
}

}  // namespace

CProcessAndThreadSnapShot::CProcessAndThreadSnapShot() {
    m_cSystemTimes.m_pfnGetSystemTimes = &ReadSystemTimes;
    ProcessListCache& cache = Cache();
    CacheGuard guard(cache);
    cache.age.InitBeginTime(1e10);
}

int CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(const WCHAR* name, int global) {
    // Descriptors that hold the names of this process; never closed, so the
    // names stay taken until the process ends.
    static std::mutex heldLock;
    static std::vector<int> held;

    const std::string part = zrproc::LockNamePart(Utf16ToUtf8(name ? name : u""));
    const std::string path = global == 1 ? "/tmp/zr_instance_Global_" + part + ".lock"
                                         : zrproc::RuntimeFolder() + "/zr_instance_" + part + ".lock";
    // The global names lie in the shared /tmp, where any user may have put
    // the file or a symbolic link in its place: a link is never followed (it
    // could make this process create, lock or change the mode of a file the
    // link names), and only a file of this user gets its mode set.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != ELOOP) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another user's
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) {
        // Counted as taken, as a name another account holds and denies.
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      ("instance lock " + path + " cannot be opened: " + std::strerror(errno)).c_str());
        return 1;
    }
    if (global == 1 && info.st_uid == ::geteuid()) ::fchmod(fd, 0644);  // other users open it for reading
    // The lock belongs to this open file: a second open in the same process
    // conflicts with it just as another process does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 1;
    }
    std::lock_guard<std::mutex> guard(heldLock);
    held.push_back(fd);
    return 0;
}

int CProcessAndThreadSnapShot::GetProcessNameFromProcessID(DWORD id, CString& name) {
    zrproc::ProcStat stat;
    if (!zrproc::ReadProcStat(static_cast<int>(id), stat) || !IsLive(stat)) return 0;
    std::string exe = zrproc::ProcessExeName(static_cast<int>(id));
    if (exe.empty()) return 0;  // ended while read
    name = CString(exe.c_str());
    return 1;
}

int CProcessAndThreadSnapShot::GetProcessUserNameFromProcessID(DWORD id, CString& account, int showMessage) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/status", id);
    FILE* file = std::fopen(path, "re");
    long uid = -1;
    if (file) {
        char line[256];
        while (std::fgets(line, sizeof(line), file)) {
            unsigned long real = 0, effective = 0;
            if (std::sscanf(line, "Uid: %lu %lu", &real, &effective) == 2) {
                uid = static_cast<long>(effective);
                break;
            }
        }
        std::fclose(file);
    }
    if (uid < 0) {
        if (showMessage) {
            AfxMessageBox(WFormat(u"GetProcessUserNameFromProcessID 无法打开进程 ID 为 %d 的进程，进程权限不足",
                                  static_cast<int>(id))
                              .c_str(),
                          MB_OK);
        }
        return 0;
    }
    struct passwd pw {}, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer, sizeof(buffer), &found) == 0 && found) {
        account = CString(found->pw_name);
    } else {
        account = CString(std::to_string(uid).c_str());
    }
    return 1;
}

void CProcessAndThreadSnapShot::EnumAllProcess(CMyArray<PROCESSENTRY32W>& list) {
    list.SetArraySize(0);
    for (int pid : zrproc::ListProcessIds()) {
        zrproc::ProcStat stat;
        if (!zrproc::ReadProcStat(pid, stat) || !IsLive(stat)) continue;
        std::string exe = zrproc::ProcessExeName(pid);
        if (exe.empty()) continue;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        entry.th32ProcessID = static_cast<DWORD>(pid);
        entry.cntThreads = static_cast<DWORD>(stat.threads);
        entry.th32ParentProcessID = static_cast<DWORD>(stat.ppid);
        entry.pcPriClassBase = zrproc::BasePriorityOfNice(stat.nice);
        WStrCpy(entry.szExeFile, MAX_PATH, Utf8ToUtf16(exe).c_str());
        list.Add(entry);
    }
}

void CProcessAndThreadSnapShot::EnumAllThreadWithProcessID(CMyArray<THREADENTRY32>& list, DWORD id) {
    list.SetArraySize(0);
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/task", id);
    DIR* dir = ::opendir(path);
    if (!dir) return;
    std::vector<int> tids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0 && tid > 0) tids.push_back(static_cast<int>(tid));
    }
    ::closedir(dir);
    std::sort(tids.begin(), tids.end());
    zrproc::ProcStat stat;
    const int base = zrproc::ReadProcStat(static_cast<int>(id), stat) ? zrproc::BasePriorityOfNice(stat.nice) : 8;
    for (int tid : tids) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof(entry);
        entry.th32ThreadID = static_cast<DWORD>(tid);
        entry.th32OwnerProcessID = id;
        entry.tpBasePri = base;
        list.Add(entry);
    }
}

void CProcessAndThreadSnapShot::GetProcessIDFromProcessName(const CString& name, CMyArray<int>& ids, int refreshMs) {
    ProcessListCache& cache = Cache();
    const std::string wanted = WithoutExe(name.ToUtf8());
    CacheGuard guard(cache);
    if (refreshMs < cache.age.GetCurPerformanceTimeFromBeginTimeMs()) {
        cache.age.InitBeginTime(0);
        CMyArray<PROCESSENTRY32W> all;
        EnumAllProcess(all);
        cache.list.clear();
        cache.list.reserve(static_cast<size_t>(all.GetSize()));
        for (int i = 0; i < all.GetSize(); ++i)
            cache.list.emplace_back(WithoutExe(Utf16ToUtf8(all[i].szExeFile)), static_cast<int>(all[i].th32ProcessID));
    }
    ids.SetArraySize(0);
    for (const auto& entry : cache.list)
        if (entry.first == wanted) ids.Add(entry.second);
}

int CProcessAndThreadSnapShot::GetParentProcessID(DWORD id) {
    zrproc::ProcStat stat;
    if (!zrproc::ReadProcStat(static_cast<int>(id), stat)) return -1;
    return stat.ppid;
}

void CProcessAndThreadSnapShot::GetAllModulesInProcess(DWORD id, CMyArray<HINSTANCE>& modules,
                                                       CMyArray<CString>& paths) {
    modules.SetArraySize(0);
    paths.SetArraySize(0);
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/maps", id);
    FILE* file = std::fopen(path, "re");
    if (!file) return;
    // An image is a file with an executable mapping; its handle is the start
    // of its mapping at file offset 0 (where the ELF header lies).
    struct Image {
        std::string path;
        uintptr_t base = 0;
        bool executable = false;
    };
    std::vector<Image> images;
    char line[4096 + 128];
    while (std::fgets(line, sizeof(line), file)) {
        unsigned long long start = 0, end = 0, offset = 0;
        char perms[8] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%llx-%llx %7s %llx %*s %*s %n", &start, &end, perms, &offset, &nameAt) < 4) continue;
        std::string name(line + nameAt);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        if (name.empty() || name[0] != '/') continue;
        Image* image = nullptr;
        for (Image& known : images)
            if (known.path == name) image = &known;
        if (!image) {
            images.push_back(Image{name, 0, false});
            image = &images.back();
        }
        if (offset == 0 && image->base == 0) image->base = static_cast<uintptr_t>(start);
        if (perms[2] == 'x') image->executable = true;
    }
    std::fclose(file);
    for (const Image& image : images) {
        if (!image.executable || image.base == 0) continue;
        modules.Add(reinterpret_cast<HINSTANCE>(image.base));
        paths.Add(CString(image.path.c_str()));
    }
}

int CProcessAndThreadSnapShot::RunProcess(const WCHAR* path, int* pid, int* errorCode, const WCHAR* parameters,
                                          DWORD priorityClass) {
    CString program(path ? path : u"");
    std::string file = program.ToUtf8();
    if (file.empty()) {
        if (errorCode) *errorCode = static_cast<int>(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The program runs in its own folder. Its path is made absolute first:
    // the folder change happens before the program file is looked up.
    if (file[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof(cwd))) file = std::string(cwd) + "/" + file;
    }
    std::string folder = file.substr(0, file.rfind('/') + 1);
    std::vector<std::string> argv{file};
    if (parameters && *parameters) {
        for (std::string& word : zrproc::SplitCommandLine(Utf16ToUtf8(parameters))) argv.push_back(std::move(word));
    }
    pid_t child = -1;
    int rc = zrproc::SpawnProgram(argv, folder, false, -1, child);
    struct stat info {};
    const bool document = rc == ENOEXEC || (rc == EACCES && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                            (info.st_mode & 0111) == 0);
    if (rc == 0) {
        int nice = 0;
        if (zrproc::NiceOfPriorityClass(priorityClass, nice) && nice != 0) zrproc::SetProcessNice(child, nice);
        zrproc::ReapInBackground(child);
        if (pid) *pid = static_cast<int>(child);
        return 1;
    }
    if (!document) {
        if (errorCode) *errorCode = static_cast<int>(ErrnoToWinError(rc));
        return 0;
    }
    // No program: open it with the desktop's associated program, as the
    // shell does; without a desktop opener it stays unopened.
    static const char* const openers[] = {"/usr/bin/xdg-open", "/bin/xdg-open"};
    for (const char* opener : openers) {
        if (::access(opener, X_OK) != 0) continue;
        pid_t helper = -1;
        if (zrproc::SpawnProgram({opener, file}, std::string(), false, -1, helper) == 0) {
            zrproc::ReapInBackground(helper);
            return 1;
        }
    }
    return 0;
}

int CProcessAndThreadSnapShot::TerminateProcess(DWORD id) {
    zrproc::ProcStat stat;
    if (id == 0 || !zrproc::ReadProcStat(static_cast<int>(id), stat) || !IsLive(stat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (::kill(static_cast<pid_t>(id), SIGKILL) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

int CProcessAndThreadSnapShot::TerminateThread(DWORD id) {
    (void)id;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

namespace {
// 0 when no thread id exists (in any process), else refused with -1.
DWORD RefuseThreadOperation(DWORD id) {
    char path[64];
    // Any thread's id names /proc/<tid> as well, even if it is no process.
    std::snprintf(path, sizeof(path), "/proc/%u/stat", id);
    if (id == 0 || ::access(path, F_OK) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
}

// Changes the suspend count of every process of that name by step (+1 or -1)
// and stops or continues it when the count leaves or reaches 0.
void ChangeSuspendCount(const CString& name, int step) {
    CProcessAndThreadSnapShot refresh;  // marks the cached list stale
    CMyArray<int> ids;
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(name, ids, 0);
    const int self = static_cast<int>(::getpid());
    std::lock_guard<std::mutex> guard(SuspendLock());
    auto& counts = SuspendCounts();
    for (int i = 0; i < ids.GetSize(); ++i) {
        const int pid = ids[i];
        zrproc::ProcStat stat;
        // Stopping this process would stop the caller too: never done.
        if (pid == self || !zrproc::ReadProcStat(pid, stat) || !IsLive(stat)) continue;
        auto key = std::make_pair(pid, stat.startTime);
        int& count = counts[key];
        if (step > 0) {
            if (count == 0 && ::kill(pid, SIGSTOP) != 0) continue;
            ++count;
        } else {
            if (count == 0) {
                // Not suspended by us: a resume still continues a process
                // that was stopped, as resuming a suspended thread does.
                ::kill(pid, SIGCONT);
                counts.erase(key);
                continue;
            }
            if (--count == 0) {
                ::kill(pid, SIGCONT);
                counts.erase(key);
            }
        }
    }
    // Forget processes that have ended.
    for (auto it = counts.begin(); it != counts.end();) {
        zrproc::ProcStat stat;
        if (!zrproc::ReadProcStat(it->first.first, stat) || stat.startTime != it->first.second || !IsLive(stat))
            it = counts.erase(it);
        else
            ++it;
    }
}
}  // namespace

DWORD CProcessAndThreadSnapShot::SuspendThread(DWORD id) { return RefuseThreadOperation(id); }

DWORD CProcessAndThreadSnapShot::ResumeThread(DWORD id) { return RefuseThreadOperation(id); }

void CProcessAndThreadSnapShot::SuspendProcess(const CString& name) { ChangeSuspendCount(name, +1); }

void CProcessAndThreadSnapShot::ResumeProcess(const CString& name) { ChangeSuspendCount(name, -1); }

int CProcessAndThreadSnapShot::SetProcessPriorityFromProcessID(DWORD id, DWORD priorityClass) {
    zrproc::ProcStat stat;
    if (id == 0 || !zrproc::ReadProcStat(static_cast<int>(id), stat) || !IsLive(stat)) {
        AfxMessageBox(WFormat(u"SetProcessPriorityFromProcessID 无法打开是定ID 的进程 ， LastErrorID:%d",
                              static_cast<int>(ERROR_INVALID_PARAMETER))
                          .c_str(),
                      MB_OK);
        return 0;
    }
    int nice = 0;
    int rc = zrproc::NiceOfPriorityClass(priorityClass, nice) ? zrproc::SetProcessNice(static_cast<int>(id), nice)
                                                              : EINVAL;
    if (rc != 0) {
        AfxMessageBox(WFormat(u"SetProcessPriorityFromProcessID 无法设置指定进程的优先级 , LastErrorID:%d",
                              static_cast<int>(rc == EINVAL ? ERROR_INVALID_PARAMETER : ErrnoToWinError(rc)))
                          .c_str(),
                      MB_OK);
        return 0;
    }
    return 1;
}
