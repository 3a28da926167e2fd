// CPerformanceTimeValue: milliseconds from the high-resolution performance
// counter (absolute, since a settable begin, and as intervals).
// CMutiLevelForLoop: counts through every index tuple of nested loops, so one
// flat loop can replace n nested ones.
#pragma once

#include <cstdint>

class CPerformanceTimeValue {
public:
    // Reads the frequency and sets begin and the previous mark to now.
    CPerformanceTimeValue();

    // counter * 1000 / frequency in 64-bit integers (truncating).
    int64_t GetCurPerformanceTimeMs();
    // counter / frequency * 1000 in double precision.
    double GetCurPerformanceTimeMsDouble();
    // Milliseconds since begin, 64-bit integers (truncating).
    int64_t GetCurPerformanceTimeFromBeginTimeMs();
    // Counter ticks since begin and the counter's ticks per second; the
    // milliseconds since begin are TicksToMs of the ticks.
    int64_t GetCurPerformanceTicksFromBegin() { return ReadCounter() - m_nBegin; }
    int64_t GetFrequency() const { return m_nFrequency; }
    int64_t TicksToMs(int64_t ticks) const { return ticks * 1000 / m_nFrequency; }
    // Milliseconds since begin, double precision.
    double GetCurPerformanceTimeFromBeginTimeMsDouble();
    // Moves begin so that the queries since begin read `milliseconds` now;
    // also sets the previous mark to now. InitBeginTime(0) restarts.
    void InitBeginTime(double milliseconds);
    // Milliseconds since the previous call (or construction); moves the mark.
    double GetTimeIntervalOfCurTimeAndPreTimeMsDouble();

private:
    int Internal_QueryPerformanceFrequency(int64_t& value);
    int Internal_QueryPerformanceCounter(int64_t& value);
    int64_t ReadCounter();

    int64_t m_nFrequency = 0;
    double m_dPreTime = 0;
    int64_t m_nBegin = 0;
};

class CMutiLevelForLoop {
public:
    CMutiLevelForLoop() = default;
    ~CMutiLevelForLoop();
    // Copying would leave two owners of the arrays.
    CMutiLevelForLoop(const CMutiLevelForLoop&) = delete;
    CMutiLevelForLoop& operator=(const CMutiLevelForLoop&) = delete;

    // Sets up levels (>= 1) with limits[k] >= 1; level k runs 0 .. limits[k]-1.
    // Other values raise the assertion report.
    void Init(int levels, const int* limits);
    // Advances to the next tuple, level 0 fastest. Returns 1 and points
    // counters at the object's own array (valid until the next Init), or 0
    // when every tuple has been produced.
    int GetNextLoopCounts(int*& counters);

private:
    int* m_pCounters = nullptr;
    int* m_pLimits = nullptr;
    int m_nLevels = 0;
};
