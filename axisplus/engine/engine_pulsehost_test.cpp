// The engine's sync objects and thread sections on PulseHost on the
// simulated machine: what the controller threads really do.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/testing/programtest_support.h"
#include "testsupport/childprocess.h"
#include "platform/win/msgbox.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;

namespace {

class EngineOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        EngineOnPulseHostTest::SetUp();
        ASSERT_GT(scan, 2);
    }
    // Fixes the loop thread as buffer sync does.
    void Sync() {
        engine->ChangeForTest([&](auto& c, auto&) { c.nScanThread = scan; });
    }
    // Every thread free again: in a running engine the worker's read-back does it.
    void FreeAllThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
    static CMyArray<int> Ids(std::initializer_list<int> list) {
        CMyArray<int> a;
        for (int v : list) a.Add(v);
        return a;
    }
    unsigned long long Mask() { return static_cast<unsigned long long>(Reg(scan, 7)); }
    // The register still holds its value after a while in which the thread could have run on.
    bool StaysAt(int t, int reg, double v) {
        for (int i = 0; i < 20; ++i) {
            if (Reg(t, reg) != v) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

};

}  // namespace

TEST_F(EngineOnPulseHost, SyncObjectsAreCreatedSetAwaitedAndDestroyedInTheMask) {
    Sync();
    SetRegs(scan, 7, {0});
    CMyArray<int> ids;
    ids.SetArraySize(3);
    ASSERT_EQ(engine->SyncObject_Create(ids), 1);
    EXPECT_EQ(ids[0], 10234);
    EXPECT_EQ(ids[1], 10235);
    EXPECT_EQ(ids[2], 10236);
    EXPECT_EQ(Mask(), 0x15u);

    // Only the first set: the wait times out, nothing changes.
    FreeAllThreads();
    ASSERT_EQ(engine->SyncObject_SetSignal(Ids({10234})), 1);
    EXPECT_EQ(Mask(), 0x17u);
    FreeAllThreads();
    int result = -1;
    EXPECT_EQ(engine->SyncObject_WaitSignal(Ids({10234, 10235}), 30, result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Mask(), 0x17u);
    // Both set: the wait returns their count and frees them.
    FreeAllThreads();
    ASSERT_EQ(engine->SyncObject_SetSignal(Ids({10235})), 1);
    FreeAllThreads();
    EXPECT_EQ(engine->SyncObject_WaitSignal(Ids({10234, 10235}), 30, result), 1);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(Mask(), 0x10u);

    // The next creation finds the lowest free pairs again.
    FreeAllThreads();
    ids.SetArraySize(2);
    ASSERT_EQ(engine->SyncObject_Create(ids), 1);
    EXPECT_EQ(ids[0], 10234);
    EXPECT_EQ(ids[1], 10235);
    // Destroying index 2 clears bits 4 and 5 only.
    FreeAllThreads();
    SetRegs(scan, 7, {static_cast<double>(0x35ull | (3ull << 32))});
    EXPECT_EQ(engine->SyncObject_Destroy(Ids({10236})), 1);
    EXPECT_EQ(Mask(), 0x5ull | (3ull << 32));
    FreeAllThreads();
    EXPECT_EQ(engine->SyncObject_Destroy(Ids({10250})), 1);  // index 16: bits 32 and 33
    EXPECT_EQ(Mask(), 0x5u);
}

TEST_F(EngineOnPulseHost, TheTwentyFifthObjectIsRefusedAndTheCallsObjectsFreed) {
    Sync();
    // 22 of 24 pairs taken: a call for three creates two, then finds none.
    unsigned long long taken = 0;
    for (int k = 0; k < 22; ++k) taken |= 1ull << (2 * k);
    SetRegs(scan, 7, {static_cast<double>(taken)});
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CMyArray<int> ids;
    ids.SetArraySize(3);
    EXPECT_EQ(engine->SyncObject_Create(ids), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"创建了过多的同步对象 .");
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(Mask(), taken);  // the two it created are free again
}

TEST_F(EngineOnPulseHost, AWaitingThreadRunsOnOnlyAfterAnotherThreadsSet) {
    Sync();
    SetRegs(scan, 7, {0});
    CMyArray<int> ids;
    ids.SetArraySize(1);
    ASSERT_EQ(engine->SyncObject_Create(ids), 1);
    SetRegs(1, 50, {0});
    engine->SYNC_OBJECT_WAIT(1, ids, -1, 51);
    object->SET_REG_VAL(1, 50, 1);
    EXPECT_TRUE(StaysAt(1, 50, 0));
    engine->SYNC_OBJECT_SET(2, ids);
    EXPECT_TRUE(WaitIdle(2));
    EXPECT_TRUE(WaitIdle(1));
    EXPECT_EQ(Reg(1, 50), 1);
    EXPECT_EQ(Reg(1, 51), 1);  // the number of objects it waited for
    EXPECT_EQ(Mask(), 0u);     // the wait freed the object
}

TEST_F(EngineOnPulseHost, WithoutBufferSyncTheGlobalRegister7IsKept) {
    double v = 4242.5;
    ASSERT_EQ(object->WriteControlerRegVal(-1, 7, 7, &v), 1);
    CMyArray<int> ids;
    ids.SetArraySize(2);
    EXPECT_TRUE(Reports([&] { engine->SyncObject_Create(ids); }));
    EXPECT_TRUE(Reports([&] { engine->SyncObject_SetSignal(Ids({10234})); }));
    double back = 0;
    ASSERT_EQ(object->ReadControlerRegVal(-1, 7, 7, &back), 1);
    EXPECT_EQ(back, 4242.5);
}

TEST_F(EngineOnPulseHost, ASectionRunsItsInstructionsOnceItsExitCame) {
    Sync();
    SetRegs(1, 60, {0, 0, 0});
    EXPECT_EQ(engine->ThreadInsCriticalSection_Enter(1, 1000), 12);
    object->SET_REG_VAL(1, 60, 1);
    object->SET_REG_VAL(1, 61, 2);
    object->SET_REG_VAL(1, 62, 3);
    EXPECT_EQ(engine->ThreadInsCriticalSection_Exit(1), 1);
    EXPECT_TRUE(WaitIdle(1));
    EXPECT_EQ(Reg(1, 60), 1);
    EXPECT_EQ(Reg(1, 62), 3);

    // Flushed before the exit, the instructions wait at the gate.
    SetRegs(1, 60, {0});
    engine->ThreadInsCriticalSection_Enter(1, 1000);
    object->SET_REG_VAL(1, 60, 7);
    X::AtomThreadIns_Flush(1);
    EXPECT_TRUE(StaysAt(1, 60, 0));
    engine->ThreadInsCriticalSection_Exit(1);
    EXPECT_TRUE(WaitIdle(1));
    EXPECT_EQ(Reg(1, 60), 7);
}

TEST_F(EngineOnPulseHost, TheArraySelfTestLeavesTheElementsAscending) {
    ASSERT_EQ(engine->ARRAY_SelfTest(), 1);
    EXPECT_EQ(Reg(0, 2), 10);  // capacity
    EXPECT_EQ(Reg(0, 3), 6);   // seven inserted, one removed
    const double expected[] = {11, 12.2, 12.3, 12.5, 13, 14};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Reg(0, 4 + i), expected[i]) << "element " << i;
    EXPECT_EQ(NextError(50), u"");
}

