#include "planning/scurve/casesolvers.h"

#include <cmath>

#include "planning/scurve/casecommon.h"
#include "planning/solvers/quarticroots.h"
#include "planning/solvers/roots.h"

using scurve_case::DurationRule;
using scurve_case::NoDurationPassesRule;
using scurve_case::SolveCandidates;

namespace {

// The inputs of one case, shared by its closed forms and its residual.
struct CaseInputs {
    double J1, J3, A0, V0, P0, AM, DM, PE, AE, VE;
};

// The four cases' shapes of constant-jerk segments.
enum class Shape { k000, k001, k100, k101 };

// A case's residual in two parts (see SplitResidual): the end state's rows
// (acceleration, velocity, position) and the plateau rows, then their
// Jacobian from the same chain. S001 weights the velocity row by 10; its
// third row holds the acceleration of the zero-jerk segment against its
// plateau value. S100 and S101 hold the plateau accelerations after the first
// (and S101 the third) segment.
template <Shape S>
class CaseResidual {
public:
    static constexpr int N = S == Shape::k000 ? 3 : S == Shape::k101 ? 5 : 4;

    explicit CaseResidual(const CaseInputs& c) : m_c(c) {
        if constexpr (S == Shape::k000) {
            m_j[0] = c.J1, m_j[1] = -c.J1, m_j[2] = c.J1;
        } else if constexpr (S == Shape::k001) {
            m_j[0] = c.J1, m_j[1] = -c.J1, m_j[2] = 0.0, m_j[3] = c.J1;
        } else if constexpr (S == Shape::k100) {
            m_j[0] = c.J1, m_j[1] = 0.0, m_j[2] = c.J3, m_j[3] = -c.J3;
        } else {
            m_j[0] = c.J1, m_j[1] = 0.0, m_j[2] = c.J3, m_j[3] = 0.0, m_j[4] = -c.J3;
        }
    }

    // The chain at the point of Value, for Jacobian.
    struct State {
        double t[N], ak[N], vk[N];
    };

    void Value(const double* t, double* F, State& s) const {
        const CaseInputs& c = m_c;
        for (int k = 0; k < N; ++k) s.t[k] = t[k];
        double end[3];
        scurve_case::ChainForward(N, m_j, s.t, c.A0, c.V0, c.P0, s.ak, s.vk, end);
        F[0] = 1.0 * (end[0] - c.AE);
        F[1] = kVelocityScale * (end[1] - c.VE);
        if constexpr (S == Shape::k001) F[2] = 1.0 * ((c.A0 + c.J1 * t[0] - c.J1 * t[1]) - c.AM);
        if constexpr (S == Shape::k100 || S == Shape::k101) F[2] = 1.0 * (c.A0 + c.J1 * t[0] - c.AM);
        if constexpr (S == Shape::k101) F[3] = 1.0 * (c.A0 + c.J1 * t[0] + c.J3 * t[2] - c.DM);
        F[N - 1] = 1.0 * (end[2] - c.PE);
    }

    void Jacobian(const State& s, double* M) const {
        const CaseInputs& c = m_c;
        double dA[N], dV[N], dP[N];
        scurve_case::ChainDerivatives(N, m_j, s.t, s.ak, s.vk, dA, dV, dP);
        SetRow(0, dA, 1.0, M);
        SetRow(1, dV, kVelocityScale, M);
        if constexpr (S == Shape::k001) {
            const double dPlateau[4] = {c.J1, -c.J1, 0.0, 0.0};
            SetRow(2, dPlateau, 1.0, M);
        }
        if constexpr (S == Shape::k100 || S == Shape::k101) {
            double dPlateau1[N] = {};
            dPlateau1[0] = c.J1;
            SetRow(2, dPlateau1, 1.0, M);
        }
        if constexpr (S == Shape::k101) {
            const double dPlateau2[5] = {c.J1, 0.0, c.J3, 0.0, 0.0};
            SetRow(3, dPlateau2, 1.0, M);
        }
        SetRow(N - 1, dP, 1.0, M);
    }

