// Sync objects on the scripted controller: what the calls emit and read,
// their refusals, and the result registers of a creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "platform/win/msgbox.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineSyncObjects : public zrplus::EngineTest {
protected:
    static CMyArray<int> Ids(std::initializer_list<int> list) {
        CMyArray<int> a;
        for (int v : list) a.Add(v);
        return a;
    }
    // Every thread free again (the worker's read-back does it in a running engine).
    void FreeAllThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
    void WriteReg(int t, int reg, double v) { ctl.WriteControlerRegVal(t, reg, reg, &v); }
    // Every call whose program runs in a section, with the thread it runs
    // on: the given thread 3, or the free thread 14.
    struct SectionCall {
        const char* name;
        int thread;
        std::function<void()> call;
    };
    static std::vector<SectionCall> SectionCalls(Engine& e) {
        return {
            {"SYNC_OBJECT_SET", 3, [&e] { e.SYNC_OBJECT_SET(3, Ids({10234})); }},
            {"SYNC_OBJECT_WAIT", 3, [&e] { e.SYNC_OBJECT_WAIT(3, Ids({10234}), 10, -1); }},
            {"SyncObject_SetSignal", 14, [&e] { e.SyncObject_SetSignal(Ids({10234})); }},
            {"SyncObject_WaitSignal", 14, [&e] { int r = -5; e.SyncObject_WaitSignal(Ids({10234}), 10, r); }},
            {"SyncObject_Destroy", 14, [&e] { e.SyncObject_Destroy(Ids({10234})); }},
            {"SyncObject_Create", 14, [&e] { CMyArray<int> ids; ids.SetArraySize(1); e.SyncObject_Create(ids); }},
        };
    }
    static bool Has(const Lines& lines, const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    }
};

}  // namespace

TEST_F(EngineSyncObjects, ACreationReadsItsResultsFromOneRunOfRegisters) {
    Engine& e = MakeSynced();
    // Thread 14 is the first free one; its results come from 6021 ... 6023
    // (6020 is the search counter).
    for (int i = 0; i < 3; ++i) WriteReg(14, 6021 + i, i);
    ctl.TakeServices();
    CMyArray<int> ids;
    ids.SetArraySize(3);
    EXPECT_EQ(e.SyncObject_Create(ids), 1);
    EXPECT_EQ(ids[0], 10234);
    EXPECT_EQ(ids[1], 10235);
    EXPECT_EQ(ids[2], 10236);
    EXPECT_TRUE(Has(ctl.TakeServices(), "ReadControlerRegVal(14,6021,6023)"));
    const Lines lines = ctl.TakeLines(14);
    // The mask of the scan thread is written back last.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("SET_REG_VAL_R(14,", 0), 0u);
    EXPECT_NE(lines.back().find(",15,7)"), std::string::npos);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("BIT_OR_UINT48", 0) == 0; }),
              3);
}

TEST_F(EngineSyncObjects, AForeignStackBetweenTheRegistersDoesNotRefuseACreation) {
    Engine& e = MakeSynced();
    // 6022 is held by a stack of the application: the three results need a
    // run of their own beyond it.
    auto low = std::make_unique<ZR_Controller_Stack>(14, 2);
    ZR_Controller_Stack foreign(14, 1);
    ASSERT_EQ(static_cast<int>(foreign), 6022);
    low.reset();
    for (int i = 0; i < 3; ++i) WriteReg(14, 6023 + i, 4 + i);
    ctl.TakeServices();
    CMyArray<int> ids;
    ids.SetArraySize(3);
    EXPECT_EQ(e.SyncObject_Create(ids), 1);
    EXPECT_EQ(ids[0], 10238);
    EXPECT_EQ(ids[2], 10240);
    EXPECT_TRUE(Has(ctl.TakeServices(), "ReadControlerRegVal(14,6023,6025)"));
    ctl.TakeLines(14);
}

TEST_F(EngineSyncObjects, TooManyObjectsFreeTheCallsOwnAndReturnZero) {
    Engine& e = MakeSynced();
    WriteReg(14, 6021, 23);
    WriteReg(14, 6022, 24);  // no free pair for the second
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CMyArray<int> ids;
    ids.SetArraySize(2);
    EXPECT_EQ(e.SyncObject_Create(ids), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"创建了过多的同步对象 .");
    EXPECT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 0);
    // The first object is destroyed again, on the next free thread: mask
    // 3 << 46 cleared.
    EXPECT_TRUE(Has(ctl.TakeLines(13), "SET_REG_VAL(13,6021,211106232532992)"));
    ctl.TakeLines(14);
}

