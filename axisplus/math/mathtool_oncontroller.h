// C_MathTool_OnController: static operations on point lists and outlines,
// shared by AxisPlus and ZR_DrawConv.
//
// Point list: one CMyArray<double> per point, in path order, all of one
// dimension. Flat point array: the points one after the other (element
// nDem * i + k is coordinate k of point i), the layout of the controller's
// position-point services and of a CMyMatx's buffer. Offset list: indexes of
// points chosen by the caller; operations that insert or remove points move
// every offset with its point (offsets are only compared and shifted, never
// checked against the list bounds).
//
// The operations that need outline geometry load the points into outline
// slots of an AxisLink controller and call its outline services
// (COutlineServices): through a controller object (reference), through an
// object or AxisLink's flat functions on its global controller (pointer, null
// meaning flat), or through the flat functions only (no controller argument).
// The slots are scratch: each operation leaves in them what its last call put
// there. A sequence of calls is not atomic: run at most one operation at a
// time on any set of slots of one controller.
//
// No state, no lock. Broken preconditions and failed result checks raise the
// assertion report (CMy_Assert_Exception) naming the operation; AxisLink's
// services raise their own.
//
// Every controller operation also has an overload on COutlineServices: the
// controller forms choose their services and call it, and a caller (or a
// test) may put its own implementation behind it.
#pragma once

#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;
class COutlineServices;

class C_MathTool_OnController {
public:
    using PointList = CMyArray<CMyArray<double>>;

    C_MathTool_OnController() = delete;

    // ---- Point layouts and vector arithmetic (no controller) ----
    // Replaces flat by the points one after the other; every point must have
    // the first point's count. Subnormal coordinates become 0; every
    // coordinate must then lie in [-1e20, 1e20] (NaN and infinities fail).
    static void Conv_2d_1d(const PointList& points, CMyArray<double>& flat);
    // Replaces points by nPoint points of nDem values from flat (which must
    // hold nDem * nPoint values); the same value rule as Conv_2d_1d.
    static void Conv_1d_2d(const CMyArray<double>& flat, int nDem, int nPoint, PointList& points);
    static CMyArray<double> Get_Vector_Add(const CMyArray<double>& a, const CMyArray<double>& b);
    static CMyArray<double> Get_Vector_Sub(const CMyArray<double>& a, const CMyArray<double>& b);
    static CMyArray<double> Get_Vector_Mul(const CMyArray<double>& v, double k);
    static double Get_Vector_Length(const CMyArray<double>& v);
    static double Get_Vector_DotProduct(const CMyArray<double>& a, const CMyArray<double>& b);
    // dot / (|a| |b|), the product taken as 0 below the double epsilon: a zero
    // vector gives +-inf or NaN. Not clamped to [-1, 1].
    static double Get_Vector_Cosine(const CMyArray<double>& a, const CMyArray<double>& b);
    // 1 when the counts agree and |a - b| is not above sqrt(DBL_EPSILON)
    // (a NaN length counts as equal).
    static int Get_Vector_Equal(const CMyArray<double>& a, const CMyArray<double>& b);
    // The foot of the perpendicular from P on the line A-B; A and B must lie
    // farther apart than sqrt(DBL_EPSILON).
    static CMyArray<double> Get_Line_Projection(const CMyArray<double>& P, const CMyArray<double>& A,
                                                const CMyArray<double>& B);
    static double Get_Point_Line_Distance(const CMyArray<double>& P, const CMyArray<double>& A,
                                          const CMyArray<double>& B);
    // n >= 2 points from start to end (both exact) whose gaps run ratio^k ...
    // ratio, 1 (, 1) from either end inwards.
    static void LineInterSpace(const CMyArray<double>& start, const CMyArray<double>& end, int n, double ratio,
                               PointList& points);
    // 1 counter-clockwise, 0 clockwise; at least 3 vertices.
    static int Is_Poly_CounterClockwise(const CMyArray<CMyPoint<2>>& polygon);