TEST_F(EngineOnPulseHost, InsertsKeepEqualValuesTogetherAndMovesHandleOverlaps) {
    const int t = 1, B = 100, V = 90, T = 120;
    object->USE_LOCAL_REG(t);
    Engine::ARRAY_INIT(t, B, 8);
    for (double v : {5.0, 5.0, 3.0, 7.0, 5.0, 7.0, 1.0}) {
        object->SET_REG_VAL(t, V, v);
        engine->ARRAY_INSERT_SORT(t, B, V, T);
    }
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, B + 1), 7);
    const double sorted[] = {1, 3, 5, 5, 5, 7, 7};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Reg(t, B + 2 + i), sorted[i]) << "element " << i;

    // Two elements from index 1 removed: the tail moves down over them.
    object->SET_REG_VAL(t, V, 1);
    object->SET_REG_VAL(t, V + 1, 2);
    engine->ARRAY_REMOVE(t, B, V, V + 1, T);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, B + 1), 5);
    const double left[] = {1, 5, 5, 7, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Reg(t, B + 2 + i), left[i]) << "element " << i;

    // Moves: up by one over an overlap, and a count of 0 copies nothing.
    SetRegs(t, 200, {1, 2, 3, 4, 0});
    object->SET_REG_VAL(t, V, 200);
    object->SET_REG_VAL(t, V + 1, 201);
    object->SET_REG_VAL(t, V + 2, 4);
    engine->ARRAY_MOVE(t, V, V + 1, V + 2, T);
    ASSERT_TRUE(WaitIdle(t));
    const double moved[] = {1, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Reg(t, 200 + i), moved[i]) << i;
    object->SET_REG_VAL(t, V + 2, 0);
    engine->ARRAY_MOVE(t, V + 1, V, V + 2, T);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 200), 1);
    EXPECT_EQ(NextError(50), u"");
}

