// Starting and stopping the looping program on PulseHost on the simulated
// machine, and the all-stop input list it reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace zrplus {
namespace {

using LoopStart = EngineLoopOnPulseHostTest;

TEST_F(LoopStart, TheLoopStartsOnTheLastThreadRunsAndStops) {
    zrtest::BoxCapture boxes;
    ASSERT_EQ(engine->ConfigForTest().nScanThread, -1);
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_TRUE(Reports([&] { engine->Update_Loop_Ins(0); })) << "no loop before buffer sync";
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"此功能依赖 Buffer_Sync , 请先调用 Start_Buffer_Sync , 再调用此功能 ."),
              std::u16string::npos);

    // The argument is not used: the scan thread is always the last thread.
    ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
    EXPECT_EQ(engine->ConfigForTest().nScanThread, scan);
    EXPECT_TRUE(Until([&] { return Reg(scan, 2) >= 1.0; })) << "the first generation took over";
    EXPECT_TRUE(LoopRuns());
    EXPECT_EQ(engine->Refresh_Buffer(5000), 1) << "the worker jobs run";

    // A second call keeps the thread, shows nothing and regenerates.
    const double first = Reg(scan, 2);
    ASSERT_EQ(engine->Start_Buffer_Sync(1), 1);
    EXPECT_TRUE(Until([&] { return Reg(scan, 2) == first + 1.0; }));
    EXPECT_EQ(engine->ConfigForTest().nScanThread, scan);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(LoopRuns());

    // Stopping: the marker ends the loop, the scan thread runs dry, a
    // request stays unanswered and the worker makes no more passes.
    ASSERT_EQ(engine->Stop_Buffer_Sync(), 1);
    EXPECT_EQ(Reg(scan, 2), -31562407.0);
    EXPECT_TRUE(WaitIdle(scan));
    SetRegs(scan, 5, {1.0});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Reg(scan, 5), 1.0) << "no loop clears the request";
    EXPECT_EQ(engine->Refresh_Buffer(200), 0) << "every job has ended";
    SetRegs(scan, 5, {0.0});

    // The next request generates a loop and starts the jobs again.
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);
    EXPECT_TRUE(LoopRuns());
    EXPECT_EQ(engine->Refresh_Buffer(5000), 1);
}

TEST_F(LoopStart, StoppingWithoutAScanThreadWritesNoGlobalRegister) {
    SetRegs(-1, 2, {7.0});
    EXPECT_EQ(engine->Stop_Buffer_Sync(), 1);
    EXPECT_EQ(Reg(-1, 2), 7.0);
    EXPECT_EQ(engine->ConfigForTest().nScanThread, -1);
}

TEST_F(LoopStart, AllStopInputsAreAddedOnceAndRemoved) {
    zrtest::BoxCapture boxes;
    ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
    auto inputs = [&] {
        std::vector<std::pair<int, int>> out;
        const auto list = engine->ConfigForTest().gcAllStop;
        for (int i = 0; i < list.GetSize(); ++i) out.emplace_back(list[i].nInput, list[i].bInverted);
        return out;
    };
    using List = std::vector<std::pair<int, int>>;
    struct Step {
        int nIoIn, bNormalOpen, bEnable, nResult;
        List after;
        std::u16string box;
    };
    const Step steps[] = {
        {3, 1, 1, 1, {{3, 1}}, u""},
        {3, 1, 1, 1, {{3, 1}}, u""},  // listed once
        {3, 0, 1, 1, {{3, 1}}, u""},  // an existing record keeps its flag
        {5, 0, 1, 1, {{3, 1}, {5, 0}}, u""},
        {3, 2, 1, 0, {{3, 1}, {5, 0}}, u"bNormalOpen 应该在 [ 0 , 1 ] 内 ."},
        {3, 0, -1, 0, {{3, 1}, {5, 0}}, u"bEnable 应该在 [ 0 , 1 ] 内 ."},
        {3, 0, 0, 1, {{5, 0}}, u""},
        {3, 0, 0, 1, {{5, 0}}, u""},  // not listed: nothing to remove
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.nIoIn << "," << s.bNormalOpen << "," << s.bEnable);
        EXPECT_EQ(engine->Set_Axis_All_Stop_Trig(s.nIoIn, s.bNormalOpen, s.bEnable), s.nResult);
        EXPECT_EQ(inputs(), s.after);
        const auto shown = boxes.Texts();
        if (s.box.empty())
            EXPECT_TRUE(shown.empty());
        else
            EXPECT_EQ(shown, std::vector<std::u16string>{s.box});
    }
    // Inputs that are not mapped on the simulated machine do not count: the
    // regenerated loop runs on and answers requests.
    EXPECT_TRUE(LoopRuns());
}

TEST_F(LoopStart, TheNextEngineTakesTheUserSwitchesFromTheFeedbackFile) {
    ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
    engine->ChangeForTest([](auto& c, auto&) {
        c.cUserConfig.bRecordTrajectory = 0;
        c.cUserConfig.bShowExtraWindow = 1;
    });
    ASSERT_EQ(engine->Update_Loop_Ins(1), 1);  // each generation rewrites the file
    CStructSerializeMethod_Base::WaitQueuedSaves();
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(m_cDir.path()) /
                                        "zrfeedback/ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr"));
    ASSERT_EQ(engine->Stop_Buffer_Sync(), 1);
    engine.reset();

    engine = std::make_unique<Engine>();
    const auto c = engine->ConfigForTest();
    EXPECT_EQ(c.cUserConfig.bRecordTrajectory, 0);
    EXPECT_EQ(c.cUserConfig.bShowExtraWindow, 1);
    EXPECT_EQ(c.nScanThread, -1);
}

// Until the first loop has mirrored the threads' states into its registers
// (zeros on a fresh controller), the worker's read-backs must not make every
// thread look busy: a slow first generation made Get_Free_Thread fail.
TEST_F(LoopStart, BeforeTheFirstLoopHasMirroredTheThreadsTheyAreFree) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine->SetGenerationStartHookForTest([released] { released.wait(); });
    ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
    ASSERT_EQ(engine->Refresh_Buffer(5000), 1);
    EXPECT_EQ(Reg(scan, 2), 0.0) << "no loop has been handed over yet";
    EXPECT_EQ(engine->Get_Free_Thread(1), scan - 1);
    EXPECT_EQ(engine->Get_Free_Thread(1), scan - 2);
    release.set_value();
    EXPECT_TRUE(LoopRuns());
}

// A waiting request ends with the generation it queued: not while an
// earlier generation is held, and only once its own has handed over.
TEST_F(LoopStart, AWaitingRequestReturnsOnceItsGenerationHasHandedOver) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> starts{0};
    engine->SetGenerationStartHookForTest([&starts, released] {
        ++starts;
        released.wait();
    });
    ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
    ASSERT_TRUE(Until([&] { return starts.load() == 1; })) << "the first generation is held";
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread request([&] {
        engine->Update_Loop_Ins(1);
        returned.set_value();
    });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the request returned while the generation before its own was held";
    release.set_value();
    const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    request.join();
    ASSERT_TRUE(ended);
    // Register 2 holds the request's generation, the last one: it stays
    // once every job has ended.
    const double handedOver = Reg(scan, 2);
    EXPECT_TRUE(Until([&] { return engine->GetDelayProcessFifoCount(3) == 0; }));
    EXPECT_EQ(starts.load(), 2);
    EXPECT_EQ(Reg(scan, 2), handedOver) << "the request returned before its generation handed over";
    EXPECT_TRUE(LoopRuns());
}

}  // namespace
}  // namespace zrplus
