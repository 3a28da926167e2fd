#include "planning/search/minsearch.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"
#include <omp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "planning/core/failuretext_testhelper.h"
#include "planning/persist/hashdata.h"
#include "planning/persist/searchstate.h"
#include "planning/search/nodeexpand.h"
#include "planning/search/threadstate.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A counter that stands still: every printed time is 0 and no autosave falls due.
int64_t StillCounter() { return 123456789; }
// A counter that moves one second per reading.
int64_t g_Moving = 0;
int64_t MovingCounter() { return g_Moving += 10000000; }

struct FakeClock {
    explicit FakeClock(int64_t (*c)()) { SetSearchCounterForTest(c); }
    ~FakeClock() { SetSearchCounterForTest(nullptr); }
};

struct Threads {
    explicit Threads(int n) : old(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(old); }
    int old;
};

// Six parameters, a least-squares problem with minimum 0 at (1, 1, 1, 1, 1, 1).
void Six(const double* x, int, std::vector<double>& y) {
    y = {x[0] - 1, 10 * (x[1] - x[0] * x[0]), x[2] - x[1], 2 * (x[3] - x[2] * x[1]), x[4] - x[3], x[5] * x[5] - x[4]};
}

// Residual that never reaches 0.
void Offset(const double* x, int, std::vector<double>& y) { y = {x[0] - 1, x[1] + 2, 1.0}; }

std::string RunSearch(const std::function<SearchResult()>& f, SearchResult* out = nullptr) {
    PlanningThreadStateGet().DisplayFlag = 1;
    testing::internal::CaptureStderr();
    SearchResult r;
    try {
        r = f();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    if (out) *out = r;
    return text;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

SearchForm FormA() {
    SearchForm form;
    form.OpenListSize = 8;
    form.MaxBreakCount = 500;
    form.CheckPreGradientColumn = true;
    return form;
}

// The folder of the state files, and a name unique to this process and test.
std::string StoreDir() { return Utf16ToUtf8(NormAndMakeSureDir(u"")); }
std::string UniqueName(const std::string& tag) { return "zr_i40a_" + tag + "_" + std::to_string(getpid()) + ".dat"; }
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(MinimumSearchDriver, StopsByEachOfItsRules) {
    FakeClock clock(MovingCounter);
    PlanningThreadReseed(0);
    SearchResult r;
    SearchForm form = FormA();
    // Loop limit 5: six iterations, then its message.
    std::string text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, Offset, {0, 0}, {}, {false, 0, true, 5}); }, &r);
    EXPECT_EQ(r.MainLoopCount, 6);
    EXPECT_NE(text.find("Break search because reach max cal loop count MaxCalLoopCount: 5\n"), std::string::npos);
    // Time limit 0: one iteration.
    text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, Offset, {0, 0}, {}, {true, 0, false, 0}); }, &r);
    EXPECT_EQ(r.MainLoopCount, 1);
    EXPECT_NE(text.find("Break search because reach max cal time MaxCalTimeSec: 0.000000\n"), std::string::npos);
    // Outputs all zero at X0: one iteration, then the zero message.
    SearchFunction zero = [](const double* x, int, std::vector<double>& y) { y = {x[0] - 1}; };
    text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, zero, {1}, {}, {}); }, &r);
    EXPECT_EQ(r.MainLoopCount, 1);
    const std::string zeroEnd = "Break search because find best solve for all Global_OptimizeY 0\n";
    EXPECT_TRUE(text.size() >= zeroEnd.size() && text.compare(text.size() - zeroEnd.size(), zeroEnd.size(), zeroEnd) == 0)
        << text;
    // A constant objective never improves: the 21st iteration ends the
    // search before its report; candidates equal to the best are not taken.
    SearchFunction flat = [](const double*, int, std::vector<double>& y) { y = {3, 4}; };
    form.MaxBreakCount = 20;
    text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, flat, {0.25, 0.5}, {}, {}); }, &r);
    EXPECT_EQ(r.MainLoopCount, 21);
    EXPECT_EQ(Count(text, "Q_Q"), 20);
    EXPECT_EQ(Count(text, "^v^"), 0);
    EXPECT_EQ(r.X, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(r.YNorm2, 25.0);
    EXPECT_NE(text.find("Finish search because Global_BreakCount reach MaxBreakCount\n"), std::string::npos);
    // No candidate: the no-node message after the report.
    SearchFunction spot = [](const double* x, int, std::vector<double>& y) {
        y = {x[0] == 2 ? 1.0 : kNaN};
    };
    text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, spot, {2}, {}, {}); }, &r);
    EXPECT_EQ(r.MainLoopCount, 1);
    const size_t report = text.find("Q_Q"), end = text.find("Finish search because no new node for search\n");
    EXPECT_NE(report, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    EXPECT_LT(report, end);
}

