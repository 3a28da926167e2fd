// Axis alignment: padding with the predecessor's axes, the column order of
// the conversions and the tool-centre-rotation test.
#include "axisplus/curve/curveedit2_testhelper.h"

using namespace curveedit2_test;

namespace {

CCurveEdit_2::C_Conv Conv(CMyArray<int> vir, CMyArray<int> phy) {
    CCurveEdit_2::C_Conv c;
    c.m_giVirAxis = vir;
    c.m_giPhyAxis = phy;
    return c;
}

class CurveEdit2Align : public CurveFixture {};

}  // namespace

TEST_F(CurveEdit2Align, PadCmdAxisAppendsThePredecessorsMissingAxesAtItsLastValues) {
    Cmd prev = MakeCmd(0, I({4, 1, 7, 2}), M({{0, 0, 0, 0}, {40, 10, 70, 20}}), D({0, 1}));
    prev.m_cCmd.m_giCombineVel = I({0, 1, 1, 0});
    Cmd cmd = MakeCmd(0, I({2, 1}), M({{20, 10}, {21, 11}, {22, 12}}), D({0, 1, 2}));
    EXPECT_EQ(CCurveEdit_2::PadCmdAxis(prev, cmd), 1);
    EXPECT_EQ(Std(cmd.m_cCmd.m_giAxis), (std::vector<int>{2, 1, 4, 7}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(cmd.m_cCmd.m_mPos, r), (std::vector<double>{20.0 + r, 10.0 + r, 40, 70}));
    // Each padded column takes the predecessor's flag of its axis (4: 0,
    // 7: 1); speeds are not extended; the imported description is untouched.
    EXPECT_EQ(Std(cmd.m_cCmd.m_giCombineVel), (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(cmd.m_cCmd.m_gfSpeed.GetSize(), 3);
    EXPECT_EQ(cmd.m_cOrg.m_giAxis.GetSize(), 2);
    EXPECT_EQ(cmd.m_cOrg.m_giCombineVel.GetSize(), 2);

    // Nothing to add: unchanged. A one-row command gets one value.
    Cmd same = MakeCmd(0, I({1, 2, 4, 7}), M({{1, 2, 3, 4}}), D({0}));
    CCurveEdit_2::PadCmdAxis(prev, same);
    EXPECT_EQ(Row(same.m_cCmd.m_mPos, 0), (std::vector<double>{1, 2, 3, 4}));
    Cmd one = MakeCmd(0, I({1}), M({{5}}), D({0}));
    CCurveEdit_2::PadCmdAxis(prev, one);
    EXPECT_EQ(Row(one.m_cCmd.m_mPos, 0), (std::vector<double>{5, 40, 70, 20}));

    // Axis ids that do not match the columns are a broken record.
    Cmd broken = MakeCmd(0, I({1, 2}), M({{1}}), D({0}));
    EXPECT_THROW(CCurveEdit_2::PadCmdAxis(prev, broken), CMy_Assert_Exception);
}

TEST_F(CurveEdit2Align, SortAxisPutsColumnsAndArcPlaneInConversionOrder) {
    CMyArray<CCurveEdit_2::C_Conv> convs;
    convs.Add(Conv(I({3, 4, 5}), I({10, 11, 12})));
    Cmd cmd = MakeCmd(2, I({5, 3, 4, 9}), M({{50, 30, 40, 90}, {51, 31, 41, 91}}), D({1, 0}));
    cmd.m_cCmd.m_giArcAxis = I({0, 1});
    cmd.m_cCmd.m_gfCenter = D({0, 0});
    cmd.m_cCmd.m_giCombineVel = I({0, 1, 1, 0});
    EXPECT_EQ(CCurveEdit_2::Sort_Axis(cmd, convs), 1);
    EXPECT_EQ(Std(cmd.m_cCmd.m_giAxis), (std::vector<int>{3, 4, 5, 9}));
    EXPECT_EQ(Row(cmd.m_cCmd.m_mPos, 1), (std::vector<double>{31, 41, 51, 91}));
    // The path-velocity flags move with their columns (axis 5 had 0).
    EXPECT_EQ(Std(cmd.m_cCmd.m_giCombineVel), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(Std(cmd.m_cCmd.m_giArcAxis), (std::vector<int>{2, 0}));

    // Already in order, and no conversions at all: unchanged.
    const Cmd before = cmd;
    CCurveEdit_2::Sort_Axis(cmd, convs);
    EXPECT_TRUE(cmd.m_cCmd.m_mPos == before.m_cCmd.m_mPos);
    CCurveEdit_2::Sort_Axis(cmd, CMyArray<CCurveEdit_2::C_Conv>());
    EXPECT_EQ(Std(cmd.m_cCmd.m_giAxis), Std(before.m_cCmd.m_giAxis));

    // Two chained conversions: the first's physical axis 7 is the second's
    // virtual axis, so a command may address it.
    CMyArray<CCurveEdit_2::C_Conv> chain;
    chain.Add(Conv(I({0, 1}), I({6, 7})));
    chain.Add(Conv(I({7, 2}), I({8})));
    Cmd c2 = MakeCmd(0, I({2, 7, 1, 0}), M({{2, 7, 1, 0}}), D({1}));
    CCurveEdit_2::Sort_Axis(c2, chain);
    EXPECT_EQ(Std(c2.m_cCmd.m_giAxis), (std::vector<int>{0, 1, 7, 2}));
    EXPECT_EQ(Row(c2.m_cCmd.m_mPos, 0), (std::vector<double>{0, 1, 7, 2}));

    // Axis 6 is driven by the first conversion and taken by none: refused.
    Cmd driven = MakeCmd(0, I({0, 1, 7, 2, 6}), M({{0, 1, 7, 2, 6}}), D({1}));
    EXPECT_THROW(CCurveEdit_2::Sort_Axis(driven, chain), CMy_Assert_Exception);
    EXPECT_NE(Report().find(u"command axis 6"), std::u16string::npos);

    // An arc pair of the wrong size is refused.
    Cmd arc = MakeCmd(2, I({3, 4, 5}), M({{0, 0, 0}}), D({1}));
    arc.m_cCmd.m_giArcAxis = I({0});
    EXPECT_THROW(CCurveEdit_2::Sort_Axis(arc, convs), CMy_Assert_Exception);
}

TEST_F(CurveEdit2Align, SortAxisRefusesTargetsThatAreNotARearrangementAndKeepsTheCommand) {
    CMyArray<CCurveEdit_2::C_Conv> convs;
    convs.Add(Conv(I({3, 4, 5}), I({10, 11, 12})));
    // Axis 9 stays at position 0, where axis 3 also goes: without the check
    // column 0 would be overwritten and axis 9's positions lost.
    Cmd cmd = MakeCmd(0, I({9, 3, 4, 5}), M({{90, 30, 40, 50}, {91, 31, 41, 51}}), D({1, 0}));
    const Cmd before = cmd;
    EXPECT_THROW(CCurveEdit_2::Sort_Axis(cmd, convs), CMy_Assert_Exception);
    EXPECT_NE(Report().find(u"axes {9, 3, 4, 5}"), std::u16string::npos);
    EXPECT_EQ(Std(cmd.m_cCmd.m_giAxis), Std(before.m_cCmd.m_giAxis));
    EXPECT_TRUE(cmd.m_cCmd.m_mPos == before.m_cCmd.m_mPos);

    // A command lacking a virtual axis puts a target outside its columns.
    Cmd shortCmd = MakeCmd(0, I({5, 3}), M({{50, 30}}), D({1}));
    EXPECT_THROW(CCurveEdit_2::Sort_Axis(shortCmd, convs), CMy_Assert_Exception);
    EXPECT_EQ(Std(shortCmd.m_cCmd.m_giAxis), (std::vector<int>{5, 3}));
}

TEST_F(CurveEdit2Align, CheckBeRTCPComparesSumsOfSquaresStrictly) {
    struct Case {
        std::vector<double> end;  // start is the origin; columns 0, 1 path, 2 not
        int expected;
    } cases[] = {
        {{0, 0, 1}, 1},              // only the rotation moves
        {{1, 0, 1}, 0},              // the path moves too
        {{0, 0, 0}, 0},              // nothing moves
        {{0, 0, std::sqrt(1e-9)}, 0},  // s2 = 1e-9 is not "moving"
        {{std::sqrt(0.5e-9), std::sqrt(0.5e-9), 1}, 0},  // s1 = 1e-9 is not "staying"
        {{1e-5, 0, 1}, 1},           // s1 = 1e-10 stays
    };
    for (const Case& c : cases) {
        Cmd cmd = MakeCmd(0, I({0, 1, 2}), M({{0, 0, 0}, {c.end[0], c.end[1], c.end[2]}}), D({1, 1}));
        cmd.m_cCmd.m_giCombineVel = I({1, 1, 0});
        EXPECT_EQ(CCurveEdit_2::Check_BeRTCP(cmd), c.expected) << c.end[0] << " " << c.end[1] << " " << c.end[2];
    }
    // One row: nothing moves. No flagged column: 1 exactly when some column moves.
    Cmd one = MakeCmd(0, I({0}), M({{1}}), D({1}));
    one.m_cCmd.m_giCombineVel = I({0});
    EXPECT_EQ(CCurveEdit_2::Check_BeRTCP(one), 0);
    Cmd noPath = MakeCmd(0, I({0}), M({{0}, {1}}), D({1, 1}));
    noPath.m_cCmd.m_giCombineVel = I({0});
    EXPECT_EQ(CCurveEdit_2::Check_BeRTCP(noPath), 1);
    // Fewer flags than columns.
    noPath.m_cCmd.m_giCombineVel = I({});
    EXPECT_THROW(CCurveEdit_2::Check_BeRTCP(noPath), CMy_Assert_Exception);
}
