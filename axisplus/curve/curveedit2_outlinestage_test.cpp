// The joint of consecutive commands and their start lengths.
#include <limits>

#include "axisplus/curve/curveedit2_testhelper.h"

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
