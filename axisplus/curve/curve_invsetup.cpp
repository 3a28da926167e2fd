// The inverse-kinematics configuration of the curve editor: set-up from a
// given chain or a stored one, axis order, initial positions, offsets and
// the questions about the configured chain.
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

using tConv = C_CoordConv_Extend::tConv;

namespace {

constexpr int kMaxPhysicalAxisId = 300;

// Shows text in a box and raises the report with it.
[[noreturn]] void ShowAndReport(const CMyStringW& text) {
    // The box has to come first, because the report throws and nothing after it runs.
    CurveEdit_ShowMessageBox(text);
    MY_ASSERT(false, text.GetBuffer());
    throw 0;  // not reached: the report throws
}

// Refuses the first repeated id (in sorted order) with the text
// "<name> [i] 和 [j] 的 ID == id 重复 ." (i < j, indexes in the given list).
void CheckUniqueIds(const CMyArray<int>& ids, const char16_t* name) {
    // Sorting a copy puts equal ids side by side while index remembers where they came from. For
    // 7, 8, 9, 8, 10 the neighbours are the two 8s, with indexes 1 and 3.
    CMyArray<int> sorted = ids;
    CMyArray<int> index;
    sorted.SortIndex(index);
    for (int k = 0; k + 1 < sorted.GetSize(); ++k) {
        if (sorted[k] != sorted[k + 1]) continue;
        // The smaller index is picked explicitly, so the text does not depend on how the sort
        // orders equal ids.
        const int a = index[k] < index[k + 1] ? index[k] : index[k + 1];
        const int b = index[k] < index[k + 1] ? index[k + 1] : index[k];
        CMyStringW text(name);
        text << u" [" << a << u"] 和 [" << b << u"] 的 ID == " << sorted[k] << u" 重复 .";
        ShowAndReport(text);
    }
}

void CheckValue(double v, const char16_t* name, int k) {
    if (CurveEdit_IsValidValue(v)) return;
    CMyStringW text(name);
    text << u"[" << k << u"] 值异常";
    ShowAndReport(text);
}

// Reads three consecutive values starting at i. The pointer carries no length, so the caller must
// supply three values for each rotation axis and each point target of the chain.
CMyVector<3> OffsetTriple(const double* values, int i) {
    CMyVector<3> v;
    for (int c = 0; c < 3; ++c) {
        v.m_Val[c] = values[i + c];
        MY_ASSERT(CurveEdit_IsValidValue(v.m_Val[c]));
    }
    return v;
}

// Writes values[i] at the one position of ids[i] in the physical-axis list
// of rec into target (shared by the initial-position and offset writes).
void WriteByAxisId(const CCurve_Edit::C_Conv& rec, const CMyArray<int>& ids, const CMyArray<double>& values,
                   const char16_t* name, CMyArray<double>& target) {
    const int n = rec.giPhysical_Axis.GetSize();
    MY_ASSERT(ids.GetSize() == n);
    MY_ASSERT(values.GetSize() == n);
    for (int i = 0; i < n; ++i) {
        // Counting the matches instead of stopping at the first refuses both an id that is missing
        // from the record and one that is listed twice there.
        int found = 0, j = -1;
        for (int k = 0; k < n; ++k)
            if (rec.giPhysical_Axis[k] == ids[i]) {
                ++found;
                j = k;
            }
        MY_ASSERT(found == 1);
        CheckValue(values[i], name, i);
        // target can be shorter than the id list, for example the initial positions of a chain
        // that was given without them.
        MY_ASSERT(j >= 0 && j < target.GetSize());
        target[j] = values[i];
    }
}

}  // namespace

// Takes the chain as given, without the id and value checks of Set_Inv_Param2, and uses it both as
// base chain and as working chain. Any bEnable other than 1 removes the configuration and ignores
// the other arguments.
int CCurve_Edit::Set_Inv_Param1(int nType, CMyArray<int> giVirtual_Axis, CMyArray<int> giPhysical_Axis,
                                CMyArray<double> gfPhy_Ratio, CMyArray<double> gfPhy_Offset,
                                C_CoordConv_Extend& cConv, int bEnable) {
    if (bEnable != 1) {
        m_gcInv_Conv.SetArraySize(0);
        return 1;
    }
    m_gcConv_XYC.SetArraySize(0);
    const int n = giPhysical_Axis.GetSize();
    MY_ASSERT(gfPhy_Ratio.GetSize() == n);
    MY_ASSERT(gfPhy_Offset.GetSize() == n);
    // Only sets the count: a record removed earlier comes back with its
    // limits, mechanical offset and corrected target.
    m_gcInv_Conv.SetArraySize(1);
    C_Conv& rec = m_gcInv_Conv[0];
    rec.nConfig = nType;
    rec.giVirtual_Axis = giVirtual_Axis;
    rec.giPhysical_Axis = giPhysical_Axis;
    rec.gfPhy_Ratio = gfPhy_Ratio;
    rec.gfPhy_Offset = gfPhy_Offset;
    rec.cConv_Org = cConv;
    rec.cConv = cConv;
    // The order must be emptied before InitOrder, so that an order set for the previous chain does
    // not carry over.
    rec.giPhy_Order.SetArraySize(0);
    rec.InitOrder();
    return 1;
}

