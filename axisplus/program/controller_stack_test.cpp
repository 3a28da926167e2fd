#include "axisplus/program/controller_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"

using zrplus::Reports;

namespace {

std::vector<int> Regs(ZR_Controller_Stack& s) {
    std::vector<int> r;
    for (int i = 0; i < s.GetCount(); ++i) r.push_back(s[i]);
    return r;
}
std::vector<int> Regs(const CMyArray<int>& a) { return std::vector<int>(a.GetData(), a.GetData() + a.GetSize()); }

}  // namespace

TEST(ControllerStack, GrowingStacksShareOneThreadAndStartAgainAtTheLowestFreeRegister) {
    {
        auto first = std::make_unique<ZR_Controller_Stack>(3);
        ZR_Controller_Stack second(3);
        EXPECT_EQ((*first)[0], 6020);
        EXPECT_EQ(second[0], 6021);
        ZR_Controller_Stack other(4);  // another thread starts at 6020 too
        EXPECT_EQ(static_cast<int>(other), 6020);
        EXPECT_EQ(static_cast<int>(other), 6020);  // the second conversion keeps the register
        first.reset();
        ZR_Controller_Stack third(3);
        EXPECT_EQ(third[0], 6020);
        EXPECT_EQ(ZR_Controller_Stack::OwnerOfForTest(3, 6021), &second);
    }
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(3), 0);
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(4), 0);
}

TEST(ControllerStack, FixedStacksHoldTheirCountAndRefuseEverythingElse) {
    ZR_Controller_Stack fixed(5, 3);
    EXPECT_EQ(Regs(fixed), (std::vector<int>{6020, 6021, 6022}));
    EXPECT_EQ(Regs(static_cast<CMyArray<int>>(fixed)), (std::vector<int>{6020, 6021, 6022}));
    EXPECT_EQ(Regs(fixed.GetTailArray()), (std::vector<int>{8080, 8081, 8082}));
    EXPECT_EQ(*fixed.GetPointer(2), 6022);
    EXPECT_EQ(fixed.ReqArray(3), fixed.GetPointer(0));  // the same count again is accepted, the list kept
    ZR_Controller_Stack growing(5);
    growing[1];
    ZR_Controller_Stack other(5);
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"index beyond a fixed stack", [&] { fixed[3]; }},
        {"GetPointer outside", [&] { fixed.GetPointer(3); }},
        {"GetPointer negative", [&] { fixed.GetPointer(-1); }},
        {"int of two registers", [&] { static_cast<int>(growing); }},
        {"array of a growing stack", [&] { static_cast<CMyArray<int>>(growing); }},
        {"ReqArray(0)", [&] { other.ReqArray(0); }},
        {"ReqArray of another count", [&] { fixed.ReqArray(2); }},
        {"Init twice", [&] { fixed.Init(6); }},
        {"assignment", [&] { other = fixed; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(Reports(c.call)) << c.what;
    EXPECT_EQ(fixed.GetCount(), 3);
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(5), 5);
}

TEST(ControllerStack, GrowthTakesTheLowestFreeRegistersWhileAllocTakesAConsecutiveRun) {
    ZR_Controller_Stack a(7), b(7);
    a[0];
    b[0];  // 6021
    a.Release();
    ZR_Controller_Stack grow(7);
    grow[1];
    EXPECT_EQ(Regs(grow), (std::vector<int>{6020, 6022}));
    grow.Release();
    ZR_Controller_Stack run(7);
    run.Alloc(2);
    EXPECT_EQ(Regs(run), (std::vector<int>{6022, 6023}));
    EXPECT_EQ(Regs(static_cast<CMyArray<int>>(run)), (std::vector<int>{6022, 6023}));  // Alloc fixes
    run.Alloc(0);
    EXPECT_EQ(Regs(run), (std::vector<int>{6020}));  // a count below 1 still takes one
}