TEST(MinimumSearchDriver, ProgressLinesKeepTheirTexts) {
    FakeClock clock(StillCounter);
    PlanningThreadReseed(0);
    SearchForm form = FormA();
    form.OpenListSize = 1;
    const std::string text =
        RunSearch([&] { return MIMO_MinimizePoint_Search(form, Offset, {0, 0}, {}, {false, 0, true, 2}); });
    const std::regex line(
        "/////////////////////////////////////\n"
        "\\^v\\^ Global_OptimizeYNorm2: [0-9.e+-]+, CurYMaxAbsError = [0-9.e+-]+, MainLoopCount: 1, GloUseTime: 0, "
        "SecUseTime: 0,\n"
        "P1\\(1\\): [0-9]+\\.[0-9]{6},[0-9]+\\.[0-9]{6},0, \n"
        "[^]*");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // Open list of one: one node line per iteration.
    EXPECT_EQ(Count(text, "P1("), 3);
    EXPECT_EQ(Count(text, "P2("), 0);
}

// The lines of a pass are gathered and written together: a search whose
// objective fails in its fourth pass has written the whole reports of the
// three passes before it when the failure reaches the caller.
TEST(MinimumSearchDriver, AFailingSearchHasWrittenTheReportsOfItsPasses) {
    FakeClock clock(StillCounter);
    PlanningThreadReseed(0);
    SearchForm form = FormA();
    form.OpenListSize = 1;
    // Evaluations of each pass, counted from a search that ends after three.
    // The objective runs on the expansion's parallel workers.
    std::atomic<int> calls{0};
    SearchFunction counted = [&](const double* x, int n, std::vector<double>& y) {
        ++calls;
        Offset(x, n, y);
    };
    RunSearch([&] { return MIMO_MinimizePoint_Search(form, counted, {0, 0}, {}, {false, 0, true, 2}); });
    const int threePasses = calls.load();
    calls = 0;
    SearchFunction failing = [&](const double* x, int n, std::vector<double>& y) {
        if (++calls > threePasses) throw std::runtime_error("objective failed");
        Offset(x, n, y);
    };
    PlanningThreadReseed(0);
    PlanningThreadStateGet().DisplayFlag = 1;
    testing::internal::CaptureStderr();
    bool failed = false;
    try {
        MIMO_MinimizePoint_Search(form, failing, {0, 0}, {}, {});
    } catch (const std::runtime_error&) {
        failed = true;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_EQ(Count(text, "/////////////////////////////////////\n"), 3) << text;
    EXPECT_EQ(Count(text, "P1("), 3) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

// The reports reach standard error in order with what the thread writes
// there itself (before and after a search, and from its objective), and
// whole when searches on several threads write at once.
TEST(MinimumSearchDriver, ReportsStayInOrderWithTheThreadsOwnOutputAndWhole) {
    FakeClock clock(StillCounter);
    SearchForm form = FormA();
    form.OpenListSize = 1;
    std::atomic<int> calls{0};  // the objective runs on the expansion's workers
    SearchFunction talking = [&](const double* x, int n, std::vector<double>& y) {
        if (++calls == 40) std::fputs("objective\n", stderr);
        Offset(x, n, y);
    };
    std::string first;
    for (int round = 0; round < 2; ++round) {  // the second after the stream was seen in use
        PlanningThreadReseed(0);
        calls = 0;
        const std::string text = RunSearch([&] {
            std::fputs("before\n", stderr);
            SearchResult r = MIMO_MinimizePoint_Search(form, talking, {0, 0}, {}, {false, 0, true, 3});
            std::fputs("after\n", stderr);
            return r;
        });
        ASSERT_EQ(text.rfind("before\n", 0), 0u) << text;
        const size_t at = text.find("objective\n");
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, 0u);
        // After the whole reports of the passes before it, not before them.
        EXPECT_GE(Count(text.substr(0, at), "/////////////////////////////////////\n"), 1) << text;
        EXPECT_EQ(text.compare(at - 3, 3, ", \n"), 0) << text;
        EXPECT_TRUE(text.size() > 6 && text.compare(text.size() - 6, 6, "after\n") == 0) << text;
        if (round == 0) first = text;
        else EXPECT_EQ(text, first);
    }
    // Searches on four team members at once (objectives slow enough for the
    // team): every line one of the report's lines.
    Threads four(4);
    SearchFunction slow = [](const double* x, int n, std::vector<double>& y) {
        std::this_thread::sleep_for(std::chrono::microseconds(2));
        Offset(x, n, y);
    };
    const std::string all = RunSearch([&] {
        SearchParallelFor(
            20,
            [&](int) {
                PlanningThreadReseed(0);
                MIMO_MinimizePoint_Search(form, slow, {0, 0}, {}, {false, 0, true, 3});
            },
            SearchSchedule::Shared);
        return SearchResult{};
    });
    const std::regex line("/////////////////////////////////////|"
                          "(\\^v\\^|Q_Q) Global_OptimizeYNorm2: .*SecUseTime: 0,|"
                          "P1\\(1\\): [0-9]+\\.[0-9]{6},[0-9]+\\.[0-9]{6},[0-9]+, |"
                          "Break search because reach max cal loop count MaxCalLoopCount: 3");
    std::istringstream lines(all);
    int count = 0;
    for (std::string l; std::getline(lines, l); ++count) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(count, 20 * (Count(first, "\n") - 3)) << first;  // each search's lines but before/objective/after
    EXPECT_EQ(Count(all, "Break search because"), 20);
}

TEST(MinimumSearchDriver, SelectionTakesTheBestOfEachShellThenFillsByKey) {
    auto node = [](std::vector<double> x, double key) {
        SearchNodeRecord r;
        r.CurX.Assign(static_cast<int>(x.size()), 1, x.data());
        r.Optimizey = CEmxReal(1, 1, {key});
        return r;
    };
    // All at one point: the N best by key, stable on ties.
    std::vector<SearchNodeRecord> same;
    for (double k : {5.0, 3.0, kNaN, 3.0, 1.0, 9.0}) same.push_back(node({1, 1}, k));
    EXPECT_EQ(SearchSelectOpenList(same, 4), (std::vector<int>{4, 1, 3, 0}));
    EXPECT_EQ(SearchSelectOpenList(same, 8), (std::vector<int>{4, 1, 3, 0, 5, 2}));
    // Spread points, N = 1: the smallest key.
    std::vector<SearchNodeRecord> spread = {node({0}, 2), node({100}, 1), node({3}, 1)};
    EXPECT_EQ(SearchSelectOpenList(spread, 1), (std::vector<int>{1}));
    // N = 4 around the best at 0: D = 100 / 16; shells [0, 12.5], (12.5, 25], ...
    std::vector<SearchNodeRecord> shells = {node({0}, 1), node({1}, 2), node({2}, 3), node({20}, 9),
                                            node({100}, 4)};
    EXPECT_EQ(SearchSelectOpenList(shells, 4), (std::vector<int>{0, 1, 4, 3}));
    // The shells lie around the best node, not the worst: N = 3 around 0,
    // D = 100 / 8; [0, 25] holds 0 and 10, (25, 50] holds 40, (50, 100]
    // holds 95 and 100 (around the worst, at 100, 0 and 10 would be taken).
    std::vector<SearchNodeRecord> around = {node({0}, 1), node({10}, 2), node({40}, 3), node({100}, 9), node({95}, 4)};
    EXPECT_EQ(SearchSelectOpenList(around, 3), (std::vector<int>{0, 2, 4}));
}

TEST(MinimumSearchDriver, FormsGiveEqualResultsAndLinesWithAnyThreadCount) {
    FakeClock clock(StillCounter);
    for (int form = 0; form < 2; ++form) {
        std::string refText;
        SearchResult ref;
        for (int threads : {1, 2, 8}) {
            Threads t(threads);
            PlanningThreadReseed(0);
            SearchResult r;
            const std::vector<double> x0 = {-1.2, 1, 0.5, 0.3, 2, 1.5};
            const int32_t limit = 20;
            const double maxTime = 1e9;
            const std::string text = RunSearch(
                [&] {
                    return form == 0 ? MinimumSearchOptic(Six, x0, &limit, &maxTime, u"", u"")
                                     : MinimumSearchSpaceTransform(Six, x0, "", "", 1e9, 15);
                },
                &r);
            if (threads == 1) {
                ref = r;
                refText = text;
                continue;
            }
            EXPECT_EQ(r.X, ref.X) << form << " " << threads;
            EXPECT_EQ(r.Y, ref.Y);
            EXPECT_EQ(r.YNorm2, ref.YNorm2);
            EXPECT_EQ(r.MainLoopCount, ref.MainLoopCount);
            EXPECT_EQ(text, refText);
        }
        std::vector<double> y;
        Six(ref.X.data(), 6, y);
        EXPECT_LT(ref.YNorm2, 0.5) << refText;
    }
}

TEST(MinimumSearchDriver, OpticFormRefusesABreakLimitBelowOne) {
    const int32_t zero = 0;
    EXPECT_TRUE(RaisesReport([&] { MinimumSearchOptic(Six, {0, 0, 0, 0, 0, 0}, &zero, nullptr, u"", u""); }));
    EXPECT_TRUE(RaisesReport([&] { MIMO_MinimizePoint_Search(FormA(), Six, {}); }));
    // An open list of no node, or of more nodes than a search has result slots.
    for (int size : {0, 129}) {
        SearchForm form = FormA();
        form.OpenListSize = size;
        EXPECT_TRUE(RaisesReport([&] { MIMO_MinimizePoint_Search(form, Offset, {0, 0}); })) << size;
    }
}

TEST(MinimumSearchDriver, WeightedFormEndsOnItsBreakTestAndPrintsNothing) {
    PlanningThreadReseed(0);
    int tests = 0;
    SearchForm form = SearchFormWeightedInverse([&](const double* x, int) {
        ++tests;
        return std::fabs(x[0] - 2) < 1e-10;
    });
    SearchFunction f = [](const double* x, int, std::vector<double>& y) { y = {x[0] - 2, 0.5}; };
    SearchResult r;
    std::string text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, f, {2}); }, &r);
    EXPECT_EQ(text, "");
    EXPECT_EQ(r.MainLoopCount, 1);
    EXPECT_EQ(r.X, std::vector<double>{2});
    EXPECT_EQ(r.YNorm2, 0.25);
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(PlanningThreadStateGet().DisplayFlag, 0.0);
    // Without a fit the 11th step in a row without improvement ends it.
    SearchFunction flat = [](const double*, int, std::vector<double>& y) { y = {3, 4}; };
    text = RunSearch([&] { return MIMO_MinimizePoint_Search(form, flat, {0.0}); }, &r);
    EXPECT_EQ(text, "");
    EXPECT_EQ(r.MainLoopCount, 11);
}

