// The engine object on the scripted controller: construction, the user
// switches from the feedback file, the properties and registers it takes,
// and the free controller threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/frame/callscope.h"
#include "basekit/persist/serialize_table.h"
#include "testsupport/assertreport.h"
#include "testsupport/damagedcopies.h"

using Lines = std::vector<std::string>;

namespace {

class EngineObject : public zrplus::EngineTest {};

// The double's default script: 32 axes, 16 threads, 1000 Hz.
constexpr int kThreads = 16;
constexpr int kAxes = 32;

}  // namespace

TEST_F(EngineObject, WithoutAFeedbackFileTheUserSwitchesAreTheDefaults) {
    Engine& e = Make();
    const auto c = e.ConfigForTest();
    EXPECT_EQ(c.cUserConfig.bRecordTrajectory, 1);
    EXPECT_EQ(c.cUserConfig.bShowExtraWindow, 0);
    EXPECT_EQ(c.nScanThread, -1);
    EXPECT_EQ(e.GetTaskCount(), 6);
    // Every thread's back-jump window is sent as 200.
    Lines windows;
    for (const std::string& s : ctl.Services())
        if (s.rfind("SetBackJmpInsSize", 0) == 0) windows.push_back(s);
    Lines expected;
    for (int t = 0; t < kThreads; ++t) expected.push_back("SetBackJmpInsSize(" + std::to_string(t) + ",200)");
    EXPECT_EQ(windows, expected);
    EXPECT_DOUBLE_EQ(e.Get_Controller_Time_Sec_Per_Tick(), 1.0 / 1000);
}

TEST_F(EngineObject, FromTheFeedbackFileOnlyTheUserSwitchesAreTaken) {
    std::filesystem::create_directory("zrfeedback");
    ZR_VovoziVuzodoverExtend_Records::tControl_Config saved;
    saved.cUserConfig.bRecordTrajectory = 0;
    saved.cUserConfig.bShowExtraWindow = 1;
    saved.bRecordOff = 1;
    saved.gcAllStop.SetArraySize(2);
    saved.gcAxis.SetArraySize(3);
    saved.gcAxis[0].fDelaySec = 0.5;
    saved.cStopVar.gnThread.Add(4);
    CStructSerializeMethod_Table table;
    ASSERT_EQ(table.Serialize2File_NoCopy(saved, filetest::W(m_cDir / "zrfeedback/" + "ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr").GetBuffer()), 1);

    Engine& e = Make();
    const auto c = e.ConfigForTest();
    EXPECT_EQ(c.cUserConfig.bRecordTrajectory, 0);
    EXPECT_EQ(c.cUserConfig.bShowExtraWindow, 1);
    EXPECT_EQ(c.bRecordOff, 0);
    EXPECT_EQ(c.gcAllStop.GetSize(), 0);
    EXPECT_EQ(c.gcAxis.GetSize(), kAxes);  // the controller's axes, not the file's
    EXPECT_EQ(c.gcAxis[0].fDelaySec, 0.0);
    EXPECT_EQ(c.cStopVar.gnThread.GetSize(), 0);
}

