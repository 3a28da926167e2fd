// Single scan-thread registers and back-jump windows on the scripted controller.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "platform/win/msgbox.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineRegisters : public zrplus::EngineTest {};

// The registers the engine takes for itself on the double's 32 axes and 16 threads.
constexpr int kFirstFree = 11 + 24 * 32 + 3 * 16;

}  // namespace

TEST_F(EngineRegisters, SingleRegistersAreReusedAndMisuseIsReported) {
    Engine& e = Make();
    EXPECT_EQ(e.New_Reg(), kFirstFree);
    EXPECT_EQ(e.New_Reg(), kFirstFree + 1);
    e.Delete_Reg(kFirstFree);
    EXPECT_EQ(e.New_Reg(), kFirstFree);  // the lowest free number
    e.Delete_Reg(kFirstFree + 1);
    EXPECT_TRUE(Reports([&] { e.Delete_Reg(kFirstFree + 1); }));  // twice
    EXPECT_TRUE(Reports([&] { e.Delete_Reg(kFirstFree + 50); }));  // never handed out
    EXPECT_TRUE(Reports([&] { e.Delete_Reg(-1); }));
    EXPECT_EQ(e.New_Reg(), kFirstFree + 1);
}

TEST_F(EngineRegisters, TheScanBankEndsAt5999) {
    Engine& e = Make();
    int last = -1;
    for (int n = kFirstFree; n <= 5999; ++n) last = e.New_Reg();
    EXPECT_EQ(last, 5999);
    EXPECT_TRUE(Reports([&] { e.New_Reg(); }));  // the 6001st
    e.Delete_Reg(4000);
    EXPECT_EQ(e.New_Reg(), 4000);  // the table is intact after the refusal
}

TEST_F(EngineRegisters, SinglesSkipTheRegistersOfAScanThreadBlock) {
    Engine& e = Make();
    // A block of 4 registers in the scan thread's bank: 5000 ... 5005, guards included.
    e.ChangeForTest([](auto& c, auto&) {
        ZR_VovoziVuzodoverExtend_Records::tReg_Alloc block;
        block.m_nStart = 5000;
        block.m_nSize = 6;
        block.m_nFirstUsable = 5001;
        c.cProp.gcRegBlocks.SetArraySize(15 + 3);
        c.cProp.gcRegBlocks[15 + 2].Add(block);
    });
    std::vector<int> taken;
    for (int n = kFirstFree; n <= 5004; ++n) taken.push_back(e.New_Reg());
    EXPECT_EQ(taken[4999 - kFirstFree], 4999);
    EXPECT_EQ(taken[5000 - kFirstFree], 5006);
    EXPECT_EQ(taken.back(), 5010);
    // A freed number below the block is reused; the block's numbers never are.
    e.Delete_Reg(5006);
    EXPECT_EQ(e.New_Reg(), 5006);
    const auto flags = e.ConfigForTest().cProp.gnRegSlots;
    for (int r = 5000; r <= 5005; ++r) EXPECT_EQ(flags[r], 0) << r;
}

TEST_F(EngineRegisters, BackJumpWindowsOnlyGrowAndAreSentEveryTime) {
    Engine& e = Make();
    ctl.TakeServices();
    EXPECT_EQ(e.SetBackJmpInsSize_Ex(3, 20), 1);
    EXPECT_EQ(e.SetBackJmpInsSize_Ex(3, 3000), 1);
    EXPECT_EQ(e.SetBackJmpInsSize_Ex(3, 40), 1);
    EXPECT_EQ(e.SetBackJmpInsSize_Ex(15, 201), 1);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"SetBackJmpInsSize(3,200)", "SetBackJmpInsSize(3,3000)",
                                         "SetBackJmpInsSize(3,3000)", "SetBackJmpInsSize(15,201)"}));

    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_TRUE(Reports([&] { e.SetBackJmpInsSize_Ex(16, 20); }));
    EXPECT_TRUE(Reports([&] { e.SetBackJmpInsSize_Ex(-1, 20); }));
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(u"iThread"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(u"=16"), std::u16string::npos);
    EXPECT_TRUE(ctl.TakeServices().empty());  // nothing sent
    EXPECT_EQ(e.SetBackJmpInsSize_Ex(2, 10), 1);  // the lock was released with the report
}

TEST_F(EngineRegisters, ConcurrentCallersNeverShareARegister) {
    Engine& e = Make();
    constexpr int kCallers = 8, kEach = 200;
    std::vector<std::vector<int>> got(kCallers);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i) {
                got[c].push_back(e.New_Reg());
                if (i % 3 == 2) {  // some go back and are taken again
                    e.Delete_Reg(got[c].back());
                    got[c].pop_back();
                }
            }
        });
    for (auto& c : callers) c.join();
    std::set<int> all;
    size_t total = 0;
    for (const auto& g : got) {
        all.insert(g.begin(), g.end());
        total += g.size();
    }
    EXPECT_EQ(all.size(), total);
    const auto flags = e.ConfigForTest().cProp.gnRegSlots;
    for (int r : all) EXPECT_EQ(flags[r], 1) << r;
}

namespace {

class EngineRegistersRefused : public zrplus::RefusingTest<EngineRegisters> {};

}  // namespace

// The trim section takes four singles and writes their start values before
// its pass uses them: when a write fails, the four go back with the report.
TEST_F(EngineRegistersRefused, ATrimWhoseRegistersCannotBeInitialisedGivesThemBack) {
    Engine& e = MakeSynced();
    Engine::tAxis_Trim trim;  // p = 2 v + 7 of axis 1, coupled axis 2
    trim.nInputOrder = 1;
    trim.nCoupledOrder = 0;
    trim.nInputAxis = 1;
    trim.nCoupledAxis = 2;
    for (double c : {2.0, 7.0}) trim.gfCoef.Add(c);
    for (CMyArray<double>* l : {&trim.gfCentre, &trim.gfScale, &trim.gfMin, &trim.gfMax}) l->SetArraySize(2);
    for (int i = 0; i < 2; ++i) {
        trim.gfCentre[i] = 0.0;
        trim.gfScale[i] = 1.0;
        trim.gfMin[i] = -1000.0;
        trim.gfMax[i] = 1000.0;
    }
    const int next = e.New_Reg();
    e.Delete_Reg(next);
    refusing.writeThread = 15;  // the first hold's start value
    refusing.writeReg = next;
    EXPECT_TRUE(Reports([&] { e.UpdateLoop_Axis_Trim2(15, 102, trim); }));
    EXPECT_EQ(trim.nReg_InputHold, -1);
    EXPECT_EQ(trim.nReg_Previous, -1);
    const CMyArray<int> slots = e.ConfigForTest().cProp.gnRegSlots;
    for (int r = next; r < next + 4 && r < slots.GetSize(); ++r) EXPECT_EQ(slots[r], 0) << r;
    EXPECT_EQ(e.New_Reg(), next);
}

