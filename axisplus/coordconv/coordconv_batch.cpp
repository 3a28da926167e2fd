// The batch inverse conversion of many poses through a controller object's
// convertor (radians), its target rows, and the angles between the axes.
#include <cmath>

#include "axisplus/coordconv/convertorcalls.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

WCHAR* C_CoordConv_Extend::Inv0(DEZUvavevUzavurodu& controller, CMyArray<CMyArray<tConv>> poses,
                                CMyArray<double> initPos, CMyArray<CMyArray<double>>& result) const {
    CObjectConvertorCalls calls(controller);
    return Inv0(calls, poses, initPos, result);
}

WCHAR* C_CoordConv_Extend::Inv0(CConvertorCalls& calls, CMyArray<CMyArray<tConv>> poses, CMyArray<double> initPos,
                                CMyArray<CMyArray<double>>& result) const {
    const int n = m_gcConv.GetSize();
    if (initPos.GetSize() == 0) {
        initPos.SetArraySize(n);
        initPos.Fill(0.0);
    }
    MY_ASSERT(initPos.GetSize() == n);
    // No pose: nothing to solve. The convertor would leave slot 1 without
    // position points, which cannot be read back.
    if (poses.GetSize() == 0) {
        result.SetArraySize(0);
        return nullptr;
    }
    CMyArray<double> rows;
    int width = 0;
    ConvTarget2Data(poses, rows, width);
    MY_ASSERT(Add2Controller(calls, CMyArray<double>(), CMyArray<double>()) == 1);
    calls.SetPositionPoints(kSourceOutLineSlot, rows.GetData(), width, poses.GetSize());
    WCHAR* text = nullptr;
    if (calls.ConvertSpaceCoordinatesToAxisPos(kConvertorSlot, kSourceOutLineSlot, kTargetOutLineSlot,
                                               initPos.GetData(), &text, 0) != 1) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text != nullptr ? text : u"");
        return text;
    }
    double* values = nullptr;
    int dim = 0, count = 0;
    calls.GetPositionPoints(kTargetOutLineSlot, values, dim, count);
    MY_ASSERT(dim == n);
    MY_ASSERT(count == poses.GetSize());
    CMyArray<CMyArray<double>> solved;
    solved.SetArraySize(count);
    for (int i = 0; i < count; ++i) solved[i].SetData(values + static_cast<long long>(i) * n, n);
    result = solved;
    return nullptr;
}

void C_CoordConv_Extend::ConvTarget2Data(const CMyArray<CMyArray<tConv>>& poses, CMyArray<double>& data,
                                         int& width) const {
    const int m = m_gcOrgTarget.GetSize();
    int w = 0;
    for (int t = 0; t < m; ++t) {
        const int kind = m_gcOrgTarget[t].nType;
        MY_ASSERT(kind == kTargetPoint || kind == kTargetVector || kind == kTargetPointWithCoord);
        w += kind == kTargetPointWithCoord ? 6 : 3;
    }
    CMyArray<double> rows;
    for (int p = 0; p < poses.GetSize(); ++p) {
        const CMyArray<tConv>& pose = poses[p];
        MY_ASSERT(pose.GetSize() == m);
        for (int t = 0; t < m; ++t) {
            MY_ASSERT(pose[t].nType == m_gcOrgTarget[t].nType);
            if (pose[t].nType != kTargetPoint) Append3(rows, pose[t].cVector);
        }
        for (int t = 0; t < m; ++t)
            if (pose[t].nType != kTargetVector) Append3(rows, pose[t].cPoint);
    }
    data = rows;
    width = w;
}

CMyArray<double> C_CoordConv_Extend::CalAllAxisArc() const {
    // The dot product of two parallel unit vectors may round just past 1 (or
    // -1): that is still the angle 0 (or pi), where acos would give NaN. A
    // larger excess, of vectors stored longer than 1, keeps acos's NaN.
    constexpr double kDotRounding = 1e-12;
    CMyArray<double> arcs;
    const int n = m_gcConv.GetSize();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            double d = m_gcConv[i].cVector.DotProduct(m_gcConv[j].cVector);
            if (d > 1.0 && d <= 1.0 + kDotRounding) d = 1.0;
            if (d < -1.0 && d >= -1.0 - kDotRounding) d = -1.0;
            arcs.Add(std::acos(d));
        }
    return arcs;
}
