// The curve editor object: construction, copies, saved forms, state and
// the queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/serialize/serialize_json.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

// Builds a line command with one velocity per point, counting up from 10: two points get 10 and
// 11, so a lost or swapped velocity shows up in a comparison. The axes share the same limits (5,
// 50, 500), and the parameter lists take their length from axes, so the two cannot disagree.
CCurve_Edit::C_Cmd Line(std::vector<int> axes, std::vector<std::vector<double>> points, int mark) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = CCurve_Edit::C_Cmd::kLine;
    c.nMark = mark;
    c.giAxis = Ints(axes);
    for (auto& p : points) c.gcCmd_Pos.Add(Doubles(p));
    for (size_t i = 0; i < points.size(); ++i) c.gfCmd_Vel.Add(10.0 + i);
    c.cAxis_Param = Param(axes, std::vector<double>(axes.size(), 5.0), std::vector<double>(axes.size(), 50.0),
                          std::vector<double>(axes.size(), 500.0));
    return c;
}

// Leaves gfSpeed and fTrig_Time as the constructor set them. The table test relies on this: a
// trigger without speeds must write no speed row.
CCurve_Edit::CTrig_Info Trig(int ref, int attr, int target, int value, double f) {
    CCurve_Edit::CTrig_Info t;
    t.nRef_Point = ref;
    t.nAttr = attr;
    t.nTarget = target;
    t.nValue = value;
    t.fValue = f;
    return t;
}

// A first line, a two-point line on two axes, a wait; a mark trigger, a
// kind-1 and a kind-4 trigger; user parameters; an inverse-kinematics record
// with mechanical offsets. Computed members are set too.
CCurve_Edit Fixture() {
    // The values are chosen to differ from those of a new editor, so that a member lost in a copy
    // or a load is noticed. Tests depend on the counts (three commands, three triggers, one
    // conversion) and on several of the numbers, so a change here also means a new golden file.
    CCurve_Edit e;
    e.m_gcCmd.Add(Line({0, 1}, {{1, 2}}, 3));
    e.m_gcCmd.Add(Line({0, 1}, {{1, 2}, {4, 6}}, 0));
    CCurve_Edit::C_Cmd wait;
    wait.nAttr = CCurve_Edit::C_Cmd::kWaitTime;
    wait.fDelay = 0.5;
    wait.gfCmd_Vel.Add(1.0);
    e.m_gcCmd.Add(wait);
    for (int i = 0; i < 3; ++i) {
        // Stands in for planner results without planning. Command 1 gets a line time of 5.0 and a
        // run time of 0.25; assignment must carry such values along, while a load must bring back
        // unset ones.
        e.m_gcCmd[i].fEnd_LineTime = i * 5.0;
        e.m_gcCmd[i].fEnd_RunTime = i * 0.25;
        e.m_gcCmd[i].gcAxis_Pos.Add(Doubles({1.0 * i, 2.0 * i}));
        e.m_gcCmd[i].gcAxis_Pos.Add(Doubles({1.0 * i + 3, 2.0 * i + 4}));
    }
    e.m_gcTrig.Add(Trig(0, CCurve_Edit::CTrig_Info::kUserMark, -1, 3, 0));
    e.m_gcTrig.Add(Trig(1, CCurve_Edit::CTrig_Info::kSetOutput, 4, 1, 0));
    // The one trigger with a speed list; its three entries give the speed rows looked up in the
    // table test.
    CCurve_Edit::CTrig_Info move = Trig(1, CCurve_Edit::CTrig_Info::kAxisMoveDist, 2, -1, 12.5);
    move.gfSpeed = Doubles({10, 100, 1000});
    move.fTrig_Time = 0.75;
    e.m_gcTrig.Add(move);
    e.m_cUser_Param = Param({0, 1}, {5, 6}, {50, 60}, {500, 600});
    // Filled like the user parameters although it is not saved: after a load the user set is back
    // and this one is empty.
    e.m_cUsing_Param = e.m_cUser_Param;
    CCurve_Edit::C_Conv conv = ConvB();
    conv.gfPhy_Ratio = Doubles({1, 1, 1, 1, 1});
    conv.gfPhy_Offset = Doubles({0, 0, 0, 0, 0});
    e.m_gcInv_Conv.Add(conv);
    // A new editor has -1, 0.0, -1 and -1 in these four, so none of the values can pass a
    // comparison by default.
    e.m_nCurve_OutlineSlot = 2;
    e.m_fArc_Radius = 1.5;
    e.m_nTrajectory_Thread = 4;
    e.m_nTrig_Thread = 5;
    return e;
}