// ---- state files ----

TEST(MinimumSearchStateFile, MissingFileStartsFromX0AndTheSaveCreatesIt) {
    FakeClock clock(StillCounter);
    const std::string name = UniqueName("missing");
    const std::string path = StoreDir() + name;
    std::remove(path.c_str());
    SearchFiles files{Utf8ToUtf16(name), Utf8ToUtf16(name), false};
    PlanningThreadReseed(0);
    SearchResult r;
    const std::string text =
        RunSearch([&] { return MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, files, {false, 0, true, 1}); }, &r);
    EXPECT_EQ(text.rfind("Can not load MISO_MinimizePoint_Search save file\n", 0), 0u) << text;
    EXPECT_TRUE(Exists(path));
    // Resumed with another point length: not correct.
    const std::string other =
        RunSearch([&] { return MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0, 0}, {files.Load, u"", false}, {false, 0, true, 0}); });
    EXPECT_EQ(other.rfind("MISO_MinimizePoint_Search save file not correct, abandon save file\n", 0), 0u) << other;
    std::remove(path.c_str());
}

TEST(MinimumSearchStateFile, ResumeAcceptsOnlyAStoredNormThatStillHolds) {
    FakeClock clock(StillCounter);
    const std::string name = UniqueName("norm");
    const std::string path = StoreDir() + name;
    const std::u16string n16 = Utf8ToUtf16(name);
    PlanningThreadReseed(0);
    SearchResult saved;
    RunSearch([&] { return MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, {u"", n16, false}, {false, 0, true, 2}); },
        &saved);
    ASSERT_TRUE(Exists(path));
    struct Case {
        double shift;  // added to the constant output
        bool accepted;
    } cases[] = {{1e-6, false}, {-0.5, true}};
    for (const Case& k : cases) {
        SearchFunction f = [&](const double* x, int n, std::vector<double>& y) {
            Offset(x, n, y);
            y[2] += k.shift;
        };
        SearchResult r;
        const std::string text =
            RunSearch([&] { return MIMO_MinimizePoint_Search(FormA(), f, {5, 5}, {n16, u"", false}, {false, 0, true, 0}); },
                &r);
        if (k.accepted) {
            EXPECT_EQ(text.rfind("MISO_MinimizePoint_Search success load file\n", 0), 0u) << text;
            // The stored norm stays in force: the first iteration starts at
            // the stored best, not at X0.
            EXPECT_LE(r.YNorm2, saved.YNorm2);
            EXPECT_NE(r.X, (std::vector<double>{5, 5}));
        } else {
            EXPECT_EQ(text.rfind("MISO_MinimizePoint_Search save file not correct, abandon save file\n", 0), 0u)
                << text;
        }
    }
    std::remove(path.c_str());
}

