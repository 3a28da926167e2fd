// The inverse jog on the scripted controller double: the refusals before
// anything is sent, the follow block and drive move of both jog kinds, the
// sync object's order and reuse, and the outline slot shared with a curve
// compiled on another thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/curve/curve_exec_testhelper.h"
#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/curve/curve_testhelper.h"

using namespace curve_test;
using Listing = std::vector<std::string>;

namespace {

// The listings below spell these numbers out as text, such as "GET_OUTPUT_POS(6,9,6020)", so a
// changed constant needs the expected lines changed with it.
constexpr int kJog = 6;
constexpr int kFollow = 7;
constexpr int kDrive = 9;
// Any first id but 0 would do for the double, since Inv_JogGo reads 0 in m_nInvJog_SyncObject as
// no object kept.
constexpr int kFirstSync = 10234;

// The controller double, also keeping which application thread loaded each
// outline slot last and whether every outline instruction found its own
// thread's outline in its slot.
class CSlotOwnerController : public ExecController {
public:
    // A later load of the same slot replaces the earlier owner, so a load that slips in between
    // another thread's load and its instruction shows up in Check.
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) override {
        ExecController::LoadOutLineSlotDataFromBuffer(pbuf, iOutLineSlot);
        std::lock_guard<std::mutex> g(m_watch);
        m_owner[iOutLineSlot] = std::this_thread::get_id();
    }
    // Writes the line itself instead of forwarding to the base, so the text expected in
    // kFollowBlock is the one built here.
    void GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int t, int slot, int a, int b, int c) override {
        Check(slot);
        Append(t, "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(" + std::to_string(t) + "," +
                      std::to_string(slot) + "," + std::to_string(a) + "," + std::to_string(b) + "," +
                      std::to_string(c) + ")");
    }
    void TILL_INTERPOLATION_S_AFTER_END(int t, int slot, int* axes, int id, int seamless) override {
        Check(slot);
        ExecController::TILL_INTERPOLATION_S_AFTER_END(t, slot, axes, id, seamless);
    }
    int foreign() {
        std::lock_guard<std::mutex> g(m_watch);
        return m_nForeign;
    }
    int checked() {
        std::lock_guard<std::mutex> g(m_watch);
        return m_nChecked;
    }

private:
    // Takes m_watch itself, so it must be called without that lock held. A slot nobody loaded
    // yields a default thread id, which equals no running thread and therefore counts as foreign.
    void Check(int slot) {
        std::lock_guard<std::mutex> g(m_watch);
        ++m_nChecked;
        if (m_owner[slot] != std::this_thread::get_id()) ++m_nForeign;
    }
    // Guards the owner map and both counters, which the jog's thread and the compiling thread
    // change at the same time.
    std::mutex m_watch;
    std::map<int, std::thread::id> m_owner;
    int m_nForeign = 0;
    int m_nChecked = 0;
};

// Positions and sync objects from the script; the PC-side calls are kept
// as events, the signal with the jog thread's line count at its time.
class CScriptedJogServices : public CCurveJogServices {
public:
    explicit CScriptedJogServices(CScriptedController& ctl) : m_ctl(ctl) {}
    // An axis left out of this map has no position: Get_Cur_Axis_Pos returns 0 for it, which is
    // how the tests provoke the refusals.
    std::map<int, double> pos;
    int createResult = 1;
    // Read with operator[], so an id not entered here answers 0, as if a wait had already taken
    // the object.
    std::map<int, int> signalledUnused;
    std::vector<std::string> events;
    int nextId = kFirstSync;

