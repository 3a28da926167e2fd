// The threads the library starts for its own work hold an alternate signal
// stack: one that runs its stack out ends in the crash report and dump of the
// fault. Without one the fault ended the process with neither.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "basekit/hashstore/hashopt.h"
#include "basekit/persist/runincopyinstance.h"
#include "basekit/system/processutil.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/ui/uiwindowtable.h"
#include "testsupport/scratchdir.h"
#include "testsupport/threadoverflow.h"

namespace {

// A save that takes its time: the saver's thread is there while it runs.
struct SlowSave : CRunInCopyInstanceNewThread_CallBack {
    int RunCallBack() override {
        ::sleep(20);
        return 0;
    }
};

// A program that runs until the test's child, which holds the other end of
// its pipe, has ended.
pid_t StartProgramThatOutlivesNothing() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[1]);
        char byte;
        while (::read(ends[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ends[0]);  // ends[1] stays open until the child ends
    return pid;
}

}  // namespace

TEST(OwnThreads, EachThreadThatRunsItsStackOutLeavesTheCrashRecord) {
    zrtest::ScratchDir runtime("zr_overflow_runtime");  // the window table's folder
    const std::string runtimeFolder = runtime.Path();
    const struct {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        {"hash store deleter",
         [] {
             CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(CHashOptWithFastDelete::GetNewHashOptObject());
             CHashOptWithFastDelete::WaitBackgroundIdle(5000);
         }},
        {"background saver",
         [] {
             static CRunInCopyInstanceNewThread<SlowSave> saver;
             SlowSave save;
             saver.Append_Job(save, 2);
         }},
        {"reaper of a started program", [] { zrproc::ReapInBackground(StartProgramThatOutlivesNothing()); }},
        {"window table",
         [&] {
             ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
             UiStartWindowTable();
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(MissingOverflowRecords(OverflowEachThreadStartedBy(c.start)), "") << c.what;
}