TEST_F(EngineObject, ThePropertiesGiveEachRegisterKindOneRunInAxisOrder) {
    Engine& e = Make();
    const auto c = e.ConfigForTest();
    const auto rt = e.RuntimeForTest();
    // 0 to 10 first, then 24 kinds of 32 axes, then three registers per thread.
    EXPECT_EQ(c.gcAxis[0].nReg_Mapped, 11);
    EXPECT_EQ(c.gcAxis[31].nReg_Mapped, 42);
    EXPECT_EQ(c.gcAxis[0].nReg_MoveCounter, 43);
    EXPECT_EQ(c.gcAxis[0].nReg_JointThread, 11 + 10 * kAxes);
    EXPECT_EQ(c.gcAxis[31].nReg_TrigCounter, 11 + 24 * kAxes - 1);
    for (int a = 0; a < kAxes; ++a) EXPECT_EQ(c.gcAxis[a].nAxis, a);
    const int first = 11 + 24 * kAxes;
    EXPECT_EQ(rt.gnReg_BufLen[0], first);
    EXPECT_EQ(rt.gnReg_Finished[0], first + kThreads);
    EXPECT_EQ(rt.gnReg_Watchdog[kThreads - 1], first + 3 * kThreads - 1);
    EXPECT_EQ(c.cProp.nReadBackStart, 22 * kAxes + 11);
    EXPECT_EQ(c.cProp.nReadBackEnd, 22 * kAxes + 11 + 2 * kThreads);
    EXPECT_EQ(c.cProp.gnRegSlots.GetSize(), first + 3 * kThreads);
    EXPECT_EQ(rt.gnPending.GetSize(), kThreads);
    EXPECT_EQ(rt.gnInsLimit[3], 1000000);
    EXPECT_EQ(rt.gcAxisState.GetSize(), kAxes);
    EXPECT_EQ(rt.gnInputState.GetSize(), 5000);
    EXPECT_EQ(rt.gcOutputState.GetSize(), 5000);
    EXPECT_EQ(rt.gnInsTotal.GetSize(), kThreads);
    EXPECT_EQ(rt.gnBackJmpSize[kThreads - 1], 200);
    // Read once per engine.
    e.Update_Prop();
    EXPECT_EQ(e.ConfigForTest().cProp.gnRegSlots.GetSize(), first + 3 * kThreads);
}

// A query that fails, or that answers without a logic controller (one not
// ready yet): nothing is taken, and the query that succeeds lays the
// registers out from 0 once.
TEST_F(EngineObject, AFailedPropertyQueryLeavesTheEngineUnreadUntilAQuerySucceeds) {
    CScriptedController::Props failing, noController;
    failing.result = 0;
    noController.values[0] = 0;
    for (const CScriptedController::Props& unread : {failing, noController}) {
        SCOPED_TRACE(unread.result == 0 ? "failed query" : "no logic controller");
        zrplus::ForgetControllerForTest();
        ctl.SetProps(unread);
        Engine& e = Make();
        EXPECT_EQ(e.ConfigForTest().cProp.gnRegSlots.GetSize(), 0);
        EXPECT_EQ(e.Get_Free_Thread(1), -1);  // no thread is known
        ctl.SetProps(CScriptedController::Props());
        zrplus::ForgetControllerForTest();
        e.Update_Prop();
        EXPECT_EQ(e.ConfigForTest().gcAxis.GetSize(), kAxes);
        EXPECT_EQ(e.ConfigForTest().gcAxis[0].nReg_Mapped, 11);
        EXPECT_EQ(e.New_Reg(), 11 + 24 * kAxes + 3 * kThreads);
    }
}

TEST_F(EngineObject, AskingTheControllerVisitsThreadsBelowTheScanThreadFromTheTop) {
    Engine& e = Make();
    ctl.TakeServices();
    ctl.PushRemain(1, 3, 0);  // thread 14 busy
    ctl.PushRemain(1, 0, 0);  // thread 13 still executing its last instruction
    ctl.PushRemain(1, 0, 1);  // thread 12 idle
    EXPECT_EQ(e.Get_Free_Thread(0), 12);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"GetThreadInsBufferRemainCount(14)", "GetThreadInsBufferRemainCount(13)",
                                         "GetThreadInsBufferRemainCount(12)"}));

    for (int t = kThreads - 2; t >= 0; --t) ctl.PushRemain(1, 1, 1);
    EXPECT_EQ(e.Get_Free_Thread(0), -1);
    const Lines asked = ctl.TakeServices();
    ASSERT_EQ(asked.size(), static_cast<size_t>(kThreads - 1));
    EXPECT_EQ(asked.back(), "GetThreadInsBufferRemainCount(0)");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetThreadInsBufferRemainCount(15)"), 0);

    ctl.PushRemain(1, 2, 1);
    ctl.PushRemain(0, 0, 0);  // the query of thread 13 fails
    EXPECT_EQ(e.Get_Free_Thread(0), -2);
}