std::string Utf8(const CMyStringW& s) { return Utf16ToUtf8(std::u16string_view(s.GetBuffer())); }

// The saved rows as "key,value" lines (UTF-8), without the trailer rows.
std::string RowsText(CCurve_Edit& e) {
    // Runs the editor's own table iteration into an in-memory sheet and joins columns 0 and 1 of
    // each row. Every row ends with a newline, which lets a caller find a whole row by searching
    // for it between two newlines.
    CAutoSave2Table::tDataBase db;
    db.m_nMode = 0;
    e.IteratorAutoSave2Table(db);
    std::string out;
    for (int r = 0; r < db.m_cSheet.Get_Row_Count(); ++r) {
        out += Utf8(db.m_cSheet(r, 0)) + "," + Utf8(db.m_cSheet(r, 1)) + "\n";
    }
    return out;
}

// Reads in binary mode so that the bytes are compared unchanged. A file that cannot be opened
// gives an empty string, so a missing golden file shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compares members that survive saving and leaves out the computed ones and m_cUsing_Param, which
// a load resets. An ASSERT that fails in here returns from this helper alone; the calling test is
// marked failed but goes on.
void ExpectSameSaved(const CCurve_Edit& a, const CCurve_Edit& b) {
    // The counts are asserted before the loops because both curves are indexed with the size of
    // the first.
    ASSERT_EQ(a.m_gcCmd.GetSize(), b.m_gcCmd.GetSize());
    for (int i = 0; i < a.m_gcCmd.GetSize(); ++i) {
        const auto& x = a.m_gcCmd[i];
        const auto& y = b.m_gcCmd[i];
        EXPECT_EQ(x.nMark, y.nMark);
        EXPECT_EQ(x.nAttr, y.nAttr);
        EXPECT_EQ(Std(x.giAxis), Std(y.giAxis));
        ASSERT_EQ(x.gcCmd_Pos.GetSize(), y.gcCmd_Pos.GetSize());
        for (int p = 0; p < x.gcCmd_Pos.GetSize(); ++p) EXPECT_EQ(Std(x.gcCmd_Pos[p]), Std(y.gcCmd_Pos[p]));
        EXPECT_EQ(Std(x.gfCmd_Vel), Std(y.gfCmd_Vel));
        EXPECT_EQ(x.fDelay, y.fDelay);
        EXPECT_EQ(Std(x.cAxis_Param.gfAxis_Jerk), Std(y.cAxis_Param.gfAxis_Jerk));
    }
    ASSERT_EQ(a.m_gcTrig.GetSize(), b.m_gcTrig.GetSize());
    for (int i = 0; i < a.m_gcTrig.GetSize(); ++i) {
        EXPECT_EQ(a.m_gcTrig[i].nAttr, b.m_gcTrig[i].nAttr);
        EXPECT_EQ(a.m_gcTrig[i].nTarget, b.m_gcTrig[i].nTarget);
        EXPECT_EQ(a.m_gcTrig[i].fValue, b.m_gcTrig[i].fValue);
        EXPECT_EQ(Std(a.m_gcTrig[i].gfSpeed), Std(b.m_gcTrig[i].gfSpeed));
    }
    ASSERT_EQ(a.m_gcInv_Conv.GetSize(), b.m_gcInv_Conv.GetSize());
    // Two curves without a conversion record also count as equal; the guard keeps the element
    // access off an empty list.
    if (a.m_gcInv_Conv.GetSize() == 1) {
        EXPECT_TRUE(a.m_gcInv_Conv[0].cConv_Org.m_gcConv == b.m_gcInv_Conv[0].cConv_Org.m_gcConv);
        EXPECT_TRUE(a.m_gcInv_Conv[0].cConv.m_gcOrgTarget == b.m_gcInv_Conv[0].cConv.m_gcOrgTarget);
        EXPECT_EQ(Std(a.m_gcInv_Conv[0].gfMechine_Offset), Std(b.m_gcInv_Conv[0].gfMechine_Offset));
    }
    EXPECT_EQ(Std(a.m_cUser_Param.gfAxis_Vel), Std(b.m_cUser_Param.gfAxis_Vel));
    EXPECT_EQ(a.m_nCurve_OutlineSlot, b.m_nCurve_OutlineSlot);
    EXPECT_EQ(a.m_fArc_Radius, b.m_fArc_Radius);
    EXPECT_EQ(a.m_nTrajectory_Thread, b.m_nTrajectory_Thread);
    EXPECT_EQ(a.m_nTrig_Thread, b.m_nTrig_Thread);
    EXPECT_EQ(a.m_nPause_Thread, b.m_nPause_Thread);
}

}  // namespace

