// The short curve exports, the curve options and point processing: the
// short appends against their long forms, the refusals, the planner
// version, the rotation record, and smoothing and vector transitions
// copied back in place from what the engine gives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace {

namespace X = ZR_Controler_Extend;
using zrplus::RaisesReport;
using Cmd = CCurve_Edit::C_Cmd;

CSmartPointer<CCurveTable_Object, 0> Fresh(int i) {
    auto e = Get_Curve_Object(i);
    e->Clear(1);
    return e;
}

}  // namespace

TEST(CurveShortExports, ShortFormsAppendWithoutMarkTriggerOrIndex) {
    zrtest::BoxCapture boxes;
    const int i = 50;
    auto e = Fresh(i);
    int ids[2] = {0, 1};
    double p0[2] = {0, 0}, p1[2] = {5, 0}, p2[2] = {5, 5};
    int index = -1;
    ASSERT_EQ(X::Append_Line_Pos(i, 2, ids, p0, 10, 0, 7, index), 1);
    const int trigs = e->m_gcTrig.GetSize();
    struct Case {
        int attr;
        std::function<int()> call;
    } cases[] = {
        {Cmd::kLine, [&] { return X::Curve_Append_Line_Pos(i, 2, ids, p1, 10, 0); }},
        {Cmd::kFreeCurvePos, [&] { return X::Curve_Append_FreeCurve_Pos(i, 2, ids, p2, 10, 0); }},
        {Cmd::kWaitTime, [&] { return X::Curve_Append_Wait_Time(i, 0.25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        const int before = e->Get_Cmd_Count();
        ASSERT_EQ(c.call(), 1);
        ASSERT_EQ(e->Get_Cmd_Count(), before + 1);
        const Cmd& cmd = e->m_gcCmd.GetEndData();
        EXPECT_EQ(cmd.nAttr, c.attr);
        EXPECT_EQ(cmd.nMark, 0);
        EXPECT_EQ(e->m_gcTrig.GetSize(), trigs);  // no mark trigger
    }
    EXPECT_EQ(e->m_gcCmd[1].gcCmd_Pos.GetEndData()[0], 5);
    EXPECT_EQ(e->m_gcCmd[2].gcCmd_Pos.GetEndData()[1], 5);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveShortExports, RefusalsLeaveTheCurveAsItWas) {
    zrtest::BoxCapture boxes;
    const int i = 51;
    auto e = Fresh(i);
    int ids[1] = {0};
    double p[1] = {1};
    // A wait before any start point: its text and 0.
    EXPECT_EQ(X::Curve_Append_Wait_Time(i, 1), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"插入等待前需要先通过 Append_Line_Pos 指定起点 ."});
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_Wait_Time(i, -1); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_Line_Pos(i, 0, ids, p, 10, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_Line_Pos(i, 1, nullptr, p, 10, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_Line_Pos(i, 1, ids, nullptr, 10, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_FreeCurve_Pos(i, 0, ids, p, 10, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_FreeCurve_Pos(i, 1, nullptr, p, 10, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Append_FreeCurve_Pos(i, 1, ids, nullptr, 10, 0); }));
    EXPECT_EQ(e->Get_Cmd_Count(), 0);
    boxes.Texts();
}

TEST(CurveShortExports, SpeedParametersWithALineVelocity) {
    const int i = 20;  // below 32: the index is the outline slot
    auto e = Fresh(i);
    int ids[2] = {3, 4}, comb[2] = {1, 0};
    double vel[2] = {10, 20}, acc[2] = {100, 200}, jerk[2] = {1000, 2000};
    ASSERT_EQ(X::Set_Curve_Param(i, 7.5, 2, ids, vel, acc, jerk, comb), 1);
    EXPECT_EQ(e->m_nCurve_OutlineSlot, i);
    EXPECT_EQ(e->m_fArc_Radius, 7.5);
    EXPECT_EQ(e->m_cUser_Param.giAxis[1], 4);
    EXPECT_EQ(e->m_cUser_Param.gfAxis_Vel[1], 20);
    // A negative line velocity is refused; what was stored stays.
    EXPECT_TRUE(RaisesReport([&] { X::Set_Curve_Param(i, -1, 2, ids, vel, acc, jerk, comb); }));
    EXPECT_EQ(e->m_fArc_Radius, 7.5);
}

TEST(CurveOptionExports, VersionSpeedModeAndRotationRecord) {
    const int before = CurveEdit_Option.m_nCurveVersion.load();
    EXPECT_EQ(X::Curve_Set_Version(1), 1);
    EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 1);
    EXPECT_EQ(X::Curve_Set_Version(0), 1);
    EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 0);
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Set_Version(2); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Set_Version(-1); }));
    EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 0);
    CurveEdit_Option.m_nCurveVersion.store(before);

    const int i = 53;
    auto e = Fresh(i);
    EXPECT_EQ(e->m_nVel_Mode, 1);  // the default
    for (int mode : {0, 2, -3}) {
        EXPECT_EQ(X::Curve_Set_Vel_Mode(i, mode), 1);
        EXPECT_EQ(e->m_nVel_Mode, mode);
        // A queued copy plans with the same mode.
        CCurve_Edit copy;
        copy = static_cast<const CCurve_Edit&>(*e);
        EXPECT_EQ(copy.m_nVel_Mode, mode);
    }
    X::Curve_Set_Vel_Mode(i, 1);

    EXPECT_EQ(X::Set_Rotate_Axis(i, 0, 1, 2, 0.5, 2, -0.5, 3, 0.25, 4, 1), 1);
    ASSERT_EQ(e->m_gcConv_XYC.GetSize(), 1);
    const CCurve_Edit::C_Conv_XYC& r = e->m_gcConv_XYC[0];
    EXPECT_EQ(r.iBindAxis_X, 0);
    EXPECT_EQ(r.iBindAxis_Y, 1);
    EXPECT_EQ(r.iBindAxis_C, 2);
    EXPECT_EQ(r.fOffset_X, 0.5);
    EXPECT_EQ(r.fScale_Y, 3);
    EXPECT_EQ(r.fScale_C, 4);
    // Disabled: the XYC record and the inverse-kinematics conversion both go.
    e->m_gcInv_Conv.SetArraySize(1);
    EXPECT_EQ(X::Set_Rotate_Axis(i, 0, 1, 2, 0, 1, 0, 1, 0, 1, 0), 1);
    EXPECT_EQ(e->m_gcConv_XYC.GetSize(), 0);
    EXPECT_EQ(e->m_gcInv_Conv.GetSize(), 0);
}

