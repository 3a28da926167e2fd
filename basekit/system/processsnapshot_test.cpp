// Process and thread snapshots, lookups by name, starting, suspending and
// ending programs, priorities and the single-instance check.
#include "basekit/system/processsnapshot.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "basekit/system/processtest_testhelper.h"
#include "basekit/system/processutil.h"
#include "platform/win/msgbox.h"
#include "platform/win/winerror.h"
#include "testsupport/addresslimit.h"
#include "testsupport/otheruser.h"
#include "testsupport/scratchdir.h"

namespace {

using proctest::KillChild;
using proctest::WaitUntil;

std::vector<int> ToVector(const CMyArray<int>& ids) {
    std::vector<int> v;
    for (int i = 0; i < ids.GetSize(); ++i) v.push_back(ids[i]);
    return v;
}

// Children that run a copy of /bin/sleep under a name no other process has.
class SleepChildren : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_name = "zrsleep_" + std::to_string(::getpid());
        m_program = proctest::CopyOfSleep(m_dir.Path(), m_name);
    }
    void TearDown() override {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGCONT);
            KillChild(pid);
        }
    }
    pid_t Start() {
        pid_t pid = proctest::Spawn(m_program, {m_program, "30"});
        if (pid > 0) m_children.push_back(pid);
        return pid;
    }
    CString Name() const { return CString(m_name.c_str()); }

    proctest::TempFolder m_dir;
    std::string m_name, m_program;
    std::vector<pid_t> m_children;
};

TEST_F(SleepChildren, FindsAllProcessesOfOneProgramByExactName) {
    CMyArray<int> ids;
    // A list cached by an earlier test of the process may hold its children,
    // of the same name: an object marks it stale, so the next lookup builds it.
    { CProcessAndThreadSnapShot stale; }
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(Name(), ids, 1000000);  // builds the cache
    EXPECT_EQ(ids.GetSize(), 0);
    pid_t a = Start(), b = Start();
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Lookups of the new processes see them only once exec has given them
    // their name.
    ASSERT_TRUE(WaitUntil([&] { return zrproc::ProcessExeName(a) == m_name && zrproc::ProcessExeName(b) == m_name; }, 5000));

    // Within the interval the cached list is used ...
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(Name(), ids, 1000000);
    EXPECT_EQ(ids.GetSize(), 0);
    // ... until an object is constructed, which marks it stale.
    CProcessAndThreadSnapShot snapshot;
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(Name(), ids, 1000000);
    std::vector<int> expected{a, b};
    std::sort(expected.begin(), expected.end());  // snapshot order: ascending ids
    EXPECT_EQ(ToVector(ids), expected);

    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(CString((m_name + ".exe").c_str()), ids, 0);
    EXPECT_EQ(ToVector(ids), expected);
    std::string upper = m_name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    for (const std::string& other : {upper, m_name.substr(1), m_name + "x"}) {
        CProcessAndThreadSnapShot::GetProcessIDFromProcessName(CString(other.c_str()), ids, 0);
        EXPECT_EQ(ids.GetSize(), 0) << other;
    }

    // A killed child that was not reaped yet (a zombie) no longer runs.
    ::kill(a, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return proctest::ProcessState(a) == 'Z'; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CProcessAndThreadSnapShot::GetProcessIDFromProcessName(Name(), ids, 0);
    EXPECT_EQ(ToVector(ids), std::vector<int>{b});
    CString name(u"kept");
    EXPECT_EQ(CProcessAndThreadSnapShot::GetProcessNameFromProcessID(static_cast<DWORD>(a), name), 0);
    EXPECT_EQ(name, CString(u"kept"));
}

TEST_F(SleepChildren, ReadsNameParentThreadsAndUserOfAProcess) {
    pid_t child = Start();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitUntil([&] { return zrproc::ProcessExeName(child) == m_name; }, 5000));
    CString name;
    EXPECT_EQ(CProcessAndThreadSnapShot::GetProcessNameFromProcessID(static_cast<DWORD>(child), name), 1);
    EXPECT_EQ(name, Name());
    EXPECT_EQ(CProcessAndThreadSnapShot::GetParentProcessID(static_cast<DWORD>(child)), static_cast<int>(::getpid()));

    CMyArray<THREADENTRY32> threads;
    CProcessAndThreadSnapShot::EnumAllThreadWithProcessID(threads, static_cast<DWORD>(child));
    ASSERT_EQ(threads.GetSize(), 1);
    EXPECT_EQ(threads[0].th32ThreadID, static_cast<DWORD>(child));
    EXPECT_EQ(threads[0].th32OwnerProcessID, static_cast<DWORD>(child));
    EXPECT_EQ(threads[0].dwSize, 28u);

    CString account;
    struct passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(CProcessAndThreadSnapShot::GetProcessUserNameFromProcessID(static_cast<DWORD>(child), account, 0), 1);
    EXPECT_EQ(account, CString(me->pw_name));

    KillChild(child);
    m_children.clear();
    EXPECT_EQ(CProcessAndThreadSnapShot::GetParentProcessID(static_cast<DWORD>(child)), -1);
    EXPECT_EQ(CProcessAndThreadSnapShot::TerminateProcess(static_cast<DWORD>(child)), 0);
    CProcessAndThreadSnapShot::EnumAllThreadWithProcessID(threads, static_cast<DWORD>(child));
    EXPECT_EQ(threads.GetSize(), 0);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(CProcessAndThreadSnapShot::GetProcessUserNameFromProcessID(static_cast<DWORD>(child), account, 1), 0);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"GetProcessUserNameFromProcessID 无法打开进程 ID 为 " +
                                 CString(std::to_string(child).c_str()).str() + u" 的进程，进程权限不足");
}

