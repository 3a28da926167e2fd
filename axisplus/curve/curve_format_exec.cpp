// CCurve_Format::Exec_File: a curve file built on controller 0 through the
// exported curve functions, exactly as an application builds one, optionally
// run, and written back with the output values filled in.
#include <cmath>
#include <climits>

#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_internal.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Extend_Work;

namespace {

constexpr char16_t kEntry[] = u"CCurve_Format::Exec_File";
constexpr int kCurve = 0;
// More triggers than this in one sequence is no usable file.
constexpr double kMaxTrigCount = 1e7;

[[noreturn]] void Refuse(const CMyStringW& why) { throw CCurveFormat_Refusal(why); }

template <typename... A>
[[noreturn]] void RefuseF(const char16_t* format, A... args) {
    CMyStringW why;
    why.Format(format, args...);
    Refuse(why);
}

// A value truncated toward zero into an int; a value without one refuses.
int TruncInt(double v, const char16_t* what, int iTrig) {
    if (!std::isfinite(v) || v <= static_cast<double>(INT_MIN) - 1.0 || v >= static_cast<double>(INT_MAX) + 1.0)
        RefuseF(u"trig_list[%d]: %s is not a whole number", iTrig, what);
    return static_cast<int>(std::trunc(v));
}

double Extra(const CCurve_Format::CTrig& t, int k, int iTrig) {
    if (k >= t.target_var_ex.GetSize()) RefuseF(u"trig_list[%d]: target_var_ex holds fewer than %d values", iTrig, k + 1);
    return t.target_var_ex[k];
}

void AppendSegment(const CCurve_Format& f, CCurve_Format::CCurve_SmoothCurve& entry, int iEntry) {
    const int m = entry.smooth_curve.GetSize();
    for (int j = 0; j < m; ++j) {
        CCurve_Format::CCurve_Point& p = entry.smooth_curve[j];
        if (p.speed_index < 0 || p.speed_index >= f.speed_list.GetSize())
            RefuseF(u"curve_list[%d] point %d: speed_index %d outside speed_list", iEntry, j, p.speed_index);
        CCurve_Format::CSpeedParam eff = f.speed_list[p.speed_index];
        if (p.line_vel > 0) eff.line_vel = p.line_vel;
        if (p.end_vel > 0) eff.end_vel = p.end_vel;
        if (p.point.GetSize() > 0 && p.pos2point.GetSize() > 0)
            RefuseF(u"curve_list[%d] point %d gives both point and pos2point", iEntry, j);
        if (p.point.GetSize() == 0 && p.pos2point.GetSize() == 0)
            RefuseF(u"curve_list[%d] point %d gives neither point nor pos2point", iEntry, j);
        if (p.vector.GetSize() > 0 && p.pos2vector.GetSize() > 0)
            RefuseF(u"curve_list[%d] point %d gives both vector and pos2vector", iEntry, j);
        if (!(eff.line_vel > 0) || !(eff.end_vel >= 0))
            RefuseF(u"curve_list[%d] point %d has no positive line velocity or a negative end velocity", iEntry, j);
        const int n = eff.axis_id.GetSize();
        if (eff.axis_vel.GetSize() != n || eff.axis_acc.GetSize() != n || eff.axis_jerk.GetSize() != n)
            RefuseF(u"speed_list[%d]: axis_vel, axis_acc and axis_jerk must hold one value per axis_id", p.speed_index);
        // The append reads one axis number per position.
        if (p.point.GetSize() > n)
            RefuseF(u"curve_list[%d] point %d holds more positions than its speed record has axes", iEntry, j);
        p.speed = eff;
        CMyArray<int> flags(n);
        flags.Fill(1);
        X::Curve_Set_Param(kCurve, n, eff.axis_id.GetData(), eff.axis_vel.GetData(), eff.axis_acc.GetData(),
                           eff.axis_jerk.GetData(), flags.GetData());
        const int r = j < m - 1 ? X::Curve_Append_FreeCurve_Pos(kCurve, p.point.GetSize(), eff.axis_id.GetData(),
                                                                 p.point.GetData(), eff.line_vel, eff.end_vel)
                                : X::Curve_Append_Line_Pos(kCurve, p.point.GetSize(), eff.axis_id.GetData(),
                                                           p.point.GetData(), eff.line_vel, eff.end_vel);
        if (r != 1) RefuseF(u"curve_list[%d] point %d: the append was refused", iEntry, j);
        p.point_index = X::Get_Curve_Point_Count(kCurve) - 1;
    }
}

void AppendWait(const CCurve_Format::CCurve_SmoothCurve& entry, int iEntry) {
    if (entry.nWaitItem != CCurve_Format::kWaitTime && entry.nWaitItem != CCurve_Format::kWaitAxisState)
        RefuseF(u"curve_list[%d]: nWaitItem %d is neither -1, 10 nor 12", iEntry, entry.nWaitItem);
    if (entry.smooth_curve.GetSize() != 1)
        RefuseF(u"curve_list[%d]: a wait holds %d points, not one", iEntry, entry.smooth_curve.GetSize());
    int r = 0;
    if (entry.nWaitItem == CCurve_Format::kWaitTime) {
        r = X::Curve_Append_Wait_Time(kCurve, entry.fWaitVal);
    } else {
        const double v = entry.fWaitVal;
        if (!std::isfinite(v) || std::fabs(v) > INT_MAX) RefuseF(u"curve_list[%d]: fWaitVal is no axis state", iEntry);
        r = X::Curve_Append_Wait_Axis_State(kCurve, entry.nWaitTarget, static_cast<int>(std::trunc(v)));
    }
    if (r != 1) RefuseF(u"curve_list[%d]: the wait append was refused", iEntry);
}

// The exported trigger calls refuse what they cannot use (a value that is
// not a number among them); their results are not asked for.
template <typename F>
void TryTrig(F f) {
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
    }
}

