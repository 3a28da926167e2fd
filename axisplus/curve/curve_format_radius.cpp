// CCurve_Format::Curve_Radius_Compensation: the plane curves of a curve file
// offset by a signed tool radius. Each curve is fitted as an outline and
// expanded in 2-D; the offsets of neighbouring curves are cut where they
// meet, or joined by an arc of radius |r| about their common corner where
// they part (the tool turning about the corner).
//
// Outline slots of the borrowed calculator: 0 the input points and later the
// connector, 1 the fitted input outline and later the section being written,
// 2 the offset of the current curve, 3 the offset of the previous curve; data
// slots 0 to 2 the expansion's line-time lists; conversion slot 0 the tool
// turning about a corner.
#include <cfloat>
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_internal.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kTol = 1e-10;
constexpr double kContactTol = 1e-6;
constexpr char16_t kEntry[] = u"CCurve_Format::Curve_Radius_Compensation";

// One piece of the output: what is known of its input curve and where it
// lies on its outline.
struct tCurve_CalResult {
    CMyArray<int> giUser;          // user_index of each input point
    CMyArray<int> giMap;           // per input point: key point, then output row (-1: none)
    CMyMatx cOutline;              // per key point: dx, dy, 0, x, y, 0
    double fStart = 0.0;           // start line time on its outline
    double fEnd = DBL_MAX;         // end line time (DBL_MAX while open)
    CMyArray<double> gfOffsetTime; // per input point: its line time on the offset outline
};

[[noreturn]] void Refuse(const CMyStringW& why) { throw CCurveFormat_Refusal(why); }
void Need(bool condition, const char16_t* why) {
    if (!condition) Refuse(why);
}

class CRadiusCompensation {
public:
    CRadiusCompensation(DEZUvavevUzavurodu& calc, double r, CCurve_Format& out) : m_rCalc(calc), m_fR(r), m_rOut(out) {
        for (int i = 0; i < 6; ++i) m_gnFlags[i] = 1;
    }

    void SetUpConnectorConversion() {
        m_rCalc.BeginSetSpaceCoordinatesConversion(0);
        double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0}, z[3] = {0, 0, 1};
        m_rCalc.AddTranslationConversionAxis(0, x, 0);
        m_rCalc.AddTranslationConversionAxis(0, y, 0);
        m_rCalc.AddRotateConversionAxis(0, o, z, 0);
        double vector[3] = {1, 0, 0}, point[3] = {0, m_fR, 0};
        m_rCalc.AddOrgTargetVector(0, -1, vector, 0, -1, 1);
        m_rCalc.AddOrgTargetPoint(0, -1, point, 0, -1, 1);
    }

    void Curve(const CCurve_Format::CCurve_SmoothCurve& curve) {
        const int n = curve.smooth_curve.GetSize();
        if (n < 2) return;  // a single point is no curve and no neighbour
        tCurve_CalResult cur;
        CMyArray<double> flat;
        for (int j = 0; j < n; ++j) {
            cur.giUser.Add(curve.smooth_curve[j].user_index);
            cur.giMap.Add(j);
            flat.Append(curve.smooth_curve[j].point);
        }
        m_rCalc.SetPositionPoints(0, flat.GetData(), 2, n);
        m_rCalc.ReduceClosePoint(0, 1, 0, m_gnFlags);
        C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(m_rCalc, 0, cur.giMap);
        m_rCalc.GetOutLineParameterFromPoints(1, m_gnFlags, 0);
        double *dir = nullptr, *pos = nullptr, *times = nullptr;
        int dem = 0, keys = 0;
        m_rCalc.GetOutLineInformation(1, 0, 0.0, dir, pos, times, dem, keys, -1);
        Need(dem == 2 && keys >= 2, u"the fitted outline is not a plane curve");
        cur.cOutline.CreateMatrix(keys, 6);
        CMyArray<double> keyTimes;
        for (int k = 0; k < keys; ++k) {
            const double row[6] = {dir[2 * k], dir[2 * k + 1], 0.0, pos[2 * k], pos[2 * k + 1], 0.0};
            for (int c = 0; c < 6; ++c) cur.cOutline(k, c) = row[c];
            keyTimes.Add(times[k]);
        }
        m_rCalc.SetDataList(0, keyTimes.GetData(), 1, keys);
        m_rCalc.ExpandOutLine2D(1, m_fR, 0, 2, 1, 2);
        double* lists[3] = {nullptr, nullptr, nullptr};
        for (int s = 0; s < 3; ++s) {
            int d = 0, count = 0;
            m_rCalc.GetDataList(s, lists[s], d, count);
            Need(d == 1 && count == keys, u"the expansion's line-time lists do not match the outline");
        }
        double *dir2 = nullptr, *pos2 = nullptr, *times2 = nullptr;
        int dem2 = 0, n2 = 0;
        m_rCalc.GetOutLineInformation(2, 0, 0.0, dir2, pos2, times2, dem2, n2, -1);
        Need(dem2 == 2, u"the offset outline is not a plane curve");
        for (int j = 0; j < n; ++j) {
            const int k = cur.giMap[j];
            cur.gfOffsetTime.Add(k >= 0 && k < keys ? lists[1][k] : CCurve_Format::kNaN);
        }

        if (!m_bHasPrev) {
            cur.fStart = 0.0;
        } else {
            double t3 = 0.0, t2 = 0.0, d = 0.0;
            m_rCalc.GetMinimizeDistanceLineTimeOf2OutLine(3, 2, t3, t2, d);
            if (d <= kTol) {
                m_cPrev.fEnd = t3;
                Write(m_cPrev, 3);
                cur.fStart = t2;
            } else {
                Connector(cur);
            }
        }
        cur.fEnd = DBL_MAX;
        m_rCalc.CopyOutLineParameterToOtherOutLineSlot(2, 3);
        m_cPrev = cur;
        m_bHasPrev = true;
    }

    void Finish() {
        if (m_bHasPrev) Write(m_cPrev, 3);
    }

