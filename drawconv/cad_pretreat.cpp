#include "drawconv/cad_pretreat.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/system/tracelog.h"

namespace {

using Curve = tCAD_Curve<2>;

double Dist(const CMyPoint<2>& a, const CMyPoint<2>& b) {
    return std::hypot(a.m_Val[0] - b.m_Val[0], a.m_Val[1] - b.m_Val[1]);
}

// Entry and exit points of a chain element (2c + direction bit).
const CMyPoint<2>& Entry(const CMyArray<Curve>& curves, int e) {
    const Curve& c = curves[e / 2];
    return (e & 1) ? c.cPoints.GetEndData() : c.cPoints[0];
}
const CMyPoint<2>& Exit(const CMyArray<Curve>& curves, int e) {
    const Curve& c = curves[e / 2];
    return (e & 1) ? c.cPoints[0] : c.cPoints.GetEndData();
}

void ReversePoints(Curve& c) {
    const int n = c.cPoints.GetSize();
    for (int i = 0; i < n / 2; ++i) {
        const CMyPoint<2> t = c.cPoints[i];
        c.cPoints[i] = c.cPoints[n - 1 - i];
        c.cPoints[n - 1 - i] = t;
    }
}

}  // namespace

int C_CAD_Pretreat::PickSmallest(const CMyArray<double>& distances, int /*remaining*/) {
    int best = 0;
    for (int i = 1; i < distances.GetSize(); ++i)
        if (distances[i] < distances[best]) best = i;
    return best;
}

bool C_CAD_Pretreat::AllPointsCoincide(const Curve& curve) {
    for (int i = 1; i < curve.cPoints.GetSize(); ++i)
        if (!(Dist(curve.cPoints[i], curve.cPoints[0]) <= 1.49e-8)) return false;
    return true;
}

namespace {

// Bends g so its first point moves by start and its last by end, linearly
// along its outline (close points reduced), through the controller's slots.
void BendCurve(DEZUvavevUzavurodu* pController, Curve& g, const double start[2], const double end[2]) {
    if (C_CAD_Pretreat::AllPointsCoincide(g)) {
        // One place (a dot too) has no outline direction: the points move
        // together, so the chain keeps no gap at it.
        for (int i = 0; i < g.cPoints.GetSize(); ++i) {
            g.cPoints[i].m_Val[0] += start[0];
            g.cPoints[i].m_Val[1] += start[1];
        }
        return;
    }
    C_MathTool_OnController::PointList points;
    points.SetArraySize(g.cPoints.GetSize());
    for (int i = 0; i < g.cPoints.GetSize(); ++i) {
        points[i].SetArraySize(2);
        points[i][0] = g.cPoints[i].m_Val[0];
        points[i][1] = g.cPoints[i].m_Val[1];
    }
    CMyArray<double> s, e;
    s.Add(start[0]);
    s.Add(start[1]);
    e.Add(end[0]);
    e.Add(end[1]);
    C_MathTool_OnController::Interpolation_Offset_Liner(pController, 0, points, s, e);
    g.cPoints.SetArraySize(points.GetSize());
    for (int i = 0; i < points.GetSize(); ++i) g.cPoints[i] = CMyPoint<2>(points[i][0], points[i][1]);
}

}  // namespace

