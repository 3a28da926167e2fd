// The math pack's named plot windows, headless: windows per name, the curves
// they show, the checks before any window, and the windows' end with the pack.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/report_testhelper.h"
#include "planning/outline/outline.h"
#include "basekit/dialogs/inmodeldialogcreatethread.h"
#include "basekit/plot/zritemscatter.h"
#include "basekit/plot/zrplot.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uitest_sanitizers.h"

namespace {

constexpr int kBound = 5000;

DWORD SharedTid() {
    int id = 0;
    CMyDlgBase::m_cInModelDlgThread().GetCurrentRunThreadID(id);
    return DWORD(id);
}

// Counts the top-level windows whose title begins with "pw "; rfind with position 0 can match at
// the start alone. Test window names need that prefix, and the window of the null name is not
// counted.
size_t WindowCount() {
    size_t n = 0;
    for (HWND h : UiGetTopLevelWindows()) {
        UiWindowState s;
        if (UiGetWindowState(h, s) && s.text.rfind(u"pw ", 0) == 0) ++n;
    }
    return n;
}

// Copies one curve's keys while the plot is locked, since the window's own thread may be using the
// same arrays. The caller can then compare the copy without the lock. The curve number is not
// checked here, so assert CurveCount first.
std::vector<double> Keys(CZRPlot* p, int curve) {
    p->WrapLock();
    std::vector<double> v(p->KeyDatas()[curve].GetData(), p->KeyDatas()[curve].GetData() + p->KeyDatas()[curve].GetSize());
    p->WrapUnlock();
    return v;
}

std::vector<double> ValuesOf(CZRPlot* p, int curve) {
    p->WrapLock();
    const CMyArray<double>& a = p->ValueDatas()[curve];
    std::vector<double> v(a.GetData(), a.GetData() + a.GetSize());
    p->WrapUnlock();
    return v;
}

int CurveCount(CZRPlot* p) {
    p->WrapLock();
    const int n = p->KeyDatas().GetSize();
    p->WrapUnlock();
    return n;
}

// Holds the pack in a unique_ptr so that a test can end it early and look at what is left. The
// names are writable arrays because the display methods take a non-const WCHAR pointer.
struct PlotWindowsTest : testing::Test {
    std::unique_ptr<CVovoziVuzodovMathPack> mp = std::make_unique<CVovoziVuzodovMathPack>();
    WCHAR name1[8] = u"pw one";
    WCHAR name2[8] = u"pw two";
    OutLineParameterStruct& Slot(int i) { return *mp->GetOutLineSlotDataPointer(i); }
    // A D-dimensional outline of S sections over line time 0 … S.
    void FillOutLine(int i, int dims, int sections) {
        // Builds the layout CheckedOutLineDims expects: 2 dimensions make 13 rows, one column per
        // section.
        const int rows = 1 + 6 * dims;
        std::vector<double> par(size_t(rows) * sections, 0.0);
        for (int s = 0; s < sections; ++s) {
            double* c = &par[size_t(s) * rows];
            // The first value of a column is the section's end time, so three sections end at 1, 2
            // and 3.
            c[0] = s + 1;
            // The coefficients differ by dimension and section, so mixed-up rows would show: d =
            // 1, k = 2, s = 1 gives 0.1 * 2 * 3 + 1 = 1.6.
            for (int d = 0; d < dims; ++d)
                for (int k = 0; k < 6; ++k) c[1 + 6 * d + k] = 0.1 * (d + 1) * (k + 1) + s;
        }
        StoreSlotArray(Slot(i).m_OutLinePar, par.data(), rows, sections);
        Slot(i).m_bOutLineParameterAvalidate = 1;
    }
    // The pack goes first, then the shared window thread gets time to finish its work, so that one
    // test's windows do not reach into the next. A pack already reset by the test makes the first
    // step a no-op.
    void TearDown() override {
        mp.reset();
        UiWaitForThreadIdle(SharedTid(), kBound);
    }
};

}  // namespace

