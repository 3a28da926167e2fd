// The point closest to a set of lines in space, with its largest distance
// from a line. The search variables (one parameter per line and the common
// point) live in a record that is packed into one column for the search.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/flatcode.h"
#include "planning/core/planningstate.h"

// The search variables: KList 1 x N, Point 3 x 1.
struct MinDistanceStructData {
    CEmxReal KList;
    CEmxReal Point;
};

// The packing table: the number of records and one entry per field
// (KList, then Point, for each record).
struct PackData {
    int64_t StructCount = 0;
    std::vector<PackSection> iSection_2_PackData;
};

// The fixed data of the objective.
struct MinDistanceGData {
    const emxArray_real_T* VectorList;
    const emxArray_real_T* PointList;
};

// X = [KList(1 … N); Point(1 … 3)] and its packing table.
void GetPointOfMinimizeVectorsDistance_FlatCodeStr(const MinDistanceStructData& StructData, std::vector<double>& X,
                                                   PackData& gpackdata);
// The record of StructData's shape filled from X by the table (shapes from
// the table; StructData returned unchanged when StructCount < 1). Counts
// that disagree or ranges outside X fail with the size or index error.
MinDistanceStructData GetPointOfMinimizeVectorsDistance_UnFlatCodeStr(const MinDistanceStructData& StructData,
                                                                      const PackData& gpackdata, const double* X,
                                                                      int nX);
// Y(i) = |KList(i)·V(:, i) + P(:, i) − Point|² for the record unpacked from X.
void GetPointOfMinimizeVectorsDistance_GetY(const double* X, int nX, const MinDistanceStructData& StructData,
                                            const PackData& gpackdata, const MinDistanceGData& GData,
                                            std::vector<double>& Y);

struct MinDistanceResult {
    double pfRetMinimizeDistancePoint[3];
    double fErrorDistance;  // sqrt of the largest best value
};
// Differing column counts fail with "Assertion failed."; no lines with the
// empty-maximum error.
MinDistanceResult GetPointOfMinimizeVectorsDistance(ArcInterSpaceFrom3PointStackData* SD,
                                                    const emxArray_real_T* VectorsList,
                                                    const emxArray_real_T* PointsList);
