// An outline planned on the client's outline slot, sent with
// TILL_INTERPOLATION_S_AFTER_END through the real client and a running
// PulseHost (loopback, a free port), moves the simulated machine's axes
// along the outline to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "axislink/client/integration/clientonpulsehost_testhelper.h"
#include "mathpack/mathpack.h"
#include "mathpack/outlineslot.h"
#include "planning/core/emxmat.h"
#include "planning/points/outlinefrompos.h"
#include "planning/scurve/speedplan.h"
#include "testsupport/assertreport.h"
#include "testsupport/childprocess.h"

namespace {

// Plans the point list (2 x n) into the slot the way the client does:
// the outline through the points, then the S-curve speed plan.
void PlanSlot(OutLineParameterStruct& slot, const std::vector<double>& points, int n, double V, double A, double J) {
    const int D = 2;
    EmxMat pos(D, n);
    std::memcpy(pos.data(), points.data(), points.size() * sizeof(double));
    int idx[2] = {1, 2};
    const DimIndexList il{idx, D};
    EmxMat outline, mainLine, vel, acc, jert;
    int closer[2] = {0, 0};
    GetOutLineParFromPosList(&slot.m_pPlanningState, pos.rec(), il, outline.rec(), closer);
    ASSERT_EQ(closer[0], -1);
    const double axV[2] = {V, V}, axA[2] = {A, A}, axJ[2] = {J, J};
    const PlanRequest req{axV, axA, axJ, D, V, A, J, 1e20, 1e20, 0, 0.0, 0.0};
    PlaningInterpolationSLine(&slot.m_pPlanningState, req, outline.rec(), il, mainLine.rec(), vel.rec(), acc.rec(),
                              jert.rec());
    CopySlotArray(*outline.rec(), slot.m_OutLinePar);
    CopySlotArray(*mainLine.rec(), slot.m_MainLinePar);
    CopySlotArray(*vel.rec(), slot.m_SecUniqVel);
    CopySlotArray(*acc.rec(), slot.m_SecUniqAcc);
    CopySlotArray(*jert.rec(), slot.m_SecUniqJert);
    for (int k = 0; k < D; ++k) {
        slot.m_fMaxAxisVels[k] = V;
        slot.m_fMaxAxisAccs[k] = A;
        slot.m_fMaxAxisJerks[k] = J;
    }
    slot.m_fMaxCombineVel = V;
    slot.m_fMaxCombineAcc = A;
    slot.m_fMaxCombineJerk = J;
    slot.m_nPlanningMode = 1;
    slot.m_bHavePosList = 1;
    slot.m_bOutLineParameterAvalidate = 1;
    slot.m_bMovementPlanningAvalidate = 1;
}

void ExpectNoControllerError(DEZUvavevUzavurodu& object) {
    int errThread = -1, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    EXPECT_EQ(object.GetError(errThread, errPointer, errText, errLen, errCode), 0)
        << "controller error on thread " << errThread << ", code " << errCode;
}

// A running PulseHost, a client connected to it and axes 0 and 1 mapped on
// thread 0 with their limits; Start plans the points (x, y pairs) into the
// client's outline slot and sends them as line 17 of group 0.
class OutlineOnPulseHost : public ClientOnPulseHost {
protected:
    void SetUp() override {
        ClientOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        object.SET_AXIS_MAP(thread, 1, 0, 0);
        object.SET_AXIS_MAP(thread, 1, 1, 1);
        for (int axis = 0; axis < 2; ++axis) {
            object.SET_MAX_VEL(thread, axis, 1000.0);
            object.SET_MAX_ACC(thread, axis, 10000.0);
            object.SET_MAX_JERK(thread, axis, 100000.0);
        }
    }
    void Start(const std::vector<double>& points) {
        PlanSlot(*client->GetMathPack().GetOutLineSlotDataPointer(0), points, static_cast<int>(points.size() / 2), 200,
                 2000, 20000);
        int axes[2] = {0, 1};
        object.TILL_INTERPOLATION_S_AFTER_END(thread, 0, axes, 17, 0);
    }
    // Once thread 0 has finished, the axes stand at (x, y) without an error.
    void ExpectAxesEndAt(double x, double y) {
        ASSERT_EQ(object.WaitForAllInsFinish(thread), 1);
        double logical[2] = {0, 0};
        int nLogical = 2;
        ASSERT_EQ(object.GetCurLogicalPos(logical, nLogical), 1);
        EXPECT_NEAR(logical[0], x, 1e-6);
        EXPECT_NEAR(logical[1], y, 1e-6);
        ExpectNoControllerError(object);
    }

