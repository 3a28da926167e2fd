// The rotate-vector exchange file of the curve editor: a JSON record of
// alignment poses and target positions, read, checked through the forward
// conversion of the curve's one conversion record and written to its output
// path, or a template to fill in when the file does not read.
#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/math/orvik.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// The exchange record, keys in file order.
class CExchange : public CStructSerialize_Base {
public:
    CMyStringW strOutputPath;                    // "输出文件路径": empty means the input path
    CMyArray<CMyArray<double>> gcAlignPlanePos;  // "align_plane_pos": user positions per pose
    CMyArray<CMyArray<double>> gcAlignTargetPos; // "align_target_pos": one array per target
    CMyArray<double> gfRotateVector;             // "rotate_vector": 3 values
    CMyArray<double> gfRotatePoint;              // "rotate_point": 3 values

    CExchange() {
        for (int i = 0; i < 3; ++i) {
            gfRotateVector.Add(0.0);
            gfRotatePoint.Add(0.0);
        }
    }
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CCurve_Edit::CalRotateVector::CExchange")) {
            s.Pack_Var(u"输出文件路径", strOutputPath);
            s.Pack_Var("align_plane_pos", gcAlignPlanePos);
            s.Pack_Var("align_target_pos", gcAlignTargetPos);
            s.Pack_Var("rotate_vector", gfRotateVector);
            s.Pack_Var("rotate_point", gfRotatePoint);
            s.PackBaseStruct<CStructSerialize_Base>(*this);
            s.PostPack_Struct("CCurve_Edit::CalRotateVector::CExchange");
        }
    }
};

// The plane points of the alignment poses: every tool point of each pose;
// with fewer than three, the last pose's first point moved by its first
// vector joins them. Fewer than three after that raise the report.
CMyArray<CMyPoint<3>> Plane_Points(const C_CoordConv_2User& user, const CExchange& x) {
    const int n = user.Get_Axis_Count();
    CMyArray<CMyPoint<3>> points;
    C_CoordConv_2::tTarget last;
    for (int i = 0; i < x.gcAlignPlanePos.GetSize(); ++i) {
        CMyStringW text;
        text.Format(u"align_plane_pos[%d] 应有 %d 个轴位置", i, n);
        MY_ASSERT(x.gcAlignPlanePos[i].GetSize() == n, text.GetBuffer());
        last = user.Convert_Axis2Coord(x.gcAlignPlanePos[i], nullptr, 1);
        for (int k = 0; k < last.Point.GetSize(); ++k) points.Add(last.Point[k]);
    }
    if (points.GetSize() < 3 && last.Point.GetSize() > 0 && last.Vector.GetSize() > 0) {
        CMyPoint<3> p = last.Point[0];
        for (int c = 0; c < 3; ++c) p.m_Val[c] += last.Vector[0].m_Val[c];
        points.Add(p);
    }
    MY_ASSERT(points.GetSize() >= 3);
    return points;
}

}  // namespace

int CCurve_Edit::CalRotateVector(const WCHAR* path) {
    MY_ASSERT(m_gcInv_Conv.GetSize() == 1);
    MY_ASSERT(path != nullptr);
    C_CoordConv_2User user;
    m_gcInv_Conv[0].To_CoordConv_2User(user);
    const int n = user.Get_Axis_Count();

    CExchange x;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    if (json.DeSerializeFromFile(x, path) != 0) {
        // The plane of the alignment points is fitted as a check (points on
        // one line raise the report); the result keys are written as read.
        Orvik::tSpacePlane plane;
        plane.Set_Points(Plane_Points(user, x));
    } else {
        CMyArray<double> zeros;
        for (int i = 0; i < n; ++i) zeros.Add(0.0);
        x.gcAlignPlanePos.SetArraySize(0);
        x.gcAlignPlanePos.Add(zeros);
        x.gcAlignPlanePos.Add(zeros);
        x.gcAlignTargetPos = x.gcAlignPlanePos;
    }
    if (x.strOutputPath.IsEmpty()) {
        CMyStringW text = u"\"输出文件\"字段空白 , 默认改为\"";
        text += path;
        text += u"\"";
        text.Message_Box(MB_OK);
        x.strOutputPath = path;
    }
    // Paths written on Windows use backslashes.
    for (int i = 0; i < x.strOutputPath.GetLength(); ++i)
        if (x.strOutputPath[i] == u'\\') x.strOutputPath[i] = u'/';
    return json.Serialize2File_NoCopy(x, x.strOutputPath.GetBuffer());
}
