// ZR_DEBUG_CHECK: the check of a condition that the calling code expects to
// hold but can live without (the framework's "debug check"). It is active in
// every build type: a failed check writes one trace line
//   "<file>(<line>): debug check failed: <cond>"
// and increments a process-wide counter; it never stops, throws or shows a
// box, and the operation then goes on as its code says. Broken preconditions
// that must stop the operation use MY_ASSERT (the assertion report) instead.
#pragma once

// Records one failed check (the trace line and the counter).
void ZrDebugCheckFailed(const char* file, int line, const char* condition);
// Failed checks since the process started (tests read it before and after).
long long ZrDebugCheckFailures();

#define ZR_DEBUG_CHECK(condition)                                              \
    do {                                                                       \
        if (!(condition)) [[unlikely]]                                         \
            ZrDebugCheckFailed(__FILE__, __LINE__, #condition);                \
    } while (0)
