/*
 * Drives the line-time and run-time queries of the math pack on small outlines and compares the
 * results with end points, straight-line distances, numerical derivatives or a second query. A
 * test fits an outline into a slot, plans it where run times are needed, puts input times into a
 * numbered table, calls through mp, and reads the output back with Shape and Table. Refused calls
 * go through ReportMessage and the whole text is compared, so a reworded message fails here. An
 * expected empty string stands for a report that carries no message.
 */
#include <cmath>

#include "mathpack/mathpackops_testhelper.h"
#include "planning/outline/outline.h"

namespace {

using QueriesTest = MathPackOpsTest;

}  // namespace

// The outline array is stored column by column, one column per section, and row 0 holds the line
// time at which that section ends. With five sections the total is the first value of column 4, at
// index size[0] * 4.
TEST_F(QueriesTest, TotalLineTimeIsRowZeroOfTheLastSection) {
    FitCurve(1);
    const emxArray_real_T& o = Slot(1).m_OutLinePar;
    ASSERT_EQ(o.size[1], 5);
    EXPECT_EQ(mp->GetOutLineAllLineTime(1), o.data[o.size[0] * 4]);
    std::vector<double> pts = Curve3(3);
    // Slot 2 gets points but no fit, so there is still no outline to take a line time from.
    mp->SetPositionPoints(2, pts.data(), 3, 3);
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineAllLineTime(2); }),
              "执行 GetOutLineAllLineTime 发生错误, 对应 iOutLineSlot :2 没有轮廓信息，无法获得线长时间， 请在调用 "
              "GetOutLineAllLineTime 之前先调用 GetOutLineInformation 函数族，先获得轮廓信息");
    // A negative slot gets the range text, not the text about a missing outline.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineAllLineTime(-1); }),
              SlotRangeText("GetOutLineAllLineTime", "iOutLineSlot"));
}

// n works in both directions: the caller passes the room in pos, and the call replaces it with the
// number of values written, 6 becoming 3 here. It must satisfy 0 < n <= axis count and also be no
// smaller than the outline's dimension count.
TEST_F(QueriesTest, PositionAtALineTimeNeedsTheAxisCountAndAGoodBuffer) {
    FitCurve(1);
    double pos[8] = {};
    int n = 6;
    // An axis count of -1 is the state before the control server is connected; the single and the
    // batch query both refuse in it.
    SetMaxAxisCount(-1);
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(1, 0, pos, n); }),
              "调用 GetPositionFromLineTime 之前必须先调用 ConnectControlServer 连接服务端");
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTimeBatch(1, 0, 1); }),
              "调用 GetPositionFromLineTimeBatch 之前必须先调用 ConnectControlServer 连接服务端");
    SetMaxAxisCount(6);
    // The expected text carries the name GetPositionFromOutLineAndPosLen, which differs from the
    // method called.
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(40, 0, pos, n); }),
              SlotRangeText("GetPositionFromOutLineAndPosLen", "iOutLineSlot"));
    n = 0;
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(1, 0, pos, n); }),
              " GetPositionFromLineTime 执行错误，请对 nOutLineDem 进行正确的赋值 , 0 < nOutLineDem <= 6,当前值为 0");
    n = 2;  // smaller than D
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(1, 0, pos, n); }), "");
    n = 6;
    // The total line time itself is accepted and gives the last point of the curve, so the upper
    // bound is inclusive.
    mp->GetPositionFromLineTime(1, mp->GetOutLineAllLineTime(1), pos, n);
    EXPECT_EQ(n, 3);
    EXPECT_NEAR(pos[0], 5, 1e-9);
    EXPECT_NEAR(pos[1], 2.3, 1e-9);
    EXPECT_NEAR(pos[2], 1.0, 1e-9);
    // An outline of exactly M dimensions fits the work buffer of M values.
    SetMaxAxisCount(3);
    n = 3;
    mp->GetPositionFromLineTime(1, 0, pos, n);
    EXPECT_EQ(n, 3);
    EXPECT_NEAR(pos[1], 0, 1e-12);
    // With two axes n = 2 passes the range check, but the outline has three values per position
    // and cannot be delivered.
    SetMaxAxisCount(2);
    n = 2;
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(1, 0, pos, n); }), "");
}

