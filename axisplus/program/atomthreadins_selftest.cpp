// The self-test of the atomic sections (CLock_AtomThreadIns::Test).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "platform/win/threadsignalmask.h"

namespace ZR_Controller_Extend_Cmd {

void CLock_AtomThreadIns::Test() { TestRun(10, 10000, 0); }

void CLock_AtomThreadIns::TestRun(int nWorkers, int nAdds, int nClosePasses) {
    MY_ASSERT(nWorkers >= 1 && nAdds >= 0 && nClosePasses >= 0);
    { CLock_AtomThreadIns warm(0); }  // the lock table exists before the workers start

    std::vector<int> passes(static_cast<size_t>(nWorkers) + 1, 0);
    CParameterActiveInOutDlg dlg;
    for (int i = 0; i <= nWorkers; ++i) {
        CString label;
        label.Format(u"nTest %d", i);
        dlg.AddDataDisp(label, 0, 6, passes[static_cast<size_t>(i)], 1, 0, nullptr);
    }
    dlg.SetCaptionName(u"CLock_AtomThreadIns::Test");
    dlg.Async_DoParameterDlg(0, 0, 1.0f, 0, nullptr);
    while (dlg.BeParameterDlgValidate() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::atomic<bool> failed{false};
    // Each index runs on a thread of its own: every worker and the disturber
    // loop until the dialog closes, so none may wait for a free worker.
    auto worker = [&](int i) {
        CAxisLinkPort& port = AxisLinkPort();
        try {
            while (dlg.Sync_WaitCloseWindow(0) != 1 && !failed.load()) {
                // Shown by the dialog's thread and read by the disturber: written whole.
                StoreBoundValue(passes[static_cast<size_t>(i)], passes[static_cast<size_t>(i)] + 1);
                if (i < nWorkers) {
                    double sum = 0;
                    {
                        CLock_AtomThreadIns section(i);
                        port.USE_LOCAL_REG(i);
                        port.SET_REG_VAL(i, 0, 0);
                        for (int k = 0; k < nAdds; ++k) {
                            const double r = std::rand();
                            port.ADD_R_C(i, 0, 0, r);
                            sum += r;
                        }
                    }
                    MY_ASSERT(WaitForAllInsFinish(i) == 1);
                    double v = 0;
                    MY_ASSERT(port.ReadControlerRegVal(i, 0, 0, &v) == 1);
                    MY_ASSERT(v == sum || v == 0);
                } else {
                    port.USE_LOCAL_REG(i);
                    for (int j = 0; j < nWorkers; ++j) {
                        port.CLEAR_THREAD_INS(i, j);
                        port.SET_REG_VAL(i, 0, 0);
                        port.SET_REG_VAL_R(i, 0, j, 0);
                    }
                    MY_ASSERT(WaitForAllInsFinish(i) == 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (nClosePasses > 0 && i == nWorkers) {
                    bool all = true;
                    for (int w = 0; w < nWorkers; ++w)
                        all = all && LoadBoundValue(passes[static_cast<size_t>(w)]) >= nClosePasses;
                    if (all) dlg.Sync_CloseWindow(1);
                }
            }
        } catch (const CMy_Assert_Exception&) {
            failed = true;  // the report is stored and traced; the loop ends for everyone
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i <= nWorkers; ++i) threads.push_back(StartSignalMaskedThread([&worker, i] { worker(i); }));
    for (std::thread& t : threads) t.join();
    dlg.Sync_CloseWindow(0);
    MY_ASSERT(!failed.load(), "CLock_AtomThreadIns::Test: a pass failed");
}

}  // namespace ZR_Controller_Extend_Cmd