TEST_F(EngineSyncObjects, ASetNamesItsMaskInTheThreadsReport) {
    Engine& e = MakeSynced();
    const int n = e.SYNC_OBJECT_SET(3, Ids({10235}));
    const Lines lines = ctl.TakeLines(3);
    EXPECT_EQ(n, static_cast<int>(lines.size()));
    EXPECT_TRUE(Has(lines, "SET_REG_VAL(3,6021,12)"));  // 3 << 2
    const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("同步锁未调用 SyncObject_Create , mask2b=0x0C00000000000000,L") != std::string::npos;
    });
    EXPECT_NE(report, lines.end());
    // Behind the gate: the mask (register 7 of the scan thread) is read,
    // changed and written back without a blocking instruction between.
    const auto read = std::find(lines.begin(), lines.end(), "SET_REG_VAL(3,6021,7)");
    ASSERT_NE(read, lines.end());
    EXPECT_EQ(*(read + 2), "SET_REG_VAL_EX(3,15,6021,3,6022)");
    for (auto it = read; it != lines.end(); ++it) EXPECT_EQ(it->find("TILLTIME"), std::string::npos) << *it;
    EXPECT_EQ(lines.back(), "SET_REG_VAL_R(3,6020,15,7)");
    EXPECT_EQ(lines.end()[-2], "BIT_OR_UINT48(3,6020,6021,6020)");
}

TEST_F(EngineSyncObjects, AWaitCountsControlPeriodsAndFreesTheObjectsItSaw) {
    Engine& e = MakeSynced();
    const int n = e.SYNC_OBJECT_WAIT(5, Ids({10234, 10235}), 30, 100);
    const Lines lines = ctl.TakeLines(5);
    EXPECT_EQ(n, static_cast<int>(lines.size()));
    EXPECT_TRUE(Has(lines, "CMPHE_R_C(5,6020,6023,30)"));
    EXPECT_TRUE(Has(lines, "ADD_R_C(5,6020,6020,1)"));  // 1 ms per period at 1000 Hz
    EXPECT_TRUE(Has(lines, "SET_REG_VAL(5,100,0)"));
    EXPECT_TRUE(Has(lines, "SET_REG_VAL(5,100,2)"));
    // Without a limit and without a result register.
    const int m = e.SYNC_OBJECT_WAIT(5, Ids({10234}), -1, -1);
    const Lines endless = ctl.TakeLines(5);
    EXPECT_EQ(m, static_cast<int>(endless.size()));
    for (const std::string& l : endless) {
        EXPECT_EQ(l.find("CMPHE_R_C"), std::string::npos) << l;
        EXPECT_EQ(l.find("SET_REG_VAL(5,-1"), std::string::npos) << l;
    }
}

TEST_F(EngineSyncObjects, InvalidIdsAreRefusedBeforeAnythingIsEmitted) {
    Engine& e = MakeSynced();
    for (int bad : {10233, 10258}) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_TRUE(Reports([&] { e.SYNC_OBJECT_SET(3, Ids({10234, bad})); })) << bad;
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"无效的同步锁对象 ."), std::u16string::npos);
        EXPECT_TRUE(Reports([&] { e.SyncObject_Destroy(Ids({bad})); }));
        EXPECT_TRUE(Reports([&] { e.SyncObject_SetSignal(Ids({bad})); }));
        int result = -5;
        EXPECT_TRUE(Reports([&] { e.SyncObject_WaitSignal(Ids({bad}), 10, result); }));
        EXPECT_TRUE(Reports([&] { e.SYNC_OBJECT_WAIT(3, Ids({bad}), 10, -1); }));
    }
    EXPECT_TRUE(ctl.TakeServices().empty());
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(ctl.Lines(t).empty()) << t;
    EXPECT_EQ(e.RuntimeForTest().gnPending[14], 0);  // no thread was taken
}

