/*
 * Drives the convertor's operations through a math pack and compares the tables, flags and texts
 * they leave behind. The fixture prepares conversion slot 0 as two slides carrying one point;
 * tests that need turns or target vectors build further slots themselves. Some tests run the real
 * routines, while others put a recording function into the routine table and call UseRoutines
 * before the conversion. Flags lists a slot's points, outline and plan flags in that order.
 * ReportMessage returns the text of a raised report, which is empty for a plain assertion.
 */
#include <atomic>
#include <cmath>
#include <thread>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mathpack/mathpackops_testhelper.h"
#include "platform/win/msgbox.h"
#include "planning/kinematics/calibrationdata.h"
#include "platform/win/textconv.h"

namespace {

struct ConvertorOpsTest : MathPackOpsTest {
    // Conversion slot 0: two linear axes along x and y carrying one target
    // point at the origin (VI 0, PI 1, D 3, I 2); input 0 limited to
    // [-10, 10], input 1 unbounded.
    void SetUp() override {
        // The base set-up comes first because the lines below already use mp.
        MathPackOpsTest::SetUp();
        mp->BeginSetSpaceCoordinatesConversion(0);
        double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0};
        mp->AddTranslationConversionAxis(0, x, 0);
        mp->AddTranslationConversionAxis(0, y, 0);
        // The -1 binds the point to the last axis: the no-solution text further down names axis 1,
        // the second of the two. The axes are therefore added before the target.
        mp->AddOrgTargetPoint(0, -1, o, 0, -1, 1);
        const double inf = std::numeric_limits<double>::infinity();
        // An infinite limit leaves that side open. Input 1 is open on both sides, so the
        // no-solution text does not list it.
        double lo[2] = {-10, -inf}, hi[2] = {10, inf};
        mp->SetConvertSpaceCoordinateOutputRange(0, lo, hi, 2);
    }
    // Gives a missing error text a printable form, so a failed comparison shows "<null>" and the
    // converter is not handed a null pointer.
    std::string Text(const WCHAR* t) { return t ? Utf16ToUtf8(t) : "<null>"; }
};

}  // namespace

TEST_F(ConvertorOpsTest, PointInverseSolvesEveryColumn) {
    // Values are listed column by column: the points (1, 2, 0) and (-3, 0.5, 0).
    SetPoints(1, {1, 2, 0, -3, 0.5, 0}, 3);
    // The target starts with an outline and a plan, so the flag check below proves that the
    // conversion cleared both.
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    const WCHAR* err = nullptr;
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, nullptr, &err, 0), 1);
    const std::vector<double> axes = ArrayValues(Slot(2).m_PosList);
    ASSERT_EQ(Slot(2).m_PosList.size[0], 2);
    ASSERT_EQ(axes.size(), 4u);
    // The axes are the unit vectors x and y and the carried point starts at the origin, so each
    // solution is simply the x and y of the wanted point.
    const double want[4] = {1, 2, -3, 0.5};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(axes[k], want[k], 1e-6);
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));

    // No columns: an I x 0 table with the same flags.
    SetPoints(1, {}, 3);
    // Three rows and no columns: the row count still matches D = 3, so the call passes the
    // dimension check and solves nothing.
    StoreSlotArray(Slot(1).m_PosList, nullptr, 3, 0);
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, nullptr, &err, 0), 1);
    EXPECT_EQ(Slot(2).m_PosList.size[0], 2);
    EXPECT_EQ(Slot(2).m_PosList.size[1], 0);
}