void C_CAD_Pretreat::CombineWith(const PickFn& pick, DEZUvavevUzavurodu* pController, CMyArray<Curve>& cCurves,
                                 int nMaxCandidate, double fMaxGap, int bCloseGap, int bMerge) {
    if (nMaxCandidate < 1 || cCurves.GetSize() < 2) return;
    const double tol = fMaxGap + 1e-5;
    CMyArray<Curve> curves;
    for (int i = 0; i < cCurves.GetSize(); ++i)
        if (cCurves[i].cPoints.GetSize() > 0) curves.Add(cCurves[i]);
    const int m = curves.GetSize();
    CMyArray<int> remain;
    remain.SetArraySize(m);
    for (int i = 0; i < m; ++i) remain[i] = i;
    CMyArray<CMyArray<int>> chains;
    CMyArray<double> vals;
    while (remain.GetSize() > 0) {
        const int seed = remain.GetEndData();
        remain.RemoveData(remain.GetSize() - 1, 1);
        CMyArray<int> chain;
        chain.Add(2 * seed);
        const int craft = curves[seed].iCraft;
        while (remain.GetSize() > 0) {
            const CMyPoint<2>& head = Entry(curves, chain[0]);
            const CMyPoint<2>& tail = Exit(curves, chain.GetEndData());
            if (head == tail) break;  // closed
            // Only the first nMaxCandidate + 1 remaining curves are candidates.
            const int cand = remain.GetSize() < nMaxCandidate + 1 ? remain.GetSize() : nMaxCandidate + 1;
            vals.SetArraySize(4 * cand);
            for (int k = 0; k < cand; ++k) {
                const Curve& c = curves[remain[k]];
                if (c.iCraft != craft) {
                    for (int j = 0; j < 4; ++j) vals[4 * k + j] = DBL_MAX;
                    continue;
                }
                MY_ASSERT(c.cPoints.GetSize() > 0);
                vals[4 * k] = Dist(tail, c.cPoints[0]);
                vals[4 * k + 1] = Dist(tail, c.cPoints.GetEndData());
                vals[4 * k + 2] = Dist(head, c.cPoints[0]);
                vals[4 * k + 3] = Dist(head, c.cPoints.GetEndData());
            }
            const int win = pick(vals, remain.GetSize());
            if (!(vals[win] <= tol)) break;
            const int k = win / 4, c = remain[k];
            // The marks of other crafts win only when no curve of the craft
            // is nearer, and pass a gap that takes any distance.
            if (curves[c].iCraft != craft) break;
            switch (win % 4) {
                case 0: chain.Add(2 * c); break;
                case 1: chain.Add(2 * c + 1); break;
                case 2: chain.InsertData(2 * c + 1, 0); break;
                default: chain.InsertData(2 * c, 0); break;
            }
            remain.RemoveData(k, 1);
        }
        chains.Add(chain);
    }
    if (bCloseGap == 1) MY_ASSERT(pController != nullptr, "C_CAD_Pretreat::Combine: gap closing needs a controller");
    CMyArray<Curve> image;
    for (int ci = 0; ci < chains.GetSize(); ++ci) {
        const CMyArray<int>& chain = chains[ci];
        // The chain's curves, each running forward along the chain.
        CMyArray<Curve> run;
        for (int n = 0; n < chain.GetSize(); ++n) {
            run.Add(curves[chain[n] / 2]);
            if (chain[n] & 1) ReversePoints(run.GetEndData());
        }
        CMyPoint<2> prevLast;
        for (int n = 0; n < run.GetSize(); ++n) {
            Curve g = run[n];
            if (n > 0) {
                MY_ASSERT(Dist(image.GetEndData().cPoints.GetEndData(), g.cPoints[0]) <= tol);
            }
            if (bCloseGap == 1) {
                double start[2] = {0, 0}, end[2] = {0, 0};
                if (n > 0)
                    for (int k = 0; k < 2; ++k) start[k] = prevLast.m_Val[k] - g.cPoints[0].m_Val[k];
                if (n + 1 < run.GetSize())
                    for (int k = 0; k < 2; ++k)
                        end[k] = 0.5 * (run[n + 1].cPoints[0].m_Val[k] - g.cPoints.GetEndData().m_Val[k]);
                BendCurve(pController, g, start, end);
            }
            prevLast = g.cPoints.GetEndData();
            if (n == 0 || bMerge != 1) {
                image.Add(g);
            } else {
                Curve& last = image.GetEndData();
                last.cPoints.RemoveData(last.cPoints.GetSize() - 1, 1);
                for (int j = 0; j < g.cPoints.GetSize(); ++j) last.cPoints.Add(g.cPoints[j]);
            }
        }
    }
    cCurves = image;
}

