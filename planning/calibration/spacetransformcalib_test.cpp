/*
 * Runs the complete calibration and checks its fitted motion, error figures, loop count and
 * refusals. Calibrate prepares the calling thread's state, runs one search with standard error
 * captured, and returns the outputs with the captured text, from which the tests read why the
 * search stopped or whether it loaded a file. The autosave file is the state that outlives a call,
 * so the order of calls in its test matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "planning/calibration/calibration_testhelper.h"
#include "planning/calibration/spacetransform.h"
#include "planning/calibration/transform2d.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/persist/hashdata.h"
#include "planning/search/threadstate.h"
#include "platform/win/textconv.h"

namespace {

// The numbers start at -1, which neither an error figure nor a loop count can take, so an output
// left unwritten stands out.
struct Calibration {
    CEmxReal out;
    double maxErr = -1, distErr = -1, allErr = -1;
    int32_t loops = -1;
    std::string text;  // what the search wrote to standard error
};

// The thread set-up comes before the work block is handed over. The time limit of 1e9 seconds
// leaves the loop limit and the search's other rules to end a run, which keeps results independent
// of machine speed.
Calibration Calibrate(const CEmxReal& s, const CEmxReal& t, double K, double P, int N, int save, int load, int loops) {
    Calibration c;
    PlanningThreadSetUp();
    testing::internal::CaptureStderr();
    try {
        SpaceTransformOutLineToToApprochOutLine2D(&PlanningThreadStateGet().Block, s, t, K, P, N, save, load, 1e9, loops,
                                                  c.out, c.maxErr, c.distErr, c.allErr, c.loops);
    } catch (...) {
        // GoogleTest allows one standard error capture at a time; without ending it here, the next
        // call of Calibrate would abort the program.
        c.text = testing::internal::GetCapturedStderr();
        throw;
    }
    c.text = testing::internal::GetCapturedStderr();
    return c;
}

// No separator is inserted, so the folder text has to bring its own.
std::string AutoSavePath() { return Utf16ToUtf8(NormAndMakeSureDir(u"")) + kSpaceTransformAutoSaveFile; }
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// One test for every use of the autosave file, so no two tests of this
// program race on its fixed name.
TEST(SpaceTransformCalibration, TheSameOutlineNeedsNoMotionAndTheAutoSaveFileFollowsTheFlags) {
    const CEmxReal o = RandomPlanarOutline(3, 5);
    const std::string path = AutoSavePath();
    // A file left by an earlier run would spoil the check below that a call without the save flag
    // creates none. A failed removal is ignored, since the file is normally absent.
    std::remove(path.c_str());

    // The unmoved start already has a zero residual, so the search ends in its first loop and the
    // outline returns exactly, without rounding.
    Calibration c = Calibrate(o, o, 0.5, 0.5, 8, 0, 0, 100);
    ASSERT_EQ(c.out.Rows(), 13);
    ASSERT_EQ(c.out.Cols(), 3);
    for (int k = 0; k < o.Numel(); ++k) EXPECT_EQ(c.out[k], o[k]) << k;
    EXPECT_EQ(c.maxErr, 0.0);
    EXPECT_EQ(c.distErr, 0.0);
    EXPECT_EQ(c.allErr, 0.0);
    EXPECT_EQ(c.loops, 1);
    EXPECT_NE(c.text.find("Break search because find best solve for all Global_OptimizeY 0\n"), std::string::npos);
    EXPECT_FALSE(Exists(path));

    c = Calibrate(o, o, 0.5, 0.5, 8, 1, 0, 100);
    EXPECT_TRUE(Exists(path));
    // Depends on the file the previous call saved. The message proves that it was read, because a
    // zero error alone would also come from a fresh start.
    c = Calibrate(o, o, 0.5, 0.5, 8, 0, 1, 100);
    EXPECT_NE(c.text.find("MISO_MinimizePoint_Search success load file: SpaceTransformOutLineToApprochPointList_AutoSave.dat"),
              std::string::npos)
        << c.text;
    EXPECT_EQ(c.allErr, 0.0);
    std::remove(path.c_str());
}

TEST(SpaceTransformCalibration, RefusedArgumentsStopBeforeAnySearch) {
    const CEmxReal o = RandomPlanarOutline(2, 9);
    CEmxReal o3(19, 2);
    const struct {
        double K, P;
        const CEmxReal* s;
        const CEmxReal* t;
    } cases[] = {{-1, 0.5, &o, &o}, {0, 1.5, &o, &o}, {NAN, 0.5, &o, &o}, {0, NAN, &o, &o},
                 {0, -0.1, &o, &o}, {0, 0.5, &o3, &o3}, {0, 0.5, &o, &o3}, {0, 0.5, &o3, &o}};
    for (const auto& k : cases) {
        std::string err;
        CEmxReal out;
        double a, b, c;
        int32_t n;
        EXPECT_TRUE(RaisesReport(
            [&] {
                SpaceTransformOutLineToToApprochOutLine2D(&PlanningThreadStateGet().Block, *k.s, *k.t, k.K, k.P, 5, 0, 0,
                                                          1e9, 10, out, a, b, c, n);
            },
            &err));
        EXPECT_TRUE(StartsWith(err, "Assertion failed.")) << err;
        // Text from the search in the report would mean that it had begun before the arguments
        // were refused.
        EXPECT_EQ(err.find("Global_OptimizeYNorm2"), std::string::npos) << err;
    }
    // No samples: the residual finds no first line time.
    CEmxReal out;
    double a, b, c;
    int32_t n;
    EXPECT_TRUE(RaisesReport([&] {
        SpaceTransformOutLineToToApprochOutLine2D(&PlanningThreadStateGet().Block, o, o, 0, 0.5, 0, 0, 0, 1e9, 10, out, a,
                                                  b, c, n);
    }));
    // The ends of the ranges are taken: K = 0 and P = 0 or 1.
    for (const double P : {0.0, 1.0}) {
        const Calibration k = Calibrate(o, o, 0.0, P, 5, 0, 0, 10);
        EXPECT_EQ(k.maxErr, 0.0) << P;
        EXPECT_EQ(k.allErr, 0.0) << P;
    }
}

TEST(SpaceTransformCalibration, FindsATurnAndShiftOfTheSource) {
    const CEmxReal s = RandomPlanarOutline(3, 21);
    const double th = 0.3, tx = 2.0, ty = -1.0;
    CEmxReal t;
    TransformOutLine2D(s, CEmxReal(1, 1, {th}), CEmxReal(2, 1, {tx, ty}), t);
    const Calibration c = Calibrate(s, t, 1.0, 0.5, 20, 0, 0, 2000);
    EXPECT_LT(c.maxErr, 1e-6);
    // Each sample adds its distance to the fourth power, so 20 samples cannot exceed 20 times the
    // largest one. The search's cost also contains the penalty terms and is therefore no smaller.
    EXPECT_LE(c.distErr, std::pow(c.maxErr, 4) * 20);
    EXPECT_GE(c.allErr, c.distErr);
    EXPECT_GT(c.loops, 1);
    // The moved source lies on the target at every line time: the fitted
    // turn and shift are the ones applied.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.out.At(0, k), s.At(0, k));
    const auto p0 = PlanarAt(c.out, 0.0), q0 = PlanarAt(s, 0.0);
    const auto p1 = PlanarAt(c.out, 3.0), q1 = PlanarAt(s, 3.0);
    // The turn is the change in direction of the chord from line time 0 to 3. The difference is
    // not wrapped, so with another seed the chord must not cross the angle pi when turned, or 0.3
    // would appear as 0.3 - 2 pi.
    const double fitted = std::atan2(p1[1] - p0[1], p1[0] - p0[0]) - std::atan2(q1[1] - q0[1], q1[0] - q0[0]);
    EXPECT_NEAR(fitted, th, 1e-6);
    // Taking the turned source start away from the moved one leaves the shift.
    EXPECT_NEAR(p0[0] - (std::cos(th) * q0[0] - std::sin(th) * q0[1]), tx, 1e-6);
    EXPECT_NEAR(p0[1] - (std::sin(th) * q0[0] + std::cos(th) * q0[1]), ty, 1e-6);
    for (double u = 0; u <= 3.0; u += 0.125) {
        const auto p = PlanarAt(c.out, u), q = PlanarAt(t, u);
        EXPECT_NEAR(p[0], q[0], 1e-6) << u;
        EXPECT_NEAR(p[1], q[1], 1e-6) << u;
    }
}

TEST(SpaceTransformCalibration, OneSampleAndRepeatedCalls) {
    const CEmxReal s = PlanarPolyline({2, 4}, {{{0, 0}}, {{2, 0}}, {{2, 2}}});
    const CEmxReal t = PlanarPolyline({3}, {{{5, 5}}, {{8, 5}}});
    const Calibration a = Calibrate(s, t, 0.1, 0.3, 1, 0, 0, 5);
    // The loop count passes the limit before the search stops, so a limit of 5 reports 6.
    EXPECT_EQ(a.loops, 6);
    EXPECT_NE(a.text.find("Break search because reach max cal loop count MaxCalLoopCount: 5\n"), std::string::npos);
    // With one sample the sum has a single term, the distance to the fourth power.
    EXPECT_DOUBLE_EQ(a.distErr, std::pow(a.maxErr, 4));
    // Equality is exact because each call reseeds the generator; random state carried over from
    // the first call would change the search.
    const Calibration b = Calibrate(s, t, 0.1, 0.3, 1, 0, 0, 5);
    EXPECT_TRUE(a.out.SameAs(b.out));
    EXPECT_EQ(a.allErr, b.allErr);
    EXPECT_EQ(a.maxErr, b.maxErr);
    // Whatever the search found, the result is a rigid motion of the source.
    const double l0 = std::hypot(PlanarAt(a.out, 0)[0] - PlanarAt(a.out, 4)[0], PlanarAt(a.out, 0)[1] - PlanarAt(a.out, 4)[1]);
    // The source runs from (0, 0) to (2, 2), a chord of sqrt(4 + 4), which a turn and a shift
    // preserve.
    EXPECT_NEAR(l0, std::sqrt(8.0), 1e-12);
}
