// Program structures held by handle between calls, and the ring range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// Fixture for tests that compare emitted label numbers. The symbol counter does not start at a
// known value, so expected labels are written relative to a base read from it.
class EngineStructures : public zrplus::EngineTest {
protected:
    // Label k after the counter as it stood when L was last rebased.
    std::string L(int k) const { return std::to_string(base + k); }
    // Call this right before opening the structure under test; a label drawn in between would
    // shift each expected number.
    void Rebase() { base = ZR_Controller_Jmp::LastSymIDForTest(); }
    long long base = 0;
};

}  // namespace

TEST_F(EngineStructures, HandlesAreTheLowestFreeSlots) {
    Engine& e = Make();
    EXPECT_EQ(e.Controller_WHILE(2), 0);
    EXPECT_EQ(e.Controller_WHILE(3), 1);
    e.Controller_BREAK(0);
    e.Controller_END_WHILE(0);
    EXPECT_EQ(e.Controller_IF_EQUAL(2, 10, 1), 0);  // handle 0 again
    // Slot 0 was reused just above and slot 1 still holds the WHILE of thread 3, so the array
    // grows to a third slot.
    EXPECT_EQ(e.Controller_IF_NOT_EQUAL(4, 10, 1), 2);
    e.Controller_END_IF(0);
    e.Controller_END_WHILE(1);
    e.Controller_END_IF(2);
    EXPECT_EQ(e.JmpSlotCountForTest(), 3);  // slots stay, free
    EXPECT_EQ(e.Controller_WHILE(5), 0);
    e.Controller_END_WHILE(0);
}

TEST_F(EngineStructures, AnIfWithElseIfClosesBothPendingLabels) {
    Engine& e = Make();
    // Drops the lines thread 3 already holds, so the comparison below sees this structure alone.
    ctl.TakeLines(3);
    Rebase();
    const int h = e.Controller_IF_EQUAL(3, 10, 1.5);
    e.Controller_ELSE_IF_NOT_EQUAL(h, 11, 2);
    e.Controller_END_IF(h);
    // Label 1 is where a failed IF goes, label 2 the common end and label 3 where a failed ELSE_IF
    // goes. ELSE_IF first emits the jump to 2 that ends the IF branch, then places 1. END_IF
    // places 2 and 3, the two still pending.
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"CONDITION_NEG_JMP_TO_SYM(3,10,1.5," + L(1) + ")", "JMP_TO_SYM(3," + L(2) + ")",
                                       "GEN_SYM(3," + L(1) + ")", "CONDITION_JMP_TO_SYM(3,11,2," + L(3) + ")",
                                       "GEN_SYM(3," + L(2) + ")", "GEN_SYM(3," + L(3) + ")"}));
    EXPECT_EQ(e.Controller_WHILE(3), h);  // freed
    e.Controller_END_WHILE(h);
}

TEST_F(EngineStructures, HandlesOfFreeSlotsAndMisusedStructuresAreRefused) {
    Engine& e = Make();
    const int h = e.Controller_WHILE(2);
    EXPECT_TRUE(Reports([&] { e.Controller_ELSE(h); }));    // ELSE in a WHILE
    EXPECT_TRUE(Reports([&] { e.Controller_END_IF(h); }));  // and the slot stays busy
    // Handle 1 shows that the refused END_IF left slot 0 taken.
    EXPECT_EQ(e.Controller_WHILE(2), 1);
    e.Controller_END_WHILE(1);
    e.Controller_END_WHILE(h);
    // Handle 0 is still inside the array but its slot is empty, so JmpAt's second check refuses
    // it; 7 and -1 fail the first.
    EXPECT_TRUE(Reports([&] { e.Controller_BREAK(h); }));   // a free slot
    EXPECT_TRUE(Reports([&] { e.Controller_ELSE(7); }));    // beyond the slots
    EXPECT_TRUE(Reports([&] { e.Controller_ELSE(-1); }));
    // A refused opening keeps no slot.
    ctl.RefuseThread(9);
    EXPECT_TRUE(Reports([&] { e.Controller_IF_EQUAL(9, 10, 0); }));
    // Getting 0 here proves that the refused IF_EQUAL gave its slot back.
    EXPECT_EQ(e.Controller_WHILE(2), 0);
    EXPECT_EQ(e.Controller_WHILE(2), 1);
    e.Controller_END_WHILE(1);
    e.Controller_END_WHILE(0);
}

TEST(EngineRingRange, FoldsIntoTheLowerClosedRange) {
    using E = ZR_VovoziVuzodoverExtend_Client_Internal;
    // The cases cover both bounds, several turns and ranges that do not start at 0. For 190 in
    // -180 to 180, 370 leaves 10 after one turn, which gives -170.
    struct Case {
        double x, lo, hi, expected;
    } cases[] = {
        {-1, 0, 360, 359}, {360, 0, 360, 0},     {725, 0, 360, 5},      {0, 0, 360, 0},
        {-360, 0, 360, 0}, {10, -180, 180, 10},  {190, -180, 180, -170}, {-181, -180, 180, 179},
        {180, -180, 180, -180}, {2.5, 1, 2, 1.5}, {-0.25, 1, 2, 1.75},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(E::Cal_Ring_Range(c.x, c.lo, c.hi), c.expected) << c.x;
}
