// Controller properties, the thread wait and the atomic sections on the
// scripted controller; the builders' faults inside open blocks and sections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/serialize/serialize_json.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

std::string LastReport() { return CString(CVCDumpMessage::m_cErrorMsg).ToUtf8(); }

class Props : public zrplus::ScriptedTest {
protected:
    void SetUp() override { X::ResetControllerPropForTest(); }
    void TearDown() override {
        X::ResetControllerPropForTest();
        ScriptedTest::TearDown();
    }
};

// The lock table and the property cache are process-wide and sized by
// whichever controller came first (a PulseHost test of the same program, say):
// every test here starts from the double's 16 threads.
class Sections : public zrplus::ScriptedTest {
protected:
    void SetUp() override {
        zrplus::ForgetControllerForTest();
        X::CLock_AtomThreadIns::InitLocker();  // sizes the lock table from the double's thread count
        ctl.TakeServices();
    }
    void TearDown() override {
        zrplus::ForgetControllerForTest();
        ScriptedTest::TearDown();
    }
};

}  // namespace

TEST_F(Props, TheFirstSuccessfulQueryIsCachedForTheProcess) {
    X::tController_Prop p;
    EXPECT_EQ(X::Get_Controller_Prop(p), 1);
    EXPECT_EQ(p.nLogicControler, 1);
    EXPECT_EQ(p.nInterpolationAxisCount, 6);
    EXPECT_EQ(p.nPhysicAxisCount, 7);  // fourth in the query
    EXPECT_EQ(p.nAxisCount, 32);
    EXPECT_EQ(p.nThreadCount, 16);
    EXPECT_EQ(p.nControlerFreq, 1000);
    EXPECT_DOUBLE_EQ(p.fSecondsPerTick, 0.001);
    EXPECT_EQ(p.nServerVersion, 2022010501u);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"InitDevice_PC_Local_Controler(0)", "GetControlServerVersionNum()",
                                         "GetControlServerSupportProperty()"}));
    X::tController_Prop again;
    EXPECT_EQ(X::Get_Controller_Prop(again), 1);
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_EQ(again.nOutLineSlotCount, 8);
}

TEST_F(Props, AFailedQueryReturnsItsResultAndTheNextCallAsksAgain) {
    CScriptedController::Props failing;
    failing.result = 0;
    ctl.SetProps(failing);
    X::tController_Prop p;
    EXPECT_EQ(X::Get_Controller_Prop(p), 0);
    EXPECT_EQ(p.nLogicControler, 0);
    ctl.SetProps(CScriptedController::Props());
    EXPECT_EQ(X::Get_Controller_Prop(p), 1);
    EXPECT_EQ(ctl.ServiceCount("GetControlServerSupportProperty"), 2);
}

TEST_F(Props, SixteenFirstCallersAtOnceCauseOneQueryAndSeeOneRecord) {
    std::atomic<int> go{0};
    std::vector<X::tController_Prop> seen(16);
    std::vector<int> results(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            while (go.load() == 0) std::this_thread::yield();
            results[i] = X::Get_Controller_Prop(seen[i]);
        });
    go = 1;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ctl.ServiceCount("GetControlServerSupportProperty"), 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(results[i], 1);
        EXPECT_EQ(seen[i].nThreadCount, 16);
        EXPECT_EQ(seen[i].nGlobalRegCount, 80960);
    }
}

TEST_F(Props, TheWaitEndsIdleOrOnAnErrorOfAnyThread) {
    EXPECT_EQ(X::WaitForAllInsFinish(2), 1);
    EXPECT_EQ(ctl.TakeServices(), (Lines{"GetThreadInsBufferRemainCount(2)"}));
    ctl.PushRemain(1, 0, 0);  // nothing buffered, still executing
    ctl.PushRemain(1, 2, 1);
    EXPECT_EQ(X::WaitForAllInsFinish(2), 1);
    EXPECT_EQ(ctl.ServiceCount("GetThreadInsBufferRemainCount"), 3);
    EXPECT_EQ(ctl.ServiceCount("GetError"), 2);

    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    ctl.PushRemain(1, 4, 1);
    ctl.PushError(7, u"线程 7 出错");
    EXPECT_EQ(X::WaitForAllInsFinish(2), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"线程 7 出错");
    ctl.PushRemain(0, 0, 0);  // a failed request establishes nothing
    EXPECT_EQ(X::WaitForAllInsFinish(2), 0);
}

