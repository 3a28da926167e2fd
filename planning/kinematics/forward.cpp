/*
 * Computes where a chain's user vectors and points end up for given input values. Both
 * ForwardSeriesTransform overloads meet in ForwardCommon, which picks the value of each connection
 * and then makes one walk, or one per group; either way GenForwardVectorSeriesTransform normalises
 * working copies and WalkChain moves them. Those copies live in the state behind sd->pd, while
 * thread-local caches keep recent normalisations and the last rotation. PreparedSeriesForward
 * takes a shorter path for repeated evaluation: Prepare must return true first, then Eval runs
 * WalkChain directly, and the record must stay alive because only its address is kept.
 */
#include "planning/kinematics/forward.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "planning/core/planningstate.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/serialaxis.h"

namespace {

// Normalises every column (rows values each) to unit length. A zero column
// gives non-numbers: callers refuse too-short directions before this.
void NormaliseColumns(CEmxReal& a) {
    const int rows = a.Rows(), cols = a.Cols();
    for (int j = 0; j < cols; ++j) {
        // Storage is column-major, so a column is one run of doubles: (0, 0, 2) has length 2 and
        // becomes (0, 0, 1).
        double* c = a.Data() + static_cast<size_t>(j) * rows;
        double s = 0;
        for (int i = 0; i < rows; ++i) s += c[i] * c[i];
        s = std::sqrt(s);
        for (int i = 0; i < rows; ++i) c[i] /= s;
    }
}

// NormaliseColumns with the thread's last input and result of one kind
// kept: a matrix bit for bit equal to the last input takes the kept result
// (the solves evaluate one chain over and over).
struct KeptNormalised {
    // No matrix has -1 rows, so the first comparison fails before the empty buffers are read.
    int rows = -1, cols = -1;
    std::vector<double> in, out;
};

void NormaliseColumnsKept(CEmxReal& a, KeptNormalised& kept) {
    const size_t n = static_cast<size_t>(a.Numel());
    // The shape is compared first, which makes sure that the kept input holds n entries. The n ==
    // 0 test keeps memcmp away from the pointers of empty arrays.
    if (a.Rows() == kept.rows && a.Cols() == kept.cols &&
        (n == 0 || std::memcmp(a.Data(), kept.in.data(), sizeof(double) * n) == 0)) {
        std::copy(kept.out.begin(), kept.out.end(), a.Data());
        return;
    }
    kept.rows = a.Rows();
    kept.cols = a.Cols();
    // The input has to be saved before the next call, which overwrites it in place.
    kept.in.assign(a.Data(), a.Data() + n);
    NormaliseColumns(a);
    kept.out.assign(a.Data(), a.Data() + n);
}

// GetRotationMatrixFromAxisAngle with the thread's last angle, axis and
// matrix kept: the derivative steps of a solve move one input at a time, so
// most evaluations of a chain meet the rotation of the one before.
void KeptRotation(double angle, const double axis[3], double R[9]) {
    // Without this flag the first call could match a key that no rotation has filled yet. Being
    // thread-local, the kept values need no lock.
    thread_local bool have = false;
    thread_local double key[4], kept[9];
    const double now[4] = {angle, axis[0], axis[1], axis[2]};
    if (have && std::memcmp(now, key, sizeof key) == 0) {
        std::copy(kept, kept + 9, R);
        return;
    }
    GetRotationMatrixFromAxisAngle(angle, axis[0], axis[1], axis[2], R);
    std::copy(now, now + 4, key);
    std::copy(R, R + 9, kept);
    have = true;
}

// R is column-major, so a row of the product takes every third entry. A quarter turn about z has
// R[1] = 1 and R[3] = -1 and sends (1, 0, 0) to (0, 1, 0). The input is read in full before out is
// written, so both may be the same array.
inline void Mul(const double R[9], const double v[3], double out[3]) {
    const double x = v[0], y = v[1], z = v[2];
    out[0] = R[0] * x + R[3] * y + R[6] * z;
    out[1] = R[1] * x + R[4] * y + R[7] * z;
    out[2] = R[2] * x + R[5] * y + R[8] * z;
}

// p = R * (p - P) + P
inline void RotateAbout(const double R[9], const double P[3], double* p) {
    // For P = (1, 0, 0) and a quarter turn about z, the point (2, 0, 0) has offset (1, 0, 0),
    // which turns to (0, 1, 0) and lands at (1, 1, 0).
    const double d[3] = {p[0] - P[0], p[1] - P[1], p[2] - P[2]};
    double r[3];
    Mul(R, d, r);
    p[0] = r[0] + P[0];
    p[1] = r[1] + P[1];
    p[2] = r[2] + P[2];
}

// Widens the range s..l by the group numbers in g, skipping NaN. Callers start with s = +infinity
// and l = -infinity, so two calls in a row give the range over both lists, and no numbers at all
// leave s above l.
void ScanGroups(const CEmxReal& g, double& s, double& l) {
    for (int i = 0; i < g.Numel(); ++i) {
        const double v = g[i];
        if (std::isnan(v)) continue;
        if (v < s) s = v;
        if (v > l) l = v;
    }
}

// Remaps values (n entries, in place) through the remap records.
void RemapValues(double* values, int n, const CRemapDataArray& remaps) {
    // The values are overwritten, so a set of values may pass through here only once.
    if (remaps.Numel() != n) rtSizeMismatch(ZR_RT_HERE, 2, n, remaps.Numel());
    for (int i = 0; i < n; ++i) values[i] = AxisNoneLinearScalarMap(values[i], remaps.data[i]);
}

// The walk itself on plain arrays: directions D and axis points P (3 x N,
// changed in place), remapped values, rotary flags, user vectors V (3 x nV)
// and points Q (3 x nP) with their K, moved in place. The four moved arrays
// are apart from each other and from the inputs.
void WalkChain(int N, double* __restrict D, double* __restrict P, const double* values, const double* beRotate, int nV,
               double* __restrict V, const double* UserVectorsK, int nP, double* __restrict Q,
               const double* UserPointsK) {
    // Goes from the base outwards. When connection k is reached, its direction and axis point have
    // already been moved by connections 0..k-1, so its motion can be applied directly in space.
    // Two rotaries about z at 0.3 and 0.4 turn an item with K = 2 by 0.7 and one with K = 1 by
    // 0.3.
    for (int k = 0; k < N; ++k) {
        const double flag = beRotate[k];
        // NaN compares unequal to 0 and would otherwise be taken for a rotary connection.
        if (std::isnan(flag)) rtNaNToLogicalError(ZR_RT_HERE);
        const double K = k + 1;  // items with K >= this are carried
        if (flag != 0) {
            const double Pk[3] = {P[3 * k], P[3 * k + 1], P[3 * k + 2]};
            double R[9];
            KeptRotation(values[k], D + 3 * k, R);
            for (int j = k + 1; j < N; ++j) {
                double* d = D + 3 * j;
                double r[3];
                Mul(R, d, r);
                // Each direction is brought back to unit length after a turn, because the rotation
                // formula needs a unit axis and rounding errors would add up along the chain.
                const double s = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                d[0] = r[0] / s;
                d[1] = r[1] / s;
                d[2] = r[2] / s;
                if (std::isnan(beRotate[j])) rtNaNToLogicalError(ZR_RT_HERE);
                // Only rotary connections use their axis point, so that of a linear one stays
                // unmoved.
                if (beRotate[j] != 0) RotateAbout(R, Pk, P + 3 * j);
            }
            for (int i = 0; i < nV; ++i) {
                // Written as a negated >= so that a NaN K also skips the item.
                if (!(UserVectorsK[i] >= K)) continue;
                double r[3];
                Mul(R, V + 3 * i, r);
                V[3 * i] = r[0];
                V[3 * i + 1] = r[1];
                V[3 * i + 2] = r[2];
            }
            for (int i = 0; i < nP; ++i)
                if (UserPointsK[i] >= K) RotateAbout(R, Pk, Q + 3 * i);
        } else {
            // The direction has unit length, so the value is the distance travelled. A shift
            // changes positions only: later directions and the user vectors stay as they are.
            const double d[3] = {values[k] * D[3 * k], values[k] * D[3 * k + 1], values[k] * D[3 * k + 2]};
            for (int j = k + 1; j < N; ++j) {
                if (beRotate[j] == 0) continue;
                P[3 * j] += d[0];
                P[3 * j + 1] += d[1];
                P[3 * j + 2] += d[2];
            }
            for (int i = 0; i < nP; ++i) {
                if (!(UserPointsK[i] >= K)) continue;
                Q[3 * i] += d[0];
                Q[3 * i + 1] += d[1];
                Q[3 * i + 2] += d[2];
            }
        }
    }
}

void MutiGroup_ForwardSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, double s, double l,
                                      const CSerialAxisConnectForwardTransformData& td, const CEmxReal& logical,
                                      CEmxReal& T_UserVectors, CEmxReal& T_UserPoints) {
    // Groups 1 and 2 give a span of 2 and visits to g = 1 and g = 2. Without items the span is
    // -infinity, and the negated test below returns with the outputs still zero.
    const double span = std::trunc(l - s + 1);
    if (!(span >= 1)) return;
    const CEmxReal& groups = td.iAxis2SeariesConnectionDataGroup;
    const int N = groups.Numel();
    if (N == 0) return;
    const int nV = td.iSeriesOrgUserVectorsGroup.Numel(), nP = td.iSeriesOrgUserPointsGroup.Numel();
    // A group list longer than the members it selects from is refused.
    if (td.RotateVectorsOrBasisVector.Cols() < N || td.RotatePointsOrNop.Cols() < N || td.BeRotateOrBasis.Numel() < N ||
        td.iInputAxis2ScaleRemapData.Numel() < N || logical.Numel() < N)
        rtIndexError(ZR_RT_HERE, N, 1, td.BeRotateOrBasis.Numel(), "BeRotateOrBasis");
    if (td.OrgUserVectors.Numel() < 3 * nV || td.OrgUserVectorsK.Numel() < nV || td.OrgUserPoints.Numel() < 3 * nP ||
        td.OrgUserPointsK.Numel() < nP)
        rtIndexError(ZR_RT_HERE, nV > nP ? nV : nP, 1, td.OrgUserVectorsK.Numel(), "OrgUserVectorsK");
    for (double i = 0; i < span; ++i) {
        const double g = s + i;
        // The group's connections, in their order.
        int n = 0;
        // Counted first so that the group's arrays can be made in their final size.
        for (int k = 0; k < N; ++k) n += groups[k] == g;
        CEmxReal dirs(3, n), pts(3, n), vals(1, n), rot(1, n);
        CRemapDataArray remaps;
        remaps.SetDefaults(1, n);
        for (int k = 0, c = 0; k < N; ++k) {
            if (groups[k] != g) continue;
            for (int r = 0; r < 3; ++r) {
                dirs.At(r, c) = td.RotateVectorsOrBasisVector[3 * k + r];
                pts.At(r, c) = td.RotatePointsOrNop[3 * k + r];
            }
            // Connections are renumbered within the group, and K counts by that number: in groups
            // 1, 1, 2 the third connection is the first of group 2 and carries that group's items
            // with K = 1.
            vals[c] = logical[k];
            rot[c] = td.BeRotateOrBasis[k];
            remaps.data[c] = td.iInputAxis2ScaleRemapData.data[k];
            ++c;
        }
        // Gathers the items of group g side by side; index remembers the column each came from, so
        // that the results can be written back there.
        auto select = [g](const CEmxReal& grp, const CEmxReal& items, const CEmxReal& K, CEmxReal& outItems,
                          CEmxReal& outK, std::vector<int>& index) {
            index.clear();
            for (int j = 0; j < grp.Numel(); ++j)
                if (grp[j] == g) index.push_back(j);
            const int m = static_cast<int>(index.size());
            outItems = CEmxReal(3, m);
            outK = CEmxReal(1, m);
            for (int c = 0; c < m; ++c) {
                for (int r = 0; r < 3; ++r) outItems.At(r, c) = items[3 * index[c] + r];
                outK[c] = K[index[c]];
            }
        };
        CEmxReal uv, uvK, up, upK;
        std::vector<int> vIndex, pIndex;
        select(td.iSeriesOrgUserVectorsGroup, td.OrgUserVectors, td.OrgUserVectorsK, uv, uvK, vIndex);
        select(td.iSeriesOrgUserPointsGroup, td.OrgUserPoints, td.OrgUserPointsK, up, upK, pIndex);
        RemapValues(vals.Data(), n, remaps);
        // The walk takes the number of vectors and points from the width of these outputs, so they
        // must be sized before the call.
        CEmxReal tv(3, uv.Cols()), tp(3, up.Cols());
        GenForwardVectorSeriesTransform(sd, dirs, pts, vals, rot, uv, uvK, up, upK, tv, tp);
        // Writes only this group's columns; the others keep their zeros or the result of their own
        // group.
        for (size_t c = 0; c < vIndex.size(); ++c)
            for (int r = 0; r < 3; ++r) T_UserVectors.At(r, vIndex[c]) = tv.At(r, static_cast<int>(c));
        for (size_t c = 0; c < pIndex.size(); ++c)
            for (int r = 0; r < 3; ++r) T_UserPoints.At(r, pIndex[c]) = tp.At(r, static_cast<int>(c));
    }
}