TEST_F(EngineSyncObjects, WithoutBufferSyncTheGlobalRegistersAreLeftAlone) {
    Engine& e = Make();
    WriteReg(-1, 7, 1234.5);  // an application's global register 7
    ctl.TakeServices();
    CMyArray<int> ids;
    ids.SetArraySize(2);
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_TRUE(Reports([&] { e.SyncObject_Create(ids); }));
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"请先调用 Start_Buffer_Sync"), std::u16string::npos);
    EXPECT_TRUE(Reports([&] { e.SyncObject_Destroy(Ids({10234})); }));
    EXPECT_TRUE(Reports([&] { e.SyncObject_SetSignal(Ids({10234})); }));
    EXPECT_TRUE(Reports([&] { e.SYNC_OBJECT_SET(3, Ids({10234})); }));
    EXPECT_TRUE(Reports([&] { e.SYNC_OBJECT_WAIT(3, Ids({10234}), 5, -1); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(ctl.Lines(t).empty()) << t;
    EXPECT_EQ(ctl.Reg(-1, 7), 1234.5);
}

namespace {

class EngineSyncObjectsUnreleased : public zrplus::RefusingTest<EngineSyncObjects> {};

}  // namespace

// A program whose section could not be released never ran: every call
// reports it (none returns its count or 1 as if the mask had changed), and
// the thread's section is free again for the next program.
TEST_F(EngineSyncObjectsUnreleased, AProgramLeftAtItsGateIsReportedNotDone) {
    Engine& e = MakeSynced();
    const CMyArray<int> release = e.RuntimeForTest().gnReg_Watchdog;
    const std::vector<SectionCall> cases = SectionCalls(e);
    for (const SectionCall& c : cases) {
        FreeAllThreads();
        refusing.writeThread = 15;
        refusing.writeReg = release[c.thread];
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_TRUE(Reports(c.call)) << c.name;
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"release register could not be written"), std::u16string::npos)
            << c.name;
        EXPECT_FALSE(refusing.InShadowMode(c.thread)) << c.name << ": the section stays held";
        refusing.TakeLines(c.thread);
    }
}

// The section itself: an Exit whose release write was refused returns 0,
// and the thread's atomic section ends all the same (the program reaches the
// thread, held at its gate).
TEST_F(EngineSyncObjectsUnreleased, AnExitWhoseReleaseWasRefusedReturnsZeroAndEndsTheSection) {
    Engine& e = MakeSynced();
    refusing.writeThread = 15;
    refusing.writeReg = e.RuntimeForTest().gnReg_Watchdog[3];
    e.ThreadInsCriticalSection_Enter(3, 1000);
    EXPECT_TRUE(refusing.InShadowMode(3));
    EXPECT_EQ(e.ThreadInsCriticalSection_Exit(3), 0);
    EXPECT_FALSE(refusing.InShadowMode(3));
    EXPECT_EQ(refusing.TakeLines(3).size(), 12u);
    refusing.writeThread = -2;
    e.ThreadInsCriticalSection_Enter(3, 1000);
    EXPECT_EQ(e.ThreadInsCriticalSection_Exit(3), 1);
}

namespace {

// The scripted controller raising the report at the next mask instruction
// (BIT_AND_UINT48) appended to one thread: a throw inside a sync-object
// program's section, after its gate.
class CMaskThrowingController : public CScriptedController {
public:
    void BIT_AND_UINT48(int iThread, int iSourceReg1, int iSourceReg2, int iTargetReg) override {
        int armed = iThread;
        if (throwThread.compare_exchange_strong(armed, -2)) MY_ASSERT(false, u"the mask instruction was refused");
        CScriptedController::BIT_AND_UINT48(iThread, iSourceReg1, iSourceReg2, iTargetReg);
    }
    // Thread -2 is no thread: nothing throws.
    std::atomic<int> throwThread{-2};
};

class EngineSyncObjectsThrowing : public EngineSyncObjects {
protected:
    EngineSyncObjectsThrowing() { m_pDouble = &throwing; }
    CMaskThrowingController throwing;
    CAxisLinkPortScope scope{throwing};
};

}  // namespace

// A report inside a program's section still ends the section: the thread's
// atomic section is free, the release register holds the section's release
// (its gate opens, nothing behind it changes the mask), and the next
// section on the thread opens and ends as usual.
TEST_F(EngineSyncObjectsThrowing, AReportInsideTheSectionReleasesIt) {
    Engine& e = MakeSynced();
    const CMyArray<int> release = e.RuntimeForTest().gnReg_Watchdog;
    const std::vector<SectionCall> cases = SectionCalls(e);
    for (const SectionCall& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllThreads();
        throwing.throwThread = c.thread;
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_TRUE(Reports(c.call));
        EXPECT_EQ(throwing.throwThread.load(), -2) << "nothing threw inside the section";
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"the mask instruction was refused"), std::u16string::npos);
        EXPECT_FALSE(throwing.InShadowMode(c.thread)) << "the section stays held";
        const long long next = e.RuntimeForTest().nNextSectionNumber;
        EXPECT_EQ(throwing.Reg(15, release[c.thread]), static_cast<double>(next)) << "the section was not released";
        throwing.TakeLines(c.thread);
        e.ThreadInsCriticalSection_Enter(c.thread, 1000);
        EXPECT_TRUE(throwing.InShadowMode(c.thread));
        EXPECT_EQ(e.ThreadInsCriticalSection_Exit(c.thread), 1);
        EXPECT_FALSE(throwing.InShadowMode(c.thread));
        throwing.TakeLines(c.thread);
    }
}

