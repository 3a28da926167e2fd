// Global operator new replacement of the AxisPlus api test program: counts
// the calling thread's allocations (the timing scope allocates nothing below
// its threshold).
#include <cstdlib>
#include <new>

#include "testsupport/replacenew.h"

namespace {
thread_local long t_nAllocations = 0;

void* Allocate(size_t n) noexcept {
    ++t_nAllocations;
    return std::malloc(n ? n : 1);
}
}  // namespace

namespace zrtest {
// The calling thread's allocations so far.
long FrameAllocationCount() { return t_nAllocations; }
}  // namespace zrtest

ZR_REPLACE_OPERATOR_NEW(Allocate)
