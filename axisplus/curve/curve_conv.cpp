// The conversion records: units, order, mechanical offset, kinematics, the
// user layer and the saved forms.
#include "axisplus/curve/curve_conv.h"

#include <optional>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/math/nearlyequal.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

using tConv = C_CoordConv_Extend::tConv;

// ---- conversion-chain rows ----

void CCurveEdit_ConvRow::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    Append(db, u"类型", nType);
    Append(db, u"绑定轴", nBindAxis);
    Append(db, u"向量[0]", cVector.m_Val[0]);
    Append(db, u"向量[1]", cVector.m_Val[1]);
    Append(db, u"向量[2]", cVector.m_Val[2]);
    Append(db, u"点[0]", cPoint.m_Val[0]);
    Append(db, u"点[1]", cPoint.m_Val[1]);
    Append(db, u"点[2]", cPoint.m_Val[2]);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

CMyArray<CCurveEdit_ConvRow> CCurveEdit_ConvRow::FromList(const CMyArray<tConv>& list) {
    CMyArray<CCurveEdit_ConvRow> rows;
    rows.SetArraySize(list.GetSize());
    // The cast assigns only the tConv part of the row; its table base stays as constructed. ToList
    // takes the same part back out.
    for (int i = 0; i < list.GetSize(); ++i) static_cast<tConv&>(rows[i]) = list[i];
    return rows;
}

CMyArray<tConv> CCurveEdit_ConvRow::ToList(const CMyArray<CCurveEdit_ConvRow>& rows) {
    CMyArray<tConv> list;
    list.SetArraySize(rows.GetSize());
    for (int i = 0; i < rows.GetSize(); ++i) list[i] = static_cast<const tConv&>(rows[i]);
    return list;
}

// ---- units and order ----

CMyArray<double> CCurveEdit_Conv::UserAxisPos2Unit(CMyArray<double> p, int flag) const {
    // Scales first and reorders second, because ratio and offset are indexed by user axis. With
    // ratio {2, 4}, offset {10, 0} and order {1, 0}, the position {14, 12} scales to {2, 3} and is
    // returned as {3, 2}.
    const int n = p.GetSize();
    // Returns before the length checks, so position limits that were never set pass through as an
    // empty list.
    if (n == 0) return p;
    MY_ASSERT(gfPhy_Ratio.GetSize() == n);
    MY_ASSERT(gfPhy_Offset.GetSize() == n);
    for (int i = 0; i < n; ++i) {
        // With any flag other than 1 the offset stays out, which suits differences between
        // positions, where it cancels.
        if (flag == 1) p[i] -= gfPhy_Offset[i];
        p[i] /= gfPhy_Ratio[i];
    }
    if (giPhy_Order.GetSize() == 0) return p;
    MY_ASSERT(giPhy_Order.GetSize() == n);
    CMyArray<double> unit;
    unit.SetArraySize(n);
    for (int k = 0; k < n; ++k) unit[k] = p[giPhy_Order[k]];
    return unit;
}

// Undoes UserAxisPos2Unit in the opposite sequence: order first, then ratio and offset. With the
// same numbers, {3, 2} goes back to {2, 3} and then to {14, 12}. It needs the inverse order, so
// InitOrder has to run after a change of giPhy_Order.
CMyArray<double> CCurveEdit_Conv::UnitAxisPos2User(CMyArray<double> p, int flag) const {
    const int n = p.GetSize();
    if (giPhy_OrderInv.GetSize() != 0) {
        MY_ASSERT(giPhy_OrderInv.GetSize() == n);
        // A separate array is needed, since writing into p would overwrite values that later
        // entries still have to read.
        CMyArray<double> user;
        user.SetArraySize(n);
        for (int k = 0; k < n; ++k) user[k] = p[giPhy_OrderInv[k]];
        p = user;
    }
    MY_ASSERT(gfPhy_Ratio.GetSize() == n);
    MY_ASSERT(gfPhy_Offset.GetSize() == n);
    for (int i = 0; i < n; ++i) {
        p[i] *= gfPhy_Ratio[i];
        if (flag == 1) p[i] += gfPhy_Offset[i];
    }
    return p;
}

