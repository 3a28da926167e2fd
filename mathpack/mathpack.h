// CVovoziVuzodovMathPack: the outline math pack every AxisLink controller
// object carries: 32 outline slots (points, fitted outline, speed plan) and
// 32 data slots (tables), checked and handed to the planning library.
//
// Every operation checks its slot indexes first (taken as unsigned against
// 31; the text "执行 <op> 发生错误, <param> 的范围为 0  <= <param> < 32"),
// then the slot contents, and changes nothing before all checks passed. A
// failed check raises the assertion report (CMy_Assert_Exception). Pointers
// handed out point into slot storage and stay valid until that array of that
// slot is stored again; callers never free them. No lock: callers serialise.
#pragma once

#include "mathpack/outlineslot.h"
#include "mathpack/spaceconvertor.h"
#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"

struct MathPackRoutines;

class ICVovoziVuzodovMathPack {
public:
    virtual SpaceAxisConversionStruct* GetSpaceAxisConversionSlot(int iConversionSlot) = 0;
    virtual double GetEndMainLineTime(OutLineParameterStruct* slot) = 0;

protected:
    ~ICVovoziVuzodovMathPack() = default;
};

class CVovoziVuzodovMathPack : public ICVovoziVuzodovMathPack, public CVovoziVuzodovMathPack_SpaceConvertor {
public:
    static constexpr int kSlotCount = 32;

    CVovoziVuzodovMathPack();
    virtual ~CVovoziVuzodovMathPack();
    CVovoziVuzodovMathPack(const CVovoziVuzodovMathPack&) = delete;  // slots hold self-pointing states
    CVovoziVuzodovMathPack& operator=(const CVovoziVuzodovMathPack&) = delete;

    // ---- Slot records and state queries ----
    OutLineParameterStruct* GetOutLineSlotDataPointer(int iOutLineSlot);
    // Points of the outline (sections + 1); requires a fitted outline.
    int GetOutLinePointCount(int iOutLineSlot);
    // Dimensions of the outline ((rows - 1) / 6); requires a fitted outline.
    int GetOutLineDemCount(int iOutLineSlot);
    int BeOutLineParameterAvalidate(int iOutLineSlot);
    int BeMovementPlanningAvalidate(int iOutLineSlot);
    // The run time at the end of the slot's main line; requires a speed plan with a main line.
    double GetEndMainLineTime(OutLineParameterStruct* slot) override;
    // The slot records by index, for the space convertor (the container's range check only).
    OutLineParameterStruct* GetOutLineSlotParameter(int iOutLineSlot) override;
    emxArray_real_T* GetVectorsDataSlot(int iDataSlot) override;
    // The conversion slot of the convertor base (the container's range check only).
    SpaceAxisConversionStruct* GetSpaceAxisConversionSlot(int iConversionSlot) override;

    // ---- Points and tables ----
    // Stores nDem x nPoint values (point after point; null: shape only) as the
    // slot's points; flags: points 1, outline 0, plan 0.
    void SetPositionPoints(int iOutLineSlot, double* fPosList, int nDem, int nPoint);
    void GetPositionPoints(int iOutLineSlot, double*& fPosList, int& nDem, int& nPoint);
    void SetDataList(int iDataSlot, double* fDataList, int nDem, int nDataPointCount);
    // A slot never set gives null, 0, 0.
    void GetDataList(int iDataSlot, double*& fDataList, int& nDem, int& nPoint);
    // Target = the selected rows of source (0-based, any order, repeats allowed).
    void GetSectionDemDataList(int iSourceDataSlot, int iTargetDataSlot, int* pSelelctIndexs, int nSelectIndexsLen);
    void CopyOutLineSlotPositionPointToDataSlot(int iOutLineSlot, int iDataSlot);
    // Target points = source points; target flags: points 1, outline 0, plan kept.
    void CopyPositionPointsToOtherOutLineSlot(int iSourceOutLineSlot, int iTargetOutLineSlot);
    // Target outline and combined-velocity list = source's; target flags: outline 1, plan 0.
    void CopyOutLineParameterToOtherOutLineSlot(int iSourceOutLineSlot, int iTargetOutLineSlot);

