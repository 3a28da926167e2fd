// Register blocks of the engine, the instruction accounting and the engine's
// ids, on the scripted controller double (16 threads, 8096 local and 80960
// global registers).
#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineBookkeeping : public zrplus::EngineTest {
protected:
    // (start, size) of the blocks of a bank.
    std::vector<std::pair<int, int>> Blocks(int thread) {
        std::vector<std::pair<int, int>> r;
        const auto table = engine->ConfigForTest().cProp.gcRegBlocks;
        if (thread + 2 >= table.GetSize()) return r;
        for (int i = 0; i < table[thread + 2].GetSize(); ++i)
            r.push_back({table[thread + 2][i].m_nStart, table[thread + 2][i].m_nSize});
        return r;
    }
    // Overwrites a register as a program of the application would.
    void Poke(int thread, int reg, double v) { ctl.WriteControlerRegVal(thread, reg, reg, &v); }
};

using BlockList = std::vector<std::pair<int, int>>;

TEST_F(EngineBookkeeping, BlocksAreKeptPerBankWithTheirGuardsOnTheController) {
    Engine& e = Make();
    ctl.TakeServices();
    EXPECT_EQ(e.New_Reg(3, 4), 5001);  // 5000 ... 5005
    EXPECT_EQ(ctl.TakeServices(), (Lines{"WriteControlerRegVal(3,5000,5000)", "WriteControlerRegVal(3,5005,5005)"}));
    EXPECT_EQ(e.New_Reg(3, 4), 5007);
    // Each bank has its own list, the global registers (-1) and -2 included.
    EXPECT_EQ(e.New_Reg(-1, 2), 5001);
    EXPECT_EQ(e.New_Reg(-2, 1), 5001);
    EXPECT_EQ(e.New_Reg(0, 1), 5001);
    EXPECT_EQ(Blocks(3), (BlockList{{5000, 6}, {5006, 6}}));
    EXPECT_EQ(Blocks(-1), (BlockList{{5000, 4}}));
    EXPECT_EQ(Blocks(-2), (BlockList{{5000, 3}}));
    const auto table = e.ConfigForTest().cProp.gcRegBlocks;
    EXPECT_EQ(table.GetSize(), 3 + 3);
    EXPECT_EQ(ctl.Reg(3, 5000), table[5][0].m_fFirstGuard);
    EXPECT_EQ(ctl.Reg(3, 5005), table[5][0].m_fLastGuard);
    EXPECT_NE(table[5][0].m_fFirstGuard, table[5][0].m_fLastGuard);

    // The freed first block is not reused while others remain.
    ctl.TakeServices();
    e.Delete_Reg(3, 5001);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"ReadControlerRegVal(3,5000,5000)", "ReadControlerRegVal(3,5005,5005)"}));
    EXPECT_EQ(e.New_Reg(3, 4), 5013);
    e.Delete_Reg(3, 5007);
    e.Delete_Reg(3, 5013);
    EXPECT_EQ(e.New_Reg(3, 4), 5001);  // an empty list starts at 5000 again
}

TEST_F(EngineBookkeeping, MisuseIsRefusedAndNothingChanges) {
    Engine& e = Make();
    const int a = e.New_Reg(2, 3);  // 5000 ... 5004
    const BlockList before = Blocks(2);
    ctl.TakeServices();
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"count 0 (would hand out the high guard)", [&] { e.New_Reg(2, 0); }},
        {"negative count", [&] { e.New_Reg(2, -1); }},
        {"bank below -2", [&] { e.New_Reg(-3, 1); }},
        {"thread beyond the controller", [&] { e.New_Reg(16, 1); }},
        {"a block reaching the program stack at 6020", [&] { e.New_Reg(2, 1020); }},
        {"free with the start register", [&] { e.Delete_Reg(2, a - 1); }},
        {"free in a bank never used", [&] { e.Delete_Reg(7, 5001); }},
        {"free of a bank below -2", [&] { e.Delete_Reg(-3, 5001); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Reports(c.call)) << c.what;
        EXPECT_EQ(Blocks(2), before) << c.what;
    }
    EXPECT_EQ(ctl.ServiceCount("WriteControlerRegVal"), 0);
    EXPECT_EQ(e.ConfigForTest().cProp.gcRegBlocks.GetSize(), 2 + 3);  // no row grown by a refusal
    // The largest block below the stack still fits: 5005 ... 6019.
    EXPECT_EQ(e.New_Reg(2, 1013), 5006);
}

TEST_F(EngineBookkeeping, AnOverwrittenGuardIsReportedAndTheBlockKept) {
    Engine& e = Make();
    const int a = e.New_Reg(4, 3);  // guards 5000 and 5004
    const int b = e.New_Reg(4, 2);
    Poke(4, a + 3, 7.0);  // one past the block's three registers
    EXPECT_TRUE(Reports([&] { e.Delete_Reg(4, a); }));
    EXPECT_EQ(Blocks(4), (BlockList{{5000, 5}, {5005, 4}}));
    Poke(4, b - 1, 0.5);  // the second block's low guard, right after the first block
    EXPECT_TRUE(Reports([&] { e.Delete_Reg(4, b); }));
    EXPECT_EQ(Blocks(4).size(), 2u);
}

