// The records of a serial-axis chain, in four layers, each extending the one
// before it (a pointer to an outer layer is a valid record of every inner
// one):
//   search   - per connection: direction, point, input remap;
//   data     - per connection: group, rotary flag, driving input;
//   forward  - the user vectors and points carried by the chain;
//   invert   - input limits and constraint groups of the inverse.
// Counts, groups and indices are 1-based doubles. NormData of a layer checks
// it and fills its defaults (idempotent on a valid record); every failed
// requirement is a run-time error of the planning library, and members
// already changed stay changed. Records copy deeply.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/kinematics/scaleremap.h"

// A two-dimensional array of remap records (1 x N in use). The size pair is
// kept apart from the element count because 1 x 0 and 0 x 0 differ for the
// class-data files.
struct CRemapDataArray {
    std::vector<CInputAxisScaleRemapData> data;  // rows * cols records, column-major
    int size[2] = {0, 0};
    int Numel() const { return size[0] * size[1]; }
    bool IsEmpty() const { return Numel() == 0; }
    int Length() const { return IsEmpty() ? 0 : (size[0] > size[1] ? size[0] : size[1]); }
    // Replaces the contents by rows x cols default records.
    void SetDefaults(int rows, int cols);
};

class CSerialAxisConnectSearchData {
public:
    CEmxReal RotateVectorsOrBasisVector;       // 3 x N directions
    CEmxReal RotatePointsOrNop;                // 3 x N points on rotation axes; (0,0,0) for linear ones
    CRemapDataArray iInputAxis2ScaleRemapData;  // 1 x N input remaps
    void NormData();
};

class CSerialAxisConnectData : public CSerialAxisConnectSearchData {
public:
    CEmxReal iAxis2SeariesConnectionDataGroup;  // 1 x N group numbers
    CEmxReal BeRotateOrBasis;                   // 1 x N: 1 rotary, 0 linear
    CEmxReal iAxisLogicalIndex2AxisInputList;   // 1 x N driving input indices
    void NormData();

    // Appends one connection (see the header comment of the file for the
    // layers): direction and point 3 x 1, rotary flag, bind flag (1: driven by
    // the previous connection's input; the first connection cannot be bound),
    // the scale factor array (copied whole), NoneLinearBeAppendMode (its first
    // value becomes BeAddToOrgInputVal) and the optional remap control lists.
    void AddSerialConnection(const CEmxReal& direction, const CEmxReal& point, const CEmxReal& beRotate,
                             const CEmxReal& beBindPreAxisInput, const CEmxReal& scaleFactor,
                             const CEmxReal& NoneLinearBeAppendMode, const CEmxReal& controlX,
                             const CEmxReal& controlY);

    // out (search and data layers only) = first followed by second as a new
    // group; second must be one group. out may be first's original.
    static void CombineSerialConnectionInGroup(const CSerialAxisConnectData& first,
                                               const CSerialAxisConnectData& second, CSerialAxisConnectData& out);
};

class CSerialAxisConnectForwardTransformData : public CSerialAxisConnectData {
public:
    CEmxReal OrgUserVectors;             // 3 x nV
    CEmxReal OrgUserVectorsK;            // 1 x nV: carried by connections 1..K of its group
    CEmxReal iSeriesOrgUserVectorsGroup;  // 1 x nV
    CEmxReal OrgUserPoints;              // 3 x nP
    CEmxReal OrgUserPointsK;             // 1 x nP
    CEmxReal iSeriesOrgUserPointsGroup;  // 1 x nP
    void NormData();

private:
    friend class CSerialAxisConnectInvertTransformData;
    void CheckForward();
    void FillForward();
};

class CSerialAxisConnectInvertTransformData : public CSerialAxisConnectForwardTransformData {
public:
    CEmxReal RotateArcOrBasisLenRange;           // 2 x nIn: lower, upper limit per input
    CEmxReal iConstraintGroupOfOrgUserVectors;  // 1 x nV; 0 = own target
    CEmxReal iConstraintGroupOfOrgUserPoints;   // 1 x nP
    void NormData();
};

// The conversion-slot join: target = target followed by source as a new group.
void AppendSerialConnectionDataGroup(CSerialAxisConnectData& target, const CSerialAxisConnectData& source);

// N = length of BeRotateOrBasis, nIn = largest input index. Fails for a
// chain without connections (largest entry of an empty list).
void GetConversionChainCounts(const CSerialAxisConnectData& rec, int& N, int& nIn);

// nIn (0 for an empty input list), N, and the number of user vectors and
// points whose constraint group is 0.
void GetConversionChainSizes(const CSerialAxisConnectInvertTransformData& rec, int& nIn, int& N, int& nV0, int& nP0);

// A = [A; B] (byRows) or [A, B]. An empty operand contributes nothing; two
// non-empty operands must agree in the common extent.
void ConcatenateToArray(CEmxReal& A, const CEmxReal& B, int byRows);

// The library's double-to-int conversion: halves rounded away from zero
// (below 2^52), then the value must fit an int (integer-overflow error).
int RoundToInt(double v);
