#include "drawconv/plt/hpglcmdparser2.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <future>
#include <regex>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/filesizelimit.h"

namespace fs = std::filesystem;

namespace {

std::string Describe(const std::vector<PLT_CMD>& records) {
    std::string s;
    for (const PLT_CMD& r : records) {
        s += "{" + std::to_string(r.fType);
        for (float p : r.fParam) s += "," + std::to_string(p);
        s += "} ";
    }
    return s;
}

TEST(HpglCmdParser2, CommandsWriteTheirRecords) {
    struct Row {
        const char* text;  // after "IN;"
        std::vector<PLT_CMD> records;  // after the IN record
        bool valid;
    };
    // 8e36 as the decoder reads it: 40 times it is just below the largest float.
    const float near = [] {
        float v = 0;
        int next = 0;
        ParseHpglNumber(reinterpret_cast<const unsigned char*>("8e36"), 0, 4, v, next);
        return v;
    }();
    const std::vector<Row> rows = {
        {"LT;", {Rec(7, {-1, -1})}, true},
        {"LT99;", {Rec(7, {99, -1})}, true},
        {"LT9;", {}, false},
        {"LT-9;", {}, false},
        {"LT-8.5;", {Rec(7, {-8.5f, -1})}, true},
        {"LT2,5;", {Rec(7, {2, 200})}, true},
        {"LT2,5,1;", {Rec(7, {2, 200})}, true},
        {"LT2,0.5;", {}, false},
        {"LT2,5,0;", {}, false},
        {"PD;PD;", {Rec(8), Rec(8)}, true},
        {"PU;PD10,10;PD20,20;", {Rec(9), Rec(8), Rec(10, {10, 10}), Rec(10, {20, 20})}, true},
        {"PU1,2;", {Rec(10, {1, 2})}, true},
        {"PD;PU1,2,3,4;", {Rec(8), Rec(9), Rec(10, {1, 2}), Rec(10, {3, 4})}, true},
        {"PA;", {}, true},
        {"PA5,6,7,8;", {Rec(10, {5, 6}), Rec(10, {7, 8})}, true},
        {"SP;SP3;", {Rec(6, {0, 0}), Rec(6, {3, 0})}, true},
        {"CI5;CI5,2;", {Rec(26, {5, 0}), Rec(26, {5, 2})}, true},
        {"AA1,2,90;AA1,2,-45,3;", {Rec(25, {1, 2, 90, 0}), Rec(25, {1, 2, -45, 3})}, true},
        // A pattern length beyond single precision cannot be recorded; one
        // just inside it is.
        {"LT2,1e37PU;", {Rec(9)}, false},
        {"LT2,8e36PU;", {Rec(7, {2, static_cast<float>(static_cast<double>(near) * 40)}), Rec(9)}, true},
        // Commands without a process change nothing.
        {"SC0,10,0,10;IP;PE<=;", {}, true},
    };
    for (const Row& row : rows) {
        CPltFileNameInfo names;
        ScriptedParser parser(&names);
        ASSERT_TRUE(parser.Feed(std::string("IN;") + row.text)) << row.text;
        std::vector<PLT_CMD> records = parser.Records();
        ASSERT_FALSE(records.empty()) << row.text;
        EXPECT_EQ(records.front(), Rec(1)) << row.text;
        records.erase(records.begin());
        EXPECT_EQ(records, row.records) << row.text << " gave " << Describe(records);
        EXPECT_EQ(parser.IsPlotValid(), row.valid) << row.text;
    }
}

TEST(HpglCmdParser2, PenStateAndPosition) {
    CPltFileNameInfo names;
    ScriptedParser parser(&names);
    ASSERT_TRUE(parser.Feed("IN;PD;"));
    EXPECT_TRUE(parser.IsPenDown());
    // PA keeps the pen state and moves the position.
    ASSERT_TRUE(parser.Feed("PA10,0;"));
    EXPECT_TRUE(parser.IsPenDown());
    ASSERT_TRUE(parser.Feed("AA0,0,90;"));
    EXPECT_NEAR(parser.GetCurrentPosition().fParam[0], 0.0, 1e-12);
    EXPECT_NEAR(parser.GetCurrentPosition().fParam[1], 10.0, 1e-12);
    // A quarter turn on from (0, 10) ends at (-10, 0).
    ASSERT_TRUE(parser.Feed("AA0,0,90;"));
    EXPECT_NEAR(parser.GetCurrentPosition().fParam[0], -10.0, 1e-12);
    EXPECT_NEAR(parser.GetCurrentPosition().fParam[1], 0.0, 1e-12);
    ASSERT_TRUE(parser.Feed("AA0,0,-90;"));
    ASSERT_TRUE(parser.Feed("PU;"));
    EXPECT_FALSE(parser.IsPenDown());
    // CI leaves the position where it is; PA without parameters marks the last record.
    ASSERT_TRUE(parser.Feed("CI5;PA;"));
    EXPECT_NEAR(parser.GetCurrentPosition().fParam[1], 10.0, 1e-12);
    EXPECT_EQ(parser.GetLastRecord(), Rec(10, {-1, -1}));
    // The plotter-on form starts a plot without a record.
    ASSERT_TRUE(parser.Feed("\x1b.(;"));
    EXPECT_TRUE(parser.Records().empty());
    EXPECT_TRUE(parser.IsPlotValid());
}

// Points are divided by the plot's scale: 1 as IN sets it, keeping every
// coordinate as given, or another scale a plot was started with.
TEST(HpglCmdParser2, PointsAreDividedByThePlotsScale) {
    CPltFileNameInfo names;
    for (const double scale : {1.0, 2.5, 0.1}) {
        ScriptedParser parser(&names);
        ASSERT_EQ(parser.InitializeCommandProcess(scale), 1);
        ASSERT_TRUE(parser.Feed("PD10,-20.5,16777217,0.3;PU7,1000;AA10,20,90;CI5;"));
        auto f = [&](double v) { return static_cast<float>(v / scale); };
        const std::vector<PLT_CMD> expected = {Rec(1),
                                               Rec(8),
                                               Rec(10, {f(10), f(-20.5)}),
                                               Rec(10, {f(16777216), f(static_cast<double>(0.3f))}),
                                               Rec(9),
                                               Rec(10, {f(7), f(1000)}),
                                               Rec(25, {f(10), f(20), 90, 0}),
                                               Rec(26, {f(5), 0})};
        EXPECT_EQ(parser.Records(), expected) << scale << ": " << Describe(parser.Records());
    }
}

TEST(HpglCmdParser2, AnArcThatTurnsThePenOutOfRangeIsRejected) {
    CPltFileNameInfo names;
    ScriptedParser parser(&names);
    const std::string big = "3" + std::string(38, '0');
    ASSERT_TRUE(parser.Feed("IN;PA0," + big + ";AA0,-" + big + ",180;"));
    EXPECT_FALSE(parser.IsPlotValid());
    ASSERT_EQ(parser.Records().size(), 2u);
    EXPECT_EQ(parser.Records().back().fType, 10.0f);
    EXPECT_TRUE(std::isfinite(parser.GetCurrentPosition().fParam[1]));
}

TEST(HpglCmdParser2, ANullNameListRaisesTheReport) {
    EXPECT_THROW(ScriptedParser parser(nullptr), CMy_Assert_Exception);
    // The report names the constructor by its signature (each compiler
    // spaces the parameter's pointer its own way).
    const std::string report = CString(CVCDumpMessage::m_cErrorMsg).ToUtf8();
    EXPECT_NE(report.find("func: CHPGLCmdParser2::CHPGLCmdParser2(CPltFileNameInfo"), std::string::npos) << report;
}

class HpglParserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    std::string Folder() const { return (m_dir.Path() / "rec").string(); }

