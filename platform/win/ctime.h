// CTime: a point in time as seconds since 1970-01-01 00:00 UTC, shown in the
// local time zone, for the places where the system's interfaces name it.
//
// Only what the system uses is here: construction from seconds or from local
// calendar fields, the current time, the seconds and Format.
#pragma once

#include <cstdint>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

typedef int64_t __time64_t;

class CTime {
public:
    // 1970-01-01 00:00:00 UTC.
    CTime() : m_time(0) {}
    // Seconds since 1970-01-01 00:00:00 UTC.
    CTime(__time64_t seconds) : m_time(seconds) {}
    // Local calendar fields (month 1..12, day 1..31, hour 0..23, minute and
    // second 0..59); isDst -1 lets the C library decide daylight saving.
    // Fields that mktime cannot represent give -1 seconds.
    CTime(int year, int month, int day, int hour, int minute, int second, int isDst = -1);

    // The time now, to the second.
    static CTime GetCurrentTime();

    // Seconds since 1970-01-01 00:00:00 UTC.
    __time64_t GetTime() const { return m_time; }

    // strftime-style text of the local time ("%Y%m%d-%H%M%S"). A time the C
    // library cannot break down gives the empty text.
    CString Format(const WCHAR* format) const;

private:
    __time64_t m_time;
};
