/*
 * Turns a curve of points into axis positions that carry a heading angle, and converts given
 * points directly where no curve is needed. Conv drives the first path: the curve is sampled into
 * outline rows, an optional turn on the spot is built for the start, and both are converted to
 * axis rows. An outline row holds the direction first and the position of equal length after it.
 * The steps share the numbered slots of the services object: input goes into slot 0, computed
 * points are read from slot 1, and they are copied into arrays before the next step writes the
 * slots again.
 */
#include "axisplus/math/coord2axis.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "axisplus/math/mathtool_internal.h"
#include "axisplus/math/outlineservices.h"
#include "platform/win/msgbox.h"

namespace {

using MT = C_MathTool_OnController;
using PointList = C_Coord2Axis::PointList;
// Angles pass through Conv in whole turns, while the trigonometric calls and the axis conversion
// work in radians. A start angle of 0.25 becomes pi/2, the direction (0, 1).
constexpr double kTwoPi = 2 * std::numbers::pi;

using mathtool_internal::CopyOf;
using mathtool_internal::Ones;

}  // namespace

void C_Coord2Axis::Conv(DEZUvavevUzavurodu& controller, int a, int b, PointList& path, PointList& o_cAxis_XYZC,
                        CMyArray<int>& offsets, PointList* o_pcAxis_Trans, int X, int Y, double startAngle,
                        double* pStartDirection, double* pEndDirection) {
    // The overloads taking a controller only wrap it in a local services object, which lives for
    // that one call, and forward. Changes to the behaviour belong in the services overloads.
    CObjectOutlineServices services(controller);
    Conv(services, a, b, path, o_cAxis_XYZC, offsets, o_pcAxis_Trans, X, Y, startAngle, pStartDirection,
         pEndDirection);
}

