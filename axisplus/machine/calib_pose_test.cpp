// Calibration-pose record and runs: serialized form, import from a curve
// editor, the computed runs and the program they play on the scripted
// controller.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/machine/calib_pose.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/serialize/serialize_json.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/testing/inprocessmachine.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

namespace {

using L = std::vector<std::string>;

// The scripted controller, also recording the interpolated moves.
class Recorder : public CScriptedController {
public:
    // Appends the move to the same listing as the other instructions, so its place among them can
    // be checked. The limits and flags are left out of the text; pos is printed as dim * points
    // values in a row.
    void TILL_INTERPOLATION_S(int t, double* pos, int* axes, int dim, int points, double*, double*, double*, int*,
                              double, double, double, int line) override {
        std::ostringstream o;
        o << "TILL_INTERPOLATION_S(" << t << ",{";
        for (int i = 0; i < dim * points; ++i) o << (i ? "," : "") << pos[i];
        o << "},{";
        for (int i = 0; i < dim; ++i) o << (i ? "," : "") << axes[i];
        o << "}," << line << ")";
        Append(t, o.str());
    }
};

// The z values of direction and position stay 0, which keeps the pose in the plane that the rotary
// axis about z can serve.
CBJ_Test::tOutline_V Pose(double vx, double vy, double x, double y, double vel = 10.0) {
    CBJ_Test::tOutline_V p;
    p.fVector[0] = vx;
    p.fVector[1] = vy;
    p.fPos[0] = x;
    p.fPos[1] = y;
    p.fVel = vel;
    return p;
}

// Run 1: a line along x; run 2: a quarter circle of radius 3 whose direction
// points at its centre; run 3: a line to (13, -13).
CMyArray<CMyArray<CBJ_Test::tOutline_V>> QuarterCircleRuns() {
    CMyArray<CMyArray<CBJ_Test::tOutline_V>> runs;
    CMyArray<CBJ_Test::tOutline_V> r1, r2, r3;
    r1.Add(Pose(0, -1, 0, 0));
    r1.Add(Pose(0, -1, 10, 0));
    // A copy of the last pose, not the same numbers worked out again: Cal compares the joining
    // poses bit by bit.
    r2.Add(r1[1]);
    // Ten steps of 9 degrees around the centre (10, -3). The direction starts at (0, -1) and ends
    // at about (-1, 0), a quarter turn, while the position goes from (10, 0) to (13, -3).
    for (int k = 1; k <= 10; ++k) {
        const double a = k * (M_PI / 2) / 10;
        r2.Add(Pose(-std::sin(a), -std::cos(a), 10 + 3 * std::sin(a), -3 + 3 * std::cos(a)));
    }
    r3.Add(r2[r2.GetSize() - 1]);
    // Takes the direction from the pose before, so any rounding of the sine and cosine stays the
    // same and the rotary axis has nothing to do along this line.
    r3.Add(Pose(r3[0].fVector[0], r3[0].fVector[1], 13, -13));
    runs.Add(r1);
    runs.Add(r2);
    runs.Add(r3);
    return runs;
}

// The rotary ratio can be set on its own, since it is the one that also involves the change from
// radians to turns.
void SetMachine(CBJ_Test& bj, double rotaryRatio = 1.0) {
    bj.gfMechOffset.SetData(std::vector<double>(6, 0.0).data(), 6);
    const double ratio[3] = {rotaryRatio, 1.0, 1.0};
    bj.gfAxisRatio.SetData(ratio, 3);
    const int axes[3] = {0, 1, 2};
    bj.gnAxisID.SetData(axes, 3);
    const double vel[3] = {100, 100, 100}, acc[3] = {1000, 1000, 1000}, jerk[3] = {10000, 10000, 10000};
    bj.gfMaxVel.SetData(vel, 3);
    bj.gfMaxAcc.SetData(acc, 3);
    bj.gfMaxJerk.SetData(jerk, 3);
}

// The axis rows of a planned run, read back on an object of its own.
std::vector<std::vector<double>> Rows(const CBuffer& buffer) {
    // A separate object, so reading a buffer back does not disturb slot 0 of the record under
    // test. The rows are copied before it goes out of scope.
    DEZUvavevUzavurodu c;
    c.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(buffer.GetBuffer()), 0);
    double *dirs = nullptr, *pos = nullptr, *times = nullptr;
    int dim = 0, count = 0;
    c.GetOutLineInformation(0, 0, 0.001, dirs, pos, times, dim, count, -1);
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < count; ++r) rows.emplace_back(pos + r * dim, pos + (r + 1) * dim);
    return rows;
}

