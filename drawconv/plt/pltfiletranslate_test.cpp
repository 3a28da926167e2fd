/*
 * Runs a CPltFileTranslate on a real drop folder: PLT text is renamed in, background workers turn
 * it into .hpgl record files, and GetFileCount shows when the entries are listed.
 * TranslateNextFile then loads one entry and GetNextCmd hands out its groups. Parsing goes on in
 * other threads, so a wait must come between a drop and the checks on its outcome.
 */
#include "drawconv/plt/pltfiletranslate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/plt/pltcurvewalk.h"
#include "drawconv/plt/pltfolder_testhelper.h"

namespace fs = std::filesystem;

namespace {

class PltFileTranslateTest : public PltFolderTest {
protected:
    // Drops a file the way the adapter does: written elsewhere, renamed in.
    void Drop(const std::string& name, const std::string& text) {
        // The stage file lies outside the drop folder, so the rename makes the whole text appear
        // at once; a direct write could be picked up half done. The stream is a temporary, closed
        // before the rename. The drop folder must exist by then, and the fixture only composes its
        // path.
        const std::string tmp = m_root + "/.stage";
        std::ofstream(tmp, std::ios::binary) << text;
        fs::rename(tmp, m_dir + "/" + name);
    }
    int RecordFiles() const {
        int n = 0;
        // Not recursive, so nothing below old/ is counted.
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().extension() == ".hpgl") ++n;
        return n;
    }
    CMyStringW Dir() const { return MyPathFromSystem(m_dir.c_str()); }
};

TEST_F(PltFileTranslateTest, TranslatesADroppedFileIntoGroupsHandedOutOnce) {
    CPltFileTranslate t(Dir(), false);
    EXPECT_EQ(t.TranslateNextFile(3.0), 0);
    EXPECT_EQ(t.GetCmdCount(), 0);
    EXPECT_EQ(t.GetFileCount(), 0);

    Drop("square.plt", "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;");
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 1; }));
    EXPECT_EQ(RecordFiles(), 1);
    EXPECT_TRUE(fs::exists(m_dir + "/old/square.plt"));
    ASSERT_EQ(t.TranslateNextFile(3.141592653589793), 1);
    EXPECT_EQ(RecordFiles(), 0);  // loaded and deleted
    EXPECT_EQ(t.GetFileCount(), 0);
    ASSERT_GT(t.GetCmdCount(), 0);

    CPltCmdArray copy;  // the groups as handed out, for the element walk
    SPLITED_PLT_CMD* g = nullptr;
    int n = 0;
    while (t.GetNextCmd(g)) {
        auto* c = new SPLITED_PLT_CMD(*g);
        copy.Add(c);
        ++n;
    }
    EXPECT_EQ(n, t.GetCmdCount());
    EXPECT_EQ(t.GetNextCmd(g), 0);
    t.ResetCmdIndex();
    ASSERT_EQ(t.GetNextCmd(g), 1);
    EXPECT_EQ(t.GetCmdType(g), copy.GetAt(0)->type);

    CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
    // With option 0, 4000 plotter units come out as 100 mm, that is 1/40 mm a unit.
    ASSERT_EQ(PltGroupsToCurves(copy, 0, curves, nullptr), 1);
    ExpectSquareMm(curves);
    EXPECT_EQ(t.TranslateNextFile(3.0), 0);  // used once
}

TEST_F(PltFileTranslateTest, ElementDataOnlyForPointGroupsAndAnglesNormalised) {
    SPLITED_PLT_CMD down, up;
    down.type = 8;
    // The pen is this value cut to an integer, so 3.9 gives pen 3. The points come back as a
    // pointer into the group, not as a copy.
    down.param[0] = 3.9;
    down.points.Add(VECTOR(1, 2));
    up.type = 9;
    CPltFileTranslate t(Dir(), false);
    CMyArray<VECTOR>* pts = nullptr;
    int pen = -1;
    t.GetPltPositionElementData(&down, pts, pen);
    EXPECT_EQ(pts, &down.points);
    EXPECT_EQ(pen, 3);
    EXPECT_THROW(t.GetPltPositionElementData(&up, pts, pen), CMy_Assert_Exception);
    // The sign is dropped, 4.0 is capped at 3.1415926, and 0.6 passes unchanged.
    EXPECT_DOUBLE_EQ(CPltFileTranslate::NormalizeAngle(-1.0), 1.0);
    EXPECT_DOUBLE_EQ(CPltFileTranslate::NormalizeAngle(4.0), 3.1415926);
    EXPECT_DOUBLE_EQ(CPltFileTranslate::NormalizeAngle(0.6), 0.6);
}