// path is both input and output: it comes back as the positions of the outline rows, one for each
// row of o_cAxis_XYZC. The two ints after services are not read. X and Y select the plane's two
// components and must be below the point size e, since they index the direction half of a row and,
// shifted by e, its position half.
void C_Coord2Axis::Conv(COutlineServices& services, int, int, PointList& path, PointList& o_cAxis_XYZC,
                        CMyArray<int>& offsets, PointList* o_pcAxis_Trans, int X, int Y, double startAngle,
                        double* pStartDirection, double* pEndDirection) {
    const int n = path.GetSize();
    MY_ASSERT(n != 0);
    const int e = path[0].GetSize();
    MY_ASSERT(e >= 2);
    const CMyPoint<2> d0(std::cos(kTwoPi * startAngle), std::sin(kTwoPi * startAngle));
    // n keeps the original count, so the later tests for n == 1 still recognise a single-point
    // path after this point has been added.
    if (n == 1) {  // a second point gives the path a direction
        CMyArray<double> next = path[0];
        next[X] += 0.001 * d0.m_Val[0];
        next[Y] += 0.001 * d0.m_Val[1];
        path.Add(next);
    }
    // This must come before the sampling, because offsets passes through both calls:
    // CalCurve2Outline takes its entries as point indices and replaces them with indices of
    // outline rows.
    MT::Interpolation_Density_Slope(services, path, 2.0, 100, offsets);
    PointList rows;
    CalCurve2Outline(services, path, rows, offsets, 1);
    MY_ASSERT(rows.GetSize() > 0);
    // Only the two plane components are overwritten; other direction components keep their sampled
    // values. This has to precede the transition below, which turns towards rows[0].
    if (pStartDirection != nullptr) {
        rows[0][X] = std::cos(kTwoPi * *pStartDirection);
        rows[0][Y] = std::sin(kTwoPi * *pStartDirection);
    }
    if (pEndDirection != nullptr) {
        CMyArray<double>& last = rows[rows.GetSize() - 1];
        last[X] = std::cos(kTwoPi * *pEndDirection);
        last[Y] = std::sin(kTwoPi * *pEndDirection);
    }
    // A direction without a component in the plane keeps the one before it
    // (the start angle's for the first rows).
    const double w = std::sqrt(std::sqrt(DBL_EPSILON));
    // The threshold w is the fourth root of DBL_EPSILON, 2^-13 or about 1.2e-4, and both
    // components must lie within it for a row to count as having no direction. A row with
    // (0.00005, 0) therefore takes over the previous heading, while (0.001, 0) keeps its own and
    // becomes the one handed on.
    double lastX = d0.m_Val[0], lastY = d0.m_Val[1];
    for (int i = 0; i < rows.GetSize(); ++i) {
        CMyArray<double>& r = rows[i];
        if (-w <= r[X] && r[X] <= w && -w <= r[Y] && r[Y] <= w) {
            r[X] = lastX;
            r[Y] = lastY;
        } else {
            lastX = r[X];
            lastY = r[Y];
        }
    }
    // The start has the layout of an axis row: e position components, then the angle in turns.
    // That is why the last transition row can replace it unchanged further down.
    CMyArray<double> start(e + 1);
    start.Fill(0.0);
    start[e] = startAngle;
    if (o_pcAxis_Trans != nullptr) {
        // Both ends of the transition share the position of rows[0] and differ only in X and Y of
        // the direction, so it describes a turn from the start angle to the first heading without
        // travel.
        CMyArray<double> from = rows[0];
        from[X] = d0.m_Val[0];
        from[Y] = d0.m_Val[1];
        PointList transition;
        CalTransOutline(services, from, rows[0], transition);
        CMyArray<int> scratch;
        CalOutline2AxisPos(services, transition, *o_pcAxis_Trans, start, scratch, X, Y);
        // The main conversion starts from where the transition ended, so that the angle continues
        // from there instead of from startAngle.
        start = (*o_pcAxis_Trans)[o_pcAxis_Trans->GetSize() - 1];
    }
    CalOutline2AxisPos(services, rows, o_cAxis_XYZC, start, offsets, X, Y);
    MY_ASSERT(o_cAxis_XYZC.GetSize() == rows.GetSize());
    // The added point served only to define a direction, so a single-point path is cut back to one
    // row. Rows and axis rows are cut together to keep them paired.
    if (n == 1) {
        rows.SetArraySize(1);
        o_cAxis_XYZC.SetArraySize(1);
    }
    if (o_pcAxis_Trans != nullptr) {
        const CMyArray<double>& joint = (*o_pcAxis_Trans)[o_pcAxis_Trans->GetSize() - 1];
        // The transition's end and the first main row must agree in all components, the angle
        // included, to about 1.5e-6. The negated comparison also fails for NaN, which a plain
        // "greater than" test would let through.
        if (!(MT::Get_Vector_Length(MT::Get_Vector_Sub(o_cAxis_XYZC[0], joint)) <= 100 * std::sqrt(DBL_EPSILON))) {
            MT::Disp_Points(u"*o_pcAxis_Trans", *o_pcAxis_Trans, 1);
            MT::Disp_Points(u"o_cAxis_XYZC", o_cAxis_XYZC, 1);
            MY_ASSERT(false);
        }
    }
    PointList positions(rows.GetSize());
    for (int i = 0; i < rows.GetSize(); ++i) positions[i] = CopyOf(rows[i].GetData() + e, e);
    path = std::move(positions);
}

WCHAR* C_Coord2Axis::Outline2AxisPos(DEZUvavevUzavurodu& controller, const PointList& points,
                                     const CMyArray<int>& unused, const CMyArray<int>& map,
                                     const CMyArray<double>& startAxisPositions, PointList& axisPositions,
                                     int nReserve) {
    CObjectOutlineServices services(controller);
    return Outline2AxisPos(services, points, unused, map, startAxisPositions, axisPositions, nReserve);
}

