/*
 * Manages the storage of slot arrays and turns a whole outline slot into flat records and back.
 * StoreSlotArray does the replacing of storage, and both the copy and the unpacking of an array go
 * through it. A slot's packing routine runs the same sequence of calls in both directions, handing
 * each array to its own three-record routine. Array storage is malloc memory owned by exactly one
 * record, so exchanges swap pointers rather than copy values.
 */
#include "mathpack/outlineslot.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "planning/core/emxhelpers.h"
#include "basekit/hooks/vcdumpmessage.h"

template <typename T>
emxArray_Data_2D<T>::emxArray_Data_2D() {
    emxInitArray_real_T(this, 2);
}

template <typename T>
emxArray_Data_2D<T>::~emxArray_Data_2D() {
    emxFreeArray_real_T(this);
}

// The template's members are defined here and not in the header, so each element type in use needs
// its instantiation in this place to link.
template struct emxArray_Data_2D<C_Pack_emxArray_real_T>;
template struct emxArray_Data_2D<emxArray_real_T>;

void ResetEmxArray2D(emxArray_real_T& rec) {
    emxFreeArray_real_T(&rec);
    emxInitArray_real_T(&rec, 2);
}

void StoreSlotArray(emxArray_real_T& rec, const double* src, int rows, int cols) {
    MY_ASSERT(rows >= 0 && cols >= 0);
    const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    // The element count must fit the int allocatedSize: 50000 x 50000 is 2.5e9 and fails here.
    MY_ASSERT(n <= static_cast<size_t>(INT_MAX));
    // New storage first: a failed allocation leaves the slot as it was.
    auto* data = static_cast<double*>(malloc(n ? n * sizeof(double) : 1));
    auto* size = static_cast<int*>(malloc(2 * sizeof(int)));
    // One allocation may fail without the other; free accepts null, so both are released alike.
    if (!data || !size) {
        free(data);
        free(size);
        throw std::bad_alloc();
    }
    // Copying comes before the old block is freed, so src may point into rec's own data.
    if (src && n) memcpy(data, src, n * sizeof(double));
    // Values are freed only if the record owns them, but size is freed regardless and must
    // therefore come from malloc or be null.
    if (rec.data && rec.canFreeData) free(rec.data);
    free(rec.size);
    size[0] = rows;
    size[1] = cols;
    rec.data = data;
    rec.size = size;
    // For an empty array this is 0 although data is a non-null one-byte block.
    rec.allocatedSize = static_cast<int>(n);
    rec.numDimensions = 2;
    rec.canFreeData = true;
}

void CopySlotArray(const emxArray_real_T& source, emxArray_real_T& rec) {
    MY_ASSERT(source.numDimensions == 2 && &source != &rec);
    StoreSlotArray(rec, source.data, source.size[0], source.size[1]);
}

void C_Pack_emxArray_real_T::OptPackStructData(CPackArray2FlatBufferDatas&) {
    int dims = numDimensions;
    PackData(dims);
    MY_ASSERT(dims == 0 || dims == 2);
    if (BeCurPackMode()) {
        // The two empty records keep the count at three, so whatever follows stays aligned for the
        // reader.
        if (dims == 0) {
            PackBuffer<int>(nullptr, 0);
            PackBuffer<double>(nullptr, 0);
            return;
        }
        PackBuffer(size, 2 * static_cast<int>(sizeof(int)));
        PackBuffer(data, size[0] * size[1] * static_cast<int>(sizeof(double)));
        return;
    }
    int sizes[2] = {0, 0};
    if (dims == 2) PackBuffer(sizes, 2 * static_cast<int>(sizeof(int)));
    else PackBuffer<int>(nullptr, 0);
    // Keeps the byte count below within int: at most 268435455 doubles, or 2147483640 bytes.
    MY_ASSERT(sizes[0] >= 0 && sizes[1] >= 0 && static_cast<int64_t>(sizes[0]) * sizes[1] <= INT_MAX / 8);
    // Unpacking reads into new storage, so a record that does not match
    // raises the report with this array unchanged.
    emxArray_real_T fresh{};
    emxInitArray_real_T(&fresh, 2);
    // With dims 0 the sizes are still {0, 0}, so such an array comes back as a 2-D 0 x 0 one.
    StoreSlotArray(fresh, nullptr, sizes[0], sizes[1]);
    try {
        PackBuffer(fresh.data, sizes[0] * sizes[1] * static_cast<int>(sizeof(double)));
    } catch (...) {
        emxFreeArray_real_T(&fresh);
        throw;
    }
    // The cast limits the swap to the array fields; fresh then holds the old storage, which the
    // next line frees.
    std::swap(static_cast<emxArray_real_T&>(*this), fresh);
    emxFreeArray_real_T(&fresh);
}