// Covers both ways a refusal can surface. With an error pointer the text is returned and the call
// gives 0; with a null pointer the same text arrives as a report. Failed assertions raise a report
// in either case.
TEST_F(ConvertorOpsTest, PreparationFailuresComeAsTextsOrReports) {
    SetPoints(1, {1, 2, 0}, 3);
    const WCHAR* err = nullptr;
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 1, nullptr, &err, 0), 0);
    EXPECT_EQ(Text(err),
              "执行 ConvertSpaceCoordinatesToAxisPos 的时候发生错误,  iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同");
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 1, nullptr, nullptr, 0); }),
              "执行 ConvertSpaceCoordinatesToAxisPos 的时候发生错误,  iSourceOutLineSlot 和 iTargetOutLineSlot 不能相同");
    // Slot 5 was not given any points, so the check of the points flag fails with an empty report
    // text although err was passed.
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesToAxisPos(0, 5, 2, nullptr, &err, 0); }), "");  // no points
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesToAxisPos(0, 32, 2, nullptr, &err, 0); }), "");

    // Two rows against the three that the single target point needs.
    SetPoints(3, {1, 2}, 2);
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 3, 2, nullptr, &err, 0), 0);
    EXPECT_EQ(Text(err),
              "调用 ConvertSpaceCoordinatesToAxisPos 函数时，iSourceOutLineSlot: 3 指定的槽的点集的维度对于iConversionSlot : 0 "
              "指定的变换非法，iConversionSlot 指定有 0 个目标向量（由AddOrgTargetVector指定) 和 1 个目标点（由AddOrgTargetPoint指定，"
              "要求 iSourceOutLineSlot 指定的点集是 3 维，但当前的维度为 2 维");

    // Both values sit exactly on the limit and are accepted. The next line moves one of them just
    // beyond it.
    double start[2] = {1e10, -1e10};
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, start, &err, 0), 1);
    start[1] = -1.0000001e10;
    SetMessageBoxCapture(true);
    // Empties the record first, so the count of one below refers to this call alone.
    TakeCapturedMessageBoxes();
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, start, &err, 0); }), "");
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    // Capture is switched off before the ASSERT, which leaves the test on failure and would
    // otherwise leave capture on for later tests.
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(boxes[0].text),
              "执行 ConvertSpaceCoordinatesToAxisPos 错误，参数 pfStartAxisPos 的所有值必须在 -1e10 到 1e10 之间，"
              "检测到pfStartAxisPos[1] = -10000001000.000000");
}

// The second point lies at z = 5, which two slides along x and y cannot reach. The first point can
// be solved, so the test also shows that a partly successful run stores nothing.
TEST_F(ConvertorOpsTest, ColumnWithoutSolutionIsExplainedAndTheTargetStaysAsItWas) {
    SetPoints(1, {1, 2, 0, 1, 2, 5}, 3);
    // Recognisable old contents: any write to the target would replace the sevens.
    SetPoints(2, {7, 7, 7}, 3);
    const WCHAR* err = nullptr;
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, nullptr, &err, 0), 0);
    EXPECT_EQ(Text(err),
              "调用 ConvertSpaceCoordinatesToAxisPos 错误 :iConversionSlot 0 中的 第 1 个点（从0开始数）， "
              "对于当前指定的变换，无解。\n第 1 个点的坐标为：[1.000000,2.000000,5.000000]\n"
              "第 0 级为平移变换，通过 AddTranslationConversionAxis 函数添加，平移方向为: [1.000000;0.000000;0.000000]\n"
              "第 1 级为平移变换，通过 AddTranslationConversionAxis 函数添加，平移方向为: [0.000000;1.000000;0.000000]\n"
              "第 0 个变换原始点（通过AddOrgTargetPoint添加）为 : [0.000000;0.000000;0.000000] , 绑定第 1 个转换轴 , "
              "而当前用户输入的对应目标点为 iSourceOutLineSlot 的第 0 - 2 维度 , [1.000000;2.000000;5.000000]\n"
              "第 0 条轴的范围限制的最下值为 -10.000000 , 最大值为 10.000000\n");
    // The first column was solved, but nothing of it reached the target.
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 0, 0}));
}

namespace {
// The routine table holds plain function pointers, which cannot carry state of their own, so the
// recorder keeps what it saw in a global.
std::vector<double> g_startsSeen;
void RecordingInverse(ArcInterSpaceFrom3PointStackData*, CSerialAxisConnectInvertTransformData&, CEmxReal& init,
                      CEmxReal&, const CEmxReal& points, CEmxReal& result, int& solved, double&) {
    g_startsSeen.push_back(init[0]);
    // Ten times x and y, so each stored value can be traced back to its source column.
    result = CEmxReal(1, 2, {points[0] * 10, points[1] * 10});
    init[0] = 99;  // the routine works on its start values in place
    solved = 1;
}
}  // namespace

TEST_F(ConvertorOpsTest, EveryColumnStartsFromTheCallersStartValues) {
    routines.InvSerialTranslation = &RecordingInverse;
    UseRoutines();
    // The global outlives a test run, so it is emptied before recording starts.
    g_startsSeen.clear();
    SetPoints(1, {1, 2, 0, 3, 4, 0, 5, 6, 0}, 3);
    double start[2] = {0.25, 0.5};
    const WCHAR* err = nullptr;
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(0, 1, 2, start, &err, 0), 1);
    // If the start values were not renewed per column, the second and third entries would be 99.
    EXPECT_EQ(g_startsSeen, (std::vector<double>{0.25, 0.25, 0.25}));
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{10, 20, 30, 40, 50, 60}));
}

