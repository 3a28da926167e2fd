#include "drawconv/cad_pretreat.h"

#include <cfloat>
#include <cmath>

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

void C_CAD_Pretreat::CombineWith(const PickFn& pick, CMyArray<Curve>& cCurves, int nMaxCandidate, double fMaxGap,
                                 int bMerge) {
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
    CMyArray<Curve> image;
    for (int ci = 0; ci < chains.GetSize(); ++ci) {
        const CMyArray<int>& chain = chains[ci];
        for (int n = 0; n < chain.GetSize(); ++n) {
            Curve g = curves[chain[n] / 2];
            if (chain[n] & 1) ReversePoints(g);
            if (n > 0) {
                MY_ASSERT(Dist(image.GetEndData().cPoints.GetEndData(), g.cPoints[0]) <= tol);
            }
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
void C_CAD_Pretreat::Combine<2>(DEZUvavevUzavurodu* /*pController*/, CMyArray<tCAD_Curve<2>>& cCurves,
                                int nMaxCandidate, double fMaxGap, int bCloseGap, int bMerge) {
    MY_ASSERT(bCloseGap != 1, "C_CAD_Pretreat::Combine: gap closing needs the outline services");
    CombineWith(&C_CAD_Pretreat::PickSmallest, cCurves, nMaxCandidate, fMaxGap, bMerge);
}