    TempFolder m_dir;
    CPltFileNameInfo m_names;
};

TEST_F(HpglParserFiles, OnlyValidPlotsAreStored) {
    struct Row {
        std::string text;
        bool idle;  // the idle rule runs after the text
        std::vector<PLT_CMD> stored;  // empty: nothing stored
        const char* refused = nullptr;  // the reason of the failure entry listed instead
    };
    const std::vector<Row> rows = {
        {"PA1,1;PG;", false, {}},
        {"IN;LT9;PA1,1;PG;", false, {}, "rejected command \"LT9;\""},
        // The first reason of a plot is the one listed.
        {"IN;LT9;PD1;PG;", false, {}, "rejected command \"LT9;\""},
        // A coordinate list too long to ever end is dropped, and its plot with it.
        {"IN;SP1;PD" + std::string(31u * 1024 * 1024, '7') + ";PG;", false, {}, "parameter syntax"},
        // A drawing command that does not decode refuses the plot as well: a
        // parameter cut off, a number beyond single precision, a bad number.
        {"IN;SP1;PD4000,0,40PG;", false, {}, "wrong parameter count in \"PD4000,0,40"},
        {"IN;SP1;PD1e39,0;PG;", false, {}, "not finite"},
        {"IN;SP1;PDnan,nan;PG;", false, {}, "PD"},
        {"IN;PA1,1;IN;PA2,2;PG;", false, {Rec(1), Rec(10, {2, 2}), Rec(14)}},
        // A rejected command outside any plot refuses no plot: the next one
        // is stored and no failure is listed.
        {"LT9;IN;PA2,2;PG;", false, {Rec(1), Rec(10, {2, 2}), Rec(14)}},
        {"IN;SP1;PA1,1;SP0;", true, {Rec(1), Rec(6, {1}), Rec(10, {1, 1}), Rec(6), Rec(14, {1})}},
        // A command after SP0 keeps the plot open; so does PA without parameters.
        {"IN;SP0;PA1,1;", true, {}},
        {"IN;SP0;PA;", true, {}},
        // Only SP0 ends a plot at the idle rule.
        {"IN;SP1;PA1,1;SP2;", true, {}},
        // The plotter-on form starts a plot without an IN record.
        {"\x1b.(;PD1,2;PG;", false, {Rec(8), Rec(10, {1, 2}), Rec(14)}},
    };
    for (const Row& row : rows) {
        TempFolder dir;
        ScriptedParser parser(&m_names, dir.Path().string());
        ASSERT_TRUE(parser.Feed(row.text)) << row.text;
        if (row.idle) parser.IdleTimeoutProcess();
        const auto files = dir.Files();
        if (row.stored.empty()) {
            EXPECT_TRUE(files.empty()) << row.text.substr(0, 40);
            // A refused plot is listed only as a failure, with its reason.
            EXPECT_EQ(parser.GetFileCount(), row.refused ? 1 : 0) << row.text;
            HPGL_File_Info entry;
            if (row.refused && parser.GetFileFromList(&entry) == 1) {
                EXPECT_EQ(entry.szFileName[0], 0) << row.text;
                EXPECT_NE(std::string(entry.szFailure).find(row.refused), std::string::npos) << entry.szFailure;
            }
            // An open plot keeps its records; an ended one leaves an empty buffer.
        } else {
            ASSERT_EQ(files.size(), 1u) << row.text;
            EXPECT_EQ(ReadRecordFile(files[0]), row.stored) << row.text << " stored " << Describe(ReadRecordFile(files[0]));
            EXPECT_EQ(parser.GetFileCount(), 1) << row.text;
            EXPECT_TRUE(parser.Records().empty()) << row.text;
            EXPECT_FALSE(parser.IsPlotValid()) << row.text;
        }
    }
}

