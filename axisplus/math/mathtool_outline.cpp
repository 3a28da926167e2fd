// The operations of C_MathTool_OnController that work through a controller's
// outline services. Buffers the services hand out belong to the slot: they
// are copied at once, before the next call.
#include <cfloat>
#include <climits>
#include <cmath>

#include "axisplus/math/mathtool_oncontroller.h"
#include "axisplus/math/mathtool_internal.h"
#include "axisplus/math/outlineservices.h"
#include "platform/win/msgbox.h"

namespace {

using PointList = C_MathTool_OnController::PointList;
using mathtool_internal::CopyOf;
using mathtool_internal::LoadFitAndSample;
using mathtool_internal::Ones;
using mathtool_internal::OutlineSamples;

}  // namespace

// ---- Outline queries ----

int C_MathTool_OnController::Get_Outline(int iOutLineSlot, const CMyArray<int>& flags) {
    CFlatOutlineServices services;
    return Get_Outline(services, iOutLineSlot, flags);
}

// Works on the points the slot already holds, so they have to be loaded first. A single point has
// no direction to build an outline from; the result 0 tells the caller that this call built
// nothing.
int C_MathTool_OnController::Get_Outline(COutlineServices& services, int iOutLineSlot, const CMyArray<int>& flags) {
    double* fPosList = nullptr;
    int nDem = 0, nPoint = 0;
    services.GetPositionPoints(iOutLineSlot, fPosList, nDem, nPoint);
    MY_ASSERT(fPosList != nullptr);
    if (nPoint == 1) return 0;
    // The service gets a writable copy, so the caller's const flags are out of its reach.
    CMyArray<int> f = flags;
    services.GetOutLineParameterFromPoints(iOutLineSlot, f.GetData(), 0);
    return 1;
}

CMyArray<double> C_MathTool_OnController::Get_Outline_LineTimes(int iOutLineSlot) {
    CFlatOutlineServices services;
    return Get_Outline_LineTimes(services, iOutLineSlot);
}

// Reads an outline that must already have been built in the slot, for example by Get_Outline; it
// loads and builds nothing itself.
CMyArray<double> C_MathTool_OnController::Get_Outline_LineTimes(COutlineServices& services, int iOutLineSlot) {
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    int nDem = 0, nPoint = 0;
    services.GetOutLineInformation(iOutLineSlot, 0, 0.0, dir, pos, times, nDem, nPoint, -1);
    // An empty outline may come without a time buffer, but as soon as there is a point to copy the
    // buffer has to exist.
    MY_ASSERT(nPoint >= 0 && (nPoint == 0 || times != nullptr));
    return CopyOf(times, nPoint);
}

void C_MathTool_OnController::Get_Curvature(DEZUvavevUzavurodu* pController, int iOutLineSlot,
                                            const PointList& points, CMyArray<double>& curvature,
                                            CMyArray<double>& lineTimes) {
    const int n = points.GetSize();
    if (n < 3) {  // no controller call, so no flat path is needed either
        curvature.SetArraySize(n);
        curvature.Fill(0.0);
        return;
    }
    WithOutlineServices(pController, [&](COutlineServices& services) {
        Get_Curvature(services, iOutLineSlot, points, curvature, lineTimes);
    });
}

