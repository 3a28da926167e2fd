// The records of the convertor-form chain: copies, target comparisons and
// the two persistence forms.
#include <cstdint>

#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/math/nearlyequal.h"
#include "basekit/system/tracelog.h"

using namespace coordconv_detail;

namespace {

// A point or vector as three table rows ("x", "y", "z"): the table has no
// row form of its own for them.
struct CTableTriple : public CAutoSave2Table {
    double v[3] = {0.0, 0.0, 0.0};
    void IteratorAutoSave2Table(tDataBase& db) override {
        Append(db, u"x", v[0]);
        Append(db, u"y", v[1]);
        Append(db, u"z", v[2]);
    }
};

// A single point or vector, and a list of them, as triple rows; a load
// writes back only what the table held.
template <class P>
void Triple(CAutoSave2Table& owner, CAutoSave2Table::tDataBase& db, const WCHAR* name, P& p) {
    CTableTriple t;
    for (int i = 0; i < 3; ++i) t.v[i] = p.m_Val[i];
    owner.Append(db, name, t);
    if (db.m_nMode == 1)
        for (int i = 0; i < 3; ++i) p.m_Val[i] = t.v[i];
}

template <class P>
void TripleList(CAutoSave2Table& owner, CAutoSave2Table::tDataBase& db, const WCHAR* name, CMyArray<P>& list) {
    CMyArray<CTableTriple> rows;
    rows.SetArraySize(list.GetSize());
    for (int k = 0; k < list.GetSize(); ++k)
        for (int i = 0; i < 3; ++i) rows[k].v[i] = list[k].m_Val[i];
    owner.Append(db, name, rows);
    if (db.m_nMode != 1) return;
    list.SetArraySize(rows.GetSize());
    for (int k = 0; k < rows.GetSize(); ++k)
        for (int i = 0; i < 3; ++i) list[k].m_Val[i] = rows[k].v[i];
}

}  // namespace

// ---- tTarget ----

int C_CoordConv_2::tTarget::BeSame(const tTarget& o) const {
    if (Point.GetSize() != o.Point.GetSize()) return 0;
    for (int k = 0; k < Point.GetSize(); ++k)
        for (int i = 0; i < 3; ++i)
            if (!IsNearlyEqual(o.Point[k].m_Val[i], Point[k].m_Val[i])) return 0;
    if (Vector.GetSize() != o.Vector.GetSize()) return 0;
    for (int k = 0; k < Vector.GetSize(); ++k)
        for (int i = 0; i < 3; ++i)
            if (!IsNearlyEqual(o.Vector[k].m_Val[i], Vector[k].m_Val[i])) return 0;
    return 1;
}

int C_CoordConv_2::tTarget::BeSameSize(const tTarget& o) const {
    return (Point.GetSize() == o.Point.GetSize() && Vector.GetSize() == o.Vector.GetSize()) ? 1 : 0;
}

int C_CoordConv_2::tTarget::Get_Data_Count() const { return (Vector.GetSize() + Point.GetSize()) * 3; }

CMyArray<int> C_CoordConv_2::tTarget::Get_PointMask() const {
    CMyArray<int> mask;
    mask.SetArraySize(Get_Data_Count());
    for (int i = 0; i < mask.GetSize(); ++i) mask[i] = i < Vector.GetSize() * 3 ? 0 : 1;
    return mask;
}

void C_CoordConv_2::tTarget::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("C_CoordConv_2::tTarget::PackStruct2Serializer") != 1) return;
    m.Pack_Var("Vector", Vector);
    m.Pack_Var("Point", Point);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

void C_CoordConv_2::tTarget::IteratorAutoSave2Table(tDataBase& db) {
    TripleList(*this, db, u"向量", Vector);
    TripleList(*this, db, u"点", Point);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

// ---- tCalTargetPoint_Export ----

C_CoordConv_2::tCalTargetPoint_Export::tCalTargetPoint_Export()
    : cModifyOrgTargetVector(kNaN, kNaN, kNaN), fMaxAbsError(kNaN) {}

void C_CoordConv_2::tCalTargetPoint_Export::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackCalTargetPoint(m, "C_CoordConv_2::tCalTargetPoint_Export::PackStruct2Serializer", *this);
}

