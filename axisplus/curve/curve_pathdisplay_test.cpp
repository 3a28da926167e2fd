// The plot of a curve's planned tool path.
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/plot/zrplot.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "testsupport/boxcapture.h"
#include "platform/ui/uitest_sanitizers.h"  // once in this test program

using namespace curve_test;

namespace {

// Six virtual axes 10 .. 15 (direction 10 .. 12, point 13 .. 15) and two
// commands of several points whose axis lists are in another order.
CCurve_Edit PathEditor() {
    CCurve_Edit e;
    CCurve_Edit::C_Conv c = PlainConv(coordconv_fixture::ChainB());
    c.giVirtual_Axis = Ints({10, 11, 12, 13, 14, 15});
    e.m_gcInv_Conv.Add(c);
    CCurve_Edit::C_Cmd a;
    a.giAxis = Ints({13, 14, 15, 10, 11, 12});
    a.gcCmd_Pos.Add(Doubles({0, 0, 0, 0, 0, 1}));  // direction along z: no projection
    a.gcCmd_Pos.Add(Doubles({10, 0, 0, 0, 0, 1}));
    a.gcCmd_Pos.Add(Doubles({20, 5, 0, 0, 0, 1}));
    e.m_gcCmd.Add(a);
    CCurve_Edit::C_Cmd wait;  // one point: skipped
    wait.giAxis = a.giAxis;
    wait.gcCmd_Pos.Add(Doubles({20, 5, 0, 0, 0, 1}));
    e.m_gcCmd.Add(wait);
    CCurve_Edit::C_Cmd b;
    b.giAxis = Ints({10, 11, 12, 13, 14, 15});
    b.gcCmd_Pos.Add(Doubles({1, 0, 0, 20, 5, 0}));
    b.gcCmd_Pos.Add(Doubles({1, 1, 0, 30, 15, 0}));
    b.gcCmd_Pos.Add(Doubles({0, 1, 0, 30, 25, 0}));
    b.gcCmd_Pos.Add(Doubles({0, 1, 0, 20, 35, 0}));
    e.m_gcCmd.Add(b);
    return e;
}

}  // namespace

TEST(CurvePathDisplay, SeriesAreTheToolPathAndTheDirectionStrokes) {
    CCurve_Edit e = PathEditor();
    CMyArray<CMyArray<double>> x, y;
    CMyArray<int> styles;
    ASSERT_EQ(e.DispXY_Series(0, 1, 0, x, y, styles), 1);
    ASSERT_EQ(Std(styles), std::vector<int>({1, 1}));
    EXPECT_GT(x[0].GetSize(), 3);
    EXPECT_EQ(x[0][0], 0);
    EXPECT_EQ(x[0].GetEndData(), 20);
    EXPECT_EQ(y[0].GetEndData(), 5);
    EXPECT_EQ(x[1][0], 20);
    EXPECT_EQ(y[1].GetEndData(), 35);

    CMyArray<CMyArray<double>> sx, sy;
    ASSERT_EQ(e.DispXY_Series(0, 1, 10, sx, sy, styles), 1);
    ASSERT_EQ(Std(styles), std::vector<int>({1, 6, 1, 6}));
    for (int c = 0; c < 2; ++c) {
        const CMyArray<double>& px = sx[2 * c];
        const CMyArray<double>& qx = sx[2 * c + 1];
        const CMyArray<double>& qy = sy[2 * c + 1];
        ASSERT_EQ(qx.GetSize(), 2 * px.GetSize());
        for (int s = 0; s < px.GetSize(); ++s) {
            EXPECT_EQ(qx[2 * s], px[s]);
            EXPECT_EQ(qy[2 * s], sy[2 * c][s]);
            const double dx = qx[2 * s] - qx[2 * s + 1], dy = qy[2 * s] - qy[2 * s + 1];
            if (c == 0) {
                // Direction along z: the projected vector stays tiny.
                EXPECT_LT(std::hypot(dx, dy), 1e-2);
            } else {
                EXPECT_NEAR(std::hypot(dx, dy), 10, 1e-9);
            }
        }
    }
}

TEST(CurvePathDisplay, RefusalsWithoutASpaceConfiguration) {
    zrtest::BoxCapture boxes;
    CCurve_Edit none;
    EXPECT_EQ(none.DispXY(0, 1, 0), 0);
    CCurve_Edit xyc;
    xyc.m_gcConv_XYC.SetArraySize(1);
    EXPECT_EQ(xyc.DispXY(0, 1, 0), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({u"不支持非空间坐标 .", u"不支持非空间坐标 ."}));

    CCurve_Edit five = PathEditor();
    five.m_gcInv_Conv[0].giVirtual_Axis = Ints({10, 11, 12, 13, 14});
    ReportOf([&] { five.DispXY(0, 1, 0); });
    CCurve_Edit e = PathEditor();
    CMyArray<CMyArray<double>> x, y;
    CMyArray<int> styles;
    ReportOf([&] { e.DispXY_Series(-1, 1, 10, x, y, styles); });
    ReportOf([&] { e.DispXY_Series(0, 3, 10, x, y, styles); });
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurvePathDisplay, TheModalPlotShowsTheSeriesUntilItIsClosed) {
    CCurve_Edit e = PathEditor();
    CMyArray<CMyArray<double>> x, y;
    CMyArray<int> styles;
    ASSERT_EQ(e.DispXY_Series(0, 1, 10, x, y, styles), 1);
    std::vector<std::vector<double>> shownX;
    std::thread closer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (HWND h : UiGetTopLevelWindows()) {
                UiWindowState s;
                if (!UiGetWindowState(h, s) || !s.visible) continue;
                auto* plot = dynamic_cast<CZRPlot*>(CWnd::FromHandle(h));
                if (plot == nullptr) continue;
                plot->WrapLock();
                for (int i = 0; i < plot->KeyDatas().GetSize(); ++i) shownX.push_back(Std(plot->KeyDatas()[i]));
                plot->WrapUnlock();
                EXPECT_EQ(s.client.Width(), 500);
                EXPECT_EQ(s.client.Height(), 400);
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(e.DispXY(0, 1, 10), 1);
    closer.join();
    ASSERT_EQ(shownX.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shownX[i], Std(x[i]));
}
