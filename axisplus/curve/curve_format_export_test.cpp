// Editors export their commands into curve files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/system/myfileedit.h"
#include "testsupport/fullfs.h"

using namespace curve_test;
using F = CCurve_Format;
using Cmd = CCurve_Edit::C_Cmd;

namespace {

// An editor with the speed parameters of axes 0 and 1 (or 0 to 5).
CCurve_Edit Editor(int nAxes = 2) {
    // Axis a gets velocity 10 + a, acceleration 100 + a and jerk 1000 + a, so a mixed-up axis or
    // array shows in the exported speed record.
    CCurve_Edit e;
    std::vector<int> ids;
    std::vector<double> vel, acc, jerk;
    for (int a = 0; a < nAxes; ++a) {
        ids.push_back(a);
        vel.push_back(10 + a);
        acc.push_back(100 + a);
        jerk.push_back(1000 + a);
    }
    const CCurve_Edit::C_Param p = Param(ids, vel, acc, jerk);
    // EXPECT is used since a function returning the editor cannot contain ASSERT. The raw pointers
    // come from p, which lives until the call is over.
    EXPECT_EQ(e.Set_Curve_Param(0, 0, nAxes, p.giAxis.GetData(), p.gfAxis_Vel.GetData(), p.gfAxis_Acc.GetData(),
                                p.gfAxis_Jerk.GetData(), p.gbCombVel.GetData()),
              1);
    return e;
}

// Takes as many axes as pos has values, numbered from 0, which lets the same helper append
// two-axis and six-axis lines. v and end come back as line_vel and end_vel of the exported point.
void Line(CCurve_Edit& e, std::vector<double> pos, double v = 5, double end = 0) {
    int index = -1;
    std::vector<int> ids;
    for (size_t a = 0; a < pos.size(); ++a) ids.push_back(static_cast<int>(a));
    ASSERT_EQ(e.Append_Line_Pos(Ints(ids), Doubles(pos), v, end, 0, index), 1);
}
void FreePoint(CCurve_Edit& e, std::vector<double> pos, double v = 5) {
    int index = -1;
    ASSERT_EQ(e.Append_FreeCurve_Pos(Ints({0, 1}), Doubles(pos), v, 0, 0, index), 1);
}
// Takes one speed per point. The position the curve stands at is not part of pts; the editor's
// command holds it in front of them.
void FreeCurve(CCurve_Edit& e, const std::vector<std::vector<double>>& pts, const std::vector<double>& vel) {
    CMyArray<CMyArray<double>> list;
    for (const auto& p : pts) list.Add(Doubles(p));
    int index = -1;
    ASSERT_EQ(e.Append_Free_Curve(Ints({0, 1}), list, Doubles(vel), 0, 0, index), 1);
}
void Wait(CCurve_Edit& e, double s) {
    int index = -1;
    ASSERT_EQ(e.Append_Wait_Time(s, 0, index), 1);
}

std::vector<double> P(const F::CCurve_Point& p) { return Std(p.point); }

}  // namespace

