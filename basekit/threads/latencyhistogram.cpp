// Log-linear delay histogram; see latencyhistogram.h.
#include "basekit/threads/latencyhistogram.h"

#include <algorithm>
#include <cmath>

// The bucket array has no initializer of its own, so Reset gives the counts their first values.
CLatencyHistogram::CLatencyHistogram() { Reset(); }

int CLatencyHistogram::BucketOf(uint64_t nUs) {
    if (nUs < kSub) return static_cast<int>(nUs);
    const int exponent = 63 - __builtin_clzll(nUs);  // >= kSubBits
    const int shift = exponent - kSubBits;
    // For 100 µs the exponent is 6 and the shift 1; 100 >> 1 is 50, whose low five bits are 18, so
    // the bucket is 32 + 32 + 18 = 82. The largest 64-bit value lands in 1919, the last bucket.
    return kSub + shift * kSub + static_cast<int>((nUs >> shift) & (kSub - 1));
}

uint64_t CLatencyHistogram::BucketTopUs(int nBucket) {
    if (nBucket < kSub) return static_cast<uint64_t>(nBucket);
    const int shift = (nBucket - kSub) / kSub;
    // Inverts BucketOf: bucket 82 has shift 1 and low bound (32 + 18) << 1 = 100, so its top is
    // 101.
    const uint64_t low = (static_cast<uint64_t>(kSub + (nBucket - kSub) % kSub)) << shift;
    return low + ((uint64_t{1} << shift) - 1);
}

void CLatencyHistogram::Add(long long nNs) {
    const uint64_t ns = nNs > 0 ? static_cast<uint64_t>(nNs) : 0;
    // One writer: plain read-then-store keeps the cycle free of locked instructions.
    std::atomic<uint32_t>& count = m_nCounts[BucketOf(ns / 1000)];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // The release pairs with the acquire in PercentileUs: a reader that sees this total also sees
    // the bucket counts behind it.
    m_nTotal.store(m_nTotal.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (ns > m_nMaxNs.load(std::memory_order_relaxed)) m_nMaxNs.store(ns, std::memory_order_relaxed);
}

double CLatencyHistogram::PercentileUs(double q) const {
    const long long total = m_nTotal.load(std::memory_order_acquire);
    if (total <= 0) return 0;
    // The nearest rank: the smallest value with at least q of the samples at or below it.
    const long long rank = std::max(1LL, static_cast<long long>(std::ceil(q * static_cast<double>(total))));
    const double maxUs = static_cast<double>(m_nMaxNs.load(std::memory_order_relaxed)) / 1000.0;
    long long seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += m_nCounts[b].load(std::memory_order_relaxed);
        // A lone sample of exactly 100 µs has bucket top 101, which the maximum cuts back to 100.
        if (seen >= rank) return std::min(static_cast<double>(BucketTopUs(b)), maxUs);
    }
    // Reached when the buckets hold fewer than rank samples, as can happen with q above 1 or
    // during a Reset.
    return maxUs;
}

CLatencyHistogram::Summary CLatencyHistogram::Get() const {
    Summary s;
    s.nCount = m_nTotal.load(std::memory_order_acquire);
    // Each percentile loads the total again, so with a writer running the fields may cover
    // slightly different sample sets.
    s.fP50Us = PercentileUs(0.50);
    s.fP99Us = PercentileUs(0.99);
    s.fMaxUs = static_cast<double>(m_nMaxNs.load(std::memory_order_relaxed)) / 1000.0;
    return s;
}

void CLatencyHistogram::Reset() {
    for (auto& count : m_nCounts) count.store(0, std::memory_order_relaxed);
    m_nMaxNs.store(0, std::memory_order_relaxed);
    m_nTotal.store(0, std::memory_order_release);
}
