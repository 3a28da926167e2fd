// Runs a function on a thread of its own with a stack of a given size, as a
// thread made with a small explicit stack (or under a small RLIMIT_STACK,
// which glibc takes for every thread's default) would run it. Returns false
// when the thread could not be made; the function has run otherwise.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zrtest {

// How much more stack the same calls take in this build: the address
// sanitizer's redzones make frames several times larger, and the checks of
// the standard library and of float conversions built with it larger still
// (the JSON reader's frame grows past eight times). A test that sizes a
// small stack for the shipped build multiplies by it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kStackFactor = 12;
#else
inline constexpr std::size_t kStackFactor = 1;
#endif

inline bool RunOnStackOf(std::size_t bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    bool made = ::pthread_attr_setstacksize(&attr, bytes) == 0;
    pthread_t thread;
    std::function<void()> body = fn;
    if (made)
        made = ::pthread_create(
                   &thread, &attr,
                   [](void* p) -> void* {
                       (*static_cast<std::function<void()>*>(p))();
                       return nullptr;
                   },
                   &body) == 0;
    ::pthread_attr_destroy(&attr);
    if (made) ::pthread_join(thread, nullptr);
    return made;
}

}  // namespace zrtest
