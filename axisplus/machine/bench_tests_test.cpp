// Bench device tests on the scripted controller; the settle program is also
// run on a small interpreter of the instructions it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/program/datain_batchget.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "axisplus/motionlib/controller_trace.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "testsupport/boxcapture.h"

namespace {

using L = std::vector<std::string>;
using Trim = CMechine_EasyTrim;

// Device writes are kept as text, "can:address=value/length", so a test can compare a whole
// sequence at once. The two public switches refuse a write in two separate ways: result is the
// call's return value, success is what the call reports through beSuccess.
class DeviceController : public CScriptedController {
public:
    int WriteDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) override {
        // Copies four bytes whatever ndatalen says, so the caller's data must hold at least an
        // int. The length goes into the text and the tests check it there.
        int v = 0;
        std::memcpy(&v, pdata, sizeof v);
        writes.push_back(std::to_string(nCanID) + ":" + std::to_string(nAddr) + "=" + std::to_string(v) + "/" +
                         std::to_string(ndatalen));
        // The write is recorded before the answer is given, so a refused write still counts in
        // writes.
        beSuccess = success;
        return result;
    }
    // Returns at once and counts the call; the count shows how often a routine waited for the
    // controller.
    int WaitForAllInsFinish(int) override { return ++waits, 1; }
    L writes;
    int result = 1, success = 1, waits = 0;
};

// The parameters of t and the TuningCalls() hooks outlive a test, so they are saved before and put
// back after it. Without that, outputs added here, or hooks that capture a finished test's locals,
// would reach the next test.
class Bench : public ::testing::Test {
protected:
    void SetUp() override {
        savedParam = t.m_cParam;
        savedCalls = TuningCalls();
        t.m_cParam = Trim::CParam();
    }
    void TearDown() override {
        t.m_cParam = savedParam;
        TuningCalls() = savedCalls;
    }
    // The position in gcIoOut is the output number the routines use, so the order of AddOutput
    // calls matters to the expected texts.
    void AddOutput(int can, int safe) {
        Trim::tIoOut_Prop o;
        o.strName = u"O";
        o.nCANID = can;
        o.nSafeState = safe;
        t.m_cParam.gcIoOut.Add(o);
    }
    Trim& t = MechineEasyTrim();
    DeviceController ctl;
    // Declared after ctl, so it is destroyed first and the port never refers to a controller that
    // is already gone.
    CAxisLinkPortScope scope{ctl};

private:
    Trim::CParam savedParam;
    CTuningCalls savedCalls;
};

// Two outputs on modules 3 and 4 show that the first output alone picks the module: both writes go
// to 3 and none to 4.
TEST_F(Bench, OutputFaultRegistersOfTheFirstOutputsModule) {
    AddOutput(3, -1);
    AddOutput(4, -1);
    t.Do_Test_IoOutFault();
    EXPECT_EQ(ctl.writes, (L{"3:512=3/4", "3:520=2/4"}));
    // A refused write or an unconfirmed one is the report.
    ctl.writes.clear();
    // The call returns 1 but reports no success. One recorded write shows that the routine stops
    // there and does not go on to register 520.
    ctl.success = 0;
    EXPECT_THROW(t.Do_Test_IoOutFault(), CMy_Assert_Exception);
    EXPECT_EQ(ctl.writes.size(), 1u);
    ctl.success = 1;
    // The opposite case: success is reported, but the return value is 0.
    ctl.result = 0;
    EXPECT_THROW(t.Do_Test_IoOutFault(), CMy_Assert_Exception);
    // With no output there is no module to address, which must also raise the report.
    t.m_cParam.gcIoOut.SetArraySize(0);
    EXPECT_THROW(t.Do_Test_IoOutFault(), CMy_Assert_Exception);
}

