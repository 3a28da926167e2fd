// Exports of the buffer sync family.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"

// Deletes the extension engine once no export is inside its call scope (the
// next call scope builds a new one); the program already on the controller
// keeps running.
void ZR_Controler_Extend::Stop_Buffer_Sync() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Stop_Buffer_Sync", g_fInterfaceTimeThreshold);
    Release_Engine();
}