TEST_F(PlotWindowsTest, PointsReplaceOrAddPerNamedWindow) {
    std::vector<double> pts = {0, 1, 10, 11, 20, 21};  // 2 x 3, point after point
    mp->SetPositionPoints(0, pts.data(), 2, 3);
    mp->DispPositionPointXY(0, 0, 1, name1, 0, 0);
    // The axes are swapped and bAddOn is 0, so this curve must replace the first: the keys become
    // 1, 11, 21 and the curve count stays 1.
    mp->DispPositionPointXY(0, 1, 0, name1, 0, 0);
    ASSERT_EQ(mp->GetPlotWindowCount(), 1);
    CZRPlot* p = mp->GetPlotWindow(name1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(CurveCount(p), 1);
    EXPECT_EQ(Keys(p, 0), (std::vector<double>{1, 11, 21}));
    EXPECT_EQ(ValuesOf(p, 0), (std::vector<double>{0, 10, 20}));
    mp->DispPositionPointXY(0, 0, 1, name1, 1, 0);
    EXPECT_EQ(CurveCount(p), 2);
    mp->DispPositionPointXY(0, 0, 1, name2, 0, 0);
    EXPECT_EQ(mp->GetPlotWindowCount(), 2);
    // Counted before the null name opens its window, whose title lacks the prefix.
    EXPECT_EQ(WindowCount(), 2u);

    // The null name and the empty name are one window.
    mp->DispPositionPointXY(0, 0, 1, nullptr, 0, 0);
    WCHAR empty[1] = u"";
    mp->DispPositionPointXY(0, 0, 1, empty, 1, 0);
    EXPECT_EQ(mp->GetPlotWindowCount(), 3);
    EXPECT_EQ(CurveCount(mp->GetPlotWindow(nullptr)), 2);

    UiWindowState s;
    ASSERT_TRUE(UiGetWindowState(p->GetSafeHwnd(), s));
    EXPECT_EQ(s.text, u"pw one");
    EXPECT_EQ(s.client.Width(), 500);
    EXPECT_EQ(s.client.Height(), 400);
    int sw = 0, sh = 0;
    CMyDlgBase::GetValidScreenResolution(sw, sh);
    // The origin centres a 500 x 400 area: a usable screen of 1920 x 1080 would give left 710 and
    // top 340.
    EXPECT_EQ(s.window.left, (sw - 500) / 2);
    EXPECT_EQ(s.window.top, (sh - 400) / 2);
    EXPECT_EQ(s.ownerThread, SharedTid());
}

TEST_F(PlotWindowsTest, DataRowsOverTheColumnIndex) {
    std::vector<double> five = {1, 2, 3, 4, 5};
    mp->SetDataList(1, five.data(), 5, 1);
    mp->DispData(1, name1, 0, 0);
    EXPECT_EQ(CurveCount(mp->GetPlotWindow(name1)), 5);

    // Each value encodes its place, r * 1000 + j, so row 2 must show 2007 at column 7; a mix of
    // rows and columns would give another number.
    std::vector<double> table(300);
    for (int j = 0; j < 100; ++j)
        for (int r = 0; r < 3; ++r) table[size_t(j) * 3 + r] = r * 1000 + j;
    mp->SetDataList(2, table.data(), 3, 100);
    // Drawn into the window that already holds five curves: bAddOn 0 drops them at the first row
    // and the other two rows add on, hence 3 and not 8 or 1.
    mp->DispData(2, name1, 0, 1);
    CZRPlot* p = mp->GetPlotWindow(name1);
    ASSERT_EQ(CurveCount(p), 3);
    for (int r = 0; r < 3; ++r) {
        const std::vector<double> k = Keys(p, r), v = ValuesOf(p, r);
        ASSERT_EQ(k.size(), 100u);
        EXPECT_EQ(k[0], 0);
        EXPECT_EQ(k[99], 99);
        EXPECT_EQ(v[7], r * 1000 + 7);
    }
    EXPECT_EQ(p->ShowScatterPointState(), 1);

    // Zero rows with four columns: the display call returns without opening a window for name2, so
    // the count stays 1.
    mp->SetDataList(3, nullptr, 0, 4);
    mp->DispData(3, name2, 0, 0);
    EXPECT_EQ(mp->GetPlotWindowCount(), 1);
    EXPECT_EQ(ReportMessage([&] { mp->DispData(32, name2, 0, 0); }), "");
}

TEST_F(PlotWindowsTest, OutLinesAreSampledFromStartToEnd) {
    FillOutLine(4, 2, 3);
    mp->DispOutLineXY(4, 0, 1, name1, 0, 0);
    CZRPlot* p = mp->GetPlotWindow(name1);
    ASSERT_EQ(CurveCount(p), 1);
    const std::vector<double> x = Keys(p, 0), y = ValuesOf(p, 0);
    ASSERT_EQ(x.size(), 30u);
    const emxArray_real_T& o = Slot(4).m_OutLinePar;
    // Line time 0 and 3 are the outline's ends. Comparing both with the first and last of the 30
    // samples shows that sampling includes the end and does not stop one step short.
    const std::vector<double> start = GetPositionFromLenPos(View(&o), 0), end = GetPositionFromLenPos(View(&o), 3);
    EXPECT_NEAR(x.front(), start[0], 1e-12);
    EXPECT_NEAR(y.front(), start[1], 1e-12);
    EXPECT_NEAR(x.back(), end[0], 1e-12);
    EXPECT_NEAR(y.back(), end[1], 1e-12);

    // The same window is reused: bAddOn 0 removes the XY curve, and the two dimensions follow as
    // curves 0 and 1 with line time as their key.
    mp->DispOutLinePT(4, name1, 0, 0);
    ASSERT_EQ(CurveCount(p), 2);
    const std::vector<double> t = Keys(p, 1);
    ASSERT_EQ(t.size(), 30u);
    EXPECT_DOUBLE_EQ(t.front(), 0);
    EXPECT_DOUBLE_EQ(t.back(), 3);
    EXPECT_NEAR(ValuesOf(p, 1).back(), end[1], 1e-12);
    EXPECT_EQ(ValuesOf(p, 0), x);  // dimension 0 over line time
}

TEST_F(PlotWindowsTest, ChecksComeBeforeAnyWindow) {
    // Each slot is set up to fail in its own way: 0 holds valid points, 1 has a single dimension,
    // 2 a valid outline, 3 points without an outline, 5 an outline with no section, and 6 stays
    // untouched.
    std::vector<double> pts2 = {0, 1, 2, 3}, pts1 = {0, 1, 2};
    mp->SetPositionPoints(0, pts2.data(), 2, 2);
    mp->SetPositionPoints(1, pts1.data(), 1, 3);
    FillOutLine(2, 2, 2);
    mp->SetPositionPoints(3, pts2.data(), 2, 2);  // points, outline flag 0
    // The fault: the outline flag set on an outline without a section.
    StoreSlotArray(Slot(5).m_OutLinePar, nullptr, 13, 0);
    Slot(5).m_bOutLineParameterAvalidate = 1;
    const auto range = [](const char* op) {
        return std::string("执行 ") + op + " 发生错误, iOutLineSlot 的范围为 0  <= iOutLineSlot < 32";
    };
    struct Case {
        std::string expected;
        std::function<void()> call;
    };
    const Case cases[] = {
        {range("DispPositionPointXY"), [&] { mp->DispPositionPointXY(32, 0, 1, name1, 0, 0); }},
        {range("DispOutLineXY"), [&] { mp->DispOutLineXY(-1, 0, 1, name1, 0, 0); }},
        {range("DispOutLinePT"), [&] { mp->DispOutLinePT(32, name1, 0, 0); }},
        {"", [&] { mp->DispPositionPointXY(0, 1, 1, name1, 0, 0); }},
        {"", [&] { mp->DispPositionPointXY(0, -1, 1, name1, 0, 0); }},
        {"", [&] { mp->DispPositionPointXY(0, 0, 2, name1, 0, 0); }},
        {"", [&] { mp->DispPositionPointXY(1, 0, 1, name1, 0, 0); }},
        {"", [&] { mp->DispPositionPointXY(6, 0, 1, name1, 0, 0); }},
        {"", [&] { mp->DispOutLineXY(3, 0, 1, name1, 0, 0); }},
        {"", [&] { mp->DispOutLineXY(2, 0, 0, name1, 0, 0); }},
        {"", [&] { mp->DispOutLineXY(2, 0, 2, name1, 0, 0); }},
        {"", [&] { mp->DispOutLineXY(5, 0, 1, name1, 0, 0); }},
        {"", [&] { mp->DispOutLinePT(5, name1, 0, 0); }},
        {"", [&] { mp->DispOutLinePT(3, name1, 0, 0); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportMessage(c.call), c.expected);
    // Neither the pack nor the screen may show a window after all the refusals, which proves that
    // the checks run ahead of the creation in PlotXYToNamedWindow.
    EXPECT_EQ(mp->GetPlotWindowCount(), 0);
    EXPECT_EQ(WindowCount(), 0u);
}

TEST_F(PlotWindowsTest, MarksShowWhenAskedAndThePackClosesItsWindows) {
    std::vector<double> pts = {0, 0, 5, 5, 10, 0};
    mp->SetPositionPoints(0, pts.data(), 2, 3);
    mp->DispPositionPointXY(0, 0, 1, name1, 0, 1);
    mp->DispPositionPointXY(0, 0, 1, name2, 0, 0);
    // Painting happens on the window thread, so the pixels are read once that thread is idle.
    ASSERT_TRUE(UiWaitForThreadIdle(SharedTid(), kBound));
    // Pixels of the marks' colour around the middle point, in each back buffer.
    const auto markPixels = [](CZRPlot* p) {
        p->WrapLock();
        const CZRPlot::GraphOperater& g = p->GraphOperaters()[0];
        const std::vector<CZRItemPosition>& pos = g.pScatterPoint->positions();
        const CPoint c = pos[1].pixelPoint();
        const int visible = g.pScatterPoint->visible();
        int n = 0;
        // The loops span 13 x 13 pixels, but the test on dy keeps the two rows 5 above and 5 below
        // the point, so at most 26 pixels can count.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                ULONG colour = 0;
                // Off the curve's own line (it runs up to the point and down again).
                if (std::abs(dy) == 5 && p->GetPixel(c.x + dx, c.y + dy, colour) && (colour & 0xFFFFFF) == 0x0000FF) ++n;
            }
        p->WrapUnlock();
        return std::make_pair(visible, n);
    };
    const auto with = markPixels(mp->GetPlotWindow(name1));
    const auto without = markPixels(mp->GetPlotWindow(name2));
    EXPECT_EQ(with.first, 1);
    EXPECT_EQ(without.first, 0);
    EXPECT_GE(with.second, 8);
    // Compared with the marked window instead of with zero, so a few matching pixels of other
    // origin do not fail the test.
    EXPECT_LT(without.second, with.second);
    EXPECT_EQ(WindowCount(), 2u);
    mp.reset();
    // No idle wait stands between the reset and this count: the windows must be gone when the
    // pack's destructor returns.
    EXPECT_EQ(WindowCount(), 0u);
}

TEST_F(PlotWindowsTest, DisplayCallsWhileTheWindowThreadHandlesInput) {
    std::vector<double> pts(2 * 200);
    for (int i = 0; i < 200; ++i) {
        pts[size_t(i) * 2] = i;
        pts[size_t(i) * 2 + 1] = std::sin(i * 0.1);
    }
    mp->SetPositionPoints(0, pts.data(), 2, 200);
    mp->DispPositionPointXY(0, 0, 1, name1, 0, 1);
    // The handle is fetched before the second thread starts, so that thread works with the handle
    // and does not touch the pack.
    const HWND h = mp->GetPlotWindow(name1)->GetSafeHwnd();
    std::atomic<bool> done{false};
    std::thread input([&] {
        // Clicks, wheel turns in both directions and double clicks hit the window until done is
        // set. The wait in each round keeps the injected input from piling up.
        for (int i = 0; !done; ++i) {
            InjectMouseAt(h, UiMouse::Click, POINT{100 + i % 300, 200});
            InjectMouseAt(h, UiMouse::Wheel, POINT{250, 200}, 0, i % 2 ? 120 : -120);
            InjectMouseAt(h, UiMouse::DoubleClick, POINT{250, 150});
            UiWaitForThreadIdle(SharedTid(), kBound);
        }
    });
    // Varies axes, replacement and marks from call to call: i = 0 replaces with axes 0, 1 and no
    // marks, i = 1 adds axes 1, 0 with marks, i = 3 replaces again.
    for (int i = 0; i < 200; ++i) mp->DispPositionPointXY(0, i % 2, 1 - i % 2, name1, i % 3 == 0 ? 0 : 1, i % 2);
    // Must be set before the join, or the input loop would not end.
    done = true;
    input.join();
    EXPECT_EQ(mp->GetPlotWindowCount(), 1);
}