void AddTrigger(const CCurve_Format::CTrig& t, int iTrig, int total) {
    if (t.start_ref_point < 0 || t.start_ref_point >= total)
        RefuseF(u"trig_list[%d]: start_ref_point %d outside the curve of %d points", iTrig, t.start_ref_point, total);
    const double start = X::Curve_Get_LengthPos(kCurve, t.start_ref_point) + t.start_pos_offset;
    if (t.target_index < -1) RefuseF(u"trig_list[%d]: target_index below -1", iTrig);
    int count = t.trig_count;
    // A count the file gives is held to the limit of a derived one: each
    // trigger is a record of the curve, and a damaged count would size them
    // by the billion.
    if (count > kMaxTrigCount) RefuseF(u"trig_list[%d]: too many triggers", iTrig);
    double step = t.trig_pos_step;
    if (!(count != -1 && CurveEdit_IsValidValue(step))) {
        const double end = X::Curve_Get_LengthPos(kCurve, t.end_ref_point) + t.end_pos_offset;
        if (count == -1) {
            const double a = (end - start) / step;
            if (!(a >= 0)) RefuseF(u"trig_list[%d]: the trigger count cannot be derived", iTrig);
            if (a > kMaxTrigCount) RefuseF(u"trig_list[%d]: too many triggers", iTrig);
            const double whole = std::trunc(a);
            count = static_cast<int>(whole) + (a - whole > 0.5 ? 1 : 0) + 1;
        }
        if (count < 2) {
            step = 0.0;
        } else {
            step = (end - start) / (count - 1);
            if (!(step > 0)) RefuseF(u"trig_list[%d]: the derived step is not above 0", iTrig);
        }
    }
    const int ref = t.start_ref_point;
    for (int i = 0; i < count; ++i) {
        const double offset = t.start_pos_offset + step * i;
        switch (t.target_kind) {
            case CCurve_Format::kIoOut: {
                const int v = TruncInt(t.target_var, u"target_var", iTrig);
                TryTrig([&] { X::Curve_Set_Trig_Output(kCurve, ref, offset, t.time_offset, t.target_index, v); });
                break;
            }
            case CCurve_Format::kIoOutPulse: {
                const int v = TruncInt(t.target_var, u"target_var", iTrig);
                const double width = Extra(t, 0, iTrig);
                TryTrig([&] {
                    X::Curve_Set_Trig_Output_Pulse(kCurve, ref, offset, t.time_offset, t.target_index, v, width);
                });
                break;
            }
            case CCurve_Format::kAxisRun:
            case CCurve_Format::kAxisIncRun: {
                const double acc = Extra(t, 0, iTrig), jerk = Extra(t, 1, iTrig), pos = Extra(t, 2, iTrig);
                const int inc = t.target_kind == CCurve_Format::kAxisIncRun ? 1 : 0;
                TryTrig([&] {
                    X::Set_Trig_Axis_Run(kCurve, ref, offset, t.time_offset, t.target_index, t.target_var, acc, jerk,
                                         pos, inc);
                });
                break;
            }
            case CCurve_Format::kAxisStop:
                TryTrig([&] { X::Set_Trig_Axis_Stop(kCurve, ref, offset, t.time_offset, t.target_index); });
                break;
            case CCurve_Format::kSetReg: {
                const int reg = TruncInt(Extra(t, 0, iTrig), u"target_var_ex[0]", iTrig);
                TryTrig([&] { X::Set_Trig_SetReg(kCurve, ref, offset, t.time_offset, t.target_index, reg, t.target_var); });
                break;
            }
            default:
                break;  // a kind outside the table sets nothing
        }
    }
}

}  // namespace

