#include "basekit/threads/latencyhistogram.h"

#include <gtest/gtest.h>

// Buckets are exact below 32 µs and about 3 % wide above; every value lies
// in its bucket, and consecutive buckets leave no gap.
TEST(LatencyHistogram, BucketsCoverEveryValueWithBoundedWidth) {
    for (uint64_t us : {0ull, 1ull, 31ull, 32ull, 33ull, 63ull, 64ull, 100ull, 1000ull, 123456ull, 1ull << 40}) {
        const int b = CLatencyHistogram::BucketOf(us);
        EXPECT_GE(CLatencyHistogram::BucketTopUs(b), us) << us;
        if (b > 0) {
            EXPECT_LT(CLatencyHistogram::BucketTopUs(b - 1), us) << us;
        }
        if (us >= 32) {
            EXPECT_LE(CLatencyHistogram::BucketTopUs(b) - us, us / 32) << us;
        }
    }
    for (int b = 1; b < CLatencyHistogram::kBuckets; ++b)
        ASSERT_EQ(CLatencyHistogram::BucketOf(CLatencyHistogram::BucketTopUs(b - 1) + 1), b) << b;
    EXPECT_EQ(CLatencyHistogram::BucketOf(~0ull), CLatencyHistogram::kBuckets - 1);
    EXPECT_EQ(CLatencyHistogram::BucketTopUs(CLatencyHistogram::kBuckets - 1), ~0ull);
}

TEST(LatencyHistogram, PercentilesAreNearestRanksNeverAboveTheMaximum) {
    CLatencyHistogram h;
    EXPECT_EQ(h.Get().nCount, 0);
    EXPECT_EQ(h.Get().fP99Us, 0.0);
    // 98 samples of 10 µs, one of 20 µs, one of 6 ms.
    for (int i = 0; i < 98; ++i) h.Add(10000);
    h.Add(20500);
    h.Add(6000000);
    CLatencyHistogram::Summary s = h.Get();
    EXPECT_EQ(s.nCount, 100);
    EXPECT_EQ(s.fP50Us, 10.0);
    EXPECT_EQ(s.fP99Us, 20.0);
    EXPECT_EQ(s.fMaxUs, 6000.0);
    EXPECT_EQ(h.PercentileUs(1.0), 6000.0);  // the bucket's top is clipped to the maximum
    h.Add(-5);  // early counts as on time
    EXPECT_EQ(h.PercentileUs(0.001), 0.0);
    h.Reset();
    EXPECT_EQ(h.Get().nCount, 0);
    EXPECT_EQ(h.Get().fMaxUs, 0.0);
}
