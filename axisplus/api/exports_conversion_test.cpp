// Forward and inverse conversions through the exports on chains of known
// geometry: forward results against the closed form, inverse results by
// converting the solution forward again; the argument rules and their
// order, the refusal without a configuration, and the recorded calls.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "axisplus/api/exports_conversion_testhelper.h"
#include "axisplus/frame/calinterfacetime.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"

using namespace conv_test;

namespace {

// The value rule refuses it, so it is used both as a bad input and as a probe: where a call must
// not read an array, a NaN in it would turn success into a refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Output buffers are filled with it, often one slot longer than the result, so a write after a
// refusal and a write past the end both show.
constexpr double kMark = -777.0;  // never a result
// Compared as a whole string, spaces included, so a change in the message's wording or spacing
// fails the tests that use it.
const std::u16string kNoTransformText = u"当前配置的变换 , 轴数量为 0 , 需要通过 Set_Inv_Param 配置变换 .";

bool Contains(const std::u16string& s, const std::u16string& part) { return s.find(part) != std::u16string::npos; }

// The tool point and vector of chain F at pose u through the single export.
void ForwardF(int k, const double* u, double* vector, double* point) { X::Curve_Axis2Coord(k, u, vector, point); }

// The store's entries named name.
int RecordsNamed(const std::u16string& name) {
    int count = 0;
    // Repeated calls leave repeated entries, so the scan goes through all cells instead of
    // stopping at the first match.
    for (int i = 0; i < CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(); ++i)
        if (std::u16string(CAutoSaveVar2File::m_cImp.m_arrCell[i].strFunction.GetBuffer()) == name) ++count;
    return count;
}

// The saved-variable store in a folder of the test.
struct TempStore {
    // As a member it is built before the constructor body, which needs its path, and destroyed
    // after the destructor body, so the store has already left the folder's path when the folder
    // object goes.
    filetest::TempDir dir;
    TempStore() {
        // The store is static and shared by the tests of the process. Without a reset on entry,
        // entries from an earlier test would be counted by RecordsNamed.
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(dir.path() + "store.dat").c_str());
    }
    ~TempStore() {
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(u"");
    }
};

// Poses of chain F (user units), rotary positions beyond one turn included.
const std::vector<std::vector<double>> kPosesF = {
    {1, -2, 0.5, 10, 5},           // every unit position 0
    {3.5, 4, -7, 100, -40},        // a quarter turn about z, an eighth back about x
    {-20, 0.25, 12, 10 + 725, 5 + 400},  // beyond a turn on both
    {0, 0, 0, -1000, 2000},
};

using ConversionExports = ConversionTest;

// Advances 60 with each reading (60, 120, 180) and is not set back. The test that uses it checks
// names and not times, so the value it starts from does not matter.
double g_fSlowNow = 0;
double SlowNow() { return g_fSlowNow += 60; }  // every reading 60 ms later
void StampLocal(SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 12, 19, 6, 20, 0, 0, 0}; }

}  // namespace

