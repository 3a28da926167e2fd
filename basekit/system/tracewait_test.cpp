// Traced waits.
#include "basekit/system/tracewait.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win/handle.h"

TEST(TracedWaits, OnlyTheDebugThreadIsTraced) {
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    My_Sleep(0);
    EXPECT_TRUE(TakeCapturedDebugOutput().empty());

    int self = static_cast<int>(GetCurrentThreadId());
    My_SetWaitEventDebugThreadID(self);
    My_Sleep(1);
    EXPECT_EQ(My_WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    std::thread other([] { My_Sleep(1); });
    other.join();
    My_SetWaitEventDebugThreadID(0);
    auto texts = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    std::u16string id = Utf8ToUtf16(std::to_string(self));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"My_Sleep: nThreadID:" + id + u"\n");
    EXPECT_EQ(texts[1], u"WaitForSingleObject: nThreadID:" + id + u"\n");
}

TEST(TracedWaits, Trace1FormatsOneValue) {
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    MY_TRACE1(u"axis %d", 3);
    MY_TRACE1("pos %.1f", 2.5);
    auto texts = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"axis 3");
    EXPECT_EQ(texts[1], u"pos 2.5");
}
