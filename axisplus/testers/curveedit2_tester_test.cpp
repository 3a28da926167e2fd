// Curve editor 2's tester: runs over trajectory records written by the
// curve editor's recording, answered Cancel (one tester, this process),
// beside a fresh PulseHost copy of the fixture; and the worker's code 3 on
// its own.
#include "axisplus/testers/curveedit2_tester.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/curve/curve_format.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/testers/curveedit2_tester_testhelper.h"
#include "axisplus/testers/testers_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "basekit/system/myfileedit.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"
#include "testsupport/scopedenv.h"

namespace fs = std::filesystem;
using namespace testerstest;
using Tester = CCurveEdit2_ClusterTester;

namespace {

constexpr const char16_t* kAsk = u"CCurveEdit2_ClusterTester::Test\n\n集群测试 ?";

// What the replay saw of one call.
struct Replayed {
    int nParIndex, nParIndex_Sub, bExec, bSilence, nThread_Curve, nThread_Trig, nRemap, bInitAxis;
    size_t fileBytes;  // left in the record when the replay ran
    double endX;       // x of the editor's last point: which record it holds
};

std::mutex g_mu;
std::vector<Replayed> g_replayed;
std::vector<std::string> g_rows;  // the file step's rows
int g_inits = 0, g_closes = 0, g_threads = 8;
bool g_propsRead = true;  // false: the properties cannot be read

void RecordingReplay(CCurve_Edit& e, CCurve_Edit::tTestVar& v) {
    double x = -1;
    if (e.m_gcCmd.GetSize() > 0) {
        const auto& pts = e.m_gcCmd[e.m_gcCmd.GetSize() - 1].gcCmd_Pos;
        if (pts.GetSize() > 0 && pts[pts.GetSize() - 1].GetSize() > 0) x = pts[pts.GetSize() - 1][0];
    }
    std::lock_guard<std::mutex> l(g_mu);
    g_replayed.push_back({v.nParIndex, v.nParIndex_Sub, v.bExec, v.bBatchTest_Silence, v.nThread_Curve,
                          v.nThread_Trig, v.nRemap_AxisID_Base, v.bInitAxis,
                          static_cast<size_t>(v.cFile.GetLogicalBufferSize()), x});
}

void ObserveRow(int phase, int, int key, const CMyStringW& text) {
    std::lock_guard<std::mutex> l(g_mu);
    if (phase == kCurveEdit2RowPhase && key >= 0) g_rows.push_back(N(text));
}

// The controller calls of the run: the server start, the connection and
// the closing only count; the properties report g_threads threads.
CClusterTester_ControllerCalls CountingCalls() {
    CClusterTester_ControllerCalls c;
    c.InitDevice = [](int) { std::lock_guard<std::mutex> l(g_mu); ++g_inits; };
    c.IsConnected = [] { return 1; };
    c.Connect = [](const WCHAR*, WCHAR**) { return 1; };
    c.ErrorMsgAutoAssert = [](int) {};
    c.CloseServer = [] { std::lock_guard<std::mutex> l(g_mu); ++g_closes; };
    c.ReadProp = [](ZR_Controller_Extend_Cmd::tController_Prop& p) {
        p.nThreadCount = g_threads;
        return g_propsRead ? 1 : 0;
    };
    c.ReBuild = [] {};
    return c;
}

// Folders of the test: records, fallback, drive Z; the replay recorded.
class Folders {
public:
    Folders() {
        records = dir.path + "/rec/";
        fallback = dir.path + "/fallback/";
        fs::create_directories(records);
        fs::create_directories(fallback);
        fs::create_directories(dir.path + "/z");
        driveZ = std::make_unique<zrtest::ScopedEnv>("ZR_DRIVE_Z", dir.path + "/z");
        CurveEdit2TesterSettings().strRecordFolder = S(records);
        CurveEdit2TesterSettings().strFallbackFolder = S(fallback);
        previousReplay = SetCurveEdit2Replay(RecordingReplay);
        std::lock_guard<std::mutex> l(g_mu);
        g_replayed.clear();
        g_rows.clear();
        g_inits = g_closes = 0;
        g_threads = 8;
        g_propsRead = true;
    }
    ~Folders() {
        SetCurveEdit2Replay(previousReplay);
        CurveEdit2TesterSettings() = CCurveEdit2Tester_Settings();
    }
    std::string Json(int sub) const { return N(CurveEdit2Tester_JsonPath(sub)); }

