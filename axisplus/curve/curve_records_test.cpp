// The curve records: defaults, the speed-parameter check, sub-sets and the
// value check.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

// Pins down the records' default values, the outcomes of Check_Valid, the order GetSubAxis returns
// and the limits of the value check. Faults are provoked inside ReportOf, whose result is compared
// with the expected report text, while a BoxCapture collects the message boxes. An assertion
// without a text is expected as an empty string. Result 0 depends on the test mode, so it has a
// test apart from the table.
TEST(CurveRecords, DefaultsOfCommandTriggerAndRotateRecord) {
    CCurve_Edit::C_Cmd cmd;
    EXPECT_EQ(cmd.nAttr, 13);
    EXPECT_EQ(cmd.nWaitTarget, -1);
    EXPECT_EQ(cmd.iPoint_Offset, -1);
    EXPECT_EQ(cmd.fEnd_LineTime, -DBL_MAX);
    EXPECT_EQ(cmd.fEnd_RunTime, -DBL_MAX);
    CCurve_Edit::CTrig_Info trig;
    EXPECT_EQ(trig.nAttr, 8);
    EXPECT_EQ(trig.nRef_Point, -1);
    EXPECT_EQ(trig.nTarget, -1);
    EXPECT_EQ(trig.nValue, -1);
    EXPECT_TRUE(std::isnan(trig.fTrig_Time));
    CCurve_Edit::C_Conv_XYC xyc;
    EXPECT_EQ(xyc.iBindAxis_X, -1);
    EXPECT_EQ(xyc.iBindAxis_Y, -1);
    EXPECT_EQ(xyc.iBindAxis_C, -1);
    EXPECT_EQ(xyc.fScale_C, 0.0);
    EXPECT_EQ(xyc.fScale_X, 1.0);
}

TEST(CurveRecords, CheckValidTable) {
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::vector<double> vel, acc, jerk;
        int result;                 // -1: the report
        std::u16string text;        // box and report text (empty: none)
    };
    const double nan = std::nan("");
    // Several rows fix the order of the checks as well as their limits: {400, 400} with velocity 0
    // breaks three rules, yet the duplicate text must win. In {2, -1} the first id is good, so the
    // text has to name index 1.
    const std::vector<Case> cases = {
        {"empty", {}, {}, {}, {}, 1, u""},
        {"ids 0 and 300", {0, 300}, {1, 1}, {1, 1}, {1, 1}, 1, u""},
        {"id 301", {301}, {1}, {1}, {1}, -1, u"giAxis[0] = 301值异常 ."},
        {"id -1", {2, -1}, {1, 1}, {1, 1}, {1, 1}, -1, u"giAxis[1] = -1值异常 ."},
        {"duplicate before per-axis check", {400, 400}, {0, 0}, {1, 1}, {1, 1}, -1, u"输入了重复的轴 ID"},
        {"velocity 1e21", {0}, {1e21}, {1}, {1}, -1, u"gfAxis_Vel[0] 值异常 ."},
        {"velocity NaN", {0}, {nan}, {1}, {1}, -1, u"gfAxis_Vel[0] 值异常 ."},
        {"acceleration 0", {0}, {1}, {0}, {1}, 1, u""},
        {"acceleration subnormal", {0}, {1}, {5e-324}, {1}, -1, u"gfAxis_Acc[0] 值异常 ."},
        {"jerk 1e21", {0}, {1}, {1}, {-1e21}, -1, u"gfAxis_Jerk[0] 值异常 ."},
    };
    for (const Case& c : cases) {
        CCurve_Edit::C_Param p = Param(c.ids, c.vel, c.acc, c.jerk);
        // A new capture for each row keeps the box count at one per fault, whatever earlier rows
        // showed.
        zrtest::BoxCapture boxes;
        if (c.result == -1) {
            EXPECT_EQ(ReportOf([&] { p.Check_Valid(); }), c.text) << c.what;
            const auto shown = boxes.Texts();
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0], c.text) << c.what;
        } else {
            EXPECT_EQ(p.Check_Valid(), c.result) << c.what;
            EXPECT_TRUE(boxes.Texts().empty()) << c.what;
        }
    }
}

TEST(CurveRecords, CheckValidCountMismatchReports) {
    CCurve_Edit::C_Param p = Param({0, 1}, {1, 1}, {1, 1}, {1, 1});
    // One flag is left for two axes, so the count assertion fires before any entry is read.
    p.gbCombVel.SetArraySize(1);
    EXPECT_EQ(ReportOf([&] { p.Check_Valid(); }), u"");
}

// The same record is checked twice, with and without the test mode: the result stays 0 and only
// the box goes away.
TEST(CurveRecords, NonPositiveVelocityGivesZeroWithBoxUnlessTestMode) {
    CCurve_Edit::C_Param p = Param({0, 1}, {0, 1}, {1, 1}, {1, 1});
    {
        zrtest::BoxCapture boxes;
        EXPECT_EQ(p.Check_Valid(), 0);
        const auto shown = boxes.Texts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], u"gfAxis_Vel[0]=0,应该大于 0");
    }
    {
        TestModeScope quiet;
        zrtest::BoxCapture boxes;
        EXPECT_EQ(p.Check_Valid(), 0);
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

TEST(CurveRecords, GetSubAxisKeepsRequestedOrder) {
    CCurve_Edit::C_Param p = Param({4, 7, 9}, {1, 2, 3}, {10, 20, 30}, {100, 200, 300});
    // Gives axis 7 a flag unlike the others, so the test would notice flags copied from the wrong
    // entry.
    p.gbCombVel[1] = 0;
    const CCurve_Edit::C_Param sub = p.GetSubAxis(Ints({9, 7}));
    EXPECT_EQ(Std(sub.giAxis), (std::vector<int>{9, 7}));
    EXPECT_EQ(Std(sub.gfAxis_Vel), (std::vector<double>{3, 2}));
    EXPECT_EQ(Std(sub.gfAxis_Acc), (std::vector<double>{30, 20}));
    EXPECT_EQ(Std(sub.gfAxis_Jerk), (std::vector<double>{300, 200}));
    EXPECT_EQ(Std(sub.gbCombVel), (std::vector<int>{1, 0}));
    EXPECT_EQ(p.GetSubAxis(CMyArray<int>()).giAxis.GetSize(), 0);
    // Id 5 is not among 4, 7 and 9, so the search runs off the end and the assertion without text
    // reports.
    EXPECT_EQ(ReportOf([&] { p.GetSubAxis(Ints({5})); }), u"");
}

TEST(CurveRecords, ValueCheckTable) {
    // Zero passes although it lies below the smallest accepted magnitude, and 1e20 itself still
    // passes with either sign.
    for (double v : {0.0, 1e20, -1e20, 1e-300, -1e-300, 2.2250738585072014e-308 * 2})
        EXPECT_TRUE(CurveEdit_IsValidValue(v)) << v;
    // The lower limit is exclusive: 2.2250738585072014e-308, the smallest normal double, fails,
    // while twice that value passes above. 1.0000000000000002e20 is the next double after 1e20, so
    // the upper limit is tested to the last bit.
    for (double v : {std::nan(""), 1.0000000000000002e20, -1.0000000000000002e20, 1e-310, 2.2250738585072014e-308,
                     -2.2250738585072014e-308, HUGE_VAL})
        EXPECT_FALSE(CurveEdit_IsValidValue(v)) << v;
}
