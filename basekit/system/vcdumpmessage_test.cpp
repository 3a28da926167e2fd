// Assertion report, report log lines and the crash handler's dump files.
#include "basekit/hooks/vcdumpmessage.h"

#include <dirent.h>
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
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/tracelog.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"
#include "testsupport/deadpipe.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Report() { return CVCDumpMessage::m_cErrorMsg.ToUtf8(); }

// A place in the trace log, and what the log gained after it. Other test
// processes of this program append to the same log, and the log moves to
// "<log>.1" when it reaches its size limit: the gain then is the rest of
// the moved file and all of the new one.
struct LogMark {
    std::string path = TraceLogPath();
    ino_t inode = Inode(path);
    size_t size = ReadFile(path).size();

    static ino_t Inode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::string Added() const {
        const std::string now = ReadFile(path);
        if (Inode(path) == inode) return now.substr(std::min(size, now.size()));
        const std::string moved = ReadFile(path + ".1");
        return moved.substr(std::min(size, moved.size())) + now;
    }
};

#ifdef NDEBUG
const char* const kBuildWord = "Release";
#else
const char* const kBuildWord = "Debug";
#endif

int g_failLine = 0;
void FailWithEmptyMessage() {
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
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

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
    const LogMark mark;
    EXPECT_THROW(FailWithEmptyMessage(), CMy_Assert_Exception);

    std::string exe = CMyExecuteProc::GetCurApplicationFilePath().ToUtf8();
    std::string expected = std::string("\n\n") + __DATE__ + " " + __TIME__ + "\npath: " + exe +
                           "\nmodule: basekit_system_test\nfunc: void {anonymous}::FailWithEmptyMessage()\nline: " +
                           std::to_string(g_failLine) + "\n\n--------------\n\n发生异常(" + kBuildWord +
                           "),请把本窗口和此时生成的 .dmp 文件发送给开发者.\nException Occurs,please send an image "
                           "of This Window and Currently Generated .dmp file to developer.";
    EXPECT_EQ(Report(), expected);

    // One log entry: time stamp, "signature:line", then the report in quotes.
    // Other test processes may append to the same log meanwhile: search, do not anchor.
    std::string added = mark.Added();
    std::regex entry(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3},"void \{anonymous\}::FailWithEmptyMessage\(\):)" +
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
    const LogMark mark;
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
    std::string added = mark.Added();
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

TEST(CrashHandler, DumpsOfTheSameSecondDoNotOverwriteEachOther) {
    TempDir dir;
    for (int i = 0; i < 3; ++i) RunChild(dir.path(), [] { CVCDumpMessage::DumpException(); });
    EXPECT_EQ(dir.Files().size(), 3u);
}
