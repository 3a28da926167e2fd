// Test support of the exports that build controller programs: the shared
// machine on the in-process PulseHost on the stepped clock, with the
// exports' engine built for the test and its scan thread fixed as buffer
// sync fixes it (without the looping program, so nothing runs between the
// steps but what the test appended); a PC-side call runs on a thread of its
// own while the test steps the controller until it returns.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testing/inprocessmachine.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/assertreport.h"

namespace zrplus {

class ProgramExportsOnMachine : public InProcessMachine {
protected:
    ProgramExportsOnMachine() { scenarioPath = MachineScenarioPath(); }
    using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
    static constexpr int kScan = kThreadCount - 1;

    void SetUp() override {
        InProcessMachine::SetUp();
        if (HasFatalFailure()) return;
        {
            CLockImpUse scope(u"ExportsOnMachine");
            engine = g_pZRExtendEngine.load();
        }
        // What buffer sync fixes; the looping program itself is not needed.
        engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = kScan; });
        double zero = 0;
        ASSERT_EQ(object->WriteControlerRegVal(kScan, 7, 7, &zero), 1);
    }
    void TearDown() override {
        engine = nullptr;
        InProcessMachine::TearDown();
    }

    // Every thread free for the next PC-side call (the looping program's
    // read-back would say so).
    void FreeThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
    // Runs f on a thread of its own and steps the controller until it
    // returned (bounded by time: the PC side works at its own pace). The
    // cycles stepped meanwhile go to *cycles. False when f did not return.
    bool RunPc(const std::function<void()>& f, long long* cycles = nullptr) {
        FreeThreads();
        std::atomic<bool> done{false};
        std::thread caller([&] {
            f();
            done = true;
        });
        const long long start = Cycles();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load() && std::chrono::steady_clock::now() < end) {
            Step(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        caller.join();
        if (cycles) *cycles = Cycles() - start;
        EXPECT_TRUE(done.load()) << "the PC-side call did not return";
        return done.load();
    }
    // Nothing buffered and everything run.
    bool Idle(int t) {
        int buffered = -1, finished = -1;
        return object->GetThreadInsBufferRemainCount(t, buffered, finished) == 1 && buffered == 0 && finished == 1;
    }
    void SetReg(int t, int nReg, double v) { EXPECT_EQ(object->WriteControlerRegVal(t, nReg, nReg, &v), 1); }
    unsigned long long Mask() { return static_cast<unsigned long long>(Reg(kScan, 7)); }

    // The objects, created from the PC; the test fails when the count differs.
    std::vector<int> Create(int n) {
        std::vector<int> ids(static_cast<size_t>(n), 0);
        int result = -1;
        RunPc([&] { result = ZR_Controler_Extend::SyncObject_Create(ids.data(), n); });
        EXPECT_EQ(result, n);
        return ids;
    }
    int Signal(std::vector<int> ids) {
        int result = -1;
        RunPc([&] { result = ZR_Controler_Extend::SyncObject_SetSignal(ids.data(), static_cast<int>(ids.size())); });
        return result;
    }
    // A PC-side wait: its result and nRet, and the cycles it took.
    struct Waited {
        int result = -1, nRet = -1;
        long long cycles = 0;
    };
    Waited Wait(std::vector<int> ids, int nTimeOut_Tick) {
        Waited w;
        RunPc([&] {
            w.result = ZR_Controler_Extend::SyncObject_WaitSignal(ids.data(), static_cast<int>(ids.size()),
                                                                 nTimeOut_Tick, w.nRet);
        },
              &w.cycles);
        return w;
    }

    // The report text of the last failed check.
    static std::u16string LastReport() { return zrtest::LastReport(); }

    Engine* engine = nullptr;
};

// True when f ends in the assertion report.
inline bool RaisesReport(const std::function<void()>& f) {
    zrtest::ClearReport();
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        return true;
    }
    return false;
}

}  // namespace zrplus
