// The high-resolution performance counter: CLOCK_MONOTONIC reported at
// 10,000,000 ticks per second, as on Windows, so the system's integer
// arithmetic (counter * 1000 / frequency in 64 bits) cannot overflow.
#pragma once

#include <time.h>

#include "platform/win/wintypes.h"

inline constexpr int64_t kPerformanceFrequency = 10000000;

inline BOOL QueryPerformanceFrequency(int64_t* value) {
    *value = kPerformanceFrequency;
    return TRUE;
}

inline BOOL QueryPerformanceCounter(int64_t* value) {
    timespec now;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return FALSE;
    *value = static_cast<int64_t>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec / 100;
    return TRUE;
}

// Milliseconds since an unspecified moment (GetTickCount64).
inline uint64_t GetTickCount64() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
