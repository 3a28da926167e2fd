// Pause, resume and stop on the scripted controller: the programs on the
// working thread, the argument checks, and the stop's handling of an
// interpolation partner the caller did not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "axisplus/engine/controller_lock.h"
#include "axisplus/engine/engine_loopcount_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// The double: 16 threads, scan thread 15; the working thread is 14, the
// highest idle thread below the scan thread.
constexpr int kWork = 14;

CMyArray<int> List(std::initializer_list<int> values) {
    CMyArray<int> a;
    for (int v : values) a.Add(v);
    return a;
}

// The pause of one axis on the working thread with its scratch register.
Lines PauseOf(int axis, int thread = kWork) {
    const std::string t = std::to_string(thread), a = std::to_string(axis);
    Lines out;
    for (const char* limit : {"VEL", "ACC", "JERK"}) {
        out.push_back(std::string("GET_MAX_") + limit + "(" + t + "," + a + ",6020)");
        out.push_back("CONDITION_NEG_JMP(" + t + ",6020,0,2)");
        out.push_back(std::string("SET_MAX_") + limit + "(" + t + "," + a + ",1)");
    }
    out.push_back("AXIS_PAUSE(" + t + "," + a + ")");
    return out;
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class General : public zrplus::LockServedTest {
protected:
    // Boxes are captured from before SetUp until after TearDown.
    zrtest::BoxCapture m_cBoxes;
    std::vector<std::u16string> Boxes() { return m_cBoxes.Texts(); }
    // A precise output 7 (its timed changes queue on FIFO 0, emptied with FIFO 1).
    Engine& MakeWithOutput7(bool synced) {
        Engine& e = MakeCounting(synced);
        EXPECT_EQ(e.DigitOut_PreciousTrig_Init(3, 6, 1, 100, 103, 104, 0.5, 7), 1);
        for (int t = 0; t < 16; ++t) loop.TakeLines(t);
        loop.TakeServices();
        TakeWaits();
        return e;
    }
    int Count(const Lines& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

}  // namespace

TEST_F(General, PauseEmitsItsProgramOnAFreeThreadAndCountsItsOwnInstructions) {
    Engine& e = MakeCounting(true);
    // Empty lists, no wait: USE_LOCAL_REG alone.
    EXPECT_EQ(e.GENERAL_PAUSE(-1, {}, {}, {}, 0), 1);
    EXPECT_EQ(loop.TakeLines(kWork), (Lines{"USE_LOCAL_REG(14)"}));
    EXPECT_EQ(Count(loop.TakeServices(), "SetBackJmpInsSize(14,3000)"), 1);

    // Two axes, waiting: the controller-side waits follow the pauses.
    EXPECT_EQ(e.GENERAL_PAUSE(-1, List({4, 2}), {}, {}, 1), 23);
    EXPECT_EQ(loop.TakeLines(kWork),
              Join({{"USE_LOCAL_REG(14)"}, PauseOf(4), PauseOf(2), {"TILL_AXIS_PAUSE(14,4)", "TILL_AXIS_PAUSE(14,2)"}}));
    EXPECT_FALSE(loop.InShadowMode(kWork));

    // A wait flag other than exactly 1 does not wait; a given thread is used.
    EXPECT_EQ(e.GENERAL_PAUSE(3, List({1}), {}, {}, 2), 11);
    EXPECT_EQ(loop.TakeLines(3), Join({{"USE_LOCAL_REG(3)"}, PauseOf(1, 3)}));
}

TEST_F(General, PauseSetsTheOutputsOnceAndAgainAfterTheWaits) {
    Engine& e = MakeWithOutput7(true);
    const int before = e.Get_Thread_Ins_AllCount(kWork);
    EXPECT_EQ(e.GENERAL_PAUSE(-1, List({4}), List({7}), List({1}), 0), 11);
    const Lines once = loop.TakeLines(kWork);
    EXPECT_EQ(Count(once, "CLEAR_FIFO(14,0)"), 1);
    // The output calls book their own instructions; the count returned is not booked.
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(kWork) - before, static_cast<int>(once.size()) - 11);

    EXPECT_EQ(e.GENERAL_PAUSE(-1, List({4}), List({7}), List({1}), 1), 12);
    const Lines twice = loop.TakeLines(kWork);
    EXPECT_EQ(Count(twice, "CLEAR_FIFO(14,0)"), 2);
    // The second setting comes after the controller-side wait.
    const auto till = std::find(twice.begin(), twice.end(), "TILL_AXIS_PAUSE(14,4)");
    ASSERT_NE(till, twice.end());
    EXPECT_EQ(std::count(till, twice.end(), std::string("CLEAR_FIFO(14,0)")), 1);
}

// Each row: the lists, the box's parameter ("" for none and a report).
TEST_F(General, BadArgumentsAreRefusedBeforeAnythingIsEmitted) {
    Engine& e = MakeCounting(true);
    struct Row {
        CMyArray<int> thread, axis, out, state;
        const char16_t* param;
    };
    const std::vector<Row> rows = {
        {{}, List({-1}), {}, {}, u"giAxis"},
        {{}, {}, List({-3}), List({0}), u"giIoOut"},
        {{}, {}, List({1}), List({2}), u"gbIoOutState"},
        {List({-1}), {}, {}, {}, u"gnThread"},
        {{}, {}, List({1, 2}), List({1}), u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.param, r.param + std::char_traits<char16_t>::length(r.param)).c_str());
        const bool stopOnly = r.thread.GetSize() > 0;
        auto calls = [&](auto f) {
            if (*r.param == 0) {
                EXPECT_TRUE(Reports([&] { f(); }));
                EXPECT_TRUE(Boxes().empty());
            } else {
                EXPECT_EQ(f(), 0);
                const auto boxes = Boxes();
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_NE(boxes[0].find(r.param), std::u16string::npos);
            }
        };
        if (!stopOnly) {
            calls([&] { return e.GENERAL_PAUSE(-1, r.axis, r.out, r.state, 1); });
            calls([&] { return e.General_Resume(r.axis, r.out, r.state); });
        }
        calls([&] { return e.General_Stop(r.thread, r.axis, r.out, r.state); });
        for (int t = 0; t < 16; ++t) EXPECT_TRUE(loop.TakeLines(t).empty());
        EXPECT_EQ(loop.ServiceCount("SetBackJmpInsSize"), 0);
    }
}

