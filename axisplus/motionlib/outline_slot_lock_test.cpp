#include "axisplus/motionlib/outline_slot_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/buffers/buffer.h"
#include "basekit/system/vcdumpmessage.h"
#include "testsupport/childprocess.h"

// The table is process-wide: this test owns the slots it names.
TEST(OutlineSlotLock, BusySlotsNeverDelayOthers) {
    Lock_OutlineSlot(3);
    EXPECT_GE(OutlineSlotLockCount(), 4);
    Lock_OutlineSlot(3);  // the holder may lock again
    Unlock_OutlineSlot(3);

    // Slot 1 held here: another thread locks slot 2 and grows the table to 40.
    Lock_OutlineSlot(1);
    std::atomic<int> stage{0};
    std::thread other([&] {
        Lock_OutlineSlot(2);
        Lock_OutlineSlot(40);
        stage = 1;
        Unlock_OutlineSlot(40);
        Unlock_OutlineSlot(2);
        Lock_OutlineSlot(1);  // waits for this thread's slot 1
        stage = 2;
        Unlock_OutlineSlot(1);
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return stage.load() == 1; }, 10000));
    EXPECT_GE(OutlineSlotLockCount(), 41);
    // Still waiting for slot 1: nothing can move it on while this thread holds it.
    EXPECT_EQ(stage.load(), 1);
    Unlock_OutlineSlot(1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return stage.load() == 2; }, 10000));
    other.join();
    Unlock_OutlineSlot(3);

    EXPECT_THROW(Unlock_OutlineSlot(100000), CMy_Assert_Exception);
    EXPECT_THROW(Unlock_OutlineSlot(-1), CMy_Assert_Exception);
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
    EXPECT_THROW(SaveOutLineSlotToBuffer(controller, 99, out), CMy_Assert_Exception);
}
