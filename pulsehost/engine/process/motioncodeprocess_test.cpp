// The controller process and its threads: fibers, the period chain, control
// operations, the FIFO, symbols, the shadow swap, registers and the time-out.
#include "pulsehost/engine/process/motioncodeprocess.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "basekit/threads/basebindfiber.h"
#include "testsupport/addresslimit.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/plainlockprobe.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
Bytes SetReg(int reg, double v) { return IntPadDouble(reg, v); }

// Holds slot 0 of a fiber-bind thread.
class CIdleFiber : public CBaseBindFiber {
protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override { FiberMy_Sleep(1); }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};
}  // namespace

TEST_F(EngineTest, FibersAreNumberedAndOnePeriodRunsThreadsInOrderThenTheGenerator) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<CMotionInsPocMainThread*>(T(i))->GetCurRunningFiberIndex(), i + 1);
    EXPECT_EQ(static_cast<CMotionAxisRunThread&>(S()).GetCurRunningFiberIndex(), 4);

    std::vector<int> order;
    S().onExecuteEnd = [&](int thread, __int64, CMotionCodeStruct*, int) { order.push_back(thread); };
    for (int t : {2, 0, 1}) Add(t, OP_NOP);
    const long long generated = S().GetGenerationCount();
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(S().GetGenerationCount(), generated + 1);
    ASSERT_TRUE(h->Step(4));
    EXPECT_EQ(S().GetGenerationCount(), generated + 5);
}

TEST_F(EngineTest, CardFiberChainingRunsTheCardFiberBeforeTheThreads) {
    CEngineHarness::Options options;
    options.bCardFiber = true;
    Start(options);
    std::vector<int> order;
    S().onExecuteEnd = [&](int thread, __int64, CMotionCodeStruct*, int) { order.push_back(thread); };
    Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(h->GetCardFiberTurns(), 0);  // chaining is off by default
    EXPECT_EQ(order, std::vector<int>{0});
    S().SetCardFiberChain(1);
    Add(1, OP_NOP);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(h->GetCardFiberTurns(), 2);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    S().SetCardFiberChain(0);
}

TEST_F(EngineTest, ThreadIndexOutsideTheThreadsIsAProgrammingError) {
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(S().RunProcess(bad), CMy_Assert_Exception);
        EXPECT_THROW(S().StopProcess(bad, 0), CMy_Assert_Exception);
        EXPECT_THROW(S().GetRemainInsCount(bad), CMy_Assert_Exception);
        EXPECT_THROW(S().BeInsFinish(bad), CMy_Assert_Exception);
        EXPECT_THROW(S().ClearInsBuffer(bad, u"ClearInsBuffer"), CMy_Assert_Exception);
        EXPECT_THROW(S().SetBackJmpInsSize(bad, 1), CMy_Assert_Exception);
        EXPECT_THROW(S().ReadLocalRegVal(bad, 0), CMy_Assert_Exception);
        EXPECT_THROW(S().SetThreadInsAppendToShadowFifoMode(bad, 0), CMy_Assert_Exception);
    }
    S().RunProcess(2);
    S().StopProcess(2, 1);
    EXPECT_EQ(S().GetRemainInsCount(2), 0);
    EXPECT_EQ(S().BeInsFinish(2), 1);
    EXPECT_THROW(S().ReadLocalRegVal(0, 8096), CMy_Assert_Exception);
    EXPECT_THROW(S().ReadGlobalControlerRegVal(80960), CMy_Assert_Exception);
    EXPECT_THROW(S().GetOrgThreadID(0), CMy_Assert_Exception);
}

TEST_F(EngineTest, PreAllocationPreparesTheBufferTheNextAppendTakes) {
    EXPECT_EQ(T(0)->GetFifoCapacity(), 4);
    EXPECT_EQ(S().SetBackJmpInsSize(0, 0), 1);
    EXPECT_EQ(T(0)->GetFifoCapacity(), 4);
    Add(0, OP_NOP);
    EXPECT_EQ(T(0)->GetFifoCapacity(), 20);
}

// The allocator calls thread allocTid makes while run runs, under a lock
// that the control pass takes too (the fake server's report sink, under its
// own lock, is not the engine's and is left out). Where the probe cannot see
// the allocator (the sanitizers' builds) run only runs.
std::vector<zrtest::PlainWaitSite> AllocationsUnderThePassLocks(int allocTid, const std::function<void()>& run) {
    if (!zrtest::AllocatorCallsAreSeen()) {
        run();
        return {};
    }
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    EXPECT_GT(pass, 0);
    zrtest::WatchAllocationsUnderSharedLocks(allocTid, pass);
    run();
    const zrtest::PlainWaits seen = zrtest::StopWatchingAllocationsUnderSharedLocks();
    EXPECT_FALSE(seen.bSitesLost);
    std::vector<zrtest::PlainWaitSite> engine;
    for (const zrtest::PlainWaitSite& site : seen.sites)
        if (std::none_of(site.frames.begin(), site.frames.end(),
                         [](const std::string& f) { return f.find("CFakeEngineServer") != std::string::npos; }))
            engine.push_back(site);
    return engine;
}
int ThisThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

// The appending thread calls the allocator (whose locks, page faults and
// new mappings can keep it for long) under no lock the control pass takes:
// a real-time pass would wait behind a normal-priority appender. Appends
// that grow the FIFO by the window rule and by a prepared buffer, that
// define symbols and repeat one (the report), and a shadow swap.
TEST_F(EngineTest, AppendsCallTheAllocatorUnderNoLockTheControlPassTakes) {
    if (!zrtest::AllocatorCallsAreSeen()) GTEST_SKIP() << "the sanitizer's allocator replaces the calls the probe watches";
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(ThisThreadId(), [&] {
        T(0)->SetBackJmpInsSize(3);
        for (int i = 0; i < 40; ++i) Add(0, OP_NOP);
        EXPECT_EQ(S().PreAllocateInsFifoSize(0, 400), 1);
        for (int i = 0; i < 30; ++i) Add(0, OP_GEN_SYM, GenSymBlock(i));
        ASSERT_TRUE(h->Step(3));
        for (int i = 0; i < 100; ++i) Add(0, OP_NOP);
        S().SetThreadInsAppendToShadowFifoMode(0, 1);
        for (int i = 0; i < 600; ++i) Add(0, OP_NOP);
        T(0)->UpdateInsFromShadowFifo();
        ASSERT_TRUE(h->Step(3));
        S().SetThreadInsAppendToShadowFifoMode(0, 0);
        Add(0, OP_GEN_SYM, GenSymBlock(1000));
        Add(0, OP_GEN_SYM, GenSymBlock(1000));  // a repeat: reported (the pass stops)
    });
    EXPECT_GE(T(0)->GetFifoCapacity(), 700);
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    EXPECT_NE(ErrorText().find("nSymID = 1000"), std::string::npos);
}

// A shadow flush runs the records' append-time handlers (a point list is
// checked, takes a line property and becomes its run record; a refused one
// builds its report) before the locks that the control pass takes, and the
// thread still gets the whole list in its order.
TEST_F(EngineTest, AShadowFlushRunsTheAppendTimeHandlersUnderNoLockTheControlPassTakes) {
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    const std::vector<double> points = {0, 0, 1, 1, 2, 0}, limits = {10, 10}, acc = {100, 100}, jerk = {1000, 1000};
    const std::vector<int> axes = {0, 1}, combine = {1, 1};
    auto pointList = [&](int count) {
        auto* ins = new CMotionCodeStruct;
        ins->Create_INS_TILL_INTERPOLATION_S_PRECODE(points.data(), axes.data(), 2, count, limits.data(), acc.data(),
                                                     jerk.data(), combine.data(), 20, 200, 2000, 7);
        return ins;
    };
    S().StopProcess(0, 0);
    ASSERT_TRUE(h->Step());
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(ThisThreadId(), [&] {
        S().SetThreadInsAppendToShadowFifoMode(0, 1);
        Add(0, OP_NOP);
        S().AppendMotionCode(0, pointList(3));
        Add(0, OP_GEN_SYM, GenSymBlock(4));
        S().AppendMotionCode(0, pointList(0));  // refused: no points
        T(0)->UpdateInsFromShadowFifo();
        S().SetThreadInsAppendToShadowFifoMode(0, 0);
        ASSERT_TRUE(h->Step(2));
    });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    EXPECT_NE(ErrorText().find("插补点的长度为0"), std::string::npos) << ErrorText();
    CMyFifo<CMotionCodeStruct*> records;
    CMyFifo<CAppendInsGetDta> positions;
    S().GetInsRange(0, 0, 10, records, positions);
    std::vector<int> ops;
    for (CMotionCodeStruct* r = nullptr; records.GetData(r);) ops.push_back(r->m_nInsType);
    EXPECT_EQ(ops, (std::vector<int>{OP_NOP, OP_TILL_INTERPOLATION_S_AFTER_END, OP_GEN_SYM, OP_TILL_INTERPOLATION_S}));
    EXPECT_EQ(T(0)->GetSymbolIndex(4), 2);
}

