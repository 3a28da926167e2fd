// The optic-centre calibration (fit, search, cache and store), the transfer
// of an attached point and the not-parallel direction.
#include <unistd.h>

#include <Eigen/Dense>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/coordconv/coordconv_testhelper.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/autosavevar.h"

using namespace coordconv_test;

namespace {

using Poses = CMyArray<CMyArray<double>>;
using Result = Chain::tCalTargetPoint_Export;

const P3 kMark(10, 20, 30);

// Poses of chain C whose tool vector (0, 1, 0) looks through the mark from
// depth s_j along direction u_j: the tool point stands at mark - s_j u_j.
struct ExactPoses {
    Poses poses;
    std::vector<double> depths;
};
ExactPoses MakeExactPoses(const Chain& c, int count, std::mt19937& rng, double fixedDepth = NAN) {
    std::uniform_real_distribution<double> unit(-1, 1), depth(-20, 20);
    CMyArray<CMyArray<Entry>> targets;
    ExactPoses out;
    for (int j = 0; j < count; ++j) {
        V3 u;
        do u = V3(unit(rng), unit(rng), unit(rng));
        while (u.GetSquaredLength() < 0.1);
        u.Norm();
        const double s = std::isnan(fixedDepth) ? depth(rng) : fixedDepth;
        CMyArray<Entry> pose;
        pose.Add(PointEntry(P3(kMark + u * -s)));
        pose.Add(VectorEntry(u));
        targets.Add(pose);
        out.depths.push_back(s);
    }
    DEZUvavevUzavurodu controller;
    EXPECT_EQ(c.Inv0(controller, targets, CMyArray<double>(), out.poses), nullptr);
    return out;
}

// The scripted search: turns the direction by g_turnDegrees about a
// perpendicular axis (180: the opposite direction), leaves everything
// else, counts its calls and can hold the thread for a while.
std::atomic<int> g_searchCalls{0};
double g_turnDegrees = 0;
int g_holdMs = 0;
bool g_refuse = false;
void ScriptedSearch(DEZUvavevUzavurodu&, int, double* v, double*, double*, int, double, WCHAR*, WCHAR*, int& loops,
                    double&) {
    ++g_searchCalls;
    MY_ASSERT(!g_refuse);
    loops = 1;
    if (g_holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(g_holdMs));
    const V3 in(v[0], v[1], v[2]);
    const V3 axis = in.CrossProduct(Chain::GetUnParallelVector(in)).GetNormVector();
    const V3 out = Chain::RotatePointAroundAxis(g_turnDegrees * kPi / 180.0, axis, in);
    for (int k = 0; k < 3; ++k) v[k] = out[k];
}

std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& b : TakeCapturedMessageBoxes()) texts.push_back(Utf16ToUtf8(b.text));
    return texts;
}

// Every test gets an empty store in a folder of its own, an empty cache,
// box capture and the scripted search (tests that want the real one bind it).
class OpticCal : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zr_opticcal_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        UseStore("store");
        coordconv_optic::SearchEntry() = &ScriptedSearch;
        g_searchCalls = 0;
        g_turnDegrees = 0;
        g_holdMs = 0;
        g_refuse = false;
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        coordconv_optic::SearchEntry() = &coordconv_optic::RealSearch;
        coordconv_optic::ResetCacheForTest();
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(u"");
        std::string cmd = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // An empty store file of the given name and an empty cache.
    void UseStore(const std::string& name) {
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(m_dir + "/" + name + ".dat").c_str());
        coordconv_optic::ResetCacheForTest();
    }
    // A new "process": the cache and the store forget what they hold; the
    // store file stays.
    static void Restart() {
        const CMyStringW path = CAutoSaveVar2File::GetFilePath();
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(path.GetBuffer());
        coordconv_optic::ResetCacheForTest();
    }
    std::string m_dir;
};

double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / v.size();
}

}  // namespace

