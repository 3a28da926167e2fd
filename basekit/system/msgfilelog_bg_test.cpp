// The background message log: shared writer, order, release and misuse.
#include "basekit/system/msgfilelog_bg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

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

// Entries queued before a log is opened on another file belong to the first
// file: the reopen writes them out before it closes it.
TEST(BackgroundLog, EntriesQueuedBeforeAReopenStayInTheirFile) {
    const std::string first = TempPath("first.log"), second = TempPath("second.log");
    {
        CMsgFileLogWithBackGroundWriteFile log;
        std::string expect;
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(log.InitialFileLog(Utf8ToUtf16(first).c_str(), true), 1);
            const std::string line = "before " + std::to_string(round) + "\n";
            log.LogMsg(Utf8ToUtf16(line).c_str());
            expect += line;
            ASSERT_EQ(log.InitialFileLog(Utf8ToUtf16(second).c_str(), false), 1);  // at once, before the writer's pass
            log.LogMsg(u"after\n");
            CMsgFileLogWithBackGroundWriteFile::FlushAll();
            EXPECT_EQ(ReadAll(first), expect) << "round " << round;
            EXPECT_EQ(ReadAll(second), "after\n") << "round " << round;
        }
    }
    ::unlink(first.c_str());
    ::unlink(second.c_str());
}

// Kept reachable: the child ends with it never released.
CMsgFileLogWithBackGroundWriteFile* g_pUnreleasedLog = nullptr;

TEST(BackgroundLogChild, ExitsWithAnEntryQueued) {
    const char* path = std::getenv("ZR_TEST_BGLOG");
    if (!path) GTEST_SKIP() << "runs only as a child of the exit test";
    g_pUnreleasedLog = new CMsgFileLogWithBackGroundWriteFile;
    CMsgFileLogWithBackGroundWriteFile* log = g_pUnreleasedLog;
    ASSERT_EQ(log->InitialFileLog(Utf8ToUtf16(path).c_str(), false), 1);
    for (int i = 0; i < 3; ++i) log->LogMsg(Utf8ToUtf16("line " + std::to_string(i) + "\n").c_str());
}

// A program that ends normally writes what its logs still had queued, also
// for a log it never released.
TEST(BackgroundLog, ProgramEndWritesTheQueuedEntries) {
    const std::string path = TempPath("exit.log");
    for (int round = 0; round < 5; ++round) {
        ::unlink(path.c_str());
        const pid_t child = zrtest::SpawnSelf("BackgroundLogChild.ExitsWithAnEntryQueued", {"ZR_TEST_BGLOG=" + path});
        ASSERT_GT(child, 0);
        ASSERT_EQ(zrtest::WaitChild(child, 60000), 0);
        EXPECT_EQ(ReadAll(path), "line 0\nline 1\nline 2\n") << "round " << round;
    }
    ::unlink(path.c_str());
}

// A flush returns only when every entry published before it is in its file,
// also one the writer thread has taken up and is writing at that moment.
TEST(BackgroundLog, AFlushWaitsForTheWriterThreadsPass) {
    const std::string path = TempPath("flush.log");
    {
        CMsgFileLogWithBackGroundWriteFile log;
        ASSERT_EQ(log.InitialFileLog(Utf8ToUtf16(path).c_str(), false), 1);
        const std::string entry(2 << 20, 'x');  // long to write: the pass is often under way
        for (int round = 0; round < 40; ++round) {
            log.LogFile(entry.data(), static_cast<unsigned>(entry.size()));
            Sleep(static_cast<DWORD>(round % 11));  // lets the writer's pass start now and then
            CMsgFileLogWithBackGroundWriteFile::FlushAll();
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            ASSERT_EQ(static_cast<size_t>(st.st_size), (round + 1) * entry.size()) << "round " << round;
        }
    }
    ::unlink(path.c_str());
}
