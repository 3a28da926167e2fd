// Test support of the exports that run on the engine: the shared machine on
// the in-process PulseHost on the real clock (the engine's worker and the
// looping program run as in an application).
#pragma once

#include <gtest/gtest.h>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testing/inprocessmachine.h"
#include "axisplus/testing/programtest_support.h"

namespace zrplus {

class ExportsOnMachine : public InProcessMachine {
protected:
    ExportsOnMachine() {
        scenarioPath = MachineScenarioPath();
        realClock = true;
    }
    void SetUp() override {
        Release_Engine();
        ZR_VovoziVuzodoverExtend_Client_Internal::RegisterWithCallScopeForTest();  // after tests of stand-ins
        InProcessMachine::SetUp();
    }
    // The looping program runs: it clears a manual all-stop request of the
    // scan thread (register 5) within a few passes.
    bool LoopRuns() {
        const int scan = ScanThread();
        if (scan < 0) return false;
        double one = 1.0;
        EXPECT_EQ(object->WriteControlerRegVal(scan, 5, 5, &one), 1);
        return StepUntil([&] { return Reg(scan, 5) == 0.0; }, 5000);
    }
};

}  // namespace zrplus