// The outline queries need the process's axis count, which the first
// connection sets: the record's own object stays unconnected. The curve
// editor leaves no trajectory records.
class CalibPose : public zrplus::InProcessMachine {
protected:
    // The machine has to be up before a test computes a run. Recording is switched off for the
    // test and on again in TearDown.
    void SetUp() override {
        zrplus::InProcessMachine::SetUp();
        CurveEdit_Option.m_bRecordTrack.store(0);
    }
    void TearDown() override {
        // Adds the text of the last assertion report to a failed test, as an exception from Cal
        // would otherwise not say which condition was broken.
        if (HasFailure()) ADD_FAILURE() << "last report: " << Utf16ToUtf8(CVCDumpMessage::m_cErrorMsg.str());
        CurveEdit_Option.m_bRecordTrack.store(1);
        zrplus::InProcessMachine::TearDown();
    }
};

// rfind with position 0 matches at the start of the line only, so an instruction name inside
// another line does not count.
bool Has(const L& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST_F(CalibPose, NewRecordSerializesFourZeroPosesAndOwnsAnUnconnectedClient) {
    CBJ_Test bj;
    EXPECT_EQ(bj.nAxisCount, 3);
    EXPECT_NE(bj.m_cControler.GetClientObjectForTest(), nullptr);
    EXPECT_EQ(bj.m_cControler.beCurConnectServerAndInterfaceBoard(), 0);
    // A longer and a shorter pose are cut and padded to 4 x 3.
    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_NE(json.Serialize(bj, out), 0);
    // Serializing changes the record too: bj had no poses before the call and has four afterwards.
    ASSERT_EQ(bj.gcCalibPose.GetSize(), 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(bj.gcCalibPose[i].GetSize(), 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bj.gcCalibPose[i][k], 0.0);
    }
    CBJ_Test back;
    const double odd[5] = {1, 2, 3, 4, 5};
    // Six poses: the first has five values, the second one value, the rest none. Cutting gives {1,
    // 2, 3}, padding gives {1, 0, 0}, and the last two poses disappear.
    back.gcCalibPose.SetArraySize(6);
    back.gcCalibPose[0].SetData(odd, 5);
    back.gcCalibPose[1].SetData(odd, 1);
    ASSERT_NE(json.Serialize(back, out), 0);
    ASSERT_EQ(back.gcCalibPose.GetSize(), 4);
    const std::vector<std::vector<double>> want = {{1, 2, 3}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(back.gcCalibPose[i].GetSize(), 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(back.gcCalibPose[i][k], want[i][k]) << i << "," << k;
    }
    // The item reads back into a fresh record.
    CBJ_Test read;
    // read starts without poses, so the 3.0 found below can only have come from the serialized
    // data.
    ASSERT_NE(json.DeSerialize(read, out), 0);
    ASSERT_EQ(read.gcCalibPose.GetSize(), 4);
    EXPECT_EQ(read.gcCalibPose[0][2], 3.0);
}

CCurve_Edit::C_Cmd Cmd(std::vector<std::vector<double>> pos) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = CCurve_Edit::C_Cmd::kFreeCurve;
    for (auto& p : pos) {
        CMyArray<double> row;
        row.SetData(p.data(), static_cast<int>(p.size()));
        c.gcCmd_Pos.Add(row);
        // The speed is the number of the pose within the command, 1, 2, 3 and so on, so a test can
        // tell which pose a value came from.
        c.gfCmd_Vel.Add(static_cast<double>(c.gfCmd_Vel.GetSize() + 1));
    }
    return c;
}

// The first command holds a single pose and yields no run; the next two yield runs of two and
// three poses. The axis numbers are 4, 5 and 6, and the limits differ per axis, so a mix-up would
// show.
void FillEditor(CCurve_Edit& e, int axes = 3) {
    e.m_gcCmd.Add(Cmd({{0, -1, 0, 0, 0, 0}}));
    e.m_gcCmd.Add(Cmd({{0, -1, 0, 0, 0, 0}, {0, -1, 0, 10, 0, 0}}));
    e.m_gcCmd.Add(Cmd({{0, -1, 0, 10, 0, 0}, {0, -1, 0, 20, 0, 0}, {0, -1, 0, 30, 0, 0}}));
    e.m_gcInv_Conv.Add(CCurve_Edit::C_Conv());
    for (int i = 0; i < axes; ++i) {
        e.m_cUser_Param.giAxis.Add(4 + i);
        e.m_cUser_Param.gfAxis_Vel.Add(10.0 + i);
        e.m_cUser_Param.gfAxis_Acc.Add(100.0 + i);
        e.m_cUser_Param.gfAxis_Jerk.Add(1000.0 + i);
    }
}

TEST_F(CalibPose, ImportTakesOneRunPerCommandAfterTheFirst) {
    CCurve_Edit e;
    FillEditor(e);
    CBJ_Test bj;
    ASSERT_EQ(bj.ImportCurve(e), 1);
    ASSERT_EQ(bj.gcOutline.GetSize(), 2);
    ASSERT_EQ(bj.gcOutline[0].GetSize(), 2);
    ASSERT_EQ(bj.gcOutline[1].GetSize(), 3);
    EXPECT_EQ(bj.gcOutline[1][2].fPos[0], 30.0);
    EXPECT_EQ(bj.gcOutline[1][2].fVector[1], -1.0);
    // The third pose of its command, hence speed 3.
    EXPECT_EQ(bj.gcOutline[1][2].fVel, 3.0);
    // Empty offsets and ratios: six zeros and three ones.
    ASSERT_EQ(bj.gfMechOffset.GetSize(), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bj.gfMechOffset[k], 0.0);
    ASSERT_EQ(bj.gfAxisRatio.GetSize(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bj.gfAxisRatio[k], 1.0);
    ASSERT_EQ(bj.gnAxisID.GetSize(), 3);
    // Axis numbers start at 4, so the third is 6.
    EXPECT_EQ(bj.gnAxisID[2], 6);
    EXPECT_EQ(bj.gfMaxJerk[1], 1001.0);

    // Given lists are taken as they are.
    const double off[6] = {1, 2, 3, 4, 5, 6}, ratio[3] = {2, 3, 4};
    e.m_gcInv_Conv[0].gfMechine_Offset.SetData(off, 6);
    e.m_gcInv_Conv[0].gfPhy_Ratio.SetData(ratio, 3);
    // A second import into the same record. The lists from the first one must be replaced, not
    // extended.
    ASSERT_EQ(bj.ImportCurve(e), 1);
    EXPECT_EQ(bj.gfMechOffset[5], 6.0);
    EXPECT_EQ(bj.gfAxisRatio[2], 4.0);
}

TEST_F(CalibPose, ImportRefusesCurvesItCannotRun) {
    // spoil breaks one thing in an otherwise good editor, so a report can be traced to that one
    // change.
    struct Case {
        const char* name;
        void (*spoil)(CCurve_Edit&);
        const char* says = nullptr;  // a part of the report, where it matters
    };
    const Case cases[] = {
        {"no conversion record", [](CCurve_Edit& e) { e.m_gcInv_Conv.SetArraySize(0); }},
        {"two conversion records", [](CCurve_Edit& e) { e.m_gcInv_Conv.Add(CCurve_Edit::C_Conv()); }},
        {"two axes", [](CCurve_Edit& e) { e.m_cUser_Param.giAxis.SetArraySize(2); }},
        {"command without positions", [](CCurve_Edit& e) { e.m_gcCmd.Add(CCurve_Edit::C_Cmd()); }},
        {"unequal position entries",
         [](CCurve_Edit& e) { e.m_gcCmd.Add(Cmd({{0, -1, 0, 30, 0, 0}, {0, -1, 0, 40, 0}})); }},
        {"five values per position", [](CCurve_Edit& e) { e.m_gcCmd.Add(Cmd({{0, -1, 0, 30, 0}})); },
         "指令位置少于 6 个值"},
    };
    for (const Case& c : cases) {
        CCurve_Edit e;
        FillEditor(e);
        c.spoil(e);
        CBJ_Test bj;
        EXPECT_THROW(bj.ImportCurve(e), CMy_Assert_Exception) << c.name;
        // Checked where another condition could raise a report as well, to make sure that the
        // width check is the one that spoke.
        if (c.says) {
            EXPECT_NE(zrtest::LastReportMessage().find(c.says), std::string::npos) << c.name;
        }
        // The commands are read before the conversion and the axes are checked, yet no run may
        // appear in the record after a refusal.
        EXPECT_EQ(bj.gcOutline.GetSize(), 0) << c.name;
    }
}

TEST_F(CalibPose, CalPlansJoinedRunsInTurnsTimesTheRatio) {
    CBJ_Test bj;
    // A ratio of 2 on the rotary axis tells a correct scaling from one that was left out.
    SetMachine(bj, 2.0);
    bj.gcOutline = QuarterCircleRuns();
    CMyArray<CBuffer> buffers;
    CMyArray<CMyArray<double>> starts;
    ASSERT_EQ(bj.Cal(buffers, starts), 1);
    ASSERT_EQ(buffers.GetSize(), 3);
    ASSERT_EQ(starts.GetSize(), 3);
    std::vector<std::vector<std::vector<double>>> rows;
    for (int j = 0; j < 3; ++j) {
        ASSERT_NE(buffers[j].GetLogicalBufferSize64(), 0u) << j;
        ASSERT_EQ(starts[j].GetSize(), 3) << j;
        rows.push_back(Rows(buffers[j]));
        ASSERT_GE(rows[j].size(), 2u) << j;
        ASSERT_EQ(rows[j][0].size(), 3u) << j;
        // starts[j] is read at line time 0 and the row comes from the saved outline; both are in
        // controller units and must agree.
        for (int l = 0; l < 3; ++l) EXPECT_NEAR(starts[j][l], rows[j][0][l], 1e-6) << j << "," << l;
    }
    // Run 1 moves x by 10 with the direction held.
    EXPECT_NEAR(rows[0].back()[0], rows[0].front()[0], 1e-6);
    // The held direction turns the table, so the movement along x may appear on either linear axis
    // and with either sign. The sum of both changes covers these cases.
    EXPECT_NEAR(std::fabs(rows[0].back()[1] - rows[0].front()[1]) + std::fabs(rows[0].back()[2] - rows[0].front()[2]),
                10.0, 1e-3);
    // The quarter turn of the direction is a quarter turn of the rotary axis
    // times its ratio 2.
    EXPECT_NEAR(std::fabs(rows[1].back()[0] - rows[1].front()[0]), 0.25 * 2.0, 1e-4);
    // Each run starts where the one before ended.
    for (int j = 1; j < 3; ++j)
        for (int l = 0; l < 3; ++l) EXPECT_NEAR(rows[j].front()[l], rows[j - 1].back()[l], 1e-4) << j << "," << l;
}

TEST_F(CalibPose, OnePoseRunIsSkippedAndTheNextStartsWhereTheOneBeforeEnded) {
    CBJ_Test bj;
    SetMachine(bj);
    CMyArray<CMyArray<CBJ_Test::tOutline_V>> three = QuarterCircleRuns();
    CMyArray<CMyArray<CBJ_Test::tOutline_V>> runs;
    runs.Add(three[0]);
    CMyArray<CBJ_Test::tOutline_V> single;
    // The end of the first run and the start of the arc are the same copied pose, so the single
    // pose fits between them bit for bit.
    single.Add(three[1][0]);
    runs.Add(single);
    runs.Add(three[1]);
    bj.gcOutline = runs;
    CMyArray<CBuffer> buffers;
    CMyArray<CMyArray<double>> starts;
    ASSERT_EQ(bj.Cal(buffers, starts), 1);
    ASSERT_EQ(buffers.GetSize(), 3);
    // The skipped run keeps its place with an empty buffer, which leaves the arc at index 2.
    EXPECT_EQ(buffers[1].GetLogicalBufferSize64(), 0u);
    EXPECT_EQ(starts[1].GetSize(), 0);
    const auto before = Rows(buffers[0]);
    const auto after = Rows(buffers[2]);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    // The start of the arc is compared with the end of run 0: the skipped run must not have set
    // the start position back to zero.
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(after.front()[l], before.back()[l], 1e-4) << l;
}

// The cases fail at different depths: the list sizes before any run, the joins and the empty run
// on the way, the speed limits at the first plan. A shift of 1e-9 is enough to break a join.
TEST_F(CalibPose, CalRefusesBrokenRuns) {
    struct Case {
        const char* name;
        void (*spoil)(CBJ_Test&);
    };
    const Case cases[] = {
        {"runs that do not join", [](CBJ_Test& b) { b.gcOutline[1][0].fPos[0] += 1e-9; }},
        {"empty run", [](CBJ_Test& b) { b.gcOutline[2].SetArraySize(0); }},
        {"five offsets", [](CBJ_Test& b) { b.gfMechOffset.SetArraySize(5); }},
        {"two ratios", [](CBJ_Test& b) { b.gfAxisRatio.SetArraySize(2); }},
        {"two velocity limits", [](CBJ_Test& b) { b.gfMaxVel.SetArraySize(2); }},
    };
    for (const Case& c : cases) {
        CBJ_Test bj;
        SetMachine(bj);
        bj.gcOutline = QuarterCircleRuns();
        c.spoil(bj);
        CMyArray<CBuffer> buffers;
        CMyArray<CMyArray<double>> starts;
        EXPECT_THROW(bj.Cal(buffers, starts), CMy_Assert_Exception) << c.name;
        // In the empty-run case two runs have been computed before the report, and even then the
        // caller's array must stay empty.
        EXPECT_EQ(buffers.GetSize(), 0) << c.name;
    }
}

TEST_F(CalibPose, PlayWithoutFollowerEmitsOneApproachAndSeamlessRuns) {
    Recorder rec;
    CAxisLinkPortScope scope(rec);
    CBJ_Test bj;
    SetMachine(bj);
    bj.gcOutline = QuarterCircleRuns();
    const int before = CBJ_Test::RunCounter().load();
    ASSERT_EQ(bj.Execuse(0, 1, 3, 0.0), 1);
    // Three runs take two numbers each, with or without a follower.
    EXPECT_EQ(CBJ_Test::RunCounter().load(), before + 6);
    const L lines = rec.Lines(0);
    L plays;
    int approaches = 0;
    for (const auto& l : lines) {
        if (l.rfind("TILL_INTERPOLATION_S(", 0) == 0) ++approaches;
        if (l.rfind("TILL_INTERPOLATION_S_AFTER_END", 0) == 0) plays.push_back(l);
        // No line may contain the copy instructions or hand a marker to another thread when the
        // ratio is 0.
        EXPECT_EQ(l.find("COPY_INS"), std::string::npos) << l;
        EXPECT_EQ(l.find("SET_REG_VAL_R"), std::string::npos) << l;
    }
    EXPECT_EQ(approaches, 1);
    EXPECT_TRUE(lines.front().rfind("TILL_INTERPOLATION_S(", 0) == 0) << lines.front();
    // The last two values are the run's index and the sign that another run follows: 1, 1 and then
    // 0.
    EXPECT_EQ(plays, (L{"TILL_INTERPOLATION_S_AFTER_END(0,0,0,0,1)", "TILL_INTERPOLATION_S_AFTER_END(0,0,0,1,1)",
                        "TILL_INTERPOLATION_S_AFTER_END(0,0,0,2,0)"}));
    EXPECT_TRUE(rec.Lines(1).empty());
    // One outline load per played run.
    EXPECT_EQ(rec.ServiceCount("LoadOutLineSlotDataFromBuffer"), 3);
}

TEST_F(CalibPose, FollowerGetsEachRunsMarkerAndLeavesItsLoopAtTheRunsEnd) {
    Recorder rec;
    CAxisLinkPortScope scope(rec);
    CBJ_Test bj;
    SetMachine(bj);
    CMyArray<CMyArray<CBJ_Test::tOutline_V>> runs = QuarterCircleRuns();
    // Two runs are enough to see that the second one gets markers of its own.
    runs.SetArraySize(2);
    bj.gcOutline = runs;
    // The counter is raised before it is used. If it stands at 100, the first run has 101 and 102,
    // the second 103 and 104.
    const int c0 = CBJ_Test::RunCounter().load() + 1;
    ASSERT_EQ(bj.Execuse(0, 1, 3, 0.5), 1);
    EXPECT_EQ(bj.nFollowAxis, 3);
    EXPECT_EQ(bj.fFollowRatio, 0.5);
    const L lines = rec.Lines(0);
    // Per run: marker c before the copied loop, c + 1 after the run.
    for (int run = 0; run < 2; ++run) {
        const int c = c0 + 2 * run;
        const std::string C = std::to_string(c), C1 = std::to_string(c + 1);
        // Both hand-overs go through S1 to the follower's marker S2[3].
        auto at = [&](const std::string& line) {
            // Returns the first match. That is unambiguous, because each marker value is set once
            // in the listing.
            for (size_t k = 0; k < lines.size(); ++k)
                if (lines[k] == line) return static_cast<int>(k);
            return -1;
        };
        const int setC = at("SET_REG_VAL(0,6020," + C + ")");
        const int setC1 = at("SET_REG_VAL(0,6020," + C1 + ")");
        ASSERT_GE(setC, 0) << run;
        ASSERT_GT(setC1, setC) << run;
        // The copy to the follower's register 6023 must follow directly; until then the new marker
        // exists on the playing thread alone. Both runs use the same register numbers, so it is
        // the value that tells them apart.
        EXPECT_EQ(lines[setC + 1], "SET_REG_VAL_R(0,6020,1,6023)") << run;
        EXPECT_EQ(lines[setC1 + 1], "SET_REG_VAL_R(0,6020,1,6023)") << run;
        // The copied loop leaves when the marker is no longer c.
        EXPECT_TRUE(Has(L(lines.begin() + setC, lines.begin() + setC1), "CONDITION_JMP_TO_SYM(0,6023," + C + ","))
            << run;
        // The run's end marker comes after the run is played.
        EXPECT_TRUE(lines[setC1 - 1].rfind("TILL_INTERPOLATION_S_AFTER_END(0,0,0," + std::to_string(run), 0) == 0)
            << lines[setC1 - 1];
    }
    // The copied section: follower position, ratio, lifted limit, the loop and
    // the limit given back, between BEGIN_COPY_INS(0,1) and END_COPY_INS(0).
    int copies = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] != "BEGIN_COPY_INS(0,1)") continue;
        ++copies;
        size_t end = k;
        while (end < lines.size() && lines[end] != "END_COPY_INS(0)") ++end;
        ASSERT_LT(end, lines.size());
        // Leaves out the two bracketing instructions, so front() and back() are the first and last
        // instruction that the follower receives.
        L section(lines.begin() + k + 1, lines.begin() + end);
        EXPECT_EQ(section.front(), "USE_LOCAL_REG(0)");
        EXPECT_TRUE(Has(section, "GET_POS(0,3,"));
        EXPECT_TRUE(Has(section, "GET_MAX_VEL(0,3,"));
        EXPECT_TRUE(Has(section, "SET_MAX_VEL(0,3,1e+09)"));
        EXPECT_TRUE(Has(section, "GET_CUR_INTERPOLATION_POS_AND_TIME(0,0,"));
        EXPECT_TRUE(Has(section, "RAPID_GO_R(0,3,"));
        EXPECT_TRUE(Has(section, "TILLTIME(0,1)"));
        // Last in the section: the saved speed limit is given back after the loop and not inside
        // it.
        EXPECT_TRUE(section.back().rfind("SET_MAX_VEL_R(0,3,", 0) == 0) << section.back();
        // The run is played after its follower was handed over.
        ASSERT_LT(end + 1, lines.size());
        // The follower has to be handed over first, or it would miss the beginning of the run.
        EXPECT_TRUE(lines[end + 1].rfind("TILL_INTERPOLATION_S_AFTER_END", 0) == 0) << lines[end + 1];
    }
    EXPECT_EQ(copies, 2);
}

