// The replaced operator new and delete of the test program; see
// allocrefusal_testhelper.h.
#include "drawconv/plt/allocrefusal_testhelper.h"

#include <cstdlib>
#include <new>

namespace {

// Every form of new and delete here ends in malloc or free, and only the allocating side looks at
// the flag, so memory taken before a refusal can still be released during it. The flag is per
// thread, so other threads keep allocating.
thread_local bool t_refuse = false;

void* Allocate(std::size_t n) noexcept {
    if (t_refuse) return nullptr;
    // malloc(0) may return null, which operator new would turn into bad_alloc, so a request for 0
    // bytes takes 1.
    return std::malloc(n != 0 ? n : 1);
}

}  // namespace

void RefuseAllocationsOnThisThread(bool refuse) { t_refuse = refuse; }

void* operator new(std::size_t n) {
    void* p = Allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
