// The dual-curve blend export against the raised-cosine blend computed here
// along the first curve's line time; its refusals on the worker thread.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
constexpr double kPi = 3.141592653589793;
constexpr int kRows = 9, kCols = 2;

class DualCurveExport : public zrplus::ExportsOnPulseHost {
protected:
    void SetUp() override {
        ExportsOnPulseHost::SetUp();
        // The first curve bends and its points are unevenly spaced, so line
        // time and point index differ; the second is another shape.
        for (int j = 0; j < kRows; ++j) {
            const double x = 3.0 * j + 0.4 * j * j;
            A.insert(A.end(), {x, 10 * std::sin(0.3 * j)});
            B.insert(B.end(), {x + 5, -2.0 * j});
        }
        t = LineTimes(A);
    }
    // The line time of every point of the outline through the points.
    static std::vector<double> LineTimes(std::vector<double> points) {
        DEZUvavevUzavurodu c;
        int F[kCols] = {1, 1};
        c.SetPositionPoints(0, points.data(), kCols, kRows);
        c.GetOutLineParameterFromPoints(0, F, 0);
        double *dir = nullptr, *pos = nullptr, *times = nullptr;
        int dem = 0, n = 0;
        c.GetOutLineInformation(0, 0, 0, dir, pos, times, dem, n, -1);
        EXPECT_EQ(n, kRows);
        return std::vector<double>(times, times + n);
    }
    // The blend as stated: for consecutive weight entries a, b and every
    // point between them (shared points written by the later pair).
    std::vector<double> Expected(const std::vector<int>& index, const std::vector<double>& w) const {
        std::vector<double> r(kRows * kCols, std::nan(""));
        for (size_t i = 1; i < index.size(); ++i) {
            const int a = index[i - 1], b = index[i];
            for (int j = a; j <= b; ++j) {
                const double span = t[b] - t[a];
                const double u = span > 0 ? (t[j] - t[a]) / span : 1.0;
                const double s = 0.5 - 0.5 * std::cos(kPi * (1 - u));
                for (int k = 0; k < kCols; ++k) {
                    const double f = A[j * kCols + k], g = B[j * kCols + k];
                    const double P = f * (1 - w[i - 1]) + g * w[i - 1], Q = f * (1 - w[i]) + g * w[i];
                    r[j * kCols + k] = P * s + Q * (1 - s);
                }
            }
        }
        return r;
    }
    int Blend(const std::vector<int>& index, const std::vector<double>& w, std::vector<double>& out) {
        out.assign(kRows * kCols, -1.0);
        return X::DualCurve_Transition(A.data(), B.data(), kCols, kRows, static_cast<int>(index.size()), index.data(),
                                       w.data(), out.data());
    }
    std::vector<double> A, B, t;
};

TEST_F(DualCurveExport, BlendsAlongTheFirstCurvesLineTimeByTheRaisedCosine) {
    struct Case {
        const char* what;
        std::vector<int> index;
        std::vector<double> weight;
    };
    const Case cases[] = {
        {"first to second", {0, kRows - 1}, {0, 1}},
        {"equal weights", {0, 3, kRows - 1}, {0.3, 0.3, 0.3}},
        {"three keys", {0, 5, kRows - 1}, {0.2, 0.9, 0.4}},
        {"a shared point", {0, 4, 4, kRows - 1}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> out;
        ASSERT_EQ(Blend(c.index, c.weight, out), 1);
        const std::vector<double> want = Expected(c.index, c.weight);
        for (int i = 0; i < kRows * kCols; ++i) EXPECT_NEAR(out[i], want[i], 1e-9) << "element " << i;
    }
    std::vector<double> out;
    ASSERT_EQ(Blend({0, kRows - 1}, {0, 1}, out), 1);
    for (int k = 0; k < kCols; ++k) {
        EXPECT_EQ(out[k], A[k]);
        EXPECT_NEAR(out[(kRows - 1) * kCols + k], B[(kRows - 1) * kCols + k], 1e-12);
    }
    ASSERT_EQ(Blend({0, 3, kRows - 1}, {0.3, 0.3, 0.3}, out), 1);
    for (int i = 0; i < kRows * kCols; ++i) EXPECT_NEAR(out[i], 0.7 * A[i] + 0.3 * B[i], 1e-9);
    // The shared point takes the later pair's weight 0: the first curve.
    ASSERT_EQ(Blend({0, 4, 4, kRows - 1}, {0, 1, 0, 0}, out), 1);
    EXPECT_NEAR(out[4 * kCols], A[4 * kCols], 1e-12);
}

TEST_F(DualCurveExport, BrokenWeightIndicesAreReportedOnTheWorkerAndTheCallGivesZero) {
    zrtest::BoxCapture boxes;
    std::vector<double> out;
    ASSERT_EQ(Blend({0, kRows}, {0, 1}, out), 0);
    const std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(u"输入参数异常\n", 0), 0u);
    EXPECT_NE(texts[0].find(u"ZR_Controler_Extend::DualCurve_Transition::operator ()->gnWeightIndex[1]=9"),
              std::u16string::npos);
    EXPECT_NE(LastReport().find(u"gnWeightIndex"), std::u16string::npos);
    EXPECT_EQ(out, std::vector<double>(kRows * kCols, -1.0));  // nothing written

    struct Case {
        std::vector<int> index;
        const char16_t* report;
    };
    const Case engine[] = {
        {{1, kRows - 1}, u"权重索引[0] 必须是 0 指定数据首点"},
        {{0, kRows - 2}, u"权重索引终点必须指定数据终点"},
        {{0, 5, 3, kRows - 1}, u""},
    };
    for (const Case& c : engine) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        const std::vector<double> w(c.index.size(), 0.5);
        EXPECT_EQ(Blend(c.index, w, out), 0);
        EXPECT_FALSE(LastReport().empty());
        EXPECT_NE(LastReport().find(c.report), std::u16string::npos);
        EXPECT_EQ(out, std::vector<double>(kRows * kCols, -1.0));
    }
    // A non-finite value names its curve and element.
    std::vector<double> bad = B;
    bad[5] = std::nan("");
    EXPECT_EQ(X::DualCurve_Transition(A.data(), bad.data(), kCols, kRows, 2, std::vector<int>{0, kRows - 1}.data(),
                                      std::vector<double>{0, 1}.data(), out.data()),
              0);
    EXPECT_NE(LastReport().find(u"cSrc2[2][1]"), std::u16string::npos);
    CVCDumpMessage::m_cErrorMsg.Empty();
}

TEST_F(DualCurveExport, NoPointsGiveAnEmptyResult) {
    double out = -1;
    int index = 0;
    double weight = 0;
    EXPECT_EQ(X::DualCurve_Transition(A.data(), B.data(), kCols, 0, 0, &index, &weight, &out), 1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(X::DualCurve_Transition(A.data(), nullptr, kCols, 0, 0, &index, &weight, &out), 0);
}

}  // namespace
