// The controller tick export: a kept value is returned without asking the
// engine again.
#include <gtest/gtest.h>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/tickcache.h"
#include "axisplus/frame/callscope.h"

TEST(ControllerTickExport, AKeptValueIsReturnedWithoutAnEngineCall) {
    SetKeptSecondsPerTick(0.002);
    EXPECT_EQ(ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick(), 0.002);
    EXPECT_EQ(ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick(), 0.002);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
    SetKeptSecondsPerTick(0.0);
}
