// Trigger timing: the order, the placement by line length and time, the
// tolerances at both ends of the curve, the arming split at the tick, the
// outline cache, the groups ready for the program and the triggers whose
// time cannot be defined.
#include <cmath>

#include "axisplus/curve/curveedit2_speed_testhelper.h"

using namespace curveedit2_test;

namespace {

using Trig = CCurveEdit_2::CTrig_Info;
using Cache = CCurveEdit_2::CCache_SpeedOutline_Manager;

Trig MakeTrig(int ref, double posOffset, double timeOffset = 0.0) {
    Trig t;
    t.m_nRefPoint = ref;
    t.m_fPosOffset = posOffset;
    t.m_fTimeOffset = timeOffset;
    return t;
}

class CurveEdit2Trigger : public SpeedFixture {
protected:
    // Two lines of 10 in groups of their own, planned.
    LinePlanner TwoLines() {
        LinePlanner lp;
        lp.Line(10.0, 11, I({0, 10}), D({40, 40}));
        lp.Line(10.0, 11, I({0, 10}), D({40, 40}));
        lp.Group(0, 0);
        lp.Group(1, 1);
        EXPECT_EQ(lp.PlanAll(), 2);
        return lp;
    }
    // Times trigger i of p alone on the fixture's controller.
    int Time(CCurveEdit_2& p, int i) {
        cache.m_pController = object.get();
        return p.Cal_TrigTime(i, p.m_gcTrig[i], p.m_gcCmd[0], cache);
    }
    // The run time of line time lt on group g's outline, and back.
    double RunTimeAt(const CCurveEdit_2::tSpeed_Group& g, double lt) {
        object->LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(g.m_cSpeedOutline.GetBuffer()), 9);
        object->SetDataList(3, &lt, 1, 1);
        object->GetRunTimeFromLineTime(9, 3, 4);
        double* data = nullptr;
        int nDem = 0, nPoint = 0;
        object->GetDataList(4, data, nDem, nPoint);
        return data[0];
    }
    double LineTimeAt(const CCurveEdit_2::tSpeed_Group& g, double rt) {
        object->LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(g.m_cSpeedOutline.GetBuffer()), 9);
        return object->GetLineTimeFromRunTime(9, rt);
    }
    Cache cache;
};

}  // namespace

TEST_F(CurveEdit2Trigger, SortOrdersByReferencePositionAndTime) {
    CMyArray<Trig> t;
    t.Add(MakeTrig(0, 1.0, 0));
    t.Add(MakeTrig(0, -2.0, 0.5));
    t.Add(MakeTrig(1, -5, 0));
    t.Add(MakeTrig(0, 1.0, -0.1));
    t.Add(MakeTrig(0, 1.0, -0.1));
    CMyArray<int> order;
    EXPECT_EQ(CCurveEdit_2::Sort_Trig(t, order), 1);
    EXPECT_EQ(Std(order), (std::vector<int>{1, 3, 4, 0, 2}));
}

