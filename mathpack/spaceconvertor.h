// CVovoziVuzodovMathPack_SpaceConvertor: the space convertor. It holds 8
// conversion slots (a serial-axis chain with its target and forward
// references, output range and scales, and calibration data) and 2 remap
// slots (an affine 3-D map). AxisLink's math pack derives from it; PulseHost's
// controller process derives from it too and fills slots from the memory
// form the client sends (SaveSpaceCoordinateConversionStructToMem /
// LoadSpaceCoordinateConversionStructFromMem; docs/arch/mathpack.md).
//
// Slot indexes are checked by the containers (the assertion report with an
// empty message). Failures raise the assertion report or the planning
// library's run-time error; CheckConversionSlot can return its text instead.
// No lock: callers serialise.
#pragma once

#include "mathpack/outlineslot.h"
#include "planning/kinematics/calibrationdata.h"
#include "planning/kinematics/serialaxis.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/persist/autosaveclassdata2.h"
#include "platform/win/cstring.h"

// One conversion slot.
struct SpaceAxisConversionStruct {
    CBuffer m_SaveBuffer;  // the last memory form made by SaveToMem
    CSerialAxisConnectInvertTransformData m_InvertTransformData;  // chain, targets, range: what the inverse reads
    CSerialAxisConnectForwardTransformData m_ForwardTransformData;  // forward references (and a chain copy)
    CSerialAxisConnectCalibrationData m_CalibrationData;

    // Empties the three records as in a new slot; m_SaveBuffer is kept.
    void BeginSetSpaceCoordinatesConversion();
    // Builds the memory form (two byte records: the inverse-transform blob,
    // then the calibration blob) in m_SaveBuffer and returns it.
    void SaveToMem(void*& pMemBuffer, int& nMemBufferCount);
    // Fills the inverse and calibration records from a memory form of
    // nMemBufferCount bytes (from a client or a file). A form that is short,
    // whose records run past it, that has other than two byte records or
    // whose blobs are not complete stores is refused with the planning
    // library's run-time error and the slot unchanged: both records are read
    // into temporaries first.
    void LoadFromMem(const void* pMemBuffer, int nMemBufferCount);
};

// One coordinate remap slot: p -> M p + T. A new slot holds the identity and a zero offset.
struct SpaceCoordnateRemapStruct : public CAutoSaveClassData2 {
    SpaceCoordnateRemapStruct();
    ~SpaceCoordnateRemapStruct() override;
    double m_RemapMatrix[9];  // 3 x 3, column-major
    double m_RemapOffset[3];
};

struct MathPackRoutines;
const MathPackRoutines& RealMathPackRoutines();

class CMyCriticalSection;
// The process-wide lock of the optic-centre calibrations.
CMyCriticalSection& OpticCalibrationLock();

class ICVovoziVuzodovMathPack_SpaceConvertor {
public:
    virtual int CheckConversionSlot(CSerialAxisConnectForwardTransformData* data, int iConversionSlot,
                                    const WCHAR** ppErrorText, const WCHAR* caller) = 0;
    virtual SpaceAxisConversionStruct* GetConversionSlotData(int iConversionSlot) = 0;
    virtual OutLineParameterStruct* GetOutLineSlotParameter(int iOutLineSlot) = 0;
    virtual emxArray_real_T* GetVectorsDataSlot(int iDataSlot) = 0;

protected:
    ~ICVovoziVuzodovMathPack_SpaceConvertor() = default;
};

class CVovoziVuzodovMathPack_SpaceConvertor : public ICVovoziVuzodovMathPack_SpaceConvertor {
public:
    static constexpr int kConversionSlotCount = 8;
    static constexpr int kRemapSlotCount = 2;

    CVovoziVuzodovMathPack_SpaceConvertor();
    CVovoziVuzodovMathPack_SpaceConvertor(const CVovoziVuzodovMathPack_SpaceConvertor&) = delete;
    CVovoziVuzodovMathPack_SpaceConvertor& operator=(const CVovoziVuzodovMathPack_SpaceConvertor&) = delete;

