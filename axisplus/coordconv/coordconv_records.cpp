// The chain's records: defaults, builders, equality and serialized form.
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "axisplus/math/nearlyequal.h"

using namespace coordconv_detail;

namespace {

CMyVector<3> NaNVector() { return CMyVector<3>(kNaN, kNaN, kNaN); }

// A vector or point is undefined when the sum of the squares of its
// components is not a usable number: NaN, beyond 1e20, or non-zero below
// the smallest normal double. A zero sum is usable.
bool IsUndefined(const CPointND<double, 3>& v) {
    const double s = v.m_Val[0] * v.m_Val[0] + v.m_Val[1] * v.m_Val[1] + v.m_Val[2] * v.m_Val[2];
    if (s != s) return true;
    if (s > 1e20 || s < -1e20) return true;
    if (s != 0.0 && s < kSmallestNormal && s > -kSmallestNormal) return true;
    return false;
}

bool NearlyEqual3(const CPointND<double, 3>& a, const CPointND<double, 3>& b) {
    for (int i = 0; i < 3; ++i)
        if (!IsNearlyEqual(a.m_Val[i], b.m_Val[i])) return false;
    return true;
}

}  // namespace

// ---- tConv ----

C_CoordConv_Extend::tConv::tConv() : cVector(NaNVector()), cPoint(kNaN, kNaN, kNaN) {}

int C_CoordConv_Extend::tConv::operator==(const tConv& o) const {
    if (nType != o.nType || nBindAxis != o.nBindAxis) return 0;
    if (!NearlyEqual3(cVector, o.cVector) && !(IsUndefined(cVector) && IsUndefined(o.cVector))) return 0;
    if (gcCoordVector.GetSize() != o.gcCoordVector.GetSize()) return 0;
    for (int i = 0; i < gcCoordVector.GetSize(); ++i)
        if (!NearlyEqual3(gcCoordVector[i], o.gcCoordVector[i])) return 0;
    if (!NearlyEqual3(cPoint, o.cPoint) && !(IsUndefined(cPoint) && IsUndefined(o.cPoint))) return 0;
    return 1;
}

void C_CoordConv_Extend::tConv::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("C_CoordConv_Extend::tConv::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"类型", nType);
    m.Pack_Var(u"绑定轴", nBindAxis);
    m.Pack_Var(u"向量[0]", cVector.m_Val[0]);
    m.Pack_Var(u"向量[1]", cVector.m_Val[1]);
    m.Pack_Var(u"向量[2]", cVector.m_Val[2]);
    m.Pack_Var(u"点[0]", cPoint.m_Val[0]);
    m.Pack_Var(u"点[1]", cPoint.m_Val[1]);
    m.Pack_Var(u"点[2]", cPoint.m_Val[2]);
    m.Pack_Var("gcCoordVector", gcCoordVector);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

// ---- tCalTargetPoint_Export ----

C_CoordConv_Extend::tCalTargetPoint_Export::tCalTargetPoint_Export()
    : cModifyOrgTargetVector(NaNVector()), fMaxAbsError(kNaN) {}

void C_CoordConv_Extend::tCalTargetPoint_Export::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    PackCalTargetPoint(m, "C_CoordConv_Extend::tCalTargetPoint_Export::PackStruct2Serializer", *this);
}

// ---- the chain ----

void C_CoordConv_Extend::AddTranslationAxis(CMyVector<3> vector) {
    tConv e;
    e.nType = kTranslationAxis;
    e.cVector = vector / vector.GetLength();
    m_gcConv.Add(e);
}

void C_CoordConv_Extend::AddRotateAxis(CMyVector<3> vector, CMyPoint<3> point) {
    tConv e;
    e.nType = kRotateAxis;
    e.cVector = vector / vector.GetLength();
    e.cPoint = point;
    m_gcConv.Add(e);
}

void C_CoordConv_Extend::AddOrgTargetVector(int bindAxis, CMyVector<3> vector) {
    tConv e;
    e.nType = kTargetVector;
    e.nBindAxis = bindAxis;
    e.cVector = vector;
    AddOrgTarget(e);
}

void C_CoordConv_Extend::AddOrgTargetPoint(int bindAxis, CMyPoint<3> point) {
    tConv e;
    e.nType = kTargetPoint;
    e.nBindAxis = bindAxis;
    e.cPoint = point;
    AddOrgTarget(e);
}

void C_CoordConv_Extend::AddOrgTargetPointWithCoord(int bindAxis, CMyPoint<3> point,
                                                    CMyArray<CMyVector<3>> coordVectors) {
    tConv e;
    e.nType = kTargetPointWithCoord;
    e.nBindAxis = bindAxis;
    e.cPoint = point;
    e.gcCoordVector = coordVectors;
    AddOrgTarget(e);
}

void C_CoordConv_Extend::AddOrgTarget(tConv entry) {
    if (entry.nBindAxis == -1) entry.nBindAxis = m_gcConv.GetSize() - 1;
    m_gcOrgTarget.Add(entry);
}

void C_CoordConv_Extend::Set_MinMax_Pos(CMyArray<double> minPos, CMyArray<double> maxPos) {
    m_gfMin_Pos = minPos;
    m_gfMax_Pos = maxPos;
}

int C_CoordConv_Extend::operator==(const C_CoordConv_Extend& o) const {
    return (m_gcConv == o.m_gcConv && m_gcOrgTarget == o.m_gcOrgTarget && m_gfScaleK == o.m_gfScaleK) ? 1 : 0;
}

void C_CoordConv_Extend::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("C_CoordConv_Extend::PackStruct2Serializer") != 1) return;
    m.Pack_Var("m_gcConv", m_gcConv);
    m.Pack_Var("m_gcOrgTarget", m_gcOrgTarget);
    m.Pack_Var("m_gfScaleK", m_gfScaleK);
    m.Pack_Var("m_gfAxis_CalibMin", m_gfAxis_CalibMin);
    m.Pack_Var("m_gfAxis_CalibMax", m_gfAxis_CalibMax);
    m.Pack_Var("m_gfMin_Pos", m_gfMin_Pos);
    m.Pack_Var("m_gfMax_Pos", m_gfMax_Pos);
    m.Pack_Var("m_cMatx_ModifyTarget_OpticCenter", m_cMatx_ModifyTarget_OpticCenter);
    m.Pack_Var("m_cResult_ModifyTarget_OpticCenter", m_cResult_ModifyTarget_OpticCenter);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}
