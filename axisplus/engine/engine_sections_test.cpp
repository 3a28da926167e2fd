// Thread instruction sections on the scripted controller: the gate, the
// section numbers, the release before the flush, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/program/extend_cmd.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// Tests on a synced engine share this fixture. It keeps the release register numbers, which are
// known only after the sync, and the symbol count from which the expected jump labels are derived.
class EngineSections : public zrplus::EngineTest {
protected:
    Engine& MakeSynced() {
        Engine& e = EngineTest::MakeSynced();
        // A copy indexed by controller thread: release[3] is the number of the register, in the
        // bank of scan thread 15, that the gate of thread 3 polls.
        release = e.RuntimeForTest().gnReg_Watchdog;
        return e;
    }
    // Label text relative to base, so base has to be read before Enter creates symbols. L(1) is
    // then the loop's start, L(2) its end and L(3) the end of the inner IF.
    std::string L(int k) const { return std::to_string(base + k); }
    CMyArray<int> release;
    long long base = 0;
};

}  // namespace

TEST_F(EngineSections, TheGateWaitsForTheReleaseRegisterOfItsThread) {
    Engine& e = MakeSynced();
    base = ZR_Controller_Jmp::LastSymIDForTest();
    // The 12 are one USE_LOCAL_REG, one loop label, three for the copy from the scan thread, one
    // compare, three for IF, BREAK and END_IF, one TILLTIME, and a jump plus a label for the
    // loop's end. Enter asserts that this count stays below its window of 20.
    EXPECT_EQ(e.ThreadInsCriticalSection_Enter(3, 1000), 12);
    EXPECT_TRUE(ctl.InShadowMode(3));
    const std::string r = std::to_string(release[3]);
    EXPECT_EQ(ctl.Lines(3), Lines{});  // held in the shadow FIFO until the release
    EXPECT_EQ(e.ThreadInsCriticalSection_Exit(3), 1);
    EXPECT_FALSE(ctl.InShadowMode(3));
    EXPECT_EQ(ctl.TakeLines(3),
              (Lines{"USE_LOCAL_REG(3)", "GEN_SYM(3," + L(1) + ")", "SET_REG_VAL(3,6021," + r + ")",
                     "SET_REG_VAL(3,6022,6020)", "SET_REG_VAL_EX(3,15,6021,3,6022)", "CMPH_R_C(3,6020,6020,0)",
                     "CONDITION_NEG_JMP_TO_SYM(3,6020,1," + L(3) + ")", "JMP_TO_SYM(3," + L(2) + ")",
                     "GEN_SYM(3," + L(3) + ")", "TILLTIME(3,1)", "JMP_TO_SYM(3," + L(1) + ")",
                     "GEN_SYM(3," + L(2) + ")"}));
    // The release register is written before the flush, with a value above the section's number.
    const Lines services = ctl.TakeServices();
    const auto write = std::find(services.begin(), services.end(), "WriteControlerRegVal(15," + r + "," + r + ")");
    const auto flush = std::find(services.begin(), services.end(), "UpdateInsFromShadowFifo(3)");
    ASSERT_NE(write, services.end());
    ASSERT_NE(flush, services.end());
    // Both iterators point into the same list, so the smaller one is the earlier call.
    EXPECT_LT(write, flush);
    // Section 0 was the first, so Exit writes the next number to be given, 1, and the gate's
    // compare of 1 against 0 lets the thread out of the loop.
    EXPECT_EQ(ctl.Reg(15, release[3]), 1.0);
}

TEST_F(EngineSections, OnTheScanThreadTheReleaseIsCopiedDirectly) {
    Engine& e = MakeSynced();
    // The release register is in this thread's own bank, so one instruction replaces the three of
    // the copy: 12 - 2 = 10.
    EXPECT_EQ(e.ThreadInsCriticalSection_Enter(15, 1000), 10);
    e.ThreadInsCriticalSection_Exit(15);
    const Lines lines = ctl.TakeLines(15);
    EXPECT_EQ(lines[2], "SET_REG_VAL_R(15," + std::to_string(release[15]) + ",15,6020)");
}

TEST_F(EngineSections, SectionNumbersAreUniqueAcrossThreadsAndSectionsNest) {
    Engine& e = MakeSynced();
    e.ThreadInsCriticalSection_Enter(2, 1000);
    e.ThreadInsCriticalSection_Enter(4, 1000);
    e.ThreadInsCriticalSection_Enter(4, 1000);  // nested
    e.ThreadInsCriticalSection_Exit(4);
    EXPECT_TRUE(ctl.InShadowMode(4));  // the outer section still holds it
    e.ThreadInsCriticalSection_Exit(4);
    EXPECT_FALSE(ctl.InShadowMode(4));
    // Exit writes the next unused number, not its own section's number plus one. Numbers 0, 1 and
    // 2 were drawn, so 3 opens both gates of thread 4.
    EXPECT_EQ(ctl.Reg(15, release[4]), 3.0);
    EXPECT_EQ(ctl.Reg(15, release[2]), 0.0);  // only the exiting thread's register
    e.ThreadInsCriticalSection_Exit(2);
    EXPECT_EQ(ctl.Reg(15, release[2]), 3.0);
    auto gateValue = [](const Lines& lines, size_t at) { return lines.at(at); };
    const Lines four = ctl.TakeLines(4);
    EXPECT_EQ(gateValue(four, 5), "CMPH_R_C(4,6020,6020,1)");
    // The second gate follows the 12 instructions of the first, so its compare is at 12 + 5 = 17.
    EXPECT_EQ(gateValue(four, 17), "CMPH_R_C(4,6020,6020,2)");
    EXPECT_EQ(gateValue(ctl.TakeLines(2), 5), "CMPH_R_C(2,6020,6020,0)");
}

