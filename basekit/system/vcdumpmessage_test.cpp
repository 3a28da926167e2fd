// Assertion report, report log lines and the crash handler's dump files.
#include "basekit/hooks/vcdumpmessage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/lastreport.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/tracelog.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"
#include "testsupport/exitchild.h"
#include "testsupport/otheruser.h"
#include "testsupport/tracelogsince.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Report() { return CVCDumpMessage::m_cErrorMsg.ToUtf8(); }

#ifdef NDEBUG
const char* const kBuildWord = "Release";
#else
const char* const kBuildWord = "Debug";
#endif

int g_failLine = 0;
// The function's signature as this compiler spells it ("{anonymous}" for GCC,
// "(anonymous namespace)" for clang).
const char* g_failFunction = "";
void FailWithEmptyMessage() {
    g_failFunction = __PRETTY_FUNCTION__;
    g_failLine = __LINE__ + 1;
    MY_ASSERT(1 + 1 == 3);
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zr_dump_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::vector<std::string> Files() const;

private:
    std::string path_;
};

// The names in folder, without "." and "..".
std::vector<std::string> TempDirFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}
std::vector<std::string> TempDir::Files() const { return TempDirFiles(path_); }

// Runs body in a child process with the dump base in dir; returns the child's status.
template <typename Body>
int RunChild(const std::string& dir, Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        SetMessageBoxCapture(true);
        CVCDumpMessage::m_userdefDMPpath = CString((dir + "/prog").c_str());
        CVCDumpMessage::InstallHandler();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(AssertReport, EmptyMessageFillsTheReportFieldsInOrder) {
    const zrtest::TraceLogSince mark(TraceLogPath());
    EXPECT_THROW(FailWithEmptyMessage(), CMy_Assert_Exception);

    std::string exe = CMyExecuteProc::GetCurApplicationFilePath().ToUtf8();
    std::string expected = std::string("\n\n") + __DATE__ + " " + __TIME__ + "\npath: " + exe +
                           "\nmodule: basekit_system_test\nfunc: " + g_failFunction + "\nline: " +
                           std::to_string(g_failLine) + "\n\n--------------\n\n发生异常(" + kBuildWord +
                           "),请把本窗口和此时生成的 .dmp 文件发送给开发者.\nException Occurs,please send an image "
                           "of This Window and Currently Generated .dmp file to developer.";
    EXPECT_EQ(Report(), expected);

    // One log entry: time stamp, "signature:line", then the report in quotes.
    // Other test processes may append to the same log meanwhile: search, do not anchor.
    std::string added = mark.Text();
    const std::string function = std::regex_replace(g_failFunction, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    std::regex entry(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3},")" + function + ":" +
                     std::to_string(g_failLine) + "\",\"" + std::string("\n\n") + __DATE__);
    EXPECT_TRUE(std::regex_search(added, entry)) << added;
    EXPECT_NE(added.find("\"" + expected + "\"\r\n"), std::string::npos);
}

TEST(AssertReport, MessageAndAppendTextFormTheFirstTwoLines) {
    Set_MY_Assert_AppendDispInfo(u"PulseHost 1.0");
    EXPECT_THROW(MY_ASSERT(false, u"轴号超出范围"), CMy_Assert_Exception);
    Set_MY_Assert_AppendDispInfo(u"");
    EXPECT_EQ(Report().rfind("轴号超出范围\nPulseHost 1.0\n", 0), 0u) << Report();
}

// The tests' reading of a report's message holds for the layout: with the
// append line set (as every AxisLink client sets it) or empty, and for a
// message of several lines.
TEST(AssertReport, TheTestsReadTheMessageWithOrWithoutTheAppendLine) {
    for (const char16_t* append : {u"", u"运动控制器服务端版本号: 2022010501 "}) {
        Set_MY_Assert_AppendDispInfo(append);
        for (const char16_t* message : {u"轴号超出范围", u"first line\nsecond line", u"ends in a blank line\n"}) {
            EXPECT_THROW(MY_ASSERT(false, message), CMy_Assert_Exception);
            EXPECT_EQ(zrtest::LastReportMessage(), Utf16ToUtf8(message)) << Report();
        }
    }
    Set_MY_Assert_AppendDispInfo(u"");
}

// A client made on one thread sets the append text while another thread
// forms its report: each report carries one of the texts whole.
TEST(AssertReport, AnAppendTextSetWhileAnotherThreadReportsIsWholeInTheReport) {
    const std::u16string texts[2] = {u"PulseHost version text one, long enough for the heap",
                                     u"PulseHost version text two, also long enough for the heap"};
    Set_MY_Assert_AppendDispInfo(texts[0].c_str());
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i) Set_MY_Assert_AppendDispInfo(texts[i & 1].c_str());
    });
    int whole = 0;
    constexpr int kReports = 300;
    for (int i = 0; i < kReports; ++i) {
        EXPECT_THROW(MY_ASSERT(false, u"report"), CMy_Assert_Exception);
        const std::string report = Report();
        const size_t second = report.find('\n') + 1;
        const std::string line = report.substr(second, report.find('\n', second) - second);
        whole += line == Utf16ToUtf8(texts[0]) || line == Utf16ToUtf8(texts[1]);
    }
    stop = true;
    setter.join();
    Set_MY_Assert_AppendDispInfo(u"");
    EXPECT_EQ(whole, kReports);
}