// Arguments are checked before the record is touched, and a bad one raises a report. An unknown id
// or a different axis count returns 0 instead. Only then is the new configuration built and
// committed.
int CCurve_Edit::Set_Inv_Param2(__int64 nId, CMyArray<int> giVirtual_Axis, CMyArray<int> giPhysical_Axis,
                                CMyArray<double> gfPhy_Ratio, CMyArray<double> gfPhy_Offset,
                                CMyArray<double> gfPhy_InitPos, double* gfMechine_Offset, int bEnable) {
    if (bEnable != 1) {
        m_gcInv_Conv.SetArraySize(0);
        return 1;
    }
    CheckUniqueIds(giVirtual_Axis, u"虚拟轴");
    CheckUniqueIds(giPhysical_Axis, u"物理轴");
    const int n = giPhysical_Axis.GetSize();
    MY_ASSERT(gfPhy_Ratio.GetSize() == n);
    MY_ASSERT(gfPhy_Offset.GetSize() == n);
    MY_ASSERT(gfPhy_InitPos.GetSize() == n);
    for (int k = 0; k < n; ++k) {
        const int id = giPhysical_Axis[k];
        if (id < 0 || id > kMaxPhysicalAxisId) {
            CMyStringW text(u"物理轴 ");
            text << k << u" ID == " << id << u" , 应该在 [ 0 , " << kMaxPhysicalAxisId << u" ]";
            ShowAndReport(text);
        }
        if (gfPhy_Ratio[k] == 0.0) {
            CMyStringW text(u"gfPhy_Ratio[");
            text << k << u"] == 0 , 不应等于 0";
            ShowAndReport(text);
        }
        CheckValue(gfPhy_Ratio[k], u"gfPhy_Ratio", k);
        CheckValue(gfPhy_Offset[k], u"gfPhy_Offset", k);
        CheckValue(gfPhy_InitPos[k], u"gfPhy_InitPos", k);
    }
    if (m_gcInv_Conv.GetSize() == 0) {
        m_gcInv_Conv.SetArraySize(1);
        // Growing the array can bring back a removed record, so it is overwritten with a fresh
        // one; old limits do not survive a removal here.
        m_gcInv_Conv[0] = C_Conv();
    }
    C_Conv& rec = m_gcInv_Conv[0];
    // The chain is read straight into the record, so after a count mismatch cConv_Org already
    // holds the stored chain while the other fields are as before.
    if (CoordConvChainStore_Find(nId, rec.cConv_Org) != 1) return 0;
    const int count = rec.cConv_Org.m_gcConv.GetSize();
    if (count != n) {
        CMyStringW text(u"输入的物理轴的数量 ");
        text << n << u" 与运动配置的数量 " << count << u" 不一致 .";
        CurveEdit_ShowMessageBox(text);
        return 0;
    }
    // The new configuration is built on a copy and committed whole, so a
    // refused mechanical offset leaves the previous one in place.
    C_Conv next = rec;
    next.nConfig = 2;
    next.gfPhy_Ratio = gfPhy_Ratio;
    next.gfPhy_Offset = gfPhy_Offset;
    // The working chain starts again from the base chain, so mechanical offsets of repeated
    // set-ups do not add up.
    next.cConv = next.cConv_Org;
    next.gfMechine_Offset.SetArraySize(0);
    next.gcConv_Offset.SetArraySize(0);
    next.gcTarget_Offset.SetArraySize(0);
    if (gfMechine_Offset != nullptr) {
        // i runs on through both calls of shift, so their order fixes the layout of
        // gfMechine_Offset: first the rotation axes, then the point targets. With two rotations
        // and one point, values 0 to 5 move the axes and 6 to 8 the point. Translation axes and
        // target vectors take no values.
        int i = 0;
        // Adds the next triple to every entry of kind in list, recording it.
        auto shift = [&](CMyArray<tConv>& list, int kind, CMyArray<CMyVector<3>>& record) {
            for (int k = 0; k < list.GetSize(); ++k) {
                if (list[k].nType != kind) continue;
                const CMyVector<3> v = OffsetTriple(gfMechine_Offset, i);
                record.Add(v);
                for (int c = 0; c < 3; ++c) list[k].cPoint.m_Val[c] += v.m_Val[c];
                i += 3;
            }
        };
        shift(next.cConv.m_gcConv, C_CoordConv_Extend::kRotateAxis, next.gcConv_Offset);
        shift(next.cConv.m_gcOrgTarget, C_CoordConv_Extend::kTargetPoint, next.gcTarget_Offset);
        // i is now the number of values consumed, so exactly those are recorded.
        for (int k = 0; k < i; ++k) next.gfMechine_Offset.Add(gfMechine_Offset[k]);
    }
    next.cConv.m_gfInit_Pos = gfPhy_InitPos;
    next.cConv_Org.m_gfInit_Pos = gfPhy_InitPos;
    next.giPhy_Order.SetArraySize(0);
    next.giVirtual_Axis = giVirtual_Axis;
    next.giPhysical_Axis = giPhysical_Axis;
    next.InitOrder();
    rec = next;
    return 1;
}

