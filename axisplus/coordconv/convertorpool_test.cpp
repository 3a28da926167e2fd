// The shared pool of calculation controllers and the convertor lock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "axisplus/coordconv/convertorpool.h"
#include "basekit/system/vcdumpmessage.h"

namespace {

// Both holders exist at the same time: the second is taken while the first
// is still out.
TEST(ConvertorPool, SimultaneousBorrowersHoldDifferentObjectsThatAreReused) {
    CMyPoolSimple<DEZUvavevUzavurodu>& pool = cVovoziVuzodoverPool();
    EXPECT_EQ(&pool, &g_CalcControllerPool());
    EXPECT_EQ(&cConvertorLock(), &cConvertorLock());
    const int outBefore = pool.GetUsedPoolDataCount();
    ASSERT_EQ(outBefore, 0);

    std::mutex m;
    std::condition_variable cv;
    int holding = 0;
    DEZUvavevUzavurodu* seen[2] = {nullptr, nullptr};
    auto borrower = [&](int k) {
        CPooledController held;
        seen[k] = &held.Get();
        std::unique_lock<std::mutex> lock(m);
        ++holding;
        cv.notify_all();
        // Hold until both have borrowed (bounded wait).
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return holding == 2; });
    };
    std::thread a(borrower, 0), b(borrower, 1);
    a.join();
    b.join();
    ASSERT_EQ(holding, 2);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 0);

    // A later borrower gets one of the two objects back; no third is made.
    CPooledController third;
    EXPECT_TRUE(&third.Get() == seen[0] || &third.Get() == seen[1]);
    EXPECT_LE(third.GetID(), 1);
}

TEST(ConvertorPool, AReportInsideTheConvertorStillGivesTheObjectBack) {
    CMyPoolSimple<DEZUvavevUzavurodu>& pool = cVovoziVuzodoverPool();
    const int outBefore = pool.GetUsedPoolDataCount();
    bool raised = false;
    try {
        CPooledController held;
        EXPECT_EQ(pool.GetUsedPoolDataCount(), outBefore + 1);
        double* values = nullptr;
        int dim = 0, count = 0;
        held.Get().GetPositionPoints(99, values, dim, count);  // no such outline slot
    } catch (const CMy_Assert_Exception&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(pool.GetUsedPoolDataCount(), outBefore);
}

}  // namespace