// Fits an outline through the points, takes its direction at each of them and measures how far the
// unit direction turns per unit of line time. The rate is computed per gap first and then carried
// over to the points. lineTimes comes from the same fit, so curvature[i] belongs to lineTimes[i].
void C_MathTool_OnController::Get_Curvature(COutlineServices& services, int iOutLineSlot, const PointList& points,
                                            CMyArray<double>& curvature, CMyArray<double>& lineTimes) {
    const int n = points.GetSize();
    curvature.SetArraySize(n);
    if (n < 3) {
        curvature.Fill(0.0);
        return;
    }
    const int nDem = points[0].GetSize();
    CMyArray<double> flat;
    Conv_2d_1d(points, flat);
    const OutlineSamples samples = LoadFitAndSample(services, iOutLineSlot, flat.GetData(), nDem, n, 0.01);
    // The sampled outline has to keep the dimension and the point count, or the results could not
    // be assigned to the given points one by one.
    MY_ASSERT(samples.nDem == nDem);
    MY_ASSERT(samples.nPoint == n);
    PointList directions;
    Conv_1d_2d(samples.directions, nDem, n, directions);
    lineTimes = samples.times;
    // Scaled to unit length, so that only the turning counts below and not the magnitude of the
    // direction.
    for (int i = 0; i < n; ++i) directions[i] = Get_Vector_Mul(directions[i], 1.0 / Get_Vector_Length(directions[i]));
    CMyArray<double> dt(n - 1), s(n - 1);
    for (int j = 0; j < n - 1; ++j) {
        dt[j] = lineTimes[j + 1] - lineTimes[j];
        // Two neighbours at the same line time would make the division below meaningless, so the
        // line times have to rise strictly.
        MY_ASSERT(dt[j] > 0);
        // The turn is measured as the chord between two unit vectors, not as an angle: a
        // right-angle turn counts as sqrt(2), about 1.414, and not as pi / 2.
        s[j] = Get_Vector_Length(Get_Vector_Sub(directions[j + 1], directions[j])) / dt[j];
    }
    // Each end point touches a single gap and takes over its rate unchanged.
    curvature[0] = s[0];
    curvature[n - 1] = s[n - 2];
    // An inner point blends the rates of its two gaps, and the shorter gap weighs more because its
    // middle lies nearer. With dt 1 and 3 and rates 2 and 6 the result is (6 * 1 + 2 * 3) / 4 = 3.
    for (int k = 1; k < n - 1; ++k) curvature[k] = (s[k] * dt[k - 1] + s[k - 1] * dt[k]) / (dt[k - 1] + dt[k]);
}

void C_MathTool_OnController::StraightenPositionPointsFromError_Index(int iSourceOutLineSlot, int iTargetOutLineSlot,
                                                                      PointList& points, CMyArray<int>& indexes,
                                                                      double MaxLineErrorDis,
                                                                      double Straight_Curve_Tune_MaxError,
                                                                      const CMyArray<int>& flags) {
    CFlatOutlineServices services;
    StraightenPositionPointsFromError_Index(services, iSourceOutLineSlot, iTargetOutLineSlot, points, indexes,
                                            MaxLineErrorDis, Straight_Curve_Tune_MaxError, flags);
}

// Loads the points into the source slot, lets the service write the straightened list to the
// target slot and looks up each given point there. points is replaced only after the last check,
// so a failed check leaves it as it was; indexes may already have been cleared and partly filled.
void C_MathTool_OnController::StraightenPositionPointsFromError_Index(COutlineServices& services,
                                                                      int iSourceOutLineSlot, int iTargetOutLineSlot,
                                                                      PointList& points, CMyArray<int>& indexes,
                                                                      double MaxLineErrorDis,
                                                                      double Straight_Curve_Tune_MaxError,
                                                                      const CMyArray<int>& flags) {
    const int n = points.GetSize();
    MY_ASSERT(n >= 1);
    const int nDem = points[0].GetSize();
    // Checked in 64 bits before nDem * n is formed as an int, since that product sizes the array
    // and bounds the element index.
    MY_ASSERT(static_cast<long long>(nDem) * n <= INT_MAX);
    CMyArray<double> flat(nDem * n);
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(points[i].GetSize() == nDem);
        for (int k = 0; k < nDem; ++k) {
            const double v = points[i].GetData()[k];
            MY_ASSERT(v >= -1e20 && v <= 1e20);
            // Conv_1d_2d turns subnormals of the returned list into 0, so a subnormal input could
            // not be found again by the exact comparison further down.
            MY_ASSERT(v == 0 || std::fabs(v) > DBL_MIN);  // subnormals are refused, not flushed
            flat.GetData()[nDem * i + k] = v;
        }
    }
    MY_ASSERT(flags.GetSize() == nDem);
    for (int k = 0; k < nDem; ++k) MY_ASSERT(flags[k] >= 0 && flags[k] <= 1);
    CMyArray<int> f = flags;
    services.SetPositionPoints(iSourceOutLineSlot, flat.GetData(), nDem, n);
    services.StraightenPositionPointsFromError(iSourceOutLineSlot, iTargetOutLineSlot, MaxLineErrorDis,
                                               Straight_Curve_Tune_MaxError, f.GetData(), 0);
    double* fPosList = nullptr;
    int nNewDem = 0, nNew = 0;
    services.GetPositionPoints(iTargetOutLineSlot, fPosList, nNewDem, nNew);
    MY_ASSERT(nNewDem == nDem);
    // The service may add points but has to keep the given ones, so a shorter list cannot be
    // right.
    MY_ASSERT(nNew >= n);
    PointList fresh;
    Conv_1d_2d(CopyOf(fPosList, nDem * nNew), nDem, nNew, fresh);

    indexes.SetArraySize(0);
    // Start of the next search. It moves past each match, so the indexes rise strictly and
    // repeated points get different ones: given A, A, B and a new list A, A, C, B, the result is
    // 0, 1, 3.
    int from = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = from; j < nNew; ++j) {
            bool same = true;
            // No tolerance here: a given point that comes back changed in its last bit counts as
            // missing.
            for (int k = 0; k < nDem && same; ++k) same = fresh[j].GetData()[k] == points[i].GetData()[k];
            if (same) {
                indexes.Add(j);
                from = j + 1;
                break;
            }
        }
    }
    // A point without a match adds nothing in the loop above, so a count below n is how a lost
    // point shows up.
    MY_ASSERT(indexes.GetSize() == n);
    points = std::move(fresh);
}