template <>
void C_CAD_Pretreat::Combine<2>(DEZUvavevUzavurodu* pController, CMyArray<tCAD_Curve<2>>& cCurves, int nMaxCandidate,
                                double fMaxGap, int bCloseGap, int bMerge) {
    CombineWith(&C_CAD_Pretreat::PickSmallest, pController, cCurves, nMaxCandidate, fMaxGap, bCloseGap, bMerge);
}

ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail2(const tZR_DrawConvDll_Drawing* pDrawing,
                                                                            double fMaxGap, int bMerge, int bReverse) {
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_CombHeadTrail2");
    if (pDrawing == nullptr) return nullptr;
    if (pDrawing->nCurveCount == 0) return pDrawing;
    CSmartPointer<tZR_DrawConvCalDll, 0> cal = dll->GetCal();
    CMyArray<Curve> curves;
    Conv(*pDrawing, curves);
    C_CAD_Pretreat::Combine<2>(&cal->m_cController, curves, 1000, fMaxGap, 1, bMerge);
    if (bReverse == 1) {
        // The whole drawing run backwards.
        for (int i = 0; i < curves.GetSize(); ++i) ReversePoints(curves[i]);
        const int n = curves.GetSize();
        for (int i = 0; i < n / 2; ++i) {
            const Curve t = curves[i];
            curves[i] = curves[n - 1 - i];
            curves[n - 1 - i] = t;
        }
    }
    Conv(curves, cal->m_cDrawing);
    return dll.Result(cal->m_cDrawing.Exported());
}

ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail(const tZR_DrawConvDll_Drawing* pDrawing,
                                                                           double fMaxGap, int bMerge) {
    return ZR_DrawConvDll_CombHeadTrail2(pDrawing, fMaxGap, bMerge, 0);
}

