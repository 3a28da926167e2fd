/*
 * Holds the parts of the solver that do not depend on the function being solved. Solve cleans the
 * start point, evaluates it and calls PrepareSizes, then repeats Get_dX, Add_dX and Get_Length
 * until its stall rule ends the loop. Add_dX indexes the bounds without checking their size, so
 * PrepareSizes must have run before it. The trace text is gathered in memory and reaches
 * WriteTrace once, after the last iteration.
 */
#include "axisplus/math/funsolve.h"

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <string>

#include "axisplus/math/myrandom.h"
#include "axisplus/math/usablenumber.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"

namespace {
constexpr double kTwoPow52 = 4503599627370496.0;
}

// No root is taken, so tolerances apply to the square: an error of 2.2e-16 is a distance of about
// 1.5e-8.
double C_FunSolve::Get_Length(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    double sum = 0;
    for (int i = 0; i < a.GetSize(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

void C_FunSolve::Get_dX(const CMyArray<double>& Y, const CMyArray<double>& target, const CMyMatx& M,
                        CMyArray<double>& dX) {
    const int nX = M.GetRowCount();
    const int nY = M.GetColCount();
    MY_ASSERT(Y.GetSize() == nY);
    MY_ASSERT(target.GetSize() == nY);
    CMyArray<double> e;
    e.SetArraySize(nY);
    double s = 0;
    for (int l = 0; l < nY; ++l) {
        e[l] = Y[l] - target[l];
        s += e[l] * e[l];
    }
    s = std::sqrt(s);
    if (s == 0) s = 1;
    // Weights each residual by its share of the total, so large ones dominate: (3, 4) has length 5
    // and becomes (1.8, 3.2).
    for (int l = 0; l < nY; ++l) e[l] = e[l] * std::fabs(e[l] / s);

    dX.SetArraySize(nX);
    for (int k = 0; k < nX; ++k) dX[k] = 0;
    CMyArray<double> q;
    q.SetArraySize(nY);
    const double band = m_fTol_Progress / (static_cast<double>(nX) * nX);
    for (int k = 0; k < nX; ++k) {
        double r = 0;
        for (int l = 0; l < nY; ++l) {
            // An output that does not react to this variable asks for no step; dividing by its
            // zero sensitivity would give infinity or NaN.
            q[l] = M(k, l) != 0 ? -e[l] / M(k, l) : 0.0;
            r += q[l] * q[l];
        }
        r = std::sqrt(r);
        if (r == 0) r = 1;
        double step = 0;
        // Blends the steps the outputs ask for, again by share: 3 and -4 give 1.8 - 3.2 = -1.4.
        // With one output this is the plain Newton step.
        for (int l = 0; l < nY; ++l) step += q[l] * std::fabs(q[l] / r);
        const double rho = Rand_Double(-1, 1);
        if (m_bRandom_dX == 1) {
            // Cubing keeps the sign and favours small changes; a step ends up between 0 and about
            // twice its size.
            const double rho3 = rho * rho * rho;
            if (-band <= step && step <= band) {
                step = rho3;
            } else {
                step = step + step * rho3;
            }
        }
        dX[k] = step;
    }
}

void C_FunSolve::Add_dX(const CMyArray<double>& dX, CMyArray<double>& X) {
    MY_ASSERT(dX.GetSize() == X.GetSize());
    for (int i = 0; i < X.GetSize(); ++i) {
        X[i] = X[i] + dX[i];
        // The test is negated so that NaN, which fails both comparisons, also re-enters.
        if (!(X[i] >= m_gfX_Min[i] && X[i] <= m_gfX_Max[i])) X[i] = Rand_Double(m_gfX_Min[i], m_gfX_Max[i]);
    }
}

void C_FunSolve::CleanStart(CMyArray<double>& X) {
    for (int i = 0; i < X.GetSize(); ++i) {
        if (!IsUsableDouble(X[i])) X[i] = 0;
    }
}

void C_FunSolve::PrepareSizes(int nX, int nY) {
    auto fill = [](CMyArray<double>& a, int n, double v) {
        // Values that are already there stay, including those filled by an earlier Solve, so
        // reusing the object with another number of variables or outputs raises the assertion.
        if (a.GetSize() != 0) return;
        a.SetArraySize(n);
        for (int i = 0; i < n; ++i) a[i] = v;
    };
    fill(m_gfY_Target, nY, 0.0);
    MY_ASSERT(m_gfY_Target.GetSize() == nY);
    fill(m_gfX_Min, nX, -kTwoPow52);
    MY_ASSERT(m_gfX_Min.GetSize() == nX);
    fill(m_gfX_Max, nX, kTwoPow52);
    MY_ASSERT(m_gfX_Max.GetSize() == nX);
}

void C_FunSolve::WriteTrace(const CMyStringW& trace) {
    const CMyStringW path = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\FunSolve.log"));
    CMsgFileLog file;
    if (file.InitialFileLog(path.GetBuffer(), false) && file.IsFileOpen()) {
        file.LogMsg(trace.GetBuffer());
        file.CloseFileLog();
        return;
    }
    // The solve's point is already in the caller's array: a trace that cannot
    // be written is noted, not raised.
    const int err = errno;
    CMyStringW note(u"C_FunSolve: cannot create the trace file ");
    note << path << " (" << std::strerror(err) << ")";
    TraceLog2File(__FILE__, __LINE__, note.GetBuffer());
}

void C_FunSolve::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("C_FunSolve::PackStruct2Serializer")) {
        m.PushPackLevel();
        m.Pack_Var("m_gfY_Target", m_gfY_Target);
        m.RaisePackLevel();
        CStructSerialize_Base::PackStruct2Serializer(m);
        m.LowerPackLevel();
        m.CheckAndPopPackLevel();
        m.PostPack_Struct(nullptr);
    }
}

// The error cannot reach 0: the line x0 - x1 = 3 passes the origin at about 2.12, outside the unit
// circle. The run therefore ends by the stall count.
void C_FunSolve::Test() {
    C_FunSolve solver;
    CMyArray<double> X;
    X.SetArraySize(2);
    X[0] = 0;
    X[1] = 0;
    int param = 0;
    solver.Solve(
        [](CMyArray<double>& x, CMyArray<double>& y, int) {
            y.SetArraySize(1);
            const double r = std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1;
            const double d = x[0] - x[1] - 3;
            y[0] = r * r + d * d;
        },
        X, param);
}
