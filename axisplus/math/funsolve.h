// C_FunSolve: a Newton-type solver of small nonlinear systems y = f(x).
//
// Forward-difference sensitivities, a per-variable step built from the
// residuals weighted by their share, bounds with random re-entry and a stall
// rule. The error is the squared distance of the outputs from the targets
// (Get_Length). Solve keeps the best point in the caller's array and returns
// its error; the working point is never reset to the best point, the search
// goes on from wherever the last step led.
//
// With m_nTrace above 0 every iteration is traced in memory and the text is
// written at the end to "z:\FunSolve.log" (the drive-Z folder). A trace file
// that cannot be created is noted in the trace log and does not fail the
// solve: its point is already in the caller's array.
//
// One object is used by one thread at a time; the random steps come from the
// process-wide Rand_Double. Broken preconditions raise the assertion report.
#pragma once

#include <algorithm>
#include <cmath>

#include "axisplus/math/mymatx.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"
#include "basekit/hooks/vcdumpmessage.h"

class C_FunSolve : public CStructSerialize_Base {
public:
    CMyArray<double> m_gfX_Min;     // lower bound of each variable
    CMyArray<double> m_gfX_Max;     // upper bound of each variable
    CMyArray<double> m_gfY_Target;  // target of each output
    double m_fStep_Diff = 0.0001;   // step of the forward differences
    double m_fTol_Progress = 2.220446049250313e-16;  // least decrease that counts as progress
    int m_nMax_Stall = 1000;        // iterations without progress before the end
    double m_fTol_Err = 2.220446049250313e-16;       // error that brings the solve to an end
    int m_nTrace = 1;               // > 0: trace, and the next iteration number
    int m_bRandom_dX = 0;           // 1: random negligible steps, perturbed others

    C_FunSolve() = default;

    void Set_Y_Target(const CMyArray<double>& target) { m_gfY_Target = target; }
    void Set_Diff_Step(double h) { m_fStep_Diff = h; }
    void Set_Stop_Condition(double tolerance, int count) {
        m_fTol_Progress = tolerance;
        m_nMax_Stall = count;
    }
    void Set_X_Range(const CMyArray<double>& min, const CMyArray<double>& max) {
        m_gfX_Min = min;
        m_gfX_Max = max;
    }

    // M (one row per variable, one column per output) = forward differences
    // of fun at X, whose outputs there are Y.
    template <class F, class T>
    void Get_Diff_Matx(F fun, T& param, const CMyArray<double>& X, const CMyArray<double>& Y, CMyMatx& M);
    // The step from the residual Y - target and the sensitivities M; draws one
    // Rand_Double per variable whatever the settings.
    void Get_dX(const CMyArray<double>& Y, const CMyArray<double>& target, const CMyMatx& M, CMyArray<double>& dX);
    // X += dX; a variable outside its bounds (or not a number) re-enters at
    // a random place inside them.
    void Add_dX(const CMyArray<double>& dX, CMyArray<double>& X);
    // Sum of (a_i - b_i)^2.
    static double Get_Length(const CMyArray<double>& a, const CMyArray<double>& b);

    // Cleans X, iterates, leaves the best point in X and returns its error.
    template <class F, class T>
    double Solve(F fun, CMyArray<double>& X, T& param);

    void PackStruct2Serializer(CStructSerializeMethod_Base& method) override;

    // The sample run: two variables from (0, 0), one output.
    static void Test();

private:
    // Start values outside [-1e20, 1e20], not numbers or subnormal become 0.
    static void CleanStart(CMyArray<double>& X);
    // Fills empty bounds and targets and checks their sizes.
    void PrepareSizes(int nX, int nY);
    // Writes the trace text to the trace file, or notes why it could not.
    static void WriteTrace(const CMyStringW& trace);
};

template <class F, class T>
void C_FunSolve::Get_Diff_Matx(F fun, T& param, const CMyArray<double>& X, const CMyArray<double>& Y, CMyMatx& M) {
    const int nX = X.GetSize();
    const int nY = Y.GetSize();
    M.CreateMatrix(nX, nY);
    CMyArray<double> Xd = X;
    CMyArray<double> Yd;
    for (int k = 0; k < nX; ++k) {
        Xd[k] = X[k] + m_fStep_Diff;
        fun(Xd, Yd, param);
        MY_ASSERT(Yd.GetSize() == nY);
        for (int l = 0; l < nY; ++l) M(k, l) = (Yd[l] - Y[l]) / m_fStep_Diff;
        Xd[k] = X[k];
    }
}

template <class F, class T>
double C_FunSolve::Solve(F fun, CMyArray<double>& X, T& param) {
    CleanStart(X);
    CMyArray<double> Y;
    fun(X, Y, param);
    PrepareSizes(X.GetSize(), Y.GetSize());

    double best = Get_Length(Y, m_gfY_Target);
    double prev = best;
    int stall = 0;
    CMyArray<double> Xw = X;
    CMyArray<double> Yw = Y;
    CMyArray<double> dX;
    CMyMatx M;
    CMyStringW trace;
    for (;;) {
        const bool tracing = m_nTrace > 0;
        if (tracing) {
            trace << "\n" << m_nTrace;
            ++m_nTrace;
        }
        Get_Diff_Matx(fun, param, Xw, Yw, M);
        Get_dX(Yw, m_gfY_Target, M, dX);
        Add_dX(dX, Xw);
        if (tracing) {
            for (int k = 0; k < Xw.GetSize(); ++k)
                trace << "\tdX[" << k << "]=" << dX[k] << "\tX[" << k << "]=" << Xw[k];
        }
        fun(Xw, Yw, param);
        const double e = Get_Length(Yw, m_gfY_Target);
        if (tracing) trace << "\tNormErr=" << e;
        if (e < best) {
            if (tracing) trace << "\t*";
            X = Xw;
            best = e;
            stall = best < m_fTol_Err ? std::max(stall, m_nMax_Stall - 2) : 0;
        }
        // NaN errors count as no progress, like every increase; so does an
        // unchanged error whatever the tolerance (one of 0 or below would
        // otherwise let a solve that stands still run for ever).
        if (!(prev - e > 0 && prev - e >= m_fTol_Progress)) {
            ++stall;
            if (stall > m_nMax_Stall) break;
        }
        prev = e;
    }
    if (m_nTrace > 0) WriteTrace(trace);
    return best;
}
