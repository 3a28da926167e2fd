// The PLT conversion tester: recording and comparing runs over small PLT and
// DXF drawings with local testers (no host answers on loopback), the result
// folders below a target whose own path holds a dot, and the preparation of
// PLT test files.
#include "axisplus/testers/pltconv_tester.h"


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/drawconv_binding.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/testers/testers_testhelper.h"
#include "basekit/threads/cpuinsdetect.h"
#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/boxcapture.h"

namespace fs = std::filesystem;
using namespace testerstest;
using Tester = CConvPLT2TestFile_ClusterTester;

namespace {

constexpr const char* kNoService = "没有可用的服务 , 继续将使用本进程的对象 .";
const char kDxfLine[] = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below root, relative, with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Read(e.path());
    return out;
}

struct Outcome {
    int nFile, nCurve, outcome, here;
    bool operator<(const Outcome& o) const { return std::tie(nFile, nCurve) < std::tie(o.nFile, o.nCurve); }
};

class PltConvTester : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.path + "/src/";
        target = dir.path + "/out.t/";  // a dot in the target's own path
        fs::create_directories(source);
        fs::create_directories(dir.path + "/z");
        ::setenv("ZR_DRIVE_Z", (dir.path + "/z").c_str(), 1);
        PltConvTesterSettings().strSourceFolder = S(source);
        PltConvTesterSettings().strTargetFolder = S(target);
        PltConvTesterSettings().gnFilePos.SetArraySize(0);
        // The translator keeps buffers of the pooled threads that called
        // it, whose clean-up at thread end runs its code while the process
        // ends; the binding keeps the library loaded for that (without it
        // this program crashed at exit after the first run of the tester).
        // The translator's work folder admits one process at a time: each
        // test process has its own.
        static const bool bound = [] {
            static vireotest::TempDir work;
            ::setenv("ZR_DRAWCONV_WORKDIR", (work.path + "/").c_str(), 1);
            ZR_DrawConvDll::ResetBindings(vireotest::W(DRAWCONV_LIBRARY).c_str());
            return true;
        }();
        (void)bound;
        vireotest::UseClientSettings(dir.path, 1, {"127.0.0.1"});
        SetVireoHostFile(vireotest::W(VIREO_HOST_PATH).c_str());
        SetPltConvObserver([this](int f, int c, int o, int here) {
            std::lock_guard<std::mutex> lk(mu);
            outcomes.push_back({f, c, o, here});
        });
    }
    void TearDown() override {
        SetPltConvObserver(nullptr);
        PltConvTesterSettings() = CPltConvTester_Settings();
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
        ::unsetenv("ZR_DRIVE_Z");
    }
    void Write(const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(source + rel).parent_path());
        std::ofstream(source + rel, std::ios::binary) << text;
    }
    // The outcomes of one run, sorted by file and curve.
    std::vector<Outcome> Run() {
        outcomes.clear();
        EXPECT_EQ(ReportOf([] { Tester::Test(); }), "<none>");
        std::lock_guard<std::mutex> lk(mu);
        std::vector<Outcome> out = outcomes;
        std::sort(out.begin(), out.end());
        return out;
    }

    zrtest::BoxCapture boxes;
    vireotest::TempDir dir;
    std::string source, target;
    std::mutex mu;
    std::vector<Outcome> outcomes;
};

std::vector<int> Outcomes(const std::vector<Outcome>& v) {
    std::vector<int> out;
    for (const Outcome& o : v) out.push_back(o.outcome);
    return out;
}

}  // namespace

// Drawings a.plt (two separate strokes), c.dxf, e.plt (no stroke), a folder
// named like a drawing and x.y/a.b.plt; sorted: a.plt, c.dxf, d.plt/,
// e.plt, x.y/a.b.plt (the DXF list is appended, then everything sorted).
// The first run records one file per curve in the "~" folders under the
// target and nothing elsewhere; the second compares and writes nothing; a
// changed byte is that curve's report, an empty reference is written again.
TEST_F(PltConvTester, RecordsThenComparesTheCurvesOfEveryDrawing) {
    Write("a.plt", "IN;SP1;PU0,0;PD4000,0,4000,4000;PU8000,8000;PD12000,8000;PU;");
    Write("c.dxf", kDxfLine);
    fs::create_directories(source + "d.plt");
    Write("e.plt", "IN;SP1;PU0,0;");
    Write("x.y/a.b.plt", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;");

    const std::vector<Outcome> first = Run();
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{vireotest::W(kNoService)});
    const std::map<std::string, std::string> recorded = Tree(target);
    std::set<std::string> names;
    for (const auto& [name, bytes] : recorded) {
        names.insert(name);
        EXPECT_FALSE(bytes.empty()) << name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"a~plt/CCurve_Edit.Exec 0.zr", "a~plt/CCurve_Edit.Exec 1.zr",
                                            "c~dxf/CCurve_Edit.Exec 0.zr", "x~y/a~b~plt/CCurve_Edit.Exec 0.zr"}));
    EXPECT_EQ(Tree(dir.path + "/out~t").size(), 0u);  // nothing beside the target
    // Files 0 (two curves), 1 and 4 recorded; file 3 joins to no curve; the
    // folder entry (2) is skipped without an outcome.
    EXPECT_EQ(Outcomes(first), (std::vector<int>{kPltWritten, kPltWritten, kPltWritten, kPltNoCurve, kPltWritten}));
    EXPECT_EQ(first[3].nFile, 3);
    EXPECT_EQ(first[4].nFile, 4);
    for (const Outcome& o : first) EXPECT_EQ(o.here, 1);
    EXPECT_FALSE(fs::exists(target + "e~plt"));
    EXPECT_FALSE(fs::exists(target + "d~plt"));

    // Each curve's file holds its own points' reply.
    EXPECT_NE(recorded.at("a~plt/CCurve_Edit.Exec 0.zr"), recorded.at("a~plt/CCurve_Edit.Exec 1.zr"));

    const auto stamp = fs::last_write_time(target + "c~dxf/CCurve_Edit.Exec 0.zr");
    EXPECT_EQ(Outcomes(Run()), (std::vector<int>{kPltSame, kPltSame, kPltSame, kPltNoCurve, kPltSame}));
    EXPECT_EQ(Tree(target), recorded);
    EXPECT_EQ(fs::last_write_time(target + "c~dxf/CCurve_Edit.Exec 0.zr"), stamp);

    std::string changed = recorded.at("a~plt/CCurve_Edit.Exec 1.zr");
    changed[changed.size() / 2] ^= 1;
    std::ofstream(target + "a~plt/CCurve_Edit.Exec 1.zr", std::ios::binary) << changed;
    std::ofstream(target + "c~dxf/CCurve_Edit.Exec 0.zr", std::ios::binary | std::ios::trunc);
    EXPECT_EQ(Outcomes(Run()), (std::vector<int>{kPltSame, kPltReport, kPltWritten, kPltNoCurve, kPltSame}));
    EXPECT_EQ(Read(target + "a~plt/CCurve_Edit.Exec 1.zr"), changed);  // a difference writes nothing
    EXPECT_EQ(Read(target + "c~dxf/CCurve_Edit.Exec 0.zr"), recorded.at("c~dxf/CCurve_Edit.Exec 0.zr"));
}

