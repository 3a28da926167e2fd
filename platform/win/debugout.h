// The debugger output (OutputDebugString) of this platform.
//
// Text goes to standard error while tracing is on: from the start when the
// environment variable ZR_DEBUG_OUTPUT is set to anything but "0", or after
// SetDebugOutputEnabled(true). Tests capture the texts instead.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);  // UTF-8

// Blocks SIGPIPE on the calling thread while it lives, around writes to a
// standard stream that may be a pipe or socket whose reader has gone: such a
// write then fails with EPIPE instead of raising the signal, whose default
// action would end the application for a console line. A SIGPIPE that
// became pending meanwhile is taken when it ends (one pending before is left
// to the application), and the thread's mask is put back; errno is kept.
// Allocates nothing.
class CPipeSignalHold {
public:
    CPipeSignalHold();
    ~CPipeSignalHold();
    CPipeSignalHold(const CPipeSignalHold&) = delete;
    CPipeSignalHold& operator=(const CPipeSignalHold&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending;
};

// Writes text to standard error (all of it, unless a write fails) under a
// CPipeSignalHold.
void WriteToStandardError(const char* text, size_t length);

void SetDebugOutputEnabled(bool enabled);
bool IsDebugOutputEnabled();

// Test aid: while capturing, every text is also kept (in UTF-16) and
// TakeCapturedDebugOutput() returns and clears them.
void SetDebugOutputCapture(bool capture);
std::vector<std::u16string> TakeCapturedDebugOutput();