// ---- Offset bookkeeping ----

void C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(DEZUvavevUzavurodu& controller, int iDataSlot,
                                                                   CMyArray<int>& offsets) {
    CObjectOutlineServices services(controller);
    ReOrder_PointOffset_ReduceClosePoint(services, iDataSlot, offsets);
}

// Has to run while the data slot still holds the mask of that reduction, and on offsets that still
// index the list before it. A second run on the same mask would shift the offsets again.
void C_MathTool_OnController::ReOrder_PointOffset_ReduceClosePoint(COutlineServices& services, int iDataSlot,
                                                                   CMyArray<int>& offsets) {
    double* fDataList = nullptr;
    int nDem = 0, nPoint = 0;
    services.GetDataList(iDataSlot, fDataList, nDem, nPoint);
    // The mask is read as one value per point, where 1 marks a kept point and anything else a
    // removed one.
    MY_ASSERT(nDem == 1);
    CMyArray<int> mask(nPoint);
    for (int c = 0; c < nPoint; ++c) mask[c] = static_cast<int>(fDataList[c]);
    // Goes from the last point to the first, so that c still matches the old numbering of
    // everything below it. With mask 1, 0, 0, 1 the offsets 0, 1, 2, 3 become 0, 1, 1, 2 at c = 2
    // and 0, 0, 0, 1 at c = 1. Upwards, c would no longer fit offsets already lowered.
    for (int c = nPoint - 1; c >= 0; --c) {
        if (mask[c] == 1) continue;
        for (int i = 0; i < offsets.GetSize(); ++i)
            if (offsets[i] >= c) --offsets[i];
    }
}

// ---- Gap-ratio densify ----

void C_MathTool_OnController::Interpolation_Density_Slope(DEZUvavevUzavurodu& controller, PointList& points,
                                                          double ratio, int passLimit, CMyArray<int>& offsets) {
    CObjectOutlineServices services(controller);
    Interpolation_Density_Slope(services, points, ratio, passLimit, offsets);
}

void C_MathTool_OnController::Interpolation_Density_Slope(COutlineServices& services, PointList& points,
                                                          double ratio, int passLimit, CMyArray<int>& offsets) {
    MY_ASSERT(ratio >= 1.415);
    // Two points have one gap and nothing to compare it with, so points, offsets and slot 0 stay
    // as they are.
    if (points.GetSize() <= 2) return;
    const int nDem = points[0].GetSize();
    const int n = points.GetSize();
    CMyArray<double> flat;
    Conv_2d_1d(points, flat);
    const OutlineSamples samples = LoadFitAndSample(services, 0, flat.GetData(), nDem, n, 0.0);
    MY_ASSERT(samples.nDem == nDem);
    MY_ASSERT(samples.nPoint == n);
    CMyArray<double> T = samples.times;
    CMyArray<double> position(nDem);
    // The outline in slot 0 is not fitted again while points go in: each pass reads its positions
    // from the curve through the original points, so the times in T stay valid throughout.
    // Inserting at the same index k keeps points and T parallel; GapRatioPasses has already moved
    // the offsets.
    GapRatioPasses(T, ratio, passLimit, offsets, [&](int k, double t) {
        int nPosDem = nDem;
        services.GetPositionFromLineTime(0, t, position.GetData(), nPosDem);
        MY_ASSERT(nPosDem == nDem);
        points.InsertData(position, k);
        MY_ASSERT(points.GetSize() == T.GetSize());
    });
    MY_ASSERT(points.GetSize() == T.GetSize());
}

