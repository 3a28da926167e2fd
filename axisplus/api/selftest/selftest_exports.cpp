// The exported general self-test: the engine's self-test over its saved
// configuration on the opened test device.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testers/selftest_remote.h"

#include <chrono>
#include <thread>

void ZR_Controler_Extend::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest() {
    Init_Test_Device(1, 1);
    {
        CLockImpUse scope(u"ZR_Controler_Extend::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest");
        g_pZRExtendEngine.load()->General_Test();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Init_Test_Device(0, 1);
}

namespace {

// The remote self-test's worker runs the general self-test export. An entry
// registered by another unit of the same module (a test's double) stays, in
// whichever order the units start.
const bool g_bRegistered = [] {
    if (GetGeneralSelfTest() == nullptr)
        SetGeneralSelfTest(&ZR_Controler_Extend::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest);
    return true;
}();

}  // namespace