    vireotest::TempDir dir;
    std::string records, fallback;
    std::unique_ptr<zrtest::ScopedEnv> driveZ;
    CurveEdit2ReplayFn previousReplay = nullptr;
};

// Runs of Test: each in a PID namespace of its own (the runs start
// PulseHost), with the fixture's PulseHost for the replays' planning.
class CurveEdit2Tester : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        if (ForwardToPidNamespace()) {
            forwarded = true;
            return;
        }
        ASSERT_NO_FATAL_FAILURE(zrplus::PulseHostMachine::SetUp());
        folders = std::make_unique<Folders>();
        previousCwd = fs::current_path();
        fs::current_path(folders->dir.path);
        previous = SetClusterTesterCalls(CountingCalls());
        SetGenConnectRowObserver(ObserveRow);
        vireotest::UseClientSettings(folders->dir.path, 1, {"127.0.0.1"});
        SetVireoHostFile(vireotest::W(VIREO_HOST_PATH).c_str());
    }
    void TearDown() override {
        if (forwarded) return;
        SetCurveEdit2StepObserver(nullptr);
        SetGenConnectRowObserver(nullptr);
        SetClusterTesterCalls(previous);
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
        fs::current_path(previousCwd);
        folders.reset();
        zrplus::PulseHostMachine::TearDown();
    }
    // Test answered Cancel; its report ("<none>" when it returned).
    std::string RunLocal() {
        PushMessageBoxAnswer(IDCANCEL);
        return ReportOf([] { Tester::Test(); });
    }
    std::vector<Replayed> Replays() {
        std::lock_guard<std::mutex> l(g_mu);
        return g_replayed;
    }

    bool forwarded = false;
    zrtest::BoxCapture boxes;
    std::unique_ptr<Folders> folders;
    fs::path previousCwd;
    CClusterTester_ControllerCalls previous{};
};

}  // namespace

// Cancel: no host search, one tester whose calls run here; the four records
// (nested, unsorted on disk, beside a folder named like a record and a file
// that is no record) are replayed in sorted order with the switches of slot
// 0; the replay gets the editor loaded and no file bytes; the replies carry
// none back; the JSON folder of connection 0 holds the last record's curve.
TEST_F(CurveEdit2Tester, CancelReplaysEveryRecordHereInSortedOrder) {
    if (forwarded) return;
    const std::string& rec = folders->records;
    WriteRecord(rec + "1/CCurve_Edit.Exec b.zr", 30);
    WriteRecord(rec + "0/CCurve_Edit.Exec b.zr", 20);
    WriteRecord(rec + "CCurve_Edit.Exec a.zr", 40);
    WriteRecord(rec + "0/CCurve_Edit.Exec a.zr", 10);
    WriteRecord(rec + "other.zr", 99);
    fs::create_directories(rec + "CCurve_Edit.Exec dir.zr");
    WriteRecord(folders->fallback + "CCurve_Edit.Exec f.zr", 77);  // not needed: records were found

    std::vector<std::pair<size_t, int>> replies;  // file bytes and connection of every reply
    SetCurveEdit2StepObserver([&](int, int, const Tester& t) {
        std::lock_guard<std::mutex> l(g_mu);
        replies.emplace_back(static_cast<size_t>(t.cTestVar.cFile.GetLogicalBufferSize()), t.BeConnect());
    });
    ASSERT_EQ(RunLocal(), "<none>");

    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{kAsk});
    const std::vector<Replayed> r = Replays();
    ASSERT_EQ(r.size(), 4u);
    const double order[] = {10, 20, 30, 40};  // 0/...a, 0/...b, 1/...b, ...a
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].endX, order[i]) << i;
        EXPECT_EQ(r[i].fileBytes, 0u) << i;
        EXPECT_EQ((std::vector<int>{r[i].nParIndex, r[i].nParIndex_Sub, r[i].bExec, r[i].bSilence,
                                    r[i].nThread_Curve, r[i].nThread_Trig, r[i].nRemap, r[i].bInitAxis}),
                  (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1}))
            << i;
    }
    EXPECT_EQ(replies, (std::vector<std::pair<size_t, int>>(4, {0u, 0})));
    EXPECT_EQ(g_inits, 2);   // this PC's server, then the client of code 2
    EXPECT_EQ(g_closes, 1);  // the closing calls

    CRemoteCall_Misc::tEnvMsg env;
    env.Collect();
    const std::string host = N(env.strComputerName);
    const std::vector<std::string> expectedRows{
        "0 0 " + host + "->0 0    " + rec + "0/CCurve_Edit.Exec a.zr", "- 0",
        "0 1 " + host + "->0 1    " + rec + "0/CCurve_Edit.Exec b.zr", "- 0",
        "0 2 " + host + "->0 2    " + rec + "1/CCurve_Edit.Exec b.zr", "- 0",
        "0 3 " + host + "->0 3    " + rec + "CCurve_Edit.Exec a.zr",   "- 0"};
    {
        std::lock_guard<std::mutex> l(g_mu);
        EXPECT_EQ(g_rows, expectedRows);
    }

    // Only the last record's curve file stays, and it reads back.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(fs::path(folders->Json(0)).parent_path()), {}).size(), 1u);
    CCurve_Format format;
    ASSERT_EQ(LoadStructFromJsonFile(format, vireotest::W(folders->Json(0)).c_str()), 1);
    ASSERT_GT(format.curve_list.GetSize(), 0);
    const auto& last = format.curve_list[format.curve_list.GetSize() - 1].smooth_curve;
    ASSERT_GT(last.GetSize(), 0);
    EXPECT_EQ(last[last.GetSize() - 1].point[0], 40.0);
}