// Another thread stores reports while this one copies the last one: each
// copy is one whole report.
TEST(AssertReport, TheLastReportCopiedWhileAnotherThreadStoresIsOneWholeReport) {
    const std::u16string texts[2] = {u"the first report's text, long enough for the heap",
                                     u"the second report's text, also long enough for the heap"};
    EXPECT_THROW(MY_ASSERT(false, texts[0].c_str()), CMy_Assert_Exception);
    // A bounded number of reports: each one is appended to the trace log.
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        for (int i = 0; i < 300; ++i) {
            try {
                MY_ASSERT(false, texts[i & 1].c_str());
            } catch (const CMy_Assert_Exception&) {
            }
        }
        done = true;
    });
    const std::string first = Utf16ToUtf8(texts[0]) + "\n", second = Utf16ToUtf8(texts[1]) + "\n";
    int copies = 0, whole = 0;
    while (!done.load()) {
        const std::string report = LastAssertReport().ToUtf8();
        const bool starts = report.rfind(first, 0) == 0 || report.rfind(second, 0) == 0;
        whole += starts && report.ends_with("developer.");
        ++copies;
    }
    raiser.join();
    EXPECT_EQ(whole, copies);
}

TEST(AssertReport, LibraryCodeNamesTheLibraryModule) {
    CMyCriticalSection section;
    EXPECT_THROW(section.Unlock(), CMy_Assert_Exception);
    EXPECT_NE(Report().find("\nmodule: libZR_BaseKit.so\n"), std::string::npos) << Report();
    EXPECT_NE(Report().find("\nfunc: int CMyCriticalSection::Unlock()\n"), std::string::npos) << Report();
}

