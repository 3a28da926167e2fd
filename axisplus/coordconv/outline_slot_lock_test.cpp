#include "axisplus/coordconv/outline_slot_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/buffers/buffer.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"

// The table is process-wide, never shrinks, and other tests of the program
// lock slots too: the test works on slots s + 1 to s + 9 at or above the table
// it finds (b) where the 32 slots leave room, so it sees the table grow from
// its first lock on; once the table is full (a program that ran its tests
// before) it checks the same locks on slots that exist already.
TEST(OutlineSlotLock, BusySlotsNeverDelayOthers) {
    const int b = OutlineSlotLockCount();
    const int s = std::min(b, 22);
    auto grown = [b](int count) { return std::max(b, count); };
    Lock_OutlineSlot(s + 3);
    EXPECT_EQ(OutlineSlotLockCount(), grown(s + 4));  // locks up to s + 3
    Lock_OutlineSlot(s + 2);
    EXPECT_EQ(OutlineSlotLockCount(), grown(s + 4));  // nothing new
    Unlock_OutlineSlot(s + 2);
    Lock_OutlineSlot(s + 3);  // the holder may lock again
    Unlock_OutlineSlot(s + 3);

    // Slot s + 1 held here: another thread locks slot s + 2 and grows the table to s + 10.
    Lock_OutlineSlot(s + 1);
    std::atomic<int> stage{0};
    std::thread other([&] {
        Lock_OutlineSlot(s + 2);
        Lock_OutlineSlot(s + 9);
        stage = 1;
        Unlock_OutlineSlot(s + 9);
        Unlock_OutlineSlot(s + 2);
        Lock_OutlineSlot(s + 1);  // waits for this thread's slot s + 1
        stage = 2;
        Unlock_OutlineSlot(s + 1);
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return stage.load() == 1; }, 10000));
    EXPECT_EQ(OutlineSlotLockCount(), grown(s + 10));
    // Still waiting for slot s + 1: nothing can move it on while this thread holds it.
    EXPECT_EQ(stage.load(), 1);
    Unlock_OutlineSlot(s + 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return stage.load() == 2; }, 10000));
    other.join();
    Unlock_OutlineSlot(s + 3);

    EXPECT_THROW(Unlock_OutlineSlot(grown(s + 10)), CMy_Assert_Exception);  // beyond the table
    EXPECT_THROW(Unlock_OutlineSlot(b + 100000), CMy_Assert_Exception);
    EXPECT_THROW(Unlock_OutlineSlot(-1), CMy_Assert_Exception);
    EXPECT_EQ(OutlineSlotLockCount(), grown(s + 10));
}

// A slot no controller object has is refused before the table grows (a huge
// number would make billions of locks, INT_MAX one past the int range), and
// the refusal leaves the table free for every other thread.
TEST(OutlineSlotLock, ASlotNoControllerObjectHasIsRefusedAndTheTableStaysFree) {
    const int b = OutlineSlotLockCount();
    for (int bad : {INT_MAX, 1 << 20, 32}) {
        EXPECT_THROW(Lock_OutlineSlot(bad), CMy_Assert_Exception) << bad;
        EXPECT_EQ(OutlineSlotLockCount(), b) << bad;
    }
    Lock_OutlineSlot(31);  // the last slot of a controller object
    Unlock_OutlineSlot(31);
    auto done = std::make_shared<std::atomic<int>>(0);
    std::thread other([done] {
        Lock_OutlineSlot(0);
        Unlock_OutlineSlot(0);
        *done = 1;
    });
    const bool free = zrtest::WaitUntil([&] { return done->load() == 1; }, 10000);
    EXPECT_TRUE(free) << "the table's guard was left held";
    if (free)
        other.join();
    else
        other.detach();  // blocked for good on the guard
}

TEST(OutlineSlotLock, TwoThreadsOnOneSlotTakeTurns) {
    // Each thread, holding slot 1, finds nobody else inside and stays a
    // little.
    constexpr int kRounds = 2000;
    std::atomic<int> inside{0}, overlaps{0}, entries{0};
    auto holder = [&] {
        for (int i = 0; i < kRounds; ++i) {
            Lock_OutlineSlot(1);
            if (inside.fetch_add(1) != 0) ++overlaps;
            ++entries;
            std::this_thread::yield();
            inside.fetch_sub(1);
            Unlock_OutlineSlot(1);
        }
    };
    std::thread a(holder), b(holder);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(entries.load(), 2 * kRounds);
    // While slot 1 is held, another thread takes slot 5 without waiting.
    Lock_OutlineSlot(1);
    std::atomic<bool> took5{false};
    std::thread c([&] {
        Lock_OutlineSlot(5);
        took5 = true;
        Unlock_OutlineSlot(5);
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return took5.load(); }, 10000)) << "slot 5 waited for slot 1";
    Unlock_OutlineSlot(1);
    c.join();
}

TEST(OutlineSlotLock, SlotCopyIsTheControllersFlatForm) {
    DEZUvavevUzavurodu controller;
    double pts[] = {0, 0, 1, 1, 2, 0};
    controller.SetPositionPoints(5, pts, 2, 3);
    CBuffer out;
    SaveOutLineSlotToBuffer(controller, 5, out);
    void* data = nullptr;
    int size = 0;
    controller.SaveOutLineSlotDataToBuffer(5, data, size);
    ASSERT_GT(size, 0);
    ASSERT_EQ(out.GetLogicalBufferSize(), size);
    EXPECT_EQ(std::memcmp(out.GetBuffer(), data, size_t(size)), 0);
    // A bad slot: the controller object's own report, with its text.
    for (int bad : {99, -1}) {
        CVCDumpMessage::m_cErrorMsg = CString();
        EXPECT_THROW(SaveOutLineSlotToBuffer(controller, bad, out), CMy_Assert_Exception);
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find(
                      "执行 SaveOutLineSlotDataToBuffer 发生错误, iOutLineSlot 的范围为 0  <= iOutLineSlot < 32"),
                  std::string::npos)
            << CVCDumpMessage::m_cErrorMsg.ToUtf8();
    }
    EXPECT_EQ(out.GetLogicalBufferSize(), size);  // untouched by the refusals
}