TEST_F(Sections, NestedSectionsSwitchTheShadowModeOnceAndFlushAtTheOutermostRelease) {
    {
        X::CLock_AtomThreadIns a(3);
        ctl.SET_REG_VAL(3, 1, 1);
        {
            X::CLock_AtomThreadIns b(3);
            X::CLock_AtomThreadIns c(3);
            ctl.SET_REG_VAL(3, 1, 2);
            c.Unlock();
            EXPECT_TRUE(Reports([&] { c.Unlock(); }));  // no longer holds
            EXPECT_TRUE(Reports([&] { c.FlushCmd(); }));
        }
        EXPECT_TRUE(ctl.Lines(3).empty());
        EXPECT_TRUE(ctl.InShadowMode(3));
        EXPECT_EQ(ctl.TakeServices(), (Lines{"SetThreadInsAppendToShadowFifoMode(3,1)"}));
    }
    EXPECT_EQ(ctl.TakeServices(), (Lines{"UpdateInsFromShadowFifo(3)", "SetThreadInsAppendToShadowFifoMode(3,0)"}));
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"SET_REG_VAL(3,1,1)", "SET_REG_VAL(3,1,2)"}));
    EXPECT_FALSE(ctl.InShadowMode(3));
}

TEST_F(Sections, FlushHandsOverWhatWasEmittedWhileTheSectionStaysHeld) {
    X::CLock_AtomThreadIns a(4);
    ctl.ADD_R_C(4, 0, 0, 1);
    ctl.TakeServices();
    a.FlushCmd();
    EXPECT_EQ(ctl.TakeServices(), (Lines{"UpdateInsFromShadowFifo(4)"}));
    EXPECT_EQ(ctl.TakeLines(4), (Lines{"ADD_R_C(4,0,0,1)"}));
    ctl.ADD_R_C(4, 0, 0, 2);
    EXPECT_TRUE(ctl.Lines(4).empty());
    a.Unlock();
    EXPECT_EQ(ctl.TakeLines(4), (Lines{"ADD_R_C(4,0,0,2)"}));
}

TEST_F(Sections, AnotherPCThreadWaitsForTheSectionOrGetsTheTimeOutReport) {
    std::atomic<int> state{0};  // 1 held by the first thread, 2 the second one entered
    std::thread first([&] {
        X::CLock_AtomThreadIns a(5);
        state = 1;
        zrtest::WaitUntil([&] { return state.load() == 3; }, 10000);
    });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return state.load() == 1; }, 10000));
    std::string timeoutReport;
    std::thread second([&] {
        if (Reports([] { X::AtomThreadIns_Lock(5, 20); })) timeoutReport = LastReport();
        state = 3;  // the first thread releases now; a waiter with time left proceeds
    });
    second.join();
    EXPECT_NE(timeoutReport.find("ThreadInsCriticalSection_Enter 执行后 20ms 内没有执行 "
                                 "ThreadInsCriticalSection_Exit , 需要确保配对执行且不超过 20ms ."),
              std::string::npos)
        << timeoutReport;
    std::thread third([&] {
        X::CLock_AtomThreadIns waits(5);  // 1000 ms: the first thread is releasing
        state = 4;
    });
    third.join();
    first.join();
    EXPECT_EQ(state.load(), 4);
}

TEST_F(Sections, AThreadOutsideTheControllerNamesTheHighestValidThread) {
    for (int bad : {-1, 16}) {
        EXPECT_TRUE(Reports([&] { X::CLock_AtomThreadIns s(bad); }));
        EXPECT_NE(LastReport().find("输入的线程编号 " + std::to_string(bad) + " 超出可用线程范围 [ 0 , 15 ]"),
                  std::string::npos)
            << LastReport();
    }
    EXPECT_EQ(X::CLock_AtomThreadIns::LockTableSizeForTest(), 16);
    EXPECT_TRUE(Reports([] { X::AtomThreadIns_Flush(16); }));
    EXPECT_TRUE(Reports([] { X::AtomThreadIns_Unlock(-1); }));
}

TEST_F(Sections, ARefusedShadowModeLeavesTheSectionFree) {
    ctl.FailNextShadowMode();
    EXPECT_TRUE(Reports([] { X::CLock_AtomThreadIns s(6); }));
    bool entered = false;
    std::thread other([&] {  // another PC thread gets the section at once
        entered = !Reports([] {
            X::AtomThreadIns_Lock(6, 0);
            X::AtomThreadIns_Unlock(6);
        });
    });
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(ctl.InShadowMode(6));
}