// Returns null on success and the converter's error text on failure, in which case axisPositions
// is left untouched. Each point needs six components, of which the first three form a direction
// that must not be zero.
WCHAR* C_Coord2Axis::Outline2AxisPos(COutlineServices& services, const PointList& points, const CMyArray<int>&,
                                     const CMyArray<int>& map, const CMyArray<double>& startAxisPositions,
                                     PointList& axisPositions, int nReserve) {
    const int n = points.GetSize();
    MY_ASSERT(n > 0);
    MY_ASSERT(map.GetSize() == 6);
    for (int j = 0; j < n; ++j) {
        MY_ASSERT(points[j].GetSize() == map.GetSize());
        MY_ASSERT(MT::Get_Vector_Length(CopyOf(points[j].GetData(), 3)) >= 1e-9);
    }
    CMyArray<double> inputs(6 * n);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < 6; ++k) {
            // map[k] names the source component for input k, and -1 puts a zero there. With map
            // {0, 1, -1, 3, 4, -1}, a point (a, b, c, d, e, f) is sent as (a, b, 0, d, e, 0).
            if (map[k] == -1) {
                inputs[6 * j + k] = 0;
            } else {
                MY_ASSERT(map[k] >= 0 && map[k] < 6);
                inputs[6 * j + k] = points[j][map[k]];
            }
        }
    }
    services.SetPositionPoints(0, inputs.GetData(), 6, n);
    // The converter takes a writable pointer, so it gets a copy and the caller's array stays as it
    // was. An empty start is passed as null.
    CMyArray<double> start = startAxisPositions;
    WCHAR* errorText = nullptr;
    const int ok = services.ConvertSpaceCoordinatesToAxisPos(0, 0, 1, start.GetSize() > 0 ? start.GetData() : nullptr,
                                                             &errorText, nReserve);
    if (ok != 1) return errorText;
    double* fPosList = nullptr;
    int m = 0, c = 0;
    services.GetPositionPoints(1, fPosList, m, c);
    if (startAxisPositions.GetSize() > 0) MY_ASSERT(startAxisPositions.GetSize() == m);
    MY_ASSERT(c == n);
    MT::Conv_1d_2d(CopyOf(fPosList, m * c), m, c, axisPositions);
    return nullptr;
}

void C_Coord2Axis::CalCurve2Outline(DEZUvavevUzavurodu& controller, const PointList& points, PointList& rows,
                                    CMyArray<int>& offsets, int k) {
    CObjectOutlineServices services(controller);
    CalCurve2Outline(services, points, rows, offsets, k);
}

// Samples the curve into rows of 2e values and rewrites offsets in place, from indices of points
// to indices of rows.
void C_Coord2Axis::CalCurve2Outline(COutlineServices& services, const PointList& points, PointList& rows,
                                    CMyArray<int>& offsets, int k) {
    const int n = points.GetSize();
    MY_ASSERT(n > 0);
    const int e = points[0].GetSize();
    CMyArray<int> flags = Ones(e);
    CMyArray<double> flat;
    MT::Conv_2d_1d(points, flat);
    services.SetPositionPoints(0, flat.GetData(), e, n);
    services.ReduceClosePoint(0, 1, 0, flags.GetData());
    // The offsets are adjusted right after the reduction and before the data list is used, since
    // they serve as indices into that list below.
    MT::ReOrder_PointOffset_ReduceClosePoint(services, 0, offsets);
    services.GetOutLineParameterFromPoints(1, flags.GetData(), 0);
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    int nDem = 0, nSample = 0;
    services.GetOutLineInformation(1, k, 0.01, dir, pos, times, nDem, nSample, 1);
    MY_ASSERT(nDem == e);
    PointList out(nSample);
    for (int i = 0; i < nSample; ++i) {
        CMyArray<double>& r = out[i];
        r.SetArraySize(2 * e);
        for (int j = 0; j < e; ++j) {
            r[j] = dir[e * i + j];
            r[e + j] = pos[e * i + j];
        }
    }
    rows = std::move(out);
    double* fDataList = nullptr;
    int nDataDem = 0, nData = 0;
    services.GetDataList(1, fDataList, nDataDem, nData);
    MY_ASSERT(nDataDem == 1);
    MY_ASSERT(nData == n);
    for (int i = 0; i < offsets.GetSize(); ++i) {
        const int o = offsets[i];
        MY_ASSERT(o >= -1 && o <= n - 1);
        // An entry of -1 refers to no point and stays -1. Otherwise, an offset of 2 with
        // fDataList[2] equal to 41 becomes row 40.
        if (o == -1) continue;
        // The index list counts the sample columns from 1.
        const int sample = static_cast<int>(fDataList[o]) - 1;
        MY_ASSERT(sample >= 0 && sample < nSample);
        offsets[i] = sample;
    }
}