void ForwardCommon(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                   const double* values, int nValues, int valueRows, bool general, CEmxReal& T_UserVectors,
                   CEmxReal& T_UserPoints) {
    PlanningState& st = *sd->pd;
    // An empty range, to be widened by the items' groups; the connections' groups do not enter it.
    double s = std::numeric_limits<double>::infinity(), l = -s;
    ScanGroups(td.iSeriesOrgUserVectorsGroup, s, l);
    ScanGroups(td.iSeriesOrgUserPointsGroup, s, l);

    const CEmxReal& list = td.iAxisLogicalIndex2AxisInputList;
    if (list.Rows() < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "iAxisLogicalIndex2AxisInputList");
    // The row check belongs to the first call on a work block. The flag is set after it, so a
    // refused call does not switch it off.
    if (!st.Logical_RotateArcOrBasisLenExists) {
        if (general && valueRows != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, valueRows);
        st.Logical_RotateArcOrBasisLenExists = true;
    }
    CEmxReal& logical = st.Logical_RotateArcOrBasisLen.data();
    const int n = list.Cols();
    // Resizing only on a change of shape lets repeated calls reuse the storage.
    if (logical.Rows() != 1 || logical.Cols() != n) logical.Resize(1, n);
    for (int i = 0; i < n; ++i) {
        const double v = list[i * list.Rows()];
        // Also catches NaN, which would slip through both comparisons of the range check below.
        if (v != std::floor(v)) rtIntegerExpectedError(ZR_RT_HERE, v);
        if (v < 1 || v > nValues) rtIndexError(ZR_RT_HERE, static_cast<int>(v), 1, nValues, "RotateArcOrBasisLen");
        logical[i] = values[static_cast<int>(v) - 1];
    }

    const int nV = td.iSeriesOrgUserVectorsGroup.Length(), nP = td.iSeriesOrgUserPointsGroup.Length();
    if (T_UserVectors.Rows() != 3 || T_UserVectors.Cols() != nV) T_UserVectors.Resize(3, nV);
    if (T_UserPoints.Rows() != 3 || T_UserPoints.Cols() != nP) T_UserPoints.Resize(3, nP);
    // Items whose group is not visited must read as zero, not as the result of a former call.
    std::fill(T_UserVectors.Data(), T_UserVectors.Data() + T_UserVectors.Numel(), 0.0);
    std::fill(T_UserPoints.Data(), T_UserPoints.Data() + T_UserPoints.Numel(), 0.0);

    if (s == 1 && l == 1) {
        // Remapping in place is possible because the loop above refills the holder from the raw
        // values on each call.
        RemapValues(logical.Data(), logical.Numel(), td.iInputAxis2ScaleRemapData);
        GenForwardVectorSeriesTransform(sd, td.RotateVectorsOrBasisVector, td.RotatePointsOrNop, logical,
                                        td.BeRotateOrBasis, td.OrgUserVectors, td.OrgUserVectorsK, td.OrgUserPoints,
                                        td.OrgUserPointsK, T_UserVectors, T_UserPoints);
    } else {
        // The per-group form remaps copies: the holder keeps the raw values.
        MutiGroup_ForwardSeriesTransform(sd, s, l, td, logical, T_UserVectors, T_UserPoints);
    }
}

}  // namespace

