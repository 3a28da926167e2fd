// The curve-file executor on controller 0. The executor selects the second
// planner for its whole process, so every case runs in a child process of
// this program (CurveFileExecChild.Case with the case's name).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"
#include "basekit/system/tracelog.h"
#include "testsupport/assertreport.h"
#include "testsupport/childprocess.h"
#include "testsupport/damagedcopies.h"
#include "testsupport/tracelogsince.h"

using namespace curve_format_test;
using F = CCurve_Format;
namespace X = ZR_Controler_Extend;

namespace {

// The case name and the scratch directory reach a child process through these two environment
// variables, which RunChild sets. Both child tests skip when the first is unset, so an ordinary
// run of the whole program executes no curve in the parent process.
const char* const kCaseVar = "ZR_CURVEFILE_CASE";
const char* const kDirVar = "ZR_CURVEFILE_DIR";

// A single speed record for axes 0 and 1, so 0 is the one valid speed_index in files that use it.
// Its line_vel of 10 and end_vel of 1 are the numbers the Velocities case looks for.
constexpr char kSpeed[] =
    R"("speed_list": [{"line_vel": 10, "end_vel": 1, "axis_id": [0, 1], "axis_vel": [100, 100], "axis_acc": [1000, 1000], "axis_jerk": [100000, 100000]}])";

// Builds one point object. The text in extra lands behind speed_index and before the closing
// brace, so it has to start with a comma. It may repeat a member that is already there, as the
// refusal with a second "speed_index" does.
std::string Pt(double x, double y, int user, const std::string& extra = "") {
    return R"({"user_index": )" + std::to_string(user) + R"(, "point": [)" + std::to_string(x) + ", " +
           std::to_string(y) + R"(], "speed_index": 0)" + extra + "}";
}

// A square of side 4 as one segment of four points, the given triggers.
std::string SquareFile(const std::string& trigs, const std::string& extra = "") {
    // The file gives three points in two entries. The executor puts the junction (4, 0) in front
    // of the second entry, so the curve has four points, at lengths 0, 4, 4 and 8. The extra text
    // goes behind trig_list at the top level and needs its own leading comma.
    return R"({"curve_list": [{"smooth_curve": [)" + Pt(0, 0, 1) + ", " + Pt(4, 0, 2) + "]}, {\"smooth_curve\": [" +
           Pt(4, 4, 3) + "]}], " + kSpeed + R"(, "trig_list": [)" + trigs + "]" + extra + "}";
}

// Builds one trigger record that starts 0.5 past point 0. The caller's members follow the
// defaults, and the cases count on a repeated member replacing the earlier one: "target_prop":
// "blink" behind "io_out" is read back as blink.
std::string Trig(const std::string& members) {
    return R"({"start_ref_point": 0, "start_pos_offset": 0.5, "time_offset": 0, "target_prop": "io_out", "target_index": 3, "target_var": 1, )" +
           members + "}";
}

// Fixture of the cases on controller 0. The cases are lambdas made inside a static member, which
// lets them call the protected helpers through the fixture reference they are given. The curve
// stays on the controller between calls of Exec_File, so steps within one case see what the step
// before left behind.
class CurveFileExecChild : public zrplus::ProgramExportsOnMachine {
protected:
    // Set in the constructor because gtest constructs the fixture before it calls SetUp, so the
    // flag is in place for any set-up code.
    CurveFileExecChild() { realClock = true; }

