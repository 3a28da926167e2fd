/*
 * Checks speed planning through the public operations and then looks into the slot: its flags,
 * stored limits and time law. Most cases fit a curve into a slot first and plan it next, since
 * planning needs an outline. Failures are compared by their exact report text, where an empty
 * string stands for an assertion without a message. The tests also pin down what a refused call
 * leaves behind, which depends on whether it stopped before or after the old time law was dropped.
 * The last case swaps the planner routine for one that fails halfway.
 */
#include <cmath>

#include "mathpack/mathpackops_testhelper.h"

namespace {

using SpeedPlanTest = MathPackOpsTest;

const char* kPlan = "PlanningOutLineSCurveSpeed";
const char* kUser = "PlanningOutLineSCurveSpeedWithUserDefineMotionParameter";

// The user-defined planning with numeric limits as in Plan() and the given tables.
void PlanUser(CVovoziVuzodovMathPack& mp, int slot, int av, int aa, int aj, int cv, int ca, int cj, int be = 0,
              double startVel = 0, double endVel = 0, int version = 1) {
    // With 32 entries each, the arrays cover the largest dimension count the planning accepts, so
    // the helper serves any outline that can be planned.
    std::vector<double> v(32, 50.0), a(32, 500.0), j(32, 5000.0);
    // The first 50, 500, 5000 are the combined limits; the 500 and 5000 after them are the line
    // acceleration and jerk.
    mp.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(slot, v.data(), a.data(), j.data(), 50, 500, 5000, 500,
                                                              5000, av, aa, aj, cv, ca, cj, be, startVel, endVel,
                                                              version);
}

}  // namespace

TEST_F(SpeedPlanTest, APlanIsATimeLawThatNeverFallsAndGivesTheTotalRunTime) {
    // The fit has to come first, because planning refuses a slot without an outline.
    FitCurve(2);
    Plan(2);
    const OutLineParameterStruct& s = Slot(2);
    EXPECT_EQ(s.m_bMovementPlanningAvalidate, 1);
    EXPECT_EQ(s.m_nPlanningMode, 1);
    const emxArray_real_T& m = s.m_MainLinePar;
    ASSERT_EQ(m.size[0], 7);
    ASSERT_GE(m.size[1], 1);
    // Each column has 7 values with the time first, so 7 * k steps from time to time. Equal times
    // are allowed.
    for (int k = 1; k < m.size[1]; ++k) EXPECT_GE(m.data[7 * k], m.data[7 * (k - 1)]);
    // Exact equality is right here: the total is read from the last column, not summed up.
    EXPECT_EQ(mp->GetPlanningOutLineSCurveAllTime(2), m.data[7 * (m.size[1] - 1)]);
    EXPECT_GT(mp->GetPlanningOutLineSCurveAllTime(2), 0);
    // The unit-speed arrays are D x S; the limits are stored per dimension.
    EXPECT_EQ(s.m_SecUniqJert.size[0], 3);
    // The fitted curve has 3 dimensions and 5 sections, so a planner that returned one column per
    // point would be noticed.
    EXPECT_EQ(s.m_SecUniqJert.size[1], 5);
    // Index 2 is the last dimension, so this also shows that the storing loop ran to its end.
    EXPECT_EQ(s.m_fMaxAxisVels[2], 50.0);
    EXPECT_EQ(s.m_fMaxCombineJerk, 5000.0);
}

TEST_F(SpeedPlanTest, PreCheckTextsCarryTheCallingOperation) {
    std::vector<double> v(3, 1.0);
    for (const char* op : {kPlan, kUser}) {
        auto call = [&](int slot) {
            // This compares pointers, not text. It works because the loop runs over the very
            // pointers kPlan and kUser.
            if (op == kPlan)
                mp->PlanningOutLineSCurveSpeed(slot, v.data(), v.data(), v.data(), 1, 1, 1, 1, 1, 0, 0, 0, 0);
            else
                PlanUser(*mp, slot, -1, -1, -1, -1, -1, -1);
        };
        // The valid slots are 0 to 31, so 32 and -1 are the nearest values outside the range on
        // either side.
        EXPECT_EQ(ReportMessage([&] { call(32); }), SlotRangeText(op, "iOutLineSlot"));
        EXPECT_EQ(ReportMessage([&] { call(-1); }), SlotRangeText(op, "iOutLineSlot"));
        // The slot now holds one point of 3 dimensions but no fitted outline, so the range check
        // passes and the outline check is the one that reports.
        mp->SetPositionPoints(4, v.data(), 3, 1);
        EXPECT_EQ(ReportMessage([&] { call(4); }),
                  std::string("执行 ") + op +
                      " 发生错误，iOutLineSlot ：4 的槽还没有获取轮廓，在执行此函数之前执行类似 "
                      "GetOutLineParameterFromPoints 函数获取轮廓");
    }
    // The SGO marking guards the same condition with a plain assertion, hence no text.
    EXPECT_EQ(ReportMessage([&] { mp->PlanningOutLineWithSGOLine(4); }), "");
}