void GetRotationMatrixFromAxisAngle(double a, double x, double y, double z, double R[9]) {
    // Rodrigues' formula, stored by columns. At a = pi about z, c = -1 and t = 2, so R[8] = 2 - 1
    // = 1, while R[0] and R[4] are -1.
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    R[0] = x * x * t + c;
    R[1] = x * y * t + z * s;
    R[2] = x * z * t - y * s;
    R[3] = x * y * t - z * s;
    R[4] = y * y * t + c;
    R[5] = y * z * t + x * s;
    R[6] = x * z * t + y * s;
    R[7] = y * z * t - x * s;
    R[8] = z * z * t + c;
}

void RotatePointsByMatrix(const CEmxReal& points, double ax, double ay, double az, double angle, CEmxReal& out) {
    if (points.Rows() != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, points.Rows());
    const double n = std::hypot(ax, ay, az);  // scaled against overflow and underflow
    // A zero, NaN or infinite axis has no direction and an angle that is not
    // finite no rotation: either would turn every point into NaN.
    if (!(n > 0 && n < HUGE_VAL && std::isfinite(angle)))
        rtRefusedErrorF(ZR_RT_HERE,
                        "Point rotation refused: the axis (%.6g, %.6g, %.6g) must have a finite length above 0 and the "
                        "angle %.6g must be finite.",
                        ax, ay, az, angle);
    double R[9];
    GetRotationMatrixFromAxisAngle(angle, ax / n, ay / n, az / n, R);
    const int cols = points.Cols();
    // When out is points, its contents are still to be read, and it already has the right shape.
    if (&out != &points) out.Resize(3, cols);
    for (int j = 0; j < cols; ++j) {
        const double v[3] = {points[3 * j], points[3 * j + 1], points[3 * j + 2]};
        Mul(R, v, out.Data() + 3 * j);
    }
}

void GenForwardVectorSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& directions,
                                     const CEmxReal& axisPoints, const CEmxReal& values, const CEmxReal& beRotate,
                                     const CEmxReal& userVectors, const CEmxReal& UserVectorsK,
                                     const CEmxReal& userPoints, const CEmxReal& UserPointsK,
                                     CEmxReal& T_UserVectors, CEmxReal& T_UserPoints) {
    PlanningState& st = *sd->pd;
    // K below 1 is refused, since connections count from 1. K above the chain's length is accepted
    // and means that all connections carry the item.
    for (int i = 0; i < UserVectorsK.Numel(); ++i)
        if (UserVectorsK[i] < 1) rtIntegerExpectedError(ZR_RT_HERE, UserVectorsK[i]);
    for (int i = 0; i < UserPointsK.Numel(); ++i)
        if (UserPointsK[i] < 1) rtIntegerExpectedError(ZR_RT_HERE, UserPointsK[i]);
    // The walk overwrites directions and axis points, so it works on copies and the caller's
    // record stays unchanged.
    st.Local_RotateVectorsOrBasisVector.SetMatrixData(directions);
    st.Local_UserVectors.SetMatrixData(userVectors);
    st.Local_RotatePointsOrNop.SetMatrixData(axisPoints);
    st.LocalForwardCopiesExist = true;
    CEmxReal& dirs = st.Local_RotateVectorsOrBasisVector.data();
    CEmxReal& vecs = st.Local_UserVectors.data();
    CEmxReal& pts = st.Local_RotatePointsOrNop.data();
    // One cache for each kind: with a shared one, directions and vectors would displace each other
    // on each call.
    thread_local KeptNormalised keptDirs, keptVecs;
    NormaliseColumnsKept(dirs, keptDirs);
    NormaliseColumnsKept(vecs, keptVecs);
    if (dirs.Rows() != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, dirs.Rows());
    if (pts.Rows() != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, pts.Rows());
    const int nV = T_UserVectors.Cols(), nP = T_UserPoints.Cols();
    if (vecs.Numel() != 3 * nV) rtSizeMismatch(ZR_RT_HERE, 2, 3 * nV, vecs.Numel());
    if (userPoints.Numel() != 3 * nP) rtSizeMismatch(ZR_RT_HERE, 2, 3 * nP, userPoints.Numel());
    // The outputs start as the zero position and are then moved in place.
    std::copy(vecs.Data(), vecs.Data() + 3 * nV, T_UserVectors.Data());
    std::copy(userPoints.Data(), userPoints.Data() + 3 * nP, T_UserPoints.Data());

    const int N = dirs.Cols();
    // WalkChain indexes bare pointers without checks of its own, so these lengths must be settled
    // here.
    if (values.Numel() < N) rtIndexError(ZR_RT_HERE, N, 1, values.Numel(), "RotateArcOrBasisLen");
    if (beRotate.Numel() < N) rtIndexError(ZR_RT_HERE, N, 1, beRotate.Numel(), "BeRotateOrBasis");
    if (pts.Cols() < N) rtIndexError(ZR_RT_HERE, N, 1, pts.Cols(), "RotatePointsOrNop");
    if (UserVectorsK.Numel() < nV) rtIndexError(ZR_RT_HERE, nV, 1, UserVectorsK.Numel(), "UserVectorsK");
    if (UserPointsK.Numel() < nP) rtIndexError(ZR_RT_HERE, nP, 1, UserPointsK.Numel(), "UserPointsK");
    WalkChain(N, dirs.Data(), pts.Data(), values.Data(), beRotate.Data(), nV, T_UserVectors.Data(), UserVectorsK.Data(),
              nP, T_UserPoints.Data(), UserPointsK.Data());
}

void ForwardSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                            const CEmxReal& values, CEmxReal& T_UserVectors, CEmxReal& T_UserPoints) {
    ForwardCommon(sd, td, values.Data(), values.Numel(), values.Rows(), true, T_UserVectors, T_UserPoints);
}

void ForwardSeriesTransform(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                            const double* row, int n, CEmxReal& T_UserVectors, CEmxReal& T_UserPoints) {
    // Skips the row check but still sets the block's flag, so a later general call on the same
    // block is not checked for rows either.
    ForwardCommon(sd, td, row, n, 1, false, T_UserVectors, T_UserPoints);
}

bool PreparedSeriesForward::Prepare(const CSerialAxisConnectForwardTransformData& td, int nValues) {
    // Cleared first, so that a refused record does not leave the object ready with its former one.
    ready_ = false;
    double s = std::numeric_limits<double>::infinity(), l = -s;
    ScanGroups(td.iSeriesOrgUserVectorsGroup, s, l);
    ScanGroups(td.iSeriesOrgUserPointsGroup, s, l);
    if (!(s == 1 && l == 1)) return false;
    // Eval reads axis points, user points, K, rotary flags and general remaps through this
    // pointer. Directions and user vectors are copied below, so a change to those takes effect
    // only after another Prepare.
    td_ = &td;
    nValues_ = nValues;
    const CEmxReal& list = td.iAxisLogicalIndex2AxisInputList;
    const int n = list.Cols();
    input_.resize(n);
    // Turned into 0-based indices without a check, so the row form must have accepted this record
    // for nValues inputs before.
    for (int i = 0; i < n; ++i) input_[i] = static_cast<int>(list[i * list.Rows()]) - 1;
    vals_.resize(n);
    // A remap without bases is a division by its scale (or 0): made here
    // without the general remap's checks, which the row form's call passed.
    const CRemapDataArray& remaps = td.iInputAxis2ScaleRemapData;
    // 0 sends the value through the general remap, 1 divides by the scale and 2 gives 0. With a
    // scale of 0.5, an input of 0.2 becomes 0.4.
    plainRemap_.assign(n, 0);
    remapScale_.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const CInputAxisScaleRemapData& rec = remaps.data[i];
        if (rec.p.Length() != 0) continue;
        plainRemap_[i] = rec.BeAddToOrgInputVal[0] == 0 ? 2 : 1;
        remapScale_[i] = rec.ScaleFactor[0];
    }
    CEmxReal dirs = td.RotateVectorsOrBasisVector, vecs = td.OrgUserVectors;
    NormaliseColumns(dirs);
    NormaliseColumns(vecs);
    N_ = dirs.Cols();
    nV_ = td.iSeriesOrgUserVectorsGroup.Length();
    nP_ = td.iSeriesOrgUserPointsGroup.Length();
    dirs_.assign(dirs.Data(), dirs.Data() + 3 * static_cast<size_t>(N_));
    vecs_.assign(vecs.Data(), vecs.Data() + 3 * static_cast<size_t>(nV_));
    // The working arrays get their size here, so Eval can copy into them without resizing.
    D_.resize(dirs_.size());
    P_.resize(3 * static_cast<size_t>(N_));
    ready_ = true;
    return true;
}

