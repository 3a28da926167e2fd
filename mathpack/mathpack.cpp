/*
 * Keeps the 32 outline slots and 32 data slots of the math pack and moves points, tables and
 * outlines into, out of and between them. The operations check slot numbers first, then contents,
 * and then store. Flags on an outline slot tell later operations whether its points, fitted
 * outline and speed plan may be used, so code that stores one of these must also update the flags
 * of what was derived from it. Arrays are column-major, one column per point or section, and
 * getters hand out pointers into the slots.
 */
#include "mathpack/mathpack.h"

#include <memory>

#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"
#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

void CheckSlot(int index, const WCHAR* operation, const WCHAR* name, const WCHAR* shownName = nullptr) {
    CheckMathPackSlot(index, operation, name, shownName);
}

// The checks of a copy between outline slots: both ranges, then source and
// target must differ.
void CheckCopySlots(int source, int target, const WCHAR* operation) {
    // The source is tested first, so when both numbers are out of range the report names the
    // source.
    CheckSlot(source, operation, u"iSourceOutLineSlot");
    CheckSlot(target, operation, u"iTargetOutLineSlot");
    if (source != target) return;
    CString text;
    text.Format(u"执行 %s 的时候发生错误,iSourceOutLineSlot 和  iTargetOutLineSlot 的值不能相同", operation);
    MY_ASSERT(false, text);
}

}  // namespace

// Callers index a slot list straight after this returns, so it may return only for 0 to 31, and
// MathPackFail must not come back.
void CheckMathPackSlot(int index, const WCHAR* operation, const WCHAR* name, const WCHAR* shownName) {
    // The cast folds both bounds into one comparison: -1 becomes 4294967295, which is above 31 and
    // is refused like 32.
    if (static_cast<unsigned>(index) <= static_cast<unsigned>(CVovoziVuzodovMathPack::kSlotCount - 1)) return;
    // The name is printed twice, as the parameter at fault and inside the range expression.
    // shownName replaces just the second, for operations whose text shows another name there.
    MathPackFail(u"执行 %s 发生错误, %s 的范围为 %d  <= %s < %d", operation, name, 0, shownName ? shownName : name,
                 CVovoziVuzodovMathPack::kSlotCount);
}

CVovoziVuzodovMathPack::CVovoziVuzodovMathPack() : m_pRoutines(&RealMathPackRoutines()) {
    // Both lists get their full length here. CheckMathPackSlot compares against kSlotCount and not
    // against the lists, so the two have to stay equal.
    m_OutLineSlots.CreateArray(kSlotCount);
    m_DataSlots.CreateArray(kSlotCount);
}

CVovoziVuzodovMathPack::~CVovoziVuzodovMathPack() = default;

// Returns the live record, not a copy. A caller that writes through it has to keep the flags in
// step with the arrays itself.
OutLineParameterStruct* CVovoziVuzodovMathPack::GetOutLineSlotDataPointer(int i) {
    CheckSlot(i, u"GetOutLineSlotDataPointer", u"iOutLineSlot");
    return &m_OutLineSlots[i];
}

