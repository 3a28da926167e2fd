#include "axislink/mathpack/routines.h"

#include "axislink/planning/outline/queries.h"
#include "axislink/planning/points/outlineinfo.h"
#include "axislink/planning/points/smoothconnect.h"
#include "axislink/planning/points/vectorsmooth.h"
#include "axislink/planning/scurve/brachistochrone.h"

namespace {

MathPackRoutines MakeRealRoutines() {
    MathPackRoutines r{};
    // ===== fitting =====
    r.GetOutLineInformationFromPos = &::GetOutLineInformationFromPos;
    r.GetOutLineInformationFromPosAndTime = &::GetOutLineInformationFromPosAndTime;
    r.GetBrachistochromeOutLine = &::GetBrachistochromeOutLine;

    // ===== planning =====
    r.PlaningInterpolationSLine = &::PlaningInterpolationSLine;
    r.PlaningInterpolationSLineWithUserDefineMotionParameter = &::PlaningInterpolationSLineWithUserDefineMotionParameter;

    // ===== queries =====
    r.GetPositionFromLenPos = static_cast<void (*)(MatView, double, double*, int*)>(&::GetPositionFromLenPos);
    r.GetEverySectionLineLneOfOutLine =
        static_cast<void (*)(const emxArray_real_T*, emxArray_real_T*)>(&::GetEverySectionLineLneOfOutLine);
    r.GetLineLenFromLineTimeAndSectionOutLineLen =
        static_cast<void (*)(const emxArray_real_T*, const emxArray_real_T*, const emxArray_real_T*,
                             emxArray_real_T*)>(&::GetLineLenFromLineTimeAndSectionOutLineLen);
    r.GetRunTimeFromLineTime = &::GetRunTimeFromLineTime;
    r.GetLineTimeFromRunTime = &::GetLineTimeFromRunTime;
    r.GetUniqMovementParameterFromOutLinePar = &::GetUniqMovementParameterFromOutLinePar;
    r.GetMovementParameterFromTime = &::GetMovementParameterFromTime;
    // The nearest-point and closest-approach searches are not part of the
    // planning library yet: their entries stay null.

    // ===== editing =====
    r.GetSectionLineOfOutLine = &::GetSectionLineOfOutLine;
    r.GetSectionDemOutLine = &::GetSectionDemOutLine;
    r.ScalingOutLineLineTime = &::ScalingOutLineLineTime;
    r.CombineOutLine = &::CombineOutLine;
    r.CombineOutLineInDimension = &::CombineOutLineInDimension;
    r.SmoothConnectOutLine = &::SmoothConnectOutLine;
    r.SmoothVectorOutLine = &::SmoothVectorOutLine;

    // ===== points =====

    // ===== information =====

    // ===== geometry =====

    // ===== convertor =====
    return r;
}

}  // namespace

const MathPackRoutines& RealMathPackRoutines() {
    static const MathPackRoutines table = MakeRealRoutines();
    return table;
}