TEST_F(PltFileTranslateTest, ADrawingWithAPenOutOfRangeIsNotReportedAsGood) {
    CPltFileTranslate t(Dir(), false);
    // The pen 1 stroke is valid, yet pen 9 voids the whole drawing. An empty list gives 0 as well,
    // so LastFailure is what tells the two apart.
    Drop("pen9.plt", "IN;SP1;PD10,0;PU;SP9;PD20,0;PU;");
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 1; }));
    EXPECT_EQ(t.TranslateNextFile(3.0), 0);
    EXPECT_EQ(t.GetCmdCount(), 0);
    EXPECT_NE(t.LastFailure().find("pen 9"), std::string::npos) << t.LastFailure();
    EXPECT_EQ(RecordFiles(), 0);
}

TEST_F(PltFileTranslateTest, EveryStoredPlotCarriesTheNameOfItsFile) {
    CPltFileTranslate t(Dir(), false);
    // Two plots in one file, then a file without any, then one plot: the
    // names stay in step with the plots.
    Drop("two.plt", "IN;SP1;PD1,1;PU;PG;IN;SP2;PD2,2;PU;");
    // The expected counts add up over the files: 2 plots, then 3 with the failure entry, then 4.
    // Waiting after each drop fixes the order of arrival.
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 2; }));
    Drop("none.plt", "LT20;");  // a rejected command: no plot stored, a failure listed
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 3; }));
    Drop("one.plt", "IN;SP3;PD3,3;PU;");
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 4; }));
    EXPECT_EQ(t.GetFileCount(CMyStringW(u"two")), 2);
    EXPECT_EQ(t.GetFileCount(CMyStringW(u"none")), 1);
    EXPECT_EQ(t.GetFileCount(CMyStringW(u"one")), 1);
    const CMyStringW none(u"none");
    // Asking for the failed entry also uses it up; the closing count of 0 depends on that.
    EXPECT_EQ(t.TranslateNextFile(3.0, &none), 0);
    EXPECT_NE(t.LastFailure().find("rejected command \"LT20;\""), std::string::npos) << t.LastFailure();
    // Taking one's plot leaves two's listed.
    const CMyStringW one(u"one");
    ASSERT_EQ(t.TranslateNextFile(3.0, &one), 1);
    EXPECT_EQ(t.GetFileCount(CMyStringW(u"two")), 2);
    EXPECT_EQ(t.TranslateNextFile(3.0, &one), 0);
    const CMyStringW two(u"two");
    ASSERT_EQ(t.TranslateNextFile(3.0, &two), 1);
    ASSERT_EQ(t.TranslateNextFile(3.0), 1);  // the oldest of any name
    EXPECT_EQ(t.GetFileCount(), 0);
}

TEST_F(PltFileTranslateTest, DestroyingWithAFileHalfSentJoinsEveryThread) {
    // Each pass of the loop adds 10 bytes ending in a comma, so the final 0,0 completes a single
    // PD command of over 3 MiB.
    std::string big = "IN;SP1;PD";
    while (big.size() < (3u << 20)) big += "1234,5678,";
    big += "0,0;PU;";
    for (int round = 0; round < 3; ++round) {
        auto t = std::make_unique<CPltFileTranslate>(Dir(), false);
        Drop("big.plt", big);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(m_dir + "/old/big.plt"); }));
        // Run in another thread so that a hanging join shows as a timeout. The task holds t by
        // reference; done is destroyed before t and waits for the task, so t outlives it.
        auto done = std::async(std::launch::async, [&t] { t.reset(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
}

}  // namespace

// A drop folder below a folder whose name is not UTF-8 (GBK) is read and
// its plots are stored and loaded in that folder itself.
TEST_F(PltFileTranslateTest, ADropFolderBelowAGbkNamedFolderTranslates) {
    // Drop, RecordFiles and Dir read m_dir at each call, so this one change moves them all.
    m_dir = m_root + "/\xB2\xE2\xCA\xD4/HPGLFILE";
    fs::create_directories(m_dir);
    CPltFileTranslate t(Dir(), false);
    Drop("square.plt", "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;");
    ASSERT_TRUE(WaitFor([&] { return t.GetFileCount() == 1; }));
    EXPECT_EQ(RecordFiles(), 1);
    ASSERT_EQ(t.TranslateNextFile(3.0), 1);
    EXPECT_GT(t.GetCmdCount(), 0);
}
