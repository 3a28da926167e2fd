// The test device procedures and the general self-test against a fresh copy
// of PulseHost on the AxisPlus machine. The flat client always connects to
// port 3233, so PulseHost and the procedures run in a network namespace of
// the test (skipped without the privilege), with a runtime folder of their
// own for PulseHost's one-instance lock.
#include <stdlib.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <future>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/api/selftest/selftest_testhelper.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_replay.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/testers/selftest_remote.h"
#include "axisplus/testers/testers_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "axisplus/engine/engine_records.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/structserialize.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedcwd.h"
#include "testsupport/scopedenv.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"

namespace fs = std::filesystem;
namespace X = ZR_Controler_Extend;
using testerstest::ReportOf;

namespace {

// A network namespace with PulseHost on 3233 of its loopback (the machine
// scenario, the simulator's control socket), a drive-Z folder of the test.
class SelfTestDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        char tmpl[] = "/tmp/axisplus_selftest_XXXXXX";
        dir = mkdtemp(tmpl);
        // The engine writes its feedback file below the current folder.
        cwd = std::make_unique<zrtest::ScopedCwd>(dir);
        driveZ = std::make_unique<zrtest::ScopedEnv>("ZR_DRIVE_Z", dir + "/z");
        fs::create_directories(dir + "/z");
        CVCDumpMessage::m_cErrorMsg.Empty();
    }
    void TearDown() override {
        if (dir.empty()) return;
        ns.Run([&] { host.reset(); });
        Release_Engine();
        driveZ.reset();
        CStructSerializeMethod_Base::WaitQueuedSaves();
        cwd.reset();
        if (!HasFailure()) fs::remove_all(dir);
    }
    // Starts the server in the namespace; false when it did not listen on 3233.
    bool StartServer() {
        socket = dir + "/sim.sock";
        host = selftesttest::StartTestDeviceServer(ns, dir, ZR_AXISPLUS_MACHINE_SCENARIO, socket);
        return host->port == 3233;
    }
    long long SimValue(const std::string& line) { return selftesttest::SimNumber(socket, line); }

    zrtest::NetNamespaceThread ns;
    zrtest::BoxCapture boxes;
    std::string dir, socket;
    std::unique_ptr<zrtest::ScopedCwd> cwd;
    std::unique_ptr<zrtest::ScopedEnv> driveZ;
    std::unique_ptr<zrtest::PulseHostProcess> host;
};

// Whether each axis (CHECK_BE_AXIS_MAP) is mapped, read through thread 0.
std::vector<int> AxesMapped(const std::vector<int>& axes) {
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(0);
    for (size_t i = 0; i < axes.size(); ++i) port.CHECK_BE_AXIS_MAP(0, axes[i], 20 + static_cast<int>(i));
    port.WaitForAllInsFinish(0);
    std::vector<double> regs(axes.size());
    port.ReadControlerRegVal(0, 20, 20 + static_cast<int>(axes.size()) - 1, regs.data());
    return std::vector<int>(regs.begin(), regs.end());
}

}  // namespace

// Open connects, rebuilds and starts buffer sync; the mapping follows the
// fixed scheme (the simulated drive at the scheme's CAN id and channel moves
// by the scheme's scale), leaves a mapped axis as it is when called again,
// and close ends the server and releases the client.
TEST_F(SelfTestDevice, OpenMapAgainAndClose) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    ns.Run([&] {
        X::Init_Test_Device(1, 1);
        ASSERT_EQ(ZR_Controler::beCurConnectServerAndInterfaceBoard(), 1);
        EXPECT_EQ(X::Refresh_Buffer(5000), 1) << "buffer sync does not run";
        EXPECT_EQ(X::Init_Test_Wait_Connect(nullptr), 1);  // connected: at once

        CMyArray<int> axes, outs;
        for (int a : {0, 5, 6, 13}) axes.Add(a);
        for (int o : {0, 47, 48}) outs.Add(o);
        X::Init_Test_MapAxisEtc(axes, outs);
        EXPECT_EQ(AxesMapped({0, 5, 6, 13, 1, 7}), (std::vector<int>{1, 1, 1, 1, 0, 0}));

        // Axis 6 is CAN id 2, channel 0; axis 13 CAN id 3, channel 1: 1e-3
        // units are 65,536 counts at scale 65,536,000.
        CAxisLinkPort& port = AxisLinkPort();
        port.SGO(0, 6, 0.001);
        port.SGO(0, 13, -0.002);
        port.TILLSTOP(0, 6);
        port.TILLSTOP(0, 13);
        port.WaitForAllInsFinish(0);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue("pos 2 0") == 65536; }, 10000, 10))
            << SimValue("pos 2 0");
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue("pos 3 1") == -131072; }, 10000, 10))
            << SimValue("pos 3 1");

        // A second mapping skips the mapped axes: axis 5 keeps the scale set
        // here since (CAN id 1, channel 5).
        port.SET_AXIS_SCALE(0, 5, 1000);
        port.WaitForAllInsFinish(0);
        X::Init_Test_MapAxisEtc(axes, outs);
        port.SGO(0, 5, 2.0);
        port.TILLSTOP(0, 5);
        port.WaitForAllInsFinish(0);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return std::abs(SimValue("pos 1 5") - 2000) <= 2; }, 10000, 10))
            << SimValue("pos 1 5");

        X::Init_Test_Device(0, 1);
    });
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
    EXPECT_TRUE(boxes.Texts().empty());
}