// A viewer's look at the records around the running one (a client's thread)
// copies them out without calling the allocator under the FIFO lock, which
// the control pass takes at every fetch: the outputs and the copies are made
// before it.
TEST_F(EngineTest, InstructionRangesAreCopiedOutUnderNoLockTheControlPassTakes) {
    ASSERT_EQ(S().SetBackJmpInsSize(0, 20), 1);
    Add(0, OP_USE_LOCAL_REG);
    for (int i = 0; i < 30; ++i) Add(0, OP_ANDx_R, Ints({4, 100, 1, 2, 3, 4}));  // 24-byte blocks
    Add(0, OP_TILLREG, IntPadDouble(0, 1.0));
    for (int i = 0; i < 30; ++i) Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    ASSERT_EQ(T(0)->GetPosition(), 32);
    CMyFifo<CMotionCodeStruct*> records;
    CMyFifo<CAppendInsGetDta> positions;
    CInsRangeCopy copy;
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(ThisThreadId(), [&] {
        S().GetInsRange(0, 25, 25, records, positions);
        S().CopyInsRange(0, 25, 25, copy);
        S().WriteLocalRegVal(0, 0, 1.0);  // the wait ends: the pass fetches again
        ASSERT_TRUE(h->Step());
    });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    ASSERT_EQ(records.GetFifoLen(), 51);
    ASSERT_EQ(copy.GetCount(), 51);
    for (int i = 0; i < 51; ++i) {
        SCOPED_TRACE(i);
        CMotionCodeStruct* r = nullptr;
        CAppendInsGetDta p{};
        records.GetData(r);
        positions.GetData(p);
        EXPECT_EQ(p.nOffset, i - 25);
        EXPECT_EQ(p.nPosition, i + 7);
        EXPECT_EQ(copy.Where(i).nOffset, p.nOffset);
        EXPECT_EQ(copy.Where(i).nPosition, p.nPosition);
        EXPECT_EQ(copy.ExecCount(i), i < 24 ? r->GetExecCount() : i == 24 ? 1 : 0);  // as at the copy
        CMotionCodeStruct again;
        CInterpolationProperty line;
        copy.MakeRecord(i, again, line);
        EXPECT_EQ(again.m_nInsType, r->m_nInsType);
        ASSERT_EQ(again.m_nInsDataLen, r->m_nInsDataLen);
        if (r->m_nInsDataLen > 0)
            EXPECT_EQ(std::memcmp(again.m_pInsData, r->m_pInsData, static_cast<size_t>(r->m_nInsDataLen)), 0);
    }
    EXPECT_GT(T(0)->GetPosition(), 32);
}

// The control pass copies the records of a copy section to their target
// thread: the copies are made by the appending thread before the pass takes
// its locks, so the pass itself calls the allocator for none of them.
TEST_F(EngineTest, TheControlPassCopiesASectionWithoutCallingTheAllocator) {
    S().StopProcess(1, 0);
    EXPECT_EQ(S().PreAllocateInsFifoSize(1, 400), 1);
    Add(1, OP_NOP);
    // One section run first: the appends of the pass's thread keep their room from then on.
    auto section = [&](int n) {
        Add(0, OP_BEGIN_COPY_INS, Ints({1}));
        for (int i = 0; i < n; ++i) {
            Add(0, OP_ANDx_R, Ints({4, 100, 1, 2, 3, 4}));
            Add(0, OP_NOP);
        }
        Add(0, OP_END_COPY_INS);
    };
    section(1);
    ASSERT_TRUE(h->Step(2));
    section(50);
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(2)); });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    // A GEN_SYM copied to the target defines its symbol there.
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Add(0, OP_GEN_SYM, GenSymBlock(9));
    Add(0, OP_END_COPY_INS);
    ASSERT_TRUE(h->Step(2));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetRemainInsCount(1), 1 + 2 + 100 + 1);
    EXPECT_EQ(T(1)->GetSymbolIndex(9), 103);
    CInsRangeCopy copy;
    S().CopyInsRange(1, 0, 200, copy);
    ASSERT_EQ(copy.GetCount(), 104);
    CMotionCodeStruct andx;
    CInterpolationProperty line;
    copy.MakeRecord(101, andx, line);
    EXPECT_EQ(andx.m_nInsType, OP_ANDx_R);
    ASSERT_EQ(andx.m_nInsDataLen, 24);
    EXPECT_EQ(ReadInsValue<int>(andx.m_pInsData, 20), 4);

    // A section jumped over leaves its copies aside: the next section's
    // records still find theirs.
    Add(0, OP_JMP, Ints({5}));
    section(1);
    section(5);
    const std::vector<zrtest::PlainWaitSite> afterJump =
        AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(2)); });
    EXPECT_TRUE(afterJump.empty()) << zrtest::PlainWaits::Text(afterJump);
    EXPECT_EQ(S().GetRemainInsCount(1), 104 + 10);

    // A section cleared before it ran leaves no copies behind: the next
    // section's records get their own.
    S().StopProcess(0, 0);
    ASSERT_TRUE(h->Step());
    section(3);
    S().ClearInsBuffer(0, u"ClearInsBuffer");
    Add(0, OP_BEGIN_COPY_INS, Ints({1}));
    Add(0, OP_ANDx_R, Ints({3, 200, 5, 6, 7}));
    Add(0, OP_END_COPY_INS);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetRemainInsCount(1), 115);
    S().CopyInsRange(1, 0, 200, copy);
    ASSERT_EQ(copy.GetCount(), 115);
    CMotionCodeStruct last;
    copy.MakeRecord(114, last, line);
    ASSERT_EQ(last.m_nInsDataLen, 20);
    EXPECT_EQ(ReadInsValue<int>(last.m_pInsData, 4), 200);
}

// The target's own append of a copied record (its symbol entry and the
// table's room, the growth of its ring, the records its stores push out of
// its history) is made ready on the appending thread, and what the stores
// leave is freed there too: the pass stores and allocates nothing.
TEST_F(EngineTest, ACopySectionsTargetTakesItsRecordsWithoutTheAllocatorOnThePass) {
    auto section = [&](int n, int firstSymbol) {
        Add(0, OP_BEGIN_COPY_INS, Ints({1}));
        for (int i = 0; i < n; ++i) {
            Add(0, OP_ANDx_R, Ints({4, 100, 1, 2, 3, 4}));
            if (firstSymbol >= 0) Add(0, OP_GEN_SYM, GenSymBlock(firstSymbol + i));
        }
        Add(0, OP_END_COPY_INS);
    };
    // One short section first: the pass's own first use of what it keeps.
    Add(1, OP_USE_LOCAL_REG);
    section(1, -1);
    ASSERT_TRUE(h->Step(3));
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    // The target's ring grows from its few slots, and its table takes 60 symbols.
    const int capacity = T(1)->GetFifoCapacity();
    section(60, 0);
    const std::vector<zrtest::PlainWaitSite> grown = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(3)); });
    EXPECT_TRUE(grown.empty()) << zrtest::PlainWaits::Text(grown);
    EXPECT_GT(T(1)->GetFifoCapacity(), capacity);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(T(1)->GetSymbolIndex(0), 3);
    EXPECT_EQ(T(1)->GetSymbolIndex(59), 3 + 2 * 59);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(1) == 1; }, 50));
    // The target ran them all: the next section's stores push them out of its history.
    section(60, 100);
    const std::vector<zrtest::PlainWaitSite> pushed = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(3)); });
    EXPECT_TRUE(pushed.empty()) << zrtest::PlainWaits::Text(pushed);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(T(1)->GetSymbolIndex(0), -1);  // its record left the history
    EXPECT_EQ(T(1)->GetSymbolIndex(100), 123);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(1) == 1; }, 50));
    EXPECT_EQ(T(1)->GetPosition(), 242);
}