namespace {

// The curve's points as a table of (x, y) rows.
C_MathTool_OnController::PointList Rows(const double* flat, int first, int count) {
    C_MathTool_OnController::PointList rows;
    rows.SetArraySize(count);
    for (int i = 0; i < count; ++i) {
        rows[i].SetArraySize(2);
        rows[i][0] = flat[2 * (first + i)];
        rows[i][1] = flat[2 * (first + i) + 1];
    }
    return rows;
}

}  // namespace

ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Pretreat(const tZR_DrawConvDll_Curve* pCurve,
                                                                      double fMaxLineError, int bSmooth,
                                                                      const tZR_DrawConvDll_Drawing** ppDirDrawing) {
    if (pCurve == nullptr || pCurve->nPointCount == 0) {
        if (ppDirDrawing != nullptr) *ppDirDrawing = nullptr;
        return nullptr;
    }
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_Pretreat");
    MY_ASSERT(pCurve->pfPosList != nullptr && pCurve->nPointCount > 0, "ZR_DrawConvDll_Pretreat: no point list");
    // The curve is read once here: it may be a curve of the thread's own
    // buffers (a result passed back in), which the call rewrites.
    const int nPoint = pCurve->nPointCount;
    const int craft = pCurve->iCraft;
    std::vector<double> flat(pCurve->pfPosList, pCurve->pfPosList + 2 * static_cast<size_t>(nPoint));
    if (nPoint > 1) {
        Curve probe;
        probe.cPoints.SetArraySize(nPoint);
        for (int i = 0; i < nPoint; ++i) probe.cPoints[i] = CMyPoint<2>(flat[2 * i], flat[2 * i + 1]);
        if (C_CAD_Pretreat::AllPointsCoincide(probe)) {
            // A curve of one place (a DXF arc of zero sweep, a pen that stays
            // put) has no outline direction: AxisLink's outline and
            // smoothing would refuse it with their reports.
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "ZR_DrawConvDll_Pretreat: all points of the curve coincide");
            if (ppDirDrawing != nullptr) *ppDirDrawing = nullptr;
            return nullptr;
        }
    }
    CSmartPointer<tZR_DrawConvCalDll, 0> cal = dll->GetCal();
    DEZUvavevUzavurodu& ctl = cal->m_cController;
    int comb[2] = {1, 1};
    ctl.SetPositionPoints(0, flat.data(), 2, nPoint);
    ctl.DivPositionPointSectionWithOutLineError(0, fMaxLineError, comb, 0);
    double* list = nullptr;
    int nDem = 0, nSection = 0;
    ctl.GetDataList(0, list, nDem, nSection);
    MY_ASSERT(list != nullptr && nDem == 2 && nSection >= 1, "ZR_DrawConvDll_Pretreat: section list of a wrong shape");
    const std::vector<double> sections(list, list + 2 * static_cast<size_t>(nSection));
    MY_ASSERT(sections[0] == 1 && sections[2 * nSection - 1] == nPoint,
              "ZR_DrawConvDll_Pretreat: the sections do not cover the curve");
    tDrawing_Extend* dir = nullptr;
    if (ppDirDrawing != nullptr) {
        dir = &cal->m_cDirDrawing;
        *ppDirDrawing = dir->Exported();
        dir->resize(nSection);
    }
    CMyArray<Curve> curves;
    curves.SetArraySize(nSection);
    if (nPoint == 1) {
        curves[0].iCraft = craft;
        curves[0].cPoints.Add(CMyPoint<2>(flat[0], flat[1]));
        if (dir != nullptr) {
            dir->pCurveList[0].iCraft = craft;
            dir->pCurveList[0].resize(1);
            dir->pCurveList[0].pfPosList[0] = 0;
            dir->pCurveList[0].pfPosList[1] = 0;
        }
    } else {
        for (int i = 0; i < nSection; ++i) {
            const double first = sections[2 * i], last = sections[2 * i + 1];
            MY_ASSERT(i == 0 || first == sections[2 * i - 1], "ZR_DrawConvDll_Pretreat: sections not joined");
            MY_ASSERT(last > first && first >= 1 && last <= nPoint, "ZR_DrawConvDll_Pretreat: a section of one point");
            const int a = static_cast<int>(first) - 1, count = static_cast<int>(last) - static_cast<int>(first) + 1;
            C_MathTool_OnController::PointList rows = Rows(flat.data(), a, count);
            if (bSmooth == 1) {
                CMyArray<int> offsets;
                C_MathTool_OnController::Smooth(&ctl, 0, 1, rows, offsets, fMaxLineError);
                MY_ASSERT(rows.GetSize() == count, "ZR_DrawConvDll_Pretreat: smoothing changed the point count");
            }
            curves[i].iCraft = craft;
            curves[i].cPoints.SetArraySize(rows.GetSize());
            for (int j = 0; j < rows.GetSize(); ++j) curves[i].cPoints[j] = CMyPoint<2>(rows[j][0], rows[j][1]);
            if (dir != nullptr) {
                CMyArray<double> sectionFlat;
                C_MathTool_OnController::Conv_2d_1d(rows, sectionFlat);
                ctl.SetPositionPoints(0, sectionFlat.GetData(), 2, rows.GetSize());
                ctl.GetOutLineParameterFromPoints(0, comb, 0);
                double *dirs = nullptr, *pos = nullptr, *times = nullptr;
                int outDem = 0, outPoints = 0;
                ctl.GetOutLineInformation(0, 0, 0.01, dirs, pos, times, outDem, outPoints, -1);
                MY_ASSERT(dirs != nullptr && outDem == 2 && outPoints == rows.GetSize(),
                          "ZR_DrawConvDll_Pretreat: direction list of a wrong shape");
                tCurve_Extend& d = dir->pCurveList[i];
                d.iCraft = craft;
                d.resize(outPoints);
                for (int j = 0; j < 2 * outPoints; ++j) d.pfPosList[j] = dirs[j];
            }
        }
    }
    Conv(curves, cal->m_cDrawing);
    if (dll.Released()) {
        if (ppDirDrawing != nullptr) *ppDirDrawing = nullptr;
        return nullptr;
    }
    return cal->m_cDrawing.Exported();
}
