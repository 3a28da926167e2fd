// CLatencyHistogram: the distribution of a delay measured again and again
// (how late each control cycle starts), kept so that one writer pays a few
// instructions per sample and any thread can read percentiles at any time.
//
// Samples are whole microseconds in log-linear buckets: exact below 32 µs,
// then 32 buckets per power of two (a bucket spans at most 1/32 of its lower
// bound, about 3 %). A percentile reads as the upper bound of its bucket,
// never above the largest sample, which is kept exactly. One thread adds;
// readers see counts that may trail the writer by the sample in flight.
#pragma once

#include <atomic>
#include <cstdint>

class CLatencyHistogram {
public:
    struct Summary {
        long long nCount = 0;
        double fP50Us = 0, fP99Us = 0, fMaxUs = 0;
    };

    CLatencyHistogram();
    CLatencyHistogram(const CLatencyHistogram&) = delete;  // atomics
    CLatencyHistogram& operator=(const CLatencyHistogram&) = delete;

    // One sample in nanoseconds (a negative one counts as 0).
    void Add(long long nNs);
    // The value below or at which the fraction q (0..1) of the samples lie
    // (µs; 0 without samples).
    double PercentileUs(double q) const;
    Summary Get() const;
    // Forgets every sample (call while no sample is added, or lose one).
    void Reset();

    // The bucket of a sample of nUs microseconds and the largest value in a
    // bucket (tests).
    static int BucketOf(uint64_t nUs);
    static uint64_t BucketTopUs(int nBucket);
    enum { kSubBits = 5, kSub = 1 << kSubBits, kBuckets = kSub + (64 - kSubBits) * kSub };

private:
    std::atomic<uint32_t> m_nCounts[kBuckets];
    std::atomic<long long> m_nTotal{0};
    std::atomic<uint64_t> m_nMaxNs{0};
};
