// The platform layer alone: a program linked from the platform layer's
// objects without ZR_BaseKit. Its calls that reach upward take the sinks'
// defaults, and a table installed once serves from then on.
#include <signal.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/win/basekithooks.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/deadpipe.h"

namespace {

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(const char* place, int line, const char* text) {
    Lines().push_back(std::string(place) + ":" + std::to_string(line) + ":" + text);
}
void ThrowReport(const CString& message, const char*, const char*, const CString&, const char*, int, const WCHAR*) {
    throw message.ToUtf8();
}
constexpr ZrBaseKitSinks kKeeping{KeepLine, ThrowReport};
constexpr ZrBaseKitSinks kOther{KeepLine, ThrowReport};

}  // namespace

TEST(PlatformAlone, TraceLineGoesToStandardError) {
    testing::internal::CaptureStderr();
    TraceLog2File("place", 7, u"wide text ü");
    TraceLog2File("narrow", 8, "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[trace] place:7: wide text ü\n[trace] narrow:8: text\n");
}

// A line of the default sink whose text finds no memory is dropped, as the
// trace's failures are: nothing is thrown at the caller, and the next line
// is written.
TEST(PlatformAlone, ATraceLineWithoutMemoryIsDroppedNotThrown) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(BadAllocLeavesWhileAllocationsRefused([] { TraceLog2File("refused", 1, "a line while memory is short"); }));
    EXPECT_FALSE(
        BadAllocLeavesWhileAllocationsRefused([] { TraceLog2File("refused", 1, u"a wide line while memory is short"); }));
    TraceLog2File("after", 2, "memory back");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[trace] after:2: memory back\n");
}

// A trace line while standard error is a pipe whose reader has gone (in a
// child process, SIGPIPE at its default action) is dropped and ends nothing.
TEST(PlatformAlone, ATraceLineToStandardErrorWithoutReaderEndsNothing) {
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_PLATFORM_ALONE_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    zrtest::StandardErrorWithoutReader deadPipe;
    TraceLog2File("place", 7, "dropped");
}

TEST(PlatformAloneDeathTest, AssertionReportGoesToStandardErrorAndAborts) {
    EXPECT_EXIT(MY_ASSERT(1 + 1 == 3, "broken sum"), testing::KilledBySignal(SIGABRT),
                "\\[assertion\\] broken sum\n(.|\n)*module: platform_alone_test(.|\n)*func: .*TestBody(.|\n)*line: ");
}

TEST(PlatformAlone, TheFirstInstalledTableServesAndStays) {
    EXPECT_FALSE(ZR_InstallBaseKitSinks(nullptr));
    ASSERT_TRUE(ZR_InstallBaseKitSinks(&kKeeping));
    EXPECT_TRUE(ZR_InstallBaseKitSinks(&kKeeping));  // the same table again: still in place
    EXPECT_FALSE(ZR_InstallBaseKitSinks(&kOther));
    EXPECT_EQ(&ZR_BaseKitSinks(), &kKeeping);
    TraceLog2File("here", 3, u"kept");
    EXPECT_EQ(Lines(), std::vector<std::string>{"here:3:kept"});
    try {
        MY_ASSERT(false, u"thrown by the sink");
        FAIL() << "MY_ASSERT returned";
    } catch (const std::string& report) {
        EXPECT_EQ(report, "thrown by the sink");
    }
}

// A line equal to the one traced last through the repeat filter is dropped;
// another line, and the first again after it, are traced.
TEST(PlatformAlone, ARepeatedLineIsTracedOnce) {
    ASSERT_TRUE(ZR_InstallBaseKitSinks(&kKeeping));
    Lines().clear();
    TraceLog2FileUnlessRepeated("p", 1, "retry failed");
    TraceLog2FileUnlessRepeated("p", 2, "retry failed");
    TraceLog2FileUnlessRepeated("p", 3, "retry done");
    TraceLog2FileUnlessRepeated("p", 4, "retry failed");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"p:1:retry failed", "p:3:retry done", "p:4:retry failed"}));
}
