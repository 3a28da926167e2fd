// The axis trim fit over the GridPoly library (the library copied beside the
// test program).
#include "axisplus/engine/trim_fit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/program/gridpoly_binding.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/tracelogsince.h"

namespace {

// A trim record as the tests need it: the orders, the taught points and the
// five derived lists (the record's serialized members are the points).
struct TrimFixture : CStructSerialize_Base {
    // m is the input axis's order and k the coupled axis's; these defaults give 6 coefficients.
    int m = 2, k = 1;
    CMyArray<double> input, coupled, output;
    CMyArray<double> coef, centre, scale, minimum, maximum;

    // Packs the three point lists only. A record read back from the error file therefore keeps its
    // default orders and has empty derived lists.
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (!s.PrePack_Struct("TrimFixture::PackStruct2Serializer")) return;
        s.Pack_Var("输入轴位置", input);
        s.Pack_Var("耦合轴位置", coupled);
        s.Pack_Var("输出轴位置", output);
        s.PostPack_Struct("TrimFixture::PackStruct2Serializer");
    }
    void Points(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& out) {
        // Emptied first, so a second call replaces the points instead of appending. The lists may
        // differ in length, which the damaged-trim test uses.
        input.SetArraySize(0);
        coupled.SetArraySize(0);
        output.SetArraySize(0);
        for (double v : x) input.Add(v);
        for (double v : y) coupled.Add(v);
        for (double v : out) output.Add(v);
    }
    double Fit(const CMyStringW* loadPath = nullptr) {
        return Axis_Trim_Polynomial2DimFit(*this, m, k, input, coupled, output, coef, centre, scale, minimum, maximum,
                                           loadPath);
    }
    bool AllDerivedEmpty() const {
        return coef.GetSize() == 0 && centre.GetSize() == 0 && scale.GetSize() == 0 && minimum.GetSize() == 0 &&
               maximum.GetSize() == 0;
    }
    // The polynomial as the loop program evaluates it (no clamping).
    double Eval(double x, double y) const {
        // Normalised as the fit did it; index 0 is the input axis, index 1 the coupled axis.
        const double v = (x - centre[0]) * scale[0], w = (y - centre[1]) * scale[1];
        double s = 0;
        int j = 0;
        // Coefficients are read in storage order. With m = 2 and k = 1 that is v²w, vw, w, v², v,
        // 1.
        for (int b = k; b >= 0; --b)
            for (int a = m; a >= 0; --a) s += coef[j++] * std::pow(v, a) * std::pow(w, b);
        return s;
    }
};

// Each test runs in a folder of its own: the error file lands in the working folder.
class TrimFit : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/trimfit_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_folder = tmpl;
        // Saved before the change of folder, so that TearDown can return to it.
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(m_folder.c_str()), 0);
        SetMessageBoxCapture(true);
        // Discards boxes left from earlier, so that a test counts only its own.
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        // Leaves the folder before removing it. The error file has to go first, since rmdir
        // removes only an empty folder; unlink's result is ignored because most tests write no
        // such file.
        EXPECT_EQ(chdir(m_previous), 0);
        unlink((m_folder + "/Trim_Axis_Err.log").c_str());
        rmdir(m_folder.c_str());
    }
    std::string m_folder;
    char m_previous[4096] = {};
};

// A deviation of orders (2, 1) in x and y: any normalisation keeps it a
// polynomial of the same orders, so the fit is exact.
double Deviation(double x, double y) {
    // Stays well below the 1.0 that would reject a point on the grid used here: at x = 20, y = 5
    // it is 0.1 + 0.1 - 0.06 + 0.05 + 0.025 - 0.01 = 0.205.
    return 0.1 + 0.005 * x - 0.00015 * x * x + 0.01 * y + 0.00025 * x * y - 0.000005 * x * x * y;
}

