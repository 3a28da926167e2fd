// Import of the curve editor's records: incremental commands, the re-plan of
// trailing free-curve points, rebuilt triggers and conversions, and the
// checks of every command.
#include <cmath>
#include <limits>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveedit2_testhelper.h"

using namespace curveedit2_test;

namespace {

// Builds small curve-editor programs by hand, imports them into a planner and compares the
// records, states, message boxes and reports that result. The helpers supply a valid three-command
// program, and each refusal case spoils one thing in it so that a single check decides the
// outcome. Import answers in three ways that the tests keep apart: 1 for success, 0 for a refusal
// shown to the user, and a thrown assertion for inconsistent input. Planning states and speed
// groups are written directly into the planner, because no planning stage runs here. Several tests
// import twice into one planner, so the order of their steps matters.
class CurveEdit2Import : public CurveFixture {};

// Curve-editor records, field by field under their captions.
CCurve_Edit::C_Cmd EditCmd(int attr, std::initializer_list<int> axes,
                           std::initializer_list<std::initializer_list<double>> points,
                           std::initializer_list<double> speeds) {
    CCurve_Edit::C_Cmd c;
    c.nAttr = attr;
    for (int a : axes) c.giAxis.Add(a);
    // One array per point, with no check that its length equals the axis count; Import makes that
    // check, and one refusal case depends on it.
    for (const auto& p : points) c.gcCmd_Pos.Add(D(p));
    for (double v : speeds) c.gfCmd_Vel.Add(v);
    return c;
}

// The position offset follows the reference point, so records stay distinguishable after
// filtering: ref 2 gives 0.5 * 2 = 1.0, while ref 1 would give 0.5.
CCurve_Edit::CTrig_Info EditTrig(int attr, int ref) {
    CCurve_Edit::CTrig_Info t;
    t.nAttr = attr;
    t.nRef_Point = ref;
    t.fPos_Offset = 0.5 * ref;
    t.fTime_Offset = -0.25;
    t.nTarget = 3;
    t.nValue = 1;
    t.fValue = 2.5;
    return t;
}

void SetParam(CCurve_Edit& e, std::initializer_list<int> axes, double vel = 100, double acc = 1000,
              double jerk = 10000) {
    // Starts from an empty record so that a second call replaces the limits instead of appending
    // to them. The tiny-limits case relies on this, since ThreeCommands has already set 100, 1000
    // and 10000. The combine flags become empty too, which makes Import fill them with 1 for each
    // column.
    e.m_cUser_Param = CCurve_Edit::C_Param();
    for (int a : axes) {
        e.m_cUser_Param.giAxis.Add(a);
        e.m_cUser_Param.gfAxis_Vel.Add(vel);
        e.m_cUser_Param.gfAxis_Acc.Add(acc);
        e.m_cUser_Param.gfAxis_Jerk.Add(jerk);
    }
}

// A conversion whose transform sequence is three translation axes.
CCurve_Edit::C_Conv EditConv(std::initializer_list<int> vir, std::initializer_list<int> phy, bool withChain = true) {
    CCurve_Edit::C_Conv c;
    for (int a : vir) c.giVirtual_Axis.Add(a);
    for (int a : phy) c.giPhysical_Axis.Add(a);
    // Without the chain, the sequence in cConv_Org stays empty, which is the condition Import
    // asserts against; the axis lists are still filled, so nothing else is unusual about the
    // record.
    if (withChain) {
        for (int k = 0; k < 3; ++k) {
            C_CoordConv_Extend::tConv t;
            t.nType = C_CoordConv_Extend::kTranslationAxis;
            // The comparisons convert to 1 or 0, giving the unit vectors (1,0,0), (0,1,0) and
            // (0,0,1) for k = 0, 1, 2.
            t.cVector = CMyVector<3>(k == 0, k == 1, k == 2);
            c.cConv_Org.m_gcConv.Add(t);
        }
        c.cConv = c.cConv_Org;
        c.gfPhy_Ratio = D({1, 1, 1});
        c.gfPhy_Offset = D({0, 0, 0});
        c.giPhy_Order = I({0, 1, 2});
    }
    return c;
}

// {line, free-curve point, free-curve point} with triggers {2, 8, 0}.
void ThreeCommands(CCurve_Edit& e) {
    // Each command starts where its predecessor ends, at (10,0) and then (20,5), so the joint
    // check passes until a case moves a point. The thread and slot numbers differ from one another
    // so that a mix-up between them would show.
    SetParam(e, {0, 1});
    e.m_gcCmd.Add(EditCmd(0, {0, 1}, {{0, 0}, {10, 0}}, {0, 5}));
    e.m_gcCmd.Add(EditCmd(4, {0, 1}, {{10, 0}, {20, 5}}, {0, 5}));
    e.m_gcCmd.Add(EditCmd(4, {0, 1}, {{20, 5}, {30, 0}}, {0, 5}));
    e.m_gcTrig.Add(EditTrig(2, 0));
    e.m_gcTrig.Add(EditTrig(8, 1));
    e.m_gcTrig.Add(EditTrig(0, 2));
    e.m_nTrajectory_Thread = 4;
    e.m_nTrig_Thread = 5;
    e.m_nCurve_OutlineSlot = 6;
}

}  // namespace

