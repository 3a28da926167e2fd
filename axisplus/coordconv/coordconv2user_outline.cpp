// The user axis layer's outline inverses, the batch coordinate mapping and
// the optic-centre correction of the tool target.
#include <cfloat>
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/motionlib/outline_slot_clear.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "basekit/containers/mypool.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Inv_Outline2AxisPos2 clears, fills and saves this one slot, so all of its controller calls must
// name the same number.
constexpr int kOutlineSlot = 0;

CMyArray<double> Filled(int n, double value) {
    CMyArray<double> a;
    a.SetArraySize(n);
    a.Fill(value);
    return a;
}


// The matrix lists of Trans_PointArray, kept for the life of the library.
CMyPoolSimple<CMyArray<CMatrix>>& MatrixListPool() {
    // Built on the first call, so it does not depend on the order in which statics of other files
    // are constructed.
    static CMyPoolSimple<CMyArray<CMatrix>> pool;
    return pool;
}

}  // namespace

// Pins each rotation axis at its value in positions and solves for the translations alone.
// Positions and results are in user axes; out receives just the translation axes, in user order.
// Returns 0 with out empty when there is no solution.
int C_CoordConv_2User::Inv_LockRotateAxis_1(CMyArray<double> positions, CMyPoint<3>& point,
                                            CMyArray<double>& out) const {
    CMyArray<int> kinds;
    MY_ASSERT(m_cCoordConv.GetConvAxisProp(&kinds, nullptr) == 1);
    // A copy, because the layer's own tool target must keep its vectors. The target below holds
    // one point and no vector, so the reference is cut down to points as well.
    C_CoordConv_2::tTarget reference = m_cTarget_User;
    reference.Vector.SetArraySize(0);
    const int n = Get_Axis_Count();
    C_CoordConv_2::tLimit limit;
    limit.gfRefAxisPos = positions;
    limit.gfMinAxisPos = Filled(n, -DBL_MAX);
    limit.gfMaxAxisPos = Filled(n, DBL_MAX);
    C_CoordConv_2::tTarget target;
    target.Point.Add(point);
    User2Unit_Coord(target);
    // Has to run before the loop: kinds is in unit order, and the loop copies reference positions
    // that must already be in unit order and scale.
    User2Unit_Limit(limit, 1);
    for (int j = 0; j < kinds.GetSize(); ++j) {
        if (kinds[j] == 1) {
            // Equal bounds leave the axis no travel. A rotation given as 0.5 in user terms with
            // scale 4 and offset 0 is held at 0.125 in unit terms.
            limit.gfMinAxisPos[j] = limit.gfRefAxisPos[j];
            limit.gfMaxAxisPos[j] = limit.gfRefAxisPos[j];
        } else {
            // Unlimited in unit terms: mapped through a negative or a
            // fractional user scale the bounds would swap or overflow.
            limit.gfMinAxisPos[j] = -DBL_MAX;
            limit.gfMaxAxisPos[j] = DBL_MAX;
        }
    }
    const CMyArray<double> w = m_cCoordConv.Inv_RotateUnitRound(target, limit, &reference);
    out.SetArraySize(0);
    // No pose reaches the point: a failure, not a read of an empty result.
    if (w.GetSize() == 0) return 0;
    CMyArray<double> u;
    Unit2User_Axis(w, u, 1);
    // u is now in user order while kinds is still in unit order, so kinds follows the same list.
    // With the rotation last in unit order and first in user order, {0, 0, 1} becomes {1, 0, 0}.
    kinds.ReOrderArray(m_gnReOrderAxis_Unit2User);
    for (int i = 0; i < u.GetSize(); ++i)
        if (kinds[i] == 0) out.Add(u[i]);
    return 1;
}

