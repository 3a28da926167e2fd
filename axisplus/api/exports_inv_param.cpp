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
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curve_work.h"

int ZR_Controler_Extend::Curve_Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis,
                                             int* pnTargetCount, int* pbTargetVector) {
    return ZR_Extend_Work::Curve_Get_Inv_Param(iCurve, nInvID, pnAxisCount, pbRotateAxis, pnTargetCount,
                                               pbTargetVector);
}

int ZR_Controler_Extend::Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis,
                                       int* pnTargetCount, int* pbTargetVector) {
    return ZR_Extend_Work::Get_Inv_Param(iCurve, nInvID, pnAxisCount, pbRotateAxis, pnTargetCount, pbTargetVector);
}

int ZR_Controler_Extend::Curve_Get_Inv_Vector_Relation(int iCurve, int nOutDataLen, double* pfVectorArc) {
    return ZR_Extend_Work::Curve_Get_Inv_Vector_Relation(iCurve, nOutDataLen, pfVectorArc);
}

int ZR_Controler_Extend::Curve_Get_Inv_Axis_CalibRange(int iCurve, double* pfMinPos, double* pfMaxPos) {
    return ZR_Extend_Work::Curve_Get_Inv_Axis_CalibRange(iCurve, pfMinPos, pfMaxPos);
}

int ZR_Controler_Extend::Curve_Reset_Inv_Param(int iCurve) { return ZR_Extend_Work::Curve_Reset_Inv_Param(iCurve); }

int ZR_Controler_Extend::Curve_Set_Inv_Param(int iCurve, int64_t nInvID, int nVirAxisCount, int* pnVirAxis,
                                             int nPhyAxisCount, int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset,
                                             double* pfPhyInitPos, double* pfMechineOffset) {
    return ZR_Extend_Work::Curve_Set_Inv_Param(iCurve, nInvID, nVirAxisCount, pnVirAxis, nPhyAxisCount, pnPhyAxis,
                                               pfPhyRatio, pfPhyOffset, pfPhyInitPos, pfMechineOffset);
}

int ZR_Controler_Extend::Set_Inv_Param_Old(int iCurve, int nType, int nVirAxisCount, int* pnVirAxis, int nPhyAxisCount,
                                           int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset,
                                           C_CoordConv_Extend* pConv, int bEnable) {
    return ZR_Extend_Work::Set_Inv_Param_Old(iCurve, nType, nVirAxisCount, pnVirAxis, nPhyAxisCount, pnPhyAxis,
                                             pfPhyRatio, pfPhyOffset, pConv, bEnable);
}

int ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_ReOrder(int iCurve, int nAxisCount, int* pnAxisOrderIndex) {
    return ZR_Extend_Work::Curve_Set_Inv_PhyAxis_ReOrder(iCurve, nAxisCount, pnAxisOrderIndex);
}

int ZR_Controler_Extend::Curve_Set_Inv_InitPos(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfInitPos) {
    return ZR_Extend_Work::Curve_Set_Inv_InitPos(iCurve, nAxisCount, pnPhyAxis, pfInitPos);
}

int ZR_Controler_Extend::Curve_Set_Inv_PhyAxis_Offset(int iCurve, int nAxisCount, int* pnPhyAxis,
                                                      double* pfPhyAxisOffset) {
    return ZR_Extend_Work::Curve_Set_Inv_PhyAxis_Offset(iCurve, nAxisCount, pnPhyAxis, pfPhyAxisOffset);
}

int ZR_Controler_Extend::Curve_Set_Inv_Limit(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfMinPos,
                                             double* pfMaxPos) {
    return ZR_Extend_Work::Curve_Set_Inv_Limit(iCurve, nAxisCount, pnPhyAxis, pfMinPos, pfMaxPos);
}