namespace {
CMotionCodeStruct* PointListRecord() {
    static const double points[] = {0, 0, 1, 1, 2, 0}, limits[] = {10, 10}, acc[] = {100, 100}, jerk[] = {1000, 1000};
    static const int axes[] = {0, 1}, combine[] = {1, 1};
    auto* ins = new CMotionCodeStruct;
    ins->Create_INS_TILL_INTERPOLATION_S_PRECODE(points, axes, 2, 3, limits, acc, jerk, combine, 20, 200, 2000, 7);
    return ins;
}
}  // namespace

// A point list's append queues its line for planning under the translate
// lock, which a clear on the control pass (CLEAR_THREAD_INS of another
// thread) takes too: the queue's room is made before that lock.
TEST_F(EngineTest, APointListIsQueuedForPlanningWithoutTheAllocatorUnderTheTranslateLock) {
    if (!zrtest::AllocatorCallsAreSeen()) GTEST_SKIP() << "the sanitizer's allocator replaces the calls the probe watches";
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    S().StopProcess(0, 0);
    ASSERT_TRUE(h->Step());
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(ThisThreadId(), [&] {
        Add(1, OP_CLEAR_THREAD_INS, Ints({0}));
        ASSERT_TRUE(h->Step(2));
        S().StopProcess(0, 1);  // the clear let it run
        for (int i = 0; i < 300; ++i) S().AppendMotionCode(0, PointListRecord());
    });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetRemainInsCount(0), 300);
    // The lines are planned in their order; the first runs.
    S().RunProcess(0);
    ASSERT_TRUE(h->StepUntil([&] { return T(0)->GetPosition() >= 2; }, 3000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

namespace {
// Copies lines from thread 0 to thread 1 (stopped) in one section, after a
// first section of one record (the pass's own first use of what it keeps).
// The pass that copies them calls the allocator under none of its locks,
// and thread 1 holds their run records, of the line userId, after that record.
void CopyLinesToAStoppedThread(CEngineHarness& h, const std::vector<CMotionCodeStruct*>& lines, int userId) {
    CFakeEngineServer& s = h.Server();
    s.StopProcess(1, 0);
    s.AppendMotionCode(0, MakeIns(OP_BEGIN_COPY_INS, Ints({1})));
    s.AppendMotionCode(0, MakeIns(OP_NOP));
    s.AppendMotionCode(0, MakeIns(OP_END_COPY_INS));
    ASSERT_TRUE(h.Step(3));
    s.AppendMotionCode(0, MakeIns(OP_BEGIN_COPY_INS, Ints({1})));
    for (CMotionCodeStruct* line : lines) s.AppendMotionCode(0, line);
    s.AppendMotionCode(0, MakeIns(OP_END_COPY_INS));
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h.Step(3)); });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    EXPECT_FALSE(s.HasError()) << EngineTest::Utf8(s.GetErrorText());
    CInsRangeCopy copy;
    s.CopyInsRange(1, 0, 10, copy);
    ASSERT_EQ(copy.GetCount(), static_cast<int>(lines.size()) + 1);
    for (int i = 1; i < copy.GetCount(); ++i) {
        CMotionCodeStruct record;
        CInterpolationProperty line;
        copy.MakeRecord(i, record, line);
        EXPECT_EQ(record.m_nInsType, OP_TILL_INTERPOLATION_S_AFTER_END) << i;
        EXPECT_EQ(line.nUserDefineLineID, userId) << i;
    }
}
}  // namespace

// A point list copied to another thread has its line built (checked, its
// property and run record made) by the section's appender: the pass gives
// it its serial and start and queues it, calling no allocator. The lines run
// on the target as appended there.
TEST_F(EngineTest, ACopiedPointListIsBuiltBeforeThePassHandsItToItsTarget) {
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    CopyLinesToAStoppedThread(*h, {PointListRecord(), PointListRecord(), PointListRecord()}, 7);
    if (HasFatalFailure()) return;
    S().RunProcess(1);
    ASSERT_TRUE(h->StepUntil([&] { return S().BeInsFinish(1) == 1; }, 20000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(0), 2.0, 1e-6);
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(1), 0.0, 1e-6);
}

namespace {
// A line the client planned on axes 0 and 1, from a to b rest to rest in 0.5 s.
CMotionCodeStruct* PlannedLineRecord(const double (&a)[2], const double (&b)[2], int userId = 9) {
    const double T = 0.5;
    double outline[13] = {1};
    for (int k = 0; k < 2; ++k) {
        outline[1 + 6 * k + 4] = b[k] - a[k];
        outline[1 + 6 * k + 5] = a[k];
    }
    const double mainLine[7] = {T, 6 / std::pow(T, 5), -15 / std::pow(T, 4), 10 / std::pow(T, 3), 0, 0, 0};
    const double secVel[2] = {std::fabs(b[0] - a[0]) + 1e-3, std::fabs(b[1] - a[1]) + 1e-3}, secSmall[2] = {1e-3, 1e-3};
    const double jerk[2] = {2000, 2000}, acc[2] = {200, 200}, vel[2] = {50, 50};
    const int axes[2] = {0, 1};
    auto* ins = new CMotionCodeStruct;
    ins->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(13, 1, outline, 7, 1, mainLine, userId, b, axes, secVel,
                                                          secSmall, secSmall, jerk, acc, vel, 0, 1, 1e4, 1e3, 100, 1);
    return ins;
}
}  // namespace

// A client-planned line copied to another thread is checked and built (its
// property and run record, its plan copied in) by the section's appender,
// its end point kept beside the copy: the pass gives it its serial and makes
// that end the target's last, calling no allocator. The lines run on the
// target in their order, and a one-point list after them starts at the end
// of the last.
TEST_F(EngineTest, ACopiedClientPlannedLineIsBuiltBeforeThePassHandsItToItsTarget) {
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    CopyLinesToAStoppedThread(
        *h, {PlannedLineRecord({0, 0}, {3, 4}), PlannedLineRecord({3, 4}, {1, 1}), PlannedLineRecord({1, 1}, {3, 4})}, 9);
    if (HasFatalFailure()) return;
    static const double one[] = {2}, limits[] = {10}, acc[] = {100}, jerk[] = {1000};
    static const int axis[] = {0}, combine[] = {1};
    auto* onePoint = new CMotionCodeStruct;
    onePoint->Create_INS_TILL_INTERPOLATION_S_PRECODE(one, axis, 1, 1, limits, acc, jerk, combine, 20, 200, 2000, 7);
    S().AppendMotionCode(1, onePoint);  // from (3) on axis 0, the last line's end
    S().RunProcess(1);
    ASSERT_TRUE(h->StepUntilWithinMs([&] { return S().BeInsFinish(1) != 0 || S().HasError() != 0; }, 20000));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(0), 2.0, 1e-6);
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(1), 4.0, 1e-6);
}

namespace {
// A site whose stack passes through a frame naming fn.
bool PassesThrough(const zrtest::PlainWaitSite& site, const std::string& fn) {
    return std::any_of(site.frames.begin(), site.frames.end(),
                       [&](const std::string& f) { return f.find(fn) != std::string::npos; });
}
// The sites of a watch of the pass whose stacks pass through a frame naming fn.
std::vector<zrtest::PlainWaitSite> SitesThrough(const zrtest::PlainWaits& seen, const std::string& fn) {
    std::vector<zrtest::PlainWaitSite> through;
    for (const zrtest::PlainWaitSite& site : seen.sites)
        if (PassesThrough(site, fn)) through.push_back(site);
    return through;
}
}  // namespace

