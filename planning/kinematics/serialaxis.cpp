/*
 * Builds, joins and checks chains of connections kept as parallel arrays with one column per
 * connection. AddSerialConnection appends a connection to group 1, and
 * CombineSerialConnectionInGroup puts a second chain behind the first while shifting its input and
 * group numbers. The NormData methods call one another from the inverse layer inward to the search
 * layer, checking shapes and filling defaults on the way. The input list ties connections to
 * inputs, so several connections can share one input and the input count can be smaller than the
 * connection count.
 */
#include "planning/kinematics/serialaxis.h"

#include <cmath>
#include <limits>
#include <utility>

#include "planning/core/rterror.h"

void CRemapDataArray::SetDefaults(int rows, int cols) {
    data.assign(static_cast<size_t>(rows) * cols, CInputAxisScaleRemapData());
    size[0] = rows;
    size[1] = cols;
}

int RoundToInt(double v) {
    // From 2^52 upward a double has no fraction, so rounding is skipped there. 2.5 becomes
    // floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3.
    if (std::fabs(v) < 4503599627370496.0) v = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    // The range is tested after rounding, so 2147483647.4 fits and 2147483647.5 fails. The negated
    // form also catches NaN, for which both comparisons are false.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) rtIntegerOverflowError(ZR_RT_HERE);
    return static_cast<int>(v);
}

void ConcatenateToArray(CEmxReal& A, const CEmxReal& B, int byRows) {
    // This comes before the extent checks, so an empty B of any shape, such as 3 x 0, leaves A as
    // it is.
    if (B.IsEmpty()) return;
    if (A.IsEmpty()) {
        A = B;
        return;
    }
    if (byRows) {
        if (A.Cols() != B.Cols()) rtConcatenationError(ZR_RT_HERE);
        const int ra = A.Rows(), rb = B.Rows(), c = A.Cols();
        // Adding rows moves the elements of later columns in column-major order, so this case
        // needs a new array.
        CEmxReal out(ra + rb, c);
        for (int j = 0; j < c; ++j) {
            for (int i = 0; i < ra; ++i) out.At(i, j) = A.At(i, j);
            for (int i = 0; i < rb; ++i) out.At(ra + i, j) = B.At(i, j);
        }
        A = std::move(out);
    } else {
        if (A.Rows() != B.Rows()) rtConcatenationError(ZR_RT_HERE);
        // The old count is taken before Resize changes it; it is where B's first element goes.
        const int na = A.Numel();
        A.Resize(A.Rows(), A.Cols() + B.Cols());  // column-major: B's columns follow
        for (int k = 0; k < B.Numel(); ++k) A[na + k] = B[k];
    }
}

namespace {

inline void Require(bool ok, RtLocation where) {
    if (!ok) rtAssertionFailed(where);
}

// Largest entry, NaN skipped (NaN when every entry is NaN). Requires a non-empty array.
double MaxOf(const CEmxReal& a) {
    double m = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < a.Numel(); ++i)
        if (!std::isnan(a[i]) && (std::isnan(m) || a[i] > m)) m = a[i];
    return m;
}
// Smallest entry, NaN skipped. A list of NaN alone returns NaN, which equals neither 0 nor 1, so
// the callers' requirements fail.
double MinOf(const CEmxReal& a) {
    double m = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < a.Numel(); ++i)
        if (!std::isnan(a[i]) && (std::isnan(m) || a[i] < m)) m = a[i];
    return m;
}

// Appends one value to a row (or empty) array.
void AppendToRow(CEmxReal& a, double v, RtLocation where) {
    if (a.IsEmpty()) {
        a.Assign(1, 1, &v);
        return;
    }
    // A non-empty column is refused here, since its elements would not form one row with the new
    // value.
    Require(a.Rows() == 1, where);
    a.Resize(1, a.Cols() + 1);
    a[a.Cols() - 1] = v;
}

void AppendRecords(CRemapDataArray& a, const CRemapDataArray& b, RtLocation where) {
    if (b.IsEmpty()) return;
    if (a.IsEmpty()) {
        a = b;
        return;
    }
    if (a.size[0] != b.size[0]) rtConcatenationError(where);
    // With equal row counts, column-major order lets b's records follow a's directly. The column
    // count must grow with them to keep data.size() equal to rows * cols.
    a.data.insert(a.data.end(), b.data.begin(), b.data.end());
    a.size[1] += b.size[1];
}

}  // namespace

