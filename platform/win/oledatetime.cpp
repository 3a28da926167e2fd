// COleDateTime: OLE date arithmetic and formatting (see oledatetime.h).
#include "platform/win/oledatetime.h"

#include <cmath>
#include <ctime>
#include <string>

#include "platform/win/systemtime.h"
#include "platform/win/textconv.h"

namespace {

// Days from 1970-01-01 back to the OLE epoch 1899-12-30.
constexpr long long kOleEpochUnixDays = -25569;
constexpr double kMinDate = -657434.0;  // 100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, exclusive

// NaN fails both comparisons and so counts as out of range.
bool InRange(DATE d) { return d >= kMinDate && d < kMaxDate; }

}  // namespace

// For 2021-03-05: y = 2021, era = 5, yoe = 21, doy = 4, doe = 7674, and 5 * 146097 + 7674 - 719468
// = 18691.
long long ZR_DaysFromCivil(int year, int month, int day) {
    // Counts in eras of 400 years starting on 1 March, so leap days fall at
    // the end of each year of the count.
    const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero; the 399 turns it into a floor, so year -1 falls in era -1
    // and yoe stays within 0..399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March = 0: 31 for April,
    // 61 for May.
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void ZR_CivilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. Day 1460, the 29 February
    // that ends the fourth year, gives 1459 / 365 = 3; uncorrected it would give year 4.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: doy 31 gives 157 / 153 = 1, April, and the next line then gives
    // day 1.
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

CString ZR_FormatTm(const struct tm& fields, const WCHAR* format) {
    if (format == nullptr || *format == 0) return CString();
    const std::string narrow = Utf16ToUtf8(format);
    char out[1001];
    const size_t n = std::strftime(out, sizeof out, narrow.c_str(), &fields);
    // strftime returns 0 both for an empty result and for one that does not fit, and in the second
    // case the buffer's contents are unspecified.
    if (n == 0) return CString();
    return CString(Utf8ToUtf16(std::string_view(out, n)));
}

COleDateTime::COleDateTime(DATE date) : m_dt(date), m_status(InRange(date) ? valid : invalid) {}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) : m_dt(0), m_status(invalid) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return;
    }
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month was checked above, so the index stays inside the table.
    if (day > kDays[month - 1] + ((month == 2 && leap) ? 1 : 0)) return;
    // The epoch constant is negative, so this adds 25569: 2021-03-05 gives 18691 + 25569 = 44260.
    const double days = static_cast<double>(ZR_DaysFromCivil(year, month, day) - kOleEpochUnixDays);
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction is added to the magnitude: the day counts
    // backwards, the time of day forwards.
    m_dt = days >= 0 ? days + frac : days - frac;
    m_status = valid;
}

COleDateTime COleDateTime::GetCurrentTime() {
    const time_t now = std::time(nullptr);
    // Must come before localtime_r, which may otherwise go on using the zone read earlier.
    ZR_FollowLocalZone(now);
    struct tm local {};
    localtime_r(&now, &local);
    return COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
}

bool COleDateTime::GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second) const {
    // Both members are public, so the range is checked again in case m_dt was changed after
    // construction.
    if (m_status != valid || !InRange(m_dt)) return false;
    // Truncation, not floor, keeps the stored day number: -1.25 splits into day -1 and 0.25, which
    // is 06:00, where floor would give day -2.
    const double whole = std::trunc(m_dt);
    long long days = static_cast<long long>(whole);
    long long secs = std::llround(std::fabs(m_dt - whole) * 86400.0);
    if (secs >= 86400) {  // rounded up to the next midnight: the next calendar day
        secs -= 86400;
        days += 1;  // on both sides of the epoch the integer part names the calendar day
    }
    ZR_CivilFromDays(days + kOleEpochUnixDays, year, month, day);
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
    return true;
}

CString COleDateTime::Format(const WCHAR* format) const {
    int y, mo, d, h, mi, s;
    if (!GetFields(y, mo, d, h, mi, s)) return CString();
    struct tm fields {};
    fields.tm_year = y - 1900;
    fields.tm_mon = mo - 1;
    fields.tm_mday = d;
    fields.tm_hour = h;
    fields.tm_min = mi;
    fields.tm_sec = s;
    const long long unixDays = ZR_DaysFromCivil(y, mo, d);
    // The remainder is -6..6, and adding 11 (7 plus 4 for Thursday) keeps the sum positive: 18691
    // gives (1 + 11) % 7 = 5, Friday.
    fields.tm_wday = static_cast<int>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    fields.tm_yday = static_cast<int>(unixDays - ZR_DaysFromCivil(y, 1, 1));
    // Negative means unknown: the object carries no zone that could tell whether summer time
    // applies.
    fields.tm_isdst = -1;
    return ZR_FormatTm(fields, format);
}