TEST_F(ConversionExports, ForwardGivesTheClosedFormToolPointAndVector) {
    zrtest::BoxCapture boxes;
    for (size_t i = 0; i < kPosesF.size(); ++i) {
        const double* u = kPosesF[i].data();
        // Both exports share one signature, so the recorded and the plain forward conversion run
        // through the same checks.
        for (auto forward : {&X::Curve_Axis2Coord, &X::Curve_Axis2Coord_2Log}) {
            // The fourth slot is a guard: the export may write three doubles to each array and no
            // more.
            double vector[4] = {kMark, kMark, kMark, kMark}, point[4] = {kMark, kMark, kMark, kMark};
            forward(kF, u, vector, point);
            ExpectNear3(point, ToolPointF(u), 1e-9, "point");
            ExpectNear3(vector, ToolVectorF(u), 1e-9, "vector");
            EXPECT_EQ(vector[3], kMark);
            EXPECT_EQ(point[3], kMark);
        }
    }
    // A turn more on a rotary axis is the same pose.
    double a[5] = {1, 2, 3, 40, 50}, b[5] = {1, 2, 3, 40 + 360, 50 - 720};
    double va[3], pa[3], vb[3], pb[3];
    ForwardF(kF, a, va, pa);
    ForwardF(kF, b, vb, pb);
    for (int c = 0; c < 3; ++c) {
        // A tolerance is needed here, since the sine and cosine of an angle and of that angle plus
        // whole turns can differ in the last bits.
        EXPECT_NEAR(pa[c], pb[c], 1e-9);
        EXPECT_NEAR(va[c], vb[c], 1e-9);
    }
    // Chain P: a point and no vector.
    double u[3] = {5, -1, 2}, none[1] = {kMark}, point[3];
    // The vector buffer has room for one double only, so a caller with a chain that yields no
    // vector need not supply three; any write to it would replace the mark.
    X::Curve_Axis2Coord(kP, u, none, point);
    ExpectNear3(point, ToolPointP(u), 1e-9, "point P");
    EXPECT_EQ(none[0], kMark);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConversionExports, BatchForwardEqualsSingleConversionsInThePoseMajorLayout) {
    const int P = static_cast<int>(kPosesF.size());
    std::vector<double> poses;
    for (const auto& p : kPosesF) poses.insert(poses.end(), p.begin(), p.end());
    // Results lie pose by pose, component c of pose i at 3 * i + c. With the 4 poses here that is
    // 12 values, y of pose 2 at index 7, and one guard slot at index 12.
    std::vector<double> vectors(3 * P + 1, kMark), points(3 * P + 1, kMark);
    ASSERT_EQ(X::Curve_BatchAxis2Coord(kF, P, poses.data(), vectors.data(), points.data()), 1);
    for (int i = 0; i < P; ++i) {
        double v[3], p[3];
        ForwardF(kF, kPosesF[i].data(), v, p);
        for (int c = 0; c < 3; ++c) {
            // Exact equality on purpose: the batch has to produce the very same doubles as the
            // single export, not merely close ones.
            EXPECT_EQ(vectors[3 * i + c], v[c]) << i;
            EXPECT_EQ(points[3 * i + c], p[c]) << i;
        }
    }
    EXPECT_EQ(vectors[3 * P], kMark);
    EXPECT_EQ(points[3 * P], kMark);

    // No pose: nothing written, success.
    std::vector<double> v0(3, kMark), p0(3, kMark);
    // The arrays are valid here and only the count is 0. The inverse batch differs: it refuses a
    // count of 0.
    EXPECT_EQ(X::Curve_BatchAxis2Coord(kF, 0, poses.data(), v0.data(), p0.data()), 1);
    EXPECT_EQ(v0, std::vector<double>(3, kMark));
    EXPECT_EQ(p0, std::vector<double>(3, kMark));

    // A negative count is refused with the report naming it, nothing written.
    const std::u16string report = ForkedReportOf<int>(
        [&] { return X::Curve_BatchAxis2Coord(kF, -2, poses.data(), v0.data(), p0.data()); }, 0);
    EXPECT_TRUE(Contains(report, u"nPointCount == -2")) << Utf16ToUtf8(report);
    EXPECT_EQ(v0, std::vector<double>(3, kMark));
    EXPECT_EQ(p0, std::vector<double>(3, kMark));
}