// With no server the wait gives up after 5 s with the last error text in a box.
TEST_F(SelfTestDevice, WaitWithoutServerGivesUpWithTheErrorText) {
    ns.Run([&] {
        ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(X::Init_Test_Wait_Connect(nullptr), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
        ZR_Controler::ReleaseDevice();
    });
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FALSE(texts[0].empty());
}

// The general self-test needs the engine's saved configuration in the
// drive-Z folder: without one it raises the report; with one it runs to its
// end and the server it opened is ended.
TEST_F(SelfTestDevice, GeneralTestRunsOverTheSavedConfiguration) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    std::string report;
    ns.Run([&] { report = ReportOf([] { X::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest(); }); });
    EXPECT_NE(report, "<none>");
    ns.Run([&] {
        X::Init_Test_Device(0, 1);
    });
    ASSERT_GE(host->Wait(20000), 0);
    Release_Engine();

    ASSERT_TRUE(StartServer()) << host->Stderr();
    ZR_VovoziVuzodoverExtend_Records::tControl_Config saved;
    CStructSerializeMethod_Table table;
    const std::string file = dir + "/z/a.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr";
    CMyStringW path;
    path.SetString(file.c_str());
    ASSERT_EQ(table.Serialize2File_NoCopy(saved, path.GetBuffer()), 1);
    ns.Run([&] { report = ReportOf([] { X::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest(); }); });
    EXPECT_EQ(report, "<none>");
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
}

// The remote self-test's worker runs this export.
TEST(SelfTestRegistration, TheGeneralSelfTestIsRegistered) {
    EXPECT_EQ(GetGeneralSelfTest(), &X::ZR_VovoziVuzodoverExtend_Client_Internal_Test_GeneralTest);
}

namespace {

// The values of a double data file: its sizes and its data.
std::vector<double> ReadDoubles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> v;
    double x;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
    return v;
}

}  // namespace

// On the opened device: the sync-object rounds, the blend with its three
// 1000 x 3 files, and the shape match each return 1 without a report.
TEST_F(SelfTestDevice, TheDeveloperProceduresRunToTheirEnd) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nSyncObjectRepeats = 3;
    std::string report;
    int sync = 0, blend = 0, match = 0;
    ns.Run([&] {
        X::Init_Test_Device(1, 1);
        report = ReportOf([&] {
            sync = X::Sync_Object_Test();
            blend = X::DualCurve_Transition_Test();
            match = X::Curve2D_MatchShape_Test();
        });
        X::Init_Test_Device(0, 1);
    });
    SelfTestSettings() = CSelfTest_Settings();
    EXPECT_EQ(report, "<none>");
    EXPECT_EQ(sync, 1);
    EXPECT_EQ(blend, 1);
    EXPECT_EQ(match, 1);
    for (const char* name : {"cSrc1", "cSrc2", "cResult"}) {
        const std::vector<double> v = ReadDoubles(dir + "/z/" + name);
        ASSERT_EQ(v.size(), 3u + 3000u) << name;
        EXPECT_EQ(v[0], 2.0);
        EXPECT_EQ(v[1], 3.0);
        EXPECT_EQ(v[2], 1000.0);
        EXPECT_NEAR(v[3], 10.0, 1e-9) << name;  // the first point lies on x = 10
        EXPECT_NEAR(v[4], 0.0, 1e-9) << name;
    }
    EXPECT_EQ(ReadDoubles(dir + "/z/cSrc2")[5], 1.0);
    EXPECT_GE(host->Wait(20000), 0);
}

