// A scripted controller that plays the looping program's lock part on the
// scan thread's registers 8 (flag), 9 (request) and 10 (answer): a read of
// the request register first serves a pending request, as one pass of the
// loop does. Services that take the controller lock run on it although no
// loop runs. It counts requests and releases and, for one watched thread,
// notes the flag at every flush that sends instructions.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "axisplus/testing/scriptedcontroller.h"

namespace zrplus {

class CLockServingController : public CScriptedController {
public:
    int ReadControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (serve.load() && iThread == scan && nStart <= 9 && nEnd >= 9) ServePass();
        return CScriptedController::ReadControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (iThread == scan && nStart == 9 && nEnd == 10) ++requests;
        if (iThread == scan && nStart == 8 && nEnd == 8 && pVals[0] == 0.0) ++releases;
        return CScriptedController::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    void UpdateInsFromShadowFifo(int iThread) override {
        const size_t before = iThread == flushThread ? Lines(iThread).size() : 0;
        CScriptedController::UpdateInsFromShadowFifo(iThread);
        if (iThread == flushThread && Lines(iThread).size() > before) {
            std::lock_guard<std::mutex> g(m);
            flushes.push_back(Reg(scan, 8));
        }
    }
    // One pass of the loop's lock part: the loop's own hold ends after
    // loopHoldsPasses passes, then a pending request is answered (granted
    // while the flag is free, refused otherwise).
    void ServePass() {
        std::lock_guard<std::mutex> g(m);
        if (loopHoldsPasses > 0 && --loopHoldsPasses == 0) Set(8, 0.0);
        if (Reg(scan, 9) == 0.0) return;
        if (Reg(scan, 8) == 0.0) {
            Set(8, 1.0);
            Set(10, 0.0);
        } else {
            Set(10, 1.0);
        }
        Set(9, 0.0);
    }
    // A register of the scan thread, written past the counters.
    void Set(int reg, double v) { CScriptedController::WriteControlerRegVal(scan, reg, reg, &v); }

    int scan = 15;  // the double's last thread (16 threads)
    std::atomic<bool> serve{true};
    std::atomic<int> requests{0}, releases{0};
    int loopHoldsPasses = 0;  // set before the service runs
    int flushThread = -1;     // set before the service runs
    std::vector<double> flushes;
    std::mutex m;
};

}  // namespace zrplus
