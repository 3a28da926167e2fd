// The trace log line format, its rotation, and the message log file.
#include "basekit/system/tracelog.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/systemtime.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"
#include "testsupport/tracelogsince.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const char* name) { return "/tmp/zr_tracelog_" + std::to_string(::getpid()) + "_" + name; }

// A line written while the program's static objects are made, before main:
// the library has installed its trace sink by then.
const std::string g_beforeMainMark = [] {
    std::string mark = "before main " + std::to_string(::getpid());
    TraceLog2File("static", 1, mark.c_str());
    return mark;
}();

}  // namespace

TEST(TraceLog, LinesWrittenBeforeMainReachTheFile) {
    EXPECT_NE(zrtest::TraceLogText(TraceLogPath()).find("\"static:1\",\"" + g_beforeMainMark + "\"\r\n"),
              std::string::npos);
}

TEST(TraceLog, LineFormatLeavesPlaceAndTextUnescaped) {
    std::string log = TraceLogPath();
    EXPECT_NE(log.find("basekit_system_test.log"), std::string::npos);
    const zrtest::TraceLogSince before(log);
    TraceLog2File("int Place(int)", 42, "a \"quoted\", two\nlines");
    TraceLog2File("w", 7, u"中文");
    std::string added = before.Text();
    // Other test processes may append to the same log meanwhile: search, do not anchor.
    const char* stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3},)";
    EXPECT_TRUE(std::regex_search(added, std::regex(std::string(stamp) + R"("int Place\(int\):42","a "quoted", two
lines"\r
)"))) << added;
    EXPECT_TRUE(std::regex_search(added, std::regex(std::string(stamp) + "\"w:7\",\"中文\"\r\n"))) << added;
}

// A line whose text finds no memory is dropped, as every failure of the
// trace log is: nothing is thrown at the caller (a thread's entry or a
// clean-up path often traces what went wrong), and the next line is written.
TEST(TraceLog, ALineWithoutMemoryForItsTextIsDroppedNotThrown) {
    const std::string mark = "after the refused lines " + std::to_string(::getpid());
    EXPECT_FALSE(BadAllocLeavesWhileAllocationsRefused([] { TraceLog2File("refused", 1, "a line while memory is short"); }));
    EXPECT_FALSE(
        BadAllocLeavesWhileAllocationsRefused([] { TraceLog2File("refused", 1, u"a wide line while memory is short"); }));
    TraceLog2File("after", 2, mark.c_str());
    EXPECT_NE(zrtest::TraceLogText(TraceLogPath()).find(mark), std::string::npos);
}

// The same for a line traced unless repeated: nothing is thrown, and the
// dropped line is not taken as traced, so the same line once memory is back
// is written.
TEST(TraceLog, ALineUnlessRepeatedWithoutMemoryIsDroppedNotThrownNorCountedAsTraced) {
    // Longer than the room kept for the last line, so keeping it needs memory.
    // Each run of the test in the process traces a line of its own, twice as
    // long as the one before: the kept line's room grows at least twice over.
    static int runs = 0;
    if (runs > 8) GTEST_SKIP() << "the room kept for the last line has grown past 2 MiB";
    const std::string text = "a line unless repeated while memory is short " + std::to_string(::getpid()) + " run " +
                             std::to_string(runs) + " " + std::string(std::size_t{8192} << runs, 'x');
    ++runs;
    EXPECT_FALSE(BadAllocLeavesWhileAllocationsRefused([&] { TraceLog2FileUnlessRepeated("refused", 1, text); }));
    EXPECT_EQ(zrtest::TraceLogText(TraceLogPath()).find(text), std::string::npos);
    TraceLog2FileUnlessRepeated("after", 2, text);
    EXPECT_NE(zrtest::TraceLogText(TraceLogPath()).find(text), std::string::npos)
        << "the dropped line was taken as traced";
}

TEST(MsgFileLog, OpenModesAndResults) {
    std::string path = TempPath("modes.txt");
    std::u16string wide = Utf8ToUtf16(path);
    ::unlink(path.c_str());
    {
        CMsgFileLog log(wide.c_str(), true);  // append on a missing file creates it
        ASSERT_TRUE(log.IsFileOpen());
        EXPECT_EQ(log.LogMsg("abc"), 1);
        EXPECT_EQ(log.LogMsg(""), 1);  // writes nothing, succeeds
    }
    {
        CMsgFileLog log(wide.c_str(), true);
        EXPECT_EQ(log.LogMsg(u"%d-%d", 1, 2), 1);
        EXPECT_EQ(log.LogMsg(u" %.2f", 0.5), 1);
    }
    EXPECT_EQ(ReadFile(path), "abc1-2 0.50");
    {
        CMsgFileLog log(wide.c_str(), false);  // not append: emptied
        EXPECT_EQ(log.LogFile("xy", 2), 1);
        EXPECT_EQ(log.FlushFile(), 1);
        EXPECT_EQ(log.CloseFileLog(), 1);
        EXPECT_EQ(log.CloseFileLog(), 0);
        EXPECT_EQ(log.FlushFile(), 0);
        EXPECT_EQ(log.LogMsg("lost"), 0);
    }
    EXPECT_EQ(ReadFile(path), "xy");
    CMsgFileLog missing(u"/nonexistent-folder/x.log", true);
    EXPECT_FALSE(missing.IsFileOpen());
    ::unlink(path.c_str());
}

// Child mode: ZR_TEST_TRACE_LINES lines on each of four threads, through the
// trace log of this program's copy.
TEST(TraceLogChild, WriteLines) {
    const char* lines = std::getenv("ZR_TEST_TRACE_LINES");
    if (!lines) GTEST_SKIP() << "runs only as a child of the rotation test";
    const int count = std::atoi(lines);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t, count] {
            for (int i = 0; i < count; ++i)
                TraceLog2File("w", t, AFormat("p%d t%d n%06d %s", static_cast<int>(::getpid()), t, i,
                                              std::string(40, 'x').c_str()).c_str());
        });
    for (std::thread& w : writers) w.join();
}

