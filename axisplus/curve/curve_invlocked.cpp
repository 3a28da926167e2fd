// Inverse kinematics of the curve editor's configuration with some axes
// held fixed: every rotation axis, or a chosen set of axes.
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/funsolve.h"
#include "basekit/hooks/vcdumpmessage.h"

using tConv = C_CoordConv_Extend::tConv;

// Solves the free translation axes that bring the tool point to cPoint while the rotation axes
// stay at gfPos. Takes user positions but returns chain units, for the free axes only. Returns 0
// with gfFree unchanged when the solver reports a failure.
int CCurve_Edit::Coord2Axis_LockRotate(CMyArray<double> gfPos, CMyPoint<3>& cPoint, CMyArray<double>& gfFree) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    const C_Conv& rec = m_gcInv_Conv[0];
    const int n = gfPos.GetSize();
    MY_ASSERT(rec.gfPhy_Ratio.GetSize() >= n);
    MY_ASSERT(rec.gfPhy_Offset.GetSize() >= n);
    CMyArray<int> lock;
    for (int i = 0; i < n; ++i) {
        lock.Add(0);
        // User position to chain unit: with ratio 2 and offset 10, a position of 30 becomes 10.
        gfPos[i] = (gfPos[i] - rec.gfPhy_Offset[i]) / rec.gfPhy_Ratio[i];
    }
    const bool ordered = m_gcInv_Conv.GetSize() == 1 && rec.giPhy_Order.GetSize() == rec.cConv.GetAxisCount();
    if (ordered) gfPos.ReOrderArray(rec.giPhy_Order);
    MY_ASSERT(rec.cConv.GetAxisCount() >= n);
    CMyArray<double> start;
    CMyArray<int> keys;
    for (int j = 0; j < n; ++j) {
        if (rec.cConv.m_gcConv[j].nType == C_CoordConv_Extend::kRotateAxis) {
            lock[j] = 1;
            continue;
        }
        start.Add(gfPos[j]);
        if (ordered) keys.Add(rec.giPhy_OrderInv[j]);
    }
    C_CoordConv_Extend reduced = rec.cConv.LockAxis_RotateRoundUnit(lock, gfPos);
    // Only the tool point is solved for: the direction target goes.
    reduced.m_gcOrgTarget.RemoveData(1, 1);
    CMyArray<tConv> targets;
    tConv t;
    t.nType = C_CoordConv_Extend::kTargetPoint;
    t.cPoint = cPoint;
    targets.Add(t);
    reduced.Set_MinMax_Pos(CMyArray<double>(), CMyArray<double>());
    CPooledController controller;
    CMyArray<double> out;
    if (reduced.Inv3_RotateUnitRound(controller.Get(), targets, start, out) != nullptr) return 0;
    MY_ASSERT(out.GetSize() == start.GetSize());
    // The solver answers in chain order; sorting the inverse entries moves the values into the
    // order of those entries. With order [1, 0, 2, 3] the keys are 1, 0, 2, and a solution 5, 7, 7
    // comes out as 7, 5, 7.
    if (keys.GetSize() != 0) {
        MY_ASSERT(keys.GetSize() == out.GetSize());
        CMyArray<int> index;
        keys.SortIndex(index);
        out.ReOrderArray(index);
    }
    gfFree = out;
    return 1;
}

namespace {

// Holds pointers to the arguments of Coord2Axis_LockAxis, so it must not outlive that call.
struct LockAxisGoal {
    CCurve_Edit* editor;
    const CMyArray<double>* given;
    const CMyArray<int>* lock;
    const CMyArray<CMyVector<3>>* vectors;
    CMyPoint<3> point;

    // Overwrites the locked entries on a copy, so whatever the solver does to them has no effect
    // on the residual.
    CMyArray<double> Held(CMyArray<double> x) const {
        MY_ASSERT(lock->GetSize() >= x.GetSize());
        for (int i = 0; i < x.GetSize(); ++i)
            if ((*lock)[i] == 1) x[i] = (*given)[i];
        return x;
    }
    // Sum of squared differences of the tool vectors and point at x.
    double Residual(const CMyArray<double>& x) const {
        CMyArray<CMyVector<3>> v;
        CMyPoint<3> p;
        editor->Axis2Coord(Held(x), v, p, 0);
        MY_ASSERT(v.GetSize() <= vectors->GetSize());
        double s = 0;
        for (int k = 0; k < v.GetSize(); ++k)
            for (int c = 0; c < 3; ++c) {
                const double d = v[k].m_Val[c] - (*vectors)[k].m_Val[c];
                s += d * d;
            }
        for (int c = 0; c < 3; ++c) {
            const double d = p.m_Val[c] - point.m_Val[c];
            s += d * d;
        }
        return s;
    }
};

// Bounds a sum of squares, so the combined error may reach 1e-5, the root of 1e-10.
constexpr double kLockAxisTolerance = 1e-10;

}  // namespace

int CCurve_Edit::Coord2Axis_LockAxis(CMyArray<double> gfPos, CMyArray<int> gbLock, CMyArray<CMyVector<3>> gcVector,
                                     CMyPoint<3>& cPoint, CMyArray<double>& gfOut) {
    MY_ASSERT(m_gcInv_Conv.GetSize() >= 1);
    // Scaled to unit length so that a direction given three times too long still matches the tool
    // vector.
    for (int i = 0; i < gcVector.GetSize(); ++i) gcVector[i].Norm();
    CMyArray<double> x;
    // The unlocked inverse only supplies a starting point; its return value is not used, the size
    // of x decides whether it can serve.
    Coord2Axis(gfPos, gcVector, cPoint, x, 0);
    // Without a full solution the search starts from the given positions.
    if (x.GetSize() != gfPos.GetSize()) x = gfPos;
    LockAxisGoal goal{this, &gfPos, &gbLock, &gcVector, cPoint};
    auto fun = [](const CMyArray<double>& xs, CMyArray<double>& ys, LockAxisGoal& g) {
        ys.SetArraySize(1);
        ys[0] = g.Residual(xs);
    };
    C_FunSolve solver;
    solver.Solve(fun, x, goal);
    // Success is judged by the residual alone, and the negated comparison also refuses a NaN.
    if (!(goal.Residual(x) <= kLockAxisTolerance)) return 0;
    // The search may have moved the locked entries of x, so the given values are put back exactly.
    gfOut = goal.Held(x);
    return 1;
}