TEST_F(CurveEdit2Trigger, PlacementByLineLengthAndTime) {
    LinePlanner lp = TwoLines();
    CCurveEdit_2& p = lp.p;
    const auto& g = p.m_gcSpeedGroup;
    const double run0 = g[0].m_fRunTime;
    p.m_gcTrig.Add(MakeTrig(0, 0.0));           // 0: end of group 0
    p.m_gcTrig.Add(MakeTrig(1, -15.0));         // 1: back into group 0, line length 5
    p.m_gcTrig.Add(MakeTrig(0, 0.0, 0.05));     // 2: across into group 1
    p.m_gcTrig.Add(MakeTrig(0, -10.0, -0.25));  // 3: before the curve's start
    p.m_gcTrig.Add(MakeTrig(0, -10.0, -0.1));   // 4: later, leaves the earliest time
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Time(p, i), 1) << i;
    const auto& t = p.m_gcTrig;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].m_nState, 1) << i;

    auto expectArmed = [&](const Trig& trig, int gi, double tIn) {
        EXPECT_EQ(trig.m_nGroup, gi);
        const double delay = std::fmod(g[gi].m_fStartTime + tIn, 0.002);
        EXPECT_NEAR(trig.m_fDelay, delay, 1e-12);
        const double w = std::max(0.0, tIn - delay - 0.002 / 1000);
        EXPECT_NEAR(trig.m_fWaitLineTime, LineTimeAt(g[gi], w), 1e-9);
    };
    expectArmed(t[0], 0, run0);
    expectArmed(t[1], 0, RunTimeAt(g[0], 5.0));
    expectArmed(t[2], 1, run0 + 0.05 - run0);
    EXPECT_EQ(t[3].m_nGroup, -1);
    EXPECT_EQ(t[3].m_fDelay, -0.25);
    EXPECT_EQ(t[3].m_fWaitLineTime, 0.0);
    EXPECT_EQ(t[4].m_fDelay, -0.1);
    EXPECT_EQ(p.m_gcCmd[0].m_cCmd.m_fDelay, -0.25);
    // A timed trigger is left alone.
    p.m_gcTrig[0].m_fDelay = 123;
    EXPECT_EQ(Time(p, 0), 1);
    EXPECT_EQ(p.m_gcTrig[0].m_fDelay, 123);
}

TEST_F(CurveEdit2Trigger, PositionsJustOutsideTheCurveBelongToItsEnds) {
    LinePlanner lp = TwoLines();
    CCurveEdit_2& p = lp.p;
    const auto& g = p.m_gcSpeedGroup;
    p.m_gcTrig.Add(MakeTrig(0, -10.0 - 5e-7));  // admitted before the start
    p.m_gcTrig.Add(MakeTrig(1, 0.0008));        // admitted beyond the end
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Time(p, i), 1) << i;
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(p.m_gcTrig[0].m_nGroup, 0);
    EXPECT_EQ(p.m_gcTrig[0].m_fDelay, 0.0);
    EXPECT_NEAR(p.m_gcTrig[0].m_fWaitLineTime, 0.0, 1e-12);
    EXPECT_EQ(p.m_gcTrig[1].m_nGroup, 1);
    const double end = g[1].m_fRunTime;
    const double delay = std::fmod(g[1].m_fStartTime + end, 0.002);
    EXPECT_EQ(p.m_gcTrig[1].m_fDelay, delay);
    EXPECT_NEAR(p.m_gcTrig[1].m_fWaitLineTime, LineTimeAt(g[1], end - delay - 0.002 / 1000), 1e-12);
}