TEST_F(Bench, SafeStateTakesTheOutputsWithAStateAndHoldsTwoThreads) {
    // Outputs 0 to 4 get the states -1, 1, 0, 2, 1. Those with 0 or 1 are expected in the action,
    // which leaves 1, 2 and 4; the states -1 and 2 drop outputs 0 and 3.
    for (int s : {-1, 1, 0, 2, 1}) AddOutput(1, s);
    std::string action, set;
    // Writes each of the first two lists as "size:first element", then the output and state lists
    // as pairs, so one string checks that the pairs stay aligned.
    TuningCalls().SetConnectServerTimeOutAction = [&](const CMyArray<int>& th, const CMyArray<int>& ax,
                                                      const CMyArray<int>& out, const CMyArray<int>& st) {
        std::ostringstream o;
        o << th.GetSize() << ":" << th[0] << " " << ax.GetSize() << ":" << ax[0] << " ";
        for (int i = 0; i < out.GetSize(); ++i) o << out[i] << "=" << st[i] << ";";
        action = o.str();
        return 1;
    };
    // Keeps the last call alone, as "output=value".
    TuningCalls().SetCurIoOutput = [&](int out, int v) {
        set = std::to_string(out) + "=" + std::to_string(v);
        return 1;
    };
    t.Do_Test_SafeState();
    EXPECT_EQ(action, "1:0 1:0 1=1;2=0;4=1;");
    EXPECT_EQ(set, "0=1");
    EXPECT_EQ(ctl.Lines(0), L{"TILLTIME(0,100000)"});
    EXPECT_EQ(ctl.Lines(1), L{"TILLTIME(1,100000)"});
}

// Runs a listing of one thread on registers, taking one sample per
// TILL_DATA_INPUT; the number of samples taken when the program ended (-1:
// it ran out of samples while still looping).
int RunSettle(const L& lines, const std::vector<double>& samples) {
    // Register numbers, constants and jump distances are all held as double, since the listing
    // does not tell them apart; R() turns a value back into a register number.
    struct Ins {
        std::string op;
        std::vector<double> a;
    };
    std::vector<Ins> prog;
    std::map<int, size_t> syms;
    for (const auto& l : lines) {
        Ins ins;
        // A line has the form NAME(a,b,...): the name ends at the first parenthesis, and pop_back
        // drops the closing one before the split at commas.
        ins.op = l.substr(0, l.find('('));
        std::string args = l.substr(l.find('(') + 1);
        args.pop_back();
        std::stringstream ss(args);
        std::string x;
        while (std::getline(ss, x, ',')) ins.a.push_back(std::stod(x));
        // Symbols are collected while parsing, before anything runs, so a jump can name a symbol
        // that is defined further down.
        if (ins.op == "GEN_SYM") syms[static_cast<int>(ins.a[1])] = prog.size();
        prog.push_back(ins);
    }
    // A register that was never set reads as 0, because the map creates it on first use.
    std::map<int, double> r;
    size_t next = 0;
    // Returns a reference, so the same helper serves for reading and writing, and nests for
    // SET_REG_VAL_EX, where the operand registers hold the numbers of the registers to copy.
    auto R = [&](double x) -> double& { return r[static_cast<int>(x)]; };
    // The step limit ends a listing that loops without taking samples, which running out of
    // samples could not stop.
    for (size_t pc = 0, steps = 0; pc < prog.size() && steps < 1000000; ++steps) {
        const Ins& i = prog[pc];
        const auto& a = i.a;  // a[0] is the thread
        // The next instruction unless a jump replaces it. Plain jumps count from the jump itself,
        // so a distance of 1 goes to the next line and a negative one goes back.
        size_t to = pc + 1;
        if (i.op == "SET_REG_VAL") R(a[1]) = a[2];
        else if (i.op == "SET_REG_VAL_R") R(a[3]) = R(a[1]);
        else if (i.op == "SET_REG_VAL_EX") R(R(a[4])) = R(R(a[2]));
        else if (i.op == "ADD_R_C") R(a[2]) = R(a[1]) + a[3];
        else if (i.op == "SUB_R_R") R(a[3]) = R(a[1]) - R(a[2]);
        else if (i.op == "CMPL_R_R") R(a[3]) = R(a[1]) < R(a[2]);
        else if (i.op == "CMPH_R_R") R(a[3]) = R(a[1]) > R(a[2]);
        else if (i.op == "CMPLE_R_C") R(a[2]) = R(a[1]) <= a[3];
        else if (i.op == "JMP") to = pc + static_cast<long>(a[1]);
        else if (i.op == "CONDITION_NEG_JMP") {
            // An exact comparison is enough here, because the compare instructions store 0 or 1.
            if (R(a[1]) != a[2]) to = pc + static_cast<long>(a[3]);
        } else if (i.op == "CONDITION_JMP") {
            if (R(a[1]) == a[2]) to = pc + static_cast<long>(a[3]);
        } else if (i.op == "JMP_TO_SYM") to = syms.at(static_cast<int>(a[1]));
        else if (i.op == "CONDITION_JMP_TO_SYM") {
            if (R(a[1]) == a[2]) to = syms.at(static_cast<int>(a[3]));
        } else if (i.op == "CONDITION_NEG_JMP_TO_SYM") {
            if (R(a[1]) != a[2]) to = syms.at(static_cast<int>(a[3]));
        } else if (i.op == "TILL_DATA_INPUT") {
            // The end of the samples is noticed when one more is asked for. A result equal to the
            // number of samples therefore means that the program left on the last one.
            if (next == samples.size()) return -1;
            R(a[2]) = samples[next++];
        } else if (i.op != "GEN_SYM") {
            // An instruction the interpreter does not know fails the test, and -2 cannot be
            // mistaken for a sample count or for the -1 of a loop still waiting.
            ADD_FAILURE() << "unexpected " << i.op;
            return -2;
        }
        pc = to;
    }
    return static_cast<int>(next);
}

