// The curve file's records: their listings with the comment members, the
// template, the junction points, the point matrix, the mark fit and the two
// file routines.
#include "axisplus/curve/curve_format.h"

#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/curve/curve_format_internal.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

CCurveFormat_CommentFlags& CurveFormat_CommentFlags() {
    static CCurveFormat_CommentFlags flags;
    return flags;
}

namespace {

// Lists the comment member key: text ahead of the next key while bComments.
void PackComment(CStructSerializeMethod_Base& s, int bComments, const char16_t* key, const char16_t* text) {
    if (!bComments) return;
    CMyStringW value(text);
    s.Pack_Var(key, value);
}

// Whether this listing of a record writes comments: only while writing and
// only while the class's flag is still set.
int WantComments(CStructSerializeMethod_Base& s, std::atomic<int>& flag) {
    return s.BeSerialize() && flag.load() != 0 ? 1 : 0;
}

void EndCommentWrite(CStructSerializeMethod_Base& s, std::atomic<int>& flag) {
    if (s.BeSerialize()) flag.store(0);
}

// Lists a record in its scope: members(c) lists its members and, while c,
// their comments. Comments go only into the class's first write (flag),
// which clears the flag. False when the scope is not entered.
template <class Members>
bool PackCommented(CStructSerializeMethod_Base& s, std::atomic<int>& flag, const char* scope, Members&& members) {
    const int c = WantComments(s, flag);
    if (!s.PrePack_Struct(scope)) return false;
    members(c);
    s.PostPack_Struct(nullptr);
    EndCommentWrite(s, flag);
    return true;
}

}  // namespace

// ---- listings ----

void CCurve_Format::CSpeedParam::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    PackCommented(s, CurveFormat_CommentFlags().speed, "CSpeedParam", [&](int c) {
        PackComment(s, c, u"//line_vel", u"若轨迹line_vel=0,使用此值");
        s.Pack_Var("line_vel", line_vel);
        PackComment(s, c, u"//end_vel", u"若轨迹end_vel=0,使用此值");
        s.Pack_Var("end_vel", end_vel);
        PackComment(s, c, u"//axis_id", u"指定各轴ID,速度等");
        s.Pack_Var("axis_id", axis_id);
        s.Pack_Var("axis_vel", axis_vel);
        s.Pack_Var("axis_acc", axis_acc);
        s.Pack_Var("axis_jerk", axis_jerk);
    });
}

void CCurve_Format::CCurve_Point::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    PackCommented(s, CurveFormat_CommentFlags().point, "CCurve_Point", [&](int c) {
        PackComment(s, c, u"//user_index", u"用户标记");
        s.Pack_Var("user_index", user_index);
        PackComment(s, c, u"//vector", u"直接指定向量,pos2vector通过轴位置表达向量");
        s.Pack_Var("vector", vector);
        s.Pack_Var("pos2vector", pos2vector);
        PackComment(s, c, u"//point", u"直接指定坐标,pos2point通过轴位置表达坐标");
        s.Pack_Var("point", point);
        s.Pack_Var("pos2point", pos2point);
        PackComment(s, c, u"//line_vel", u"指定线速度,若设0则通过speed_index指定");
        s.Pack_Var("line_vel", line_vel);
        PackComment(s, c, u"//end_vel", u"指定点速度,若设0则通过speed_index指定");
        s.Pack_Var("end_vel", end_vel);
        PackComment(s, c, u"//speed_index", u"使用speed_list的速度参数");
        s.Pack_Var("speed_index", speed_index);
        PackComment(s, c, u"//point_index", u"输出值,点的索引序号");
        s.Pack_Var("point_index", point_index);
        PackComment(s, c, u"//length_pos", u"输出值,点的线长位置");
        s.Pack_Var("length_pos", length_pos);
    });
}

void CCurve_Format::CCurve_SmoothCurve::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    PackCommented(s, CurveFormat_CommentFlags().smooth_curve, "CCurve_SmoothCurve", [&](int c) {
        PackComment(s, c, u"//smooth_curve", u"每个smooth_curve表达一段样条线,前段终点是折线点");
        PackComment(s, c, u"//如果两段连接点不重合", u"前段终点作为后段起点");
        s.Pack_Var("smooth_curve", smooth_curve);
        s.Pack_Var("nWaitItem", nWaitItem);
        s.Pack_Var("nWaitTarget", nWaitTarget);
        s.Pack_Var("fWaitVal", fWaitVal);
    });
}