TEST_F(SpeedPlanTest, LimitChecksStopAtTheFirstBadDimensionAndLeaveTheSlotUnplanned) {
    FitCurve(1);
    Plan(1);
    struct Case {
        std::vector<double> v, a, j;
        std::string text;
        int stored;  // dimensions whose limits were stored
    };
    const double nan = std::nan("");
    const std::string head = "执行 PlanningOutLineSCurveSpeed 的时候错误,所有轴的最大速度必须大于0,但发现输入参数由小于0的情况 , ";
    // Dimensions are checked in order, and velocity, acceleration and jerk within each. The first
    // case stores dimension 0 and fails at acceleration 1; the second stores 0 and 1 and fails at
    // velocity 2.
    const std::vector<Case> cases = {
        {{7, 7, 7}, {7, 0, 7}, {7, 7, 7}, head + "fMaxAxisAccs 的第 1 个值为 0.000000", 1},
        {{7, 7, -2}, {7, 7, 7}, {7, 7, 7}, head + "fMaxAxisVels 的第 2 个值为 -2.000000", 2},
        {{0, 7, 7}, {7, 7, 7}, {7, 7, 7}, head + "fMaxAxisVels 的第 0 个值为 0.000000", 0},
        {{7, 7, 7}, {7, 7, 7}, {7, 0, 7}, head + "fMaxAxisJerks 的第 1 个值为 0.000000", 1},
        // NaN passes the three value checks and fails with an empty message.
        {{7, nan, 7}, {7, 7, 7}, {7, 7, 7}, "", 1},
        {{7, 7, 7}, {7, 7, 7}, {7, 7, nan}, "", 2},
    };
    for (const Case& c : cases) {
        // Planned again on each pass, so that the empty time law found below is the work of the
        // refused call and not of the case before it.
        Plan(1);
        OutLineParameterStruct& s = Slot(1);
        // The marker -9 occurs in none of the cases, so a limit that was not overwritten can be
        // told from a stored one.
        for (int i = 0; i < 3; ++i) s.m_fMaxAxisVels[i] = s.m_fMaxAxisAccs[i] = s.m_fMaxAxisJerks[i] = -9;
        s.m_fMaxCombineVel = -9;
        // The operation takes pointers to non-const values, while the cases are const, so it gets
        // copies.
        std::vector<double> v = c.v, a = c.a, j = c.j;
        EXPECT_EQ(ReportMessage([&] {
                      mp->PlanningOutLineSCurveSpeed(1, v.data(), a.data(), j.data(), 3, 4, 5, 1, 1, 0, 0, 0, 0);
                  }),
                  c.text);
        // With stored = 2 the velocities must read 7, 7, -9: new values up to the failing
        // dimension, the marker from there on.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.m_fMaxAxisVels[i], i < c.stored ? 7.0 : -9.0) << c.text << i;
        // The combined limit is written together with dimension 0, so it becomes 3 in every case
        // but the one that fails at dimension 0.
        EXPECT_EQ(s.m_fMaxCombineVel, c.stored >= 1 ? 3.0 : -9.0);
        // The time law is gone, and with it the plan.
        EXPECT_EQ(s.m_MainLinePar.size[1], 0);
        EXPECT_EQ(s.m_bMovementPlanningAvalidate, 0) << c.text;
        EXPECT_EQ(s.m_nPlanningMode, 0);
        // Without the planned flag the total time is refused rather than read from an empty array.
        EXPECT_EQ(ReportMessage([&] { mp->GetPlanningOutLineSCurveAllTime(1); }), "");
    }
    // A tiny positive limit passes the checks.
    std::vector<double> tiny(3, 1e-300);
    Plan(1);
    // The error raised here comes after the pre-check. The stored limit of the last dimension
    // below proves that all three dimensions got through.
    RaisesReport([&] {
        mp->PlanningOutLineSCurveSpeed(1, tiny.data(), tiny.data(), tiny.data(), 3, 4, 5, 1, 1, 0, 0, 0, 0);
    });
    EXPECT_EQ(Slot(1).m_fMaxAxisJerks[2], 1e-300);
}