void C_MathTool_OnController::GetOutlineFromPoint_LimitDensify(DEZUvavevUzavurodu& controller, int iOutLineSlot,
                                                               CMyMatx& matrix, const CMyArray<int>& flags,
                                                               CMyArray<int>& offsets, CMyArray<double>& lineTimes,
                                                               double ratio, int passLimit) {
    CObjectOutlineServices services(controller);
    GetOutlineFromPoint_LimitDensify(services, iOutLineSlot, matrix, flags, offsets, lineTimes, ratio, passLimit);
}

// Works in two phases on one slot. The combined columns give the line times and the places of the
// new rows; the other columns are then fitted over the original times, so that both halves of a
// new row belong to the same line time. At the end the whole matrix is loaded with the final
// times.
void C_MathTool_OnController::GetOutlineFromPoint_LimitDensify(COutlineServices& services, int iOutLineSlot,
                                                               CMyMatx& matrix, const CMyArray<int>& flags,
                                                               CMyArray<int>& offsets, CMyArray<double>& lineTimes,
                                                               double ratio, int passLimit) {
    MY_ASSERT(ratio >= 1.415);
    const int nRow = matrix.nRow;
    const int nDem = matrix.nCol;
    // Two rows leave no neighbouring gaps to compare, so at most the outline is built. On this
    // path lineTimes and offsets are not written.
    if (nRow <= 2) {
        if (nRow == 2) {
            // The controller reads one flag per column.
            MY_ASSERT(flags.GetSize() == nDem);
            CMyArray<int> f = flags;
            services.SetPositionPoints(iOutLineSlot, matrix.gfData, nDem, 2);
            services.GetOutLineParameterFromPoints(iOutLineSlot, f.GetData(), 0);
        }
        return;
    }
    MY_ASSERT(flags.GetSize() == nDem);
    CMyArray<int> combinedCols, otherCols;
    for (int k = 0; k < nDem; ++k) (flags[k] != 0 ? combinedCols : otherCols).Add(k);
    const int nComb = combinedCols.GetSize();
    const int nOther = otherCols.GetSize();
    // Line times come from the combined columns: without one there is none.
    MY_ASSERT(nComb > 0);
    // Both parts are taken before any row is inserted: other has to keep the nRow original rows
    // that match T0 in the second phase.
    CMyMatx combined, other;
    matrix.GetSubDem(combinedCols, combined);
    if (nOther > 0) matrix.GetSubDem(otherCols, other);

    const OutlineSamples samples = LoadFitAndSample(services, iOutLineSlot, combined.gfData, nComb, nRow, 0.0);
    MY_ASSERT(samples.nDem == nComb);
    MY_ASSERT(samples.nPoint == nRow);
    // T0 keeps the original times for the second phase, while T grows with the insertions.
    CMyArray<double> T0 = samples.times;
    CMyArray<double> T = T0;

    // Runs parallel to T and marks each inserted time with 1. Inserting the mark at the same index
    // pushes older marks along, so after the passes the marks fit the final T.
    CMyArray<int> inserted(T.GetSize());
    inserted.Fill(0);
    GapRatioPasses(T, ratio, passLimit, offsets, [&inserted](int k, double) { inserted.InsertData(1, k); });
    MY_ASSERT(inserted.GetSize() == T.GetSize());

    CMyArray<double> position(nDem);
    // The ascending order matters: when row i is reached, the rows before it are in their final
    // places, so the new row lands at the index of its time. For T = 0, 1, 2.5, 3.75, 5 with marks
    // at 2 and 3, rows go in at 2 and then at 3, and the original last row ends up at 4.
    for (int i = 0; i < T.GetSize(); ++i) {
        if (inserted[i] != 1) continue;
        int nPosDem = nComb;
        services.GetPositionFromLineTime(iOutLineSlot, T[i], position.GetData(), nPosDem);
        MY_ASSERT(nPosDem == nComb);
        matrix.InsertRows(i, 1);
        for (int c = 0; c < nComb; ++c) matrix(i, combinedCols[c]) = position[c];
        for (int c = 0; c < nOther; ++c) matrix(i, otherCols[c]) = 0.0;  // set in the second phase
    }
    MY_ASSERT(matrix.nRow == T.GetSize());

    if (nOther > 0) {
        // This replaces the combined columns in the slot, so the positions of the first phase must
        // all have been read by now.
        services.SetPositionPoints(iOutLineSlot, other.gfData, nOther, nRow);
        // The other columns are fitted over the times of the combined fit and not over times of
        // their own; otherwise T[i] would mean a different place for them.
        services.GetOutLineParameterFromPointsAndSectionTimes(iOutLineSlot, T0.GetData());
        for (int i = 0; i < T.GetSize(); ++i) {
            if (inserted[i] != 1) continue;
            int nPosDem = nOther;
            services.GetPositionFromLineTime(iOutLineSlot, T[i], position.GetData(), nPosDem);
            MY_ASSERT(nPosDem == nOther);
            for (int c = 0; c < nOther; ++c) matrix(i, otherCols[c]) = position[c];
        }
    }
    services.SetPositionPoints(iOutLineSlot, matrix.gfData, nDem, matrix.nRow);
    services.GetOutLineParameterFromPointsAndSectionTimes(iOutLineSlot, T.GetData());
    lineTimes = T;
}

