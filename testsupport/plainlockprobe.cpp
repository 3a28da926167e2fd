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

using LockFn = int (*)(pthread_mutex_t*);  // lock, trylock and unlock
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

// The next definition of a function these wrap (the C library's).
template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
LockFn RealLock() { static const LockFn real = Next<LockFn>("pthread_mutex_lock"); return real; }
TimedLockFn RealTimedLock() {
    static const TimedLockFn real = Next<TimedLockFn>("pthread_mutex_timedlock");
    return real;
}
LockFn RealTryLock() { static const LockFn real = Next<LockFn>("pthread_mutex_trylock"); return real; }
LockFn RealUnlock() { static const LockFn real = Next<LockFn>("pthread_mutex_unlock"); return real; }

// ---- allocations under shared locks ----
// The mutexes each thread holds (innermost last), kept only during a watch
// and only by the two watched threads; the mutexes the lock thread took; the
// allocator calls of the allocating thread with the mutexes it held then.
constexpr int kHeldMax = 16;
constexpr int kTakenMax = 256;
std::atomic<int> g_nAllocTid{-1};
std::atomic<int> g_nLockTid{-1};
thread_local const void* t_held[kHeldMax];
thread_local int t_nHeld = 0;
const void* g_taken[kTakenMax];
std::atomic<int> g_nTaken{0};
bool g_bTakenLost = false;
struct HeldSite {
    void* frames[kFrames];
    int n;
    const void* held[kHeldMax];
    int nHeld;
    int count;
};
HeldSite g_heldSites[kSites];
int g_nHeldSites = 0;
bool g_bHeldSitesLost = false;

bool OnWatchedThread() {
    const int watched = g_nWatched.load(std::memory_order_relaxed);
    if (watched < 0 || t_bInside) return false;
    if (t_nTid == 0) t_nTid = static_cast<int>(syscall(SYS_gettid));
    return t_nTid == watched;
}

int ThisTid() {
    if (t_nTid == 0) t_nTid = static_cast<int>(syscall(SYS_gettid));
    return t_nTid;
}

// A mutex the calling thread now holds (lock and trylock succeeded).
void NoteHeld(const pthread_mutex_t* m) {
    if (g_nAllocTid.load(std::memory_order_relaxed) < 0 || t_bInside) return;
    const int tid = ThisTid();
    if (tid == g_nLockTid.load(std::memory_order_relaxed)) {
        const int n = g_nTaken.load(std::memory_order_relaxed);
        bool known = false;
        for (int i = 0; i < n && !known; ++i) known = g_taken[i] == m;
        if (!known && n < kTakenMax) {
            g_taken[n] = m;
            g_nTaken.store(n + 1, std::memory_order_release);
        } else if (!known) {
            g_bTakenLost = true;
        }
    }
    if (tid == g_nAllocTid.load(std::memory_order_relaxed) && t_nHeld < kHeldMax) t_held[t_nHeld++] = m;
}

void NoteReleased(const pthread_mutex_t* m) {
    for (int i = t_nHeld - 1; i >= 0; --i) {
        if (t_held[i] != m) continue;
        for (int j = i; j + 1 < t_nHeld; ++j) t_held[j] = t_held[j + 1];
        --t_nHeld;
        return;
    }
}

// An allocator call of the calling thread.
void NoteAllocatorCall() {
    if (t_nHeld == 0 || t_bInside || g_nAllocTid.load(std::memory_order_relaxed) != ThisTid()) return;
    t_bInside = true;
    HeldSite here{};
    here.n = backtrace(here.frames, kFrames);
    here.nHeld = t_nHeld;
    std::copy(t_held, t_held + t_nHeld, here.held);
    bool known = false;
    for (int i = 0; i < g_nHeldSites && !known; ++i) {
        HeldSite& s = g_heldSites[i];
        known = s.n == here.n && std::equal(s.frames, s.frames + s.n, here.frames) && s.nHeld == here.nHeld &&
                std::equal(s.held, s.held + s.nHeld, here.held);
        if (known) ++s.count;
    }
    if (!known && g_nHeldSites < kSites) {
        here.count = 1;
        g_heldSites[g_nHeldSites++] = here;
    } else if (!known) {
        g_bHeldSitesLost = true;
    }
    t_bInside = false;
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
    RealTryLock();
    RealUnlock();
    return true;
}();

}  // namespace

// The allocator's entry points, passed on to glibc's own. The address
// sanitizer brings its own allocator, which these would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    NoteAllocatorCall();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    NoteAllocatorCall();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    NoteAllocatorCall();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) NoteAllocatorCall();
    __libc_free(p);
}
}
#define ZR_PROBE_SEES_ALLOCATOR 1
#else
#define ZR_PROBE_SEES_ALLOCATOR 0
#endif

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    NoteLock(m);
    const int rc = RealLock()(m);
    if (rc == 0) NoteHeld(m);
    return rc;
}

extern "C" int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* until) {
    NoteLock(m);
    const int rc = RealTimedLock()(m, until);
    if (rc == 0) NoteHeld(m);
    return rc;
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    const int rc = RealTryLock()(m);
    if (rc == 0) NoteHeld(m);
    return rc;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* m) {
    if (t_nHeld > 0) NoteReleased(m);
    return RealUnlock()(m);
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

void WatchAllocationsUnderSharedLocks(int allocTid, int lockTid) {
    g_nTaken = 0;
    g_bTakenLost = false;
    g_nHeldSites = 0;
    g_bHeldSitesLost = false;
    g_nLockTid = lockTid;
    g_nAllocTid = allocTid;
}

PlainWaits StopWatchingAllocationsUnderSharedLocks() {
    g_nAllocTid = -1;
    g_nLockTid = -1;
    PlainWaits w;
    const int taken = g_nTaken.load(std::memory_order_acquire);
    for (int i = 0; i < g_nHeldSites; ++i) {
        const HeldSite& s = g_heldSites[i];
        bool shared = false;
        for (int h = 0; h < s.nHeld && !shared; ++h)
            shared = std::find(g_taken, g_taken + taken, s.held[h]) != g_taken + taken;
        if (!shared) continue;
        w.nAllocations += s.count;
        PlainWaitSite site;
        site.nCount = s.count;
        for (int f = 1; f < s.n; ++f) site.frames.push_back(FrameName(s.frames[f]));
        w.sites.push_back(std::move(site));
    }
    w.bSitesLost = g_bHeldSitesLost || g_bTakenLost;
    return w;
}

bool AllocatorCallsAreSeen() { return ZR_PROBE_SEES_ALLOCATOR != 0; }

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
