// Replays of trajectory records: loading with and without the signature,
// the gate, the limit migration of old records, the trace files, the pulse
// minimum and the planning of the replayed curve.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "axisplus/curve/curve_plan_testhelper.h"
#include "axisplus/curve/curve_record_damage_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/system/myfilecopy.h"
#include "platform/win/textconv.h"
#include "testsupport/testseed.h"

using namespace curve_test;
namespace fs = std::filesystem;

namespace {

class Replay : public CurvePlanFixture {
protected:
    void SetUp() override {
        CurvePlanFixture::SetUp();
        char tmpl[] = "/tmp/replay_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory(dir + "/temp");
        const char* old = std::getenv("ZR_DRIVE_Z");
        if (old) oldDriveZ = old;
        setenv("ZR_DRIVE_Z", dir.c_str(), 1);
        oldTestMode = CurveEdit_TestMode.load();
    }
    void TearDown() override {
        if (oldDriveZ.empty()) unsetenv("ZR_DRIVE_Z");
        else setenv("ZR_DRIVE_Z", oldDriveZ.c_str(), 1);
        CurveEdit_TestMode.store(oldTestMode);
        CurveEdit_Option.m_bRecordTrack.store(0);
        fs::remove_all(dir);
        CurvePlanFixture::TearDown();
    }
    // A start point, two lines and a wait, with a mark, an output, a pulse
    // of 1 ms and an axis move among the triggers.
    static void Fixture(CCurve_Edit& e) {
        SetAxes(e, {0, 1});
        Line(e, {0, 1}, {0, 0}, 5, 5);
        Line(e, {0, 1}, {10, 0}, 5, 5);
        Line(e, {0, 1}, {10, 10}, 5, 0);
        ASSERT_EQ(e.Set_Trig_Output(1, 0, 0, 4, 1), 1);
        ASSERT_EQ(e.Set_Trig_Output_Pulse(2, -1, 0, 5, 1, 0.001), 1);
        ASSERT_EQ(e.Set_Trig_Output_Pulse(2, -2, 0, 6, 1, 0.02), 1);
    }
    std::string Record(CCurve_Edit& e, const std::string& name = "rec.zr") {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(e.SaveTableFile(Utf8ToUtf16(path).c_str()), 1);
        return path;
    }
    // The fixture curve written as a record; its path.
    std::string FixtureRecord() {
        CCurve_Edit src;
        Fixture(src);
        return Record(src);
    }
    // The switches of a batch run without boxes.
    static CCurve_Edit::tTestVar Silent() {
        CCurve_Edit::tTestVar var;
        var.bBatchTest_Silence = 1;
        return var;
    }
    static std::string Text(CCurve_Edit& e) {
        CMyArray<char> t;
        e.SaveTableBin(t);
        return std::string(t.GetData(), t.GetSize());
    }
    static std::string FileText(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // A curve with the five-axis conversion record of chain B and no commands.
    static CCurve_Edit ConvCurve() {
        CCurve_Edit e;
        e.m_gcInv_Conv.Add(ConvB(false));
        return e;
    }
    static void Replay2(const std::string& path, CCurve_Edit& e, CCurve_Edit::tTestVar& var, int bWarnSign = 1) {
        const std::u16string p = Utf8ToUtf16(path);
        CCurve_Edit::Test2(path.empty() ? nullptr : p.c_str(), e, bWarnSign, var);
    }

    std::string dir, oldDriveZ;
    int oldTestMode = 0;
};

std::u16string Msg(const CCurve_Edit::tTestVar& v) { return std::u16string(v.strTestMsg.GetBuffer(), v.strTestMsg.GetLength()); }

}  // namespace

TEST_F(Replay, ARecordIsReplannedAndALoadFailureLeavesTheEditor) {
    CCurve_Edit src;
    Fixture(src);
    const std::string path = Record(src);
    {
        CCurve_Edit e;
        CCurve_Edit::tTestVar var;
        var.bBatchTest_Silence = 1;
        Replay2(path, e, var);
        EXPECT_EQ(Msg(var), u"");
        EXPECT_EQ(e.m_gcCmd.GetSize(), 3);
        EXPECT_EQ(e.m_nState, 3);     // planned
        EXPECT_EQ(e.m_nExecuted, 0);  // and nothing run
        EXPECT_EQ(CurveEdit_TestMode.load(), 1);
        EXPECT_EQ(CurveEdit_Option.m_bRecordTrack.load(), 0);
    }
    fs::create_directory(dir + "/folder.zr");
    for (const char* bad : {"missing.zr", "folder.zr"}) {
        CCurve_Edit e;
        Fixture(e);
        const std::string before = Text(e);
        CCurve_Edit::tTestVar var;
        Replay2(dir + "/" + bad, e, var);
        EXPECT_EQ(Msg(var), Utf8ToUtf16(dir + "/" + bad) + u"\n\n加载文件失败 .") << bad;
        EXPECT_EQ(Text(e), before) << bad;
        EXPECT_EQ(e.m_nState, 1) << bad;
    }
}

TEST_F(Replay, AnEditedRecordIsReplayedWithTheWarningOnlyWhenAsked) {
    CCurve_Edit src;
    Fixture(src);
    const std::string path = Record(src);
    // The row before the compile time is the pause thread's -1: now -3.
    std::string text = FileText(path);
    const size_t at = text.find("\r\nCompileTime");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(text.substr(at - 2, 2), "-1");
    text[at - 1] = '3';
    std::ofstream(path, std::ios::binary) << text;
    for (int warn : {1, 0}) {
        CCurve_Edit e;
        CCurve_Edit::tTestVar var;
        var.bBatchTest_Silence = 1;
        Replay2(path, e, var, warn);
        EXPECT_EQ(Msg(var), warn ? Utf8ToUtf16(path) + u"\n\n注意 , 文件签名不正确 , 可能被外部修改 ." : u"") << warn;
        EXPECT_EQ(e.m_nPause_Thread, -3) << warn;
        EXPECT_EQ(e.m_nState, 3) << warn;
    }
}

TEST_F(Replay, ARecordInMemoryLoadsWithoutTheCheckAndIsTakenOut) {
    CCurve_Edit src;
    Fixture(src);
    CMyArray<char> bytes;
    src.SaveTableBin(bytes);
    bytes[bytes.GetSize() / 2] ^= 1;  // the signature no longer matches
    CCurve_Edit e;
    CCurve_Edit::tTestVar var;
    var.bBatchTest_Silence = 1;
    var.cFile.SetBuffer(bytes.GetData(), bytes.GetSize());
    Replay2("", e, var);
    EXPECT_EQ(var.cFile.GetLogicalBufferSize(), 0);
    EXPECT_EQ(e.m_gcCmd.GetSize(), 3);
    EXPECT_EQ(Msg(var), u"");

    // A conversion record whose order does not fit its five axes: the
    // table is refused.
    CCurve_Edit conv = ConvCurve();
    CMyArray<char> saved;
    conv.SaveTableBin(saved);
    std::string t(saved.GetData(), saved.GetSize());
    const std::string row = Utf16ToCodePage(CP_GBK, u"物理轴排序[],5");
    const size_t at = t.find(row);
    ASSERT_NE(at, std::string::npos);
    t[at + row.size() - 1] = '2';
    CCurve_Edit f;
    CCurve_Edit::tTestVar bad;
    bad.cFile.SetBuffer(t.data(), t.size());
    EXPECT_THROW(Replay2("", f, bad), CMy_Assert_Exception);
    EXPECT_EQ(f.m_gcInv_Conv.GetSize(), 0);
}

// One test for the program folder: without a record only the box shows;
// with two, the one whose path sorts last is replayed.
TEST_F(Replay, WithoutAPathTheProgramFoldersLastRecordIsReplayed) {
    const std::string folder = Utf16ToUtf8(CMyFileCopy::GetCurExecuteFolder().GetBuffer());
    CMyArray<CMyStringW> found;
    CMyFileCopy::ListAllPathSeconds(CMyFileCopy::GetCurExecuteFolder(), found, CMyStringW(u"*CCurve_Edit.Exec*"), 0, 0,
                                    0, 0);
    if (found.GetSize() > 0) GTEST_SKIP() << "the program's folder holds a record";
    {
        CCurve_Edit e;
        Fixture(e);
        const std::string before = Text(e);
        CCurve_Edit::tTestVar var;
        Replay2("", e, var);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({u"没有找到运行目录下的测试文件 ."}));
        EXPECT_EQ(Text(e), before);
        EXPECT_EQ(e.m_nState, 1);
    }
    const std::string first = folder + "CCurve_Edit.Exec 2026-1.zr";
    const std::string last = folder + "CCurve_Edit.Exec 2026-2.zr";
    struct Remove {
        std::vector<std::string> paths;
        ~Remove() {
            for (const auto& p : paths) fs::remove(p);
        }
    } cleanup{{first, last}};
    CCurve_Edit one, three;
    SetAxes(one, {0, 1});
    Line(one, {0, 1}, {0, 0}, 5, 0);
    Fixture(three);
    ASSERT_EQ(three.SaveTableFile(Utf8ToUtf16(first).c_str()), 1);
    ASSERT_EQ(one.SaveTableFile(Utf8ToUtf16(last).c_str()), 1);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    Replay2("", e, var);
    EXPECT_EQ(e.m_gcCmd.GetSize(), 1);
    EXPECT_EQ(Msg(var), u"");
}

