// Waits and sleeps that a developer can watch, and the formatted debugger
// output MY_TRACE1.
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