// Pins the starting values that later tests use as proof that a member was not copied or not
// loaded, such as velocity mode 1 and point count 1.
TEST(CurveEdit, NewEditor) {
    CCurve_Edit e;
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.m_nExecuted, 0);
    EXPECT_EQ(e.m_nCurve_OutlineSlot, -1);
    EXPECT_EQ(e.m_fArc_Radius, 0.0);
    EXPECT_EQ(e.m_nVel_Mode, 1);
    EXPECT_EQ(e.m_nTrajectory_Thread, -1);
    EXPECT_EQ(e.m_nTrig_Thread, -1);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    EXPECT_GE(e.m_nFork_ThreadCount, 1);
    EXPECT_EQ(e.m_nFreeCurve_IncPointCount, 1);
    // Sizes are not negative, so a sum of 0 means that each of the lists is empty.
    EXPECT_EQ(e.m_gcCmd.GetSize() + e.m_gcTrig.GetSize() + e.m_gcInv_Conv.GetSize() + e.m_gcConv_XYC.GetSize() +
                  e.m_gcSpeed_Data.GetSize() + e.m_gbOutline_CombVel.GetSize() + e.m_cUser_Param.giAxis.GetSize(),
              0);
    // These two are globals of the process, not members: a test that changes one has to put it
    // back, or this test fails when it runs later.
    EXPECT_EQ(CurveEdit_TestMode.load(), 0);
    EXPECT_EQ(g_nFreeCurvePoint_Breakout_Count.load(), 150);
}