namespace {

using PointExports = zrplus::ProgramExportsOnMachine;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

// A noisy line of n points in nDim dimensions, row after row.
std::vector<double> Noisy(int n, int nDim) {
    std::vector<double> d;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < nDim; ++c) d.push_back(r * (c + 1) + ((r * 7 + c * 3) % 5 - 2) * 0.01);
    return d;
}

}  // namespace

TEST_F(PointExports, SmoothPointWritesBackTheEnginesSmoothing) {
    const int n = 40, nDim = 3;
    std::vector<double> data = Noisy(n, nDim);
    CMyMatx expected;
    expected.CreateMatrix(n, nDim);
    expected.SetData(data.data());
    {
        CLockImpUse scope(u"PointExports");
        ASSERT_EQ(Engine::SmootiPoint(expected, 0.05), 1);
    }
    ASSERT_EQ(X::SmoothPoint(nDim, n, data.data(), 0.05), 1);
    for (int k = 0; k < n * nDim; ++k) ASSERT_EQ(data[k], expected.gfData[k]) << k;
    EXPECT_NE(data, Noisy(n, nDim));  // something was smoothed

    // Refused before the data is touched.
    std::vector<double> kept = Noisy(n, nDim);
    EXPECT_TRUE(RaisesReport([&] { X::SmoothPoint(nDim, n, nullptr, 0.05); }));
    for (double f : {0.0, -1.0, std::nan("")}) {
        EXPECT_TRUE(RaisesReport([&] { X::SmoothPoint(nDim, n, kept.data(), f); })) << f;
        EXPECT_EQ(kept, Noisy(n, nDim));
    }
}