// NormData is not virtual: called through a reference to an inner layer, it checks that layer and
// those inside it, not the outer ones.
void CSerialAxisConnectSearchData::NormData() {
    const int N = RotateVectorsOrBasisVector.Cols();
    // An empty array of any shape becomes 1 x N, so a chain without connections ends with 1 x 0.
    if (iInputAxis2ScaleRemapData.IsEmpty()) iInputAxis2ScaleRemapData.SetDefaults(1, N);
    else Require(iInputAxis2ScaleRemapData.size[1] == N, ZR_RT_HERE);
    Require(RotatePointsOrNop.Cols() == N && iInputAxis2ScaleRemapData.size[1] == N, ZR_RT_HERE);
    for (const CInputAxisScaleRemapData& r : iInputAxis2ScaleRemapData.data) {
        Require(!r.ScaleFactor.IsEmpty(), ZR_RT_HERE);
        const double s = r.ScaleFactor[0];
        // The limits are inclusive. They also keep the divisor of the scalar map away from zero.
        Require(s >= 0.5 && s <= 1.5, ZR_RT_HERE);  // NaN fails
    }
    Require(iInputAxis2ScaleRemapData.Length() == N, ZR_RT_HERE);
    for (const CInputAxisScaleRemapData& r : iInputAxis2ScaleRemapData.data)
        Require(r.BeAddToOrgInputVal.Rows() == 1 && r.BeAddToOrgInputVal.Cols() == 1, ZR_RT_HERE);
}

void CSerialAxisConnectData::NormData() {
    const int N = BeRotateOrBasis.Length();
    // Length alone would accept a column: 3 x 1 has length 3 but one column, and is refused here.
    Require(iAxis2SeariesConnectionDataGroup.Cols() == N && BeRotateOrBasis.Cols() == N, ZR_RT_HERE);
    // Without a list, connection i is driven by input i. Filling comes before the length check,
    // which the empty list would fail for N > 0.
    if (iAxisLogicalIndex2AxisInputList.IsEmpty()) {
        iAxisLogicalIndex2AxisInputList.Resize(1, N);
        for (int i = 0; i < N; ++i) iAxisLogicalIndex2AxisInputList[i] = i + 1;
    }
    Require(iAxisLogicalIndex2AxisInputList.Length() == N, ZR_RT_HERE);
    CSerialAxisConnectSearchData::NormData();
}

void CSerialAxisConnectForwardTransformData::CheckForward() {
    const int nV = OrgUserVectors.Cols(), nP = OrgUserPoints.Cols();
    Require(OrgUserVectorsK.Length() == nV && iSeriesOrgUserVectorsGroup.Length() == nV, ZR_RT_HERE);
    Require(OrgUserPointsK.Length() == nP && iSeriesOrgUserPointsGroup.Length() == nP, ZR_RT_HERE);
    // Group numbers must start at 1. The row count is tested only when there are vectors, so a
    // default 0 x 0 array passes and gets its three rows in FillForward.
    if (nV > 0) Require(MinOf(iSeriesOrgUserVectorsGroup) == 1 && OrgUserVectors.Rows() == 3, ZR_RT_HERE);
    if (nP > 0) Require(MinOf(iSeriesOrgUserPointsGroup) == 1 && OrgUserPoints.Rows() == 3, ZR_RT_HERE);
}

void CSerialAxisConnectForwardTransformData::FillForward() {
    if (OrgUserPoints.IsEmpty()) OrgUserPoints.Resize(3, 0);
    if (OrgUserVectors.IsEmpty()) OrgUserVectors.Resize(3, 0);
}

void CSerialAxisConnectForwardTransformData::NormData() {
    // The checks run before FillForward, so an empty array that reaches it has zero columns and
    // just its row count changes.
    CheckForward();
    CSerialAxisConnectData::NormData();
    FillForward();
}