TEST_F(EngineBookkeeping, ScanThreadBlocksPassTheSingleRegistersInUse) {
    Engine& e = Make();
    // Singles of the scan thread (15) up to 5003, as a busy engine holds them.
    int last = -1;
    while (last < 5003) last = e.New_Reg();
    EXPECT_EQ(e.New_Reg(15, 2), 5005);  // 5004 ... 5007, past the singles
    EXPECT_EQ(Blocks(15), (BlockList{{5004, 4}}));
    // Another thread's bank is not the singles' bank.
    EXPECT_EQ(e.New_Reg(14, 2), 5001);
    // And the singles pass the block.
    EXPECT_EQ(e.New_Reg(), 5008);
}

TEST_F(EngineBookkeeping, InstructionsAreBookedPerThreadAndNoCountIsLost) {
    Engine& e = Make();
    e.Sign_Thread_Ins(3, 7);
    e.Sign_Thread_Ins(3, 5);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(3), 12);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(4), 0);
    EXPECT_EQ(e.RuntimeForTest().gnPending[3], 12);
    for (int t : {-1, 16}) {
        EXPECT_TRUE(Reports([&] { e.Sign_Thread_Ins(t, 1); })) << t;
        EXPECT_TRUE(Reports([&] { e.Get_Thread_Ins_AllCount(t); })) << t;
    }

    // Two bookers and free-thread takes at once: a take writes the same
    // estimates (every thread below the scan thread taken once).
    constexpr int kEach = 100000;
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) e.Sign_Thread_Ins(0, 1);
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) e.Sign_Thread_Ins(1, 1);
    });
    std::thread take([&] {
        for (int i = 0; i < 15; ++i) e.Get_Free_Thread(1);
    });
    a.join();
    b.join();
    take.join();
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(0), kEach);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(1), kEach);
    const auto pending = e.RuntimeForTest().gnPending;
    // A take marks a free thread 1; the bookings come on top.
    EXPECT_GE(pending[0], kEach);
    EXPECT_LE(pending[0], kEach + 1);
    EXPECT_GE(pending[1], kEach);
    EXPECT_LE(pending[1], kEach + 1);
}

TEST_F(EngineBookkeeping, StreamsAndObjectsGetIdsOfTheirOwn) {
    Engine& e = Make();
    const auto first = e.Get_DataIn_Config(20, 1);
    EXPECT_EQ(first.nID, 1000);
    EXPECT_EQ(first.nKey, 20 * 256 + 1);
    EXPECT_EQ(first.nReg, -1);
    EXPECT_EQ(e.Get_DataIn_Config(20, 1).nID, 1000);  // the same stream again
    EXPECT_EQ(e.Get_DataIn_Config(3, 0).nID, 1001);
    EXPECT_TRUE(Reports([&] { e.Get_DataIn_Config(3, 256); }));  // would be another device's stream
    EXPECT_TRUE(Reports([&] { e.Get_DataIn_Config(-1, 0); }));

    EXPECT_EQ(e.New_Object_ID(), 0);
    EXPECT_EQ(e.New_Object_ID(), 1);

    // Output data: no id without creation, and nothing changes.
    EXPECT_EQ(e.Get_Output_Data_ID(20, 1, 0, 3), -1);
    EXPECT_EQ(e.ConfigForTest().gnOutputDataID.GetSize(), 0);
    ctl.TakeServices();
    EXPECT_EQ(e.Get_Output_Data_ID(20, 2, 1, -1), 1000);  // a negative data type maps nothing
    EXPECT_EQ(e.Get_Output_Data_ID(20, 2, 0, 3), 1000);
    EXPECT_EQ(e.Get_Output_Data_ID(20, 2, 1, 3), 1000);  // existing: not mapped again
    EXPECT_EQ(e.Get_Output_Data_ID(20, 1, 0, 3), -1);
    EXPECT_EQ(e.RuntimeForTest().nNextOutputDataID, 1001);
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(ctl.Lines(t).empty()) << t;
}

// The controller's CAN ids end at 255: a larger one made the stream table
// hundreds of millions of records long, and one past INT_MAX / 256 a negative
// key (an index before the table).
TEST_F(EngineBookkeeping, ACanIdPastTheBusIsRefusedWithoutGrowingTheStreamTables) {
    Engine& e = Make();
    for (int can : {256, 1 << 22, std::numeric_limits<int>::max() / 256 + 1, std::numeric_limits<int>::max()}) {
        EXPECT_TRUE(Reports([&] { e.Get_DataIn_Config(can, 0); })) << can;
        EXPECT_TRUE(Reports([&] { e.Get_Output_Data_ID(can, 0, 1, 3); })) << can;
    }
    EXPECT_EQ(e.ConfigForTest().gcDataIn.GetSize(), 0);
    EXPECT_EQ(e.ConfigForTest().gnOutputDataID.GetSize(), 0);
    EXPECT_EQ(e.Get_DataIn_Config(255, 255).nKey, 255 * 256 + 255);  // the last device's last stream
}

TEST_F(EngineBookkeeping, ANewOutputIdIsMappedOnceOnAFreeThread) {
    Engine& e = Make();
    EXPECT_EQ(e.Get_Output_Data_ID(20, 1, 1, 3), 1000);
    const int t = 14;  // the highest thread below the scan thread
    const Lines lines = ctl.TakeLines(t);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SET_OUTPUT_DATA_MAP(14,20,1,3,1000)");
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(t), 1);
    EXPECT_EQ(e.Get_Output_Data_ID(20, 1, 1, 3), 1000);
    for (int th = 0; th < 16; ++th) EXPECT_TRUE(ctl.Lines(th).empty()) << th;
}

}  // namespace
