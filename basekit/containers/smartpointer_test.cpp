// Tests of CSmartPointer and its registry: counts, single and array delete,
// attaching by address, non-owning holders across heap-ID reuse, conversions
// and a multi-threaded copy/destroy run.
#include "basekit/containers/smartpointer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "basekit/threads/threadtest_testhelper.h"

namespace {

// Counts constructions and destructions, so leaks and double deletes show.
struct Tracked {
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> destroyed{0};
    int value = 0;
    Tracked() { ++constructed; }
    virtual ~Tracked() { ++destroyed; }
    static void Reset() {
        constructed = 0;
        destroyed = 0;
    }
};
struct Derived : Tracked {
    int extra = 5;
};
struct Other : Tracked {};

// An object that hands out a holder to itself.
struct SelfAware {
    CSmartPointer<SelfAware> Self() { return CSmartPointer<SelfAware>(this); }
};

class SmartPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::Reset();
        m_nLiveBefore = CSmartPointerRegistry::GetLiveRegistrationCount();
    }
    void TearDown() override { EXPECT_EQ(CSmartPointerRegistry::GetLiveRegistrationCount(), m_nLiveBefore); }
    int m_nLiveBefore = 0;
};

}  // namespace

TEST_F(SmartPointerTest, EmptyHolders) {
    CSmartPointer<Tracked> a;
    CSmartPointer<Tracked> b(0);
    EXPECT_EQ(a == 0, 1);
    EXPECT_EQ(a != 0, 0);
    EXPECT_EQ(b == 0, 1);
    CSmartPointer<Tracked> c(a);
    EXPECT_EQ(c == 0, 1);
    EXPECT_EQ(c.GetHeapID(), 0);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(0), 0);  // heap ID 0 is reserved, never counted
    EXPECT_THROW(CSmartPointer<Tracked>(-1), CMy_Assert_Exception);
    EXPECT_THROW(a = 1, CMy_Assert_Exception);
    EXPECT_THROW((void)(a == 2), CMy_Assert_Exception);
    EXPECT_THROW((void)(a != -1), CMy_Assert_Exception);
    EXPECT_EQ(Tracked::constructed, 0);
}

TEST_F(SmartPointerTest, CountsAndSingleDelete) {
    {
        CSmartPointer<Tracked> a(1);
        const int id = a.GetHeapID();
        EXPECT_GT(id, 0);
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
        EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(a.GetPointer()), 1);
        {
            CSmartPointer<Tracked> b(a);
            EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 2);
            b = a;  // same registration: count unchanged
            b = b;
            EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 2);
        }
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
        EXPECT_EQ(Tracked::destroyed, 0);
        const void* address = a.GetPointer();
        a = 0;  // the last owner: destroyed once, heap ID free, address unmapped
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 0);
        EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(address), 0);
        EXPECT_EQ(a == 0, 1);
        EXPECT_EQ(a.GetHeapID(), 0);
        EXPECT_THROW(a[0], CMy_Assert_Exception);
        // The freed heap ID is handed out again with a higher serial.
        const int serial = CSmartPointer<Tracked>(1).GetSerial();  // registered and released under id
        CSmartPointer<Tracked> c(1);
        EXPECT_EQ(c.GetHeapID(), id);
        EXPECT_EQ(c.GetSerial(), serial + 1);
    }
    EXPECT_EQ(Tracked::constructed, 3);
    EXPECT_EQ(Tracked::destroyed, 3);

    // Moves take no reference and leave the source empty.
    CSmartPointer<Tracked> m(1);
    const int id = m.GetHeapID();
    CSmartPointer<Tracked> n(std::move(m));
    EXPECT_EQ(m == 0, 1);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
    m = std::move(n);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
}

TEST_F(SmartPointerTest, ArraysUseArrayDelete) {
    {
        CSmartPointer<Tracked> a(5);
        EXPECT_EQ(a.GetObjectCount(), 5);
        EXPECT_EQ(Tracked::constructed, 5);
        a[4].value = 44;
        EXPECT_EQ(a.GetPointer()[4].value, 44);
        EXPECT_THROW(a[5], CMy_Assert_Exception);
        EXPECT_THROW(a[-1], CMy_Assert_Exception);
    }
    EXPECT_EQ(Tracked::destroyed, 5);
}

TEST_F(SmartPointerTest, AttachByAddress) {
    CSmartPointer<SelfAware> owner(1);
    const int id = owner.GetHeapID();
    {
        CSmartPointer<SelfAware> self = owner->Self();
        EXPECT_EQ(self.GetHeapID(), id);
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 2);
    }
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);

    SelfAware loose;
    EXPECT_THROW(loose.Self(), CMy_Assert_Exception);
    EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(&loose), 0);

    // operator=(unregistered) releases the old object first and stays empty.
    CSmartPointer<Tracked> t(1);
    Tracked never;
    EXPECT_THROW(t = &never, CMy_Assert_Exception);
    EXPECT_EQ(t == 0, 1);
    EXPECT_EQ(Tracked::destroyed, 0 + 1);

    // The holder's own object given again, by its last owner too, keeps it.
    CSmartPointer<Tracked> sole(1);
    const int soleID = sole.GetHeapID();
    sole = sole.GetPointer();
    EXPECT_EQ(sole.GetHeapID(), soleID);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(soleID), 1);
    EXPECT_EQ(Tracked::destroyed, 1);
    sole = 0;
    EXPECT_EQ(Tracked::destroyed, 2);

    // Without the address map a bare pointer is always refused.
    CSmartPointer<Tracked, 1> noMap(1);
    EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(noMap.GetPointer()), 0);
    EXPECT_THROW((CSmartPointer<Tracked, 1>(noMap.GetPointer())), CMy_Assert_Exception);
}

