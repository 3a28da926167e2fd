// The program-structure exports on the in-process machine: branches and
// loops as they run on a controller thread, slot reuse (also from several
// application threads at once) and the refusals, which emit nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;

// Each test appends a program to a controller thread through the exports and then steps the
// machine, usually with WaitIdle. Because nothing runs in between, a difference in the buffered
// count shows exactly whether a call emitted an instruction.
class StructureExports : public ProgramExportsOnMachine {
protected:
    // What the thread holds and has not run: nothing runs between steps.
    int Buffered(int t) {
        // Both start at -1, so a call that writes nothing cannot pass for an empty buffer. The
        // check below is an EXPECT because ASSERT macros do not compile in a function that returns
        // a value.
        int buffered = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(t, buffered, finished), 1);
        return buffered;
    }
    static constexpr int kThread = 3;
};

TEST_F(StructureExports, ExactlyOneBranchOfAnIfChainRuns) {
    struct Row {
        double r100, r101;
        int marker;  // the one of 201 ... 204 set
    };
    // Row {1, 7} satisfies the first and the third condition and must still set only 201, so the
    // order of the chain counts. {3, 7} reaches the test of register 101, while {3, 0} and {-1, 0}
    // fail all three conditions and end in ELSE.
    const Row rows[] = {{1, 0, 201}, {1, 7, 201}, {2, 7, 202}, {3, 7, 203}, {3, 0, 204}, {-1, 0, 204}};
    const int t = kThread;
    for (const Row& row : rows) {
        object->USE_LOCAL_REG(t);
        // The markers are cleared for each row; otherwise the 1 left by the previous row would
        // look like a second branch having run.
        for (int m = 201; m <= 204; ++m) object->SET_REG_VAL(t, m, 0);
        object->SET_REG_VAL(t, 100, row.r100);
        object->SET_REG_VAL(t, 101, row.r101);
        // The C++ code passes through all four branches and emits each of them. Which one takes
        // effect is decided on the controller when the program runs, so the id only ties the later
        // calls to this chain.
        const int id = Controller_IF_EQUAL(t, 100, 1);
        object->SET_REG_VAL(t, 201, 1);
        Controller_ELSE_IF_EQUAL(id, 100, 2);
        object->SET_REG_VAL(t, 202, 1);
        Controller_ELSE_IF_NOT_EQUAL(id, 101, 0);
        object->SET_REG_VAL(t, 203, 1);
        Controller_ELSE(id);
        object->SET_REG_VAL(t, 204, 1);
        Controller_END_IF(id);
        // The registers hold the outcome only once the thread has run its program, so a failed
        // wait ends the test instead of comparing stale values.
        ASSERT_TRUE(WaitIdle(t));
        for (int m = 201; m <= 204; ++m)
            EXPECT_EQ(Reg(t, m), m == row.marker ? 1.0 : 0.0) << "r100 " << row.r100 << ", r101 " << row.r101 << ", marker " << m;
    }
    // The inverted opening.
    for (double v : {1.0, 2.0}) {
        // With v = 1 the opening condition is false and ELSE sets 204; with v = 2 the block itself
        // sets 201.
        object->USE_LOCAL_REG(t);
        object->SET_REG_VAL(t, 100, v);
        object->SET_REG_VAL(t, 201, 0);
        object->SET_REG_VAL(t, 204, 0);
        const int id = Controller_IF_NOT_EQUAL(t, 100, 1);
        object->SET_REG_VAL(t, 201, 1);
        Controller_ELSE(id);
        object->SET_REG_VAL(t, 204, 1);
        Controller_END_IF(id);
        ASSERT_TRUE(WaitIdle(t));
        EXPECT_EQ(Reg(t, 201), v != 1.0 ? 1.0 : 0.0) << v;
        EXPECT_EQ(Reg(t, 204), v == 1.0 ? 1.0 : 0.0) << v;
    }
}

