// The smoke test on the shared machine: the set-up, the closed curve run to
// its last point with its mark, and the refusal without a sync object.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/testing/lockanswerer.h"

namespace {

constexpr double kScale = 65536000.0;  // the test's counts per unit

class SmokeTest : public zrplus::ProgramExportsOnMachine {
protected:
    SmokeTest() { realClock = true; }
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Until the first precise output's set-up generates the loop, the
        // scan thread runs none: the controller lock is answered from the PC.
        m_pLock = std::make_unique<zrplus::CLockAnswerer>(kScan);
        Get_Curve_Object(0)->Clear(1);
    }
    void TearDown() override {
        m_pLock.reset();
        ProgramExportsOnMachine::TearDown();
    }
    double Drive(int a) { return static_cast<double>(DrivePos(a)) / kScale; }
    std::unique_ptr<zrplus::CLockAnswerer> m_pLock;
};

template <class F>
bool WaitFor(F f, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

// Refuses every sync object.
class CNoSyncObjects : public CCurveJogServices {
public:
    int SyncObject_Create(int&) override { return 0; }
};

}  // namespace

TEST_F(SmokeTest, TheClosedCurveEndsAtItsLastPointWithItsMark) {
    CCurve_Edit::Test1();
    // The drives follow a few periods late; thread 1 ends with the triggers.
    WaitFor([&] {
        return std::fabs(Drive(2) - 110) < 1e-3 && std::fabs(Drive(1) - 100) < 1e-3 && std::fabs(Drive(0) - 1) < 1e-3 &&
               Idle(0) && Idle(1);
    });
    EXPECT_NEAR(Drive(2), 110, 1e-3);
    EXPECT_NEAR(Drive(1), 100, 1e-3);
    EXPECT_NEAR(Drive(0), 1, 1e-3);
    double mark = 0;
    ASSERT_EQ(object->ReadControlerRegVal(1, 6011, 6011, &mark), 1);
    EXPECT_EQ(mark, 123);
    EXPECT_EQ(Get_Curve_Object(0)->Get_Cmd_Count(), 4);
}

TEST_F(SmokeTest, WithoutASyncObjectNoCommandIsAppended) {
    CNoSyncObjects none;
    CCurveJogServicesScope scope(none);
    EXPECT_TRUE(zrplus::RaisesReport([] { CCurve_Edit::Test1(); }));
    EXPECT_EQ(Get_Curve_Object(0)->Get_Cmd_Count(), 0);
}