TEST_F(EngineObject, TakingFromThePendingCountsMarksTheThreadAndNeverTheScanThread) {
    Engine& e = Make();
    e.ChangeForTest([](auto&, auto& rt) {
        for (int t = 0; t < kThreads; ++t) rt.gnPending[t] = t == 3 || t == kThreads - 1 ? 0 : 7;
    });
    EXPECT_EQ(e.Get_Free_Thread(1), 3);
    EXPECT_EQ(e.RuntimeForTest().gnPending[3], 1);
    // Nothing free and no worker pass: five tries, then -1, with the counts
    // in the snapshot.
    EXPECT_EQ(e.Get_Free_Thread(1), -1);
    const auto rt = e.RuntimeForTest();
    EXPECT_EQ(rt.gnPendingSnapshot[3], 1);
    EXPECT_EQ(rt.gnPendingSnapshot[0], 7);
    EXPECT_EQ(rt.gnPendingSnapshot[kThreads - 1], 0);
}

TEST_F(EngineObject, ConcurrentTakersEachGetADifferentFreeThread) {
    Engine& e = Make();
    const int freeThreads[] = {2, 9, 14};
    e.ChangeForTest([&](auto&, auto& rt) {
        for (int t = 0; t < kThreads; ++t) rt.gnPending[t] = 5;
        for (int t : freeThreads) rt.gnPending[t] = 0;
    });
    std::vector<int> results(16, -100);
    std::atomic<int> ready{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < 16) std::this_thread::yield();
            results[i] = e.Get_Free_Thread(1);
        });
    for (auto& c : callers) c.join();
    std::map<int, int> got;
    for (int r : results) ++got[r];
    EXPECT_EQ(got[-1], 13);
    for (int t : freeThreads) EXPECT_EQ(got[t], 1) << "thread " << t;
}

// Eight callers take, book instructions on and give back threads over and
// over (the give-back as the worker's read-back does it): a thread is never
// held by two callers at once, and at the end every booking is in its
// thread's total and every estimate is back at 0.
TEST_F(EngineObject, TakesBookingsAndGiveBacksNeverHandOneThreadToTwoCallers) {
    Engine& e = Make();
    std::atomic<int> holders[kThreads] = {};
    std::atomic<int> booked[kThreads] = {};
    std::atomic<int> doubled{0}, taken{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 300; ++n) {
                const int t = e.Get_Free_Thread(1);
                if (t < 0) continue;
                ++taken;
                if (holders[t].exchange(1) != 0) ++doubled;
                e.Sign_Thread_Ins(t, 3);
                booked[t] += 3;
                std::this_thread::yield();
                holders[t].store(0);
                e.ChangeForTest([t](auto&, auto& rt) { rt.gnPending[t] = 0; });
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(doubled.load(), 0);
    EXPECT_GT(taken.load(), 0);
    const auto rt = e.RuntimeForTest();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(rt.gnPending[t], 0) << "thread " << t;
        EXPECT_EQ(rt.gnInsTotal[t], booked[t].load()) << "thread " << t;
    }
}

// Takers claim free threads while bookers book on the same threads, in
// rounds that start with every estimate at 0: a booking that meets a claim
// keeps it, so each estimate ends as its bookings plus one when taken, and
// no thread is handed out twice in a round. The bookers use the even
// threads only, so the odd ones keep every taker served.
TEST_F(EngineObject, ClaimsRacingBookingsOnAFreeThreadKeepEveryCount) {
    Engine& e = Make();
    constexpr int kTakers = 4, kBookers = 2, kRounds = 2000;
    std::atomic<int> got[kTakers];
    std::barrier sync(kTakers + kBookers + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kTakers; ++i)
        workers.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                sync.arrive_and_wait();
                got[i].store(e.Get_Free_Thread(1));
                sync.arrive_and_wait();
            }
        });
    for (int i = 0; i < kBookers; ++i)
        workers.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                sync.arrive_and_wait();
                // The two bookers walk the even threads in opposite orders.
                for (int k = 0; k < kThreads - 1; k += 2) e.Sign_Thread_Ins(i == 0 ? k : kThreads - 2 - k, 1);
                sync.arrive_and_wait();
            }
        });
    int mismatches = 0, doubled = 0, failed = 0;
    for (int r = 0; r < kRounds; ++r) {
        e.ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < kThreads; ++t) rt.gnPending[t] = 0;
        });
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        int taken[kThreads] = {};
        for (const auto& g : got) {
            const int t = g.load();
            if (t < 0 || t >= kThreads - 1) {
                ++failed;
                continue;
            }
            if (++taken[t] > 1) ++doubled;
        }
        const auto rt = e.RuntimeForTest();
        for (int t = 0; t < kThreads; ++t) {
            const int booked = t < kThreads - 1 && t % 2 == 0 ? kBookers : 0;
            if (rt.gnPending[t] != booked + taken[t]) ++mismatches;
        }
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(0), kBookers * kRounds);
}