    void operator()(const double* t, double* F, double* M) const {
        State s;
        Value(t, F, s);
        Jacobian(s, M);
    }

private:
    static constexpr double kVelocityScale = S == Shape::k001 ? 10.0 : 1.0;

    // Jacobian row `row` (n x n, column major).
    static void SetRow(int row, const double* derivative, double scale, double* M) {
        for (int k = 0; k < N; ++k) M[row + N * k] = scale * derivative[k];
    }

    const CaseInputs& m_c;
    double m_j[N];
};

// The residuals in the form of RefineResidualFn.
template <Shape S>
void ResidualFn(const double* t, const void* context, double* F, double* M) {
    const CaseResidual<S> r(*static_cast<const CaseInputs*>(context));
    r(t, F, M);
}

constexpr RefineResidualFn ResidualS000 = ResidualFn<Shape::k000>;
constexpr RefineResidualFn ResidualS001 = ResidualFn<Shape::k001>;
constexpr RefineResidualFn ResidualS100 = ResidualFn<Shape::k100>;
constexpr RefineResidualFn ResidualS101 = ResidualFn<Shape::k101>;

// A case's residual bound to its inputs, for the refinement's loop.
template <Shape S>
CaseResidual<S> ResidualOf(const CaseInputs& c) {
    return CaseResidual<S>(c);
}

// The first two closed forms of S100 and S101: the free duration t4 and
// t1 = (AM - A0) / J1, each under the duration rule.
bool FourthAndFirst(double T4, double AM, double A0, double J1, double* t) {
    t[3] = T4;
    if (!DurationRule(t[3])) return false;
    t[0] = (AM - A0) / J1;
    return DurationRule(t[0]);
}

// The root table is drawn once after the state's initialisation: a case asks
// for it on every call (14 to 22 times a move), so the test of the state's
// flag is made here, without a call, and only the first draw calls out.
void DrawRootTable(ArcInterSpaceFrom3PointStackData* SD) {
    if (SD->pd->rootTableFilled == 0) PrepareRootTable(SD);
}

// The roots of a case's polynomial in closed form. The state's root table is
// drawn as a search would draw it, so the state's generator moves as before.
// (No memory of the last polynomial: S100's and S101's polynomials of a move
// from rest are the same for both signs of the first jerk J1, but the first
// duration (AM - A0) / J1 passes the duration rule for both signs only when
// |AM - A0| <= 1e-5 |J1|, so one of the two calls returns before it asks for
// roots.)
template <int N>
void CaseRoots(ArcInterSpaceFrom3PointStackData* SD, const double (&coef)[N], creal_T (&roots)[N - 1]) {
    DrawRootTable(SD);
    // A duration below -1e-5 rejects its candidate (DurationRule): such roots
    // need no polish (the margin keeps a root near the limit polished). The
    // real part of a complex root is only a start for the refinement.
    if constexpr (N == 5)
        QuarticRootsClosed(coef, roots, -2e-5, false);
    else
        QuadraticRootsClosed(coef, roots);
}

template <int N>
void RealParts(const creal_T (&roots)[N], double (&out)[N]) {
    for (int i = 0; i < N; ++i) out[i] = roots[i].re;
}

// Whether the quartic's roots are finite reals or finite complex pairs, so
// that every candidate value is a finite number: a usable leading
// coefficient, a non-zero constant term (a zero one takes the branch whose
// cubic root can come out not a number) and monic coefficients small enough
// that the closed form cannot overflow.
bool QuarticRootsAreFinite(const double (&coef)[5]) {
    if (!(coef[0] != 0.0) || !std::isfinite(coef[0])) return false;
    if (!(coef[4] / coef[0] != 0.0)) return false;
    for (int i = 1; i < 5; ++i)
        if (!(std::fabs(coef[i] / coef[0]) < 1e20)) return false;
    return true;
}

// A case none of whose candidates can pass the rule: the root table is drawn
// as when the roots are found, and the case has no solution.
void NoSolution(ArcInterSpaceFrom3PointStackData* SD, int tableSize[2], int endSize[2]) {
    DrawRootTable(SD);
    tableSize[0] = tableSize[1] = 0;
    endSize[0] = endSize[1] = 0;
}

}  // namespace