TEST(MinimumSearchStateFile, NamesOutsideTheFolderAreRefusedBeforeAnythingIsWritten) {
    const std::string dir = StoreDir();
    const std::string escape = "zr_i40a_escape_" + std::to_string(getpid()) + ".dat";
    const std::string parentPath = dir + "../" + escape;
    const std::vector<std::u16string> bads = {u"../" + Utf8ToUtf16(escape), u"/tmp/" + Utf8ToUtf16(escape),
                                              u"a\\b.dat", u"..", u".", std::u16string(53, u'x')};
    for (const std::u16string& bad : bads) {
        EXPECT_TRUE(RaisesReport([&] { MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, {u"", bad, false}); }));
        EXPECT_TRUE(RaisesReport([&] { MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, {bad, u"", false}); }));
    }
    EXPECT_FALSE(Exists(parentPath));
    EXPECT_FALSE(Exists("/tmp/" + escape));
    // 52 characters pass.
    FakeClock clock(StillCounter);
    const std::string longest = "SpaceTransformOutLineToApprochPointList_AutoSave.dat";
    ASSERT_EQ(longest.size(), 52u);
    PlanningThreadReseed(0);
    RunSearch([&] { return MinimumSearchSpaceTransform(Offset, {0, 0}, "", longest, 1e9, 0); });
}