TEST_F(SpeedPlanTest, NullCallerArraysAreRefusedNotRead) {
    FitCurve(1);
    Plan(1);
    std::vector<double> v(3, 5.0);
    EXPECT_EQ(ReportMessage([&] {
                  mp->PlanningOutLineSCurveSpeed(1, v.data(), nullptr, v.data(), 1, 1, 1, 1, 1, 0, 0, 0, 0);
              }),
              "");
    // The null check comes after the old time law was dropped, so the refused call costs the slot
    // its plan.
    EXPECT_EQ(Slot(1).m_bMovementPlanningAvalidate, 0);
    // The slot is planned again so that a missing plan cannot be the reason why the two time
    // queries below are refused.
    Plan(1);
    int n = 6;
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionFromLineTime(1, 0, nullptr, n); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetLineTimeSpeedFromTime(1, nullptr, 1, v.data()); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetBrachistochromeOutLine(2, 2, nullptr, v.data(), v.data(), v.data(), v.data(),
                                                                v.data(), v.data()); }),
              "");
}

TEST_F(SpeedPlanTest, AnOutlineOfMoreThan32DimensionsIsRefusedBeforeAnyLimitIsStored) {
    // Two points of 33 dimensions, stored point after point: the first is all zeros, the second
    // starts at index 33 and holds 1 to 33, so each dimension moves.
    std::vector<double> pts(33 * 2, 0.0);
    for (int k = 0; k < 33; ++k) pts[33 + k] = 1.0 + k;
    Fit(0, pts, 33);
    std::vector<double> v(33, 5.0);
    EXPECT_EQ(ReportMessage([&] {
                  mp->PlanningOutLineSCurveSpeed(0, v.data(), v.data(), v.data(), 1, 1, 1, 1, 1, 0, 0, 0, 0);
              }),
              "");
    // The limits still have their initial 0 although the caller passed 5 and 1, which shows that
    // the refusal came before the storing loop.
    EXPECT_EQ(Slot(0).m_fMaxAxisVels[0], 0.0);
    EXPECT_EQ(Slot(0).m_fMaxCombineVel, 0.0);
}

TEST_F(SpeedPlanTest, UserDefinedPlanWithoutTablesEqualsThePlainPlan) {
    // The same curve goes into two slots, so the two plans can be compared side by side without
    // one overwriting the other.
    FitCurve(3);
    FitCurve(4);
    Plan(3);
    PlanUser(*mp, 4, -1, -1, -1, -1, -1, -1);
    const emxArray_real_T& a = Slot(3).m_MainLinePar;
    const emxArray_real_T& b = Slot(4).m_MainLinePar;
    ASSERT_EQ(a.size[0], b.size[0]);
    ASSERT_EQ(a.size[1], b.size[1]);
    // The tolerance is relative for values above 1 and absolute below: a value of 100 may differ
    // by 1e-10, a value of 0.01 by 1e-12.
    for (int k = 0; k < a.size[0] * a.size[1]; ++k)
        EXPECT_NEAR(a.data[k], b.data[k], 1e-12 * std::max(1.0, std::fabs(a.data[k]))) << k;
    EXPECT_EQ(Slot(4).m_nPlanningMode, 1);
}

