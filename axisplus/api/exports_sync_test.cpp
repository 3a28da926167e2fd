// The sync-object exports on the in-process machine: creation and its
// limits, PC-side signal and wait by control cycles, and the appended forms
// waking many controller threads in one cycle.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;

class SyncObjectExports : public ProgramExportsOnMachine {};

TEST_F(SyncObjectExports, CreateHandsOutDistinctIdsAndRefusesMoreThanTheFreeSlots) {
    const std::vector<int> first = Create(3);
    EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), 3u);
    const unsigned long long taken = Mask();
    EXPECT_NE(taken, 0u);

    // 22 slots are free: a call for 22 + 1 takes none of them.
    std::vector<int> ids(23, -7);
    int result = -1;
    ASSERT_TRUE(RunPc([&] { result = SyncObject_Create(ids.data(), 23); }));
    EXPECT_EQ(result, 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"创建了过多的同步对象 .");
    EXPECT_EQ(ids[0], -7) << "nothing is written on failure";
    EXPECT_EQ(Mask(), taken) << "the call's own objects are free again";

    // So a create of all free slots succeeds, and every id is new.
    const std::vector<int> rest = Create(21);
    std::set<int> all(first.begin(), first.end());
    all.insert(rest.begin(), rest.end());
    EXPECT_EQ(all.size(), 24u);

    // Destroying frees them: 24 can be created again.
    std::vector<int> every(all.begin(), all.end());
    int destroyed = -1;
    ASSERT_TRUE(RunPc([&] { destroyed = SyncObject_Destroy(every.data(), 24); }));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Mask(), 0u);
    EXPECT_EQ(Create(24).size(), 24u);
}

TEST_F(SyncObjectExports, IdsOfNoSlotAndMissingListsAreRefusedWithTheReport) {
    const std::vector<int> ids = Create(1);
    const int base = ids[0];  // the first id of a fresh engine: slot 0
    for (int bad : {base - 1, base + 24, 0}) {
        int list[] = {bad};
        int nRet = -1;
        EXPECT_TRUE(RaisesReport([&] { SyncObject_Destroy(list, 1); })) << bad;
        EXPECT_NE(LastReport().find(u"无效的同步锁对象 ."), std::u16string::npos) << bad;
        EXPECT_TRUE(RaisesReport([&] { SyncObject_SetSignal(list, 1); })) << bad;
        EXPECT_TRUE(RaisesReport([&] { SYNC_OBJECT_SET(3, list, 1); })) << bad;
        EXPECT_TRUE(RaisesReport([&] { SyncObject_WaitSignal(list, 1, 0, nRet); })) << bad;
        EXPECT_TRUE(RaisesReport([&] { SYNC_OBJECT_WAIT(3, list, 1, 0, 10); })) << bad;
        EXPECT_EQ(nRet, -1);
    }
    int nRet = -1;
    EXPECT_TRUE(RaisesReport([&] { SyncObject_SetSignal(nullptr, 1); }));
    EXPECT_TRUE(RaisesReport([&] { SYNC_OBJECT_SET(3, nullptr, 1); }));
    EXPECT_TRUE(RaisesReport([&] { SyncObject_WaitSignal(nullptr, 1, 0, nRet); }));
    EXPECT_TRUE(RaisesReport([&] { SYNC_OBJECT_WAIT(3, nullptr, 1, 0, 10); }));
    EXPECT_TRUE(RaisesReport([&] { SyncObject_Create(nullptr, 1); }));
    EXPECT_TRUE(RaisesReport([&] { SyncObject_Destroy(nullptr, 1); }));
    EXPECT_TRUE(Idle(3)) << "nothing was appended";
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(SyncObjectExports, APcWaitTestsOnceConsumesTheSignalAndCountsASignalOnce) {
    const std::vector<int> ids = Create(2);
    // Unsignalled, time-out 0: one test, not a failure.
    Waited w = Wait(ids, 0);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.nRet, 0);

    // Only one of the two signalled: still nothing.
    ASSERT_EQ(Signal({ids[0]}), 1);
    w = Wait(ids, 0);
    EXPECT_EQ(w.nRet, 0);
    // Both signalled (the first twice): the count of objects, once.
    ASSERT_EQ(Signal({ids[0]}), 1);
    ASSERT_EQ(Signal({ids[1]}), 1);
    w = Wait(ids, 0);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.nRet, 2);
    // Consumed: the next wait times out.
    w = Wait(ids, 0);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.nRet, 0);
}

// The wait on the controller, timed by the controller's own clock between
// the instructions before and after it.
TEST_F(SyncObjectExports, AWaitOfKTicksEndsAfterKControlTicks) {
    const std::vector<int> ids = Create(1);
    const int t = 4;
    for (int k : {0, 1, 3, 25}) {
        object->USE_LOCAL_REG(t);
        object->GET_TIME(t, 200);
        SYNC_OBJECT_WAIT(t, const_cast<int*>(ids.data()), 1, k, 202);
        object->GET_TIME(t, 201);
        ASSERT_TRUE(WaitIdle(t));
        const double before = Reg(t, 200), after = Reg(t, 201);
        EXPECT_EQ(Reg(t, 202), 0.0) << k;
        EXPECT_NEAR((after - before) / (kPeriodUs / 1000.0), k, 1e-9) << "k = " << k;
    }
}

TEST_F(SyncObjectExports, TwelveWaitingThreadsWakeInOneCycleOnOneSignal) {
    constexpr int kThreads = 12;
    const std::vector<int> ids = Create(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        object->USE_LOCAL_REG(t);
        SetReg(t, 300, -1);
        SetReg(t, 301, -1);
        int id = ids[static_cast<size_t>(t)];
        EXPECT_EQ(SYNC_OBJECT_WAIT(t, &id, 1, -1, 300), 1);  // no limit
        object->GET_TIME(t, 301);
    }
    ASSERT_TRUE(Step(30));
    for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(Idle(t)) << "thread " << t << " waits without a signal";
    EXPECT_EQ(Signal(ids), 1);
    for (int t = 0; t < kThreads; ++t) ASSERT_TRUE(WaitIdle(t));
    const double woke = Reg(0, 301);
    EXPECT_GT(woke, 0.0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(Reg(t, 300), 1.0) << t;
        EXPECT_EQ(Reg(t, 301), woke) << "thread " << t << " woke in another cycle";
    }
}

TEST_F(SyncObjectExports, ASetOfADestroyedObjectRaisesTheThreadsError) {
    std::vector<int> ids = Create(1);
    int destroyed = -1;
    ASSERT_TRUE(RunPc([&] { destroyed = SyncObject_Destroy(ids.data(), 1); }));
    ASSERT_EQ(destroyed, 1);
    const int t = 6;
    EXPECT_EQ(SYNC_OBJECT_SET(t, ids.data(), 1), 1);
    int errThread = -1, errLen = 0, errCode = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    ASSERT_TRUE(StepUntil([&] { return object->GetError(errThread, pointer, text, errLen, errCode) == 1; }, 200));
    ASSERT_NE(text, nullptr);
    // The controller puts the thread in front of the thread's own text.
    const std::u16string message(text);
    EXPECT_EQ(message.rfind(u"nThreadID:6 同步锁未调用 SyncObject_Create , mask2b=0x", 0), 0u);
    EXPECT_EQ(Mask(), 0u) << "nothing was set";
}

}  // namespace
}  // namespace zrplus