// Runs the outline inverse on its routine, then goes through its refusals: a path that cannot be
// followed, a source without an outline, one slot as both ends, and a wrong number of dimensions.
TEST_F(ConvertorOpsTest, OutlineInverse) {
    // Conversion slot 1: x, y and a turn about z carrying a target vector
    // and a target point (VI 1, PI 1, D 6, I 3).
    mp->BeginSetSpaceCoordinatesConversion(1);
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, o[3] = {0, 0, 0};
    mp->AddTranslationConversionAxis(1, x, 0);
    mp->AddTranslationConversionAxis(1, y, 0);
    mp->AddRotateConversionAxis(1, o, z, 0);
    double tv[3] = {1, 0, 0};
    mp->AddOrgTargetVector(1, -1, tv, 0, -1, 1);
    mp->AddOrgTargetPoint(1, -1, o, 0, -1, 1);

    // Three columns of six values: the vector stays (1, 0, 0) while the point goes from (0, 0, 0)
    // over (1, 1, 0) to (2, 0, 0).
    SetStraightOutLine(1, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 2, 0, 0}, 6);
    // Gives the target a plan, which the conversion must invalidate.
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    const WCHAR* err = nullptr;
    ASSERT_EQ(mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 1, 2, nullptr, 1e-3, 1e-3, &err, 0), 1) << Text(err);
    EXPECT_EQ(Flags(2), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(Slot(2).m_nPlanningMode, 0);
    EXPECT_EQ(Slot(2).m_nCombineVUseIndexCount, 0);
    const emxArray_real_T& axes = Slot(2).m_OutLinePar;
    // Three axes make 1 + 6 * 3 = 19 rows.
    EXPECT_EQ((axes.size[0] - 1) / 6, 3);
    // Picks row 0 of the last column, the end of the outline.
    EXPECT_NEAR(axes.data[static_cast<size_t>(axes.size[0]) * (axes.size[1] - 1)], 2.0, 1e-9);  // same total line time

    // Leaving the plane z = 0 cannot be followed: the text, and the target as it was.
    SetStraightOutLine(3, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1}, 6);
    // Taken after the successful conversion, so the comparison below shows that the failed one
    // left that outline alone.
    const std::vector<double> before = ArrayValues(Slot(2).m_OutLinePar);
    EXPECT_EQ(mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 3, 2, nullptr, 1e-3, 1e-3, &err, 0), 0);
    // Just the start and the end of the text are compared, because the length in between depends
    // on where the search gives up.
    EXPECT_EQ(Text(err).rfind("执行 ConvertSpaceCoordinatesOutLineToAxisOutLine 错误, 轨迹在线长为 ", 0), 0u) << Text(err);
    EXPECT_NE(Text(err).find(" 的位置 无法反解"), std::string::npos);
    EXPECT_EQ(ArrayValues(Slot(2).m_OutLinePar), before);
    EXPECT_EQ(Flags(2), (std::vector<int>{0, 1, 0}));
    // Without a text pointer the failure shows a box and returns 0.
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 3, 2, nullptr, 1e-3, 1e-3, nullptr, 0), 0);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    SetMessageBoxCapture(false);

    // Slot 4 has points but no outline, and the outline inverse does not accept points as a
    // substitute.
    SetPoints(4, {0, 0, 0, 1, 1, 0}, 3);
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 4, 2, nullptr, 1e-3, 1e-3, &err, 0); }),
              "调用 ConvertSpaceCoordinatesOutLineToAxisOutLine 错误, iSourceOutLineSlot 的轨迹还没有生成,在此之前调用类似 "
              "GetOutLineParameterFromPoints 的函数获得轨迹信息");
    EXPECT_EQ(mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 2, 2, nullptr, 1e-3, 1e-3, &err, 0), 0);
    EXPECT_EQ(Text(err), "执行 ConvertSpaceCoordinatesOutLineToAxisOutLine 的时候发生错误,  iSourceOutLineSlot 和 "
                         "iTargetOutLineSlot 不能相同");
    // An outline of two dimensions against the six that one vector and one point require.
    SetStraightOutLine(5, {0, 0, 1, 1}, 2);
    EXPECT_EQ(mp->ConvertSpaceCoordinatesOutLineToAxisOutLine(1, 5, 2, nullptr, 1e-3, 1e-3, &err, 0), 0);
    EXPECT_EQ(Text(err),
              "调用 ConvertSpaceCoordinatesOutLineToAxisOutLine 函数时，iSourceOutLineSlot: 5 指定的槽的轨迹的维度对于"
              "iConversionSlot : 1 指定的变换非法，iConversionSlot 指定有 1 个目标向量（由AddOrgTargetVector指定) 和 1 "
              "个目标点（由AddOrgTargetPoint指定，要求 iSourceOutLineSlot 指定的轨迹是 6 维，但当前的维度为 2 维");
}