TEST(AssertReport, TwoThreadsFailingAtOnceBothLogWhole) {
    const zrtest::TraceLogSince mark(TraceLogPath());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            std::string message = "thread-report-" + std::to_string(t);
            for (int i = 0; i < 20; ++i) {
                try {
                    MY_ASSERT(false, message.c_str());
                } catch (const CMy_Assert_Exception&) {
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    std::string added = mark.Text();
    for (int t = 0; t < 8; ++t) {
        std::string first = "\"thread-report-" + std::to_string(t) + "\n\n";
        size_t count = 0;
        for (size_t pos = added.find(first); pos != std::string::npos; pos = added.find(first, pos + 1)) {
            // The whole report follows its first line, up to its closing quote.
            EXPECT_NE(added.find("developer.\"\r\n", pos), std::string::npos);
            ++count;
        }
        EXPECT_EQ(count, 20u);
    }
}

TEST(AssertReport, TheLibraryInstallsItsSinksWhenItLoadsAndKeepsThem) {
    EXPECT_TRUE(ZR_BaseKitSinksInstalled());
    static constexpr ZrBaseKitSinks other{
        [](const char*, int, const char*) {},
        [](const CString&, const char*, const char*, const CString&, const char*, int, const WCHAR*) { std::abort(); }};
    EXPECT_FALSE(ZR_InstallBaseKitSinks(&other));
    EXPECT_TRUE(ZR_BaseKitSinksInstalled());
    EXPECT_THROW(MY_ASSERT(false, "still the report"), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find("still the report"), std::string::npos);
}

TEST(AssertReport, Trace0SendsNarrowTextUnchanged) {
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    MY_TRACE0("100% done %d");
    MY_TRACE0(u"宽 %s");
    auto texts = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"100% done %d");
    EXPECT_EQ(texts[1], u"宽 %s");
}

TEST(CrashHandler, DumpNameUsesTheLocalTimeWithoutLeadingZeros) {
    CString saved = CVCDumpMessage::m_userdefDMPpath;
    CVCDumpMessage::m_userdefDMPpath = CString(u"/run/prog");
    EXPECT_EQ(CVCDumpMessage::DumpFileNameForTime(2022, 1, 6, 17, 2, 35), CString(u"/run/prog_2022年1月6日17时2分35秒.dmp"));
    CVCDumpMessage::m_userdefDMPpath = saved;
}

TEST(CrashHandler, UncaughtFailedCheckWritesDumpHoldingTheReport) {
    TempDir dir;
    int status = RunChild(dir.path(), [] { []() noexcept { MY_ASSERT(false, "uncaught-check"); }(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    auto files = dir.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(prog_\d{4}年\d{1,2}月\d{1,2}日\d{1,2}时\d{1,2}分\d{1,2}秒\.dmp)")))
        << files[0];
    std::string dump = ReadFile(dir.path() + "/" + files[0]);
    EXPECT_NE(dump.find("uncaught CMy_Assert_Exception"), std::string::npos);
    EXPECT_NE(dump.find("uncaught-check\n"), std::string::npos);
    EXPECT_NE(dump.find("Stack trace:"), std::string::npos);
}

TEST(CrashHandler, OnlyExactlyOneEnablesDumpsForChecks) {
    for (int setting : {0, 2}) {
        TempDir dir;
        int status = RunChild(dir.path(), [setting] {
            CVCDumpMessage::Set_DumpFile_Enable(setting);
            []() noexcept { MY_ASSERT(false); }();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << setting;
        EXPECT_TRUE(dir.Files().empty()) << "setting " << setting;
    }
}

TEST(CrashHandler, UnreportedFaultAlwaysWritesDump) {
    TempDir dir;
    int status = RunChild(dir.path(), [] {
        CVCDumpMessage::m_cErrorMsg.Empty();  // no report raised before the fault
        CVCDumpMessage::Set_DumpFile_Enable(0);
        CVCDumpMessage::DumpException();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto files = dir.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(ReadFile(dir.path() + "/" + files[0]).find("SIGSEGV"), std::string::npos);
}

// The stored report goes to standard error before the fault ends the
// process; a standard error whose reader has gone drops it, and the process
// still ends by the fault's own signal, not by SIGPIPE.
TEST(CrashHandler, AReportedFaultEndsByItsSignalWhileStandardErrorHasNoReader) {
    TempDir dir;
    int status = RunChild(dir.path(), [] {
        ::signal(SIGPIPE, SIG_DFL);
        CVCDumpMessage::m_cErrorMsg = CString(u"a stored report");
        zrtest::StandardErrorWithoutReader deadPipe;
        CVCDumpMessage::DumpException();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

// The library's own copy installs its handler again at every report, over
// one the program put in its place; only a copy carried hidden inside a
// module leaves another's handler alone (CarriedCrashHandler.*).
TEST(CrashHandler, AReportInstallsTheHandlerAgainOverTheProgramsOwn) {
    TempDir dir;
    int status = RunChild(dir.path(), [] {
        ::signal(SIGSEGV, [](int) { ::_exit(42); });
        try {
            MY_ASSERT(false, "a caught check");
        } catch (const CMy_Assert_Exception&) {
        }
        CVCDumpMessage::DumpException();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto files = dir.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(ReadFile(dir.path() + "/" + files[0]).find("a caught check"), std::string::npos);
}

TEST(CrashHandler, DumpsOfTheSameSecondDoNotOverwriteEachOther) {
    TempDir dir;
    for (int i = 0; i < 3; ++i) RunChild(dir.path(), [] { CVCDumpMessage::DumpException(); });
    EXPECT_EQ(dir.Files().size(), 3u);
}

// In a folder every user may write to (as /tmp), another user who plants
// links and files under the names of the coming dumps has no file of ours
// written through a link and gets no record into a file of theirs: the dump
// is a new file of ours under the next free name.
TEST(CrashHandler, NamesPlantedByAnotherUserAreNeitherFollowedNorReused) {
    ZR_SKIP_UNLESS_ROOT();
    zrtest::SharedTmp shared;
    TempDir own;
    const std::string victim = own.path() + "/victim";
    std::ofstream(victim) << "untouched";
    const CString saved = CVCDumpMessage::m_userdefDMPpath;
    CVCDumpMessage::m_userdefDMPpath = CString((shared.Path() + "/prog").c_str());
    CVCDumpMessage::InstallHandler();
    std::vector<std::string> planted;  // the names of the next seconds' dumps
    const __int64 now = static_cast<__int64>(::time(nullptr));
    for (__int64 second = now; second < now + 6; ++second)
        planted.push_back(CVCDumpMessage::DumpFileNameAt(second).ToUtf8());
    CVCDumpMessage::m_userdefDMPpath = saved;
    CVCDumpMessage::InstallHandler();
    ASSERT_EQ(zrtest::RunAsUser(zrtest::kOtherUid,
                                [&] {
                                    for (size_t i = 0; i < planted.size(); ++i) {
                                        const bool made = i % 2 == 0 ? ::symlink(victim.c_str(), planted[i].c_str()) == 0
                                                                     : ::open(planted[i].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666) >= 0;
                                        if (!made) return 1;
                                    }
                                    return 0;
                                }),
              0);

    const int status = RunChild(shared.Path(), [] { CVCDumpMessage::DumpException(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(victim), "untouched");
    int dumps = 0;
    for (const std::string& name : TempDirFiles(shared.Path())) {
        const std::string path = shared.Path() + "/" + name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << name;
        if (st.st_uid != ::geteuid()) {
            if (S_ISREG(st.st_mode)) EXPECT_EQ(st.st_size, 0) << name << ": a planted file got the record";
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_NE(ReadFile(path).find("Cause: SIGSEGV"), std::string::npos) << name;
        ++dumps;
    }
    EXPECT_EQ(dumps, 1);
}

// Every name a dump of the coming seconds could take with its counter is
// there already (left by a crash loop, or planted in a shared folder): the
// crash still leaves its record, under a name no one could hold before.
TEST(CrashHandler, ADumpIsWrittenWhenEveryCountedNameOfItsSecondIsTaken) {
    TempDir dir;
    const CString saved = CVCDumpMessage::m_userdefDMPpath;
    CVCDumpMessage::m_userdefDMPpath = CString((dir.path() + "/prog").c_str());
    CVCDumpMessage::InstallHandler();
    std::vector<std::string> taken;
    const __int64 now = static_cast<__int64>(::time(nullptr));
    for (__int64 second = now; second < now + 10; ++second) {
        const std::string name = CVCDumpMessage::DumpFileNameAt(second).ToUtf8();
        const std::string stem = name.substr(0, name.size() - 4);  // without ".dmp"
        taken.push_back(name);
        for (int n = 2; n <= 100; ++n) taken.push_back(stem + "_" + std::to_string(n) + ".dmp");
    }
    CVCDumpMessage::m_userdefDMPpath = saved;
    CVCDumpMessage::InstallHandler();
    for (const std::string& name : taken) ASSERT_TRUE(std::ofstream(name).good()) << name;

    const int status = RunChild(dir.path(), [] { CVCDumpMessage::DumpException(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> dumps;
    for (const std::string& name : dir.Files()) {
        const std::string text = ReadFile(dir.path() + "/" + name);
        if (!text.empty()) dumps.push_back(name);
        if (!text.empty()) EXPECT_NE(text.find("Cause: SIGSEGV"), std::string::npos) << name;
    }
    ASSERT_EQ(dumps.size(), 1u) << "files in the folder: " << dir.Files().size();
    EXPECT_TRUE(dumps[0].starts_with("prog_") && dumps[0].ends_with(".dmp")) << dumps[0];
}

// The child side of ALinkPlantedAsTheTraceLogIsNotFollowed: a fault
// without a report, in a copy of this program, whose crash line goes to the
// copy's trace log.
TEST(CrashHandlerLogChild, FaultWithoutAReport) {
    if (std::getenv("ZR_TEST_CRASH_LOG_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child of CrashHandler.ALinkPlantedAsTheTraceLogIsNotFollowed";
    CVCDumpMessage::m_cErrorMsg.Empty();
    CVCDumpMessage::DumpException();
}

// A link planted under the trace log's name (in a folder others may write
// to) is not followed by the crash line nor by the lines before it: the
// file it names keeps its bytes, and the dump is still written.
TEST(CrashHandler, ALinkPlantedAsTheTraceLogIsNotFollowed) {
    TempDir dir;
    const std::string program = dir.path() + "/prog", log = program + ".log", victim = dir.path() + "/victim";
    ASSERT_TRUE(filetest::CopyOfThisProgram(program));
    auto crash = [&] {
        const pid_t child = zrtest::Spawn(program, {"prog", "--gtest_filter=CrashHandlerLogChild.FaultWithoutAReport"},
                                          {"ZR_TEST_CRASH_LOG_CHILD=1"});
        return child > 0 ? zrtest::WaitChild(child, 60000) : -1;
    };
    auto dumps = [&] {
        int n = 0;
        for (const std::string& name : dir.Files()) n += name.ends_with(".dmp");
        return n;
    };
    // Without a link the crash line reaches the log.
    EXPECT_EQ(crash(), 128 + SIGSEGV);
    EXPECT_NE(ReadFile(log).find("由以上模块生成 dmp 文件"), std::string::npos) << ReadFile(log);
    EXPECT_EQ(dumps(), 1);
    ASSERT_EQ(::unlink(log.c_str()), 0);
    std::ofstream(victim) << "untouched";
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    EXPECT_EQ(crash(), 128 + SIGSEGV);
    EXPECT_EQ(ReadFile(victim), "untouched");
    EXPECT_EQ(dumps(), 2);
}

// The child side of DumpNamesFollowTheLocalTimeInEveryZone: switches to the
// zone it is given (the zone changes while the process runs), installs the
// handler and compares the handler's own local time with the C library's.
TEST(CrashHandlerZoneChild, DumpNamesMatchTheLocalTime) {
    const char* zone = std::getenv("ZR_TEST_DUMP_ZONE");
    if (zone == nullptr) GTEST_SKIP() << "runs only as a child of CrashHandler.DumpNamesFollowTheLocalTimeInEveryZone";
    if (std::string(zone) == "unset")
        ::unsetenv("TZ");
    else
        ::setenv("TZ", zone, 1);
    CVCDumpMessage::m_userdefDMPpath = CString(u"/run/prog");
    CVCDumpMessage::InstallHandler();
    ::tzset();
    auto offset = [](int64_t utc) {
        const time_t t = static_cast<time_t>(utc);
        tm local{};
        ::localtime_r(&t, &local);
        return local.tm_gmtoff;
    };
    int mismatches = 0;
    auto check = [&](int64_t utc) {
        const time_t t = static_cast<time_t>(utc);
        tm local{};
        ASSERT_NE(::localtime_r(&t, &local), nullptr);
        const CString expected = CVCDumpMessage::DumpFileNameForTime(local.tm_year + 1900, local.tm_mon + 1,
                                                                     local.tm_mday, local.tm_hour, local.tm_min,
                                                                     local.tm_sec);
        const CString named = CVCDumpMessage::DumpFileNameAt(utc);
        if (named != expected && ++mismatches <= 5)
            ADD_FAILURE() << zone << " at " << utc << ": " << named.ToUtf8() << " instead of " << expected.ToUtf8();
    };
    // Every 6 hours for two years from now, and every second of the 6 hours
    // that hold a change of the offset (daylight saving begins or ends).
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (int64_t t = now; t < now + 2 * 366 * 86400; t += 21600) {
        check(t);
        if (offset(t) != offset(t + 21600))
            for (int64_t s = t + 1; s < t + 21600; ++s) check(s);
    }
    // A zone without daylight saving has one offset on every date: before
    // 1970, past 2038 and past 2106 too.
    if (std::getenv("ZR_TEST_DUMP_FAR") != nullptr && std::string(std::getenv("ZR_TEST_DUMP_FAR")) == "1")
        for (int64_t t : {-2208988800LL, -1LL, 0LL, 2147483647LL, 2147483648LL, 2224161000LL, 4294967296LL, 4354819200LL})
            check(t);
    EXPECT_EQ(mismatches, 0);
}

// The crash handler cannot call localtime; it takes the zone's offsets ahead
// of time. A dump written after daylight saving begins or ends is named in
// the local time of its own moment, in zones east and west, with half and
// quarter hours, with TZ empty, invalid or unset, and after TZ changed.
TEST(CrashHandler, DumpNamesFollowTheLocalTimeInEveryZone) {
    struct Zone {
        const char* start;  // TZ the process starts with (nullptr: as the test's)
        const char* zone;   // TZ it changes to before the handler is installed
        bool far;           // one offset at every date
    };
    const Zone zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", false},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", false},
        {"<-03>3<-02>,M3.2.0/-2,M11.1.0/-1", "<-03>3<-02>,M3.2.0/-2,M11.1.0/-1", false},
        {"<+14>-14", "<+14>-14", true},
        {"<-12>12", "<-12>12", true},
        {"<+0530>-5:30", "<+0530>-5:30", true},
        {"<+0545>-5:45", "<+0545>-5:45", true},
        {"", "", true},
        {"Nowhere/Invalid", "Nowhere/Invalid", true},
        {"<+14>-14", "CET-1CEST,M3.5.0,M10.5.0/3", false},
        {nullptr, "unset", false},
    };
    for (const Zone& z : zones) {
        std::vector<std::string> env = {std::string("ZR_TEST_DUMP_ZONE=") + z.zone,
                                        std::string("ZR_TEST_DUMP_FAR=") + (z.far ? "1" : "0")};
        if (z.start != nullptr) env.push_back(std::string("TZ=") + z.start);
        const pid_t child = zrtest::SpawnSelf("CrashHandlerZoneChild.DumpNamesMatchTheLocalTime", env);
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << z.zone;
    }
}

// A library thread may raise the report while the program ends by exit()
// (a link closed at exit reports its lost peer): the report's slot and lock,
// the dump base and the append text stay usable through the static
// destructors. The child's reporters raise a report without pause (a failed
// check, or a report handed over by a hidden copy) while its main thread
// exits. Several reporters, as several links lose their peers at once: the
// destructors run for a short while only, and each reporter adds a chance to
// use what they destroy.
TEST(AssertReportExitChild, ReportsWhileTheProgramExits) {
    const char* what = std::getenv("ZR_TEST_REPORT_EXIT");
    if (what == nullptr || !zrtest::IsExitChild())
        GTEST_SKIP() << "runs only as a child of AssertReport.AReportRaisedWhileTheProgramExitsIsStored";
    // Longer than a string keeps inside itself, as an AxisLink client's.
    Set_MY_Assert_AppendDispInfo(u"the append text of a program that set one while it started");
    const bool handedOver = std::string(what) == "handed over";
    zrtest::ExitWhileRunning(
        [handedOver] {
            if (handedOver) {
                if (ZR_BaseKitTakeAssertReport(u"a peer lost while the program exits", __DATE__, __TIME__, u"module",
                                               __PRETTY_FUNCTION__, __LINE__, u"Release") != 1)
                    std::abort();
                return;
            }
            try {
                MY_ASSERT(false, u"a peer lost while the program exits");
            } catch (const CMy_Assert_Exception&) {
            }
        },
        4);
}

TEST(AssertReport, AReportRaisedWhileTheProgramExitsIsStored) {
    for (const char* what : {"raised", "handed over"})
        EXPECT_TRUE(zrtest::ExitChildEndsCleanly("AssertReportExitChild.ReportsWhileTheProgramExits",
                                                 {std::string("ZR_TEST_REPORT_EXIT=") + what}))
            << what;
}