TEST_F(Replay, FiveUserAxesWithoutTheInverseSwitchStopAfterTheSwitches) {
    CCurve_Edit src;
    SetAxes(src, {0, 1, 2, 3, 4});
    Line(src, {0, 1}, {0, 0}, 5, 5);
    Line(src, {0, 1}, {10, 0}, 5, 0);
    const std::string path = Record(src);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var;
    var.bExecInv = 0;
    var.nParIndex = 7;
    CurveEdit_TestMode.store(1);
    Replay2(path, e, var);
    EXPECT_EQ(CurveEdit_TestMode.load(), 0);
    EXPECT_EQ(CurveEdit_Option.m_bRecordTrack.load(), 1);
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.m_nCurve_OutlineSlot, 0);
    EXPECT_FALSE(fs::exists(dir + "/temp/cmd7.csv"));
}

TEST_F(Replay, OldLimitsAreMigratedAndSavedOverTheRecordOnOk) {
    struct Case {
        const char* what;
        std::vector<int> order;
        std::vector<double> ratio, offset, lo, hi;
        std::vector<double> ratioAfter, loAfter, hiAfter;
    };
    const std::vector<Case> cases = {
        {"ranges below 10 on axes 0 and 1, identity order",
         {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0},
         {-2, -1, -50, -50, -50}, {2, 1, 50, 50, 50},
         {1, 1, 1, 1, 1}, {-720, -360, -50, -50, -50}, {720, 360, 50, 50, 50}},
        {"scaled, then reordered by the order index",
         {1, 0, 2, 3, 4}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0},
         {-100, -1, -50, -60, -70}, {100, 1, 50, 60, 70},
         {1, 1, 1, 1, 1}, {-360, -36000, -50, -60, -70}, {360, 36000, 50, 60, 70}},
        {"offsets of axes 2 and 3 beyond 10 at their negative limits shift axes 2 to 4",
         {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, {0, 0, 20, -30, 5},
         {-400, -400, -20, 30, -5}, {400, 400, 10, 60, 5},
         {1, 1, 1, 1, 1}, {-400, -400, 0, 0, 0}, {400, 400, 30, 30, 10}},
        {"the order [4, 3, 0, 1, 2] with ratios [360, 360, 1, 1, 1]",
         {4, 3, 0, 1, 2}, {360, 360, 1, 1, 1}, {0, 0, 0, 0, 0},
         {-400, -400, -50, -50, -50}, {400, 400, 50, 50, 50},
         {1, 1, 1, 360, 360}, {-400, -400, -50, -50, -50}, {400, 400, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        CCurve_Edit src = ConvCurve();
        CCurve_Edit::C_Conv& conv = src.m_gcInv_Conv[0];
        conv.giPhy_Order = Ints(c.order);
        conv.giPhy_OrderInv.SetArraySize(0);
        conv.InitOrder();
        conv.gfPhy_Ratio = Doubles(c.ratio);
        conv.gfPhy_Offset = Doubles(c.offset);
        conv.gfPhy_LimitMin = Doubles(c.lo);
        conv.gfPhy_LimitMax = Doubles(c.hi);
        const std::string path = Record(src);
        CCurve_Edit e;
        CCurve_Edit::tTestVar var;
        var.bBatchTest_Silence = 1;
        PushMessageBoxAnswer(IDOK);
        Replay2(path, e, var);
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({Utf8ToUtf16(path) + u"\n更新反解轴限位值 , 覆写 ?"}))
            << c.what;
        CCurve_Edit back;
        ASSERT_EQ(back.LoadTableFile(Utf8ToUtf16(path).c_str(), 1), 1) << c.what;
        const CCurve_Edit::C_Conv& saved = back.m_gcInv_Conv[0];
        EXPECT_EQ(Std(saved.gfPhy_LimitMin), c.loAfter) << c.what;
        EXPECT_EQ(Std(saved.gfPhy_LimitMax), c.hiAfter) << c.what;
        EXPECT_EQ(Std(saved.gfPhy_Ratio), c.ratioAfter) << c.what;
        EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMin), c.loAfter) << c.what;
    }
}

