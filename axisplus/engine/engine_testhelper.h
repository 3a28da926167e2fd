// Test support of the engine: the scripted controller installed, a fresh
// working folder (where the engine finds its feedback file), and an engine
// built by the test.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/testing/lockanswerer.h"
#include "axisplus/testing/programtest_support.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/childprocess.h"

namespace zrplus {

// An engine built beside a PulseHost on the simulated machine; scan is its
// loop thread, the last controller thread.
class EngineOnPulseHostTest : public PulseHostMachine {
protected:
    using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        engine = std::make_unique<Engine>();
        scan = engine->ConfigForTest().cProp.nThreadCount - 1;
    }
    void TearDown() override {
        engine.reset();
        PulseHostMachine::TearDown();
    }
    // Maps axis 0 to the first drive channel of CAN id 1 on thread 0 (1000
    // counts per unit, 100 per second at most), in thread 0's local registers.
    void MapAxis0() {
        object->USE_LOCAL_REG(0);
        object->SET_AXIS_MAP(0, 1, 0, 0);
        object->SET_AXIS_SCALE(0, 0, 1000);
        object->SET_MAX_VEL(0, 0, 100);
        object->SET_MAX_ACC(0, 0, 1000);
        object->SET_MAX_JERK(0, 0, 100000);
    }
    std::unique_ptr<Engine> engine;
    int scan = -1;
};

// The engine beside PulseHost working in a folder of its own (the looping
// program's feedback file goes there); its jobs and queued saves end before
// the engine goes.
class EngineLoopOnPulseHostTest : public EngineOnPulseHostTest {
protected:
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
        EngineOnPulseHostTest::SetUp();
        ASSERT_GT(scan, 2);
    }
    void TearDown() override {
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        EngineOnPulseHostTest::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // Waits, bounded, for the condition.
    static bool Until(const std::function<bool()>& f, int ms = 5000) { return zrtest::WaitUntil(f, ms); }
    // The loop runs: it clears a manual all-stop request within a few passes.
    bool LoopRuns() {
        SetRegs(scan, 5, {1.0});
        return Until([&] { return Reg(scan, 5) == 0.0 && Reg(scan, 6) == 0.0; });
    }
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

// The scripted controller refusing chosen register transfers (result 0):
// the reads or the writes that touch one register of one thread.
class CRefusingController : public CScriptedController {
public:
    int ReadControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (Hits(readThread, readReg, iThread, nStart, nEnd)) return 0;
        return CScriptedController::ReadControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (Hits(writeThread, writeReg, iThread, nStart, nEnd)) return 0;
        return CScriptedController::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    // Thread -2 is no thread: nothing is refused.
    std::atomic<int> readThread{-2}, readReg{-1}, writeThread{-2}, writeReg{-1};

private:
    static bool Hits(const std::atomic<int>& thread, const std::atomic<int>& reg, int iThread, int nStart, int nEnd) {
        return iThread == thread.load() && nStart <= reg.load() && reg.load() <= nEnd;
    }
};

class EngineTest : public ScriptedTest {
protected:
    using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

    void SetUp() override {
        ForgetControllerForTest();
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_FALSE(m_cDir.path().empty());
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
    }
    void TearDown() override {
        engine.reset();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
        ForgetControllerForTest();
        ScriptedTest::TearDown();
    }
    // Builds the engine; the services it called during construction are forgotten.
    Engine& Make() {
        engine = std::make_unique<Engine>();
        // The double runs no looping program: a regeneration request answers 1.
        engine->SetLoopUpdateHookForTest([](int) { return 1; });
        return *engine;
    }

    // An engine whose loop thread is fixed to the last thread, as buffer
    // sync fixes it; the services it called during construction are forgotten.
    Engine& MakeSynced() {
        Engine& e = Make();
        e.ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
        m_pDouble->TakeServices();
        return e;
    }

    // The double the engine talks to: ctl, or one a fixture installs over it.
    CScriptedController* m_pDouble = &ctl;
    std::unique_ptr<Engine> engine;
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

// A scripted fixture (EngineTest or one derived from it) whose engine talks
// to a CRefusingController.
template <class Base = EngineTest>
class RefusingTest : public Base {
protected:
    RefusingTest() { this->m_pDouble = &refusing; }
    CRefusingController refusing;
    CAxisLinkPortScope scope{refusing};
};

}  // namespace zrplus