// The output has one column per line time, so value k of time j sits at 3 * j + k. Each column
// must equal the single query exactly, without a tolerance.
TEST_F(QueriesTest, BatchPositionsCheckTheirLineTimesAndFillDByN) {
    FitCurve(1);
    const double T = mp->GetOutLineAllLineTime(1);
    SetTable(2, {0, T / 3, T}, 1, 3);
    mp->GetPositionFromLineTimeBatch(1, 2, 3);
    ASSERT_EQ(Shape(3), std::make_pair(3, 3));
    std::vector<double> p = Table(3);
    for (int j = 0; j < 3; ++j) {
        double one[6];
        int n = 6;
        mp->GetPositionFromLineTime(1, Table(2)[j], one, n);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 * j + k], one[k]);
    }
    // This range check has no tolerance: 1e-9 past T is refused. The entry number in the message
    // counts from 0, so the second value is reported as 1. Since %f prints six decimals, the two
    // times in the text can look the same.
    SetTable(2, {0, T + 1e-9}, 1, 2);
    char text[256];
    snprintf(text, sizeof text, "%f, 超过了 iOutLineSlot 所指定轨迹的线时间的范围 [0,%f]", T + 1e-9, T);
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTimeBatch(1, 2, 3); }),
              std::string("执行 GetPositionFromLineTimeBatch 错误, iLineTimePosDataSlot 的第 1 个值非法, 当前值为 ") + text);
    // A 1 x 0 table leaves the positions alone; 2 x n is refused.
    SetTable(4, {9, 9}, 1, 2);
    SetTable(2, {}, 1, 0);
    mp->GetPositionFromLineTimeBatch(1, 2, 4);
    EXPECT_EQ(Table(4), (std::vector<double>{9, 9}));
    SetTable(2, {0, 0}, 2, 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTimeBatch(1, 2, 4); }), "");
    // The line times cannot be their own output.
    SetTable(2, {0, T}, 1, 2);
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTimeBatch(1, 2, 2); }), "");
    // The refused call leaves the table as it was.
    EXPECT_EQ(Table(2), (std::vector<double>{0, T}));
}