TEST_F(ConversionExports, WithoutAConfigurationForwardGivesNaNPointsAndInverseGivesZero) {
    zrtest::BoxCapture boxes;
    double u[5] = {1, 2, 3, 4, 5}, vector[3] = {kMark, kMark, kMark}, point[3] = {kMark, kMark, kMark};
    X::Curve_Axis2Coord(kNone, u, vector, point);
    for (int c = 0; c < 3; ++c) {
        // NaN in the point is the sign of failure in the output arrays, as the vector is left
        // alone. It has to be tested with isnan because NaN compares unequal to itself.
        EXPECT_TRUE(std::isnan(point[c]));
        EXPECT_EQ(vector[c], kMark);
    }
    std::vector<double> points(7, kMark), vectors(7, kMark);
    // The answer is 1 although all six point values are NaN, so a caller of the batch cannot
    // detect the absent configuration from the return value.
    EXPECT_EQ(X::Curve_BatchAxis2Coord(kNone, 2, u, vectors.data(), points.data()), 1);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(points[i])) << i;
    EXPECT_EQ(points[6], kMark);
    EXPECT_EQ(vectors, std::vector<double>(7, kMark));

    double out[5] = {kMark, kMark, kMark, kMark, kMark}, target[3] = {1, 2, 3};
    EXPECT_EQ(X::Curve_Coord2Axis(kNone, u, target, target, out), 0);
    EXPECT_EQ(X::Curve_Coord2Axis_2Log(kNone, u, target, target, out), 0);
    EXPECT_EQ(X::Curve_BatchCoord2Axis(kNone, u, 1, target, target, out), 0);
    for (double v : out) EXPECT_EQ(v, kMark);
    // Five boxes for five calls: the single forward, the batch forward and three inverses. The
    // batch of two poses shows one box, not one per pose.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>(5, kNoTransformText));
}

TEST_F(ConversionExports, InverseReachesTheTargetFromTheStartPose) {
    zrtest::BoxCapture boxes;
    const double start[5] = {1.2, -1.9, 0.4, 12, 3};
    // Targets: the tool of known poses near the start.
    for (const std::vector<double>& pose : {std::vector<double>{2, -1, 1, 30, -10}, std::vector<double>{-3, 0, 4, -20, 25}}) {
        // The target is computed from a known pose with the closed form, which guarantees that a
        // solution exists.
        const V3 p = ToolPointF(pose.data()), v = ToolVectorF(pose.data());
        const double point[3] = {p.x, p.y, p.z}, vector[3] = {v.x, v.y, v.z};
        for (auto inverse : {&X::Curve_Coord2Axis, &X::Curve_Coord2Axis_2Log}) {
            double out[6] = {kMark, kMark, kMark, kMark, kMark, kMark};
            ASSERT_EQ(inverse(kF, start, vector, point, out), 1);
            EXPECT_EQ(out[5], kMark);
            // The solution is converted forward instead of being compared with the pose, because
            // axis positions for a given tool are not unique: a rotary axis one full turn further
            // gives the same point and vector.
            ExpectNear3(point, ToolPointF(out), 1e-6, "point");
            ExpectNear3(vector, ToolVectorF(out), 1e-6, "vector");
        }
    }
    // Checked before the limits are set, because a solve that fails on a limit can open boxes of
    // its own.
    EXPECT_TRUE(boxes.Texts().empty());
    // A point beyond the axes' limits cannot be reached: 0, untouched.
    LimitF();
    // Already of unit length (0.36 + 0.64 = 1), and well within the value rule, so neither can be
    // the cause of the refusal below.
    const double vector[3] = {0, 0.6, -0.8};
    double out[5] = {kMark, kMark, kMark, kMark, kMark};
    // The limits stay on chain F for the rest of the test; the calls after this one use chain P.
    EXPECT_EQ(X::Curve_Coord2Axis(kF, start, vector, kFarPoint, out), 0);
    for (double v : out) EXPECT_EQ(v, kMark);

    // Chain P: the vector pointer must be there, but nothing is read from it
    // (a NaN there would break the value rule).
    const double startP[3] = {0, 0, 0}, pointP[3] = {4, 5, 6}, unread[3] = {kNaN, kNaN, kNaN};
    double outP[4] = {kMark, kMark, kMark, kMark};
    ASSERT_EQ(X::Curve_Coord2Axis(kP, startP, unread, pointP, outP), 1);
    ExpectNear3(pointP, ToolPointP(outP), 1e-6, "point P");
    EXPECT_EQ(outP[3], kMark);
    // The pointer rule holds even for a chain without vectors. Curve_Coord2Axis_LockAxis is more
    // lenient: it accepts a null vector for chain P.
    const std::u16string report =
        ForkedReportOf<int>([&] { return X::Curve_Coord2Axis(kP, startP, nullptr, pointP, outP); }, 0);
    EXPECT_TRUE(Contains(report, u"pfTargetVector==0")) << Utf16ToUtf8(report);
}