// Three processes of four threads each write to one trace log that rotates at
// 4 KB: the log and one earlier file are kept, each below twice the size, every
// line whole and each writer's lines in order. (The log grew without bound:
// 687 KB per 20,000 refused frames.)
TEST(TraceLog, RotatesAtItsSizeKeepingTwoFilesUnderSeveralWriters) {
    char tmpl[] = "/tmp/zr_tracerot_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path folder = tmpl;
    // The trace log is the program's path with ".log": a copy of this program
    // in the folder writes its log there.
    const std::filesystem::path program = folder / "tracewriter";
    ASSERT_TRUE(filetest::CopyOfThisProgram(program.string()));
    constexpr long long kMax = 4096;
    constexpr int kLines = 300;
    std::vector<pid_t> children;
    for (int c = 0; c < 3; ++c)
        children.push_back(zrtest::Spawn(program.string(), {"tracewriter", "--gtest_filter=TraceLogChild.WriteLines"},
                                         {"ZR_TRACE_LOG_MAX_BYTES=" + std::to_string(kMax),
                                          "ZR_TEST_TRACE_LINES=" + std::to_string(kLines)}));
    for (pid_t child : children) {
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    }
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "tracewriter") logs.push_back(entry.path().filename().string());
    std::sort(logs.begin(), logs.end());
    // The log itself is missing when the last line moved it away.
    if (logs == std::vector<std::string>{"tracewriter.log.1"}) logs.insert(logs.begin(), "tracewriter.log");
    EXPECT_EQ(logs, (std::vector<std::string>{"tracewriter.log", "tracewriter.log.1"}));
    // A line is about 90 bytes. A rotator that took the lock and is then off
    // its processor lets the others add lines until the file is twice its
    // size; from there each of the twelve writers adds at most one more
    // before it waits for the move.
    const long long slack = kMax + 12 * 128;
    const std::regex line(R"re(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3},"w:(\d)","p(\d+) t\1 n(\d{6}) x{40}"\r)re");
    for (const char* name : {"tracewriter.log", "tracewriter.log.1"}) {
        const std::string text = ReadFile((folder / name).string());  // "" when missing
        EXPECT_LT(static_cast<long long>(text.size()), kMax + slack) << name;
        if (std::string(name) == "tracewriter.log.1") EXPECT_GE(static_cast<long long>(text.size()), kMax) << name;
        EXPECT_TRUE(text.empty() || text.back() == '\n') << name;
        std::istringstream in(text);
        std::string l;
        std::map<std::string, int> last;  // "<pid> <thread>" -> its last line number
        while (std::getline(in, l)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << name << ": torn line \"" << l << "\"";
            const std::string writer = m[2].str() + " " + m[1].str();
            const int n = std::stoi(m[3].str());
            if (last.count(writer)) EXPECT_GT(n, last[writer]) << name << ": " << l;
            last[writer] = n;
        }
    }
    std::filesystem::remove_all(folder);
}