// The points (0,0), (3,4) and (6,8) lie on one line in two steps of length 5, so the length is 0
// at line time 0 and 5 + 5 = 10 at T. The output is 1 x N, one length per line time.
TEST_F(QueriesTest, LineLengthsGrowAlongTheOutline) {
    // A straight 2-D line: the length at a line time is the distance covered.
    Fit(1, {0, 0, 3, 4, 6, 8}, 2);
    const double T = mp->GetOutLineAllLineTime(1);
    SetTable(2, {0, T / 2, T}, 1, 3);
    mp->GetLineLenFromLineTimeBatch(1, 2, 3);
    ASSERT_EQ(Shape(3), std::make_pair(1, 3));
    EXPECT_NEAR(Table(3)[0], 0, 1e-9);
    EXPECT_NEAR(Table(3)[2], 10, 1e-6);
    EXPECT_EQ(ReportMessage([&] { mp->GetLineLenFromLineTimeBatch(1, 32, 3); }),
              SlotRangeText("GetLineLenFromLineTime", "iLineTimeDataSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetLineLenFromLineTimeBatch(1, 2, -1); }),
              SlotRangeText("GetLineLenFromLineTime", "iLineLenDataSlot"));
    // Source and target must be different tables, and the slot must hold an outline; both refusals
    // come with an empty message.
    EXPECT_EQ(ReportMessage([&] { mp->GetLineLenFromLineTimeBatch(1, 2, 2); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetLineLenFromLineTimeBatch(5, 2, 3); }), "");
}

// At a constant line speed s the axis velocity grows with s, the acceleration with s squared and
// the jerk with s cubed. Going from 1.0 to 2.0 therefore multiplies the three tables by 2, 4 and
// 8.
TEST_F(QueriesTest, AxisRatesScaleWithPowersOfTheLineSpeed) {
    FitCurve(1);
    mp->GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(1, 1.0, 2, 3, 4);
    const std::vector<double> v1 = Table(2), a1 = Table(3), j1 = Table(4);
    EXPECT_EQ(Shape(2), std::make_pair(3, 5));
    mp->GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(1, 2.0, 5, 6, 7);
    for (size_t k = 0; k < v1.size(); ++k) {
        EXPECT_DOUBLE_EQ(Table(5)[k], 2 * v1[k]);
        EXPECT_DOUBLE_EQ(Table(6)[k], 4 * a1[k]);
        EXPECT_DOUBLE_EQ(Table(7)[k], 8 * j1[k]);
    }
    SetTable(8, {1}, 1, 1);
    // A target of -1 skips that result instead of being refused as out of range.
    mp->GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(1, 3.0, -1, -1, -1);
    // Slots 2 to 7 hold the earlier results and slot 8 the seeded value, so the loop passes over
    // them. The rest must still be empty, which shows that -1 did not end up as some other index.
    for (int k = 0; k < 32; ++k)
        if (k < 2 || k > 8) {
            EXPECT_EQ(Shape(k), std::make_pair(0, 0)) << k;
        }
    EXPECT_EQ(Table(8), std::vector<double>{1});
    EXPECT_EQ(ReportMessage([&] { mp->GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(9, 1, 2, 3, 4); }),
              "执行 GetAxisVelAccJerkFromOutLineAndTargetLineSpeed 调用错误, iOutLineSlot:9 槽不含有轮廓信息,在执行 "
              "GetAxisVelAccJerkFromOutLineAndTargetLineSpeed 之前, 先执行类似 GetOutLineParameterFromPoints 的函数获取轮廓");
}

// The plan maps run time onto line time, with 0 going to 0 and the total run time E going to the
// total line time T. Without a plan both directions are refused, even though the outline exists.
TEST_F(QueriesTest, RunTimeAndLineTimeConvertBothWays) {
    FitCurve(1);
    EXPECT_EQ(ReportMessage([&] { mp->GetRunTimeFromLineTime(1, 2, 3); }),
              "调用 GetRunTimeFromLineTimeBatch 错误, 对应 iOutLineSlot 没有进行速度规划, 在此函数之前调用类似 "
              "PlanningOutLineSCurveSpeed 函数进行速度规划");
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeFromRunTime(1, 0); }), "");
    Plan(1);
    const double E = mp->GetPlanningOutLineSCurveAllTime(1);
    const double T = mp->GetOutLineAllLineTime(1);
    EXPECT_NEAR(mp->GetLineTimeFromRunTime(1, E), T, 1e-9 * T);
    // Negative zero compares equal to 0, so it passes the >= 0 check.
    EXPECT_NEAR(mp->GetLineTimeFromRunTime(1, -0.0), 0.0, 1e-12);
    char text[256];
    snprintf(text, sizeof text, "fRunTime = %f 的值必须 <= iOutLineSlot 中速度规划后的总运行时间 = %f", E + 1e-9, E);
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeFromRunTime(1, E + 1e-9); }),
              std::string("执行 GetLineLenFromLineTime 错误，") + text);
    // NaN needs a check of its own, because comparisons such as r < 0 or r > E are false for it.
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeFromRunTime(1, std::nan("")); }),
              "执行 GetLineLenFromLineTime 错误，fRunTime 当前的值为 nan");
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeFromRunTime(1, -1); }),
              "执行 GetLineLenFromLineTime 错误，fRunTime = -1.000000 的值必须 >= 0");

    // Round trip: E / 3 becomes a line time, and converting that back must give E / 3 again within
    // 1e-6 of E.
    const double mid = mp->GetLineTimeFromRunTime(1, E / 3);
    SetTable(2, {0, mid}, 1, 2);
    // Working in place is allowed here, unlike in the batch queries for positions and line
    // lengths.
    mp->GetRunTimeFromLineTime(1, 2, 2);  // the source may be the target
    ASSERT_EQ(Shape(2), std::make_pair(1, 2));
    EXPECT_EQ(Table(2)[0], 0.0);
    EXPECT_NEAR(Table(2)[1], E / 3, 1e-6 * E);
    EXPECT_EQ(ReportMessage([&] { mp->GetRunTimeFromLineTime(1, 32, 3); }),
              "执行 GetRunTimeFromLineTime 错误，iSourceLineTimeDataSlot 必须满足 0 <= iRunTimeListDataID <= 31 ， 当前值为 32");
    EXPECT_EQ(ReportMessage([&] { mp->GetRunTimeFromLineTime(1, 2, -1); }),
              "执行 GetRunTimeFromLineTime 错误，iTargetRunTimeDataSlot 必须满足 0 <= iRunTimeListDataID <= 31 ， 当前值为 -1");
    // The times must lie along the second dimension: 2 x 1 is refused, while the 1 x 2 table above
    // passes.
    SetTable(4, {0, 0}, 2, 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetRunTimeFromLineTime(1, 4, 3); }),
              "执行 GetRunTimeFromLineTime 错误，iSourceLineTimeDataSlot:4 对应的数据槽的第 0 个维度的长度必须为 1 ,当前为 2");
}