// No record in the record folder: the fallback folder's; none anywhere: no
// replay, and the closing calls still run. A record that does not read
// into an editor, and one that cannot be read at all, are the reports of
// their steps; the others are replayed.
TEST_F(CurveEdit2Tester, FallbackFolderEmptyRunsAndABrokenRecord) {
    if (forwarded) return;
    WriteRecord(folders->fallback + "x/CCurve_Edit.Exec 1.zr", 5);
    ASSERT_EQ(RunLocal(), "<none>");
    ASSERT_EQ(Replays().size(), 1u);
    EXPECT_EQ(Replays()[0].endX, 5.0);

    fs::remove_all(folders->fallback);
    g_replayed.clear();
    g_closes = 0;
    ASSERT_EQ(RunLocal(), "<none>");
    EXPECT_EQ(Replays().size(), 0u);
    EXPECT_EQ(g_closes, 1);

    WriteRecord(folders->records + "CCurve_Edit.Exec 1.zr", 1);
    std::ofstream(folders->records + "CCurve_Edit.Exec 2.zr") << kNotCsvRecord;
    WriteRecord(folders->records + "CCurve_Edit.Exec 3.zr", 3);
    // A listed record that cannot be read here: the report of its step.
    fs::create_symlink(folders->dir.path + "/gone", folders->records + "CCurve_Edit.Exec 4.zr");
    g_rows.clear();
    ASSERT_EQ(RunLocal(), "<none>");
    ASSERT_EQ(Replays().size(), 2u);
    EXPECT_EQ(Replays()[0].endX, 1.0);
    EXPECT_EQ(Replays()[1].endX, 3.0);
    std::lock_guard<std::mutex> l(g_mu);
    ASSERT_EQ(g_rows.size(), 8u);  // every file's step began and ended
    EXPECT_NE(g_rows[6].find("0 3 "), std::string::npos);
    EXPECT_NE(g_rows[6].find("CCurve_Edit.Exec 4.zr"), std::string::npos);
    EXPECT_EQ(g_rows[7], "- 0");
}

// More than 100 records switch the quiet batch mode on; 100 do not. A
// controller without a trajectory and trigger thread beside its scan
// thread is the report, after the closing calls; so is a failed
// preparation task.
TEST_F(CurveEdit2Tester, QuietAboveAHundredRecordsAndTooFewThreads) {
    if (forwarded) return;
    WriteRecord(folders->records + "CCurve_Edit.Exec 000.zr", 1);
    for (int i = 1; i < 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "CCurve_Edit.Exec %03d.zr", i);
        fs::copy_file(folders->records + "CCurve_Edit.Exec 000.zr", folders->records + name);
    }
    for (int files : {100, 101}) {
        if (files == 101) fs::copy_file(folders->records + "CCurve_Edit.Exec 000.zr", folders->records + "CCurve_Edit.Exec 100.zr");
        g_replayed.clear();
        ASSERT_EQ(RunLocal(), "<none>");
        const std::vector<Replayed> r = Replays();
        ASSERT_EQ(r.size(), size_t(files));
        for (const Replayed& x : r) ASSERT_EQ(x.bSilence, files > 100 ? 1 : 0) << files;
    }

    g_threads = 2;
    g_replayed.clear();
    g_closes = 0;
    EXPECT_NE(RunLocal().find("leave no trajectory and trigger thread"), std::string::npos);
    EXPECT_EQ(Replays().size(), 0u);
    EXPECT_EQ(g_closes, 1);

    // The report of a preparation task (here code 2's unread properties in
    // task 1) ends that task, not the process: the run reports it once the
    // queue has finished, after the closing calls, and replays nothing.
    g_threads = 8;
    g_propsRead = false;
    g_closes = 0;
    const std::string report = RunLocal();
    EXPECT_NE(report.find("the preparation failed"), std::string::npos) << report;
    EXPECT_NE(report.find("the controller properties could not be read"), std::string::npos) << report;
    EXPECT_EQ(Replays().size(), 0u);
    EXPECT_EQ(g_closes, 1);
}