// Slides move points and leave directions alone. For the input (1, 2) both vectors come out
// unchanged and the point (0.5, 0, 0) lands on (1.5, 2, 0); for (-1, 0) it lands on (-0.5, 0, 0).
TEST_F(ConvertorOpsTest, ForwardTransformStacksVectorsThenPoints) {
    double v1[3] = {0, 0, 1}, v2[3] = {1, 0, 0}, p[3] = {0.5, 0, 0};
    mp->AddOrgForwardVector(0, -1, v1, 0);
    mp->AddOrgForwardVector(0, -1, v2, 0);
    mp->AddOrgForwardPoint(0, -1, p, 0);
    SetPoints(1, {1, 2, -1, 0}, 2);
    SetStraightOutLine(2, {0, 0, 1, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->ForwardTransform(0, 1, 1); }), "");
    // The call with one slot as both ends was refused before the chain was copied, so the forward
    // data still has no levels.
    EXPECT_TRUE(mp->GetConversionSlotData(0)->m_ForwardTransformData.BeRotateOrBasis.IsEmpty());
    mp->ForwardTransform(0, 1, 2);
    ASSERT_EQ(Slot(2).m_PosList.size[0], 9);
    const std::vector<double> out = ArrayValues(Slot(2).m_PosList);
    const std::vector<double> want = {0, 0, 1, 1, 0, 0, 1.5, 2, 0, 0, 0, 1, 1, 0, 0, -0.5, 0, 0};
    ASSERT_EQ(out.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(out[k], want[k], 1e-12) << k;
    EXPECT_EQ(Flags(2), (std::vector<int>{1, 1, 1}));  // outline and plan flags kept
    // Three rows where the chain has two inputs: the row check refuses the source.
    SetPoints(3, {1, 2, 3}, 3);
    EXPECT_EQ(ReportMessage([&] { mp->ForwardTransform(0, 3, 2); }), "");
}

TEST_F(ConvertorOpsTest, RotationAndRemapOfPointSets) {
    SetPoints(1, {0, 1, 0}, 3);
    // A quarter turn about x carries (0, 1, 0) to (0, 0, 1). The axis has length 2, which must not
    // scale the point.
    mp->RotatePoints(1, 2, 0, 0, M_PI / 2, 2);
    const std::vector<double> r = ArrayValues(Slot(2).m_PosList);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], 0, 1e-12);
    EXPECT_NEAR(r[2], 1, 1e-12);
    EXPECT_EQ(ReportMessage([&] { mp->RotatePoints(1, 0, 0, 1, 1, 1); }), "");
    // Points with two rows are refused, since a turn in space needs three.
    SetPoints(3, {0, 1}, 2);
    EXPECT_EQ(ReportMessage([&] { mp->RotatePoints(3, 0, 0, 1, 1, 2); }), "");
    // An axis without a direction is the routine's refusal: the target then
    // holds no points (never NaN points claimed as a result).
    EXPECT_EQ(ReportMessage([&] { mp->RotatePoints(1, 0, 0, 0, 1, 2); }),
              "Point rotation refused: the axis (0, 0, 0) must have a finite length above 0 and the angle 1 must be "
              "finite.");
    EXPECT_EQ(Slot(2).m_bHavePosList, 0);
    EXPECT_EQ(Slot(2).m_PosList.size[1], 0);

    SetPoints(1, {1, 2, 3, 4, 5, 6}, 3);
    mp->SpaceCoordinateRemap(1, 1, 2);  // a fresh remap slot maps every point onto itself
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The pointer leads to the live slot, so the offsets written through it take effect in the
    // next remap call.
    SpaceCoordnateRemapStruct* remap = mp->GetCoordnateRemapSlot(0);
    remap->m_RemapOffset[0] = 1;
    remap->m_RemapOffset[1] = 2;
    remap->m_RemapOffset[2] = 3;
    mp->SpaceCoordinateRemap(0, 1, 2);
    EXPECT_EQ(ArrayValues(Slot(2).m_PosList), (std::vector<double>{2, 4, 6, 5, 7, 9}));
    EXPECT_EQ(ReportMessage([&] { mp->SpaceCoordinateRemap(0, 1, 1); }), "");
    // Remap slot 2 is refused with a report.
    EXPECT_EQ(ReportMessage([&] { mp->SpaceCoordinateRemap(2, 1, 2); }), "");
}

