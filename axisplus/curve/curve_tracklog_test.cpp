// Trajectory records: names, content, the marker and the clean-up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "axisplus/curve/curve_outline_testhelper.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveoption.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

using namespace curve_test;
namespace fs = std::filesystem;

namespace {

// Checks Save2LogFile and the record clean-up on real files in a temporary folder that takes the
// place of the program's folder. SetUp also resets the state shared by the whole process: the call
// counter, the marker flag and the recording switch. The tests write records or place files of a
// chosen age, wait where the work runs in the background, and look at what is on the disk. For
// time zones, the program starts itself again as a child process per case, and the child does the
// checking.
class CurveTrackLog : public ::testing::Test {
protected:
    fs::path base;
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X in place.
        char dir[] = "/tmp/curve_tracklog_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        base = dir;
        // The slash at the end is needed: the record folder is formed by appending "zrfeedback/"
        // directly.
        CurveEdit_SetRecordBaseFolder(CMyStringW((base.string() + "/").c_str()));
        // With the counter back at 0, the next Save2LogFile call starts a clean-up and looks for
        // the marker again.
        CurveEdit_ResetRecordProcessState();
        CurveEdit_Option.m_bRecordTrack.store(1);
    }
    void TearDown() override {
        // An empty name ends the override, so the program's own folder applies again.
        CurveEdit_SetRecordBaseFolder(CMyStringW());
        CurveEdit_Option.m_bRecordTrack.store(1);
        // With an error code, remove_all reports a failed removal there instead of throwing.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static CCurve_Edit Curve(int slot) {
        CCurve_Edit e;
        SetAxes(e, {0, 1});
        Line(e, {0, 1}, {0, 0}, 5, 5);
        Line(e, {0, 1}, {3, 4}, 5, 0);
        e.m_nCurve_OutlineSlot = slot;
        return e;
    }
    static CMyArray<char> Bytes(CCurve_Edit& e) {
        CMyArray<char> b;
        EXPECT_EQ(e.SaveTableBin(b), 1);
        return b;
    }
    // The records of a slot folder, waited for (bounded) until count are there.
    std::vector<fs::path> Records(int slot, size_t count) {
        std::vector<fs::path> out;
        const fs::path dir = base / "zrfeedback" / std::to_string(slot);
        // At most 1000 rounds of 10 ms, about 10 seconds. On a timeout the files found so far are
        // returned, so the caller has to check the number. A count of 0 returns after one look.
        for (int i = 0; i < 1000; ++i) {
            out.clear();
            std::error_code ec;
            // The background job may not have created the slot folder yet; with the error code
            // this gives an empty round instead of an exception.
            for (auto& f : fs::directory_iterator(dir, ec))
                if (f.path().extension() == ".zr") out.push_back(f.path());
            if (out.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    // A file whose last write lies hoursAgo before now (0: the real clock).
    static void Touch(const fs::path& p, double hoursAgo, time_t now = 0) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        timespec ts[2];
        clock_gettime(CLOCK_REALTIME, &ts[0]);
        if (now != 0) ts[0] = {now, 0};
        // Access and write time are both moved back, for example by 7200 seconds for 2 hours.
        ts[0].tv_sec -= static_cast<time_t>(hoursAgo * 3600);
        ts[1] = ts[0];
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    static void WaitCleanUp(int before) {
        // The counter goes up at the end of a clean-up, so before must be read ahead of the call
        // that starts it.
        for (int i = 0; i < 1000 && CurveEdit_CleanUpCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(CurveEdit_CleanUpCount(), before);
    }
};

}  // namespace

TEST_F(CurveTrackLog, ARecordHoldsTheCurveAsItWasAtTheCall) {
    CCurve_Edit e = Curve(2);
    const CMyArray<char> before = Bytes(e);
    EXPECT_EQ(e.Save2LogFile(1, nullptr), 1);
    e.m_gcCmd.SetArraySize(0);  // the pipeline changes the curve right after
    e.m_fArc_Radius = 7;
    const auto files = Records(2, 1);
    ASSERT_EQ(files.size(), 1u);
    // The last number is the tag passed to Save2LogFile, here 1.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(CCurve_Edit\.Exec \d{8}-\d{6}-\d{3}-1\.zr)")))
        << files[0];
    CCurve_Edit back;
    // A file that is listed may still be incomplete, so loading is tried up to 100 times, 10 ms
    // apart.
    for (int i = 0; i < 100 && back.LoadTableFile(Utf8ToUtf16(files[0].string()).c_str(), 1) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(back.Get_Cmd_Count(), 2);
    EXPECT_EQ(Std(Bytes(back)), Std(before));
}

TEST_F(CurveTrackLog, APathIsWrittenBeforeTheCallReturns) {
    CCurve_Edit e = Curve(0);
    CurveEdit_Option.m_bRecordTrack.store(0);  // does not matter with a path
    const std::string abs = (base / "given" / "a.csv").string();
    EXPECT_EQ(e.Save2LogFile(0, Utf8ToUtf16(abs).c_str()), 1);
    EXPECT_TRUE(fs::exists(abs));
    // A path without a leading slash is placed below the base folder, while the absolute one above
    // is used as it is.
    EXPECT_EQ(e.Save2LogFile(0, u"rel/b.csv"), 1);
    EXPECT_TRUE(fs::exists(base / "rel" / "b.csv"));
    // A call with a path writes only that file and no automatic record for the slot.
    EXPECT_FALSE(fs::exists(base / "zrfeedback" / "0"));
}

TEST_F(CurveTrackLog, TheMarkerIsLookedAtOncePerProcess) {
    fs::create_directories(base / "zrfeedback");
    const fs::path marker = base / "zrfeedback" / "不记录轨迹数据.txt";
    std::ofstream(marker) << "";
    CCurve_Edit e = Curve(1);
    e.Save2LogFile(0, nullptr);
    // The first call has already tested the marker and switched recording off, so removing the
    // file does not bring the records back.
    fs::remove(marker);
    e.Save2LogFile(0, nullptr);
    e.Save2LogFile(0, u"with/path.csv");
    EXPECT_TRUE(fs::exists(base / "with" / "path.csv"));
    EXPECT_TRUE(Records(1, 0).empty());
    EXPECT_EQ(CurveEdit_Option.m_bRecordTrack.load(), 0);

    // A new process without the marker records; a marker made later changes nothing.
    CurveEdit_ResetRecordProcessState();
    // The reset clears only the call counter and the marker flag; the switch turned off by the
    // marker has to be set back separately.
    CurveEdit_Option.m_bRecordTrack.store(1);
    e.Save2LogFile(4, nullptr);
    std::ofstream(marker) << "";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    e.Save2LogFile(5, nullptr);
    EXPECT_EQ(Records(1, 2).size(), 2u);
}

TEST_F(CurveTrackLog, TheCleanUpRemovesOldRecordsInItsFolderOnly) {
    const fs::path fb = base / "zrfeedback";
    // Age comes from the file time, not from the date in the name: 3 hours are 10800 seconds,
    // above the limit of 8640, while 2 hours are 7200.
    Touch(fb / "0" / "CCurve_Edit.Exec 20260101-000000-000-1.zr", 3);
    Touch(fb / "7" / "CCurve_Edit.Exec 20260101-000000-001-0.zr", 3);
    Touch(fb / "0" / "CCurve_Edit.Exec young-1.zr", 2);
    // Old enough, but the name does not match the clean-up's pattern, so it stays.
    Touch(fb / "0" / "other.zr", 3);
    // Outside the folder, reachable through a linked folder and a linked file.
    const fs::path outside = base / "outside";
    // Name and age both qualify this file for removal; only its place outside the record folder
    // keeps it.
    Touch(outside / "x CCurve_Edit.Exec y.zr", 3);
    // DeleteBelow checks each step of a path with lstat and gives up at a link, whether it is a
    // folder on the way or the file itself.
    fs::create_directory_symlink(outside, fb / "link");
    fs::create_symlink(outside / "x CCurve_Edit.Exec y.zr", fb / "0" / "z CCurve_Edit.Exec linked.zr");
    timespec ts[2];
    clock_gettime(CLOCK_REALTIME, &ts[0]);
    ts[0].tv_sec -= 3 * 3600;
    ts[1] = ts[0];
    // Sets the time of the link itself, so that the link looks 3 hours old too.
    utimensat(AT_FDCWD, (fb / "0" / "z CCurve_Edit.Exec linked.zr").c_str(), ts, AT_SYMLINK_NOFOLLOW);

    CCurve_Edit e = Curve(3);
    // Keeps the thousand calls below from writing records. They still count, because the counter
    // is raised before the switch is read.
    CurveEdit_Option.m_bRecordTrack.store(0);
    const int before = CurveEdit_CleanUpCount();
    e.Save2LogFile(0, nullptr);  // the first call of the process starts a clean-up
    WaitCleanUp(before);
    EXPECT_FALSE(fs::exists(fb / "0" / "CCurve_Edit.Exec 20260101-000000-000-1.zr"));
    EXPECT_FALSE(fs::exists(fb / "7" / "CCurve_Edit.Exec 20260101-000000-001-0.zr"));
    EXPECT_TRUE(fs::exists(fb / "0" / "CCurve_Edit.Exec young-1.zr"));
    EXPECT_TRUE(fs::exists(fb / "0" / "other.zr"));
    EXPECT_TRUE(fs::exists(outside / "x CCurve_Edit.Exec y.zr"));
    EXPECT_TRUE(fs::is_symlink(fb / "0" / "z CCurve_Edit.Exec linked.zr"));
    EXPECT_TRUE(fs::is_symlink(fb / "link"));

    // Calls 2 .. 1000 start none, call 1001 does.
    for (int i = 2; i <= 1000; ++i) e.Save2LogFile(0, nullptr);
    // Gives a clean-up started by mistake time to show in the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int after = CurveEdit_CleanUpCount();
    EXPECT_EQ(after, before + 1);
    e.Save2LogFile(0, nullptr);
    WaitCleanUp(after);
}

namespace {

// The clean-up's clock is a plain function pointer and cannot carry a value, so the time is kept
// in a global.
time_t g_nFakeNow = 0;
time_t FakeNow() { return g_nFakeNow; }

// A suite name of its own, by which the parent test can start just this test.
class CurveTrackLogZoneChild : public CurveTrackLog {};

}  // namespace

// The child side of TheCleanUpAgeIsCountedOnTheClockNotTheWallClock: with the
// clean-up's clock at ZR_TEST_TRACK_NOW, records younger than 2 h 24 min
// stay and older ones go, whatever the zone (TZ) does around that moment.
TEST_F(CurveTrackLogZoneChild, TheAgeLimitHoldsAroundAZoneChange) {
    const char* now = std::getenv("ZR_TEST_TRACK_NOW");
    // An ordinary run of all tests has no such variable and skips here.
    if (now == nullptr)
        GTEST_SKIP() << "runs only as a child of CurveTrackLogZones.TheCleanUpAgeIsCountedOnTheClockNotTheWallClock";
    g_nFakeNow = static_cast<time_t>(std::stoll(now));
    CurveEdit_SetCleanUpClock(&FakeNow);
    const fs::path fb = base / "zrfeedback";
    const struct {
        int minutes;
        // The limit is 8640 seconds, or 144 minutes, and 141 and 147 lie three minutes on either
        // side. An error of half an hour would already change a result: 141 + 30 is 171, and 147 -
        // 30 is 117.
        bool kept;
    } ages[] = {{60, true}, {120, true}, {141, true}, {147, false}, {180, false}, {300, false}};
    // Each in a slot folder of its own.
    auto record = [&](int i) {
        return fb / std::to_string(i) / ("CCurve_Edit.Exec " + std::to_string(ages[i].minutes) + "-1.zr");
    };
    // The file times are set back from the same fake time that the clean-up reads, so the real
    // date plays no part.
    for (int i = 0; i < 6; ++i) Touch(record(i), ages[i].minutes / 60.0, g_nFakeNow);
    // Called directly, the clean-up runs on this thread and is finished on return, so no waiting
    // is needed.
    CurveEdit_CleanUpRecords();
    CurveEdit_SetCleanUpClock(nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fs::exists(record(i)), ages[i].kept)
            << ages[i].minutes << " min old in " << std::getenv("TZ");
}

// Records are aged on the clock: just after daylight saving began or ended
// (an hour or half an hour), in the zone east or west of UTC, the clean-up
// removes exactly the records older than 2 h 24 min, as in UTC.
TEST(CurveTrackLogZones, TheCleanUpAgeIsCountedOnTheClockNotTheWallClock) {
    // The zones are POSIX TZ strings, where the offset is added to local time to get UTC; -14
    // therefore lies fourteen hours east. In the autumn case 02:30 occurs twice that night, so the
    // local time alone cannot give an age.
    const struct {
        const char* zone;
        long long now;  // seconds since 1970, UTC
        const char* what;
    } cases[] = {
        {"UTC0", 1798891200, "2027-01-02 12:00, no zone"},
        {"<+14>-14", 1798891200, "2027-01-02 12:00 UTC, fourteen hours east"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774747800, "03:30 CEST, an hour and a half after the spring change"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1792891800, "02:30 CET, in the repeated autumn hour"},
        {"EST5EDT,M3.2.0,M11.1.0", 1772955000, "03:30 EDT, half an hour after the spring change"},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1791043200, "03:00, half an hour after a half-hour change"},
    };
    for (const auto& c : cases) {
        // The zone goes into the child's environment, so every case runs in a fresh process and
        // the parent's own zone stays as it was.
        const pid_t child = zrtest::SpawnSelf("CurveTrackLogZoneChild.TheAgeLimitHoldsAroundAZoneChange",
                                              {std::string("TZ=") + c.zone, "ZR_TEST_TRACK_NOW=" + std::to_string(c.now)});
        ASSERT_GT(child, 0);
        // The test program exits with 0 only when no check failed, so a wrong age in the child
        // fails the case here.
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << c.zone << ": " << c.what;
    }
}