namespace {

// The cells of a CSV file, row by row.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream cut(line);
        std::string cell;
        while (std::getline(cut, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace

// The tracking test runs to its end and its trace holds the sampler's rows:
// controller time, leader and follower positions on thread 2, the time
// rising row by row, the leader moving on, and the follower taken along.
TEST_F(SelfTestDevice, TheTrackingTestWritesItsControllerTrace) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    std::string report;
    int result = 0;
    ns.Run([&] { report = ReportOf([&] { result = X::AXIS_TRACK_AXIS_Test(); }); });
    EXPECT_EQ(report, "<none>");
    EXPECT_EQ(result, 1);
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
    const auto rows = ReadCsv(dir + "/z/ControlTrace.txt");
    ASSERT_GT(rows.size(), 20u);
    double lastTime = -1, firstLeader = 0, lastLeader = 0, maxFollower = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 12u) << "row " << r;
        for (int c : {1, 5, 9}) EXPECT_EQ(rows[r][c], "2") << "row " << r;
        EXPECT_EQ(rows[r][2], "0");
        EXPECT_EQ(rows[r][6], "1");
        EXPECT_EQ(rows[r][10], "2");
        const double time = std::stod(rows[r][3]);
        EXPECT_GT(time, lastTime) << "row " << r;
        lastTime = time;
        lastLeader = std::stod(rows[r][7]);
        if (r == 1) firstLeader = lastLeader;
        maxFollower = std::max(maxFollower, std::stod(rows[r][11]));
    }
    EXPECT_GT(lastLeader - firstLeader, 1.0);
    EXPECT_GT(maxFollower, 5.0) << "the follower was not taken along";
}

// The bind-and-release test over a few passes returns 1 and closes its
// counter dialog; a master that moves while the all-stop input is armed
// makes it raise the report naming the comparison that failed.
TEST_F(SelfTestDevice, TheBindTestChecksRegistersBindingAndTheAllStop) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nBindReleasePasses = 2;
    std::string report;
    int result = 0;
    ns.Run([&] { report = ReportOf([&] { result = X::Axis_Bind_Release_Test(); }); });
    EXPECT_EQ(report, "<none>");
    EXPECT_EQ(result, 1);
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
    EXPECT_TRUE(boxes.Texts().empty());
    Release_Engine();

    // Closing the counter dialog ends a loop of many passes.
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nBindReleasePasses = 1000000;
    result = 0;
    std::future<std::string> run;
    ns.Run([&] {
        // A thread started here lives in the namespace too.
        run = std::async(std::launch::async, [&] { return ReportOf([&] { result = X::Axis_Bind_Release_Test(); }); });
    });
    const mltest::OpenDlg counter = mltest::WaitDlg(u"Axis_Bind_Release_Test");
    ASSERT_NE(counter.h, nullptr);
    counter.Cancel();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "closing the dialog did not end the loop";
    EXPECT_EQ(run.get(), "<none>");
    EXPECT_EQ(result, 1);
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
    Release_Engine();

    // Master 2 drifting as a drive that does not hold its set-point would.
    ASSERT_TRUE(StartServer()) << host->Stderr();
    static std::atomic<int> reads{0};
    reads = 0;
    SelfTestSettings().pfnReadAxisPos = [](int axis, double* pos) {
        const int r = X::Get_Cur_Axis_Pos(axis, pos);
        if (axis == 2) *pos += 0.01 * ++reads;
        return r;
    };
    ns.Run([&] {
        report = ReportOf([&] { X::Axis_Bind_Release_Test(); });
        X::Init_Test_Device(0, 1);
    });
    SelfTestSettings() = CSelfTest_Settings();
    EXPECT_NE(report.find("Axis_Bind_Release_Test: a master moved while the all-stop input was armed"), std::string::npos)
        << report;
    EXPECT_EQ(reads.load(), 2) << "the first pass compares";
    EXPECT_GE(host->Wait(20000), 0);
}

// Any code but the access code runs the editor's replay test on the opened
// device (no record in the program's folder: its box) and closes the device.
TEST_F(SelfTestDevice, InternalTestWithAnotherCodeRunsTheReplayTestAndCloses) {
    ASSERT_TRUE(StartServer()) << host->Stderr();
    std::string report;
    ns.Run([&] { report = ReportOf([] { X::Internal_Test(static_cast<int>(SelfTestSettings().nInternalTestCode) + 1); }); });
    EXPECT_EQ(report, "<none>");
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"没有找到运行目录下的测试文件 ."});
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
}

