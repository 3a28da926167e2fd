/*
 * Turns a failed check into its fixed wording and leaves the routine that failed. Functions with
 * values to report format them into a buffer on their own stack; the others hand over a ready
 * text. Both ways end in Raise, which writes the message and the location to standard error and
 * then raises the assertion report, so control does not come back to the check. No state is kept
 * between calls.
 */
#include "planning/core/rterror.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/pipesignalhold.h"

// The extern declarations in the header give these constants external linkage; a const pointer at
// namespace scope would otherwise be local to this file, and callers could not compare against it.
const char* const kRtExplicitErrorText =
    "Run-time error detected in an assertion or error call; its details cannot be reported.";
const char* const kRtAssertionFailedText = "Assertion failed.";

namespace {

// The inner block ends the signal hold before the report is raised, so the hold covers the writes
// and the flush but not the unwinding.
[[noreturn]] void Raise(RtLocation where, const char* message) {
    {
        // Standard error may be a pipe whose reader has gone: the lines are
        // dropped and the report is still raised.
        CPipeSignalHold hold;
        // The message is an argument and not the format, so a percent sign in a refusal text is
        // printed as it stands.
        std::fprintf(stderr, "%s\n", message);
        std::fprintf(stderr, "Error in %s (line %d)\n", where.routine, where.line);
        std::fflush(stderr);
    }
    // The date and time are those of compiling this file, while routine and line come from the
    // failed check.
    MyAssertRaise(message, __DATE__, __TIME__, GetCurModuleFileName(), where.routine, where.line, ZR_BUILD_WORD);
}

}  // namespace

// A very long arrayName is cut at the end of the buffer, as snprintf stops at the size it is
// given.
void rtIndexError(RtLocation where, int index, int low, int high, const char* arrayName) {
    char text[256];
    if (arrayName != nullptr)
        std::snprintf(text, sizeof(text),
                      "Index exceeds array dimensions. Index value %d exceeds valid range [%d-%d] for array '%s'.",
                      index, low, high, arrayName);
    else
        std::snprintf(text, sizeof(text), "Index exceeds array dimensions. Index value %d exceeds valid range [%d-%d].",
                      index, low, high);
    Raise(where, text);
}

void rtIndexError64(RtLocation where, int64_t index, int64_t low, int64_t high, const char* arrayName) {
    char text[256];
    if (arrayName != nullptr)
        std::snprintf(text, sizeof(text),
                      "Index exceeds array dimensions. Index value %" PRId64 " exceeds valid range [%" PRId64 "-%" PRId64
                      "] for array '%s'.",
                      index, low, high, arrayName);
    else
        std::snprintf(text, sizeof(text),
                      "Index exceeds array dimensions. Index value %" PRId64 " exceeds valid range [%" PRId64 "-%" PRId64 "].",
                      index, low, high);
    Raise(where, text);
}

void rtSizeMismatch(RtLocation where, int dimension, int expected, int actual) {
    char text[160];
    std::snprintf(text, sizeof(text), "Size mismatch error on dimension %d: expected %d, but actual size is %d.", dimension,
                  expected, actual);
    Raise(where, text);
}

void rtMatrixDimensionsError(RtLocation where) { Raise(where, "Matrix dimensions must agree."); }

void rtConcatenationError(RtLocation where) { Raise(where, "Dimensions of arrays being concatenated are not consistent."); }

void rtDomainError(RtLocation where, const char* function) {
    char text[200];
    // The precision 32 limits how much of the function name is used; "log" gives
    // 'log(complex(x))'.
    std::snprintf(text, sizeof(text), "Domain error. To compute complex results from real x, use '%.*s(complex(x))'.", 32,
                  function);
    Raise(where, text);
}

void rtPowerDomainError(RtLocation where) {
    Raise(where, "Domain error. To compute complex results, make at least one input complex, e.g. 'power(complex(a),b)'.");
}

void rtAssertionFailed(RtLocation where) { Raise(where, kRtAssertionFailedText); }

void rtNaNToLogicalError(RtLocation where) { Raise(where, "NaN's cannot be converted to logicals."); }

void rtEmptyMinMaxError(RtLocation where) {
    Raise(where, "If the working dimension of MAX or MIN is variable in length, it must not have zero length at runtime.");
}

void rtNegativeSizeError(RtLocation where, double value) {
    char text[160];
    // The text holds a line break, so the location becomes the third line on standard error, not
    // the second.
    std::snprintf(text, sizeof(text), "Value %g is not greater than or equal to zero.\nExiting to prevent memory corruption.",
                  value);
    Raise(where, text);
}

void rtIntegerOverflowError(RtLocation where) {
    Raise(where, "Integer overflow detected.\nEarly termination due to integer overflow.");
}

void rtIntegerExpectedError(RtLocation where, double value) {
    char text[160];
    // 17 significant digits tell any two doubles apart: 2.5 prints as 2.5, but 0.1 as
    // 0.10000000000000001.
    std::snprintf(text, sizeof(text), "Expected an integer value, but found %.17g.", value);
    Raise(where, text);
}

void rtExplicitError(RtLocation where) { Raise(where, kRtExplicitErrorText); }

// The text is passed on whole, without the 511-byte limit of the formatted form.
void rtRefusedError(RtLocation where, const char* message) { Raise(where, message); }

void rtRefusedErrorF(RtLocation where, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    // The argument list has to be closed before Raise, which does not return.
    va_end(args);
    Raise(where, text);
}
