// Machines the AxisPlus benchmarks run on, one per benchmark program.
#pragma once

#include <cstdio>
#include <memory>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"

namespace zrbench {

// The one started machine M of the program (M has Start() and Stop()),
// stopped at exit; null, with a line on standard error, when it did not start.
template <class M>
M* StartedMachine() {
    struct Holder {
        std::unique_ptr<M> machine = std::make_unique<M>();
        bool ready = machine->Start();
        ~Holder() { machine->Stop(); }
    };
    static Holder holder;
    if (!holder.ready) {
        std::fprintf(stderr, "the machine did not start\n");
        return nullptr;
    }
    return holder.machine.get();
}

// The exports' engine on a PulseHost of its own (real clock), connected
// through the AxisLink port, its scan thread fixed as buffer sync fixes it
// (the looping program itself is not started). engine is null when any
// step failed.
struct EngineOnPulseHost {
    using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
    zrtest::PulseHostProcess host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    Engine* engine = nullptr;

    explicit EngineOnPulseHost(const WCHAR* scopeName) {
        if (host.port <= 0) return;
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) != 1) return;
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
        ZR_Controller_Extend_Cmd::ResetControllerPropForTest();
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns::ResetLockerForTest();
        {
            CLockImpUse call(scopeName);
            engine = g_pZRExtendEngine.load();
        }
        if (engine) engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
    }
    ~EngineOnPulseHost() {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        scope.reset();
    }
};

}  // namespace zrbench