TEST_F(SpeedPlanTest, UserDefinedTablesAreCheckedForShapeAndValues) {
    FitCurve(3);  // D = 3, S = 5
    SetTable(10, std::vector<double>(15, 40.0), 3, 5);  // per-axis D x S
    SetTable(11, std::vector<double>(5, 40.0), 1, 5);   // combined 1 x S
    // Two rows fit neither kind of table: per-axis tables need 3 and combined ones 1.
    SetTable(12, std::vector<double>(10, 40.0), 2, 5);
    std::vector<double> edge(15, 40.0);
    // The bound itself is refused, since a value must be greater than 1e-10. Index 7 in a table of
    // 3 rows is row 1, column 2, and %f prints the value as 0.000000.
    edge[7] = 1e-10;
    SetTable(13, edge, 3, 5);
    std::vector<double> edge1(5, 40.0);
    // In a table of one row the index is the column, so the report names row 0, column 3.
    edge1[3] = 1e-10;
    SetTable(14, edge1, 1, 5);

    // D x S per-axis tables and 1 x S combined tables plan.
    PlanUser(*mp, 3, 10, 10, 10, 11, 11, 11);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 1);

    const std::string userHead = std::string("执行 ") + kUser + " 错误, ";
    struct Case {
        // The order is velocity, acceleration and jerk per axis, then the same three combined, as
        // PlanUser takes them.
        int tables[6];
        std::string text;
    };
    // Each row has one bad table and -1 elsewhere, so the text can come from that table alone. An
    // empty text marks a shape that is checked by an assertion.
    const std::vector<Case> cases = {
        {{13, -1, -1, -1, -1, -1},
         "nMaxUserDefineMaxAxisVelsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 1 行，第 2 列的值为 0.000000"},
        {{-1, 13, -1, -1, -1, -1},
         "nMaxUserDefineMaxAxisAccsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 1 行，第 2 列的值为 0.000000"},
        {{-1, -1, 13, -1, -1, -1},
         "nMaxUserDefineMaxAxisJerksDataID 对应的所有参数都必须 >= 1e-10 ,当前第 1 行，第 2 列的值为 0.000000"},
        {{-1, -1, -1, 14, -1, -1},
         "nMaxUserDefineMaxCombineVelsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 0 行，第 3 列的值为 0.000000"},
        {{-1, -1, -1, -1, -1, 14},
         "nMaxUserDefineMaxCombineJerksDataID 对应的所有参数都必须 >= 1e-10 ,当前第 0 行，第 3 列的值为 0.000000"},
        {{12, -1, -1, -1, -1, -1},
         std::string("调用 ") + kUser +
             " 错误， nUserDefineLineMaxAxisVelsDataID 对应的 DataSlot 的数据的维度不正确，iOutLineSlot 对应轨迹点的维度为 3 , "
             "但 nUserDefineLineMaxAxisVelsDataID 对应的数据的第0个维度为 2 ， 这两个维度必须相同"},
        {{-1, 12, -1, -1, -1, -1}, ""},
        {{-1, -1, 12, -1, -1, -1}, ""},
        {{-1, -1, -1, 12, -1, -1},
         userHead + "nUserDefineLineMaxCombineVelsDataID 对应的数据 slot 的第一个维度的长度为 2 , 要求这个维度的长度为 1"},
        {{-1, -1, -1, -1, 12, -1},
         userHead + "nMaxUserDefineMaxAxisAccsDataID 对应的数据 slot 的第一个维度的长度为 2 , 要求这个维度的长度为 1"},
        {{-1, -1, -1, -1, -1, 12},
         userHead + "nUserDefineLineMaxCombineJerksDataID 对应的数据 slot 的第一个维度的长度为 2 , 要求这个维度的长度为 1"},
        {{-1, -1, -1, 10, -1, -1},
         userHead + "nUserDefineLineMaxCombineVelsDataID 对应的数据 slot 的第一个维度的长度为 3 , 要求这个维度的长度为 1"},
        {{-1, -1, -1, -1, -1, 40}, ""},
    };
    for (const Case& c : cases) {
        const int* t = c.tables;
        EXPECT_EQ(ReportMessage([&] { PlanUser(*mp, 3, t[0], t[1], t[2], t[3], t[4], t[5]); }), c.text) << c.text;
        // The tables are checked after the pre-check, so even a refusal because of a table leaves
        // the slot unplanned.
        EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 0);
    }
    // A combined table whose columns differ from the section count.
    SetTable(15, std::vector<double>(4, 40.0), 1, 4);
    // One row passes the first shape check; the 4 columns then fail against the 5 sections.
    EXPECT_EQ(ReportMessage([&] { PlanUser(*mp, 3, -1, -1, -1, 15, -1, -1); }),
              userHead +
                  "nMaxUserDefineMaxCombineVelsDataID 对应的数据 slot 的第二个维度的长度为 4 , 而 iOutLineSlot 对应轨迹 slot "
                  "的轨迹的段落数 ( 对应与原始点的数目 - 1 ) 为 5 , 此函数要求这两个维度相同");
}

TEST_F(SpeedPlanTest, UserDefinedStartAndEndSpeedsAndTheCombineFlag) {
    FitCurve(3);
    PlanUser(*mp, 3, -1, -1, -1, -1, -1, -1, 0, 0, 0);
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 1);
    EXPECT_EQ(ReportMessage([&] { PlanUser(*mp, 3, -1, -1, -1, -1, -1, -1, 0, -0.001, 0); }), "");
    // NaN is not >= 0, so the check for negative speeds refuses it as well.
    EXPECT_EQ(ReportMessage([&] { PlanUser(*mp, 3, -1, -1, -1, -1, -1, -1, 0, 0, std::nan("")); }), "");
    // Refused before the pre-check: the earlier plan stays.
    EXPECT_EQ(Slot(3).m_bMovementPlanningAvalidate, 1);

    // An outline fitted from section times has no combine list.
    std::vector<double> pts = Curve3(4);
    mp->SetPositionPoints(5, pts.data(), 3, 4);
    double times[4] = {0, 1, 2, 3};
    mp->GetOutLineParameterFromPointsAndSectionTimes(5, times);
    // The pre-check passes for this outline; the empty combine list together with flag 0 is what
    // stops the call. The same call with flag 1 plans below.
    EXPECT_EQ(ReportMessage([&] { PlanUser(*mp, 5, -1, -1, -1, -1, -1, -1, 0); }),
              std::string("执行 ") + kUser +
                  " 错误,当前轨迹的 CombineVUseIndex 全为0 ( 可能轨迹是调用 GetOutLineParameterFromPointsAndSectionTimes "
                  "生成, 或者调用 GetOutLineParameterFromPoints 时 iIntAxis2BeCombineVelUse 的全部值为0 ), 此时要求输入参数 "
                  "beCombineVelMeanOutLineLineTimeSpeed = 1");
    PlanUser(*mp, 5, -1, -1, -1, -1, -1, -1, 1);
    EXPECT_EQ(Slot(5).m_bMovementPlanningAvalidate, 1);
}

