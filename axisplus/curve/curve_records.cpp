// The curve records: saved forms, the speed-parameter check and sub-sets.
#include "axisplus/curve/curve_records.h"

#include <algorithm>
#include <vector>

#include "axisplus/curve/curve_valuecheck.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

// Gives the curve's parameter, command and trigger records their two saved forms, and checks or
// narrows the per-axis parameters. A record hands over its own captioned fields first and its base
// class's part last; both forms use the same captions, so a new saved field belongs in both
// methods. Check_Valid relies on the five parallel arrays having one length, and GetSubAxis keeps
// them so by adding to all five together. CurveEdit_TestMode is shared by the whole process and
// here mutes a single message box.
std::atomic<int> CurveEdit_TestMode{0};
std::atomic<int> g_nFreeCurvePoint_Breakout_Count{150};

void CurveEdit_ShowMessageBox(const CMyStringW& text) { MessageBoxW(nullptr, text.GetBuffer(), u"", MB_OK); }

namespace {

// Shows text in a box and raises the report with it.
[[noreturn]] void BoxAndReport(const CMyStringW& text) {
    // The box comes first because the report leaves by an exception, after which nothing more
    // could be shown.
    CurveEdit_ShowMessageBox(text);
    MY_ASSERT(false, text.GetBuffer());
    throw 0;  // not reached: the report throws
}

}  // namespace

// ---- C_Param ----

void CCurveEdit_Param::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    Append(db, u"轴号", giAxis);
    Append(db, u"速度", gfAxis_Vel);
    Append(db, u"加速度", gfAxis_Acc);
    Append(db, u"加加速度", gfAxis_Jerk);
    Append(db, u"参与合成速度", gbCombVel);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

