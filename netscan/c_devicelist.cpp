#include "netscan/c_devicelist.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "netscan/c_devicelistdlg.h"
#include "platform/ui/uimodel.h"

int C_DeviceList::InitInstance() {
    // The common controls, control containment, shell manager, visual style
    // and registry key of a Windows dialog program have no counterpart here,
    // and NetScan stores no settings.
    //
    // SIGINT and SIGTERM are taken by one thread that closes the dialog
    // through its message queue; they are blocked before any other thread
    // starts, so every thread inherits the block.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    C_DeviceListDlg dlg;
    std::atomic<bool> done{false};
    std::thread signals([&] {
        // A signal that comes before the window exists closes it once it does.
        const timespec look{0, 100 * 1000 * 1000};
        bool stopAsked = false;
        while (!done.load()) {
            if (sigtimedwait(&stopSignals, nullptr, &look) >= 0) stopAsked = true;
            const HWND window = dlg.GetDialog().GetSafeHwnd();
            if (stopAsked && window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0)) stopAsked = false;
        }
    });
    dlg.ShowDeviceListDlg();
    done.store(true);
    signals.join();
    return 0;
}