OutLineParameterStruct::OutLineParameterStruct() : OutLineParameterStruct_None_Class_Data{} {
    m_pPlanningState.pd = &m_PlanningState;
    PlanningStateInitialize(&m_PlanningState);
}

// The body runs before the members are destroyed, so the slot's arrays still exist while the
// planning state is terminated.
OutLineParameterStruct::~OutLineParameterStruct() { PlanningStateTerminate(&m_PlanningState); }

// The order of these calls is the format, for writing and reading alike. Seven arrays of three
// records give 21, and the 16 single values and buffers make up the 37.
void OutLineParameterStruct::OptPackStructData(CPackArray2FlatBufferDatas&) {
    PackData(m_bHavePosList);
    PackData(m_bOutLineParameterAvalidate);
    PackData(m_bMovementPlanningAvalidate);
    PackMember(m_OutLinePar);
    PackMember(m_SecUniqVel);
    PackMember(m_SecUniqAcc);
    PackMember(m_SecUniqJert);
    PackBuffer(m_CombineVUseIndex, static_cast<int>(sizeof m_CombineVUseIndex));
    PackData(m_nCombineVUseIndexCount);
    PackBuffer(m_fReserve, static_cast<int>(sizeof m_fReserve));
    PackBuffer(m_nReserve, static_cast<int>(sizeof m_nReserve));
    PackBuffer(m_fMaxAxisJerks, static_cast<int>(sizeof m_fMaxAxisJerks));
    PackBuffer(m_fMaxAxisAccs, static_cast<int>(sizeof m_fMaxAxisAccs));
    PackBuffer(m_fMaxAxisVels, static_cast<int>(sizeof m_fMaxAxisVels));
    PackData(m_fMaxCombineJerk);
    PackData(m_fMaxCombineAcc);
    PackData(m_fMaxCombineVel);
    PackMember(m_MainLinePar);
    PackData(m_nPlanningMode);
    PackMember(m_PosList);
    PackData(m_nPlanningMode);  // written twice; on reading the second value stays
    PackMember(m_SectionTimes);
    PackData(m_nReserve2);
}

void OutLineParameterStruct::SwapFlatForm(OutLineParameterStruct& o) {
    std::swap(m_bHavePosList, o.m_bHavePosList);
    std::swap(m_bOutLineParameterAvalidate, o.m_bOutLineParameterAvalidate);
    std::swap(m_bMovementPlanningAvalidate, o.m_bMovementPlanningAvalidate);
    std::swap(m_CombineVUseIndex, o.m_CombineVUseIndex);
    std::swap(m_nCombineVUseIndexCount, o.m_nCombineVUseIndexCount);
    std::swap(m_fReserve, o.m_fReserve);
    std::swap(m_nReserve, o.m_nReserve);
    std::swap(m_fMaxAxisJerks, o.m_fMaxAxisJerks);
    std::swap(m_fMaxAxisAccs, o.m_fMaxAxisAccs);
    std::swap(m_fMaxAxisVels, o.m_fMaxAxisVels);
    std::swap(m_fMaxCombineJerk, o.m_fMaxCombineJerk);
    std::swap(m_fMaxCombineAcc, o.m_fMaxCombineAcc);
    std::swap(m_fMaxCombineVel, o.m_fMaxCombineVel);
    std::swap(m_nReserve2, o.m_nReserve2);
    std::swap(m_nPlanningMode, o.m_nPlanningMode);
    // Slot arrays cannot be copied or moved, so the swap goes through their plain base record;
    // canFreeData travels with its pointer, keeping one owner per block.
    for (auto member : {&OutLineParameterStruct::m_OutLinePar, &OutLineParameterStruct::m_SecUniqVel,
                        &OutLineParameterStruct::m_SecUniqAcc, &OutLineParameterStruct::m_SecUniqJert,
                        &OutLineParameterStruct::m_MainLinePar, &OutLineParameterStruct::m_PosList,
                        &OutLineParameterStruct::m_SectionTimes})
        std::swap(static_cast<emxArray_real_T&>(this->*member), static_cast<emxArray_real_T&>(o.*member));
}
