// Outlines of point-list and one-point commands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

using Rows = std::vector<std::vector<double>>;

CCurve_Edit::C_Cmd Cmd(const std::vector<int>& axes, const Rows& rows, const std::vector<double>& vel) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = CCurve_Edit::C_Cmd::kLine;
    c.giAxis = Ints(axes);
    for (auto& r : rows) c.gcCmd_Pos.Add(Doubles(r));
    c.gfCmd_Vel = Doubles(vel);
    c.gfSection_Vel = c.gfCmd_Vel;
    return c;
}

// An editor whose outline axes all take part in the path speed.
CCurve_Edit Editor(int dim) {
    CCurve_Edit e;
    for (int k = 0; k < dim; ++k) e.m_gbOutline_CombVel.Add(1);
    return e;
}

double Dist(const CMyArray<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (int k = 0; k < a.GetSize(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

void ExpectConsistent(const CCurve_Edit::C_Cmd& c) {
    EXPECT_EQ(c.gcOutline_Pos.GetSize(), c.gfOutline_Time.GetSize());
    EXPECT_EQ(c.gcOutline_Dir.GetSize(), c.gfOutline_Time.GetSize());
    EXPECT_EQ(c.gfOutline_Time[0], 0.0);
    EXPECT_EQ(c.giSection_End.GetEndData(), c.gcOutline_Pos.GetSize() - 1);
    EXPECT_EQ(c.giSection_End.GetSize(), c.gfSection_Vel.GetSize());
}

}  // namespace

TEST(CurveOutlineFreeCurve, OnePointIsItsOwnOutline) {
    CCurve_Edit e = Editor(2);
    auto c = Cmd({0, 1}, {{3, 4}}, {7});
    c.gcAxis_Pos.Add(Doubles({1, 1}));
    e.Cal_Outline_FreeCurve(c, 0);
    EXPECT_EQ(Std(c.giSection_End), (std::vector<int>{0}));
    EXPECT_EQ(Std(c.gfOutline_Time), (std::vector<double>{0.0}));
    ASSERT_EQ(c.gcOutline_Pos.GetSize(), 1);
    EXPECT_EQ(Std(c.gcOutline_Pos[0]), (std::vector<double>{3, 4}));
    EXPECT_EQ(c.gcOutline_Dir.GetSize(), 0);
    EXPECT_EQ(c.gcAxis_Pos.GetSize(), 0);
    EXPECT_EQ(Std(c.gfSection_Vel), (std::vector<double>{7}));
}

// The line-time query of the transition needs the axis count a connection sets.
class CurveOutlineConnected : public zrplus::InProcessMachine {};

TEST_F(CurveOutlineConnected, EndSpeedAndTransitionSection) {
    struct Case {
        Rows rows;
        double v, e;
        bool bInsert;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}}, 5, 5, false},     // same speed: end speed dropped
        {{{0, 0}, {10, 0}}, 5, 2, true},      // slower end: transition 0.01 before it
        {{{0, 0}, {10, 0}}, 5, 0, false},     // a stop needs no transition
        {{{0, 0}, {0.01, 0}}, 5, 2, false},   // too short for a transition
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.e);
        CCurve_Edit e = Editor(2);
        auto c = Cmd({0, 1}, k.rows, {k.v, k.e});
        e.Cal_Outline_FreeCurve(c, 0);
        ExpectConsistent(c);
        EXPECT_LT(Dist(c.gcOutline_Pos[0], k.rows[0]), 1e-12);
        EXPECT_LT(Dist(c.gcOutline_Pos.GetEndData(), k.rows[1]), 1e-12);
        if (!k.bInsert) {
            EXPECT_EQ(Std(c.gfSection_Vel), (std::vector<double>{k.v}));
            EXPECT_EQ(c.giSection_End.GetSize(), 1);
            continue;
        }
        EXPECT_EQ(Std(c.gfSection_Vel), (std::vector<double>{k.v, k.e}));
        ASSERT_EQ(c.giSection_End.GetSize(), 2);
        const CMyArray<double>& q = c.gcOutline_Pos[c.giSection_End[0]];
        EXPECT_NEAR(q[1], 0.0, 1e-12);  // on the segment
        EXPECT_GT(q[0], 9.9);
        EXPECT_LT(q[0], 10.0);
        EXPECT_NEAR(c.gfOutline_Time.GetEndData() - c.gfOutline_Time[c.giSection_End[0]], 0.01, 1e-9);
    }
}

TEST(CurveOutlineFreeCurve, ClosePointsLeaveAndSectionEndsFollow) {
    const double d = 1e-12;
    const Rows lists[] = {
        {{0, 0}, {d, 0}, {1, 0}, {2, 1}},        // at the start
        {{0, 0}, {1, 0}, {1 + d, 0}, {2, 1}},    // in the middle
        {{0, 0}, {1, 0}, {2, 1}, {2 + d, 1}},    // at the end
    };
    for (const Rows& rows : lists) {
        CCurve_Edit e = Editor(2);
        auto c = Cmd({0, 1}, rows, {4, 4, 4, 4});
        e.Cal_Outline_FreeCurve(c, 0);
        ExpectConsistent(c);
        ASSERT_EQ(c.giSection_End.GetSize(), 3);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const int at = c.giSection_End[k];
            ASSERT_GE(at, 0);
            if (k > 0) {
                EXPECT_GE(at, c.giSection_End[k - 1]);
            }
            EXPECT_LT(Dist(c.gcOutline_Pos[at], rows[k + 1]), 1e-9);
        }
        // The outline has one point fewer than the command.
        EXPECT_EQ(c.gcOutline_Pos.GetSize(), 3);
    }
    // With points added per section, the ends still name the command's points.
    CCurve_Edit e = Editor(2);
    const Rows rows = {{0, 0}, {1, 0}, {2, 1}, {2, 3}};
    auto c = Cmd({0, 1}, rows, {4, 4, 4, 4});
    e.Cal_Outline_FreeCurve(c, 2);
    EXPECT_GT(c.gcOutline_Pos.GetSize(), 4);
    for (int k = 0; k < 3; ++k) EXPECT_LT(Dist(c.gcOutline_Pos[c.giSection_End[k]], rows[k + 1]), 1e-12);
}