// A line whose start the runner refuses (the axes stand elsewhere) is
// planned again from where they stand by the thread's repeat worker. The
// pass puts that start into room the append made and wakes the worker: it
// starts no thread (the kernel's address-space lock, a stack) and calls no
// allocator for it. The line still runs from there to its end (where the
// probe cannot see the allocator, the sanitizers' builds, only that is checked).
TEST_F(EngineTest, ALineRefusedAtItsStartIsPlannedAgainWithoutAThreadStartOnThePass) {
    const bool watch = zrtest::AllocatorCallsAreSeen();
    for (int a = 0; a < 2; ++a) {
        MapVirtualAxis(a);
        S().CMotionAxisRunThread::SetNewPositionAndScale(a, 1.0, 1.0);
    }
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    ASSERT_GT(pass, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (watch) zrtest::WatchPlainWaitsOf(pass);
        S().AppendMotionCode(0, PointListRecord());  // from (0, 0) to (2, 0)
        const bool ended = h->StepUntilWithinMs([&] { return S().BeInsFinish(0) != 0 || S().HasError() != 0; }, 20000);
        const zrtest::PlainWaits seen = watch ? zrtest::StopWatchingPlainWaits() : zrtest::PlainWaits();
        ASSERT_TRUE(ended);
        EXPECT_FALSE(seen.bSitesLost);
        const std::vector<zrtest::PlainWaitSite> starts = SitesThrough(seen, "CBaseBindThread::BeginThread");
        EXPECT_TRUE(starts.empty()) << zrtest::PlainWaits::Text(starts);
        const std::vector<zrtest::PlainWaitSite> repeat = SitesThrough(seen, "SetRepeatCalInterpolationLine");
        EXPECT_TRUE(repeat.empty()) << zrtest::PlainWaits::Text(repeat);
        EXPECT_FALSE(S().HasError()) << ErrorText();
        EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(0), 2.0, 1e-6);
        EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(1), 0.0, 1e-6);
        // The next round's line starts at (0, 0) again.
        for (int a = 0; a < 2; ++a) S().CMotionAxisRunThread::SetNewPositionAndScale(a, 1.0, 1.0);
    }
}

// A line the client planned runs on its own thread (not copied): its run
// code hands the line to the runner on the control pass with the start and
// the positions the runner compares it with in room the thread kept from
// its binding, and the axis generator hands the runner its reference
// positions in room made with its axes, so the pass calls no allocator for
// it, from the first line on, nor for a one-point list that follows (the
// same run code).
TEST_F(EngineTest, APlainClientPlannedLineRunsWithoutTheAllocatorOnThePass) {
    const bool watch = zrtest::AllocatorCallsAreSeen();
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    ASSERT_GT(pass, 0);
    static const double one[] = {2}, limits[] = {10}, acc[] = {100}, jerk[] = {1000};
    static const int axis[] = {0}, combine[] = {1};
    auto* onePoint = new CMotionCodeStruct;
    onePoint->Create_INS_TILL_INTERPOLATION_S_PRECODE(one, axis, 1, 1, limits, acc, jerk, combine, 20, 200, 2000, 7);
    if (watch) zrtest::WatchPlainWaitsOf(pass);
    S().AppendMotionCode(0, PlannedLineRecord({0, 0}, {3, 4}));
    S().AppendMotionCode(0, PlannedLineRecord({3, 4}, {1, 1}));
    S().AppendMotionCode(0, PlannedLineRecord({1, 1}, {3, 4}));
    S().AppendMotionCode(0, onePoint);
    const bool ended = h->StepUntilWithinMs([&] { return S().BeInsFinish(0) != 0 || S().HasError() != 0; }, 20000);
    const zrtest::PlainWaits seen = watch ? zrtest::StopWatchingPlainWaits() : zrtest::PlainWaits();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(seen.bSitesLost);
    std::vector<zrtest::PlainWaitSite> runCode;
    for (const zrtest::PlainWaitSite& site : SitesThrough(seen, "FUN_INS_TILL_INTERPOLATION_S_AFTER_END"))
        if (!site.bLock) runCode.push_back(site);
    EXPECT_TRUE(runCode.empty()) << zrtest::PlainWaits::Text(runCode);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(0), 2.0, 1e-6);
    EXPECT_NEAR(S().CMotionAxisRunThread::GetCurAxisPos(1), 4.0, 1e-6);
}

// The refusal of a record a copy section hands to another thread is
// reported by the pass with a text made before it: a point list's or a
// client-planned line's by the section's appender (its check), a symbol
// the target defined before in a buffer of the thread's. The pass calls no
// allocator for it outside the report's sink, and the report is the one an
// append on the target makes, after which the target holds the record.
TEST_F(EngineTest, ACopiedRecordsRefusalIsReportedWithATextMadeBeforeThePass) {
    struct Case {
        const char* name;
        int symbol;  // defined on the target first, or -1
        std::function<CMotionCodeStruct*()> record;
        int opcode;  // of the record the target holds after it
        std::string text;
    };
    auto pointList = [] {
        static const double limits[] = {10, 10}, acc[] = {100, 100}, jerk[] = {1000, 1000};
        static const int axes[] = {0, 1}, combine[] = {1, 1};
        auto* ins = new CMotionCodeStruct;
        ins->Create_INS_TILL_INTERPOLATION_S_PRECODE(nullptr, axes, 2, 0, limits, acc, jerk, combine, 20, 200, 2000, 7);
        return ins;
    };
    const Case cases[] = {
        {"a point list without points", -1, pointList, OP_TILL_INTERPOLATION_S,
         "执行 TILL_INTERPOLATION_S 的时候, 发现插补点的长度为0 , 需要至少一个点, 请检查 nPosPointCount 的值"},
        {"a client-planned line of user id -1", -1, [] { return PlannedLineRecord({0, 0}, {3, 4}, -1); },
         OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END,
         "执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 发现非法的用户自定义ID , 用户自定义ID不能为-1, "
         "请检查nUserDefineLineID的值"},
        {"a symbol the target defined", 5, [] { return MakeIns(OP_GEN_SYM, GenSymBlock(5)); }, OP_GEN_SYM,
         "执行 GEN_SYM 错误, 参数 nSymID = 5 已经在指令位置 1 定义过 , 不能在两个位置使用相同的符号ID定义"},
        {"the smallest symbol id", INT_MIN, [] { return MakeIns(OP_GEN_SYM, GenSymBlock(INT_MIN)); }, OP_GEN_SYM,
         "执行 GEN_SYM 错误, 参数 nSymID = -2147483648 已经在指令位置 1 定义过 , 不能在两个位置使用相同的符号ID定义"},
    };
    const bool watch = zrtest::AllocatorCallsAreSeen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(CEngineHarness::Options());
        for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
        S().StopProcess(1, 0);
        Add(1, OP_NOP);
        if (c.symbol != -1) Add(1, OP_GEN_SYM, GenSymBlock(c.symbol));
        // One section first: the pass's own first use of what it keeps.
        Add(0, OP_BEGIN_COPY_INS, Ints({1}));
        Add(0, OP_NOP);
        Add(0, OP_END_COPY_INS);
        ASSERT_TRUE(h->Step(3));
        Add(0, OP_BEGIN_COPY_INS, Ints({1}));
        S().AppendMotionCode(0, c.record());
        Add(0, OP_END_COPY_INS);
        EXPECT_FALSE(S().HasError()) << ErrorText();
        const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
        if (watch) zrtest::WatchPlainWaitsOf(pass);
        ASSERT_TRUE(h->Step(3));
        const zrtest::PlainWaits seen = watch ? zrtest::StopWatchingPlainWaits() : zrtest::PlainWaits();
        EXPECT_FALSE(seen.bSitesLost);
        std::vector<zrtest::PlainWaitSite> made;
        for (const zrtest::PlainWaitSite& site : seen.sites)
            if (!site.bLock && !PassesThrough(site, "ReportErrorMsg")) made.push_back(site);
        EXPECT_TRUE(made.empty()) << zrtest::PlainWaits::Text(made);
        const CEngineErrorRecord error = S().GetError();
        EXPECT_EQ(Utf8(error.text), c.text);
        EXPECT_EQ(error.nCode, -1);
        EXPECT_EQ(error.nThread, -1);
        EXPECT_EQ(S().GetErrorReports(), 1);
        CInsRangeCopy copy;
        S().CopyInsRange(1, 0, 10, copy);
        const int symbols = c.symbol != -1 ? 1 : 0;
        ASSERT_EQ(copy.GetCount(), 3 + symbols);
        CMotionCodeStruct record;
        CInterpolationProperty line;
        copy.MakeRecord(2 + symbols, record, line);
        EXPECT_EQ(record.m_nInsType, c.opcode);
    }
}

