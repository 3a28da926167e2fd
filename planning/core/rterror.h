// The run-time error path of the planning library.
//
// Every failed check of a planning routine ends here: the message goes to
// standard error, then the line "Error in <routine> (line <n>)", then the
// assertion report is raised with the message, which throws
// CMy_Assert_Exception. Nothing is returned to the caller and results may be
// partly written. Nothing in the library catches it: callers that plan for a
// client (the engine's handlers) catch it at their boundary.
#pragma once

#include <cstdint>

// The routine and source line of a failed check.
struct RtLocation {
    const char* routine;
    int line;
};
#define ZR_RT_HERE (RtLocation{__func__, __LINE__})

// "Index exceeds array dimensions. Index value %d exceeds valid range [%d-%d] for array '%s'."
// arrayName may be nullptr: the form without the array name.
[[noreturn]] void rtIndexError(RtLocation where, int index, int low, int high, const char* arrayName);
// The same with 64-bit values.
[[noreturn]] void rtIndexError64(RtLocation where, int64_t index, int64_t low, int64_t high, const char* arrayName);
// "Size mismatch error on dimension %d: expected %d, but actual size is %d."
[[noreturn]] void rtSizeMismatch(RtLocation where, int dimension, int expected, int actual);
// "Matrix dimensions must agree."
[[noreturn]] void rtMatrixDimensionsError(RtLocation where);
// "Dimensions of arrays being concatenated are not consistent."
[[noreturn]] void rtConcatenationError(RtLocation where);
// Domain error of a real square root or logarithm; function is "sqrt", "log", ...
[[noreturn]] void rtDomainError(RtLocation where, const char* function);
// Domain error of a real power.
[[noreturn]] void rtPowerDomainError(RtLocation where);
// "Assertion failed."
[[noreturn]] void rtAssertionFailed(RtLocation where);
// "NaN's cannot be converted to logicals."
[[noreturn]] void rtNaNToLogicalError(RtLocation where);
// The maximum or minimum of an empty list.
[[noreturn]] void rtEmptyMinMaxError(RtLocation where);
// "Value %g is not greater than or equal to zero.\nExiting to prevent memory corruption."
[[noreturn]] void rtNegativeSizeError(RtLocation where, double value);
// "Integer overflow detected.\nEarly termination due to integer overflow."
[[noreturn]] void rtIntegerOverflowError(RtLocation where);
// A fractional value where an integer was expected; quotes the value.
[[noreturn]] void rtIntegerExpectedError(RtLocation where, double value);
// The explicit error checks of the routines, whose details are not reported.
[[noreturn]] void rtExplicitError(RtLocation where);
// A refusal of the routine's own that says why (message: one line or more).
[[noreturn]] void rtRefusedError(RtLocation where, const char* message);
// The same, the message formatted as by printf (at most 511 bytes).
[[noreturn, gnu::format(printf, 2, 3)]] void rtRefusedErrorF(RtLocation where, const char* format, ...);

// The texts of the fixed messages, for tests and callers that compare them.
extern const char* const kRtExplicitErrorText;
extern const char* const kRtAssertionFailedText;
