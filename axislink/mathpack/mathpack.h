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

#include "axislink/mathpack/outlineslot.h"
#include "axislink/mathpack/spaceconvertor.h"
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

protected:
    CMyArray<OutLineParameterStruct> m_OutLineSlots;
    CMyArray<CVectorListData> m_DataSlots;
    emxArray_Data_2D<emxArray_real_T> m_EmptyArray2D;
    CString m_cMessageText;
    // The planning-library entry points every operation calls (routines.h):
    // the real table; unit tests of the math pack's own logic bind a double.
    const MathPackRoutines* m_pRoutines;
};
