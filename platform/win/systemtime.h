// SYSTEMTIME: a calendar date and time split into its fields, with the
// Windows layout (eight 16-bit fields, 16 bytes).
#pragma once

#include <cstddef>

#include "platform/win/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;         // 1 .. 12
    WORD wDayOfWeek;     // 0 = Sunday
    WORD wDay;           // 1 .. 31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16 && offsetof(SYSTEMTIME, wMilliseconds) == 14);

// The local time now.
void GetLocalTime(SYSTEMTIME* time);
