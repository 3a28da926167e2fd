// CCalInterfaceTime: the timing scope of AxisPlus's exports and of the
// engine's long operations. It measures from its construction, and writes one
// trace line (debugger output and trace log) for each Tock once the total
// elapsed time is above its threshold; a fast scope formats, allocates and
// writes nothing.
//
// Line: "<stamp> Time ( <name> ) = <total>(+<since the previous Tock>) ms\n",
// with " + <step>" after the name for an intermediate step; stamp
// "%4d%02d%02d-%02d%02d%02d-%03d" of the local time; six decimals.
#pragma once

#include "platform/win/systemtime.h"
#include "platform/win/wintypes.h"

// The threshold the exports pass, in ms.
inline constexpr double g_fInterfaceTimeThreshold = 50.0;

class CCalInterfaceTime {
public:
    // Starts timing. name must outlive the scope (exports pass literals).
    CCalInterfaceTime(const WCHAR* name, double thresholdMs);
    // Tock(nullptr).
    virtual ~CCalInterfaceTime();
    CCalInterfaceTime(const CCalInterfaceTime&) = delete;
    CCalInterfaceTime& operator=(const CCalInterfaceTime&) = delete;

    // Ends a step (null: the scope's end). 1 when it wrote a line: the total
    // is strictly above the threshold.
    int Tock(const WCHAR* step);

    // Unused operations of the class's interface; nothing calls them.
    virtual void OnProcessQueueTask(int, void*);  // raises the report
    virtual void OnIdle();                         // does nothing
    virtual void OnSetMode(int);                   // throws std::logic_error

    // The process-wide clock: milliseconds of the performance counter and the
    // local time of the stamp. Null restores the defaults (tests replace them).
    using NowMs = double (*)();
    using LocalTime = void (*)(SYSTEMTIME*);
    static void SetClockForTest(NowMs now, LocalTime localTime);

private:
    double m_fStart;       // ms, at construction
    double m_fThreshold;   // ms
    double m_fLast = 0;    // elapsed ms at the previous Tock
    const WCHAR* m_pName;  // not owned
};