TEST_F(ConvertorOpsTest, RemapCalibrationCarriesSourceOntoTarget) {
    // Target = source turned by 90 degrees about z and moved by (1, 2, 3).
    SetPoints(1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, 3);
    // Worked for the last point: (1, 1, 1) turns into (-1, 1, 1), and the move by (1, 2, 3) gives
    // (0, 3, 4).
    SetPoints(2, {1, 2, 3, 1, 3, 3, 0, 2, 3, 1, 2, 4, 0, 3, 4}, 3);
    double err = -1;
    mp->CalibrationSpaceCoordnateRemap(1, 1, 2, err);
    EXPECT_LT(err, 1e-6);
    // The mapped points go to slot 3 so that slot 2 still holds the wanted values for the
    // comparison.
    mp->SpaceCoordinateRemap(1, 1, 3);
    const std::vector<double> mapped = ArrayValues(Slot(3).m_PosList), want = ArrayValues(Slot(2).m_PosList);
    ASSERT_EQ(mapped.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(mapped[k], want[k], 1e-6);
    // The fit of a point set onto itself goes to remap slot 0, which leaves the result in slot 1
    // for the checks below.
    mp->CalibrationSpaceCoordnateRemap(0, 1, 1, err);  // one slot as both
    EXPECT_LT(err, 1e-6);

    SetPoints(4, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 3);
    // A copy by value, since the slot itself is what the refused call could change.
    const SpaceCoordnateRemapStruct before = *mp->GetCoordnateRemapSlot(1);
    EXPECT_EQ(ReportMessage([&] { mp->CalibrationSpaceCoordnateRemap(1, 1, 4, err); }), "");  // 5 against 4 points
    for (int k = 0; k < 9; ++k) EXPECT_EQ(mp->GetCoordnateRemapSlot(1)->m_RemapMatrix[k], before.m_RemapMatrix[k]);
    // Slot 9 has no points, so the source check fails before the fit starts.
    EXPECT_EQ(ReportMessage([&] { mp->CalibrationSpaceCoordnateRemap(1, 9, 4, err); }), "");
}

namespace {
// Row 0 of the result combines source and weights, row 1 reference and reference weights. A table
// passed in the wrong place would therefore change the numbers that the test compares.
CEmxReal RecordingWeighted(const CSerialAxisConnectInvertTransformData&, const CEmxReal& start, const CEmxReal& source,
                           const CEmxReal& weights, const CEmxReal& reference, const CEmxReal& referenceWeights,
                           const CEmxReal& VI, const CEmxReal& PI) {
    // The caller passed no start values, yet the routine must receive one per input.
    EXPECT_EQ(start.Numel(), 2);
    EXPECT_EQ(VI[0], 0);
    EXPECT_EQ(PI[0], 1);
    CEmxReal result(2, source.Cols());
    for (int c = 0; c < source.Cols(); ++c) {
        result.At(0, c) = source.At(0, c) * weights.At(0, c);
        result.At(1, c) = reference.At(1, c) * referenceWeights.At(1, c);
    }
    return result;
}
}  // namespace

TEST_F(ConvertorOpsTest, WeightedInverseHandsFourTablesAndRefusesTheTargetAsAnInput) {
    SetPoints(1, {1, 2, 0, 3, 4, 0}, 3);
    SetPoints(2, {1, 1, 1, 1, 1, 1}, 3);
    // The references equal the exact solutions, and their weights in slot 4 are zero.
    SetPoints(3, {1, 2, 3, 4}, 2);
    SetPoints(4, {0, 0, 0, 0}, 2);
    SetStraightOutLine(6, {0, 0, 1, 1}, 2);
    const WCHAR* err = nullptr;
    // On its routine: unit weights, references equal to the solution.
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPosWithWeight(0, 1, 2, 3, 4, 6, nullptr, &err), 1) << Text(err);
    ASSERT_EQ(Slot(6).m_PosList.size[0], 2);
    ASSERT_EQ(Slot(6).m_PosList.size[1], 2);
    // Element 0 is the first axis of the first column and element 3 the second axis of the second
    // column.
    EXPECT_NEAR(Slot(6).m_PosList.data[0], 1, 1e-4);
    EXPECT_NEAR(Slot(6).m_PosList.data[3], 4, 1e-4);
    // Brings the outline and plan flags back, so the refused call below can be seen to leave all
    // three set.
    SetStraightOutLine(6, {0, 0, 1, 1}, 2);
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPosWithWeight(0, 1, 2, 3, 4, 1, nullptr, &err), 0);
    EXPECT_EQ(Text(err), "执行 ConvertSpaceCoordinatesToAxisPosWithWeight 的时候发生错误,  iSourceOutLineSlot 和 "
                         "iTargetOutLineSlot 不能相同");
    routines.InvSerialTranslationWithWeight_Batch_Internal = &RecordingWeighted;
    UseRoutines();
    // Slot 6 is both the weight table and the target. The preparation step accepts this, because
    // it compares source and target; the later assertion refuses it.
    EXPECT_EQ(ReportMessage([&] { mp->ConvertSpaceCoordinatesToAxisPosWithWeight(0, 1, 6, 3, 4, 6, nullptr, &err); }),
              "");
    EXPECT_EQ(Flags(6), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPosWithWeight(0, 1, 2, 3, 4, 6, nullptr, &err), 1);
    // Column 0 gives 1 * 1 and 2 * 0, column 1 gives 3 * 1 and 4 * 0.
    EXPECT_EQ(ArrayValues(Slot(6).m_PosList), (std::vector<double>{1, 0, 3, 0}));
    EXPECT_EQ(Flags(6), (std::vector<int>{1, 0, 0}));
}