    // Valid in a child process alone, where RunChild has set the variable: a std::string must not
    // be built from the null pointer getenv gives for an unset name.
    std::string Dir() const { return std::getenv(kDirVar); }
    std::string In() const { return Dir() + "/in.json"; }
    std::string Out() const { return Dir() + "/out.json"; }
    // Replaces in.json and hands back the executor's answer, 1 for a file it carried out and 0 for
    // a refusal. An out.json from an earlier call is not removed here, so a caller that checks for
    // a missing output has to delete it first.
    int Exec(const std::string& json) {
        WriteJson(In(), json);
        return F::Exec_File(WPath(In()).c(), WPath(Out()).c());
    }
    // Uses EXPECT because a function that returns a value cannot contain ASSERT. A failed load is
    // recorded and the case goes on with whatever the record then holds.
    F Written() {
        F f;
        EXPECT_EQ(Load(f, Out()), 1);
        return f;
    }
    // The explicit operator->() takes the plain pointer out of the handle. The result refers to
    // the live editor and is no copy, so the cases see the commands, triggers and counters
    // Exec_File left there.
    static CCurve_Edit& Editor() { return *Get_Curve_Object(0).operator->(); }
    // Offsets of the triggers of controller 0's curve.
    static std::vector<double> TrigOffsets() {
        std::vector<double> v;
        CCurve_Edit& e = Editor();
        // User marks share the list with the triggers and are left out, so the result holds just
        // the real triggers, in list order.
        for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
            if (e.m_gcTrig[i].nAttr != CCurve_Edit::CTrig_Info::kUserMark) v.push_back(e.m_gcTrig[i].fPos_Offset);
        return v;
    }
    // A refused file: 0, no output and a trace line naming the executor.
    void ExpectRefused(const std::string& json, const char* name) {
        SCOPED_TRACE(name);
        // A leftover output from an earlier call would make the Exists check below fail for a file
        // that was refused correctly.
        std::remove(Out().c_str());
        // Has to be created before Exec: Text() is meant to hold what was traced after this point,
        // so a refusal line from the previous case cannot satisfy the search.
        const zrtest::TraceLogSince before(TraceLogPath());
        EXPECT_EQ(Exec(json), 0);
        EXPECT_FALSE(Exists(Out()));
        const std::string traced = before.Text();
        ASSERT_GT(traced.size(), 0u);
        EXPECT_NE(traced.find("CCurve_Format::Exec_File: refused"), std::string::npos);
    }