TEST_F(StructureExports, ALoopWithContinueAndBreakCountsToItsBoundAndNestedIdsAreTheFirstFreeSlots) {
    const int t = kThread;
    object->USE_LOCAL_REG(t);
    object->SET_REG_VAL(t, 110, 0);
    object->SET_REG_VAL(t, 111, 0);
    // The loop has no condition of its own, so the BREAK below is its only way out.
    const int loop = Controller_WHILE(t);
    EXPECT_EQ(loop, 0);
    object->ADD_R_C(t, 110, 110, 1);
    // Register 112 becomes 1 in the pass where 110 reaches 10. The comparison follows the
    // increment, so 110 ends at exactly 10.
    object->CMPHE_R_C(t, 110, 112, 10);
    const int done = Controller_IF_EQUAL(t, 112, 1);
    EXPECT_EQ(done, 1);
    // BREAK takes the loop's id although the IF block is the innermost open one; the block still
    // needs its own END_IF afterwards.
    Controller_BREAK(loop);
    Controller_END_IF(done);
    const int skip = Controller_IF_EQUAL(t, 110, 5);
    EXPECT_EQ(skip, 1) << "a freed id is handed out again";
    Controller_CONTINUE(loop);
    Controller_END_IF(skip);
    // Reached only by passes that neither break nor continue: pass 5 jumps past it and pass 10 has
    // already left the loop, which leaves 9 - 1 = 8 counts.
    object->ADD_R_C(t, 111, 111, 1);
    Controller_END_WHILE(loop);
    EXPECT_EQ(Controller_IF_EQUAL(t, 110, 0), 0) << "all freed: the first slot again";
    Controller_END_IF(0);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 110), 10.0);
    EXPECT_EQ(Reg(t, 111), 8.0) << "passes 1 ... 9 counted, 5 skipped by CONTINUE";
}