int CCurve_Format::Exec_File(const WCHAR* in_path, const WCHAR* out_path) {
    if (out_path == nullptr || out_path[0] == 0) return 0;
    try {
        CCurve_Format f;
        if (in_path == nullptr || in_path[0] == 0) {
            f.GenProto();
        } else if (LoadStructFromJsonFile(f, in_path) != 1) {
            Refuse(u"the input file cannot be read");
        }
        f.msg.Empty();
        CMyStringW why;
        if (f.Connect_SmoothCurve(&why) != 1) Refuse(why);

        X::Curve_Set_Version(1);
        X::Curve_Clear_Exec(kCurve, 1);
        for (int i = 0; i < f.curve_list.GetSize(); ++i) {
            CCurve_SmoothCurve& entry = f.curve_list[i];
            if (entry.nWaitItem == kSegment) {
                AppendSegment(f, entry, i);
            } else {
                AppendWait(entry, i);
            }
        }
        const int total = X::Get_Curve_Point_Count(kCurve);
        for (int i = 0; i < f.curve_list.GetSize(); ++i)
            for (int j = 0; j < f.curve_list[i].smooth_curve.GetSize(); ++j) {
                CCurve_Point& p = f.curve_list[i].smooth_curve[j];
                p.length_pos = X::Curve_Get_LengthPos(kCurve, p.point_index);
            }
        for (int k = 0; k < f.trig_list.GetSize(); ++k) AddTrigger(f.trig_list[k], k, total);
        if (f.nExport == 1 && X::Exec_Curve(kCurve, f.thread_curve, f.thread_trig, 1) != 1)
            Refuse(u"the curve could not be run");
        f.msg = u"执行完成";
        if (SaveStruct2JsonFile(f, out_path) != 1) Refuse(u"the output file cannot be written");
        return 1;
    } catch (const CCurveFormat_Refusal& refusal) {
        CurveFormat_TraceRefusal(kEntry, refusal.m_strWhy);
    } catch (const CMy_Assert_Exception&) {
        CMyStringW why(u"a curve function refused the file: ");
        why.Append(LastAssertReport().GetString());
        CurveFormat_TraceRefusal(kEntry, why);
    }
    return 0;
}