// With the editor's own regression test: each record is planned in this
// process beside the fixture's PulseHost, its trace files are written, and
// the run ends without a report.
TEST_F(CurveEdit2Tester, TheEditorsRegressionTestReplaysEachRecord) {
    if (forwarded) return;
    SetCurveEdit2Replay(nullptr);
    WriteRecord(folders->records + "CCurve_Edit.Exec 1.zr", 15);
    WriteRecord(folders->records + "CCurve_Edit.Exec 2.zr", 25);
    const std::string temp = folders->dir.path + "/z/temp/";
    fs::create_directories(temp);
    ASSERT_EQ(RunLocal(), "<none>");
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{kAsk});
    // Slot 0's command file holds the last record's points: (0, 0), (25, 0).
    std::ifstream cmd(temp + "cmd0.csv");
    std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("25"), std::string::npos) << text;
    EXPECT_EQ(text.find("15"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_regular_file(temp + "trig0.csv"));
    EXPECT_TRUE(fs::is_regular_file(folders->Json(0)));
}

// The slots a run can use: (threads - 1) / 2 pairs beside the scan thread.
TEST(CurveEdit2TesterSlots, AtMostOneThreadPairPerSlotBesideTheScanThread) {
    struct Case {
        int slots, threads, usable;
    };
    for (const Case& c : {Case{1, 8, 1}, Case{8, 8, 3}, Case{3, 7, 3}, Case{4, 7, 3}, Case{5, 2, 0}, Case{2, 3, 1},
                          Case{2, 0, 0}})
        EXPECT_EQ(CurveEdit2Tester_UsableSlots(c.slots, c.threads), c.usable) << c.slots << " " << c.threads;
}

// Code 3 on its own: a record is replayed in a fresh editor, the file bytes
// do not go back, the curve file lands in the folder of the connection
// index; a record that does not read, a curve file that cannot be written
// (three attempts) and an unknown code are reports.
TEST(CurveEdit2TesterCode3, ReplaysOneRecordAndReportsWhatFails) {
    Folders folders;
    const std::string path = folders.records + "CCurve_Edit.Exec 1.zr";
    WriteRecord(path, 12);
    Tester t;
    t.m_nOp = 3;
    t.m_strTestFilePath = S(path);
    t.cTestVar.nParIndex_Sub = 5;
    t.cTestVar.nThread_Trig = 7;
    ASSERT_EQ(CMyFileEdit::ImportFile(S(path).GetBuffer(), t.cTestVar.cFile), 1);
    EXPECT_EQ(t.RemoteCall(), 1);
    EXPECT_EQ(t.cTestVar.cFile.GetLogicalBufferSize(), 0u);
    ASSERT_EQ(g_replayed.size(), 1u);
    EXPECT_EQ(g_replayed[0].endX, 12.0);
    EXPECT_EQ(g_replayed[0].nThread_Trig, 7);
    EXPECT_TRUE(fs::is_regular_file(folders.Json(5)));
    EXPECT_FALSE(fs::exists(folders.Json(0)));

    t.cTestVar.cFile.SetBuffer(kNotCsvRecord, sizeof kNotCsvRecord - 1);
    EXPECT_NE(ReportOf([&] { t.RemoteCall(); }).find("does not read into a curve editor: " + path),
              std::string::npos);
    EXPECT_EQ(g_replayed.size(), 1u);

    std::ofstream(folders.dir.path + "/plain") << "x";
    zrtest::ScopedEnv unwritable("ZR_DRIVE_Z", folders.dir.path + "/plain");
    ASSERT_EQ(CMyFileEdit::ImportFile(S(path).GetBuffer(), t.cTestVar.cFile), 1);
    EXPECT_NE(ReportOf([&] { t.RemoteCall(); }).find("the curve file cannot be written"), std::string::npos);
    EXPECT_EQ(g_replayed.size(), 1u);

    t.m_nOp = 4;
    EXPECT_NE(ReportOf([&] { t.RemoteCall(); }).find("unknown operation code 4"), std::string::npos);
}
