// Waits and sleeps that a developer can watch, the formatted debugger output
// MY_TRACE1, the single-thread section check and the process's stopwatches.
//
// My_Sleep and My_WaitForSingleObject replace Sleep and WaitForSingleObject
// everywhere in the system. They behave exactly like them, but while one
// chosen thread is being debugged they first write a line to the debugger
// output, so every sleep and wait of that thread can be seen.
#pragma once

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

// My_SetWaitEventDebugThreadID, My_Sleep, My_WaitForSingleObject and the
// single-thread section check Check_Single_Thread_Run are declared in
// basekit/hooks/systemhooks.h, which the threads call them through.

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
