// The inverse-kinematics configuration of a curve editor through the flat
// exports: set it up from a stored chain (or from a chain the caller gives),
// read its kinds, angles and calibrated range back, and tune its axis order,
// initial positions, offsets and limits.
//
// Each export works on the curve editor of iCurve from the curve table and
// holds it for the call; caller arrays are copied into CMyArray before the
// editor runs and results are copied back, so no caller memory is kept.
// None opens the call scope (the editor does not use the extension engine).
//
// A refused change leaves the configuration as it was: the editor's record
// is kept before each change and put back when the editor answers 0 or
// raises the report (the stored set-up has by then put the store's chain
// into the record, or created an empty record; the writes by axis id have
// stored the entries before the refused one).
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/curve/inv_copyof.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/frame/forkanticatch.h"

using inv_exports::CopyOf;

namespace {

// Runs change on e; when it answers other than 1 or raises the report, e's
// configuration is put back as it was before (the report goes on).
template <class F>
int KeepConfigUnlessAccepted(CCurve_Edit& e, F change) {
    const int had = e.m_gcInv_Conv.GetSize();
    CCurve_Edit::C_Conv saved;
    if (had == 1) saved = e.m_gcInv_Conv[0];
    auto restore = [&] {
        e.m_gcInv_Conv.SetArraySize(had == 1 ? 1 : 0);
        if (had == 1) e.m_gcInv_Conv[0] = saved;
    };
    int r = 0;
    try {
        r = change();
    } catch (const CMy_Assert_Exception&) {
        restore();
        throw;
    }
    if (r != 1) restore();
    return r;
}

// A value list of n entries: the caller's, or n zeros when p is null.
CMyArray<double> CopyOrZeros(const double* p, int n) {
    if (p != nullptr) return CopyOf(p, n);
    CMyArray<double> zeros;
    for (int i = 0; i < n; ++i) zeros.Add(0.0);
    return zeros;
}

// Values given by axis id name each axis once: a repeated id would leave
// another axis without its value while the call reports success. The report
// names the two positions and the id.
void RequireDistinctIds(const char* exportName, const CMyArray<int>& ids) {
    for (int i = 0; i < ids.GetSize(); ++i)
        for (int j = i + 1; j < ids.GetSize(); ++j) {
            if (ids[i] != ids[j]) continue;
            CMyStringW text;
            text << exportName << u": pnPhyAxis [" << i << u"] 和 [" << j << u"] 的 ID == " << ids[i] << u" 重复 .";
            MY_ASSERT(false, text.GetBuffer());
        }
}

// The initial positions and the offsets by axis id: the editor of iCurve
// takes nAxisCount values, each for the physical axis of the same entry of
// pnPhyAxis.
int SetByAxisId(const char* exportName, const char* valuesName, int iCurve, int nAxisCount, const int* pnPhyAxis,
                const double* pfValues, int (CCurve_Edit::*set)(CMyArray<int>, CMyArray<double>&)) {
    auto curve = Get_Curve_Object(iCurve);
    CCheckUserVar::Check(exportName, "pnPhyAxis", pnPhyAxis, ArgRulePresent(), 1);
    CCheckUserVar::Check(exportName, valuesName, pfValues, ArgRulePresent(), 1);
    const CMyArray<int> ids = CopyOf(pnPhyAxis, nAxisCount);
    RequireDistinctIds(exportName, ids);
    CMyArray<double> values = CopyOf(pfValues, nAxisCount);
    CCurve_Edit& e = *curve;
    return KeepConfigUnlessAccepted(e, [&] { return (e.*set)(ids, values); });
}

}  // namespace

int ZR_Extend_Work::Curve_Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis,
                                        int* pnTargetCount, int* pbTargetVector) {
    const char* const kName = "ZR_Controler_Extend::Curve_Get_Inv_Param";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_Inv_Param", g_fInterfaceTimeThreshold);
    CCheckUserVar::Check(kName, "pnAxisCount", pnAxisCount, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnTargetCount", pnTargetCount, ArgRulePresent(), 1);
    auto curve = Get_Curve_Object(iCurve);
    CMyArray<int> rotate, vector;
    if (curve->Get_Stored_Inv_Param(nInvID, rotate, vector) != 1) return 0;
    *pnAxisCount = rotate.GetSize();
    if (pbRotateAxis != nullptr)
        for (int i = 0; i < rotate.GetSize(); ++i) pbRotateAxis[i] = rotate[i];
    *pnTargetCount = vector.GetSize();
    if (pbTargetVector != nullptr)
        for (int i = 0; i < vector.GetSize(); ++i) pbTargetVector[i] = vector[i];
    return 1;
}

int ZR_Extend_Work::Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis, int* pnTargetCount,
                                  int* pbTargetVector) {
    return Curve_Get_Inv_Param(iCurve, nInvID, pnAxisCount, pbRotateAxis, pnTargetCount, pbTargetVector);
}

