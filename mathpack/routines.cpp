/*
 * Binds the math pack's table of entry points to the planning library's global functions. A
 * builder fills the table by value, one assignment per routine, and the accessor at the end keeps
 * a single constant copy that its callers share. The assignments do not depend on each other, so
 * their order has no effect; the groups follow the header.
 */
#include "mathpack/routines.h"

#include "planning/calibration/opticcalib.h"
#include "planning/calibration/remapcalib.h"
#include "planning/calibration/spacetransform.h"
#include "planning/kinematics/weighted.h"
#include "planning/search/threadstate.h"
#include "planning/kinematics/forward.h"
#include "planning/kinematics/inverse.h"
#include "planning/kinematics/outline_inverse.h"
#include "planning/kinematics/scaleremap.h"
#include "planning/outline/expand.h"
#include "planning/outline/geometry.h"
#include "planning/outline/queries.h"
#include "planning/points/breakpositions.h"
#include "planning/points/linedistance.h"
#include "planning/points/pointthinning.h"
#include "planning/points/sectioning.h"
#include "planning/points/smoothing.h"
#include "planning/points/straighten.h"
#include "planning/points/outlineinfo.h"
#include "planning/points/smoothconnect.h"
#include "planning/points/vectorsmooth.h"
#include "planning/scurve/brachistochrone.h"

