// Command-line execution: output capture, large output, time-out and quoting.
#include "basekit/system/cmdexecute.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "basekit/system/processtest_testhelper.h"
#include "basekit/system/processutil.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

std::string Utf8(const CMyStringW& s) { return Utf16ToUtf8(s.GetBuffer()); }

// True while a process of group pgid is alive (not a zombie).
bool GroupAlive(int pgid) {
    for (int pid : zrproc::ListProcessIds()) {
        zrproc::ProcStat stat;
        if (zrproc::ReadProcStat(pid, stat) && stat.pgrp == pgid && stat.state != 'Z') return true;
    }
    return false;
}

TEST(CmdLineExecute, CollectsStandardOutputAndError) {
    CCmdLineExecute run;
    struct Case {
        const char16_t* command;
        const char* expected;
    } cases[] = {
        {u"true", ""},
        {u"echo oops >&2", "oops\n"},
        {u"echo out; echo err >&2; exit 3", "out\nerr\n"},  // exit code not examined
        {u"printf 'ab\\000cd'", "ab"},                     // up to the first zero byte
        {u"printf '\\344\\270\\255'", "\xe4\xb8\xad"},     // UTF-8 -> UTF-16
    };
    for (const Case& c : cases) {
        CMyStringW output("previous");
        ASSERT_EQ(run.ExecuteCmdLine(c.command, output, 30000), 1) << Utf16ToUtf8(c.command);
        EXPECT_EQ(Utf8(output), c.expected) << Utf16ToUtf8(c.command);
    }
}

TEST(CmdLineExecute, LargeOutputDoesNotBlock) {
    CCmdLineExecute run;
    for (int bytes : {4095, 4096, 4097, 65536 + 1, 1 << 20}) {
        CMyStringW output;
        const std::u16string command =
            u"head -c " + Utf8ToUtf16(std::to_string(bytes)) + u" /dev/zero | tr '\\000' a";
        // A limit far above the run's real time: hitting it would mean the
        // pipe filled up and the command waited for a reader.
        ASSERT_EQ(run.ExecuteCmdLine(command.c_str(), output, 60000), 1) << bytes;
        ASSERT_EQ(output.GetLength(), bytes);
        EXPECT_EQ(output[0], u'a');
        EXPECT_EQ(output[bytes - 1], u'a');
    }
    CMyStringW output;
    ASSERT_EQ(run.ExecuteCmdLine(u"head -c 1048576 /dev/zero | tr '\\000' b", output, -1), 1);
    EXPECT_EQ(output.GetLength(), 1 << 20);
}

TEST(CmdLineExecute, TimeOutKillsTheWholeGroupAndKeepsTheOutput) {
    proctest::TempFolder dir;
    const std::string pidFile = dir.Path() + "/pid";
    CCmdLineExecute run;
    CMyStringW output("before");
    const std::u16string command =
        u"echo $$ > " + Utf8ToUtf16(pidFile) + u"; echo partial; sleep 30 & sleep 30; echo never";
    EXPECT_EQ(run.ExecuteCmdLine(command.c_str(), output, 300), 0);
    EXPECT_EQ(Utf8(output), "before");
    int pgid = 0;
    std::ifstream(pidFile) >> pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(proctest::WaitUntil([&] { return !GroupAlive(pgid); }, 5000));
    if (GroupAlive(pgid)) ::kill(-pgid, SIGKILL);
}

TEST(CmdLineExecute, BackgroundProgramsDoNotHoldTheRun) {
    proctest::TempFolder dir;
    const std::string pidFile = dir.Path() + "/pid";
    CCmdLineExecute run;
    CMyStringW output;
    const std::u16string command = u"echo $$ > " + Utf8ToUtf16(pidFile) + u"; sleep 20 & echo done";
    // The background sleep keeps the pipe open for 20 s; the run ends with
    // the interpreter all the same.
    EXPECT_EQ(run.ExecuteCmdLine(command.c_str(), output, 10000), 1);
    EXPECT_EQ(Utf8(output), "done\n");
    int pgid = 0;
    std::ifstream(pidFile) >> pgid;
    if (pgid > 0) ::kill(-pgid, SIGKILL);  // the sleep this test started
}

TEST(CmdLineExecute, QuotedNamesReachTheProgramUnchanged) {
    CCmdLineExecute run;
    const char16_t* names[] = {u"plain", u"with blank", u"it's", u"$(echo injected)", u"`x` \"y\" ; z & \\", u"", u"中文"};
    for (const char16_t* name : names) {
        CMyStringW output;
        CMyStringW command("printf %s ");
        command += CCmdLineExecute::QuoteArgument(name);
        ASSERT_EQ(run.ExecuteCmdLine(command, output, 30000), 1);
        EXPECT_EQ(std::u16string(output.GetBuffer()), std::u16string(name));
    }
}

}  // namespace