TEST_F(Replay, CancelKeepsTheRecordAndCurrentLimitsAreNotOffered) {
    CCurve_Edit src = ConvCurve();
    src.m_gcInv_Conv[0].gfPhy_LimitMin = Doubles({-2, -400, -50, -50, -50});
    src.m_gcInv_Conv[0].gfPhy_LimitMax = Doubles({2, 400, 50, 50, 50});
    const std::string path = Record(src);
    const std::string before = FileText(path);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var;
    var.bBatchTest_Silence = 1;
    PushMessageBoxAnswer(IDCANCEL);
    Replay2(path, e, var);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(FileText(path), before);
    EXPECT_EQ(Std(e.m_gcInv_Conv[0].gfPhy_LimitMax), std::vector<double>({720, 400, 50, 50, 50}));

    // Limits already in the current form: no prompt.
    CCurve_Edit g;
    CCurve_Edit::tTestVar again;
    again.bBatchTest_Silence = 1;
    CCurve_Edit cur = ConvCurve();
    cur.m_gcInv_Conv[0].gfPhy_LimitMin = Doubles({-400, -400, -50, -50, -50});
    cur.m_gcInv_Conv[0].gfPhy_LimitMax = Doubles({400, 400, 50, 50, 50});
    Replay2(Record(cur, "current.zr"), g, again);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(Replay, TraceFilesHoldPointsCommandMatricesAndTriggers) {
    const std::string path = FixtureRecord();
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    Replay2(path, e, var);
    const std::string t = dir + "/temp/";
    EXPECT_EQ(FileText(t + "cmd0.csv"), "0,0\r\n\r\n0,0\r\n10,0\r\n\r\n10,0\r\n10,10\r\n");
    // Triggers without the mark triggers (attribute 0); the pulse of 1 ms
    // is written as recorded.
    EXPECT_EQ(FileText(t + "trig0.csv"), "1,0,0,1,4,1,0\r\n2,-1,0,2,5,1,0.001\r\n2,-2,0,2,6,1,0.02");
    // One matrix per command: 2 dimensions, [axes, points], the points.
    auto matrix = [&](const std::string& name) {
        const std::string b = FileText(t + name);
        std::vector<double> v(b.size() / 8);
        std::memcpy(v.data(), b.data(), v.size() * 8);
        return v;
    };
    EXPECT_EQ(matrix("Curve1"), std::vector<double>({2, 2, 1, 0, 0}));
    EXPECT_EQ(matrix("Curve2"), std::vector<double>({2, 2, 2, 0, 0, 10, 0}));
    EXPECT_EQ(matrix("Curve3"), std::vector<double>({2, 2, 2, 10, 0, 10, 10}));
    EXPECT_EQ(matrix("Curve"), std::vector<double>({2, 1, 1, 3}));
    EXPECT_FALSE(fs::exists(t + "Curve4"));
    // The replayed curve sends pulses of at least 6 ms.
    std::map<int, double> pulse;
    for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
        if (e.m_gcTrig[i].nAttr == 2) pulse[e.m_gcTrig[i].nTarget] = e.m_gcTrig[i].fValue;
    EXPECT_EQ(pulse, (std::map<int, double>{{5, 0.006}, {6, 0.02}}));
}

TEST_F(Replay, ALaterTestOfABatchWritesOnlyItsNumberedFiles) {
    const std::string path = FixtureRecord();
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    var.nParIndex = 3;
    Replay2(path, e, var);
    std::vector<std::string> names;
    for (auto& f : fs::directory_iterator(dir + "/temp")) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"cmd3.csv", "trig3.csv"}));
    EXPECT_EQ(e.m_nCurve_OutlineSlot, 3);
    EXPECT_EQ(e.m_nState, 3);
}

