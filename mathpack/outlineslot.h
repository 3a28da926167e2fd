// The slot records of the outline math pack: an outline slot
// (OutLineParameterStruct: points, fitted outline, speed plan, limits, its
// own planning state) and a data slot (CVectorListData: one table).
//
// Arrays are the planning library's 2-D double records, column-major,
// dimensions x points; their storage comes from malloc, so the planning
// library may grow or free it. An outline slot packs to and from the flat
// record chain of ZR_BaseKit (basekit/serialize/flatpack.h) as 37 records
// (docs/arch/mathpack.md); its planning state and the four outline
// information outputs are not part of that form.
#pragma once

#include "planning/core/planningstate.h"
#include "basekit/matrix/emxarray.h"
#include "basekit/serialize/flatpack.h"

// A 2-D double record that packs itself as three records: numDimensions
// (0 or 2), the sizes, the values. Its destructor frees nothing (the owner does).
struct C_Pack_emxArray_real_T : emxArray_real_T, CStructDataPackToFlatDataBase {
    C_Pack_emxArray_real_T() : emxArray_real_T{} {}
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
};

// Owns a 2-D record of T: created empty (data null, size {0, 0}, canFreeData
// 1), freed on destruction. Not copyable: the record owns raw storage.
template <typename T>
struct emxArray_Data_2D : T {
    emxArray_Data_2D();
    ~emxArray_Data_2D();
    emxArray_Data_2D(const emxArray_Data_2D&) = delete;
    emxArray_Data_2D& operator=(const emxArray_Data_2D&) = delete;
};
using CSlotArray = emxArray_Data_2D<C_Pack_emxArray_real_T>;

// Replaces rec's storage by rows x cols doubles copied from src (null:
// unset values); old storage is freed. rec becomes 2-D with canFreeData 1.
void StoreSlotArray(emxArray_real_T& rec, const double* src, int rows, int cols);
// rec becomes a copy of the 2-D source (source != &rec).
void CopySlotArray(const emxArray_real_T& source, emxArray_real_T& rec);
// Frees data and size and makes rec 2-D 0 x 0 (data null, canFreeData 1).
void ResetEmxArray2D(emxArray_real_T& rec);

// The plain part of an outline slot, zero-filled at construction.
struct OutLineParameterStruct_None_Class_Data {
    int m_bHavePosList;
    int m_bOutLineParameterAvalidate;
    int m_bMovementPlanningAvalidate;
    PlanningState m_PlanningState;
    ArcInterSpaceFrom3PointStackData m_pPlanningState;  // the handle: points at m_PlanningState
    int m_CombineVUseIndex[256];
    int m_nCombineVUseIndexCount;
    double m_fReserve[5];
    int m_nReserve[2];
    double m_fMaxAxisJerks[32];
    double m_fMaxAxisAccs[32];
    double m_fMaxAxisVels[32];
    double m_fMaxCombineJerk;
    double m_fMaxCombineAcc;
    double m_fMaxCombineVel;
    int m_nReserve2;
};

class OutLineParameterStruct : public OutLineParameterStruct_None_Class_Data, public CStructDataPackToFlatDataBase {
public:
    // An empty slot: flags 0, limits 0, arrays 0 x 0, planning state initialised.
    OutLineParameterStruct();
    // Terminates the planning state; the arrays free their storage.
    ~OutLineParameterStruct() override;
    // Neither copied nor moved: the handle points into the slot itself.
    OutLineParameterStruct(const OutLineParameterStruct&) = delete;
    OutLineParameterStruct& operator=(const OutLineParameterStruct&) = delete;

    // Packs or unpacks the 37 records of the flat form.
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
    // Exchanges everything of the flat form with other (flags, arrays, lists,
    // limits, planning mode); planning states and information outputs stay.
    void SwapFlatForm(OutLineParameterStruct& other);

    CSlotArray m_OutLinePar;       // (1 + 6D) x S: row 0 end line time, then 6 coefficients per dimension
    CSlotArray m_SecUniqVel;       // D x S
    CSlotArray m_SecUniqAcc;       // D x S
    CSlotArray m_SecUniqJert;      // D x S
    CSlotArray m_MainLinePar;      // 7 x K: row 0 segment end run time
    int m_nPlanningMode = 0;       // 0 none, 1 S-curve time law, 2 planned on the controller
    CSlotArray m_PosList;          // D x N position points
    CSlotArray m_SectionTimes;     // 1 x N
    CSlotArray m_OutLinePointDirections;  // outline information outputs
    CSlotArray m_OutLinePointPosList;
    CSlotArray m_OutLineTimes;
    CSlotArray m_OrgPosPointIndexes;
};

// A data slot: one table, dimensions x points.
struct CVectorListData {
    CSlotArray m_Data;
};