TEST_F(HpglParserFiles, AStoredPlotMatchesTheGoldenRecordsAndIsListed) {
    ScriptedParser parser(&m_names, Folder());
    ASSERT_TRUE(parser.Feed("IN;SP1;PA10,20;PG;"));
    const auto files = m_dir.Files();
    ASSERT_EQ(files.size(), 1u);
    // The record folder was created; the name is the local date and time.
    EXPECT_EQ(files[0].parent_path(), fs::path(Folder()));
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex("[0-9]+年[0-9]+月[0-9]+日 [0-9]+-[0-9]+-[0-9]+[0-9]?\\.hpgl")))
        << files[0];
    std::ifstream golden(std::string(DRAWCONV_TESTDATA) + "/plt/records/in_sp1_pa10_20_pg.rec", std::ios::binary);
    std::ifstream stored(files[0], std::ios::binary);
    const std::string goldenBytes((std::istreambuf_iterator<char>(golden)), {});
    const std::string storedBytes((std::istreambuf_iterator<char>(stored)), {});
    ASSERT_EQ(goldenBytes.size(), 176u);
    EXPECT_EQ(storedBytes, goldenBytes);

    HPGL_File_Info info;
    CMyArray<CString> listNames;
    CMyArray<float> sizes;
    CMyArray<int> taken, states;
    ASSERT_EQ(parser.GetFileList(listNames, sizes, taken, states), 1);
    ASSERT_EQ(listNames.GetSize(), 1);
    EXPECT_EQ(Utf16ToUtf8(listNames[0].GetString()), files[0].string());
    EXPECT_EQ(sizes[0], 176.0f / 1024);
    EXPECT_EQ(taken[0], 0);
    EXPECT_EQ(states[0], 1);
    ASSERT_EQ(parser.GetFileFromList(&info), 1);
    EXPECT_EQ(Utf16ToUtf8(info.szFileName), files[0].string());
    EXPECT_EQ(info.bTaken, 1);
    EXPECT_EQ(parser.GetFileFromList(&info), 0);
    EXPECT_EQ(parser.GetFileCount(), 0);
}

