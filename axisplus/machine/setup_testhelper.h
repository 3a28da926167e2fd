// Test support of the machine set-up window: a recorder in place of the
// set-up call table (thread-bound calls go into the scripted controller's
// thread lines, so they interleave with the AxisLink instructions in the
// order sent), a small two-axis profile and the window run headless.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <future>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/setup_calls.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/ui/uiinject.h"

namespace zrsetup {

using Trim = CMechine_EasyTrim;

// to_chars writes the shortest text that reads back to the same value, and expected strings must
// use that form: 0.5 gives "0.5", 5.0 gives "5" and 100000.0 gives "1e+05". It adds no terminating
// zero, so the string is built from the two pointers.
inline std::string N(double v) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof(b), v);
    return std::string(b, r.ptr);
}
// Keeps whole numbers in plain digits: the int 100000 stays "100000", unlike the same value as a
// double.
inline std::string N(int v) { return std::to_string(v); }
template <class T>
std::string List(const T* p, int n) {
    // Two items 3 and 7 give "{3,7}". With n of 0 the result is "{}" and p is not read, so it may
    // be null.
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + N(p[i]);
    return s + "}";
}

// What the recorder answers and what it saw.
struct RecState {
    // Guards calls only. The answer fields below are read without it, so set them before Open or
    // while the window's thread is idle.
    std::mutex lock;
    // Set by the fixture's SetUp and null again after TearDown; OnThread dereferences it, so
    // thread-bound entries work only in between.
    CScriptedController* ctl = nullptr;
    std::vector<std::string> calls;  // calls that name no controller thread
    // A value other than 1 makes Get_Cur_Axis_Pos fail and leave the caller's variable untouched.
    int posResult = 1;
    double pos = 0.0;
    int inResult = 1, outResult = 1, encResult = 1, mapResult = 1;
    // Indexed by id. An id past the end of inputs or outputs reads as 0, so a test fills in just
    // the ones it needs.
    std::vector<int> inputs, outputs, runState{0};
    std::vector<int64_t> encoders;
    std::map<int, double> analog;
    std::vector<double> axisValues{0.0, 0.0, 0.0};  // position, target, velocity
};
inline RecState& Rec() {
    // One state for the whole process. The table's lambdas capture nothing and reach it through
    // here, which is also why the fixture has to reset the answers after each test.
    static RecState s;
    return s;
}
inline void Call(const std::string& s) {
    std::lock_guard<std::mutex> g(Rec().lock);
    Rec().calls.push_back(s);
}
// The text goes into line t of the scripted controller and not into calls, so TakeCalls does not
// return it.
inline void OnThread(int t, const std::string& s) { Rec().ctl->Append(t, s); }
// Swapping empties the record, so a second take returns only what was called since the first.
inline std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> g(Rec().lock);
    std::vector<std::string> r;
    r.swap(Rec().calls);
    return r;
}

