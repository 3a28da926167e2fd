// The per-thread run figures on the engine's stepped harness, where every
// period's run time is what the test's clock advanced during it.
#include "pulsehost/host/app/runstatistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win/cstring.h"
#include "platform/win/wprintf.h"
#include "protocol/record/insblocks.h"
#include "pulsehost/engine/testing/enginetestharness.h"
#include "pulsehost/host/app/statustext.h"

namespace {

class RunStatistics : public ::testing::Test {
protected:
    void Start(int nThreads) {
        CEngineHarness::Options options;
        options.nThreads = nThreads;
        h = std::make_unique<CEngineHarness>(options);
        h->onWaitFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override {
        // The threads still run while the harness ends: the hook goes first.
        if (h) h->Server().onExecuteEnd = nullptr;
        h.reset();
    }
    void Add(int thread, int op) { h->Server().AppendMotionCode(thread, MakeEngineRecord(op, nullptr, 0)); }
    // Waits (blocks) until local register 0 is 1: runs again every period.
    void AddWait(int thread) {
        Add(thread, OP_USE_LOCAL_REG);
        INS_TILLREG_Block wait{};
        wait.nCheckRegID = 0;
        wait.fTargetVal = 1.0;
        h->Server().AppendMotionCode(thread, MakeEngineRecord(OP_TILLREG, wait));
    }
    std::unique_ptr<CEngineHarness> h;
};

std::string Utf8(const std::u16string& s) { return CString(s.c_str()).ToUtf8(); }

}  // namespace

// Thread 0 has the longest finished run (one 41 ms period, then 1 ms
// periods); thread 1 runs 8 ms every period. The report ranks by the average
// over the last 10 periods, so thread 1 comes first, and thread 0's long
// period has left its average.
TEST_F(RunStatistics, ShortageReportRanksThreadsByAverageRunTime) {
    Start(3);
    CEngineTestClock& clock = h->Clock();
    h->Server().onExecuteEnd = [&clock](int thread, __int64, CMotionCodeStruct* ins, int) {
        if (ins->m_nInsType == OP_NOP && thread == 0) clock.AdvanceMs(40);
        if (ins->m_nInsType == OP_TILLREG) clock.AdvanceMs(thread == 0 ? 1 : 8);
    };
    Add(0, OP_NOP);
    AddWait(0);
    AddWait(1);
    for (int i = 0; i < 7; ++i) Add(2, OP_NOP);
    ASSERT_TRUE(h->Step(20));
    ASSERT_FALSE(h->Server().HasError());

    const std::string text = Utf8(ResourceShortageText(h->Server(), 2.0));
    const std::string head =
        "控制器运行资源不足，其中一个或多个线程占用了较多的计算时间，导致无法在一个周期内运行完成，当前计算周期时间为 2.000000 "
        "ms(所有线程需要在这个时间内完成计算），请检查耗时的线程，并对线程进行简化，以减少运行时间，当前运行时间最长的线程为:\n";
    EXPECT_EQ(text, head +
                        "控制器0 , 线程 1 , 平均运行时间: 8.000000 ms , 平均每周期指令数目: 1\n"
                        "控制器0 , 线程 0 , 平均运行时间: 1.000000 ms , 平均每周期指令数目: 1\n"
                        "控制器0 , 线程 2 , 平均运行时间: 0.000000 ms , 平均每周期指令数目: 0\n");

    // The status items from the same threads: the peak run is thread 0's
    // 40 ms up to its NOP (1 record), the peak pool thread 2's 6 records
    // waiting behind its first, and only thread 2's FIFO grew (while the
    // clock stood: 0 ms).
    CPulseHostStatusFigures f;
    CollectThreadRunFigures(h->Server(), f);
    EXPECT_EQ(f.fPeakRunMs, 40.0);
    EXPECT_EQ(f.nPeakRunIns, 1);
    EXPECT_EQ(f.nPeakRunThread, 0);
    EXPECT_EQ(f.nPeakPool, 6);
    EXPECT_EQ(f.nPeakPoolThread, 2);
    EXPECT_EQ(f.nFifoGrowThread, 2);
    EXPECT_GT(f.nFifoGrowSize, 4);
    EXPECT_EQ(f.fFifoGrowMs, 0.0);
    EXPECT_EQ(f.nMaxAvgIns, 1);
    EXPECT_EQ(f.nMaxAvgInsThread, 0);
    const std::string status = GenPulseHostStatusText(f);
    EXPECT_NE(status.find("峰值指令池指令数目:6(线程:2), "), std::string::npos) << status;
    EXPECT_NE(status.find("峰值线程指令运行时间:40.000000ms(指令数目1,线程:0), "), std::string::npos);
    EXPECT_NE(status.find("最近10周期最大平均指令运行数目:1(线程:0), "), std::string::npos);
    EXPECT_NE(status.find(AFormat("指令Fifo扩展最大时间,扩展到%d条:0.000000ms(线程2),", f.nFifoGrowSize)),
              std::string::npos);
}

// Nothing run yet: every thread item is 0 (not the threads' -1 "none yet");
// with 12 threads the report lists 10.
TEST_F(RunStatistics, UnmeasuredItemsAreZeroAndTheReportStopsAtTen) {
    Start(12);
    CPulseHostStatusFigures f;
    f.nPeakPool = f.nPeakRunIns = f.nFifoGrowSize = 9;  // overwritten
    CollectThreadRunFigures(h->Server(), f);
    EXPECT_EQ(f.fFifoGrowMs, 0.0);
    EXPECT_EQ(f.nFifoGrowSize, 0);
    EXPECT_EQ(f.fPeakRunMs, 0.0);
    EXPECT_EQ(f.nPeakRunIns, 0);
    EXPECT_EQ(f.nPeakPool, 0);
    const std::string text = Utf8(ResourceShortageText(h->Server(), 0.5));
    EXPECT_NE(text.find("当前计算周期时间为 0.500000 ms"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text.find("控制器0 , 线程 "); at != std::string::npos; at = text.find("控制器0 , 线程 ", at + 1)) ++lines;
    EXPECT_EQ(lines, 10u);
    EXPECT_NE(text.find("线程 9 , "), std::string::npos);
    EXPECT_EQ(text.find("线程 10 , "), std::string::npos);
}