TEST_F(PointExports, VectorTransitionCarriesTheEndVectorsAlong) {
    const int n = 9;
    std::vector<double> points, vectors(3 * n, 0.0);
    for (int k = 0; k < n; ++k) points.insert(points.end(), {static_cast<double>(k), 0, 0});
    vectors[0] = 1;              // first: x
    vectors[3 * (n - 1) + 1] = 1;  // last: y
    CMyArray<CMyPoint<3>> p;
    CMyArray<CMyVector<3>> v;
    for (int k = 0; k < n; ++k) {
        p.Add(CMyPoint<3>(points.data() + 3 * k));
        v.Add(CMyVector<3>(vectors[3 * k], vectors[3 * k + 1], vectors[3 * k + 2]));
    }
    ASSERT_EQ(Engine::Vector3D_Transition(p, v), 1);
    ASSERT_EQ(X::Vector3D_Transition(n, points.data(), vectors.data()), 1);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(vectors[3 * k + c], v[k].m_Val[c]) << k << "," << c;
    EXPECT_GT(vectors[3 * 4 + 0], 0);  // the middle turns between the two
    EXPECT_GT(vectors[3 * 4 + 1], 0);

    // A zero first or last vector: its text, 0, the caller's vectors as they were.
    for (int end : {0, n - 1}) {
        std::vector<double> w(3 * n, 0.0);
        w[0] = 1;
        w[3 * (n - 1) + 1] = 1;
        for (int c = 0; c < 3; ++c) w[3 * end + c] = 0;
        const std::vector<double> before = w;
        Boxes();
        EXPECT_EQ(X::Vector3D_Transition(n, points.data(), w.data()), 0);
        EXPECT_EQ(w, before);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{end == 0
                                                           ? u"Vector3D_Interpolation 首点向量必须指定 , 但传入了零向量 ."
                                                           : u"Vector3D_Interpolation 末点向量必须指定 , 但传入了零向量 ."});
    }
    EXPECT_TRUE(RaisesReport([&] { X::Vector3D_Transition(n, nullptr, vectors.data()); }));
    EXPECT_TRUE(RaisesReport([&] { X::Vector3D_Transition(n, points.data(), nullptr); }));
}

TEST_F(PointExports, RadiusCompensationWritesItsOutputFile) {
    using namespace curve_format_test;
    ScratchDir dir;
    const std::string in = dir.Path("in.json"), out = dir.Path("out.json");
    WriteJson(in, R"({"curve_list": [{"smooth_curve": [{"user_index": 1, "point": [0, 0]},)"
                  R"( {"user_index": 2, "point": [10, 0]}]}], "ex_var": [1.5]})");
    ASSERT_EQ(X::Curve_Radius_Compensation(WPath(in).c(), WPath(out).c()), 1);
    CCurve_Format result;
    ASSERT_EQ(Load(result, out), 1);
    ASSERT_EQ(result.curve_list.GetSize(), 1);
    const auto& pts = result.curve_list[0].smooth_curve;
    ASSERT_EQ(pts.GetSize(), 2);
    EXPECT_NEAR(pts[1].point[0], 10, 1e-6);
    EXPECT_NEAR(pts[1].point[1], -1.5, 1e-6);  // to the right of the direction of travel
    // A missing input: 0 and nothing written.
    const std::string none = dir.Path("none.json");
    Boxes();
    EXPECT_EQ(X::Curve_Radius_Compensation(WPath(dir.Path("missing.json")).c(), WPath(none).c()), 0);
    EXPECT_FALSE(Exists(none));
    Boxes();
}

TEST(CurveFileExports, TheSelfTestPasses) { EXPECT_EQ(X::Curve_Test_File(nullptr, nullptr), 1); }