    int Get_Cur_Axis_Pos(int nAxis, double& fPos) override {
        auto it = pos.find(nAxis);
        if (it == pos.end()) return 0;
        fPos = it->second;
        return 1;
    }
    // The event is recorded before the scripted result is looked at, so a refused creation still
    // differs from a jog that never got as far as asking.
    int SyncObject_Create(int& nId) override {
        events.push_back("Create");
        if (createResult != 1) return 0;
        nId = nextId++;
        return 1;
    }
    int SyncObject_IsSignalledUnused(int nId) override { return signalledUnused[nId]; }
    int SyncObject_Destroy(int nId) override {
        events.push_back("Destroy(" + std::to_string(nId) + ")");
        return 1;
    }
    // The number after @ is the count of lines waiting on the jog thread. If it equals the final
    // count, nothing was appended after the signal; a smaller one means the thread could start on
    // an incomplete jog.
    int SyncObject_SetSignal(int nId) override {
        events.push_back("SetSignal(" + std::to_string(nId) + ")@" + std::to_string(m_ctl.Lines(kJog).size()));
        return 1;
    }
    // Goes into the jog thread's own listing, not into events, so its place relative to the follow
    // block can be checked. The fixed 1 is the object count.
    void SYNC_OBJECT_WAIT(int t, int nId, int nTimeOut, int nResultReg) override {
        m_ctl.Append(t, "SYNC_OBJECT_WAIT(" + std::to_string(t) + "," + std::to_string(nId) + ",1," +
                            std::to_string(nTimeOut) + "," + std::to_string(nResultReg) + ")");
    }

private:
    CScriptedController& m_ctl;
};

// Inv_JogGo takes plain double pointers, hence the const_cast at the calls; the array itself must
// not be written to.
const double kAlongX[3] = {1, 0, 0};

// The follow block after the wait, registers 6020 .. 6024 of the follow
// thread's stack: R0 the drive position of line time 0, R1 the line time,
// R2 the loop condition and then with R3, R4 the outline point.
const Listing kFollowBlock = {
    "BEGIN_COPY_INS(6,7)",
    "USE_LOCAL_REG(6)",
    "GET_OUTPUT_POS(6,9,6020)",
    "ADD_R_C",  // the start line time, checked by the test
    "GEN_SYM(6,L1)",
    "GET_THREAD_INS_BUFFER_REMAIN_COUNT(6,6,6021,6022)",
    "NOT(6,6022,6022)",
    "CHECK_BE_AXIS_RUN(6,9,6021)",
    "ADD_R_R(6,6021,6022,6022)",
    "CONDITION_NEG_JMP_TO_SYM(6,6022,0,L2)",
    "JMP_TO_SYM(6,L3)",
    "GEN_SYM(6,L2)",
    "GET_OUTPUT_POS(6,9,6021)",
    "SUB_R_R(6,6021,6020,6021)",
    "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(6,0,6021,6022,6024)",
    "RAPID_GO_R(6,3,6022)",
    "RAPID_GO_R(6,4,6023)",
    "RAPID_GO_R(6,5,6024)",
    "TILLTIME(6,1)",
    "JMP_TO_SYM(6,L1)",
    "GEN_SYM(6,L3)",
    "END_COPY_INS(6)",
    "TILLTIME(6,1)",
};

// Parses what follows the last comma, and atof stops at the closing bracket:
// "ADD_R_C(6,6020,6020,-1000)" gives -1000.
double StartConstant(const std::string& addLine) {
    return std::atof(addLine.c_str() + addLine.rfind(',') + 1);
}


class InvJog : public CurvePlanFixture {
protected:
    // The port, the program services and the jog services are all replaced before a test body
    // runs, so Inv_JogGo reaches only the doubles through them. The drive axis starts at 2.5,
    // which the expected limits build on.
    void SetUp() override {
        CurvePlanFixture::SetUp();
        m_scope.emplace(ctl);
        m_services.emplace(services);
        m_jog.emplace(jog);
        jog.pos = {{3, 1.0}, {4, 2.0}, {5, 3.0}, {kDrive, 2.5}};
    }
    // The scopes end in reverse order because each puts back what was installed before it. The
    // loop then checks that no thread still owns stack registers, which also covers jogs that
    // ended in an exception.
    void TearDown() override {
        m_jog.reset();
        m_services.reset();
        m_scope.reset();
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
        CurvePlanFixture::TearDown();
    }
    // Three translations on controller axes 3, 4 and 5.
    static void Configure(CCurve_Edit& e) {
        // One record meets Inv_JogGo's first assertion, and the three user axes give n = 3:
        // registers for n + 2 = 5 values and a back-jump window of 3 + 100 = 103.
        e.m_gcInv_Conv.Add(PlainConv(ChainXYZ()));
        e.m_cUser_Param = Param({3, 4, 5}, {10, 10, 10}, {100, 100, 100}, {1000, 1000, 1000});
    }
    bool NothingSent() {
        return ctl.Lines(kJog).empty() && ctl.Lines(kFollow).empty() && jog.events.empty() &&
               ctl.ServiceCount("LoadOutLineSlotDataFromBuffer(0)") == 0;
    }

