// The curve table: creation in ascending order on first use, shared
// holders, one editor for racing first calls, the index bound outside the
// lock, and the library's own table.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "axisplus/api/curvetable.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/remote/remotecontroller.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Records the order in which the table builds its objects.
struct Probe {
    // Guards built, because racing threads may construct probes; alive is atomic because the
    // destructor changes it without this lock.
    static std::mutex mux;
    static std::vector<Probe*> built;
    static std::atomic<int> alive;
    int value = 0;
    Probe() {
        std::lock_guard<std::mutex> g(mux);
        built.push_back(this);
        ++alive;
    }
    ~Probe() { --alive; }
    // Clears the build record only. alive keeps counting across tests, so a test compares it with
    // a value read beforehand. built also keeps pointers to destroyed probes until this runs.
    static void Reset() {
        std::lock_guard<std::mutex> g(mux);
        built.clear();
    }
};
std::mutex Probe::mux;
std::vector<Probe*> Probe::built;
std::atomic<int> Probe::alive{0};

}  // namespace

TEST(CurveTable, CreatesEveryMissingIndexInAscendingOrderOnce) {
    Probe::Reset();
    CCurveTable<Probe> table;
    // Asking an empty table for index 2 builds 0, 1 and 2, hence the size of 3.
    auto two = table.Get(2);
    ASSERT_EQ(table.GetSize(), 3);
    ASSERT_EQ(Probe::built.size(), 3u);
    EXPECT_EQ(two.operator->(), Probe::built[2]);

    auto one = table.Get(1);  // creates nothing
    EXPECT_EQ(Probe::built.size(), 3u);
    EXPECT_EQ(one.operator->(), Probe::built[1]);

    auto twoAgain = table.Get(2);
    two->value = 42;
    EXPECT_EQ(twoAgain->value, 42);
    EXPECT_EQ(&twoAgain[0], two.operator->());
}

TEST(CurveTable, RacingFirstCallsCreateOneObject) {
    Probe::Reset();
    CCurveTable<Probe> table;
    std::vector<Probe*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // A start gate: each thread counts itself in and spins until all eight have arrived, so that
    // the first calls overlap as closely as possible.
    std::atomic<int> ready{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            // Each thread writes its own slot, and the slots are read after the joins, so seen
            // needs no lock.
            seen[t] = table.Get(5).operator->();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(Probe::built.size(), 6u);
    for (Probe* p : seen) EXPECT_EQ(p, Probe::built[5]);
}

TEST(CurveTable, AHolderKeepsItsObjectAfterTheTableGoes) {
    const int before = Probe::alive.load();
    CSmartPointer<Probe, 0> kept;
    {
        CCurveTable<Probe> table;
        // Builds objects 0 and 1. When the table goes, 0 dies with it and 1 lives on through kept.
        kept = table.Get(1);
        kept->value = 7;
    }
    EXPECT_EQ(Probe::alive.load(), before + 1);  // the table's other object is gone
    EXPECT_EQ(kept->value, 7);
    // Dropping the last holder destroys the object, which brings alive back to its starting value.
    kept = CSmartPointer<Probe, 0>();
    EXPECT_EQ(Probe::alive.load(), before);
}

TEST(CurveTable, AnIndexOutsideTheBoundIsRefusedAndTheLockStaysFree) {
    CCurveTable<Probe> table;
    table.Get(0);
    // The texts expected below contain 1023 and 1024, so this test holds only while the bound is
    // 1023.
    const int bound = CurveTable_MaxIndex().load();
    for (int bad : {-1, bound + 1}) {
        // Read afresh in each round, because the thread below adds one object: 1 in the first
        // round, 2 in the second.
        const int size0 = table.GetSize();
        // Emptied first, so that the text found afterwards comes from this refusal and not from an
        // earlier one.
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_THROW(table.Get(bad), CMy_Assert_Exception);
        const std::u16string text = CVCDumpMessage::m_cErrorMsg.str();
        EXPECT_NE(text.find(u"== " + std::u16string(bad < 0 ? u"-1" : u"1024")), std::u16string::npos);
        EXPECT_NE(text.find(u"1023"), std::u16string::npos);
        EXPECT_EQ(table.GetSize(), size0);
        // Another thread gets through at once.
        int size = -1;
        // The call comes from a second thread because a lock left held by this one could go
        // unnoticed here if it were recursive. Index size0 is the first missing one, so the call
        // has to create an object.
        std::thread([&] { size = table.Get(size0).operator->() != nullptr ? table.GetSize() : -1; }).join();
        EXPECT_EQ(size, size0 + 1);
    }
    // The bound itself is accepted.
    EXPECT_NO_THROW(table.Get(bound));
}

TEST(CurveTable, TheLibraryTableHandsOutEditors) {
    auto a = Get_Curve_Object(3);
    auto b = Get_Curve_Object(3);
    ASSERT_NE(a.operator->(), nullptr);
    EXPECT_EQ(a.operator->(), b.operator->());
    EXPECT_NE(Get_Curve_Object(2).operator->(), a.operator->());
    EXPECT_EQ(theApp.InitInstance(), 1);
    EXPECT_THROW(Get_Curve_Object(-1), CMy_Assert_Exception);
}

TEST(CurveTable, ADefaultHomingRecordHasAnEmptyName) {
    ZR_Controller_Extend_Cmd::tSeek_Origin s;
    EXPECT_EQ(s.strName.GetLength(), 0);
}

TEST(CurveTable, AFreshRemoteManagerHasItsDefaults) {
    CRemoteController_Manage m;
    EXPECT_TRUE(m.m_strAppDir == CMyExecuteProc::GetCurApplicationFileDirection());
    // An assertion rather than an expectation: the next line reads the character at length - 1,
    // which an empty string does not have.
    ASSERT_GT(m.m_strAppDir.GetLength(), 0);
    EXPECT_EQ(m.m_strAppDir.GetBuffer()[m.m_strAppDir.GetLength() - 1], u'/');
    EXPECT_TRUE(m.m_strRemoteRoot == u"qvzr/");
    EXPECT_TRUE(m.m_strRemoteLib == u"libVireoMisc.so");
    EXPECT_EQ(m.m_strRemoteServiceDir.GetLength(), 0);  // filled by the connect operation only
    EXPECT_EQ(m.m_pClient, nullptr);
}