// Thread 2, input 5, a band of 0.5 + 0.5 = 1 and four samples. The first half checks the emitted
// text, the second half runs it.
TEST_F(Bench, SettleLoopLeavesOnceTheLastSamplesLieInTheBand) {
    CMechine_EasyTrim::Settle_Program(2, 5, 0.5, 0.5, 4);
    const L lines = ctl.Lines(2);
    EXPECT_EQ(ctl.Services(), L{"SetBackJmpInsSize(2,58)"});
    ASSERT_GE(lines.size(), 6u);
    // Register 14 holds 11, the register TILL_DATA_INPUT fills, and 15 holds 16, the first of the
    // four sample registers. Both are register numbers, not data.
    EXPECT_EQ(lines[0], "SET_REG_VAL(2,14,11)");
    EXPECT_EQ(lines[1], "SET_REG_VAL(2,15,16)");
    EXPECT_EQ(L(lines.begin() + 2, lines.begin() + 6),
              (L{"SET_REG_VAL(2,16,1)", "SET_REG_VAL(2,17,-1)", "SET_REG_VAL(2,18,1)", "SET_REG_VAL(2,19,-1)"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TILL_DATA_INPUT(2,5,11)"), lines.end());
    // w = 1, n = 4: the last four samples must span at most 1.
    EXPECT_EQ(RunSettle(lines, {5, 10, 9.5, 10.6, 10.2, 10.4, 10.9}), 7);
    // After the sixth sample the last four are 9.5, 10.6, 10.2, 10.4 and span 1.1, just over the
    // band. The seventh pushes out 9.5 and the span falls to 0.7.
    EXPECT_EQ(RunSettle(lines, {5, 10, 9.5, 10.6, 10.2, 10.4}), -1);  // not before the seventh
    // 11.5, 10.2, 10.4, 10.9 span 1.3: still waiting after the seventh.
    EXPECT_EQ(RunSettle(lines, {5, 10, 10.6, 11.5, 10.2, 10.4, 10.9}), -1);
    // The fill values keep the band open until four samples arrived.
    EXPECT_EQ(RunSettle(lines, {1, 1, 1, 1}), 4);
    // After three samples of 1 a fill value of -1 is still in place, which gives a span of 2
    // against the band of 1.
    EXPECT_EQ(RunSettle(lines, {1, 1, 1}), -1);
}

// With a band of 0 the fill values are 0 as well, so they can no longer hold the loop open against
// a sample of 0.
TEST_F(Bench, SettleWithZeroBandNeedsEqualSamples) {
    CMechine_EasyTrim::Settle_Program(0, 0, 0, 0, 3);
    const L lines = ctl.Lines(0);
    EXPECT_EQ(RunSettle(lines, {0}), 1);  // every fill value is 0
    // Takes the first listing away; otherwise the second program would be appended to it and both
    // would run as one.
    ctl.TakeLines(0);
    CMechine_EasyTrim::Settle_Program(0, 0, 0, 0, 3);
    // The windows of three are 2,3,3 then 3,3,2 then 3,2,2 and, at the sixth sample, 2,2,2, the
    // first with equal values.
    EXPECT_EQ(RunSettle(ctl.Lines(0), {2, 3, 3, 2, 2, 2}), 6);
}

TEST_F(Bench, SettleRefusesNegativeArgumentsBeforeAppending) {
    // One negative argument at a time. Neither an instruction nor a service call may be left
    // behind by a refused call.
    for (auto [a, b, n] : {std::tuple{-0.1, 0.5, 4}, {0.5, -0.1, 4}, {0.5, 0.5, -1}}) {
        EXPECT_THROW(CMechine_EasyTrim::Settle_Program(0, 0, a, b, n), CMy_Assert_Exception);
        EXPECT_TRUE(ctl.Lines(0).empty());
        EXPECT_TRUE(ctl.Services().empty());
    }
    // Here the arguments are good but the SetBackJmpInsSize service fails. The thread must stay
    // empty, so the service has to come before the first instruction.
    ctl.SetBackJmpResult(0);
    EXPECT_THROW(CMechine_EasyTrim::Settle_Program(0, 0, 0.5, 0.5, 4), CMy_Assert_Exception);
    EXPECT_TRUE(ctl.Lines(0).empty());
}

TEST_F(Bench, PwmTraceWritesBothFilesIntoTheDriveZFolder) {
    filetest::TempDir dir;
    const char* before = std::getenv("ZR_DRIVE_Z");
    // Copied at once, since setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("ZR_DRIVE_Z", dir.path().c_str(), 1);
    std::string pwm;
    TuningCalls().Generate_PWM = [&](int th, int out, double hi, double lo, int n) {
        std::ostringstream o;
        o << th << "," << out << "," << hi << "," << lo << "," << n;
        pwm = o.str();
    };
    zrtest::BoxCapture boxes;  // the listing is also shown
    t.Do_Test_PWM_Trace();
    // Restored before the checks. A variable that did not exist is removed again, because an empty
    // one is not the same as none.
    if (before) ::setenv("ZR_DRIVE_Z", saved.c_str(), 1); else ::unsetenv("ZR_DRIVE_Z");
    EXPECT_EQ(pwm, "0,0,0.27,2,10");
    EXPECT_EQ(ctl.waits, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "ControlTraceDisp.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ControlTrace.txt"));
}

TEST_F(Bench, EncoderTestSetsFourTriggersAndItsWorkerEndsAfterIdlePolls) {
    CMyDlgBase::InitClass();
    // The limit is shared by the process, so it is kept here and put back after the wait. A limit
    // of 1 makes the test finish quickly.
    const long long limit = CMechine_EasyTrim::EncoderTestPassLimit().load();
    CMechine_EasyTrim::EncoderTestPassLimit() = 1;
    std::vector<std::string> calls;
    std::atomic<int> polls{0};
    // The position 1000 is the base of the expected triggers: 1000 - 15 = 985, then 30 less for
    // each further one, 955, 925 and 895.
    TuningCalls().Encoder_Read = [&](int n, int64_t& v) {
        calls.push_back("read " + std::to_string(n));
        v = 1000;
        return 1;
    };
    TuningCalls().Encoder_Clear_TrigOutput = [&](int n) {
        calls.push_back("clear " + std::to_string(n));
        return 1;
    };
    TuningCalls().Encoder_Set_TrigOutput = [&](int n, int mode, int64_t first, double inc, int count, int target,
                                               int out, double ms) {
        std::ostringstream o;
        o << "set " << n << "," << mode << "," << first << "," << inc << "," << count << "," << target << "," << out
          << "," << ms;
        calls.push_back(o.str());
        return 1;
    };
    // Encoder 1 has two pending triggers for the first 5 polls.
    TuningCalls().Encoder_PendingCount = [&](int n, int& v) {
        // Encoder 0 stands for one round over the encoders, so polls counts rounds and not calls.
        if (n == 0) ++polls;
        v = n == 1 && polls <= 5 ? 2 : 0;
        return 1;
    };
    TuningCalls().Encoder_DoneCount = [&](int, int& v) { return v = 1, 1; };
    std::future<void> done = std::async(std::launch::async, [&] { t.Do_Test_Encoder_Trig_Output(); });
    // The wait is bounded, and the limit is restored before ASSERT_TRUE can leave the test.
    // done.get() then passes on an exception from the routine, and calls is read after that.
    const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    CMechine_EasyTrim::EncoderTestPassLimit() = limit;
    ASSERT_TRUE(ended);
    done.get();
    EXPECT_EQ(calls, (std::vector<std::string>{"read 2", "clear 2", "set 2,1,985,0,1,2,3,2", "set 2,1,955,0,1,2,3,2",
                                               "set 2,1,925,0,1,2,3,2", "set 2,1,895,0,1,2,3,2"}));
    // Five busy polls, then more than 100 idle ones.
    EXPECT_EQ(polls.load(), 5 + 101);
}

// The children of the data-input window go column by column, a label and
// its display per row; the display of reader r in column c (Count, Data,
// GlobalIndex, LocalIndex).
size_t Shown(int r, int c) { return static_cast<size_t>(20 * c + 2 * r + 1); }

// The data-input window: the texts of its children, waited for until the
// display of reader 3's count shows `count`, then closed.
// Opens the data-input window and reads its texts once row 3 shows the
// wanted fields (each field is redrawn on its own, so the whole row is
// waited for), then closes it.
std::vector<std::u16string> RunDataInWindow(Trim& t, std::vector<std::u16string> row3) {
    // The routine does not return until its window closes, so it runs on a thread of its own while
    // this one watches the window and closes it.
    std::future<void> done = std::async(std::launch::async, [&] { t.Do_Test_DataIn_Routine(); });
    std::vector<std::u16string> texts;
    const HWND h = UiWaitForWindow(
        [](const UiWindowState& s) { return s.visible && s.parent == nullptr && s.kind == UiKind::Dialog; }, 30000);
    EXPECT_NE(h, nullptr) << "no window";
    if (h != nullptr) {
        // At most 3000 rounds of 10 ms, about 30 seconds. The texts are collected anew each round,
        // so the result is a single pass and not a mixture.
        for (int i = 0; i < 3000; ++i) {
            texts.clear();
            for (HWND c : UiGetChildren(h)) {
                UiWindowState cs;
                if (UiGetWindowState(c, cs)) texts.push_back(cs.text);
            }
            bool shown = true;
            for (size_t f = 0; f < row3.size(); ++f) {
                const size_t at = Shown(3, static_cast<int>(f));
                // The size check covers a window whose children are not all there yet. Row 3 is
                // looked up at 7, 27, 47 and 67.
                shown = shown && at < texts.size() && texts[at] == row3[f];
            }
            if (shown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Closed even if the wanted texts never came, so the routine can end; the caller's checks
        // then show what was on display.
        InjectClose(h);
    }
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    if (done.valid()) done.get();
    return texts;
}

TEST_F(Bench, DataInTestMapsItsInputsOncePerProcessAndShowsTenReaders) {
    CMyDlgBase::InitClass();
    const double m = CDataIn_BatchGet::kRecordMarker;
    // A record is the marker, the reader, the data, the global index and the local index. Reader 3
    // gets two, so its row ends as count 2, data 2.5, global 9, local 2.
    ctl.AppendFifo(10, {m, 3, 1.5, 7, 1, m, 399, 4, 8, 1, m, 3, 2.5, 9, 2});
    const std::vector<std::u16string> texts = RunDataInWindow(t, {u"2", u"2.5", u"9", u"2"});
    const L maps = ctl.Lines(0);
    // 400 inputs with two instructions each. Input i is mapped from 20 + i, so the last one, 399,
    // uses 419.
    ASSERT_EQ(maps.size(), 800u);
    EXPECT_EQ(maps[0], "SET_INPUT_DATA_MAP(0,2,20,7,0)");
    EXPECT_EQ(maps[1], "RESET_INPUT_DATA_FIFO(0,0,100)");
    EXPECT_EQ(maps[798], "SET_INPUT_DATA_MAP(0,2,419,7,399)");
    EXPECT_EQ(ctl.waits, 1);
    EXPECT_EQ(CDataIn_BatchGet::ReaderIDsForTest().GetSize(), 400);
    // The record for reader 399 is consumed too, although the window has rows for the first ten
    // readers and no more.
    EXPECT_TRUE(ctl.Fifo(10).empty());
    // Ten rows of four; row 3 holds reader 3's two values, the last one shown.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), u"Count"), 10);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), u"LocalIndex"), 10);
    // Four columns of ten label and display pairs make 80 children; Shown(9, 3) is 79, the last of
    // them, with its label at 78.
    ASSERT_GE(texts.size(), 80u);
    EXPECT_EQ(texts[Shown(9, 3) - 1], u"LocalIndex");
    const std::vector<std::u16string> row3{texts[Shown(3, 0)], texts[Shown(3, 1)], texts[Shown(3, 2)],
                                           texts[Shown(3, 3)]};
    EXPECT_EQ(row3, (std::vector<std::u16string>{u"2", u"2.5", u"9", u"2"}));
    EXPECT_EQ(texts[Shown(4, 0)], u"0");

    // A second run registers all readers again but maps nothing.
    ctl.TakeLines(0);
    RunDataInWindow(t, {u"0"});
    EXPECT_TRUE(ctl.Lines(0).empty());
    EXPECT_EQ(ctl.waits, 1);
    EXPECT_EQ(CDataIn_BatchGet::ReaderIDsForTest().GetSize(), 400);

    // A failed gather closes the window and raises the report.
    ctl.FailNextFifoRead();
    std::future<void> failed = std::async(std::launch::async, [&] { t.Do_Test_DataIn_Routine(); });
    ASSERT_EQ(failed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_THROW(failed.get(), CMy_Assert_Exception);
    CDataIn_BatchGet::Reset_All();
}

}  // namespace