    void BeginSetSpaceCoordinatesConversion(int iConversionSlot);
    // Appends a rotary axis; fRotateVector is normalised in place. A vector
    // of norm <= 1e-10 shows its message box, then raises the report with the
    // chain unchanged; a NaN component raises the report.
    void AddRotateConversionAxis(int iConversionSlot, double fRotatePoint[3], double fRotateVector[3],
                                 int beBindPreAxisInput);
    // Appends a linear axis (point 0, 0, 0); fTranslationDirection is normalised in place.
    void AddTranslationConversionAxis(int iConversionSlot, double fTranslationDirection[3], int beBindPreAxisInput);
    // Appends the axis chain of iAppendConversionSlot to that of
    // iMainConversionSlot as a further group (inputs numbered on, group
    // number one above the main chain's last); the appended slot is only
    // read and may be the main slot. The appended chain must be one group;
    // otherwise the planning library's run-time error, the main slot unchanged.
    void AppendConversionSlotAxisConnectDataGroup(int iMainConversionSlot, int iAppendConversionSlot);
    // Appends a target reference bound to chain axis iBindSeriesConnectAxis
    // (-1: the last). With beConformBindEndAxis the axis must be the last.
    void AddOrgTargetVector(int iConversionSlot, int iBindSeriesConnectAxis, double fUserVector[3], int iGroup,
                            int iConstratGroup, int beConformBindEndAxis);
    void AddOrgTargetPoint(int iConversionSlot, int iBindSeriesConnectAxis, double fUserPoint[3], int iGroup,
                           int iConstratGroup, int beConformBindEndAxis);
    void AddOrgForwardVector(int iConversionSlot, int iBindSeriesConnectAxis, double fUserVector[3], int iGroup);
    void AddOrgForwardPoint(int iConversionSlot, int iBindSeriesConnectAxis, double fUserPoint[3], int iGroup);
    void ResetOrgTargetPointAndOrgTargetVector(int iConversionSlot);
    void ResetOrgForwardPointAndOrgForwardVector(int iConversionSlot);
    // nRangeDataCount must equal the input-axis count I.
    void SetConvertSpaceCoordinateOutputRange(int iConversionSlot, double* pfConvertOutRangeMin,
                                              double* pfConvertOutRangeMax, int nRangeDataCount);
    // nScaleDataCount must equal the chain-axis count N.
    void SetConvertSpaceCoordinatesOutputScale(int iConversionSlot, double* pfConvertOutScale, int nScaleDataCount);

    // 1 when every target reference is bound to an axis 1..N of the slot's
    // chain; else 0 with the text in *ppErrorText (valid until the next such
    // failure), or the report with the text when ppErrorText is null.
    int CheckConversionSlot(CSerialAxisConnectForwardTransformData* data, int iConversionSlot,
                            const WCHAR** ppErrorText, const WCHAR* caller) override;
    SpaceAxisConversionStruct* GetConversionSlotData(int iConversionSlot) override;
    SpaceCoordnateRemapStruct* GetCoordnateRemapSlot(int iRemapSlot);

    void SaveSpaceCoordinateConversionStructToMem(int iConversionSlot, void*& pMemBuffer, int& nMemBufferCount);
    void LoadSpaceCoordinateConversionStructFromMem(void* pMemBuffer, int nMemBufferCount, int iConversionSlot);

    // Hands a failure text to the caller (see CheckConversionSlot).
    void DispErrorMsgOrWriteErrorMsg(const CString& text, const WCHAR** ppErrorText);
    // 0 after scaling v to unit length; 1 (v unchanged) when its norm is <= 1e-10.
    static int NormalizeVector(double v[3]);


