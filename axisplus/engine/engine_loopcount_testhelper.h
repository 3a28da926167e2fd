// Test support of the engine's record services: an engine whose requests for
// a regeneration of the looping program are recorded (the wait flag of each)
// and answered with a result the test chooses; and the same on a double that
// serves the controller lock as the looping program would.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/lockserving_testhelper.h"

namespace zrplus {

class LoopCountingTest : public EngineTest {
protected:
    Engine& MakeCounting(bool synced = false) {
        Engine& e = synced ? MakeSynced() : Make();
        // Services of several application threads may request at once.
        e.SetLoopUpdateHookForTest([this](int bWait) {
            std::lock_guard<std::mutex> hold(m_mxWaits);
            waits.push_back(bWait);
            return loopResult;
        });
        return e;
    }
    std::vector<int> TakeWaits() {
        std::lock_guard<std::mutex> hold(m_mxWaits);
        return std::exchange(waits, {});
    }
    std::mutex m_mxWaits;

    std::vector<int> waits;
    int loopResult = 1;
};

// The engine talks to loop, which grants the controller lock the set-ups
// and the stop take although no looping program runs.
class LockServedTest : public LoopCountingTest {
protected:
    LockServedTest() { m_pDouble = &loop; }
    CLockServingController loop;
    CAxisLinkPortScope loopScope{loop};
};

}  // namespace zrplus
