// Waits and sleeps that a developer can watch, the formatted debugger output
// MY_TRACE1, the single-thread section check and the process's stopwatches.
//
// My_Sleep and My_WaitForSingleObject replace Sleep and WaitForSingleObject
// everywhere in the system. They behave exactly like them, but while one
// chosen thread is being debugged they first write a line to the debugger
// output, so every sleep and wait of that thread can be seen.
#pragma once

#include "basekit/system/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

// Sets the thread whose waits are traced; 0 traces none.
void My_SetWaitEventDebugThreadID(int threadID);
// Sleeps (0 yields).
void My_Sleep(int milliseconds);
// Waits on the object; returns 0 signalled, 258 time-out, 128 abandoned, -1 failure.
int My_WaitForSingleObject(HANDLE handle, int milliseconds);

// The entry check of a section that one object must never enter twice at
// once. threadID (-1: nobody inside) and owner are the caller's two variables;
// the caller sets threadID back to -1 when it leaves. When threadID is not -1
// and owner is object, the detail goes to the debugger output and the
// assertion report is raised; otherwise the calling thread and object are
// recorded. name (UTF-8) names the section.
void Check_Single_Thread_Run(int& threadID, void*& owner, const char* name, void* object);

// Reads (reset 0) or restarts (reset non-zero: reading 0) the stopwatch
// stopwatchID, created on first use, and returns the reading in ms. With a
// text, appends "<text> : <reading, 6 decimals> ms\r\n" to the timing log
// "<program>_GlobalTimeStatic.log" (emptied by the first logging call of the
// process; written by the background log writer). Callers use it from one
// thread at a time per stopwatch; the table itself is guarded.
double GlobalGetIntervalTimeOrTraceToFile(int stopwatchID, int reset, const WCHAR* text);
// The timing log's path (tests).
CString GlobalTimeStaticLogPath();

// Formats the values into the wide (or narrow UTF-8) format and sends the
// result to the debugger output.
template <typename... T>
inline void MY_TRACE1(const WCHAR* format, T... values) {
    OutputDebugStringW(WFormat(format, values...).c_str());
}
template <typename... T>
inline void MY_TRACE1(const char* format, T... values) {
    OutputDebugStringA(AFormat(format, values...).c_str());
}