// ---- Densify along an outline ----

void C_MathTool_OnController::Densify(int iOutLineSlot, PointList& points, const CMyArray<int>& flags,
                                      CMyArray<int>& offsets, double density) {
    CFlatOutlineServices services;
    Densify(services, iOutLineSlot, points, flags, offsets, density);
}

// Cuts each stretch between two given points into equal steps, samples the outline at the new
// times and builds the list anew. points is replaced only after the last stretch, but offsets are
// moved stretch by stretch, so a check that fails midway leaves them partly shifted.
void C_MathTool_OnController::Densify(COutlineServices& services, int iOutLineSlot, PointList& points,
                                      const CMyArray<int>& flags, CMyArray<int>& offsets, double density) {
    const int n = points.GetSize();
    if (n < 2) return;
    MY_ASSERT(density > 0.02);
    const int nDem = flags.GetSize();
    for (int i = 0; i < n; ++i) MY_ASSERT(points[i].GetSize() == nDem);
    CMyArray<double> flat;
    Conv_2d_1d(points, flat);
    services.SetPositionPoints(iOutLineSlot, flat.GetData(), nDem, n);
    MY_ASSERT(Get_Outline(services, iOutLineSlot, flags) == 1);
    const CMyArray<double> T = Get_Outline_LineTimes(services, iOutLineSlot);
    MY_ASSERT(T.GetSize() == n);

    // The Euclidean distance of Get_Vector_Length(Get_Vector_Sub(a, b)),
    // summed in the same order, without the temporary.
    const auto stepOk = [density](const CMyArray<double>& a, const CMyArray<double>& b) {
        MY_ASSERT(a.GetSize() == b.GetSize());
        double sum = 0;
        for (int k = 0; k < a.GetSize(); ++k) {
            const double d = a.GetData()[k] - b.GetData()[k];
            sum += d * d;
        }
        const double d = std::sqrt(sum);
        // d >= 0 is false for NaN, so an undefined distance is refused too. A step may exceed
        // density by 0.01 at most.
        return d >= 0 && d <= density + 0.01;
    };
    PointList result;
    // At most 3 (T_last - T_0) / density new points in all: room for them at once.
    const double bound = n + 3.0 * (T[n - 1] - T[0]) / density;
    // This only reserves memory. If the bound is NaN, negative or 1e7 and more, the reservation is
    // skipped and the result is the same.
    if (bound >= 0 && bound < 1e7) result.ExpandMem(static_cast<int>(bound) + 1);
    result.Add(points[0]);
    CMyArray<double> position = points[0];
    for (int j = 1; j < n; ++j) {
        const double delta = T[j] - T[j - 1];
        MY_ASSERT(delta >= 0);
        // With density 1 and delta 1 this is floor(3) + 1 = 4 steps of 0.25, so three points are
        // inserted. The + 1 gives at least one step. The count stays a double until its range is
        // checked, because converting too large a double to int is undefined.
        const double count = std::floor((delta / density) * 3) + 1;
        MY_ASSERT(count >= 1 && count <= INT_MAX);
        const int steps = static_cast<int>(count);
        const double step = delta / steps;
        // Repeated points have no line time between them, give a step of 0 and are refused here.
        MY_ASSERT(step >= 0.01 && density >= step);
        // s is the index points[j] would get if this stretch received no new points. Offsets from
        // s on belong to points[j] and its successors and move by the steps - 1 points placed
        // before them, so s has to be taken before the result grows.
        const int s = result.GetSize();
        for (int i = 0; i < offsets.GetSize(); ++i)
            if (offsets[i] >= s) offsets[i] += steps - 1;
        for (int k = 1; k < steps; ++k) {
            int nPosDem = nDem;
            // Each time is computed from the start of the stretch and not by adding step to the
            // previous one, so rounding does not pile up.
            services.GetPositionFromLineTime(iOutLineSlot, T[j - 1] + step * k, position.GetData(), nPosDem);
            MY_ASSERT(nPosDem == nDem);
            MY_ASSERT(stepOk(result[result.GetSize() - 1], position));
            result.Add(position);
        }
        MY_ASSERT(stepOk(result[result.GetSize() - 1], points[j]));
        // The given points are copied and not sampled, so they stay exact in the denser list.
        result.Add(points[j]);
    }
    points = std::move(result);
    for (int i = 1; i < points.GetSize(); ++i) MY_ASSERT(stepOk(points[i - 1], points[i]));
}

