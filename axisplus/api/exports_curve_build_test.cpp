// Building curves through the exports, read back from the editors of the
// curve table: exact copies of the caller's arrays, the refusals with their
// texts, the speed parameters across a hand-over and independent indices.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
using Cmd = CCurve_Edit::C_Cmd;
using Rows = std::vector<std::vector<double>>;

// Copies the elements into a vector so that the checks can compare a whole array in one step, its
// length included, against a literal list.
template <class T>
std::vector<T> Std(const CMyArray<T>& a) {
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}
// One row per point of the command. Row 0 is the point the path already stood at, and the caller's
// own points start at row 1.
Rows RowsOf(const Cmd& c) {
    Rows r;
    for (int i = 0; i < c.gcCmd_Pos.GetSize(); ++i) r.push_back(Std(c.gcCmd_Pos[i]));
    return r;
}

// A fresh curve under index i (the table is the process's own).
CSmartPointer<CCurveTable_Object, 0> Fresh(int i) {
    // The exports look up the same editor by index, so a test writes through the exports and reads
    // the result through this pointer.
    auto c = Get_Curve_Object(i);
    c->Clear(1);
    return c;
}

// Emptying the shared text first keeps an earlier report out of the result. EXPECT_THROW does not
// end the function, so a call that raises nothing marks the test failed and still returns the
// text.
std::u16string ReportOf(const std::function<void()>& f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

}  // namespace

