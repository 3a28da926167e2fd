// A delayed slave on the shared machine (stepped clock, the looping program
// running): the slave's drive follows its master's by the delay in control
// periods, whole periods through the delay buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_machine_testhelper.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;

class DelayedSlave : public ProgramExportsOnMachine {
protected:
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        MapAxis(0, 1000, 10);  // 0.02 units (20 counts) per period
        MapAxis(1, 1000, 10);
        Boxes();
    }
    // Waits for a loop generation after g and then a few passes of it.
    bool NewLoop(double g) { return StepUntil([&] { return LoopGeneration() > g; }, 5000) && Step(20); }
    // Binds axis 1 to axis 0 and waits until the loop has taken the binding up.
    void Bind() {
        const double g = LoopGeneration();
        int result = -1;
        RunPc([&] { result = X::Set_Axis_Bind(1, 0, 0, 1); });
        ASSERT_EQ(result, 1);
        ASSERT_TRUE(NewLoop(std::isnan(g) ? 0.0 : g));
        int master = -1, state = 0;
        ASSERT_TRUE(StepUntil([&] { return X::Get_Axis_Bind_State(1, &master, &state) == 1 && state == 1; }, 5000));
    }
    // Moves the master to target and records both drives each period until
    // both stand at the target.
    void Record(double target, std::vector<long long>& master, std::vector<long long>& slave) {
        master.clear();
        slave.clear();
        object->SGO(0, 0, target);
        const long long goal = std::llround(target * 1000);
        int still = 0;
        for (int i = 0; i < 20000 && still < 20; ++i) {
            if (!Step(1)) break;
            master.push_back(DrivePos(0));
            slave.push_back(DrivePos(1));
            still = master.back() == goal && slave.back() == goal ? still + 1 : 0;
        }
        EXPECT_EQ(slave.back(), goal);
    }
    // The shift in periods (0 ... 60) by which the slave's record best
    // matches the master's, and the largest difference in counts at it.
    static std::pair<int, long long> Lag(const std::vector<long long>& master, const std::vector<long long>& slave) {
        std::pair<int, long long> best{-1, std::numeric_limits<long long>::max()};
        for (int L = 0; L <= 60; ++L) {
            long long worst = 0;
            for (size_t i = static_cast<size_t>(L); i < slave.size(); ++i)
                worst = std::max(worst, std::llabs(slave[i] - master[i - static_cast<size_t>(L)]));
            if (worst < best.second) best = {L, worst};
        }
        return best;
    }
};

TEST_F(DelayedSlave, TheSlaveLagsItsMasterByTheDelayInPeriods) {
    const double T = engine->Get_Controller_Time_Sec_Per_Tick();
    ASSERT_NEAR(T, 0.002, 1e-12);
    ASSERT_NO_FATAL_FAILURE(Bind());
    double g = 0;
    int result = -1;

    std::vector<long long> m, s;
    Record(1.0, m, s);
    const auto undelayed = Lag(m, s);
    ASSERT_LE(undelayed.second, 1) << "the bound slave does not follow at " << undelayed.first;

    // Delays written in seconds, whole periods each, also those whose
    // binary remainder modulo the period is almost a whole period (0.018,
    // 0.03): 5, 9 and 15 periods more than the undelayed binding.
    const struct {
        double delay;
        int periods;
    } cases[] = {{0.01, 5}, {0.018, 9}, {0.03, 15}};
    double target = 1.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        g = LoopGeneration();
        RunPc([&] { result = X::Set_Axis_Delay(1, c.delay); });
        ASSERT_EQ(result, 1);
        ASSERT_TRUE(NewLoop(g));
        target = -target;
        Record(target, m, s);
        const auto lag = Lag(m, s);
        EXPECT_EQ(lag.first - undelayed.first, c.periods);
        EXPECT_LE(lag.second, 1) << "the slave's course is not the master's shifted";
    }
}

// A delay of 2.5 periods: two whole periods through the delay buffer and the
// half period by interpolation, so each slave position is the mean of the
// master's positions 2 and 3 periods (beyond the undelayed lag) before it.
TEST_F(DelayedSlave, AHalfPeriodOfDelayIsInterpolatedBetweenTheMastersPositions) {
    ASSERT_NO_FATAL_FAILURE(Bind());
    double g = 0;
    int result = -1;
    std::vector<long long> m, s;
    Record(1.0, m, s);
    const int undelayed = Lag(m, s).first;

    g = LoopGeneration();
    RunPc([&] { result = X::Set_Axis_Delay(1, 0.005); });
    ASSERT_EQ(result, 1);
    ASSERT_TRUE(NewLoop(g));
    Record(-1.0, m, s);
    const size_t first = static_cast<size_t>(undelayed + 3);
    ASSERT_GT(s.size(), first + 50);
    int between = 0;
    for (size_t i = first; i < s.size(); ++i) {
        const long long a = m[i - first + 1], b = m[i - first];  // 2 and 3 periods back
        ASSERT_LE(std::llabs(2 * s[i] - (a + b)), 2) << "period " << i << ": " << s[i] << " between " << b << " and " << a;
        between += a != b && s[i] != a && s[i] != b;
    }
    EXPECT_GT(between, 10) << "the slave stood on the master's positions, not between them";
}

}  // namespace
}  // namespace zrplus
