// The thread and axis map queries' work (see axis_work.h).
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"

namespace {

// Forwards three thread and axis queries to the engine, whose address is read again from the
// global atomic pointer on each call, so the engine must exist first. Each function opens its call
// scope before touching the engine and returns the engine's result unchanged.
ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

}  // namespace

int ZR_Extend_Work::Set_Axis_Limit_Sensor_Clear(int nAxis) {
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_Limit_Sensor_Clear");
    return Engine().Set_Axis_Limit_Sensor_Clear(nAxis);
}

int ZR_Extend_Work::Get_Free_Thread(int nMode) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Free_Thread");
    return Engine().Get_Free_Thread(nMode);
}

int ZR_Extend_Work::Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc, double fJerk) {
    // Declared before the call scope and so destroyed after it: the timing covers opening and
    // closing that scope too.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Try_Map_Virtual_Axis_2_Buffer", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Try_Map_Virtual_Axis_2_Buffer");
    return Engine().Try_Map_Virtual_Axis_2_Buffer(iThread, nAxis, fVel, fAcc, fJerk);
}
