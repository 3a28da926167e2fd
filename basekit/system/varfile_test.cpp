/*
 * Exercises the named-variable store through its public calls: setting and looking up in memory,
 * saving and loading through a file, and refusing bad files. The file tests point the store at a
 * TempDir first, so the ".dat" files stay out of the program's folder. Loading is checked from a
 * forked child with a fresh object, so the values can only have come from the disk.
 */
#include "basekit/system/varfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

using filetest::TempDir;

namespace {

// Waits at most about ten seconds for the child; -1 when it did not end.
int WaitChild(pid_t pid) {
    // 1000 turns of 10 ms give the ten seconds. WNOHANG makes waitpid return 0 while the child
    // still runs, so a hung child cannot block the test run.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        // An exit code is 0 to 255, so -2 (ended by a signal) and -1 (timed out) cannot be
        // mistaken for one.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been killed and reaped by now, so no zombie is left.
    return -1;
}

}  // namespace

TEST(VarFile, SaveReplaceLookUp) {
    CVarFileSave vars;
    vars.SaveStrVar("speed", CString(u"100"));
    EXPECT_EQ(vars.GetStrVar("speed"), CString(u"100"));
    vars.SaveStrVar("speed", CString(u"速度 200"));
    EXPECT_EQ(vars.GetStrVar("speed"), CString(u"速度 200"));
    vars.SaveStrVar("Speed", CString(u"other"));  // case counts
    EXPECT_EQ(vars.GetStrVar("speed"), CString(u"速度 200"));
    EXPECT_EQ(vars.CompareStrVarEqual("Speed", CString(u"other")), 1);
    EXPECT_EQ(vars.CompareStrVarEqual("Speed", CString(u"Other")), 0);

    // An empty value still counts as an existing variable, unlike a name that was not set.
    vars.SaveStrVar("empty", CString());
    EXPECT_EQ(vars.BeVarValidate("empty"), 1);
    EXPECT_EQ(vars.GetStrVar("empty"), CString(u""));

    CString value(u"untouched");
    EXPECT_EQ(vars.LoadStrVar("none", value), 0);
    EXPECT_EQ(value, CString(u"untouched"));
    EXPECT_EQ(vars.BeVarValidate("none"), 0);
    EXPECT_EQ(vars.LoadStrVar("speed", value), 1);
    EXPECT_EQ(value, CString(u"速度 200"));

    // A failed check gives the lock back: the object stays usable.
    EXPECT_THROW(vars.GetStrVar("none"), CMy_Assert_Exception);
    EXPECT_THROW(vars.CompareStrVarEqual("none", CString()), CMy_Assert_Exception);
    vars.SaveStrVar("after", CString(u"ok"));
    EXPECT_EQ(vars.GetStrVar("after"), CString(u"ok"));
}

TEST(VarFile, SavedInOneProcessLoadsInAnother) {
    TempDir dir;
    CVarFileSave vars;
    vars.SetFileFolder(CString(dir.path().c_str()));
    vars.SaveStrVar("axis", CString(u"X1"));
    vars.SaveStrVar("unit", CString(u"毫米"));
    ASSERT_EQ(vars.SaveFile(u"settings"), 1);
    EXPECT_TRUE(filetest::Exists(dir / "settings.dat"));
    EXPECT_FALSE(filetest::Exists(dir / "settings.dat.tmp"));

    // The child leaves through _exit, so the destructors and exit handlers it inherited from the
    // parent do not run a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        CVarFileSave other;
        other.SetFileFolder(CString(dir.path().c_str()));
        // The && order matters: GetStrVar requires an existing variable, so it is reached only
        // after the load returned 1.
        int ok = other.LoadFile(u"settings") == 1 && other.GetStrVar("axis") == CString(u"X1") &&
                 other.GetStrVar("unit") == CString(u"毫米");
        ::_exit(ok ? 0 : 1);
    }
    // A failed fork gives -1, and waitpid would return that same -1 without children, which
    // WaitChild would take for a clean exit with 0.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitChild(pid), 0);
}

TEST(VarFile, FailedLoadsKeepTheVariables) {
    TempDir dir;
    CVarFileSave vars;
    vars.SetFileFolder(CString(dir.path().c_str()));
    vars.SaveStrVar("keep", CString(u"1"));
    EXPECT_EQ(vars.LoadFile(u"missing"), 0);
    EXPECT_EQ(vars.GetStrVar("keep"), CString(u"1"));
    filetest::Write(dir / "garbage.dat", "not a store");
    EXPECT_EQ(vars.LoadFile(u"garbage"), 0);
    EXPECT_EQ(vars.GetStrVar("keep"), CString(u"1"));
    // A name that would leave the folder is refused.
    EXPECT_EQ(vars.SaveFile(u"../escape"), 0);
    EXPECT_FALSE(filetest::Exists(dir / "../escape.dat"));
    EXPECT_EQ(vars.LoadFile(u"sub/x"), 0);
}

// Every cut and every single-byte flip of a saved file is refused: the
// variables in memory and the file on the disk stay as they were.
TEST(VarFile, DamagedFilesAreRefusedWholly) {
    TempDir dir;
    CVarFileSave saver;
    saver.SetFileFolder(CString(dir.path().c_str()));
    saver.SaveStrVar("axis", CString(u"X1"));
    saver.SaveStrVar("unit", CString(u"毫米"));
    ASSERT_EQ(saver.SaveFile(u"good"), 1);
    const std::string good = filetest::Read(dir / "good.dat");
    // With an empty file both loops below would pass without trying a case.
    ASSERT_GT(good.size(), 20u);

    CVarFileSave vars;
    vars.SetFileFolder(CString(dir.path().c_str()));
    vars.SaveStrVar("keep", CString(u"1"));
    auto refused = [&](const std::string& bytes) {
        filetest::Write(dir / "bad.dat", bytes);
        const int got = vars.LoadFile(u"bad");
        // BeVarValidate comes first so that a lost variable gives false, not an exception from
        // GetStrVar. "axis" would show a partial load.
        return got == 0 && vars.BeVarValidate("keep") == 1 && vars.GetStrVar("keep") == CString(u"1") &&
               vars.BeVarValidate("axis") == 0 && filetest::Read(dir / "bad.dat") == bytes;
    };
    // Runs from the empty file to one byte short; the full length is left out because it must
    // load.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_TRUE(refused(good.substr(0, n))) << "cut to " << n;
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bytes = good;
        // The flipped bit moves with the position: byte 0 is XORed with 1, byte 9 with 2. The mask
        // is not zero, so the byte does change.
        bytes[i] = static_cast<char>(bytes[i] ^ (1 << (i % 8)));
        EXPECT_TRUE(refused(bytes)) << "flip at " << i;
    }
    // The undamaged bytes load into the same object, so the refusals above came from the damage.
    ASSERT_EQ(vars.LoadFile(u"good"), 1);
    EXPECT_EQ(vars.GetStrVar("unit"), CString(u"毫米"));
    EXPECT_EQ(vars.BeVarValidate("keep"), 0);  // a load replaces the variables
}