namespace {

// Function pointers with different parameter lists do not convert into each other, so a library
// routine whose signature drifts from its table entry stops the build here instead of failing at a
// call. A new entry in the struct needs an assignment here as well, since nothing reports a
// forgotten one.
MathPackRoutines MakeRealRoutines() {
    // The empty braces set every pointer to null, so an entry without an assignment below is a
    // null that callers can test, not an indeterminate value.
    MathPackRoutines r{};
    // ===== fitting =====
    r.GetOutLineInformationFromPos = &::GetOutLineInformationFromPos;
    r.GetOutLineInformationFromPosAndTime = &::GetOutLineInformationFromPosAndTime;
    r.GetBrachistochromeOutLine = &::GetBrachistochromeOutLine;

    // ===== planning =====
    r.PlaningInterpolationSLine = &::PlaningInterpolationSLine;
    r.PlaningInterpolationSLineWithUserDefineMotionParameter = &::PlaningInterpolationSLineWithUserDefineMotionParameter;

    // ===== queries =====
    r.GetAllOutLineLineTime = &::GetAllOutLineLineTime;
    // The cast spells out the wanted signature, which fixes the overload: this entry takes the
    // outline as a MatView and writes to plain pointers.
    r.GetPositionFromLenPos = static_cast<void (*)(MatView, double, double*, int*)>(&::GetPositionFromLenPos);
    r.GetEverySectionLineLneOfOutLine =
        static_cast<void (*)(const emxArray_real_T*, emxArray_real_T*)>(&::GetEverySectionLineLneOfOutLine);
    // This form takes the section lengths as its third argument. They are of the kind the entry
    // above produces, so a caller can compute them once and reuse them for several lists of line
    // times.
    r.GetLineLenFromLineTimeAndSectionOutLineLen =
        static_cast<void (*)(const emxArray_real_T*, const emxArray_real_T*, const emxArray_real_T*,
                             emxArray_real_T*)>(&::GetLineLenFromLineTimeAndSectionOutLineLen);
    r.GetRunTimeFromLineTime = &::GetRunTimeFromLineTime;
    r.GetLineTimeFromRunTime = &::GetLineTimeFromRunTime;
    r.GetUniqMovementParameterFromOutLinePar = &::GetUniqMovementParameterFromOutLinePar;
    r.GetMovementParameterFromTime = &::GetMovementParameterFromTime;
    // The target point comes as a pointer with its length, and the last argument is a plain
    // int32_t, as in the table entry.
    r.GetNearstPointFromTarggetPointInOutLine =
        static_cast<double (*)(MatView, const double*, int, int32_t)>(&::GetNearstPointFromTarggetPointInOutLine);
    // The batch form searches on worker threads, and the single form draws from the calling
    // thread's search record. Both kinds of record are prepared by the set-up entry bound at the
    // end of this function.
    r.GetNearstPointFromTarggetPointInOutLineBatch = &::GetNearstPointFromTarggetPointInOutLineBatch;
    r.GetMinimizeDistanceLineTimeOf2OutLine = &::GetMinimizeDistanceLineTimeOf2OutLine;

    // ===== editing =====
    r.GetSectionLineOfOutLine = &::GetSectionLineOfOutLine;
    r.GetSectionDemOutLine = &::GetSectionDemOutLine;
    r.ScalingOutLineLineTime = &::ScalingOutLineLineTime;
    r.CombineOutLine = &::CombineOutLine;
    r.CombineOutLineInDimension = &::CombineOutLineInDimension;
    r.SmoothConnectOutLine = &::SmoothConnectOutLine;
    r.SmoothVectorOutLine = &::SmoothVectorOutLine;

    // ===== points =====
    r.SmoothPos6_Recursion_org = &::SmoothPos6_Recursion_org;
    r.ReduceClosePoint = &::ReduceClosePoint;
    r.RarefyPositionPoint = &::RarefyPositionPoint;
    r.StraightenPosListFromError = &::StraightenPosListFromError;
    r.BreakPosWithMaxError = &::BreakPosWithMaxError;
    r.DivPositionPointSectionWithOutLineError = &::DivPositionPointSectionWithOutLineError;
    r.CopyMatrixColumns = &::CopyMatrixColumns;

    // ===== information =====
    r.GetAllOutLineMoveDirection = &::GetAllOutLineMoveDirection;
    r.GetMinAndMaxPosFromOutLineInformation = &::GetMinAndMaxPosFromOutLineInformation;
    r.GetOutLineMaxDistanceOfPosSection = &::GetOutLineMaxDistanceOfPosSection;
    r.GetPointOfMinimizeVectorsDistance = &::GetPointOfMinimizeVectorsDistance;
    r.GetIntersectinoPointOfVectorsInPlane = &::GetIntersectinoPointOfVectorsInPlane;
    r.NormalizeVectorsInPlane = &::NormalizeVectorsInPlane;

    // ===== geometry =====
    r.LineInterSpace = &::LineInterSpace;
    r.ArcInterSpaceFrom3Point = &::ArcInterSpaceFrom3Point;
    r.GenArcPointsOf2Lines = &::GenArcPointsOf2Lines;
    r.SpaceTransformOutLineToToApprochOutLine2D = &::SpaceTransformOutLineToToApprochOutLine2D;
    r.ExternOutLine2D = &::ExternOutLine2D;

    // ===== convertor =====
    r.InvSerialTranslation = static_cast<decltype(r.InvSerialTranslation)>(&::InvSerialTranslation);
    // Here the cast takes its type from the table member itself, so the long signature is written
    // just once, in the header, and the cast follows when it changes there.
    r.InvOutLineSerialTranslation = static_cast<decltype(r.InvOutLineSerialTranslation)>(&::InvOutLineSerialTranslation);
    r.ForwardSeriesTransform = static_cast<decltype(r.ForwardSeriesTransform)>(&::ForwardSeriesTransform);
    r.RotatePointsByMatrix = &::RotatePointsByMatrix;
    r.SpaceCoordinateRemap = &::SpaceCoordinateRemap;
    r.CalibrationSpaceCoordnateRemap = &::CalibrationSpaceCoordnateRemap;
    r.InvSerialTranslationWithWeight_Batch_Internal = &::InvSerialTranslationWithWeight_Batch_Internal;
    r.CalibrationInvSerialTranslation_OpticUserData = &::CalibrationInvSerialTranslation_OpticUserData;
    // The set-up of the caller's and the worker team's search records before
    // a bracketed call (nothing to release afterwards).
    r.PlanningLibraryInitialize = &::PlanningThreadSetUp;
    // PlanningLibraryTerminate is the one entry still null at this point. For this pair null means
    // that there is nothing to do, so callers have to check it before calling.
    return r;
}

}  // namespace

// The table is built on the first call, and the language guarantees that this happens once even if
// several threads arrive together. Later calls return the same object, so the reference can be
// kept for the life of the program. It is const: a test that needs other routines binds its own
// table instead of changing this one.
const MathPackRoutines& RealMathPackRoutines() {
    static const MathPackRoutines table = MakeRealRoutines();
    return table;
}
