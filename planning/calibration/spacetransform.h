// The planar outline calibration: the rotation about z and the shift in the
// plane that carry a source outline onto a target outline it may overlap
// only in part.
//
// The search runs over the parameter record SpaceTransformXData flattened
// into one column; the residual GenCurY rebuilds the record from a column
// and scores N samples of the moved source against N evenly spaced samples
// of a range of the target, with penalties that keep the sample line times
// inside the source and in order and make the matched ranges long enough.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/flatcode.h"

// The search parameters, in their flat-vector order.
struct SpaceTransformXData {
    CEmxReal TargetOutLineStartLineTime;  // 1 x 1
    CEmxReal TargetOutLineEndLineTime;    // 1 x 1
    CEmxReal SourceOutLineLineTimeList;   // 1 x N
    CEmxReal RotateArc;                   // 1 x 1, radians, counter-clockwise about z
    CEmxReal Translation;                 // 2 x 1: x, then y
};

// The layout of a flattened record: a copy of the record, the number of
// doubles, the record count (1) and dimensions (1, 1), and one section per
// field. X of N samples holds N + 5 values: TS, TE, the N line times, the
// angle, the x and y shift. Saved search states keep this order.
struct SpaceTransformPackData {
    SpaceTransformXData StructData;
    int64_t TotalLen = 0;
    int64_t StructCount = 0;
    int32_t StructSize[2] = {0, 0};
    std::vector<PackSection> iSection_2_PackData;
};

// X (TotalLen x 1) and gpackdata of StructData. A field with another element
// count than its role (1 for the three single values, its column count for
// the line times, 2 for the shift) fails with the size error.
void SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(const SpaceTransformXData& StructData, CEmxReal& X,
                                                                 SpaceTransformPackData& gpackdata);

// The record of gpackdata's layout filled from the nX values at X (shapes
// from the sections). A field beyond X fails with the index error, a
// section whose dimensions do not multiply to its count with the size
// error. Of X only the positions the layout names are read.
void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(const SpaceTransformPackData& gpackdata, const double* X,
                                                            int64_t nX, SpaceTransformXData& out);
// The column form bounds the positions by X's row count, the other by its
// element count; both give the same record.
void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(const SpaceTransformPackData& gpackdata,
                                                            const CEmxReal& X, SpaceTransformXData& out);
void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStrColumn(const SpaceTransformPackData& gpackdata,
                                                                  const CEmxReal& X, SpaceTransformXData& out);

// The data of the residual, built once per calibration and only read by
// the residual (several threads at once).
struct SpaceTransformUserData {
    CEmxReal SourceOutLine;  // 13 x ns
    CEmxReal TargetOutLine;  // 13 x nt
    int32_t nSamplePointCount = 0;
    double SourceEndLineTime = 0;
    double TargetEndLineTime = 0;
    std::vector<double> SourceAllLineTime;  // 0, then row 1 of the source
    std::vector<double> TargetAllLineTime;  // 0, then row 1 of the target
    double StartLineTimeSameWeightK = 0;
    double OverLapTargetLineTimePercentage = 0;
    SpaceTransformPackData gpackdata;
};

// The penalty scale of the residual's penalty terms.
constexpr double kSpaceTransformPenalty = 10000.0;

// Y (3N + 5 values) of the flat vector X (nX values): the N squared
// distances of moved source samples to target samples, then StartScore,
// EndScore, TargetRangeScore, SourceRangeScore, SourceStartWeight,
// TargetStartWeight, N range scores and N - 1 order scores. A line-time
// list of another length than N fails with "Assertion failed.", an empty
// one with the index error.
void GenCurY(const double* X, int64_t nX, const SpaceTransformUserData& UserData, std::vector<double>& Y);

// The calibration's start (the same for every call): both outlines must be
// planar (otherwise "Assertion failed."; one without sections fails with
// the index error). X0 (N + 5 values) holds TS = 0, TE = the target's end,
// N line times evenly from 0 to the source's end (none for N <= 0), no
// rotation and no shift; UserData holds copies of the outlines, their end
// and section line times, N, K, P and the layout of X0.
void SpaceTransformCalibrationStart(const CEmxReal& SourceOutLine, const CEmxReal& TargetOutLine,
                                    double StartLineTimeSameWeightK, double OverLapTargetLineTimePercentage,
                                    int32_t nSamplePointCount, CEmxReal& X0, SpaceTransformUserData& UserData);

// The autosave file of the calibration's search (in the search's state-file
// folder).
extern const char* const kSpaceTransformAutoSaveFile;

struct ArcInterSpaceFrom3PointStackData;

// Fits the rotation about z and the shift that carry SourcceOutLine (13 x
// ns) onto TargetOutLine (13 x nt), matched over N samples, and returns the
// moved source (row 1 unchanged) with the largest sample distance, the sum
// of the squared squared distances, the search's cost and its main-loop
// count. K must be >= 0 and P within [0, 1], both outlines planar, before
// anything else ("Assertion failed."). The calling thread's generator is
// reseeded with 0 (state from 5489) first, so equal calls give equal
// results. beAutoSaveFile / beLoadPreSaveFile non-zero hand the autosave
// name to the search as save / load name; the search stops by its own
// rules (MaxCalTime seconds, MaxMainWhileLoopCount passes, ...) and its best
// point is the result. The work block SD belongs to the caller's set-up;
// the search works on the calling thread's record (search/threadstate.h).
void SpaceTransformOutLineToToApprochOutLine2D(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& SourcceOutLine,
                                               const CEmxReal& TargetOutLine, double StartLineTimeSameWeightK,
                                               double OverLapTargetLineTimePercentage, int32_t nSamplePointCount,
                                               int32_t beAutoSaveFile, int32_t beLoadPreSaveFile, double MaxCalTime,
                                               int32_t MaxMainWhileLoopCount, CEmxReal& TransformOutLine,
                                               double& MaxDistanceError, double& DistanceNormError2,
                                               double& AllNormError2, int32_t& MainWhileLoopCount);