// tv needs room for 3 * nV_ doubles and tp for 3 * nP_. The call writes to the object's own
// working arrays, so one object must not be evaluated by two threads at once.
void PreparedSeriesForward::Eval(const double* values, double* tv, double* tp) {
    const CSerialAxisConnectForwardTransformData& td = *td_;
    const int n = static_cast<int>(input_.size());
    for (int i = 0; i < n; ++i) {
        const double x = values[input_[i]];
        switch (plainRemap_[i]) {
            case 1: vals_[i] = x / remapScale_[i]; break;
            case 2: vals_[i] = 0.0; break;
            default: vals_[i] = AxisNoneLinearScalarMap(x, td.iInputAxis2ScaleRemapData.data[i]);
        }
    }
    // The last walk left moved directions and axis points behind; each evaluation has to start
    // again from the zero position.
    std::copy(dirs_.begin(), dirs_.end(), D_.begin());
    std::copy(td.RotatePointsOrNop.Data(), td.RotatePointsOrNop.Data() + P_.size(), P_.begin());
    std::copy(vecs_.begin(), vecs_.end(), tv);
    std::copy(td.OrgUserPoints.Data(), td.OrgUserPoints.Data() + 3 * static_cast<size_t>(nP_), tp);
    WalkChain(N_, D_.data(), P_.data(), vals_.data(), td.BeRotateOrBasis.Data(), nV_, tv, td.OrgUserVectorsK.Data(),
              nP_, tp, td.OrgUserPointsK.Data());
}