    // ---- Outline queries and offset bookkeeping ----
    // Flat functions. 0 when the slot holds one point (nothing built), else
    // builds the slot's outline with the flags and returns 1.
    static int Get_Outline(int iOutLineSlot, const CMyArray<int>& flags);
    static int Get_Outline(COutlineServices& services, int iOutLineSlot, const CMyArray<int>& flags);
    // Flat functions. The line time of every point of the slot's outline.
    static CMyArray<double> Get_Outline_LineTimes(int iOutLineSlot);
    static CMyArray<double> Get_Outline_LineTimes(COutlineServices& services, int iOutLineSlot);
    // The turn rate of the unit direction per line time at every point of the
    // outline through points (all dimensions combined); fewer than 3 points
    // give zeros with no controller call and lineTimes untouched.
    static void Get_Curvature(DEZUvavevUzavurodu* pController, int iOutLineSlot, const PointList& points,
                              CMyArray<double>& curvature, CMyArray<double>& lineTimes);
    static void Get_Curvature(COutlineServices& services, int iOutLineSlot, const PointList& points,
                              CMyArray<double>& curvature, CMyArray<double>& lineTimes);
    // Flat functions. Replaces points by the controller's straightened list
    // and gives the index of every given point in it.
    static void StraightenPositionPointsFromError_Index(int iSourceOutLineSlot, int iTargetOutLineSlot,
                                                        PointList& points, CMyArray<int>& indexes,
                                                        double MaxLineErrorDis, double Straight_Curve_Tune_MaxError,
                                                        const CMyArray<int>& flags);
    static void StraightenPositionPointsFromError_Index(COutlineServices& services, int iSourceOutLineSlot,
                                                        int iTargetOutLineSlot, PointList& points,
                                                        CMyArray<int>& indexes, double MaxLineErrorDis,
                                                        double Straight_Curve_Tune_MaxError,
                                                        const CMyArray<int>& flags);
    // After ReduceClosePoint left its reserve mask in iDataSlot: every offset
    // indexes the reduced list (a removed point's offset goes to the kept
    // point before it, -1 when there is none).
    static void ReOrder_PointOffset_ReduceClosePoint(DEZUvavevUzavurodu& controller, int iDataSlot,
                                                     CMyArray<int>& offsets);
    static void ReOrder_PointOffset_ReduceClosePoint(COutlineServices& services, int iDataSlot,
                                                     CMyArray<int>& offsets);
    // Offsets into keys mapped onto newKeys holding the same values (1e-8).
    static void ReOrder_PointOffset_ConvOutline(const CMyArray<double>& keys, const CMyArray<int>& offsets,
                                                const CMyArray<double>& newKeys, CMyArray<int>& newOffsets);
    // Offsets rebased onto the section of keys between from and to (-1 outside).
    static void ReOrder_PointOffset_Range(const CMyArray<double>& keys, const CMyArray<int>& offsets, double from,
                                          double to, CMyArray<int>& rangeOffsets);

    // ---- Gap-ratio densify ----
    // No gap along the outline (slot 0, all dimensions combined) larger than
    // ratio (>= 1.415) times its neighbour: points inserted on the outline of
    // the input points, at most passLimit passes.
    static void Interpolation_Density_Slope(DEZUvavevUzavurodu& controller, PointList& points, double ratio,
                                            int passLimit, CMyArray<int>& offsets);
    static void Interpolation_Density_Slope(COutlineServices& services, PointList& points, double ratio,
                                            int passLimit, CMyArray<int>& offsets);
    // The same on a matrix whose line times come from the combined columns
    // only; leaves the outline of every column, over lineTimes, in the slot.
    static void GetOutlineFromPoint_LimitDensify(DEZUvavevUzavurodu& controller, int iOutLineSlot, CMyMatx& matrix,
                                                 const CMyArray<int>& flags, CMyArray<int>& offsets,
                                                 CMyArray<double>& lineTimes, double ratio, int passLimit);
    static void GetOutlineFromPoint_LimitDensify(COutlineServices& services, int iOutLineSlot, CMyMatx& matrix,
                                                 const CMyArray<int>& flags, CMyArray<int>& offsets,
                                                 CMyArray<double>& lineTimes, double ratio, int passLimit);
    // The gap-ratio passes over the ascending line times T; insert(k, t) is
    // called after t was inserted into T at index k and the offsets moved.
    template <typename InsertAction>
    static void GapRatioPasses(CMyArray<double>& T, double ratio, int passLimit, CMyArray<int>& offsets,
                               InsertAction&& insert);

