// The homing program on PulseHost, on a simulated machine with a position
// switch as the origin sensor, limit switches and a drive latching its Z
// pulse every 10 units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/childprocess.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kThread = 1;
constexpr int kAxis = 0;
constexpr double kScale = 1000;     // device counts per unit
constexpr double kEdge = 5;         // the origin switch reads 1 from 5 units up
constexpr double kZIndex = 10;      // a Z pulse every 10 units
constexpr double kPeriod = 0.002;   // the controller's period, s
constexpr int kOrigin = 0, kFirstLimit = 1, kSecondLimit = 2;

std::string Machine(double originAt, double firstLimitAt, double secondLimitAt) {
    const auto sw = [](int pin, double at) {
        return R"({"channel":0,"pin":)" + std::to_string(pin) + R"(,"drive":1,"drive_channel":0,"threshold":)" +
               std::to_string(static_cast<long long>(at * kScale)) + "}";
    };
    // The latches hold an old value (as after an earlier homing), so the
    // first pass sees a change even when it latches exactly 0.
    return R"({"devices":[{"type":"servo","can_id":1,"axes":1,"kind":2,"regs":{"0x140":123457,"0x148":123457},"z_index":)" +
           std::to_string(static_cast<long long>(kZIndex * kScale)) +
           R"(},{"type":"io","can_id":10,"inputs":[0],"switches":[)" + sw(0, originAt) + "," + sw(1, firstLimitAt) +
           "," + sw(2, secondLimitAt) + "]}]}";
}

class HomingOnPulseHost : public zrplus::PulseHostMachine {
protected:
    void Start(const std::string& machine) {
        scenario = machine;
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        if (HasFatalFailure()) return;
        object->SET_AXIS_MAP(kThread, 1, 0, kAxis);
        object->SET_AXIS_SCALE(kThread, kAxis, kScale);
        object->SET_MAX_VEL(kThread, kAxis, 50);
        object->SET_MAX_ACC(kThread, kAxis, 400);
        object->SET_MAX_JERK(kThread, kAxis, 8000);
        for (int pin = 0; pin < 3; ++pin) object->SET_IOIN_MAP(kThread, 10, 0, pin, 0, pin);
        ASSERT_TRUE(WaitIdle(kThread));
    }
    void SetUp() override {}  // each test starts its own machine
    // The origin search with both limits watched (the limits are far away
    // unless the machine says otherwise).
    X::tSeek_Origin Record() {
        X::tSeek_Origin o;
        o.strName = u"X原点";
        o.iThread = kThread;
        o.iAxis = kAxis;
        o.fVel = 20;
        o.nOriginIoID = kOrigin;
        o.nOriginLevel = 1;  // reads 1 towards B
        o.fFarTargetA = -1000;
        o.fFarTargetB = 1000;
        o.fOffset = 0.75;
        o.fSlowRatio = 0.1;
        o.nFirstLimitIoID = kFirstLimit;
        o.nFirstLimitLevel = 1;
        o.nSecondLimitIoID = kSecondLimit;
        o.nSecondLimitLevel = 0;  // active while it reads 0
        return o;
    }
    void MoveTo(double p) {
        object->SGO(kThread, kAxis, p);
        object->TILLSTOP(kThread, kAxis);
    }
    double RestingPosition() { return PulseHostMachine::RestingPosition(kThread, kAxis); }
};

}  // namespace

TEST_F(HomingOnPulseHost, FromEitherSideTheAxisEndsOnTheEdgeReachedSlowlyFromBelowPlusTheOffset) {
    // The first limit switch reads 1 from 30 units up, the second reads 0
    // below -30: neither is met.
    Start(Machine(kEdge, 30, -30));
    ASSERT_FALSE(HasFatalFailure());
    for (double start : {1.0, 12.0}) {
        SCOPED_TRACE(start);
        MoveTo(start);
        X::tSeek_Origin o = Record();
        o.fSlowRatio = 0.01;
        ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
        const double end = RestingPosition();
        // The input turns 1 once the drive applied a set-point at or past the
        // edge; the controller takes the output position when it sees that,
        // at least one period later and more on a loaded host. Found at the
        // search speed the overshoot would be at least one period of its
        // travel; at the slow speed that is a hundred periods of lag.
        EXPECT_GE(end, kEdge + o.fOffset - 1 / kScale);
        EXPECT_LT(end, kEdge + o.fOffset + o.fVel * kPeriod) << "overshoot " << end - kEdge - o.fOffset;
        EXPECT_EQ(NextError(0), u"");
    }
}

TEST_F(HomingOnPulseHost, TheZRefinementEndsAtTheLatchedIndexPositionPlusTheOffset) {
    Start(Machine(kEdge, 30, -30));
    ASSERT_FALSE(HasFatalFailure());
    MoveTo(1);
    X::tSeek_Origin o = Record();
    o.nZ_CanID = 1;
    o.nZ_Channel = 0;
    o.fZ_Dir = 1;  // towards A: the index at 0, below the edge
    const double index = std::floor(kEdge / kZIndex) * kZIndex;
    ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
    EXPECT_EQ(o.nZ_Repeat, 2);
    // The last pass creeps back over what the pass before overshot while
    // its latch was polled (every 100 ms, plus the read): seconds, more on a
    // loaded host, so the wait here is longer than the fixture's.
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            int count = -1;
            return X::Check_Thread_Idle(kThread, count) == 1 && count == 0;
        },
        120000, 10));
    const double end = RestingPosition();
    // The last pass runs down at 0.01 of the search velocity; the latch
    // holds the first position it reached at or below the index.
    const double resolution = o.fVel * 0.01 * kPeriod + 1 / kScale;
    EXPECT_NEAR(end, index + o.fOffset, resolution) << "off " << end - index - o.fOffset;
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(HomingOnPulseHost, BothLimitsActiveWithoutAnOriginEdgeReportTheFailure) {
    // The origin switch never turns; both limit switches are active
    // everywhere the axis can be.
    Start(Machine(1e9, -1e9, -1e9 - 1));
    ASSERT_FALSE(HasFatalFailure());
    X::tSeek_Origin o = Record();
    o.nSecondLimitLevel = 1;
    ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
    const std::u16string error = NextError(20000);
    EXPECT_NE(error.find(u"nThreadID:1 线程 1 寻找原点 X原点 时 , 指定的正限位和负限位信号已经生效 , 但没有正确的原点信号 , 寻找失败 ."),
              std::u16string::npos)
        << CString(error.c_str()).ToUtf8();
}
