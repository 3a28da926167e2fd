// The planning-library routines the outline math pack calls, as one table of
// entry points with the routines' own signatures. Every operation reaches its
// routine through the table of its math pack (CVovoziVuzodovMathPack::
// m_pRoutines), which is the real table unless a unit test binds a recording
// double to check the math pack's own logic (check order, arguments, where the
// results go, flags, what a failure leaves). The libraries bind only the real
// table.
//
// An entry left null marks a routine that is not part of the planning library
// yet; the operation calling it refuses with the report.
#pragma once

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"
#include "planning/outline/nearest.h"
#include "planning/outline/outline.h"
#include "planning/scurve/sectionbounds.h"
#include "planning/scurve/speedplan.h"
#include "planning/scurve/syncoutline.h"
#include "planning/outline/queries.h"
#include "planning/scurve/uniqinterp.h"
#include "planning/solvers/linesinplane.h"
#include "planning/solvers/mindistance.h"
#include "planning/calibration/opticcalib.h"

class CSerialAxisConnectForwardTransformData;
class CSerialAxisConnectInvertTransformData;
class CSerialAxisConnectData;

struct MathPackRoutines {
    // ===== fitting =====
    // Outline through a point list with estimated line times, or 0 x 0 and the
    // first close pair (1-based) when two consecutive points lie within 1e-4.
    void (*GetOutLineInformationFromPos)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         DimIndexList idx, emxArray_real_T* OutLinePar, int CloserIndex[2]);
    // Outline through a point list at given line times.
    void (*GetOutLineInformationFromPosAndTime)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                                const emxArray_real_T* TargetTs, emxArray_real_T* OutLinePar);
    void (*GetBrachistochromeOutLine)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* MaxAxisJerks,
                                      const emxArray_real_T* MaxAxisAccs, const emxArray_real_T* MaxAxisVels,
                                      const emxArray_real_T* StartVelDirVector, const emxArray_real_T* StartPoss,
                                      const emxArray_real_T* EndVelDirVector, const emxArray_real_T* EndPoss,
                                      CEmxReal& OutLinePar, double* bestTime, double* W,
                                      SyncOutlineCounters* counters);

    // ===== planning =====
    // The plain S-curve entry (normalises the units itself).
    void (*PlaningInterpolationSLine)(ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req,
                                      const emxArray_real_T* OutLinePar, DimIndexList idx,
                                      emxArray_real_T* MainLinePar, emxArray_real_T* secUniqVel,
                                      emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert);
    void (*PlaningInterpolationSLineWithUserDefineMotionParameter)(
        ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req, const emxArray_real_T* OutLinePar,
        DimIndexList idx, const UserLimitTables& user, int nVersion, emxArray_real_T* MainLinePar,
        emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert);

    // ===== queries =====
    // Total line time: row 0 of the last section (the index error without one).
    double (*GetAllOutLineLineTime)(MatView o);
    void (*GetPositionFromLenPos)(MatView o, double t, double* positions, int* count);
    void (*GetEverySectionLineLneOfOutLine)(const emxArray_real_T* OutLinePar, emxArray_real_T* out);
    void (*GetLineLenFromLineTimeAndSectionOutLineLen)(const emxArray_real_T* OutLinePar,
                                                       const emxArray_real_T* fLineTimeList,
                                                       const emxArray_real_T* iLine2LineLen, emxArray_real_T* out);
    void (*GetRunTimeFromLineTime)(ArcInterSpaceFrom3PointStackData* SD, MatView mainLine, const double* L, int M,
                                   double* RunTimes);
    double (*GetLineTimeFromRunTime)(MatView mainLine, double r);
    void (*GetUniqMovementParameterFromOutLinePar)(MatView OutLinePar, DimIndexList idx, SectionBounds* out);
    void (*GetMovementParameterFromTime)(MatView OutLinePar, MatView MainLinePar, const double* times, int n,
                                         MovementParameters* out);
    // Nearest line time in [0, T] of the outline to one target point (nTarget
    // = D values), the search breaking after MaxBreakCount passes without
    // progress; it draws from the calling thread's search record.
    double (*GetNearstPointFromTarggetPointInOutLine)(MatView OutLinePar, const double* TargetPoint, int nTarget,
                                                      int32_t MaxBreakCount);
    // The nearest line time of every column of TargetPointList on worker
    // threads; LineTimeList becomes 1 x N.
    void (*GetNearstPointFromTarggetPointInOutLineBatch)(MatView OutLinePar, const CEmxReal& TargetPointList,
                                                         CEmxReal& LineTimeList);
    // The set-up and release of the planning library's process-wide run-time
    // state of its parallel searches (null: nothing to set up). Callers
    // bracket them with CPlanningLibraryBracket (planninglibrarybracket.h).
    void (*PlanningLibraryInitialize)();
    void (*PlanningLibraryTerminate)();
    // Closest line times t1, t2 of two outlines and their distance.
    TwoOutLineLineTimes (*GetMinimizeDistanceLineTimeOf2OutLine)(ArcInterSpaceFrom3PointStackData* SD,
                                                                 MatView OutLine1, MatView OutLine2);

    // ===== editing =====
    void (*GetSectionLineOfOutLine)(MatView o, double ta, double tb, emxArray_real_T* Out);
    void (*GetSectionDemOutLine)(MatView o, const int* SelectIndexList, int K, emxArray_real_T* y);
    void (*ScalingOutLineLineTime)(MatView o, double Tn, emxArray_real_T* Res);
    int (*CombineOutLine)(MatView OutLinePar1, MatView OutLinePar2, emxArray_real_T* Out);
    void (*CombineOutLineInDimension)(MatView OutLinePar1, MatView OutLinePar2, emxArray_real_T* Out);
    void (*SmoothConnectOutLine)(ArcInterSpaceFrom3PointStackData* SD, MatView OutLinePar1, MatView OutLinePar2,
                                 int nTargetReservePointCount1, int nTargetReservePointCount2,
                                 emxArray_real_T* NewOutLinePar1, emxArray_real_T* NewOutLinePar2);
    int (*SmoothVectorOutLine)(ArcInterSpaceFrom3PointStackData* SD, MatView VectorOutLinePar, double MaxArcError,
                               int GetNowhereBreakTopCount, emxArray_real_T* EstVectorOutLinePar);

    // ===== points =====
    void (*SmoothPos6_Recursion_org)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                     double fMaxError, int nCombineLevel, CEmxReal& EstPosList,
                                     CEmxReal& BreakPosIndexList, int CloserIndex[2]);
    void (*ReduceClosePoint)(const emxArray_real_T* PosList, DimIndexList CombineVUseIndex,
                             emxArray_real_T* NewPosList, emxArray_real_T* keep);
    void (*RarefyPositionPoint)(const emxArray_real_T* PosList, double RarefyPointError, emxArray_real_T* NewPosList);
    void (*StraightenPosListFromError)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                       double MaxLineErrorDis, double Straight_Curve_Tune_MaxError,
                                       DimIndexList CombineVUseIndex, CEmxReal& NewPosList);
    void (*BreakPosWithMaxError)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                 double MaxLineErrorDis, CEmxReal& DivIndexList);
    void (*DivPositionPointSectionWithOutLineError)(ArcInterSpaceFrom3PointStackData* SD,
                                                    const emxArray_real_T* PosList, double MaxLineErrorDis,
                                                    DimIndexList idx, emxArray_real_T* PositionPointSectionList);
    void (*CopyMatrixColumns)(const emxArray_real_T* A, const emxArray_real_T* B, emxArray_real_T* C);

    // ===== information =====
    void (*GetAllOutLineMoveDirection)(MatView OutLinePar, int InsertNum, double MinLineTimeStep,
                                       OutLineSamples* out);
    void (*GetMinAndMaxPosFromOutLineInformation)(ArcInterSpaceFrom3PointStackData* SD, MatView OutLinePar,
                                                  OutLineExtents* out);
    void (*GetOutLineMaxDistanceOfPosSection)(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                              DimIndexList idx, emxArray_real_T* out);
    MinDistanceResult (*GetPointOfMinimizeVectorsDistance)(ArcInterSpaceFrom3PointStackData* SD,
                                                           const emxArray_real_T* VectorsList,
                                                           const emxArray_real_T* PointsList);
    IntersectionResult (*GetIntersectinoPointOfVectorsInPlane)(ArcInterSpaceFrom3PointStackData* SD,
                                                               const emxArray_real_T* VectorsList,
                                                               const emxArray_real_T* PointsList);
    void (*NormalizeVectorsInPlane)(const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList,
                                    emxArray_real_T* ResPointsList);

    // ===== geometry =====
    void (*LineInterSpace)(const double* Start, int nStart, const double* End, int nEnd, int n, emxArray_real_T* Out);
    void (*ArcInterSpaceFrom3Point)(const double P1[3], const double P2[3], const double P3[3], int N,
                                    emxArray_real_T* ArcPointList, double Centre[3], double Normal[3]);
    void (*GenArcPointsOf2Lines)(const double* p1, int n1, const double* cp, int n2, const double* p3, int n3,
                                 double MaxArcR, double MaxReserveLen, int beReserveHalfLenOfSide,
                                 emxArray_real_T* ArcPosList);
    // The outline at distance fBasis from a 2-D outline, and the source line
    // times (1 x k) mapped onto it with an in-trap flag each (1 x k outputs).
    void (*ExternOutLine2D)(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& OutLinePar, double fBasis,
                            const CEmxReal& OrgLineTimeList, CEmxReal& ExternOutLinePar, CEmxReal& ExternLineTimeList,
                            CEmxReal& ExternLineTimeBeInTrapList);
    // The 2-D transform outline that brings the source outline closest to the target.
    void (*SpaceTransformOutLineToToApprochOutLine2D)(
        ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& SourcceOutLine, const CEmxReal& TargetOutLine,
        double StartLineTimeSameWeightK, double OverLapTargetLineTimePercentage, int32_t nSamplePointCount,
        int32_t beAutoSaveFile, int32_t beLoadPreSaveFile, double MaxCalTime, int32_t MaxMainWhileLoopCount,
        CEmxReal& TransformOutLine, double& MaxDistanceError, double& DistanceNormError2, double& AllNormError2,
        int32_t& MainWhileLoopCount);

    // ===== convertor =====
    // (GetSectionDemOutLine of the editing block cuts an outline into its vector and point parts.)
    void (*InvSerialTranslation)(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                                 CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                                 const CEmxReal& Target_UserPoints, CEmxReal& RotateArcOrBasisLen, int& beSolved,
                                 double& MinSingularValue);
    void (*InvOutLineSerialTranslation)(ArcInterSpaceFrom3PointStackData* sd,
                                        CSerialAxisConnectInvertTransformData& TransformData,
                                        const CEmxReal& InitRotateArcOrBasisLen, double MaxVectorArcError,
                                        double MaxPosDistanceError, const CEmxReal& Target_UserVectorsOutLine,
                                        const CEmxReal& Target_UserPointsOutLine, int beReserveKeyPoint,
                                        CEmxReal& AxisOutLinePar, int& beSolved, double& FailLineTime);
    void (*ForwardSeriesTransform)(ArcInterSpaceFrom3PointStackData* sd, const CSerialAxisConnectForwardTransformData& td,
                                   const double* row, int n, CEmxReal& T_UserVectors, CEmxReal& T_UserPoints);
    void (*RotatePointsByMatrix)(const CEmxReal& points, double ax, double ay, double az, double angle, CEmxReal& out);
    void (*SpaceCoordinateRemap)(const CEmxReal& source, const CEmxReal& RemapMatrix, const CEmxReal& RemapOffset,
                                 CEmxReal& out);
    void (*CalibrationSpaceCoordnateRemap)(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& A, const CEmxReal& B,
                                           double RemapMatrix[9], double RemapOffset[3], double& MaxDeviation,
                                           int* iterations);
    // The I x M axis positions of all source columns as one weighted batch
    // (VI and PI as 1 x 1 arrays).
    CEmxReal (*InvSerialTranslationWithWeight_Batch_Internal)(
        const CSerialAxisConnectInvertTransformData& TransformData, const CEmxReal& InitRotateArcOrBasisLen,
        const CEmxReal& TargetVectorAndTargetPointCombineMList,
        const CEmxReal& TargetVectorAndTargetPointWeightCombineMList, const CEmxReal& TargetRotateArcOrBasisLenMList,
        const CEmxReal& TargetRotateArcOrBasisLenWeightMList, const CEmxReal& nTargetVectorCount,
        const CEmxReal& nTargetPointCount);
    // Calibrates the optic centre of a chain from the observed axis positions
    // (inputs x poses), starting from the three 3 x 1 values.
    OpticCalibrationResult (*CalibrationInvSerialTranslation_OpticUserData)(
        const CSerialAxisConnectData& chain, const CEmxReal& OpticCenterUserVectors,
        const CEmxReal& OpticCenterUserPoints, const CEmxReal& UserPointsOfOpticCenter,
        const CEmxReal& RotateArcOrBasisLenOfOpticCenterList, const int32_t* maxBreakCount,
        std::u16string_view saveFileName, std::u16string_view loadFileName, const double* maxCalTimeSec);
};

// The table bound to the planning library's routines.
const MathPackRoutines& RealMathPackRoutines();