    // Declared ahead of the two services because both keep a reference to it; members are
    // destroyed in reverse, so it outlives them.
    CSlotOwnerController ctl;
    curveedit2_test::RecordingServices services{ctl};
    CScriptedJogServices jog{ctl};

private:
    std::optional<CAxisLinkPortScope> m_scope;
    std::optional<CCurve2ProgramServicesScope> m_services;
    std::optional<CCurveJogServicesScope> m_jog;
};

}  // namespace

TEST_F(InvJog, WithoutExactlyOneConversionRecordNothingIsSent) {
    // Zero and two lie on either side of the single count that is accepted.
    for (int records : {0, 2}) {
        CCurve_Edit e;
        Configure(e);
        // Drops the record Configure added, so that the loop below sets the exact count.
        e.m_gcInv_Conv.SetArraySize(0);
        for (int i = 0; i < records; ++i) e.m_gcInv_Conv.Add(PlainConv(ChainXYZ()));
        EXPECT_EQ(ReportOf([&] { e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 10, 100, 1); }),
                  u"")
            << records;
        EXPECT_TRUE(NothingSent()) << records;
    }
}

TEST_F(InvJog, RefusalsBeforeTheWaitSendNothing) {
    struct Case {
        const char* what;
        // Breaks one precondition of an otherwise valid jog.
        std::function<void(CCurve_Edit&, CScriptedJogServices&)> change;
        bool created;  // the sync object was asked for
    };
    const std::vector<Case> cases = {
        {"a user axis without position", [](CCurve_Edit&, CScriptedJogServices& s) { s.pos.erase(4); }, false},
        {"fewer user axes than conversion axes",
         [](CCurve_Edit& e, CScriptedJogServices&) { e.m_cUser_Param.giAxis.SetArraySize(2); }, false},
        {"no sync object", [](CCurve_Edit&, CScriptedJogServices& s) { s.createResult = 0; }, true},
        {"a drive axis without position", [](CCurve_Edit&, CScriptedJogServices& s) { s.pos.erase(kDrive); }, true},
    };
    for (const Case& c : cases) {
        CCurve_Edit e;
        Configure(e);
        // The cases share one double, so its state is restored first; otherwise the axis erased by
        // the first case would make the later ones fail for the wrong reason.
        jog.pos = {{3, 1.0}, {4, 2.0}, {5, 3.0}, {kDrive, 2.5}};
        jog.createResult = 1;
        jog.events.clear();
        c.change(e, jog);
        EXPECT_THROW(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 10, 100, 1),
                     CMy_Assert_Exception)
            << c.what;
        // Inv_JogGo reads the drive axis position before it appends the wait, so even the last
        // case leaves both threads empty.
        EXPECT_TRUE(ctl.Lines(kJog).empty() && ctl.Lines(kFollow).empty()) << c.what;
        EXPECT_EQ(ctl.ServiceCount("LoadOutLineSlotDataFromBuffer(0)"), 0) << c.what;
        // Counts the Create entries alone: the drive axis case also records a Destroy, as the
        // object is returned before the assertion fails.
        EXPECT_EQ(std::count(jog.events.begin(), jog.events.end(), "Create"), c.created ? 1 : 0) << c.what;
    }
}

