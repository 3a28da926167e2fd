#include "netscan/c_devicelist.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "basekit/system/stopsignals.h"
#include "netscan/c_devicelistdlg.h"
#include "platform/ui/uimodel.h"

namespace {
// Set by a stop signal that a thread without the block took (libraries may
// start threads before InitInstance runs, or with their own signal masks).
std::atomic<int> g_stopSignalled{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void OnStopSignal(int) { g_stopSignalled.store(1); }
}  // namespace

int C_DeviceList::InitInstance() {
    // The common controls, control containment, shell manager, visual style
    // and registry key of a Windows dialog program have no counterpart here,
    // and NetScan stores no settings.
    //
    // SIGTERM, SIGINT and SIGHUP (a closed terminal; a SIGINT or SIGHUP the
    // starter ignored stays ignored) are taken by one thread that closes the
    // dialog through its message queue; they are blocked before the
    // program's own threads start, so those inherit the block. A thread that
    // does not block them (one a library started earlier or unblocked for
    // itself) runs the handler instead, which only raises a flag for that
    // thread: either way the dialog closes and its teardown runs.
    const sigset_t stopSignals = TakeStopSignals(OnStopSignal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    C_DeviceListDlg dlg;
    std::atomic<bool> done{false};
    std::thread signals([&] {
        // A signal that comes before the window exists closes it once it does.
        const timespec look{0, 100 * 1000 * 1000};
        bool stopAsked = false;
        while (!done.load()) {
            if (sigtimedwait(&stopSignals, nullptr, &look) >= 0) stopAsked = true;
            if (g_stopSignalled.exchange(0) == 1) stopAsked = true;
            const HWND window = dlg.GetDialog().LoadHwndShared();
            if (stopAsked && window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0)) stopAsked = false;
        }
    });
    dlg.ShowDeviceListDlg();
    done.store(true);
    signals.join();
    return 0;
}