void CCurveEdit_Conv::InitOrder() {
    // Once filled, the order is no longer empty, so a later change in the number of physical axes
    // has to reset or replace it, or the length check below fails.
    if (giPhy_Order.GetSize() == 0) {
        for (int i = 0; i < giPhysical_Axis.GetSize(); ++i) giPhy_Order.Add(i);
    }
    MY_ASSERT(giPhy_Order.GetSize() == giPhysical_Axis.GetSize());
    // Sorting a permutation of 0..n-1 gives, for each value, the place where it stood, which is
    // its inverse. Order {2, 0, 1} gives {1, 2, 0}: user axis 0 is unit axis 1.
    CMyArray<int> sorted = giPhy_Order;
    sorted.SortIndex(giPhy_OrderInv);
}

// ---- mechanical offset ----

namespace {

// Walks the mechanical offset over the rotary axes of axes, then the point
// targets of targets: each triple is checked, recorded and (bApply) added to
// the entry's point. The count must match exactly.
void WalkOffsets(const CMyArray<double>& offsets, CMyArray<tConv>& axes, CMyArray<tConv>& targets,
                 CMyArray<CMyVector<3>>& axisOut, CMyArray<CMyVector<3>>& targetOut, bool bApply) {
    // Cleared before the early return, so without a mechanical offset both lists end up empty and
    // no triple of an earlier walk remains.
    axisOut.SetArraySize(0);
    targetOut.SetArraySize(0);
    if (offsets.GetSize() == 0) return;
    int k = 0;
    // Each call uses up the next three values and moves the shared position k, so the order of the
    // calls decides which entry gets which triple.
    auto take = [&](tConv& entry, CMyArray<CMyVector<3>>& out) {
        CMyVector<3> v;
        for (int c = 0; c < 3; ++c) {
            v.m_Val[c] = offsets[k + c];
            MY_ASSERT(CurveEdit_IsValidValue(v.m_Val[c]));
        }
        out.Add(v);
        if (bApply)
            for (int c = 0; c < 3; ++c) entry.cPoint.m_Val[c] += v.m_Val[c];
        k += 3;
    };
    // Other entry types are skipped and use no values. A chain with two rotary axes and one point
    // target takes nine values: 0-2 and 3-5 for the axes, 6-8 for the target.
    for (int i = 0; i < axes.GetSize(); ++i)
        if (axes[i].nType == C_CoordConv_Extend::kRotateAxis) take(axes[i], axisOut);
    for (int i = 0; i < targets.GetSize(); ++i)
        if (targets[i].nType == C_CoordConv_Extend::kTargetPoint) take(targets[i], targetOut);
    MY_ASSERT(offsets.GetSize() == k);
}

// The number of mechanical-offset values a chain takes: three for each rotary
// axis, three for each point target.
int OffsetValueCount(const CMyArray<tConv>& axes, const CMyArray<tConv>& targets) {
    // Must count the same entry types as WalkOffsets, as its result decides whether
    // To_CoordConv_2User may rebuild a chain for comparison.
    int n = 0;
    for (int i = 0; i < axes.GetSize(); ++i)
        if (axes[i].nType == C_CoordConv_Extend::kRotateAxis) n += 3;
    for (int i = 0; i < targets.GetSize(); ++i)
        if (targets[i].nType == C_CoordConv_Extend::kTargetPoint) n += 3;
    return n;
}

}  // namespace

// The values are added on top of what the points hold, so a second call without a reset would add
// them twice. Rebuild_Working_Chain does that reset.
void CCurveEdit_Conv::Add_Conv_Offset() {
    WalkOffsets(gfMechine_Offset, cConv.m_gcConv, cConv.m_gcOrgTarget, gcConv_Offset, gcTarget_Offset, true);
}

void CCurveEdit_Conv::Rebuild_Working_Chain() {
    // Both lists are overwritten, so a target correction made in the working chain is lost here.
    // The chain's other settings, such as its initial position and scale list, are not touched.
    cConv.m_gcConv = cConv_Org.m_gcConv;
    cConv.m_gcOrgTarget = cConv_Org.m_gcOrgTarget;
    Add_Conv_Offset();
}

// ---- user layer ----

