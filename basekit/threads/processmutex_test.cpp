#include "basekit/threads/processmutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/otheruser.h"

namespace {

std::u16string UniqueName(const char* tag) {
    std::string s = std::string("zr_pm_test_") + tag + "_" + std::to_string(::getpid());
    return std::u16string(s.begin(), s.end());
}

TEST(ProcessMutex, TwoObjectsOfOneNameExcludeEachOther) {
    const auto name = UniqueName("two");
    CProcessMutex a, b;
    a.Set_Mutex_Name(name.c_str());
    b.Set_Mutex_Name(name.c_str());
    EXPECT_EQ(a.Try_Lock(), 1);
    EXPECT_EQ(b.Try_Lock(), 0);
    EXPECT_EQ(b.Check_Lock(), 0);
    // Counted per object: two more attempts on a, two Unlocks keep it.
    EXPECT_EQ(a.Try_Lock(), 1);
    EXPECT_EQ(a.Try_Lock(), 1);
    EXPECT_EQ(a.Check_Lock(), 3);
    a.Unlock();
    a.Unlock();
    EXPECT_EQ(b.Try_Lock(), 0);
    a.Unlock();
    EXPECT_EQ(a.Check_Lock(), 0);
    EXPECT_EQ(b.Try_Lock(), 1);
    b.Unlock();
}

TEST(ProcessMutex, LockRetriesAndGivesUp) {
    const auto name = UniqueName("retry");
    CProcessMutex a, b;
    a.Set_Mutex_Name(name.c_str());
    b.Set_Mutex_Name(name.c_str());
    ASSERT_EQ(a.Lock(0), 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b.Lock(5), 0);  // six attempts, six 1 ms sleeps
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(6));
    a.Unlock();
    EXPECT_EQ(b.Lock(5), 1);
    b.Unlock();
}

TEST(ProcessMutex, MisuseIsReported) {
    const auto name = UniqueName("misuse");
    CProcessMutex a;
    EXPECT_THROW(a.Try_Lock(), CMy_Assert_Exception);  // no name
    EXPECT_THROW(a.Unlock(), CMy_Assert_Exception);    // not held
    a.Set_Mutex_Name(name.c_str());
    ASSERT_EQ(a.Try_Lock(), 1);
    EXPECT_NO_THROW(a.Set_Mutex_Name(name.c_str()));
    EXPECT_THROW(a.Set_Mutex_Name(u"zr_pm_other"), CMy_Assert_Exception);
    CProcessMutex c;
    EXPECT_THROW(a = c, CMy_Assert_Exception);  // assignment onto a held lock
    CProcessMutex copy(a);                       // a copy holds nothing
    EXPECT_EQ(copy.Check_Lock(), 0);
    EXPECT_EQ(copy.Try_Lock(), 0);
    a.Unlock();
}

TEST(ProcessMutex, DestructionFreesTheName) {
    const auto name = UniqueName("dtor");
    CProcessMutex b;
    b.Set_Mutex_Name(name.c_str());
    {
        CProcessMutex a;
        a.Set_Mutex_Name(name.c_str());
        a.Try_Lock();
        a.Try_Lock();
    }
    EXPECT_EQ(b.Try_Lock(), 1);
    b.Unlock();
    // With the check flag a held lock is an error, but the name is freed all the same.
    EXPECT_THROW(
        {
            CProcessMutex a;
            a.Set_Mutex_Name(name.c_str());
            a.Set_CheckCountRelease(1);
            a.Try_Lock();
        },
        CMy_Assert_Exception);
    EXPECT_EQ(b.Try_Lock(), 1);
    b.Unlock();
}