namespace {
// Two threads may enter the recorder together, so the number of callers inside and the highest
// number seen are atomic.
std::atomic<int> g_opticInside{0}, g_opticMost{0};
OpticCalibrationResult RecordingOptic(const CSerialAxisConnectData& chain, const CEmxReal& v, const CEmxReal&,
                                      const CEmxReal&, const CEmxReal& axes, const int32_t* maxCount,
                                      std::u16string_view save, std::u16string_view load, const double*) {
    const int now = ++g_opticInside;
    int seen = g_opticMost.load();
    // Raises the stored maximum to now. When another thread changed it first, the exchange loads
    // the new value into seen and the loop compares again.
    while (now > seen && !g_opticMost.compare_exchange_weak(seen, now)) {
    }
    // Gives the other thread a chance to run while this one is inside, so a missing lock would be
    // more likely to show.
    std::this_thread::yield();
    OpticCalibrationResult r{};
    for (int k = 0; k < 3; ++k) {
        r.OpticCenterUserVectors[k] = v[k] * 2;
        r.OpticCenterUserPoints[k] = 1;
        r.UserPointsOfOpticCenter[k] = 2;
    }
    r.MaxAbsError = axes.Cols();
    // Several arguments are folded into one number. The count limit gives 100, "save" gives 4, the
    // null load name gives 0 and the two levels of the chain give 2, together 106.
    r.MainLoopCount = *maxCount / 1000000 + static_cast<int>(save.size()) + static_cast<int>(load.size()) +
                      chain.BeRotateOrBasis.Numel();
    --g_opticInside;
    return r;
}
}  // namespace

// The two math packs have separate slots but share the process-wide lock. If the lock works, the
// recorder never sees more than one caller inside.
TEST_F(ConvertorOpsTest, OpticCalibrationsOfTwoMathPacksRunOneAfterTheOther) {
    routines.CalibrationInvSerialTranslation_OpticUserData = &RecordingOptic;
    UseRoutines();
    auto other = std::make_unique<CTestableMathPack>();
    other->Bind(&routines);
    for (CVovoziVuzodovMathPack* m : {static_cast<CVovoziVuzodovMathPack*>(mp.get()),
                                      static_cast<CVovoziVuzodovMathPack*>(other.get())}) {
        // The fixture has already built slot 0 of mp, so the same chain is added to the other math
        // pack alone.
        if (m != mp.get()) {
            double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0};
            m->BeginSetSpaceCoordinatesConversion(0);
            m->AddTranslationConversionAxis(0, x, 0);
            m->AddTranslationConversionAxis(0, y, 0);
            m->AddOrgTargetPoint(0, -1, o, 0, -1, 1);
        }
        std::vector<double> axes = {1, 2, 3, 4, 5, 6};
        // Two rows to match the two inputs, and three poses; the recorder returns the pose count
        // as its error.
        m->SetPositionPoints(7, axes.data(), 2, 3);
    }
    g_opticMost = 0;
    auto run = [](CVovoziVuzodovMathPack* m, double* out) {
        for (int k = 0; k < 10; ++k) {
            // Set anew in each pass because the calibration overwrites all three arrays. The
            // recorder doubles v, so v[2] ends as 6 each time.
            double v[3] = {1, 2, 3}, p[3] = {0, 0, 0}, u[3] = {0, 0, 0}, err = 0;
            int loops = 0;
            m->CalibrationInvSerialTranslation_OpticUserData(0, v, p, u, 7, 1.0, u"save", nullptr, loops, err);
            out[0] = v[2];
            out[1] = err;
            out[2] = loops;
        }
    };
    double a[3], b[3];
    // Each thread writes to its own result array, and the arrays are read after both joins.
    std::thread t1(run, mp.get(), a), t2(run, other.get(), b);
    t1.join();
    t2.join();
    EXPECT_EQ(g_opticMost.load(), 1);
    EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{6, 3, 100 + 4 + 2}));
    EXPECT_EQ(std::vector<double>(b, b + 3), (std::vector<double>{6, 3, 100 + 4 + 2}));
    // The chain was copied into the calibration data; actuator rows must be I.
    EXPECT_EQ(mp->GetConversionSlotData(0)->m_CalibrationData.BeRotateOrBasis.Numel(), 2);
    // Three rows do not match the chain's two inputs, so the call reports before it takes the
    // lock.
    SetPoints(8, {1, 2, 3}, 3);
    double v[3] = {1, 2, 3}, p[3] = {0, 0, 0}, u[3] = {0, 0, 0}, err = 0;
    int loops = 0;
    EXPECT_EQ(ReportMessage([&] { mp->CalibrationInvSerialTranslation_OpticUserData(0, v, p, u, 8, 1, nullptr, nullptr,
                                                                                   loops, err); }),
              "");
}

