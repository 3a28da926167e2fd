// The joint of consecutive commands and their start lengths.
#include <limits>

#include "axisplus/curve/curveedit2_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"

using namespace curveedit2_test;

namespace {

class CurveEdit2OutlineStage : public CurveFixture {};

// An outlined command: axes, outline rows and its line length.
Cmd Outlined(CMyArray<int> axes, CMyMatx outline, double len) {
    Cmd c = MakeCmd(0, axes, outline, D({}));
    c.m_mOutline = outline;
    c.m_fLineLen = len;
    return c;
}

}  // namespace

TEST_F(CurveEdit2OutlineStage, StartLengthsAddUpAlongTheCurve) {
    Cmd a = Outlined(I({0, 1}), M({{0, 0}, {2.5, 0}}), 2.5);
    Cmd b = Outlined(I({0, 1}), M({{2.5, 0}, {2.5, 4}}), 4);
    Cmd c = Outlined(I({0, 1}), M({{2.5, 4}, {3, 4}}), 0.5);
    EXPECT_EQ(CCurveEdit_2::Connect_LineLen(nullptr, a), 1);
    EXPECT_EQ(a.m_fStartLen, 0.0);
    EXPECT_EQ(CCurveEdit_2::Connect_LineLen(&a, b), 1);
    EXPECT_EQ(CCurveEdit_2::Connect_LineLen(&b, c), 1);
    EXPECT_EQ(c.m_fStartLen, 6.5);

    // Same axes in another column order, plus an axis of its own: joined
    // by axis id.
    Cmd swapped = Outlined(I({1, 0, 5}), M({{4, 3, 9}, {5, 3, 9}}), 1);
    EXPECT_EQ(CCurveEdit_2::Connect_LineLen(&c, swapped), 1);
    EXPECT_EQ(swapped.m_fStartLen, 7.0);
}

TEST_F(CurveEdit2OutlineStage, JointsThatDoNotMeetAndBrokenLengthsAreReports) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double prevEnd, start, len, prevStart;
        bool joins;
    };
    const Case cases[] = {
        {"3e-6 apart below 1", 0.5, 0.500003, 1, 0, false},
        {"9e-7 apart below 1", 0.5, 0.5000009, 1, 0, true},
        {"5e-4 apart at 1000 (relative)", 1000, 1000.0005, 1, 0, true},
        {"5e-3 apart at 1000", 1000, 1000.005, 1, 0, false},
        {"NaN line length", 1, 1, kNaN, 0, false},
        {"negative line length", 1, 1, -1, 0, false},
        {"NaN start of the predecessor", 1, 1, 1, kNaN, false},
    };
    for (const Case& k : cases) {
        Cmd prev = Outlined(I({0}), M({{0}, {k.prevEnd}}), 1);
        prev.m_fStartLen = k.prevStart;
        Cmd cmd = Outlined(I({0}), M({{k.start}, {k.start + 1}}), k.len);
        if (k.joins) {
            EXPECT_EQ(CCurveEdit_2::Connect_LineLen(&prev, cmd), 1) << k.what;
            EXPECT_EQ(cmd.m_fStartLen, k.prevStart + 1) << k.what;
        } else {
            EXPECT_THROW(CCurveEdit_2::Connect_LineLen(&prev, cmd), CMy_Assert_Exception) << k.what;
        }
    }
    // A command lacking an axis of its predecessor is a broken precondition.
    Cmd prev = Outlined(I({0, 1}), M({{0, 0}, {1, 1}}), 1);
    prev.m_fStartLen = 0;
    Cmd lacking = Outlined(I({0}), M({{1}, {2}}), 1);
    EXPECT_THROW(CCurveEdit_2::Connect_LineLen(&prev, lacking), CMy_Assert_Exception);
}

namespace {

// Free-curve points 0 .. nPoints-1 (two rows each) closed by a line, all
// pre-treated.
CCurveEdit_2 PointRun(int nPoints) {
    CCurveEdit_2 p;
    for (int i = 0; i <= nPoints; ++i) {
        Cmd c = MakeCmd(i < nPoints ? 4 : 0, I({0}), M({{double(i)}, {i + 1.0}}), D({5, 5}));
        c.m_nState = CCurveEdit_2::STATE_PRETREAT;
        p.m_gcCmd.Add(c);
    }
    return p;
}

}  // namespace