    static const std::map<std::string, std::function<void(CurveFileExecChild&)>>& Cases();
};

// The keys are the names the CurveFileExec tests pass to RunChild, and both sides must be changed
// together. A failed ASSERT inside a lambda leaves that lambda alone, which is why each one
// returns nothing and ends the case.
const std::map<std::string, std::function<void(CurveFileExecChild&)>>& CurveFileExecChild::Cases() {
    static const std::map<std::string, std::function<void(CurveFileExecChild&)>> cases = {
        {"EmptyOutPath",
         [](CurveFileExecChild& t) {
             int ids[2] = {0, 1};
             double p[2] = {1, 2};
             // Puts one point on the curve beforehand. The count of 1 at the end of the case then
             // shows that the calls without an output path neither cleared the curve nor added to
             // it, even with a usable input file.
             ASSERT_EQ(X::Curve_Append_Line_Pos(0, 2, ids, p, 10, 0), 1);
             EXPECT_EQ(F::Exec_File(u"", u""), 0);
             WriteJson(t.In(), SquareFile(""));
             EXPECT_EQ(F::Exec_File(WPath(t.In()).c(), u""), 0);
             EXPECT_EQ(X::Get_Curve_Point_Count(0), 1);
         }},
        {"Template",
         [](CurveFileExecChild& t) {
             // An empty input path makes the executor build its template and run that, so no
             // in.json is written here.
             ASSERT_EQ(F::Exec_File(u"", WPath(t.Out()).c()), 1);
             const F f = t.Written();
             EXPECT_TRUE(f.msg == u"执行完成");
             ASSERT_EQ(f.curve_list.GetSize(), 2);
             ASSERT_EQ(f.curve_list[0].smooth_curve.GetSize(), 2);
             const auto& second = f.curve_list[1].smooth_curve;
             ASSERT_EQ(second.GetSize(), 3);  // the junction point in front
             EXPECT_EQ(second[0].point[0], 1.0);
             EXPECT_EQ(second[0].point[1], 0.0);
             // The junction repeats the end of the first segment, (1, 0), and carries user index
             // 0. With it the curve counts 2 + 3 = 5 points.
             EXPECT_EQ(second[0].user_index, 0);
             EXPECT_EQ(X::Get_Curve_Point_Count(0), 5);
             // Point indices run on across the segments: 0 and 1 in the first, then 2 for the
             // junction, 3 and 4.
             const int expected[] = {0, 1, 2, 3, 4};
             double last = -1;
             int k = 0;
             for (int c = 0; c < 2; ++c)
                 for (int j = 0; j < f.curve_list[c].smooth_curve.GetSize(); ++j, ++k) {
                     const auto& p = f.curve_list[c].smooth_curve[j];
                     EXPECT_EQ(p.point_index, expected[k]);
                     // Equal lengths are allowed because the junction lies where the point before
                     // it lies, so the length does not grow there. Starting last at -1 lets the
                     // first point pass with its length of 0.
                     EXPECT_GE(p.length_pos, last);
                     last = p.length_pos;
                 }
             EXPECT_EQ(f.curve_list[0].smooth_curve[0].length_pos, 0.0);
             EXPECT_GE(last, 3.0 - 1e-6);  // around three sides of the unit square
             EXPECT_EQ(TrigOffsets(), std::vector<double>({0.0, 0.0}));
             EXPECT_EQ(t.Editor().m_nExecuted, 0);  // export 0: not run
         }},
        {"Velocities",
         [](CurveFileExecChild& t) {
             // The second point gives its own line_vel of 5 and no end_vel. The second segment has
             // a single point in the same place as the end of the first.
             const std::string json = R"({"curve_list": [{"smooth_curve": [)" + Pt(0, 0, 1) + ", " +
                                      Pt(3, 0, 2, R"(, "line_vel": 5)") + "]}, {\"smooth_curve\": [" + Pt(3, 0, 3) +
                                      "]}], " + kSpeed + "}";
             ASSERT_EQ(t.Exec(json), 1);
             CCurve_Edit& e = t.Editor();
             // A free-curve point, a line, and the one-point second segment: one more line.
             ASSERT_EQ(e.Get_Cmd_Count(), 3);
             EXPECT_EQ(e.m_gcCmd[0].gfCmd_Vel[0], 10.0);
             EXPECT_EQ(e.m_gcCmd[1].nAttr, CCurve_Edit::C_Cmd::kLine);
             EXPECT_EQ(e.m_gcCmd[1].gfCmd_Vel[0], 5.0);
             // The point replaced line_vel alone, so its end velocity is still the 1 of the speed
             // record.
             EXPECT_EQ(e.m_gcCmd[1].gfCmd_Vel.GetEndData(), 1.0);
             EXPECT_EQ(e.m_gcCmd[2].nAttr, CCurve_Edit::C_Cmd::kLine);
             const F f = t.Written();
             EXPECT_EQ(f.curve_list[1].smooth_curve.GetSize(), 1);  // the same point: no junction added
         }},
        {"Waits",
         [](CurveFileExecChild& t) {
             // The file gives its three points no point_index. The fWaitVal of 1.9 is there to
             // show how a fraction becomes a whole axis state.
             const std::string json = R"({"curve_list": [{"smooth_curve": [)" + Pt(0, 0, 1) + ", " + Pt(3, 0, 2) +
                                      R"(]}, {"nWaitItem": 10, "fWaitVal": 0.25}, {"nWaitItem": 12, "nWaitTarget": 1, "fWaitVal": 1.9}, {"smooth_curve": [)" +
                                      Pt(3, 2, 3) + "]}], " + kSpeed + "}";
             ASSERT_EQ(t.Exec(json), 1);
             CCurve_Edit& e = t.Editor();
             // Two waits count as commands; the last segment appends its junction point again.
             ASSERT_EQ(e.Get_Cmd_Count(), 6);
             EXPECT_EQ(e.m_gcCmd[2].nAttr, CCurve_Edit::C_Cmd::kWaitTime);
             EXPECT_EQ(e.m_gcCmd[2].fDelay, 0.25);
             EXPECT_EQ(e.m_gcCmd[3].nAttr, CCurve_Edit::C_Cmd::kWaitAxisState);
             EXPECT_EQ(e.m_gcCmd[3].nWaitTarget, 1);
             EXPECT_EQ(e.m_gcCmd[3].nWaitState, 1);  // truncated toward zero
             const F f = t.Written();
             ASSERT_EQ(f.curve_list.GetSize(), 4);
             // A wait holds the end of the segment before it, copied before the
             // curve is built: it carries the index the file gave that point (none
             // here, 0) and reports that index's position.
             for (int w = 1; w <= 2; ++w) {
                 ASSERT_EQ(f.curve_list[w].smooth_curve.GetSize(), 1);
                 EXPECT_EQ(f.curve_list[w].smooth_curve[0].point[0], 3.0);
                 EXPECT_EQ(f.curve_list[w].smooth_curve[0].point_index, 0);
                 EXPECT_EQ(f.curve_list[w].smooth_curve[0].length_pos, 0.0);
             }
             EXPECT_NEAR(f.curve_list[0].smooth_curve[1].length_pos, 3.0, 1e-6);
             ASSERT_EQ(f.curve_list[3].smooth_curve.GetSize(), 2);
             // Point indices count commands, waits included: 0 and 1 are the first segment, 2 and
             // 3 the waits, so the repeated junction is 4 and the new point 5.
             EXPECT_EQ(f.curve_list[3].smooth_curve[0].point_index, 4);
             EXPECT_NEAR(f.curve_list[3].smooth_curve[0].length_pos, 3.0, 1e-6);
             EXPECT_EQ(f.curve_list[3].smooth_curve[1].point_index, 5);
             // The waits add no length: 3 up to the junction at (3, 0), then 2 more to (3, 2).
             EXPECT_NEAR(f.curve_list[3].smooth_curve[1].length_pos, 5.0, 1e-6);
         }},
        {"Triggers",
         [](CurveFileExecChild& t) {
             // Six records that all start at 0.5. With a count of -1 the number follows from step
             // and end, and the step is stretched to land on the end. From 0.5 to 5.5 is 5 long: 5
             // / 1.2 = 4.17 gives 4 steps of 1.25, and 5 / 2 = 2.5 gives 2 steps of 2.5. The
             // unknown property and the null time offset add no trigger.
             const std::string trigs = Trig(R"("trig_count": 1, "end_ref_point": 2, "end_pos_offset": 0)") + ", " +
                                       Trig(R"("trig_count": 3, "trig_pos_step": 2)") + ", " +
                                       Trig(R"("trig_count": -1, "trig_pos_step": 1.2, "end_ref_point": 0, "end_pos_offset": 5.5)") +
                                       ", " + Trig(R"("trig_count": 1, "trig_pos_step": 0, "target_prop": "blink")") + ", " +
                                       Trig(R"("trig_count": 1, "trig_pos_step": 0, "time_offset": null)") + ", " +
                                       Trig(R"("trig_count": -1, "trig_pos_step": 2, "end_ref_point": 0, "end_pos_offset": 5.5)");
             ASSERT_EQ(t.Exec(SquareFile(trigs)), 1);
             // By record: 0.5 from the first, three from the second at step 2, five from the
             // third, none from the fourth and fifth, three from the sixth, 12 in all.
             const std::vector<double> expected = {0.5, 0.5, 2.5, 4.5, 0.5, 1.75, 3.0, 4.25, 5.5, 0.5, 3.0, 5.5};
             const std::vector<double> got = TrigOffsets();
             ASSERT_EQ(got.size(), expected.size());
             for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
             const F f = t.Written();
             // Records that gave no trigger are written back too. The unknown property name keeps
             // its text while its kind reads kUndefined.
             ASSERT_EQ(f.trig_list.GetSize(), 6);
             EXPECT_TRUE(f.trig_list[3].target_prop == u"blink");
             EXPECT_EQ(f.trig_list[3].target_kind, F::kUndefined);
         }},
        {"OwnOutputAgain",
         [](CurveFileExecChild& t) {
             ASSERT_EQ(F::Exec_File(u"", WPath(t.Out()).c()), 1);
             const F first = t.Written();
             const std::string again = t.Dir() + "/again.json";
             // The output of the first run is the input of the second. Its second segment already
             // starts at the junction, the same place as the end of the first segment, so no
             // further point is put in front and the indices stay equal.
             ASSERT_EQ(F::Exec_File(WPath(t.Out()).c(), WPath(again).c()), 1);
             F second;
             ASSERT_EQ(Load(second, again), 1);
             ASSERT_EQ(second.curve_list.GetSize(), 2);
             EXPECT_EQ(second.curve_list[1].smooth_curve.GetSize(), first.curve_list[1].smooth_curve.GetSize());
             for (int j = 0; j < 3; ++j)
                 EXPECT_EQ(second.curve_list[1].smooth_curve[j].point_index,
                           first.curve_list[1].smooth_curve[j].point_index);
             // An empty curve without triggers is written back too.
             ASSERT_EQ(t.Exec(R"({"msg": "old", "export": 0})"), 1);
             EXPECT_TRUE(t.Written().msg == u"执行完成");
             // The two runs before left the template's points on controller 0. A count of 0 shows
             // that a run replaces the earlier curve even when its file has no points.
             EXPECT_EQ(X::Get_Curve_Point_Count(0), 0);
         }},
        {"Refusals",
         [](CurveFileExecChild& t) {
             // Opens the first segment and leaves it open, so each case below must close the point
             // list, the entry and the curve list itself.
             const std::string seg = R"({"curve_list": [{"smooth_curve": [)";
             // Each entry carries one thing the executor refuses. For the square, start_ref_point
             // 4 is the first index past its points 0 to 3. The derived step is 0 because start
             // and end both lie at 0.5 while three triggers are asked for.
             struct Case {
                 const char* name;
                 std::string json;
             } cases[] = {
                 {"unreadable", R"({"curve_list": [)"},
                 {"speed_index out of range", seg + Pt(0, 0, 1, R"(, "speed_index": 1)") + "]}], " + kSpeed + "}"},
                 {"point and pos2point", seg + Pt(0, 0, 1, R"(, "pos2point": [1, 2])") + "]}], " + kSpeed + "}"},
                 {"pos2point only",
                  seg + R"({"pos2point": [1, 2], "speed_index": 0}]}], )" + std::string(kSpeed) + "}"},
                 {"wait of two points",
                  seg + Pt(0, 0, 1) + "]}, {\"nWaitItem\": 10, \"fWaitVal\": 0.1, \"smooth_curve\": [" + Pt(1, 0, 2) +
                      ", " + Pt(2, 0, 3) + "]}], " + kSpeed + "}"},
                 {"nWaitItem 11", seg + Pt(0, 0, 1) + "]}, {\"nWaitItem\": 11}], " + kSpeed + "}"},
                 {"start_ref_point beyond the curve", SquareFile(Trig(R"("trig_count": 1, "start_ref_point": 4)"))},
                 {"derived step of 0",
                  SquareFile(Trig(R"("trig_count": 3, "end_ref_point": 0, "end_pos_offset": 0.5)"))},
                 {"mark lists of unequal length",
                  SquareFile("", R"(, "mark_conv": [{"mark_src": [[0, 0, 0], [1, 0, 0]], "mark_dst": [[0, 0, 0]]}])")},
                 {"speed arrays shorter than the axes",
                  seg + Pt(0, 0, 1) +
                      R"(]}], "speed_list": [{"line_vel": 10, "axis_id": [0, 1], "axis_vel": [100], "axis_acc": [1, 1], "axis_jerk": [1, 1]}]})"},
                 {"pulse without its width", SquareFile(Trig(R"("trig_count": 1, "trig_pos_step": 0, "target_prop": "io_out_pulse")"))},
             };
             // The cases run one after another in the same process, so each also shows that the
             // refusal before it did not keep the executor from tracing and refusing again.
             for (const Case& c : cases) t.ExpectRefused(c.json, c.name);
             // What was appended before a refusal stays on controller 0.
             t.ExpectRefused(SquareFile(Trig(R"("trig_count": 1, "start_ref_point": 9)")), "after the appends");
             // The three points of the file and the junction at (4, 0): this refusal comes after
             // the whole curve was appended.
             EXPECT_EQ(X::Get_Curve_Point_Count(0), 4);
         }},
        // Every truncation of a file with a wait, triggers and a mark pair,
        // seeded byte changes and absurd numbers in place of each number:
        // each run either refuses (0, no output) or writes its output whole,
        // and leaves the input as it was.
        {"Damaged",
         [](CurveFileExecChild& t) {
             // The undamaged text has thread numbers, a wait, triggers, a mark pair and ex_var, so
             // that damage can hit each of these parts.
             const std::string good = R"({"thread_curve": 0, "thread_trig": 1, "curve_list": [{"smooth_curve": [)" +
                                      Pt(0, 0, 1) + ", " + Pt(4, 0, 2) +
                                      R"(]}, {"nWaitItem": 10, "fWaitVal": 0.01}, {"smooth_curve": [)" + Pt(4, 4, 3) +
                                      "]}], " + kSpeed + R"(, "trig_list": [)" +
                                      Trig(R"("trig_count": 3, "end_ref_point": 2, "end_pos_offset": 0)") +
                                      R"(], "mark_conv": [{"mark_src": [[0, 0, 0]], "mark_dst": [[1, 0, 0]]}], "ex_var": [1]})";
             // Both counters must end above 0. Otherwise the sweep could pass with every copy
             // refused, or with none, and one half of the checks would never have run.
             int run = 0, refused = 0;
             // Called once per damaged copy. An ASSERT or FAIL in here ends this call and not the
             // sweep, so the copies that follow are still tried.
             auto one = [&](const std::string& json) {
                 std::remove(t.Out().c_str());
                 // A UTF-8 byte order mark followed by the damaged text. The whole content is kept
                 // in one string and written in binary mode, so the file can be compared byte for
                 // byte after the run.
                 const std::string bytes = "\xEF\xBB\xBF" + json;
                 { std::ofstream(t.In(), std::ios::binary | std::ios::trunc) << bytes; }
                 // The block above has closed its stream by now, so the whole file is written
                 // before the executor opens it.
                 int r = 0;
                 try {
                     r = F::Exec_File(WPath(t.In()).c(), WPath(t.Out()).c());
                 } catch (const CMy_Assert_Exception&) {
                     // A damaged file has to be answered with 0. An assertion report that leaves
                     // Exec_File as an exception counts as a failure, and its text is shown.
                     FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
                 }
                 ASSERT_EQ(ReadBytes(t.In()), bytes);
                 if (r == 0) {
                     ++refused;
                     ASSERT_FALSE(Exists(t.Out()));
                     return;
                 }
                 ASSERT_EQ(r, 1);
                 ++run;
                 // Loading the output again is the check that it was written whole; its values are
                 // not compared, since the damage may have changed them.
                 F f;
                 ASSERT_EQ(Load(f, t.Out()), 1);
             };
             zrtest::ForEachDamagedCopy(good, 23, 400, 300, one);
             // The replacements are nan, which JSON does not know as a number, values near the
             // range of a double, a negative index, both limits of a 32-bit int and a whole number
             // beyond them.
             zrtest::ForEachNumberReplaced(
                 good, {"nan", "-1e308", "1e308", "-1", "2147483647", "-2147483648", "99999999999"}, one);
             EXPECT_GT(run, 0);
             EXPECT_GT(refused, 0);
         }},
    };
    return cases;
}

TEST_F(CurveFileExecChild, Case) {
    const char* name = std::getenv(kCaseVar);
    if (name == nullptr) GTEST_SKIP() << "runs as a child of CurveFileExec.*";
    const auto it = Cases().find(name);
    // A name without a case fails here, so a misspelt RunChild argument cannot pass unnoticed.
    ASSERT_NE(it, Cases().end()) << name;
    it->second(*this);
}

// A file with export 1 on a PulseHost of its own process: the curve runs on
// the file's threads and the written length positions are the run's.
class CurveFileExecOnPulseHostChild : public zrplus::ExportsOnPulseHost {
protected:
    void SetUp() override {
        // Comes before the base SetUp, so a run without the variable never brings up the host.
        if (std::getenv(kCaseVar) == nullptr) GTEST_SKIP() << "runs as a child of CurveFileExec.*";
        ExportsOnPulseHost::SetUp();
        // A fatal failure in the base SetUp merely returns from that function. Without this check
        // the lines below would go on to use object.
        if (HasFatalFailure()) return;
        for (int a = 0; a < 2; ++a) {
            object->SET_AXIS_MAP(0, 1, a, a);
            object->SET_AXIS_SCALE(0, a, 1000);
            // The controller's limits are at or above what the file asks of its axes: 200 against
            // 100 for velocity, 2000 against 1000 for acceleration, 100000 for both jerks.
            object->SET_MAX_VEL(0, a, 200);
            object->SET_MAX_ACC(0, a, 2000);
            object->SET_MAX_JERK(0, a, 100000);
        }
        object->SET_IOOUT_MAP(0, 1, 6, 3, 3);  // the triggers' output
        WaitIdle(0);
    }
};

TEST_F(CurveFileExecOnPulseHostChild, Case) {
    const std::string dir = std::getenv(kDirVar);
    const std::string in = dir + "/in.json", out = dir + "/out.json";
    // With export 1 the executor also runs the curve. The first segment ends at (2, 0) and the
    // second begins at (2, 1), so a junction is added between them.
    WriteJson(in, R"({"export": 1, "thread_curve": 2, "thread_trig": 3, "curve_list": [{"smooth_curve": [)" +
                      Pt(0, 0, 1) + ", " + Pt(2, 0, 2) + "]}, {\"smooth_curve\": [" + Pt(2, 1, 3) + ", " +
                      Pt(0, 1, 4) + "]}], " + kSpeed + R"(, "trig_list": [)" +
                      Trig(R"("trig_count": 2, "trig_pos_step": 1)") + "]}");
    ASSERT_EQ(F::Exec_File(WPath(in).c(), WPath(out).c()), 1);
    F f;
    ASSERT_EQ(Load(f, out), 1);
    EXPECT_TRUE(f.msg == u"执行完成");
    CCurve_Edit& e = *Get_Curve_Object(0).operator->();
    EXPECT_EQ(e.m_nTrajectory_Thread, 2);
    EXPECT_EQ(e.m_nTrig_Thread, 3);
    // The answer of Exec_File is not taken as the end of the motion: the drives are looked at
    // after Check_Finish reports 1.
    ASSERT_TRUE(zrtest::WaitUntil([] { return X::Check_Finish(0) == 1; }, 60000, 5));
    int k = 0;
    for (int c = 0; c < f.curve_list.GetSize(); ++c)
        for (int j = 0; j < f.curve_list[c].smooth_curve.GetSize(); ++j, ++k) {
            const auto& p = f.curve_list[c].smooth_curve[j];
            // Compared without a tolerance, since the written length must be the very value the
            // curve reports for that index.
            EXPECT_EQ(p.length_pos, X::Curve_Get_LengthPos(0, p.point_index)) << k;
        }
    // Two points, the junction and two more make 5. The straight distances alone add up to 2 + 1 +
    // 2 = 5, so the lower bound of 4 holds however the free curve bends.
    EXPECT_EQ(k, 5);
    EXPECT_GT(f.curve_list[1].smooth_curve.GetEndData().length_pos, 4.0 - 1e-6);
    // The drives stand at the curve's last point.
    EXPECT_NEAR(RestingPosition(2, 0), 0.0, 1e-3);
    EXPECT_NEAR(RestingPosition(2, 1), 1.0, 1e-3);
}

// Runs one child test in a process of its own, with its own scratch directory. The directory
// object is local and lives until WaitChild has returned, so the child's files stay in place while
// it works.
void RunChild(const std::string& name, const char* test = "CurveFileExecChild.Case") {
    ScratchDir dir;
    const pid_t child = zrtest::SpawnSelf(test,
                                          {std::string(kCaseVar) + "=" + name, std::string(kDirVar) + "=" + dir.Path("")});
    ASSERT_GT(child, 0);
    // A gtest program exits with 0 when nothing failed, and a skipped test counts as that too. The
    // child therefore needs the case variable set above, or it would skip and look like a pass.
    EXPECT_EQ(zrtest::WaitChild(child, 120000), 0) << name << ": see the child's output above";
}

}  // namespace