TEST(CurveOutlineFreeCurve, ToolVectorOfTheInverseRecord) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e = Editor(6);
    CCurve_Edit::C_Conv conv;
    conv.giVirtual_Axis = Ints({10, 11, 12, 13, 14, 15});
    e.m_gcInv_Conv.Add(conv);

    auto c = Cmd({10, 11, 12, 13, 14, 15}, {{0, 0, 2, 0, 0, 0}, {3, 0, 4, 1, 0, 0}}, {1, 1});
    e.Cal_Outline_FreeCurve(c, 0);
    EXPECT_EQ(Std(c.gcCmd_Pos[0]), (std::vector<double>{0, 0, 0.01, 0, 0, 0}));
    EXPECT_NEAR(c.gcCmd_Pos[1][0], 0.006, 1e-17);
    EXPECT_NEAR(c.gcCmd_Pos[1][2], 0.008, 1e-17);
    // A second planning run leaves the scaled points exactly as they are.
    const auto once = c.gcCmd_Pos;
    c.gfSection_Vel = c.gfCmd_Vel;
    e.Cal_Outline_FreeCurve(c, 0);
    EXPECT_TRUE(c.gcCmd_Pos == once);
    // Also for vectors whose scaled length rounds away from 0.01.
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    auto many = Cmd({10, 11, 12, 13, 14, 15}, {}, {1});
    for (int i = 0; i < 200; ++i) many.gcCmd_Pos.Add(Doubles({U(rng), U(rng), U(rng), double(i), 0, 0}));
    many.gfCmd_Vel = Doubles(std::vector<double>(200, 1.0));
    many.gfSection_Vel = many.gfCmd_Vel;
    e.Cal_Outline_FreeCurve(many, 0);
    const auto scaled = many.gcCmd_Pos;
    for (int i = 0; i < 200; ++i) {
        const CMyArray<double>& p = scaled[i];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 0.01, 1e-17);
    }
    many.gfSection_Vel = many.gfCmd_Vel;
    e.Cal_Outline_FreeCurve(many, 0);
    EXPECT_TRUE(many.gcCmd_Pos == scaled);

    auto zero = Cmd({10, 11, 12, 13, 14, 15}, {{0, 0, 0, 0, 0, 0}}, {1});
    EXPECT_THROW(e.Cal_Outline_FreeCurve(zero, 0), CMy_Assert_Exception);
    EXPECT_TRUE(boxes.Texts().empty());

    auto missing = Cmd({10, 11, 13, 14, 15}, {{0, 0, 0, 0, 0}}, {1});
    EXPECT_THROW(e.Cal_Outline_FreeCurve(missing, 0), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::u16string>{u"反解配置中的虚拟轴号 12 不在轨迹指令中 , 缺失反解信息导致反解无效 ."}));
}

TEST(CurveOutlineFreeCurve, BrokenPreconditionsReport) {
    CCurve_Edit e = Editor(2);
    auto none = Cmd({0, 1}, {}, {1});
    EXPECT_THROW(e.Cal_Outline_FreeCurve(none, 0), CMy_Assert_Exception);
    auto flags = Cmd({0, 1, 2}, {{0, 0, 0}, {1, 1, 1}}, {1, 1});
    EXPECT_THROW(e.Cal_Outline_FreeCurve(flags, 0), CMy_Assert_Exception);
    auto ragged = Cmd({0, 1}, {{0, 0}, {1}}, {1, 1});
    EXPECT_THROW(e.Cal_Outline_FreeCurve(ragged, 0), CMy_Assert_Exception);
}

TEST(CurveOutlineFreeCurve, SinglePointDirections) {
    auto c = Cmd({0, 1}, {{3, 4}}, {1});
    c.gcOutline_Dir.Add(Doubles({0, 1}));
    CCurve_Edit::Cal_Outline_SinglePoint(c, CMyArray<double>());
    ASSERT_EQ(c.gcOutline_Dir.GetSize(), 1);
    EXPECT_EQ(Std(c.gcOutline_Dir[0]), (std::vector<double>{0, 1}));
    EXPECT_EQ(Std(c.giSection_End), (std::vector<int>{0}));
    EXPECT_EQ(Std(c.gfOutline_Time), (std::vector<double>{0.0}));
    EXPECT_EQ(Std(c.gcOutline_Pos[0]), (std::vector<double>{3, 4}));

    CCurve_Edit::Cal_Outline_SinglePoint(c, Doubles({1, 0}));
    ASSERT_EQ(c.gcOutline_Dir.GetSize(), 1);
    EXPECT_EQ(Std(c.gcOutline_Dir[0]), (std::vector<double>{1, 0}));

    EXPECT_THROW(CCurve_Edit::Cal_Outline_SinglePoint(c, Doubles({1, 0, 0})), CMy_Assert_Exception);
    auto two = Cmd({0, 1}, {{0, 0}, {1, 1}}, {1, 1});
    EXPECT_THROW(CCurve_Edit::Cal_Outline_SinglePoint(two, CMyArray<double>()), CMy_Assert_Exception);
}
