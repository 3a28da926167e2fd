// The lock wrappers and the watch of plainlockprobe.h.
#include "testsupport/plainlockprobe.h"

#include "testsupport/allocrefusal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

namespace {

using LockFn = int (*)(pthread_mutex_t*);
using TimedLockFn = int (*)(pthread_mutex_t*, const timespec*);

// Distinct call stacks, each with its count (the first kSites of a kind).
constexpr int kSites = 64;
constexpr int kFrames = 14;
struct Site {
    void* frames[kFrames];
    int n;
    int count;
};
struct Sites {
    Site site[kSites];
    int n;
};

std::atomic<int> g_nWatched{-1};
std::atomic<int> g_nPlainLocks{0};
std::atomic<int> g_nAllocations{0};
Sites g_cLockSites;
Sites g_cAllocSites;
thread_local int t_nTid = 0;
thread_local bool t_bInside = false;  // a wrapper's own work is not counted

LockFn RealLock() {
    static LockFn real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}
TimedLockFn RealTimedLock() {
    static TimedLockFn real = reinterpret_cast<TimedLockFn>(dlsym(RTLD_NEXT, "pthread_mutex_timedlock"));
    return real;
}

bool OnWatchedThread() {
    const int watched = g_nWatched.load(std::memory_order_relaxed);
    if (watched < 0 || t_bInside) return false;
    if (t_nTid == 0) t_nTid = static_cast<int>(syscall(SYS_gettid));
    return t_nTid == watched;
}

// Counts the call and its stack (one thread watched at a time: no lock).
void Note(std::atomic<int>& count, Sites& sites) {
    t_bInside = true;
    count.fetch_add(1, std::memory_order_relaxed);
    Site here{};
    here.n = backtrace(here.frames, kFrames);
    bool known = false;
    for (int i = 0; i < sites.n && !known; ++i) {
        Site& s = sites.site[i];
        known = s.n == here.n && std::equal(s.frames, s.frames + s.n, here.frames);
        if (known) ++s.count;
    }
    if (!known && sites.n < kSites) {
        here.count = 1;
        sites.site[sites.n++] = here;
    }
    t_bInside = false;
}

// glibc keeps the mutex's protocol in its kind word: bit 5 marks priority
// inheritance (its internal PTHREAD_MUTEX_PRIO_INHERIT_NP).
constexpr int kPrioInheritKind = 32;
bool Inherits(const pthread_mutex_t* m) { return (m->__data.__kind & kPrioInheritKind) != 0; }

void NoteAllocation() {
    if (OnWatchedThread()) Note(g_nAllocations, g_cAllocSites);
}

void NoteLock(const pthread_mutex_t* m) {
    if (OnWatchedThread() && !Inherits(m)) Note(g_nPlainLocks, g_cLockSites);
}

// One frame: its function's name, demangled, or its module and offset.
std::string FrameName(void* frame) {
    Dl_info info{};
    if (dladdr(frame, &info) == 0) return "?";
    if (info.dli_sname == nullptr) return std::string(info.dli_fname ? info.dli_fname : "?");
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    std::free(plain);
    return name;
}

void Collect(const Sites& sites, bool bLock, std::vector<zrtest::PlainWaitSite>& out) {
    for (int i = 0; i < sites.n; ++i) {
        const Site& s = sites.site[i];
        zrtest::PlainWaitSite site;
        site.bLock = bLock;
        site.nCount = s.count;
        // Frame 0 is Note; the wrapper or the observer may follow (as the
        // compiler inlined them), which Asker passes over.
        for (int f = 1; f < s.n; ++f) site.frames.push_back(FrameName(s.frames[f]));
        out.push_back(std::move(site));
    }
}

// The symbol look-ups of backtrace load the unwinder once, ahead of any watch.
[[maybe_unused]] const bool g_bPrimed = [] {
    void* frame[1];
    backtrace(frame, 1);
    RealLock();
    RealTimedLock();
    return true;
}();

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    NoteLock(m);
    return RealLock()(m);
}

extern "C" int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* until) {
    NoteLock(m);
    return RealTimedLock()(m, until);
}

namespace zrtest {

void WatchPlainWaitsOf(int tid) {
    g_nPlainLocks = 0;
    g_nAllocations = 0;
    g_cLockSites.n = 0;
    g_cAllocSites.n = 0;
    SetAllocationObserver(NoteAllocation);
    g_nWatched = tid;
}

PlainWaits StopWatchingPlainWaits() {
    g_nWatched = -1;
    SetAllocationObserver(nullptr);
    PlainWaits w;
    w.nPlainLocks = g_nPlainLocks.load();
    w.nAllocations = g_nAllocations.load();
    Collect(g_cLockSites, true, w.sites);
    Collect(g_cAllocSites, false, w.sites);
    w.bSitesLost = g_cLockSites.n == kSites || g_cAllocSites.n == kSites;
    return w;
}

std::string PlainWaitSite::Asker() const {
    for (const std::string& f : frames) {
        // The name before its parameters (a template's names its return type first).
        const std::string name = f.substr(0, f.find('('));
        const bool library = name.rfind("operator new", 0) == 0 || name.rfind("pthread_mutex_", 0) == 0 ||
                             name.find("std::") != std::string::npos || name.find("__gnu_cxx::") != std::string::npos ||
                             f.find('/') != std::string::npos || f == "?";
        if (!library) return f;
    }
    return std::string();
}

std::string PlainWaits::Text(const std::vector<PlainWaitSite>& sites) {
    std::string out;
    for (const PlainWaitSite& s : sites) {
        out += std::string(s.bLock ? "plain lock" : "allocation") + " x" + std::to_string(s.nCount) + ":\n";
        for (const std::string& f : s.frames) out += "    " + f + "\n";
    }
    return out;
}

int ThreadIdNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int found = -1;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = std::atoi(e->d_name);
    }
    closedir(tasks);
    return found;
}

}  // namespace zrtest