TEST_F(HpglParserFiles, PlotsOfOneSecondGetDistinctNames) {
    ScriptedParser parser(&m_names, Folder());
    ASSERT_TRUE(parser.Feed("IN;PA1,1;PG;IN;PA2,2;PG;IN;PA3,3;PG;"));
    const auto files = m_dir.Files();
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(parser.GetFileCount(), 3);
    // The list keeps the storing order; each file holds its own plot.
    for (float i = 1; i <= 3; ++i) {
        HPGL_File_Info info;
        ASSERT_EQ(parser.GetFileFromList(&info), 1);
        EXPECT_EQ(ReadRecordFile(Utf16ToUtf8(info.szFileName)), (std::vector<PLT_CMD>{Rec(1), Rec(10, {i, i}), Rec(14)}));
    }
}

TEST_F(HpglParserFiles, FileListHandsOutOnceAndDeletesOnRequest) {
    ScriptedParser parser(&m_names, Folder());
    fs::create_directory(Folder());
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(Folder() + "/f" + std::to_string(i) + ".hpgl");
        std::ofstream(paths.back()) << "x";
        ASSERT_EQ(parser.AddFileToList(Utf8ToUtf16(paths.back()).c_str(), 1.0f), 1);
    }
    // f1 is given state 2 (not available); f2 is deleted with -1.
    ASSERT_EQ(parser.SetFileState({CString(Utf8ToUtf16(paths[1]))}, 2, false), 1);
    ASSERT_EQ(parser.SetFileState({CString(Utf8ToUtf16(paths[2])), CString(u"/no/such")}, -1, false), 1);
    EXPECT_FALSE(fs::exists(paths[2]));
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_EQ(parser.GetFileCount(), 3);

    HPGL_File_Info info;
    ASSERT_EQ(parser.GetFileFromList(&info), 1);
    EXPECT_EQ(Utf16ToUtf8(info.szFileName), paths[0]);
    ASSERT_EQ(parser.GetFileFromList(&info), 1);
    EXPECT_EQ(Utf16ToUtf8(info.szFileName), paths[3]);
    EXPECT_EQ(parser.GetFileFromList(&info), 0);
    EXPECT_EQ(parser.GetFileCount(), 1);  // f1 stays, not available

    // A recycled entry starts fresh: state 1, not taken, the new name.
    ASSERT_EQ(parser.AddFileToList(u"/x/new.hpgl", 2.0f), 1);
    ASSERT_EQ(parser.GetFileFromList(&info), 1);
    EXPECT_EQ(CString(info.szFileName), CString(u"/x/new.hpgl"));
    EXPECT_EQ(info.fSizeKB, 2.0f);

    // Every entry at once; then all freed.
    ASSERT_EQ(parser.SetFileState({}, -1, true), 1);
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_EQ(parser.GetFileCount(), 0);
    EXPECT_EQ(parser.ClearFileList(), 1);
    EXPECT_EQ(parser.ReleaseFile(&info), 0);
}