TEST(CurveFormatExport, LinesWaitsAndFreeCurvesBecomeSegmentsAndWaitEntries) {
    CCurve_Edit e = Editor();
    Line(e, {0, 0});
    Line(e, {1, 0});
    Wait(e, 0.5);
    FreeCurve(e, {{2, 0}, {3, 1}, {4, 0}}, {10, 20, 30});
    F f;
    // Set before the export to show at the end of the test that Export leaves these two members
    // alone.
    f.nExport = 1;
    f.ex_var.Add(7.0);
    ASSERT_EQ(e.Export(f), 1);
    EXPECT_TRUE(f.msg == u"从 CCurve_Edit 导出到本格式");
    // Each line is an entry of its own, then come the wait and the free curve.
    ASSERT_EQ(f.curve_list.GetSize(), 4);
    EXPECT_EQ(f.curve_list[0].smooth_curve.GetSize(), 1);
    EXPECT_EQ(f.curve_list[1].smooth_curve.GetSize(), 1);
    EXPECT_EQ(f.curve_list[2].nWaitItem, F::kWaitTime);
    EXPECT_EQ(f.curve_list[2].fWaitVal, 0.5);
    EXPECT_EQ(f.curve_list[2].smooth_curve.GetSize(), 0);
    const auto& c = f.curve_list[3].smooth_curve;
    ASSERT_EQ(c.GetSize(), 3);
    // The first exported point is (2, 0) and not (1, 0): position 0 of the command, the end of the
    // line before it, is left out.
    EXPECT_EQ(P(c[0]), std::vector<double>({2, 0}));
    EXPECT_EQ(P(c[2]), std::vector<double>({4, 0}));
    // Free-curve speeds: (speed i-1 or speed 0, speed i).
    const double line[] = {10, 10, 20}, end[] = {10, 20, 30};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c[k].line_vel, line[k]) << k;
        EXPECT_EQ(c[k].end_vel, end[k]) << k;
    }
    // The counters run across the entries. The wait has no points and passes without using a
    // number, so five points leave user at 6.
    int user = 1, index = 0;
    for (int i = 0; i < f.curve_list.GetSize(); ++i)
        for (int j = 0; j < f.curve_list[i].smooth_curve.GetSize(); ++j) {
            const auto& p = f.curve_list[i].smooth_curve[j];
            EXPECT_EQ(p.user_index, user++);
            EXPECT_EQ(p.point_index, index++);
            EXPECT_EQ(p.speed_index, 0);
            EXPECT_EQ(p.length_pos, 0.0);
            EXPECT_EQ(p.vector.GetSize(), 0);
        }
    EXPECT_EQ(user, 6);
    // Lines: (first speed, last speed).
    EXPECT_EQ(f.curve_list[1].smooth_curve[0].line_vel, 5.0);
    EXPECT_EQ(f.curve_list[1].smooth_curve[0].end_vel, 0.0);
    // The speed record copies the curve parameters; the rest of the record stays.
    ASSERT_EQ(f.speed_list.GetSize(), 1);
    EXPECT_EQ(Std(f.speed_list[0].axis_id), std::vector<int>({0, 1}));
    EXPECT_EQ(Std(f.speed_list[0].axis_vel), std::vector<double>({10, 11}));
    EXPECT_EQ(Std(f.speed_list[0].axis_acc), std::vector<double>({100, 101}));
    EXPECT_EQ(Std(f.speed_list[0].axis_jerk), std::vector<double>({1000, 1001}));
    EXPECT_EQ(f.nExport, 1);
    EXPECT_EQ(f.ex_var.GetSize(), 1);
}

TEST(CurveFormatExport, FreeCurvePointsJoinTheOpenSegmentAndArcsOrWaitsCloseItFirst) {
    CCurve_Edit e = Editor();
    Line(e, {0, 0});
    FreePoint(e, {1, 0});
    FreePoint(e, {2, 1});
    FreePoint(e, {3, 1});
    Line(e, {4, 0});
    F f;
    ASSERT_EQ(e.Export(f), 1);
    ASSERT_EQ(f.curve_list.GetSize(), 2);
    EXPECT_EQ(f.curve_list[0].smooth_curve.GetSize(), 1);
    // Three free-curve points and the line that closes them. The first line stands alone because a
    // line ends its segment at once.
    ASSERT_EQ(f.curve_list[1].smooth_curve.GetSize(), 4);
    EXPECT_EQ(P(f.curve_list[1].smooth_curve[3]), std::vector<double>({4, 0}));

    // An open segment of free-curve points is closed by an arc and by a wait;
    // the arc is left converted into a free curve.
    CCurve_Edit g = Editor();
    Line(g, {0, 0});
    FreePoint(g, {1, 0});
    int index = -1;
    // A quarter turn about (1, 1) with radius 1, from (1, 0), where the curve stands, to (2, 1).
    ASSERT_EQ(g.Append_Arc_Center(Ints({0, 1}), Doubles({1, 1}), Doubles({2, 1}), 0, 0, 5, 0, 0, index), 1);
    FreePoint(g, {3, 1});
    Wait(g, 0.25);
    F h;
    ASSERT_EQ(g.Export(h), 1);
    // The line, the free-curve point, the arc, the second free-curve point and the wait.
    ASSERT_EQ(h.curve_list.GetSize(), 5);
    EXPECT_EQ(h.curve_list[1].smooth_curve.GetSize(), 1);  // the free-curve point alone
    const auto& arc = h.curve_list[2].smooth_curve;
    // The number of points an arc is converted into is left open. What is checked is that each
    // lies at distance 1 from the centre and that the last is exactly the given end.
    ASSERT_GE(arc.GetSize(), 3);
    for (int k = 0; k < arc.GetSize(); ++k)
        EXPECT_NEAR(std::hypot(arc[k].point[0] - 1, arc[k].point[1] - 1), 1.0, 1e-9) << k;
    EXPECT_EQ(P(arc.GetEndData()), std::vector<double>({2, 1}));
    EXPECT_EQ(h.curve_list[3].smooth_curve.GetSize(), 1);
    EXPECT_EQ(h.curve_list[4].nWaitItem, F::kWaitTime);
    // The arc is command 2, behind the line and the free-curve point; Export converted it inside
    // the editor.
    EXPECT_EQ(g.m_gcCmd[2].nAttr, Cmd::kFreeCurve);
    // A second export sees a free curve, which joins the open segment.
    F again;
    ASSERT_EQ(g.Export(again), 1);
    // One entry fewer than before: the former arc no longer closes the segment in front of it, so
    // the free-curve point and the arc's points share entry 1.
    ASSERT_EQ(again.curve_list.GetSize(), 4);
    EXPECT_EQ(again.curve_list[1].smooth_curve.GetSize(), 1 + arc.GetSize());
}

