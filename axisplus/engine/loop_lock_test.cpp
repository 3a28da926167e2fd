// The controller-lock steps of the looping program, run as straight programs
// on the in-process machine.
#include <gtest/gtest.h>

#include "axisplus/engine/loop_section_testhelper.h"

namespace {

class LoopLock : public zrplus::EngineSectionTest {
protected:
    static constexpr int kScan = 5;
    // Runs the PC-request service once on the scan thread; checks that what
    // it booked is what the thread received.
    void ServeOnce() {
        const int before = engine->Get_Thread_Ins_AllCount(kScan);
        object->USE_LOCAL_REG(kScan);
        engine->UpdateLoop_ControllerLock(kScan);
        EXPECT_EQ(Buffered(kScan), 1 + engine->Get_Thread_Ins_AllCount(kScan) - before);
        ASSERT_TRUE(RunThread(kScan));
    }
};

}  // namespace

TEST_F(LoopLock, APcRequestIsGrantedWhenFreeRefusedWhenTakenAndAlwaysCleared) {
    ScanThread(kScan);
    SetReg(kScan, 8, 0);
    SetReg(kScan, 9, 1);
    SetReg(kScan, 10, 7);
    ServeOnce();
    EXPECT_EQ(Reg(kScan, 10), 0);  // granted
    EXPECT_EQ(Reg(kScan, 8), 1);
    EXPECT_EQ(Reg(kScan, 9), 0);

    SetReg(kScan, 9, 1);
    ServeOnce();
    EXPECT_EQ(Reg(kScan, 10), 1);  // already taken
    EXPECT_EQ(Reg(kScan, 8), 1);
    EXPECT_EQ(Reg(kScan, 9), 0);

    // Anything but 1 is no request: cleared, nothing else changes.
    SetReg(kScan, 8, 0);
    SetReg(kScan, 9, 2);
    ServeOnce();
    EXPECT_EQ(Reg(kScan, 9), 0);
    EXPECT_EQ(Reg(kScan, 8), 0);
    EXPECT_EQ(Reg(kScan, 10), 1);
}

TEST_F(LoopLock, TakeAndReleaseFromTheScanThreadAndFromAnother) {
    ScanThread(kScan);
    struct Case {
        int thread;
    } cases[] = {{kScan}, {2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        SetReg(kScan, 8, 0);
        object->USE_LOCAL_REG(c.thread);
        const int first = engine->ControllerLock_TryTake_Ins(c.thread, 100);
        const int second = engine->ControllerLock_TryTake_Ins(c.thread, 101);
        EXPECT_EQ(Buffered(c.thread), 1 + first + second);
        ASSERT_TRUE(RunThread(c.thread));
        EXPECT_EQ(Reg(c.thread, 100), 0);  // the first took it
        EXPECT_EQ(Reg(c.thread, 101), 1);  // the second found it taken
        EXPECT_EQ(Reg(kScan, 8), 1);

        object->USE_LOCAL_REG(c.thread);
        const int release = engine->ControllerLock_Release_Ins(c.thread);
        EXPECT_EQ(release, 2);  // the constant and the write, which names the scan thread
        EXPECT_EQ(Buffered(c.thread), 1 + release);
        ASSERT_TRUE(RunThread(c.thread));
        EXPECT_EQ(Reg(kScan, 8), 0);
    }
    // Two constants, two copies, the compare and the IF's own instructions:
    // from another thread reading the flag costs two more.
    object->USE_LOCAL_REG(kScan);
    const int onScan = engine->ControllerLock_TryTake_Ins(kScan, 100);
    object->USE_LOCAL_REG(2);
    EXPECT_EQ(engine->ControllerLock_TryTake_Ins(2, 100), onScan + 2);
}
