// Calibration of an optic carried by a serial-axis chain: from poses at which
// the optic's line of sight passes one fixed user point, find the direction
// of the line of sight, a point of it (the optic centre) and the fixed point,
// by the minimum search (its optic form).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/kinematics/serialaxis.h"

// The pack data of the flat code: the parts' shapes, the value count and one
// section (size, count) per part.
struct OpticPackSection {
    int64_t Size[2];
    int64_t Count;
};
struct OpticPackData {
    CEmxReal ShapeTemplates[3];
    int64_t TotalCount = 0;
    CEmxReal StructCount{1, 1, {1.0}};
    std::vector<OpticPackSection> iSection_2_PackData;
};

// The three parts one after another, each column-major.
void CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(const CEmxReal& vectors, const CEmxReal& points,
                                                               const CEmxReal& userPoints, CEmxReal& X,
                                                               OpticPackData& pack);
// The parts back from X (the flat code must be consumed exactly).
void CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(const OpticPackData& pack, const CEmxReal& X,
                                                                 CEmxReal& vectors, CEmxReal& points,
                                                                 CEmxReal& userPoints);

// The objective's record: pack data, the chain with the optic as its user
// vector and point carried by every connection, the recorded inputs (one
// column per pose).
struct OpticUserData {
    OpticPackData pack;
    CSerialAxisConnectForwardTransformData td;
    CEmxReal RotateArcOrBasisLenOfOpticCenterList;
};

// Y ((S + 1) x 1): per pose the squared distance of the fixed point from the
// line of sight, then the penalty 10000·(|V| - 2)² above 2, 10000·(|V| -
// 0.5)² below 0.5.
void CalibrationInvSerialTranslation_GetYFun(const double* X, int n, const OpticUserData& data, std::vector<double>& Y);

struct OpticCalibrationResult {
    double OpticCenterUserVectors[3];  // unit length
    double OpticCenterUserPoints[3];
    double UserPointsOfOpticCenter[3];
    double MaxAbsError;  // sqrt of the largest |Y|
    int32_t MainLoopCount;
};

// chain: the conversion slot's chain (connections and groups). The start
// values are the three 3 x 1 parts; poses: inputs x S. maxBreakCount and
// maxCalTimeSec may be null (500, no limit). Names: plain state-file names,
// empty for none.
OpticCalibrationResult CalibrationInvSerialTranslation_OpticUserData(
    const CSerialAxisConnectData& chain, const CEmxReal& OpticCenterUserVectors, const CEmxReal& OpticCenterUserPoints,
    const CEmxReal& UserPointsOfOpticCenter, const CEmxReal& RotateArcOrBasisLenOfOpticCenterList,
    const int32_t* maxBreakCount, std::u16string_view saveFileName, std::u16string_view loadFileName,
    const double* maxCalTimeSec);
