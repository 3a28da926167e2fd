#include "axisplus/engine/tickcache.h"

#include <atomic>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"

namespace {

// The controller's seconds per tick: 0 until the first call asks the engine,
// then kept. Two first calls at once both ask and store the same value.
std::atomic<double> g_fSecondsPerTick{0.0};

}  // namespace

double ZR_Extend_Work::Get_Controller_Time_Sec_Per_Tick() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick", g_fInterfaceTimeThreshold);
    double seconds = g_fSecondsPerTick.load(std::memory_order_relaxed);
    if (seconds == 0.0) {
        CLockImpUse scope(u"ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick");
        seconds = g_pZRExtendEngine.load()->Get_Controller_Time_Sec_Per_Tick();
        g_fSecondsPerTick.store(seconds, std::memory_order_relaxed);
    }
    return seconds;
}

void SetKeptSecondsPerTick(double seconds) { g_fSecondsPerTick.store(seconds, std::memory_order_relaxed); }
