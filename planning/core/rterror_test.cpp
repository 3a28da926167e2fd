/*
 * Checks the run-time error path from outside: what it writes to standard error and that it
 * throws. The first test captures the output of the failing calls and compares the message line,
 * then looks at the location line of one call made through ZR_RT_HERE. The second test runs itself
 * again in a child process, because a SIGPIPE at its default action would end the whole test
 * program.
 */
#include "planning/core/rterror.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "planning/core/failuretext_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"

namespace {

// Runs f, which must fail through the run-time error path; returns the lines
// written to standard error.
std::string FailureText(const std::function<void()>& f) { return PlanningFailureText(f); }

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
// Takes the text between the first and second line breaks. With only one line break the length
// runs past the end and substr cuts it there, so the rest of the text is returned.
std::string SecondLine(const std::string& s) {
    const auto a = s.find('\n');
    return s.substr(a + 1, s.find('\n', a + 1) - a - 1);
}

}  // namespace

TEST(RtError, EveryKindWritesItsTextThenTheRoutineAndRaisesTheReport) {
    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    // The expected texts hold the first line only, which is why the negative-size and overflow
    // rows stop before their second sentence. The value 5000000000 does not fit in 32 bits, so
    // that row fails if the 64-bit form narrows its index.
    const Case cases[] = {
        {[] { rtIndexError({"f", 1}, 4, 1, 3, "PData"); },
         "Index exceeds array dimensions. Index value 4 exceeds valid range [1-3] for array 'PData'."},
        {[] { rtIndexError({"f", 1}, 0, 1, 3, nullptr); },
         "Index exceeds array dimensions. Index value 0 exceeds valid range [1-3]."},
        {[] { rtIndexError64({"f", 1}, 5000000000LL, 1, 3, "x"); },
         "Index exceeds array dimensions. Index value 5000000000 exceeds valid range [1-3] for array 'x'."},
        {[] { rtSizeMismatch({"f", 1}, 1, 3, 4); }, "Size mismatch error on dimension 1: expected 3, but actual size is 4."},
        {[] { rtMatrixDimensionsError({"f", 1}); }, "Matrix dimensions must agree."},
        {[] { rtConcatenationError({"f", 1}); }, "Dimensions of arrays being concatenated are not consistent."},
        {[] { rtDomainError({"f", 1}, "log"); }, "Domain error. To compute complex results from real x, use 'log(complex(x))'."},
        {[] { rtPowerDomainError({"f", 1}); },
         "Domain error. To compute complex results, make at least one input complex, e.g. 'power(complex(a),b)'."},
        {[] { rtAssertionFailed({"f", 1}); }, "Assertion failed."},
        {[] { rtNaNToLogicalError({"f", 1}); }, "NaN's cannot be converted to logicals."},
        {[] { rtEmptyMinMaxError({"f", 1}); },
         "If the working dimension of MAX or MIN is variable in length, it must not have zero length at runtime."},
        {[] { rtNegativeSizeError({"f", 1}, -1); }, "Value -1 is not greater than or equal to zero."},
        {[] { rtIntegerOverflowError({"f", 1}); }, "Integer overflow detected."},
        {[] { rtIntegerExpectedError({"f", 1}, 2.5); }, "Expected an integer value, but found 2.5."},
        {[] { rtExplicitError({"f", 1}); }, kRtExplicitErrorText},
    };
    for (const Case& c : cases) {
        const std::string out = FailureText(c.raise);
        EXPECT_EQ(FirstLine(out), c.text);
    }
    const std::string out = FailureText([] { rtExplicitError(ZR_RT_HERE); });
    // Inside a lambda __func__ is "operator()". Searching backwards from position 0 can match only
    // at the start, so this is a prefix test, and the line number after it stays free to change.
    EXPECT_EQ(SecondLine(out).rfind("Error in operator() (line ", 0), 0u) << out;
}

// A run-time error while standard error is a pipe whose reader has gone
// still raises its report for the caller to catch, in a child process with
// SIGPIPE at its default action: the lines it writes first end nothing.
TEST(RtError, TheReportIsRaisedWhileStandardErrorIsAPipeWithoutReader) {
    // The call comes back in both processes: the child gets kInTheChild and goes on to the body
    // below, the parent gets the child's exit code and stops after checking it.
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_RTERROR_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        // 128 plus the signal number is the usual code for a process ended by a signal; testing it
        // first gives that case its own message.
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    bool thrown = false;
    try {
        // Declared inside the try block, so it is destroyed during unwinding, before the handler
        // and the final check run.
        zrtest::StandardErrorWithoutReader deadPipe;
        rtIndexError({"f", 1}, 4, 1, 3, "PData");
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}