TEST(ProcessMutex, AKilledHolderFreesTheName) {
    const auto name = UniqueName("kill");
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        CProcessMutex held;
        held.Set_Mutex_Name(name.c_str());
        char ok = held.Try_Lock() == 1 ? 'y' : 'n';
        (void)!::write(pipefd[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(pipefd[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    CProcessMutex mine;
    mine.Set_Mutex_Name(name.c_str());
    EXPECT_EQ(mine.Try_Lock(), 0);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WaitUntil([&] { return mine.Try_Lock() == 1; }, 5000));
    mine.Unlock();
    ::close(pipefd[0]);
    ::close(pipefd[1]);
}

// Every name that was ever taken left its lock file behind (one per port-0
// server: 51 of 51 starts): the last Unlock removes it, and the file of a
// killed holder is removed by the sweep, while a held name's file stays and
// still excludes.
TEST(ProcessMutex, NoLockFileOutlivesItsHolder) {
    const auto base = UniqueName("files");
    const auto path = [](const std::u16string& n) { return CProcessMutex::LockFilePathOfName(n.c_str()).ToUtf8(); };
    const auto exists = [](const std::string& p) { return ::access(p.c_str(), F_OK) == 0; };
    const std::u16string released = base + u"_released", killed = base + u"_killed", held = base + u"_held";
    {
        CProcessMutex m;
        m.Set_Mutex_Name(released.c_str());
        ASSERT_EQ(m.Try_Lock(), 1);
        ASSERT_EQ(m.Try_Lock(), 1);
        m.Unlock();
        EXPECT_TRUE(exists(path(released))) << "still held once";
        m.Unlock();
        EXPECT_FALSE(exists(path(released)));
        // Taken again after the removal: a new file, and it excludes as before.
        ASSERT_EQ(m.Try_Lock(), 1);
        CProcessMutex other;
        other.Set_Mutex_Name(released.c_str());
        EXPECT_EQ(other.Try_Lock(), 0);
        m.Unlock();
        EXPECT_EQ(other.Try_Lock(), 1);
        other.Unlock();
        EXPECT_FALSE(exists(path(released)));
    }
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        CProcessMutex m;
        m.Set_Mutex_Name(killed.c_str());
        const char ok = m.Try_Lock() == 1 ? 'y' : 'n';
        (void)!::write(pipefd[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(pipefd[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    CProcessMutex live;
    live.Set_Mutex_Name(held.c_str());
    ASSERT_EQ(live.Try_Lock(), 1);
    EXPECT_EQ(CProcessMutex::RemoveLeftOverLockFiles(base.c_str()), 0) << "both holders live";
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(exists(path(killed))) << "a killed holder cannot remove its file";
    // The kernel drops the lock of a killed holder while it tears the process down.
    EXPECT_TRUE(WaitUntil([&] { return CProcessMutex::RemoveLeftOverLockFiles(base.c_str()) == 1; }, 5000));
    EXPECT_FALSE(exists(path(killed)));
    EXPECT_TRUE(exists(path(held)));
    CProcessMutex second;
    second.Set_Mutex_Name(held.c_str());
    EXPECT_EQ(second.Try_Lock(), 0) << "the sweep left the held name held";
    live.Unlock();
    EXPECT_FALSE(exists(path(held)));
}

// Without a session folder the lock files lie in the shared temporary
// folder's tree: another user who makes a mutex's lock file first and holds
// it must not keep this user's processes from the name.
TEST(ProcessMutex, AnotherUserCannotHoldTheNameBeforeUs) {
    ZR_SKIP_UNLESS_ROOT();
    const zrtest::SharedTmp shared;
    const auto name = UniqueName("other");
    const std::string path = Utf16ToUtf8(CProcessMutex::LockFilePathOfName(name.c_str()).GetString());
    const zrtest::OtherUserProcess other(zrtest::kOtherUid, [&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) ::flock(fd, LOCK_EX);  // kept until the process ends
        return true;
    });
    ASSERT_TRUE(other.Ready());
    CProcessMutex mutex;
    mutex.Set_Mutex_Name(name.c_str());
    EXPECT_EQ(mutex.Try_Lock(), 1) << path;
    if (mutex.Check_Lock() > 0) mutex.Unlock();
}

}  // namespace