void CCurveEdit_Conv::To_CoordConv_2User(C_CoordConv_2User& out) const {
    CMyArray<CMyVector<3>> vectors;
    // Only whole triples are taken: seven values give two vectors.
    for (int k = 0; k + 3 <= gfMechine_Offset.GetSize(); k += 3) {
        CMyVector<3> v;
        for (int c = 0; c < 3; ++c) v.m_Val[c] = gfMechine_Offset[k + c];
        vectors.Add(v);
    }
    // A target correction writes the working chain only; the user layer then
    // takes the working chain (which already holds every offset), so that
    // both sides convert alike. A correction can only be told from the given
    // chain plus its offsets where the offsets fit the chain; with any other
    // count (values left over at the end are not used) the user layer is
    // built from the given chain and the vectors, as it always was.
    bool corrected = false;
    if (gfMechine_Offset.GetSize() == OffsetValueCount(cConv_Org.m_gcConv, cConv_Org.m_gcOrgTarget)) {
        // Works on a copy, because this method is const and the rebuild writes the chain. The copy
        // shows how the working chain would look with no correction, so a difference in either
        // list means that it was corrected.
        CCurveEdit_Conv expected(*this);
        expected.Rebuild_Working_Chain();
        corrected = !(expected.cConv.m_gcOrgTarget == cConv.m_gcOrgTarget) ||
                    !(expected.cConv.m_gcConv == cConv.m_gcConv);
    }
    if (corrected) {
        // The working chain already contains the offsets; handing over the vectors too would apply
        // them a second time.
        CMyArray<CMyVector<3>> none;
        out.Add(cConv, none);
    } else {
        out.Add(cConv_Org, vectors);
    }
    out.Set_AxisScale(gfPhy_Ratio);
    out.Set_AxisOffset(gfPhy_Offset);
    out.Set_AxisReOrder(giPhy_Order);
    // The point targets come after the rotary axes in the offset list, so the last triple is the
    // one for a point target when the chain has one. It is left out for a corrected chain, whose
    // points already include it.
    if (!corrected && vectors.GetSize() >= 1) out.Set_TargetPointOffset(vectors.GetEndData(), 0);
}

namespace {

// Compares with a tolerance, because the two sides reach the same pose by different calculations
// and may differ by rounding.
bool SameValue(double a, double b) { return IsNearlyEqual(a, b) != 0; }

void CheckSameCoord(const CMyArray<CMyVector<3>>& va, const CMyPoint<3>& pa, const CMyArray<CMyVector<3>>& vb,
                    const CMyPoint<3>& pb) {
    MY_ASSERT(va.GetSize() == vb.GetSize());
    for (int i = 0; i < va.GetSize(); ++i)
        for (int c = 0; c < 3; ++c) MY_ASSERT(SameValue(va[i].m_Val[c], vb[i].m_Val[c]));
    for (int c = 0; c < 3; ++c) MY_ASSERT(SameValue(pa.m_Val[c], pb.m_Val[c]));
}

// Gives n + 1 poses: all axes at zero, then each axis alone at 90. For n = 2 these are {0, 0},
// {90, 0} and {0, 90}.
CMyArray<CMyArray<double>> CheckPoses(int n) {
    CMyArray<CMyArray<double>> poses;
    CMyArray<double> zero;
    for (int j = 0; j < n; ++j) zero.Add(0.0);
    poses.Add(zero);
    for (int j = 0; j < n; ++j) {
        CMyArray<double> p = zero;
        p[j] = 90.0;
        poses.Add(p);
    }
    return poses;
}

}  // namespace

// A difference is raised by the assertions in CheckSameCoord, so the return value is 1 whenever
// the call returns. Agreement is tested at the sample poses only.
int CCurveEdit_Conv::CheckEqualize(C_CoordConv_2User& u) {
    const CMyArray<CMyArray<double>> poses = CheckPoses(u.Get_Axis_Count());
    for (int i = 0; i < poses.GetSize(); ++i) {
        const C_CoordConv_2::tTarget t = u.Convert_Axis2Coord(poses[i], nullptr, 1);
        CMyArray<CMyVector<3>> vectors;
        CMyPoint<3> point;
        Axis2Coord(poses[i], vectors, point);
        // The last point is compared because Axis2Coord also keeps the last one when a chain has
        // several point targets.
        MY_ASSERT(t.Point.GetSize() >= 1);
        CheckSameCoord(t.Vector, t.Point.GetEndData(), vectors, point);
    }
    return 1;
}