TEST_F(ConvertorOpsTest, OpticCalibrationOnItsRoutine) {
    // Two turns through U and a slide along the line of sight V: every pose
    // keeps U on the line of sight, which the calibration recovers.
    const double U[3] = {1, 2, 0.5};
    double V[3] = {0.3, -0.2, 1};
    const double n = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    // V is brought to unit length so that the third input measures distance along the line of
    // sight.
    for (double& v : V) v /= n;
    mp->BeginSetSpaceCoordinatesConversion(2);
    double u1[3] = {U[0], U[1], U[2]}, u2[3] = {U[0], U[1], U[2]}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0},
           slide[3] = {V[0], V[1], V[2]};
    // Both turns pass through U and therefore leave it in place, one about z and one about x.
    mp->AddRotateConversionAxis(2, u1, z, 0);
    mp->AddRotateConversionAxis(2, u2, x, 0);
    mp->AddTranslationConversionAxis(2, slide, 0);
    std::vector<double> poses;
    // A fixed seed gives the same poses in each run.
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> a(-1, 1), s(-0.5, 0.5);
    // Eight poses of three inputs: two angles between -1 and 1 and a slide between -0.5 and 0.5.
    for (int i = 0; i < 8; ++i) poses.insert(poses.end(), {a(gen), a(gen), s(gen)});
    SetPoints(9, poses, 3);
    // Starting estimates near the truth but off in each part. The point starts close to the line
    // of sight, about two units back from U.
    double vec[3] = {0.35, -0.1, 0.9}, pt[3] = {U[0] - 2 * V[0] + 0.1, U[1] - 2 * V[1] - 0.1, U[2] - 2 * V[2] + 0.05},
           user[3] = {U[0] + 0.2, U[1] + 0.1, U[2] - 0.1};
    int loops = -1;
    double err = -1;
    // Whatever the routine prints to the error stream is captured and dropped, which keeps it out
    // of the test output.
    testing::internal::CaptureStderr();
    mp->CalibrationInvSerialTranslation_OpticUserData(2, vec, pt, user, 9, 3.0, nullptr, nullptr, loops, err);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(loops, 0);
    EXPECT_LT(err, 1e-3);
    EXPECT_NEAR(std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]), 1.0, 1e-12);
    // The user point is compared with U. The point on the line of sight is not, since any point of
    // that line describes the same line.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(user[k], U[k], 1e-2);
    EXPECT_EQ(mp->GetConversionSlotData(2)->m_CalibrationData.BeRotateOrBasis.Numel(), 3);
}