namespace {

// The replay's controller services with a hand on the axis mapping: the
// curves are told apart by their axis count; the one of abortAxes axes
// raises the report there (its run aborts). The first call waits until the
// test let it go.
class CountingServices : public CCurveReplayServices {
public:
    int abortAxes = 2;
    double maxPos = 0;
    std::atomic<int> quietSeen{2};  // the smallest sum of both quiet flags at a run
    void Init_Test_MapAxisEtc(CMyArray<int> giAxis, CMyArray<int> giIoOut) override {
        const int n = giAxis.GetSize();
        {
            std::unique_lock<std::mutex> hold(lock);
            ++calls[n];
            ++entered;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(60), [&] { return released; });
        }
        quietSeen = std::min(quietSeen.load(), CurveEdit_TestMode.load() + CurveEdit2_TestMode.load());
        MY_ASSERT(n != abortAxes, u"replay run aborted on purpose");
        CCurveReplayServices::Init_Test_MapAxisEtc(giAxis, giIoOut);
    }
    int Get_Cur_Axis_Pos(int nAxis, double& fPos) override {
        const int r = CCurveReplayServices::Get_Cur_Axis_Pos(nAxis, fPos);
        std::lock_guard<std::mutex> hold(lock);
        if (r == 1 && fPos > maxPos) maxPos = fPos;
        return r;
    }
    bool WaitEntered(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return entered >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, int> calls;
    int entered = 0;
    bool released = false;
};

// A curve of axes 0..n-1 (two lines) written by the editor's recording.
void WriteRecord(const std::string& path, int n) {
    CCurve_Edit e;
    std::vector<int> ids(n);
    std::vector<double> v(n, 100.0), a(n, 1000.0), j(n, 10000.0), p0(n, 0.5), p1(n, 2.0);
    std::vector<int> comb(n, 1);
    for (int i = 0; i < n; ++i) ids[i] = i;
    ASSERT_EQ(e.Set_Curve_Param(0, 0.0, n, ids.data(), v.data(), a.data(), j.data(), comb.data()), 1);
    CMyArray<int> axes;
    CMyArray<double> from, to;
    for (int i = 0; i < n; ++i) {
        axes.Add(i);
        from.Add(p0[i]);
        to.Add(p1[i] + i);
    }
    int index = -1;
    ASSERT_EQ(e.Append_Line_Pos(axes, from, 20, 20, 0, index), 1);
    ASSERT_EQ(e.Append_Line_Pos(axes, to, 20, 0, 0, index), 1);
    CMyStringW w;
    w.SetString(path.c_str());
    ASSERT_EQ(e.Save2LogFile(0, w.GetBuffer()), 1);
}

}  // namespace

