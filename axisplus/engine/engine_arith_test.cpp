// The booked register arithmetic on the scripted controller double: what is
// emitted and what the thread's instruction count books.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

using zrplus::Reports;

namespace {

class EngineArith : public zrplus::EngineTest {};

TEST_F(EngineArith, EachOperationBooksTheInstructionsItEmitted) {
    Engine& e = Make();
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // All cases work on thread 2 of one engine, so the counts keep growing from case to case and
    // only differences can be compared.
    const Case cases[] = {
        {"MOD_R_R", [&] { e.MOD_R_R(2, 10, 11, 12); }},
        {"MIN_R_C", [&] { e.MIN_R_C(2, 10, 12, 1.5); }},
        {"MIN_R_R", [&] { e.MIN_R_R(2, 10, 11, 12); }},
        {"MAX_R_C", [&] { e.MAX_R_C(2, 10, 12, -1.5); }},
        {"MAX_R_R", [&] { e.MAX_R_R(2, 10, 11, 12); }},
        {"LERP_R_R", [&] { e.LERP_R_R(2, 10, 11, 13, 12); }},
        {"CAL_RING_RANGE_R", [&] { e.CAL_RING_RANGE_R(2, 10, 11, 13, 12, 14, 15); }},
    };
    for (const Case& c : cases) {
        // Drops the lines still held for the thread, so that the size taken after the call counts
        // this operation alone.
        ctl.TakeLines(2);
        const int before = e.Get_Thread_Ins_AllCount(2);
        const int pendingBefore = e.RuntimeForTest().gnPending[2];
        c.call();
        const int emitted = static_cast<int>(ctl.TakeLines(2).size());
        // Without this check an operation that emits nothing and books nothing would pass the two
        // comparisons below.
        EXPECT_GT(emitted, 0) << c.what;
        EXPECT_EQ(e.Get_Thread_Ins_AllCount(2) - before, emitted) << c.what;
        // The pending count must grow by the same amount as the total.
        EXPECT_EQ(e.RuntimeForTest().gnPending[2] - pendingBefore, emitted) << c.what;
    }
    // Bookings are kept per thread: the work on thread 2 leaves thread 3 at zero.
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(3), 0);
}

TEST_F(EngineArith, TheRingRangeIsComputedInOrderAndRefusesOverlaps) {
    Engine& e = Make();
    ctl.TakeLines(1);
    e.CAL_RING_RANGE_R(1, 10, 11, 13, 12, 14, 15);
    const std::vector<std::string> lines = ctl.TakeLines(1);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "SUB_R_R(1,10,11,14)");  // t1 := x - lo
    EXPECT_EQ(lines[1], "SUB_R_R(1,13,11,15)");  // t2 := hi - lo
    EXPECT_EQ(lines[6], "ADD_R_R(1,12,11,12)");  // dst := (t1 mod t2) + lo
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(1), 7);

    struct Case {
        int x, lo, hi, dst, t1, t2;
    };
    // Each row starts from the valid set 10, 11, 13, 12, 14, 15 and changes one register so that
    // it collides with another.
    const Case overlapping[] = {
        {10, 11, 13, 10, 14, 15},  // dst = x
        {10, 11, 13, 13, 14, 15},  // dst = hi
        {10, 11, 13, 12, 11, 15},  // t1 = lo
        {10, 11, 13, 12, 12, 15},  // t1 = dst
        {10, 11, 13, 12, 14, 14},  // t2 = t1
        {10, 11, 13, 12, 14, 10},  // t2 = x
    };
    for (const Case& c : overlapping) {
        EXPECT_TRUE(Reports([&] { e.CAL_RING_RANGE_R(1, c.x, c.lo, c.hi, c.dst, c.t1, c.t2); })) << c.dst;
        // The refusal comes before the first subtraction, so no half of the sequence reaches the
        // thread.
        EXPECT_TRUE(ctl.TakeLines(1).empty());
    }
    // Still the seven of the one valid call: the refused ones booked nothing.
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(1), 7);
}

}  // namespace