TEST(CurveEdit, AssignmentCopiesPlanningMembersAndVelocityMode) {
    CCurve_Edit src = Fixture();
    // From here on the source gets values a new editor does not have, both in members that
    // assignment copies and in those it must leave alone. With defaults the two groups could not
    // be told apart.
    src.m_nVel_Mode = 0;
    src.m_nState = 3;
    src.m_nExecuted = 1;
    src.m_gbOutline_CombVel = Ints({1, 0});
    src.m_gcSpeed_Data.SetArraySize(2);
    src.m_cSection_Param = Param({7}, {1}, {1}, {1});
    src.m_nFreeCurve_IncPointCount = 9;
    src.m_nKeep_CurveParam = 1;
    src.m_nPause_Thread = 6;
    // Constructed first and assigned afterwards, because an initialization from src would call the
    // copy constructor instead of the assignment operator.
    CCurve_Edit dst;
    dst = src;
    ExpectSameSaved(dst, src);
    EXPECT_EQ(dst.m_nState, 3);
    EXPECT_EQ(dst.m_nExecuted, 1);
    EXPECT_EQ(Std(dst.m_cUsing_Param.giAxis), Std(src.m_cUsing_Param.giAxis));
    EXPECT_EQ(Std(dst.m_gbOutline_CombVel), (std::vector<int>{1, 0}));
    EXPECT_EQ(dst.m_gcSpeed_Data.GetSize(), 2);
    EXPECT_EQ(dst.m_gcCmd[1].fEnd_LineTime, 5.0);  // computed members travel with the records
    EXPECT_EQ(dst.m_gcTrig[2].fTrig_Time, 0.75);
    // The target keeps its own members, but plans with the source's velocity mode.
    EXPECT_EQ(dst.m_cSection_Param.giAxis.GetSize(), 0);
    // Still the value of a new editor, not the source's 9; likewise the next member stays 0 and
    // does not take the 1.
    EXPECT_EQ(dst.m_nFreeCurve_IncPointCount, 1);
    EXPECT_EQ(dst.m_nKeep_CurveParam, 0);
    EXPECT_EQ(dst.m_nVel_Mode, 0);
}

TEST(CurveEdit, TableRowsMatchTheGoldenFileAndRoundTrip) {
    CCurve_Edit src = Fixture();
    const std::string text = RowsText(src);
    const std::string goldenPath = std::string(ZR_CURVE_TESTDATA) + "/curve_table_golden.txt";
    // With the variable set, the golden file is rewritten from the current output and the
    // comparison below passes by construction, so the changed file itself has to be looked at. The
    // temporary stream is closed at the end of the statement, before the file is read again.
    if (std::getenv("ZR_UPDATE_GOLDEN") != nullptr) std::ofstream(goldenPath, std::ios::binary) << text;
    const std::string golden = ReadFile(goldenPath);
    EXPECT_EQ(text, golden);
    // A key ending in [] carries the element count and a key with an index the element: the third
    // trigger has 3 speeds, and its speed [2] is 1000. These rows are checked apart from the
    // golden file, so they still hold after it was regenerated.
    for (const char* row : {"指令[1].指令位置[],2", "指令[1].指令位置[0][],2", "指令[0].轴速度.轴号[],2",
                            "触发信息[2].速度[],3", "触发信息[2].速度[2],1000"})
        EXPECT_NE(text.find(std::string("\n") + row + "\n"), std::string::npos) << row;
    // The first two triggers have no speeds, and an empty list there writes not even a count row.
    EXPECT_EQ(text.find("触发信息[0].速度"), std::string::npos);
    EXPECT_EQ(text.find("触发信息[1].速度"), std::string::npos);

    // The bytes come from a copy but are compared with src, so the copy constructor has to carry
    // the saved members as well.
    CCurve_Edit copy = src;
    CMyArray<char> bytes;
    ASSERT_EQ(copy.SaveTableBin(bytes), 1);
    CCurve_Edit back;
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    ExpectSameSaved(back, src);
    // Computed members are not in the table. The fixture had 5.0 here, and the loaded command
    // holds the unset value -DBL_MAX.
    EXPECT_EQ(back.m_gcCmd[1].fEnd_LineTime, -DBL_MAX);
    EXPECT_EQ(back.m_gcCmd[1].gcAxis_Pos.GetSize(), 0);
    // NaN marks the unset trigger time and is unequal even to itself, so it needs isnan and not a
    // comparison.
    EXPECT_TRUE(std::isnan(back.m_gcTrig[2].fTrig_Time));
    EXPECT_EQ(back.m_cUsing_Param.giAxis.GetSize(), 0);
    EXPECT_EQ(back.m_cSection_Param.giAxis.GetSize(), 0);
    EXPECT_EQ(back.m_nVel_Mode, 1);
    // The working chain holds the mechanical offset once.
    EXPECT_DOUBLE_EQ(back.m_gcInv_Conv[0].cConv.m_gcOrgTarget[0].cPoint.m_Val[2], 3.0);
}