// The reference is a central difference of GetLineTimeFromRunTime. The sample times run from E /
// 20 to 19 E / 20, so t - h and t + h stay inside [0, E]; outside it that call would raise a
// report.
TEST_F(QueriesTest, LineTimeSpeedIsTheDerivativeOfTheTimeLaw) {
    FitCurve(1);
    Plan(1);
    const double E = mp->GetPlanningOutLineSCurveAllTime(1);
    std::vector<double> t;
    for (int k = 1; k < 20; ++k) t.push_back(E * k / 20.0);
    std::vector<double> speed(t.size());
    mp->GetLineTimeSpeedFromTime(1, t.data(), static_cast<int>(t.size()), speed.data());
    for (size_t k = 0; k < t.size(); ++k) {
        const double h = 1e-6 * E;
        const double d = (mp->GetLineTimeFromRunTime(1, t[k] + h) - mp->GetLineTimeFromRunTime(1, t[k] - h)) / (2 * h);
        // The tolerance is relative for speeds above 1 and absolute below, so slow stretches near
        // the ends do not demand an impossible precision.
        EXPECT_NEAR(speed[k], d, 1e-6 * std::max(1.0, std::fabs(d))) << k;
    }
    // Rest to rest: no speed at either end; equal neighbours pass.
    double ends[3] = {0, E, E};
    double endSpeed[3] = {1, 1, 1};
    mp->GetLineTimeSpeedFromTime(1, ends, 3, endSpeed);
    EXPECT_NEAR(endSpeed[0], 0, 1e-9);
    EXPECT_NEAR(endSpeed[1], 0, 1e-6);
    double falling[2] = {1, 0.5};
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, falling, 2, endSpeed); }),
              "执行 GetLineTimeSpeedFromTime 发生错误，参数pfTimeList 必须为单调递增的数组 , 第 pfTimeList[0] = 1.000000 > "
              "pfTimeList[1] = 0.500000");
    double beyond[2] = {E / 2, E + 1};
    // The 7 is a marker: it must be gone after the call, since the valid time E / 2 gets its speed
    // before E + 1 is refused. After a report the caller's array may thus be partly filled.
    endSpeed[0] = 7;
    char text[200];
    snprintf(text, sizeof text, "参数 pfTimeList[1] 必须小于%f , 当前的值为 %f", E, E + 1);
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, beyond, 2, endSpeed); }),
              std::string("执行 GetLineTimeSpeedFromTime 发生错误，") + text);
    EXPECT_NE(endSpeed[0], 7);  // written before the later time failed
    double negative[1] = {-1};
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, negative, 1, endSpeed); }),
              "执行 GetLineTimeSpeedFromTime 发生错误，参数 pfTimeList[0] 必须大于0 , 当前的值为 -1.000000");
    // A count of zero and a NaN time are both refused with an empty message, whereas
    // GetLineTimeFromRunTime has its own text for NaN.
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, ends, 0, endSpeed); }), "");
    double nan[1] = {std::nan("")};
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, nan, 1, endSpeed); }), "");
}