TEST_F(ConversionExports, EveryInputValueKeepsTheValueRuleBeforeAnythingConverts) {
    const double start[5] = {1.2, -1.9, 0.4, 12, 3}, vector[3] = {0, 0.6, -0.8}, point[3] = {1, 2, -3};
    struct Case {
        // The name as the box prints it; it also selects which of the three arrays receives the
        // bad value.
        const char16_t* param;
        int index;
        double bad;
    };
    // The rule allows 0 and normal doubles of magnitude up to 1e20. These cases break it from each
    // side: 1e21 and -1e21 are too large, 1e-310 is nonzero but below the smallest normal double
    // (about 2.2e-308), and NaN and infinity are not finite.
    const Case cases[] = {
        {u"gfAxisPos", 0, 1e21}, {u"gfAxisPos", 4, kNaN},      {u"gfAxisPos", 2, 1e-310},
        {u"pfTargetVector", 0, -1e21}, {u"pfTargetVector", 2, kNaN}, {u"pfTargetPoint", 0, 1e21},
        {u"pfTargetPoint", 1, INFINITY}, {u"pfTargetPoint", 2, 1e21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.param) + "[" + std::to_string(c.index) + "]");
        // Fresh copies for each case, so that exactly one value is bad and the index in the
        // message can belong to nothing else.
        double s[5], v[3], p[3];
        std::copy(start, start + 5, s);
        std::copy(vector, vector + 3, v);
        std::copy(point, point + 3, p);
        // The names are compared as strings; == on the two char16_t pointers would compare
        // addresses.
        double* target = std::u16string(c.param) == u"gfAxisPos" ? s : std::u16string(c.param) == u"pfTargetVector" ? v : p;
        target[c.index] = c.bad;
        zrtest::BoxCapture boxes;
        double out[5] = {kMark, kMark, kMark, kMark, kMark};
        const std::u16string report = ForkedReportOf<int>([&] { return X::Curve_Coord2Axis(kF, s, v, p, out); }, 0);
        // Kept in a variable because reading the capture also empties it; a second call to Texts
        // would return only newer boxes.
        const std::vector<std::u16string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        // The start array appears here as gfAxisPos, whereas a null pointer for the same argument
        // is reported as pfInitAxisPos. Both spellings are part of the checked text.
        const std::u16string where = std::u16string(u"ZR_Controler_Extend::Curve_Coord2Axis::operator ()->") +
                                     c.param + u"[" + Utf8ToUtf16(std::to_string(c.index)) + u"]=";
        EXPECT_TRUE(Contains(texts[0], where)) << Utf16ToUtf8(texts[0]);
        EXPECT_FALSE(report.empty());
        for (double o : out) EXPECT_EQ(o, kMark);
    }
    // Bad values in all three: the start positions are checked first.
    {
        double s[5] = {kNaN, 0, 0, 0, 0}, v[3] = {kNaN, 0, 0}, p[3] = {kNaN, 0, 0}, out[5];
        zrtest::BoxCapture boxes;
        ForkedReportOf<int>([&] { return X::Curve_Coord2Axis(kF, s, v, p, out); }, 0);
        const std::vector<std::u16string> texts = boxes.Texts();
        // One box for three bad arrays: checking stops at the first bad value instead of
        // collecting them all.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(Contains(texts[0], u"->gfAxisPos[0]="));
    }
    // 0 and magnitudes up to 1e20 pass.
    {
        double s[5] = {0, -0.0, 1e20, 12, 3}, out[5];
        zrtest::BoxCapture boxes;
        // The answer is ignored. What counts is that the boundary values raise no box, not whether
        // a solve starting from 1e20 succeeds.
        X::Curve_Coord2Axis(kF, s, vector, point, out);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    // Each missing pointer names itself, for both single inverses.
    double out[5];
    // The recorded variant is included because it skips only the value rule; missing pointers are
    // refused by both.
    for (auto inverse : {&X::Curve_Coord2Axis, &X::Curve_Coord2Axis_2Log}) {
        EXPECT_TRUE(Contains(ForkedReportOf<int>([&] { return inverse(kF, nullptr, vector, point, out); }, 0),
                             u"pfInitAxisPos==0"));
        EXPECT_TRUE(Contains(ForkedReportOf<int>([&] { return inverse(kF, start, nullptr, point, out); }, 0),
                             u"pfTargetVector==0"));
        EXPECT_TRUE(Contains(ForkedReportOf<int>([&] { return inverse(kF, start, vector, nullptr, out); }, 0),
                             u"pfTargetPoint==0"));
        EXPECT_TRUE(Contains(ForkedReportOf<int>([&] { return inverse(kF, start, vector, point, nullptr); }, 0),
                             u"pfOutAxisPos==0"));
    }
}

