// The weighted inverse of a serial-axis chain: the input values whose
// forward transform brings the chain's user vectors and points onto their
// targets as a weighted least-squares problem, with a preferred value and a
// weight per input (a weight of 10000 or more, or NaN, holds the input at its
// target) and a penalty of 10000 per unit outside the input ranges. The
// minimum search finds the free inputs; the batch form solves many poses on
// the OpenMP threads.
//
// Both forms work on the running thread's record (search/threadstate.h):
// its generator is reseeded with 5489 before every solve, so the same pose
// gives the same result whatever ran before on that thread and whichever
// thread solves it.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/kinematics/serialaxis.h"

// The search record of one solve: the normalised chain, then the targets,
// widened ranges, full start, mask and weights.
struct WeightedInverseData {
    CSerialAxisConnectInvertTransformData td;
    std::vector<double> TargetY;                   // 3·nV + 3·nP
    CEmxReal RotateArcOrBasisLenRange2;            // 2 x nIn, widened by 1e-5
    std::vector<double> FullInitX;                 // nIn
    std::vector<unsigned char> XMask;              // nIn, 1 = free
    std::vector<double> TargetYWeight;             // as TargetY
    std::vector<double> TargetRotateArcOrBasisLen;         // nIn
    std::vector<double> TargetRotateArcOrBasisLen_Weight;  // nIn
};

// Residual for the free inputs x (n = number of free inputs, else the size
// error): weighted model error, range penalties of every input, target-value
// penalties of the free inputs.
void SearchFun(const double* x, int n, const WeightedInverseData& gdata, std::vector<double>& r);
// 1.0 when the unweighted model meets every target within 1e-10, else 0.0.
double CheckBeBreakFun(const double* x, int n, const WeightedInverseData& gdata);

// One pose. Empty TargetRotateArcOrBasisLen (its weights must be empty too):
// every input free and unpulled. Empty vector or point weights count as ones.
CEmxReal InvSerialTranslationWithWeight(const CSerialAxisConnectInvertTransformData& TransformData,
                                        const CEmxReal& InitRotateArcOrBasisLen, const CEmxReal& Target_UserVectors,
                                        const CEmxReal& Target_UserPoints, const CEmxReal& TargetRotateArcOrBasisLen,
                                        const CEmxReal& TargetRotateArcOrBasisLen_Weight,
                                        const CEmxReal& Target_UserVectorsWeight,
                                        const CEmxReal& Target_UserPointsWeight);

// Many poses, column i of the four matrices being pose i; result nIn x n.
CEmxReal InvSerialTranslationWithWeight_Batch_Internal(
    const CSerialAxisConnectInvertTransformData& TransformData, const CEmxReal& InitRotateArcOrBasisLen,
    const CEmxReal& TargetVectorAndTargetPointCombineMList,
    const CEmxReal& TargetVectorAndTargetPointWeightCombineMList, const CEmxReal& TargetRotateArcOrBasisLenMList,
    const CEmxReal& TargetRotateArcOrBasisLenWeightMList, const CEmxReal& nTargetVectorCount,
    const CEmxReal& nTargetPointCount);
