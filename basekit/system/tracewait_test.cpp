// Traced waits.
#include "basekit/system/tracewait.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/system/msgfilelog_bg.h"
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

TEST(SingleThreadCheck, SecondEntryOfTheSameObjectReports) {
    int threadID = -1;
    void* owner = nullptr;
    int a = 0, b = 0;
    Check_Single_Thread_Run(threadID, owner, "section", &a);
    EXPECT_EQ(threadID, static_cast<int>(GetCurrentThreadId()));
    EXPECT_EQ(owner, &a);
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    EXPECT_THROW(Check_Single_Thread_Run(threadID, owner, "section", &a), CMy_Assert_Exception);
    auto texts = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    std::u16string self = Utf8ToUtf16(std::to_string(GetCurrentThreadId()));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind(u"已经有线程ID为" + self + u" 的线程运行名字为 section 的代码段 , 当前运行线程ID为 " + self +
                                 u" , this  : 0x",
                             0),
              0u)
        << Utf16ToUtf8(texts[0]);
    EXPECT_EQ(texts[0].size(), texts[0].find(u"0x") + 2 + 16 + 1);  // 16 hex digits and the line feed
    Check_Single_Thread_Run(threadID, owner, "section", &b);  // another object takes over
    EXPECT_EQ(owner, &b);
}

// The stopwatches and the timing log are process-wide: each run of the test
// takes two stopwatches no run took before, and reads the log from where the
// previous run left it (the first logging call of the process empties it).
TEST(Stopwatches, ReadingsAndTheTimingLog) {
    static int runs = 0;
    const int watch = 7 + 2 * runs, fresh = watch + 1;
    std::string path = GlobalTimeStaticLogPath().ToUtf8();
    auto read = [&path] {
        CMsgFileLogWithBackGroundWriteFile::FlushAll();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const size_t from = runs++ == 0 ? 0 : read().size();
    EXPECT_EQ(GlobalGetIntervalTimeOrTraceToFile(watch, 1, u"t"), 0.0);
    Sleep(5);
    double later = GlobalGetIntervalTimeOrTraceToFile(watch, 0, u"later");
    EXPECT_GE(later, 4.0);
    // A new stopwatch is measured from its creation inside the call: its
    // reading lies within the call (plus the counter's 100 ns step).
    const auto before = std::chrono::steady_clock::now();
    const double fromCreation = GlobalGetIntervalTimeOrTraceToFile(fresh, 0, nullptr);
    const double call = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(fromCreation, 0.0);
    EXPECT_LE(fromCreation, call + 0.001);
    const std::string log = read();
    ASSERT_GE(log.size(), from + 5) << log;
    const std::string head = "t : 0.000000 ms\r\nlater : ";
    EXPECT_EQ(log.compare(from, head.size(), head), 0) << log.substr(from);
    EXPECT_EQ(log.substr(log.size() - 5), " ms\r\n");
}