TEST(CurveEdit, JsonRoundTripAndUnbalancedLevelReports) {
    CCurve_Edit src = Fixture();
    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_EQ(json.Serialize(src, out), 1);
    CCurve_Edit back;
    ASSERT_NE(json.DeSerialize(back, out), 0);
    ExpectSameSaved(back, src);
    EXPECT_DOUBLE_EQ(back.m_gcInv_Conv[0].cConv.m_gcOrgTarget[0].cPoint.m_Val[2], 3.0);

    // Raises the pack level after the push and does not lower it again before the check, so
    // serializing this struct has to end in the assertion exception.
    struct Broken : public CCurve_Edit::C_Param {
        void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
            if (m.PrePack_Struct("Broken") != 1) return;
            m.PushPackLevel();
            m.RaisePackLevel();
            CStructSerialize_Base::PackStruct2Serializer(m);
            m.CheckAndPopPackLevel();
            m.PostPack_Struct(nullptr);
        }
    } broken;
    CBuffer b;
    EXPECT_THROW(json.Serialize(broken, b), CMy_Assert_Exception);
}

TEST(CurveEdit, RestoringIntoAPlannedCurveGivesFreshElements) {
    CCurve_Edit src = Fixture();
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    // The target already has three commands, three triggers and one conversion, the same counts as
    // the table. A load that merely resized the lists would keep the old elements with their
    // planned values, which the checks below would find.
    CCurve_Edit planned = Fixture();
    planned.m_gcCmd[0].gfSection_Vel = Doubles({1, 2});
    planned.m_gcInv_Conv[0].cConv_Org = coordconv_fixture::ChainC();
    ASSERT_EQ(planned.LoadTableBin(bytes, 1), 1);
    ExpectSameSaved(planned, src);
    EXPECT_EQ(planned.m_gcCmd[0].gfSection_Vel.GetSize(), 0);
    EXPECT_EQ(planned.m_gcCmd[1].gcAxis_Pos.GetSize(), 0);
    EXPECT_EQ(planned.m_gcCmd[2].fEnd_RunTime, -DBL_MAX);
    EXPECT_TRUE(std::isnan(planned.m_gcTrig[2].fTrig_Time));
    // The target's working chain held an offset before the load; the value shows that loading
    // replaces the chain and does not add the offset on top.
    EXPECT_DOUBLE_EQ(planned.m_gcInv_Conv[0].cConv.m_gcOrgTarget[0].cPoint.m_Val[2], 3.0);
}

TEST(CurveEdit, SavingUsesOnlyTheKeyedMembers) {
    CCurve_Edit src = Fixture();
    // Velocity mode is copied by assignment but is not part of the table, so the loaded editor
    // keeps its own 1. The section parameters and outline flags set next are not saved either.
    src.m_nVel_Mode = 0;
    src.m_cSection_Param = Param({3}, {1}, {1}, {1});
    src.m_gbOutline_CombVel = Ints({1, 1});
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    CCurve_Edit back;
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(back.m_nVel_Mode, 1);
    EXPECT_EQ(back.m_cSection_Param.giAxis.GetSize(), 0);
    EXPECT_EQ(back.m_gbOutline_CombVel.GetSize(), 0);
}