TEST(ControllerStack, AnExhaustedAreaRefusesGrowthAndLeavesAllocEmpty) {
    ZR_Controller_Stack all(8, ZR_Controller_Stack::kAreaSize);
    EXPECT_EQ(all[2059], 8079);
    ZR_Controller_Stack more(8);
    EXPECT_TRUE(Reports([&] { more[0]; }));
    more.Alloc(1);
    EXPECT_EQ(more.GetCount(), 0);
    all.Release();
    // A negative index takes one register before its report; the stack keeps it until released.
    ZR_Controller_Stack neg(8);
    EXPECT_TRUE(Reports([&] { neg[-1]; }));
    EXPECT_LE(neg.GetCount(), 1);
    neg.Release();
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(8), 0);
    // A run that does not exist: the free run that ends the area is kept.
    ZR_Controller_Stack low(8), hole(8);
    low.Alloc(2058);   // 6020..8077
    hole.Alloc(2);     // 8078, 8079
    low.Release();
    low.Alloc(2059);
    EXPECT_EQ(low.GetCount(), 0);
    // A run longer than the area: the whole free area, without a report.
    hole.Release();
    low.Alloc(INT_MAX);
    ASSERT_EQ(low.GetCount(), ZR_Controller_Stack::kAreaSize);
    EXPECT_EQ(*low.GetPointer(ZR_Controller_Stack::kAreaSize - 1), 8079);
}

TEST(ControllerStack, DeInitUnbindsSoTheStackMayServeAnotherThread) {
    ZR_Controller_Stack s(9);
    s[0];
    s.DeInit();
    EXPECT_EQ(s.GetThreadID(), -1);
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(9), 0);
    s.Init(10);
    EXPECT_EQ(static_cast<int>(s), 6020);
    EXPECT_EQ(ZR_Controller_Stack::OwnerOfForTest(10, 6020), &s);
    ZR_Controller_Stack unbound;
    unbound.Release();  // nothing bound: nothing to give back
    EXPECT_EQ(unbound.GetCount(), 0);
}

// The owner table grows to the thread number it is given: a number beyond
// any controller's threads is refused before the table grows.
TEST(ControllerStack, AThreadBeyondEveryControllerIsRefusedBeforeTheTableGrows) {
    for (int iThread : {65536, 1 << 24}) {
        ZR_Controller_Stack s;
        EXPECT_TRUE(Reports([&] { s.Init(iThread); })) << iThread;
        EXPECT_EQ(s.GetThreadID(), -1) << iThread;
        EXPECT_TRUE(Reports([&] { ZR_Controller_Stack made(iThread, 2); })) << iThread;
    }
    ZR_Controller_Stack last(65535);  // the last thread a controller may have
    EXPECT_EQ(static_cast<int>(last), 6020);
}

TEST(ControllerStack, ADamagedTableRaisesTheReportFromRelease) {
    ZR_Controller_Stack s(11), intruder(11);
    s[1];
    ZR_Controller_Stack::SetOwnerForTest(11, 6020, &intruder);
    EXPECT_TRUE(Reports([&] { s.Release(); }));
    EXPECT_EQ(s.GetCount(), 2);  // refused before anything was given back
    ZR_Controller_Stack::SetOwnerForTest(11, 6020, &s);
    s.Release();
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(11), 0);
    // A damaged table met while another exception unwinds is traced, not thrown:
    // the caller gets the first report, and the stack's own registers are free.
    EXPECT_TRUE(Reports([&] {
        ZR_Controller_Stack doomed(11);
        doomed[1];
        ZR_Controller_Stack::SetOwnerForTest(11, 6020, nullptr);
        MY_ASSERT(false);
    }));
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(11), 0);
    // A stack made and ended while an exception unwinds (in a destructor) did
    // not see that exception begin: its damaged table still reports.
    struct EndsDuringUnwinding {
        bool& reported;
        ~EndsDuringUnwinding() {
            reported = Reports([] {
                ZR_Controller_Stack late(11);
                late[0];
                ZR_Controller_Stack::SetOwnerForTest(11, 6020, nullptr);
            });
        }
    };
    bool reported = false;
    try {
        EndsDuringUnwinding end{reported};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(11), 0);
    // A damaged entry after a sound one: nothing is given back before the report.
    ZR_Controller_Stack two(11), other(11);
    two[1];
    ZR_Controller_Stack::SetOwnerForTest(11, 6021, &other);
    EXPECT_TRUE(Reports([&] { two.Release(); }));
    EXPECT_EQ(ZR_Controller_Stack::OwnerOfForTest(11, 6020), &two);
    ZR_Controller_Stack::SetOwnerForTest(11, 6021, &two);
}

