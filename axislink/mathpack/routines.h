// The planning-library entry points the math pack calls, with the routines'
// own signatures, in one table. The library binds the real routines; unit
// tests may replace an entry with a recording double for the length of a
// test (MathPackRoutineOverride) to see what the math pack hands over and
// what it does with the results.
#pragma once

#include "axislink/planning/core/emxowned.h"
#include "axislink/planning/core/planningstate.h"
#include "axislink/planning/outline/outline.h"
#include "axislink/planning/outline/queries.h"
#include "axislink/planning/scurve/uniqinterp.h"
#include "axislink/planning/solvers/linesinplane.h"
#include "axislink/planning/solvers/mindistance.h"

// Declarations are enough here because the table takes both classes by reference only; code that
// builds such an object needs the full class.
class CSerialAxisConnectForwardTransformData;
class CSerialAxisConnectInvertTransformData;
using PlanningSD = ArcInterSpaceFrom3PointStackData;

// The fields are plain pointers with exact signatures, so a routine whose parameters change must
// change here too, or its binding in BoundRoutines stops compiling.
struct MathPackRoutineTable {
    // ---- points/information/geometry/convertor ----
    void (*SmoothPos6_Recursion_org)(PlanningSD*, const emxArray_real_T*, double, int, CEmxReal&, CEmxReal&, int[2]);
    void (*ReduceClosePoint)(const emxArray_real_T*, DimIndexList, emxArray_real_T*, emxArray_real_T*);
    void (*RarefyPositionPoint)(const emxArray_real_T*, double, emxArray_real_T*);
    void (*StraightenPosListFromError)(PlanningSD*, const emxArray_real_T*, double, double, DimIndexList, CEmxReal&);
    void (*BreakPosWithMaxError)(PlanningSD*, const emxArray_real_T*, double, CEmxReal&);
    void (*DivPositionPointSectionWithOutLineError)(PlanningSD*, const emxArray_real_T*, double, DimIndexList,
                                                    emxArray_real_T*);
    void (*CopyMatrixColumns)(const emxArray_real_T*, const emxArray_real_T*, emxArray_real_T*);
    void (*GetAllOutLineMoveDirection)(MatView, int, double, OutLineSamples*);
    void (*GetMinAndMaxPosFromOutLineInformation)(PlanningSD*, MatView, OutLineExtents*);
    void (*GetOutLineMaxDistanceOfPosSection)(PlanningSD*, const emxArray_real_T*, DimIndexList, emxArray_real_T*);
    MinDistanceResult (*GetPointOfMinimizeVectorsDistance)(PlanningSD*, const emxArray_real_T*,
                                                           const emxArray_real_T*);
    IntersectionResult (*GetIntersectinoPointOfVectorsInPlane)(PlanningSD*, const emxArray_real_T*,
                                                               const emxArray_real_T*);
    void (*NormalizeVectorsInPlane)(const emxArray_real_T*, const emxArray_real_T*, emxArray_real_T*);
    void (*LineInterSpace)(const double*, int, const double*, int, int, emxArray_real_T*);
    void (*ArcInterSpaceFrom3Point)(const double[3], const double[3], const double[3], int, emxArray_real_T*,
                                    double[3], double[3]);
    // Each point is a pointer followed by its coordinate count, in the order p1, cp, p3. MaxArcR
    // and MaxReserveLen follow as two doubles, so swapping them still compiles. The point count
    // comes from the turning angle: for 1 radian, ceil(50 / pi) + 3 = 16 + 3 = 19 columns.
    void (*GenArcPointsOf2Lines)(const double*, int, const double*, int, const double*, int, double, double, int,
                                 emxArray_real_T*);
    // The transform data is a non-const reference, here and in the outline form below, so a caller
    // must allow for the routine changing it; ForwardSeriesTransform takes its data const.
    void (*InvSerialTranslation)(PlanningSD*, CSerialAxisConnectInvertTransformData&, CEmxReal&, CEmxReal&,
                                 const CEmxReal&, CEmxReal&, int&, double&);
    void (*InvOutLineSerialTranslation)(PlanningSD*, CSerialAxisConnectInvertTransformData&, const CEmxReal&, double,
                                        double, const CEmxReal&, const CEmxReal&, int, CEmxReal&, int&, double&);
    void (*GetSectionDemOutLine)(MatView, const int*, int, emxArray_real_T*);
    void (*ForwardSeriesTransform)(PlanningSD*, const CSerialAxisConnectForwardTransformData&, const double*, int,
                                   CEmxReal&, CEmxReal&);
    void (*RotatePointsByMatrix)(const CEmxReal&, double, double, double, double, CEmxReal&);
    void (*SpaceCoordinateRemap)(const CEmxReal&, const CEmxReal&, const CEmxReal&, CEmxReal&);
};

// The table the math pack calls through.
MathPackRoutineTable& MathPackRoutines();

// Test seam: replaces one entry until destroyed.
template <typename F>
class MathPackRoutineOverride {
public:
    // The old pointer is saved in the initialiser list, before the body overwrites the entry. F is
    // deduced from both arguments and must agree, so a captureless lambda has to be turned into a
    // function pointer first, for example with a unary plus.
    MathPackRoutineOverride(F MathPackRoutineTable::*entry, F replacement)
        : m_entry(entry), m_saved(MathPackRoutines().*entry) {
        MathPackRoutines().*entry = replacement;
    }
    // Puts back the pointer found at construction, which need not be the real routine. Overrides
    // of one entry must therefore end in reverse order: with A set and then B, ending B restores A
    // and ending A restores the routine; ending A first would leave A's double in the table after
    // B ends.
    ~MathPackRoutineOverride() { MathPackRoutines().*m_entry = m_saved; }
    // A copy would write the saved pointer back a second time, possibly over a later override.
    MathPackRoutineOverride(const MathPackRoutineOverride&) = delete;
    MathPackRoutineOverride& operator=(const MathPackRoutineOverride&) = delete;

private:
    // A pointer to member names the field, not an address; it is applied to the shared table at
    // each use.
    F MathPackRoutineTable::*m_entry;
    F m_saved;
};