// Only the length of the order is compared with the chain; the inverse is meaningful for a
// permutation of 0 to n - 1.
int CCurve_Edit::Set_Inv_PhyAxis_ReOrder(CMyArray<int> gnAxisOrderIndex) {
    if (m_gcInv_Conv.GetSize() != 1) {
        CurveEdit_ShowMessageBox(CMyStringW(u"请先配置机械结构 Set_Inv"));
        return 0;
    }
    C_Conv& rec = m_gcInv_Conv[0];
    if (rec.cConv_Org.m_gcConv.GetSize() != gnAxisOrderIndex.GetSize()) {
        CurveEdit_ShowMessageBox(CMyStringW(u"当前机械结构轴数量与输入数量不一致"));
        return 0;
    }
    rec.giPhy_Order = gnAxisOrderIndex;
    // SortIndex sorts the array it runs on, so a copy is used and giPhy_Order keeps its order. The
    // index list of the sorted permutation is its inverse: for 2, 0, 1 it is 1, 2, 0.
    CMyArray<int> sorted = gnAxisOrderIndex;
    sorted.SortIndex(rec.giPhy_OrderInv);
    return 1;
}

// Needs a configured record. Changes the working chain only; the base chain keeps the initial
// positions from the set-up.
int CCurve_Edit::Set_Inv_InitPos(CMyArray<int> giAxis_Phy, CMyArray<double>& gfInitPos) {
    C_Conv& rec = m_gcInv_Conv[0];
    WriteByAxisId(rec, giAxis_Phy, gfInitPos, u"gfPhy_InitPos", rec.cConv.m_gfInit_Pos);
    return 1;
}

// Replaces the offsets that Coord2Axis_LockRotate subtracts before it divides by the ratio. Needs
// a configured record.
int CCurve_Edit::Set_Inv_PhyAxis_Offset(CMyArray<int> giAxis_Phy, CMyArray<double>& gfPhyAxis_Offset) {
    C_Conv& rec = m_gcInv_Conv[0];
    WriteByAxisId(rec, giAxis_Phy, gfPhyAxis_Offset, u"gfPhy_Offset", rec.gfPhy_Offset);
    return 1;
}

// Without exactly one configuration the answer is still 1, with two empty lists, so callers must
// look at the sizes. Otherwise the flags describe the base chain, one per axis and one per target.
int CCurve_Edit::Get_Inv_Param(CMyArray<int>& gbRotateAxis, CMyArray<int>& gbTargetVector) {
    gbRotateAxis.SetArraySize(0);
    gbTargetVector.SetArraySize(0);
    if (m_gcInv_Conv.GetSize() != 1) return 1;
    const C_CoordConv_Extend& base = m_gcInv_Conv[0].cConv_Org;
    gbRotateAxis.SetArraySize(base.m_gcConv.GetSize());
    for (int i = 0; i < base.m_gcConv.GetSize(); ++i) {
        const int kind = base.m_gcConv[i].nType;
        MY_ASSERT(kind == C_CoordConv_Extend::kRotateAxis || kind == C_CoordConv_Extend::kTranslationAxis);
        gbRotateAxis[i] = kind == C_CoordConv_Extend::kRotateAxis ? 1 : 0;
    }
    gbTargetVector.SetArraySize(base.m_gcOrgTarget.GetSize());
    for (int i = 0; i < base.m_gcOrgTarget.GetSize(); ++i) {
        const int kind = base.m_gcOrgTarget[i].nType;
        MY_ASSERT(kind == C_CoordConv_Extend::kTargetVector || kind == C_CoordConv_Extend::kTargetPoint);
        gbTargetVector[i] = kind == C_CoordConv_Extend::kTargetVector ? 1 : 0;
    }
    return 1;
}

int CCurve_Edit::Get_Stored_Inv_Param(__int64 nId, CMyArray<int>& gbRotateAxis, CMyArray<int>& gbTargetVector) {
    // No record is created here: without a configuration the store's chain
    // is checked for existence only and the answer is two empty lists.
    C_CoordConv_Extend chain;
    if (CoordConvChainStore_Find(nId, chain) != 1) return 0;
    // This replaces the base chain of an existing configuration, while its working chain, ratios
    // and order stay as they were.
    if (m_gcInv_Conv.GetSize() >= 1) m_gcInv_Conv[0].cConv_Org = chain;
    return Get_Inv_Param(gbRotateAxis, gbTargetVector);
}

int CCurve_Edit::Get_Inv_Vector_Relation(CMyArray<double>& gfVectorArc) {
    if (m_gcInv_Conv.GetSize() != 1) {
        CurveEdit_ShowMessageBox(CMyStringW(u"请先调用 Set_Inv_Param 配置相关参数 ."));
        return 0;
    }
    // Measured on the base chain, so mechanical offsets play no part.
    gfVectorArc = m_gcInv_Conv[0].cConv_Org.CalAllAxisArc();
    return 1;
}
