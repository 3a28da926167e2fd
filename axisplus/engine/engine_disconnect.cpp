// The client-disconnect action: what the controller and the output devices
// do by themselves when the PC client goes away.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

int ZR_VovoziVuzodoverExtend_Client_Internal::SetConnectServerTimeOutAction(CMyArray<int> threads, CMyArray<int> axes,
                                                                            CMyArray<int> outputs,
                                                                            CMyArray<int> states) {
    MY_ASSERT(outputs.GetSize() == states.GetSize(),
              u"SetConnectServerTimeOutAction: the output and state lists differ in length");
    bool armed = false;
    {
        CEngineWriteLock write(m_csEngine);
        // A failed withdrawal keeps the stored lists; a failed arming keeps the new ones.
        if (!SetConnectServerTimeOutAction_Apply(0)) return 0;
        tStop_Var& stop = m_cConfig.cStopVar;
        stop.gnThread = threads;
        stop.gnAxis = axes;
        stop.gnOutput = outputs;
        stop.gnOutLevel = states;
        armed = SetConnectServerTimeOutAction_Apply(1);
    }
    // The threads and axes are the looping program's part of the action (and
    // it sets the outputs once the axes stand): the running loop is replaced
    // by one built from the new lists, and the call returns once it runs, so
    // that the action holds for whatever the application starts next. A
    // loop generated only at the next unrelated change would leave an armed
    // action without its pause until then.
    RequestLoopUpdate(1);
    return armed ? 1 : 0;
}