    // ---- Densify along an outline (flat functions) ----
    // Every stretch cut into equal line-time steps of at most density / 3
    // (density > 0.02); new points taken on the outline.
    static void Densify(int iOutLineSlot, PointList& points, const CMyArray<int>& flags, CMyArray<int>& offsets,
                        double density);
    static void Densify(COutlineServices& services, int iOutLineSlot, PointList& points, const CMyArray<int>& flags,
                        CMyArray<int>& offsets, double density);

    // ---- Linear offset and smoothing ----
    // Close points removed (slot + 1, mask in data slot 0), then every point
    // shifted by an offset running linearly with line time from start to end.
    // pController must not be null.
    static void Interpolation_Offset_Liner(DEZUvavevUzavurodu* pController, int iOutLineSlot, PointList& points,
                                           const CMyArray<double>& startOffset, const CMyArray<double>& endOffset);
    static void Interpolation_Offset_Liner(COutlineServices& services, int iOutLineSlot, PointList& points,
                                           const CMyArray<double>& startOffset, const CMyArray<double>& endOffset);
    // Close points removed, smoothed within maxError (at least 0.01), close
    // points removed again. The offset list is neither read nor changed.
    static void Smooth(DEZUvavevUzavurodu* pController, int iSlotA, int iSlotB, PointList& points,
                       CMyArray<int>& offsets, double maxError);
    static void Smooth(COutlineServices& services, int iSlotA, int iSlotB, PointList& points, CMyArray<int>& offsets,
                       double maxError);

    // ---- Dumps ----
    // The points as text in a message box (with the step from the previous
    // point when step is 1).
    static void Disp_Points(const WCHAR* title, const PointList& points, int step);
    // The points as one curve in a modal plot window.
    static void Disp_Points_Plot(const WCHAR* title, const PointList& points);
    // Coordinates iX and iY of the points as an HP-GL pen path; 1 when every
    // line was written.
    static int Export_PLT(const WCHAR* fileName, const PointList& points, int iX, int iY, int append);
};

template <typename InsertAction>
void C_MathTool_OnController::GapRatioPasses(CMyArray<double>& T, double ratio, int passLimit, CMyArray<int>& offsets,
                                             InsertAction&& insert) {
    const auto shiftOffsets = [&offsets](int from) {
        for (int j = 0; j < offsets.GetSize(); ++j)
            if (offsets[j] >= from) ++offsets[j];
    };
    for (int pass = 0; pass < passLimit; ++pass) {
        bool inserted = false;
        int i = 1;
        while (i < T.GetSize() - 1) {
            const double d1 = T[i] - T[i - 1];
            const double d2 = T[i + 1] - T[i];
            MY_ASSERT(d1 > 0 && d2 > 0);
            if (d1 > d2 * ratio + 1e-9) {
                double t = T[i] - d2 * ratio;
                if (d2 * ratio + 1e-9 > d1 / 2) t = T[i] - d1 / 2;
                MY_ASSERT(T[i - 1] <= t && t <= T[i]);
                T.InsertData(t, i);
                shiftOffsets(i);
                insert(i, t);
                inserted = true;
                i += 2;
            } else if (d2 > d1 * ratio + 1e-9) {
                double t = T[i] + d1 * ratio;
                if (d1 * ratio + 1e-9 > d2 / 2) t = T[i] + d2 / 2;
                MY_ASSERT(T[i] <= t && t <= T[i + 1]);
                T.InsertData(t, i + 1);
                shiftOffsets(i + 1);
                insert(i + 1, t);
                inserted = true;
                i += 3;
            } else {
                ++i;
            }
        }
        if (!inserted) break;
    }
}
