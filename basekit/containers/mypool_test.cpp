// Tests of the object pools, the lease and the sparse array.
#include "basekit/containers/mypool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "basekit/containers/sparsearray.h"
#include "testsupport/allocrefusal.h"

namespace {

struct Item {
    static inline std::atomic<int> live{0};
    std::string text;
    Item() { ++live; }
    ~Item() { --live; }
};

}  // namespace

TEST(MyPool, IdsAreReusedLastInFirstOutWithTheirContents) {
    {
        CMyPoolSimple<Item> pool;
        int id[3];
        Item* obj[3];
        for (int i = 0; i < 3; ++i) {
            obj[i] = pool.GetPoolDataWithID(id[i]);
            EXPECT_EQ(id[i], i);
            obj[i]->text = "object " + std::to_string(i);
        }
        EXPECT_NE(obj[0], obj[1]);
        EXPECT_EQ(pool.GetUsedPoolDataCount(), 3);

        pool.ReleasePoolDataWithID(0, 0);
        pool.ReleasePoolDataWithID(2, 0);
        EXPECT_EQ(pool.GetUsedPoolDataCount(), 1);
        int a = -1, b = -1;
        Item* pa = pool.GetPoolDataWithID(a);
        Item* pb = pool.GetPoolDataWithID(b);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(pa, obj[2]);
        EXPECT_EQ(pa->text, "object 2");
        EXPECT_EQ(b, 0);
        EXPECT_EQ(pb, obj[0]);
        EXPECT_EQ(pb->text, "object 0");

        // Release with delete: the ID comes back with a new object.
        pool.ReleasePoolDataWithID(1, 1);
        EXPECT_EQ(Item::live, 2);
        int c = -1;
        Item* pc = pool.GetPoolDataWithID(c);
        EXPECT_EQ(c, 1);
        EXPECT_EQ(pc->text, "");
        EXPECT_EQ(Item::live, 3);

        // Bad IDs and a second give-back of one ID are refused; the pool goes on.
        EXPECT_THROW(pool.ReleasePoolDataWithID(5, 1), CMy_Assert_Exception);
        EXPECT_THROW(pool.ReleasePoolDataWithID(-1, 0), CMy_Assert_Exception);
        pool.ReleasePoolDataWithID(1, 0);
        EXPECT_THROW(pool.ReleasePoolDataWithID(1, 0), CMy_Assert_Exception);
        EXPECT_EQ(pool.GetUsedPoolDataCount(), 2);

        pool.ReleaseAllPoolData();
        EXPECT_EQ(Item::live, 0);
        int d = -1;
        pool.GetPoolDataWithID(d);
        EXPECT_EQ(d, 0);
    }
    EXPECT_EQ(Item::live, 0);  // the destructor deletes objects out and free
}

// Memory that runs out while an object is handed out under a new ID (its
// object made, then each of the pool's lists grown, at every step in turn)
// leaves the pool as it was; giving objects back needs no memory at all,
// since a lease gives its object back in a destructor.
TEST(MyPool, AHandOutThatRunsOutOfMemoryLeavesThePoolWholeAndAGiveBackNeedsNone) {
    for (int allowed = 0; allowed < 8; ++allowed) {
        SCOPED_TRACE(allowed);
        {
            CMyPoolSimple<Item> pool;
            int id[5];
            for (int i = 0; i < 4; ++i) pool.GetPoolDataWithID(id[i]);  // the lists now hold 4: full
            bool handedOut = false;
            RefuseAllocationsOnThisThreadAfter(allowed);
            try {
                pool.GetPoolDataWithID(id[4]);
                handedOut = true;
            } catch (...) {
            }
            RefuseAllocationsOnThisThread(false);
            if (!handedOut) {
                EXPECT_EQ(pool.GetUsedPoolDataCount(), 4);
                pool.GetPoolDataWithID(id[4]);
            }
            EXPECT_EQ(id[4], 4);
            EXPECT_EQ(Item::live, 5) << "no object made for a failed hand-out is lost";
            // While allocations are refused nothing may allocate, a test's
            // failure message neither: failures are counted and told after.
            int refusedGiveBacks = 0;
            RefuseAllocationsOnThisThread(true);
            for (int i : {4, 0, 2, 1, 3}) {
                try {
                    pool.ReleasePoolDataWithID(i, 0);
                } catch (...) {
                    ++refusedGiveBacks;
                }
            }
            RefuseAllocationsOnThisThread(false);
            EXPECT_EQ(refusedGiveBacks, 0);
            EXPECT_EQ(pool.GetUsedPoolDataCount(), 0);
            int again = -1;
            pool.GetPoolDataWithID(again);
            EXPECT_EQ(again, 3);
        }
        EXPECT_EQ(Item::live, 0);
        Item::live = 0;
    }
}

