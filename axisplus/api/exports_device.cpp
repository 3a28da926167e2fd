// Exports that prepare the controller connection, gather the controller PC's
// debug files and read extended axis states.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/remote/remotecontroller.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

// AxisLink's controller object first (it starts nothing); with bInit the
// logs and dumps of the last run are gathered (their result is not looked
// at), then the server is started on this PC (1 whatever the search found:
// AxisLink shows its own messages) or through the remote manager on the
// named PC (its result).
int ZR_Controler_Extend::InitDevice_PC_Controler(int bInit, WCHAR* pHostName, WCHAR* pServerDir) {
    const CMyStringW host(pHostName ? pHostName : u"");
    AxisLinkPort().InitDevice_PC_Local_Controler(0, nullptr);
    if (bInit == 0) return 1;
    Collect_Controller_DebugMsg(const_cast<WCHAR*>(host.GetBuffer() ? host.GetBuffer() : u""));
    if (host.GetLength() == 0) {
        AxisLinkPort().InitDevice_PC_Local_Controler(1, pServerDir);
        return 1;
    }
    CRemoteController_Manage manager;
    return manager.InitDevice_PC_Controler(host.GetBuffer(), pServerDir ? pServerDir : u"");
}

int ZR_Controler_Extend::Collect_Controller_DebugMsg(WCHAR* pHostName) {
    CRemoteController_Manage manager;
    return manager.Collect_Controler_DebugMsg(pHostName ? pHostName : u"");
}

int ZR_Controler_Extend::Get_Cur_Axis_State_Extend(int nAxisCount, int* pnAxis, int* pnRunState) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Cur_Axis_State_Extend", g_fInterfaceTimeThreshold);
    MY_ASSERT(pnAxis != nullptr && pnRunState != nullptr && nAxisCount >= 0);
    CMyArray<int> axes;
    if (nAxisCount > 0) axes.SetData(pnAxis, nAxisCount);
    CMyArray<int> states;
    {
        CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_State_Extend");
        if (g_pZRExtendEngine.load()->Get_Cur_Axis_State_Extend(axes, states) != 1) return 0;
    }
    for (int i = 0; i < nAxisCount; ++i) pnRunState[i] = states[i];
    return 1;
}