    // ---- Files and buffers ----
    // The points as a matrix data file (doubles 2, nDem, nPoint, then the values).
    void SavePositionPointsToFile(int iOutLineSlot, const WCHAR* pFilePath);
    // Flags: points 1, outline 0, plan kept. A file that cannot be read or is
    // not 2-D raises the report with the slot unchanged.
    void LoadPositionPointsFromFile(int iOutLineSlot, const WCHAR* pFilePath);
    // The slot's flat form; the buffer belongs to the slot (valid until it is
    // packed or unpacked again).
    void SaveOutLineSlotDataToBuffer(int iOutLineSlot, void*& pbuf, int& nBufSize);
    // Fills the slot from a flat form made by SaveOutLineSlotDataToBuffer. A
    // form that does not match raises the report with the slot unchanged.
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot);

    // ---- Point sets, outline information, geometry (pointsets.cpp, information.cpp, geometry.cpp) ----
    // Where a target slot's points are emptied before a later check or
    // routine can still fail, its points flag is cleared at that moment, and
    // where an outline is replaced its outline, plan flag and planning mode
    // go with it: a flag never claims data the slot does not hold.
    //
    // Target points = smoothed source points (same shape) within fMaxError;
    // target flags 1, 0, 0. A consecutive pair closer than 1e-4 is refused
    // naming the pair (target points empty, points flag 0).
    void SmoothPositionPoints(int iSourceOutLineSlot, int iTargetOutLineSlot, double fMaxError, int nCombineLevel);
    // The same with combine level 0; the break list (1 x (k - 1)) goes to the data slot.
    void SmoothPositionPointsEx(int iSourceOutLineSlot, int iTargetOutLineSlot, double fMaxError,
                                int iBreakPosIndexListDataSlot);
    // Drops points closer than 1e-4 to the last kept one over the selected
    // dimensions (null: all); keep mask 1 x N into the data slot; target
    // flags: points 1, outline 0, plan kept.
    void ReduceClosePoint(int iSourceOutLineSlot, int iTargetOutLineSlot, int iPointReserveMaskDataSlot,
                          int* iIntAxis2BeCombineVelUse);
    // Keeps first, last and every inner point farther than RarefyPointError
    // from the chord of its kept neighbours; target flags 1, 0, 0.
    void RarefyPositionPoint(int iSourceOutLineSlot, int iTargetOutLineSlot, double RarefyPointError);
    // Straightened points into the target (flags 1, 0, 0). A null flag array
    // or more than 32 dimensions raises the report before anything is written.
    void StraightenPositionPointsFromError(int iSourceOutLineSlot, int iTargetOutLineSlot, double MaxLineErrorDis,
                                           double Straight_Curve_Tune_MaxError, int* iIntAxis2BeCombineVelUse,
                                           int nReserve);
    // Section list 2 x k (1-based first and last point) into the data slot.
    void BreakPosWithMaxError(int iSourceOutLineSlot, double MaxLineErrorDis, int iTargetDivIndexListDataSlot);
    void DivPositionPointSectionWithOutLineError(int iSourceOutLineSlot, double MaxLineErrorDis,
                                                 int* iIntAxis2BeCombineVelUse, int iDivIndexDataSlot);
    // Target points = source 1's points then source 2's; flags: points 1, outline 0, plan kept.
    void CombinePositionPoints(int iSourceOutLineSlot1, int iSourceOutLineSlot2, int iTargetOutLineSlot);
    // Refuses a slot whose points hold a value that is not finite or beyond
    // +-1e20, naming point and dimension (from 0).
    void CheckOutLineSlotPosListRangeError(OutLineParameterStruct* slot, const WCHAR* pFunctionName,
                                           const WCHAR* pParameterName);
    // The smoothing operations' checks: both slot numbers, source apart from
    // target, the source's points present and in range; the source slot.
    OutLineParameterStruct& CheckSmoothingSlots(int iSource, int iTarget);

    // Samples the outline (boundary points, nIncPointCountPerOutLineSection
    // inserted per section, fewer where the step would fall below
    // nMinIncLineTimeStep); buffers belong to the slot. The boundary columns
    // (1 x (S + 1), 1-based) stay in the slot (-1) or go to the data slot named.
    void GetOutLineInformation(int iOutLineSlot, int nIncPointCountPerOutLineSection, double nMinIncLineTimeStep,
                               double*& pfOutLinePointDirectionBuf, double*& pfOutLinePointPosListBuf,
                               double*& pfOutLineTimes, int& nOutLineDem, int& nOutLinePointCount,
                               int iOrgPosPointIndexDataSlot);
    // D values each: minima, maxima and the line times where they are reached.
    void GetOutLineMaxMinArea(int iOutLineSlot, double* fMinPoss, double* fMaxPoss, double* fMinPosTimes,
                              double* fMaxPosTImes);
    // Per section of the slot's points, the largest distance of the fitted
    // curve from its chord over the selected dimensions (1 x (N - 1)).
    void GetOutLineMaxDistanceOfPosSection(int iOutLineSlot, int* iIntAxis2BeCombineVelUse,
                                           int iTargetMaxDistanceDataSlot);
    void GetPointOfMinimizeVectorsDistance(int iVectorsDataSlot, int iPointsDataSlot,
                                           double* pfRetMinimizeDistancePoint, double& fErrorDistance);
    // Lines that do not meet: the text goes to *pErroRetCodeStr (or a message
    // box when it is null) and the call returns normally; on success
    // *pErroRetCodeStr is set to null.
    void GetIntersectinoPointOfVectorsInPlane(int iVectorsDataSlot, int iPointsDataSlot,
                                              double* pfRetIntersectionPoint, double& fMaxError,
                                              LPWSTR* pErroRetCodeStr);
    void NormalizeVectorsInPlane(int iVectorsDataSlot, int iPointsDataSlot, int iResPointDataSlot);

    // nLinePointCount points evenly from source to target (nDem < 32, count
    // >= 2); flags: points 1, outline 0, plan kept.
    void LineInterSpace(double* pSourcePoint, double* pTargetPoint, int nDem, int nLinePointCount,
                        int iTargetOutLineSlot);
    // The two points as the slot's points; flags 1, 0, 0.
    void GenPointsOfLine(double* p1, double* p2, int nPointDem, int iTargetOutLineSlot);
    void ArcInterSpaceFrom3Point(double* ArcPoint1, double* ArcPoint2, double* ArcPoint3, int nArcPointCount,
                                 int iTargetOutLineSlot, double* pCircleCenterPointCount,
                                 double* pCircleNormalVectorOfPlane);
    // The corner p1 -> cp -> p3 with an arc of radius at most MaxArcR;
    // MaxReserveLen 0 is accepted; flags 1, 0, 0.
    void GenArcPointsOf2Lines(double* p1, double* cp, double* p3, int nPointDem, double MaxArcR,
                              double MaxReserveLen, int beReserveHalfLenOfSide, int iTargetOutLineSlot);
    // The outline at distance fBasis from the source's 2-D outline into the
    // target (flags: outline 1, plan 0, mode 0; points kept), and the source
    // line times of one data slot mapped onto it with in-trap flags. Source
    // equal to target, or two equal data slots, are refused before anything
    // is written.
    void ExpandOutLine2D(int iSourceOutLineSlot, double fBasis, int iSourceOutLineLineTimeListDataSlot,
                         int iTargetOutLineSlot, int iTargetOutLineLineTimeListDataSlot,
                         int iTargetOutLineLineTimeBeInTrapListDataSlot);
    // The 2-D transform that brings the source outline closest to the target
    // outline, stored as the transform slot's outline (flags: outline 1, plan
    // 0, mode 0); the search is bounded by MaxCalTime and MaxMainWhileLoopCount.
    void CalibrationSpaceTransformOutLineToToApprochOutLine2D(
        int iSourceOutLineSlot, int iTargetOutLineSlot, int iSourceTransformOutLineSlot,
        double StartLineTimeSameWeightK, double OverLapTargetLineTimePercentage, int nSamplePointCount,
        int beAutoSaveFile, int beLoadPreSaveFile, double MaxCalTime, int MaxMainWhileLoopCount,
        double& MaxDistanceError, double& DistanceNormError2, double& AllNormError2, int& MainWhileLoopCount);

    // ---- Outline fitting ----
    // Fits the slot's outline through its points (line times chosen by the
    // planner; iIntAxis2BeCombineVelUse: one 0/1 per dimension, 1 = part of
    // the path velocity). Flags after: points 1, outline 1, plan 0.
    void GetOutLineParameterFromPoints(int iOutLineSlot, int* iIntAxis2BeCombineVelUse, int nReserve);
    // Fits through the points reached at the given line times (one per point,
    // the first exactly 0, never falling).
    void GetOutLineParameterFromPointsAndSectionTimes(int iOutLineSlot, double* fTimesList);
    // Refits the target's points at 0 and the section end times of the time slot's outline.
    void GetOutLineParameterFromOutLinePosAndOutLineTimes(int iTargetPosOutLineSlot, int iTimeOutLineSlot,
                                                          int nReserve);
    // An outline from a start position and direction to an end position and
    // direction within per-axis limits (nPointDem values each); points kept.
    void GetBrachistochromeOutLine(int iOutLineSlot, int nPointDem, double* MaxAxisJerks, double* MaxAxisAccs,
                                   double* MaxAxisVels, double* StartVelDirVector, double* StartPoss,
                                   double* EndVelDirVector, double* EndPoss);
    // Not available: empties the slot's outline and raises the report.
    void GetBrachistochromeOutLineFromStartAndEndStatus(int iOutLineSlot, int nPointDem, double* MaxAxisJerks,
                                                        double* MaxAxisAccs, double* MaxAxisVels, double* StartAccs,
                                                        double* StartVels, double* StartPoss, double* EndAccs,
                                                        double* EndVels, double* EndPoss);
    // Turns the 0/1 selection into dimension numbers from 1 (into pList and
    // pCount, or the slot's combine list when they are null).
    void CheckiIntAxis2BeCombineVelUseValidate_AndSet_CombineVUseIndex_data(int iOutLineSlot,
                                                                            int* iIntAxis2BeCombineVelUse,
                                                                            const WCHAR* pFunctionName, int* pList,
                                                                            int* pCount);

    // ---- Speed planning ----
    void PlanningOutLineSCurveSpeed(int iOutLineSlot, double* fMaxAxisVels, double* fMaxAxisAccs,
                                    double* fMaxAxisJerks, double fMaxCombineVel, double fMaxCombineAcc,
                                    double fMaxCombineJerk, double fLineMaxAcc, double fLineMaxJerk, int nReserve,
                                    int beCombineVelMeanOutLineLineTimeSpeed, double fStartMaxLineVel,
                                    double fEndMaxLineVel);
    // The same with per-section limit tables from data slots (-1: none);
    // per-axis tables are D x S, combined ones 1 x S.
    void PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
        int iOutLineSlot, double* fMaxAxisVels, double* fMaxAxisAccs, double* fMaxAxisJerts, double fMaxCombineVel,
        double fMaxCombineAcc, double fMaxCombineJert, double fLineMaxAcc, double fLineMaxJerk,
        int nUserDefineLineMaxAxisVelsDataID, int nUserDefineLineMaxAxisAccsDataID,
        int nUserDefineLineMaxAxisJerksDataID, int nUserDefineLineMaxCombineVelsDataID,
        int nUserDefineLineMaxCombineAccsDataID, int nUserDefineLineMaxCombineJerksDataID,
        int beCombineVelMeanOutLineLineTimeSpeed, double fStartMaxLineVel, double fEndMaxLineVel, int nVersion);
    // Marks a fitted outline to run with the SGO line (mode 2); the time law stays.
    void PlanningOutLineWithSGOLine(int iOutLineSlot);
    // The total run time of the slot's time law.
    double GetPlanningOutLineSCurveAllTime(int iOutLineSlot);

    // ---- Time, length and position queries ----
    double GetOutLineAllLineTime(int iOutLineSlot);
    void GetPositionFromLineTime(int iOutLineSlot, double fLineTimePos, double* fPosition, int& nOutLineDem);
    void GetPositionFromLineTimeBatch(int iOutLineSlot, int iLineTimePosDataSlot, int iPositionDataSlot);
    void GetLineLenFromLineTimeBatch(int iOutLineSlot, int iLineTimeDataSlot, int iLineLenDataSlot);
    // The line time (0 ... T) of the outline point nearest to a point of D
    // coordinates; the batch form for every point of another slot, in parallel.
    double GetNearstPointLineTimeInOutLine(int iOutLineSlot, double* pfTargetPoint);
    void GetNearstPointLineTimeInOutLineBatch(int iOutLineSlot, int iPosOutLineSlot, int iTargetLineTimeDataSlot);
    // The line times of the closest points of two outlines and their distance.
    void GetMinimizeDistanceLineTimeOf2OutLine(int iSourceOutLineSlot1, int iSourceOutLineSlot2,
                                               double& fMinDisLineTime1, double& fMinDisLineTime2,
                                               double& fMinDistance);
    void GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(int iOutLineSlot, double fTargetLineSpeed,
                                                        int iAxisVelDataSlot, int iAxisAccDataSlot,
                                                        int iAxisJerkDataSlot);
    void GetRunTimeFromLineTime(int iOutLineSlot, int iSourceLineTimeDataSlot, int iTargetRunTimeDataSlot);
    double GetLineTimeFromRunTime(int iOutLineSlot, double fRunTime);
    void GetMovementParameterFromTime(int iOutLineSlot, int iRunTimeListDataID, int iAxisVelDataSlot,
                                      int iAxisAccDataSlot, int iAxisJerkDataSlot, int iCombineVelDataSlot,
                                      int iCombineAccDataSlot, int iCombineJerkDataSlot, int iLineTimeVelDataSlot,
                                      int iLineTimeAccDataSlot);
    void GetLineTimeSpeedFromTime(int iOutLineSlot, double* pfTimeList, int nTimePoint, double* fLineTimeSpeed);

    // ---- Outline editing ----
    void GetSectionOutLine(int iSourceOutLineSlot, int iTargetOutLineSlot, double fStartLineTime, double fEndLineTime);
    void CombineOutLine(int iOutLineSlot1, int iOutLineSlot2, int iTargetOutLineSlot);
    void CombineOutLineInDimension(int iOutLineSlot1, int iOutLineSlot2, int iTargetOutLineSlot);
    void ScalingOutLineLineTime(int iSourceOutLineSlot, double fTargetTopLineTime, int iTargetOutLineSlot);
    void SmoothConnectOutLine(int iSourceOutLineSlot1, int iSourceOutLineSlot2, int nTargetReservePointCount1,
                              int nTargetReservePointCount2, int iTargetOutLineSlot1, int iTargetOutLineSlot2);
    void SmoothVectorOutLine(int iVectorOutLineSlot, double MaxArcError, int iTargetVectorOutLineSlot,
                             int GetNowhereBreakTopCount, int* pGetNowhereBreakCount);
    void GetSectionDemPoints(int iSourceOutLineSlot, int iTargetOutLineSlot, int* pSelelctIndexs,
                             int nSelectIndexsLen);
    // The caller's entries become dimension numbers from 1 in place.
    void GetSectionDemOutLine(int iSourceOutLineSlot, int iTargetOutLineSlot, int* pSelelctIndexs,
                              int nSelectIndexsLen);