TEST_F(InvJog, EachJogWaitsForItsObjectThenQueuesFollowBlockAndDriveMove) {
    const double kAboutY[3] = {0, 1, 0};
    const double kCentre[3] = {0, 0, 0};
    struct Case {
        const char* what;
        // Null makes the jog a straight one along x; otherwise the tool turns about y through this
        // point.
        const double* centre;
        double range;
        // Only the value 1 asks for a step; the 7 below shows that other values give a held jog.
        int bStep;
        // A range of 5000 is cut to 1000, giving 2.5 + 1000 = 1002.5, and -5000 gives 2.5 - 1000 =
        // -997.5. On the rotary jog 50 is cut to 10, giving 12.5.
        double limit;            // p0 (2.5) + the clamped range
        // The outline's line time at the tool's present place. With 1000 the block sets R0 to 2.5
        // - 1000 = -997.5, so the first line time is 2.5 - (-997.5) = 1000, and a drive moving
        // backwards lowers it from there.
        double startLineTime;    // NaN: not checked
        const char* driveStart;  // the drive move's first own line
        const char* last;        // its last line
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"straight step", nullptr, 5000, 1, 1002.5, 1000, "GET_AXIS_END_POS(6,9,6020)", "SGO_R(6,9,6022)"},
        {"straight held jog", nullptr, -5000, 0, -997.5, 1000, "GET_OUTPUT_POS(6,9,6020)", "SGO(6,9,-997.5)"},
        {"rotary step", kCentre, 50, 1, 12.5, nan, "GET_AXIS_END_POS(6,9,6020)", "SGO_R(6,9,6022)"},
        {"rotary held jog", kCentre, 50, 7, 12.5, nan, "GET_OUTPUT_POS(6,9,6020)", "SGO(6,9,12.5)"},
    };
    for (const Case& c : cases) {
        CCurve_Edit e;
        Configure(e);
        jog.events.clear();
        const double* dir = c.centre ? kAboutY : kAlongX;
        ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(dir), const_cast<double*>(c.centre), 10,
                              c.range, c.bStep),
                  1)
            << c.what;
        // Labels are renumbered to L1, L2 and so on to match the fixed listing, and taking the
        // lines empties the thread for the next case.
        const Listing lines = curveedit2_test::NormaliseLabels(ctl.TakeLines(kJog));
        // Must stop the test on failure, since the checks below index up to two lines past the
        // follow block.
        ASSERT_GT(lines.size(), kFollowBlock.size() + 3) << c.what;
        EXPECT_EQ(lines[0], "SYNC_OBJECT_WAIT(6," + std::to_string(e.m_nInvJog_SyncObject) + ",1,-1,0)") << c.what;
        for (size_t i = 0; i < kFollowBlock.size(); ++i)
            EXPECT_EQ(lines[1 + i].substr(0, i == 3 ? 21 : std::string::npos),
                      i == 3 ? "ADD_R_C(6,6020,6020,-" : kFollowBlock[i])
                << c.what << " line " << 1 + i;
        if (!std::isnan(c.startLineTime)) {
            EXPECT_NEAR(StartConstant(lines[4]), -c.startLineTime, 1e-6) << c.what;
        }
        EXPECT_EQ(lines[kFollowBlock.size() + 1], "USE_LOCAL_REG(6)") << c.what;
        EXPECT_EQ(lines[kFollowBlock.size() + 2], c.driveStart) << c.what;
        EXPECT_EQ(lines.back(), c.last) << c.what;
        const std::string limit = curveedit2_test::Num(c.limit);
        // Searched for anywhere in the listing, so the test does not depend on where the drive
        // move loads its limit.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l == "SET_REG_VAL(6,6021," + limit + ")"; }))
            << c.what << ": limit " << limit;
        // The follow thread gets its window; the object is signalled once
        // everything of the jog thread was appended.
        EXPECT_EQ(ctl.TakeLines(kFollow), Listing({"SetBackJmpInsSize_Ex(7,103)"})) << c.what;
        EXPECT_EQ(jog.events, std::vector<std::string>({"Create", "SetSignal(" +
                                                                    std::to_string(e.m_nInvJog_SyncObject) + ")@" +
                                                                    std::to_string(lines.size())}))
            << c.what;
    }
}

