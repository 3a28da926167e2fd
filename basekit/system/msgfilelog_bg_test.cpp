// The background message log: shared writer, order, release and misuse.
#include "basekit/system/msgfilelog_bg.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
std::string TempPath(const char* stem) { return "/tmp/zr_bglog_" + std::to_string(::getpid()) + "_" + stem; }
}  // namespace

TEST(BackgroundLog, TwoLogsShareOneWriterAndKeepTheirOrder) {
    std::string pathA = TempPath("a.log"), pathB = TempPath("b.log");
    {
        CMsgFileLogWithBackGroundWriteFile a, b;
        ASSERT_EQ(a.InitialFileLog(Utf8ToUtf16(pathA).c_str(), false), 1);
        ASSERT_EQ(b.InitialFileLog(Utf8ToUtf16(pathB).c_str(), false), 1);
        const int writer = CMsgFileLogWithBackGroundWriteFile::GetWriterThreadID();
        EXPECT_NE(writer, 0);
        for (int i = 0; i < 100; ++i) {
            a.LogMsg(Utf8ToUtf16("a" + std::to_string(i) + "\n").c_str());
            b.LogFile(("b" + std::to_string(i) + "\n").c_str(), static_cast<unsigned>(("b" + std::to_string(i) + "\n").size()));
        }
        CMsgFileLogWithBackGroundWriteFile third;
        EXPECT_EQ(CMsgFileLogWithBackGroundWriteFile::GetWriterThreadID(), writer);
        CMsgFileLogWithBackGroundWriteFile::FlushAll();
        std::string expectA, expectB;
        for (int i = 0; i < 100; ++i) {
            expectA += "a" + std::to_string(i) + "\n";
            expectB += "b" + std::to_string(i) + "\n";
        }
        EXPECT_EQ(ReadAll(pathA), expectA);
        EXPECT_EQ(ReadAll(pathB), expectB);
    }
    ::unlink(pathA.c_str());
    ::unlink(pathB.c_str());
}

// Entries still queued when a log is released reach its file; none is
// written through the log afterwards.
TEST(BackgroundLog, ReleaseWritesTheQueuedEntries) {
    std::string path = TempPath("release.log");
    std::string expect;
    for (int round = 0; round < 20; ++round) {
        auto log = std::make_unique<CMsgFileLogWithBackGroundWriteFile>();
        ASSERT_EQ(log->InitialFileLog(Utf8ToUtf16(path).c_str(), true), 1);
        std::string line = "round " + std::to_string(round) + " 中文\n";
        log->LogMsg(Utf8ToUtf16(line).c_str());
        expect += line;
        log.reset();  // at once, well before the writer's next pass
        EXPECT_EQ(ReadAll(path), expect) << "round " << round;
    }
    ::unlink(path.c_str());
}

TEST(BackgroundLog, LogWithoutFileIsMisuse) {
    CMsgFileLogWithBackGroundWriteFile log;
    EXPECT_THROW(log.LogMsg(u"x"), CMy_Assert_Exception);
    EXPECT_THROW(log.LogFile("x", 1), CMy_Assert_Exception);
}
