// Global operator new replacement that counts calls, and C heap calls counted
// on their way to the C library's allocator (see bench_support.h).
#include "bench_support.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "testsupport/replacenew.h"

namespace {
std::atomic<uint64_t> g_allocations{0};

void* Allocate(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(n ? n : 1);
    return p;
}
}  // namespace

uint64_t zr_bench::AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }

namespace {
std::atomic<uint64_t> g_mallocs{0};
}  // namespace

uint64_t zr_bench::MallocCount() { return g_mallocs.load(std::memory_order_relaxed); }

// malloc, calloc and realloc of the whole program (operator new included,
// which takes its memory from malloc) pass through these counters.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void* malloc(std::size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

ZR_REPLACE_OPERATOR_NEW(Allocate)