TEST(ProcessSnapshot, ListsThisProcessWithItsImages) {
    CMyArray<PROCESSENTRY32W> all;
    CProcessAndThreadSnapShot::EnumAllProcess(all);
    bool found = false;
    for (int i = 0; i < all.GetSize(); ++i) {
        EXPECT_EQ(all[i].dwSize, 568u);
        if (i > 0) {
            EXPECT_LT(all[i - 1].th32ProcessID, all[i].th32ProcessID);
        }
        if (all[i].th32ProcessID == static_cast<DWORD>(::getpid())) {
            found = true;
            EXPECT_EQ(CString(all[i].szExeFile), CString(u"basekit_system_test"));
            EXPECT_GE(all[i].cntThreads, 1u);
            EXPECT_EQ(all[i].th32ParentProcessID, static_cast<DWORD>(::getppid()));
        }
    }
    EXPECT_TRUE(found);

    CMyArray<HINSTANCE> modules;
    CMyArray<CString> paths;
    CProcessAndThreadSnapShot::GetAllModulesInProcess(static_cast<DWORD>(::getpid()), modules, paths);
    ASSERT_EQ(modules.GetSize(), paths.GetSize());
    int library = -1;
    for (int i = 0; i < paths.GetSize(); ++i) {
        EXPECT_NE(modules[i], nullptr);
        if (paths[i].Find(u"libZR_BaseKit.so") >= 0) library = i;
    }
    ASSERT_GE(library, 0);
    // The library's handle is its load address: this function lies above it.
    EXPECT_LE(reinterpret_cast<uintptr_t>(modules[library]),
              reinterpret_cast<uintptr_t>(&CProcessAndThreadSnapShot::EnumAllProcess));

    CProcessAndThreadSnapShot::GetAllModulesInProcess(0x7FFFFFF0u, modules, paths);
    EXPECT_EQ(modules.GetSize(), 0);
    EXPECT_EQ(paths.GetSize(), 0);
}

TEST_F(SleepChildren, RunProcessStartsInTheProgramFolderWithItsPriority) {
    int pid = -5, error = -5;
    EXPECT_EQ(CProcessAndThreadSnapShot::RunProcess(CString((m_dir.Path() + "/missing").c_str()), &pid, &error,
                                                    nullptr, NORMAL_PRIORITY_CLASS),
              0);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(pid, -5);

    ASSERT_EQ(CProcessAndThreadSnapShot::RunProcess(CString(m_program.c_str()), &pid, &error, u"30",
                                                    BELOW_NORMAL_PRIORITY_CLASS),
              1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return zrproc::ProcessExeName(pid) == m_name; }, 5000));
    char cwd[4096] = {};
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof(cwd) - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(cwd, static_cast<size_t>(n)), m_dir.Path());
    zrproc::ProcStat stat;
    ASSERT_TRUE(zrproc::ReadProcStat(pid, stat));
    EXPECT_EQ(stat.nice, 10);

    EXPECT_EQ(CProcessAndThreadSnapShot::TerminateProcess(static_cast<DWORD>(pid)), 1);
    // The library reaps the programs it starts: the process vanishes entirely.
    EXPECT_TRUE(WaitUntil([&] { return proctest::ProcessState(pid) == 0; }, 5000));
}

