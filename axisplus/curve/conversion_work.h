// What the conversion exports between axis positions and tool coordinates
// share: the chain's counts read from the curve editor, the refusal without
// a configuration, and the copies of the caller's flat arrays.
#pragma once

#include <cstddef>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/frame/forkanticatch.h"
#include "basekit/containers/myarray.h"

namespace conv_exports {

// Shown when the editor has no inverse-kinematics configuration.
inline constexpr char16_t kNoTransform[] = u"当前配置的变换 , 轴数量为 0 , 需要通过 Set_Inv_Param 配置变换 .";

// The configured chain: n axes, v tool vectors per pose (the targets after
// the tool point).
struct Counts {
    int n = 0;
    int v = 0;
};

// The counts of the editor's configuration (both 0 without one).
inline Counts CountsOf(CCurve_Edit& e) {
    CMyArray<int> rotate, vector;
    MY_ASSERT(e.Get_Inv_Param(rotate, vector) == 1, "CCurve_Edit::Get_Inv_Param");
    Counts c;
    c.n = rotate.GetSize();
    c.v = vector.GetSize() > 0 ? vector.GetSize() - 1 : 0;
    return c;
}

inline void ShowNoTransform() { CurveEdit_ShowMessageBox(CMyStringW(kNoTransform)); }

// The counts of e into k; false, after the box, without a configuration.
inline bool Configured(CCurve_Edit& e, Counts& k) {
    k = CountsOf(e);
    if (k.n > 0) return true;
    ShowNoTransform();
    return false;
}

// Runs body on a worker (Fork_Anti_Catch) and gives its int answer; 0 when
// it raised the report.
template <class F>
int Forked(F body) {
    int result = 0;
    auto run = [&] { result = body(); };
    Fork_Anti_Catch(run);
    return result;
}

// v vectors, vector j at p + 3j.
inline CMyArray<CMyVector<3>> Vectors(const double* p, int v) {
    CMyArray<CMyVector<3>> a;
    a.SetArraySize(v);
    for (int j = 0; j < v; ++j) a[j] = CMyVector<3>(p[3 * j], p[3 * j + 1], p[3 * j + 2]);
    return a;
}

inline CMyPoint<3> Point(const double* p) { return CMyPoint<3>(p[0], p[1], p[2]); }

inline void Write(const CMyArray<double>& a, double* out) {
    for (int i = 0; i < a.GetSize(); ++i) out[i] = a[i];
}

inline void Write(const CMyArray<CMyVector<3>>& a, double* out) {
    for (int j = 0; j < a.GetSize(); ++j)
        for (int c = 0; c < 3; ++c) out[3 * j + c] = a[j].m_Val[c];
}

inline void Write(const CMyPoint<3>& p, double* out) {
    for (int c = 0; c < 3; ++c) out[c] = p.m_Val[c];
}

// All nRow x nCol values of m, row after row.
inline void Write(const CMyMatx& m, double* out) {
    const ptrdiff_t count = static_cast<ptrdiff_t>(m.nRow) * m.nCol;
    for (ptrdiff_t i = 0; i < count; ++i) out[i] = m.gfData[i];
}

}  // namespace conv_exports

// The conversion exports' work, for their exports and for the library's own
// callers: poses converted through a curve editor's inverse kinematics, one
// at a time or in batches, and the held targets. Every function carries its
// export's frame: the argument checks and the timing scope.
namespace ZR_Extend_Work {
void Curve_Axis2Coord(int iCurve, const double* pfAxisPos, double* pfOutVector, double* pfOutPoint);
void Curve_Axis2Coord_2Log(int iCurve, const double* pfAxisPos, double* pfOutVector, double* pfOutPoint);
int Curve_BatchAxis2Coord(int iCurve, int nPointCount, const double* pfAxisPos, double* pfOutVector,
                          double* pfOutPoint);
int Curve_Coord2Axis(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector, const double* pfTargetPoint,
                     double* pfOutAxisPos);
int Curve_Coord2Axis_2Log(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                          const double* pfTargetPoint, double* pfOutAxisPos);
int Curve_BatchCoord2Axis(int iCurve, const double* pfInitAxisPos, int nPointCount, const double* pfTargetVector,
                          const double* pfTargetPoint, double* pfOutAxisPos);
int Curve_Coord2Axis_LockRotate(int iCurve, const double* pfInitAxisPos, const double* pfTargetPoint,
                                double* pfOutAxisPos);
int Curve_Coord2Axis_LockAxis(int iCurve, const double* pfInitAxisPos, const int* pbLockAxis,
                              const double* pfTargetVector, const double* pfTargetPoint, double* pfOutAxisPos);
int Curve_TargetTransfer(int iCurve, const double* pfAxisPosA, const double* pfAxisPosB, double* pfPoint,
                         double* pfVector);
int Curve_CalRotateVector(int iCurve, WCHAR* path);
}  // namespace ZR_Extend_Work
