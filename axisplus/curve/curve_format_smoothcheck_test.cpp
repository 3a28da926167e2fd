// The smoothing smoke test behind the curve-file test export.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"

using namespace curve_format_test;

namespace {

struct Record {
    std::vector<double> t;
    std::vector<int> kept;
    CMyMatx numbered;
    double final = -1;
    int finalKept = -1;
    static void Observe(double t, int nKept, const CMyMatx* m, void* ctx) {
        auto* r = static_cast<Record*>(ctx);
        if (m != nullptr) {
            r->numbered = *m;
            r->final = t;
            r->finalKept = nKept;
        } else {
            r->t.push_back(t);
            r->kept.push_back(nKept);
        }
    }
};

struct ObserverScope {
    explicit ObserverScope(Record& r) { CurveFormat_SetTestObserver(&Record::Observe, &r); }
    ~ObserverScope() { CurveFormat_SetTestObserver(nullptr, nullptr); }
};

}  // namespace

TEST(CurveFormatSmoothTest, AnyPathsGiveOneAndNoFile) {
    ScratchDir dir;
    const std::string a = dir.Path("a.json"), b = dir.Path("b.json");
    WPath pa(a), pb(b);
    EXPECT_EQ(CCurve_Format::Test(nullptr, nullptr), 1);
    EXPECT_EQ(CCurve_Format::Test(u"", u""), 1);
    EXPECT_EQ(CCurve_Format::Test(pa.c(), pb.c()), 1);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
}

TEST(CurveFormatSmoothTest, TheToleranceSearchClimbsDoublesHalvesAndNumbersTheKeptPoints) {
    Record r;
    {
        ObserverScope scope(r);
        ASSERT_EQ(CCurve_Format::Test(nullptr, nullptr), 1);
    }
    ASSERT_GE(r.t.size(), 3u);
    EXPECT_EQ(r.t[0], 0.0);
    ASSERT_GE(r.kept[0], 2);  // no tolerance keeps the corner points
    EXPECT_EQ(r.t[1], 1.0);
    // Each move goes up after a try that kept two points, down otherwise; the
    // step halves at a turn and doubles after four moves in one direction
    // (never more than half-way to the bound 1000 or 0).
    int run = 0;
    double step = 1.0;
    for (size_t i = 1; i + 1 < r.t.size(); ++i) {
        const int dir = r.kept[i] >= 2 ? 1 : -1;
        const double d = r.t[i + 1] - r.t[i];
        ASSERT_EQ(d > 0 ? 1 : -1, dir) << "move " << i;
        double expected = step;
        if ((run > 0 && dir < 0) || (run < 0 && dir > 0)) {
            expected = step / 2;
            run = 0;
        } else if (std::abs(run) >= 4) {
            expected = step * 2;
        }
        expected = std::min(expected, dir > 0 ? (1000.0 - r.t[i]) / 2 : r.t[i] / 2);
        EXPECT_NEAR(std::fabs(d), expected, 1e-12 * std::max(1.0, expected)) << "move " << i;
        step = std::fabs(d);
        run += dir;
    }
    EXPECT_LT(step, 1e-8);
    EXPECT_GE(step, 1e-8 / 2.0 - 1e-20);
    // The result is the last tolerance tried, on the border between two kept
    // points and fewer.
    EXPECT_EQ(r.final, r.t.back());
    EXPECT_GT(r.final, 0.0);

    // Column 0 counts the kept points up to each row; the others are the outline.
    ASSERT_EQ(r.numbered.GetRowCount(), 40);
    ASSERT_EQ(r.numbered.GetColCount(), 3);
    double prev = 0;
    for (int k = 0; k < 40; ++k) {
        const double c = r.numbered(k, 0);
        EXPECT_TRUE(c == prev || c == prev + 1) << k;
        prev = c;
    }
    EXPECT_EQ(prev, r.finalKept);
    EXPECT_GE(r.finalKept, 1);
    EXPECT_NEAR(r.numbered(5, 1), 0.5, 1e-15);
    EXPECT_NEAR(r.numbered(39, 2), 1 - std::cos(std::acos(-1.0) / 2 * 29 / 30), 1e-15);
}