    static constexpr int thread = 0;
};

}  // namespace

TEST_F(OutlineOnPulseHost, APlannedOutlineMovesTheSimulatedAxesToItsEnd) {
    // From the axes' start (0, 0) through a bend to (40, -25).
    Start({0, 0, 10, 5, 25, 0, 40, -25});
    ExpectAxesEndAt(40.0, -25.0);
}

// A client asking for the running line's position and times while the line
// runs gets the values of one controller step: the line's own number, each
// time within its line's total, the run time never going back, and at the
// end the whole line.
TEST_F(OutlineOnPulseHost, TheInterpolationQueryGivesTheLineAndTimesOfOneStep) {
    // About 3 s of motion, so that the questions meet the line while it runs
    // (how many of them do depends on this thread's pace: none is required;
    // the times checked are the controller's own, not measured here).
    Start({0, 0, 100, 50, 250, 0, 400, -250});

    int running = 0;
    double lastRunTime = 0, allRunTime = 0, allLineTime = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the line did not reach its end";
        int line = 0;
        double lineTime = 0, lineAll = 0, runTime = 0, runAll = 0;
        ASSERT_EQ(client->GetCurInterpolationPosAndTime(0, line, lineTime, lineAll, runTime, runAll), 1);
        if (line != 17) {
            ASSERT_EQ(line, -1);  // not started yet
            ASSERT_EQ(running, 0) << "the line's number changed while it ran";
            continue;
        }
        ASSERT_GT(lineAll, 0);
        ASSERT_GT(runAll, 0);
        ASSERT_GE(lineTime, 0);
        ASSERT_LE(lineTime, lineAll + 1e-9);
        ASSERT_GE(runTime, lastRunTime);
        ASSERT_LE(runTime, runAll + 1e-9);
        if (running > 0) {
            ASSERT_EQ(lineAll, allLineTime);
            ASSERT_EQ(runAll, allRunTime);
        }
        allLineTime = lineAll;
        allRunTime = runAll;
        lastRunTime = runTime;
        if (runTime < runAll) ++running;
        if (runTime >= runAll - 1e-9 && lineTime >= lineAll - 1e-9) break;
    }
    ASSERT_EQ(object.WaitForAllInsFinish(thread), 1);
    ExpectNoControllerError(object);
}

// A point list whose record is longer than one client message may carry is
// refused by the call with its reason before anything is sent: the server
// would close the link over it. The link stays, and the next line runs.
TEST_F(OutlineOnPulseHost, ARecordLongerThanAMessageCanCarryIsRefusedAndTheLinkStays) {
    const int n = 1100000;  // 2 doubles a point: about 17.6 MB
    std::vector<double> points(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) points[2 * static_cast<size_t>(i)] = i * 1e-4;
    int axes[2] = {0, 1}, combine[2] = {1, 1};
    double vel[2] = {200, 200}, acc[2] = {2000, 2000}, jerk[2] = {20000, 20000};
    zrtest::ClearReport();
    EXPECT_THROW(object.TILL_INTERPOLATION_S(thread, points.data(), axes, 2, n, vel, acc, jerk, combine, 200, 2000,
                                             20000, 5),
                 CMy_Assert_Exception);
    EXPECT_NE(zrtest::LastReportMessage().find("TILL_INTERPOLATION_S"), std::string::npos)
        << zrtest::LastReportMessage();

    Start({0, 0, 10, 5, 25, 0, 40, -25});
    ExpectAxesEndAt(40.0, -25.0);
}
