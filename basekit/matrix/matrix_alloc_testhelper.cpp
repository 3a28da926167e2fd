// Global operator new replacement of the matrix test program: records the
// largest request of a watching thread (see matrix_alloc_testhelper.h).
#include "basekit/matrix/matrix_alloc_testhelper.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_watching = false;
thread_local size_t g_largest = 0;

void* Allocate(size_t n) noexcept {
    if (g_watching && n > g_largest) g_largest = n;
    return std::malloc(n ? n : 1);
}
}  // namespace

namespace zrtest {
void StartAllocationWatch() {
    g_largest = 0;
    g_watching = true;
}
size_t StopAllocationWatch() {
    g_watching = false;
    return g_largest;
}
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