int CVovoziVuzodovMathPack::GetOutLinePointCount(int i) {
    CheckSlot(i, u"GetOutLinePointCount", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[i];
    MY_ASSERT(s.m_bOutLineParameterAvalidate,
              u"执行 GetOutLinePointCount 错误, 对应 iOutLineSlot 没有轮廓信息, 在调用此函数之前调用类似 "
              u"GetOutLineParameterFromPoints 的函数获取轮廓信息");
    // Each column of the outline is one section, and S sections join S + 1 points: 2 columns give
    // 3 points.
    return s.m_OutLinePar.size[1] + 1;
}

int CVovoziVuzodovMathPack::GetOutLineDemCount(int i) {
    CheckSlot(i, u"GetOutLineDemCount", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[i];
    MY_ASSERT(s.m_bOutLineParameterAvalidate);
    // Rows are 6 per dimension plus one, so 19 rows give 3 dimensions.
    return (s.m_OutLinePar.size[0] - 1) / 6;
}

int CVovoziVuzodovMathPack::BeOutLineParameterAvalidate(int i) {
    CheckSlot(i, u"BeOutLineParameterAvalidate", u"iOutLineSlot");
    return m_OutLineSlots[i].m_bOutLineParameterAvalidate;
}

int CVovoziVuzodovMathPack::BeMovementPlanningAvalidate(int i) {
    CheckSlot(i, u"BeMovementPlanningAvalidate", u"iOutLineSlot");
    return m_OutLineSlots[i].m_bMovementPlanningAvalidate;
}

// Takes the slot record itself instead of a number, so there is no range check; the caller must
// pass a valid record.
double CVovoziVuzodovMathPack::GetEndMainLineTime(OutLineParameterStruct* s) {
    // The plan flag alone is not enough: with zero columns the index below would fall before the
    // start of the array.
    MY_ASSERT(s->m_bMovementPlanningAvalidate && s->m_MainLinePar.numDimensions == 2 && s->m_MainLinePar.size[1] >= 1 &&
              s->m_MainLinePar.size[0] >= 1);
    const emxArray_real_T& m = s->m_MainLinePar;
    // The first row of the last column. With 5 rows and 3 columns that is element 5 * (3 - 1) =
    // 10.
    return m.data[static_cast<size_t>(m.size[0]) * (m.size[1] - 1)];
}

// This accessor and the two after it skip CheckMathPackSlot, so a bad index does not produce the
// report that names operation and parameter.
OutLineParameterStruct* CVovoziVuzodovMathPack::GetOutLineSlotParameter(int i) { return &m_OutLineSlots[i]; }

emxArray_real_T* CVovoziVuzodovMathPack::GetVectorsDataSlot(int i) { return &m_DataSlots[i].m_Data; }

SpaceAxisConversionStruct* CVovoziVuzodovMathPack::GetSpaceAxisConversionSlot(int i) { return GetConversionSlotData(i); }

void CVovoziVuzodovMathPack::SetPositionPoints(int i, double* fPosList, int nDem, int nPoint) {
    CheckSlot(i, u"SetPositionPoints", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[i];
    StoreSlotArray(s.m_PosList, fPosList, nDem, nPoint);
    // The flags change after the points are stored. An outline and a plan derived from the former
    // points no longer belong to this slot, so both flags drop, although their arrays are not
    // cleared here.
    s.m_bHavePosList = 1;
    s.m_bOutLineParameterAvalidate = 0;
    s.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::GetPositionPoints(int i, double*& fPosList, int& nDem, int& nPoint) {
    CheckSlot(i, u"GetPositionPoints", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[i];
    if (!s.m_bHavePosList) {
        CString text;
        text.Format(u"执行 GetPositionPoints 发生错误 , iOutLineSlot : %d 指定的槽没有位置数据信息", i);
        MY_ASSERT(false, text);
    }
    // Hands out the slot's own storage: dimension d of point k is element k * nDem + d.
    fPosList = s.m_PosList.data;
    nDem = s.m_PosList.size[0];
    nPoint = s.m_PosList.size[1];
}

void CVovoziVuzodovMathPack::SetDataList(int i, double* fDataList, int nDem, int nDataPointCount) {
    CheckSlot(i, u"SetDataList", u"iDataSlot");
    StoreSlotArray(m_DataSlots[i].m_Data, fDataList, nDem, nDataPointCount);
}

void CVovoziVuzodovMathPack::GetDataList(int i, double*& fDataList, int& nDem, int& nPoint) {
    CheckSlot(i, u"GetDataList", u"iDataSlot");
    // Data slots carry no flag to test, so a caller has to look at the returned sizes before
    // reading the values.
    const emxArray_real_T& d = m_DataSlots[i].m_Data;
    fDataList = d.data;
    nDem = d.size[0];
    nPoint = d.size[1];
}

void CVovoziVuzodovMathPack::GetSectionDemDataList(int iSource, int iTarget, int* pIndexes, int n) {
    // The extra name puts iOutLineSlot into the range part of the message, while the parameter at
    // fault is still named correctly.
    CheckSlot(iSource, u"GetSectionDemDataList", u"iSourceDataSlot", u"iOutLineSlot");
    CheckSlot(iTarget, u"GetSectionDemDataList", u"iTargetDataSlot", u"iOutLineSlot");
    // The target is reshaped before the source is read, so sharing one slot would destroy the
    // values still to be copied.
    MY_ASSERT(iSource != iTarget, u"GetSectionDemDataList 错误，iSourceDataSlot 和 iTargetDataSlot 不能为相同的槽 ");
    const emxArray_real_T& src = m_DataSlots[iSource].m_Data;
    const int R = src.size[0], C = src.size[1];
    MY_ASSERT(n >= 0 && (n == 0 || pIndexes != nullptr));
    // Every index is tested before the target is reshaped, so a bad one in the middle of the list
    // cannot leave a half-filled target. Selecting nothing is allowed.
    for (int i = 0; i < n; ++i) MY_ASSERT(pIndexes[i] >= 0 && pIndexes[i] < R);
    emxArray_real_T& dst = m_DataSlots[iTarget].m_Data;
    // The null source asks for the shape alone; the loops below supply the values.
    StoreSlotArray(dst, nullptr, n, C);
    // With R = 3 rows and the selection {2, 0}, column j of the target receives source elements 3j
    // + 2 and 3j, in that order.
    for (int j = 0; j < C; ++j)
        for (int i = 0; i < n; ++i)
            dst.data[static_cast<size_t>(j) * n + i] = src.data[static_cast<size_t>(j) * R + pIndexes[i]];
}

void CVovoziVuzodovMathPack::CopyOutLineSlotPositionPointToDataSlot(int iOutLineSlot, int iDataSlot) {
    CheckSlot(iOutLineSlot, u"CopyOutLineSlotPositionPointToDataSlot", u"iOutLineSlot");
    CheckSlot(iDataSlot, u"CopyOutLineSlotPositionPointToDataSlot", u"iDataSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bHavePosList, u"执行 CopyOutLineSlotPositionPointToDataSlot 错误, iOutLineSlot1 中不含有位置点信息");
    CopySlotArray(s.m_PosList, m_DataSlots[iDataSlot].m_Data);
}

void CVovoziVuzodovMathPack::CopyPositionPointsToOtherOutLineSlot(int iSource, int iTarget) {
    CheckCopySlots(iSource, iTarget, u"CopyPositionPointsToOtherOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bHavePosList);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    CopySlotArray(s.m_PosList, t.m_PosList);
    t.m_bHavePosList = 1;
    // The target's former outline was fitted through other points, so it may no longer be used.
    t.m_bOutLineParameterAvalidate = 0;
}

// The combine list travels with the outline, because it says which dimensions the outline was
// fitted with. The target's own points and their flag are not touched.
void CVovoziVuzodovMathPack::CopyOutLineParameterToOtherOutLineSlot(int iSource, int iTarget) {
    CheckCopySlots(iSource, iTarget, u"CopyOutLineParameterToOtherOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iSource];
    MY_ASSERT(s.m_bOutLineParameterAvalidate);
    // This count limits the copy loop below, so it is checked before the target is changed.
    MY_ASSERT(s.m_nCombineVUseIndexCount >= 0 && s.m_nCombineVUseIndexCount <= 256);
    OutLineParameterStruct& t = m_OutLineSlots[iTarget];
    CopySlotArray(s.m_OutLinePar, t.m_OutLinePar);
    for (int k = 0; k < s.m_nCombineVUseIndexCount; ++k) t.m_CombineVUseIndex[k] = s.m_CombineVUseIndex[k];
    t.m_nCombineVUseIndexCount = s.m_nCombineVUseIndexCount;
    t.m_bOutLineParameterAvalidate = 1;
    // A plan the target held was computed for the outline just replaced.
    t.m_bMovementPlanningAvalidate = 0;
}

void CVovoziVuzodovMathPack::SavePositionPointsToFile(int i, const WCHAR* pFilePath) {
    CheckSlot(i, u"SavePositionPointsToFile", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[i];
    MY_ASSERT(s.m_bHavePosList);
    // The file is written with two dimensions taken from the size array, and the value count uses
    // just the first two sizes.
    MY_ASSERT(s.m_PosList.numDimensions == 2);
    CMatLab_Matrix_Data file;
    file.AllocateMatrixData(2, s.m_PosList.size);
    const size_t n = static_cast<size_t>(s.m_PosList.size[0]) * s.m_PosList.size[1];
    // Skipped for an empty table, where there may be no storage to copy from.
    if (n) memcpy(file.GetMatrixData(), s.m_PosList.data, n * sizeof(double));
    file.WriteDoubleToFile(pFilePath);
}

void CVovoziVuzodovMathPack::LoadPositionPointsFromFile(int i, const WCHAR* pFilePath) {
    CheckSlot(i, u"LoadPositionPointsFromFile", u"iOutLineSlot");
    CMatLab_Matrix_Data file;
    // The reader refuses a file that is missing, cut short or not a whole
    // array; the slot is touched only after the file was read completely.
    MY_ASSERT(file.ReadDoubleFromFile(pFilePath) == 1);
    // Rows and columns are read as dimensions 0 and 1, so an array of another rank is refused
    // while the slot is still untouched.
    MY_ASSERT(file.GetMatrixDemCount() == 2);
    OutLineParameterStruct& s = m_OutLineSlots[i];
    StoreSlotArray(s.m_PosList, file.GetMatrixData(), file.GetMatrixDem(0), file.GetMatrixDem(1));
    s.m_bHavePosList = 1;
    s.m_bOutLineParameterAvalidate = 0;
}

void CVovoziVuzodovMathPack::SaveOutLineSlotDataToBuffer(int i, void*& pbuf, int& nBufSize) {
    CheckSlot(i, u"SaveOutLineSlotDataToBuffer", u"iOutLineSlot");
    int len = 0;
    void* p = m_OutLineSlots[i].TranslateStructDataToFlatData(len);
    MY_ASSERT(p != nullptr);
    // The caller's variables are set after packing has succeeded, so a failure leaves them as they
    // were.
    pbuf = p;
    nBufSize = len;
}

void CVovoziVuzodovMathPack::LoadOutLineSlotDataFromBuffer(void* pbuf, int i) {
    CheckSlot(i, u"LoadOutLineSlotDataFromBuffer", u"iOutLineSlot");
    MY_ASSERT(pbuf != nullptr, u"调用 LoadOutLineSlotDataFromBuffer 错误, 参数 pbuf 的指针不能为 0");
    // Unpacked into a scratch slot and exchanged only when every one of the
    // 37 records matched: a damaged buffer raises the report with the slot
    // exactly as it was, never half-loaded. The buffer may be the slot's own
    // packed buffer, which the scratch slot only reads.
    auto scratch = std::make_unique<OutLineParameterStruct>();
    // If unpacking raises, the smart pointer frees the scratch slot on the way out.
    scratch->TranslateFlatDataToStructData(pbuf);
    // The former contents go to the scratch slot, which is destroyed on return. Array pointers
    // taken from this slot before a load must be fetched again.
    m_OutLineSlots[i].SwapFlatForm(*scratch);
}
