// Program paths and path splitting.
#include "basekit/system/myexecuteproc.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/system/processtest_testhelper.h"

TEST(ProgramPaths, NameTheTestProgram) {
    CString path = CMyExecuteProc::GetCurApplicationFilePath();
    CString dir = CMyExecuteProc::GetCurApplicationFileDirection();
    ASSERT_FALSE(dir.IsEmpty());
    EXPECT_EQ(dir.Right(1), CString(u"/"));
    EXPECT_EQ(dir + CMyExecuteProc::GetCurApplicationFileName(), path);
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileName(), CString(u"basekit_system_test"));
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileName2(), CString(u"basekit_system_test"));
}

TEST(ProgramPaths, SplitPath) {
    struct Case {
        const WCHAR* path;
        const WCHAR *drive, *dir, *name, *ext;
    } cases[] = {
        {u"C:\\a\\b.c.txt", u"C:", u"\\a\\", u"b.c", u".txt"},
        {u"name", u"", u"", u"name", u""},
        {u"dir/file", u"", u"dir/", u"file", u""},
        {u"C:\\a.b\\c", u"C:", u"\\a.b\\", u"c", u""},
        {u"/opt/run/prog.so", u"", u"/opt/run/", u"prog", u".so"},
        {u"/opt/run/", u"", u"/opt/run/", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        CString drive, dir, name, ext;
        CMyExecuteProc::SplitPath(CString(c.path), drive, dir, name, ext);
        EXPECT_EQ(drive, CString(c.drive)) << CString(c.path).ToUtf8();
        EXPECT_EQ(dir, CString(c.dir)) << CString(c.path).ToUtf8();
        EXPECT_EQ(name, CString(c.name)) << CString(c.path).ToUtf8();
        EXPECT_EQ(ext, CString(c.ext)) << CString(c.path).ToUtf8();
    }
}

TEST(ProgramPaths, SplitPathRefusesOverlongParts) {
    CString drive(u"x"), dir(u"x"), name(u"x"), ext(u"x");
    CMyExecuteProc::SplitPath(CString(std::u16string(300, u'n')), drive, dir, name, ext);
    EXPECT_TRUE(drive.IsEmpty() && dir.IsEmpty() && name.IsEmpty() && ext.IsEmpty());
}

// ---- Objects: starting a program ------------------------------------------

namespace {

std::string UniqueTitle(const char* what) { return std::string("zr test window ") + what + " " + std::to_string(::getpid()); }

TEST(ExecuteProc, RelativeAndAbsoluteParameters) {
    CMyExecuteProc proc(u"srv", u"Title", 0, 7);
    EXPECT_EQ(proc.GetExePath(), CMyExecuteProc::GetCurApplicationFileDirection() + u"srv");
    EXPECT_EQ(proc.GetExeName(), CString(u"srv"));
    EXPECT_EQ(proc.GetWindowTitle(), CString(u"Title"));
    proc.SetExecuteParem(u"/opt/other/prog", u"T2", 1, 0);
    EXPECT_EQ(proc.GetExePath(), CString(u"/opt/other/prog"));
    EXPECT_EQ(proc.GetExeName(), CString(u"srv"));  // left as it was
    CMyExecuteProc byValue(CString(u"sub/x"), CString(u"T"), 0, 0);
    EXPECT_EQ(byValue.GetExePath(), CMyExecuteProc::GetCurApplicationFileDirection() + u"sub/x");
}

TEST(ExecuteProc, CheckInitResults) {
    const std::string title = UniqueTitle("check");
    CMyExecuteProc empty;
    EXPECT_EQ(empty.CheckInit(), 0);
    CMyExecuteProc missing(u"/zr/no/such/program", CString(title.c_str()), 1, 0);
    EXPECT_EQ(missing.CheckInit(), -1);
    EXPECT_EQ(missing.OpenExewcute(), -1);
    CMyExecuteProc ready(u"/bin/true", CString(title.c_str()), 1, 0);
    EXPECT_EQ(ready.CheckInit(), 1);

    const int id = CMyExecuteProc::RegisterWindowTitle(CString(title.c_str()));
    ASSERT_GT(id, 0);
    EXPECT_EQ(ready.CheckInit(), 2);
    EXPECT_EQ(ready.OpenExewcute(), 2);
    CMyExecuteProc noPath(u"", CString(title.c_str()), 1, 0);
    EXPECT_EQ(noPath.CheckInit(), 0);  // even though the window exists
    CMyExecuteProc::UnregisterWindowTitle(id);
    EXPECT_EQ(ready.CheckInit(), 1);
}

TEST(ExecuteProc, CountsWindowsByExactTitle) {
    const std::string title = UniqueTitle("count");
    CMyExecuteProc proc(u"/bin/true", CString(title.c_str()), 1, 0);
    EXPECT_EQ(proc.GetProcessRunningCount(), 0);
    const int a = CMyExecuteProc::RegisterWindowTitle(CString(title.c_str()));
    const int b = CMyExecuteProc::RegisterWindowTitle(CString(title.c_str()));
    std::string upper = title;
    upper[0] = 'Z';
    const int c = CMyExecuteProc::RegisterWindowTitle(CString(upper.c_str()));
    EXPECT_EQ(proc.GetProcessRunningCount(), 2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(proc.CheckProcessIsRunning()), static_cast<intptr_t>(::getpid()));
    CMyExecuteProc::UnregisterWindowTitle(a);
    EXPECT_EQ(proc.GetProcessRunningCount(), 1);
    CMyExecuteProc::UnregisterWindowTitle(b);
    CMyExecuteProc::UnregisterWindowTitle(c);
    EXPECT_EQ(proc.GetProcessRunningCount(), 0);
    EXPECT_EQ(proc.CheckProcessIsRunning(), nullptr);
    EXPECT_EQ(proc.CloseExewcute(), 2);
}

// Child mode: registers the window title ZR_TEST_WINDOW and waits (at most
// 60 s) to be closed.
TEST(ExecuteProcChild, HoldWindow) {
    const char* title = std::getenv("ZR_TEST_WINDOW");
    if (!title) GTEST_SKIP() << "runs only as a child of the close test";
    ASSERT_GT(CMyExecuteProc::RegisterWindowTitle(CString(title)), 0);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(ExecuteProc, CloseAsksTheHolderToEnd) {
    const std::string title = UniqueTitle("close");
    pid_t child = proctest::SpawnSelf("ExecuteProcChild.HoldWindow", {"ZR_TEST_WINDOW=" + title});
    ASSERT_GT(child, 0);
    CMyExecuteProc proc(u"/bin/true", CString(title.c_str()), 1, 0);
    ASSERT_TRUE(proctest::WaitUntil([&] { return proc.GetProcessRunningCount() == 1; }, 30000));
    EXPECT_EQ(reinterpret_cast<intptr_t>(proc.CheckProcessIsRunning()), static_cast<intptr_t>(child));
    EXPECT_EQ(proc.CloseExewcute(), 1);
    EXPECT_EQ(proctest::WaitChild(child, 30000), 128 + SIGTERM);
    // The holder ended: its registration is gone with it.
    EXPECT_EQ(proc.GetProcessRunningCount(), 0);
    EXPECT_EQ(proc.CloseExewcute(), 2);
}

TEST(ExecuteProc, StartsFromASubFolderInTheCallersFolder) {
    const std::string sub = "zrproc_sub_" + std::to_string(::getpid());
    const std::string folder = CMyExecuteProc::GetCurApplicationFileDirection().ToUtf8() + sub;
    proctest::TempFolder out;
    const std::string cwdFile = out.Path() + "/cwd";
    std::filesystem::create_directory(folder);
    {
        std::ofstream script(folder + "/x");
        script << "#!/bin/sh\npwd > \"$ZR_TEST_CWD_FILE.tmp\" && mv \"$ZR_TEST_CWD_FILE.tmp\" \"$ZR_TEST_CWD_FILE\"\n";
    }
    ::chmod((folder + "/x").c_str(), 0755);
    {
        std::ofstream plain(folder + "/plain");
        plain << "no program\n";
    }
    ::setenv("ZR_TEST_CWD_FILE", cwdFile.c_str(), 1);

    CMyExecuteProc proc(CString((sub + "/x").c_str()), CString(UniqueTitle("start").c_str()), 0, 0);
    EXPECT_EQ(proc.OpenExewcute(), 1);
    EXPECT_GT(proc.GetProcessID(), 0u);
    EXPECT_TRUE(proctest::WaitUntil([&] { return std::filesystem::exists(cwdFile); }, 30000));
    std::string cwd;
    std::getline(std::ifstream(cwdFile), cwd);
    EXPECT_EQ(cwd, std::filesystem::current_path().string());

    CMyExecuteProc notAProgram(CString((sub + "/plain").c_str()), CString(UniqueTitle("start").c_str()), 0, 0);
    EXPECT_EQ(notAProgram.OpenExewcute(), -2);
    ::unsetenv("ZR_TEST_CWD_FILE");
    std::filesystem::remove_all(folder);
}

// The test programs run as root, where kill(-1, sig) signals every process
// of the machine: a stale pid of a reaped child once ended every build and
// test beside the suite. The test programs refuse it (signal 0 here, which
// would only have asked).
TEST(TestProgramGuard, AKillOfEveryProcessIsRefusedWithAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(::kill(-1, 0), "kill\\(-1, \\.\\.\\.\\) refused");
    EXPECT_EQ(::kill(::getpid(), 0), 0);
}

}  // namespace