// The cases form one continuous path: each command's first row is the last point of the command
// before it. Moving or removing a case therefore changes the rows expected from its neighbour.
TEST(CurveBuildExports, EachAppendCopiesTheCallersCommand) {
    zrtest::BoxCapture boxes;
    const int k = 40;
    auto e = Fresh(k);
    // The IDs run downwards, so a list sorted on its way into the command would fail the
    // comparison with {1, 0}.
    int ids[2] = {1, 0};
    double pos[2] = {0, 0};
    int index = -1;
    // This line only sets the start point (0, 0). It takes index 0 and shifts every case below by
    // one.
    ASSERT_EQ(X::Append_Line_Pos(k, 2, ids, pos, 5, 0, 3, index), 1);
    EXPECT_EQ(index, 0);

    struct Case {
        int attr;
        std::function<int(int&)> call;
        Rows rows;  // the rows the command holds
    };
    double p1[2] = {10, 0}, center[2] = {10, 5}, p2[2] = {10, 10}, mid[2] = {20, 10}, p3[2] = {30, 20};
    // Points lie flat, one value per axis: with two axes the six numbers of list are the points
    // (21, 20), (22, 21) and (23, 20).
    double list[6] = {21, 20, 22, 21, 23, 20}, vmax[3] = {4, 4, 4};
    double arc[6] = {24, 21, 25, 22, 26, 20};
    // The lambdas hold the arrays by reference and read them only when the loop calls them, so no
    // array may change before the loop has ended.
    std::vector<Case> cases = {
        {Cmd::kLine, [&](int& i) { return X::Append_Line_Pos(k, 2, ids, p1, 5, 0, 11, i); }, {{0, 0}, {10, 0}}},
        {Cmd::kArcCenter, [&](int& i) { return X::Append_Arc_Center(k, 2, ids, center, p2, 0, 0, 5, 0, 12, i); },
         {{10, 0}, {10, 10}}},
        {Cmd::kArc3Pos, [&](int& i) { return X::Append_Arc_3Pos(k, 2, ids, mid, p3, 0, 5, 0, 13, i); },
         {{10, 10}, {30, 20}}},
        {Cmd::kFreeCurve, [&](int& i) { return X::Append_Free_Curve(k, 2, ids, 3, list, vmax, 0, 14, i); },
         {{30, 20}, {21, 20}, {22, 21}, {23, 20}}},
        {Cmd::kSpaceArc, [&](int& i) { return X::Append_SpaceArc(k, 2, ids, 3, arc, vmax, 0, 15, i); },
         {{23, 20}, {24, 21}, {25, 22}, {26, 20}}},
        {Cmd::kFreeCurvePos, [&](int& i) { return X::Append_FreeCurve_Pos(k, 2, ids, p1, 5, 0, 16, i); },
         {{26, 20}, {10, 0}}},
        {Cmd::kWaitIoIn, [&](int& i) { return X::Append_Wait_IoIn(k, 3, 1, 17, i); }, {}},
        {Cmd::kWaitAxisState, [&](int& i) { return X::Append_Wait_Axis_State(k, 1, 0, 18, i); }, {}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        index = -1;
        ASSERT_EQ(cases[n].call(index), 1);
        // For the free curve n is 3, so it must become command 4, the count must be 5 and the mark
        // 11 + 3 = 14.
        const int expected = static_cast<int>(n) + 1;
        EXPECT_EQ(index, expected);
        ASSERT_EQ(X::Get_Curve_Point_Count(k), expected + 1);
        const Cmd& c = e->m_gcCmd[expected];
        EXPECT_EQ(c.nAttr, cases[n].attr);
        EXPECT_EQ(c.nMark, 11 + static_cast<int>(n));
        // The two waits list no rows, which skips the axis and position comparison for them.
        if (!cases[n].rows.empty()) {
            EXPECT_EQ(Std(c.giAxis), (std::vector<int>{1, 0}));
            EXPECT_EQ(RowsOf(c), cases[n].rows);
        }
    }
    // Both arc kinds store their auxiliary point in gfArc_Center. Only nAttr tells whether it is a
    // centre or a point on the arc.
    EXPECT_EQ(Std(e->m_gcCmd[2].gfArc_Center), (std::vector<double>{10, 5}));
    EXPECT_EQ(Std(e->m_gcCmd[3].gfArc_Center), (std::vector<double>{20, 10}));  // the middle point
    ASSERT_GE(e->m_gcCmd[4].gfCmd_Vel.GetSize(), 3);
    EXPECT_EQ(e->m_gcCmd[4].gfCmd_Vel[0], 4);

    // Wait for a time leaves the caller's index alone.
    index = -7;
    ASSERT_EQ(X::Append_Wait_Time(k, 0.5, 19, index), 1);
    EXPECT_EQ(index, -7);
    // With no index returned, the new command is found as the last one: the start point, eight
    // cases and this wait make 10 commands, so it is number 9.
    EXPECT_EQ(e->m_gcCmd[X::Get_Curve_Point_Count(k) - 1].nAttr, Cmd::kWaitTime);

    // The caller's memory is not kept.
    list[0] = p1[0] = center[0] = vmax[0] = 99;
    ids[0] = 99;
    EXPECT_EQ(e->m_gcCmd[1].gcCmd_Pos[1][0], 10);
    EXPECT_EQ(e->m_gcCmd[4].gfCmd_Vel[0], 4);
    // Row 0 is the previous end (30, 20), so row 1 is the one to compare with the overwritten
    // list[0].
    EXPECT_EQ(e->m_gcCmd[4].gcCmd_Pos[1][0], 21);
    EXPECT_EQ(e->m_gcCmd[2].gfArc_Center[0], 10);
    EXPECT_EQ(e->m_gcCmd[1].giAxis[0], 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

// Texts() hands out the boxes shown since its previous call, so each list below holds only the new
// ones. The checks run first on an empty curve, then on one with a start point, because the
// missing start point is reported before the arc's geometry is looked at.
TEST(CurveBuildExports, RefusalsLeaveTheCurveUnchanged) {
    zrtest::BoxCapture boxes;
    const int k = 41;
    auto e = Fresh(k);
    int ids[2] = {0, 1};
    // The three points lie on one line and a is also the start point. That one set gives both the
    // collinear arc and the arc whose ends coincide.
    double a[2] = {0, 0}, b[2] = {10, 0}, c[2] = {20, 0}, v[2] = {1, 1};
    int index = -1;
    const std::u16string arcFirst = u"插入圆弧前需要先通过 Append_Line_Pos 指定起点 .";
    EXPECT_EQ(X::Append_Arc_Center(k, 2, ids, b, c, 0, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(X::Append_Arc_3Pos(k, 2, ids, b, c, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(X::Append_Wait_Time(k, 1, 1, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{arcFirst, arcFirst,
                                                           u"插入等待前需要先通过 Append_Line_Pos 指定起点 ."}));
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 0);

    ASSERT_EQ(X::Append_Line_Pos(k, 2, ids, a, 5, 0, 0, index), 1);
    // These points are collinear too, yet only the text about -1 appears: nFull_Circle is checked
    // before the geometry.
    EXPECT_EQ(X::Append_Arc_3Pos(k, 2, ids, b, c, -1, 5, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::u16string>{u"ZR_Controler_Extend::Append_Arc_3Pos(nFull_Circle) 应该不小于 0 , 当前值 -1"}));
    EXPECT_EQ(X::Append_Arc_3Pos(k, 2, ids, b, c, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"三点共线不能构成圆弧 ."}));
    EXPECT_EQ(X::Append_Arc_Center(k, 2, ids, b, a, 0, 0, 5, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::u16string>{u"圆弧指令的首尾点重合 , 如果需要输出整圆 , 请设置 nRound = 1"}));

    // Null arrays of the space arc: a box and 0; of the centre arc: the report.
    EXPECT_EQ(X::Append_SpaceArc(k, 2, nullptr, 1, b, v, 0, 1, index), 0);
    EXPECT_EQ(X::Append_SpaceArc(k, 2, ids, 1, nullptr, v, 0, 1, index), 0);
    EXPECT_EQ(X::Append_SpaceArc(k, 2, ids, 1, b, nullptr, 0, 1, index), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"0 == pAxisID", u"0 == pPos", u"0 == pfMax_Vel"}));
    // An axis count of 0 raises a report even in the space arc, whose null arrays only show a box.
    ReportOf([&] { X::Append_SpaceArc(k, 0, ids, 1, b, v, 0, 1, index); });
    ReportOf([&] { X::Append_Arc_Center(k, 2, ids, nullptr, b, 0, 0, 5, 0, 1, index); });
    ReportOf([&] { X::Append_Arc_Center(k, 2, ids, b, nullptr, 0, 0, 5, 0, 1, index); });
    ReportOf([&] { X::Append_Arc_3Pos(k, 0, ids, b, c, 0, 5, 0, 1, index); });
    ReportOf([&] { X::Append_FreeCurve_Pos(k, 2, nullptr, b, 5, 0, 1, index); });
    ReportOf([&] { X::Append_Line_Pos(k, 2, ids, nullptr, 5, 0, 1, index); });
    ReportOf([&] { X::Append_Line_Pos(k, 0, ids, b, 5, 0, 1, index); });

    // The free curve's own checks: the message names the count.
    ReportOf([&] { X::Append_Free_Curve(k, 2, ids, 0, b, v, 0, 1, index); });
    const auto texts = boxes.Texts();
    // back() on an empty vector is undefined, so the test has to stop here if no box was shown.
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(u"nPointCount"), std::u16string::npos);
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 1);
    EXPECT_EQ(e->m_gcTrig.GetSize(), 1);  // the start point's mark
}

// Two levels of speed are followed: the curve's own in m_cUser_Param, and the section's, which
// goes into the cAxis_Param of a command.
TEST(CurveBuildExports, SpeedParametersOutliveAHandOver) {
    zrtest::BoxCapture boxes;
    int ids[2] = {0, 1}, comb[2] = {1, 1};
    double vel[2] = {10, 20}, acc[2] = {100, 200}, jerk[2] = {1000, 2000};
    // The limit belongs to the outline slot, which equals the curve index, so 31 is the highest
    // curve that can take speed parameters. Curves 40 to 43 in the other tests work because they
    // only append.
    ReportOf([&] { X::Curve_Set_Param(32, 2, ids, vel, acc, jerk, comb); });
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"nCurve_OutlineSlot == 32 超过最大值 32"}));

    const int k = 31;
    auto e = Fresh(k);
    ASSERT_EQ(X::Curve_Set_Param(k, 2, ids, vel, acc, jerk, comb), 1);
    EXPECT_EQ(e->m_nCurve_OutlineSlot, k);
    EXPECT_EQ(Std(e->m_cUser_Param.gfAxis_Vel), (std::vector<double>{10, 20}));
    double sv[2] = {3, 4};
    ASSERT_EQ(X::Curve_Set_Section_AxisSpeed(k, 2, ids, sv, acc, jerk, comb), 1);
    double p[2] = {0, 0}, q[2] = {5, 5};
    int index = -1;
    ASSERT_EQ(X::Append_Line_Pos(k, 2, ids, p, 5, 0, 0, index), 1);
    EXPECT_EQ(Std(e->m_gcCmd[0].cAxis_Param.gfAxis_Vel), (std::vector<double>{3, 4}));
    // This second section setting is still waiting for its append when the curve is handed over.
    // The {7, 4} read below shows that it survives the restart.
    sv[0] = 7;
    ASSERT_EQ(X::Curve_Set_Section_AxisSpeed(k, 2, ids, sv, acc, jerk, comb), 1);

    e->Mark_Executed();  // handed to execution
    ASSERT_EQ(X::Append_Line_Pos(k, 2, ids, q, 5, 0, 0, index), 1);
    // Index 0 again shows that the append began a new curve instead of adding a second command to
    // the executed one.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 1);
    EXPECT_EQ(e->m_gcTrig.GetSize(), 1);
    EXPECT_EQ(Std(e->m_cUser_Param.gfAxis_Vel), (std::vector<double>{10, 20}));
    EXPECT_EQ(Std(e->m_gcCmd[0].cAxis_Param.gfAxis_Vel), (std::vector<double>{7, 4}));
    // The editor hands a section setting to the one append that follows it.
    ASSERT_EQ(X::Append_Line_Pos(k, 2, ids, p, 5, 0, 0, index), 1);
    // An empty axis list means that the command carries no section speeds of its own.
    EXPECT_EQ(e->m_gcCmd[1].cAxis_Param.giAxis.GetSize(), 0);
}

