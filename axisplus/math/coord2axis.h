// C_Coord2Axis: a path in space coordinates turned into axis positions by
// the space-coordinate convertor of an AxisLink controller (conversion slot
// 0, which the caller sets up).
//
// Main case (Conv): a rotary axis that turns with the direction of travel in
// the plane of two linear axes X and Y. The path is sampled, every sample
// gets its direction of travel, and the convertor turns each (direction,
// position) into the X, Y and rotary axis positions; a transition can turn
// the rotary axis on the spot from its current angle to the first
// direction. Angles are in turns at this interface (t gives the direction
// (cos 2πt, sin 2πt)) and in radians inside the convertor.
//
// Rows: a direction row is the direction of travel at a sample (e values)
// followed by its position (e values); an axis row is the position with
// coordinates X and Y replaced by the X and Y axis positions, followed by
// the rotary axis in turns.
//
// Controller resources: outline slots 0 and 1, data slots 0 and 1,
// conversion slot 0, all overwritten; nothing else may use them meanwhile.
// No state, no lock. Broken preconditions and failed checks raise the
// assertion report; a failed conversion inside Conv shows the convertor's
// text first. Each operation also has an overload on COutlineServices.
#pragma once

#include "axisplus/math/mathtool_oncontroller.h"

class C_Coord2Axis {
public:
    using PointList = C_MathTool_OnController::PointList;

    C_Coord2Axis() {}
    ~C_Coord2Axis() {}

    // The two int arguments are not read. path (in, out) comes back as the
    // sampled positions; offsets follow their points onto the samples.
    void Conv(DEZUvavevUzavurodu& controller, int, int, PointList& path, PointList& o_cAxis_XYZC,
              CMyArray<int>& offsets, PointList* o_pcAxis_Trans, int X, int Y, double startAngle,
              double* pStartDirection, double* pEndDirection);
    void Conv(COutlineServices& services, int, int, PointList& path, PointList& o_cAxis_XYZC, CMyArray<int>& offsets,
              PointList* o_pcAxis_Trans, int X, int Y, double startAngle, double* pStartDirection,
              double* pEndDirection);
    // Six values of each point (map[k]: the point's value, -1 for 0) through
    // the convertor; null on success, else the convertor's own error text
    // (axisPositions unchanged). The first CMyArray<int> is not read.
    WCHAR* Outline2AxisPos(DEZUvavevUzavurodu& controller, const PointList& points, const CMyArray<int>&,
                           const CMyArray<int>& map, const CMyArray<double>& startAxisPositions,
                           PointList& axisPositions, int nReserve);
    WCHAR* Outline2AxisPos(COutlineServices& services, const PointList& points, const CMyArray<int>&,
                           const CMyArray<int>& map, const CMyArray<double>& startAxisPositions,
                           PointList& axisPositions, int nReserve);
    // Direction rows of the outline through points, k samples added per section.
    void CalCurve2Outline(DEZUvavevUzavurodu& controller, const PointList& points, PointList& rows,
                          CMyArray<int>& offsets, int k);
    void CalCurve2Outline(COutlineServices& services, const PointList& points, PointList& rows,
                          CMyArray<int>& offsets, int k);
    // Rows turning evenly from the row from to the row to.
    void CalTransOutline(DEZUvavevUzavurodu& controller, const CMyArray<double>& from, const CMyArray<double>& to,
                         PointList& rows);
    void CalTransOutline(COutlineServices& services, const CMyArray<double>& from, const CMyArray<double>& to,
                         PointList& rows);
    // Axis rows of the direction rows, solved from the start axis row. The
    // CMyArray<int> is not read.
    void CalOutline2AxisPos(DEZUvavevUzavurodu& controller, PointList& rows, PointList& axes,
                            const CMyArray<double>& start, const CMyArray<int>&, int X, int Y);
    void CalOutline2AxisPos(COutlineServices& services, PointList& rows, PointList& axes,
                            const CMyArray<double>& start, const CMyArray<int>&, int X, int Y);
    // Up to eight conversions with the first start value shifted by 0, +π/4,
    // -π/4, +π/2, -π/2, +3π/4, -3π/4, +π; 1 at the first success, else 0
    // with the last try's text.
    static int ConvertRetryStartAngle(DEZUvavevUzavurodu& controller, int iConversionSlot, int iSourceOutLineSlot,
                                      int iTargetOutLineSlot, CMyArray<double> startAxisPositions,
                                      WCHAR** pErroRetCodeStr, int nReserve);
    static int ConvertRetryStartAngle(COutlineServices& services, int iConversionSlot, int iSourceOutLineSlot,
                                      int iTargetOutLineSlot, CMyArray<double> startAxisPositions,
                                      WCHAR** pErroRetCodeStr, int nReserve);
};