void RefineS000Durations(double* T1, double* T2, double* T3, double J1, double a0, double v0, double p0, double p1,
                         double a1, double v1) {
    const CaseInputs c{J1, 0, a0, v0, p0, 0, 0, p1, a1, v1};
    double t[3] = {*T1, *T2, *T3};
    RefineDurations(3, t, ResidualS000, &c);
    *T1 = t[0];
    *T2 = t[1];
    *T3 = t[2];
}

void RefineS001Durations(double* T1, double* T2, double* T3, double* T4, double J1, double a0, double v0, double p0,
                         double A2, double p1, double a1, double v1) {
    const CaseInputs c{J1, 0, a0, v0, p0, A2, 0, p1, a1, v1};
    double t[4] = {*T1, *T2, *T3, *T4};
    RefineDurations(4, t, ResidualS001, &c);
    *T1 = t[0];
    *T2 = t[1];
    *T3 = t[2];
    *T4 = t[3];
}

void NewtonSolveSegmentTimes_S100(double* t1, double* t2, double* t3, double* t4, double J1, double J3, double A0,
                                  double V0, double P0, double AM, double PE, double AE, double VE) {
    const CaseInputs c{J1, J3, A0, V0, P0, AM, 0, PE, AE, VE};
    double t[4] = {*t1, *t2, *t3, *t4};
    RefineDurations(4, t, ResidualS100, &c);
    *t1 = t[0];
    *t2 = t[1];
    *t3 = t[2];
    *t4 = t[3];
}

void NewtonSolveSegmentTimes_S101(double* t1, double* t2, double* t3, double* t4, double* t5, double J1, double J3,
                                  double A0, double V0, double P0, double AM, double DM, double PE, double AE, double VE) {
    const CaseInputs c{J1, J3, A0, V0, P0, AM, DM, PE, AE, VE};
    double t[5] = {*t1, *t2, *t3, *t4, *t5};
    RefineDurations(5, t, ResidualS101, &c);
    *t1 = t[0];
    *t2 = t[1];
    *t3 = t[2];
    *t4 = t[3];
    *t5 = t[4];
}