TEST(ProcessSnapshot, CommandLineTailsSplitAsOnWindows) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\b", {"a\\b"}},
        {"\"\"", {""}},
        {"\"$(rm -rf x);'y'\" z", {"$(rm -rf x);'y'", "z"}},  // no shell: kept as text
    };
    for (const Case& c : cases) EXPECT_EQ(zrproc::SplitCommandLine(c.text), c.words) << c.text;
}

TEST_F(SleepChildren, SuspendCountsNestAndResumeContinues) {
    pid_t child = Start();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitUntil([&] { return zrproc::ProcessExeName(child) == m_name; }, 5000));
    CProcessAndThreadSnapShot::SuspendProcess(CString(u"zr_no_such_program"));  // nothing to do
    CProcessAndThreadSnapShot::SuspendProcess(Name());
    ASSERT_TRUE(WaitUntil([&] { return proctest::ProcessState(child) == 'T'; }, 5000));
    CProcessAndThreadSnapShot::SuspendProcess(Name());
    CProcessAndThreadSnapShot::ResumeProcess(Name());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(proctest::ProcessState(child), 'T');
    CProcessAndThreadSnapShot::ResumeProcess(Name());
    EXPECT_TRUE(WaitUntil([&] { return proctest::ProcessState(child) == 'S'; }, 5000));
}

TEST(ProcessSnapshot, SingleThreadsOfAProcessAreRefused) {
    const DWORD self = static_cast<DWORD>(::getpid());
    EXPECT_EQ(CProcessAndThreadSnapShot::SuspendThread(self), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CProcessAndThreadSnapShot::ResumeThread(self), static_cast<DWORD>(-1));
    EXPECT_EQ(CProcessAndThreadSnapShot::TerminateThread(self), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CProcessAndThreadSnapShot::SuspendThread(0x7FFFFFF0u), 0u);
    EXPECT_EQ(CProcessAndThreadSnapShot::ResumeThread(0x7FFFFFF0u), 0u);
}

TEST_F(SleepChildren, PriorityClassesAndTheirFailures) {
    pid_t child = Start();
    ASSERT_GT(child, 0);
    EXPECT_EQ(CProcessAndThreadSnapShot::SetProcessPriorityFromProcessID(static_cast<DWORD>(child), IDLE_PRIORITY_CLASS), 1);
    zrproc::ProcStat stat;
    ASSERT_TRUE(zrproc::ReadProcStat(child, stat));
    EXPECT_EQ(stat.nice, 19);
    // Raising needs privilege; without it the call still succeeds.
    EXPECT_EQ(CProcessAndThreadSnapShot::SetProcessPriorityFromProcessID(static_cast<DWORD>(child), HIGH_PRIORITY_CLASS), 1);

    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(CProcessAndThreadSnapShot::SetProcessPriorityFromProcessID(static_cast<DWORD>(child), 0x1234), 0);
    EXPECT_EQ(CProcessAndThreadSnapShot::SetProcessPriorityFromProcessID(0x7FFFFFF0u, NORMAL_PRIORITY_CLASS), 0);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"SetProcessPriorityFromProcessID 无法设置指定进程的优先级 , LastErrorID:87");
    EXPECT_EQ(boxes[1].text, u"SetProcessPriorityFromProcessID 无法打开是定ID 的进程 ， LastErrorID:87");
}