TEST_F(EngineOnPulseHost, TheThreadReportsAnArrayOverflow) {
    object->USE_LOCAL_REG(1);
    Engine::ARRAY_INIT(1, 100, 1);
    object->SET_REG_VAL(1, 90, 4);
    engine->ARRAY_INSERT_SORT(1, 100, 90, 120);
    engine->ARRAY_INSERT_SORT(1, 100, 90, 120);  // a second element in an array of one
    const std::u16string overflow = NextError(3000);
    EXPECT_NE(overflow.find(u"ARRAY_INSERT_SORT"), std::u16string::npos) << CString(overflow.c_str()).ToUtf8();
}

TEST_F(EngineOnPulseHost, TheThreadReportsANegativeRemoveIndex) {
    object->USE_LOCAL_REG(2);
    Engine::ARRAY_INIT(2, 100, 4);
    object->SET_REG_VAL(2, 90, -1);
    object->SET_REG_VAL(2, 91, 1);
    engine->ARRAY_REMOVE(2, 100, 90, 91, 120);
    const std::u16string negative = NextError(3000);
    EXPECT_NE(negative.find(u"ARRAY_REMOVE"), std::u16string::npos) << CString(negative.c_str()).ToUtf8();
}

TEST_F(EngineOnPulseHost, AnExtendedMoveRaisesItsGateOnceTheMoveStarted) {
    Sync();
    const int t = 1, axis = 0;
    object->USE_LOCAL_REG(t);
    object->SET_VIRTUAL_AXIS_MAP(t, t, 100, axis);
    object->SET_MAX_VEL(t, axis, 50);
    object->SET_MAX_ACC(t, axis, 200);
    object->SET_MAX_JERK(t, axis, 2000);
    ASSERT_TRUE(WaitIdle(t));
    const int gate = engine->ConfigForTest().gcAxis[axis].nReg_MoveCounter;
    {
        // The thread reaches the move 300 ms later: until then the gate holds s - 9.
        X::CLock_AtomThreadIns whole(t);
        object->TILLTIME(t, 300);
        engine->SGO_Extend(t, axis, 20);
        EXPECT_EQ(Reg(scan, gate), 1);
    }
    EXPECT_EQ(Reg(scan, gate), 1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return Reg(scan, gate) == 9; }, 5000, 2));
    object->TILLSTOP(t, axis);
    object->GET_OUTPUT_POS(t, axis, 10);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_NEAR(Reg(t, 10), 20, 1e-6);
}

TEST_F(EngineOnPulseHost, WithoutBufferSyncAnExtendedMoveMovesNothing) {
    const int t = 1, axis = 0;
    object->USE_LOCAL_REG(t);
    object->SET_VIRTUAL_AXIS_MAP(t, t, 100, axis);
    object->SET_MAX_VEL(t, axis, 50);
    object->SET_MAX_ACC(t, axis, 200);
    ASSERT_TRUE(WaitIdle(t));
    const int gate = engine->ConfigForTest().gcAxis[axis].nReg_MoveCounter;
    double v = 555;
    ASSERT_EQ(object->WriteControlerRegVal(-1, gate, gate, &v), 1);
    EXPECT_TRUE(Reports([&] { engine->SGO_Extend(t, axis, 20); }));
    object->TILLTIME(t, 50);
    object->GET_OUTPUT_POS(t, axis, 10);
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(Reg(t, 10), 0);
    double back = 0;
    ASSERT_EQ(object->ReadControlerRegVal(-1, gate, gate, &back), 1);
    EXPECT_EQ(back, 555);
}