void C_Coord2Axis::CalTransOutline(DEZUvavevUzavurodu& controller, const CMyArray<double>& from,
                                   const CMyArray<double>& to, PointList& rows) {
    CObjectOutlineServices services(controller);
    CalTransOutline(services, from, to, rows);
}

void C_Coord2Axis::CalTransOutline(COutlineServices& services, const CMyArray<double>& from,
                                   const CMyArray<double>& to, PointList& rows) {
    MY_ASSERT(from.GetSize() == to.GetSize());
    PointList list;
    list.Add(from);
    // Below -1 only through the rounding of exactly opposite vectors.
    MY_ASSERT(!(MT::Get_Vector_Cosine(from, to) < -1.0));
    list.Add(to);
    const int count = from.GetSize();
    CMyArray<int> flags = Ones(count);
    // from and to are already copied into list, so emptying rows here does no harm even if one of
    // them is an element of it.
    rows.SetArraySize(0);
    for (int i = 0; i + 1 < list.GetSize(); ++i) {
        CMyArray<double> a = list[i], b = list[i + 1];
        services.LineInterSpace(a.GetData(), b.GetData(), count, 10, 0);
        services.ReduceClosePoint(0, 1, 0, flags.GetData());
        double* fPosList = nullptr;
        int nDem = 0, nPoint = 0;
        services.GetPositionPoints(1, fPosList, nDem, nPoint);
        MY_ASSERT(nDem == count);
        PointList reduced;
        MT::Conv_1d_2d(CopyOf(fPosList, nDem * nPoint), nDem, nPoint, reduced);
        // The first row of a later segment would repeat the end of the one before, hence the start
        // at 1. The distance test also drops a row closer than about 1.5e-8 to the last one kept;
        // the very first row is always kept.
        for (int j = i == 0 ? 0 : 1; j < reduced.GetSize(); ++j) {
            if (rows.GetSize() > 0 &&
                MT::Get_Vector_Length(MT::Get_Vector_Sub(reduced[j], rows[rows.GetSize() - 1])) <
                    std::sqrt(DBL_EPSILON))
                continue;
            rows.Add(reduced[j]);
        }
    }
}

void C_Coord2Axis::CalOutline2AxisPos(DEZUvavevUzavurodu& controller, PointList& rows, PointList& axes,
                                      const CMyArray<double>& start, const CMyArray<int>& unused, int X, int Y) {
    CObjectOutlineServices services(controller);
    CalOutline2AxisPos(services, rows, axes, start, unused, X, Y);
}