// Child mode: a program started while the process has no address space left
// for the thread that reaps it runs all the same, and its end is reaped by
// the next start.
TEST(ReapChild, ProgramStartedWithoutAReaperThread) {
    if (std::getenv("ZR_TEST_REAP_CHILD") == nullptr) GTEST_SKIP() << "run by ProcessSnapshot.AProgramStartedWithoutAThreadIsReapedLater";
    int first = 0, second = 0, code = 0;
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        const int started = CProcessAndThreadSnapShot::RunProcess(u"/bin/true", &first, &code, nullptr, 0);
        limit.Lift();
        ASSERT_EQ(1, started);
    }
    ASSERT_GT(first, 0);
    // Ended, and left unreaped: a zombie.
    auto state = [&] {
        std::ifstream in("/proc/" + std::to_string(first) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    };
    ASSERT_TRUE(WaitUntil([&] { return state() == 'Z'; }, 10000)) << state();
    ASSERT_EQ(1, CProcessAndThreadSnapShot::RunProcess(u"/bin/true", &second, &code, nullptr, 0));
    errno = 0;
    EXPECT_EQ(-1, ::waitpid(first, nullptr, WNOHANG)) << "the first program was not reaped";
    EXPECT_EQ(ECHILD, errno);
}

TEST(ProcessSnapshot, AProgramStartedWithoutAThreadIsReapedLater) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = proctest::SpawnSelf("ReapChild.ProgramStartedWithoutAReaperThread",
                                            {"ZR_TEST_REAP_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, proctest::WaitChild(child, 30000));
}

// Child mode: takes the instance name of ZR_TEST_INSTANCE, reports through
// the file ZR_TEST_READY and holds the name until it is killed (at most 60 s).
TEST(InstanceChild, Hold) {
    const char* name = std::getenv("ZR_TEST_INSTANCE");
    const char* ready = std::getenv("ZR_TEST_READY");
    if (!name || !ready) GTEST_SKIP() << "runs only as a child of the instance test";
    int result = CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(CString(name), 0);
    std::ofstream(ready) << result;
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Child mode: exits with the result of the check.
TEST(InstanceChild, Probe) {
    const char* name = std::getenv("ZR_TEST_INSTANCE");
    if (!name || std::getenv("ZR_TEST_READY")) GTEST_SKIP() << "runs only as a child of the instance test";
    std::_Exit(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(CString(name), 0));
}

TEST(ProcessSnapshot, InstanceNameVanishesWithItsHolder) {
    // A process keeps the names it took until it ends: each run of the test
    // in the process takes names of its own.
    static int runs = 0;
    const std::string base = "zr_test_instance_" + std::to_string(::getpid()) + "_" + std::to_string(runs++);
    const CString local((base + "_local").c_str()), global((base + "_global").c_str());
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(local, 0), 0);
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(local, 0), 1);
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(global, 1), 0);
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(global, 1), 1);
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(global, 0), 0);  // another name

    proctest::TempFolder dir;
    const std::string held = base + "_held", ready = dir.Path() + "/ready";
    pid_t holder = proctest::SpawnSelf("InstanceChild.Hold", {"ZR_TEST_INSTANCE=" + held, "ZR_TEST_READY=" + ready});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(ready).peek() == '0'; }, 30000));
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(CString(held.c_str()), 0), 1);
    KillChild(holder);  // SIGKILL: no chance to let go of anything
    pid_t probe = proctest::SpawnSelf("InstanceChild.Probe", {"ZR_TEST_INSTANCE=" + held});
    ASSERT_GT(probe, 0);
    EXPECT_EQ(proctest::WaitChild(probe, 30000), 0);
}

// A global name lies in the shared /tmp: another user's symbolic link in its
// place is not followed to a file of ours (which would be locked and opened
// to everyone's reading); the name counts as taken, as a name another
// account holds.
TEST(ProcessSnapshot, AnotherUsersLinkAtAGlobalNameIsNotFollowed) {
    ZR_SKIP_UNLESS_ROOT();
    const zrtest::ScratchDir dir("zr_instance_link");
    const std::string secret = dir / "secret";
    { std::ofstream(secret) << "private"; }
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string name = "zr_test_link_" + std::to_string(::getpid());
    const std::string link = "/tmp/zr_instance_Global_" + name + ".lock";
    ::unlink(link.c_str());
    ASSERT_EQ(zrtest::RunAsUser(zrtest::kOtherUid, [&] { return ::symlink(secret.c_str(), link.c_str()) == 0 ? 0 : 1; }),
              0);
    EXPECT_EQ(CProcessAndThreadSnapShot::CheckBeInstanceAlreadyRun(CString(name.c_str()), 1), 1);
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << info.st_mode;
    const int fd = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the file behind the link is held";
    ::close(fd);
    ::unlink(link.c_str());
}

}  // namespace
