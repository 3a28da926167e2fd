// The extension engine on the scripted controller double (16 threads), for
// benchmarks of services that need an engine object but no server. One
// engine per benchmark program, made on first use and destroyed before
// the double at exit.
#pragma once

#include <memory>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace zrbench {

inline ZR_VovoziVuzodoverExtend_Client_Internal& DoubleEngine() {
    struct OnDouble {
        CScriptedController ctl;
        CAxisLinkPortScope scope{ctl};
        std::unique_ptr<ZR_VovoziVuzodoverExtend_Client_Internal> engine;
        OnDouble() {
            ZR_Controller_Extend_Cmd::ResetControllerPropForTest();
            engine = std::make_unique<ZR_VovoziVuzodoverExtend_Client_Internal>();
        }
    };
    static OnDouble d;
    return *d.engine;
}

}  // namespace zrbench
