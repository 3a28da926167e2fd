/*
 * Splits the real-time clock into local calendar fields, after giving the C library a chance to
 * notice a changed zone. One clock reading serves the zone look, the conversion and the
 * milliseconds, so the fields belong to the same instant.
 */
#include "platform/win/systemtime.h"

#include <atomic>
#include <ctime>

void ZR_FollowLocalZone(int64_t now) {
    static std::atomic<int64_t> s_lastLook{INT64_MIN};
    // When threads pass the same second together, the exchange lets just one of them call tzset;
    // the INT64_MIN start makes the first real time look.
    if (s_lastLook.exchange(now, std::memory_order_relaxed) != now) tzset();
}

void GetLocalTime(SYSTEMTIME* time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    ZR_FollowLocalZone(now.tv_sec);
    tm fields{};
    localtime_r(&now.tv_sec, &fields);
    time->wYear = static_cast<WORD>(fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time->wDay = static_cast<WORD>(fields.tm_mday);
    time->wHour = static_cast<WORD>(fields.tm_hour);
    time->wMinute = static_cast<WORD>(fields.tm_min);
    time->wSecond = static_cast<WORD>(fields.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
