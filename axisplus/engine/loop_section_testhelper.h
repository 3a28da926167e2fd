// Test support of the looping program's sections as straight programs: an
// engine beside the in-process machine (the controller on the card's manual
// clock), so nothing a test appends runs before the test steps it. What a
// section appended is then exactly the thread's buffered instruction count.
// The test works in a folder of its own: the engine's generations write the
// feedback file into the working folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/testing/inprocessmachine.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"

namespace zrplus {

class EngineSectionTest : public InProcessMachine {
protected:
    using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
        InProcessMachine::SetUp();
        if (HasFatalFailure()) return;
        engine = std::make_unique<Engine>();
    }
    void TearDown() override {
        // The worker's jobs and the queued saves end before the engine goes.
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        engine.reset();
        InProcessMachine::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // Makes t the engine's loop thread, as buffer sync does for the last thread.
    void ScanThread(int t) {
        engine->ChangeForTest([t](auto& c, auto&) { c.nScanThread = t; });
    }
    // The instructions the thread holds and has not run (nothing runs
    // between steps, so: what was appended since it last finished).
    int Buffered(int t) {
        int buffered = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(t, buffered, finished), 1);
        return buffered;
    }
    // Steps until the thread has run everything it holds.
    bool RunThread(int t, int maxCycles = 200) {
        const bool done = StepUntil(
            [&] {
                int buffered = -1, finished = -1;
                return object->GetThreadInsBufferRemainCount(t, buffered, finished) == 1 && buffered == 0 &&
                       finished == 1;
            },
            maxCycles);
        EXPECT_TRUE(done) << "thread " << t << " did not finish";
        return done;
    }
    void SetReg(int t, int nReg, double v) { EXPECT_EQ(object->WriteControlerRegVal(t, nReg, nReg, &v), 1); }
    // A request with bWait 1 on a thread of its own while the test steps the
    // controller until it returns (bounded by time: the PC side emits the
    // loop at its own pace); -1 when it did not return.
    int WaitedRequest() {
        return Stepped([&] { return engine->Update_Loop_Ins(1); });
    }
    // One generation (the worker's job body) run the same way.
    int SteppedGeneration() {
        return Stepped([&] { return engine->Update_Loop_Ins_WaitFinish_v(); });
    }
    // A call on a thread of its own while the test steps the controller
    // until it returns; -1 when it did not return within 20 s.
    template <class Call>
    int Stepped(Call call) {
        std::atomic<int> result{-1};
        std::thread caller([&] { result = call(); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result.load() == -1 && std::chrono::steady_clock::now() < end) {
            Step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        caller.join();
        return result.load();
    }

    std::unique_ptr<Engine> engine;
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

}  // namespace zrplus
