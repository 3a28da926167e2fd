#include "basekit/threads/loopcheckcall.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Records (tick, timer id) of every expiry; can run an action on an expiry.
struct Recorder : ICLoopCheckCountAndCallEvent {
    int tick = 0;
    std::vector<std::pair<int, int>> fired;
    std::function<void(int)> onFire;
    void OnCycleTriger(int id, void*) override {
        fired.push_back({tick, id});
        if (onFire) onFire(id);
    }
};

struct LoopCall : ::testing::Test {
    // Held by pointer: its destructor may throw, the fixture's may not.
    CLoopCheckCountAndCall* pLoop = new CLoopCheckCountAndCall;
    CLoopCheckCountAndCall& loop = *pLoop;
    Recorder rec;
    void Tick(int n) {
        for (int i = 0; i < n; ++i) {
            ++rec.tick;
            loop.C_CycleCallTriger();
        }
    }
    void TearDown() override {
        loop.OnReleaseSubClass();
        delete pLoop;
    }
};

TEST_F(LoopCall, PeriodsCountFromTheirAddition) {
    loop.InitCycleCall(10);
    Tick(1);  // a tick with no timers does nothing
    loop.SetLocalCycleCall(1, 10, &rec, nullptr);
    Tick(2);
    loop.SetLocalCycleCall(2, 30, &rec, nullptr);  // added after ticks 1..3
    Tick(6);
    std::vector<std::pair<int, int>> want = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2},
                                             {7, 1}, {8, 1}, {9, 1}, {9, 2}};
    EXPECT_EQ(rec.fired, want);
}

TEST_F(LoopCall, BadAdditionsAreReported) {
    EXPECT_THROW(loop.SetLocalCycleCall(1, 10, &rec, nullptr), CMy_Assert_Exception);  // no cycle yet
    loop.InitCycleCall(10);
    EXPECT_THROW(loop.SetLocalCycleCall(1, 25, &rec, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(loop.SetLocalCycleCall(1, 0, &rec, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(loop.SetLocalCycleCall(1, 10, nullptr, nullptr), CMy_Assert_Exception);
    loop.SetLocalCycleCall(1, 10, &rec, nullptr);
    EXPECT_THROW(loop.SetLocalCycleCall(1, 20, &rec, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(loop.DeleteLocalTimer(7), CMy_Assert_Exception);
    loop.DeleteLocalTimer(1);
    EXPECT_NO_THROW(loop.SetLocalCycleCall(1, 20, &rec, nullptr));
    EXPECT_EQ(loop.GetTimerCount(), 1);
}

TEST_F(LoopCall, CallbacksMayChangeTheListWhileTicking) {
    loop.InitCycleCall(10);
    int data = 5;
    loop.SetLocalCycleCall(1, 10, &rec, &data);
    loop.SetLocalCycleCall(2, 10, &rec, nullptr);
    loop.SetLocalCycleCall(3, 10, &rec, nullptr);
    // Timer 1 deletes itself on its first expiry and adds timer 4, which is
    // served in the same tick; timer 2 moves into position 0 and is skipped.
    rec.onFire = [&](int id) {
        if (id == 1) {
            loop.DeleteLocalTimer(1);
            loop.SetLocalCycleCall(4, 10, &rec, nullptr);
        }
    };
    Tick(1);
    std::vector<std::pair<int, int>> want = {{1, 1}, {1, 3}, {1, 4}};
    EXPECT_EQ(rec.fired, want);
}

TEST(LoopCallLife, DestructionWithoutReleaseIsReported) {
    EXPECT_THROW({ CLoopCheckCountAndCall loop; }, CMy_Assert_Exception);
    CLoopCheckCountAndCall a;
    a.InitCycleCall(10);
    Recorder rec;
    a.SetLocalCycleCall(1, 20, &rec, nullptr);
    CLoopCheckCountAndCall b(a);
    EXPECT_EQ(b.GetTimerCount(), 1);
    a.OnReleaseSubClass();
    b.OnReleaseSubClass();
}

}  // namespace