// ---- Linear offset and smoothing ----

void C_MathTool_OnController::Interpolation_Offset_Liner(DEZUvavevUzavurodu* pController, int iOutLineSlot,
                                                         PointList& points, const CMyArray<double>& startOffset,
                                                         const CMyArray<double>& endOffset) {
    MY_ASSERT(pController != nullptr);
    CObjectOutlineServices services(*pController);
    Interpolation_Offset_Liner(services, iOutLineSlot, points, startOffset, endOffset);
}

void C_MathTool_OnController::Interpolation_Offset_Liner(COutlineServices& services, int iOutLineSlot,
                                                         PointList& points, const CMyArray<double>& startOffset,
                                                         const CMyArray<double>& endOffset) {
    if (points.GetSize() < 2) return;
    const int nDem = startOffset.GetSize();
    MY_ASSERT(endOffset.GetSize() == nDem);
    MY_ASSERT(points[0].GetSize() == nDem);
    CMyArray<double> flat;
    Conv_2d_1d(points, flat);
    CMyArray<int> ones = Ones(nDem);
    services.SetPositionPoints(iOutLineSlot, flat.GetData(), nDem, points.GetSize());
    // The reduced list goes to the next slot, so that one is overwritten as well. points can come
    // back shorter than given; a caller with offsets can adjust them from the mask before data
    // slot 0 is used again.
    services.ReduceClosePoint(iOutLineSlot, iOutLineSlot + 1, 0, ones.GetData());
    services.GetOutLineParameterFromPoints(iOutLineSlot + 1, ones.GetData(), 0);
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    int nOutDem = 0, nOutPoint = 0;
    services.GetOutLineInformation(iOutLineSlot + 1, 0, 0.0, dir, pos, times, nOutDem, nOutPoint, -1);
    MY_ASSERT(nOutDem == nDem);
    MY_ASSERT(nOutPoint >= 1);
    const CMyArray<double> positions = CopyOf(pos, nDem * nOutPoint);
    const CMyArray<double> lineTimes = CopyOf(times, nOutPoint);
    PointList reduced;
    Conv_1d_2d(positions, nDem, nOutPoint, reduced);
    MY_ASSERT(reduced.GetSize() == nOutPoint);
    const double L = lineTimes[nOutPoint - 1];
    const CMyArray<double> span = Get_Vector_Sub(endOffset, startOffset);
    for (int i = 0; i < reduced.GetSize(); ++i) {
        // With line times 0, 2 and 4, start offset 0 and end offset 10, the points move by 0, 5
        // and 10. An outline without length, L up to 1e-9, cannot serve as divisor, and each point
        // then gets the end offset.
        const CMyArray<double> offset =
            L > 1e-9 ? Get_Vector_Add(Get_Vector_Mul(span, lineTimes[i] / L), startOffset) : endOffset;
        reduced[i] = Get_Vector_Add(reduced[i], offset);
    }
    points = std::move(reduced);
}