TEST_F(OpticCal, ExactPosesGiveTheMarkAndTheDepthsAndTheRealSearchKeepsTheDirection) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 13, rng);
    ASSERT_EQ(ex.poses.GetSize(), 13);

    // The first fit alone: the search leaves the direction, so the refined
    // record repeats the fit and is accepted.
    Result first;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), first), 1);
    EXPECT_TRUE(TakeBoxes().empty());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.cTargetPoint[k], kMark[k], 1e-6);
    EXPECT_LT(first.fMaxAbsError, 1e-6);
    ASSERT_EQ(first.gfViewDistanceError.GetSize(), 13);
    const double mean = Mean(ex.depths);
    double sum = 0;
    for (int j = 0; j < 13; ++j) {
        EXPECT_NEAR(first.gfViewDistanceError[j], ex.depths[j] - mean, 1e-6) << j;
        sum += first.gfViewDistanceError[j];
    }
    EXPECT_NEAR(sum, 0.0, 1e-12);
    // The device looks from the tool point: no lateral offset, and the
    // line's point sits at the mean depth behind the origin.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.cModifyOrgTargetPoint[k], V3(0, -mean, 0)[k], 1e-6);
    EXPECT_EQ(c.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 13);
    EXPECT_EQ(c.m_cMatx_ModifyTarget_OpticCenter.GetColCount(), 5);

    // The real search on another pose set of the same chain.
    coordconv_optic::SearchEntry() = &coordconv_optic::RealSearch;
    const ExactPoses other = MakeExactPoses(c, 13, rng);
    Result refined;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(other.poses, V3(0, 1, 0), refined), 1);
    EXPECT_TRUE(TakeBoxes().empty());
    const V3 v = refined.cModifyOrgTargetVector;
    EXPECT_LT(std::acos(std::min(1.0, std::fabs(v[1]) / v.GetLength())), 1e-4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(refined.cTargetPoint[k], kMark[k], 1e-4);
}

TEST_F(OpticCal, ThreePosesShowTheBoxAndLeaveTheRestAsGiven) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 3, rng);
    Result r;
    r.cTargetPoint = P3(7, 8, 9);
    r.cModifyOrgTargetVector = V3(1, 2, 3);
    EXPECT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 0);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"输入姿态数量应不少于 4 ."});
    EXPECT_TRUE(std::isnan(r.fMaxAbsError));
    EXPECT_EQ(r.cTargetPoint[0], 7);
    EXPECT_EQ(r.cModifyOrgTargetVector[2], 3);
    EXPECT_EQ(r.gfViewDistanceError.GetSize(), 0);
    ASSERT_EQ(c.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 3);
    EXPECT_EQ(c.m_cMatx_ModifyTarget_OpticCenter(2, 4), ex.poses[2][4]);
    EXPECT_EQ(g_searchCalls, 0);
    // Nothing was cached: the call counts as a miss next time too.
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 0);
}

TEST_F(OpticCal, BrokenInputsAreReports) {
    Chain c = ChainC();
    Result r;
    EXPECT_NE(ReportOf([&] { c.CalTargetPoint_OpticCenter(Poses(), V3(0, 1, 0), r); }), "<none>");
    Poses uneven;
    uneven.Add(A({0, 0, 0, 0, 0}));
    uneven.Add(A({0, 0, 0, 0}));
    EXPECT_NE(ReportOf([&] { c.CalTargetPoint_OpticCenter(uneven, V3(0, 1, 0), r); }), "<none>");
    Poses empty;
    empty.Add(CMyArray<double>());
    EXPECT_NE(ReportOf([&] { c.CalTargetPoint_OpticCenter(empty, V3(0, 1, 0), r); }), "<none>");
}