TEST(CurveEdit, BeginAppendClearsAnExecutedCurve) {
    for (int executed : {0, 1}) {
        CCurve_Edit e = Fixture();
        e.m_gcSpeed_Data.SetArraySize(1);
        e.m_nState = 3;
        // With 0 the append continues the curve: commands, triggers, speed data and state 3 stay.
        // With 1 they are dropped and the state returns to 1. The conversion and the user
        // parameters stay in both rounds.
        if (executed) {
            EXPECT_EQ(e.Mark_Executed(), 1);
        }
        e.Begin_Append();
        EXPECT_EQ(e.m_gcCmd.GetSize(), executed ? 0 : 3) << executed;
        EXPECT_EQ(e.m_gcTrig.GetSize(), executed ? 0 : 3) << executed;
        EXPECT_EQ(e.m_gcSpeed_Data.GetSize(), executed ? 0 : 1) << executed;
        EXPECT_EQ(e.m_gcInv_Conv.GetSize(), 1);
        EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 2);
        EXPECT_EQ(e.m_nState, executed ? 1 : 3);
        EXPECT_EQ(e.m_nExecuted, 0);
    }
    CCurve_Edit e = Fixture();
    // State 0 is a second reason to start afresh: this curve was not marked executed, yet its
    // commands go too.
    e.Set_State(0);
    e.Begin_Append();
    EXPECT_EQ(e.m_gcCmd.GetSize(), 0);
    EXPECT_EQ(e.m_nState, 1);
}

TEST(CurveEdit, SortTrigIsStable) {
    CCurve_Edit e;
    // Pairs of reference point and insertion index. Sorted by reference point, 0 gives 3, 1 gives
    // 1 and 4, and 2 gives 0, 2 and 5; an unstable sort could swap indices inside a group.
    const std::vector<std::pair<int, int>> in = {{2, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {2, 5}};
    for (auto [ref, v] : in) e.m_gcTrig.Add(Trig(ref, 1, 0, v, 0));
    e.Sort_Trig();
    std::vector<int> values;
    for (int i = 0; i < e.m_gcTrig.GetSize(); ++i) values.push_back(e.m_gcTrig[i].nValue);
    EXPECT_EQ(values, (std::vector<int>{3, 1, 4, 0, 2, 5}));
}

TEST(CurveEdit, ClearKeepsParametersAndOptionallyTheConversion) {
    // The flag decides about m_gcInv_Conv here; the other expectations are the same for both
    // values.
    for (int bAll : {0, 1}) {
        CCurve_Edit e = Fixture();
        e.m_gcConv_XYC.SetArraySize(1);
        e.m_cSection_Param = Param({3}, {1}, {1}, {1});
        e.m_nExecuted = 1;
        e.m_nState = 3;
        e.Clear(bAll);
        EXPECT_EQ(e.Get_Cmd_Count(), 0);
        EXPECT_EQ(e.m_gcTrig.GetSize(), 0);
        EXPECT_EQ(e.m_gcInv_Conv.GetSize(), bAll ? 0 : 1);
        EXPECT_EQ(e.m_gcConv_XYC.GetSize(), 1);
        EXPECT_EQ(e.m_cUser_Param.giAxis.GetSize(), 2);
        EXPECT_EQ(e.m_cUsing_Param.giAxis.GetSize(), 2);
        EXPECT_EQ(e.m_cSection_Param.giAxis.GetSize(), 1);
        EXPECT_EQ(e.m_nCurve_OutlineSlot, 2);
        EXPECT_EQ(e.m_fArc_Radius, 1.5);
        EXPECT_EQ(e.m_nTrajectory_Thread, 4);
        EXPECT_EQ(e.m_nState, 1);
        EXPECT_EQ(e.m_nExecuted, 0);
    }
}

TEST(CurveEdit, BackgroundSaveWritesTheStateAtTheCopy) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/curve_save_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::u16string path = Utf8ToUtf16(std::string(dir) + "/curve.csv");
    CCurve_Edit e = Fixture();
    // The target path is a member of the curve, so it must be set before the job takes its copy.
    e.m_strFilePath = path.c_str();
    CRunInCopyInstanceNewThread<CCurve_Edit> saver;
    saver.Append_Job(e, 2);
    // Changed while (or after) the copy is written: the file keeps the copy.
    e.m_gcCmd.SetArraySize(0);
    e.m_fArc_Radius = 9.0;
    // The result and the file are read after the thread has ended; earlier the file could still be
    // incomplete.
    saver.WaitThreadEnd();
    EXPECT_EQ(saver.GetLastResult(), 1);
    CCurve_Edit back;
    ASSERT_EQ(back.LoadTableFile(path.c_str(), 1), 1);
    // Three commands and radius 1.5 are the state at Append_Job; 0 and 9.0 would mean that the
    // writer used the live object.
    EXPECT_EQ(back.Get_Cmd_Count(), 3);
    EXPECT_EQ(back.m_fArc_Radius, 1.5);
    // The file goes first because rmdir removes only an empty directory.
    std::remove((std::string(dir) + "/curve.csv").c_str());
    rmdir(dir);
}

