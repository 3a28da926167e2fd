// The exports beside a PulseHost on the simulated machine: the outline
// queries need the axis count that the first connection of the process sets,
// and the exports with a call scope build the engine over the connected
// port. The engine goes before the machine.
#pragma once

#include <string>

#include "axisplus/frame/callscope.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

namespace zrplus {

class ExportsOnPulseHost : public PulseHostMachine {
protected:
    void SetUp() override {
        // Emptied first too: a start that fails shows its own report (or
        // none), not one an earlier test of the process left.
        zrtest::ClearReport();
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        zrtest::ClearReport();
    }
    void TearDown() override {
        if (HasFailure()) ADD_FAILURE() << "last report: " << Utf16ToUtf8(zrtest::LastReport());
        Release_Engine();
        PulseHostMachine::TearDown();
    }
    static std::u16string LastReport() { return zrtest::LastReport(); }
};

}  // namespace zrplus