// Builds one target per row, map[0..2] choosing the vector components and map[3..5] the point
// components, then solves the list in one call. limit and rows are copies, so the caller's values
// stay in user terms.
int C_CoordConv_2User::Inv_Outline2AxisPos(C_CoordConv_2::tLimit limit, CMyArray<CMyArray<double>> rows,
                                           CMyArray<int>& unused, CMyArray<int>& map,
                                           CMyArray<CMyArray<double>>& out, int unusedFlag) const {
    (void)unused;
    (void)unusedFlag;
    MY_ASSERT(rows.GetSize() >= 1);
    MY_ASSERT(map.GetSize() == 6);
    CMyArray<C_CoordConv_2::tTarget> targets;
    for (int r = 0; r < rows.GetSize(); ++r) {
        const CMyArray<double>& row = rows[r];
        MY_ASSERT(row.GetSize() == 6);
        // Checks the row's own first three values, before map is applied, so they must not be a
        // zero vector even when map takes the vector from other columns.
        MY_ASSERT(CMyVector<3>(row[0], row[1], row[2]).GetLength() >= 1e-9);
        double c[6];
        for (int k = 0; k < 6; ++k) {
            if (map[k] == -1) {
                c[k] = 0.0;
                continue;
            }
            MY_ASSERT(map[k] >= 0 && map[k] < row.GetSize());
            c[k] = row[map[k]];
        }
        C_CoordConv_2::tTarget t;
        t.Vector.Add(CMyVector<3>(c[0], c[1], c[2]));
        t.Point.Add(CMyPoint<3>(c[3], c[4], c[5]));
        User2Unit_Coord(t);
        targets.Add(t);
    }
    User2Unit_Limit(limit, 1);
    if (m_cCoordConv.Inv_Outline2AxisPos(&m_cTarget_User, limit, targets, out) != 1) return 0;
    for (int i = 0; i < out.GetSize(); ++i) Unit2User_Axis(out[i], out[i], 1);
    return 1;
}

// param is both input and output: its targets and limits are left in unit terms and pOrgTarget
// points into this layer. A caller that wants to solve the same user values again must copy param
// first.
int C_CoordConv_2User::Inv_Outline2AxisPos2(C_CoordConv_2::tInv_Outline2AxisPos2_Param& param, int bOutline) const {
    const int m = param.gcTarget.GetSize();
    MY_ASSERT(m >= 1);
    const int size = param.gcTarget[0].Get_Data_Count();
    MY_ASSERT(size == 6);
    for (int i = 0; i < m; ++i) {
        const C_CoordConv_2::tTarget& t = param.gcTarget[i];
        // User2Unit_CoordArray lays out its list by the first target's counts, so a target of
        // another size must be stopped here.
        MY_ASSERT(t.Get_Data_Count() == size);
        for (int k = 0; k < t.Vector.GetSize(); ++k) MY_ASSERT(t.Vector[k].GetLength() >= 1e-9);
    }
    User2Unit_CoordArray(m_cConvMatx_User2Unit, param.gcTarget);
    User2Unit_Limit(param.cLimit, 1);
    // The chain only reads the reference target.
    param.pOrgTarget = const_cast<C_CoordConv_2::tTarget*>(&m_cTarget_User);
    if (m_cCoordConv.Inv_Outline2AxisPos2(param) != 1) {
        param.cAxisPos.CreateMatrix(0, 0);
        param.cOutLineBuffer.AllocateBuffer(0, 0);
        return 0;
    }
    CMyMatx& rows = param.cAxisPos;
    const int cols = rows.GetColCount();
    // Converts the solved rows in place. The outline below is built from these same rows, so it
    // comes out in user axes only because this loop runs first.
    for (int r = 0; r < rows.GetRowCount(); ++r) {
        CMyArray<double> unit, user;
        unit.SetData(rows(r), cols);
        Unit2User_Axis(unit, user, 1);
        for (int c = 0; c < cols; ++c) rows(r, c) = user[c];
    }
    if (bOutline == 0) {
        param.cOutLineBuffer.AllocateBuffer(0, 0);
        return 1;
    }
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    // The saved outline must not carry what the pooled object's slot held.
    ClearOutLineSlot(c, kOutlineSlot);
    c.SetPositionPoints(kOutlineSlot, rows.GetData(), cols, rows.GetRowCount());
    // A copy, so anything the controller does through the pointer leaves param.gfSectionTime as it
    // is.
    CMyArray<double> times = param.gfSectionTime;
    c.GetOutLineParameterFromPointsAndSectionTimes(kOutlineSlot, times.GetData());
    SaveOutLineSlotToBuffer(c, kOutlineSlot, param.cOutLineBuffer);
    return 1;
}