TEST(MinimumSearchStateFile, AStoredOpenListLongerThanTheFormsIsNotCorrect) {
    FakeClock clock(StillCounter);
    const std::string name = UniqueName("long");
    const std::string path = StoreDir() + name;
    // A state at the right point length but with five open nodes.
    std::vector<double> y;
    Offset(std::vector<double>{1, -2}.data(), 2, y);
    MisoSearchState st = MisoStartState(CEmxReal(2, 1, {1, -2}), CEmxReal(3, 1, {y[0], y[1], y[2]}));
    st.Global_OptimizeYNorm2 = CEmxReal(1, 1, {1.0});
    while (st.OpenSearchList.size() < 5) st.OpenSearchList.push_back(st.OpenSearchList[0]);
    {
        ArcInterSpaceFrom3PointStackData* sd = &PlanningThreadStateGet().Block;
        CHashData store;
        store.SetStoreDataStructType(CHashData::kStructType);
        store.SaveStructToHashObject([&](CHashData& t) { S_MISO_MinimizePoint_Search_AutoSave_TS(sd, t, st); });
        store.SaveToFile(Utf8ToUtf16(name));
    }
    ASSERT_TRUE(Exists(path));
    SearchForm four = FormA();
    four.OpenListSize = 4;
    const std::u16string n16 = Utf8ToUtf16(name);
    PlanningThreadReseed(0);
    SearchResult r;
    const std::string text =
        RunSearch([&] { return MIMO_MinimizePoint_Search(four, Offset, {0, 0}, {n16, n16, false}, {false, 0, true, 0}); },
            &r);
    EXPECT_EQ(text.rfind("MISO_MinimizePoint_Search save file not correct, abandon save file\n", 0), 0u) << text;
    // The search ran from X0, and its save replaced the file: it now resumes.
    const std::string again =
        RunSearch([&] { return MIMO_MinimizePoint_Search(four, Offset, {0, 0}, {n16, u"", false}, {false, 0, true, 0}); });
    EXPECT_EQ(again.rfind("MISO_MinimizePoint_Search success load file\n", 0), 0u) << again;
    // The eight-node form takes the five-node file.
    std::remove(path.c_str());
}