private:
    // The arc the tool centre describes while the direction turns from the
    // previous piece's last key point to this piece's first.
    void Connector(tCurve_CalResult& cur) {
        const CMyMatx& a = m_cPrev.cOutline;
        double rows[12];
        for (int c = 0; c < 6; ++c) {
            rows[c] = a(a.GetRowCount() - 1, c);
            rows[6 + c] = cur.cOutline(0, c);
        }
        m_rCalc.SetPositionPoints(0, rows, 6, 2);
        m_rCalc.GetOutLineParameterFromPoints(0, m_gnFlags, 0);
        double start[3] = {0, 0, 0};
        WCHAR* pError = nullptr;
        const int ok = m_rCalc.ConvertSpaceCoordinatesOutLineToAxisOutLine(0, 0, 1, start, 0.001, 0.01, &pError, 1);
        if (ok != 1) {
            CMyStringW why(u"the corner connector cannot be converted: ");
            if (pError != nullptr) why.Append(pError);
            Refuse(why);
        }
        double *dir = nullptr, *pos = nullptr, *times = nullptr;
        int dem = 0, count = 0;
        m_rCalc.GetOutLineInformation(1, 0, 0.0, dir, pos, times, dem, count, -1);
        Need(dem == 3, u"the corner connector has no three axes");
        int select[2] = {0, 1};
        m_rCalc.GetSectionDemOutLine(1, 0, select, 2);
        double t3 = 0, c0 = 0, d0 = 0, c1 = 0, t2 = 0, d1 = 0;
        m_rCalc.GetMinimizeDistanceLineTimeOf2OutLine(3, 0, t3, c0, d0);
        m_rCalc.GetMinimizeDistanceLineTimeOf2OutLine(0, 2, c1, t2, d1);
        // The arc meets both offsets by construction; the distance search
        // finds the contact to about 1e-9, so contact is judged on the scale
        // of the radius (a connector on the wrong side misses by about 2|r|).
        const double contact = kContactTol * (1.0 + std::fabs(m_fR));
        Need(d0 < contact && d1 < contact, u"the corner connector does not touch both offsets");
        m_cPrev.fEnd = t3;
        Write(m_cPrev, 3);
        tCurve_CalResult arc;
        arc.fStart = c0;
        arc.fEnd = c1;
        Write(arc, 0);
        cur.fStart = t2;
    }

    // Cuts the piece out of outline slot a into slot 1 and appends it as one
    // curve; input points between key points become inserted rows.
    void Write(tCurve_CalResult& s, int a) {
        const double all = m_rCalc.GetOutLineAllLineTime(a);
        const double from = std::max(s.fStart, 0.0);
        const double to = std::min(s.fEnd, all);
        m_rCalc.GetSectionOutLine(a, 1, from, to);
        double *dir = nullptr, *pos = nullptr, *times = nullptr;
        int dem = 0, count = 0;
        m_rCalc.GetOutLineInformation(1, 0, 0.0, dir, pos, times, dem, count, -1);
        Need(dem == 2, u"a section of the offset is not a plane curve");
        CMyArray<CMyArray<double>> rows;
        CMyArray<double> T;
        for (int k = 0; k < count; ++k) {
            CMyArray<double> row;
            row.Add(pos[2 * k]);
            row.Add(pos[2 * k + 1]);
            rows.Add(row);
            T.Add(times[k]);
        }
        for (int j = 0; j < s.giMap.GetSize(); ++j) {
            const double t = s.gfOffsetTime[j] - s.fStart;
            if (!std::isfinite(t)) {
                s.giMap[j] = -1;
                continue;
            }
            const int o = T.FindTargetValLocationInSortArrayFast(t + kTol);
            if (o < 0) {
                s.giMap[j] = -1;
            } else if (t - T[o] <= kTol) {
                s.giMap[j] = o;
            } else if (o == T.GetSize() - 1) {
                s.giMap[j] = -1;
            } else {
                double p[8] = {0};
                int d = 2;
                m_rCalc.GetPositionFromLineTime(1, t, p, d);
                Need(d == 2, u"an inserted point is not a plane point");
                CMyArray<double> row;
                row.Add(p[0]);
                row.Add(p[1]);
                rows.InsertData(row, o + 1);
                T.InsertData(t, o + 1);
                for (int i = 0; i < j; ++i)
                    if (s.giMap[i] > o) ++s.giMap[i];
                s.giMap[j] = o + 1;
            }
        }
        CCurve_Format::CCurve_SmoothCurve curve;
        for (int k = 0; k < rows.GetSize(); ++k) {
            CCurve_Format::CCurve_Point p;
            p.point = rows[k];
            for (int j = 0; j < s.giMap.GetSize(); ++j)
                if (s.giMap[j] == k) {
                    p.user_index = s.giUser[j];
                    break;
                }
            p.point_index = m_nPoint++;
            curve.smooth_curve.Add(p);
        }
        m_rOut.curve_list.Add(curve);
    }

    DEZUvavevUzavurodu& m_rCalc;
    const double m_fR;
    CCurve_Format& m_rOut;
    int m_gnFlags[6];
    bool m_bHasPrev = false;
    tCurve_CalResult m_cPrev;
    int m_nPoint = 0;
};

}  // namespace

