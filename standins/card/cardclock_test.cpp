// The card clock: manual and real sleeps and bounded waits.
#include "standins/card/cardclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standins/card/simcard.h"

namespace {

// Installing the manual clock starts it at 0, which the first time check relies on. The sleep adds
// 3,000,000 us and the advance 250 more; NowMs drops the remainder, so 3000250 / 1000 gives 3000.
TEST(CardClock, ManualClockMovesOnlyBySleepsAndAdvances) {
    ICardClock& clock = UseCardClock(1);
    EXPECT_EQ(&clock, &CardClock());
    EXPECT_EQ(clock.NowUs(), 0);
    clock.SleepMs(3000);
    clock.AdvanceUs(250);
    EXPECT_EQ(clock.NowUs(), 3000250);
    EXPECT_EQ(clock.NowMs(), 3000);
    // Never backwards.
    clock.AdvanceUs(-1000);
    clock.SleepMs(-5);
    EXPECT_EQ(clock.NowUs(), 3000250);
}

TEST(CardClock, AManualWaitEndsWhenItsTimeOutHasPassedNotLater) {
    ICardClock& clock = UseCardClock(1);
    // Each slice moves the clock on by its millisecond: a 30 ms wait takes 30 slices.
    int slices = 0;
    // The time-out is tested before each slice, so elapsed runs 0, 1000 and so on up to 30000, and
    // the check that sees 30000 ends the wait without a 31st slice.
    const int64_t start = clock.NowUs();
    EXPECT_EQ(CardClockWait(30, [] { return false; },
                            [&](int64_t us) {
                                ++slices;
                                clock.AdvanceUs(us);
                                return 0;
                            }),
              0);
    EXPECT_EQ(slices, 30);
    EXPECT_EQ(clock.NowUs() - start, 30000);
}

TEST(CardClock, WaitsCountSimulatedTimeAndEndWhenReady) {
    ICardClock& clock = UseCardClock(1);
    std::atomic<bool> stop{false};
    std::thread stepper([&] {
        while (!stop) {
            clock.AdvanceUs(2000);
            std::this_thread::yield();
        }
    });
    auto slice = [](int64_t us) {
        // Sleeps a tenth of the slice, 100 us for 1000, so the stepper thread gets time to run
        // between two checks.
        std::this_thread::sleep_for(std::chrono::microseconds(us / 10));
        return 0;
    };
    const int64_t start = clock.NowUs();
    EXPECT_EQ(CardClockWait(3000, [] { return false; }, slice), 0);
    EXPECT_GE(clock.NowUs() - start, 3000000);
    // The stepper has to be stopped and joined here: the last wait needs a clock that stands
    // still, and destroying a std::thread that is still joinable would end the process.
    stop = true;
    stepper.join();
    int calls = 0;
    // The predicate turns true on its fourth call, after three slices, although no simulated time
    // has passed.
    EXPECT_EQ(CardClockWait(3000, [&] { return ++calls > 3; }, slice), 1);
    // Nobody advances the clock: the wall-clock guard ends the wait.
    EXPECT_EQ(CardClockWait(3000, [] { return false; }, slice, 50), 0);
}

TEST(CardClock, RealWaitsLastTheirTimeOut) {
    ICardClock& clock = UseCardClock(0);
    const int64_t start = CardWallClockUs();
    EXPECT_EQ(CardClockWait(30, [] { return false; },
                            [](int64_t us) {
                                std::this_thread::sleep_for(std::chrono::microseconds(us));
                                return 0;
                            }),
              0);
    EXPECT_GE(CardWallClockUs() - start, 30000);
    EXPECT_EQ(clock.IsManual(), 0);
    // A sleep of the real clock lasts its time.
    const int64_t before = CardWallClockUs();
    clock.SleepMs(30);
    EXPECT_GE(CardWallClockUs() - before, 30000);
    // Puts the manual clock back, so that a test run later in the same process does not inherit
    // real sleeps.
    UseCardClock(1);
}

TEST(CardClock, SimulatedCardsComeFromAScenarioFileOrTheDefaultMachine) {
    UseCardClock(1);
    std::string error;
    auto sim = InstallSimulatedCards("", error);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(GetCardBridgeBackend(), sim);
    int64_t pos = 0;
    EXPECT_EQ(sim->GetPosition(1, 3, pos), 1);  // the default 4-axis drive
    const std::string path = (std::filesystem::temp_directory_path() / ("zr_scenario_" + std::to_string(getpid()) + ".json")).string();
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is loaded.
    std::ofstream(path) << R"({"devices":[{"type":"regs","can_id":256}]})";
    EXPECT_EQ(InstallSimulatedCards(path, error), nullptr);
    EXPECT_NE(error.find("devices[0].can_id"), std::string::npos);
    // A failed load returns before anything is installed, so the earlier backend stays in use.
    EXPECT_EQ(GetCardBridgeBackend(), sim);
    std::filesystem::remove(path);
    SetCardBridgeBackend(nullptr);
}

}  // namespace
