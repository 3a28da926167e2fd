// Test support of the program builders: a fixture with the scripted
// controller installed, and a check that a call ends in the assertion report.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace zrplus {

// True when f ends in CMy_Assert_Exception.
inline bool Reports(const std::function<void()>& f) {
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        return true;
    }
    return false;
}

// Empties the process-wide property cache and section table, which the
// first controller of the process sizes: a test of another controller (the
// double, a PulseHost, the in-process machine) starts from its own. A
// section still held is a test failure, and the caches stay.
inline void ForgetControllerForTest() {
    if (Reports([] { ZR_Controller_Extend_Cmd::CLock_AtomThreadIns::ResetLockerForTest(); })) {
        ADD_FAILURE() << "a section is still held";
        return;
    }
    ZR_Controller_Extend_Cmd::ResetControllerPropForTest();
}

// The scripted controller installed for the test; every stack area it used
// must be free again at the end.
class ScriptedTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
    }
    CScriptedController ctl;
    CAxisLinkPortScope scope{ctl};
};

}  // namespace zrplus
