// The profile-wide checks of a machine profile: module layouts, axis
// numbering, duplicate names and the wiring comparison.
#include "axisplus/machine/mechine_easytrim.h"
#include "basekit/containers/mysort.h"

namespace {

struct tModelLayout {
    const char16_t* name;
    int v[12];  // axes, first axis channel, out channel, EN, ClrAlm, in channel, Alarm, InPos, Ready, Index, encoders, first encoder channel
};

constexpr tModelLayout kModels[] = {
    {u"QX-101", {4, 0, 4, 8, 12, 4, 16, 20, 24, 28, 0, 0}},
    {u"QX-102", {6, 0, 6, 12, 18, 6, 24, 30, 36, 42, 0, 0}},
    {u"QX-103", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
    {u"QX-104", {}},
    {u"QX-105", {}},
    {u"QX-106", {}},
    {u"QX-107", {}},
    {u"QX-108", {}},
};

// The next number >= k that the list does not hold; it is added to the list.
int TakeFree(CMyArray<int>& taken, int k) {
    while (taken.Find(k) >= 0) ++k;
    taken.Add(k);
    return k;
}

// Shows the first duplicate of names (stable sort with index order, so the
// pair is reported with ascending list indices). 1 when one was shown.
int ReportDuplicate(const CMyArray<CMyStringW>& names, const char16_t* what) {
    CMyArray<CMyStringW> sorted = names;
    CMyArray<int> index;
    sorted.SortIndex(index);
    for (int i = 1; i < sorted.GetSize(); ++i) {
        if (sorted[i] != sorted[i - 1]) continue;
        CMyStringW text(what);
        text << index[i - 1] << u" 和 " << index[i] << u" 使用了相同的名字 " << sorted[i]
             << u"\n会导致不正确的名称查找结果 .";
        text.Message_Box(0);
        return 1;
    }
    return 0;
}

template <typename T>
CMyArray<CMyStringW> NamesOf(const CMyArray<T>& list) {
    CMyArray<CMyStringW> names;
    for (int i = 0; i < list.GetSize(); ++i) names.Add(list[i].strName);
    return names;
}

}  // namespace

int CMechine_EasyTrim::CParam::Set_Model(tModel& m) {
    for (const tModelLayout& layout : kModels) {
        if (m.strName != reinterpret_cast<const WCHAR*>(layout.name)) continue;
        int* fields[12] = {&m.nAxisCount,  &m.nAxisChannel, &m.nOutChannel, &m.nEN_Base,
                           &m.nClrAlm_Base, &m.nInChannel,  &m.nAlarm_Base, &m.nInPos_Base,
                           &m.nReady_Base, &m.nIndex_Base,  &m.nEncoderCount, &m.nEncoderChannel};
        for (int i = 0; i < 12; ++i) *fields[i] = layout.v[i];
        return 1;
    }
    return 0;
}

int CMechine_EasyTrim::CParam::Assign_Axis_Number() {
    CMyArray<int> taken;
    for (int i = 0; i < gcAxis.GetSize(); ++i)
        if (gcAxis[i].nBind_VirAxis >= 0) taken.Add(gcAxis[i].nBind_VirAxis);
    CMyArray<int> unique = taken;
    unique.SortAndUnique();
    if (unique.GetSize() != taken.GetSize()) {
        CMyStringW(u"存在多个轴使用相同虚拟轴号").Message_Box(0);
        return 0;
    }
    // Only now, with the check passed, do the numbers change.
    for (int i = 0; i < gcAxis.GetSize(); ++i)
        if (gcAxis[i].nBind_VirAxis >= 0) gcAxis[i].nMaster_Axis = gcAxis[i].nBind_VirAxis;
    int k = 0;
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        tAxis_Prop& a = gcAxis[i];
        k = TakeFree(taken, k);
        a.nAxis_ID = k;
        if (a.nMaster_Axis == -1) a.nMaster_Axis = k;
    }
    // A master kept from an earlier load (neither bound nor the axis's own
    // number) is given up when an axis or a bound axis now has its number;
    // the masters kept are taken, so no master of its own below lands on one.
    // Else two axes would follow one master after a reload that added axes.
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        tAxis_Prop& a = gcAxis[i];
        if (a.nBind_VirAxis >= 0 || a.nMaster_Axis == a.nAxis_ID) continue;
        if (taken.Find(a.nMaster_Axis) >= 0)
            a.nMaster_Axis = a.nAxis_ID;
        else
            taken.Add(a.nMaster_Axis);
    }
    int m = 0;
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        tAxis_Prop& a = gcAxis[i];
        if (a.nBind_VirAxis >= 0) {
            a.nMaster_Axis = a.nBind_VirAxis;
        } else if (a.nMaster_Axis == a.nAxis_ID &&
                   (a.gcNegLimit_Input.GetSize() > 0 || a.gcPosLimit_Input.GetSize() > 0 || a.fDelayMs > 0)) {
            // Limit inputs and delays live on a virtual master of the axis's own.
            m = TakeFree(taken, m);
            a.nMaster_Axis = m;
        }
    }
    return 1;
}

int CMechine_EasyTrim::CParam::Check_Name() {
    if (ReportDuplicate(NamesOf(gcAxis), u"检查到轴编号 ")) return 1;
    if (ReportDuplicate(NamesOf(gcIoIn), u"检查到输入点编号 ")) return 1;
    ReportDuplicate(NamesOf(gcIoOut), u"检查到输出点编号 ");
    return 1;
}

int CMechine_EasyTrim::CParam::Wiring_Differs(const CParam& other) const {
    if (strController != other.strController) return 1;
    if (gcAxis.GetSize() != other.gcAxis.GetSize()) return 1;
    for (int i = 0; i < gcAxis.GetSize(); ++i) {
        const tAxis_Prop& a = gcAxis[i];
        const tAxis_Prop& b = other.gcAxis[i];
        if (a.nCANID != b.nCANID || a.nChannel != b.nChannel || a.nMaster_Axis != b.nMaster_Axis ||
            a.nAxis_ID != b.nAxis_ID)
            return 1;
    }
    return 0;
}