TEST(CurveEdit, ATableTheConversionCannotTakeIsRefused) {
    struct Case {
        const char* what;
        void (*spoil)(CCurve_Edit::C_Conv&);
    };
    const Case cases[] = {
        {"scale list of another count", [](CCurve_Edit::C_Conv& c) { c.cConv_Org.m_gfScaleK.SetArraySize(4); }},
        {"mechanical offset too short", [](CCurve_Edit::C_Conv& c) { c.gfMechine_Offset.SetArraySize(8); }},
        {"mechanical offset invalid", [](CCurve_Edit::C_Conv& c) { c.gfMechine_Offset[4] = 1e21; }},
    };
    // Saving accepts the spoiled record; the refusal comes from the load, which returns 0 without
    // throwing and leaves the target as it was.
    for (const Case& k : cases) {
        CCurve_Edit src = Fixture();
        k.spoil(src.m_gcInv_Conv[0]);
        CMyArray<char> bytes;
        ASSERT_EQ(src.SaveTableBin(bytes), 1) << k.what;
        CCurve_Edit dst;
        // 7.0 is neither the default 0.0 nor the saved 1.5, so both a reset and a partly taken
        // table would be seen.
        dst.m_fArc_Radius = 7.0;
        // Starts at -1 so that a refusal (0) differs from a call that did not get as far as
        // returning.
        int result = -1;
        EXPECT_NO_THROW(result = dst.LoadTableBin(bytes, 1)) << k.what;
        EXPECT_EQ(result, 0) << k.what;
        EXPECT_EQ(dst.m_fArc_Radius, 7.0) << k.what;
        EXPECT_EQ(dst.Get_Cmd_Count(), 0) << k.what;
        EXPECT_EQ(dst.m_gcInv_Conv.GetSize(), 0) << k.what;
    }
}

namespace {

// Selects curve version 1 for the scope.
struct Version1Scope {
    // The option is shared by the process. The destructor selects version 0, not the version found
    // before, and also runs when a failed ASSERT leaves the test early.
    Version1Scope() { CurveEdit_Option.SetCurveVersion(1); }
    ~Version1Scope() { CurveEdit_Option.SetCurveVersion(0); }
};

}  // namespace