const char16_t* CCurve_Format::CTrig::KindText(int kind) {
    static const char16_t* const kTexts[] = {u"io_out",       u"io_out_pulse", u"axis_run",
                                             u"axis_inc_run", u"axis_stop",    u"set_reg"};
    return kind >= 0 && kind <= 5 ? kTexts[kind] : nullptr;
}

int CCurve_Format::CTrig::KindOf(const CMyStringW& text) {
    for (int k = 0; k <= 5; ++k)
        if (text == KindText(k)) return k;
    return kUndefined;
}

void CCurve_Format::CTrig::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    // The text follows the kind before the keys, in both directions; the kind
    // follows the text after them, so a file decides through its text alone.
    if (const char16_t* t = KindText(target_kind)) {
        target_prop = t;
    } else if (target_kind == kUndefined && target_prop.IsEmpty()) {
        target_prop = u"undefined";
    }
    PackCommented(s, CurveFormat_CommentFlags().trig, "CTrig", [&](int c) {
        PackComment(s, c, u"//触发序列表达", u"触发参考终点/触发数量/触发步长,3选2");
        PackComment(s, c, u"//start_ref_point", u"触发参考起点");
        s.Pack_Var("start_ref_point", start_ref_point);
        PackComment(s, c, u"//start_pos_offset", u"触发参考起点偏移距离");
        s.Pack_Var("start_pos_offset", start_pos_offset);
        PackComment(s, c, u"//end_ref_point", u"触发序列参考终点,设-1则不使用");
        s.Pack_Var("end_ref_point", end_ref_point);
        PackComment(s, c, u"//end_pos_offset", u"触发序列参考终点偏移");
        s.Pack_Var("end_pos_offset", end_pos_offset);
        PackComment(s, c, u"//trig_count", u"触发序列数量,设-1不使用");
        s.Pack_Var("trig_count", trig_count);
        PackComment(s, c, u"//trig_pos_step", u"触发序列步长,设null或空缺则不使用");
        s.Pack_Var("trig_pos_step", trig_pos_step);
        PackComment(s, c, u"//start_time_offset", u"触发偏移时间");
        s.Pack_Var("time_offset", time_offset);
        PackComment(s, c, u"//target_prop",
                    u"触发目标类型,可选io_out/io_out_pulse/axis_run/axis_inc_run/axis_stop/set_reg");
        s.Pack_Var("target_prop", target_prop);
        PackComment(s, c, u"//target_index", u"触发目标ID,根据target_prop指定是输出点或轴ID等等");
        s.Pack_Var("target_index", target_index);
        PackComment(s, c, u"//target_var", u"触发输出动作值");
        s.Pack_Var("target_var", target_var);
        PackComment(s, c, u"//target_var_ex", u"触发输出动作附加参数");
        s.Pack_Var("target_var_ex", target_var_ex);
    });
    target_kind = KindOf(target_prop);
}

void CCurve_Format::CMark_Conv::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.BeSerialize()) {
        CMyStringW why;
        if (!Conv(&why)) throw CCurveFormat_Refusal(why);
    }
    const bool listed = PackCommented(s, CurveFormat_CommentFlags().mark, "CMark_Conv", [&](int c) {
        PackComment(s, c, u"//mark_src", u"原定位点坐标");
        s.Pack_Var("mark_src", mark_src);
        PackComment(s, c, u"//mark_dst", u"目标定位点坐标");
        s.Pack_Var("mark_dst", mark_dst);
        PackComment(s, c, u"//mark_err", u"输出值,定位点误差");
        s.Pack_Var("mark_err", mark_err);
    });
    if (listed && !s.BeSerialize()) mark_err.SetArraySize(0);  // an output only
}

void CCurve_Format::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    PackCommented(s, CurveFormat_CommentFlags().format, "CCurve_Format", [&](int c) {
        PackComment(s, c, u"//msg", u"输出值,执行结果");
        s.Pack_Var("msg", msg);
        PackComment(s, c, u"//export", u"是否输出到控制器");
        s.Pack_Var("export", nExport);
        PackComment(s, c, u"//thread_curve", u"输出到控制器使用的轨迹线程");
        s.Pack_Var("thread_curve", thread_curve);
        PackComment(s, c, u"//thread_trig", u"输出到控制器使用的触发线程");
        s.Pack_Var("thread_trig", thread_trig);
        PackComment(s, c, u"//curve_list", u"轨迹列表");
        s.Pack_Var("curve_list", curve_list);
        PackComment(s, c, u"//speed_list", u"速度模板,由轨迹各点speed_index选择");
        s.Pack_Var("speed_list", speed_list);
        PackComment(s, c, u"//mark_conv", u"定位点变换");
        s.Pack_Var("mark_conv", mark_conv);
        PackComment(s, c, u"//trig_list", u"触发列表");
        s.Pack_Var("trig_list", trig_list);
        PackComment(s, c, u"//ex_var", u"附加参数 , 根据不同的调用方法有不同的定义");
        s.Pack_Var("ex_var", ex_var);
    });
}