int ZR_Extend_Work::Curve_Get_Inv_Vector_Relation(int iCurve, int nOutDataLen, double* pfVectorArc) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_Inv_Vector_Relation", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    CMyArray<double> arcs;
    if (curve->Get_Inv_Vector_Relation(arcs) != 1) return 0;
    if (arcs.GetSize() != nOutDataLen) {
        CMyStringW text(u"ZR_Controler_Extend::Curve_Get_Inv_Vector_Relation");
        text << u" 参数 nOutDataLen 应该输入 " << arcs.GetSize() << u" , 但输入了 " << nOutDataLen;
        CurveEdit_ShowMessageBox(text);
        return 0;
    }
    if (arcs.GetSize() > 0)
        CCheckUserVar::Check("ZR_Controler_Extend::Curve_Get_Inv_Vector_Relation", "pfVectorArc", pfVectorArc,
                             ArgRulePresent(), 1);
    for (int i = 0; i < arcs.GetSize(); ++i) pfVectorArc[i] = arcs[i];
    return 1;
}

int ZR_Extend_Work::Curve_Get_Inv_Axis_CalibRange(int iCurve, double* pfMinPos, double* pfMaxPos) {
    const char* const kName = "ZR_Controler_Extend::Curve_Get_Inv_Axis_CalibRange";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_Inv_Axis_CalibRange", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    CMyArray<double> lo, hi;
    if (curve->Get_Inv_Axis_CalibRange(0, 0.0, lo, hi) != 1) return 0;
    CCheckUserVar::Check(kName, "pfMinPos", pfMinPos, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMaxPos", pfMaxPos, ArgRulePresent(), 1);
    // The editor gives the range through order and ratio; positions also
    // carry the axis offset (user = unit * ratio + offset), so that the
    // range handed back as limits bounds the chain by its calibrated range.
    const CMyArray<double>& offset = curve->m_gcInv_Conv[0].gfPhy_Offset;
    MY_ASSERT(lo.GetSize() == offset.GetSize() && hi.GetSize() == offset.GetSize(), kName);
    for (int i = 0; i < lo.GetSize(); ++i) pfMinPos[i] = lo[i] + offset[i];
    for (int i = 0; i < hi.GetSize(); ++i) pfMaxPos[i] = hi[i] + offset[i];
    return 1;
}

int ZR_Extend_Work::Curve_Reset_Inv_Param(int iCurve) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Reset_Inv_Param", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Set_Inv_Param2(0, CMyArray<int>(), CMyArray<int>(), CMyArray<double>(), CMyArray<double>(),
                                 CMyArray<double>(), nullptr, 0);
}