// How the search's answer decides the result: the direction in the result
// and the box shown.
TEST_F(OpticCal, TheSearchsTurnDecidesBetweenTheRefinedAndTheFirstResult) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 13, rng);
    struct Case {
        double turn;
        V3 assumed;
        std::vector<std::string> boxes;
        V3 expectedDirection;
    };
    const Case cases[] = {
        {21, V3(0, 1, 0), {"修正向量异常 , 535 ."}, V3(0, 1, 0)},
        {180, V3(0, 1, 0), {}, V3(0, 1, 0)},  // opposite: flipped and accepted
        {90, V3(0, 0, 0), {"修正向量异常 , 535 ."}, V3(1, 1, 1)},  // zero starts from (1, 1, 1)
        {90, V3(0.0001, 0, 0), {"修正向量异常 , 535 ."}, V3(1, 1, 1)},
    };
    int store = 0;
    for (const Case& k : cases) {
        UseStore("case" + std::to_string(store++));
        g_turnDegrees = k.turn;
        g_searchCalls = 0;
        Result r;
        ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, k.assumed, r), 1);
        EXPECT_EQ(g_searchCalls, 1);
        EXPECT_EQ(TakeBoxes(), k.boxes) << k.turn;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.cModifyOrgTargetVector[i], k.expectedDirection[i], 1e-12) << k.turn;
        // Whatever was kept is what the chain and the cache hold.
        EXPECT_EQ(c.m_cResult_ModifyTarget_OpticCenter.cModifyOrgTargetVector[0], r.cModifyOrgTargetVector[0]);
        ASSERT_EQ(coordconv_optic::Cache().chains.GetSize(), 1);
    }
}

// All poses at one depth: no spread along the line, so the refined result
// is refused with the depth box and its three numbers.
TEST_F(OpticCal, NoDepthSpreadShowsTheDepthBoxAndKeepsTheFirstFit) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 8, rng, 5.0);
    Result r;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The scripted search changes nothing, so the second fit repeats the
    // first: its spread and error are the result's.
    double spread = 0;
    for (int j = 0; j < r.gfViewDistanceError.GetSize(); ++j)
        spread = std::max(spread, std::fabs(r.gfViewDistanceError[j]));
    CMyStringW expected(u"景深不足 .\n\n景深 ");
    expected << spread << u"\n定位误差 " << r.fMaxAbsError << u"\n比 " << spread / r.fMaxAbsError;
    EXPECT_EQ(boxes[0], Utf16ToUtf8(expected.GetBuffer()));
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 1);
}

TEST_F(OpticCal, TheCacheAnswersEqualChainsAndPosesAcrossRestarts) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 6, rng);
    Result first;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), first), 1);
    ASSERT_EQ(g_searchCalls, 1);

    // An equal chain of its own: answered without search or box, its own
    // result member untouched.
    Chain again = ChainC();
    Result hit;
    ASSERT_EQ(again.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), hit), 1);
    EXPECT_EQ(g_searchCalls, 1);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(hit.cTargetPoint[0], first.cTargetPoint[0]);
    EXPECT_EQ(hit.fMaxAbsError, first.fMaxAbsError);
    EXPECT_TRUE(std::isnan(again.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError));

    // One pose changed in its last digit misses.
    Poses changed = ex.poses;
    changed[3][2] = std::nextafter(changed[3][2], 1e9);
    Result miss;
    ASSERT_EQ(again.CalTargetPoint_OpticCenter(changed, V3(0, 1, 0), miss), 1);
    EXPECT_EQ(g_searchCalls, 2);

    // A new process reads the store and answers the first poses from it.
    Restart();
    Chain later = ChainC();
    Result stored;
    ASSERT_EQ(later.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), stored), 1);
    EXPECT_EQ(g_searchCalls, 2);
    EXPECT_EQ(stored.cTargetPoint[1], first.cTargetPoint[1]);
    EXPECT_EQ(stored.gfViewDistanceError.GetSize(), 6);
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 2);
}

TEST_F(OpticCal, TheTwentySecondResultDropsTheOldest) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 5, rng);
    auto variant = [&](int i) {
        Poses p = ex.poses;
        p[0][2] += 0.001 * i;
        return p;
    };
    Result r;
    for (int i = 0; i < 22; ++i) ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(i), V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 22);
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 21);
    // Kept across a restart at that size; the second is still there, the first not.
    Restart();
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(1), V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 22);
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 21);
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(variant(0), V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, 23);
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 21);
}