// Replaces rows and fills axes with the same number of entries. start needs at least X, Y and, as
// its last element, the angle in turns; the unnamed int array is not read.
void C_Coord2Axis::CalOutline2AxisPos(COutlineServices& services, PointList& rows, PointList& axes,
                                      const CMyArray<double>& start, const CMyArray<int>&, int X, int Y) {
    const int n = rows.GetSize();
    MY_ASSERT(n > 0);
    const int h = rows[0].GetSize() / 2;
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(rows[i].GetSize() == 2 * h);
        MY_ASSERT(MT::Get_Vector_Length(CopyOf(rows[i].GetData(), h)) >= 1e-9);
    }
    CMyArray<double> inputs(6 * n);
    for (int i = 0; i < n; ++i) {
        const CMyArray<double>& r = rows[i];
        // The converter takes direction and position as three components each; the third is set to
        // zero, so only the X/Y plane takes part.
        const double six[6] = {r[X], r[Y], 0, r[h + X], r[h + Y], 0};
        for (int k = 0; k < 6; ++k) inputs[6 * i + k] = six[k];
    }
    services.SetPositionPoints(0, inputs.GetData(), 6, n);
    CMyVector<3> v(start[X], start[Y], kTwoPi * start[start.GetSize() - 1]);
    WCHAR* errorText = nullptr;
    if (services.ConvertSpaceCoordinatesToAxisPos(0, 0, 1, v.m_Val, &errorText, 0) != 1) {
        AfxMessageBox(errorText != nullptr ? errorText : u"", MB_OK);
        MY_ASSERT(false);
    }
    double* fPosList = nullptr;
    int nDem = 0, nPoint = 0;
    services.GetPositionPoints(1, fPosList, nDem, nPoint);
    MY_ASSERT(nDem == 3);
    MY_ASSERT(nPoint == n);
    const CMyArray<double> axisValues = CopyOf(fPosList, 3 * n);
    // Axis values and outline row travel through slot 0 as one record, so whatever points come
    // back, the two stay matched. For h = 3 the width is 9: axis values at 0 to 2, direction at 3
    // to 5, position at 6 to 8.
    const int width = 2 * h + 3;
    CMyArray<double> working(width * n);
    for (int k = 0; k < n; ++k) {
        double* w = working.GetData() + width * k;
        w[0] = axisValues[3 * k];
        w[1] = axisValues[3 * k + 1];
        w[2] = axisValues[3 * k + 2] / kTwoPi;
        for (int j = 0; j < 2 * h; ++j) w[3 + j] = rows[k][j];
    }
    services.SetPositionPoints(0, working.GetData(), width, n);
    fPosList = nullptr;
    services.GetPositionPoints(0, fPosList, nDem, nPoint);
    MY_ASSERT(nDem == width);
    const CMyArray<double> back = CopyOf(fPosList, width * nPoint);
    // The sizes follow the count read back, not n; Conv relies on both lists having the same
    // length.
    PointList newRows(nPoint), newAxes(nPoint);
    for (int k = 0; k < nPoint; ++k) {
        const double* w = back.GetData() + width * k;
        newRows[k] = CopyOf(w + 3, 2 * h);
        // An axis row is the position with X and Y replaced by the converted values and the angle
        // in turns appended, so it has h + 1 entries. Components outside the plane pass through
        // unchanged.
        CMyArray<double> a = CopyOf(w + 3 + h, h);
        a[X] = w[0];
        a[Y] = w[1];
        a.Add(w[2]);
        newAxes[k] = std::move(a);
    }
    rows = std::move(newRows);
    axes = std::move(newAxes);
}

int C_Coord2Axis::ConvertRetryStartAngle(DEZUvavevUzavurodu& controller, int iConversionSlot, int iSourceOutLineSlot,
                                         int iTargetOutLineSlot, CMyArray<double> startAxisPositions,
                                         WCHAR** pErroRetCodeStr, int nReserve) {
    CObjectOutlineServices services(controller);
    return ConvertRetryStartAngle(services, iConversionSlot, iSourceOutLineSlot, iTargetOutLineSlot,
                                  std::move(startAxisPositions), pErroRetCodeStr, nReserve);
}

// Returns 1 at the first start angle the converter accepts and 0 when all eight fail.
// startAxisPositions must not be empty, as its first entry is the angle being varied, in radians.
int C_Coord2Axis::ConvertRetryStartAngle(COutlineServices& services, int iConversionSlot, int iSourceOutLineSlot,
                                         int iTargetOutLineSlot, CMyArray<double> startAxisPositions,
                                         WCHAR** pErroRetCodeStr, int nReserve) {
    CMyArray<double> q = startAxisPositions;
    for (int i = 0; i < 8; ++i) {
        const double s = i % 2 != 0 ? 1.0 : -1.0;
        // The offset is taken from the original angle, not from the previous try, and the integer
        // division makes the tries fan out on alternating sides: 0, +45, -45, +90, -90, +135, -135
        // and +180 degrees. Together they cover the full circle in steps of 45 degrees, nearest
        // first.
        q[0] = startAxisPositions[0] + s * (std::numbers::pi / 4) * ((i + 1) / 2);
        if (services.ConvertSpaceCoordinatesToAxisPos(iConversionSlot, iSourceOutLineSlot, iTargetOutLineSlot,
                                                      q.GetData(), pErroRetCodeStr, nReserve) == 1)
            return 1;
    }
    return 0;
}