TEST(CurveFormatExport, AConversionRecordSplitsPositionsIntoVectorAndPoint) {
    CCurve_Edit e = Editor(6);
    // An empty conversion record will do, since Export asks just whether there is one. Each
    // position must then hold six values, hence the six axes.
    e.m_gcInv_Conv.SetArraySize(1);
    Line(e, {1, 2, 3, 4, 5, 6});
    F f;
    ASSERT_EQ(e.Export(f), 1);
    ASSERT_EQ(f.curve_list.GetSize(), 1);
    EXPECT_EQ(Std(f.curve_list[0].smooth_curve[0].vector), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(P(f.curve_list[0].smooth_curve[0]), std::vector<double>({4, 5, 6}));

    CCurve_Edit empty = Editor();
    F g;
    ASSERT_EQ(empty.Export(g), 1);
    // Without commands the final close adds no empty segment, while the speed record is written
    // all the same.
    EXPECT_EQ(g.curve_list.GetSize(), 0);
    EXPECT_EQ(g.speed_list.GetSize(), 1);
}

TEST(CurveFormatExport, AnAxisStateWaitCarriesItsTargetAndAnInputWaitRaisesTheReport) {
    CCurve_Edit e = Editor();
    Line(e, {0, 0});
    int index = -1;
    ASSERT_EQ(e.Append_Wait_Axis_State(3, 1, 0, index), 1);
    Line(e, {1, 0});
    // The input wait is put straight into the command list. Export has no case for its kind and
    // ends in the assertion of the default branch.
    Cmd ioWait;
    ioWait.nAttr = Cmd::kWaitIoIn;
    e.m_gcCmd.Add(ioWait);
    F f;
    EXPECT_THROW(e.Export(f), CMy_Assert_Exception);
    // The entries closed before the input wait stay.
    ASSERT_EQ(f.curve_list.GetSize(), 3);
    EXPECT_EQ(f.curve_list[1].nWaitItem, F::kWaitAxisState);
    EXPECT_EQ(f.curve_list[1].nWaitTarget, 3);
    // The state was given as the whole number 1 and travels in the double that also holds wait
    // times.
    EXPECT_EQ(f.curve_list[1].fWaitVal, 1.0);
}

// An exported curve saved onto a full file system: the save answers 0 and the
// file that was there reads back unchanged.
TEST(CurveFormatExport, SavingOntoAFullFileSystemFailsAndKeepsThePreviousFile) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dir[] = "/tmp/curve_export_full_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/curve.json";
    const std::u16string wide(path.begin(), path.end());
    // The first function puts the old file in place and the second tries the save over it. The
    // second reports by number, a different one for each step, and that number arrives here as rc.
    const int rc = zrtest::RunOnFullFileSystem(
        dir,
        [&] {
            CMyArray<char> old;
            for (const char c : std::string("old curve file")) old.Add(c);
            CMyFileEdit::ExportFile(wide.c_str(), old);
        },
        [&] {
            CMyArray<char> old;
            // Makes sure the old file is really there; without it the comparison at the end would
            // prove nothing about the save.
            if (CMyFileEdit::ImportFile(wide.c_str(), old) != 1) return 2;
            CCurve_Edit e = Editor();
            Line(e, {0, 0});
            FreeCurve(e, {{1, 0}, {2, 1}, {3, 0}}, {10, 20, 30});
            F f;
            if (e.Export(f) != 1) return 3;
            // The answer wanted here is 0: a save that claims success on a full file system is the
            // failure with code 4.
            if (SaveStruct2JsonFile(f, wide.c_str()) != 0) return 4;
            CMyArray<char> back;
            if (CMyFileEdit::ImportFile(wide.c_str(), back) != 1) return 5;
            // The length is passed along because the buffer holds the file's bytes with no promise
            // of a closing zero.
            if (std::string(back.GetData(), back.GetSize()) != "old curve file") return 6;
            return 0;
        });
    rmdir(dir);
    // A machine that does not allow the private mount cannot show anything about a full file
    // system, so the test is skipped there and does not fail.
    if (rc == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    // 2 old file not written, 3 export failed, 4 save reported success,
    // 5 old file unreadable, 6 old file changed; above 128 a signal.
    EXPECT_EQ(rc, 0);
}
