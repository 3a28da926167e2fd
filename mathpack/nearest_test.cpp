// The nearest-point and closest-approach operations: on recording doubles of
// their searches (the checks, the clamping, where the results go, the
// process-wide bracket of the parallel search) and on the real searches.
#include <atomic>
#include <thread>

#include "mathpack/mathpackops_testhelper.h"

namespace {

// Counts the brackets (InitDouble/TermDouble) and makes a second math pack on
// the same routines; both hold a fitted outline in slot 1.
class NearestTest : public MathPackOpsTest {
protected:
    std::unique_ptr<CTestableMathPack> BindCountingBracketAndASecondPack();
};

double g_searchResult = 0;
int g_searchDims = 0;
double SearchDouble(MatView o, const double* target, int nTarget, int32_t maxBreak) {
    g_searchDims = (o.rows - 1) / 6;
    EXPECT_EQ(nTarget, g_searchDims);
    EXPECT_EQ(maxBreak, 10);
    EXPECT_NE(target, nullptr);
    return g_searchResult;
}

std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_initialised{0};
void InitDouble() { g_initialised.fetch_add(1); }
void TermDouble() { g_initialised.fetch_sub(1); }
void BatchDouble(MatView, const CEmxReal& points, CEmxReal& out) {
    if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    if (g_initialised.load() != 1) g_overlaps.fetch_add(1);
    for (int k = 0; k < 200; ++k) std::this_thread::yield();
    out = CEmxReal(1, points.Cols());
    g_inside.fetch_sub(1);
}

TwoOutLineLineTimes ClosestDouble(ArcInterSpaceFrom3PointStackData* SD, MatView, MatView) {
    EXPECT_NE(SD, nullptr);
    return {1.25, 2.5, 0.125};
}

// Counts as an overlap when a batch runs at the same time or the search
// runs outside the set-up.
TwoOutLineLineTimes ClosestInBracketDouble(ArcInterSpaceFrom3PointStackData*, MatView, MatView) {
    if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    if (g_initialised.load() != 1) g_overlaps.fetch_add(1);
    for (int k = 0; k < 200; ++k) std::this_thread::yield();
    g_inside.fetch_sub(1);
    return {1.25, 2.5, 0.125};
}

}  // namespace

std::unique_ptr<CTestableMathPack> NearestTest::BindCountingBracketAndASecondPack() {
    // Batches of earlier tests ran without the counting bracket and counted.
    g_overlaps = 0;
    routines.PlanningLibraryInitialize = &InitDouble;
    routines.PlanningLibraryTerminate = &TermDouble;
    UseRoutines();
    auto other = std::make_unique<CTestableMathPack>();
    other->Bind(&routines);
    FitCurve(1);
    std::vector<double> pts = Curve3(6);
    other->SetPositionPoints(1, pts.data(), 3, 6);
    int all[3] = {1, 1, 1};
    other->GetOutLineParameterFromPoints(1, all, 0);
    return other;
}

TEST_F(NearestTest, TheNearestLineTimeNeverLeavesTheOutline) {
    routines.GetNearstPointFromTarggetPointInOutLine = &SearchDouble;
    UseRoutines();
    FitCurve(1);
    const double T = mp->GetOutLineAllLineTime(1);
    double target[3] = {100, 100, 100};
    for (double found : {-3.0, 0.4 * T, T + 5}) {
        g_searchResult = found;
        EXPECT_EQ(mp->GetNearstPointLineTimeInOutLine(1, target), found < 0 ? 0 : found > T ? T : found);
    }
    EXPECT_EQ(g_searchDims, 3);
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLine(32, target); }),
              SlotRangeText("GetNearstPointLineTimeInOutLine", "iOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLine(2, target); }), "");
}

TEST_F(NearestTest, BatchChecksItsSlotsAndFillsTheLineTimes) {
    routines.GetNearstPointFromTarggetPointInOutLineBatch = &BatchDouble;
    UseRoutines();
    FitCurve(1);
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLineBatch(-1, 1, 0); }),
              SlotRangeText("GetNearstPointLineTimeInOutLineBatch", "iOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLineBatch(2, 1, 0); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLineBatch(1, 32, 0); }),
              SlotRangeText("GetNearstPointLineTimeInOutLineBatch", "iOutLineSlot", "iPosOutLineSlot"));
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLineBatch(1, 2, 0); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->GetNearstPointLineTimeInOutLineBatch(1, 1, 32); }),
              "执行 GetNearstPointLineTimeInOutLineBatch 错误，iTargetLineTimeDataSlot 必须满足 0 <= "
              "iTargetLineTimeDataSlot <= 31 ， 当前值为 32");
    // The outline's own points projected onto it.
    mp->GetNearstPointLineTimeInOutLineBatch(1, 1, 4);
    EXPECT_EQ(Shape(4), std::make_pair(1, 6));
    EXPECT_EQ(g_initialised.load(), 0);
}

TEST_F(NearestTest, BatchesOfTwoMathPacksOnTwoThreadsNeverOverlap) {
    routines.GetNearstPointFromTarggetPointInOutLineBatch = &BatchDouble;
    auto other = BindCountingBracketAndASecondPack();
    g_overlaps = 0;  // earlier tests of this program may have counted
    auto run = [](CVovoziVuzodovMathPack* pack) {
        for (int k = 0; k < 100; ++k) pack->GetNearstPointLineTimeInOutLineBatch(1, 1, 3);
    };
    std::thread t(run, other.get());
    run(mp.get());
    t.join();
    EXPECT_EQ(g_overlaps.load(), 0);
    EXPECT_EQ(g_initialised.load(), 0);
}