TEST_F(HpglParserFiles, AHeldListLockTimesOutWithoutChangingAnything) {
    ScriptedParser parser(&m_names, Folder());
    ASSERT_EQ(parser.AddFileToList(u"/x/a.hpgl", 1.0f), 1);
    parser.m_nListWaitMs = 50;
    parser.m_nClearWaitMs = 50;
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> lock(parser.m_ListLock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    HPGL_File_Info info;
    CMyArray<CString> listNames;
    CMyArray<float> sizes;
    CMyArray<int> taken, states;
    EXPECT_EQ(parser.GetFileCount(), 0);
    EXPECT_EQ(parser.GetFileFromList(&info), -1);
    EXPECT_EQ(parser.GetFileList(listNames, sizes, taken, states), 0);
    EXPECT_EQ(parser.ClearFileList(), 0);
    release.set_value();
    holder.join();
    EXPECT_EQ(parser.GetFileCount(), 1);

    // Within its limit a getter waits for the lock instead of failing: the
    // holder lets go after a moment, long before the limit, and the getter,
    // whether it came before or after, finds the entry.
    parser.m_nListWaitMs = 60000;
    std::promise<void> heldAgain;
    std::thread briefHolder([&] {
        std::lock_guard<std::timed_mutex> lock(parser.m_ListLock);
        heldAgain.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    heldAgain.get_future().wait();
    EXPECT_EQ(parser.GetFileFromList(&info), 1);
    briefHolder.join();
}

// The wait for the file list ends when an entry is added, and without one
// at its limit, with the version unchanged.
TEST_F(HpglParserFiles, TheFileListWaitEndsAtAnEntryOrAtItsLimit) {
    ScriptedParser parser(&m_names, Folder());
    const uint64_t seen = parser.FileListVersion();
    // A lower bound only: the wait's own limit, which it must not cut short.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parser.WaitForFileList(seen, 50), seen);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    std::thread adder([&] { parser.AddFileToList(u"/x/a.hpgl", 1.0f); });
    const uint64_t now = parser.WaitForFileList(seen, 60000);
    adder.join();
    EXPECT_EQ(now, seen + 1);
    EXPECT_EQ(parser.FileListVersion(), seen + 1);
}

TEST_F(HpglParserFiles, ADottedFolderKeepsEveryFileInside) {
    const fs::path folder = m_dir.Path() / "a.b" / "rec.v1";
    fs::create_directories(folder.parent_path());
    m_names.AddFileName(CString(u"drawing.1"));
    ScriptedParser parser(&m_names, folder.string());
    ASSERT_TRUE(parser.Feed("IN;PA1,1;PG;IN;PA2,2;PG;"));
    const auto files = m_dir.Files();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& f : files) EXPECT_EQ(f.parent_path(), folder) << f;
    // The first plot took the source name.
    CString left;
    m_names.PopFileName(left);
    EXPECT_EQ(left.GetLength(), 0);
}

TEST_F(HpglParserFiles, AFailedAppendDiscardsThePlot) {
    ScriptedParser parser(&m_names, Folder());
    parser.m_nFailAppendAt = 2;  // the first PA record
    ASSERT_TRUE(parser.Feed("IN;SP1;PA1,1;PA2,2;PA3,3;PG;"));
    EXPECT_TRUE(m_dir.Files().empty());
    // Listed as a failure, with the reason.
    HPGL_File_Info entry;
    ASSERT_EQ(parser.GetFileFromList(&entry), 1);
    EXPECT_NE(std::string(entry.szFailure).find("out of memory"), std::string::npos) << entry.szFailure;
    EXPECT_EQ(parser.GetFileCount(), 0);
    // One box for the plot, not one per record.
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    // The next plot is stored normally.
    ASSERT_TRUE(parser.Feed("IN;PA1,1;PG;"));
    EXPECT_EQ(m_dir.Files().size(), 1u);

    // The end record the idle rule writes fails as well: nothing is stored.
    TempFolder other;
    ScriptedParser idle(&m_names, other.Path().string());
    idle.m_nFailAppendAt = 4;  // IN, SP1, PA, SP0, then the closing record
    ASSERT_TRUE(idle.Feed("IN;SP1;PA1,1;SP0;"));
    idle.IdleTimeoutProcess();
    EXPECT_TRUE(other.Files().empty());
    ASSERT_EQ(idle.GetFileFromList(&entry), 1);
    EXPECT_NE(std::string(entry.szFailure).find("out of memory"), std::string::npos) << entry.szFailure;
    TakeCapturedMessageBoxes();
}


// A plot larger than the record buffer's spill size is stored through the
// hidden file: the same records as a plot kept whole in memory, listed with
// its full size, and no hidden file left. A plot discarded by IN or refused
// after spilling leaves no file at all.
TEST_F(HpglParserFiles, ALargePlotIsStoredThroughTheHiddenFile) {
    std::string body = "IN;SP1;";
    for (int i = 0; i < 150000; ++i)
        body += (i % 3 == 0 ? "PU" : "PD") + std::to_string(i % 977) + "," + std::to_string(i % 1013) + ";";
    ScriptedParser whole(&m_names);
    ASSERT_TRUE(whole.Feed(body));
    std::vector<PLT_CMD> want = whole.Records();
    want.push_back(Rec(14));
    ASSERT_GT(want.size() * sizeof(PLT_CMD), 2u * CHPGLCmdParser2::kSpillBytes);

    ScriptedParser parser(&m_names, Folder());
    ASSERT_TRUE(parser.Feed(body + "PG;"));
    const auto files = m_dir.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex("[0-9]+年[0-9]+月[0-9]+日 [0-9]+-[0-9]+-[0-9]+[0-9]?\\.hpgl")))
        << files[0];
    EXPECT_TRUE(ReadRecordFile(files[0]) == want);
    CMyArray<CString> listNames;
    CMyArray<float> sizes;
    CMyArray<int> taken, states;
    ASSERT_EQ(parser.GetFileList(listNames, sizes, taken, states), 1);
    ASSERT_EQ(sizes.GetSize(), 1);
    EXPECT_EQ(sizes[0], static_cast<float>(want.size() * sizeof(PLT_CMD)) / 1024);
    EXPECT_TRUE(parser.Records().empty());

    // A small plot after it is listed with its own size.
    ASSERT_TRUE(parser.Feed("IN;PA1,1;PG;"));
    ASSERT_EQ(parser.GetFileList(listNames, sizes, taken, states), 1);
    ASSERT_EQ(sizes.GetSize(), 2);
    EXPECT_EQ(sizes[1], static_cast<float>(3 * sizeof(PLT_CMD)) / 1024);

    // Discarded by the next IN, refused by a rejected command: nothing more.
    ASSERT_TRUE(parser.Feed(body + body + "LT9;PG;"));
    EXPECT_EQ(m_dir.Files().size(), 2u);
    EXPECT_EQ(parser.GetFileCount(), 3);  // the two plots and the refused one
}

