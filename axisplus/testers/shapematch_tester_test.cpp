// The shape-matching tester: point files, the pair layout of the result
// tables, the periodic and final saves, the stop by closing the rows dialog
// and the worker's match rounds, run with local testers (no host answers on
// loopback) and a double of the controller calls.
#include "axisplus/testers/shapematch_tester.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/testers/shapematch_tester_testhelper.h"
#include "axisplus/testers/testers_testhelper.h"
#include "basekit/system/myfileedit.h"
#include "planning/calibration/spacetransform.h"
#include "platform/win/textconv.h"
#include "standins/vireo/vireo_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace fs = std::filesystem;
using namespace testerstest;

namespace {

using Tester = Curve2D_MatchShape_ClusterTester;

// Controller calls that only count: the run's controller steps succeed.
std::mutex g_mu;
int g_inits = 0, g_connects = 0;
CClusterTester_ControllerCalls CountingCalls() {
    CClusterTester_ControllerCalls c;
    c.InitDevice = [](int) { std::lock_guard<std::mutex> l(g_mu); ++g_inits; };
    c.IsConnected = [] { return 0; };
    c.Connect = [](const WCHAR*, WCHAR**) { std::lock_guard<std::mutex> l(g_mu); ++g_connects; return 1; };
    c.ErrorMsgAutoAssert = [](int) {};
    c.CloseServer = [] {};
    c.ReadProp = [](ZR_Controller_Extend_Cmd::tController_Prop&) { return 1; };
    c.ReBuild = [] {};
    return c;
}

// Point files in a folder of their own, the tables in the drive-Z folder;
// the host search of the run finds no service on loopback, so the testers
// work in this process. The matches plan on the outline services, which
// need the process's first controller connection: a fresh PulseHost copy
// of the fixture on a free loopback port. Like every test here that starts
// PulseHost, each test runs again in a child in a PID namespace of its own
// and passes when the child's does (where none can be made, it runs here).
class ShapeMatchTester : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        if (ForwardToPidNamespace()) {
            forwarded = true;
            return;
        }
        ASSERT_NO_FATAL_FAILURE(zrplus::PulseHostMachine::SetUp());
        previousCwd = fs::current_path();
        fs::current_path(dir.path);
        // The placement search resumes from the state its last run left in
        // the program folder, whatever problem that run solved: the test's
        // own folder takes its place, so the match rounds here start from
        // none and no other test's matches change them.
        DEZUvavevUzavurodu::SetPlanningFolderForTest(Utf8ToUtf16(dir.path).c_str());
        points = dir.path + "/points/";
        zdir = dir.path + "/z/";
        fs::create_directories(points);
        fs::create_directories(zdir);
        ::setenv("ZR_DRIVE_Z", zdir.c_str(), 1);
        ShapeMatchTesterSettings().strPointFolder = S(points);
        previous = SetClusterTesterCalls(CountingCalls());
        g_inits = g_connects = 0;
        vireotest::UseClientSettings(dir.path, 1, {"127.0.0.1"});
        SetVireoHostFile(vireotest::W(VIREO_HOST_PATH).c_str());
        CRemoteCall_Connector::m_pSlaveInstance.reset();
    }
    void TearDown() override {
        if (forwarded) return;
        DEZUvavevUzavurodu::SetPlanningFolderForTest(nullptr);
        SetShapeMatchPairObserver(nullptr);
        SetClusterTesterCalls(previous);
        ShapeMatchTesterSettings() = CShapeMatchTester_Settings();
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
        ::unsetenv("ZR_DRIVE_Z");
        CRemoteCall_Connector::m_pSlaveInstance.reset();
        fs::current_path(previousCwd);
        zrplus::PulseHostMachine::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(points + name).parent_path());
        std::ofstream(points + name, std::ios::binary) << text;
    }
    std::string Table(int i) const { return ShapeMatchTables(zdir)[size_t(i)]; }

    bool forwarded = false;  // the test ran in its child
    fs::path previousCwd;
    zrtest::BoxCapture boxes;
    vireotest::TempDir dir;
    std::string points, zdir;
    CClusterTester_ControllerCalls previous{};
};

}  // namespace

