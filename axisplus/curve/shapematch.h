// The 2-D shape match: a measured outline (the source) placed in the plane
// onto a reference outline (the target), and line times along the source
// mapped to the line times of the nearest target points.
#pragma once

namespace ZR_Controler_Extend {

// Tuning values of the placement search, and the error norms it reports.
class tExVar {
public:
    double StartLineTimeSameWeightK = 0.0;
    double OverLapTargetLineTimePercentage = 0.7;
    int nSamplePointCount = 10;
    int MaxMainWhileLoopCount = 100000;
    double DistanceNormError2;  // output of the search
    double AllNormError2;       // output of the search
};

// Places the source (nSrcCount x, y pairs) onto the target (nTargetCount
// pairs): the source array receives the placed points, each of the
// nLineTimeCount line times (along the source, non-decreasing; clamped to
// [0, total]) the line time of the nearest target point. Records its
// arguments before the search. With any count 0 there is nothing to place:
// 1 after the checks, nothing written. Always 1; broken preconditions raise
// the report (the source array is already overwritten when the line times
// are refused).
int Curve2D_MatchShape2(int nSrcCount, double* gfPoint_Src, int nTargetCount, double* gfPoint_Target,
                        int nLineTimeCount, double* gfMatchLineTime, double& fMaxDistanceError,
                        int& nMainWhileLoopCount, double fMaxCalTime, tExVar& var);

}  // namespace ZR_Controler_Extend

namespace ZR_Extend_Work {
// The export Curve2D_MatchShape's work: Curve2D_MatchShape2 with the default
// tuning values, its two outputs through pointers (a null one raises the
// report).
int Curve2D_MatchShape(int nSrcCount, double* gfPoint_Src, int nTargetCount, double* gfPoint_Target,
                       int nLineTimeCount, double* gfMatchLineTime, double* pfMaxDistanceError,
                       int* pnMainWhileLoopCount, double fMaxCalTime);
}  // namespace ZR_Extend_Work
