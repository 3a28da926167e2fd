// Speed parameters, rotate-axis conversion, velocity mode and breakout count
// of the curve editor, and the appends' input checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

// Values differ between lists and between axes, so a swapped array or index would show in the
// comparisons.
const int kIds[2] = {0, 1};
const double kVel[2] = {10, 20};
const double kAcc[2] = {100, 200};
const double kJerk[2] = {1000, 2000};
const int kComb[2] = {1, 0};

// The arrays hold two entries, so n must not exceed 2.
int SetParam(CCurve_Edit& e, int slot, double radius = 0.0, int n = 2) {
    return e.Set_Curve_Param(slot, radius, n, kIds, kVel, kAcc, kJerk, kComb);
}

}  // namespace

TEST(CurveParam, SlotRadiusAndLevel) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    EXPECT_EQ(SetParam(e, 31, 2.5), 1);
    EXPECT_EQ(e.m_nCurve_OutlineSlot, 31);
    EXPECT_EQ(e.m_fArc_Radius, 2.5);
    EXPECT_EQ(Std(e.m_cUser_Param.giAxis), (std::vector<int>{0, 1}));
    EXPECT_EQ(Std(e.m_cUser_Param.gfAxis_Jerk), (std::vector<double>{1000, 2000}));
    EXPECT_EQ(Std(e.m_cUser_Param.gbCombVel), (std::vector<int>{1, 0}));
    EXPECT_TRUE(boxes.Texts().empty());

    // The same text reaches the user twice over, as a message box and as the raised report.
    EXPECT_EQ(ReportOf([&] { SetParam(e, 32); }), u"nCurve_OutlineSlot == 32 超过最大值 32");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"nCurve_OutlineSlot == 32 超过最大值 32"}));
    // Still the slot from the first call, because 32 is refused before anything is stored.
    EXPECT_EQ(e.m_nCurve_OutlineSlot, 31);

    EXPECT_EQ(SetParam(e, -1), 1);
    EXPECT_EQ(e.m_nCurve_OutlineSlot, -1);
    // A count of 0 is valid as long as the arrays are non-null; it empties the lists.
    EXPECT_EQ(SetParam(e, 3, 0.0, 0), 1);
    EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 0);
    EXPECT_EQ(e.m_cUser_Param.gbCombVel.GetSize(), 0);

    // A bad radius fails after the lists were replaced; radius and level stay.
    e.Set_State(3);
    // Both values fail the test for fArc_Radius >= 0, NaN because its comparisons are false.
    for (double r : {-0.001, std::nan("")}) {
        EXPECT_THROW(SetParam(e, 4, r), CMy_Assert_Exception);
        // The call before had emptied the lists, so a size of 2 proves they were replaced ahead of
        // the radius check.
        EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 2);
        EXPECT_EQ(e.m_fArc_Radius, 0.0);
        EXPECT_EQ(e.m_nState, 3);
    }
    // The same call with a good radius gets past the check and lowers the level from 3 to 1.
    EXPECT_EQ(SetParam(e, 4), 1);
    EXPECT_EQ(e.m_nState, 1);
}

TEST(CurveParam, NullArraysRaiseTheReportAfterTheSlotIsStored) {
    CCurve_Edit e;
    const int* ni = nullptr;
    const double* nd = nullptr;
    int slot = 0;
    auto expect_fail = [&](auto f) {
        // Counted up before f runs. The lambdas capture slot by reference, so they pass the new
        // number, and finding it stored shows that the slot is written before the arrays are
        // checked.
        ++slot;
        EXPECT_THROW(f(), CMy_Assert_Exception);
        EXPECT_EQ(e.m_nCurve_OutlineSlot, slot);
        // Stays 0 through all the failing calls, since no list is copied until every check has
        // passed.
        EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 0);
    };
    expect_fail([&] { e.Set_Curve_Param(slot, 0, 2, ni, kVel, kAcc, kJerk, kComb); });
    expect_fail([&] { e.Set_Curve_Param(slot, 0, 2, kIds, nd, kAcc, kJerk, kComb); });
    expect_fail([&] { e.Set_Curve_Param(slot, 0, 2, kIds, kVel, nd, kJerk, kComb); });
    expect_fail([&] { e.Set_Curve_Param(slot, 0, 2, kIds, kVel, kAcc, nd, kComb); });
    expect_fail([&] { e.Set_Curve_Param(slot, 0, 2, kIds, kVel, kAcc, kJerk, ni); });
    // With all arrays present, the negative count is what fails, in the last of the checks.
    expect_fail([&] { e.Set_Curve_Param(slot, 0, -1, kIds, kVel, kAcc, kJerk, kComb); });
    EXPECT_THROW(e.Set_SectionCurve_Param(2, kIds, kVel, nd, kJerk, kComb), CMy_Assert_Exception);
    EXPECT_EQ(e.m_cSection_Param.giAxis.GetSize(), 0);
}

