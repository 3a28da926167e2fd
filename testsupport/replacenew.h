// The global operator new and delete of a test or benchmark program that
// watches its allocations. ZR_REPLACE_OPERATOR_NEW(Allocate), written once at
// namespace scope in one source file of the program, defines every form of
// operator new over that file's `void* Allocate(std::size_t)` (nullptr when
// it refuses: the throwing forms throw std::bad_alloc, the nothrow forms
// return it) and every form of operator delete over std::free, so Allocate
// takes its memory from std::malloc.
#pragma once

#include <cstdlib>
#include <new>

#define ZR_REPLACE_OPERATOR_NEW(Allocate)                                                     \
    void* operator new(std::size_t n) {                                                       \
        if (void* p = Allocate(n)) return p;                                                  \
        throw std::bad_alloc();                                                               \
    }                                                                                         \
    void* operator new[](std::size_t n) { return operator new(n); }                          \
    void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); } \
    void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); } \
    void operator delete(void* p) noexcept { std::free(p); }                                  \
    void operator delete[](void* p) noexcept { std::free(p); }                                \
    void operator delete(void* p, std::size_t) noexcept { std::free(p); }                     \
    void operator delete[](void* p, std::size_t) noexcept { std::free(p); }                   \
    void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }           \
    void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