// A stored plot gets the mode a new file gets (0666 less the umask) whether
// it was kept in memory or passed through the hidden file, not the 0600 of
// a private temporary.
TEST_F(HpglParserFiles, AStoredPlotTakesTheUmaskWhateverItsSize) {
    std::string large = "IN;SP1;";
    for (int i = 0; i < 150000; ++i) large += "PD" + std::to_string(i % 977) + "," + std::to_string(i % 1013) + ";";
    const mode_t was = ::umask(027);
    ScriptedParser parser(&m_names, Folder());
    const bool fed = parser.Feed("IN;PA1,1;PG;") && parser.Feed(large + "PG;");
    ::umask(was);
    ASSERT_TRUE(fed);
    const auto files = m_dir.Files();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << file << " of " << st.st_size << " bytes";
    }
}

// A file the sender could not read whole: its range is cut where its bytes
// stopped. A plot that ended before the cut is stored and named; the plot
// the sender's closing PG ends is refused with the reason, under the file's
// name, so a reader waiting for that file learns of it at once.
TEST_F(HpglParserFiles, APlotOfAFileCutShortIsRefused) {
    const std::string whole = "IN;PA1,1;PG;";
    const std::string part = "IN;PA2,2;PA3,";
    m_names.AnnounceFileName(u"cut", 0, 1000);
    ScriptedParser parser(&m_names, Folder());
    ASSERT_TRUE(parser.Feed(whole + part));
    m_names.CutFileRange(0, whole.size() + part.size(), whole.size() + part.size() + 3, "read failed: Input/output error");
    ASSERT_TRUE(parser.Feed("PG;"));

    HPGL_File_Info entry;
    ASSERT_EQ(parser.GetFileFromList(&entry), 1);
    EXPECT_EQ(std::u16string(entry.szSourceName), u"cut");
    EXPECT_EQ(entry.szFailure[0], 0);
    EXPECT_EQ(m_dir.Files().size(), 1u);
    ASSERT_EQ(parser.GetFileFromList(&entry), 1);
    EXPECT_EQ(std::u16string(entry.szSourceName), u"cut");
    EXPECT_EQ(std::string(entry.szFailure), "plot refused: read failed: Input/output error");
    EXPECT_EQ(parser.GetFileFromList(&entry), 0);
    EXPECT_EQ(m_dir.Files().size(), 1u);
}