// A clear run on the control pass (CLEAR_THREAD_INS of another thread)
// hands what it gives up to the cleared thread's appender instead of
// freeing it there: the section copies made for the program, its symbol
// table and its queue of lines to plan.
TEST_F(EngineTest, AClearOnTheControlPassFreesNothingThere) {
    for (int a = 0; a < 2; ++a) MapVirtualAxis(a);
    S().StopProcess(0, 0);
    S().StopProcess(2, 0);
    ASSERT_TRUE(h->Step());
    Add(1, OP_USE_LOCAL_REG);  // the clearing thread's first period
    ASSERT_TRUE(h->Step(2));
    for (int i = 0; i < 40; ++i) Add(0, OP_GEN_SYM, GenSymBlock(i));
    Add(0, OP_BEGIN_COPY_INS, Ints({2}));
    for (int i = 0; i < 40; ++i) Add(0, OP_ANDx_R, Ints({4, 100, 1, 2, 3, 4}));
    Add(0, OP_END_COPY_INS);
    for (int i = 0; i < 200; ++i) S().AppendMotionCode(0, PointListRecord());
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    Add(1, OP_CLEAR_THREAD_INS, Ints({0}));
    const std::vector<zrtest::PlainWaitSite> engine = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(2)); });
    EXPECT_TRUE(engine.empty()) << zrtest::PlainWaits::Text(engine);
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetRemainInsCount(0), 0);
    EXPECT_EQ(T(0)->GetSymbolIndex(0), -1);
    // The cleared thread's next program defines its symbols and copies its section afresh.
    Add(0, OP_GEN_SYM, GenSymBlock(0));
    Add(0, OP_BEGIN_COPY_INS, Ints({2}));
    Add(0, OP_ANDx_R, Ints({3, 200, 5, 6, 7}));
    Add(0, OP_END_COPY_INS);
    S().RunProcess(0);
    ASSERT_TRUE(h->StepUntil([&] { return S().GetRemainInsCount(2) == 1; }, 50));
    EXPECT_EQ(T(0)->GetSymbolIndex(0), 0);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

// The shadow list of a thread in shadow mode grows, and gives up its
// records, under no lock the control pass takes: the pass takes the shadow
// lock when it copies a section into such a thread, and then stores the
// copies into room the section's appender made.
TEST_F(EngineTest, AShadowListGrowsAndEmptiesUnderNoLockTheControlPassTakes) {
    auto section = [&](int n) {
        Add(0, OP_BEGIN_COPY_INS, Ints({1}));
        for (int i = 0; i < n; ++i) Add(0, OP_ANDx_R, Ints({4, 100, 1, 2, 3, 4}));
        Add(0, OP_END_COPY_INS);
    };
    S().StopProcess(1, 0);
    section(1);
    ASSERT_TRUE(h->Step(3));
    S().SetThreadInsAppendToShadowFifoMode(1, 1);
    const std::vector<zrtest::PlainWaitSite> appender = AllocationsUnderThePassLocks(ThisThreadId(), [&] {
        section(100);
        ASSERT_TRUE(h->Step(3));
        for (int i = 0; i < 600; ++i) Add(1, OP_NOP);
        S().SetThreadInsAppendToShadowFifoMode(1, 0);  // the 700 records waiting go
    });
    EXPECT_TRUE(appender.empty()) << zrtest::PlainWaits::Text(appender);
    S().SetThreadInsAppendToShadowFifoMode(1, 1);
    section(50);
    const int pass = CBaseBindFiber::GetFiberBindThreadID(0);
    const std::vector<zrtest::PlainWaitSite> onPass = AllocationsUnderThePassLocks(pass, [&] { ASSERT_TRUE(h->Step(3)); });
    EXPECT_TRUE(onPass.empty()) << zrtest::PlainWaits::Text(onPass);
    EXPECT_EQ(S().GetRemainInsCount(1), 1);
    T(1)->UpdateInsFromShadowFifo();
    EXPECT_EQ(S().GetRemainInsCount(1), 51);
    EXPECT_FALSE(S().HasError()) << ErrorText();
}

TEST_F(EngineTest, OversizedWindowsAndPreAllocationsAreRefusedAndChangeNothing) {
    EXPECT_EQ(S().SetBackJmpInsSize(0, 0x80000000u), 0);
    EXPECT_EQ(S().SetBackJmpInsSize(0, 1000001), 0);
    EXPECT_EQ(S().PreAllocateInsFifoSize(0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(S().PreAllocateInsFifoSize(0, 1000021), 0);  // the window's bound and its 20 spare slots
    EXPECT_EQ(T(0)->GetBackJmpInsSize(), 0);
    Add(0, OP_NOP);
    EXPECT_EQ(T(0)->GetFifoCapacity(), 4);
    EXPECT_EQ(S().SetBackJmpInsSize(0, 1000000), 1);  // the bound itself is allowed
    EXPECT_EQ(T(0)->GetBackJmpInsSize(), 1000000);
    EXPECT_FALSE(S().HasError());
}

TEST_F(EngineTest, WindowGrowsTheFifoToTwiceItsCapacityPlusTheWindow) {
    T(0)->SetBackJmpInsSize(1);
    Add(0, OP_NOP);
    Add(0, OP_NOP);
    EXPECT_EQ(T(0)->GetFifoCapacity(), 4);  // free slots 1 = window: the next append grows
    Add(0, OP_NOP);
    EXPECT_EQ(T(0)->GetFifoCapacity(), 2 * 4 + 1);
}

TEST_F(EngineTest, GlobalWriteBySelectorAndTheLocalRangeText) {
    EXPECT_EQ(S().WriteControlRegWithThread(-1, 80959, 2.5, u"X", 0), 0);
    EXPECT_EQ(S().ReadGlobalControlerRegVal(80959), 2.5);
    EXPECT_EQ(S().WriteControlRegWithThread(-2, -77, 1.5, u"X", 0), 0);  // the shared bank takes any id
    EXPECT_EQ(S().ReadControlersShareRegVal(-77), 1.5);
    EXPECT_FALSE(S().HasError());
    EXPECT_EQ(S().WriteControlRegWithThread(0, 8096, 1.0, u"X", 0), 1);
    EXPECT_EQ(ErrorText(), "执行 X 指令的时候, 指定写入寄存器的ID超过了局部寄存器允许范围, 局部寄存器的ID在 [0 - 8095] 之间");
}

TEST_F(EngineTest, GlobalAndThreadRangeTextsOfTheSelectorWrite) {
    EXPECT_EQ(S().WriteControlRegWithThread(-1, 80960, 1.0, u"X", 0), 1);
    EXPECT_EQ(ErrorText(), "执行 X 指令的时候, 指定写入寄存器的ID超过了全局寄存器允许范围, 局部寄存器的ID在 [0 - 80959] 之间");
    Start(CEngineHarness::Options());
    EXPECT_EQ(S().WriteControlRegWithThread(3, 0, 1.0, u"X", 1), 1);
    EXPECT_EQ(ErrorText(),
              "线程 1 执行 X 指令的时候, 指定的读取的目标寄存器的指定线程ID范围不正确, 要求   0 <= nCheckThreadID < 3 , "
              "当前的值为 3 ");
    EXPECT_EQ(S().GetError().nThread, 1);
}

TEST_F(EngineTest, MapAxisInfoListsAxesBoundToRegisters) {
    S().SetAxisVirtualBind2Reg(2, 5, -1, 1);
    CMyArray<int> axes, canIDs, channels, groups, moving, paused, owners;
    CMyArray<double> positions;
    int count = 7;
    EXPECT_THROW(S().GetAllMapAxisInfo(axes, canIDs, channels, positions, groups, moving, paused, owners, count),
                 CMy_Assert_Exception);
    count = 8;
    S().GetAllMapAxisInfo(axes, canIDs, channels, positions, groups, moving, paused, owners, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(axes[0], 2);
    EXPECT_EQ(canIDs[0], -1);
    EXPECT_EQ(channels[0], -1);
    EXPECT_EQ(groups[0], -1);
    EXPECT_EQ(moving[0], 0);
    EXPECT_EQ(owners[0], -1);
}

TEST_F(EngineTest, AxisBelongsToTheLowestRunningSectionThatListsIt) {
    CInterpolationProperty* a = T(0)->TakeInterpolationProperty();
    CInterpolationProperty* b = T(1)->TakeInterpolationProperty();
    a->nPointDem = b->nPointDem = 2;
    a->pInterAxisIDs[0] = 1;
    a->pInterAxisIDs[1] = 3;
    b->pInterAxisIDs[0] = 3;
    b->pInterAxisIDs[1] = 4;
    EXPECT_EQ(S().BeAxisFree(3, 0, 1), 1);
    S().SetInterpolationSectionRun(5, 1, a);
    S().SetInterpolationSectionRun(2, 1, b);
    EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 3, 1), 2);
    EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 1, 1), 5);
    EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 6, 1), -1);
    EXPECT_EQ(S().BeAxisFree(3, 0, 1), 0);
    S().ClearCurInterpolationStatus(2);
    EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 3, 1), 5);
    EXPECT_THROW(S().SetInterpolationSectionRun(64, 1, a), CMy_Assert_Exception);
    S().SetInterpolationSectionRun(5, 0, nullptr);
    T(0)->GetPropertyPool()->ReleasePoolData(a, 0, 1);
    T(1)->GetPropertyPool()->ReleasePoolData(b, 0, 1);
}

