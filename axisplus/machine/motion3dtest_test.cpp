// The first 3-D jog window: button and wheel jogs through a recording jog
// callback, the keyboard grid, the refresh and the side view.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/motion3dtest.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using J = C_CoordConv_Extend::tJogParam;
using L = std::vector<std::string>;

// Reduces a jog record to its start length, total length and number of outline entries, so that
// two records compare as plain text. Records that differ only in the contents of the outline give
// the same text. Rec(J()) is the text of an empty record.
std::string Rec(const J& j) {
    return std::to_string(j.fLen_Start) + "/" + std::to_string(j.fLen_Total) + "/" +
           std::to_string(j.gcOutLineData.GetSize());
}

// Writes each callback call as text into one list, so a test checks the calls, their arguments and
// their order in a single comparison. Actions appear as numbers: in the tests below 0 and 1 are a
// continuous jog in plus and minus direction, 2 and 3 a step in plus and minus direction, and 4 is
// the stop.
struct Recorder : CCoordConv_JogDlg_CallBack {
    L calls;
    int posResult = 1;
    int Axis_Jog(int a, tJogAction act, int v) override {
        calls.push_back("Axis_Jog(" + std::to_string(a) + "," + std::to_string(int(act)) + "," + std::to_string(v) +
                        ")");
        return 1;
    }
    int Get_Axis_Pos(int a, double& p, double& c) override {
        calls.push_back("Get_Axis_Pos(" + std::to_string(a) + ")");
        // Only axis 1 can fail, and its call is already logged by then while p and c stay
        // unwritten. Axis 0 has therefore delivered its value before the failure.
        if (posResult != 1 && a == 1) return posResult;
        // Gives 10, 20 and 30 for axes 0, 1 and 2, so a mixed-up axis shows in the converted
        // point.
        p = 10.0 * (a + 1);
        c = 10.0 * (a + 1);
        return 1;
    }
    int GEN_JOG(J& j) override {
        calls.push_back("GEN_JOG(" + Rec(j) + ")");
        return 1;
    }
    int Vir_Axis_Jog(J& j, tJogAction act, int v) override {
        calls.push_back("Vir_Axis_Jog(" + Rec(j) + "," + std::to_string(int(act)) + "," + std::to_string(v) + ")");
        return 1;
    }
};

// Three translation axes X, Y, Z carrying one tool point.
C_CoordConv_Extend Xyz() {
    C_CoordConv_Extend c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    // The target hangs on axis index 2, the last of the chain, so all three axes move it:
    // positions 10, 20, 30 take (1, 2, 3) to (11, 22, 33).
    c.AddOrgTargetPoint(2, CMyPoint<3>(1, 2, 3));
    for (int i = 0; i < 3; ++i) c.m_gfScaleK.Add(1.0);
    return c;
}

class Motion3D : public ::testing::Test {
protected:
    // The handlers are called directly without opening the window, so the chain, the callback and
    // one position per axis have to be put in place by hand.
    void SetUp() override {
        w.m_cConv = Xyz();
        w.m_pCallBack = &cb;
        for (int i = 0; i < 3; ++i) {
            w.m_gfAxisPos.Add(0.0);
            w.m_gfConvPos.Add(0.0);
        }
    }
    void Down(int id, unsigned flags = 0) { w.OnLButtonDown(id, POINT{}, SIZE{}, flags, nullptr); }
    void Up(int id) { w.OnLButtonUp(id, POINT{}, SIZE{}, 0, nullptr); }
    // The key is pressed and not released, so it still counts as held when the wheel turns.
    void Wheel(int key, int delta, int flags = 0) {
        w.OnKeyDown(0, unsigned(key), 0, nullptr);
        w.OnMouseWheel(0, POINT{}, SIZE{}, flags, delta, nullptr);
    }
    // The world records the window must hand on, from the same positions.
    std::string World(int k) {
        CMyArray<double> ones, zeros;
        for (int i = 0; i < 3; ++i) {
            ones.Add(1.0);
            zeros.Add(0.0);
        }
        // Built from the window's own chain, controller and current positions, so the expected
        // text has to be taken before a test changes any of them. Index k is 0, 1, 2 for world X,
        // Y, Z.
        return Rec(w.m_cConv.GenJogOutline(w.m_cController, w.m_gfAxisPos, ones, zeros, CMyVector<3>(1000, 0, 0),
                                           CMyVector<3>(0, 1000, 0), CMyPoint<3>(0, 0, 1000))[k]);
    }
    Recorder cb;
    CMotion3DTest w;
};