// Three sets of 120 rows (one in a sub-folder) and one of 99: the short set
// is skipped, 3 sets give 9 pairs, row k holds pair k / 3 -> k % 3 with 100
// values per table; a set against itself matches with no error, the others
// do not; rows of an earlier, larger run beyond the ninth keep their cells.
TEST_F(ShapeMatchTester, EveryOrderedPairFillsItsRowOfTheThreeTables) {
    if (forwarded) return;
    Write("a.csv", OutlineCsv(120, 0.0));
    Write("b.csv", OutlineCsv(99, 1.0));  // skipped
    Write("c.csv", OutlineCsv(120, 2.0));
    Write("sub/d.csv", OutlineCsv(120, 4.0, 0.05));
    for (int t = 0; t < 3; ++t) {
        std::ofstream old(Table(t), std::ios::binary);
        for (int r = 0; r < 12; ++r) old << "old" << r << ",7" << (r < 11 ? "\r\n" : "");
    }
    Tester::Test();
    // The searches kept their resume state in the test's folder.
    EXPECT_TRUE(fs::is_regular_file(dir.path + "/" + kSpaceTransformAutoSaveFile));

    // The sorted order a.csv, c.csv, sub/d.csv: sets 0, 1, 2.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"没有可用的服务 , 继续将使用本进程的对象 ."});
    EXPECT_EQ(g_inits, 2);  // this PC's server, then the local tester's client
    for (int t = 0; t < 3; ++t) {
        const auto rows = ReadCsv(Table(t));
        ASSERT_EQ(rows.size(), 12u) << t;
        for (int k = 0; k < 9; ++k) {
            ASSERT_EQ(rows[size_t(k)].size(), 101u) << t << " row " << k;
            EXPECT_EQ(rows[size_t(k)][0], std::to_string(k / 3) + "->" + std::to_string(k % 3));
            for (int j = 1; j <= 100; ++j) {
                char* end = nullptr;
                const std::string& cell = rows[size_t(k)][size_t(j)];
                const double v = std::strtod(cell.c_str(), &end);
                ASSERT_TRUE(!cell.empty() && *end == 0 && std::isfinite(v)) << t << " " << k << " " << j << ": " << cell;
            }
        }
        for (int r = 9; r < 12; ++r) EXPECT_EQ(rows[size_t(r)], (std::vector<std::string>{"old" + std::to_string(r), "7"}));
    }
    // fError: nothing to move for a set against itself, a bent copy leaves an error.
    const auto maxErr = ReadCsv(Table(0));
    for (int k = 0; k < 9; ++k) {
        const double first = std::stod(maxErr[size_t(k)][1]);
        if (k / 3 == k % 3)
            EXPECT_LT(first, 1e-3) << k;
        else
            EXPECT_GT(first, 1e-3) << k;
    }
}

// 64 pairs (two rounds each) on the one local tester (no library to
// reload, so no report at the 50th); after every tenth pair the tables on
// disk hold that many rows;
// closing the rows dialog stops the hand-out after the pair in progress,
// and the final save still writes every finished pair.
TEST_F(ShapeMatchTester, PeriodicSavesAndTheStopByClosingTheDialog) {
    if (forwarded) return;
    ShapeMatchTesterSettings().nCalRound = 2;
    for (int i = 0; i < 8; ++i) Write("p" + std::to_string(i) + ".csv", OutlineCsv(100, 0.5 * i));
    std::vector<std::pair<int, size_t>> onDisk;
    SetShapeMatchPairObserver([&](int k, CParameterActiveInOutDlg&) {
        if (k % 10 == 0) onDisk.emplace_back(k, ReadCsv(Table(2)).size());
    });
    Tester::Test();
    ASSERT_EQ(onDisk.size(), 7u);
    for (const auto& [k, rows] : onDisk) EXPECT_EQ(rows, size_t(k + 1)) << k;
    for (int t = 0; t < 3; ++t) {
        const auto rows = ReadCsv(Table(t));
        ASSERT_EQ(rows.size(), 64u);
        EXPECT_EQ(rows[63], (std::vector<std::string>{"7->7", rows[63][1], rows[63][2]}));
    }

    for (int t = 0; t < 3; ++t) fs::remove(Table(t));
    int last = -1;
    SetShapeMatchPairObserver([&](int k, CParameterActiveInOutDlg& rows) {
        last = k;
        if (k == 12) rows.Sync_CloseWindow(0);
    });
    Tester::Test();
    EXPECT_EQ(last, 12);  // one worker: nothing else was in progress
    const auto rows = ReadCsv(Table(1));
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[12][0], "1->4");
}