// The poses are sized by the other record's chain, and Axis2Coord checks that size against the
// ratios and offsets on each side, so records with different axis counts fail there.
int CCurveEdit_Conv::CheckEqualize(CCurveEdit_Conv& other) {
    const CMyArray<CMyArray<double>> poses = CheckPoses(other.cConv.m_gcConv.GetSize());
    for (int i = 0; i < poses.GetSize(); ++i) {
        CMyArray<CMyVector<3>> va, vb;
        CMyPoint<3> pa, pb;
        other.Axis2Coord(poses[i], va, pa);
        Axis2Coord(poses[i], vb, pb);
        CheckSameCoord(va, pa, vb, pb);
    }
    return 1;
}

// The ids are only tested for membership; their order and number do not shape the result. With
// virtual axes {0, 1, 2} and physical axes {5, 6, 7}, the ids {2} return {5, 6, 7}, while {3}
// shows the box and returns an empty list. An empty id list also returns all the physical axes.
CMyArray<int> CCurveEdit_Conv::AxisIDMap(CMyArray<int> ids) const {
    for (int i = 0; i < ids.GetSize(); ++i) {
        int k = 0;
        while (k < giVirtual_Axis.GetSize() && giVirtual_Axis[k] != ids[i]) ++k;
        if (k == giVirtual_Axis.GetSize()) {
            CurveEdit_ShowMessageBox(CMyStringW(u"CCurve_Edit::C_Conv::AxisIDMap 输入轴 ID 欠缺 ."));
            return CMyArray<int>();
        }
    }
    return giPhysical_Axis;
}

// ---- kinematics ----

int CCurveEdit_Conv::Axis2Coord(CMyArray<double> p, CMyArray<CMyVector<3>>& vectors, CMyPoint<3>& point) {
    MY_ASSERT(p.GetSize() == gfPhy_Ratio.GetSize());
    MY_ASSERT(p.GetSize() == gfPhy_Offset.GetSize());
    const CMyArray<double> unit = UserAxisPos2Unit(p, 1);
    // The limits go through the same conversion as the position, so that both are in unit values
    // and in the chain's axis order. They are set anew on each call because the limit fields are
    // public and may have changed.
    cConv.Set_MinMax_Pos(UserAxisPos2Unit(gfPhy_LimitMin, 1), UserAxisPos2Unit(gfPhy_LimitMax, 1));
    const CMyArray<tConv> entries = cConv.Conv_RotateUnitRound(unit);
    vectors.SetArraySize(0);
    for (int i = 0; i < entries.GetSize(); ++i) {
        if (entries[i].nType == C_CoordConv_Extend::kTargetVector) {
            vectors.Add(entries[i].cVector);
        } else {
            MY_ASSERT(entries[i].nType == C_CoordConv_Extend::kTargetPoint);
            // Each point target overwrites the one before it. If the chain has none, the caller's
            // point keeps its value.
            point = entries[i].cPoint;
        }
    }
    return 1;
}

int CCurveEdit_Conv::Coord2Axis(CMyArray<double> p, CMyArray<CMyVector<3>> vectors, CMyPoint<3> point,
                                CMyArray<double>& result) {
    MY_ASSERT(p.GetSize() == gfPhy_Ratio.GetSize());
    MY_ASSERT(p.GetSize() == gfPhy_Offset.GetSize());
    const CMyArray<double> start = UserAxisPos2Unit(p, 1);
    // The targets are built in a fixed sequence, the point first and then the vectors in the
    // caller's order.
    CMyArray<tConv> targets;
    tConv t;
    t.nType = C_CoordConv_Extend::kTargetPoint;
    t.cPoint = point;
    targets.Add(t);
    for (int i = 0; i < vectors.GetSize(); ++i) {
        tConv v;
        v.nType = C_CoordConv_Extend::kTargetVector;
        v.cVector = vectors[i];
        targets.Add(v);
    }
    cConv.Set_MinMax_Pos(UserAxisPos2Unit(gfPhy_LimitMin, 1), UserAxisPos2Unit(gfPhy_LimitMax, 1));
    CPooledController controller;
    const WCHAR* error = cConv.Inv3_RotateUnitRound(controller.Get(), targets, start, result);
    // The solver reports failure through a text, which is dropped here. The result is emptied so
    // that a partly solved position cannot be used by mistake.
    if (error != nullptr) {
        result.SetArraySize(0);
        return 0;
    }
    // The solver works in unit values; only a solved result is converted back to user positions.
    result = UnitAxisPos2User(result, 1);
    return 1;
}