TEST_F(ConversionExports, TheRecordedInverseSkipsTheValueRuleAndRecordsItsCall) {
    TempStore store;
    zrtest::BoxCapture boxes;
    // A start position below the smallest normal double breaks the rule but
    // not the solve.
    const double pose[5] = {2, -1, 1, 30, -10};
    const V3 p = ToolPointF(pose), v = ToolVectorF(pose);
    const double point[3] = {p.x, p.y, p.z}, vector[3] = {v.x, v.y, v.z};
    const double start[5] = {1e-310, -1.9, 0.4, 12, 3};
    double out[5] = {kMark, kMark, kMark, kMark, kMark};
    ASSERT_EQ(X::Curve_Coord2Axis_2Log(kF, start, vector, point, out), 1);
    ExpectNear3(point, ToolPointF(out), 1e-6, "point");
    EXPECT_TRUE(boxes.Texts().empty());
    // Input and solution are two separate entries, the second with the suffix _Out, which makes an
    // unsolved call recognisable by its missing partner.
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis"), 1);
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis_Out"), 1);
    // The output record holds the solution.
    for (int i = 0; i < CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(); ++i) {
        CAutoSaveVar2File::CDataCell& cell = CAutoSaveVar2File::m_cImp.m_arrCell[i];
        if (std::u16string(cell.strFunction.GetBuffer()) != u"CCurve_Edit::Coord2Axis_Out") continue;
        CMyArray<double> solution;
        CStructSerializeMethod_HashOpt method;
        // The entry carries its own signature string, and the buffer is decoded against it; the
        // type of solution has to agree with what was recorded.
        ASSERT_EQ(method.DeSerialize_VariableArg(cell.cVarBuf, cell.strFuncSig.GetBuffer(), solution), 1);
        ASSERT_EQ(solution.GetSize(), 5);
        // Exact equality: the record must hold the doubles as the caller received them, without a
        // rounding step such as printing to text.
        for (int j = 0; j < 5; ++j) EXPECT_EQ(solution[j], out[j]);
    }
    // The same call unrecorded gives the same solution.
    double plain[5];
    // The plain export would refuse 1e-310, so its nearest valid start, 0, stands in. As the two
    // starts are not identical, the solutions are compared with a tolerance.
    const double validStart[5] = {0, -1.9, 0.4, 12, 3};
    ASSERT_EQ(X::Curve_Coord2Axis(kF, validStart, vector, point, plain), 1);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(plain[j], out[j], 1e-6);

    // Not solved: the input is recorded alone.
    LimitF();
    EXPECT_EQ(X::Curve_Coord2Axis_2Log(kF, start, vector, kFarPoint, out), 0);
    // The second call adds an input entry before it fails, taking this count from 1 to 2, while
    // the _Out count stays at 1.
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis"), 2);
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis_Out"), 1);
}