// Each way a section stops running takes its group out of both look-ups
// (the process's and the axis generator's), and the others stay found.
TEST_F(EngineTest, AStoppedSectionNoLongerHoldsItsAxes) {
    const std::vector<std::pair<const char*, std::function<void(int)>>> stops = {
        {"entry written off", [&](int h) { S().SetInterpolationSectionRun(h, 0, nullptr); }},
        {"status cleared", [&](int h) { S().ClearCurInterpolationStatus(h); }},
        {"thread's interpolation cleared", [&](int h) { S().ClearThreadInterpolation(h, u"CLEAR_THREAD_INS"); }},
    };
    CInterpolationProperty* a = T(0)->TakeInterpolationProperty();
    CInterpolationProperty* b = T(1)->TakeInterpolationProperty();
    a->nPointDem = b->nPointDem = 1;
    a->pInterAxisIDs[0] = 2;
    b->pInterAxisIDs[0] = 3;
    CMotionAxisRunThread& generator = S();
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        S().SetInterpolationSectionRun(63, 1, a);
        S().SetInterpolationSectionRun(7, 1, b);
        EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 2, 1), 63);
        EXPECT_EQ(generator.GetAxisRunInterpolationThreadList(2, nullptr, 1), 1);
        stop(63);
        EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 2, 1), -1);
        EXPECT_EQ(generator.GetAxisRunInterpolationThreadList(2, nullptr, 1), 0);
        EXPECT_EQ(S().BeAxisFree(2, 0, 1), 1);
        CMyArray<int> groups;
        EXPECT_EQ(generator.GetAxisRunInterpolationThreadList(3, &groups, 0), 1);
        ASSERT_EQ(groups.GetSize(), 1);
        EXPECT_EQ(groups[0], 7);
        EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 3, 0), 7);
        S().SetInterpolationSectionRun(7, 0, nullptr);
        EXPECT_EQ(S().GetAxisInterpolationRunThread(0, 3, 1), -1);
    }
    T(0)->GetPropertyPool()->ReleasePoolData(a, 0, 1);
    T(1)->GetPropertyPool()->ReleasePoolData(b, 0, 1);
}

TEST_F(EngineTest, DataFifoOfAnIdIsCreatedOnceAndKept) {
    CMyFifo<double>* a = S().GetFifoObject(7);
    EXPECT_EQ(S().GetFifoObject(7), a);
    EXPECT_NE(S().GetFifoObject(8), a);
}

TEST_F(EngineTest, ABlockedRecordRunsAgainEachPeriod) {
    Add(0, OP_USE_LOCAL_REG);
    CMotionCodeStruct* wait = Add(0, OP_TILLREG, IntPadDouble(1, 5.0));
    ASSERT_TRUE(h->Step(3));
    EXPECT_EQ(wait->m_nExecCount, 3);
    EXPECT_EQ(T(0)->GetPosition(), 2);
    EXPECT_EQ(S().BeInsFinish(0), 0);
    S().WriteLocalRegVal(0, 1, 5.0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(wait->m_nExecCount, 4);
    EXPECT_EQ(S().BeInsFinish(0), 1);
}

TEST_F(EngineTest, ARecordAppendedToAnIdleThreadRunsOnePeriodAfterItsFetch) {
    Add(0, OP_USE_LOCAL_REG);
    ASSERT_TRUE(h->Step(2));  // the FIFO runs empty; the thread yields each period
    Add(0, OP_SET_REG_VAL, SetReg(4, 9.0));
    ASSERT_TRUE(h->Step());  // fetched at the end of this period
    EXPECT_EQ(S().ReadLocalRegVal(0, 4), 0.0);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 4), 9.0);
}

TEST_F(EngineTest, GenSymRegistersAtAppendAndReportsEveryRepeat) {
    CMotionCodeStruct* first = MakeIns(OP_GEN_SYM, GenSymBlock(5));
    EXPECT_EQ(ReadInsValue<int64_t>(first->m_pInsData, 8), -1);
    S().AppendMotionCode(0, first);
    EXPECT_EQ(ReadInsValue<int64_t>(first->m_pInsData, 8), 0);  // the table's generation
    EXPECT_EQ(T(0)->GetSymbolIndex(5), 0);
    Add(0, OP_NOP);
    EXPECT_FALSE(S().HasError());
    Add(0, OP_GEN_SYM, GenSymBlock(5));
    EXPECT_EQ(ErrorText(), "执行 GEN_SYM 错误, 参数 nSymID = 5 已经在指令位置 0 定义过 , 不能在两个位置使用相同的符号ID定义");
    EXPECT_EQ(T(0)->GetSymbolIndex(5), 0);

    // A clear starts a new generation: the same id may be defined again.
    Start(CEngineHarness::Options());
    S().ClearInsBuffer(0, u"ClearInsBuffer");
    CMotionCodeStruct* again = Add(0, OP_GEN_SYM, GenSymBlock(5));
    EXPECT_EQ(ReadInsValue<int64_t>(again->m_pInsData, 8), 1);
    EXPECT_FALSE(S().HasError());
}

TEST_F(EngineTest, ARepeatedSymbolDroppedFromTheRingKeepsTheLiveEntry) {
    // Before the fix a repeat defined at the thread's position was silent and,
    // once overwritten in the ring, removed the entry of the first definition.
    Add(0, OP_GEN_SYM, GenSymBlock(5));
    ASSERT_TRUE(h->Step());
    Add(0, OP_GEN_SYM, GenSymBlock(5));  // reported
    EXPECT_TRUE(S().HasError());
    for (int i = 0; i < 8; ++i) Add(0, OP_NOP);  // the ring overwrites old slots
    EXPECT_EQ(T(0)->GetSymbolIndex(5), 0);
}

TEST_F(EngineTest, ShadowSwapOutsideShadowModeReportsAndChangesNothing) {
    Add(0, OP_NOP);
    T(0)->UpdateInsFromShadowFifo();
    EXPECT_EQ(ErrorText(),
              "执行 UpdateInsFromShadowFifo 错误, 执行 UpdateInsFromShadowFifo 之前 ,需要先执行 "
              "SetThreadInsAppendToShadowFifoMode 开启影子指令模式");
    EXPECT_EQ(S().GetRemainInsCount(0), 1);
}

