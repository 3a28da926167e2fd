// Register blocks and the controller properties on PulseHost on the
// simulated machine.
#include <gtest/gtest.h>

#include "axisplus/engine/reg_alloc.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

class RegBlocksOnPulseHost : public zrplus::PulseHostMachine {};

TEST_F(RegBlocksOnPulseHost, GuardsLiveInTheControllersRegistersAndCatchAProgramWritingPastItsBlock) {
    X::ResetControllerPropForTest();
    X::tController_Prop prop;
    Load_Controller_Prop(prop);
    // ASSERT stops the test here if the simulated machine delivered no properties. More than 6020
    // registers per thread are needed for the end of 6020 expected below, since a smaller count
    // would itself become the end of the bank.
    ASSERT_GT(prop.nThreadCount, 0);
    ASSERT_GT(prop.nThreadRegCount, 6020);
    ASSERT_GT(prop.nGlobalRegCount, 0);

    const int thread = 0;
    CMyArray<tReg_Alloc> bank;
    const int end = tReg_Alloc::Bank_End(thread, prop.nThreadRegCount, prop.nGlobalRegCount);
    EXPECT_EQ(end, 6020);
    // A block of n registers takes n + 2 with its guards: 3 occupy 5000 to 5004 and 2 occupy 5005
    // to 5008, and each call returns the register after the first guard.
    const int a = tReg_Alloc::Find_Free(thread, bank, 3, end);
    const int b = tReg_Alloc::Find_Free(thread, bank, 2, end);
    ASSERT_EQ(a, 5001);
    ASSERT_EQ(b, 5006);
    EXPECT_EQ(Reg(thread, 5000), bank[0].m_fFirstGuard);
    EXPECT_EQ(Reg(thread, 5004), bank[0].m_fLastGuard);
    EXPECT_EQ(tReg_Alloc::Free_Reg(thread, bank, b), 1);

    // A program that writes the register after its three.
    object->USE_LOCAL_REG(thread);
    // a + 3 is 5004, the register of the last guard.
    object->SET_REG_VAL(thread, a + 3, 7.0);
    // The guard has to be overwritten before Free_Reg compares it, so the program must have run to
    // its end first.
    ASSERT_TRUE(WaitIdle(thread));
    EXPECT_THROW(tReg_Alloc::Free_Reg(thread, bank, a), CMy_Assert_Exception);
    X::ResetControllerPropForTest();
}

}  // namespace
