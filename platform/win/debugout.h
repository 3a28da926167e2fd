// The debugger output (OutputDebugString) of this platform.
//
// Text goes to standard error while tracing is on: from the start when the
// environment variable ZR_DEBUG_OUTPUT is set to anything but "0", or after
// SetDebugOutputEnabled(true). Tests capture the texts instead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);  // UTF-8


// Writes text to standard error (all of it, unless a write fails) under a
// CPipeSignalHold (pipesignalhold.h): a reader that has gone ends nothing.
void WriteToStandardError(const char* text, size_t length);

void SetDebugOutputEnabled(bool enabled);
bool IsDebugOutputEnabled();

// Test aid: while capturing, every text is also kept (in UTF-16) and
// TakeCapturedDebugOutput() returns and clears them.
void SetDebugOutputCapture(bool capture);
std::vector<std::u16string> TakeCapturedDebugOutput();