// A stored node whose outputs are fewer than the objective's, or whose
// direction matrix has another shape, does not fit either: the search starts
// from X0.
TEST(MinimumSearchStateFile, AStoredNodeOfAnotherShapeIsNotCorrect) {
    FakeClock clock(StillCounter);
    const std::string name = UniqueName("shape");
    const std::string path = StoreDir() + name;
    const std::u16string n16 = Utf8ToUtf16(name);
    std::vector<double> y;
    Offset(std::vector<double>{1, -2}.data(), 2, y);
    for (int which = 0; which < 2; ++which) {
        MisoSearchState st = MisoStartState(CEmxReal(2, 1, {1, -2}), CEmxReal(3, 1, {y[0], y[1], y[2]}));
        st.Global_OptimizeYNorm2 = CEmxReal(1, 1, {1.0});
        SearchNodeRecord& node = st.OpenSearchList[0];
        if (which == 0) node.CurY = CEmxReal(2, 1, {y[0], y[1]});
        if (which == 1) node.M = CEmxReal(2, 2, {1, 0, 0, 1});
        {
            ArcInterSpaceFrom3PointStackData* sd = &PlanningThreadStateGet().Block;
            CHashData store;
            store.SetStoreDataStructType(CHashData::kStructType);
            store.SaveStructToHashObject([&](CHashData& t) { S_MISO_MinimizePoint_Search_AutoSave_TS(sd, t, st); });
            store.SaveToFile(n16);
        }
        ASSERT_TRUE(Exists(path));
        PlanningThreadReseed(0);
        const std::string text = RunSearch(
            [&] { return MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, {n16, u"", false}, {false, 0, true, 0}); });
        EXPECT_EQ(text.rfind("MISO_MinimizePoint_Search save file not correct, abandon save file\n", 0), 0u)
            << which << ": " << text;
        std::remove(path.c_str());
    }
}

TEST(MinimumSearchStateFile, SpaceTransformFormNamesTheFileInItsMessages) {
    FakeClock clock(StillCounter);
    const std::string name = UniqueName("named");
    std::remove((StoreDir() + name).c_str());
    PlanningThreadReseed(0);
    std::string text = RunSearch([&] { return MinimumSearchSpaceTransform(Offset, {0, 0}, name, name, 1e9, 0); });
    EXPECT_EQ(text.rfind("Can not load MISO_MinimizePoint_Search save file: " + name + "\n", 0), 0u) << text;
    text = RunSearch([&] { return MinimumSearchSpaceTransform(Offset, {0, 0}, "", name, 1e9, 0); });
    EXPECT_EQ(text.rfind("MISO_MinimizePoint_Search success load file: " + name + "\n", 0), 0u) << text;
    std::remove((StoreDir() + name).c_str());
}

// The child half of the two-process test: resumes the parent's file and
// writes its final norm next to it.
TEST(MinimumSearchStateFileChild, ResumeFromTheParentsFile) {
    const char* name = std::getenv("ZR_I40A_RESUME");
    const char* out = std::getenv("ZR_I40A_RESULT");
    if (!name || !out) GTEST_SKIP() << "runs as the child of the two-process test";
    PlanningThreadSetUp();
    SearchResult r;
    const std::string text = RunSearch(
        [&] {
            return MIMO_MinimizePoint_Search(FormA(), Six, {0, 0, 0, 0, 0, 0}, {Utf8ToUtf16(name), u"", false},
                                             {false, 0, true, 2});
        },
        &r);
    std::ofstream(out) << (text.rfind("MISO_MinimizePoint_Search success load file\n", 0) == 0 ? "ok " : "no ")
                       << std::hexfloat << r.YNorm2 << "\n";
}

TEST(MinimumSearchStateFile, AnotherProcessResumesTheSavedSearch) {
    const std::string name = UniqueName("twoproc");
    const std::string path = StoreDir() + name;
    char tmpl[] = "/tmp/zr_i40a_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string result = std::string(tmpl) + "/result.txt";
    PlanningThreadSetUp();
    SearchResult saved;
    RunSearch([&] {
        return MIMO_MinimizePoint_Search(FormA(), Six, {0, 0, 0, 0, 0, 0}, {u"", Utf8ToUtf16(name), false},
                                         {false, 0, true, 3});
    },
        &saved);
    ASSERT_TRUE(Exists(path));
    const pid_t pid = zrtest::SpawnSelf("MinimumSearchStateFileChild.*",
                                        {"ZR_I40A_RESUME=" + name, "ZR_I40A_RESULT=" + result});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(zrtest::WaitChild(pid, 60000), 0);
    std::ifstream in(result);
    std::string ok, value;
    in >> ok >> value;
    EXPECT_EQ(ok, "ok");
    EXPECT_LE(std::strtod(value.c_str(), nullptr), saved.YNorm2);
    std::remove(path.c_str());
    std::remove(result.c_str());
    rmdir(tmpl);
}