TEST_F(CurveEdit2OutlineStage, SectionBoundsOfFreeCurvePointRuns) {
    CCurveEdit_2 p = PointRun(50);
    CCurveEdit_2::tFreeCurve_ConnectVar var;
    // Until the closing line is pre-treated, the run cannot be computed.
    for (int nLast = 0; nLast < 50; ++nLast) EXPECT_EQ(p.FastCheckIndex_CalOutline_FreeCurvePoint(nLast, 0, var), 0);
    ASSERT_EQ(p.FastCheckIndex_CalOutline_FreeCurvePoint(50, 0, var), 1);
    EXPECT_EQ(var.m_nFirstCmd, 0) << "no look-back at the start";
    EXPECT_EQ(var.m_nLastCalCmd, 50) << "a look-ahead of one joins the section";
    EXPECT_EQ(var.m_nLastCmd, 50);
    EXPECT_EQ(var.m_nPointCount, 52);
    EXPECT_EQ(p.FastCheckIndex_CalOutline_FreeCurvePoint(3, 4, var), 0) << "nLast before nIndex";

    // In the middle: six commands back, and past the section limit six ahead.
    CCurveEdit_2 q = PointRun(80);
    ASSERT_EQ(q.FastCheckIndex_CalOutline_FreeCurvePoint(80, 10, var), 1);
    EXPECT_EQ(var.m_nFirstCmd, 4);
    EXPECT_EQ(var.m_nLastCalCmd, 59);
    EXPECT_EQ(var.m_nLastCmd, 65);
    EXPECT_EQ(var.m_nPointCount, 1 + 62);
    // Context that is not pre-treated yet holds the section back.
    q.m_gcCmd[7].m_nState = CCurveEdit_2::STATE_NONE;
    EXPECT_EQ(q.FastCheckIndex_CalOutline_FreeCurvePoint(80, 10, var), 0);

    // A single command counts its own rows.
    ASSERT_EQ(q.FastCheckIndex_CalOutline_FreeCurvePoint(80, 80, var), 1);
    EXPECT_EQ(var.m_nPointCount, 2);
    // A run must be closed by a line.
    CCurveEdit_2 r = PointRun(3);
    r.m_gcCmd[3].m_cCmd.m_nAttr = 1;
    EXPECT_THROW(r.FastCheckIndex_CalOutline_FreeCurvePoint(3, 0, var), CMy_Assert_Exception);
}

TEST_F(CurveEdit2OutlineStage, SingleCommandsAreOutlinedAndArcsBecomePointsFirst) {
    Cmd line = MakeCmd(0, I({0, 1}), M({{0, 0}, {3, 4}}), D({5, 5}));
    ASSERT_EQ(CCurveEdit_2::Cal_Outline_SinglePoint(line), 1);
    EXPECT_EQ(line.m_mOutline.GetRowCount(), 12);
    EXPECT_EQ(Std(line.m_giPointOffset), (std::vector<int>{0, 11}));

    Cmd collinear = MakeCmd(3, I({0, 1}), M({{0, 0}, {10, 10}}), D({7, 3}));
    collinear.m_cCmd.m_giArcAxis = I({0, 1});
    collinear.m_cCmd.m_gfCenter = D({5, 5});
    EXPECT_EQ(CCurveEdit_2::Cal_Outline_SinglePoint(collinear), 0);
    EXPECT_EQ(Boxes().size(), 1u);

    Cmd point = MakeCmd(4, I({0}), M({{0}, {1}}), D({5, 5}));
    EXPECT_THROW(CCurveEdit_2::Cal_Outline_SinglePoint(point), CMy_Assert_Exception);
}

namespace {

// Outlining a run needs position queries: connected to the in-process
// machine on loopback.
class CurveEdit2OutlineRuns : public zrplus::InProcessMachine {};

// Free-curve points on a wavy path in two columns, closed by a line.
CCurveEdit_2 WavyRun(int nPoints) {
    CCurveEdit_2 p;
    auto at = [](int i) { return std::vector<double>{double(i), (i % 3) * 0.5}; };
    for (int i = 0; i <= nPoints; ++i) {
        const auto a = at(i), b = at(i + 1);
        Cmd c = MakeCmd(i < nPoints ? 4 : 0, I({0, 1}), M({{a[0], a[1]}, {b[0], b[1]}}), D({5, 5}));
        c.m_nState = CCurveEdit_2::STATE_PRETREAT;
        p.m_gcCmd.Add(c);
    }
    return p;
}

void ExpectPiecesMeet(const CCurveEdit_2& p, int from, int to) {
    for (int k = from; k <= to; ++k) {
        const Cmd& c = p.m_gcCmd[k];
        ASSERT_EQ(c.m_nState, CCurveEdit_2::STATE_OUTLINE) << k;
        EXPECT_EQ(c.m_gfLineTime[0], 0.0) << k;
        EXPECT_EQ(c.m_mOutline.GetRowCount(), c.m_gfLineTime.GetSize()) << k;
        EXPECT_EQ(c.m_giPointOffset.GetEndData() + 1, c.m_mOutline.GetRowCount()) << k;
        if (k > from) {
            const Cmd& b = p.m_gcCmd[k - 1];
            for (int col = 0; col < 2; ++col)
                EXPECT_NEAR(b.m_mOutline(b.m_mOutline.GetRowCount() - 1, col), c.m_mOutline(0, col), 1e-9) << k;
        }
    }
}

}  // namespace