TEST(CurveFileExec, AnEmptyOutputPathDoesNothing) { RunChild("EmptyOutPath"); }
TEST(CurveFileExec, WithoutInputTheTemplateIsBuiltAndWrittenWithItsOutputs) { RunChild("Template"); }
TEST(CurveFileExec, PointsTakeTheirSpeedRecordsVelocitiesUnlessTheyGiveTheirOwn) { RunChild("Velocities"); }
TEST(CurveFileExec, WaitsHoldTheEndOfTheSegmentBeforeThem) { RunChild("Waits"); }
TEST(CurveFileExec, TriggerSequencesFollowCountStepAndEnd) { RunChild("Triggers"); }
TEST(CurveFileExec, ItsOwnOutputRunsAgainWithoutNewJunctions) { RunChild("OwnOutputAgain"); }
TEST(CurveFileExec, UnusableFilesAreRefusedWithoutAnOutput) { RunChild("Refusals"); }
TEST(CurveFileExec, ADamagedFileIsRefusedOrRunWhole) { RunChild("Damaged"); }
TEST(CurveFileExec, WithExportTheCurveRunsOnItsThreadsOnPulseHost) {
    // The host child checks just that the case variable is set and never looks its value up in
    // Cases(), so this name needs no entry there.
    RunChild("PulseHost", "CurveFileExecOnPulseHostChild.Case");
}