// No point file: no pair runs and the tables are written back as read. A
// tables folder that cannot be written ends the final save with the report
// naming the path after three passes instead of asking for ever.
TEST_F(ShapeMatchTester, NoPointsKeepTheTablesAndAnUnwritableFolderIsTheReport) {
    if (forwarded) return;
    std::ofstream(Table(0), std::ios::binary) << "0->0,1.5";
    Tester::Test();
    EXPECT_EQ(ReadCsv(Table(0)), (std::vector<std::vector<std::string>>{{"0->0", "1.5"}}));
    EXPECT_EQ(ReadCsv(Table(1)).size(), 0u);
    boxes.Texts();

    std::ofstream(dir.path + "/plainfile") << "x";
    ::setenv("ZR_DRIVE_Z", (dir.path + "/plainfile/z").c_str(), 1);
    Write("a.csv", OutlineCsv(100, 1.0));
    ShapeMatchTesterSettings().nCalRound = 1;
    const std::string report = ReportOf([] { Tester::Test(); });
    EXPECT_NE(report.find("plainfile/z/Curve2D_MatchShape_MaxErr.csv"), std::string::npos) << report;
    std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 4u);  // the no-service box, then one per failed pass
    for (size_t i = 1; i < 4; ++i) EXPECT_NE(texts[i].find(u"Curve2D_MatchShape_MaxErr.csv"), std::u16string::npos);
}

// The worker's code: File2Matx reads columns 0 and 1; code 1 fills one
// result per round, empties the point matrices and keeps the line times;
// an unknown code is the report.
TEST_F(ShapeMatchTester, TheWorkersMatchRoundsAndThePointReader) {
    if (forwarded) return;
    const std::string text = OutlineCsv(100, 1.0);
    CMyArray<char> bytes;
    bytes.Append(text.data(), static_cast<int>(text.size()));
    CMyMatx m;
    Tester::File2Matx(bytes, m);
    ASSERT_EQ(m.GetRowCount(), 100);
    ASSERT_EQ(m.GetColCount(), 2);
    EXPECT_DOUBLE_EQ(m(99, 0), 30.0);
    EXPECT_LT(Tester::Cal_LineTime(m), 60.0);  // a bent line a little longer than 30
    EXPECT_GT(Tester::Cal_LineTime(m), 30.0);

    CMyArray<char> broken;
    broken.Append("1,\"2\"x\r\n", 8);
    EXPECT_NE(ReportOf([&] { Tester::File2Matx(broken, m); }), "<none>");

    Tester t;
    Tester::File2Matx(bytes, t.m_cSrcCurve);
    t.m_cTargetCurve = t.m_cSrcCurve;
    for (int j = 0; j <= 10; ++j) t.gfLineTime.Add(j * 3.0);
    t.m_fCalTime_s = 1000.0;
    t.m_CalCountPerRound = 10;
    t.m_nCalRound = 3;
    t.m_nOp = 1;
    EXPECT_EQ(t.RemoteCall(), 1);
    ASSERT_EQ(t.m_cResult.GetSize(), 3);
    for (int j = 0; j < 3; ++j) EXPECT_LT(t.m_cResult[j].fError, 1e-3);
    EXPECT_EQ(t.m_cSrcCurve.GetRowCount(), 0);
    EXPECT_EQ(t.m_cTargetCurve.GetRowCount(), 0);
    EXPECT_EQ(t.gfLineTime.GetSize(), 11);
    t.m_nOp = 2;
    EXPECT_NE(ReportOf([&] { t.RemoteCall(); }).find("unknown operation code 2"), std::string::npos);
}
