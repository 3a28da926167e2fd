// The threads the client starts inside an application (the link monitor, the
// error watcher, the stream workers) hold an alternate signal stack: one that
// runs its stack out ends in the crash report and dump of the fault, not in
// a death without either.
#include <gtest/gtest.h>

#include <functional>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/streaminterpolation.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/threads/threadtest_testhelper.h"

TEST(ClientOwnThreads, EachThreadThatRunsItsStackOutLeavesTheCrashRecord) {
    const struct {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        // The fake server's link and the client's link run on the thread
        // base; the client's own threads are the monitor and the watcher.
        {"connected client",
         [] {
             static auto* server = new CFakePulseHost;
             static auto* client = new CVovoziVuzodoverClient_Tcp;
             if (FakeConnect(*client, *server) != 1) ::_exit(5);
         }},
        {"stream workers",
         [] {
             static auto* stream = new CStreamInterpolationProcess;
             stream->AddLineStart(0);
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(MissingOverflowRecords(OverflowEachThreadStartedBy(c.start)), "") << c.what;
}
