// Installs the engine's work that the controller programs of axisplus/program
// use (the general stop, the slave-binding query) when the library loads.
#include "axisplus/engine/buffersync.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/program/extend_cmd.h"

namespace {

const bool g_bEngineCallsInstalled = [] {
    ZR_Controller_Extend_Cmd::tEngineCalls calls;
    calls.pfnGeneralStop = &ZR_Extend_Work::General_Stop;
    calls.pfnGetAxisSlaveBindState = &ZR_Extend_Work::Get_Axis_Slave_Bind_State;
    ZR_Controller_Extend_Cmd::InstallEngineCalls(calls);
    return true;
}();

}  // namespace