TEST_F(EngineObject, TheFirstCallScopeBuildsTheEngineAndStopBufferSyncDeletesIt) {
    ASSERT_EQ(g_pZRExtendEngine.load(), nullptr);
    {
        CLockImpUse scope(u"EngineObject");
        ZR_VovoziVuzodoverExtend_Client_Internal* first = g_pZRExtendEngine.load();
        ASSERT_NE(first, nullptr);
        first->ChangeForTest([](auto& c, auto&) { c.nScanThread = 15; });
    }
    Release_Engine();
    EXPECT_EQ(g_pZRExtendEngine.load(), nullptr);
    {
        CLockImpUse scope(u"EngineObject");
        ASSERT_NE(g_pZRExtendEngine.load(), nullptr);
        EXPECT_EQ(g_pZRExtendEngine.load()->ConfigForTest().nScanThread, -1);  // a fresh engine
    }
    Release_Engine();
}

// Every truncation of a feedback file, seeded byte changes and absurd values
// in place of its numbers: an engine built on each either keeps the default
// switches (a file the table reader refuses) or takes the file's, raises no
// report and leaves the file as it was.
TEST_F(EngineObject, ADamagedFeedbackFileLeavesTheDefaultsOrGivesItsSwitches) {
    std::filesystem::create_directory("zrfeedback");
    const std::string path =
        m_cDir / "zrfeedback/ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr";
    ZR_VovoziVuzodoverExtend_Records::tControl_Config saved;
    saved.cUserConfig.bRecordTrajectory = 0;
    saved.cUserConfig.bShowExtraWindow = 1;
    saved.gcAxis.SetArraySize(2);
    saved.gcAxis[0].fDelaySec = 0.5;
    saved.gcAllStop.SetArraySize(1);
    saved.cStopVar.gnThread.Add(4);
    CStructSerializeMethod_Table table;
    ASSERT_EQ(table.Serialize2File_NoCopy(saved, filetest::W(path).GetBuffer()), 1);
    const std::string good = filetest::Read(path);
    int taken = 0, defaults = 0;
    auto one = [&](const std::string& bytes) {
        filetest::Write(path, bytes);
        ZR_VovoziVuzodoverExtend_Records::tControl_Config whole;
        CStructSerializeMethod_Table reader;
        const bool read = reader.DeSerializeFromFile(whole, filetest::W(path).GetBuffer(), 1) == 1;
        try {
            Engine& e = Make();
            const auto c = e.ConfigForTest();
            ASSERT_EQ(filetest::Read(path), bytes);
            ASSERT_EQ(c.gcAxis.GetSize(), kAxes);
            ASSERT_EQ(c.nScanThread, -1);
            if (!read) {
                ++defaults;
                ASSERT_EQ(c.cUserConfig.bRecordTrajectory, 1);
                ASSERT_EQ(c.cUserConfig.bShowExtraWindow, 0);
                return;
            }
            ++taken;
            ASSERT_EQ(c.cUserConfig.bRecordTrajectory, whole.cUserConfig.bRecordTrajectory);
            ASSERT_EQ(c.cUserConfig.bShowExtraWindow, whole.cUserConfig.bShowExtraWindow);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
        }
    };
    zrtest::ForEachDamagedCopy(good, 29, 300, 200, one);
    zrtest::ForEachTableValueReplaced(good, {"2147483647", "-2147483648", "99999999999", "1e308", "nan", "-1", ""}, one);
    EXPECT_GT(taken, 0);
    EXPECT_GT(defaults, 0);
}
