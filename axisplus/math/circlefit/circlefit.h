// Circle fit to 3-D points: the centre of the circle and the unit normal of
// its plane.
//
// The circle is the intersection of two spheres of equal radius R whose
// centres lie R apart; a bounded Gauss–Newton search over the pair's six
// parameters (first centre, azimuth and elevation of the axis, R), damped at
// random in every iteration from the object's own MT19937 state, finds it.
// The result is centre c + (R/2)·n and normal n of the best parameters.
//
// Every input is accepted: no points or a non-finite coordinate give centre
// (0, 0, 0) and normal (1, 0, 0) after stall limit + 1 iterations. The
// random state advances across the fits of one object, so equal inputs give
// equal results on fresh objects. One object serves one call at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"

namespace zr_circlefit {

// The search's work data: the MT19937 state (624 words, then the count of
// words of the current block already used, 1 to 624) and the parameter bounds.
struct CWorkData {
    uint32_t m_nRandState[625];
    double m_dUpper[6];
    double m_dLower[6];
};

// The routines of the fit (points: 3 × n, column-major; parameters: first
// centre x, y, z, azimuth, elevation, radius).
void Cal_CircleFromPoints(CWorkData* work, const double* points, int n, int stallLimit, double* centre,
                          double* normal);
void GeneralFunctionSolveSearch(CWorkData* work, const double* start, const double* points, int n, int stallLimit,
                                double* best);
// The residuals' derivative matrix ((2n + 1) × 6, column-major) at x.
std::vector<double> GetHessianMatrixOfFunction(const double* x, const double* f0, const double* points, int n);
// One iteration of the search, in two halves around its stall rule: the
// cost ‖f(x)‖ with the derivative matrix, then the damped step dx (one
// random draw, one to ten pseudo-inverses). SetBounds writes the bounds.
struct CIterationData {
    std::vector<double> f0, e, jac, s;
};
void SetBounds(CWorkData* work);
double IterationCost(const double* x, const double* points, int n, CIterationData& d);
void IterationStep(CWorkData* work, const double* x, int n, CIterationData& d, double* dx);
// The quadratics through samples at t = -1e-4, 0, +1e-4 (3 × cols in, rows
// quadratic, linear, constant out).
std::vector<double> my_polyfit(const double* samples, int cols);

}  // namespace zr_circlefit

class CCal_CircleFromPoints {
public:
    CCal_CircleFromPoints();
    CCal_CircleFromPoints(const CCal_CircleFromPoints&) = delete;
    CCal_CircleFromPoints& operator=(const CCal_CircleFromPoints&) = delete;

    // Fits the circle; stops after more than stallLimit iterations in a row
    // that improve the cost by at most 1e-8. Always 1.
    int Cal(CMyArray<CMyPoint<3>>& points, int stallLimit, CMyPoint<3>& centre, CMyVector<3>& normal);

    // The next uniform number in (0, 1) of the object's random state (the
    // 53-bit form of the reference generator; an exact 0 is drawn again).
    double NextUniform();

private:
    zr_circlefit::CWorkData* m_pWork;
    zr_circlefit::CWorkData m_cWork;
};