TEST_F(EngineTest, ShadowSwapShowsTheNewProgramAtOnceAndDropsOldHistory) {
    Add(0, OP_USE_LOCAL_REG);
    for (int i = 0; i < 29; ++i) Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(T(0)->GetLiveRecordCount(), 30);
    S().SetThreadInsAppendToShadowFifoMode(0, 1);
    Add(0, OP_SET_REG_VAL, SetReg(1, 1.0));
    Add(0, OP_SET_REG_VAL, SetReg(2, 2.0));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().GetRemainInsCount(0), 0);  // held in the shadow list
    T(0)->UpdateInsFromShadowFifo();
    EXPECT_EQ(S().GetRemainInsCount(0), 2);
    // History beyond the window + 10 is gone: 9 kept behind the read pointer,
    // the oldest slot the walk cannot reach, and the two new records.
    EXPECT_EQ(T(0)->GetLiveRecordCount(), 12);
    ASSERT_TRUE(h->Step(2));  // the idle thread runs what it fetched one period later
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 2.0);
    EXPECT_FALSE(S().HasError());
}

// The flush's appends reuse ring slots that still hold run history: the
// records they replace leave the ring (a symbol's entry with its record) and
// are freed, and the program lands whole and runs.
TEST_F(EngineTest, ShadowSwapOverRunHistoryRetiresTheRecordsItReplaces) {
    Add(0, OP_GEN_SYM, GenSymBlock(7));
    Add(0, OP_USE_LOCAL_REG);
    ASSERT_TRUE(h->Step());
    const int slots = T(0)->GetFifoCapacity();
    ASSERT_GE(slots, 4);
    EXPECT_EQ(T(0)->GetSymbolIndex(7), 0);
    S().SetThreadInsAppendToShadowFifoMode(0, 1);
    // As many records as the ring has slots less one: every history slot is
    // reused, the ring does not grow.
    for (int i = 1; i < slots; ++i) Add(0, OP_SET_REG_VAL, SetReg(1, static_cast<double>(i)));
    EXPECT_EQ(T(0)->GetLiveRecordCount(), 2);  // the shadow list is not counted yet
    T(0)->UpdateInsFromShadowFifo();
    EXPECT_EQ(T(0)->GetFifoCapacity(), slots);
    EXPECT_EQ(S().GetRemainInsCount(0), slots - 1);
    EXPECT_EQ(T(0)->GetSymbolIndex(7), -1);  // its record was replaced
    // Every slot holds a record: the new ones and USE_LOCAL_REG's history.
    EXPECT_EQ(T(0)->GetLiveRecordCount(), slots);
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), static_cast<double>(slots - 1));
    EXPECT_EQ(S().GetRemainInsCount(0), 0);
    EXPECT_FALSE(S().HasError());
}

TEST_F(EngineTest, ReadWithoutABankReportsAndGivesOneEvenWithAnExplicitSelector) {
    EXPECT_EQ(T(0)->ReadControlerRegVal(0, u"TEST", -1), 1.0);
    EXPECT_EQ(ErrorText(),
              "线程 0 执行 TEST 指令的时候, 指定的读取的目标寄存器无法区分目标寄存器是线程寄存器还是全局寄存去,在调用此指令前调用 "
              "USE_GLOBAL_REG 或者USE_LOCAL_REG 进行最少一次指定，执行 CLEAR_THREAD_INS 指令或者 响应 ClearInsBuffer "
              "函数都会重置寄存器状态,需要重新指定");
}

TEST_F(EngineTest, SelectorsAndGlobalIdsOutsideTheirRangesAreReportedNotAsserted) {
    Add(0, OP_USE_GLOBAL_REG);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(T(0)->ReadControlerRegVal(80960, u"TEST", -3), 0.0);
    EXPECT_EQ(ErrorText(), "执行 TEST 指令的时候, 指定读取寄存器的ID超过了全局寄存器允许范围, 全局寄存器的ID在 [0 - 80959] 之间");
    EXPECT_EQ(T(0)->ReadControlerRegVal(0, u"TEST", -4), 0.0);
    EXPECT_EQ(T(0)->WriteControlerRegVal(0, 1.0, u"TEST", -9), 1);
    EXPECT_EQ(T(0)->ReadControlerRegVal(0, u"TEST", 3), 0.0);  // the first selector past the threads
    const auto reports = S().GetAllReports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(Utf8(reports[2]), "线程 0 执行 TEST 指令的时候, 参数 nThreadID 的值 -9 超出了允许范围, 允许范围为 -3, -2, -1 或者 [0 - 2]");
    EXPECT_EQ(Utf8(reports[3]),
              "线程 0 执行 TEST 指令的时候, 指定的读取的目标寄存器的指定线程ID范围不正确, 要求   0 <= nCheckThreadID < 3 , 当前的值为 3 ");
}

TEST_F(EngineTest, PeriodOverOneHundredMillisecondsStopsEveryThread) {
    h->Clock().SetFacts(1, 1);
    S().onExecuteEnd = [&](int thread, __int64, CMotionCodeStruct*, int) {
        if (thread == 0) h->Clock().AdvanceMs(101);
    };
    Add(0, OP_NOP);
    Add(1, OP_USE_LOCAL_REG);
    Add(1, OP_TILLREG, IntPadDouble(0, 1.0));
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "控制器第0条线程执行超时，该线程已经执行超过 100ms（101 ms)，执行了 1 条指令, 当前开启虚拟内存,请关闭虚拟内存以保证实时性, "
              "当前CPU开启了超线程,请关闭超线程以保证实时性，请查看该线程，以确保指令执行正确，或者减少该线程指令数目");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(T(i)->GetRunFlag(), 0) << i;
}

// The limit is more than 100 whole milliseconds: a period of 100.9 ms runs
// on, the thread keeps its records and nothing is reported.
TEST_F(EngineTest, APeriodOfExactlyOneHundredMillisecondsIsNoTimeOut) {
    bool advanced = false;
    S().onExecuteEnd = [&](int thread, __int64, CMotionCodeStruct*, int) {
        if (thread == 0 && !advanced) h->Clock().AdvanceMs(100.9);
        advanced = true;
    };
    Add(0, OP_NOP);
    Add(0, OP_USE_LOCAL_REG);
    ASSERT_TRUE(h->Step());
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(T(0)->GetPosition(), 2);
    EXPECT_EQ(T(0)->GetRunFlag(), 1);
}

TEST_F(EngineTest, TimeOutTextWithoutSwapOrHyperThreading) {
    S().onExecuteEnd = [&](int, __int64, CMotionCodeStruct*, int) { h->Clock().AdvanceMs(60); };
    Add(0, OP_NOP);
    Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(),
              "控制器第0条线程执行超时，该线程已经执行超过 100ms（120 ms)，执行了 2 条指令，请查看该线程，以确保指令执行正确，或者减少该线程指令数目");
}

TEST_F(EngineTest, ClearFromAnotherThreadOnAStoppedThreadCompletesWithinTwoPeriods) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILLREG, IntPadDouble(0, 1.0));
    ASSERT_TRUE(h->Step());
    S().StopProcess(0, 0);
    ASSERT_TRUE(h->Step());
    std::atomic<bool> done{false};
    std::thread server([&] {
        S().ClearInsBuffer(0, u"ClearInsBuffer");
        done = true;
    });
    // Two periods at most; after them the clear needs no further period.
    for (int i = 0; i < 2 && !done; ++i) ASSERT_TRUE(h->Step());
    EXPECT_TRUE(zrtest::WaitUntil([&] { return done.load(); }, 10000));
    server.join();
    EXPECT_EQ(T(0)->GetPosition(), 0);
    EXPECT_EQ(T(0)->GetBankMode(), -1);
    EXPECT_EQ(T(0)->GetRunFlag(), 1);
    // The wait it was blocked in went with the clear: the thread is finished.
    EXPECT_EQ(S().BeInsFinish(0), 1);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().BeInsFinish(0), 1);
}

// A waited stop from a server thread returns only once the thread has left
// its record: a thread blocked in a wait sits between two runs of it, and
// the stop returns after the next period has run the record once more.
TEST_F(EngineTest, AWaitedStopOfABlockedThreadReturnsOnlyAfterTheRecordsNextRun) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILLREG, IntPadDouble(0, 1.0));
    ASSERT_TRUE(h->Step());
    std::atomic<int> returned{0};
    std::thread server([&] {
        S().StopProcess(0, 1);
        returned = 1;
    });
    // A stop that did not wait would return at once: time for it to.
    zrtest::WaitUntil([&] { return returned.load() == 1; }, 300);
    const int returnedBetweenPeriods = returned.load();
    ASSERT_TRUE(h->Step());
    EXPECT_TRUE(zrtest::WaitUntil([&] { return returned.load() == 1; }, 10000));
    server.join();
    EXPECT_EQ(returnedBetweenPeriods, 0) << "the waited stop returned while the thread was inside its record";
    EXPECT_EQ(T(0)->GetRunFlag(), 0);
}