// ---- saved forms ----

namespace {

// Counts entries, not values, so callers multiply by three before comparing with the length of the
// offset list.
int CountOffsetEntries(const CMyArray<tConv>& axes, const CMyArray<tConv>& targets) {
    int n = 0;
    for (int i = 0; i < axes.GetSize(); ++i) n += axes[i].nType == C_CoordConv_Extend::kRotateAxis ? 1 : 0;
    for (int i = 0; i < targets.GetSize(); ++i) n += targets[i].nType == C_CoordConv_Extend::kTargetPoint ? 1 : 0;
    return n;
}

}  // namespace

bool CCurveEdit_Conv::AcceptRead(const CMyArray<CCurveEdit_ConvRow>& axes,
                                 const CMyArray<CCurveEdit_ConvRow>& targets, const char16_t* form) {
    auto refuse = [&](const char16_t* why) {
        CMyStringW text(form);
        text << u": " << why;
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.GetBuffer());
        m_nLoadRefused = 1;
        return false;
    };
    // An empty order is accepted because InitOrder fills it in. A wrong length is caught here, as
    // it would otherwise stop the load at InitOrder's assertion.
    if (giPhy_Order.GetSize() != 0 && giPhy_Order.GetSize() != giPhysical_Axis.GetSize())
        return refuse(u"物理轴排序 does not match 物理轴");
    // Without axis rows there is no new chain to set up, so the scale and offset lists have
    // nothing to be matched with.
    if (axes.GetSize() == 0) return true;
    const CMyArray<tConv> a = CCurveEdit_ConvRow::ToList(axes);
    const CMyArray<tConv> t = CCurveEdit_ConvRow::ToList(targets);
    const int scale = cConv_Org.m_gfScaleK.GetSize();
    if (scale != 0 && scale != a.GetSize()) return refuse(u"变换比例 does not match 变换序列");
    if (gfMechine_Offset.GetSize() != 0) {
        // One rotary axis and one point target need 2 * 3 = 6 values. This test and the value test
        // below mirror the assertions in WalkOffsets, so that bad input is refused with a trace
        // before the walk runs.
        if (gfMechine_Offset.GetSize() != 3 * CountOffsetEntries(a, t))
            return refuse(u"机械偏移 does not match the rotary axes and point targets");
        for (int i = 0; i < gfMechine_Offset.GetSize(); ++i)
            if (!CurveEdit_IsValidValue(gfMechine_Offset[i])) return refuse(u"机械偏移 holds an invalid value");
    }
    return true;
}

void CCurveEdit_Conv::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    // The same list of fields serves both directions, so a field added here is both saved and
    // loaded.
    const bool load = db.m_nMode == 1;
    CMyArray<CCurveEdit_ConvRow> axes, targets;
    if (!load) {
        // The given chain is saved, without offsets. Saving the working chain's lists under these
        // names would make the next load add the mechanical offset again.
        axes = CCurveEdit_ConvRow::FromList(cConv_Org.m_gcConv);
        targets = CCurveEdit_ConvRow::FromList(cConv_Org.m_gcOrgTarget);
    }
    Append(db, u"构型", nConfig);
    Append(db, u"虚拟轴", giVirtual_Axis);
    Append(db, u"物理轴", giPhysical_Axis);
    Append(db, u"物理轴排序", giPhy_Order);
    Append(db, u"物理轴比例", gfPhy_Ratio);
    Append(db, u"物理轴偏移", gfPhy_Offset);
    Append(db, u"物理轴初值", cConv.m_gfInit_Pos);
    Append(db, u"物理轴负限", gfPhy_LimitMin);
    Append(db, u"物理轴正限", gfPhy_LimitMax);
    Append(db, u"修正目标位置", gcModify_Target);
    Append(db, u"机械偏移", gfMechine_Offset);
    Append(db, u"变换序列", axes);
    Append(db, u"变换比例", cConv_Org.m_gfScaleK);
    Append(db, u"轴标定负限", cConv_Org.m_gfAxis_CalibMin);
    Append(db, u"轴标定正限", cConv_Org.m_gfAxis_CalibMax);
    Append(db, u"变换目标", targets);
    if (load) {
        if (axes.GetSize() == 0) {
            // Older tables name the axis and target lists "变换1" and "变换2".
            Append(db, u"变换1", axes);
            Append(db, u"变换2", targets);
        }
        // The initial position is stored once, from the working chain, and has to be copied to the
        // given chain after a read.
        cConv_Org.m_gfInit_Pos = cConv.m_gfInit_Pos;
    }
    CAutoSave2Table::IteratorAutoSave2Table(db);
    // By now the simple fields have been overwritten with what was read. LoadTableBin therefore
    // loads into a copy, and a refused table never reaches the real record.
    if (load && !AcceptRead(axes, targets, u"conversion table")) return;
    InitOrder();
    if (load && axes.GetSize() != 0) {
        // The lists read are the given chain; the working chain is rebuilt
        // from them with the mechanical offset added exactly once.
        cConv_Org.m_gcConv = CCurveEdit_ConvRow::ToList(axes);
        cConv_Org.m_gcOrgTarget = CCurveEdit_ConvRow::ToList(targets);
        Rebuild_Working_Chain();
    }
}