TEST(MyPool, ObjectsGivenBackByAddress) {
    CMyPool<Item> pool;
    Item* p = pool.GetPoolData();
    Item* q = pool.GetPoolData();
    EXPECT_EQ(pool.ReleasePoolData(p, 0, 1), 1);
    EXPECT_EQ(pool.ReleasePoolData(p, 0, 0), 0);  // no longer out
    Item never;
    EXPECT_EQ(pool.ReleasePoolData(&never, 0, 0), 0);
    EXPECT_THROW(pool.ReleasePoolData(&never, 0, 1), CMy_Assert_Exception);
    // The lock was released before the report: another thread uses the pool.
    auto other = std::async(std::launch::async, [&] { return pool.ReleasePoolData(q, 1, 1); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 0);
    Item* r = pool.GetPoolData();  // ID 1 was given back last, its object deleted: a new one
    EXPECT_EQ(pool.ReleasePoolData(r, 0, 1), 1);
    EXPECT_EQ(pool.GetPoolData(), r);
}

TEST(MyPool, LeasesWaitForTheMaximum) {
    CMyPoolSimple<Item> pool;
    int first = -1;
    {
        CMyPoolSimple_pTarget<Item> lease(pool, 0);
        first = lease.GetID();
        lease.GetTarget()->text = "kept";
    }
    {
        CMyPoolSimple_pTarget<Item> again(pool, 0);  // the same object, unchanged
        EXPECT_EQ(again.GetID(), first);
        EXPECT_EQ(again.GetTarget()->text, "kept");
    }

    auto* one = new CMyPoolSimple_pTarget<Item>(pool, 2);
    CMyPoolSimple_pTarget<Item> two(pool, 2);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        CMyPoolSimple_pTarget<Item> third(pool, 2);  // waits until one comes back
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got.load());
    delete one;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!got && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST(SparseArray, SlotsAreReusedWithTheirContents) {
    CSparseArray<Item> table;
    const int k1 = 1001, k2 = 1002, k3 = 1003;
    Item* a = table.ExpandNewData(&k1, 4);
    a->text = "first";
    EXPECT_THROW(table.ExpandNewData(&k1, 4), CMy_Assert_Exception);
    EXPECT_EQ(table.GetData(&k1, 4), a);
    EXPECT_EQ(table.GetData(&k2, 4), nullptr);
    Item* b = table.ExpandNewData(&k2, 4);
    EXPECT_NE(a, b);

    table.DeleteData(&k1, 4);
    EXPECT_EQ(table.GetData(&k1, 4), nullptr);
    EXPECT_THROW(table.DeleteData(&k1, 4), CMy_Assert_Exception);
    Item* c = table.ExpandNewData(&k3, 4);  // the freed slot, old contents and all
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->text, "first");

    Item value;
    value.text = "assigned";
    table.SetData(&k1, 4, value);  // absent: binds a new slot, then assigns
    EXPECT_EQ(table.GetData(&k1, 4)->text, "assigned");
    value.text = "again";
    Item* before = table.GetData(&k1, 4);
    table.SetData(&k1, 4, value);  // present: assigns only
    EXPECT_EQ(table.GetData(&k1, 4), before);
    EXPECT_EQ(before->text, "again");
}
