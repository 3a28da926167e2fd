// The client-disconnect action: what the controller and the output devices
// do by themselves when the PC client goes away.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/system/vcdumpmessage.h"

using namespace zr_engine_detail;

int ZR_VovoziVuzodoverExtend_Client_Internal::SetConnectServerTimeOutAction(CMyArray<int> threads, CMyArray<int> axes,
                                                                            CMyArray<int> outputs,
                                                                            CMyArray<int> states) {
    MY_ASSERT(outputs.GetSize() == states.GetSize(),
              u"SetConnectServerTimeOutAction: the output and state lists differ in length");
    CEngineWriteLock write(m_csEngine);
    // A failed withdrawal keeps the stored lists; a failed arming keeps the new ones.
    if (!SetConnectServerTimeOutAction_Apply(0)) return 0;
    tStop_Var& stop = m_cConfig.cStopVar;
    stop.gnThread = threads;
    stop.gnAxis = axes;
    stop.gnOutput = outputs;
    stop.gnOutLevel = states;
    return SetConnectServerTimeOutAction_Apply(1) ? 1 : 0;
}