void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double a0, double v0, double p0, double p1,
                            double a1, double v1, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    const double J2 = J1 * J1, J3 = J2 * J1, J4 = J3 * J1;
    const double a02 = a0 * a0, a12 = a1 * a1;
    const double coef[5] = {
        12.0 * J4,
        0.0,
        48.0 * J3 * (v0 + v1) - 24.0 * J2 * (a02 + a12),
        48.0 * J2 * (a1 * v1 - a0 * v0) - 48.0 * J3 * (p1 - p0) + 16.0 * J1 * (a02 * a0 - a12 * a1),
        12.0 * J1 * (a02 * v0 + a12 * v1 - a12 * v0 - a02 * v1) + 24.0 * J2 * v0 * v1 - 12.0 * J2 * (v0 * v0 + v1 * v1) +
            6.0 * a02 * a12 - 3.0 * (a02 * a02 + a12 * a12)};
    creal_T roots[4];
    CaseRoots(SD, coef, roots);
    double cand[4];
    RealParts(roots, cand);
    const CaseInputs c{J1, 0, a0, v0, p0, 0, 0, p1, a1, v1};
    auto complete = [&](double T2, double* t) {
        t[1] = T2;
        if (!DurationRule(t[1])) return false;
        const double x = t[1];
        t[0] = (2.0 * J1 * v1 + 2.0 * J2 * x * x - 2.0 * J1 * v0 - a12 + a02 - 4.0 * J1 * a0 * x) / (4.0 * J2 * x);
        if (!DurationRule(t[0])) return false;
        t[2] = (2.0 * J2 * x * x - 2.0 * J1 * v1 + 2.0 * J1 * v0 + a12 - a02 + 4.0 * J1 * a1 * x) / (4.0 * J2 * x);
        return DurationRule(t[2]);
    };
    const double jerks[3] = {J1, -J1, J1};
    const int ruleOrder[3] = {1, 0, 2};
    SolveCandidates<3, 4>(cand, complete, ruleOrder, ResidualOf<Shape::k000>(c), jerks, a0, v0, p0, p1, table,
                          tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double a0, double v0, double p0, double A2,
                            double p1, double a1, double v1, double* table, int tableSize[2], double endState[4],
                            int endSize[2]) {
    if (!S001FixedDurationsPass(J1, A2, a1)) return NoSolution(SD, tableSize, endSize);
    const double J2 = J1 * J1, J3 = J2 * J1, J4 = J3 * J1;
    const double a02 = a0 * a0, a12 = a1 * a1, A22 = A2 * A2;
    const double coef[5] = {
        12.0 * J4, 24.0 * A2 * J3, 12.0 * J2 * (A22 - a02) + 24.0 * J3 * v0, 0.0,
        24.0 * J1 * A2 * (a0 * v0 - a1 * v1) + 12.0 * J1 * v1 * (a12 + A22) - 12.0 * J1 * v0 * (A22 + a02) +
            24.0 * J2 * A2 * (p1 - p0) + 12.0 * J2 * (v0 * v0 - v1 * v1) + 6.0 * A22 * (a02 - a12) +
            8.0 * A2 * (a12 * a1 - a02 * a0) + 3.0 * (a02 * a02 - a12 * a12)};
    creal_T roots[4];
    CaseRoots(SD, coef, roots);
    double cand[4];
    RealParts(roots, cand);
    const CaseInputs c{J1, 0, a0, v0, p0, A2, 0, p1, a1, v1};
    auto complete = [&](double T2, double* t) {
        t[1] = T2;
        if (!DurationRule(t[1])) return false;
        const double x = t[1];
        t[0] = ((A2 - a0) + J1 * x) / J1;
        if (!DurationRule(t[0])) return false;
        t[2] = (2.0 * J2 * x * x - 2.0 * J1 * v1 + 2.0 * J1 * v0 + a12 - a02 + 4.0 * J1 * A2 * x) / (-2.0 * J1 * A2);
        if (!DurationRule(t[2])) return false;
        t[3] = (a1 - A2) / J1;
        return DurationRule(t[3]);
    };
    const double jerks[4] = {J1, -J1, 0.0, J1};
    const int ruleOrder[4] = {1, 0, 2, 3};
    SolveCandidates<4, 4>(cand, complete, ruleOrder, ResidualOf<Shape::k001>(c), jerks, a0, v0, p0, p1, table,
                          tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                            double AM, double PE, double AE, double VE, double* table, int tableSize[2],
                            double endState[4], int endSize[2]) {
    if (!S100FixedDurationsPass(J1, A0, AM)) return NoSolution(SD, tableSize, endSize);
    const double J12 = J1 * J1, J32 = J3 * J3, J33 = J32 * J3, J34 = J33 * J3;
    const double AM2 = AM * AM, AM3 = AM2 * AM, AM4 = AM3 * AM;
    const double AE2 = AE * AE, AE3 = AE2 * AE, AE4 = AE3 * AE;
    const double A02 = A0 * A0, A03 = A02 * A0, A04 = A03 * A0;
    const double coef[5] = {
        12.0 * J12 * J34,
        -24.0 * J12 * J33 * AM + 48.0 * J12 * J33 * AE,
        12.0 * J12 * J32 * AM2 - 72.0 * J12 * J32 * AM * AE + 60.0 * J12 * J32 * AE2 - 24.0 * J12 * J33 * VE,
        -48.0 * J12 * J3 * AM * AE2 + 24.0 * J12 * J3 * AM2 * AE + 48.0 * J12 * J32 * AM * VE + 24.0 * J12 * J3 * AE3 -
            48.0 * J12 * J32 * AE * VE,
        12.0 * J1 * J32 * A02 * V0 - 24.0 * J1 * J32 * A0 * V0 * AM - 12.0 * J12 * J32 * V0 * V0 +
            12.0 * J1 * J32 * V0 * AM2 + 24.0 * J12 * J32 * P0 * AM - 24.0 * J12 * J32 * AM * PE +
            24.0 * J12 * J3 * AM * AE * VE - 12.0 * J12 * J3 * AM2 * VE - 12.0 * J12 * J3 * AE2 * VE +
            12.0 * J12 * J32 * VE * VE - J12 * AM4 + 6.0 * J12 * AM2 * AE2 - 8.0 * J12 * AM * AE3 + 3.0 * J12 * AE4 -
            3.0 * J32 * A04 - 6.0 * J32 * A02 * AM2 + 8.0 * J32 * A03 * AM + J32 * AM4};
    // t3 = x + (AE - AM) / J3; t2 = -(J3 / AM) x^2 - 2 (AE / AM) x + c.
    if (QuarticRootsAreFinite(coef)) {
        const double den = -2.0 * AM * J1 * J3;
        const double C = -J1 * AM2 + J3 * AM2 + 2.0 * J1 * J3 * (V0 - VE) + J1 * AE2 - J3 * A02;
        const double m2 = (std::fabs(J1) * AM2 + std::fabs(J3) * AM2 +
                           2.0 * std::fabs(J1 * J3) * (std::fabs(V0) + std::fabs(VE)) + std::fabs(J1) * AE2 +
                           std::fabs(J3) * A02) /
                          std::fabs(den);
        const double k3 = (std::fabs(AE) + std::fabs(AM)) / std::fabs(J3);
        if (NoDurationPassesRule((AE - AM) / J3, k3, -J3 / AM, -2.0 * AE / AM, C / den, m2))
            return NoSolution(SD, tableSize, endSize);
    }
    creal_T roots[4];
    CaseRoots(SD, coef, roots);
    double cand[4];
    RealParts(roots, cand);
    const CaseInputs c{J1, J3, A0, V0, P0, AM, 0, PE, AE, VE};
    auto complete = [&](double T4, double* t) {
        if (!FourthAndFirst(T4, AM, A0, J1, t)) return false;
        const double x = t[3];
        const double N2 = 2.0 * J1 * J32 * x * x + 4.0 * J1 * J3 * AE * x - J1 * AM2 + J3 * AM2 + 2.0 * J1 * J3 * V0 -
                          2.0 * J1 * J3 * VE + J1 * AE2 - J3 * A02;
        t[1] = N2 / (-2.0 * AM * J1 * J3);
        if (!DurationRule(t[1])) return false;
        t[2] = (J3 * x - AM + AE) / J3;
        return DurationRule(t[2]);
    };
    const double jerks[4] = {J1, 0.0, J3, -J3};
    const int ruleOrder[4] = {3, 0, 1, 2};
    SolveCandidates<4, 4>(cand, complete, ruleOrder, ResidualOf<Shape::k100>(c), jerks, A0, V0, P0, PE, table,
                          tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double AM, double PE,
                            double VE, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S100(SD, J1, J3, 0.0, V0, 0.0, AM, PE, 0.0, VE, table, tableSize, endState, endSize);
}

void GetT4CandidatesOfS101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                           double AM, double DM, double PE, double AE, double VE, double out[2]) {
    const double J12 = J1 * J1, J32 = J3 * J3;
    const double AM2 = AM * AM, AM4 = AM2 * AM2;
    const double DM2 = DM * DM, DM3 = DM2 * DM, DM4 = DM3 * DM;
    const double AE2 = AE * AE, AE3 = AE2 * AE, AE4 = AE3 * AE;
    const double A02 = A0 * A0, A03 = A02 * A0, A04 = A03 * A0;
    const double coef[3] = {
        12.0 * J12 * J32 * AM * DM - 12.0 * J12 * J32 * DM2,
        36.0 * J12 * J3 * AM * DM2 - 12.0 * J12 * J3 * AM2 * DM - 12.0 * J12 * J3 * AM * AE2 -
            24.0 * J12 * J32 * AM * VE - 24.0 * J12 * J3 * DM3 + 12.0 * J12 * J3 * DM * AE2 + 24.0 * J12 * J32 * DM * VE,
        -12.0 * J1 * J32 * A02 * V0 + 24.0 * J1 * J32 * A0 * V0 * AM + 12.0 * J12 * J32 * V0 * V0 -
            12.0 * J1 * J32 * V0 * AM2 - 24.0 * J12 * J32 * P0 * AM - 48.0 * J12 * J3 * AM * DM * VE +
            24.0 * J12 * J32 * AM * PE + 24.0 * J12 * J3 * AM * AE * VE + 12.0 * J12 * J3 * AM2 * VE +
            24.0 * J12 * J3 * DM2 * VE - 12.0 * J12 * J3 * AE2 * VE - 12.0 * J12 * J32 * VE * VE + J12 * AM4 +
            24.0 * J12 * AM * DM3 - 12.0 * J12 * AM2 * DM2 - 24.0 * J12 * AM * DM * AE2 + 8.0 * J12 * AM * AE3 +
            6.0 * J12 * AM2 * AE2 - 12.0 * J12 * DM4 + 12.0 * J12 * DM2 * AE2 - 3.0 * J12 * AE4 + 3.0 * J32 * A04 -
            8.0 * J32 * A03 * AM + 6.0 * J32 * A02 * AM2 - J32 * AM4};
    creal_T roots[2];
    CaseRoots(SD, coef, roots);
    out[0] = roots[0].re;
    out[1] = roots[1].re;
}

void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double A0, double V0, double P0,
                            double AM, double DM, double PE, double AE, double VE, double* table, int tableSize[2],
                            double endState[4], int endSize[2]) {
    if (!S101FixedDurationsPass(J1, J3, A0, AM, DM, AE)) return NoSolution(SD, tableSize, endSize);
    double cand[2];
    GetT4CandidatesOfS101(SD, J1, J3, A0, V0, P0, AM, DM, PE, AE, VE, cand);
    const CaseInputs c{J1, J3, A0, V0, P0, AM, DM, PE, AE, VE};
    const double AM2 = AM * AM, DM2 = DM * DM, AE2 = AE * AE, A02 = A0 * A0;
    auto complete = [&](double T4, double* t) {
        if (!FourthAndFirst(T4, AM, A0, J1, t)) return false;
        const double x = t[3];
        const double N2 = -2.0 * J1 * J3 * DM * x + J1 * AM2 - J3 * AM2 - 2.0 * J1 * DM2 - 2.0 * J1 * J3 * V0 +
                          2.0 * J1 * J3 * VE + J1 * AE2 + J3 * A02;
        t[1] = N2 / (2.0 * AM * J1 * J3);
        if (!DurationRule(t[1])) return false;
        t[2] = (DM - AM) / J3;
        if (!DurationRule(t[2])) return false;
        t[4] = (DM - AE) / J3;
        return DurationRule(t[4]);
    };
    const double jerks[5] = {J1, 0.0, J3, 0.0, -J3};
    const int ruleOrder[5] = {3, 0, 1, 2, 4};
    SolveCandidates<5, 2>(cand, complete, ruleOrder, ResidualOf<Shape::k101>(c), jerks, A0, V0, P0, PE, table,
                          tableSize, endState, endSize);
}