TEST_F(General, AFailedThreadQueryEndsWithNothingEmitted) {
    Engine& e = MakeCounting(true);
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.GENERAL_PAUSE(-1, List({1}), {}, {}, 0), 0);
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.General_Resume(List({1}), {}, {}), 0);
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.General_Stop(List({3}), List({1}), {}, {}), 0);
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(loop.TakeLines(t).empty());
}

TEST_F(General, ResumeLiftsThePausesAndReleasesTheGatedMoves) {
    Engine& e = MakeCounting(true);
    const std::string g2 = std::to_string(e.ConfigForTest().gcAxis[2].nReg_MoveCounter);
    const std::string g5 = std::to_string(e.ConfigForTest().gcAxis[5].nReg_MoveCounter);
    e.ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[2].nMoveNumber = 30; });
    EXPECT_EQ(e.General_Resume(List({2, 5}), {}, {}), 1);
    EXPECT_EQ(loop.TakeLines(kWork),
              (Lines{"AXIS_RESUME(14,2)", "AXIS_RESUME(14,5)", "USE_LOCAL_REG(14)", "SET_REG_VAL(14,6020,30)",
                     "SET_REG_VAL_R(14,6020,15," + g2 + ")", "SET_REG_VAL(14,6020,0)",
                     "SET_REG_VAL_R(14,6020,15," + g5 + ")"}));

    // An empty list still goes through the release.
    EXPECT_EQ(e.General_Resume({}, {}, {}), 1);
    EXPECT_EQ(loop.TakeLines(kWork), (Lines{"USE_LOCAL_REG(14)"}));
}

// Thread 3 interpolates axes 4 and 5, only axis 4 is listed; thread 9
// interpolates axis 6, which is not mapped; the working thread is listed too.
TEST_F(General, StopHandlesAnUnlistedInterpolationPartnerAndNeverClearsTheWorkingThread) {
    Engine& e = MakeCounting(false);
    e.ChangeForTest([](auto&, auto& rt) {
        for (int x : {4, 5}) {
            rt.gcAxisState[x].bMapped = 1;
            rt.gcAxisState[x].nJointThread = 3;
        }
        rt.gcAxisState[6].bMapped = 0;
        rt.gcAxisState[6].nJointThread = 9;
    });
    EXPECT_EQ(e.General_Stop(List({3, kWork, 9}), List({4}), {}, {}), 1);
    const Lines lines = loop.TakeLines(kWork);
    const Lines phase1 = Join({{"USE_LOCAL_REG(14)"}, PauseOf(4), {"TILL_AXIS_PAUSE(14,4)"}});
    const Lines phase2 = {"TILL_AXIS_PAUSE(14,4)", "TILL_AXIS_PAUSE(14,5)", "CLEAR_THREAD_INS(14,3)",
                          "CLEAR_THREAD_INS(14,9)"};
    ASSERT_GT(lines.size(), phase1.size() + phase2.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + phase1.size()), phase1);
    EXPECT_EQ(Lines(lines.begin() + phase1.size(), lines.begin() + phase1.size() + phase2.size()), phase2);
    EXPECT_EQ(Count(lines, "CLEAR_THREAD_INS(14,14)"), 0);
    // Release: each axis stopped by its limits, then its pause lifted; axis 4 first.
    const Lines rest(lines.begin() + phase1.size() + phase2.size(), lines.end());
    const auto r4 = std::find(rest.begin(), rest.end(), "AXIS_RESUME(14,4)");
    const auto r5 = std::find(rest.begin(), rest.end(), "AXIS_RESUME(14,5)");
    ASSERT_NE(r4, rest.end());
    ASSERT_NE(r5, rest.end());
    EXPECT_LT(r4, r5);
    EXPECT_EQ(Count(lines, "AXIS_RESUME(14,6)"), 0);
    EXPECT_FALSE(loop.InShadowMode(kWork));

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"调用 General_Stop 清除线程 3 时 ,\n检测到该线程正在执行的插补轴 5 不在停止轴列表中 ,"
                        u"\n请检查输入参数与执行逻辑是否相符 .");

    // Every interpolating axis listed: no box.
    EXPECT_EQ(e.General_Stop(List({3}), List({4, 5}), {}, {}), 1);
    EXPECT_TRUE(Boxes().empty());
}