TEST_F(SmartPointerTest, OutsidePointersAndNonOwningHolders) {
    auto* p = new Tracked;
    CSmartPointer<Tracked> watcher;
    watcher.LoadFromOutsidePointer(p, 1, 1);  // non-owning, count 0
    const int id = watcher.GetHeapID();
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 0);
    EXPECT_EQ(watcher != 0, 1);
    {
        CSmartPointer<Tracked> owner(p);  // attaches: count 1
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
        CSmartPointer<Tracked> watcherCopy(watcher);  // non-owning too
        EXPECT_EQ(CSmartPointerRegistry::GetRefCount(id), 1);
    }
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(watcher == 0, 1);
    // The heap ID is reused by another object: the watcher still reads null.
    CSmartPointer<Tracked> reuse(1);
    EXPECT_EQ(reuse.GetHeapID(), id);
    EXPECT_EQ(watcher == 0, 1);
    EXPECT_EQ(watcher != reuse, 1);

    // A non-owning registration destroys nothing when its holder goes; an owner
    // attached later ends it.
    auto* q = new Tracked;
    {
        CSmartPointer<Tracked> w;
        w.LoadFromOutsidePointer(q, 1, 1);
    }
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(q), 1);
    { CSmartPointer<Tracked> owner(q); }
    EXPECT_EQ(Tracked::destroyed, 2);
    EXPECT_EQ(CSmartPointerRegistry::IsAddressRegistered(q), 0);
}

TEST_F(SmartPointerTest, OutsidePointerOwnershipAndRefusals) {
    CSmartPointer<Tracked> a(1);
    auto* p = new Derived;
    a.LoadFromOutsidePointer(p, 1, 0);  // releases the first object, owns p
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(a.GetHeapID()), 1);
    CSmartPointer<Tracked> b;
    EXPECT_THROW(b.LoadFromOutsidePointer(p, 1, 0), CMy_Assert_Exception);
    EXPECT_EQ(b == 0, 1);
    EXPECT_THROW(b.LoadFromOutsidePointer(static_cast<Tracked*>(nullptr), 1, 0), CMy_Assert_Exception);
    EXPECT_EQ(b == 0, 1);
    a = 0;
    EXPECT_EQ(Tracked::destroyed, 2);  // Derived deleted through the virtual destructor
}

TEST_F(SmartPointerTest, Conversions) {
    CSmartPointer<Derived> d(1);
    d->extra = 9;
    CSmartPointer<Tracked> base(d);  // derived -> base: owning, count + 1
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(d.GetHeapID()), 2);
    CSmartPointer<Derived> back;
    back.LoadFromSmartPointer(base);  // base -> derived with the run-time test
    EXPECT_EQ(back != 0, 1);
    EXPECT_EQ(back->extra, 9);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(d.GetHeapID()), 3);

    CSmartPointer<Other> o(1);
    CSmartPointer<Tracked> otherBase(o);
    CSmartPointer<Derived> wrong;
    wrong = otherBase;  // not a Derived: reads null, the reference is given back
    EXPECT_EQ(wrong == 0, 1);
    EXPECT_EQ(CSmartPointerRegistry::GetRefCount(o.GetHeapID()), 2);
    d = 0;
    back = 0;
    base = 0;
    EXPECT_EQ(Tracked::destroyed, 1);
}

// 8 threads copy, assign and destroy holders of shared objects for a second;
// afterwards every object is destroyed exactly once and the registry is empty.
TEST_F(SmartPointerTest, ThreadsCopyAndDestroyHolders) {
    constexpr int kThreads = 8;
    std::vector<CSmartPointer<Tracked>> shared(16);
    for (auto& s : shared) s = CSmartPointer<Tracked>(1);
    std::atomic<bool> stop{false};
    std::atomic<long> operations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<CSmartPointer<Tracked>> mine;
            unsigned k = static_cast<unsigned>(t);
            long ops = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                k = k * 1103515245u + 12345u;
                const auto& source = shared[(k >> 8) % shared.size()];  // read only by all threads
                mine.push_back(source);
                CSmartPointer<Tracked> fresh(1);
                CSmartPointer<Tracked> copy(fresh);
                copy = source;
                if (mine.size() > 32) mine.erase(mine.begin(), mine.begin() + 16);
                ++ops;
            }
            operations += ops;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_GT(operations.load(), 0);
    shared.clear();
    EXPECT_EQ(Tracked::constructed.load(), Tracked::destroyed.load());
}

// Other threads make and drop holders without pause while this one forks: a
// fork lands again and again while one of them is inside the registry. Each
// child makes and drops holders of its own and ends; a registry lock left
// held at the fork by a thread the child does not have would block it for
// good.
TEST_F(SmartPointerTest, AForkedChildUsesTheRegistryWhateverItsParentsThreadsDid) {
    constexpr int kThreads = 4, kForks = 40;
    std::atomic<bool> stop{false};
    std::atomic<long> operations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                CSmartPointer<Tracked> fresh(1);
                CSmartPointer<Tracked> copy(fresh);
                operations.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return operations.load() > 1000; }));
    int hung = 0, failed = 0;
    for (int i = 0; i < kForks; ++i) {
        const int status = RunChildBounded(
            [] {
                CSmartPointer<Tracked> own(1);
                CSmartPointer<Tracked> copy(own);
                copy = CSmartPointer<Tracked>(1);
            },
            10);
        if (status == -1) ++hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        if (hung > 0) break;
    }
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(hung, 0) << "a child waited for the registry lock a thread of its parent held";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Tracked::constructed.load(), Tracked::destroyed.load());
}