// Axis buttons count in pairs from 62, minus before plus: 65 - 62 = 3 gives axis 1 plus, and 66 -
// 62 = 4 gives axis 2 minus. A flag of 0x0008 or 0x0002 turns the last argument into 1. The
// release sends action 4 for the same axis.
TEST_F(Motion3D, AxisButtonsJogAndStopTheirAxis) {
    Down(65);
    Up(65);
    Down(68, 0x0008);  // "-" of axis 3 does not exist in a 3-axis chain
    Up(68);
    Down(66, 0x0002);  // "-" of axis 2, right button: fast
    Up(66);
    // Windows reports the second of two quick presses as a double-click instead of a button-down,
    // so it has to start the jog as well.
    w.OnLButtonDblClk(63, POINT{}, SIZE{}, 0, nullptr);
    EXPECT_EQ(cb.calls, (L{"Axis_Jog(1,0,0)", "Axis_Jog(1,4,0)", "Axis_Jog(2,1,1)", "Axis_Jog(2,4,0)",
                          "Axis_Jog(0,0,0)"}));
    cb.calls.clear();
    Down(65, 0x0008);
    EXPECT_EQ(cb.calls, L{"Axis_Jog(1,0,1)"});
}

TEST_F(Motion3D, WorldButtonsJogAlongTheirRecord) {
    const std::string x = World(0), z = World(2);
    // If these records were empty, the comparisons below could not tell a translation from a
    // rotation, whose record is empty.
    ASSERT_NE(x, Rec(J()));
    ASSERT_NE(z, Rec(J()));
    const std::string empty = Rec(J());
    Down(26);
    Up(26);
    Down(34, 0x0008);  // "世界平移 Z-", fast
    // A press sends GEN_JOG before Vir_Axis_Jog with the same record, while the release sends only
    // the stop with an empty record. Identifiers 26 to 31 are the plus side and 32 to 37 the minus
    // side, so 34 is the third minus button, Z.
    EXPECT_EQ(cb.calls, (L{"GEN_JOG(" + x + ")", "Vir_Axis_Jog(" + x + ",0,0)", "Vir_Axis_Jog(" + empty + ",4,0)",
                          "GEN_JOG(" + z + ")", "Vir_Axis_Jog(" + z + ",1,1)"}));
    cb.calls.clear();
    // Rotations (empty records), tool-frame identifiers and identifiers
    // below 14 send nothing on press; 14 sends no stop on release.
    for (int id : {29, 30, 31, 35, 36, 37, 38, 44, 50, 61, 13, 0, -5}) Down(id);
    Up(14);
    Up(13);
    EXPECT_EQ(cb.calls, L{});
    Down(14);  // world step X+
    EXPECT_EQ(cb.calls, (L{"GEN_JOG(" + x + ")", "Vir_Axis_Jog(" + x + ",2,0)"}));
}

TEST_F(Motion3D, NullCallbackMovesAndReadsNothing) {
    w.m_pCallBack = nullptr;
    Down(65);
    Up(65);
    Down(26);
    Up(26);
    Wheel('1', 120);
    Wheel('Q', 120);
    w.JogStep2(1, 0, 0, 0, 0);
    w.OnPrivateTimer(7, nullptr);
    // The target starts as NaN, so this shows that the timer neither read positions nor converted
    // them.
    EXPECT_TRUE(std::isnan(w.m_cCurTarget.cPoint.m_Val[0]));
    EXPECT_EQ(cb.calls, L{});
}

// Digit keys choose an axis, '1' being axis 0, and Q, W, E choose world X, Y, Z. Only the sign of
// the wheel delta counts: 360, three notches of 120, still gives one step with action 2, and -240
// gives one with action 3.
TEST_F(Motion3D, WheelStepsByTheHeldKey) {
    const std::string y = World(1), z = World(2);
    Wheel('3', 120);
    Wheel('1', -240, 0x0008);
    Wheel('W', 360);
    Wheel('E', -120);
    EXPECT_EQ(cb.calls, (L{"Axis_Jog(2,2,0)", "Axis_Jog(0,3,1)", "GEN_JOG(" + y + ")", "Vir_Axis_Jog(" + y + ",2,0)",
                          "GEN_JOG(" + z + ")", "Vir_Axis_Jog(" + z + ",3,0)"}));
    cb.calls.clear();
    // A: tool frame; X: row 3; 5: no such axis; R: empty rotation record;
    // U: no record; a punctuation key code; no key held.
    for (int key : {int('A'), int('X'), int('5'), int('R'), int('U'), 0xBD}) Wheel(key, 120);
    w.OnKeyUp(0, 'Q', 0, nullptr);
    w.OnMouseWheel(0, POINT{}, SIZE{}, 0, 120, nullptr);
    EXPECT_EQ(cb.calls, L{});
}

