// Test aid: finds the waits of one thread that a lower-priority thread can
// prolong without bound.
//
// A test program that links it (zr_plainlockprobe) has pthread_mutex_lock
// and pthread_mutex_timedlock wrapped; together with zr_allocrefusal (whose
// replaced operator new counts too) it sees, on the one thread it watches:
//  - every lock of a pthread mutex without priority inheritance (std::mutex,
//    a default pthread mutex): a holder of normal priority that the load
//    keeps off the processor keeps a real-time waiter waiting as long;
//  - every allocation through operator new: the allocator's locks do not
//    inherit priority either.
// The locks made without the pthread calls (CMyLeanPiLock, the kernel's
// priority-inheriting futex) are not seen, nor are they meant to be.
#pragma once

#include <string>
#include <vector>

namespace zrtest {

// One call stack that took plain locks or allocated, innermost frame first
// (each a demangled function name, or its module where it has none).
struct PlainWaitSite {
    bool bLock = false;  // a plain lock; otherwise an allocation
    int nCount = 0;
    std::vector<std::string> frames;
    // The innermost frame that is not operator new, a pthread mutex call,
    // the standard library's or a frame without a name: the code that asked.
    std::string Asker() const;
};

// What the watched thread did between Watch and Stop.
struct PlainWaits {
    int nPlainLocks = 0;
    int nAllocations = 0;
    std::vector<PlainWaitSite> sites;
    bool bSitesLost = false;  // more distinct stacks than were kept
    // The sites, one frame a line.
    static std::string Text(const std::vector<PlainWaitSite>& sites);
};

// Watches the thread with kernel id tid from now on (one thread at a time);
// the counts start at 0.
void WatchPlainWaitsOf(int tid);
// Ends the watch and returns what it saw.
PlainWaits StopWatchingPlainWaits();
// The kernel id of this process's thread named name, or -1.
int ThreadIdNamed(const std::string& name);

// The allocator calls (malloc, calloc, realloc, free and what calls them,
// operator new among them) that thread allocTid makes while it holds a
// pthread mutex that thread lockTid takes too during the watch, inherits
// priority or not: a real-time lockTid waiting for that mutex waits as long
// as the allocator keeps allocTid (its locks, page faults, a new mapping).
// One watch at a time, beside or instead of WatchPlainWaitsOf.
void WatchAllocationsUnderSharedLocks(int allocTid, int lockTid);
// Ends the watch: the sites are the allocator calls made under a shared lock.
PlainWaits StopWatchingAllocationsUnderSharedLocks();
// false where the allocator calls cannot be seen (the address sanitizer
// replaces them with its own): a test of them skips there.
bool AllocatorCallsAreSeen();

}  // namespace zrtest
