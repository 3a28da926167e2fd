// Global operator new replacement of the AxisPlus api test program: counts
// the calling thread's allocations (the timing scope allocates nothing below
// its threshold).
#include <cstdlib>
#include <new>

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

void* operator new(size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