TEST_F(CurveEdit2Import, AppendsNewCommandsAndReplansTheTrailingFreeCurvePoints) {
    CCurve_Edit edit;
    ThreeCommands(edit);
    CCurveEdit_2 p;
    ASSERT_EQ(p.Import(edit), 1);
    ASSERT_EQ(p.m_gcCmd.GetSize(), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(p.m_gcCmd[n].m_nState, 0);
        EXPECT_EQ(p.m_gcCmd[n].m_cCmd.m_nAttr, 13) << "the working copy stays empty";
        EXPECT_EQ(p.m_gcCmd[n].m_cCmd.m_mPos.GetRowCount(), 0);
    }
    const Data& d = p.m_gcCmd[1].m_cOrg;
    EXPECT_EQ(d.m_nAttr, 4);
    EXPECT_EQ(Row(d.m_mPos, 1), (std::vector<double>{20, 5}));
    EXPECT_EQ(Std(d.m_giAxis), (std::vector<int>{0, 1}));
    EXPECT_EQ(Std(d.m_giCombineVel), (std::vector<int>{1, 1})) << "no flags set: all columns take part";
    EXPECT_EQ(Std(d.m_gfSpeed), (std::vector<double>{0, 5}));
    EXPECT_EQ(Std(d.m_cSpeedParam.giAxis), (std::vector<int>{0, 1}));
    // Three editor triggers become two: the one with attribute 8 is skipped, so planner index 1
    // holds the editor's trigger 2.
    ASSERT_EQ(p.m_gcTrig.GetSize(), 2);
    EXPECT_EQ(p.m_gcTrig[0].m_nAttr, 2);
    EXPECT_EQ(p.m_gcTrig[1].m_nAttr, 0);
    EXPECT_EQ(p.m_gcTrig[1].m_nRefPoint, 2);
    EXPECT_EQ(p.m_gcTrig[1].m_fPosOffset, 1.0);
    EXPECT_EQ(p.m_gcTrig[1].m_fTimeOffset, -0.25);
    EXPECT_EQ(p.m_gcTrig[1].m_nTarget, 3);
    EXPECT_EQ(p.m_gcTrig[1].m_nVal, 1);
    EXPECT_EQ(p.m_gcTrig[1].m_fVal, 2.5);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(p.m_gcTrig[t].m_nState, 0);
        EXPECT_EQ(p.m_gcTrig[t].m_nGroup, -2);
    }
    EXPECT_EQ(p.m_iThreadID, 4);
    EXPECT_EQ(p.m_iTrigThreadID, 5);
    EXPECT_EQ(p.m_iOutLineSlot, 6);

    // Planned to the outline stage, then one more command.
    for (int n = 0; n < 3; ++n) p.m_gcCmd[n].m_nState = 2;
    p.m_gcTrig[0].m_nState = 1;
    // Two groups, covering commands 0..0 and 1..2. The backward walk resets commands 2 and 1 and
    // stops at the line, giving k = 0; the first group already ends at 0, so the cut removes both.
    CCurveEdit_2::tSpeed_Group g;
    g.m_nStartCmd = 0;
    g.m_nEndCmd = 0;
    p.m_gcSpeedGroup.Add(g);
    g.m_nStartCmd = 1;
    g.m_nEndCmd = 2;
    p.m_gcSpeedGroup.Add(g);
    // Starts at (30,0), the end of command 2, because the joint check runs over the whole list
    // again and not just over the new command.
    edit.m_gcCmd.Add(EditCmd(0, {0, 1}, {{30, 0}, {40, 0}}, {0, 0}));
    ASSERT_EQ(p.Import(edit), 1);
    ASSERT_EQ(p.m_gcCmd.GetSize(), 4);
    EXPECT_EQ(p.m_gcCmd[0].m_nState, 2) << "the line keeps its state";
    EXPECT_EQ(p.m_gcCmd[1].m_nState, 0);
    EXPECT_EQ(p.m_gcCmd[2].m_nState, 0);
    EXPECT_EQ(p.m_gcCmd[3].m_nState, 0);
    EXPECT_EQ(p.m_gcSpeedGroup.GetSize(), 0) << "every group ending at command 0 or later is cut";
    EXPECT_EQ(p.m_gcTrig[0].m_nState, 0) << "triggers are rebuilt";

    // A second import without new commands changes no command.
    p.m_gcCmd[3].m_nState = 1;
    // g still describes commands 1..2. With equal command counts the re-plan step is skipped, so
    // both this group and the state set above must survive.
    p.m_gcSpeedGroup.Add(g);
    ASSERT_EQ(p.Import(edit), 1);
    EXPECT_EQ(p.m_gcCmd[3].m_nState, 1);
    EXPECT_EQ(p.m_gcSpeedGroup.GetSize(), 1);

    // Fewer commands in the editor than imported: the report. After Clear
    // the import starts again from command 0.
    edit.m_gcCmd.DelEndData();
    // The planner holds four commands and the editor three. The count is asserted before any
    // record is touched, so the planner can still be used below.
    EXPECT_THROW(p.Import(edit), CMy_Assert_Exception);
    // Leaves recognisable planning results in the records. Clearing shrinks the list, but the
    // slots may keep their old elements, and the import after the clear must not let these values
    // reappear.
    for (int n = 0; n < 3; ++n) {
        p.m_gcCmd[n].m_cCmd = p.m_gcCmd[n].m_cOrg;
        p.m_gcCmd[n].m_nSpeedGroup = 0;
        p.m_gcCmd[n].m_fLineLen = 1;
    }
    // The editor has no conversion, so one is added by hand to give the partial clear something to
    // keep.
    p.m_gcConv.IncSize();
    const int nConv = p.m_gcConv.GetSize(), nTrig = p.m_gcTrig.GetSize();
    ASSERT_GT(nTrig, 0);
    p.m_nErrorCode = 3;
    p.Clear(0);
    EXPECT_EQ(p.m_gcSpeedGroup.GetSize(), 0);
    EXPECT_EQ(p.m_gcCmd.GetSize(), 0);
    EXPECT_EQ(p.m_gcConv.GetSize(), nConv) << "kept by a partial clear";
    EXPECT_EQ(p.m_gcTrig.GetSize(), nTrig) << "kept by a partial clear";
    // A full clear also drops conversions and triggers; ids and the error
    // code stay.
    const int nThread = p.m_iThreadID;
    // The full clear is tried on a copy, so that p stays in its partially cleared state for the
    // import that follows.
    CCurveEdit_2 full = p;
    full.Clear(1);
    EXPECT_EQ(full.m_gcConv.GetSize(), 0);
    EXPECT_EQ(full.m_gcTrig.GetSize(), 0);
    EXPECT_EQ(full.m_iThreadID, nThread);
    EXPECT_EQ(full.m_nErrorCode, 3);
    EXPECT_EQ(p.m_nErrorCode, 3);
    ASSERT_EQ(p.Import(edit), 1);
    ASSERT_EQ(p.m_gcCmd.GetSize(), 3);
    for (int n = 0; n < 3; ++n) {
        // Fresh records, not the planning results held before the clear.
        EXPECT_EQ(p.m_gcCmd[n].m_cCmd.m_nAttr, 13) << n;
        EXPECT_EQ(p.m_gcCmd[n].m_nSpeedGroup, -1) << n;
        EXPECT_TRUE(std::isnan(p.m_gcCmd[n].m_fLineLen)) << n;
    }
}