TEST_F(ConversionExports, BatchInverseChainsEachPoseFromThePreviousSolution) {
    TempStore store;
    zrtest::BoxCapture boxes;
    // Each pose is a small step from the one before (10 degrees on axis 3, 5 on axis 4), so every
    // solution is a good start for the next.
    const std::vector<std::vector<double>> poses = {{2, -1, 1, 30, -10}, {2.5, -0.5, 1.5, 40, -5}, {3, 0, 2, 50, 0}};
    std::vector<double> vectors, points;
    for (const auto& pose : poses) {
        const V3 p = ToolPointF(pose.data()), v = ToolVectorF(pose.data());
        points.insert(points.end(), {p.x, p.y, p.z});
        vectors.insert(vectors.end(), {v.x, v.y, v.z});
    }
    const double start[5] = {1.2, -1.9, 0.4, 12, 3};
    // Three poses of five axes make 15 values; index 15 is the guard.
    std::vector<double> out(16, kMark);
    ASSERT_EQ(X::Curve_BatchCoord2Axis(kF, start, 3, vectors.data(), points.data(), out.data()), 1);
    EXPECT_EQ(out[15], kMark);
    // Three single calls, each from the previous solution.
    std::vector<double> seed(start, start + 5);
    for (int i = 0; i < 3; ++i) {
        double single[5];
        ASSERT_EQ(X::Curve_Coord2Axis(kF, seed.data(), &vectors[3 * i], &points[3 * i], single), 1);
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(out[5 * i + j], single[j], 1e-9) << i << " " << j;
        ExpectNear3(&points[3 * i], ToolPointF(&out[5 * i]), 1e-6, "point");
        // Feeding the solution back as the next start is the behaviour the batch must match. Using
        // the original start for each pose could lead the solver to a different, equally valid
        // solution.
        seed.assign(single, single + 5);
    }
    // The batch is recorded once as a whole, under its own names ending in _2 and _2_Out, not once
    // per pose.
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis_2"), 1);
    EXPECT_EQ(RecordsNamed(u"CCurve_Edit::Coord2Axis_2_Out"), 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // The second pose cannot be reached: its index, vectors and point are
    // shown, 0, nothing written.
    LimitF();
    // Elements 3 to 5 are the point of pose 1. Pose 0 stays solvable, so the failure comes after
    // one solution has been found.
    std::copy(kFarPoint, kFarPoint + 3, &points[3]);
    std::vector<double> untouched(15, kMark);
    // All or nothing: even the solution of pose 0 is withheld from the caller's array when a later
    // pose fails.
    EXPECT_EQ(X::Curve_BatchCoord2Axis(kF, start, 3, vectors.data(), points.data(), untouched.data()), 0);
    EXPECT_EQ(untouched, std::vector<double>(15, kMark));
    // The chain names the limit first; the batch's text comes last.
    const std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    // The index in the text counts from 0, so [1] is the second pose. The numbers are appended
    // with the string class's own operator so that they are formatted as in the message.
    CMyStringW expected(u"计算第 [1] 点反解失败 .\nVector=(");
    expected << vectors[3] << u"," << vectors[4] << u"," << vectors[5] << u")\nPoint=(" << kFarPoint[0] << u","
             << kFarPoint[1] << u"," << kFarPoint[2] << u")";
    EXPECT_EQ(texts.back(), std::u16string(expected.GetBuffer())) << Utf16ToUtf8(texts.back());

    // Chain P: no vector rows; PN values written.
    const double startP[3] = {0, 0, 0}, pointsP[6] = {1, 2, 3, -4, 5, 6}, unread[1] = {kNaN};
    std::vector<double> outP(7, kMark);
    // The vector array has a single NaN for two poses. It must be non-null but is not read;
    // reading it would break the value rule.
    ASSERT_EQ(X::Curve_BatchCoord2Axis(kP, startP, 2, unread, pointsP, outP.data()), 1);
    ExpectNear3(pointsP, ToolPointP(&outP[0]), 1e-6, "pose 0");
    ExpectNear3(pointsP + 3, ToolPointP(&outP[3]), 1e-6, "pose 1");
    EXPECT_EQ(outP[6], kMark);
}

TEST_F(ConversionExports, BatchInverseRulesComeInTheirOrder) {
    const double start[5] = {1.2, -1.9, 0.4, 12, 3}, vectors[6] = {0, 0.6, -0.8, 0, 0.6, -0.8},
                 points[6] = {1, 2, -3, 1, 2, -3};
    double out[10];
    // Pointer and count rules first, in order, before the preconditions.
    struct Case {
        const double* start;
        int count;
        const double* vectors;
        const double* points;
        double* out;
        // Starts with the arrow, so that joined to the function prefix it pins the parameter as
        // the first thing named.
        const char16_t* named;
    };
    // In the rows with null pointers the arguments after the named one are mostly bad as well,
    // which is what proves the order: in the second row the count is 0 and three pointers are
    // null, yet only the count is reported.
    const Case cases[] = {
        {nullptr, 0, nullptr, nullptr, nullptr, u"->pfInitAxisPos="},
        {start, 0, nullptr, nullptr, nullptr, u"->nPointCount="},
        {start, -1, vectors, points, out, u"->nPointCount="},
        {start, 2, nullptr, nullptr, nullptr, u"->pfTargetVector="},
        {start, 2, vectors, nullptr, nullptr, u"->pfTargetPoint="},
        {start, 2, vectors, points, nullptr, u"->pfOutAxisPos="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.named));
        zrtest::BoxCapture boxes;
        const std::u16string report = ForkedReportOf<int>(
            [&] { return X::Curve_BatchCoord2Axis(kF, c.start, c.count, c.vectors, c.points, c.out); }, 0);
        const std::vector<std::u16string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(Contains(texts[0], std::u16string(u"ZR_Controler_Extend::Curve_BatchCoord2Axis::operator ()") + c.named))
            << Utf16ToUtf8(texts[0]);
        EXPECT_FALSE(report.empty());
    }
    // Then the values, the matrices row by row, each element by row and column.
    struct ValueCase {
        int which;  // 0 start, 1 vectors, 2 points
        // Flat position in the array. For vectors and points the message shows it as row index / 3
        // and column index % 3: 5 becomes [1][2] and 4 becomes [1][1].
        int index;
        const char16_t* named;
    };
    const ValueCase values[] = {
        {0, 3, u"->gfAxisPos[3]="}, {1, 5, u"->gcVector[1][2]="}, {2, 4, u"->gcPoint[1][1]="}};
    for (const ValueCase& c : values) {
        SCOPED_TRACE(Utf16ToUtf8(c.named));
        double s[5], v[6], p[6];
        std::copy(start, start + 5, s);
        std::copy(vectors, vectors + 6, v);
        std::copy(points, points + 6, p);
        (c.which == 0 ? s : c.which == 1 ? v : p)[c.index] = 1e21;
        // Refilled for each case, so a write in one case cannot be hidden by, or blamed on,
        // another.
        std::fill(out, out + 10, kMark);
        zrtest::BoxCapture boxes;
        ForkedReportOf<int>([&] { return X::Curve_BatchCoord2Axis(kF, s, 2, v, p, out); }, 0);
        const std::vector<std::u16string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(Contains(texts[0], c.named)) << Utf16ToUtf8(texts[0]);
        for (double o : out) EXPECT_EQ(o, kMark);
    }
}