// The caller holds the convertor lock while the search runs on its own
// thread; another thread waiting for that lock gets it afterwards.
TEST_F(OpticCal, ASearchUnderTheConvertorLockLetsAWaitingThreadThroughAfterwards) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 5, rng);
    g_holdMs = 50;
    std::atomic<bool> calibrated{false}, waiterGotLock{false}, waiterStarted{false};
    std::thread calibration([&] {
        Result r;
        EXPECT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
        calibrated = true;
    });
    // Wait (bounded) until the search runs, then contend for the lock.
    for (int i = 0; i < 5000 && g_searchCalls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(g_searchCalls, 1);
    std::thread waiter([&] {
        waiterStarted = true;
        CAutoLock<CMyCriticalSection> lock(&cConvertorLock());
        waiterGotLock = true;
    });
    calibration.join();
    waiter.join();
    EXPECT_TRUE(calibrated);
    EXPECT_TRUE(waiterGotLock);
}

// Several threads computing the same calibration at once may all append;
// the cache stays within 21 chains and the store holds it whole.
TEST_F(OpticCal, ConcurrentCalibrationsOfOneChainKeepTheCacheBoundedAndStored) {
    std::mt19937 rng(5489);
    const Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 5, rng);
    std::vector<std::thread> threads;
    std::atomic<int> ones{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                Chain mine = c;
                Result r;
                ones += mine.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r);
                CAutoLock<CMyCriticalSection> hold(&coordconv_optic::Cache().lock);
                EXPECT_LE(coordconv_optic::Cache().chains.GetSize(), 21);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ones, 40);
    const int cached = coordconv_optic::Cache().chains.GetSize();
    EXPECT_GE(cached, 1);
    EXPECT_LE(cached, 21);
    const int calls = g_searchCalls;
    Restart();
    Chain later = c;
    Result r;
    ASSERT_EQ(later.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);
    EXPECT_EQ(g_searchCalls, calls);
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), cached);
}

TEST(CoordConvUnParallel, PicksTheFirstCandidateFarFromTheVector) {
    struct Case {
        V3 v, expected;
    };
    const Case cases[] = {
        {V3(1, 0, 0), V3(1, 1, 0)},  {V3(5, 0.1, 0), V3(1, 1, 0)},   {V3(0, 0, 1), V3(1, 0, 0)},
        {V3(1, 1, 0.01), V3(1, 0, 0)}, {V3(-3, 0, 0), V3(1, 1, 0)},
    };
    for (const Case& k : cases) {
        const V3 u = Chain::GetUnParallelVector(k.v);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], k.expected[i]) << k.v[0] << "," << k.v[1] << "," << k.v[2];
    }
    EXPECT_NE(ReportOf([] { Chain::GetUnParallelVector(V3(0, 0, 0)); }), "<none>");
    EXPECT_NE(ReportOf([] { Chain::GetUnParallelVector(V3(NAN, 0, 0)); }), "<none>");

    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 10000; ++i) {
        V3 v(unit(rng), unit(rng), unit(rng));
        if (v.GetSquaredLength() == 0) continue;
        const V3 u = Chain::GetUnParallelVector(v);
        const bool known = (u[0] == 1 && u[1] == 0 && u[2] == 0) || (u[0] == 1 && u[1] == 1 && u[2] == 0);
        ASSERT_TRUE(known) << i;
        ASSERT_LT(std::fabs(v.DotProduct(u) / (v.GetLength() * u.GetLength())), 0.99) << i;
    }
}

namespace {

// The motion of the last axis of chain C at positions in turns, composed
// with Eigen: Rz(a0) Rx(a1) then the three translations.
Eigen::Isometry3d MotionC(const CMyArray<double>& p) {
    Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
    m.rotate(Eigen::AngleAxisd(p[0] * 2 * kPi, Eigen::Vector3d::UnitZ()));
    m.rotate(Eigen::AngleAxisd(p[1] * 2 * kPi, Eigen::Vector3d::UnitX()));
    m.translate(Eigen::Vector3d(p[2], p[3], p[4]));
    return m;
}

}  // namespace