TEST(CurveParam, SectionParametersGoIntoTheNextSuccessfulAppendOnly) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    // A level above 1 makes it visible that setting section parameters does not lower it.
    e.Set_State(3);
    EXPECT_EQ(e.Set_SectionCurve_Param(2, kIds, kVel, kAcc, kJerk, kComb), 1);
    EXPECT_EQ(e.m_nState, 3);
    int index = -1;
    // A refused arc (empty curve) leaves them in place.
    EXPECT_EQ(e.Append_Arc_Center(Ints({0, 1}), Doubles({0, 0}), Doubles({1, 0}), 0, 0, 1, 0, 0, index), 0);
    EXPECT_EQ(e.m_cSection_Param.giAxis.GetSize(), 2);
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 1, 0, 0, index), 1);
    // The append moved the waiting lists into its own command, so the editor's copy is empty
    // afterwards.
    EXPECT_EQ(Std(e.m_gcCmd[0].cAxis_Param.gfAxis_Vel), (std::vector<double>{10, 20}));
    EXPECT_EQ(e.m_cSection_Param.giAxis.GetSize(), 0);
    ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({1, 0}), 1, 0, 0, index), 1);
    // Without another Set_SectionCurve_Param the second line gets no parameters of its own.
    EXPECT_EQ(e.m_gcCmd[1].cAxis_Param.giAxis.GetSize(), 0);
}

TEST(CurveParam, RotateAxisVelocityModeAndBreakoutCount) {
    CCurve_Edit e;
    // Gives the list an entry so that the clearing can be seen; it is filled again below for the
    // disabled case.
    e.m_gcInv_Conv.Add(ConvB());
    // Nine different values, so that two mixed-up fields would show.
    EXPECT_EQ(e.Set_Rotate_Axis(3, 4, 5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 1), 1);
    ASSERT_EQ(e.m_gcConv_XYC.GetSize(), 1);
    const CCurve_Edit::C_Conv_XYC& c = e.m_gcConv_XYC[0];
    EXPECT_EQ((std::vector<int>{c.iBindAxis_X, c.iBindAxis_Y, c.iBindAxis_C}), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ((std::vector<double>{c.fOffset_X, c.fScale_X, c.fOffset_Y, c.fScale_Y, c.fOffset_C, c.fScale_C}),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5}));
    EXPECT_EQ(e.m_gcInv_Conv.GetSize(), 0);
    e.m_gcInv_Conv.Add(ConvB());
    // bEnable == 2 counts as disabled: the record from the first call goes and no new one is
    // added.
    EXPECT_EQ(e.Set_Rotate_Axis(3, 4, 5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 2), 1);
    EXPECT_EQ(e.m_gcConv_XYC.GetSize(), 0);
    EXPECT_EQ(e.m_gcInv_Conv.GetSize(), 0);

    EXPECT_EQ(e.Set_Vel_Mode(-7), 1);
    EXPECT_EQ(e.m_nVel_Mode, -7);

    CCurve_Edit other;
    // The count is process-wide, so it is put back at the end; a test that relies on the usual
    // value would otherwise see 12.
    const int before = g_nFreeCurvePoint_Breakout_Count.load();
    EXPECT_EQ(Set_FreeCurvePoint_Breakout_Count(12), 1);
    EXPECT_EQ(g_nFreeCurvePoint_Breakout_Count.load(), 12);
    Set_FreeCurvePoint_Breakout_Count(before);
}

// ---- input checks ----