// Columns count from 1 and rows from 0 at the digit row: 'M' is the seventh key of the bottom row,
// hence column 7, row 3.
TEST(Motion3DKeys, GridMapping) {
    struct Case {
        char key;
        int col, row;
    };
    for (const Case& c : {Case{'A', 1, 2}, Case{'=', 12, 0}, Case{'M', 7, 3}, Case{';', 10, 2}, Case{'Q', 1, 1},
                          Case{'0', 10, 0}, Case{'/', 10, 3}, Case{']', 12, 1}, Case{'\'', 11, 2}, Case{'1', 1, 0}}) {
        // -7 lies outside the grid, so it shows whether the outputs were written on success and
        // left alone on refusal.
        int col = -7, row = -7;
        EXPECT_EQ(CMotion3DTest::Key2Coord(c.key, col, row), 1) << c.key;
        EXPECT_EQ(col, c.col) << c.key;
        EXPECT_EQ(row, c.row) << c.key;
        col = row = -7;
        EXPECT_EQ(CMotion3DTest::GetKeyCoord(c.key, col, row), 1) << c.key;
        EXPECT_EQ(col, c.col) << c.key;
    }
    // Letters are accepted in upper case only. char(0xBD) also covers a negative value where char
    // is signed.
    for (char k : {'a', 'q', '#', '(', ' ', '\0', char(0xBD)}) {
        int col = -7, row = -7;
        EXPECT_EQ(CMotion3DTest::Key2Coord(k, col, row), 0) << int(k);
        EXPECT_EQ(col, -7);
        EXPECT_EQ(row, -7);
    }
}

TEST_F(Motion3D, RefreshReadsUntilTheFirstFailureAndConverts) {
    cb.posResult = 0;
    w.OnPrivateTimer(7, nullptr);
    // Axis 2 is not asked once axis 1 has failed. Axis 0 keeps its new 10, axis 1 its old 0, and
    // the conversion still runs: 1 + 10 = 11 for X, while Z stays 3.
    EXPECT_EQ(cb.calls, (L{"Get_Axis_Pos(0)", "Get_Axis_Pos(1)"}));
    EXPECT_EQ(w.m_gfAxisPos[0], 10.0);
    EXPECT_EQ(w.m_gfAxisPos[1], 0.0);
    EXPECT_EQ(w.m_cCurTarget.cPoint.m_Val[0], 11.0);  // converted with the values at hand
    EXPECT_EQ(w.m_cCurTarget.cPoint.m_Val[2], 3.0);
    cb.posResult = 1;
    w.OnPrivateTimer(7, nullptr);
    EXPECT_EQ(w.m_cCurTarget.cPoint.m_Val[1], 22.0);
    EXPECT_EQ(w.m_cCurTarget.cPoint.m_Val[2], 33.0);
    EXPECT_THROW(w.OnPrivateTimer(0, nullptr), CMy_Assert_Exception);
    // Without targets the world rows keep their value.
    w.m_cConv.m_gcOrgTarget.SetArraySize(0);
    // Clears the result of the previous tick, which would otherwise hide whether this one wrote
    // anything.
    w.m_cCurTarget = C_CoordConv_Extend::tConv();
    w.OnPrivateTimer(7, nullptr);
    EXPECT_TRUE(std::isnan(w.m_cCurTarget.cPoint.m_Val[0]));
    CString s;
    EXPECT_THROW(w.UpdateDynamicDispStr(0, s, nullptr), std::logic_error);
}

