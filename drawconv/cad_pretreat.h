// Head/tail combination of a drawing's curves: chains of same-craft curves
// whose ends meet within a tolerance, each curve oriented along its chain,
// optionally merged into one curve per chain.
#pragma once

#include <functional>

#include "basekit/containers/myarray.h"
#include "drawconv/zr_drawconvdll_impl.h"

class DEZUvavevUzavurodu;

class C_CAD_Pretreat {
public:
    // Picks the winner among the candidate distances of one step (4 a
    // remaining curve: tail-first, tail-last, head-first, head-last, for the
    // first positions of the remaining list; the rest are not candidates):
    // the index of the smallest, the lowest index on a tie.
    using PickFn = std::function<int(const CMyArray<double>& distances, int remaining)>;

    // Chains curves in place: seeds from the highest remaining position, at
    // most nMaxCandidate + 1 candidates a step, ends within fMaxGap + 1e-5
    // joined; bMerge 1 makes one curve per chain (the junction point kept
    // once). Curves without points are dropped; fewer than 2 curves or
    // nMaxCandidate < 1 leave the curves untouched. bCloseGap 1 bends the
    // ends of joined curves onto the midpoint of their gap through
    // pController's outline slots 0 and 1 (pController not null then); a
    // curve whose points all coincide is moved by its start offset instead
    // (an outline of one place has no direction).
    template <int N>
    static void Combine(DEZUvavevUzavurodu* pController, CMyArray<tCAD_Curve<N>>& cCurves, int nMaxCandidate,
                        double fMaxGap, int bCloseGap, int bMerge);

    // The same with another winner rule (tests compare the rules).
    static void CombineWith(const PickFn& pick, DEZUvavevUzavurodu* pController, CMyArray<tCAD_Curve<2>>& cCurves,
                            int nMaxCandidate, double fMaxGap, int bCloseGap, int bMerge);
    // True when every point lies within 1.49e-8 of the first (one point too).
    static bool AllPointsCoincide(const tCAD_Curve<2>& curve);
    // The default rule: one scan for the smallest distance.
    static int PickSmallest(const CMyArray<double>& distances, int remaining);
};

template <>
void C_CAD_Pretreat::Combine<2>(DEZUvavevUzavurodu* pController, CMyArray<tCAD_Curve<2>>& cCurves, int nMaxCandidate,
                                double fMaxGap, int bCloseGap, int bMerge);
