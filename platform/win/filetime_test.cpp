#include "platform/win/filetime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Times before 1970 (negative seconds) sort before later ones instead of
// wrapping to the largest values; the ends of the range are held, not wrapped.
TEST(FileTimeTest, ConversionAcrossTheWholeRange) {
    struct Case {
        int64_t seconds, nanoseconds;
        ULONGLONG expected;
    };
    const Case cases[] = {
        {-11644473600LL, 0, 0},                                    // 1601-01-01
        {-11644473601LL, 999999999, 0},                            // a nanosecond before it
        {-11644473700LL, 0, 0},                                    // before 1601
        {-11644473600LL, 500, 5},                                  // 500 ns into 1601
        {-2208988800LL, 0, 94354848000000000ULL},                  // 1900-01-01
        {-1, 0, 116444735990000000ULL},                            // 1969-12-31 23:59:59
        {0, 0, 116444736000000000ULL},                             // 1970-01-01
        {0, -100, 116444735999999999ULL},                          // negative nanoseconds borrow a second
        {2147483648LL, 0, 137919572480000000ULL},                  // 2038-01-19 03:14:08
        {2208988800LL, 0, 138534624000000000ULL},                  // 2040-01-01
        {4294967296LL, 0, 159394408960000000ULL},                  // 2106-02-07 06:28:16
        {1833029933770LL, 0, 18446744073700000000ULL},             // the last whole second that fits
        {1833029933770LL, 955161500, 18446744073709551615ULL},     // the last tick
        {1833029933771LL, 0, ~0ULL},                               // past the range
        {INT64_MAX, 0, ~0ULL},
        {INT64_MIN, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZR_FileTimeFromUnix(c.seconds, c.nanoseconds), c.expected) << c.seconds << " s " << c.nanoseconds;
    // Order is kept across 1970.
    EXPECT_LT(ZR_FileTimeFromUnix(-1, 0), ZR_FileTimeFromUnix(0, 0));
}

}  // namespace
