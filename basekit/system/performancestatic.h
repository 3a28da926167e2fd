// CPerformanceStatic: counts and times named code sections.
//
// Bracket the code to measure with BeginCheckPoint(name) and
// EndCheckPoint(name); sections may nest and be entered many times. For each
// name the object counts the completed runs and sums their time. The time
// spent inside BeginCheckPoint/EndCheckPoint themselves is measured too and
// subtracted from every run that encloses those calls, so instrumenting an
// inner loop does not inflate the outer figures.
//
// Sections get item IDs 0, 1, 2 ... in the order they are first begun after
// StartPerformanceStatic(). Statistics are off after construction and after
// StopPerformanceStatic(); begin and end calls then return at once.
//
// Threads may begin and end sections concurrently (one lock serialises the
// figures); the overhead subtracted from a run is everything charged by any
// thread between its begin and its end.
#pragma once

#include <memory>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CPerformanceStatic {
public:
    // Reads the counter frequency; statistics are off, nothing recorded.
    CPerformanceStatic();
    ~CPerformanceStatic();
    CPerformanceStatic(const CPerformanceStatic&) = delete;
    CPerformanceStatic& operator=(const CPerformanceStatic&) = delete;

    // Opens a run of the named section. Requires that the section is not
    // open already (assertion report; its figures stay unchanged).
    void BeginCheckPoint(const WCHAR* name);
    // Closes the open run of the named section and adds its net time.
    // Requires that the name was begun before (assertion report otherwise).
    void EndCheckPoint(const WCHAR* name);
    // Clears all sections and switches statistics on.
    void StartPerformanceStatic();
    // Switches statistics on again, keeping the sections.
    void ResumePerformanceStatic();
    // Switches statistics off, keeping the sections.
    void StopPerformanceStatic();
    // The summary, one line per section in item-ID order:
    // "<id>. <name> <=> Count: <n> , Time(ms):<ms> , AvgTime(us):<us> \n".
    // The average of a section without completed run is 0.
    CString GetStaticMessage();
    // Shows GetStaticMessage() in a message box (OK).
    void ShowStaticMessage();

    // Completed runs and summed net ticks (GetFrequency() per second) of the
    // named section; 0 when the name is unknown.
    int GetSectionFigures(const WCHAR* name, __int64& count, __int64& ticks);
    // Ticks spent inside the begin and end calls so far.
    __int64 GetOverheadTicks() const { return m_nProcessTackTickCount; }
    __int64 GetFrequency() const { return m_nPerformanceFrequency; }

    // The counter read by the object: the performance counter by default; a
    // test or a simulation may install its own clock (nullptr restores the
    // default). Set it while no section is open.
    typedef __int64 (*TickSource)();
    void SetTickSource(TickSource source) { m_pfnTickSource = source; }

private:
    struct Store;
    __int64 GetCurPerfromanceTickTime() const;

    __int64 m_nPerformanceFrequency;   // counter ticks per second
    __int64 m_nProcessTackTickCount;   // ticks spent inside begin/end so far; only grows
    volatile bool m_bInStatic;         // statistics are being collected
    std::unique_ptr<Store> m_pStore;   // the sections and their lock
    TickSource m_pfnTickSource = nullptr;
};