TEST_F(SpeedPlanTest, SgoLineMarksModeTwoAndKeepsTheTimeLaw) {
    FitCurve(6);
    Plan(6);
    // Taken before the marking, so the comparison below shows that the time law was left alone.
    const double total = mp->GetPlanningOutLineSCurveAllTime(6);
    mp->PlanningOutLineWithSGOLine(6);
    EXPECT_EQ(Slot(6).m_nPlanningMode, 2);
    EXPECT_EQ(Slot(6).m_bMovementPlanningAvalidate, 1);
    EXPECT_EQ(mp->GetPlanningOutLineSCurveAllTime(6), total);

    // Never S-curve planned: mode 2, but no time law to read.
    FitCurve(7);
    mp->PlanningOutLineWithSGOLine(7);
    EXPECT_EQ(Slot(7).m_nPlanningMode, 2);
    // The planned flag is set here, so it is the shape check of the time law that refuses the
    // query.
    EXPECT_EQ(ReportMessage([&] { mp->GetPlanningOutLineSCurveAllTime(7); }), "");

    // An outline of total line time 0.
    double par[7] = {0, 0, 0, 0, 0, 0, 1};
    // A single column whose first value, the end time, is 0. The array and the outline flag are
    // set by hand to get past the outline check and reach the end time check.
    StoreSlotArray(Slot(8).m_OutLinePar, par, 7, 1);
    Slot(8).m_bOutLineParameterAvalidate = 1;
    EXPECT_EQ(ReportMessage([&] { mp->PlanningOutLineWithSGOLine(8); }),
              "执行 PlanningOutLineWithSGOLine 的是否发生错误，iOutLineSlot 对应的轨迹的终结时间必须大于 0 ，当前的终结时间为 "
              "0.000000");
    EXPECT_EQ(ReportMessage([&] { mp->PlanningOutLineWithSGOLine(32); }),
              SlotRangeText("PlanningOutLineWithSGOLine", "iOutLineSlot"));
    // Slot 9 was neither fitted nor planned in this test, so the query stops at the planned flag.
    EXPECT_EQ(ReportMessage([&] { mp->GetPlanningOutLineSCurveAllTime(9); }), "");
}

namespace {
// A planning entry that fails after it has written part of its outputs.
void FailingPlanner(ArcInterSpaceFrom3PointStackData*, const PlanRequest&, const emxArray_real_T*, DimIndexList,
                    emxArray_real_T* MainLinePar, emxArray_real_T*, emxArray_real_T*, emxArray_real_T*) {
    // One full column with time 1, which would pass the shape and time checks if it were looked at
    // after the failure.
    double half[7] = {1, 0, 0, 0, 0, 1, 0};
    StoreSlotArray(*MainLinePar, half, 7, 1);
    MY_ASSERT(false, u"planner failed");
}
}  // namespace

TEST_F(SpeedPlanTest, APlannerFailureLeavesTheSlotUnplanned) {
    FitCurve(2);
    Plan(2);
    // Starting from the real table keeps the other routines working while the plain planner alone
    // is replaced. Bind gets the address, so the table has to exist while the planning call runs.
    MathPackRoutines routines = RealMathPackRoutines();
    routines.PlaningInterpolationSLine = &FailingPlanner;
    mp->Bind(&routines);
    // The planner's own text reaches the caller unchanged.
    EXPECT_EQ(ReportMessage([&] { Plan(2); }), "planner failed");
    // The partial column is in the slot by now, but the flags are set after the planner returns,
    // so the slot does not count as planned.
    EXPECT_EQ(Slot(2).m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(Slot(2).m_nPlanningMode, 0);
}
