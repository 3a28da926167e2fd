// Held-axis inverses and the transfer of a tool-fixed point and direction
// through the exports, on chains of known geometry.
#include <cmath>
#include <limits>
#include <string>

#include "axisplus/api/exports_conversion_testhelper.h"
#include "axisplus/curve/curve_rotatevector_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/scopedenv.h"

using namespace conv_test;

namespace {

constexpr double kMark = -777.0;  // never a result

bool Contains(const std::u16string& s, const std::u16string& part) { return s.find(part) != std::u16string::npos; }

double Length(V3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

using HoldExports = ConversionTest;

CMyArray<double> Row(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

const double kStart[5] = {1.2, -1.9, 0.4, 12, 3};

}  // namespace

TEST_F(HoldExports, HeldRotationWritesOneUserPositionPerLinearAxis) {
    zrtest::BoxCapture boxes;
    const double target[3] = {4, -6, 2.5};
    double out[5] = {kMark, kMark, kMark, kMark, kMark};
    ASSERT_EQ(X::Curve_Coord2Axis_LockRotate(kF, kStart, target, out), 1);
    EXPECT_EQ(out[3], kMark);
    EXPECT_EQ(out[4], kMark);
    // The linear axes in user units with the rotary axes where they started.
    const double pose[5] = {out[0], out[1], out[2], kStart[3], kStart[4]};
    ExpectNear3(target, ToolPointF(pose), 1e-6, "point");

    // The linear axes in another user order: the values follow the user axes.
    int order[5] = {2, 0, 1, 3, 4};
    ASSERT_EQ(X::Curve_Set_Inv_PhyAxis_ReOrder(kF, 5, order), 1);
    double reordered[5] = {kMark, kMark, kMark, kMark, kMark};
    ASSERT_EQ(X::Curve_Coord2Axis_LockRotate(kF, kStart, target, reordered), 1);
    double v[3], p[3];
    const double userPose[5] = {reordered[0], reordered[1], reordered[2], kStart[3], kStart[4]};
    X::Curve_Axis2Coord(kF, userPose, v, p);
    ExpectNear3(p, {target[0], target[1], target[2]}, 1e-6, "reordered");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(HoldExports, HeldAxesKeepTheirStartWhileTheOthersReachTheTarget) {
    // The solver writes its trace to drive Z, which is the current folder
    // unless set.
    filetest::TempDir driveZFolder;
    zrtest::ScopedEnv driveZ("ZR_DRIVE_Z", driveZFolder.path());
    zrtest::BoxCapture boxes;
    // A target reachable with axis 4 at its start position.
    const double pose[5] = {2, -1, 1, 30, kStart[4]};
    const V3 p = ToolPointF(pose), v = ToolVectorF(pose);
    const double point[3] = {p.x, p.y, p.z}, vector[3] = {v.x, v.y, v.z};
    // Flags 0: the plain inverse.
    double plain[5], free[5];
    const int none[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(X::Curve_Coord2Axis(kF, kStart, vector, point, plain), 1);
    ASSERT_EQ(X::Curve_Coord2Axis_LockAxis(kF, kStart, none, vector, point, free), 1);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(free[j], plain[j], 1e-5) << j;

    // Flag 1 on axis 4, and a scaled target vector (normalised before the solve).
    const int hold4[5] = {0, 0, 0, 0, 1};
    const double longVector[3] = {3 * v.x, 3 * v.y, 3 * v.z};
    double held[5] = {kMark, kMark, kMark, kMark, kMark};
    ASSERT_EQ(X::Curve_Coord2Axis_LockAxis(kF, kStart, hold4, longVector, point, held), 1);
    EXPECT_EQ(held[4], kStart[4]);
    ExpectNear3(point, ToolPointF(held), 1e-4, "held point");
    ExpectNear3(vector, ToolVectorF(held), 1e-4, "held vector");

    // Flag 2 holds nothing: axis 4 moves to reach a target that needs it.
    const double pose2[5] = {2, -1, 1, 30, kStart[4] + 20};
    const V3 p2 = ToolPointF(pose2), v2 = ToolVectorF(pose2);
    const double point2[3] = {p2.x, p2.y, p2.z}, vector2[3] = {v2.x, v2.y, v2.z};
    const int two[5] = {0, 0, 0, 0, 2};
    double moved[5];
    ASSERT_EQ(X::Curve_Coord2Axis_LockAxis(kF, kStart, two, vector2, point2, moved), 1);
    EXPECT_GT(std::fabs(moved[4] - kStart[4]), 1.0);
    ExpectNear3(point2, ToolPointF(moved), 1e-4, "free point");
    EXPECT_TRUE(boxes.Texts().empty());

    // The vectors are required when the chain has any, not otherwise.
    const std::u16string report = ForkedReportOf<int>(
        [&] { return X::Curve_Coord2Axis_LockAxis(kF, kStart, none, nullptr, point, free); }, 0);
    EXPECT_TRUE(Contains(report, u"pfTargetVector==0")) << Utf16ToUtf8(report);
    const double startP[3] = {0, 0, 0};
    const int holdP[3] = {0, 1, 0};
    double outP[3];
    // Held y: the target's y must be where y's start puts it.
    const double reachable[3] = {4, ToolPointP(startP).y, 6};
    ASSERT_EQ(X::Curve_Coord2Axis_LockAxis(kP, startP, holdP, nullptr, reachable, outP), 1);
    EXPECT_EQ(outP[1], startP[1]);
    ExpectNear3(reachable, ToolPointP(outP), 1e-4, "chain P");
}

TEST_F(HoldExports, TransferCarriesPointAndVectorWithTheLastLink) {
    zrtest::BoxCapture boxes;
    const double a[5] = {2, -1, 1, 30, -10}, b[5] = {-3, 0.5, 4, 200, 95};
    const V3 point{0.3, -2, 7}, vector{1, 2, -0.5};
    // Pose B = pose A: nothing moves.
    double pt[3] = {point.x, point.y, point.z}, vec[3] = {vector.x, vector.y, vector.z};
    ASSERT_EQ(X::Curve_TargetTransfer(kF, a, a, pt, vec), 1);
    ExpectNear3(pt, point, 1e-12, "same pose point");
    ExpectNear3(vec, vector, 1e-12, "same pose vector");

    // A to B: the rigid motion of the last link.
    const LinkF linkA(a), linkB(b);
    const V3 wantPoint = linkB.Point(linkA.LocalPoint(point));
    const V3 wantVector = linkB.Direction(linkA.LocalDirection(vector));
    ASSERT_EQ(X::Curve_TargetTransfer(kF, a, b, pt, vec), 1);
    ExpectNear3(pt, wantPoint, 1e-9, "point");
    ExpectNear3(vec, wantVector, 1e-9, "vector");
    EXPECT_NEAR(Length({vec[0], vec[1], vec[2]}), Length(vector), 1e-9);

    // Without a vector: the point alone.
    double pointOnly[3] = {point.x, point.y, point.z};
    ASSERT_EQ(X::Curve_TargetTransfer(kF, a, b, pointOnly, nullptr), 1);
    ExpectNear3(pointOnly, wantPoint, 1e-9, "point only");
    // Neither: 1 and nothing written.
    EXPECT_EQ(X::Curve_TargetTransfer(kF, a, b, nullptr, nullptr), 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // Both poses are required.
    for (int missing = 0; missing < 2; ++missing) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_EQ(X::Curve_TargetTransfer(kF, missing == 0 ? nullptr : a, missing == 1 ? nullptr : b, pt, vec), 0);
        EXPECT_FALSE(CVCDumpMessage::m_cErrorMsg.str().empty()) << missing;
    }
}

TEST_F(HoldExports, WithoutAConfigurationNothingIsWritten) {
    zrtest::BoxCapture boxes;
    const int flags[5] = {0, 0, 0, 0, 0};
    const double target[3] = {1, 2, 3};
    double out[5] = {kMark, kMark, kMark, kMark, kMark}, pt[3] = {kMark, kMark, kMark};
    EXPECT_EQ(X::Curve_Coord2Axis_LockRotate(kNone, kStart, target, out), 0);
    EXPECT_EQ(X::Curve_Coord2Axis_LockAxis(kNone, kStart, flags, target, target, out), 0);
    EXPECT_EQ(X::Curve_TargetTransfer(kNone, kStart, kStart, pt, nullptr), 0);
    for (double v : out) EXPECT_EQ(v, kMark);
    for (double v : pt) EXPECT_EQ(v, kMark);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>(3, u"当前配置的变换 , 轴数量为 0 , 需要通过 Set_Inv_Param 配置变换 ."));
}

TEST_F(HoldExports, RotateVectorExchangeWritesTheRecordToItsOutputPath) {
    filetest::TempDir dir;
    std::u16string in = Utf8ToUtf16(dir.path() + "in.json"), outPath = Utf8ToUtf16(dir.path() + "out.json");
    CExchangeFile x;
    x.strOutputPath = outPath.c_str();
    x.gcPlane.Add(Row({2, -1, 1, 30, -10}));
    x.gcPlane.Add(Row({5, -1, 1, 30, -10}));
    x.gcPlane.Add(Row({2, 3, 1, 30, -10}));
    x.gcTarget.Add(Row({1, 2, 3, 4, 5}));
    x.gfVector = Row({0.25, 0.5, 1});
    x.gfPoint = Row({7, 8, 9});
    CStructSerializeMethod_Json json;
    ASSERT_EQ(json.Serialize2File_NoCopy(x, in.c_str()), 1);
    zrtest::BoxCapture boxes;
    ASSERT_EQ(X::Curve_CalRotateVector(kF, in.data()), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    CExchangeFile out;
    ASSERT_NE(json.DeSerializeFromFile(out, outPath.c_str()), 0);
    EXPECT_EQ(std::u16string(out.strOutputPath.GetBuffer()), outPath);
    ASSERT_EQ(out.gcPlane.GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Std(out.gcPlane[i]), Std(x.gcPlane[i])) << i;
    ASSERT_EQ(out.gcTarget.GetSize(), 1);
    EXPECT_EQ(Std(out.gcTarget[0]), Std(x.gcTarget[0]));
    EXPECT_EQ(Std(out.gfVector), Std(x.gfVector));
    EXPECT_EQ(Std(out.gfPoint), Std(x.gfPoint));

    // A file that does not exist: a template of two zero poses (one zero per
    // axis) written there, after the box about the empty output path.
    std::u16string missing = Utf8ToUtf16(dir.path() + "missing.json");
    ASSERT_EQ(X::Curve_CalRotateVector(kF, missing.data()), 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"\"输出文件\"字段空白 , 默认改为\"" + missing + u"\""});
    CExchangeFile tmpl;
    ASSERT_NE(json.DeSerializeFromFile(tmpl, missing.c_str()), 0);
    EXPECT_EQ(std::u16string(tmpl.strOutputPath.GetBuffer()), missing);
    ASSERT_EQ(tmpl.gcPlane.GetSize(), 2);
    ASSERT_EQ(tmpl.gcTarget.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Std(tmpl.gcPlane[i]), std::vector<double>(5, 0.0));
        EXPECT_EQ(Std(tmpl.gcTarget[i]), std::vector<double>(5, 0.0));
    }

    // Without a configuration: the box, 0, no file.
    std::u16string none = Utf8ToUtf16(dir.path() + "none.json");
    EXPECT_EQ(X::Curve_CalRotateVector(kNone, none.data()), 0);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>{u"当前配置的变换 , 轴数量为 0 , 需要通过 Set_Inv_Param 配置变换 ."});
    EXPECT_FALSE(filetest::Exists(dir.path() + "none.json"));
}
