// The shared pool of calculation controllers and the convertor lock, with
// conversions running on borrowed controllers.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv_testhelper.h"

using namespace coordconv_test;

namespace {

// One inverse conversion of chain B on a borrowed controller; 1 when it
// solved and the forward conversion gives the target back.
int ConvertOnce(DEZUvavevUzavurodu& controller, double x, double turn) {
    const Chain c = ChainB();
    const CMyArray<Entry> wanted = c.Conv_RotateUnitRound(A({x, -x, 2 * x, turn, 0.1}));
    CMyArray<double> solution;
    if (c.Inv3_RotateUnitRound(controller, wanted, CMyArray<double>(), solution) != nullptr) return 0;
    const CMyArray<Entry> got = c.Conv_RotateUnitRound(solution);
    return (got[0].cPoint - wanted[0].cPoint).GetLength() <= 1.4901161193847656e-08 ? 1 : 0;
}

TEST(ConvertorPool, SimultaneousConversionsHoldDifferentObjectsThatAreReused) {
    CMyPoolSimple<DEZUvavevUzavurodu>& pool = cVovoziVuzodoverPool();
    EXPECT_EQ(&pool, &g_CalcControllerPool());
    EXPECT_EQ(&cConvertorLock(), &cConvertorLock());
    ASSERT_EQ(pool.GetUsedPoolDataCount(), 0);
    // Other tests of the program leave objects in the pool: it starts empty
    // here, as in a fresh process, so the two objects get IDs 0 and 1.
    pool.ReleaseAllPoolData();

    std::mutex m;
    std::condition_variable cv;
    int holding = 0;
    DEZUvavevUzavurodu* seen[2] = {nullptr, nullptr};
    int solved[2] = {0, 0};
    auto borrower = [&](int k) {
        CPooledController held;
        seen[k] = &held.Get();
        {
            std::unique_lock<std::mutex> lock(m);
            ++holding;
            cv.notify_all();
            // Both hold their object before either converts (bounded wait).
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return holding == 2; });
        }
        solved[k] = ConvertOnce(held.Get(), 10.0 * (k + 1), 0.1 * k);
    };
    std::thread a(borrower, 0), b(borrower, 1);
    a.join();
    b.join();
    ASSERT_EQ(holding, 2);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(solved[0], 1);
    EXPECT_EQ(solved[1], 1);
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 0);

    // A third conversion gets one of the two objects back; no third is made.
    CPooledController third;
    EXPECT_TRUE(&third.Get() == seen[0] || &third.Get() == seen[1]);
    EXPECT_LE(third.GetID(), 1);
    EXPECT_EQ(ConvertOnce(third.Get(), 3, 0.2), 1);
}

TEST(ConvertorPool, AConversionThatRaisesTheReportInsideTheConvertorGivesItsObjectBack) {
    CMyPoolSimple<DEZUvavevUzavurodu>& pool = cVovoziVuzodoverPool();
    const int outBefore = pool.GetUsedPoolDataCount();
    // Bound to the first of five axes: the convertor refuses the target.
    Chain c = ChainB();
    c.m_gcOrgTarget[0].nBindAxis = 0;
    CMyArray<P3> points;
    points.Add(P3(1, 2, 3));
    CMyArray<V3> vectors;
    vectors.Add(V3(0, 1, 0));
    CMyArray<double> solution;
    const std::string message = ReportOf([&] {
        CPooledController held;
        EXPECT_EQ(pool.GetUsedPoolDataCount(), outBefore + 1);
        c.Inv1_RotateUnitRound(held.Get(), vectors, points, CMyArray<double>(), solution);
    });
    EXPECT_EQ(message.rfind("执行 AddOrgTargetPoint 错误", 0), 0u);
    EXPECT_EQ(pool.GetUsedPoolDataCount(), outBefore);
}

TEST(ConvertorPool, ManyThreadsConvertingOnBorrowedObjects) {
    constexpr int kThreads = 8, kConversions = 200;
    std::vector<int> solved(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&solved, t] {
            std::mt19937 rng(5489 + t);
            std::uniform_real_distribution<double> slide(-100, 100), turn(-0.5, 0.5);
            for (int i = 0; i < kConversions; ++i) {
                CPooledController held;
                solved[t] += ConvertOnce(held.Get(), slide(rng), turn(rng));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(solved[t], kConversions) << "thread " << t;
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), 0);
    // The pool grew to at most one object per thread.
    CPooledController probe;
    EXPECT_LT(probe.GetID(), kThreads);
}

}  // namespace
