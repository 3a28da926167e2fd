/*
 * Binds the planning routines into one table of function pointers on the first MathPackRoutines
 * call and returns a reference to that same table from then on. An entry written through the
 * reference is therefore what later calls through the table run.
 */
#include "axislink/mathpack/routines.h"

#include "axislink/planning/kinematics/forward.h"
#include "axislink/planning/kinematics/inverse.h"
#include "axislink/planning/kinematics/outline_inverse.h"
#include "axislink/planning/kinematics/scaleremap.h"
#include "axislink/planning/outline/geometry.h"
#include "axislink/planning/points/breakpositions.h"
#include "axislink/planning/points/linedistance.h"
#include "axislink/planning/points/pointthinning.h"
#include "axislink/planning/points/sectioning.h"
#include "axislink/planning/points/smoothing.h"
#include "axislink/planning/points/straighten.h"

namespace {

MathPackRoutineTable BoundRoutines() {
    // Value-initialised, so a field without a line below is null rather than indeterminate; a new
    // table field needs its own binding here.
    MathPackRoutineTable t{};
    // points/information/geometry/convertor
    t.SmoothPos6_Recursion_org = &::SmoothPos6_Recursion_org;
    t.ReduceClosePoint = &::ReduceClosePoint;
    t.RarefyPositionPoint = &::RarefyPositionPoint;
    t.StraightenPosListFromError = &::StraightenPosListFromError;
    t.BreakPosWithMaxError = &::BreakPosWithMaxError;
    t.DivPositionPointSectionWithOutLineError = &::DivPositionPointSectionWithOutLineError;
    t.CopyMatrixColumns = &::CopyMatrixColumns;
    t.GetAllOutLineMoveDirection = &::GetAllOutLineMoveDirection;
    t.GetMinAndMaxPosFromOutLineInformation = &::GetMinAndMaxPosFromOutLineInformation;
    t.GetOutLineMaxDistanceOfPosSection = &::GetOutLineMaxDistanceOfPosSection;
    t.GetPointOfMinimizeVectorsDistance = &::GetPointOfMinimizeVectorsDistance;
    t.GetIntersectinoPointOfVectorsInPlane = &::GetIntersectinoPointOfVectorsInPlane;
    t.NormalizeVectorsInPlane = &::NormalizeVectorsInPlane;
    t.LineInterSpace = &::LineInterSpace;
    t.ArcInterSpaceFrom3Point = &::ArcInterSpaceFrom3Point;
    t.GenArcPointsOf2Lines = &::GenArcPointsOf2Lines;
    // The cast takes its type from the table field, so where the name is overloaded it picks the
    // overload with exactly that signature. Changing the field changes the choice, and a signature
    // without a match fails to compile.
    t.InvSerialTranslation = static_cast<decltype(t.InvSerialTranslation)>(&::InvSerialTranslation);
    t.InvOutLineSerialTranslation =
        static_cast<decltype(t.InvOutLineSerialTranslation)>(&::InvOutLineSerialTranslation);
    t.GetSectionDemOutLine = &::GetSectionDemOutLine;
    t.ForwardSeriesTransform = static_cast<decltype(t.ForwardSeriesTransform)>(&::ForwardSeriesTransform);
    t.RotatePointsByMatrix = &::RotatePointsByMatrix;
    t.SpaceCoordinateRemap = &::SpaceCoordinateRemap;
    return t;
}

}  // namespace

MathPackRoutineTable& MathPackRoutines() {
    // A function-local static is built once even when threads race for the first call, and it is
    // ready for callers that run during the static initialisation of other source files.
    static MathPackRoutineTable table = BoundRoutines();
    return table;
}