TEST_F(CurveEdit2Trigger, RefusedPositionsAndReferences) {
    LinePlanner lp = TwoLines();
    CCurveEdit_2& p = lp.p;
    p.m_gcTrig.Add(MakeTrig(1, 0.0012));
    p.m_gcTrig.Add(MakeTrig(0, -10.0 - 2e-6));
    EXPECT_EQ(Time(p, 0), 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(u"触发点[0]的线长位置 20.0012 不在轨迹线长 20 范围内 . 超出长度 ", 0), 0u)
        << Utf16ToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(u"\n\n触发参考点[1]=20\n触发参考偏移 = 0.0012"), std::u16string::npos);
    EXPECT_EQ(Time(p, 1), 0);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find(u"超出长度"), std::u16string::npos) << Utf16ToUtf8(boxes[0]);
    EXPECT_EQ(boxes[0].rfind(u"触发点[1]的线长位置 -2", 0), 0u) << Utf16ToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(u" 不在轨迹线长 20 范围内 .\n\n触发参考点[0]=10\n触发参考偏移 = -10.000002"),
              std::u16string::npos);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(p.m_gcTrig[i].m_nState, 0);

    // A reference command outside a curve of five, quiet: trace only.
    LinePlanner five;
    for (int i = 0; i < 5; ++i) five.Line(2.0);
    five.Group(0, 4);
    EXPECT_EQ(five.PlanAll(), 1);
    five.p.m_gcTrig.Add(MakeTrig(7, 0.0));
    CMyArray<int> order;
    CCurveEdit_2::Sort_Trig(five.p.m_gcTrig, order);
    g_bCurveQuiet.store(1);
    Traces();
    cache.m_pController = object.get();
    int last = -5;
    EXPECT_EQ(five.p.Cal_TrigTime2(order, cache, 0, 0, 4, last), 0);
    EXPECT_TRUE(Boxes().empty());
    const std::u16string text = u"输入的位置指令数量=5,触发点允许设置的参考点范围是[0,4],\n\n触发点[0]的参考点=7,不在以上范围内.";
    bool traced = false;
    for (const auto& s : Traces()) traced = traced || s.find(text) != std::u16string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(CurveEdit2Trigger, WhileGroupsAreMissingTriggersWait) {
    LinePlanner lp;
    lp.Line(10.0);
    lp.Line(10.0);
    lp.Line(10.0);
    lp.Group(0, 0);
    lp.Group(1, 1);  // the last command has no group yet
    EXPECT_EQ(lp.PlanAll(), 2);
    CCurveEdit_2& p = lp.p;
    p.m_gcTrig.Add(MakeTrig(0, 0.0));     // timed
    p.m_gcTrig.Add(MakeTrig(1, 0.0012));  // beyond the formed groups
    p.m_gcTrig.Add(MakeTrig(1, 0.0));     // timed, after an untimed one
    p.m_gcTrig.Add(MakeTrig(2, 0.0));     // its command is not reached
    CMyArray<int> order;
    CCurveEdit_2::Sort_Trig(p.m_gcTrig, order);
    EXPECT_EQ(Std(order), (std::vector<int>{0, 2, 1, 3}));
    cache.m_pController = object.get();
    int last = -5;
    EXPECT_EQ(p.Cal_TrigTime2(order, cache, 0, 1, 1, last), 1);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(p.m_gcTrig[1].m_nState, 0);
    EXPECT_EQ(p.m_gcTrig[3].m_nState, 0);
    EXPECT_TRUE(Boxes().empty());
    // No planned group yet: nothing is timed.
    EXPECT_EQ(p.Cal_TrigTime2(order, cache, 2, -1, 1, last), 1);
    EXPECT_EQ(last, 1);
}

TEST_F(CurveEdit2Trigger, ArmingSplitsTheTimeAtTheTick) {
    LinePlanner lp = TwoLines();
    CCurveEdit_2& p = lp.p;
    p.m_gcSpeedGroup[1].m_fStartTime = 0.5;
    p.m_gcTrig.Add(MakeTrig(1, -10.0, 0.0131));  // group 1's start, then 0.0131 s
    ASSERT_EQ(Time(p, 0), 1);
    const Trig& t = p.m_gcTrig[0];
    EXPECT_EQ(t.m_nGroup, 1);
    EXPECT_EQ(t.m_fDelay, 0.0010999999999999899);
    EXPECT_EQ(t.m_fWaitLineTime, LineTimeAt(p.m_gcSpeedGroup[1], 0.01199800000000001));
}

TEST_F(CurveEdit2Trigger, CacheReplacesTheSmallestGroup) {
    LinePlanner lp = TwoLines();
    CCurveEdit_2::tSpeed_Group g = lp.p.m_gcSpeedGroup[0];
    cache.m_pController = object.get();
    struct Step {
        int group;
        int slot;
    } steps[] = {{2, 4}, {0, 5}, {5, 6}, {1, 5}, {2, 4}, {0, 5}};
    for (const Step& s : steps) EXPECT_EQ(CCurveEdit_2::Cached_SpeedOutline(cache, s.group, g), s.slot) << s.group;
    EXPECT_EQ(Std(cache.m_giSlotGroup), (std::vector<int>{2, 0, 5}));
    EXPECT_EQ(cache.m_giGroupSlot[1], -1);
    // The slot holds the group's outline.
    EXPECT_EQ(object->GetOutLineAllLineTime(5), 10.0);
}

