// Exports of the controller's threads and timing, limited relative moves
// and position waits, register blocks, the two-axis trim and the homing
// settings of the machine profile.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_internal.h"
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/tickcache.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/myarray.h"

namespace {

// Dereferences the global pointer without a check, so a caller opens its CLockImpUse scope first;
// that scope makes sure that an engine exists.
ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

}  // namespace

double ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick() {
    return ZR_Extend_Work::Get_Controller_Time_Sec_Per_Tick();
}

// The target: min(p + d, max(p, limit)) for d > 0, max(p + d, min(p, limit))
// for d < 0, so an axis already beyond the limit stays where it is. One
// atomic section; an increment of exactly 0 emits nothing.
void ZR_Controler_Extend::SGO_INCREASE_LIMIT(int iThread, int nAxisID, double fIncrement, double fLimit) {
    CCalInterfaceTime timing(u"SGO_INCREASE_LIMIT", g_fInterfaceTimeThreshold);
    // Three scratch registers: r0 holds the position and then the sum, r1 the bound and r2 the
    // target.
    ZR_Controller_Stack s(iThread, 3);
    if (fIncrement == 0) return;
    const int r0 = s[0], r1 = s[1], r2 = s[2];
    // Lives until the function returns, so the section also covers the final SGO_R, and position
    // and target belong to the same moment.
    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns section(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    // Selects the register mode for the scratch registers. The register variant below leaves the
    // mode alone, since its caller's register numbers are meant in the mode already set.
    port.USE_LOCAL_REG(iThread);
    // The position is read when the thread gets here, not when the call is made, so moves appended
    // earlier are taken into account.
    port.GET_OUTPUT_POS(iThread, nAxisID, r0);
    if (fIncrement > 0) {
        // The bound has to be taken before the next line overwrites the position in r0. With p =
        // 10, increment 5 and limit 12: r1 = 12, r0 = 15, r2 = 12. From p = 20, r1 = 20 and r0 =
        // 25, so r2 = 20 and the axis stays.
        ZR_Controller_Extend_Cmd::MAX_R_C(iThread, r0, r1, fLimit);
        port.ADD_R_C(iThread, r0, r0, fIncrement);
        ZR_Controller_Extend_Cmd::MIN_R_R(iThread, r0, r1, r2);
    } else {
        // Mirrored for a negative increment. With p = 10, increment -5 and limit 8: r1 = 8, r0 =
        // 5, r2 = 8. From p = 3, already below the limit, r1 = 3 and r0 = -2, so r2 = 3.
        ZR_Controller_Extend_Cmd::MIN_R_C(iThread, r0, r1, fLimit);
        port.ADD_R_C(iThread, r0, r0, fIncrement);
        ZR_Controller_Extend_Cmd::MAX_R_R(iThread, r0, r1, r2);
    }
    port.SGO_R(iThread, nAxisID, r2);
}

// The same move with increment and limit in registers of the thread, in
// the thread's register mode and without a section. A limit register of 0
// or below means no limit; an increment register holding 0 keeps the axis
// where it is.
void ZR_Controler_Extend::SGO_INCREASE_LIMIT_R(int iThread, int nAxisID, int nIncrementReg, int nLimitReg) {
    CCalInterfaceTime timing(u"SGO_INCREASE_LIMIT_R", g_fInterfaceTimeThreshold);
    ZR_Controller_Stack s(iThread, 3);
    const int r0 = s[0], r1 = s[1], r2 = s[2];
    CAxisLinkPort& port = AxisLinkPort();
    port.GET_OUTPUT_POS(iThread, nAxisID, r0);
    // The register number is known while appending, so this choice is made in C++ and only one
    // form is emitted. The sign of the increment is known only on the controller, so that choice
    // becomes an emitted IF with both branches.
    if (nLimitReg <= 0) {
        // The destination is the last argument: position plus increment goes straight to r2, where
        // the final move expects it.
        port.ADD_R_R(iThread, r0, nIncrementReg, r2);
    } else {
        // r1 first serves as the flag "increment above 0". Once IF_EQUAL has tested it, both
        // branches are free to reuse it for the bound.
        port.CMPH_R_C(iThread, nIncrementReg, r1, 0);
        ZR_Controller_Jmp j;
        j.IF_EQUAL(iThread, r1, 1);
        ZR_Controller_Extend_Cmd::MAX_R_R(iThread, r0, nLimitReg, r1);
        port.ADD_R_R(iThread, r0, nIncrementReg, r0);
        ZR_Controller_Extend_Cmd::MIN_R_R(iThread, r0, r1, r2);
        // An increment of 0 also comes here: r1 is at most p and r0 stays p, so the larger of the
        // two is p and the axis does not move.
        j.ELSE();
        ZR_Controller_Extend_Cmd::MIN_R_R(iThread, r0, nLimitReg, r1);
        port.ADD_R_R(iThread, r0, nIncrementReg, r0);
        ZR_Controller_Extend_Cmd::MAX_R_R(iThread, r0, r1, r2);
        j.END_IF();
    }
    // Stands after END_IF because each path has left its target in r2.
    port.SGO_R(iThread, nAxisID, r2);
}

void ZR_Controler_Extend::SGO_Extend(int iThread, int nAxisID, double fTargetPos) {
    CCalInterfaceTime timing(u"SGO_Extend", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"SGO_Extend");
    Engine().SGO_Extend(iThread, nAxisID, fTargetPos);
}

void ZR_Controler_Extend::TILL_AXIS_POS(int iThread, int nAxisID, double fPos, int nDirection) {
    CLockImpUse scope(u"TILL_AXIS_POS");
    Engine().TILL_AXIS_POS(iThread, nAxisID, fPos, nDirection);
}

namespace {

// count elements at p; a positive count with a null array raises the report.
CMyArray<double> TrimList(int nCount, const double* p, const char16_t* what) {
    CMyArray<double> out;
    // With a count of 0 or less the pointer is not looked at, so a null array is accepted and
    // gives an empty list.
    if (nCount <= 0) return out;
    MY_ASSERT(p != nullptr, what);
    out.SetData(p, nCount);
    return out;
}

}  // namespace

double ZR_Controler_Extend::Set_Axis_Trim(int nCount, int nInputAxis, double* pfInputPos, int nCoupledAxis,
                                          double* pfCoupledPos, int nOutputAxis, double* pfOutputPos, int bApply) {
    // One nCount is the length of all three arrays. They are checked before the call scope opens,
    // so a null array is reported before the engine is involved.
    const CMyArray<double> input = TrimList(nCount, pfInputPos, u"Set_Axis_Trim: the first positions are null");
    const CMyArray<double> coupled = TrimList(nCount, pfCoupledPos, u"Set_Axis_Trim: the second positions are null");
    const CMyArray<double> output = TrimList(nCount, pfOutputPos, u"Set_Axis_Trim: the trim values are null");
    CLockImpUse scope(u"Set_Axis_Trim");
    return Engine().Set_Axis_Trim(nInputAxis, input, nCoupledAxis, coupled, nOutputAxis, output, bApply);
}

int ZR_Controler_Extend::Set_Axis_Limit_Sensor_Clear(int nAxis) {
    return ZR_Extend_Work::Set_Axis_Limit_Sensor_Clear(nAxis);
}

int ZR_Controler_Extend::Get_Thread_Remain_Ins_Count(int iThread, int* pnCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Thread_Remain_Ins_Count", g_fInterfaceTimeThreshold);
    // The engine takes the count by reference, so the pointer has to be checked before it is
    // dereferenced below.
    MY_ASSERT(pnCount != nullptr, u"ZR_Controler_Extend::Get_Thread_Remain_Ins_Count: pnCount is null");
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Thread_Remain_Ins_Count");
    return Engine().Get_Thread_Remain_Ins_Count(iThread, *pnCount);
}

int ZR_Controler_Extend::Set_Thread_Ins_Max(int iThread, int nMax) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Thread_Ins_Max", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Thread_Ins_Max");
    return Engine().Set_Thread_Ins_Max(iThread, nMax);
}