int CCurveEdit_Conv::LoadTableBin(const CMyArray<char>& bytes, int bVerify) {
    CCurveEdit_Conv copy(*this);
    // Cleared first, so that a refusal left over from an earlier restore does not make this load
    // fail.
    copy.m_nLoadRefused = 0;
    // The base class is named explicitly, because a plain call would find this method again. Both
    // results count: the base load may succeed although the hook refused the content.
    if (copy.CAutoSave2Table::LoadTableBin(bytes, bVerify) != 1 || copy.m_nLoadRefused != 0) return 0;
    *this = copy;
    return 1;
}

int CCurveEdit_Conv::LoadTableFile(const WCHAR* path, int bVerify) {
    CMyArray<char> bytes;
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    return LoadTableBin(bytes, bVerify);
}

void CCurveEdit_Conv::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    const bool load = m.BeSerialize() == 0;
    CMyArray<CCurveEdit_ConvRow> axes, targets;
    C_CoordConv_Extend given, working;
    // A read the record cannot take fails the read and leaves the record as
    // it was before it.
    std::optional<CCurveEdit_Conv> before;
    // The snapshot is taken before the first field is read, and only when reading; refuseRead
    // relies on it and is called only on that path.
    if (load) before.emplace(*this);
    auto refuseRead = [&] {
        *this = *before;
        // Set after the record is put back, since the assignment also restores the old value of
        // this flag.
        m_nLoadRefused = 1;
        m.RefuseReadValue("CCurve_Edit::C_Conv: the conversion read does not fit its lists");
    };
    if (!load) {
        axes = CCurveEdit_ConvRow::FromList(cConv_Org.m_gcConv);
        targets = CCurveEdit_ConvRow::FromList(cConv_Org.m_gcOrgTarget);
        given = cConv_Org;
        working = cConv;
    }
    if (m.PrePack_Struct("CCurve_Edit::C_Conv::PackStruct2Serializer") == 1) {
        m.Pack_Var(u"构型", nConfig);
        m.Pack_Var(u"虚拟轴", giVirtual_Axis);
        m.Pack_Var(u"物理轴", giPhysical_Axis);
        m.Pack_Var(u"物理轴排序", giPhy_Order);
        m.Pack_Var(u"物理轴比例", gfPhy_Ratio);
        m.Pack_Var(u"物理轴偏移", gfPhy_Offset);
        m.Pack_Var(u"物理轴初值", cConv.m_gfInit_Pos);
        m.Pack_Var(u"物理轴负限", gfPhy_LimitMin);
        m.Pack_Var(u"物理轴正限", gfPhy_LimitMax);
        m.Pack_Var(u"修正目标位置", gcModify_Target);
        m.Pack_Var(u"机械偏移", gfMechine_Offset);
        m.Pack_Var(u"变换序列", axes, u"变换序列");
        m.Pack_Var(u"变换比例", cConv.m_gfScaleK, u"变换比例");
        m.Pack_Var(u"轴标定负限", cConv_Org.m_gfAxis_CalibMin, u"轴标定负限");
        m.Pack_Var(u"轴标定正限", cConv_Org.m_gfAxis_CalibMax, u"轴标定正限");
        m.Pack_Var(u"变换目标", targets, u"变换目标");
        // The names "变换1" and "变换2" have two forms. When no "变换序列" rows were read they are tried
        // as plain row lists; otherwise they hold the complete given and working chains.
        if (load && axes.GetSize() == 0) {
            m.Pack_Var(u"变换1", axes, u"变换1");
            m.Pack_Var(u"变换2", targets, u"变换2");
        } else {
            m.Pack_Var(u"变换1", given, u"变换1");
            m.Pack_Var(u"变换2", working, u"变换2");
        }
        if (load) cConv_Org.m_gfInit_Pos = cConv.m_gfInit_Pos;
        m.PackBaseStruct<CStructSerialize_Base>(*this);
        m.PostPack_Struct(nullptr);
    }
    if (load) {
        // An axis count of zero means that no complete given chain was read, so the present one
        // stays. The initial position has its own field, so it is kept across the assignment.
        if (given.GetAxisCount() != 0) {
            const CMyArray<double> init = cConv_Org.m_gfInit_Pos;
            cConv_Org = given;
            cConv_Org.m_gfInit_Pos = init;
        }
        if (!AcceptRead(axes, targets, u"conversion structure")) return refuseRead();
    }
    InitOrder();
    // Saving ends here, and so does a read without axis rows, which leaves the chain lists as they
    // are.
    if (!load || axes.GetSize() == 0) return;
    // The rows take precedence over the lists inside a complete given chain that was read along
    // with them.
    cConv_Org.m_gcConv = CCurveEdit_ConvRow::ToList(axes);
    cConv_Org.m_gcOrgTarget = CCurveEdit_ConvRow::ToList(targets);
    if (working.GetAxisCount() != 0) {
        // A saved working chain already holds the mechanical offset and any
        // target correction: keep it, and only list the offset triples.
        const CMyArray<double> init = cConv.m_gfInit_Pos;
        const CMyArray<double> scale = cConv.m_gfScaleK;
        cConv = working;
        cConv.m_gfInit_Pos = init;
        cConv.m_gfScaleK = scale;
        // AcceptRead compared the offsets with the rows of the given chain; the saved working
        // chain is a separate read and needs its own test before it is walked.
        if (gfMechine_Offset.GetSize() != 3 * CountOffsetEntries(cConv.m_gcConv, cConv.m_gcOrgTarget)) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, u"conversion structure: 机械偏移 does not match 变换2");
            return refuseRead();
        }
        // The walk runs on copies with adding switched off. It only fills gcConv_Offset and
        // gcTarget_Offset, and the chain keeps its points.
        CMyArray<tConv> a = cConv.m_gcConv, t = cConv.m_gcOrgTarget;
        WalkOffsets(gfMechine_Offset, a, t, gcConv_Offset, gcTarget_Offset, false);
    } else {
        // With no saved working chain, it is derived from the given chain as in a table load.
        Rebuild_Working_Chain();
    }
}

