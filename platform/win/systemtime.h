// SYSTEMTIME: a calendar date and time split into its fields, with the
// Windows layout (eight 16-bit fields, 16 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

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

// The local time now, in the zone in force now (ZR_FollowLocalZone).
void GetLocalTime(SYSTEMTIME* time);

// Takes up a changed zone for the local times that follow: a TZ the process
// set, or a replaced zone file (/etc/localtime when TZ is unset). The C
// library's localtime_r keeps the zone it read first; this asks it to look
// again (tzset, a stat of the zone file) at most once in each second of now,
// so a long-running process follows the system's zone within a second at
// the cost of one atomic exchange per call. A TZ that names a zone file
// (":/path", "/path", or a zone name such as "Europe/Berlin") is read once
// for each TZ text: glibc reads the file again only when TZ changes, so a
// rewrite of that file is not taken up (docs/ARCHITECTURE.md, trace log).
// A TZ that names no zone gives UTC. Callers pass the second they are about
// to convert (seconds since 1970, UTC).
void ZR_FollowLocalZone(int64_t now);
