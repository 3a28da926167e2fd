// Tests of the point-list dumps: the message-box text, the plotted curve of
// the modal plot window (headless, closed by the test), the HP-GL file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "axisplus/math/mathtool_testhelper.h"
#include "basekit/plot/zrplot.h"
#include "basekit/system/myfilecopy.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/uitest_sanitizers.h"
#include "platform/win/textconv.h"

namespace {

using namespace mathtool_test;

// Message boxes are captured instead of shown. SetUp also discards records left from before, so
// that the count in ShownText covers only its own call.
class MathToolDumps : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    std::u16string ShownText(const WCHAR* title, const PointList& points, int step) {
        MT::Disp_Points(title, points, step);
        // Taking the records also empties the store, which lets one test call this helper
        // repeatedly and still expect exactly one box each time.
        const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? std::u16string() : boxes[0].text;
    }
};

TEST_F(MathToolDumps, DispPointsText) {
    const PointList points = P({{1, 2.5}, {4, 6.5}});
    EXPECT_EQ(ShownText(u"A", points, 1),
              u"A\n数量 2\nP 0 [ 2 ] = ( 1, 2.5, )\nP 1 [ 2 ] = ( 4, 6.5, ) , + 5.00000000 ( 3, 4, )");
    // Any step other than 1 leaves the differences out, not only 0.
    for (int step : {0, 2})
        EXPECT_EQ(ShownText(u"A", points, step), u"A\n数量 2\nP 0 [ 2 ] = ( 1, 2.5, )\nP 1 [ 2 ] = ( 4, 6.5, )");
    EXPECT_EQ(ShownText(u"empty", PointList(), 1), u"empty\n数量 0");
    // Sixteen digits are kept, so the last one is rounded up to 7, and -1e-17 is shown as plain 0
    // without a sign.
    EXPECT_EQ(ShownText(u"t", P({{0.1234567890123456789, -1e-17}}), 0), u"t\n数量 1\nP 0 [ 2 ] = ( 0.1234567890123457, 0, )");
    EXPECT_THROW(MT::Disp_Points(u"x", P({{1}, {1, 2}}), 1), CMy_Assert_Exception);
}

// Runs Disp_Points_Plot; another thread finds its window, reads the curve
// and closes it.
std::pair<std::vector<double>, std::vector<double>> PlottedCurve(const std::u16string& title, const PointList& points) {
    std::vector<double> keys, values;
    // The plot call blocks until its window is closed, so the reading and closing have to happen
    // on a second thread that is started first.
    std::thread closer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (HWND h : UiGetTopLevelWindows()) {
                UiWindowState s;
                // The title is the search key. Other top-level windows, and those whose state can
                // no longer be read, are skipped.
                if (!UiGetWindowState(h, s) || s.text != title) continue;
                auto* plot = dynamic_cast<CZRPlot*>(CWnd::FromHandle(h));
                if (plot == nullptr) continue;
                plot->WrapLock();
                // With any other number of curves both lists stay empty, and the caller's
                // comparison fails.
                if (plot->KeyDatas().GetSize() == 1) {
                    // Copied under the lock and before the close message is posted, because the
                    // plot object is a local of Disp_Points_Plot and is gone after it returns.
                    keys = V(plot->KeyDatas()[0]);
                    values = V(plot->ValueDatas()[0]);
                }
                plot->WrapUnlock();
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    MT::Disp_Points_Plot(title.c_str(), points);
    // Only after the join may the two lists be read here, since the other thread writes them.
    closer.join();
    return {keys, values};
}

TEST_F(MathToolDumps, DispPointsPlotChoosesKeysAndValues) {
    auto curve = PlottedCurve(u"one point", P({{5, 6, 7}}));
    EXPECT_EQ(curve.first, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(curve.second, (std::vector<double>{5, 6, 7}));
    curve = PlottedCurve(u"values", P({{3}, {1}, {4}, {1}, {5}}));
    EXPECT_EQ(curve.first, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(curve.second, (std::vector<double>{3, 1, 4, 1, 5}));
    curve = PlottedCurve(u"xy", P({{1, 2, 9}, {3, 4, 9}}));
    EXPECT_EQ(curve.first, (std::vector<double>{1, 3}));
    EXPECT_EQ(curve.second, (std::vector<double>{2, 4}));
    // Called directly and not through PlottedCurve: the exception comes before a window exists,
    // and leaving that helper with an unjoined thread would end the program.
    EXPECT_THROW(MT::Disp_Points_Plot(u"none", PointList()), CMy_Assert_Exception);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(MathToolDumps, ExportPltWritesAPenPath) {
    char dir[] = "/tmp/zr_exportplt_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/a.plt";
    const std::u16string wpath = Utf8ToUtf16(path);

    EXPECT_EQ(MT::Export_PLT(wpath.c_str(), P({{0, 0}, {10, 5.5}}), 0, 1, 0), 1);
    EXPECT_EQ(FileBytes(path), "SP1;\r\nPU0.000000,0.000000;\r\nPD10.000000,5.500000;\r\n");
    // Indices 2 and 0 pick 3 as x and 1 as y from (1, 2, 3). Appending repeats the pen selection
    // line.
    EXPECT_EQ(MT::Export_PLT(wpath.c_str(), P({{1, 2, 3}}), 2, 0, 1), 1);  // appended
    EXPECT_EQ(FileBytes(path), "SP1;\r\nPU0.000000,0.000000;\r\nPD10.000000,5.500000;\r\nSP1;\r\nPU3.000000,1.000000;\r\n");
    EXPECT_EQ(MT::Export_PLT(wpath.c_str(), P({{0, 0}, {10, 5.5}}), 1, 0, 0), 1);  // emptied first
    EXPECT_EQ(FileBytes(path), "SP1;\r\nPU0.000000,0.000000;\r\nPD5.500000,10.000000;\r\n");
    // Index 2 does not exist in a point of two values, which must raise the container's report and
    // not merely return 0.
    EXPECT_THROW(MT::Export_PLT(wpath.c_str(), P({{0, 0}}), 0, 2, 0), CMy_Assert_Exception);

    // A relative name is taken against the program's folder.
    const std::u16string relative = u"zr_exportplt_relative_test.plt";
    EXPECT_EQ(MT::Export_PLT(relative.c_str(), P({{1, 2}}), 0, 1, 0), 1);
    const CMyStringW absPath = CMyFileCopy::GetAbsPath(CMyStringW(relative.c_str()));
    const std::string absolute = Utf16ToUtf8(static_cast<const WCHAR*>(absPath));
    // The file name starts right after the last slash and must have the length of the relative
    // name, so nothing was added to it. Comparing bytes with UTF-16 units works because the name
    // is plain ASCII.
    EXPECT_EQ(absolute.rfind('/') + 1, absolute.size() - relative.size());
    EXPECT_EQ(FileBytes(absolute), "SP1;\r\nPU1.000000,2.000000;\r\n");
    unlink(absolute.c_str());

    // A folder that does not exist is an ordinary failure: the result is 0 and nothing is thrown.
    const std::u16string missing = Utf8ToUtf16(std::string(dir) + "/no/such/dir/b.plt");
    EXPECT_EQ(MT::Export_PLT(missing.c_str(), P({{0, 0}}), 0, 1, 0), 0);
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