class StackThreads : public zrplus::ScriptedTest {};

TEST_F(StackThreads, SixteenBuildersOnOneControllerThreadNeverShareARegister) {
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&faults, t] {
            for (int i = 0; i < 1000; ++i) {
                ZR_Controller_Stack one(12), list(12, 1 + (i + t) % 5), grow(12);
                static_cast<int>(one);
                grow[(i * 7 + t) % 4];
                if (!ZR_Controller_Stack::OwnsAllForTest(one) || !ZR_Controller_Stack::OwnsAllForTest(list) ||
                    !ZR_Controller_Stack::OwnsAllForTest(grow))
                    ++faults;
                ZR_Controller_Extend_Cmd::MIN_R_C(12, 1, 2, 0.5);  // a builder's own stack among them
                if (i % 10 == 0) {
                    // A run is consecutive even when other builders take registers in between.
                    ZR_Controller_Stack run(12);
                    run.Alloc(3);
                    if (!ZR_Controller_Stack::OwnsAllForTest(run) || run.GetCount() != 3 ||
                        *run.GetPointer(1) != *run.GetPointer(0) + 1 || *run.GetPointer(2) != *run.GetPointer(0) + 2)
                        ++faults;
                }
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(12), 0);
    EXPECT_EQ(ctl.Lines(12).size(), 16u * 1000u * 5u);
}

TEST(ControllerStack, AFixedListTakesTheLowestFreeRegistersAcrossHolesAndWords) {
    // Entries 0..9 taken, then 1, 3, 5 given back: holes below a free run.
    std::vector<std::unique_ptr<ZR_Controller_Stack>> singles;
    for (int i = 0; i < 10; ++i) {
        singles.push_back(std::make_unique<ZR_Controller_Stack>(9));
        (*singles.back())[0];
    }
    for (int i : {1, 3, 5}) singles[i].reset();
    struct Case {
        int count;
        std::vector<int> regs;
    } cases[] = {
        {2, {6021, 6023}},                            // holes only
        {5, {6021, 6023, 6025, 6030, 6031}},          // holes, then the run above them
        {1, {6021}},
    };
    for (const Case& c : cases) {
        ZR_Controller_Stack s(9, c.count);
        EXPECT_EQ(Regs(s), c.regs) << c.count;
    }
    {
        ZR_Controller_Stack s(9, 3);  // a run from the lowest free entry
        EXPECT_EQ(Regs(s), (std::vector<int>{6021, 6023, 6025}));
    }
    singles.clear();
    ZR_Controller_Stack low(9, 60);
    ZR_Controller_Stack cross(9, 8);  // entries 60..67, across the first word's end
    std::vector<int> expected;
    for (int r = 6080; r < 6088; ++r) expected.push_back(r);
    EXPECT_EQ(Regs(cross), expected);
    ZR_Controller_Stack whole(9, 64);  // the rest of the second word and one of the third
    EXPECT_EQ(Regs(whole).front(), 6088);
    EXPECT_EQ(Regs(whole).back(), 6088 + 63);
    EXPECT_TRUE(ZR_Controller_Stack::OwnsAllForTest(whole));
}