void C_CoordConv_2::tCalTargetPoint_Export::IteratorAutoSave2Table(tDataBase& db) {
    Triple(*this, db, u"cTargetPoint", cTargetPoint);
    Triple(*this, db, u"cModifyOrgTargetPoint", cModifyOrgTargetPoint);
    Triple(*this, db, u"cModifyOrgTargetVector", cModifyOrgTargetVector);
    Append(db, u"fMaxAbsError", fMaxAbsError);
    Append(db, u"gfViewDistanceError", gfViewDistanceError);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

// ---- C_CoordConv_2 ----

C_CoordConv_2& C_CoordConv_2::operator=(const C_CoordConv_2& o) {
    if (this == &o) return *this;
    CopyChain(o);
    m_cMatx_ModifyTarget_OpticCenter = o.m_cMatx_ModifyTarget_OpticCenter;
    m_cResult_ModifyTarget_OpticCenter = o.m_cResult_ModifyTarget_OpticCenter;
    return *this;
}

void C_CoordConv_2::CopyChain(const C_CoordConv_2& o) {
    m_nStationID = o.m_nStationID;
    ConvBuffer = o.ConvBuffer;
    bRotateAxis = o.bRotateAxis;
    OrgTarget = o.OrgTarget;
}

void C_CoordConv_2::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("C_CoordConv_2::PackStruct2Serializer") != 1) return;
    m.Pack_Var("ConvBuffer", ConvBuffer);
    m.Pack_Var("bRotateAxis", bRotateAxis);
    m.Pack_Var("OrgTarget", OrgTarget);
    m.Pack_Var("gcRotatePointOffset", gcRotatePointOffset);
    m.Pack_Var("gcTargetPointOffset", gcTargetPointOffset);
    m.Pack_Var("m_cMatx_ModifyTarget_OpticCenter", m_cMatx_ModifyTarget_OpticCenter);
    m.Pack_Var("m_cResult_ModifyTarget_OpticCenter", m_cResult_ModifyTarget_OpticCenter);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

void C_CoordConv_2::IteratorAutoSave2Table(tDataBase& db) {
    if (db.m_nMode == 1) m_nTableMatrixRefused = 0;
    CMyMatx& matx = m_cMatx_ModifyTarget_OpticCenter;
    int rows = matx.GetRowCount();
    int cols = matx.GetColCount();
    CMyArray<double> values;
    const int count = matx.GetData() != nullptr ? rows * cols : 0;
    values.SetArraySize(count);
    for (int i = 0; i < count; ++i) values[i] = matx.GetData()[i];

    Append(db, u"ConvBuffer", ConvBuffer);
    Append(db, u"bRotateAxis", bRotateAxis);
    Append(db, u"OrgTarget", OrgTarget);
    TripleList(*this, db, u"gcRotatePointOffset", gcRotatePointOffset);
    TripleList(*this, db, u"gcTargetPointOffset", gcTargetPointOffset);
    Append(db, u"m_cMatx_ModifyTarget_OpticCenterRow", rows);
    Append(db, u"m_cMatx_ModifyTarget_OpticCenterCol", cols);
    Append(db, u"m_cMatx_ModifyTarget_OpticCenter", values);
    Append(db, u"m_cResult_ModifyTarget_OpticCenter", m_cResult_ModifyTarget_OpticCenter);
    CAutoSave2Table::IteratorAutoSave2Table(db);

    if (db.m_nMode != 1) return;
    // Tables come from files: a list that does not hold Row x Col values is
    // refused and the matrix keeps what it held.
    const int64_t want = static_cast<int64_t>(rows) * cols;
    if (rows < 0 || cols < 0 || want > INT32_MAX || want != values.GetSize()) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      u"table refused: m_cMatx_ModifyTarget_OpticCenter does not hold Row x Col values");
        m_nTableMatrixRefused = 1;
        return;
    }
    matx.CreateMatrix(rows, cols);
    if (want > 0) matx.SetData(values.GetData());
}

int C_CoordConv_2::LoadTableBin(const CMyArray<char>& bytes, int bVerify) {
    m_nTableMatrixRefused = 0;
    const int ok = CAutoSave2Table::LoadTableBin(bytes, bVerify);
    return (ok == 1 && m_nTableMatrixRefused == 0) ? 1 : 0;
}

int C_CoordConv_2::LoadTableFile(const WCHAR* path, int bVerify) {
    m_nTableMatrixRefused = 0;
    const int ok = CAutoSave2Table::LoadTableFile(path, bVerify);
    return (ok == 1 && m_nTableMatrixRefused == 0) ? 1 : 0;
}