    // ---- Transforms and calibration (spaceconvertor_ops.cpp) ----
    // Outline slots are reached through GetOutLineSlotParameter (the
    // container's range check). Operations returning int give 1 on success,
    // 0 with a failure text (DispErrorMsgOrWriteErrorMsg). Inverse
    // conversions solve into temporaries: a failure leaves the target as it was.
    //
    // Source (3(VI + PI) x M: VI input vectors, then PI input points per
    // column) -> target points I x M, each column solved from the start
    // values (null: zeros); target flags 1, 0, 0.
    int ConvertSpaceCoordinatesToAxisPos(int iConversionSlot, int iSourceOutLineSlot, int iTargetOutLineSlot,
                                         double* pfStartAxisPos, const WCHAR** pErroRetCodeStr, int nReserve);
    // Source outline (3(VI + PI) dimensions) -> the target's axis outline
    // (I dimensions); target flags 0, 1, 0, planning mode 0, combine count 0.
    int ConvertSpaceCoordinatesOutLineToAxisOutLine(int iConversionSlot, int iSourcePointOutLineSlot,
                                                    int iTargetOutLineSlot, double* pfStartAxisPos,
                                                    double MaxVectorArcError, double MaxPosDistanceError,
                                                    const WCHAR** pErroRetCodeStr, int beReserveKeyPoint);
    // Source axis positions (I x M) -> target 3(FV + FP) x M forward
    // references; target points flag 1. Source equal to target is refused.
    void ForwardTransform(int iConversionSlot, int iSourceOutLineSlot, int iTargetOutLineSlot);
    // Target = source points (3 x M) rotated by RotateArc radians about the
    // axis (f1, f2, f3) through the origin; target points flag 1.
    void RotatePoints(int iSourcePosOutLineSlot, double f1, double f2, double f3, double RotateArc,
                      int iTargetPosOutLineSlot);
    // Target = M p + T for every source point (3 x M); target points flag 1.
    void SpaceCoordinateRemap(int iCoordnateRemapSlot, int iSourceSpaceCoordinatePointsOutLineSlot,
                              int iTargetSpaceCoordinatePointOUtLIneSlot);
    // Fits the remap slot's matrix and offset carrying each source point
    // (3 x M) onto the target point of the same column; the largest
    // remaining deviation goes to fCalibrateMaxError. Source and target may
    // be one slot; no outline slot changes.
    void CalibrationSpaceCoordnateRemap(int iCoordnateRemapSlot, int iSourceSpaceCoordinatePointsOutLineSlot,
                                        int iTargetSpaceCoordinatePointOutLIneSlot, double& fCalibrateMaxError);
    // The point-set inverse as one weighted batch: source and its weights
    // (3(VI + PI) x M), reference axis positions and their weights (I x M)
    // from four outline slots; target points I x M (flags 1, 0, 0). A weight
    // or reference slot equal to the target is refused before anything is written.
    int ConvertSpaceCoordinatesToAxisPosWithWeight(int iConversionSlot, int iSourceOutLineSlot,
                                                   int iSourceOutLineWeightSlot, int iResAxisPosTargetPosOutLineSlot,
                                                   int iResAxisPosTargetPosWeightOutLineSlot, int iTargetOutLineSlot,
                                                   double* pfStartAxisPos, const WCHAR** pErroRetCodeStr);
    // Calibrates the conversion slot's calibration data from the actuator
    // outputs (I x K) observed at the optic-centre positions; the three
    // 3-value buffers are starting values in and calibrated values out. Every
    // optic-centre calibration of the process runs under one lock.
    void CalibrationInvSerialTranslation_OpticUserData(int iConversionSlot, double* pInOutOpticCenterUserVectors,
                                                       double* pInOutOpticCenterUserPoints,
                                                       double* pInOutUserPointsOfOpticCenter,
                                                       int iOpticCenterUserPosiontActuatorOutputOutLineSlot,
                                                       double fMaxCalTime, const WCHAR* pSaveFileNmae,
                                                       const WCHAR* pLoadFileName, int& nRet_MainWhileLoopCount,
                                                       double& fRet_MaxAbsError);

    // What the shared preparation of the point-set inverses hands on.
    struct InverseColumns {
        OutLineParameterStruct* target = nullptr;
        SpaceAxisConversionStruct* slot = nullptr;
        const emxArray_real_T* source = nullptr;
        CEmxReal start;  // 1 x I
        int M = 0, D = 0, VI = 0, PI = 0, I = 0, N = 0;
    };
    // 0 when the call ends with a failure text; 1 with out filled.
    int ConvertSpaceCoordinatesToAxisPos_Process1(int iSourceOutLineSlot, int iTargetOutLineSlot, const WCHAR* op,
                                                  const WCHAR** pErroRetCodeStr, int iConversionSlot,
                                                  const double* pfStartAxisPos, InverseColumns& out);

protected:
    // The planning-library entry points of these operations (routines.h):
    // the real table; unit tests of the convertor's own logic bind a double.
    const MathPackRoutines* m_pConvertorRoutines = &RealMathPackRoutines();

public:

protected:
    ~CVovoziVuzodovMathPack_SpaceConvertor();

    CString m_ErrorMsg;
    CMyArray<SpaceAxisConversionStruct> m_ConversionSlots;
    CMyArray<SpaceCoordnateRemapStruct> m_CoordnateRemapSlots;

private:
    void AddAxis(int iConversionSlot, const double point[3], double direction[3], bool rotary, int bind);
};