// Four application threads build loops on four controller threads at once:
// no two open blocks share an id, and every program counts as it should.
TEST_F(StructureExports, FourApplicationThreadsBuildBlocksAtOnce) {
    constexpr int kWorkers = 4, kRounds = 25;
    std::mutex lock;
    std::set<int> open;
    std::vector<std::string> faults;
    // Called after an export has returned an id, while closing runs before the END call that frees
    // it. In the reverse order another worker could receive the freed id before it was erased
    // here, and a correct reuse would be recorded as a fault.
    auto opened = [&](int id) {
        std::lock_guard<std::mutex> g(lock);
        if (!open.insert(id).second) faults.push_back("id " + std::to_string(id) + " handed out twice");
    };
    auto closing = [&](int id) {
        std::lock_guard<std::mutex> g(lock);
        open.erase(id);
    };
    auto worker = [&](int w) {
        const int t = w;
        const double bound = 3 + w;
        // An exception that escapes a thread function terminates the process, so the report is
        // caught and kept as a fault for the main thread.
        try {
            object->USE_LOCAL_REG(t);
            // The total is cleared once and 110 in every round. Each finished loop leaves 110 at
            // the bound, which is added to 111, so worker 0 ends at 25 * 3 = 75 and worker 3 at 25
            // * 6 = 150.
            object->SET_REG_VAL(t, 111, 0);
            for (int r = 0; r < kRounds; ++r) {
                object->SET_REG_VAL(t, 110, 0);
                const int loop = Controller_WHILE(t);
                opened(loop);
                object->ADD_R_C(t, 110, 110, 1);
                object->CMPHE_R_C(t, 110, 112, bound);
                const int done = Controller_IF_EQUAL(t, 112, 1);
                opened(done);
                Controller_BREAK(loop);
                closing(done);
                Controller_END_IF(done);
                closing(loop);
                Controller_END_WHILE(loop);
                object->ADD_R_R(t, 111, 110, 111);
            }
        } catch (const CMy_Assert_Exception&) {
            std::lock_guard<std::mutex> g(lock);
            faults.push_back("worker " + std::to_string(w) + " got the report");
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) threads.emplace_back(worker, w);
    for (std::thread& th : threads) th.join();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(faults.empty()) << faults.front();
    // A worker has at most two blocks open, its loop and the IF inside it. With reuse, four
    // workers therefore need no more than 8 slots, however many rounds they build.
    EXPECT_LE(engine->JmpSlotCountForTest(), 2 * kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_TRUE(WaitIdle(w, 2000));
        EXPECT_EQ(Reg(w, 111), kRounds * (3.0 + w)) << "thread " << w;
    }
}

TEST_F(StructureExports, MisuseRaisesTheReportAndEmitsNothing) {
    const int t = kThread;
    const int loop = Controller_WHILE(t);
    const int block = Controller_IF_EQUAL(t, 100, 1);
    // ELSE is used up here on purpose, so that the cases below can try a second ELSE and an ELSE
    // IF after it.
    Controller_ELSE(block);
    const int held = Buffered(t);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"ELSE on a loop", [&] { Controller_ELSE(loop); }},
        {"ELSE IF on a loop", [&] { Controller_ELSE_IF_EQUAL(loop, 100, 1); }},
        {"END_IF on a loop", [&] { Controller_END_IF(loop); }},
        {"BREAK on an IF block", [&] { Controller_BREAK(block); }},
        {"CONTINUE on an IF block", [&] { Controller_CONTINUE(block); }},
        {"a second ELSE", [&] { Controller_ELSE(block); }},
        {"ELSE IF after ELSE", [&] { Controller_ELSE_IF_NOT_EQUAL(block, 100, 1); }},
        {"END_WHILE on an IF block", [&] { Controller_END_WHILE(block); }},
        {"an id outside the table", [&] { Controller_ELSE(57); }},
        {"a negative id", [&] { Controller_BREAK(-1); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RaisesReport(c.call)) << c.what;
        // The count must match after every refusal, so the id is checked before the first
        // instruction goes out.
        EXPECT_EQ(Buffered(t), held) << c.what << " emitted";
    }
    // The refused calls must leave both blocks open and usable: these regular closings would raise
    // the report otherwise.
    Controller_END_IF(block);
    Controller_BREAK(loop);
    Controller_END_WHILE(loop);

    // A freed id: the report names the export and the id.
    const int after = Buffered(t);
    struct Freed {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Freed> freed = {
        {"Controller_ELSE_IF_EQUAL", [&] { Controller_ELSE_IF_EQUAL(block, 100, 1); }},
        {"Controller_ELSE_IF_NOT_EQUAL", [&] { Controller_ELSE_IF_NOT_EQUAL(block, 100, 1); }},
        {"Controller_ELSE", [&] { Controller_ELSE(block); }},
        {"Controller_END_IF", [&] { Controller_END_IF(block); }},
        {"Controller_CONTINUE", [&] { Controller_CONTINUE(loop); }},
        {"Controller_BREAK", [&] { Controller_BREAK(loop); }},
        {"Controller_END_WHILE", [&] { Controller_END_WHILE(loop); }},
    };
    for (const Freed& f : freed) {
        EXPECT_TRUE(RaisesReport(f.call)) << f.name;
        // The IF exports and ELSE act on the block, the others on the loop. ELSE is compared by
        // its full name because it does not contain "IF".
        const int id = std::string(f.name).find("IF") != std::string::npos || std::string(f.name) == "Controller_ELSE"
                           ? block
                           : loop;
        // The two digits suffice because the loop took slot 0 and the block slot 1. Widening the
        // name character by character works because it is plain ASCII.
        const std::u16string expected = u"ZR_Controler_Extend::" + std::u16string(f.name, f.name + std::strlen(f.name)) +
                                        u"(nJmpID) == " + (id == 0 ? u"0" : u"1") + u" 没有打开的程序结构 .";
        EXPECT_NE(LastReport().find(expected), std::u16string::npos) << f.name;
        EXPECT_EQ(Buffered(t), after) << f.name << " emitted";
    }
    // Each report leaves its export by an exception, so a scope that was not unwound would still
    // be counted here.
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(StructureExports, DeletingTheEngineWithABlockOpenReportsOnceAndGoesOn) {
    const int t = kThread;
    EXPECT_EQ(Controller_WHILE(t), 0);
    EXPECT_EQ(Controller_IF_EQUAL(t, 100, 1), 1);
    // Emptied so that the text found below comes from the stop and not from an earlier report.
    CVCDumpMessage::m_cErrorMsg.Empty();
    Stop_Buffer_Sync();  // returns: the process goes on
    EXPECT_NE(LastReport().find(u"2 program structures left open"), std::u16string::npos);
    // The next engine starts with an empty table.
    EXPECT_EQ(Controller_WHILE(t), 0);
    Controller_BREAK(0);
    Controller_END_WHILE(0);
    // The fixture's pointer still refers to the engine that was stopped, so it is fetched again
    // before use.
    engine = g_pZRExtendEngine.load();
    // The count covers slots, not open blocks: the loop is already closed and its slot still
    // counts.
    EXPECT_EQ(engine->JmpSlotCountForTest(), 1);
}

}  // namespace
}  // namespace zrplus
