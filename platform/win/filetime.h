// FILETIME values: 100-ns intervals since 1601-01-01 00:00 UTC, unsigned 64
// bits, as the Windows file interfaces report times.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

// Seconds from 1601-01-01 to 1970-01-01 (UTC).
constexpr int64_t kFileTimeToUnixSeconds = 11644473600LL;

// The FILETIME of seconds and nanoseconds since 1970-01-01 UTC (seconds may
// be negative: times before 1970). A time before 1601 gives 0; one past the
// 64-bit range (about the year 60056) gives the largest value, so the order
// of times is kept either way.
constexpr ULONGLONG ZR_FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    constexpr ULONGLONG kTicks = 10000000ULL;
    constexpr ULONGLONG kMax = ~0ULL;
    // Fold whole seconds out of the nanoseconds so they lie in [0, 1e9).
    seconds += nanoseconds / 1000000000LL;
    nanoseconds %= 1000000000LL;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000LL;
        --seconds;
    }
    if (seconds < -kFileTimeToUnixSeconds) return 0;
    if (seconds > static_cast<int64_t>(kMax / kTicks) - kFileTimeToUnixSeconds) return kMax;
    const ULONGLONG whole = static_cast<ULONGLONG>(seconds + kFileTimeToUnixSeconds) * kTicks;
    const ULONGLONG part = static_cast<ULONGLONG>(nanoseconds) / 100;
    return whole > kMax - part ? kMax : whole + part;
}
