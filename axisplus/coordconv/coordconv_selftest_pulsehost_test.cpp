// The jog self-test on PulseHost with the simulated machine: the axes follow
// the jog axis along the outline.
#include <cmath>

#include "axisplus/coordconv/coordconv_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/childprocess.h"

using namespace coordconv_test;

namespace {
// Drives on CAN ids 1 (axes 0 to 3) and 2 (axis 4), each with a fifth
// channel for the enable outputs.
class CoordConvJogMachine : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        scenario = R"({"devices":[{"type":"servo","can_id":1,"axes":5,"kind":2},)"
                   R"({"type":"servo","can_id":2,"axes":5,"kind":2}]})";
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
    }
};
}  // namespace

TEST_F(CoordConvJogMachine, TheAxesFollowTheJogAxisAlongTheOutline) {
    Chain unused;
    unused.Test2(CMyArray<double>());
    // The outline of chain C along (1, 1, 0) from the zero pose: rotations
    // stay 0, the translations move along the diagonal; line position
    // fLen_Start + 1.0 lies 1.0 along it from the start.
    const double along = 1.0 / std::sqrt(2.0);
    const double expected[5] = {0, 0, along, along, 0};
    // The axes follow with rapid moves every cycle: wait, bounded, for the
    // output positions to arrive.
    double pos[64] = {};
    auto arrived = [&] {
        int count = 6;  // axes 0 to 5
        if (object->GetCurOutputPos(pos, count) != 1 || count < 5) return false;
        for (int i = 0; i < 5; ++i)
            if (std::fabs(pos[i] - expected[i]) > 1e-3) return false;
        return true;
    };
    EXPECT_TRUE(zrtest::WaitUntil(arrived, 20000));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(pos[i], expected[i], 1e-3) << i;
}