void CSerialAxisConnectInvertTransformData::NormData() {
    double nIn = 0;
    if (!iAxisLogicalIndex2AxisInputList.IsEmpty()) nIn = MaxOf(iAxisLogicalIndex2AxisInputList);
    // A largest index such as 2.5 is refused. The upper bound keeps the cast to int defined.
    Require(nIn >= 0 && nIn == std::floor(nIn) && nIn <= 2147483647.0, ZR_RT_HERE);  // NaN fails
    const int n = static_cast<int>(nIn);
    if (RotateArcOrBasisLenRange.IsEmpty()) {
        RotateArcOrBasisLenRange.Resize(2, n);
        for (int j = 0; j < n; ++j) {
            // Infinite limits leave an input unrestricted.
            RotateArcOrBasisLenRange.At(0, j) = -std::numeric_limits<double>::infinity();
            RotateArcOrBasisLenRange.At(1, j) = std::numeric_limits<double>::infinity();
        }
    }
    Require(RotateArcOrBasisLenRange.Cols() == n, ZR_RT_HERE);
    // A minimum of 0 means that at least one entry is 0 and none is negative: {0, 2} passes, {1,
    // 2} fails.
    if (!iConstraintGroupOfOrgUserVectors.IsEmpty()) Require(MinOf(iConstraintGroupOfOrgUserVectors) == 0, ZR_RT_HERE);
    if (!iConstraintGroupOfOrgUserPoints.IsEmpty()) Require(MinOf(iConstraintGroupOfOrgUserPoints) == 0, ZR_RT_HERE);
    Require(iConstraintGroupOfOrgUserVectors.Length() == OrgUserVectors.Cols(), ZR_RT_HERE);
    Require(iConstraintGroupOfOrgUserPoints.Length() == OrgUserPoints.Cols(), ZR_RT_HERE);
    CSerialAxisConnectForwardTransformData::NormData();
}

void CSerialAxisConnectData::AddSerialConnection(const CEmxReal& direction, const CEmxReal& point,
                                                 const CEmxReal& beRotate, const CEmxReal& bind,
                                                 const CEmxReal& scaleFactor, const CEmxReal& appendMode,
                                                 const CEmxReal& controlX, const CEmxReal& controlY) {
    if (bind.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "beBindPreAxisInput");
    // The two bind checks precede the first append, so a refused flag leaves the chain unchanged.
    Require(bind[0] == 0 || bind[0] == 1, ZR_RT_HERE);
    // The first connection has no earlier input to share.
    if (iAxis2SeariesConnectionDataGroup.IsEmpty()) Require(bind[0] == 0, ZR_RT_HERE);
    ConcatenateToArray(RotateVectorsOrBasisVector, direction, 0);
    ConcatenateToArray(RotatePointsOrNop, point, 0);

    CInputAxisScaleRemapData remap;
    if (!controlX.IsEmpty()) OneDemFitWithControlPoint(remap, controlX, controlY);
    // The array is stored without a range check; NormData tests its first element later.
    remap.ScaleFactor = scaleFactor;
    if (appendMode.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "NoneLinearBeAppendMode");
    remap.BeAddToOrgInputVal.Assign(1, 1, appendMode.Data());
    CRemapDataArray& remaps = iInputAxis2ScaleRemapData;
    // An empty array may be 0 x 0. Setting it to 1 x 0 makes the column count below come out as 1
    // x 1 after the first record.
    if (remaps.IsEmpty()) {
        remaps.data.clear();
        remaps.size[0] = 1;
        remaps.size[1] = 0;
    }
    Require(remaps.size[0] == 1, ZR_RT_HERE);
    remaps.data.push_back(std::move(remap));
    remaps.size[1] += 1;

    AppendToRow(iAxis2SeariesConnectionDataGroup, 1, ZR_RT_HERE);

    CEmxReal& inputs = iAxisLogicalIndex2AxisInputList;
    // Numbering continues from the last entry, not the largest. Bind flags 0, 1, 0 on an empty
    // chain give the inputs 1, 1, 2.
    double L = inputs.IsEmpty() ? 0 : inputs[inputs.Numel() - 1];
    // With several bind values, one zero among them is enough to start a new input.
    bool bound = true;
    for (int i = 0; i < bind.Numel(); ++i) {
        if (std::isnan(bind[i])) rtNaNToLogicalError(ZR_RT_HERE);
        bound = bound && bind[i] != 0;
    }
    if (!bound) L += 1;
    AppendToRow(inputs, L, ZR_RT_HERE);
    ConcatenateToArray(BeRotateOrBasis, beRotate, 0);
}

