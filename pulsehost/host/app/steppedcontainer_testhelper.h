// What the tests that run the server container on a hand-stepped clock share:
// the bounded wall-clock wait, the check that a cycle's work has settled, and
// the machine itself (SteppedMachine).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/server/localcardserver.h"

namespace zrstep {

// Polls done every 100 µs for at most ms of wall time.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return done();
}

// Nothing the last cycle started is still on its way to the bus: the axis
// binding worker is idle, or its request is queued and waits for the answer.
inline bool Settled(CVovoziVuzodoverServerContainer& container) {
    return !container.GetServer()->BeAxisMapWorkerBusy() || container.BeCanRequestAwaitingReply();
}

// The card step runs on the card fiber once per cycle (the tick fiber sleeps
// between cycles), so the stepped clock alone decides what each cycle does.
constexpr int kOccupyMode = 1;

// The simulated default machine (or the scenario file at scenarioPath) and a
// server container on the card's manual clock, listening on 127.0.0.1 at a
// free port; the engine's dimensions and the file-transfer settings are set
// before it is made. With manualClock false the container runs on the real
// clock (its normal period) and Step is not used. Only one may exist.
class SteppedMachine {
public:
    explicit SteppedMachine(const std::string& scenarioPath = "", bool manualClock = true)
        : m_bManual(manualClock) {
        if (m_bManual) m_pClock = &UseCardClock(1);
        std::string error;
        m_pSim = InstallSimulatedCards(scenarioPath, error);
        EXPECT_TRUE(m_pSim) << error;
        if (!m_bManual) {
            m_pContainer = std::make_unique<CVovoziVuzodoverServerContainer>(nullptr, CString(u"127.0.0.1"), 0, 1);
            return;
        }
        ICardClock* clock = m_pClock;
        m_pContainer = std::make_unique<CVovoziVuzodoverServerContainer>(
            nullptr, CString(u"127.0.0.1"), 0, 1, [clock] { return clock->NowUs() * 1000; }, kOccupyMode);
        // A reply the card step just handed over lets the binding worker
        // finish: the cycle's chain sees its result in this cycle, always.
        CVovoziVuzodoverServerContainer* container = m_pContainer.get();
        m_pContainer->SetAfterCardStepForTest([container] {
            if (!WaitFor([container] { return Settled(*container); }))
                ADD_FAILURE() << "the binding worker did not settle after the card step";
        });
    }
    ~SteppedMachine() {
        m_pContainer.reset();
        SetCardBridgeBackend(nullptr);
        if (m_bManual) UseCardClock(0);
    }
    SteppedMachine(const SteppedMachine&) = delete;
    SteppedMachine& operator=(const SteppedMachine&) = delete;

    enum EStep { kStepped, kCycleLate, kWorkLate };
    // One control period of periodUs of stepped time: kCycleLate when the
    // cycle did not run within waitMs, kWorkLate when the work it started
    // did not settle within waitMs.
    EStep Step(int periodUs, int waitMs = 10000) {
        if (!m_bManual) return kCycleLate;  // the real clock is not stepped
        m_pClock->AdvanceUs(periodUs);
        ++m_nCycles;
        if (!WaitFor([&] { return m_pContainer->GetCyclesDone() >= m_nCycles; }, waitMs)) return kCycleLate;
        return WaitFor([&] { return Settled(*m_pContainer); }, waitMs) ? kStepped : kWorkLate;
    }
    long long Cycles() const { return m_nCycles; }

    CVovoziVuzodoverServerContainer& Container() { return *m_pContainer; }
    CSimCardSystem& Sim() { return *m_pSim; }

private:
    bool m_bManual = true;
    ICardClock* m_pClock = nullptr;
    std::shared_ptr<CSimCardSystem> m_pSim;
    std::unique_ptr<CVovoziVuzodoverServerContainer> m_pContainer;
    long long m_nCycles = 0;
};

}  // namespace zrstep