TEST_F(CurveEdit2Import, RefusalsAndReportsOfTheChecks) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The setup is a plain function pointer, so the lambdas below cannot capture; kNaN is usable
    // inside them because it is a constant expression.
    struct Case {
        const char* what;
        void (*setup)(CCurve_Edit&);
        int result;                // 1, 0, or -1 for the report
        const char16_t* message;   // the box of a refusal
    };
    const Case cases[] = {
        {"no speed parameters",
         [](CCurve_Edit& e) { e.m_cUser_Param = CCurve_Edit::C_Param(); }, 0,
         u"检查到输入轴速度数量为 0 , 是否正确调用 Curve_Set_Param ?"},
        {"zero velocity", [](CCurve_Edit& e) { e.m_cUser_Param.gfAxis_Vel[1] = 0; }, 0, u"gfAxis_Vel[1] 值异常 ."},
        {"zero acceleration", [](CCurve_Edit& e) { e.m_cUser_Param.gfAxis_Acc[0] = 0; }, 0,
         u"gfAxis_Acc[0] 值异常 ."},
        {"NaN jerk", [](CCurve_Edit& e) { e.m_cUser_Param.gfAxis_Jerk[1] = kNaN; }, 0, u"gfAxis_Jerk[1] 值异常 ."},
        {"tiny limits pass", [](CCurve_Edit& e) { SetParam(e, {0, 1}, 1e-300, 1e-300, 1e-300); }, 1, nullptr},
        {"a point of the wrong size", [](CCurve_Edit& e) { e.m_gcCmd[1].gcCmd_Pos[1].Add(1); }, -1, nullptr},
        {"more axes than flags",
         [](CCurve_Edit& e) { e.m_cUser_Param.gbCombVel = I({1}); }, -1, nullptr},
        {"a joint that misses", [](CCurve_Edit& e) { e.m_gcCmd[1].gcCmd_Pos[0][0] = 10.01; }, -1, nullptr},
        {"a relative joint within 1e-6",
         [](CCurve_Edit& e) {
             // The gap is 0.0009 at a magnitude of 1000, a relative 9e-7. The case above misses by
             // 0.01 at 10, a relative 1e-3, and is reported.
             e.m_gcCmd[0].gcCmd_Pos[1][0] = 1000;
             e.m_gcCmd[1].gcCmd_Pos[0][0] = 1000.0009;
         },
         1, nullptr},
        {"axes in another order joined exactly",
         [](CCurve_Edit& e) {
             // Columns are matched by axis id: the start (0,10) over axes {1,0} means axis 0 at 10
             // and axis 1 at 0, exactly where command 0 ends. The end (5,20) likewise means axis 0
             // at 20 and axis 1 at 5, which command 2 continues in the usual order.
             e.m_gcCmd[1].giAxis = I({1, 0});
             e.m_gcCmd[1].gcCmd_Pos[0] = D({0, 10});
             e.m_gcCmd[1].gcCmd_Pos[1] = D({5, 20});
             e.m_gcCmd[2].gcCmd_Pos[0] = D({20, 5});
         },
         1, nullptr},
        {"a conversion with an empty transform sequence",
         [](CCurve_Edit& e) { e.m_gcInv_Conv.Add(EditConv({0, 1, 2}, {5, 6, 7}, false)); }, -1, nullptr},
    };
    for (const Case& c : cases) {
        CCurve_Edit edit;
        ThreeCommands(edit);
        c.setup(edit);
        CCurveEdit_2 p;
        if (c.result < 0) {
            EXPECT_THROW(p.Import(edit), CMy_Assert_Exception) << c.what;
            // Raised by the import itself (or its description builder).
            EXPECT_TRUE(Report().find(u"CCurveEdit_2::Import") != std::u16string::npos ||
                        Report().find(u"FillDescription") != std::u16string::npos)
                << c.what;
        } else {
            EXPECT_EQ(p.Import(edit), c.result) << c.what;
        }
        // Fetched once and kept, because reading the boxes also empties the list; the quiet checks
        // below depend on that as well.
        const auto boxes = Boxes();
        if (c.message)
            EXPECT_EQ(boxes, std::vector<std::u16string>{c.message}) << c.what;
        else
            EXPECT_TRUE(boxes.empty()) << c.what;
    }

    // The missing-speed message is shown even while the planner is quiet;
    // a limit's refusal is then only traced.
    g_bCurveQuiet.store(1);
    CCurve_Edit none;
    ThreeCommands(none);
    none.m_cUser_Param = CCurve_Edit::C_Param();
    CCurveEdit_2 p;
    EXPECT_EQ(p.Import(none), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    CCurve_Edit zero;
    ThreeCommands(zero);
    zero.m_cUser_Param.gfAxis_Vel[0] = 0;
    CCurveEdit_2 q;
    EXPECT_EQ(q.Import(zero), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Traced(u"gfAxis_Vel[0] 值异常 ."));
}