void CCurveEdit_Param::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    // An answer other than 1 skips the fields, the base part and PostPack_Struct alike, so the
    // closing call follows only an accepted opening.
    if (m.PrePack_Struct("CCurve_Edit::C_Param::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"轴号", giAxis);
    m.Pack_Var(u"速度", gfAxis_Vel);
    m.Pack_Var(u"加速度", gfAxis_Acc);
    m.Pack_Var(u"加加速度", gfAxis_Jerk);
    m.Pack_Var(u"参与合成速度", gbCombVel);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

// Tests the counts, then duplicates, then entry by entry the id, velocity, acceleration and jerk,
// and stops at the first fault. A velocity of 0 in entry 0 thus returns 0 before a bad
// acceleration there or a bad id in entry 1 is seen. A record without axes passes.
int CCurveEdit_Param::Check_Valid() const {
    const int n = giAxis.GetSize();
    MY_ASSERT(gfAxis_Vel.GetSize() == n);
    MY_ASSERT(gfAxis_Acc.GetSize() == n);
    MY_ASSERT(gfAxis_Jerk.GetSize() == n);
    MY_ASSERT(gbCombVel.GetSize() == n);
    // Sorts a copy, because the position in giAxis pairs an id with its speeds. Sorting puts equal
    // ids side by side, as unique needs: {4, 7, 4} becomes {4, 4, 7} and is reported.
    std::vector<int> ids(giAxis.GetData(), giAxis.GetData() + n);
    std::sort(ids.begin(), ids.end());
    if (std::unique(ids.begin(), ids.end()) != ids.end()) BoxAndReport(CMyStringW(u"输入了重复的轴 ID"));
    for (int i = 0; i < n; ++i) {
        CMyStringW text;
        if (giAxis[i] < 0 || giAxis[i] > 300) {
            text.Format(u"giAxis[%d] = %d值异常 .", i, giAxis[i]);
            BoxAndReport(text);
        }
        // Must come before the sign test: NaN <= 0 is false, so NaN would slip past it, and -1e21
        // would return 0 instead of raising the report.
        if (!CurveEdit_IsValidValue(gfAxis_Vel[i])) {
            text.Format(u"gfAxis_Vel[%d] 值异常 .", i);
            BoxAndReport(text);
        }
        if (gfAxis_Vel[i] <= 0) {
            text << u"gfAxis_Vel[" << i << u"]=" << gfAxis_Vel[i] << u",应该大于 0";
            // Test mode drops only the box; the caller still gets 0.
            if (CurveEdit_TestMode.load() != 1) CurveEdit_ShowMessageBox(text);
            return 0;
        }
        // Acceleration and jerk have no sign test of their own, so 0 passes.
        if (!CurveEdit_IsValidValue(gfAxis_Acc[i])) {
            text.Format(u"gfAxis_Acc[%d] 值异常 .", i);
            BoxAndReport(text);
        }
        if (!CurveEdit_IsValidValue(gfAxis_Jerk[i])) {
            text.Format(u"gfAxis_Jerk[%d] 值异常 .", i);
            BoxAndReport(text);
        }
    }
    return 1;
}

// Searches giAxis from the front for each requested id: {9, 7} out of {4, 7, 9} copies entry 2,
// then entry 1. An id requested twice is copied twice, which Check_Valid would then report.
CCurveEdit_Param CCurveEdit_Param::GetSubAxis(CMyArray<int> axes) const {
    CCurveEdit_Param out;
    for (int j = 0; j < axes.GetSize(); ++j) {
        int k = 0;
        while (k < giAxis.GetSize() && giAxis[k] != axes[j]) ++k;
        MY_ASSERT(k < giAxis.GetSize());
        out.giAxis.Add(giAxis[k]);
        out.gfAxis_Vel.Add(gfAxis_Vel[k]);
        out.gfAxis_Acc.Add(gfAxis_Acc[k]);
        out.gfAxis_Jerk.Add(gfAxis_Jerk[k]);
        out.gbCombVel.Add(gbCombVel[k]);
    }
    return out;
}

// ---- C_Cmd ----

void CCurveEdit_Cmd::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    Append(db, u"用户标记", nMark);
    Append(db, u"属性", nAttr);
    Append(db, u"指令位置", gcCmd_Pos);
    Append(db, u"指令速度", gfCmd_Vel);
    Append(db, u"轴", giAxis);
    Append(db, u"圆心", gfArc_Center);
    Append(db, u"圆弧轴", giArc_Axis);
    Append(db, u"圈数", nRound);
    Append(db, u"延迟", fDelay);
    Append(db, u"等待目标", nWaitTarget);
    Append(db, u"等待状态", nWaitState);
    Append(db, u"轴速度", cAxis_Param);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

void CCurveEdit_Cmd::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("CCurve_Edit::C_Cmd::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"用户标记", nMark);
    m.Pack_Var(u"属性", nAttr);
    m.Pack_Var(u"指令位置", gcCmd_Pos);
    m.Pack_Var(u"指令速度", gfCmd_Vel);
    m.Pack_Var(u"轴", giAxis);
    m.Pack_Var(u"圆心", gfArc_Center);
    m.Pack_Var(u"圆弧轴", giArc_Axis);
    m.Pack_Var(u"圈数", nRound);
    m.Pack_Var(u"延迟", fDelay);
    m.Pack_Var(u"等待目标", nWaitTarget);
    m.Pack_Var(u"等待状态", nWaitState);
    m.Pack_Var(u"轴速度", cAxis_Param);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

// ---- CTrig_Info ----

void CCurveEdit_TrigInfo::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    Append(db, u"参考点", nRef_Point);
    Append(db, u"位置偏移", fPos_Offset);
    Append(db, u"时间偏移", fTime_Offset);
    Append(db, u"属性", nAttr);
    Append(db, u"目标", nTarget);
    Append(db, u"定点值", nValue);
    Append(db, u"浮点值", fValue);
    // On restore the kind was just read from "属性".
    if (HasSpeed(nAttr)) Append(db, u"速度", gfSpeed);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

void CCurveEdit_TrigInfo::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("CCurve_Edit::CTrig_Info::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"参考点", nRef_Point);
    m.Pack_Var(u"位置偏移", fPos_Offset);
    m.Pack_Var(u"时间偏移", fTime_Offset);
    m.Pack_Var(u"属性", nAttr);
    m.Pack_Var(u"目标", nTarget);
    m.Pack_Var(u"定点值", nValue);
    m.Pack_Var(u"浮点值", fValue);
    // Keep this after the packing of nAttr, so that the kind tested is the one m has already
    // handled.
    if (HasSpeed(nAttr)) m.Pack_Var(u"速度", gfSpeed);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}
