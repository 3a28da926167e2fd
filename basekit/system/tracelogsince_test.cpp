// Reading what was traced since a mark while another process rotates the log
// (testsupport/tracelogsince.h).
#include "testsupport/tracelogsince.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/tracelog.h"
#include "testsupport/childprocess.h"

namespace {

constexpr long long kMax = 4096;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Child mode: traces through this program copy's own log, rotating at kMax
// (the setting in its environment): "once" until the log has rotated once,
// "few" three lines, which stay below the size.
TEST(TraceLogSinceChild, WriteLines) {
    const char* how = std::getenv("ZR_TEST_TRACE_SINCE");
    if (how == nullptr) GTEST_SKIP() << "runs only as a child of the TraceLogSince tests";
    ASSERT_EQ(TraceLogMaxBytes(), kMax);
    const std::string rotated = std::string(TraceLogPath()) + ".1";
    // The earlier file may be there already: a rotation replaces it.
    struct stat st {};
    const ino_t earlier = ::stat(rotated.c_str(), &st) == 0 ? st.st_ino : 0;
    for (int i = 0; i < 1000; ++i) {
        if (std::string(how) == "few" ? i == 3 : ::stat(rotated.c_str(), &st) == 0 && st.st_ino != earlier) return;
        TraceLog2File("neighbour", i, ("a neighbour's line " + std::string(60, 'n')).c_str());
    }
    FAIL() << "the log never rotated";
}

// A copy of this program in a folder of its own, whose trace log is
// <folder>/tracewriter.log.
struct Writer {
    filetest::TempDir dir;
    std::string program = dir.path() + "/tracewriter";
    std::string log = program + ".log";

    bool Made() { return filetest::CopyOfThisProgram(program); }
    void Append(const std::string& text) { ASSERT_EQ(AppendLogLine(log.c_str(), text + "\r\n", 0), 1); }
    void Neighbour(const char* how) {
        const pid_t child = zrtest::Spawn(program, {"tracewriter", "--gtest_filter=TraceLogSinceChild.WriteLines"},
                                          {"ZR_TRACE_LOG_MAX_BYTES=" + std::to_string(kMax),
                                           std::string("ZR_TEST_TRACE_SINCE=") + how});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << how;
    }
    // A line of ours, the neighbour's lines, another line of ours.
    void OursAroundANeighbour(const char* how) {
        Append("ours first");
        Neighbour(how);
        Append("ours second");
    }
};

}  // namespace

// A neighbour's lines rotate the log between the mark and the read: the lines
// written since, before and after the rotation, are all found, and none from
// before the mark. (A reader of the current file from the marked size found
// neither.) Without a rotation the text is exactly what was appended.
TEST(TraceLogSince, FindsTheLinesSinceTheMarkAcrossARotation) {
    for (const char* how : {"few", "once"}) {
        Writer w;
        ASSERT_TRUE(w.Made());
        for (int i = 0; i < 10; ++i) w.Append("before the mark " + std::to_string(i));
        const zrtest::TraceLogSince since(w.log);
        w.OursAroundANeighbour(how);
        const std::string text = since.Text();
        EXPECT_EQ(text.rfind("ours first\r\n", 0), 0u) << how << ": " << text;
        EXPECT_NE(text.find("a neighbour's line"), std::string::npos) << how;
        EXPECT_TRUE(EndsWith(text, "ours second\r\n")) << how << ": " << text;
        EXPECT_EQ(text.find("before the mark"), std::string::npos) << how;
        EXPECT_TRUE(since.Has("ours first") && since.Has("ours second")) << how;
        const std::string current = filetest::Read(w.log);
        if (std::string(how) == "once") {
            // The case a reader of the current file alone misses.
            EXPECT_EQ(current.find("ours first"), std::string::npos);
            EXPECT_NE(filetest::Read(w.log + ".1").find("ours first"), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(w.log + ".1"));
            EXPECT_TRUE(EndsWith(current, text)) << current;
        }
    }
}

// No log at the mark, an earlier file from before it: the earlier file is not
// taken as traced since until a rotation replaces it.
TEST(TraceLogSince, ALogMadeAfterTheMarkIsReadWhole) {
    for (const char* how : {"few", "once"}) {
        Writer w;
        ASSERT_TRUE(w.Made());
        ASSERT_EQ(AppendLogLine((w.log + ".1").c_str(), "an old file's line\r\n", 0), 1);
        const zrtest::TraceLogSince since(w.log);
        w.OursAroundANeighbour(how);
        const std::string text = since.Text();
        EXPECT_EQ(text.rfind("ours first\r\n", 0), 0u) << how << ": " << text;
        EXPECT_TRUE(since.Has("ours second")) << how;
        EXPECT_EQ(text.find("an old file's line"), std::string::npos) << how;
    }
}

// A search of the whole log sees the earlier file and the current one.
TEST(TraceLogSince, TheWholeLogHoldsBothFiles) {
    Writer w;
    ASSERT_TRUE(w.Made());
    EXPECT_EQ(zrtest::TraceLogText(w.log), "");
    w.OursAroundANeighbour("once");
    const std::string text = zrtest::TraceLogText(w.log);
    EXPECT_EQ(text.rfind("ours first\r\n", 0), 0u) << text;
    EXPECT_TRUE(EndsWith(text, "ours second\r\n")) << text;
    EXPECT_EQ(text, filetest::Read(w.log + ".1") + filetest::Read(w.log));
    EXPECT_EQ(filetest::Read(w.log).find("ours first"), std::string::npos);
}