// The access code replays the recorded executions below the feedback folder
// on parallel workers with one display row per file; a run that aborts puts
// its file on the abort list, which the next repetition skips.
TEST_F(SelfTestDevice, InternalTestReplaysTheRecordsAndSkipsThoseThatAborted) {
    const std::string feedback = dir + "/z/temp/20211224 zrfeedback/";
    fs::create_directories(feedback + "0");
    std::map<int, std::string> files;
    for (int n : {1, 2, 3}) {
        files[n] = feedback + (n == 3 ? "0/" : "") + "CCurve_Edit.Exec 2026-" + std::to_string(n) + ".zr";
        ASSERT_NO_FATAL_FAILURE(WriteRecord(files[n], n));
    }
    std::ofstream(dir + "/z/temp/20211224 zrfeedback/other.zr") << "not a record";
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nReplayRepeats = 2;
    const int oldTestMode = CurveEdit_TestMode.load();
    CountingServices services;
    CCurveReplayServicesScope useServices(services);
    std::future<std::string> run;
    ns.Run([&] {
        run = std::async(std::launch::async, [&] {
            return ReportOf([&] { X::Internal_Test(static_cast<int>(SelfTestSettings().nInternalTestCode)); });
        });
    });
    ASSERT_TRUE(services.WaitEntered(1));
    // The display of the first repetition: one row per file, the running
    // ones marked (its own refresh runs every 100 ms).
    mltest::OpenDlg display;
    display.h = UiWaitForWindow([](const UiWindowState& w) { return w.visible && w.text == u"多文件测试 0"; },
                                mltest::kDlgBound);
    ASSERT_NE(display.h, nullptr);
    display.dlg = dynamic_cast<CParameterInOutDlg_Base*>(CWnd::FromHandle(display.h));
    ASSERT_NE(display.dlg, nullptr);
    std::vector<std::u16string> rows;
    const bool marked = zrtest::WaitUntil(
        [&] {
            if (display.dlg->BeParameterDlgValidate() != 1) return false;
            rows = display.Items(0, 0);
            return rows.size() == 3 && std::any_of(rows.begin(), rows.end(), [](const std::u16string& r) {
                       return r.rfind(u"运行 ", 0) == 0;
                   });
        },
        10000, 10);
    services.Release();
    EXPECT_TRUE(marked) << rows.size();
    services.Release();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), "<none>");
    SelfTestSettings() = CSelfTest_Settings();
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";

    // Both repetitions ran the good records; the aborted one ran once.
    EXPECT_EQ(services.calls[1], 2);
    EXPECT_EQ(services.calls[2], 1);
    EXPECT_EQ(services.calls[3], 2);
    EXPECT_GT(services.maxPos, 3.99) << "the three-axis curve did not run to its end";
    EXPECT_EQ(services.quietSeen.load(), 0);
    CCurveAbortList aborted;
    CStructSerializeMethod_Json json;
    ASSERT_EQ(json.DeSerializeFromFile(aborted, CCurveAbortList::FilePath().GetBuffer(), 1), 1);
    ASSERT_EQ(aborted.gstrFile.GetSize(), 1);
    EXPECT_EQ(Utf16ToUtf8(aborted.gstrFile[0].GetBuffer()), files[2]);
    // The worker's report was raised and kept, and the run went on.
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find("replay run aborted on purpose"), std::string::npos);
    EXPECT_EQ(CurveEdit_TestMode.load(), oldTestMode) << "three files: the quiet flags stay as they were";
}

// Above 100 files the two quiet flags are set for the runs (and get their
// values back at the end).
TEST_F(SelfTestDevice, InternalTestQuietensTheEditorsAboveAHundredFiles) {
    const std::string feedback = dir + "/z/temp/20211224 zrfeedback/";
    fs::create_directories(feedback);
    ASSERT_NO_FATAL_FAILURE(WriteRecord(feedback + "CCurve_Edit.Exec 0.zr", 1));
    for (int i = 1; i <= 100; ++i)
        fs::copy_file(feedback + "CCurve_Edit.Exec 0.zr", feedback + "CCurve_Edit.Exec " + std::to_string(i) + ".zr");
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nReplayRepeats = 1;
    const int oldTestMode = CurveEdit_TestMode.load(), oldQuiet = CurveEdit2_TestMode.load();
    CountingServices services;
    services.abortAxes = -1;
    services.Release();
    CCurveReplayServicesScope useServices(services);
    std::string report;
    ns.Run([&] { report = ReportOf([] { X::Internal_Test(static_cast<int>(SelfTestSettings().nInternalTestCode)); }); });
    SelfTestSettings() = CSelfTest_Settings();
    EXPECT_EQ(report, "<none>");
    EXPECT_EQ(services.calls[1], 101);
    EXPECT_EQ(services.quietSeen.load(), 2);
    EXPECT_EQ(CurveEdit_TestMode.load(), oldTestMode);
    EXPECT_EQ(CurveEdit2_TestMode.load(), oldQuiet);
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
}

// One file runs on one worker, whose curve is saved as "z:\CurveFormat.json".
TEST_F(SelfTestDevice, InternalTestWithOneFileSavesItsCurveFormat) {
    const std::string feedback = dir + "/z/temp/20211224 zrfeedback/";
    fs::create_directories(feedback);
    ASSERT_NO_FATAL_FAILURE(WriteRecord(feedback + "CCurve_Edit.Exec 0.zr", 2));
    ASSERT_TRUE(StartServer()) << host->Stderr();
    SelfTestSettings().nReplayRepeats = 1;
    std::string report;
    ns.Run([&] { report = ReportOf([] { X::Internal_Test(static_cast<int>(SelfTestSettings().nInternalTestCode)); }); });
    SelfTestSettings() = CSelfTest_Settings();
    EXPECT_EQ(report, "<none>");
    EXPECT_GT(fs::file_size(dir + "/z/CurveFormat.json"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/z/Curve_Abort.dat"));
    EXPECT_GE(host->Wait(20000), 0) << "the server did not end";
}