// With a clock that makes every call slow, each export writes one timing
// line under its own name (the forked ones around the wait).
TEST_F(ConversionExports, EachExportTimesItselfUnderItsName) {
    zrtest::BoxCapture boxes;
    // Remembered because the debug output switch is process-wide; the value found here is put back
    // at the end.
    const bool enabled = IsDebugOutputEnabled();
    SetDebugOutputEnabled(true);
    SetDebugOutputCapture(true);
    // Discards lines captured so far, so the first case sees only its own.
    TakeCapturedDebugOutput();
    CCalInterfaceTime::SetClockForTest(&SlowNow, &StampLocal);
    double u[5] = {0, 0, 0, 0, 0}, out[15];
    const int flags[5] = {0, 0, 0, 0, 0};
    // The file need not exist: without a configuration the export answers 0 and shows its box.
    std::u16string path = u"/nonexistent/none.json";
    struct Case {
        const char16_t* name;
        std::function<void()> call;
    };
    // All calls use kNone, so they are cheap, need no valid geometry and may share u and out
    // between arguments. Each shows the box about the absent configuration.
    const Case cases[] = {
        {u"Curve_Axis2Coord", [&] { X::Curve_Axis2Coord(kNone, u, out, out); }},
        {u"Curve_Axis2Coord_2Log", [&] { X::Curve_Axis2Coord_2Log(kNone, u, out, out); }},
        {u"Curve_BatchAxis2Coord", [&] { X::Curve_BatchAxis2Coord(kNone, 1, u, out, out); }},
        {u"Curve_Coord2Axis", [&] { X::Curve_Coord2Axis(kNone, u, u, u, out); }},
        {u"Curve_Coord2Axis_2Log", [&] { X::Curve_Coord2Axis_2Log(kNone, u, u, u, out); }},
        {u"Curve_BatchCoord2Axis", [&] { X::Curve_BatchCoord2Axis(kNone, u, 1, u, u, out); }},
        {u"Curve_Coord2Axis_LockRotate", [&] { X::Curve_Coord2Axis_LockRotate(kNone, u, u, out); }},
        {u"Curve_Coord2Axis_LockAxis", [&] { X::Curve_Coord2Axis_LockAxis(kNone, u, flags, u, u, out); }},
        {u"Curve_TargetTransfer", [&] { X::Curve_TargetTransfer(kNone, u, u, nullptr, nullptr); }},
        {u"Curve_CalRotateVector", [&] { X::Curve_CalRotateVector(kNone, path.data()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        c.call();
        std::vector<std::u16string> scopes;
        for (const std::u16string& line : TakeCapturedDebugOutput()) {
            // Only lines of the timing form are kept, so other debug output does not disturb the
            // count. The offset 7 is the length of "Time ( ", which leaves the bare scope name.
            const size_t a = line.find(u"Time ( "), b = line.find(u" ) = ");
            if (a != std::u16string::npos && b != std::u16string::npos) scopes.push_back(line.substr(a + 7, b - a - 7));
        }
        // The whole list is compared: a second timing line, for instance from one timed export
        // calling another, fails as surely as a missing one.
        EXPECT_EQ(scopes, std::vector<std::u16string>{std::u16string(u"ZR_Controler_Extend::") + c.name});
    }
    // The loop above uses EXPECT and not ASSERT, so a failed case still reaches these lines and
    // later tests get the normal clock and output settings back.
    CCalInterfaceTime::SetClockForTest(nullptr, nullptr);
    SetDebugOutputCapture(false);
    SetDebugOutputEnabled(enabled);
    // One box for each of the ten cases, which shows that each call really got as far as the
    // configuration check and was not refused earlier.
    EXPECT_EQ(boxes.Texts().size(), 10u);
}
