// The shared AxisPlus machine in process (the test fixture's in-process
// PulseHost) on the real clock, for benchmark programs: built once by
// zrbench::StartedMachine, torn down at exit before the library's own state.
#pragma once

#include "axisplus/api/axisplus_api.h"
#include "axisplus/testing/inprocessmachine.h"

namespace zrbench {

class InProcessBenchMachine : public zrplus::InProcessMachine {
public:
    InProcessBenchMachine() {
        scenarioPath = MachineScenarioPath();
        realClock = true;
    }
    void TestBody() override {}
    void Stop() { TearDown(); }
    using zrplus::InProcessMachine::Engine;
    using zrplus::InProcessMachine::object;

protected:
    // Sets the machine up; false when it did not connect.
    bool Connect() {
        SetUp();
        return object != nullptr;
    }
    // Starts buffer sync and waits until the first looping program runs.
    bool StartLoop() {
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        return StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000);
    }
};

}  // namespace zrbench