protected:
    // Shared steps of the two S-curve planning operations.
    void PlanningOutLineSCurveSpeed_PreCheck1(int iOutLineSlot, const WCHAR* pOperationName, double* fMaxAxisVels,
                                              double* fMaxAxisAccs, double* fMaxAxisJerks, double fMaxCombineVel,
                                              double fMaxCombineAcc, double fMaxCombineJerk,
                                              OutLineParameterStruct*& pSlot, int& nDem);
    void AfterPlanSpeedProcess1(OutLineParameterStruct* pSlot, int iOutLineSlot);
    void GetRunTimeFromLineTimePreCheck(int iOutLineSlot, const WCHAR* pOperationName);

protected:
    CMyArray<OutLineParameterStruct> m_OutLineSlots;
    CMyArray<CVectorListData> m_DataSlots;
    emxArray_Data_2D<emxArray_real_T> m_EmptyArray2D;
    CString m_cMessageText;
    // The planning-library entry points every operation calls (routines.h):
    // the real table; unit tests of the math pack's own logic bind a double.
    const MathPackRoutines* m_pRoutines;

    // ---- Plot windows (plotwindows.cpp) ----
public:
    // A named plot window per plotter name (null: the empty name), made at its
    // first use and kept until the math pack ends. bAddOn 0 replaces the
    // window's curves (only the first curve of a call), bDispPot shows marks
    // at the points. Every check comes before any window is made.
    void DispPositionPointXY(int iOutLineSlot, int iDemX, int iDemY, WCHAR* pPloterName, int bAddOn, int bDispPot);
    void DispOutLineXY(int iOutLineSlot, int iDemX, int iDemY, WCHAR* pPloterName, int bAddOn, int bDispPot);
    void DispOutLinePT(int iOutLineSlot, WCHAR* pPloterName, int bAddOn, int bDispPot);
    void DispData(int iDataSlot, WCHAR* pPloterName, int bAddOn, int bDispPot);
    // The windows made so far and the one of a name (null when none).
    int GetPlotWindowCount() const;
    class CZRPlot* GetPlotWindow(const WCHAR* pPloterName) const;

protected:
    // nDem x N positions and 1 x N line times of the slot's outline, N = 10 x sections.
    void GetOutLinePointsProcess(CMyArray<double>& positions, CMyArray<double>& times, int iOutLineSlot, int nDem,
                                 int unused, int& nRows, int& nCols);
    void PlotXYToNamedWindow(WCHAR* pPloterName, CMyArray<double>& x, CMyArray<double>& y, int bAddOn, int bDispPot);

private:
    // m_PlotList (the windows in order of creation) and m_PlotNameIndex (the
    // name's UTF-16LE bytes to an int32 index into the list); freed, and the
    // windows closed, with the math pack.
    struct CPlotWindows;
    struct CPlotWindowsHolder {
        CPlotWindows* p = nullptr;
        CPlotWindowsHolder() = default;
        ~CPlotWindowsHolder();
        CPlotWindowsHolder(const CPlotWindowsHolder&) = delete;
        CPlotWindowsHolder& operator=(const CPlotWindowsHolder&) = delete;
    } m_cPlotWindows;
};