TEST_F(TrimFit, RecoversTheDeviationAtTaughtAndUntaughtPoints) {
    TrimFixture t;
    std::vector<double> x, y, out;
    // Five x values by three y values give 15 points for 6 coefficients, more than the orders need
    // in either direction.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            x.push_back(10.0 * i);
            y.push_back(5.0 * j);
            out.push_back(10.0 * i + Deviation(10.0 * i, 5.0 * j));
        }
    t.Points(x, y, out);
    const double maxResidual = t.Fit();
    EXPECT_LT(maxResidual, 1e-9);
    ASSERT_EQ(t.coef.GetSize(), 6);
    ASSERT_EQ(t.centre.GetSize(), 2);
    ASSERT_EQ(t.scale.GetSize(), 2);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(t.Eval(x[i], y[i]), Deviation(x[i], y[i]), 1e-9) << i;
    // Neither point is on the grid, but both lie within its range, so the polynomial itself is
    // tested between the taught points.
    EXPECT_NEAR(t.Eval(17.0, 3.3), Deviation(17.0, 3.3), 1e-9);
    EXPECT_NEAR(t.Eval(33.0, 9.1), Deviation(33.0, 9.1), 1e-9);
    EXPECT_EQ(t.minimum[0], 0.0);
    EXPECT_EQ(t.maximum[0], 40.0);
    EXPECT_EQ(t.minimum[1], 0.0);
    EXPECT_EQ(t.maximum[1], 10.0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(TrimFit, TheRangeCoversTheAcceptedPointsAndADeviationOfOneIsAccepted) {
    TrimFixture t;
    // Orders 4 and 2 ask for 5 * 3 = 15 coefficients from only three points; the fit must still
    // pass through all three.
    t.m = 4;
    t.k = 2;
    t.Points({0, 10, 20}, {5, 5, 6}, {0.2, 10.5, 20.9});
    t.Fit();
    EXPECT_EQ(t.coef.GetSize(), 15);
    EXPECT_EQ(t.minimum[0], 0.0);
    EXPECT_EQ(t.minimum[1], 5.0);
    EXPECT_EQ(t.maximum[0], 20.0);
    EXPECT_EQ(t.maximum[1], 6.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.Eval(t.input[i], t.coupled[i]), t.output[i] - t.input[i], 1e-9);

    // One difference is +1 and the other -1, so both signs of the limit are covered. Whole numbers
    // are exact in a double, so no rounding tips the comparison.
    t.Points({10.0, 12.0}, {1, -4}, {11.0, 11.0});  // differences of exactly 1.0
    t.Fit();
    EXPECT_EQ(t.coef.GetSize(), 15);
    EXPECT_EQ(t.minimum[1], -4.0);
    // 12 and not the 20 of the first fit: the range starts afresh with each fit.
    EXPECT_EQ(t.maximum[0], 12.0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(TrimFit, ARejectedPointIsNamedWritesTheRecordAndClearsTheTrim) {
    TrimFixture t;
    // The second point deviates by exactly 1.0, which is still accepted.
    t.Points({0, 10, 20, 30}, {1, 2, 3, 4}, {0.1, 11.0, 20.2, 30});
    t.Fit();  // a first fit fills the derived lists
    ASSERT_EQ(t.coef.GetSize(), 6);
    t.output[1] = 11.000001;  // the second point now differs by more than 1.0
    // Point 0 passes and enters the range before point 1 is rejected, so the empty lists below
    // also show that a partly gathered range is dropped.
    EXPECT_EQ(t.Fit(), 0.0);
    EXPECT_TRUE(t.AllDerivedEmpty());
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The point is number 1 because counting starts at 0. Six decimals are just enough to show the
    // excess of 0.000001.
    EXPECT_EQ(boxes[0].text,
              std::u16string(u"二维校正第 1 个输入点的理想值 10.000000 和实际值 11.000001 相差太大 .\n"
                             u"记录保存到 Trim_Axis_Err.log"));
    EXPECT_EQ(boxes[0].type, 0u);

    TrimFixture back;
    CStructSerializeMethod_Table table;
    // The relative name resolves in the test's own folder, which SetUp made current.
    ASSERT_EQ(table.DeSerializeFromFile(back, u"Trim_Axis_Err.log"), 1);
    ASSERT_EQ(back.input.GetSize(), 4);
    ASSERT_EQ(back.output.GetSize(), 4);
    EXPECT_EQ(back.output[1], 11.000001);
    // The fourth point comes after the rejected one, so the file holds the whole record and not
    // just the points checked so far.
    EXPECT_EQ(back.coupled[3], 4.0);
}

TEST_F(TrimFit, NoPointsMakeNoLibraryCall) {
    TrimFixture t;
    // Compared as a difference, since earlier tests in the same process may already have raised
    // the count.
    const int before = GridPolyBinding::NewCountForTest();
    // A leftover coefficient gives the fit something to clear.
    t.coef.Add(1.0);
    EXPECT_EQ(t.Fit(), 0.0);
    EXPECT_TRUE(t.AllDerivedEmpty());
    EXPECT_EQ(GridPolyBinding::NewCountForTest(), before);
}

std::string TraceLogText() { return zrtest::TraceLogText(TraceLogPath()); }

TEST_F(TrimFit, ALoadedDamagedTrimIsClearedAndTracedWhereAServiceCallRaisesTheReport) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row breaks one rule and keeps the others, so each reaches a different check on loading.
    struct Case {
        const char* what;
        std::vector<double> x, y, out;
        int m;
    } cases[] = {
        {"lengths", {0, 10}, {1}, {0, 10}, 2},
        {"nan", {0, nan}, {1, 2}, {0, 10}, 2},
        {"negative order", {0, 10}, {1, 2}, {0, 10}, -1},
    };
    int row = 0;
    for (const Case& c : cases) {
        TrimFixture t;
        t.Points({0, 10, 20}, {1, 2, 3}, {0, 10, 20});
        // A good fit first, so that the clearing afterwards is a visible change.
        t.Fit();
        ASSERT_EQ(t.coef.GetSize(), 6);
        t.Points(c.x, c.y, c.out);
        t.m = c.m;
        // The row number makes each key path unique; a trace line from an earlier case cannot
        // satisfy the search below.
        const std::string where = "轴配置[" + std::to_string(row++) + "].标定";
        const CMyStringW path(where.c_str());
        EXPECT_EQ(t.Fit(&path), 0.0) << c.what;
        EXPECT_TRUE(t.AllDerivedEmpty()) << c.what;
        EXPECT_NE(TraceLogText().find(where + ": trim not fitted"), std::string::npos) << c.what;
        // The same data without a key path must throw. Unequal lengths and the negative order fail
        // the assertions ahead of the point loop; the NaN gets through the deviation test and
        // fails at GridPoly's result.
        EXPECT_THROW(t.Fit(), CMy_Assert_Exception) << c.what;
    }
}

}  // namespace