// With a loop serving the lock: every phase reaches the working thread
// while the flag is held, and the flag is given back at the end.
TEST_F(General, StopHoldsTheControllerLockAtEveryFlushAndGivesItBack) {
    Engine& e = MakeCounting(true);
    loop.flushThread = kWork;
    EXPECT_EQ(e.General_Stop(List({3}), List({4}), {}, {}), 1);
    EXPECT_EQ(loop.flushes.size(), 3u);  // pause, clear, release
    for (double flag : loop.flushes) EXPECT_EQ(flag, 1.0);
    EXPECT_EQ(loop.Reg(15, 8), 0.0);
    EXPECT_EQ(Engine::CControllerLock::NestingCountForTest(), 0);
    const Lines lines = loop.TakeLines(kWork);
    EXPECT_EQ(Count(lines, "CLEAR_THREAD_INS(14,3)"), 1);
    EXPECT_EQ(Count(lines, "AXIS_RESUME(14,4)"), 1);
}

TEST_F(General, AFailedWaitEndsTheServiceWithZero) {
    Engine& e = MakeCounting(false);
    // The thread's state cannot be read while waiting.
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.GENERAL_PAUSE(3, List({4}), {}, {}, 1), 0);
    // The thread search is answered, the first wait is not.
    loop.PushRemain(1, 0, 1);
    loop.PushRemain(0, 0, 0);
    EXPECT_EQ(e.General_Stop(List({3}), List({4}), {}, {}), 0);
    EXPECT_EQ(Engine::CControllerLock::NestingCountForTest(), 0);
    EXPECT_FALSE(loop.InShadowMode(kWork));
    // The lock was left: a later stop runs.
    EXPECT_EQ(e.General_Stop(List({3}), List({4}), {}, {}), 1);
}

// A set follows the last one on its thread only while nothing else was
// booked there: behind another caller's program it would wait for its end.
TEST_F(General, AnOutputSetFollowsTheLastOnlyWhileItsThreadHoldsNothingElse) {
    Engine& e = MakeCounting(true);
    ASSERT_EQ(e.Set_IoOut_State2(List({3}), List({1})), 1);
    ASSERT_EQ(loop.TakeLines(kWork).size(), 1u);
    ASSERT_EQ(e.Set_IoOut_State2(List({4}), List({0})), 1);
    EXPECT_EQ(loop.TakeLines(kWork).size(), 1u);
    e.Sign_Thread_Ins(kWork, 5);
    ASSERT_EQ(e.Set_IoOut_State2(List({5}), List({1})), 1);
    EXPECT_TRUE(loop.TakeLines(kWork).empty());
    int lines = 0;
    for (int t = 0; t < kWork; ++t) lines += static_cast<int>(loop.TakeLines(t).size());
    EXPECT_EQ(lines, 1);
}

TEST_F(General, SetIoOutState2SetsEachOutputAtOnceAndRefusesBadListsBeforeEmitting) {
    Engine& e = MakeCounting(true);
    auto all = [&] {
        Lines out;
        for (int t = 0; t < 16; ++t)
            for (auto& l : loop.TakeLines(t)) out.push_back(l);
        return out;
    };
    EXPECT_EQ(e.Set_IoOut_State2(List({3, 4999}), List({1, 0})), 1);
    const Lines lines = all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(",3,1)"), std::string::npos);
    EXPECT_NE(lines[1].find(",4999,0)"), std::string::npos);
    EXPECT_EQ(lines[0].rfind("SET_OUTPUT_IO(", 0), 0u);

    struct Row {
        CMyArray<int> out, value;
        const char16_t* param;  // the box's parameter; "" for none
    };
    const std::vector<Row> rows = {
        {List({5000}), List({1}), u"gnIoOut"},
        {List({1, 2}), List({1, 2}), u"gbValue"},
        {List({1, 2}), List({1}), u""},
        {List({1}), List({1, 0}), u""},  // a longer value list as well
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(Reports([&] { e.Set_IoOut_State2(r.out, r.value); }));
        const auto boxes = Boxes();
        if (*r.param == 0) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(r.param), std::u16string::npos);
        }
        EXPECT_TRUE(all().empty());
    }
}