// What remains is the wait and the 23 lines of the follow block, 24 in all, ending with the
// block's own TILLTIME. The follow loop is still queued, and leaves by itself as the drive axis
// never runs.
TEST_F(InvJog, AStepOfZeroQueuesNoDriveMove) {
    CCurve_Edit e;
    Configure(e);
    ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 0, 100, 1), 1);
    const Listing lines = ctl.TakeLines(kJog);
    ASSERT_EQ(lines.size(), kFollowBlock.size() + 1);
    EXPECT_EQ(lines.back(), "TILLTIME(6,1)");
}

TEST_F(InvJog, ANewJogGivesBackOnlyAnUnusedObjectOfTheLastOne) {
    CCurve_Edit e;
    Configure(e);
    // A failed ASSERT inside the lambda leaves only the lambda, so the checks after each call
    // still run.
    auto go = [&] {
        ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 1, 100, 1), 1);
    };
    go();
    ASSERT_EQ(e.m_nInvJog_SyncObject, kFirstSync);
    // The first jog's wait took its object: nothing to give back.
    go();
    // rfind with position 0 matches only at the start of the text, which makes it a prefix test.
    EXPECT_EQ(std::count_if(jog.events.begin(), jog.events.end(),
                            [](const std::string& l) { return l.rfind("Destroy", 0) == 0; }),
              0);
    ASSERT_EQ(e.m_nInvJog_SyncObject, kFirstSync + 1);
    // The second one's thread was cleared before its wait: it is destroyed
    // before the third object is created.
    jog.signalledUnused[kFirstSync + 1] = 1;
    // Forgets the first two jogs' events, so that entries 0 and 1 belong to the third.
    jog.events.clear();
    go();
    ASSERT_GE(jog.events.size(), 2u);
    EXPECT_EQ(jog.events[0], "Destroy(" + std::to_string(kFirstSync + 1) + ")");
    EXPECT_EQ(jog.events[1], "Create");
    EXPECT_EQ(e.m_nInvJog_SyncObject, kFirstSync + 2);
}

// A curve compiled on another application thread loads its group outlines
// into slot 0 as well: every interpolation instruction of either must find
// the outline its own thread loaded.
TEST_F(InvJog, JogAndCurveNeverExchangeOutlinesInSlotZero) {
    CCurve_Edit curve;
    Lines(curve, {{10, 0}, {10, 10}});
    // The same slot the jog uses; with another one the two threads would never compete.
    curve.m_nCurve_OutlineSlot = 0;
    // Apart from the jog's threads 6 and 7, so neither side takes lines the other is about to
    // check or drain.
    curve.m_nTrajectory_Thread = 2;
    curve.m_nTrig_Thread = 3;
    // Done once before the second thread starts; that thread then only replays the finished
    // groups.
    ASSERT_EQ(curve.Cal_All_Info(1), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> compiled{0};
    std::thread compiler([&] {
        while (!stop) {
            // Groups with an empty outline buffer are skipped, having nothing to load into the
            // slot.
            for (int g = 0; g < curve.m_gcSpeed_Data.GetSize(); ++g)
                if (curve.m_gcSpeed_Data[g].cOutline_Buf.GetLogicalBufferSize() > 0) curve.Exec(curve.m_gcSpeed_Data[g], 100, 101);
            ctl.TakeLines(2);
            ctl.TakeLines(3);
            ++compiled;
        }
    });
    CCurve_Edit e;
    Configure(e);
    // Repeated many times because an exchange depends on how the two threads happen to interleave.
    // Each round drains the records so they do not pile up.
    for (int round = 0; round < 500; ++round) {
        ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 1, 100, 1), 1);
        ctl.TakeLines(kJog);
        ctl.TakeLines(kFollow);
        ctl.TakeServices();
    }
    stop = true;
    // Joined before the counters are compared, so that no pass is still running and compiled is
    // final.
    compiler.join();
    EXPECT_GT(compiled.load(), 0);
    // Guards against passing with nothing checked: each of the 500 jogs contributes one check, and
    // each compile pass is expected to add at least one.
    EXPECT_GE(ctl.checked(), 500 + compiled.load());
    // Holds because Emit_Follow_Block keeps the slot from its load until the interpolation
    // instruction is appended; releasing it earlier would let the other thread's outline in
    // between.
    EXPECT_EQ(ctl.foreign(), 0);
}
