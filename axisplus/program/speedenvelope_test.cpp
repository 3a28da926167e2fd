// The distance to reach a velocity against the closed form of a
// rest-to-velocity S-curve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axisplus/program/extend_cmd.h"
#include "testsupport/testseed.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

// Rest to v under a and j: with a constant-acceleration phase when v·j ≥ a²
// (time v/a + a/j), else a pure jerk ramp (time 2·sqrt(v/j)); the velocity
// curve is symmetric about v/2, so the distance is v·T/2.
struct ClosedForm {
    double distance, time;
};
ClosedForm RestToVelocity(double v, double a, double j) {
    const double T = v * j >= a * a ? v / a + a / j : 2 * std::sqrt(v / j);
    return {v * T / 2, T};
}

}  // namespace

TEST(SpeedEnvelope, TheDistanceAndTimeAgreeWithTheClosedForm) {
    double t = -1;
    const double d = X::Axis_SpeedEnvelope2Distance(100, 1000, 1e9, &t);
    EXPECT_NEAR(d, 5, 5e-3);
    EXPECT_NEAR(t, 0.1, 1e-4);

    zr_test::TestSeed seed(20261219, 1);
    std::mt19937 random(seed.Seed());
    std::uniform_real_distribution<double> logUniform(0, 3);
    for (int k = 0; k < 12; ++k) {
        const double v = std::pow(10, logUniform(random));
        const double a = std::pow(10, logUniform(random)) * 10;
        const double j = std::pow(10, logUniform(random)) * 100;
        const ClosedForm want = RestToVelocity(v, a, j);
        double time = -1;
        const double got = X::Axis_SpeedEnvelope2Distance(v, a, j, &time);
        SCOPED_TRACE(testing::Message() << "v " << v << " a " << a << " j " << j
                                        << (v * j >= a * a ? " with" : " without") << " constant acceleration");
        EXPECT_NEAR(got, want.distance, 1e-3 * want.distance);
        EXPECT_NEAR(time, want.time, 1e-3 * want.time);
    }
    // Without a time pointer only the distance comes back.
    EXPECT_NEAR(X::Axis_SpeedEnvelope2Distance(100, 1000, 1e9, nullptr), d, 1e-12 * d);
}

TEST(SpeedEnvelope, AVelocityThatCannotBeReachedGivesTheBoundAndTheNextCallWorks) {
    double t = -1;
    EXPECT_EQ(X::Axis_SpeedEnvelope2Distance(1e12, 1, 1, &t), 1e9);
    EXPECT_GT(t, 0);  // the last probe's time
    const ClosedForm want = RestToVelocity(10, 100, 1000);
    EXPECT_NEAR(X::Axis_SpeedEnvelope2Distance(10, 100, 1000, &t), want.distance, 1e-3 * want.distance);
}