// A PC call whose program did not finish, or whose results could not be
// read, never reports the change as made: the creation and the destruction
// raise the report, the signal and the wait return 0 (the wait with its
// result 0), and a wait whose result register cannot be read returns the
// read's failure and leaves the caller's result alone.
TEST_F(EngineSyncObjectsUnreleased, ACallWhoseProgramDidNotFinishOrWhoseResultIsUnreadFails) {
    Engine& e = MakeSynced();
    const auto unfinished = [&] { refusing.PushRemain(0, 0, 0); };  // the thread's count cannot be read
    const auto unread = [&] {
        refusing.readThread = 14;
        refusing.readReg = 6021;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool reports;
        int result;  // when it does not report
    };
    int waited = -5;
    const std::vector<Case> cases = {
        {"Create, unfinished", unfinished, true, 0},
        {"Create, results unread", unread, true, 0},
        {"Destroy, unfinished", unfinished, true, 0},
        {"SetSignal, unfinished", unfinished, false, 0},
        {"WaitSignal, unfinished", unfinished, false, 0},
    };
    const std::vector<std::function<int()>> calls = {
        [&] { CMyArray<int> ids; ids.SetArraySize(1); return e.SyncObject_Create(ids); },
        [&] { CMyArray<int> ids; ids.SetArraySize(1); return e.SyncObject_Create(ids); },
        [&] { return e.SyncObject_Destroy(Ids({10234})); },
        [&] { return e.SyncObject_SetSignal(Ids({10234})); },
        [&] { return e.SyncObject_WaitSignal(Ids({10234}), 10, waited); },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        FreeAllThreads();
        refusing.readThread = -2;
        c.arrange();
        waited = -5;
        int result = -1;
        const bool reported = Reports([&] { result = calls[i](); });
        EXPECT_EQ(reported, c.reports) << c.name;
        if (!c.reports) {
            EXPECT_EQ(result, c.result) << c.name;
        }
        if (i == 4) {
            EXPECT_EQ(waited, 0) << c.name;
        }
        for (int t = 0; t < 16; ++t) refusing.TakeLines(t);
    }
    // The wait's result register (the first of thread 14's stack) refused.
    FreeAllThreads();
    refusing.readThread = 14;
    refusing.readReg = 6020;
    waited = -5;
    EXPECT_EQ(e.SyncObject_WaitSignal(Ids({10234}), 10, waited), 0);
    EXPECT_EQ(waited, -5);
    refusing.readThread = -2;
    // Unrefused, the same wait reads its result.
    FreeAllThreads();
    double two = 2;
    refusing.WriteControlerRegVal(14, 6020, 6020, &two);
    EXPECT_EQ(e.SyncObject_WaitSignal(Ids({10234}), 10, waited), 1);
    EXPECT_EQ(waited, 2);
}

// With every thread busy the PC calls raise the report having emitted
// nothing (thread -1 would be the application's global program), and a
// creation of no object is refused before a thread is taken.
TEST_F(EngineSyncObjects, WithoutAFreeThreadOrWithNoObjectNothingIsEmitted) {
    Engine& e = MakeSynced();
    engine->ChangeForTest([](auto&, auto& rt) {
        for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 1;
    });
    ctl.RefuseThread(-1);
    int waited = -5;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Create", [&] { CMyArray<int> ids; ids.SetArraySize(1); e.SyncObject_Create(ids); }},
        {"Destroy", [&] { e.SyncObject_Destroy(Ids({10234})); }},
        {"SetSignal", [&] { e.SyncObject_SetSignal(Ids({10234})); }},
        {"WaitSignal", [&] { e.SyncObject_WaitSignal(Ids({10234}), 10, waited); }},
    };
    for (const auto& c : calls) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_TRUE(Reports(c.second)) << c.first;
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"no free controller thread"), std::u16string::npos) << c.first;
    }
    EXPECT_EQ(waited, -5);
    for (int t = -1; t < 16; ++t) EXPECT_TRUE(ctl.Lines(t).empty()) << t;
    FreeAllThreads();
    CMyArray<int> none;
    EXPECT_TRUE(Reports([&] { e.SyncObject_Create(none); }));
    EXPECT_EQ(e.RuntimeForTest().gnPending[14], 0);  // no thread was taken
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(ctl.Lines(t).empty()) << t;
}