TEST_F(EngineTest, InstructionRangeAroundTheRunningRecord) {
    Add(0, OP_USE_LOCAL_REG);
    for (int i = 0; i < 6; ++i) Add(0, OP_NOP);
    CMotionCodeStruct* running = Add(0, OP_TILLREG, IntPadDouble(0, 1.0));  // index 7
    CMotionCodeStruct* next = Add(0, OP_NOP);
    ASSERT_TRUE(h->Step());
    ASSERT_EQ(T(0)->GetPosition(), 8);
    CMyFifo<CMotionCodeStruct*> records;
    CMyFifo<CAppendInsGetDta> positions;
    S().GetInsRange(0, 1, 0, records, positions);
    ASSERT_EQ(records.GetFifoLen(), 2);
    CMotionCodeStruct* r = nullptr;
    CAppendInsGetDta p{};
    records.GetData(r);
    positions.GetData(p);
    EXPECT_EQ(r, running);
    EXPECT_EQ(p.nOffset, -1);
    EXPECT_EQ(p.nPosition, 7);
    records.GetData(r);
    positions.GetData(p);
    EXPECT_EQ(r, next);
    EXPECT_EQ(p.nOffset, 0);
    EXPECT_EQ(p.nPosition, 8);
    EXPECT_EQ(S().GetRemainInsCount(0), 1);  // the read pointer is back in place
}

TEST(EngineRelease, ReleaseEndsEveryFiberAndThread) {
    {
        CEngineHarness harness;
        harness.Server().AppendMotionCode(0, MakeIns(OP_NOP));
        ASSERT_TRUE(harness.Step(2));
    }
    EXPECT_EQ(CBaseBindFiber::GetFiberBindThread(0), nullptr);
    // A second harness gets fiber-bind thread 0 again.
    CEngineHarness again;
    EXPECT_TRUE(again.Step());
}

TEST(EngineReleaseDeathTest, DestructionWithoutReleaseIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CVCDumpMessage::Set_DumpFile_Enable(0);  // the report only: no dump file beside the test program
            CEngineConfig& config = GetEngineConfig();
            config.nThreadCount = 1;
            CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"Death", nullptr, nullptr);
            CBaseBindFiber::PauseFiberBindThread(0);
            (new CIdleFiber)->BeginFiber(0, 2, 65536, nullptr, 0);
            auto* server = new CFakeEngineServer;
            try {
                delete server;
            } catch (const CMy_Assert_Exception&) {
                std::fprintf(stderr, "%s\n",
                             EngineTest::Utf8(std::u16string(CVCDumpMessage::m_cErrorMsg.GetString())).c_str());
            }
            std::abort();
        },
        "CMotionCodeProcess destroyed without ReleaseClass_CMotionCodeProcess");
}

// The second process of the test below: the axis generator's table (one
// entry per logical axis) is more than the address space left.
TEST(EngineRefusedAxesChild, Builds) {
    if (std::getenv("ZR_REFUSED_AXES_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of EngineRelease.AGeneratorRefusedItsMemoryLeavesNoCrash";
    const zrtest::BoxCapture boxes;  // the report of the refused table
    CEngineConfig& config = GetEngineConfig();
    config.nThreadCount = 1;
    config.nLogicalAxisCount = 32768;
    zrtest::AddressLimit limit(16u << 20);
    ASSERT_TRUE(limit.set());
    bool refused = false;
    try {
        CFakeEngineServer server;
    } catch (const CMy_Assert_Exception&) {
        refused = true;
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    limit.Lift();
    EXPECT_TRUE(refused);
}

// A controller whose axis generator the system refuses its memory while it
// is built lets the refusal out to its builder, instead of ending the
// process with a crash report for a fiber base that was never released.
TEST(EngineRelease, AGeneratorRefusedItsMemoryLeavesNoCrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const auto dumps = [] {
        int n = 0;
        const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".dmp") ++n;
        return n;
    };
    const int before = dumps();
    const pid_t child = zrtest::SpawnSelf("EngineRefusedAxesChild.Builds", {"ZR_REFUSED_AXES_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    EXPECT_EQ(dumps(), before) << "a crash report was written";
}

namespace {
int g_nRefusedFiberSlot = 0;
void RefuseTheFiberSlot(int slot) {
    if (slot == g_nRefusedFiberSlot) throw std::bad_alloc();
}
int TaskCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}
}  // namespace

// A controller whose fiber the system refuses while it is built (the first
// thread's, a later thread's, the axis generator's) ends the fibers it began
// and its threads' workers and lets the refusal out: its fiber thread holds
// none of its slots, and a controller built next takes them.
TEST(EngineRelease, AFiberRefusedWhileTheControllerIsBuiltEndsTheFibersBegun) {
    CEngineConfig& config = GetEngineConfig();
    config.nThreadCount = 3;
    ASSERT_EQ(CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"RefusedFiber", nullptr, nullptr), 0);
    CIdleFiber idle;
    idle.BeginFiber(0, 2, 65536, nullptr, 0);
    CFiberBindThread* fibers = CBaseBindFiber::GetFiberBindThread(0);
    const int tasks = TaskCount();
    CMotionCodeProcess::SetFiberStartHookForTest(RefuseTheFiberSlot);
    for (const int slot : {1, 2, 4}) {
        g_nRefusedFiberSlot = slot;
        // A controller's fibers begin with the fiber thread paused; ending
        // the fibers begun lets it run again.
        CBaseBindFiber::PauseFiberBindThread(0);
        EXPECT_THROW(CFakeEngineServer server, std::bad_alloc) << slot;
        CBaseBindFiber::ResumeFiberBindThread(0, 0);
        for (int s = 1; s < fibers->GetFiberTableSize(); ++s)
            EXPECT_EQ(fibers->beFiberInfactRun(s), 0) << "slot " << s << " after refusing " << slot;
        EXPECT_EQ(TaskCount(), tasks) << "a worker of the refused controller still runs, refusing " << slot;
    }
    CMotionCodeProcess::SetFiberStartHookForTest(nullptr);
    {
        CBaseBindFiber::PauseFiberBindThread(0);
        CFakeEngineServer server;
        EXPECT_EQ(server.BeFibersRunning(), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<CMotionInsPocMainThread*>(server.GetThread(i))->GetCurRunningFiberIndex(), i + 1);
        EXPECT_EQ(static_cast<CMotionAxisRunThread&>(server).GetCurRunningFiberIndex(), 4);
        // Its fibers end before they ever ran.
        server.ReleaseClass_CMotionCodeProcess();
        EXPECT_EQ(server.BeFibersRunning(), 0);
    }
    idle.ReleaseSubClass_CBaseBindFiber();
    CBaseBindFiber::DeleteFiberBindThread(0);
}

TEST_F(EngineTest, RecordsAppendedWhileTheThreadRunsEachRunOnce) {
    // Another thread appends while the controller thread fetches and runs
    // the records and the ring grows and overwrites its history behind a
    // back-jump window of 50 (the records pushed out are freed after the
    // FIFO lock). Each record adds 1 to register 0, so it ends at the number
    // of records, and no more records live than the ring has slots.
    ASSERT_EQ(S().SetBackJmpInsSize(0, 50), 1);
    Add(0, OP_USE_LOCAL_REG);
    std::atomic<int> stop{0};
    std::thread stepper([&] {
        while (!stop.load() && h->Step(1)) {
        }
    });
    const int total = 6000;
    for (int i = 0; i < total; ++i) Add(0, OP_ADD_R_C, IntIntDouble(0, 0, 1.0));
    for (int i = 0; i < 10000 && T(0)->GetPosition() < total + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(1);
    stepper.join();
    EXPECT_EQ(T(0)->GetPosition(), total + 1);
    EXPECT_EQ(S().GetRemainInsCount(0), 0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 0), total);
    EXPECT_LE(T(0)->GetLiveRecordCount(), T(0)->GetFifoCapacity());
    EXPECT_FALSE(S().HasError()) << ErrorText();
}