TEST_F(CurveEdit2Trigger, ReadyGroupsStayBehindTheReachedEnd) {
    CCurveEdit_2 p;
    p.m_gcCmd.SetArraySize(10);
    for (int i = 0; i < 10; ++i) {
        p.m_gcCmd[i].m_fStartLen = 5.0 * i;
        p.m_gcCmd[i].m_fLineLen = 5.0;
    }
    const int ends[] = {2, 5, 7, 9};
    int first = 0;
    for (int e : ends) {
        CCurveEdit_2::tSpeed_Group g;
        g.m_nStartCmd = first;
        g.m_nEndCmd = e;
        p.m_gcSpeedGroup.Add(g);
        first = e + 1;
    }
    struct Case {
        int reached, lastGroup, ready;
    } cases[] = {{7, 2, 1}, {9, 2, 1}, {4, 1, -1}, {9, 3, 3}, {5, -1, -1}};
    for (const Case& k : cases) {
        int ready = -7;
        CCurveEdit_2 q = p;
        if (k.lastGroup >= 0 && k.lastGroup < 3) q.m_gcSpeedGroup.SetArraySize(4);
        EXPECT_EQ(q.Cal_TrigReady2Exec_Speed(k.reached, k.lastGroup, ready), 1);
        EXPECT_EQ(ready, k.ready) << k.reached << " " << k.lastGroup;
    }
}

// Times that would be carried across a wait for an input, or positions at a
// distance from a group without outline, cannot be defined.
TEST_F(CurveEdit2Trigger, UndefinedTimesAreAnsweredWithAMessage) {
    LinePlanner lp;
    lp.Line(10.0);  // 0
    lp.Wait(11);    // 1
    lp.Line(10.0);  // 2
    lp.Wait(11);    // 3
    for (int i = 0; i < 4; ++i) lp.Group(i, i);
    EXPECT_EQ(lp.PlanAll(), 4);
    CCurveEdit_2& p = lp.p;
    p.m_gcTrig.Add(MakeTrig(2, -10.0, -0.1));  // back across the wait
    p.m_gcTrig.Add(MakeTrig(0, 0.0, 0.1));     // forward into the wait
    p.m_gcTrig.Add(MakeTrig(3, 0.0005));       // beyond the end, at the last wait
    const std::u16string text = u"] 的触发时刻落在等待输入点或轴状态的指令上 , 无法确定触发时间 .";
    for (int quiet : {0, 1}) {
        g_bCurveQuiet.store(quiet);
        for (int i = 0; i < 3; ++i) {
            Traces();
            EXPECT_EQ(Time(p, i), 0) << i;
            EXPECT_EQ(p.m_gcTrig[i].m_nState, 0);
            const std::u16string expected = u"触发点[" + std::u16string(1, u'0' + i) + text;
            const auto boxes = Boxes();
            if (quiet == 0) {
                ASSERT_EQ(boxes.size(), 1u) << i;
                EXPECT_EQ(boxes[0], expected);
            } else {
                EXPECT_TRUE(boxes.empty());
                bool traced = false;
                for (const auto& s : Traces()) traced = traced || s.find(expected) != std::u16string::npos;
                EXPECT_TRUE(traced) << i;
            }
        }
    }
    // Inside the group after the wait the time counts from that group's start,
    // and at the wait itself the trigger fires when the wait begins.
    p.m_gcTrig.Add(MakeTrig(2, 0.0));
    p.m_gcTrig.Add(MakeTrig(1, 0.0));
    ASSERT_EQ(Time(p, 3), 1);
    const auto& g2 = p.m_gcSpeedGroup[2];
    EXPECT_TRUE(std::isnan(g2.m_fStartTime));
    EXPECT_EQ(p.m_gcTrig[3].m_nGroup, 2);
    EXPECT_EQ(p.m_gcTrig[3].m_fDelay, std::fmod(g2.m_fRunTime, 0.002));
    ASSERT_EQ(Time(p, 4), 1);
    EXPECT_EQ(p.m_gcTrig[4].m_nGroup, 1);
    EXPECT_EQ(p.m_gcTrig[4].m_fDelay, 0.0);
    EXPECT_EQ(p.m_gcTrig[4].m_fWaitLineTime, 0.0);
}
