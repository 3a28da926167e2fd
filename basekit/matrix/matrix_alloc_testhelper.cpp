// Global operator new replacement of the matrix test program: records the
// largest request of a watching thread (see matrix_alloc_testhelper.h).
#include "basekit/matrix/matrix_alloc_testhelper.h"

#include <cstdlib>
#include <new>

#include "testsupport/replacenew.h"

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

ZR_REPLACE_OPERATOR_NEW(Allocate)