TEST_F(CurveEdit2Import, ChecksWithAConversion) {
    // The direction must be at least 1e-9 long, so 2e-9 passes and 5e-10 does not. The speed-axis
    // count is asserted before the directions, and its case uses a unit direction so that nothing
    // but the count can fail.
    struct Case {
        const char* what;
        std::vector<double> first;  // first row of every command's first point
        int speedAxes;
        bool ok;
    } cases[] = {
        {"a usable direction", {2e-9, 0, 0}, 3, true},
        {"a direction of zero length", {0, 0, 0}, 3, false},
        {"a direction of length 5e-10", {5e-10, 0, 0}, 3, false},
        {"fewer speed axes than physical axes", {1, 0, 0}, 2, false},
    };
    for (const Case& c : cases) {
        CCurve_Edit e;
        if (c.speedAxes == 3)
            SetParam(e, {5, 6, 7});
        else
            SetParam(e, {5, 6});
        // A single command leaves no joint to check, and its second point (1,1,1) is a usable
        // direction, so the first point alone decides the direction cases.
        e.m_gcCmd.Add(EditCmd(0, {0, 1, 2}, {{c.first[0], c.first[1], c.first[2]}, {1, 1, 1}}, {0, 5}));
        e.m_gcInv_Conv.Add(EditConv({0, 1, 2}, {5, 6, 7}));
        CCurveEdit_2 p;
        if (c.ok) {
            EXPECT_EQ(p.Import(e), 1) << c.what;
            // Rebuilt, not added to, by a second import.
            const int nChain = p.m_gcConv[0].m_cConv.m_cCoordConv.Get_Axis_Count();
            EXPECT_EQ(p.Import(e), 1);
            EXPECT_EQ(p.m_gcConv[0].m_cConv.m_cCoordConv.Get_Axis_Count(), nChain);
            // Without this, two empty chains would also compare equal and the rebuild check would
            // prove nothing.
            EXPECT_GT(nChain, 0);
            ASSERT_EQ(p.m_gcConv.GetSize(), 1);
            EXPECT_EQ(Std(p.m_gcConv[0].m_giVirAxis), (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(Std(p.m_gcConv[0].m_giPhyAxis), (std::vector<int>{5, 6, 7}));
        } else {
            EXPECT_THROW(p.Import(e), CMy_Assert_Exception) << c.what;
            EXPECT_NE(Report().find(u"CCurveEdit_2::Import"), std::u16string::npos) << c.what;
        }
    }
    // Fewer than three columns while a conversion exists.
    CCurve_Edit e;
    SetParam(e, {5, 6, 7});
    // Three speed axes satisfy the three physical ones, so the import gets as far as the column
    // check, which two columns fail.
    e.m_gcCmd.Add(EditCmd(0, {0, 1}, {{1, 0}, {1, 1}}, {0, 5}));
    e.m_gcInv_Conv.Add(EditConv({0, 1, 2}, {5, 6, 7}));
    CCurveEdit_2 p;
    EXPECT_THROW(p.Import(e), CMy_Assert_Exception);
}

TEST_F(CurveEdit2Import, TrackLengthTriggersAreRefusedBeforeAnythingChanges) {
    const std::u16string text = u"触发点[3] 的类型 7 ( 轨迹长度触发 ) 不支持第二曲线规划 .";
    CCurve_Edit edit;
    ThreeCommands(edit);
    // Becomes editor index 3 after the triggers 2, 8 and 0. The message counts positions in the
    // editor's list, so the skipped attribute 8 is included and the text names 3.
    edit.m_gcTrig.Add(EditTrig(7, 1));
    CCurveEdit_2 p;
    EXPECT_EQ(p.Import(edit), 0);
    // The trigger scan comes before the command list grows, so a refusal leaves the planner empty
    // and the same import can be repeated below.
    EXPECT_EQ(p.m_gcCmd.GetSize(), 0);
    EXPECT_EQ(p.m_gcTrig.GetSize(), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{text});

    g_bCurveQuiet.store(1);
    EXPECT_EQ(p.Import(edit), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Traced(text));
}