// A link planted under the log's name, to a file or to a name that is no
// file yet, is not followed: the line is dropped, nothing is written or made
// where the link points.
TEST(TraceLog, ALinkPlantedAsTheLogIsNotFollowed) {
    filetest::TempDir dir;
    filetest::Write(dir / "victim", "untouched");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "to-file.log").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "made").c_str(), (dir / "to-nothing.log").c_str()), 0);
    for (const char* log : {"to-file.log", "to-nothing.log"}) {
        EXPECT_EQ(AppendLogLine((dir / log).c_str(), "line\r\n", 0), 0) << log;
        EXPECT_EQ(OpenLogForAppend((dir / log).c_str()), -1) << log;
        EXPECT_EQ(errno, ELOOP) << log;
    }
    EXPECT_EQ(filetest::Read(dir / "victim"), "untouched");
    EXPECT_FALSE(filetest::Exists(dir / "made"));
    EXPECT_EQ(AppendLogLine((dir / "plain.log").c_str(), "line\r\n", 0), 1);
    EXPECT_EQ(filetest::Read(dir / "plain.log"), "line\r\n");
}

// A rotator that took the file's lock and stalls (here the test holds the
// lock) does not let the file grow without bound: the writers wait once it
// is twice its size, and go on after the move.
TEST(TraceLog, AStalledRotationHoldsTheFileBelowTwiceItsSize) {
    char tmpl[] = "/tmp/zr_tracestall_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path folder = tmpl;
    const std::string path = (folder / "stall.log").string();
    constexpr long long kMax = 4096;
    const std::string line = std::string(63, 'x') + "\n";
    ASSERT_EQ(AppendLogLine(path.c_str(), std::string(kMax, 'y'), 0), 1);
    const int staller = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(staller, 0);
    ASSERT_EQ(::flock(staller, LOCK_EX), 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) AppendLogLine(path.c_str(), line, kMax);
        });
    // The writers reach twice the size; then they have a while to go on.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return static_cast<long long>(ReadFile(path).size()) >= 2 * kMax; }, 10000, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long stalled = static_cast<long long>(ReadFile(path).size());
    ::close(staller);
    for (std::thread& w : writers) w.join();
    const long long bound = 2 * kMax + 4 * static_cast<long long>(line.size());
    EXPECT_LT(stalled, bound) << "the file grew while its rotation stalled";
    for (const std::string& name : {path, path + ".1"})
        EXPECT_LT(static_cast<long long>(ReadFile(name).size()), bound) << name;
    std::filesystem::remove_all(folder);
}

namespace {

// The realtime clock's second, read twice around an action.
int64_t NowSecond() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
}