TEST(CurveCheck, PointCheckTexts) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first row sits on the limits and passes: ID 300, coordinate 1e20, speed 1e-9, end speed
    // 0. The other rows break one rule apiece. In {5, 3, 7, 3, 5} the pair [1] and [3] is reported
    // rather than [0] and [4], because its repeat comes first. A coordinate of 1e-310 is refused
    // although plain 0 is fine.
    struct Case {
        std::vector<int> ids;
        std::vector<double> pos;
        double vel, end;
        const char16_t* text;  // nullptr: accepted
    } cases[] = {
        {{300, 0}, {0.0, 1e20}, 1e-9, 0, nullptr},
        {{0, 301}, {0, 0}, 1, 0, u"轴 [1] ID == 301 , 应该在 [ 0 , 300 ]"},
        {{-1}, {0}, 1, 0, u"轴 [0] ID == -1 , 应该在 [ 0 , 300 ]"},
        {{5, 3, 7, 3, 5}, {0, 0, 0, 0, 0}, 1, 0, u"轴 [1] 和 [3] 的 ID == 3 重复 ."},
        {{0, 1}, {0, 2e20}, 1, 0, u"第 [1] 点坐标的值异常"},
        {{0, 1}, {1e-310, 0}, 1, 0, u"第 [0] 点坐标的值异常"},
        {{0, 1}, {nan, 0}, 1, 0, u"第 [0] 点坐标的值异常"},
        {{0}, {0}, 0.99e-9, 0, u"速度需要是正数"},
        {{0}, {0}, 1.1e9, 0, u"速度需要是正数"},
        {{0}, {0}, nan, 0, u"速度需要是正数"},
        {{0}, {0}, 1, -1e-12, u"结束速度需要时非负数"},
        {{0}, {0}, 1, nan, u"结束速度需要时非负数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        EXPECT_EQ(e.Check_Param1(Ints(c.ids), Doubles(c.pos), c.vel, c.end), c.text ? 0 : 1);
        // Read once per case and kept: reading also empties the capture, which is why each
        // comparison expects a single text.
        auto shown = boxes.Texts();
        if (c.text) {
            EXPECT_EQ(shown, (std::vector<std::u16string>{c.text}));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    // The boxes show whatever the test switch says.
    {
        // This switch silences the box of Cal_Curve_Outline, but not those of the input checks.
        TestModeScope quiet;
        EXPECT_EQ(e.Check_Param1(Ints({301}), Doubles({0}), 1, 0), 0);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    // Lists of different lengths raise the report instead of returning 0 with a box.
    EXPECT_THROW(e.Check_Param1(Ints({0, 1}), Doubles({0}), 1, 0), CMy_Assert_Exception);
}

TEST(CurveCheck, ListCheckTexts) {
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Rows = std::vector<std::vector<double>>;
    // The first row again holds the accepted limits, here with coordinates of both signs and
    // speeds 1e-9 and 1e9; the second shows that entirely empty lists pass. Texts name the point
    // first and the position in it second: 2e20 at the start of the second point gives point 1,
    // position 0.
    struct Case {
        std::vector<int> ids;
        // One row per point, with one coordinate per axis in `ids`.
        Rows pts;
        // One speed per point; a 0 in second place is refused and reported with index 1.
        std::vector<double> vel;
        double end;
        const char16_t* text;
    } cases[] = {
        {{300, 0}, {{0, 1e20}, {-1e20, 0}}, {1e-9, 1e9}, 0, nullptr},
        {{}, {}, {}, 0, nullptr},
        {{0, 301}, {{0, 0}}, {1}, 0, u"轴 1 ID == 301 , 应该在 [ 0 , 300 ]"},
        {{4, 4}, {{0, 0}}, {1}, 0, u"轴 [0] 和 [1] 的 ID == 4 重复 ."},
        {{0, 1}, {{0, 0}, {2e20, 0}}, {1, 1}, 0, u"第 1 点坐标的第 0 位置值异常"},
        {{0, 1}, {{0, 1e-310}}, {1}, 0, u"第 0 点坐标的第 1 位置值异常"},
        {{0, 1}, {{0, nan}}, {1}, 0, u"第 0 点坐标的第 1 位置值异常"},
        {{0}, {{0}, {1}}, {1, 0}, 0, u"第 1 速度需要是非负数"},
        {{0}, {{0}}, {1}, -1, u"结束速度需要时非负数"},
    };
    for (const Case& c : cases) {
        CMyArray<CMyArray<double>> pts;
        for (auto& p : c.pts) pts.Add(Doubles(p));
        EXPECT_EQ(e.Check_Param2(Ints(c.ids), pts, Doubles(c.vel), c.end), c.text ? 0 : 1);
        auto shown = boxes.Texts();
        if (c.text) {
            EXPECT_EQ(shown, (std::vector<std::u16string>{c.text}));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    CMyArray<CMyArray<double>> one;
    one.Add(Doubles({0}));
    // Mismatched shapes raise the report rather than return 0: here two speeds for one point,
    // below two axes for a point with one coordinate.
    EXPECT_THROW(e.Check_Param2(Ints({0}), one, Doubles({1, 2}), 0), CMy_Assert_Exception);
    EXPECT_THROW(e.Check_Param2(Ints({0, 1}), one, Doubles({1}), 0), CMy_Assert_Exception);
}