void C_MathTool_OnController::Smooth(DEZUvavevUzavurodu* pController, int iSlotA, int iSlotB, PointList& points,
                                     CMyArray<int>& offsets, double maxError) {
    WithOutlineServices(pController, [&](COutlineServices& services) {
        Smooth(services, iSlotA, iSlotB, points, offsets, maxError);
    });
}

void C_MathTool_OnController::Smooth(COutlineServices& services, int iSlotA, int iSlotB, PointList& points,
                                     CMyArray<int>& /*offsets: neither read nor changed*/, double maxError) {
    if (maxError < 0.01) maxError = 0.01;
    const int n = points.GetSize();
    if (n < 2) return;
    // Comparing with the first point alone is enough: if no point lies farther than about 1.49e-8
    // from it, the whole list is practically one spot and has no direction.
    bool distinct = false;
    for (int i = 1; i < n && !distinct; ++i)
        distinct = Get_Vector_Length(Get_Vector_Sub(points[i], points[0])) > 1.4901161193847656e-08;
    if (!distinct) {
        // The user gets the message first; the assertion that follows ends the operation before
        // any slot is touched.
        AfxMessageBox(u"输入的点全部一样 , 得到的轮廓向量将为 Inf , 故无效 .", MB_OK);
        MY_ASSERT(distinct);
    }
    const int nDem = points[0].GetSize();
    CMyArray<double> flat;
    Conv_2d_1d(points, flat);
    CMyArray<int> ones = Ones(nDem);
    services.SetPositionPoints(iSlotA, flat.GetData(), nDem, n);
    // The mask goes to the data slot with the number of iSlotA. The second reduction names the
    // same slot, so this first mask does not outlast the call.
    services.ReduceClosePoint(iSlotA, iSlotB, iSlotA, ones.GetData());
    double* fPosList = nullptr;
    int nOutDem = 0, nOutPoint = 0;
    services.GetPositionPoints(iSlotB, fPosList, nOutDem, nOutPoint);
    MY_ASSERT(fPosList != nullptr);
    MY_ASSERT(nOutDem == nDem);
    MY_ASSERT(nOutPoint >= 0 && nOutPoint <= n);
    PointList reduced;
    // This list does not enter the result. Converting it checks the values after the first
    // reduction, and its size limits the final count further down.
    Conv_1d_2d(CopyOf(fPosList, nDem * nOutPoint), nDem, nOutPoint, reduced);
    // Smoothing writes to iSlotA over the input points, which are no longer needed there. The
    // reduction after it removes points that smoothing has brought close together and puts the
    // final list into iSlotB.
    services.SmoothPositionPoints(iSlotB, iSlotA, maxError, 0);
    services.ReduceClosePoint(iSlotA, iSlotB, iSlotA, ones.GetData());
    // The earlier pointer belongs to the slot's content before smoothing, so it is cleared and
    // fetched again.
    fPosList = nullptr;
    services.GetPositionPoints(iSlotB, fPosList, nOutDem, nOutPoint);
    MY_ASSERT(fPosList != nullptr);
    MY_ASSERT(nOutDem == nDem);
    MY_ASSERT(nOutPoint >= 0 && nOutPoint <= reduced.GetSize());
    PointList result;
    Conv_1d_2d(CopyOf(fPosList, nDem * nOutPoint), nDem, nOutPoint, result);
    points = std::move(result);
}