// The hidden file is written beside the parser: a write that fails is found
// at the next move to the file (the first write fails) or at the plot's end
// (the last one fails). Either way the plot is refused with the reason, no
// file is left, and the next plot is stored.
TEST_F(HpglParserFiles, AFailedWriteOfTheHiddenFileRefusesThePlot) {
    std::string body = "IN;SP1;";
    for (int i = 0; i < 150000; ++i)
        body += (i % 3 == 0 ? "PU" : "PD") + std::to_string(i % 977) + "," + std::to_string(i % 1013) + ";";
    ScriptedParser whole(&m_names);
    ASSERT_TRUE(whole.Feed(body));
    const size_t bytes = (whole.Records().size() + 1) * sizeof(PLT_CMD);
    // Two moves and a tail: the second move's write is the last one.
    ASSERT_GT(bytes, 2u * CHPGLCmdParser2::kSpillBytes);
    ASSERT_LT(bytes, 3u * CHPGLCmdParser2::kSpillBytes);

    for (const rlim_t limit : {rlim_t{CHPGLCmdParser2::kSpillBytes / 2}, rlim_t{CHPGLCmdParser2::kSpillBytes * 3 / 2}}) {
        SCOPED_TRACE(limit);
        ScriptedParser parser(&m_names, Folder());
        // Writes past the limit fail with EFBIG instead of a signal.
        bool fed = false;
        {
            zrtest::FileSizeLimit small(limit);
            ASSERT_TRUE(small.set());
            fed = parser.Feed(body + "PG;");
        }
        ASSERT_TRUE(fed);

        EXPECT_TRUE(m_dir.Files().empty());
        HPGL_File_Info entry;
        ASSERT_EQ(parser.GetFileFromList(&entry), 1);
        EXPECT_NE(std::string(entry.szFailure).find("the records cannot be stored"), std::string::npos)
            << entry.szFailure;
        EXPECT_EQ(entry.szFileName[0], 0);

        ASSERT_TRUE(parser.Feed("IN;PA1,1;PG;"));
        EXPECT_EQ(m_dir.Files().size(), 1u);
        for (const auto& f : m_dir.Files()) fs::remove(f);
    }
    TakeCapturedMessageBoxes();
}

}  // namespace
