/*
 * Works through series of doubles with plain index loops, either changing the caller's array or
 * returning a new result. Preconditions go through MY_ASSERT before the data they guard is used.
 * Correlation_Coefficient produces the fits that Spec_Y combines, and the two share one
 * convention: a deviation ratio of 0 marks a fit without spread, which Spec_Y leaves out. NaN
 * values are left to spread through the sums until a later assertion stops them, in Spec_Y on the
 * running sums and in Least_Square on the largest residual.
 */
#include "axisplus/math/smallmath.h"

#include <cfloat>
#include <cmath>

#include "axisplus/math/usablenumber.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

int C_Small_Math::IsUsableNumber(double v) {
    return IsUsableDouble(v) ? 1 : 0;
}

void C_Small_Math::Smooth(CMyArray<double>& data, int n) {
    MY_ASSERT(n % 2 != 0);
    // A window below 1 would divide by a negative count.
    MY_ASSERT(n >= 1);
    const int half = n / 2;
    const int count = data.GetSize();
    // With fewer than three values there is no inner element, and a window of 1 would average each
    // value with itself.
    if (count < 3 || half == 0) return;
    CMyArray<double> copy = data;
    const double* in = data.GetData();
    double* out = copy.GetData();
    for (int i = 1; i <= count - 2; ++i) {
        // The half-width is cut to the distance from the nearer end, so the window stays centred
        // and inside the array. For 5 values and n = 5, i = 1 gets h = 1 and i = 2 gets h = 2.
        int h = i < count - 1 - i ? i : count - 1 - i;
        if (half < h) h = half;
        double sum = in[i];
        for (int j = 1; j <= h; ++j) sum += in[i - j] + in[i + j];
        out[i] = sum / (2 * h + 1);
    }
    data = std::move(copy);
}

C_Small_Math::tCC C_Small_Math::Correlation_Coefficient(const CMyArray<double>& x, const CMyArray<double>& y) {
    const int k = x.GetSize();
    MY_ASSERT(y.GetSize() == k);
    tCC cc;
    if (k == 0) return cc;
    const double* px = x.GetData();
    const double* py = y.GetData();
    // A single pair has means but no spread, so the ratio and the correlation keep their 0.
    if (k == 1) {
        cc.fMeanX = px[0];
        cc.fMeanY = py[0];
        return cc;
    }
    double sx = 0, sy = 0;
    for (int i = 0; i < k; ++i) {
        sx += px[i];
        sy += py[i];
    }
    cc.fMeanX = sx / k;
    cc.fMeanY = sy / k;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < k; ++i) {
        const double dx = px[i] - cc.fMeanX, dy = py[i] - cc.fMeanY;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A zero spread would make the divisions below fail. NaN passes on purpose into the results,
    // where it differs from 0 and so is not skipped by Spec_Y.
    if (sxx != 0 && syy != 0) {  // a NaN sum counts as non-zero
        const double dx = std::sqrt(sxx / k), dy = std::sqrt(syy / k);
        cc.fSigmaRatio = dy / dx;
        cc.fCorr = (sxy / k) / dx / dy;
    }
    return cc;
}

double C_Small_Math::Spec_Y(const CMyArray<tCC>& fits, const CMyArray<double>& xs, CMyArray<double> weights) {
    const int k = fits.GetSize();
    MY_ASSERT(k >= 1);
    MY_ASSERT(xs.GetSize() == k);
    if (weights.GetSize() == 0) {
        weights.SetArraySize(k);
        weights.Fill(1.0);
    }
    MY_ASSERT(weights.GetSize() == k);
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int i = 0; i < k; ++i) {
        const tCC& f = fits[i];
        // The skip comes before the sums, so neither the mean, the weight nor the xs value of such
        // a fit has any effect.
        if (f.fSigmaRatio == 0) continue;
        const double w = weights[i];
        // Dividing by the sum of |fCorr| later cancels the size of a lone fit's correlation and
        // leaves its sign.
        s1 += ((xs[i] - f.fMeanX) * f.fCorr) * f.fSigmaRatio * w;
        s2 += std::fabs(f.fCorr) * w;
        s3 += f.fMeanY * w;
        s4 += w;
        MY_ASSERT(IsUsableNumber(s1));
        MY_ASSERT(IsUsableNumber(s2));
        MY_ASSERT(IsUsableNumber(s3));
        MY_ASSERT(IsUsableNumber(s4));
    }
    // Each quotient falls back to 0 on its own: fits with spread but zero correlation still give
    // their mean, and no remaining fit gives 0.
    return (s2 != 0 ? s1 / s2 : 0) + (s4 != 0 ? s3 / s4 : 0);
}