TEST(CoordConvTransfer, CarriesAnAttachedPointAsTheLastAxisMoves) {
    const Chain c = ChainC();
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> turn(-1, 1), slide(-100, 100);
    auto pose = [&] { return A({turn(rng), turn(rng), slide(rng), slide(rng), slide(rng)}); };
    for (int i = 0; i < 1000; ++i) {
        const CMyArray<double> a = pose(), b = pose();
        const P3 start(slide(rng), slide(rng), slide(rng));
        P3 p = start;
        ASSERT_EQ(c.TargetTransfer(a, b, p), 1);
        const Eigen::Vector3d expected = MotionC(b) * (MotionC(a).inverse() * Eigen::Vector3d(start[0], start[1], start[2]));
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], expected[k], 1e-9) << i;
        if (i < 20) {
            P3 same = start;
            c.TargetTransfer(a, a, same);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(same[k], start[k], 1e-12);
            c.TargetTransfer(b, a, p);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], start[k], 1e-9);
        }
    }
    Chain broken = c;
    broken.m_gcConv[2].cVector = V3(NAN, NAN, NAN);
    P3 p(1, 2, 3);
    EXPECT_NE(ReportOf([&] { broken.TargetTransfer(A({0, 0, 1, 0, 0}), A({0, 0, 0, 0, 0}), p); }), "<none>");
}

// The fit against an independent solve of the same system with Eigen: the
// frame of the last axis of chain C composed directly, the unknowns
// (X, Y, Z, a, b, t_j) by column-pivoting QR.
TEST_F(OpticCal, TheFitEqualsAnIndependentSolveOfTheSameSystem) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 13, rng);
    Result r;
    ASSERT_EQ(c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r), 1);

    // d = (0, 1, 0), u = (1, 0, 0): e1 = unit(d x u), e2 = unit(d x e1).
    const Eigen::Vector3d d(0, 1, 0);
    const Eigen::Vector3d e1 = d.cross(Eigen::Vector3d(1, 0, 0)).normalized();
    const Eigen::Vector3d e2 = d.cross(e1).normalized();
    const int m = 13;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(3 * m, m + 5);
    Eigen::VectorXd b(3 * m);
    for (int j = 0; j < m; ++j) {
        const CMyArray<double>& p = ex.poses[j];  // radians
        Eigen::Isometry3d M = Eigen::Isometry3d::Identity();
        M.rotate(Eigen::AngleAxisd(p[0], Eigen::Vector3d::UnitZ()));
        M.rotate(Eigen::AngleAxisd(p[1], Eigen::Vector3d::UnitX()));
        M.translate(Eigen::Vector3d(p[2], p[3], p[4]));
        const Eigen::Vector3d P = M * Eigen::Vector3d::Zero();
        const Eigen::Matrix3d R = M.linear();
        const Eigen::Vector3d V[3] = {R * e1, R * e2, R * d};
        for (int k = 0; k < 3; ++k) {
            A(3 * j + k, k) = 1;
            A(3 * j + k, 3) = -V[0][k];
            A(3 * j + k, 4) = -V[1][k];
            A(3 * j + k, 5 + j) = -V[2][k];
            b[3 * j + k] = P[k];
        }
    }
    const Eigen::VectorXd x = A.colPivHouseholderQr().solve(b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cTargetPoint[k], x[k], 1e-9) << k;
    const double tMean = x.tail(m).mean();
    for (int j = 0; j < m; ++j) EXPECT_NEAR(r.gfViewDistanceError[j], x[5 + j] - tMean, 1e-9) << j;
    const Eigen::Vector3d offset = -x[3] * e1 - x[4] * e2 - tMean * d;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cModifyOrgTargetPoint[k], offset[k], 1e-9) << k;
}

// A refusal of the search on its own thread reaches the caller as the
// report, with the convertor lock free again and nothing cached.
TEST_F(OpticCal, ARefusalOfTheSearchIsReportedToTheCaller) {
    std::mt19937 rng(5489);
    Chain c = ChainC();
    const ExactPoses ex = MakeExactPoses(c, 5, rng);
    g_refuse = true;
    Result r;
    EXPECT_NE(ReportOf([&] { c.CalTargetPoint_OpticCenter(ex.poses, V3(0, 1, 0), r); }), "<none>");
    EXPECT_EQ(coordconv_optic::Cache().chains.GetSize(), 0);
    std::atomic<bool> got{false};
    std::thread other([&] {
        CAutoLock<CMyCriticalSection> lock(&cConvertorLock());
        got = true;
    });
    other.join();
    EXPECT_TRUE(got);
}