// ---- template ----

int CCurve_Format::CSpeedParam::GenProto() {
    *this = CSpeedParam();
    line_vel = 10.0;
    end_vel = 1.0;
    for (int i = 0; i < 3; ++i) {
        axis_id.Add(i);
        axis_vel.Add(100.0);
        axis_acc.Add(100.0);
        axis_jerk.Add(100.0);
    }
    return 1;
}

int CCurve_Format::CCurve_Point::GenProto(int& counter) {
    static const double kSquare[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    if (counter < 0 || counter > 3) return 0;
    *this = CCurve_Point();
    user_index = counter;
    point.SetData(kSquare[counter], 3);
    const double zero[3] = {0, 0, 0};
    vector.SetData(zero, 3);
    line_vel = 1.0;
    end_vel = 2.0;
    speed_index = 0;
    ++counter;
    return 1;
}

int CCurve_Format::CCurve_SmoothCurve::GenProto(int& counter) {
    *this = CCurve_SmoothCurve();
    for (int i = 0; i < 2; ++i) {
        CCurve_Point p;
        if (!p.GenProto(counter)) return 0;
        smooth_curve.Add(p);
    }
    return 1;
}

int CCurve_Format::CTrig::GenProto(int& counter) {
    if (counter != 0) return 0;
    *this = CTrig();
    start_ref_point = 0;
    start_pos_offset = 0.0;
    end_ref_point = 0;
    end_pos_offset = 0.0;
    trig_count = 1;
    time_offset = 0.0;
    target_kind = kIoOut;
    target_prop = KindText(kIoOut);
    target_index = 0;
    target_var = 0.0;
    return 1;
}

int CCurve_Format::CMark_Conv::GenProto() {
    *this = CMark_Conv();
    mark_src.Add(CMyPoint<3>(0.0, 0.0, 0.0));
    mark_dst = mark_src;
    return 1;
}

int CCurve_Format::GenProto() {
    *this = CCurve_Format();
    msg = u"生成模板";
    nExport = 0;
    thread_curve = 0;
    thread_trig = 1;
    int counter = 0;
    for (int i = 0; i < 2; ++i) {
        CCurve_SmoothCurve c;
        c.GenProto(counter);
        curve_list.Add(c);
    }
    CSpeedParam speed;
    speed.GenProto();
    speed_list.Add(speed);
    for (int i = 0; i < 2; ++i) {
        int trigCounter = 0;
        CTrig t;
        t.GenProto(trigCounter);
        trig_list.Add(t);
    }
    CMark_Conv m;
    m.GenProto();
    mark_conv.Add(m);
    return 1;
}

// ---- junctions and the point matrix ----

int CCurve_Format::Connect_SmoothCurve(CMyStringW* why) {
    for (int i = 1; i < curve_list.GetSize(); ++i) {
        CMyArray<CCurve_Point>& before = curve_list[i - 1].smooth_curve;
        if (before.GetSize() == 0) {
            if (why) why->Format(u"curve_list[%d] has no point but is followed by another entry", i - 1);
            return 0;
        }
        const CCurve_Point& p = before.GetEndData();
        CMyArray<CCurve_Point>& points = curve_list[i].smooth_curve;
        if (points.GetSize() == 0 || points[0].point != p.point || points[0].vector != p.vector)
            points.InsertData(p, 0);
        points[0].user_index = 0;
    }
    return 1;
}

void CCurve_Format::Curve2Matx(CMyMatx& matrix) const {
    int rows = 0;
    for (int i = 0; i < curve_list.GetSize(); ++i) rows += curve_list[i].smooth_curve.GetSize();
    matrix.CreateMatrix(rows, 4);
    int r = 0;
    for (int i = 0; i < curve_list.GetSize(); ++i) {
        const CMyArray<CCurve_Point>& points = curve_list[i].smooth_curve;
        for (int j = 0; j < points.GetSize(); ++j, ++r) {
            matrix(r, 0) = i;
            for (int k = 0; k < 3; ++k) matrix(r, k + 1) = k < points[j].point.GetSize() ? points[j].point[k] : 0.0;
        }
    }
}

// ---- mark fit ----

int CCurve_Format::CMark_Conv::Conv(CMyStringW* why) {
    auto refuse = [&](const char16_t* text) {
        if (why) *why = text;
        return 0;
    };
    const int n = mark_src.GetSize();
    if (n != mark_dst.GetSize()) return refuse(u"mark_src and mark_dst differ in length");
    if (n == 0) {
        mark_err.SetArraySize(0);
        return 1;
    }
    CMyArray<CMyPoint<3>> src = mark_src;
    CMyArray<CMyPoint<3>> dst = mark_dst;
    if (n == 1) {
        // Two more pairs along x and y make the fit a pure translation.
        const CMyPoint<3> ex(1.0, 0.0, 0.0), ey(0.0, 1.0, 0.0);
        src.Add(src[0] + ex);
        src.Add(src[0] + ey);
        dst.Add(dst[0] + ex);
        dst.Add(dst[0] + ey);
    } else if (n == 2) {
        const CMyVector<3> u(src[1] - src[0]);
        const CMyVector<3> w(dst[1] - dst[0]);
        CPointND<double, 3> normal = w.CrossProduct(u);
        if (normal.GetSquaredLength() == 0.0) {
            if (!(w.GetSquaredLength() > 0.0) || !std::isfinite(w.GetSquaredLength()))
                return refuse(u"two mark pairs with equal points cannot be fitted");
            normal = C_CoordConv_Extend::GetUnParallelVector(w).CrossProduct(u);
        }
        if (!(normal.GetLength() > 0.0) || !std::isfinite(normal.GetLength()))
            return refuse(u"two mark pairs with equal points cannot be fitted");
        normal.Norm();
        src.Add((src[0] + src[1]) / 2.0 + normal);
        dst.Add((dst[0] + dst[1]) / 2.0 + normal);
    }
    const int m = src.GetSize();
    CMyArray<double> err;
    try {
        CPooledController pooled;
        DEZUvavevUzavurodu& calc = pooled.Get();
        calc.SetPositionPoints(0, reinterpret_cast<double*>(src.GetData()), 3, m);
        calc.SetPositionPoints(1, reinterpret_cast<double*>(dst.GetData()), 3, m);
        double fitError = 0.0;
        calc.CalibrationSpaceCoordnateRemap(0, 0, 1, fitError);
        calc.SpaceCoordinateRemap(0, 0, 2);
        double* pOut = nullptr;
        int dem = 0, count = 0;
        calc.GetPositionPoints(2, pOut, dem, count);
        if (pOut == nullptr || dem != 3 || count != m) return refuse(u"the mark fit gave no result");
        err.SetArraySize(m);
        for (int i = 0; i < m; ++i) {
            const CMyPoint<3> q(pOut + 3 * i);
            err[i] = (q - dst[i]).GetLength();
        }
    } catch (const CMy_Assert_Exception&) {
        return refuse(u"the mark fit failed");
    }
    if (n == 1) {
        err.SetArraySize(1);
    } else {
        mark_src = src;
        mark_dst = dst;
    }
    mark_err = err;
    return 1;
}

// ---- files ----

int SaveStruct2JsonFile(CStructSerialize_Base& record, const WCHAR* path) {
    if (path == nullptr || path[0] == 0) return 0;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    try {
        return json.Serialize2File_NoCopy(record, path) == 1 ? 1 : 0;
    } catch (const CCurveFormat_Refusal& refusal) {
        CurveFormat_TraceRefusal(u"SaveStruct2JsonFile", refusal.m_strWhy);
        return 0;
    }
}

int LoadStructFromJsonFile(CStructSerialize_Base& record, const WCHAR* path, const WCHAR* save_path) {
    if (path == nullptr || path[0] == 0) return 0;
    CStructSerializeMethod_Json json;
    if (json.DeSerializeFromFile(record, path) != 1) return 0;
    if (save_path != nullptr && save_path[0] != 0) return SaveStruct2JsonFile(record, save_path);
    return 1;
}

void CurveFormat_TraceRefusal(const char16_t* entry, const CMyStringW& why) {
    CMyStringW text(entry);
    text << u": refused: ";
    text.Append(why);
    TraceLog2File("CCurve_Format", __LINE__, text.GetBuffer());
}