CMyArray<double> C_Small_Math::Least_Square(const CMyArray<CMyArray<double>>& rows, const CMyArray<double>& b,
                                            CMyArray<double> weights, double* pRms, double* pMaxErr) {
    const int m = rows.GetSize();
    MY_ASSERT(m >= 1);
    MY_ASSERT(b.GetSize() == m);
    const int n = rows[0].GetSize();
    if (m < n) {
        AfxMessageBox(u"输入方程数量不足 , 无解 .");
        return CMyArray<double>();
    }
    bool unit = weights.GetSize() == 0;
    if (unit) {
        weights.SetArraySize(m);
        weights.Fill(1.0);
    }
    MY_ASSERT(weights.GetSize() == m);
    CMatrix M(m, n, nullptr), B(m, 1, nullptr);
    for (int i = 0; i < m; ++i) {
        const double w = weights[i];
        MY_ASSERT(w > 0);
        const CMyArray<double>& row = rows[i];
        MY_ASSERT(row.GetSize() == n);
        if (w != 1.0) unit = false;
        for (int j = 0; j < n; ++j) M(i, j) = row[j] * w;
        // Scaling both sides by w makes the squared residual count w * w times, so a weight of 2
        // counts four times.
        B(i, 0) = b[i] * w;
    }
    const CMatrix Mt = M.GetTransPos();
    const CMatrix X = (Mt * M).GetInvertMatrix() * Mt * B;

    // The residuals of the rows as given: with weights, the model of the
    // unweighted row (the weighted one would compare a scaled model with b).
    CMatrix model;
    // M holds the scaled rows, so it can serve for the residuals only when no weights were passed.
    if (unit) {
        model = M * X;
    } else {
        CMatrix A(m, n, nullptr);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) A(i, j) = rows[i][j];
        model = A * X;
    }
    double maxErr = -1, sum2 = 0;
    for (int i = 0; i < m; ++i) {
        const double r = model(i, 0) - b[i];
        if (std::fabs(r) > maxErr) maxErr = std::fabs(r);
        sum2 += r * r;
    }
    // A NaN residual fails the comparison above, so maxErr stays -1 when every residual is NaN,
    // and the outputs are not written.
    MY_ASSERT(maxErr >= 0);
    if (pRms) *pRms = std::sqrt(sum2 / m);
    if (pMaxErr) *pMaxErr = maxErr;
    CMyArray<double> out(n);
    for (int j = 0; j < n; ++j) out[j] = X(j, 0);
    return out;
}

void C_Small_Math::Diff(CMyArray<double>& data) {
    const int count = data.GetSize();
    double* p = data.GetData();
    // Going upwards is what allows the work in place: p[i] is read as the left operand of the next
    // step before it is overwritten.
    for (int i = 1; i < count; ++i) p[i - 1] = p[i] - p[i - 1];
    data.DelEndData();
}

CMyArray<int> C_Small_Math::Get_Rise_Cross_Index(const CMyArray<double>& data, double level) {
    CMyArray<int> out;
    const double* p = data.GetData();
    for (int i = 1; i < data.GetSize(); ++i)
        if (p[i - 1] <= level && p[i] > level) out.Add(i);
    return out;
}

void C_Small_Math::Reflect(CMyArray<double>& data, double x) {
    double* p = data.GetData();
    for (int i = 0; i < data.GetSize(); ++i) p[i] = x - p[i];
}

int C_Small_Math::Find_First_Dip(const CMyArray<double>& data, double hysteresis, double* pLength, double* pDepth) {
    MY_ASSERT(pLength != nullptr && pDepth != nullptr);
    const int count = data.GetSize();
    if (count < 3) return -1;
    const double* p = data.GetData();
    int start = 0;
    double high = p[0];
    double low = DBL_MAX;
    for (int i = 1; i < count; ++i) {
        const double v = p[i];
        if (low > v) {
            low = v;
            *pDepth = v;
            *pLength = i;
        }
        // The low only falls, so with finite data this can happen only at i = 1, when the second
        // value exceeds the first and becomes the new start.
        if (low > high) {
            start = i;
            high = v;
            *pDepth = v;
            *pLength = i;
            continue;
        }
        if (v > low + hysteresis) {
            if (v > high) {
                *pLength = i - start;
                *pDepth = high - low;
                return start;
            }
            // *pDepth holds the latest rebound value here. For 5, 2, 4, 3 with hysteresis 0.5, the
            // 4 is stored, then 4 > 3.5 ends the dip with length 3 and depth 4 - 2 = 2.
            if (*pDepth > v + hysteresis) {
                *pLength = i - start;
                *pDepth = (*pDepth < high ? *pDepth : high) - low;
                return start;
            }
            *pDepth = v;
            *pLength = i;
        }
    }
    // The data ended inside a dip. *pLength still holds the index of the last recorded value, so
    // it is made relative to the start.
    if (*pLength > start) {
        *pLength -= start;
        *pDepth = (*pDepth < high ? *pDepth : high) - low;
        return start;
    }
    return -1;
}