int ZR_Controler_Extend::Get_Free_Thread(int nMode) { return ZR_Extend_Work::Get_Free_Thread(nMode); }

int ZR_Controler_Extend::Get_Cur_Axis_Map(int nAxis, int* pbMapped) {
    MY_ASSERT(pbMapped != nullptr, u"ZR_Controler_Extend::Get_Cur_Axis_Map: the map word is null");
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_Map");
    return Engine().Get_Cur_Axis_Map(nAxis, *pbMapped);
}

// The engine is reached inside a call scope, which builds it when there is
// none and keeps it from being deleted while the call runs.
int ZR_Controler_Extend::Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc, double fJerk) {
    return ZR_Extend_Work::Try_Map_Virtual_Axis_2_Buffer(iThread, nAxis, fVel, fAcc, fJerk);
}

int ZR_Controler_Extend::SetBackJmpInsSize_Ex(int iThread, int nBackJmpInsSize) {
    CLockImpUse scope(u"ZR_Controler_Extend::SetBackJmpInsSize_Ex");
    return Engine().SetBackJmpInsSize_Ex(iThread, nBackJmpInsSize);
}

int ZR_Controler_Extend::New_Reg(int iThread, int nCount) {
    CLockImpUse scope(u"New_Reg");
    return Engine().New_Reg(iThread, nCount);
}

// Takes only the first register of a block and no count, so the caller has to keep the number that
// New_Reg returned.
void ZR_Controler_Extend::Delete_Reg(int iThread, int nFirstReg) {
    CLockImpUse scope(u"Delete_Reg");
    Engine().Delete_Reg(iThread, nFirstReg);
}

// Reads the machine profile directly, with neither engine nor call scope. iIoIn is used as the
// array index as it is, so the caller must pass an input that the profile holds.
int ZR_Controler_Extend::Profile_Get_IoIn_Init(int iIoIn, int& bInvert) {
    const CMechine_EasyTrim& trim = MechineEasyTrim();
    bInvert = trim.m_cParam.gcIoIn[iIoIn].bInvert;
    return 1;
}

int ZR_Controler_Extend::Profile_Get_Axis_SeekOrigin_Init(int iAxis, int& nOriginDir, double& fVel,
                                                          double& fSensorTravelRatio) {
    const CMechine_EasyTrim& trim = MechineEasyTrim();
    // The seek-origin table is searched by the axis name, since its lines need not follow the axis
    // numbers; line, not iAxis, indexes it below.
    const int line = trim.Find_SeekOrigin_Name(trim.m_cParam.gcAxis[iAxis].strName);
    // An axis without a line in the table returns 0 and leaves the three outputs untouched, so the
    // caller may read them only after a 1.
    if (line < 0) return 0;
    const CMechine_EasyTrim::tSeek_Origin& s = trim.m_cParam.gcSeekOrigin[line];
    nOriginDir = s.nOrigin_Dir;
    fVel = s.fVel;
    fSensorTravelRatio = s.fSensor_TravelRatio;
    return 1;
}

int ZR_Controler_Extend::Profile_Axis_Seek_Origin(int iThread, int iAxis) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_Axis_Seek_Origin", g_fInterfaceTimeThreshold);
    return PROFILE_AXIS_SEEK_ORIGIN(iThread, iAxis);
}