// Sends vectors through the point mapping and subtracts the image of the origin, which cancels the
// translation. Under a shift of (1, 0, -2), vector (0, 0, 1) maps to (1, 0, -1) and comes back as
// (0, 0, 1).
void C_CoordConv_2User::User2Unit_CoordArray(const CMatrix& m, CMyArray<C_CoordConv_2::tTarget>& targets) {
    MY_ASSERT(targets.GetSize() >= 1);
    const int v = targets[0].Vector.GetSize();
    const int p = targets[0].Point.GetSize();
    const int per = v + p;
    CMyArray<CMyPoint<3>> list;
    // Each target takes v vectors, then p points, and the extra last entry is the origin. Three
    // targets of one vector and one point need 7 entries; the last target's point is at 2 * 2 + 1
    // = 5.
    list.SetArraySize(targets.GetSize() * per + 1);
    for (int i = 0; i < targets.GetSize(); ++i) {
        const C_CoordConv_2::tTarget& t = targets[i];
        for (int j = 0; j < v; ++j) list[i * per + j] = CMyPoint<3>(t.Vector[j][0], t.Vector[j][1], t.Vector[j][2]);
        for (int k = 0; k < p; ++k) list[i * per + v + k] = t.Point[k];
    }
    list[list.GetSize() - 1] = CMyPoint<3>(0, 0, 0);
    Trans_PointArray(m, list);
    const CMyPoint<3>& origin = list[list.GetSize() - 1];
    for (int i = 0; i < targets.GetSize(); ++i) {
        C_CoordConv_2::tTarget& t = targets[i];
        for (int j = 0; j < v; ++j) t.Vector[j] = list[i * per + j] - origin;
        for (int k = 0; k < p; ++k) t.Point[k] = list[i * per + v + k];
    }
}

void C_CoordConv_2User::Trans_PointArray(const CMatrix& m, CMyArray<CMyPoint<3>>& points) {
    // Input and output are in use at the same time, so each holds its own list from the pool.
    CMyPoolSimple_pTarget<CMyArray<CMatrix>> inHeld(MatrixListPool(), 0);
    CMyPoolSimple_pTarget<CMyArray<CMatrix>> outHeld(MatrixListPool(), 0);
    CMyArray<CMatrix>& in = *inHeld.GetTarget();
    CMyArray<CMatrix>& out = *outHeld.GetTarget();
    const int n = points.GetSize();
    if (n == 0) return;
    // The rows [x y z 1] of all points stacked into one n x 4 matrix, so the
    // list's product is one matrix product; the pooled matrix keeps its
    // storage for the next call of the same size.
    in.SetArraySize(1);
    CMatrix& rows = in[0];
    if (rows.GetMatrixRowCount() != n || rows.GetMatrixColCount() != 4) rows.CreateMatrix(n, 4);
    double* data = rows.GetMatrixData();
    for (int i = 0; i < n; ++i) {
        // Storage is column by column: with n = 3, y of point 2 goes to 2 + 1 * 3 = 5.
        for (int k = 0; k < 3; ++k) data[i + k * n] = points[i][k];
        data[i + 3 * n] = 1.0;
    }
    m.ArrayMul(in, out);
    const CMatrix& product = out[0];
    const double* p = product.GetMatrixData();
    const int stride = product.GetMatrixRowCount();
    for (int i = 0; i < n; ++i) points[i] = CMyPoint<3>(p[i], p[i + stride], p[i + 2 * stride]);
}

int C_CoordConv_2User::CalTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                                  C_CoordConv_2::tCalTargetPoint_Export& result) {
    // Flag 0 applies order and scale but leaves out the user axis offsets, so changing an offset
    // does not change the poses the calibration sees.
    for (int j = 0; j < poses.GetSize(); ++j) User2Unit_Axis(poses[j], 0);
    return m_cCoordConv.CalTargetPoint_OpticCenter(poses, view, result);
}

int C_CoordConv_2User::ModifyTargetPoint_OpticCenter(CMyArray<CMyArray<double>> poses, CMyVector<3> view,
                                                     C_CoordConv_2::tCalTargetPoint_Export& result) {
    // The calibration records its poses in the chain even when it fails;
    // a failure gives them back.
    const CMyMatx keptPoses = m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter;
    if (CalTargetPoint_OpticCenter(poses, view, result) != 1) {
        m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter = keptPoses;
        return 0;
    }
    MY_ASSERT(m_cTarget_User.Point.GetSize() == 1);
    m_cTarget_User.Point[0] = CMyPoint<3>(result.cModifyOrgTargetPoint * -1.0);
    m_gcAppliedTargetOffset.SetArraySize(0);  // the new point carries no offset yet
    // Negated so that the calibrated target becomes the user origin: a target at (10, 0, 5) gives
    // the offset (-10, 0, -5).
    Set_CoordOffset(CMyVector<3>(result.cTargetPoint * -1.0));
    // Comes last because it puts the user's target offset onto the point set above; run earlier,
    // that offset would be overwritten with the old point.
    Use_TargetPointOffset();
    return 1;
}
