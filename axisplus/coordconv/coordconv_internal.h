// Constants and small helpers shared by the conversion chain's sources.
#pragma once

#include <limits>

#include "basekit/containers/myarray.h"
#include "basekit/matrix/pointnd.h"
#include "basekit/serialize/structserialize.h"

namespace coordconv_detail {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kDblMax = 1.7976931348623157e308;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Smallest normal double, 2^-1022.
inline constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Every upload and conversion of the chain uses conversion slot 0.
inline constexpr int kConvertorSlot = 0;
// Outline slot 0 receives the wanted targets, slot 1 the solutions.
inline constexpr int kSourceOutLineSlot = 0;
inline constexpr int kTargetOutLineSlot = 1;

inline void Append3(CMyArray<double>& row, const CPointND<double, 3>& v) {
    row.Add(v.m_Val[0]);
    row.Add(v.m_Val[1]);
    row.Add(v.m_Val[2]);
}

// The listing of an optic-centre calibration result (either chain's
// tCalTargetPoint_Export) in its scope: its members, then its base part.
template <class Result>
void PackCalTargetPoint(CStructSerializeMethod_Base& m, const char* scope, Result& r) {
    if (m.PrePack_Struct(scope) != 1) return;
    m.Pack_Var("cTargetPoint", r.cTargetPoint);
    m.Pack_Var("cModifyOrgTargetPoint", r.cModifyOrgTargetPoint);
    m.Pack_Var("cModifyOrgTargetVector", r.cModifyOrgTargetVector);
    m.Pack_Var("fMaxAbsError", r.fMaxAbsError);
    m.Pack_Var("gfViewDistanceError", r.gfViewDistanceError);
    m.PackBaseStruct<CStructSerialize_Base>(r);
    m.PostPack_Struct(nullptr);
}

}  // namespace coordconv_detail