TEST_F(ConvertorOpsTest, BracketedInversesOfTwoMathPacksOnTwoThreadsGiveTheirOwnResults) {
    // Each math pack solves its own points through the weighted batch, whose
    // run-time state is process-wide; the bracket keeps the two apart.
    auto other = std::make_unique<CTestableMathPack>();
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0};
    other->BeginSetSpaceCoordinatesConversion(0);
    other->AddTranslationConversionAxis(0, x, 0);
    other->AddTranslationConversionAxis(0, y, 0);
    other->AddOrgTargetPoint(0, -1, o, 0, -1, 1);
    // The shift makes the two packs' solutions differ: 0.5 leads to (1.5, 2) and (3, 3.5), -0.25
    // to (0.75, 2) and (3, 4.25). Zero reference weights let the targets alone decide.
    auto fill = [](CVovoziVuzodovMathPack* m, double shift) {
        std::vector<double> pts = {1 + shift, 2, 0, 3, 4 - shift, 0}, w(6, 1.0), ref(4, 0.0), rw(4, 0.0);
        m->SetPositionPoints(1, pts.data(), 3, 2);
        m->SetPositionPoints(2, w.data(), 3, 2);
        m->SetPositionPoints(3, ref.data(), 2, 2);
        m->SetPositionPoints(4, rw.data(), 2, 2);
    };
    fill(mp.get(), 0.5);
    fill(other.get(), -0.25);
    // The thread adds up return values instead of using test macros; ten successful passes give
    // 10.
    auto run = [](CVovoziVuzodovMathPack* m, std::vector<double>* last, int* ok) {
        for (int k = 0; k < 10; ++k) {
            const WCHAR* err = nullptr;
            *ok += m->ConvertSpaceCoordinatesToAxisPosWithWeight(0, 1, 2, 3, 4, 6, nullptr, &err);
            double* p = nullptr;
            int r = 0, c = 0;
            m->GetPositionPoints(6, p, r, c);
            // Copies the values out of the math pack, so the result of the last pass can be
            // compared after the thread has ended.
            last->assign(p, p + r * c);
        }
    };
    std::vector<double> a, b;
    int okA = 0, okB = 0;
    std::thread t1(run, mp.get(), &a, &okA), t2(run, other.get(), &b, &okB);
    t1.join();
    t2.join();
    EXPECT_EQ(okA, 10);
    EXPECT_EQ(okB, 10);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    // A result mixed up between the two packs would fail here, because the first and last values
    // differ.
    const double wantA[4] = {1.5, 2, 3, 3.5}, wantB[4] = {0.75, 2, 3, 4.25};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(a[k], wantA[k], 1e-4);
        EXPECT_NEAR(b[k], wantB[k], 1e-4);
    }
}

TEST_F(ConvertorOpsTest, NoSolutionReportNamesTurnsAndTargetVectors) {
    // x, y and a turn about z through (1, 2, 0) carrying the vector (1, 0, 0)
    // and the origin: a wanted vector along z cannot be reached.
    mp->BeginSetSpaceCoordinatesConversion(3);
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, c[3] = {1, 2, 0}, o[3] = {0, 0, 0};
    mp->AddTranslationConversionAxis(3, x, 0);
    mp->AddTranslationConversionAxis(3, y, 0);
    mp->AddRotateConversionAxis(3, c, z, 0);
    double tv[3] = {1, 0, 0};
    mp->AddOrgTargetVector(3, -1, tv, 0, -1, 1);
    mp->AddOrgTargetPoint(3, -1, o, 0, -1, 1);
    // One column of six values: the wanted vector (0, 0, 1), then the wanted point (1, 1, 0). A
    // turn about z keeps (1, 0, 0) in its plane, so the vector is out of reach whatever the point
    // is.
    SetPoints(1, {0, 0, 1, 1, 1, 0}, 6);
    const WCHAR* err = nullptr;
    EXPECT_EQ(mp->ConvertSpaceCoordinatesToAxisPos(3, 1, 2, nullptr, &err, 0), 0);
    const std::string text = Text(err);
    EXPECT_NE(text.find("\n第 0 个点的坐标为：[0.000000,0.000000,1.000000,1.000000,1.000000,0.000000]\n第 0 级为平移变换"),
              std::string::npos)
        << text;
    // Follows the text from level 2, the turn with its centre, to the vector. The vector is bound
    // to axis 2, the last of three, and occupies rows 0 to 2 of the source.
    EXPECT_NE(text.find("第 2 级为旋转变换，通过 AddRotateConversionAxis 函数添加，旋转方向为: [0.000000;0.000000;1.000000] , "
                        "旋转中心点为 [1.000000;2.000000;0.000000]\n第 0 个变换原始向量(通过AddOrgTargetVector添加）为 : "
                        "[1.000000;0.000000;0.000000] , 绑定第 2 个转换轴 , 而当前用户输入的对应目标向量为 iSourceOutLineSlot 的第 "
                        "0 - 2 维度 , [0.000000;0.000000;1.000000]\n第 0 个变换原始点"),
              std::string::npos)
        << text;
    // No input has a bounded range: the text ends with the target point's line.
    EXPECT_EQ(text.find("条轴的范围限制"), std::string::npos);
}
