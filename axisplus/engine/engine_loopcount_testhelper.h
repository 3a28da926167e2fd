// Test support of the engine's record services: an engine whose requests for
// a regeneration of the looping program are recorded (the wait flag of each)
// and answered with a result the test chooses; and the same on a double that
// serves the controller lock as the looping program would.
#pragma once

#include <utility>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/lockserving_testhelper.h"

namespace zrplus {

class LoopCountingTest : public EngineTest {
protected:
    Engine& MakeCounting(bool synced = false) {
        Engine& e = synced ? MakeSynced() : Make();
        e.SetLoopUpdateHookForTest([this](int bWait) {
            waits.push_back(bWait);
            return loopResult;
        });
        return e;
    }
    std::vector<int> TakeWaits() { return std::exchange(waits, {}); }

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
