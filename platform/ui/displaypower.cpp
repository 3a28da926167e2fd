#include "platform/ui/displaypower.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The few Xlib and DPMS calls used, loaded from the system's libraries.
struct XDisplay;
struct XErrorEvent;
using XErrorHandler = int (*)(XDisplay*, XErrorEvent*);

struct X11Calls {
    XDisplay* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(XDisplay*) = nullptr;
    int (*Sync)(XDisplay*, int) = nullptr;
    XErrorHandler (*SetErrorHandler)(XErrorHandler) = nullptr;
    int (*DPMSQueryExtension)(XDisplay*, int*, int*) = nullptr;
    int (*DPMSCapable)(XDisplay*) = nullptr;
    int (*DPMSEnable)(XDisplay*) = nullptr;
    int (*DPMSForceLevel)(XDisplay*, unsigned short) = nullptr;
    int (*DPMSInfo)(XDisplay*, unsigned short*, unsigned char*) = nullptr;
    std::string missing;  // why the calls are not there
};

template <class F>
bool Load(void* library, const char* name, F& call) {
    call = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    return call != nullptr;
}

const X11Calls& Calls() {
    static X11Calls calls;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xext = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11 || !xext) {
            calls.missing = "libX11 or libXext is not installed";
            return;
        }
        const bool all = Load(x11, "XOpenDisplay", calls.OpenDisplay) && Load(x11, "XCloseDisplay", calls.CloseDisplay) &&
                         Load(x11, "XSync", calls.Sync) && Load(x11, "XSetErrorHandler", calls.SetErrorHandler) &&
                         Load(xext, "DPMSQueryExtension", calls.DPMSQueryExtension) &&
                         Load(xext, "DPMSCapable", calls.DPMSCapable) && Load(xext, "DPMSEnable", calls.DPMSEnable) &&
                         Load(xext, "DPMSForceLevel", calls.DPMSForceLevel) && Load(xext, "DPMSInfo", calls.DPMSInfo);
        if (!all) calls.missing = "libX11 or libXext lacks the DPMS calls";
    });
    return calls;
}

// Xlib's default error handler ends the process: while a DPMS request is
// on its way, an error is counted instead. One request at a time.
std::mutex g_cRequestLock;
int g_nErrors = 0;
int CountError(XDisplay*, XErrorEvent*) {
    ++g_nErrors;
    return 0;
}

// Opens the display with DPMS; null with the reason.
XDisplay* OpenWithDpms(const X11Calls& x, std::string& why) {
    if (!x.missing.empty()) {
        why = x.missing;
        return nullptr;
    }
    XDisplay* display = x.OpenDisplay(nullptr);
    if (!display) {
        why = "no X display";
        return nullptr;
    }
    int event = 0, error = 0;
    if (!x.DPMSQueryExtension(display, &event, &error) || !x.DPMSCapable(display)) {
        x.CloseDisplay(display);
        why = "the X display has no DPMS";
        return nullptr;
    }
    return display;
}

}  // namespace

int UiSwitchMonitorsOff(std::string& why) {
    const X11Calls& x = Calls();
    std::lock_guard<std::mutex> lock(g_cRequestLock);
    XDisplay* display = OpenWithDpms(x, why);
    if (!display) return 0;
    g_nErrors = 0;
    const XErrorHandler previous = x.SetErrorHandler(CountError);
    x.DPMSEnable(display);
    x.DPMSForceLevel(display, static_cast<unsigned short>(kDpmsOff));
    x.Sync(display, 0);
    x.SetErrorHandler(previous);
    x.CloseDisplay(display);
    if (g_nErrors != 0) {
        why = "the X server refused the DPMS request";
        return 0;
    }
    return 1;
}

int UiGetMonitorPowerLevel(int& level, int& enabled, std::string& why) {
    const X11Calls& x = Calls();
    std::lock_guard<std::mutex> lock(g_cRequestLock);
    XDisplay* display = OpenWithDpms(x, why);
    if (!display) return 0;
    unsigned short power = 0;
    unsigned char on = 0;
    const int ok = x.DPMSInfo(display, &power, &on);
    x.CloseDisplay(display);
    if (!ok) {
        why = "the X server did not report its DPMS state";
        return 0;
    }
    level = power;
    enabled = on;
    return 1;
}

CUiX11Connection::CUiX11Connection() {
    const X11Calls& x = Calls();
    if (x.missing.empty()) m_pDisplay = x.OpenDisplay(nullptr);
}

CUiX11Connection::~CUiX11Connection() {
    if (m_pDisplay) Calls().CloseDisplay(static_cast<XDisplay*>(m_pDisplay));
}
