// Tests of the COleDateTime and CTime stand-ins.
#include "platform/win/oledatetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/win/ctime.h"

namespace {
// Gives the expectations a string that compares by content.
std::u16string U(const CString& s) { return std::u16string(s.GetString()); }
}  // namespace

// Takes each case both ways, fields to date and date to fields, then covers rounding over midnight
// and rejected input.
TEST(OleDateTime, DaysSince1899AndBack) {
    struct Case {
        int y, mo, d, h, mi, s;
        double date;
    };
    // Covers the epoch, a negative date with a time of day, the leap day of a year divisible by
    // 400, and the first and last days of the range.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},       {1900, 1, 1, 0, 0, 0, 2.0},
        {1899, 12, 29, 6, 0, 0, -1.25},     {2021, 3, 5, 12, 0, 0, 44260.5},
        {2000, 2, 29, 18, 0, 0, 36585.75},  {100, 1, 1, 0, 0, 0, -657434.0},
        {9999, 12, 31, 0, 0, 0, 2958465.0},
    };
    for (const Case& c : cases) {
        const COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_EQ(t.GetStatus(), COleDateTime::valid) << c.y;
        EXPECT_DOUBLE_EQ(t.m_dt, c.date) << c.y << "-" << c.mo << "-" << c.d;
        int y, mo, d, h, mi, s;
        // Starts from the expected number, not from t.m_dt, so an error in the constructor cannot
        // cancel one in GetFields.
        ASSERT_TRUE(COleDateTime(c.date).GetFields(y, mo, d, h, mi, s));
        // Packs the fields into one number, such as 20210305, so a single comparison covers all
        // three.
        EXPECT_EQ(y * 10000 + mo * 100 + d, c.y * 10000 + c.mo * 100 + c.d) << c.date;
        EXPECT_EQ(h * 10000 + mi * 100 + s, c.h * 10000 + c.mi * 100 + c.s) << c.date;
    }
    // Rounding to the nearest second can reach the next day, on both sides of the epoch.
    EXPECT_EQ(U(COleDateTime(1.9999999).Format(u"%Y-%m-%d %H:%M:%S")), u"1900-01-01 00:00:00");
    // This is 1899-12-29 just before midnight, so rounding moves forward to day 0, not back to day
    // -2.
    EXPECT_EQ(U(COleDateTime(-1.9999999).Format(u"%Y-%m-%d %H:%M:%S")), u"1899-12-30 00:00:00");
    // Day of the year: 31 + 28 + 5 = 64.
    EXPECT_EQ(U(COleDateTime(2021, 3, 5, 7, 8, 9).Format(u"%a %j")), u"Fri 064");

    EXPECT_EQ(COleDateTime(2021, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(2021, 13, 1, 0, 0, 0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(std::nan("")).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(3e6).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(U(COleDateTime(3e6).Format(u"%Y")), u"");
    EXPECT_EQ(COleDateTime::GetCurrentTime().GetStatus(), COleDateTime::valid);
}

TEST(CTimeStandIn, LocalTimeRoundTrip) {
    const CTime t(2021, 3, 5, 7, 8, 9);
    EXPECT_EQ(U(t.Format(u"%Y%m%d-%H%M%S")), u"20210305-070809");
    // Looks at the second digit of the hour: 07 plus 3600 seconds reads 08.
    EXPECT_EQ(CTime(t.GetTime() + 3600).Format(u"%H").GetString()[1], u'8');
    const time_t now = std::time(nullptr);
    // The clock may move on between the two reads, so a small difference is allowed.
    EXPECT_LE(std::llabs(CTime::GetCurrentTime().GetTime() - static_cast<long long>(now)), 2);
}

// The ends of the range: 100-01-01 00:00 is the first valid date and
// 10000-01-01 00:00 the first invalid one; a time on the epoch's own day
// counts forward from 0.
TEST(OleDateTime, TheRangesEndsAndTheEpochsDay) {
    const struct {
        DATE date;
        bool valid;
    } cases[] = {
        {-657434.0, true}, {2958465.9999, true}, {2958466.0, false}, {2958466.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COleDateTime(c.date).GetStatus(), c.valid ? COleDateTime::valid : COleDateTime::invalid) << c.date;
    // Exact comparison works here because 21600 / 86400 is 0.25, which a double holds exactly.
    EXPECT_EQ(COleDateTime(1899, 12, 30, 6, 0, 0).m_dt, 0.25);
    EXPECT_EQ(U(COleDateTime(0.25).Format(u"%Y-%m-%d %H:%M:%S")), u"1899-12-30 06:00:00");
}