// Sections taken at a high rate for months pass the int range: the section
// numbered 2^31 - 1 is released by a value above its number, as every other.
TEST_F(EngineSections, TheSectionAtTheEndOfTheIntRangeIsReleased) {
    Engine& e = MakeSynced();
    e.ChangeForTest([](auto&, auto& rt) { rt.nNextSectionNumber = 2147483647; });
    e.ThreadInsCriticalSection_Enter(3, 1000);
    e.ThreadInsCriticalSection_Exit(3);
    EXPECT_EQ(ctl.TakeLines(3).at(5), "CMPH_R_C(3,6020,6020,2147483647)");
    // The value passes through a double, which holds whole numbers of this size exactly, so the
    // compare with 2147483647 still sees a larger number.
    EXPECT_EQ(ctl.Reg(15, release[3]), 2147483648.0);
    e.ThreadInsCriticalSection_Enter(3, 1000);
    e.ThreadInsCriticalSection_Exit(3);
    EXPECT_EQ(ctl.TakeLines(3).at(5), "CMPH_R_C(3,6020,6020,2147483648)");
    EXPECT_EQ(ctl.Reg(15, release[3]), 2147483649.0);
}

TEST_F(EngineSections, AThreadOutsideTheControllerTakesNoSection) {
    Engine& e = MakeSynced();
    EXPECT_TRUE(Reports([&] { e.ThreadInsCriticalSection_Enter(16, 1000); }));
    EXPECT_TRUE(Reports([&] { e.ThreadInsCriticalSection_Enter(-1, 1000); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    // The thread index is checked before a number is drawn and before the atomic section is taken,
    // so a refused call leaves nothing to undo.
    EXPECT_EQ(e.RuntimeForTest().nNextSectionNumber, 0);
}

TEST_F(EngineSections, WithoutBufferSyncNothingIsEmittedOrWritten) {
    Engine& e = Make();
    ctl.TakeServices();
    ASSERT_EQ(e.ConfigForTest().nScanThread, -1);
    // Emptied first, so that the text found below can only come from this Enter.
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_TRUE(Reports([&] { e.ThreadInsCriticalSection_Enter(3, 1000); }));
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"此功能依赖 Buffer_Sync , 请先调用 Start_Buffer_Sync , 再调用此功能 ."),
              std::u16string::npos);
    // Exit also checks for the scan thread before it writes or unlocks anything.
    EXPECT_TRUE(Reports([&] { e.ThreadInsCriticalSection_Exit(3); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_TRUE(ctl.Lines(3).empty());
    EXPECT_FALSE(ctl.InShadowMode(3));
}

TEST_F(EngineSections, ConcurrentSectionsOnDifferentThreadsGetDistinctNumbers) {
    Engine& e = MakeSynced();
    constexpr int kCallers = 6, kEach = 20;
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i) {
                // Each caller has its own controller thread, 1 to 6, so the callers compete for
                // the engine's section counter and not for one another's atomic section.
                e.ThreadInsCriticalSection_Enter(c + 1, 5000);
                e.ThreadInsCriticalSection_Exit(c + 1);
            }
        });
    for (auto& c : callers) c.join();
    // Each gate compares with its own section number: 0 ... 119, each once.
    std::set<std::string> numbers;
    for (int c = 0; c < kCallers; ++c)
        for (const std::string& l : ctl.TakeLines(c + 1))
            if (l.rfind("CMPH_R_C(", 0) == 0) numbers.insert(l.substr(l.rfind(',') + 1));
    // The set drops duplicates, so a size of 6 * 20 = 120 proves that no two gates got the same
    // number.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kCallers * kEach));
    EXPECT_EQ(e.RuntimeForTest().nNextSectionNumber, kCallers * kEach);
}

// A gate that cannot be emitted (the client refuses the thread's
// instructions) raises the report, and the thread's atomic section is free
// again: the caller never got the section, so no Exit will end it.
TEST_F(EngineSections, AGateThatCannotBeEmittedLeavesTheSectionFree) {
    Engine& e = MakeSynced();
    ctl.RefuseThread(3);
    // Enter has already taken the atomic section when the gate is refused. Its catch block unlocks
    // the section and then passes the error on.
    EXPECT_TRUE(Reports([&] { e.ThreadInsCriticalSection_Enter(3, 1000); }));
    EXPECT_FALSE(ctl.InShadowMode(3));
    // The attempt needs a different PC thread: sections nest for the caller that holds them, so a
    // second lock from this thread would succeed even if the first had been left held.
    auto other = std::async(std::launch::async, [] {
        try {
            ZR_Controller_Extend_Cmd::AtomThreadIns_Lock(3, 1000);
        } catch (...) {
            return false;
        }
        ZR_Controller_Extend_Cmd::AtomThreadIns_Unlock(3);
        return true;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(other.get()) << "another PC thread could not take the thread's section";
}