// ---- rotate-axis record ----

void CCurveEdit_ConvXYC::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    // PackStruct2Serializer below uses the same field names, so a new or renamed field has to be
    // entered in both methods.
    Append(db, u"X轴", iBindAxis_X);
    Append(db, u"Y轴", iBindAxis_Y);
    Append(db, u"C轴", iBindAxis_C);
    Append(db, u"X偏移", fOffset_X);
    Append(db, u"X比例", fScale_X);
    Append(db, u"Y偏移", fOffset_Y);
    Append(db, u"Y比例", fScale_Y);
    Append(db, u"C偏移", fOffset_C);
    Append(db, u"C比例", fScale_C);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

void CCurveEdit_ConvXYC::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    // If the structure cannot be opened, no field is touched, and a read leaves the record with
    // its present values.
    if (m.PrePack_Struct("CCurve_Edit::C_Conv_XYC::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"X轴", iBindAxis_X);
    m.Pack_Var(u"Y轴", iBindAxis_Y);
    m.Pack_Var(u"C轴", iBindAxis_C);
    m.Pack_Var(u"X偏移", fOffset_X);
    m.Pack_Var(u"X比例", fScale_X);
    m.Pack_Var(u"Y偏移", fOffset_Y);
    m.Pack_Var(u"Y比例", fScale_Y);
    m.Pack_Var(u"C偏移", fOffset_C);
    m.Pack_Var(u"C比例", fScale_C);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}