TEST(CurveEdit, Version1QueriesImportIntoTheSecondPlanner) {
    Version1Scope v1;
    CCurve_Edit e = Fixture();
    e.m_gcInv_Conv.SetArraySize(0);
    // The length position and the axis rows are the second planner's own
    // (planned in the pipeline's and the curve-file executor's tests on the
    // machine); here the import and the clear.
    ASSERT_EQ(e.m_cCurveEdit_2.Import(e), 1);
    EXPECT_EQ(e.m_cCurveEdit_2.m_gcCmd.GetSize(), 3);
    // Makes sure there are triggers to lose; otherwise the trigger checks after the clears would
    // prove nothing.
    ASSERT_GT(e.m_cCurveEdit_2.m_gcTrig.GetSize(), 0);
    e.Clear(0);
    EXPECT_EQ(e.m_cCurveEdit_2.m_gcCmd.GetSize(), 0);
    EXPECT_GT(e.m_cCurveEdit_2.m_gcTrig.GetSize(), 0);  // until the next import
    // The editor's flag goes on: with 1 the planner's triggers go too.
    CCurve_Edit h = Fixture();
    h.m_gcInv_Conv.SetArraySize(0);
    ASSERT_EQ(h.m_cCurveEdit_2.Import(h), 1);
    ASSERT_GT(h.m_cCurveEdit_2.m_gcTrig.GetSize(), 0);
    h.Clear(1);
    EXPECT_EQ(h.m_cCurveEdit_2.m_gcCmd.GetSize(), 0);
    EXPECT_EQ(h.m_cCurveEdit_2.m_gcTrig.GetSize(), 0);
    EXPECT_EQ(h.m_cCurveEdit_2.m_gcConv.GetSize(), 0);
    // Cleared while version 0 is selected: the second planner is emptied
    // too, so a shorter curve built after switching back can import.
    CCurve_Edit f = Fixture();
    f.m_gcInv_Conv.SetArraySize(0);
    ASSERT_EQ(f.m_cCurveEdit_2.Import(f), 1);
    // The clear runs under version 0 and the scope's version 1 is selected again afterwards, so
    // the check sees what a caller finds after switching back.
    CurveEdit_Option.SetCurveVersion(0);
    f.Clear(0);
    CurveEdit_Option.SetCurveVersion(1);
    EXPECT_EQ(f.m_cCurveEdit_2.m_gcCmd.GetSize(), 0);

    // A curve the second planner refuses (no speed parameters).
    CCurve_Edit bare = Fixture();
    bare.m_gcInv_Conv.SetArraySize(0);
    // The fixture fills both parameter sets, so both are emptied to leave the planner without
    // speeds.
    bare.m_cUser_Param = CCurve_Edit::C_Param();
    bare.m_cUsing_Param = CCurve_Edit::C_Param();
    zrtest::BoxCapture boxes;
    EXPECT_THROW(bare.Get_Curve_LengthPos(1), CMy_Assert_Exception);
    double pos[2];
    EXPECT_THROW(bare.Get_Curve_Axis_Pos(1, 0, nullptr, pos), CMy_Assert_Exception);
    CMyArray<int> ids;
    CMyArray<double> values;
    // The same refusal as above, but this overload with array outputs returns 0 where the one with
    // a plain buffer throws.
    EXPECT_EQ(bare.Get_Curve_Axis_Pos(1, 0, ids, values), 0);
}

// A table cut short or damaged is refused as a whole: the curve keeps what
// it held and nothing read before the fault is taken.
TEST(CurveEdit, AnUnreadableTableIsRefusedAndLeavesTheCurve) {
    CCurve_Edit src = Fixture();
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    // Keeps the test meaningful: the cut leaves at least 32 bytes, and the damaged byte lies well
    // inside the data.
    ASSERT_GT(bytes.GetSize(), 64);
    CMyArray<char> damaged = bytes;
    // XOR with a nonzero value changes the byte whatever it held, so the copy surely differs from
    // the saved table. The original stays whole for the cut below.
    damaged[damaged.GetSize() / 2] ^= 0x5a;
    CMyArray<char> half;
    bytes.GetSubArray(0, bytes.GetSize() / 2, half);
    for (const CMyArray<char>* input : {&half, &damaged}) {
        CCurve_Edit dst;
        // A marker as in the test before: it must survive, and the empty command and conversion
        // lists must stay empty, even if the fault lies behind rows that could be read.
        dst.m_fArc_Radius = 7.0;
        int result = -1;
        EXPECT_NO_THROW(result = dst.LoadTableBin(*input, 1));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(dst.m_fArc_Radius, 7.0);
        EXPECT_EQ(dst.Get_Cmd_Count(), 0);
        EXPECT_EQ(dst.m_gcInv_Conv.GetSize(), 0);
    }
}