TEST_F(CalibPose, UnreachablePoseRaisesTheReportAndPlaysNothing) {
    Recorder rec;
    CAxisLinkPortScope scope(rec);
    CBJ_Test bj;
    SetMachine(bj);
    CMyArray<CMyArray<CBJ_Test::tOutline_V>> runs = QuarterCircleRuns();
    // A tool tilted out of the plane: the rotary axis about z cannot reach it.
    runs[1][1].fVector[0] = 0.0;
    runs[1][1].fVector[1] = 0.0;
    runs[1][1].fVector[2] = 1.0;
    bj.gcOutline = runs;
    // Run 0 can be computed without trouble, so an emission made run by run would show up in the
    // checks below.
    EXPECT_THROW(bj.Execuse(0, 1, 3, 0.5), CMy_Assert_Exception);
    // The report names the failing run.
    const std::string report = Utf16ToUtf8(CVCDumpMessage::m_cErrorMsg.str());
    // The number counts from 0, so 1 stands for the arc, the second run.
    EXPECT_NE(report.find("坐标变换失败 , 第 1 段"), std::string::npos) << report;
    EXPECT_TRUE(rec.Lines(0).empty());
    EXPECT_TRUE(rec.Lines(1).empty());
    // Not even an outline was loaded, so the controller's slot is as untouched as its two threads.
    EXPECT_EQ(rec.ServiceCount("LoadOutLineSlotDataFromBuffer"), 0);
}

}  // namespace