TEST(CurveBuildExports, IndicesAreIndependentAlsoAcrossThreads) {
    zrtest::BoxCapture boxes;
    const int a = 42, b = 43;
    auto ea = Fresh(a), eb = Fresh(b);
    // The first coordinate counts up from base while the other two stay at base, so the second
    // coordinate tells which thread wrote a command.
    auto build = [](int k, double base) {
        int ids[3] = {0, 1, 2};
        for (int i = 0; i < 200; ++i) {
            double p[3] = {base + i, base, base};
            int index = -1;
            ASSERT_EQ(X::Append_Line_Pos(k, 3, ids, p, 5, 0, i, index), 1);
            // An append from the other thread landing in this curve would push the index past i.
            ASSERT_EQ(index, i);
        }
    };
    std::thread ta(build, a, 0.0), tb(build, b, 1000.0);
    // Both threads must have ended before the commands are read, since the loop below goes to the
    // editors' arrays directly.
    ta.join();
    tb.join();
    ASSERT_EQ(X::Get_Curve_Point_Count(a), 200);
    ASSERT_EQ(X::Get_Curve_Point_Count(b), 200);
    for (int i = 0; i < 200; ++i) {
        // The last row is the command's own end point. Its second value is 0 throughout curve a
        // and 1000 throughout curve b.
        EXPECT_LT(ea->m_gcCmd[i].gcCmd_Pos.GetEndData()[1], 1000);
        EXPECT_EQ(eb->m_gcCmd[i].gcCmd_Pos.GetEndData()[1], 1000);
    }
}
