// ZR_DEBUG_CHECK: the check of a condition whose failure is worth a report but
// must not stop the program (the operation then takes its documented failure
// path). It is active in every build type: a failed check writes one line
// "<file>(<line>): debug check failed: <cond>" to the debugger output and
// counts it in a process-wide counter that tests read. It never throws.
//
// MY_ASSERT stays for broken preconditions that must raise the report.
#pragma once

// Records one failed check (the macro's slow path).
void ZR_DebugCheckFailed(const char* file, int line, const char* condition);
// The number of failed checks since the process started (tests).
long long ZR_DebugCheckFailureCount();

#define ZR_DEBUG_CHECK(cond)                                          \
    do {                                                              \
        if (!(cond)) [[unlikely]]                                     \
            ZR_DebugCheckFailed(__FILE__, __LINE__, #cond);           \
    } while (0)