// Reports written while standard error is a pipe whose reader has gone end
// nothing: the searches return their results, in a child process with
// SIGPIPE at its default action. The first report goes through the stream,
// the second straight to the descriptor.
TEST(MinimumSearchDriver, ReportsToAPipeWithoutReaderEndNothing) {
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_SEARCH_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    FakeClock clock(StillCounter);
    PlanningThreadStateGet().DisplayFlag = 1;
    SearchResult results[2];
    {
        zrtest::StandardErrorWithoutReader deadPipe;
        for (SearchResult& r : results) r = MIMO_MinimizePoint_Search(FormA(), Offset, {0, 0}, {}, {false, 0, true, 3});
    }
    EXPECT_TRUE(std::isfinite(results[0].YNorm2));
    EXPECT_EQ(results[0].YNorm2, results[1].YNorm2);
}

// The reports' numbers are the texts printf writes for "%.30g", "%.3g" and
// "%f": special values, signed zeros, rounding ties of the short form,
// subnormals, the largest values, and random bit patterns and magnitudes.
TEST(SearchReport, NumbersAreWrittenAsPrintfWritesThem) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 0.05, 0.0005, 1e-5, 9.995e-5, 0.0009995, 999.5, 1e300,
                                  -1e-300, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 123456.5, 0.125,
                                  2.5e-7, 0.0625, 1e16, 1e21, 1e22,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 g(11);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = g();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(std::ldexp(static_cast<double>(g() >> 11) * 0x1p-53, static_cast<int>(g() % 90) - 60));
        values.push_back(std::round(values.back() * 1000) / 1000);
    }
    struct Form {
        char form;
        int precision;
        const char* format;
    };
    const Form forms[] = {{'g', 30, "%.30g"}, {'g', 3, "%.3g"}, {'f', 6, "%f"}};
    std::vector<char> expected(400);
    for (double v : values)
        for (const Form& f : forms) {
            std::string mine = "x";
            SearchAppendNumber(mine, v, f.form, f.precision);
            std::snprintf(expected.data(), expected.size(), f.format, v);
            ASSERT_EQ(mine, std::string("x") + expected.data()) << f.format;
        }
}

// The passes without improvement are counted from the last improvement on:
// the first pass that does not improve after one that does reports count 1,
// and the search ends only after MaxBreakCount of them in a row.
TEST(MinimumSearchDriver, TheBreakCountStartsAgainAfterEachImprovement) {
    FakeClock clock(StillCounter);
    PlanningThreadReseed(0);
    SearchForm form = FormA();
    form.MaxBreakCount = 3;
    // A residual with a rough floor: its improvements come and go.
    const SearchFunction rough = [](const double* x, int, std::vector<double>& y) {
        y = {x[0] - 1, x[1] + 2, 1.0 + 0.01 * std::sin(1e5 * x[0] + 3e5 * x[1])};
    };
    SearchResult r;
    const std::string text =
        RunSearch([&] { return MIMO_MinimizePoint_Search(form, rough, {0, 0}, {}, {false, 0, true, 200}); }, &r);
    std::istringstream lines(text);
    std::string line;
    int run = 0, restarts = 0;
    bool afterImprovement = false;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (line.rfind("^v^", 0) == 0) {
            run = 0;
            afterImprovement = true;
        } else if (line.rfind("Q_Q", 0) == 0) {
            ++run;
            const size_t p = line.find("Global_BreakCount: ");
            ASSERT_NE(p, std::string::npos) << line;
            EXPECT_EQ(std::atoi(line.c_str() + p + 19), run) << line;
            if (run == 1 && afterImprovement) ++restarts;
            afterImprovement = false;
        }
    }
    EXPECT_GE(restarts, 2) << text;
    // The pass that would be the fourth in a row ends the search before its report.
    EXPECT_EQ(run, 3) << text;
    EXPECT_NE(text.find("Finish search because Global_BreakCount reach MaxBreakCount\n"), std::string::npos) << text;
}