TEST(Motion3DDraw, SideViewOfTheChain) {
    // A translation along X, then a rotation about Y through (100, 0, 50).
    C_CoordConv_Extend c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddRotateAxis(CMyVector<3>(0, 1, 0), CMyPoint<3>(100, 0, 50));
    c.AddOrgTargetPoint(1, CMyPoint<3>(150, 0, 50));
    c.m_gfScaleK.Add(1.0);
    c.m_gfScaleK.Add(1.0);
    CMyArray<double> v;
    v.Add(20.0);
    v.Add(0.0);
    CDrawBoardDc dc(200, 100);
    ASSERT_EQ(CMotion3DTest::Draw(c, v, dc), 1);
    auto px = [&](int x, int y) {
        // The odd start value keeps a failed read from passing as black, and the mask drops the
        // top byte, which is not part of the colour.
        ULONG col = 0x12345678;
        EXPECT_EQ(dc.GetPixel(x, y, col), 1);
        return col & 0xFFFFFF;
    };
    // O = (100, 80); axis 0 at x = 20 -> S0 = (108, 80); axis 1 at
    // (120, 0, 50) -> S1 = (148, 60).
    EXPECT_EQ(px(5, 5), 0xFFFFFFu);
    // The scale is 0.4 pixels per unit: 20 units give 8 pixels, and the height of 50 gives 20.
    // Both black probes are midpoints, (104, 80) between (100, 80) and (108, 80), and (128, 70)
    // between (108, 80) and (148, 60).
    EXPECT_EQ(px(104, 80), 0u);            // black line O -> S0
    EXPECT_EQ(px(128, 70), 0u);            // black line S0 -> S1
    EXPECT_EQ(px(108 + 25, 80), 0x0000FFu);  // axis 0 X arm
    EXPECT_EQ(px(108, 80 - 25), 0xFF0000u);  // axis 0 Z arm (up)
    EXPECT_EQ(px(148 + 25, 60), 0x0000FFu);
    EXPECT_EQ(px(148, 60 - 25), 0xFF0000u);
    // Three positions for a chain of two axes must be refused.
    v.Add(1.0);
    EXPECT_THROW(CMotion3DTest::Draw(c, v, dc), CMy_Assert_Exception);
}

TEST(Motion3DWindow, RowsAndButtonsOfTheLayout) {
    mltest::Env env;
    UiUseTestClock(true);  // no refresh tick during the test
    C_CoordConv_Extend c = Xyz();
    c.m_gcConv[1].nType = C_CoordConv_Extend::kTargetPointWithCoord;  // gets no row
    CMyArray<CString> names;
    for (const char16_t* n : {u"X", u"Y", u"Z"}) names.Add(CString(n));
    Recorder cb;
    CMotion3DTest w;
    // DoDlg returns only after the window has closed, so it runs on its own thread while the test
    // inspects the layout.
    auto run = std::async(std::launch::async, [&] { return w.DoDlg(c, names, &cb); });
    mltest::OpenDlg o = mltest::WaitDlg(u"插补点动");
    ASSERT_NE(o.dlg, nullptr);
    const auto& cols = o.dlg->GetRows();
    ASSERT_EQ(cols.GetSize(), 9);
    auto ids = [&](int col) {
        std::vector<int> r;
        for (int i = 0; i < cols[col].GetSize(); ++i) r.push_back(cols[col][i]->m_nUserID);
        return r;
    };
    EXPECT_EQ(cols[1].GetSize(), 2);
    EXPECT_EQ(CString(cols[1][1]->m_strName).ToUtf8(), "Z 位置");
    // Button identifiers follow the index in the chain, not the visible row: with axis 1 left out,
    // Z keeps 67 and 66 instead of moving up to 65 and 64.
    EXPECT_EQ(ids(2), (std::vector<int>{63, 67}));
    EXPECT_EQ(ids(3), (std::vector<int>{62, 66}));
    EXPECT_EQ(cols[4].GetSize(), 6);
    EXPECT_EQ(ids(5), (std::vector<int>{26, 27, 28, 29, 30, 31}));
    EXPECT_EQ(ids(6), (std::vector<int>{32, 33, 34, 35, 36, 37}));
    EXPECT_EQ(CString(cols[5][3]->m_strName).ToUtf8(), "世界旋转 A+");
    EXPECT_EQ(CString(cols[8][5]->m_strName).ToUtf8(), "刀具旋转 C-");
    EXPECT_EQ(w.m_gfConvPos.GetSize(), 3);
    // The window has to close before the result is awaited, or the wait would not end. The dialog
    // thread uses c, names, cb and w by reference, so it must finish before they go out of scope.
    o.Cancel();
    mltest::Result(run);
    UiUseTestClock(false);
}

}  // namespace
