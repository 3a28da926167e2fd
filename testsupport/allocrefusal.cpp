// The replaced operator new and delete of the test program; see
// allocrefusal.h.
#include "testsupport/allocrefusal.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "testsupport/replacenew.h"

namespace {

thread_local bool t_refuse = false;
thread_local int t_allowed = -1;  // allocations left before the refusal; -1: no count
std::atomic<void (*)()> g_pObserver{nullptr};

void* Allocate(std::size_t n) noexcept {
    if (void (*observer)() = g_pObserver.load(std::memory_order_relaxed)) observer();
    if (t_refuse) return nullptr;
    if (t_allowed == 0) {
        t_refuse = true;
        return nullptr;
    }
    if (t_allowed > 0) --t_allowed;
    return std::malloc(n != 0 ? n : 1);
}

}  // namespace

void RefuseAllocationsOnThisThread(bool refuse) {
    t_refuse = refuse;
    t_allowed = -1;
}

void RefuseAllocationsOnThisThreadAfter(int n) {
    t_refuse = false;
    t_allowed = n;
}

void SetAllocationObserver(void (*observer)()) { g_pObserver = observer; }

ZR_REPLACE_OPERATOR_NEW(Allocate)