TEST_F(NearestTest, ClosestApproachRunsInsideTheBracketApartFromBatches) {
    // The closest approach searches on the calling thread's search records,
    // which a batch's set-up on another thread re-initialises: it must run
    // inside the process-wide bracket, never beside a batch.
    routines.GetNearstPointFromTarggetPointInOutLineBatch = &BatchDouble;
    routines.GetMinimizeDistanceLineTimeOf2OutLine = &ClosestInBracketDouble;
    auto other = BindCountingBracketAndASecondPack();
    g_overlaps = 0;
    std::thread t([&] {
        for (int k = 0; k < 100; ++k) other->GetNearstPointLineTimeInOutLineBatch(1, 1, 3);
    });
    double t1 = 0, t2 = 0, d = 0;
    for (int k = 0; k < 100; ++k) mp->GetMinimizeDistanceLineTimeOf2OutLine(1, 1, t1, t2, d);
    t.join();
    EXPECT_EQ(t1, 1.25);
    EXPECT_EQ(g_overlaps.load(), 0);
    EXPECT_EQ(g_initialised.load(), 0);
}

TEST_F(NearestTest, ClosestApproachUsesAStateOfItsOwn) {
    routines.GetMinimizeDistanceLineTimeOf2OutLine = &ClosestDouble;
    UseRoutines();
    FitCurve(1);
    double t1 = 0, t2 = 0, d = 0;
    mp->GetMinimizeDistanceLineTimeOf2OutLine(1, 1, t1, t2, d);
    EXPECT_EQ(t1, 1.25);
    EXPECT_EQ(t2, 2.5);
    EXPECT_EQ(d, 0.125);
    EXPECT_EQ(ReportMessage([&] { mp->GetMinimizeDistanceLineTimeOf2OutLine(1, 32, t1, t2, d); }),
              SlotRangeText("GetMinimizeDistanceLineTimeOf2OutLine", "iSourceOutLineSlot2"));
    EXPECT_EQ(ReportMessage([&] { mp->GetMinimizeDistanceLineTimeOf2OutLine(3, 1, t1, t2, d); }),
              "执行 GetMinimizeDistanceLineTimeOf2OutLine 发生错误 iSourceOutLineSlot1 的轨迹还没有生成,在此之前调用类似 "
              "GetOutLineParameterFromPoints 的函数获得轨迹信息");
}

TEST_F(NearestTest, TheRealSearchesFindPointsOnTheOutline) {
    FitCurve(1);
    const double T = mp->GetOutLineAllLineTime(1);
    // A point of the outline is found at its own line time.
    const double t0 = 0.37 * T;
    double p[6];
    int n = 6;
    mp->GetPositionFromLineTime(1, t0, p, n);
    EXPECT_NEAR(mp->GetNearstPointLineTimeInOutLine(1, p), t0, 1e-4 * T);
    // Far beyond either end: the end itself, never outside 0 ... T.
    double before[3] = {-100, -100, -100}, after[3] = {100, 100, 100};
    const double tb = mp->GetNearstPointLineTimeInOutLine(1, before);
    const double ta = mp->GetNearstPointLineTimeInOutLine(1, after);
    EXPECT_GE(tb, 0);
    EXPECT_NEAR(tb, 0, 1e-3 * T);
    EXPECT_LE(ta, T);
    EXPECT_NEAR(ta, T, 1e-3 * T);
    // The outline's own fitted points project onto their section ends.
    mp->GetNearstPointLineTimeInOutLineBatch(1, 1, 5);
    ASSERT_EQ(Shape(5), std::make_pair(1, 6));
    const std::vector<double> lt = Table(5);
    const emxArray_real_T& o = Slot(1).m_OutLinePar;
    EXPECT_NEAR(lt[0], 0, 1e-4 * T);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(lt[k + 1], o.data[o.size[0] * k], 1e-4 * T) << k;

    // Two outlines crossing at (1, 1, 0).
    Fit(2, {0, 0, 0, 1, 1, 0, 2, 2, 0}, 3);
    Fit(3, {2, 0, 0, 1, 1, 0, 0, 2, 0}, 3);
    double t1 = -1, t2 = -1, d = -1;
    mp->GetMinimizeDistanceLineTimeOf2OutLine(2, 3, t1, t2, d);
    EXPECT_NEAR(d, 0, 1e-4);
    double q1[6], q2[6];
    n = 6;
    mp->GetPositionFromLineTime(2, t1, q1, n);
    mp->GetPositionFromLineTime(3, t2, q2, n);
    EXPECT_NEAR(q1[0], 1, 1e-3);
    EXPECT_NEAR(q2[1], 1, 1e-3);
}

TEST_F(NearestTest, RealBatchesOfTwoMathPacksOnTwoThreads) {
    auto other = std::make_unique<CTestableMathPack>();
    FitCurve(1);
    std::vector<double> pts = Curve3(6);
    other->SetPositionPoints(1, pts.data(), 3, 6);
    int all[3] = {1, 1, 1};
    other->GetOutLineParameterFromPoints(1, all, 0);
    auto run = [](CVovoziVuzodovMathPack* pack) {
        for (int k = 0; k < 20; ++k) pack->GetNearstPointLineTimeInOutLineBatch(1, 1, 3);
    };
    std::thread t(run, other.get());
    run(mp.get());
    t.join();
    double* a = nullptr;
    double* b = nullptr;
    int r = 0, c = 0;
    mp->GetDataList(3, a, r, c);
    other->GetDataList(3, b, r, c);
    ASSERT_EQ(c, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], b[k]);
}
