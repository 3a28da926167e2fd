// The outline inverse of a serial-axis chain: turns a space outline (target
// vectors and points over one line time) into an axis outline by sampling,
// inverting every sample from the previous one, fitting an axis outline
// through the samples and checking it three times per interval (angle of
// every vector, distance of every point). A failing interval gets its
// midpoint as a new sample and the whole list is inverted again from the
// caller's start values.
//
// The refinement is bounded: a midpoint that would split an interval
// shorter than 1e-9 x the end line time, or a list beyond 100,000 samples
// (kOutlineInverseMaxSamples), ends the call unsolved with the start line
// time of the first failing interval and the last fit. Negative or NaN
// tolerances are refused.
#pragma once

#include <cstddef>
#include <vector>

#include "planning/core/emxowned.h"

struct ArcInterSpaceFrom3PointStackData;
class CSerialAxisConnectInvertTransformData;

// PosList (d x n): the outline's position at each line time.
void GetPositionFromLenPosList(const CEmxReal& OutLinePar, const std::vector<double>& LineLenPosList, CEmxReal& PosList);

// Full form. TransformData is normalised in place; InitRotateArcOrBasisLen
// (1 x nIn) is not changed. AxisOutLinePar: (1 + 6 nIn) x (samples - 1);
// beSolved 1/0; FailLineTime -1 unless a sample could not be inverted (or
// the refinement bound was reached).
void InvOutLineSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& TransformData,
                                 const CEmxReal& InitRotateArcOrBasisLen, double MaxVectorArcError,
                                 double MaxPosDistanceError, const CEmxReal& Target_UserVectorsOutLine,
                                 const CEmxReal& Target_UserPointsOutLine, int beReserveKeyPoint,
                                 CEmxReal& AxisOutLinePar, int& beSolved, double& FailLineTime);

// The full form with its own sample bound in place of 100,000 (a tolerance
// nobody can meet refines up to the bound; a smaller bound ends sooner).
constexpr size_t kOutlineInverseMaxSamples = 100000;
void InvOutLineSerialTranslationWithSampleBound(ArcInterSpaceFrom3PointStackData* sd,
                                                CSerialAxisConnectInvertTransformData& TransformData,
                                                const CEmxReal& InitRotateArcOrBasisLen, double MaxVectorArcError,
                                                double MaxPosDistanceError, const CEmxReal& Target_UserVectorsOutLine,
                                                const CEmxReal& Target_UserPointsOutLine, int beReserveKeyPoint,
                                                size_t maxSamples, CEmxReal& AxisOutLinePar, int& beSolved,
                                                double& FailLineTime);

// 2-D extension form: three inputs starting at 0, tolerances 0.001, the one
// vector group {1}.
void InvOutLineSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& TransformData,
                                 const CEmxReal& Target_UserVectorsOutLine, const CEmxReal& Target_UserPointsOutLine,
                                 CEmxReal& AxisOutLinePar, int& beSolved, double& FailLineTime);