int CCurve_Format::Curve_Radius_Compensation(const WCHAR* in_path, const WCHAR* out_path) {
    try {
        CCurve_Format in;
        if (in_path == nullptr || LoadStructFromJsonFile(in, in_path) != 1) Refuse(u"the input file cannot be read");
        if (in.ex_var.GetSize() != 1) {
            CurveEdit_ShowMessageBox(u"ex_var 长度应为 1 , ex_var[0] 是指定的补偿值 。");
            Refuse(u"ex_var must hold exactly one value, the compensation radius");
        }
        const double r = in.ex_var[0];
        Need(CurveEdit_IsValidValue(r), u"the compensation radius is not a usable number");
        CMyStringW why;
        if (in.Connect_SmoothCurve(&why) != 1) Refuse(why);
        for (int i = 0; i < in.curve_list.GetSize(); ++i) {
            const CMyArray<CCurve_Point>& points = in.curve_list[i].smooth_curve;
            if (points.GetSize() == 0) {
                why.Format(u"curve_list[%d] has no point", i);
                Refuse(why);
            }
            for (int j = 0; j < points.GetSize(); ++j) {
                const CMyArray<double>& p = points[j].point;
                if (p.GetSize() != 2) {
                    why.Format(u"curve_list[%d] point %d holds %d coordinates, not 2", i, j, p.GetSize());
                    Refuse(why);
                }
                if (!CurveEdit_IsValidValue(p[0]) || !CurveEdit_IsValidValue(p[1])) {
                    why.Format(u"curve_list[%d] point %d is not a usable position", i, j);
                    Refuse(why);
                }
            }
        }

        CCurve_Format out;
        {
            CPooledController pooled;
            CRadiusCompensation comp(pooled.Get(), r, out);
            comp.SetUpConnectorConversion();
            for (int i = 0; i < in.curve_list.GetSize(); ++i) comp.Curve(in.curve_list[i]);
            comp.Finish();
        }
        out.ex_var = in.ex_var;
        out.msg = u"完成半径补偿";
        if (out_path == nullptr || SaveStruct2JsonFile(out, out_path) != 1) Refuse(u"the output file cannot be written");
        return 1;
    } catch (const CCurveFormat_Refusal& refusal) {
        CurveFormat_TraceRefusal(kEntry, refusal.m_strWhy);
    } catch (const CMy_Assert_Exception&) {
        CMyStringW why(u"a planner service refused the curves: ");
        why.Append(LastAssertReport().GetString());
        CurveFormat_TraceRefusal(kEntry, why);
    }
    return 0;
}