// Builds a table whose entries note their arguments as text and answer from Rec, with no machine
// behind them. Entries whose first argument is a controller thread go through OnThread, where
// their order against other instructions on that thread is kept; the rest go through Call.
inline CSetupCalls RecorderCalls() {
    CSetupCalls t{};
    t.Manual_Trig_All_Stop = [] {
        Call("Manual_Trig_All_Stop()");
        return 1;
    };
    t.DigitOut_PreciousTrig_SetCurIoOutput = [](int o, int v) {
        Call("DigitOut_PreciousTrig_SetCurIoOutput(" + N(o) + "," + N(v) + ")");
        return 1;
    };
    t.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO = [](int th, int o, double d, int v) {
        OnThread(th, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(" + N(th) + "," + N(o) + "," + N(d) + "," + N(v) + ")");
    };
    t.PROFILE_AXIS_SEEK_ORIGIN = [](int th, int a) {
        OnThread(th, "PROFILE_AXIS_SEEK_ORIGIN(" + N(th) + "," + N(a) + ")");
        return 1;
    };
    t.Get_Cur_Axis_Pos = [](int a, double* p) {
        Call("Get_Cur_Axis_Pos(" + N(a) + ")");
        if (Rec().posResult == 1) *p = Rec().pos;
        return Rec().posResult;
    };
    // Ids and values are both written out: switching output 0 on and 1 off gives
    // "IoOut_BatchSet_CurValue(2,{0,1},{1,0})".
    t.IoOut_BatchSet_CurValue = [](int n, int* ids, int* v) {
        Call("IoOut_BatchSet_CurValue(" + N(n) + "," + List(ids, n) + "," + List(v, n) + ")");
        return 1;
    };
    // Only the count is recorded, not the ids. With inputs {1} and ids 0 and 1 the answers are 1
    // and 0. When inResult is not 1 the loop body never runs and v keeps what the caller put
    // there.
    t.IoIn_BatchGet_Value = [](int n, int* ids, int* v) {
        Call("IoIn_BatchGet_Value(" + N(n) + ")");
        for (int i = 0; i < n && Rec().inResult == 1; ++i)
            v[i] = ids[i] < int(Rec().inputs.size()) ? Rec().inputs[ids[i]] : 0;
        return Rec().inResult;
    };
    t.IoOut_BatchGet_Value = [](int n, int* ids, int* v) {
        Call("IoOut_BatchGet_Value(" + N(n) + ")");
        for (int i = 0; i < n && Rec().outResult == 1; ++i)
            v[i] = ids[i] < int(Rec().outputs.size()) ? Rec().outputs[ids[i]] : 0;
        return Rec().outResult;
    };
    // Fills v[0] alone, whatever n is, so it answers queries about a single axis.
    t.Axis_BatchGet_RunState = [](int n, int* ids, int* v) {
        Call("Axis_BatchGet_RunState(" + N(n) + "," + List(ids, n) + ")");
        v[0] = Rec().runState[0];
        return 1;
    };
    // This and the next two reads leave no line in calls, so expected call lists must not name
    // them. Each writes one value, taken from its own slot of axisValues and the same for
    // whichever axis is asked.
    t.Axis_BatchGet_Cur_Pos = [](int, int*, double* v) {
        *v = Rec().axisValues[0];
        return 1;
    };
    t.Axis_BatchGet_Target_Pos = [](int, int*, double* v) {
        *v = Rec().axisValues[1];
        return 1;
    };
    t.Axis_BatchGet_Cur_Vel = [](int, int*, double* v) {
        *v = Rec().axisValues[2];
        return 1;
    };
    // Follows the same rule as the inputs: missing ids read as 0, and a result other than 1 leaves
    // v untouched.
    t.Encoder_BatchGet_Value = [](int n, int* ids, int64_t* v) {
        Call("Encoder_BatchGet_Value(" + N(n) + "," + List(ids, n) + ")");
        for (int i = 0; i < n && Rec().encResult == 1; ++i)
            v[i] = ids[i] < int(Rec().encoders.size()) ? Rec().encoders[ids[i]] : 0;
        return Rec().encResult;
    };
    t.AnalogIn_Read_Value = [](int k, double* v) {
        Call("AnalogIn_Read_Value(" + N(k) + ")");
        // A channel without an entry in analog counts as a failed read: the result is 0 and v is
        // not written. Setting analog[0] makes channel 0 readable.
        auto it = Rec().analog.find(k);
        if (it == Rec().analog.end()) return 0;
        *v = it->second;
        return 1;
    };
    t.HandWheel_Bind_Axis = [](int h, int a, double r) {
        Call("HandWheel_Bind_Axis(" + N(h) + "," + N(a) + "," + N(r) + ")");
        return 1;
    };
    t.Get_Free_Thread = [](int mode) {
        Call("Get_Free_Thread(" + N(mode) + ")");
        return 5;
    };
    // The line is appended before the answer is given, so a refused mapping, set through
    // mapResult, still shows up in the record.
    t.Try_Map_Virtual_Axis_2_Buffer = [](int th, int a, double v, double acc, double j) {
        OnThread(th,
                 "Try_Map_Virtual_Axis_2_Buffer(" + N(th) + "," + N(a) + "," + N(v) + "," + N(acc) + "," + N(j) + ")");
        return Rec().mapResult;
    };
    t.Set_Axis_Bind = [](int a, int mst, int fb, int b) {
        Call("Set_Axis_Bind(" + N(a) + "," + N(mst) + "," + N(fb) + "," + N(b) + ")");
        return 1;
    };
    t.Set_Axis_Limit_Sensor_Clear = [](int a) {
        Call("Set_Axis_Limit_Sensor_Clear(" + N(a) + ")");
        return 1;
    };
    t.Set_Axis_Limit_Sensor = [](int a, int io, int inv, int pos, int en) {
        Call("Set_Axis_Limit_Sensor(" + N(a) + "," + N(io) + "," + N(inv) + "," + N(pos) + "," + N(en) + ")");
        return 1;
    };
    t.Axis_Set_Delay = [](int a, double s) {
        Call("Axis_Set_Delay(" + N(a) + "," + N(s) + ")");
        return 1;
    };
    t.JOG_GO = [](int th, int a, double d, double l) {
        OnThread(th, "JOG_GO(" + N(th) + "," + N(a) + "," + N(d) + "," + N(l) + ")");
    };
    t.JOG_STEP = [](int th, int a, double d, double l) {
        OnThread(th, "JOG_STEP(" + N(th) + "," + N(a) + "," + N(d) + "," + N(l) + ")");
    };
    t.JOG_STOP = [](int th, int a) {
        OnThread(th, "JOG_STOP(" + N(th) + "," + N(a) + ")");
        return 1;
    };
    // The jog parameters are accepted but not recorded. An empty axis list has no element 0 to
    // take the address of, so null is passed with length 0 and prints as "{}".
    t.JogOutline2Controller = [](int it, int rt, const C_CoordConv_Extend::tJogParam&, CMyArray<int> axes, int j,
                                 int slot) {
        Call("JogOutline2Controller(" + N(it) + "," + N(rt) + "," +
             List(axes.GetSize() ? &axes[0] : nullptr, axes.GetSize()) + "," + N(j) + "," + N(slot) + ")");
        return 1;
    };
    // From here on the entries stand for whole commands on the set-up object. They note the call
    // and leave the object unchanged, so a test sees that a button reached its command without
    // running it.
    t.Export_DeviceConfig = [](CMechine_EasyTrim&) {
        Call("Export_DeviceConfig()");
        return 1;
    };
    t.DoRepeatGo = [](CMechine_EasyTrim&) {
        Call("DoRepeatGo()");
        return 1;
    };
    t.RepeatTest = [](CMechine_EasyTrim&, int a) {
        Call("RepeatTest(" + N(a) + ")");
        return 1;
    };
    t.Do_SearchParam_Dlg = [](CMechine_EasyTrim&) { Call("Do_SearchParam_Dlg()"); };
    t.Search_Vel = [](CMechine_EasyTrim&, int a) { Call("Search_Vel(" + N(a) + ")"); };
    t.Search_Acc = [](CMechine_EasyTrim&, int a) { Call("Search_Acc(" + N(a) + ")"); };
    t.Search_Jerk = [](CMechine_EasyTrim&, int a) { Call("Search_Jerk(" + N(a) + ")"); };
    t.Seek_Delay_Param = [](CMechine_EasyTrim&) { Call("Seek_Delay_Param()"); };
    t.Seek_Delay_Modify = [](CMechine_EasyTrim&, double f) { Call("Seek_Delay_Modify(" + N(f) + ")"); };
    return t;
}

// Two axes: X drives its axis directly (master 0), Y follows virtual
// master 9; three inputs, two outputs, one encoder, one analog input.
inline Trim::CParam TwoAxisProfile() {
    Trim::CParam p;
    Trim::tAxis_Prop x;
    x.strName = u"X";
    x.fJogVel = 5;
    x.fMaxVel = 60;
    x.fAcc = 100;
    x.fJerk = 1000;
    x.fJogDistance = 0.5;
    x.fMinPos = -10;
    x.fMaxPos = 100;
    x.nMaster_Axis = 0;
    x.nAxis_ID = 0;
    // The output and input ids must stay within the lists filled below: two outputs and three
    // inputs.
    x.nEnable_Output_ID = 0;
    x.nAlarm_Input_ID = 1;
    // Y starts as a full copy of X, so it shares the speeds, the 0.5 jog distance and the travel
    // of -10 to 100. Only the fields set after this differ.
    Trim::tAxis_Prop y = x;
    y.strName = u"Y";
    y.nMaster_Axis = 9;
    y.nAxis_ID = 1;
    y.nEnable_Output_ID = 1;
    // -1 matches none of the three inputs, so the profile covers an axis with an alarm input and
    // one without.
    y.nAlarm_Input_ID = -1;
    p.gcAxis.Add(x);
    p.gcAxis.Add(y);
    for (int i = 0; i < 3; ++i) {
        Trim::tIoIn_Prop in;
        in.strName = CMyStringW(u"I") << i;
        p.gcIoIn.Add(in);
    }
    for (int i = 0; i < 2; ++i) {
        Trim::tIoOut_Prop out;
        out.strName = CMyStringW(u"O") << i;
        p.gcIoOut.Add(out);
    }
    Trim::tEncoder_Prop e;
    e.strName = u"E0";
    // Set by hand, since no device is initialised for this profile; the same goes for the analog
    // input.
    e.bInitOK = 1;
    p.gcEncoder.Add(e);
    Trim::tAnalogIn_Prop a;
    a.strName = u"A0";
    a.bInitOK = 1;
    p.gcAnalogIn.Add(a);
    return p;
}

// The scripted controller with the client services the set-up window uses
// recorded ("Name(args)") and answered: the connection state, the waits.
class CSetupController : public CScriptedController {
public:
    int beCurConnectServerAndInterfaceBoard() override { return connected.load(); }
    // Appended to thread line t, so its place among the motion instructions can be checked. The
    // two services below go to the client list instead, which keeps no order relative to the
    // thread lines.
    void SET_AXIS_SCALE(int t, int a, double f) override {
        Append(t, "SET_AXIS_SCALE(" + N(t) + "," + N(a) + "," + N(f) + ")");
    }
    int ClearInsBuffer(int t) override { return Note("ClearInsBuffer(" + N(t) + ")"); }
    // Returns at once with success, so code that waits for the buffer does not block on the
    // scripted controller.
    int WaitForAllInsFinish(int t) override { return Note("WaitForAllInsFinish(" + N(t) + ")"); }
    std::vector<std::string> TakeClient() {
        std::lock_guard<std::mutex> g(m_clientLock);
        std::vector<std::string> r;
        r.swap(m_client);
        return r;
    }
    // Atomic because the test thread may change it while the window's thread asks for the
    // connection state.
    std::atomic<int> connected{1};

private:
    // The fixed 1 is what ClearInsBuffer and WaitForAllInsFinish hand back to their callers.
    int Note(const std::string& s) {
        std::lock_guard<std::mutex> g(m_clientLock);
        m_client.push_back(s);
        return 1;
    }
    std::mutex m_clientLock;
    std::vector<std::string> m_client;
};

// A set-up object on the recorder and the scripted controller; Open() runs
// its window on a thread of its own.
class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UiUseTestClock(true);  // the refresh tick comes when the test advances the clock
        // Both tables are shared by the process, so they are saved before the recorder goes in and
        // put back in TearDown.
        m_cSavedCalls = SetupCalls();
        m_cSavedLink = ProfileClientLink();
        SetupCalls() = RecorderCalls();
        Rec().ctl = &ctl;
        // Throws away calls left over from an earlier test.
        TakeCalls();
        m = std::make_unique<Trim>();
        m->m_cParam = TwoAxisProfile();
        m->m_nCurAxis = 0;
        m->m_cCurAxis = m->m_cParam.gcAxis[0];
        // The profile is assigned and not loaded from a file, so the name list is filled by hand.
        // Its order must follow gcAxis.
        m->m_pAxisNameList->Add(CMyStringW(u"X"));
        m->m_pAxisNameList->Add(CMyStringW(u"Y"));
        m->m_nWheelMode = 0;
        m->m_bControllerOK = 1;
        m->m_fDelayStep = 1.0;
        m->m_fDelayShow = 0.0;
        // Points into the temporary directory, so a save on closing writes there.
        m->m_strProfilePath = dir.W("machine.csv");
    }
    // The order matters. The window closes and its thread ends first, since that thread uses m.
    // Then m is destroyed while the recorder is still in place, and only after that do the real
    // tables return and Rec lose its controller.
    void TearDown() override {
        if (o.h && IsWindow(o.h)) {
            InjectClose(o.h);
            o.WaitGone();
        }
        if (run.valid()) mltest::Result(run);
        m.reset();
        SetupCalls() = m_cSavedCalls;
        ProfileClientLink() = m_cSavedLink;
        Rec().ctl = nullptr;
        UiUseTestClock(false);
        RecState& r = Rec();
        // Rec outlives the fixture, so altered answers would otherwise reach the next test.
        r.posResult = r.inResult = r.outResult = r.encResult = r.mapResult = 1;
        r.inputs.clear();
        r.outputs.clear();
        r.encoders.clear();
        r.analog.clear();
        r.runState = {0};
    }
    // Call it after adjusting m or the profile, because the rows are built here. The rows and the
    // timer are set up before the thread starts; from then on m belongs to the window's thread,
    // and tests reach it through Do.
    void Open() {
        m->m_pDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
        m->m_pDlg->SetCaptionName(u"设置");
        m->Build_Trim_Rows();
        m->m_pDlg->SetLocalTimer(0, m->m_nTimerMs, m.get());
        run = std::async(std::launch::async,
                         [this] { return m->m_pDlg->DoParameterDlg(0, 0, 1.0f, 1, m.get(), nullptr, 1); });
        o = mltest::WaitDlg(u"设置");
    }
    // One refresh tick of the window. The test clock stands still, so the
    // armed timer never fires by itself; the tick runs on the window's thread.
    void Tick() {
        Do([&] { m->OnPrivateTimer(0, o.h); });
    }
    // Runs f on the window's thread and returns when it has.
    void Do(std::function<void()> f) {
        // A lambda without captures fits the plain function pointer, and f travels as the void
        // pointer. Its address stays valid because the call returns only after f has run. The
        // ASSERT is why Do returns void.
        ASSERT_TRUE(UiRunOnOwner(
            o.h, [](void* p) { (*static_cast<std::function<void()>*>(p))(); }, &f));
    }
    // The same on a helper thread, for commands that open a window.
    std::future<void> Start(std::function<void()> f) {
        // f is captured by value because Start returns before it has run. Keep the returned
        // future: its destructor waits for the thread, so dropping it at once would block the
        // test. Whatever f refers to must live until then.
        return std::async(std::launch::async, [this, f] { Do(f); });
    }
    // Calls the handler directly with an empty point and size, so the row is chosen by id alone
    // and no mouse position is involved.
    void Down(int id, unsigned flags = 0) {
        Do([&] { m->OnLButtonDown(id, POINT{}, SIZE{}, flags, o.h); });
    }
    void Up(int id) {
        Do([&] { m->OnLButtonUp(id, POINT{}, SIZE{}, 0, o.h); });
    }
    // The control of the row with id.
    HWND Ctrl(int id) const {
        const auto& cols = o.dlg->GetRows();
        for (int c = 0; c < cols.GetSize(); ++c)
            for (int r = 0; r < cols[c].GetSize(); ++r)
                if (cols[c][r]->m_nUserID == id) return cols[c][r]->m_pDataWnd->m_hWnd;
        // Records the failure without stopping the test, so a wrong id is named in the output;
        // callers then go on with a null handle.
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    std::u16string Text(int id) const {
        UiWindowState s;
        UiGetWindowState(Ctrl(id), s);
        return s.text;
    }
    void Type(int id, const std::u16string& text) {
        // The control is looked up on the calling thread; only the text change runs on the
        // window's thread, and it is complete when Type returns.
        const HWND h = Ctrl(id);
        Do([&] { SetWindowTextW(h, text.c_str()); });
    }

    mltest::Env env;
    CSetupController ctl;
    // Holds on to ctl, so it is declared after it and destroyed before it.
    CAxisLinkPortScope scope{ctl};
    filetest::TempDir dir;
    std::unique_ptr<Trim> m;
    // Declared after m so that it is destroyed first: the future waits for the window's thread
    // before m goes away.
    std::future<int> run;
    mltest::OpenDlg o;

private:
    CSetupCalls m_cSavedCalls{};
    CProfileClientLink m_cSavedLink;
};

}  // namespace zrsetup