// A release whose mode switch fails raises the report from the section's end,
// unless another exception unwinds through it: then it is traced and the
// caller gets the first exception. What was emitted is handed over and the
// section is free in every case.
TEST_F(Sections, AFailedReleaseReportsUnlessAnotherExceptionUnwindsThroughTheSection) {
    auto freeAndFlushed = [&](const char* emitted) {
        bool entered = false;
        std::thread other([&] {  // another PC thread gets the section at once
            entered = !Reports([] {
                X::AtomThreadIns_Lock(8, 0);
                X::AtomThreadIns_Unlock(8);
            });
        });
        other.join();
        return entered && ctl.TakeLines(8) == Lines{emitted};
    };
    // No other exception: the report reaches the caller.
    EXPECT_TRUE(Reports([&] {
        X::CLock_AtomThreadIns section(8);
        ctl.ADD_R_C(8, 0, 0, 1);
        ctl.FailNextShadowMode();
    }));
    EXPECT_TRUE(freeAndFlushed("ADD_R_C(8,0,0,1)"));
    // Another exception unwinds: the caller gets that one.
    bool first = false;
    try {
        X::CLock_AtomThreadIns section(8);
        ctl.ADD_R_C(8, 0, 0, 2);
        ctl.FailNextShadowMode();
        throw std::runtime_error("first");
    } catch (const std::runtime_error&) {
        first = true;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(freeAndFlushed("ADD_R_C(8,0,0,2)"));
    // A section made and ended while an exception unwinds (in a destructor)
    // did not see that exception begin: its failed release still reports.
    struct EndsDuringUnwinding {
        CScriptedController& ctl;
        bool& reported;
        ~EndsDuringUnwinding() {
            reported = Reports([&] {
                X::CLock_AtomThreadIns section(8);
                ctl.ADD_R_C(8, 0, 0, 3);
                ctl.FailNextShadowMode();
            });
        }
    };
    bool reported = false;
    try {
        EndsDuringUnwinding end{ctl, reported};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(freeAndFlushed("ADD_R_C(8,0,0,3)"));
}

// A builder refused inside an open block and a section: the caller gets the
// ordinary report, the process goes on, no scratch register stays taken, the
// thread is out of shadow mode and what was emitted so far was handed over.
TEST_F(Sections, ABuilderRefusedInsideABlockAndASectionUnwindsCleanly) {
    // The child runs in a fresh process: a plain fork would inherit the
    // program's other threads (PulseHost clients of earlier tests) and
    // objects whose teardown at exit waits for them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZR_Controller_Stack hog(7, ZR_Controller_Stack::kAreaSize);  // the stack area is exhausted
            bool reported = Reports([] {
                X::CLock_AtomThreadIns section(7);
                ZR_Controller_Jmp loop, inner;
                loop.WHILE(7);
                inner.IF_EQUAL(7, 1, 0);
                X::MIN_R_C(7, 1, 2, 0.5);  // needs a scratch register
            });
            hog.Release();
            const Lines lines = ctl.Lines(7);
            const bool ok = reported && ZR_Controller_Stack::OwnedCountForTest(7) == 0 && !ctl.InShadowMode(7) &&
                            lines.size() == 2 && lines[0].rfind("GEN_SYM(7,", 0) == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // An open block destroyed with no exception in flight still reports.
    EXPECT_TRUE(Reports([] {
        ZR_Controller_Jmp open;
        open.IF_EQUAL(7, 1, 0);
    }));
}

TEST(ControllerProp, SerializesTheTwelveQueriedFieldsInOrderAndNotThePhysicalAxesOrTheTick) {
    X::tController_Prop p;
    p.nServerVersion = 2022010501;
    p.nClientVersion = 2;
    p.nLogicControler = 1;
    p.nThreadCount = 32;
    p.nControlerFreq = 500;
    p.nOutLineSlotCount = 9;
    p.nPhysicAxisCount = 16;
    p.fSecondsPerTick = 0.002;
    CStructSerializeMethod_Json json;
    CBuffer buf;
    ASSERT_EQ(json.Serialize(p, buf), 1);
    const std::u16string text(reinterpret_cast<const char16_t*>(buf.GetBuffer()) + 1,
                              static_cast<size_t>(buf.GetLogicalBufferSize()) / 2 - 1);
    size_t at = 0;
    for (const char16_t* key : {u"服务端版本", u"客户端版本", u"逻辑控制器数量", u"插补组数", u"插补轴数", u"轴数",
                                u"线程数", u"线程寄存器数", u"全局寄存器数", u"最大支持CANID", u"控制器频率",
                                u"轮廓槽数"}) {
        const size_t found = text.find(std::u16string(u"\"") + key + u"\"", at);
        ASSERT_NE(found, std::u16string::npos) << CString(key).ToUtf8();
        at = found;
    }
    EXPECT_EQ(text.find(u"16"), std::u16string::npos);  // the physical axis count is not written
    X::tController_Prop back;
    EXPECT_NE(json.DeSerialize(back, buf), 0);
    EXPECT_EQ(back.nServerVersion, 2022010501u);
    EXPECT_EQ(back.nThreadCount, 32);
    EXPECT_EQ(back.nOutLineSlotCount, 9);
    EXPECT_EQ(back.nPhysicAxisCount, 0);
    EXPECT_EQ(json.m_gnPackLevel.GetSize(), 0);
}