TEST_F(PointExports, ToolJogStopSendsNothingToTheFollowThread) {
    const int i = 21;
    auto e = Fresh(i);
    // No looping program serves the controller lock: the stop runs as before
    // buffer sync.
    engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    MapAxis(0, 1000, 50, 1e5, 1e7);
    ASSERT_TRUE(WaitIdle(3));
    RunPc([&] { X::JOG_GO(3, 0, 0, 1000); });
    ASSERT_TRUE(Step(20));
    const long long follow = ThreadMark(4);
    int r = 0;
    RunPc([&] { r = X::Curve_Inv_JogStop(i, 3, 4, 0); });
    EXPECT_EQ(r, 1);
    // The jog ends: the drive comes to rest far short of its limit.
    ASSERT_TRUE(StepUntil([&] { return Idle(3); }, 2000));
    ASSERT_TRUE(Step(200));
    const long long stood = DrivePos(0);
    ASSERT_TRUE(Step(50));
    EXPECT_EQ(DrivePos(0), stood);
    EXPECT_GT(stood, 0);
    EXPECT_LT(stood, 100 * 1000);
    EXPECT_TRUE(ThreadTextsSince(4, follow).empty());
    // A jog on an editor without inverse kinematics: the report before
    // anything is sent to either thread.
    const long long jog2 = ThreadMark(3), follow2 = ThreadMark(4);
    const double v[3] = {1, 0, 0};
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Inv_JogGo(i, 3, 4, 5, v, nullptr, 1, 10, 1); }));
    EXPECT_TRUE(ThreadTextsSince(3, jog2).empty());
    EXPECT_TRUE(ThreadTextsSince(4, follow2).empty());
}

namespace {

// A free-curve command through the poses (direction, position).
Cmd PoseCmd(std::vector<std::vector<double>> poses) {
    Cmd c;
    c.nAttr = Cmd::kFreeCurve;
    for (auto& p : poses) {
        CMyArray<double> row;
        row.SetData(p.data(), static_cast<int>(p.size()));
        c.gcCmd_Pos.Add(row);
        c.gfCmd_Vel.Add(5.0);
    }
    return c;
}

// The scripted controller, also taking the approach moves.
class PoseRecorder : public CScriptedController {
public:
    void TILL_INTERPOLATION_S(int t, double*, int*, int, int, double*, double*, double*, int*, double, double, double,
                              int) override {
        Append(t, "TILL_INTERPOLATION_S");
    }
};

}  // namespace

// The calibration-pose runs of an editor's curve: one run per command after
// the first, played on the curve thread (an approach, then the runs without
// a stop between them); the editor watches the two threads given; a curve
// the runner cannot take raises the report and plays nothing.
TEST_F(PointExports, CalibrationPoseRunsPlayTheEditorsCurveOnItsThreads) {
    const int i = 11;
    auto e = Get_Curve_Object(i);
    e->Clear(1);
    e->m_gcCmd.Add(PoseCmd({{0, -1, 0, 0, 0, 0}}));
    e->m_gcCmd.Add(PoseCmd({{0, -1, 0, 0, 0, 0}, {0, -1, 0, 10, 0, 0}}));
    e->m_gcCmd.Add(PoseCmd({{0, -1, 0, 10, 0, 0}, {0, -1, 0, 20, 0, 0}}));
    e->m_gcInv_Conv.Add(CCurve_Edit::C_Conv());
    // The editors live for the whole process and Clear keeps their speed
    // parameters: an earlier run on editor 11 may have left its own axes.
    e->m_cUser_Param = CCurve_Edit::C_Param();
    for (int a = 0; a < 3; ++a) {
        e->m_cUser_Param.giAxis.Add(a);
        e->m_cUser_Param.gfAxis_Vel.Add(100);
        e->m_cUser_Param.gfAxis_Acc.Add(1000);
        e->m_cUser_Param.gfAxis_Jerk.Add(10000);
    }
    PoseRecorder rec;
    {
        CAxisLinkPortScope scope(rec);
        EXPECT_EQ(X::ExecuseBJ(i, 4, 5, 3, 0.0), 1);
    }
    EXPECT_EQ(e->m_nTrajectory_Thread, 4);
    EXPECT_EQ(e->m_nTrig_Thread, 5);
    int seamless = 0;
    for (const std::string& l : rec.Lines(4)) seamless += l.rfind("TILL_INTERPOLATION_S_AFTER_END", 0) == 0;
    EXPECT_EQ(seamless, 2) << "one play per run";
    EXPECT_TRUE(rec.Lines(5).empty()) << "no follower with ratio 0";

    e->m_gcInv_Conv.SetArraySize(0);
    PoseRecorder refused;
    {
        CAxisLinkPortScope scope(refused);
        EXPECT_TRUE(RaisesReport([&] { X::ExecuseBJ(i, 6, 7, 3, 0.0); }));
    }
    EXPECT_TRUE(refused.Lines(6).empty());
    EXPECT_EQ(e->m_nTrajectory_Thread, 6);
    e->Clear(1);
}