TEST_F(CurveEdit2OutlineRuns, ARunIsFittedOnceAndCutIntoOnePiecePerCommand) {
    CCurveEdit_2 p = WavyRun(3);
    int nNext = 0;
    ASSERT_EQ(p.CalOutline(p.m_gcCmd, 3, nNext), 1);
    EXPECT_EQ(nNext, 4);
    ExpectPiecesMeet(p, 0, 3);
    // The pieces add up to the joined curve's length.
    Cmd joined = MakeCmd(1, I({0, 1}), M({{0, 0}, {1, 0.5}, {2, 1}, {3, 0}, {4, 0.5}}), D({5, 5, 5, 5, 5}));
    joined.m_mOutline = joined.m_cCmd.m_mPos;
    joined.m_giPointOffset = I({0, 1, 2, 3, 4});
    CCurveEdit_2::Cal_Outline_FreeCurve(joined);
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += p.m_gcCmd[k].m_fLineLen;
    EXPECT_NEAR(sum, joined.m_fLineLen, 1e-9);
}

TEST_F(CurveEdit2OutlineRuns, ProgressiveCallsWaitForTheClosingLineAndSectionsMeet) {
    CCurveEdit_2 p = WavyRun(50);
    int nNext = 0;
    for (int nLast = 0; nLast < 50; ++nLast) {
        ASSERT_EQ(p.CalOutline(p.m_gcCmd, nLast, nNext), 1);
        EXPECT_EQ(nNext, 0) << nLast;
    }
    EXPECT_EQ(p.m_gcCmd[0].m_nState, CCurveEdit_2::STATE_PRETREAT);
    ASSERT_EQ(p.CalOutline(p.m_gcCmd, 50, nNext), 1);
    EXPECT_EQ(nNext, 51);
    ExpectPiecesMeet(p, 0, 50);

    // Two sections with look-ahead context meet at their joint.
    CCurveEdit_2 q = WavyRun(80);
    nNext = 0;
    ASSERT_EQ(q.CalOutline(q.m_gcCmd, 80, nNext), 1);
    EXPECT_EQ(nNext, 81);
    ExpectPiecesMeet(q, 0, 80);
}

TEST_F(CurveEdit2OutlineStage, StrictStateWantsALoneCommandInStateOne) {
    CCurveEdit_2 p = PointRun(0);
    p.m_gcCmd[0].m_nState = CCurveEdit_2::STATE_OUTLINE;
    int nNext = 0;
    CurveEdit_Option.m_bStrictState = 1;
    EXPECT_THROW(p.CalOutline(p.m_gcCmd, 0, nNext), CMy_Assert_Exception);
    CurveEdit_Option.m_bStrictState = 0;
    EXPECT_EQ(p.CalOutline(p.m_gcCmd, 0, nNext), 1) << "already outlined: skipped";
    EXPECT_EQ(nNext, 1);
}

// A run point that stays put on the path while another column moves: the
// joined fit drops it from every column, and its end offset names the kept
// sample.
TEST_F(CurveEdit2OutlineRuns, APointThatStaysOnThePathIsDroppedFromTheJoinedCurve) {
    CCurveEdit_2 p;
    const double rows[][3] = {{0, 0, 0}, {1, 0.5, 0}, {1, 0.5, 1}, {2, 0, 1}, {3, 0.5, 1}};
    for (int i = 0; i < 4; ++i) {
        const double* a = rows[i];
        const double* b = rows[i + 1];
        Cmd c = MakeCmd(i < 3 ? 4 : 0, I({0, 1, 2}), M({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}}), D({5, 5}));
        c.m_cCmd.m_giCombineVel = I({1, 1, 0});
        c.m_nState = CCurveEdit_2::STATE_PRETREAT;
        p.m_gcCmd.Add(c);
    }
    int nNext = 0;
    ASSERT_EQ(p.CalOutline(p.m_gcCmd, 3, nNext), 1);
    EXPECT_EQ(nNext, 4);
    // Command 1 only turns column 2: its end point is dropped and names the
    // kept sample of its start.
    const Cmd& still = p.m_gcCmd[1];
    EXPECT_EQ(Std(still.m_giPointOffset), (std::vector<int>{0, 0}));
    EXPECT_EQ(still.m_mOutline.GetRowCount(), 1);
    EXPECT_EQ(still.m_fLineLen, 0.0);
    EXPECT_EQ(Std(p.m_gcCmd[2].m_giPointOffset), (std::vector<int>{0, 11}));
    for (int k = 0; k < 4; ++k) {
        const Cmd& c = p.m_gcCmd[k];
        EXPECT_EQ(c.m_mOutline.GetRowCount(), c.m_gfLineTime.GetSize()) << k;
        EXPECT_EQ(c.m_giPointOffset.GetEndData() + 1, c.m_mOutline.GetRowCount()) << k;
    }
}