TEST_F(Replay, AMissingTraceFolderWritesNothingAndTheReplayGoesOn) {
    fs::remove_all(dir + "/temp");
    const std::string path = FixtureRecord();
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    Replay2(path, e, var);
    EXPECT_FALSE(fs::exists(dir + "/temp"));
    EXPECT_EQ(e.m_nState, 3);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The correction is computed again from the recorded poses; points carried
// between random poses keep their distance from the tool point.
TEST_F(Replay, ARecordWithCorrectionPosesPassesTheCrossingLineCheck) {
    CCurve_Edit src = ConvCurve();
    CMyArray<CMyArray<double>> poses;
    for (int i = 0; i < 6; ++i) poses.Add(Doubles({1.0 * i, 2.0 - i, 0.5 * i, 0.1 * i, 0.3 - 0.05 * i}));
    src.m_gcInv_Conv[0].gcModify_Target = poses;
    const std::string path = Record(src);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var;
    var.bBatchTest_Silence = 1;
    EXPECT_NO_THROW(Replay2(path, e, var));
    EXPECT_EQ(e.m_gcInv_Conv[0].gcModify_Target.GetSize(), 6);
}

// Recorded poses that the chain cannot take (four values for five axes):
// the correction cannot be computed again and the replay ends with the
// report before anything is planned.
TEST_F(Replay, CorrectionPosesTheChainCannotTakeFailTheCrossingLineCheck) {
    CCurve_Edit src = ConvCurve();
    CMyArray<CMyArray<double>> poses;
    for (int i = 0; i < 6; ++i) poses.Add(Doubles({1.0 * i, 2.0 - i, 0.5 * i, 0.1 * i}));
    src.m_gcInv_Conv[0].gcModify_Target = poses;
    const std::string path = Record(src);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    EXPECT_THROW(Replay2(path, e, var), CMy_Assert_Exception);
    EXPECT_EQ(e.m_nState, 1);  // never planned
}

// The working chain is the configured one again, with the mechanical offset
// it always holds (a plain copy of the configured chain would drop it and
// replay another machine); a chain without ratios gets one 1 per axis.
TEST_F(Replay, TheWorkingChainIsRebuiltWithItsMechanicalOffset) {
    CCurve_Edit src;
    src.m_gcInv_Conv.Add(ConvB(true));
    src.m_gcInv_Conv[0].cConv_Org.m_gfScaleK.SetArraySize(0);
    const std::string path = Record(src);
    CCurve_Edit e;
    CCurve_Edit::tTestVar var = Silent();
    Replay2(path, e, var);
    ASSERT_EQ(e.m_gcInv_Conv.GetSize(), 1);
    const CCurve_Edit::C_Conv& c = e.m_gcInv_Conv[0];
    EXPECT_EQ(Std(c.cConv_Org.m_gfScaleK), std::vector<double>(5, 1.0));
    const CCurve_Edit::C_Conv expected = ConvB(true);
    ASSERT_EQ(c.cConv.m_gcConv.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(c.cConv.m_gcConv[i] == expected.cConv.m_gcConv[i]) << i;
    }
    for (int i = 0; i < expected.cConv.m_gcOrgTarget.GetSize(); ++i)
        EXPECT_TRUE(c.cConv.m_gcOrgTarget[i] == expected.cConv.m_gcOrgTarget[i]) << i;
    // The offset is in the working chain, not in the configured one.
    bool differs = false;
    for (int i = 0; i < 5; ++i) differs = differs || c.cConv.m_gcConv[i] != c.cConv_Org.m_gcConv[i];
    for (int i = 0; i < c.cConv.m_gcOrgTarget.GetSize(); ++i)
        differs = differs || c.cConv.m_gcOrgTarget[i] != c.cConv_Org.m_gcOrgTarget[i];
    EXPECT_TRUE(differs);
}

// Damaged records replayed (planning only), from the record file and from
// memory: every cut of the text, a seeded set of edits and an oversize
// record. A replay either reports the failed load with the editor untouched,
// ends by the assertion report, or plans; the record file is never changed
// while the overwrite prompt is cancelled.
TEST_F(Replay, DamagedRecordsAreRefusedOrReplayedWithoutHarm) {
    const zr_test::TestSeed seed(4242, 300);
    CCurve_Edit plain;
    Fixture(plain);
    CCurve_Edit conv = ConvCurve();
    {
        CCurve_Edit::C_Conv& c = conv.m_gcInv_Conv[0];
        c.gfPhy_LimitMin = Doubles({-2, -1, -50, -50, -50});  // old limits: the overwrite prompt
        c.gfPhy_LimitMax = Doubles({2, 1, 50, 50, 50});
        CMyArray<CMyArray<double>> poses;
        for (int i = 0; i < 3; ++i) poses.Add(Doubles({1.0 * i, 2.0 - i, 0.5 * i, 0.1 * i, 0.3 - 0.05 * i}));
        c.gcModify_Target = poses;
    }
    SetMessageBoxPresenter([](const MessageBoxRecord&) { return IDCANCEL; });
    const std::string path = dir + "/damaged.zr";
    CCurve_Edit fresh;
    const std::string emptyText = Text(fresh);
    int failedLoads = 0, reports = 0, planned = 0;
    std::mt19937 rng(seed.Seed());
    for (CCurve_Edit* src : {&plain, &conv}) {
        const std::string base = Text(*src);
        std::vector<std::string> damaged;
        for (size_t n = 0; n < base.size(); ++n) damaged.push_back(base.substr(0, n));
        for (std::string& t : EditedRecords(base, rng, seed.Count())) damaged.push_back(std::move(t));
        damaged.push_back(base + "\r\n" + std::string(1 << 20, '7'));  // oversize: one long cell after the rows
        for (size_t k = 0; k < damaged.size(); ++k) {
            // The cuts replay without the trace folder, the edits with it.
            if (k == 0) fs::remove_all(dir + "/temp");
            if (k == base.size()) fs::create_directory(dir + "/temp");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged[k];
            CCurve_Edit e;
            CCurve_Edit::tTestVar var = Silent();
            try {
                Replay2(path, e, var);
                if (Msg(var) == Utf8ToUtf16(path) + u"\n\n加载文件失败 .") {
                    ++failedLoads;
                    EXPECT_EQ(Text(e), emptyText) << k;
                } else {
                    ++planned;
                }
            } catch (const CMy_Assert_Exception&) {
                ++reports;
            }
            EXPECT_EQ(FileText(path), damaged[k]) << k;
            // The edited bytes handed in memory: loaded and taken out, or the report.
            if (k < base.size()) continue;
            CCurve_Edit m;
            CCurve_Edit::tTestVar inMemory = Silent();
            inMemory.cFile.SetBuffer(damaged[k].data(), damaged[k].size());
            try {
                Replay2("", m, inMemory);
                EXPECT_EQ(inMemory.cFile.GetLogicalBufferSize(), 0) << k;
            } catch (const CMy_Assert_Exception&) {
            }
        }
    }
    SetMessageBoxPresenter(nullptr);
    const std::vector<std::u16string> shown = boxes.Texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), Utf8ToUtf16(path) + u"\n更新反解轴限位值 , 覆写 ?"), shown.end());
    EXPECT_GT(failedLoads, 0);
    EXPECT_GT(reports, 0);
    EXPECT_GT(planned, 0);
}
