// Performance timer and nested loop counter; see performancetime.h.
#include "basekit/threads/performancetime.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/perfcounter.h"

// Turns counter ticks into milliseconds and, separately, steps through index tuples. The timer's
// queries all read the counter through ReadCounter and scale by the frequency fixed at
// construction; begin is kept in ticks, the previous mark in milliseconds. The loop counter needs
// Init first, then GetNextLoopCounts until it returns 0.
CPerformanceTimeValue::CPerformanceTimeValue() {
    // Must come first: computing the previous mark below divides by the frequency.
    MY_ASSERT(Internal_QueryPerformanceFrequency(m_nFrequency));
    m_nBegin = ReadCounter();
    m_dPreTime = GetCurPerformanceTimeMsDouble();
}

int CPerformanceTimeValue::Internal_QueryPerformanceFrequency(int64_t& value) {
    return QueryPerformanceFrequency(&value);
}

int CPerformanceTimeValue::Internal_QueryPerformanceCounter(int64_t& value) { return QueryPerformanceCounter(&value); }

int64_t CPerformanceTimeValue::ReadCounter() {
    int64_t counter = 0;
    MY_ASSERT(Internal_QueryPerformanceCounter(counter));
    return counter;
}

int64_t CPerformanceTimeValue::GetCurPerformanceTimeMs() { return ReadCounter() * 1000 / m_nFrequency; }

double CPerformanceTimeValue::GetCurPerformanceTimeMsDouble() {
    return static_cast<double>(ReadCounter()) / static_cast<double>(m_nFrequency) * 1000.0;
}

int64_t CPerformanceTimeValue::GetCurPerformanceTimeFromBeginTimeMs() {
    return TicksToMs(GetCurPerformanceTicksFromBegin());
}

double CPerformanceTimeValue::GetCurPerformanceTimeFromBeginTimeMsDouble() {
    return (static_cast<double>(ReadCounter()) - static_cast<double>(m_nBegin)) * 1000.0 /
           static_cast<double>(m_nFrequency);
}

void CPerformanceTimeValue::InitBeginTime(double milliseconds) {
    int64_t counter = ReadCounter();
    // At 10000000 ticks per second, 250 ms is 2500000 ticks, so begin lands that far before the
    // counter just read.
    m_nBegin = counter - static_cast<int64_t>(milliseconds / 1000.0 * static_cast<double>(m_nFrequency));
    m_dPreTime = GetCurPerformanceTimeMsDouble();
}

double CPerformanceTimeValue::GetTimeIntervalOfCurTimeAndPreTimeMsDouble() {
    double now = GetCurPerformanceTimeMsDouble();
    double interval = now - m_dPreTime;
    // The same reading ends this interval and starts the next, so successive intervals leave no
    // gap.
    m_dPreTime = now;
    return interval;
}

CMutiLevelForLoop::~CMutiLevelForLoop() {
    delete[] m_pCounters;
    delete[] m_pLimits;
}

void CMutiLevelForLoop::Init(int levels, const int* limits) {
    MY_ASSERT(levels >= 1 && limits != nullptr);
    for (int k = 0; k < levels; ++k) MY_ASSERT(limits[k] >= 1);
    if (m_pCounters && levels != m_nLevels) {
        delete[] m_pCounters;
        delete[] m_pLimits;
        m_pCounters = m_pLimits = nullptr;
    }
    m_nLevels = levels;
    if (!m_pCounters) {
        m_pCounters = new int[levels];
        m_pLimits = new int[levels];
    }
    for (int k = 0; k < levels; ++k) {
        m_pLimits[k] = limits[k];
        m_pCounters[k] = 0;
    }
    // One before the first tuple: the first advance raises it to 0 and yields all zeros.
    m_pCounters[0] = -1;
}

int CMutiLevelForLoop::GetNextLoopCounts(int*& counters) {
    if (m_nLevels < 1) return 0;
    int last = m_nLevels - 1;
    // After the end the last counter stays at its limit, so further calls return 0 without
    // counting on.
    if (m_pCounters[last] >= m_pLimits[last]) return 0;
    ++m_pCounters[0];
    // Carries into the next level: with limits 2 and 3, {1, 0} becomes {2, 0}, then {0, 1}. The
    // last level does not wrap, so {1, 2} ends as {0, 3}, which marks the end.
    for (int k = 0; k < last; ++k) {
        if (m_pCounters[k] < m_pLimits[k]) break;
        m_pCounters[k] = 0;
        ++m_pCounters[k + 1];
    }
    if (m_pCounters[last] >= m_pLimits[last]) return 0;
    counters = m_pCounters;
    return 1;
}