// Returns once the clock has entered a new second (bounded).
void WaitForTheNextSecond() {
    const int64_t start = NowSecond();
    for (int i = 0; i < 300 && NowSecond() == start; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// "YYYY-MM-DD hh:mm:ss" of the UTC second t moved by offset seconds.
std::string StampAt(int64_t t, int64_t offset) {
    const time_t shifted = static_cast<time_t>(t + offset);
    tm f{};
    ::gmtime_r(&shifted, &f);
    return AFormat("%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min,
                   f.tm_sec);
}

// Writes a trace line with mark and checks that its time is the local time
// of its moment at offset seconds east of UTC; GetLocalTime says the same.
void ExpectLocalTimeAt(const std::string& mark, int64_t offset) {
    const int64_t before = NowSecond();
    TraceLog2File("zone", 1, mark.c_str());
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const int64_t after = NowSecond();
    std::string line;
    const std::string log = zrtest::TraceLogText(TraceLogPath());
    const size_t at = log.find(",\"zone:1\",\"" + mark + "\"\r\n");
    if (at != std::string::npos && at >= 23) line = log.substr(at - 23, 19);
    ASSERT_FALSE(line.empty()) << mark;
    EXPECT_TRUE(line == StampAt(before, offset) || line == StampAt(after, offset))
        << mark << ": " << line << ", expected " << StampAt(before, offset);
    const std::string local = AFormat("%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                                      now.wMinute, now.wSecond);
    EXPECT_TRUE(local == StampAt(before, offset) || local == StampAt(after, offset))
        << mark << ": GetLocalTime " << local << ", expected " << StampAt(before, offset);
}

}  // namespace

// The child side of TraceLog.LinesFollowAChangedZone: lines in UTC, then the
// zone changes as ZR_TEST_TRACE_ZONE says and the lines of the next second
// are fourteen hours ahead. "env": TZ is set anew; "system": TZ is unset and
// /etc/localtime (a zone file bound over it in a mount namespace of this
// process's own) is rewritten, as a changed system zone is.
TEST(TraceLogZoneChild, LinesFollowTheZone) {
    const char* how = std::getenv("ZR_TEST_TRACE_ZONE");
    if (how == nullptr) GTEST_SKIP() << "runs only as a child of TraceLog.LinesFollowAChangedZone";
    const bool system = std::string(how) == "system";
    const std::string zoneFile = std::getenv("ZR_TEST_TRACE_ZONE_FILE") ? std::getenv("ZR_TEST_TRACE_ZONE_FILE") : "";
    if (system) {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(zoneFile.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        ::unsetenv("TZ");
        WaitForTheNextSecond();
    }
    const std::string mark = "zone " + std::to_string(::getpid()) + " ";
    ExpectLocalTimeAt(mark + "before", 0);
    if (system)
        std::ofstream(zoneFile, std::ios::binary | std::ios::trunc) << ReadFile("/usr/share/zoneinfo/Etc/GMT-14");
    else
        ::setenv("TZ", "<+14>-14", 1);
    WaitForTheNextSecond();
    ExpectLocalTimeAt(mark + "after", 14 * 3600);
}

// A long-running process takes up a changed zone: trace lines and local times
// written a second after TZ changed, or, with TZ unset, after the system's
// zone file was replaced, are in the new zone.
TEST(TraceLog, LinesFollowAChangedZone) {
    char tmpl[] = "/tmp/zr_tracezone_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string zoneFile = std::string(tmpl) + "/localtime";
    std::filesystem::copy_file("/usr/share/zoneinfo/UTC", zoneFile);
    // An old time, so that the rewrite gives the file another one.
    const timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, zoneFile.c_str(), old, 0), 0);
    std::vector<const char*> ways = {"env"};
    if (::geteuid() == 0) ways.push_back("system");  // a mount namespace needs root
    for (const char* how : ways) {
        const pid_t child = zrtest::SpawnSelf(
            "TraceLogZoneChild.LinesFollowTheZone",
            {std::string("ZR_TEST_TRACE_ZONE=") + how, "ZR_TEST_TRACE_ZONE_FILE=" + zoneFile, "TZ=UTC0"});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << how;
    }
    std::filesystem::remove_all(tmpl);
}

// A library thread may trace while the program ends by exit() (a link's push
// thread the application never stopped): the log's path and the last line
// kept by TraceLog2FileUnlessRepeated stay readable through the static
// destructors. The child's tracer reads them without pause while its main
// thread exits; a read of a destroyed text stops the child (the address
// sanitizer's report, or in a plain build a path the freed memory changed).
// A crash as the process ends may leave its status 0: the crash handler's
// record in the child's dump folder tells.
TEST(TraceLogExitChild, TracesWhileTheProgramExits) {
    const char* what = std::getenv("ZR_TEST_TRACE_EXIT");
    if (what == nullptr) GTEST_SKIP() << "runs only as a child of TraceLog.StaysReadableWhileTheProgramExits";
    const std::string which = what;
    ASSERT_EQ(CVCDumpMessage::UserDefPath(CString(std::getenv("ZR_TEST_TRACE_EXIT_DUMPS"))), 1);
    // Both are made before the tracer starts, as a program's first line makes them.
    const std::string path = TraceLogPath();
    const std::string text = "the same line while the program exits " + std::to_string(::getpid());
    TraceLog2FileUnlessRepeated("exit", 1, text);
    std::atomic<int> rounds{0};
    std::thread tracer([&, which, path, text] {
        for (;;) {
            if (which == "path") {
                if (path != TraceLogPath()) std::abort();
            } else {
                TraceLog2FileUnlessRepeated("exit", 1, text);
            }
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    tracer.detach();
    while (rounds.load() < 1000) std::this_thread::yield();
    std::exit(0);
}

TEST(TraceLog, StaysReadableWhileTheProgramExits) {
    for (const char* what : {"path", "unless repeated"}) {
        zrtest::ScratchDir dumps("zr_trace_exit");
        const pid_t child = zrtest::SpawnSelf(
            "TraceLogExitChild.TracesWhileTheProgramExits",
            {std::string("ZR_TEST_TRACE_EXIT=") + what, "ZR_TEST_TRACE_EXIT_DUMPS=" + dumps.Path() + "/"});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << what;
        EXPECT_TRUE(std::filesystem::is_empty(dumps.Path())) << what << ": the child crashed as it ended";
    }
}

// The line that takes the log to its bound or beyond moves it to "<log>.1";
// one that stays below leaves it; a bound of 0 never moves it.
TEST(TraceLog, TheLineThatReachesTheBoundMovesTheLog) {
    filetest::TempDir dir;
    const std::string log = dir / "bound.log", earlier = log + ".1";
    const std::string entry = "123456789\n";  // 10 bytes
    const struct {
        long long bound;
        int lines;
        bool moved;
    } cases[] = {{20, 2, true}, {21, 2, false}, {10, 1, true}, {11, 1, false}, {19, 2, true}, {0, 5, false}};
    for (const auto& c : cases) {
        ::unlink(log.c_str());
        ::unlink(earlier.c_str());
        for (int i = 0; i < c.lines; ++i) ASSERT_EQ(AppendLogLine(log.c_str(), entry, c.bound), 1);
        EXPECT_EQ(ReadFile(c.moved ? earlier : log).size(), c.lines * entry.size()) << c.bound << " " << c.lines;
        EXPECT_EQ(ReadFile(c.moved ? log : earlier), "") << c.bound << " " << c.lines;
    }
}

// Child mode: the bound this process took from its environment.
TEST(TraceLogLimitChild, ReportsItsBound) {
    const char* expect = std::getenv("ZR_TEST_TRACE_LIMIT");
    if (!expect) GTEST_SKIP() << "runs only as a child of the bound test";
    EXPECT_EQ(TraceLogMaxBytes(), std::atoll(expect));
}

// The bound is the environment's number when it holds one, 0 included (never
// moved); anything else gives the default.
TEST(TraceLog, TheBoundComesFromTheEnvironment) {
    filetest::TempDir dir;
    // A copy of this program writes its own trace log beside it, not into ours.
    const std::string program = dir / "boundreader";
    ASSERT_TRUE(filetest::CopyOfThisProgram(program));
    const std::string fallback = std::to_string(kTraceLogDefaultMaxBytes);
    const std::pair<const char*, std::string> cases[] = {{"0", "0"},       {"4096", "4096"}, {"", fallback},
                                                          {"-1", fallback}, {"12x", fallback}, {"abc", fallback}};
    for (const auto& [value, expect] : cases) {
        const pid_t child = zrtest::Spawn(program, {"boundreader", "--gtest_filter=TraceLogLimitChild.ReportsItsBound"},
                                          {std::string("ZR_TRACE_LOG_MAX_BYTES=") + value, "ZR_TEST_TRACE_LIMIT=" + expect});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << "\"" << value << "\"";
    }
}

// A write or a flush that fails is reported.
TEST(MsgFileLog, AFailedWriteOrFlushIsReported) {
    CMsgFileLog log(u"/dev/full", false);
    ASSERT_TRUE(log.IsFileOpen());
    EXPECT_EQ(log.LogMsg("x"), 0);
    EXPECT_EQ(log.LogFile("xy", 2), 0);
    EXPECT_EQ(log.FlushFile(), 0);  // a device without a disk to flush to
}
