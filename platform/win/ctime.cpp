// CTime: seconds since 1970 over localtime_r/mktime (see ctime.h).
#include "platform/win/ctime.h"

#include <ctime>

#include "platform/win/oledatetime.h"

// Converts between local calendar fields and seconds since 1970 through the C library, so results
// depend on the process's time zone.
CTime::CTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
    struct tm fields {};
    // struct tm counts years from 1900 and months from 0: 2024, 3 is stored as 124, 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = isDst;
    m_time = static_cast<__time64_t>(mktime(&fields));
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<__time64_t>(std::time(nullptr))); }

CString CTime::Format(const WCHAR* format) const {
    const time_t t = static_cast<time_t>(m_time);
    struct tm local {};
    // On failure local holds no usable date, so it is not formatted.
    if (localtime_r(&t, &local) == nullptr) return CString();
    return ZR_FormatTm(local, format);
}