void CSerialAxisConnectData::CombineSerialConnectionInGroup(const CSerialAxisConnectData& first,
                                                            const CSerialAxisConnectData& second,
                                                            CSerialAxisConnectData& out) {
    const CEmxReal& g2 = second.iAxis2SeariesConnectionDataGroup;
    Require(!g2.IsEmpty(), ZR_RT_HERE);
    for (int i = 0; i < g2.Numel(); ++i) Require(g2[i] == 1, ZR_RT_HERE);
    if (first.iAxis2SeariesConnectionDataGroup.IsEmpty()) {
        // Only the search and data members are assigned, so an out that is part of a forward or
        // inverse record keeps its user vectors, points and limits.
        static_cast<CSerialAxisConnectData&>(out) = second;
        return;
    }
    // Built aside: out may be the record first was copied from, or first itself.
    CSerialAxisConnectData r = first;
    ConcatenateToArray(r.RotateVectorsOrBasisVector, second.RotateVectorsOrBasisVector, 0);
    ConcatenateToArray(r.RotatePointsOrNop, second.RotatePointsOrNop, 0);
    AppendRecords(r.iInputAxis2ScaleRemapData, second.iInputAxis2ScaleRemapData, ZR_RT_HERE);
    ConcatenateToArray(r.BeRotateOrBasis, second.BeRotateOrBasis, 0);
    const CEmxReal& in1 = first.iAxisLogicalIndex2AxisInputList;
    if (in1.IsEmpty()) rtIndexError(ZR_RT_HERE, 0, 1, 0, "iAxisLogicalIndex2AxisInputList");
    // The last input of first is the shift for second: {1, 2, 3} joined with {1, 2} gives {1, 2,
    // 3, 4, 5}.
    const double w = in1[in1.Numel() - 1];
    CEmxReal in2 = second.iAxisLogicalIndex2AxisInputList;
    for (int i = 0; i < in2.Numel(); ++i) in2[i] += w;
    ConcatenateToArray(r.iAxisLogicalIndex2AxisInputList, in2, 0);
    const CEmxReal& g1 = first.iAxis2SeariesConnectionDataGroup;
    CEmxReal add(1, g2.Numel());
    // The new group follows the last group of first, so {1, 1, 2} joined with two connections ends
    // in 3, 3.
    for (int i = 0; i < g2.Numel(); ++i) add[i] = g1[g1.Numel() - 1] + 1;
    ConcatenateToArray(r.iAxis2SeariesConnectionDataGroup, add, 0);
    static_cast<CSerialAxisConnectData&>(out) = std::move(r);
}

void AppendSerialConnectionDataGroup(CSerialAxisConnectData& target, const CSerialAxisConnectData& source) {
    // The copy is what the join reads as first, while target receives the result. A refused source
    // leaves target unchanged.
    const CSerialAxisConnectData copy = target;
    CSerialAxisConnectData::CombineSerialConnectionInGroup(copy, source, target);
}

void GetConversionChainCounts(const CSerialAxisConnectData& rec, int& N, int& nIn) {
    if (rec.iAxisLogicalIndex2AxisInputList.IsEmpty()) rtEmptyMinMaxError(ZR_RT_HERE);
    // Locals are filled first, so a failure leaves N and nIn untouched. Inputs {1, 1, 2} give N =
    // 3 and nIn = 2.
    const int n = RoundToInt(rec.BeRotateOrBasis.Length());
    const int in = RoundToInt(MaxOf(rec.iAxisLogicalIndex2AxisInputList));
    N = n;
    nIn = in;
}

void GetConversionChainSizes(const CSerialAxisConnectInvertTransformData& rec, int& nIn, int& N, int& nV0,
                             int& nP0) {
    const int in = rec.iAxisLogicalIndex2AxisInputList.IsEmpty() ? 0 : RoundToInt(MaxOf(rec.iAxisLogicalIndex2AxisInputList));
    int v0 = 0, p0 = 0;
    // Each comparison adds 1 or 0, so {0, 2} counts one entry.
    for (int i = 0; i < rec.iConstraintGroupOfOrgUserVectors.Numel(); ++i) v0 += rec.iConstraintGroupOfOrgUserVectors[i] == 0.0;
    for (int i = 0; i < rec.iConstraintGroupOfOrgUserPoints.Numel(); ++i) p0 += rec.iConstraintGroupOfOrgUserPoints[i] == 0.0;
    nIn = in;
    N = rec.BeRotateOrBasis.Length();
    nV0 = v0;
    nP0 = p0;
}