TEST_F(QueriesTest, MovementParametersFillEightDistinctTables) {
    FitCurve(1);
    Plan(1);
    const double E = mp->GetPlanningOutLineSCurveAllTime(1);
    // Times up to 1e-5 past the end of the motion are accepted here, so E + 1e-5 still yields a
    // third column. GetLineTimeFromRunTime refuses even E + 1e-9.
    SetTable(0, {0, E / 2, E + 1e-5}, 1, 3);
    mp->GetMovementParameterFromTime(1, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(Shape(1), std::make_pair(3, 3));
    EXPECT_EQ(Shape(3), std::make_pair(3, 3));
    for (int k = 4; k <= 8; ++k) EXPECT_EQ(Shape(k), std::make_pair(1, 3)) << k;
    // The line-time speed agrees with the derivative of the time law.
    double t[1] = {E / 2}, speed[1];
    mp->GetLineTimeSpeedFromTime(1, t, 1, speed);
    EXPECT_NEAR(Table(7)[1], speed[0], 1e-9 * std::max(1.0, std::fabs(speed[0])));

    // The three calls break the table rules in turn: an output used twice (1), an output index
    // past 31, and an output equal to the source table 0. All give an empty message.
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 0, 1, 2, 3, 4, 5, 6, 7, 1); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 0, 1, 2, 3, 4, 5, 6, 7, 32); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 0, 0, 2, 3, 4, 5, 6, 7, 8); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(32, 0, 1, 2, 3, 4, 5, 6, 7, 8); }),
              SlotRangeText("GetMovementParameterFromLineLen", "iOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 40, 1, 2, 3, 4, 5, 6, 7, 8); }),
              "执行 GetMovementParameterFromTime 错误，iRunTimeListDataID 必须满足 0 <= iRunTimeListDataID <= 31 ， 当前值为 40");
    SetTable(0, {}, 0, 4);
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 0, 1, 2, 3, 4, 5, 6, 7, 8); }),
              "执行 GetMovementParameterFromTime 错误，iRunTimeListDataID：0 所制定的 DataSlot 的数据的第一个维度必须为1 ， "
              "当前 DataSlot 数据的维度为 0 x 4");
    // E + 2e-5 lies beyond the accepted margin. The upper limit printed in the message is E +
    // 1e-5, margin included, not E.
    SetTable(0, {0, E + 2e-5}, 1, 2);
    char text[300];
    snprintf(text, sizeof text, "运动时间的范围为 0 到 %f 之间，但 iRunTimeListDataID 的第 1 个数据为 %f", E + 1e-5,
             E + 2e-5);
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(1, 0, 1, 2, 3, 4, 5, 6, 7, 8); }),
              std::string("执行 GetMovementParameterFromTime 错误，iRunTimeListDataID "
                          "对应的数据中的所有时间都必须在 iOutLineSlot 指定的轨迹的运动时间范围内，") +
                  text);
    // Slot 9 has an outline but no plan, which is refused with an empty message.
    FitCurve(9);
    EXPECT_EQ(ReportMessage([&] { mp->GetMovementParameterFromTime(9, 0, 1, 2, 3, 4, 5, 6, 7, 8); }), "");
}

TEST_F(QueriesTest, BatchPositionsEqualSinglePositionsBitForBit) {
    // A fitted outline, and a 1-D outline with a zero-length section and a
    // section that starts where the one before ends.
    FitCurve(1, 8);
    // ends 1, 1, 2, 3; each section c5..c0 of its local line time.
    std::vector<double> par = {1, 0, 0, 0, 0.3, 2, 5,   //
                               1, 0, 0, 0, 0, 0, 7,     //
                               2, 0, 0, 1, -1, 3, 7,    //
                               3, 0.5, 0, 0, 0, -2, 10};
    // The first section reaches 0.3 + 2 + 5 = 7.3 at line time 1, while the next two start from 7.
    // A batch query that picked another section than the single query at this boundary would show
    // up as 7 against 7.3.
    StoreSlotArray(Slot(2).m_OutLinePar, par.data(), 7, 4);
    // The array was stored without a fit, so the flag that goes with a valid outline is set by
    // hand.
    Slot(2).m_bOutLineParameterAvalidate = 1;
    for (int slot : {1, 2}) {
        const double T = mp->GetOutLineAllLineTime(slot);
        const emxArray_real_T& o = Slot(slot).m_OutLinePar;
        // The list is deliberately out of order: for slot 2 it begins 0, 3, 1, 1, 2, 3 and then
        // starts again at 0. A batch that only moves forward through the sections would fail here.
        std::vector<double> t = {0, T};
        for (int k = 0; k < o.size[1]; ++k) t.push_back(o.data[o.size[0] * k]);
        for (int k = 0; k <= 97; ++k) t.push_back(T * k / 97.0);
        SetTable(3, t, 1, static_cast<int>(t.size()));
        mp->GetPositionFromLineTimeBatch(slot, 3, 4);
        const std::vector<double> batch = Table(4);
        const int D = mp->GetOutLineDemCount(slot);
        for (size_t j = 0; j < t.size(); ++j) {
            double one[6];
            int n = 6;
            mp->GetPositionFromLineTime(slot, t[j], one, n);
            for (int d = 0; d < D; ++d) EXPECT_EQ(batch[j * D + d], one[d]) << slot << " t=" << t[j];
        }
    }
}
