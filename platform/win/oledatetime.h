// COleDateTime: a date and time held as an OLE date (DATE), for the places
// where the system's interfaces name that type.
//
// An OLE date is a double: whole days since 1899-12-30 00:00 plus the time of
// day as a fraction of a day. Before that day the integer part counts days
// backwards while the fraction still moves forward in the day, so -1.25 is
// 1899-12-29 06:00. Times are local wall-clock times with no zone attached.
// The valid range is 100-01-01 (-657434) to 9999-12-31 23:59:59 (2958466
// exclusive); anything else, NaN included, makes the object invalid.
//
// Only what the system uses is here: construction from a DATE or from
// calendar fields, the current local time, the status and Format.
#pragma once

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

typedef double DATE;

class COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    // 1899-12-30 00:00, valid.
    COleDateTime() : m_dt(0), m_status(valid) {}
    // The given OLE date; invalid outside the range (m_dt keeps the value).
    COleDateTime(DATE date);
    // Year, month 1..12, day 1..days of that month, hour 0..23, minute and
    // second 0..59. Fields out of range make it invalid with m_dt 0.
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    // The local time now, to the second, in the zone in force now
    // (ZR_FollowLocalZone, systemtime.h).
    static COleDateTime GetCurrentTime();

    DateTimeStatus GetStatus() const { return m_status; }

    // The calendar fields of a valid date, rounded to the nearest second.
    // Returns false (fields untouched) when the object is not valid.
    bool GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second) const;

    // strftime-style text of the date ("%Y%m%d-%H%M%S" gives 20210305-070809).
    // Conversions as the C library's strftime; an object that is not valid
    // gives the empty text.
    CString Format(const WCHAR* format) const;

    DATE m_dt;                // the OLE date
    DateTimeStatus m_status;  // valid unless set otherwise by a constructor
};

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before).
long long ZR_DaysFromCivil(int year, int month, int day);
// The proleptic Gregorian date of days since 1970-01-01.
void ZR_CivilFromDays(long long days, int& year, int& month, int& day);
// Formats the broken-down time with strftime conversions into wide text;
// empty when the text would exceed 1,000 characters.
CString ZR_FormatTm(const struct tm& fields, const WCHAR* format);