int ZR_Extend_Work::Curve_Set_Inv_Param(int iCurve, int64_t nInvID, int nVirAxisCount, int* pnVirAxis,
                                        int nPhyAxisCount, int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset,
                                        double* pfPhyInitPos, double* pfMechineOffset) {
    int result = 0;
    auto body = [&] {
        const char* const kName = "ZR_Controler_Extend::Curve_Set_Inv_Param::operator ()";
        CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Inv_Param::operator ()", g_fInterfaceTimeThreshold);
        auto curve = Get_Curve_Object(iCurve);
        CCheckUserVar::Check(kName, "nVirAxisCount", nVirAxisCount, ArgRuleCount(), 1);
        CCheckUserVar::Check(kName, "nPhyAxisCount", nPhyAxisCount, ArgRuleCount(), 1);
        CCheckUserVar::Check(kName, "pnVirAxis", pnVirAxis, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pnPhyAxis", pnPhyAxis, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfPhyRatio", pfPhyRatio, ArgRulePresent(), 1);
        const CMyArray<int> virt = CopyOf(pnVirAxis, nVirAxisCount);
        const CMyArray<int> phys = CopyOf(pnPhyAxis, nPhyAxisCount);
        const CMyArray<double> ratio = CopyOf(pfPhyRatio, nPhyAxisCount);
        const CMyArray<double> offset = CopyOrZeros(pfPhyOffset, nPhyAxisCount);
        const CMyArray<double> init = CopyOrZeros(pfPhyInitPos, nPhyAxisCount);
        result = KeepConfigUnlessAccepted(
            *curve, [&] { return curve->Set_Inv_Param2(nInvID, virt, phys, ratio, offset, init, pfMechineOffset, 1); });
    };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Extend_Work::Set_Inv_Param_Old(int iCurve, int nType, int nVirAxisCount, int* pnVirAxis, int nPhyAxisCount,
                                      int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset,
                                      C_CoordConv_Extend* pConv, int bEnable) {
    const char* const kName = "ZR_Controler_Extend::Set_Inv_Param_Old";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Inv_Param_Old", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    CMyArray<int> virt, phys;
    CMyArray<double> ratio, offset;
    C_CoordConv_Extend chain;
    if (bEnable == 1) {
        CCheckUserVar::Check(kName, "nVirAxisCount", nVirAxisCount, ArgRuleCount(), 1);
        CCheckUserVar::Check(kName, "nPhyAxisCount", nPhyAxisCount, ArgRuleCount(), 1);
        CCheckUserVar::Check(kName, "pnVirAxis", pnVirAxis, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pnPhyAxis", pnPhyAxis, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfPhyRatio", pfPhyRatio, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pfPhyOffset", pfPhyOffset, ArgRulePresent(), 1);
        CCheckUserVar::Check(kName, "pConv", pConv, ArgRulePresent(), 1);
        virt = CopyOf(pnVirAxis, nVirAxisCount);
        phys = CopyOf(pnPhyAxis, nPhyAxisCount);
        ratio = CopyOf(pfPhyRatio, nPhyAxisCount);
        offset = CopyOf(pfPhyOffset, nPhyAxisCount);
        chain = *pConv;
    }
    return curve->Set_Inv_Param1(nType, virt, phys, ratio, offset, chain, bEnable);
}

int ZR_Extend_Work::Curve_Set_Inv_PhyAxis_ReOrder(int iCurve, int nAxisCount, int* pnAxisOrderIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_ReOrder", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    CCheckUserVar::Check("ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_ReOrder", "pnAxisOrderIndex", pnAxisOrderIndex,
                         ArgRulePresent(), 1);
    return curve->Set_Inv_PhyAxis_ReOrder(CopyOf(pnAxisOrderIndex, nAxisCount));
}

int ZR_Extend_Work::Curve_Set_Inv_InitPos(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfInitPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Inv_InitPos", g_fInterfaceTimeThreshold);
    return SetByAxisId("ZR_Controler_Extend::Curve_Set_Inv_InitPos", "pfInitPos", iCurve, nAxisCount, pnPhyAxis,
                       pfInitPos, &CCurve_Edit::Set_Inv_InitPos);
}

int ZR_Extend_Work::Curve_Set_Inv_PhyAxis_Offset(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfPhyAxisOffset) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_Offset", g_fInterfaceTimeThreshold);
    return SetByAxisId("ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_Offset", "pfPhyAxisOffset", iCurve, nAxisCount,
                       pnPhyAxis, pfPhyAxisOffset, &CCurve_Edit::Set_Inv_PhyAxis_Offset);
}

int ZR_Extend_Work::Curve_Set_Inv_Limit(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfMinPos,
                                        double* pfMaxPos) {
    const char* const kName = "ZR_Controler_Extend::Curve_Set_Inv_Limit";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Set_Inv_Limit", g_fInterfaceTimeThreshold);
    if (nAxisCount <= 0) return 0;
    auto curve = Get_Curve_Object(iCurve);
    CMyArray<int> rotate, vector;
    MY_ASSERT(curve->Get_Inv_Param(rotate, vector) == 1, kName);
    if (nAxisCount != rotate.GetSize()) return 0;
    CCheckUserVar::Check(kName, "pnPhyAxis", pnPhyAxis, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMinPos", pfMinPos, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMaxPos", pfMaxPos, ArgRulePresent(), 1);
    const CMyArray<int> ids = CopyOf(pnPhyAxis, nAxisCount);
    RequireDistinctIds(kName, ids);
    const CMyArray<double> lo = CopyOf(pfMinPos, nAxisCount);
    const CMyArray<double> hi = CopyOf(pfMaxPos, nAxisCount);
    return KeepConfigUnlessAccepted(*curve, [&] { return curve->Curve_Set_Inv_Limit(ids, lo, hi); });
}