// The configured positions only, one local tester per logical processor,
// every reply computed here; a position outside the list is the report
// before anything is converted. The dot rule of the result folders.
TEST_F(PltConvTester, PositionsLocalTestersAndTheResultFolderRule) {
    Write("a.plt", "IN;SP1;PU0,0;PD4000,0;PU;");
    Write("b.plt", "IN;SP1;PU0,0;PD0,4000;PU;");
    PltConvTesterSettings().gnFilePos.Add(1);
    const std::vector<Outcome> run = Run();
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{vireotest::W(kNoService)});
    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    EXPECT_EQ(PltConvTester_LastRunSlots(), logical);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].nFile, 1);
    EXPECT_EQ(run[0].here, 1);
    EXPECT_EQ(Tree(target).size(), 1u);
    EXPECT_TRUE(fs::exists(target + "b~plt/CCurve_Edit.Exec 0.zr"));

    PltConvTesterSettings().gnFilePos.Add(2);
    EXPECT_NE(ReportOf([] { Tester::Test(); }).find("outside the drawing list"), std::string::npos);

    EXPECT_EQ(N(PltConvTester_ResultFolder(u"/s.1/", u"/t.2/", u"/s.1/x.y/a.b.plt")), "/t.2/x~y/a~b~plt/");
    EXPECT_EQ(N(PltConvTester_ResultFolder(u"/s/", u"/t/", u"/s/sub/a.plt")), "/t/sub/a~plt/");
    EXPECT_NE(ReportOf([] { PltConvTester_ResultFolder(u"/s/", u"/t/", u"/elsewhere/a.plt"); }), "<none>");
}

// Code of the worker: the points of the request become the editor's table
// text; the same points give the same bytes, other points other bytes.
TEST_F(PltConvTester, TheReplyIsTheTableTextOfThePoints) {
    auto reply = [](std::vector<double> xy) {
        Tester t;
        t.cXmitData.SetBuffer(xy.data(), xy.size() * sizeof(double));
        EXPECT_EQ(t.RemoteCall(), 1);
        return std::string(reinterpret_cast<const char*>(t.cXmitData.GetBuffer()), t.cXmitData.GetLogicalBufferSize());
    };
    const std::string a = reply({0, 0, 100, 0, 100, 100});
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(reply({0, 0, 100, 0, 100, 100}), a);
    EXPECT_NE(reply({0, 0, 100, 0, 100, 101}), a);
}

// Test2 copies every user.dat below the source root to user.plt at the same
// place below the destination and reads each copy; run again over the same
// destination it stops at the first copy with the report.
TEST_F(PltConvTester, PreparationCopiesUserFilesOnceAndNeverOverwrites) {
    const std::string root = dir.path + "/build.out/", dest = dir.path + "/plt/";
    for (const char* rel : {"p1/user.dat", "p2/q/user.dat"}) {
        fs::create_directories(fs::path(root + rel).parent_path());
        std::ofstream(root + rel, std::ios::binary) << "IN;SP1;PU0,0;PD400,0;PU;";
    }
    std::ofstream(root + "p1/other.dat") << "x";
    PltConvTesterSettings().strTest2Source = S(root);
    PltConvTesterSettings().strTest2Dest = S(dest);
    ASSERT_EQ(ReportOf([] { Tester::Test2(); }), "<none>");
    const auto copied = Tree(dest);
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied.at("p1/user.plt"), "IN;SP1;PU0,0;PD400,0;PU;");
    EXPECT_EQ(copied.count("p2/q/user.plt"), 1u);

    std::ofstream(dest + "p1/user.plt", std::ios::binary | std::ios::trunc) << "kept";
    EXPECT_NE(ReportOf([] { Tester::Test2(); }).find("never replaced"), std::string::npos);
    EXPECT_EQ(Read(dest + "p1/user.plt"), "kept");
}
