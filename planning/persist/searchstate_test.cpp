/*
 * Checks that a search state survives the trip through nested table, file and resume, and that a
 * file which cannot be used leaves the search at its start state. The helpers build a fixed sample
 * state, write it through one component and resume it through a fresh one, so what passes between
 * the two goes by way of the file. The first test works on the leaf tables directly, and the later
 * ones go through files in the program directory. Points have three values and outputs two, and a
 * resume is decided by comparing the saved norm with the objective at the saved point.
 */
#include "planning/persist/searchstate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "planning/persist/hashbindpool.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/persist/damage_testhelper.h"
#include "planning/persist/fieldpath.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"
#include "testsupport/powercutcopies.h"
#include "testsupport/testseed.h"

namespace {

using Block = PlanningStateFixture;

// The component resolves its file names against this directory, so the tests must look for the
// files here and not in the working directory.
std::string ProgramDir() { return Utf16ToUtf8(MatlabHashBind_FillRunDir()); }

// The process id keeps parallel runs apart and the counter keeps files within one run apart: stem
// "miso_clock" in process 4711 as the third name gives "miso_clock_4711_3.dat".
std::string UniqueName(const char* stem) {
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".dat";
}

// Holds a name and creates no file. The destructor deletes whatever a test left there;
// std::filesystem::remove just returns false when the file is already gone, so tests may delete it
// earlier.
struct TempFile {
    std::string name;
    explicit TempFile(const char* stem) : name(UniqueName(stem)) {}
    ~TempFile() { std::filesystem::remove(Path()); }
    std::string Path() const { return ProgramDir() + "/" + name; }
    std::u16string Wide() const { return Utf8ToUtf16(name); }
    bool Exists() const { return std::filesystem::exists(Path()); }
};

// Fills by linear index, so Seq(3, 2, -5) holds -5 to 0 in storage order. With zero columns the
// loop does nothing, yet the shape 3 x 0 remains.
CEmxReal Seq(int rows, int cols, double start) {
    CEmxReal a(rows, cols);
    for (int i = 0; i < a.Numel(); ++i) a[i] = start + i;
    return a;
}

// A state with three nodes of assorted shapes.
MisoSearchState Sample() {
    MisoSearchState s;
    // Deliberately not the squared norm of the outputs (10, 11), which is 221. A resume compares
    // this number with the objective at the loaded point, so tests choose acceptance through the
    // objective they pass.
    s.Global_OptimizeYNorm2 = CEmxReal(1, 1, {0.25});
    s.Global_OptimizeX = Seq(3, 1, 1);
    s.Global_OptimizeY = Seq(2, 1, 10);
    for (int k = 0; k < 3; ++k) {
        SearchNodeRecord n;
        n.CurX = Seq(3, 1, 100 * k);
        n.CurY = Seq(2, 1, 100 * k + 50);
        n.Cury = CEmxReal(1, 1, {k + 0.5});
        n.Optimizey = CEmxReal(1, 1, {k + 0.25});
        n.BreakCount = CEmxReal(1, 1, {double(k)});
        n.GlobalCounter = CEmxReal(1, 1, {7.0 * k});
        n.M = Seq(3, k, -5);  // 3 x 0, 3 x 1, 3 x 2
        n.CurMIndex = CEmxReal(1, 1, {-1.0 + k});
        // The last node carries a 0 x 0 leaf while the first node's M is 3 x 0, so both kinds of
        // empty array must come back with their own shape.
        n.PreGradientE = k == 2 ? CEmxReal() : Seq(3, 1, 0.5);
        s.OpenSearchList.push_back(n);
    }
    return s;
}

// The objective used by resume tests: y = x (first two elements) - shift.
SearchObjective Shifted(double shift) {
    // The shift is captured by value because the returned function outlives this call. The point
    // must have at least two elements, and the result is always 2 x 1.
    return [shift](const CEmxReal& x, CEmxReal& y) {
        y = CEmxReal(2, 1, {x[0] - shift, x[1] - shift});
    };
}

// The outputs (-1, -1) give a starting norm of 2. The sizes n = 3 and m = 2 set here are the ones
// a saved state must match to be resumed.
MisoSearchState Start() { return MisoStartState(CEmxReal(3, 1, {0, 0, 0}), CEmxReal(2, 1, {-1, -1})); }

// Writes state to the file through a fresh store.
void WriteState(Block& b, const TempFile& f, const MisoSearchState& s) {
    // The load name is empty because this component just writes. Its store goes back at the end of
    // the function, before a reader is created.
    CMinimizeSearchAutoSave w(&b.sd, u"", f.Wide());
    w.Bind(s);
    w.Save(s);
}

// Resumes from file into a start state; returns the printed text.
std::string ResumeText(Block& b, const std::u16string& name, const SearchObjective& f, MisoSearchState& s,
                       bool* accepted = nullptr) {
    // With an empty save name this component cannot alter the file it reads, so a test can resume
    // from the same file repeatedly.
    CMinimizeSearchAutoSave r(&b.sd, name, u"");
    r.Bind(s);
    // Capture starts after Bind, so the returned text is what Resume printed. GoogleTest allows
    // one capture of standard error at a time, so callers must not have one open.
    testing::internal::CaptureStderr();
    const bool ok = r.Resume(f, s);
    const std::string text = testing::internal::GetCapturedStderr();
    if (accepted) *accepted = ok;
    return text;
}

}  // namespace

TEST(SearchStateStore, LeavesLieUnderTheirFieldPathKeysAndReadBack) {
    Block b;
    const MisoSearchState s = Sample();
    CHashData t;
    S_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, t, s);
    // Three top leaves plus nine for each of three nodes: 3 + 9 * 3 = 30. The 3 x 0 and 0 x 0
    // arrays count too, since an empty leaf is still a record.
    EXPECT_EQ(t.GetRecordCount(), 30);
    // Spot checks of keys: a top leaf and a node field of list element 3.
    const FieldPathNode norm[2] = {{"SourceStructData", 1}, {"Global_OptimizeYNorm2", 1}};
    CEmxReal out;
    ASSERT_EQ(t.LoadFromHashObject(GenHashKeyFromFieldPath(&b.sd, norm, 2), out.Get()), 1);
    EXPECT_TRUE(out.SameAs(CEmxReal(1, 1, {0.25})));
    // Path indices count from 1, so list element 3 is OpenSearchList[2], whose M is 3 x 2.
    const FieldPathNode m3[3] = {{"SourceStructData", 1}, {"OpenSearchList", 3}, {"M", 1}};
    ASSERT_EQ(t.LoadFromHashObject(GenHashKeyFromFieldPath(&b.sd, m3, 3), out.Get()), 1);
    EXPECT_TRUE(out.SameAs(Seq(3, 2, -5)));

    std::vector<MisoSearchState> back;
    L_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, t, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].SameAs(s));
    EXPECT_EQ(back[0].OpenSearchList[0].M.Rows(), 3);  // 3 x 0 keeps its rows
    EXPECT_EQ(back[0].OpenSearchList[0].M.Cols(), 0);

    CHashData empty;
    // The vector still holds the element from the previous read, so an empty result shows that the
    // reader discards old contents and does not append.
    L_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, empty, back);
    EXPECT_TRUE(back.empty());

    // Only the nine fields of node 1: one element, top leaves 0 x 0.
    CHashData nodeOnly;
    MisoSearchState one = Sample();
    one.OpenSearchList.resize(1);
    FieldPathNode path[3] = {{"SourceStructData", 1}, {"OpenSearchList", 1}, {"CurX", 1}};
    // Runs parallel to the fields array below; the two must keep the same order or a leaf lands
    // under another field's key.
    const char* names[9] = {"CurX", "CurY", "Cury", "Optimizey", "BreakCount", "GlobalCounter", "M", "CurMIndex",
                            "PreGradientE"};
    const CEmxReal* fields[9] = {&one.OpenSearchList[0].CurX,         &one.OpenSearchList[0].CurY,
                                 &one.OpenSearchList[0].Cury,         &one.OpenSearchList[0].Optimizey,
                                 &one.OpenSearchList[0].BreakCount,   &one.OpenSearchList[0].GlobalCounter,
                                 &one.OpenSearchList[0].M,            &one.OpenSearchList[0].CurMIndex,
                                 &one.OpenSearchList[0].PreGradientE};
    for (int f = 0; f < 9; ++f) {
        // Just the last step of the path changes; the element and node steps stay at 1.
        path[2] = FieldPathNode(names[f], 1);
        SaveDataToHash_FieldPath(&b.sd, fields[f]->Get(), path, 3, nodeOnly);
    }
    L_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, nodeOnly, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].Global_OptimizeYNorm2.SameAs(CEmxReal()));
    EXPECT_TRUE(back[0].Global_OptimizeX.SameAs(CEmxReal()));
    ASSERT_EQ(back[0].OpenSearchList.size(), 1u);
    EXPECT_TRUE(back[0].OpenSearchList[0].SameAs(one.OpenSearchList[0]));

    // Top leaves without an open list: a state of its own, read back the same.
    MisoSearchState done = Sample();
    // Without nodes the writer leaves 3 + 9 * 0 = 3 leaves, so nothing in the table mentions the
    // list and the reader must still produce the element.
    done.OpenSearchList.clear();
    CHashData topOnly;
    S_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, topOnly, done);
    L_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, topOnly, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].SameAs(done));
}

TEST(SearchStateStore, FileRoundTripHoldsOneStructRecord) {
    Block b;
    TempFile f("miso_roundtrip");
    const MisoSearchState s = Sample();
    {
        // One component saves twice, first a one-node state and then the three-node sample, so
        // leftovers of the first save would show up in the record count or in the state read back.
        CMinimizeSearchAutoSave w(&b.sd, u"", f.Wide());
        MisoSearchState first = Start();
        w.Bind(first);
        w.Save(first);
        w.Save(s);  // the second save replaces the record
    }
    // ZR_BaseKit's own loader: one record under the 8 zero bytes, a byte row.
    {
        // Reads the raw bytes and opens them with CHashOpt, so the file layout is checked without
        // relying on the CHashData code that wrote it.
        std::ifstream in(f.Path(), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        CHashOpt table;
        CBuffer buf;
        buf.SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(table.LoadFromMem(buf), 1);
        EXPECT_EQ(table.GetRecordCount(), 1);
        const unsigned char zero[8] = {};
        const unsigned char* data = nullptr;
        CHashObjectBase* obj = nullptr;
        const int len = table.LookupRecord(zero, 8, data, obj);
        ASSERT_GT(len, 10);
        // The record starts with a two-byte number, low byte first, then two 4-byte integers for
        // rows and columns at offsets 2 and 6. The data begins at offset 10, which is why the
        // length must exceed 10.
        EXPECT_EQ(data[0] | data[1] << 8, 2);
        int rows, cols;
        // Copied with memcpy because offset 2 need not be aligned for an int.
        memcpy(&rows, data + 2, 4);
        memcpy(&cols, data + 6, 4);
        EXPECT_EQ(rows, 1);
        // A byte row takes one byte per column, so the columns are the record length less the 10
        // header bytes.
        EXPECT_EQ(cols, len - 10);
    }
    MisoSearchState got = MisoStartState(CEmxReal(3, 1, {1, 2, 3}), CEmxReal(2, 1, {10, 11}));
    // The objective at the saved point gives exactly the saved outputs:
    // r^2 = 221 > 0.25 + 1e-7, so that state is refused; a zero objective is accepted.
    bool ok = false;
    // At the saved point (1, 2, 3) this objective returns (1, 2), whose squared norm 5 is above
    // 0.25 + 1e-7, so the resume is refused and got keeps its values for the next call.
    std::string text = ResumeText(b, f.Wide(), Shifted(0), got, &ok);
    EXPECT_FALSE(ok) << text;
    text = ResumeText(b, f.Wide(), [](const CEmxReal&, CEmxReal& y) { y = CEmxReal(2, 1); }, got, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "MISO_MinimizePoint_Search success load file\n");
    // Equality with the whole sample covers the norm, point, outputs and list, all of which the
    // accepted resume had to replace.
    EXPECT_TRUE(got.SameAs(s));
}

TEST(SearchStateStore, ResumeAcceptsOnlyAFittingState) {
    Block b;
    TempFile f("miso_resume");
    const std::string refused = "MISO_MinimizePoint_Search save file not correct, abandon save file\n";
    // The saved point (1, 2, 3) with outputs 0 when shift = 1 ... the norm is
    // compared with the objective evaluated at the loaded point.
    auto saved = [](double norm, int n, int m) {
        // The nodes stay those of the sample; just the norm and the lengths of the point and
        // outputs vary, so each case differs in what the resume tests.
        MisoSearchState s = Sample();
        s.Global_OptimizeYNorm2 = CEmxReal(1, 1, {norm});
        s.Global_OptimizeX = Seq(n, 1, 1);
        s.Global_OptimizeY = Seq(m, 1, 10);
        return s;
    };
    // Objective at (1, 2, 3) with shift 0: y = (1, 2), r^2 = 5.
    const struct {
        const char* what;
        MisoSearchState state;
        bool accepted;
    } cases[] = {
        {"point of another length", saved(10, 4, 2), false},
        {"outputs not m x 1", saved(10, 3, 3), false},
        {"NaN norm", saved(std::numeric_limits<double>::quiet_NaN(), 3, 2), false},
        {"norm 2e-7 below r^2", saved(5 - 2e-7, 3, 2), false},
        {"norm 5e-8 below r^2", saved(5 - 5e-8, 3, 2), true},
        {"norm above r^2", saved(6, 3, 2), true},
    };
    for (const auto& c : cases) {
        // The limit is strict and has a slack of 1e-7. A norm of 5 - 2e-7 becomes 5 - 1e-7, still
        // below 5, and is refused; 5 - 5e-8 becomes 5 + 5e-8 and is accepted. A NaN norm fails
        // because every ordered comparison with NaN is false.
        WriteState(b, f, c.state);
        MisoSearchState s = Start();
        bool ok = false;
        const std::string text = ResumeText(b, f.Wide(), Shifted(0), s, &ok);
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(text, "MISO_MinimizePoint_Search success load file\n") << c.what;
            // The stored norm, not the recomputed one; the whole list.
            EXPECT_EQ(s.Global_OptimizeYNorm2[0], c.state.Global_OptimizeYNorm2[0]);
            EXPECT_TRUE(s.Global_OptimizeX.SameAs(Seq(3, 1, 1)));
            EXPECT_TRUE(s.Global_OptimizeY.SameAs(Seq(2, 1, 10)));
            ASSERT_EQ(s.OpenSearchList.size(), 3u);
            EXPECT_TRUE(s.OpenSearchList[2].SameAs(c.state.OpenSearchList[2]));
        } else {
            EXPECT_EQ(text, refused) << c.what;
            EXPECT_TRUE(s.SameAs(Start())) << c.what;
        }
    }
    // A missing file, and an empty load name.
    std::filesystem::remove(f.Path());
    MisoSearchState s = Start();
    EXPECT_EQ(ResumeText(b, f.Wide(), Shifted(0), s), "Can not load MISO_MinimizePoint_Search save file\n");
    EXPECT_EQ(ResumeText(b, u"", Shifted(0), s), "");
    EXPECT_TRUE(s.SameAs(Start()));
}

TEST(SearchStateStore, NamedFormPrintsItsFileNameAndRefusesLongNames) {
    Block b;
    // The accented letter takes two bytes in UTF-8, so the name passes through the conversion to
    // UTF-16 and back with something other than ASCII.
    TempFile f("miso_named_é");
    auto run = [&](MisoSearchState& s) {
        // The explicit string_view arguments select the 8-bit constructor, whose messages carry
        // the file name.
        CMinimizeSearchAutoSave r(&b.sd, std::string_view(f.name), std::string_view(""));
        r.Bind(s);
        testing::internal::CaptureStderr();
        r.Resume(Shifted(0), s);
        return testing::internal::GetCapturedStderr();
    };
    MisoSearchState s = Start();
    EXPECT_EQ(run(s), "Can not load MISO_MinimizePoint_Search save file: " + f.name + "\n");
    {
        CMinimizeSearchAutoSave w(&b.sd, std::string_view(""), std::string_view(f.name));
        // The sample's norm 0.25 is below the 5 that Shifted(0) gives at its point, so the resume
        // that follows must take the refusal branch.
        w.Save(Sample());
    }
    EXPECT_TRUE(f.Exists());  // the UTF-8 name reached the file system unchanged
    EXPECT_EQ(run(s), "MISO_MinimizePoint_Search save file: " + f.name + " not correct, abandon save file\n");
    // Rewrites the same file through the 16-bit form with norm 6, above 5, so the 8-bit form must
    // now accept what the other form wrote.
    WriteState(b, f, [] {
        MisoSearchState t = Sample();
        t.Global_OptimizeYNorm2 = CEmxReal(1, 1, {6});
        return t;
    }());
    EXPECT_EQ(run(s), "MISO_MinimizePoint_Search success load file: " + f.name + "\n");

    const int live = MatlabHashBind_LiveCount();
    // At 53 bytes the name is one over the limit and the constructor fails. The live count
    // afterwards must equal the one before, so a failed construction may not keep a store.
    PlanningFailureText([&] { CMinimizeSearchAutoSave r(&b.sd, std::string(53, 'a'), std::string_view("")); });
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
    // Exactly 52 bytes is still allowed, so this construction must pass without an error.
    CMinimizeSearchAutoSave ok52(&b.sd, std::string(52, 'a'), std::string_view(""));
}

TEST(SearchStateStore, SavesFollowTheSteppedClockAndTheStoreIsReleased) {
    Block b;
    TempFile f("miso_clock");
    double now = 100;
    const int live = MatlabHashBind_LiveCount();
    {
        // The clock captures now by reference, so assigning to that variable moves the component's
        // time without waiting.
        CMinimizeSearchAutoSave st(&b.sd, u"", f.Wide(), [&] { return now; });
        MisoSearchState s = Start();
        st.Bind(s);
        EXPECT_EQ(MatlabHashBind_LiveCount(), live + 1);
        st.Save(s);  // right after the resume step
        EXPECT_TRUE(f.Exists());
        // Deleting the file makes its reappearance proof that a later SaveIfDue wrote it.
        std::filesystem::remove(f.Path());
        now = 103.0;
        EXPECT_FALSE(st.SaveIfDue(s));  // exactly 3 s: not yet
        EXPECT_FALSE(f.Exists());
        now = 103.000001;
        EXPECT_TRUE(st.SaveIfDue(s));
        EXPECT_TRUE(f.Exists());
        now = 104;
        // The save at 103.000001 restarted the interval, so at 104 less than one second has passed
        // and nothing is due.
        EXPECT_FALSE(st.SaveIfDue(s));
        s.Global_OptimizeYNorm2[0] = 0.5;
        // Save ignores the interval: it writes at 104 although SaveIfDue has just declined.
        st.Save(s);  // at the end
        MisoSearchState back = Start();
        // Reads the file through a second component while the first is still alive. The zero
        // objective has squared norm 0, so the changed norm 0.5 is accepted.
        ResumeText(b, f.Wide(), [](const CEmxReal&, CEmxReal& y) { y = CEmxReal(2, 1); }, back);
        EXPECT_EQ(back.Global_OptimizeYNorm2[0], 0.5);
    }
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
    // Empty names: no file, nothing printed.
    {
        testing::internal::CaptureStderr();
        CMinimizeSearchAutoSave st(&b.sd, u"", u"", [&] { return now; });
        MisoSearchState s = Start();
        st.Bind(s);
        EXPECT_FALSE(st.Resume(Shifted(0), s));
        st.Save(s);
        // Ten seconds make a save due, so the empty save name alone has to keep this call from
        // writing or printing.
        now += 10;
        st.SaveIfDue(s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // An objective that throws: the store is given back while unwinding.
    WriteState(b, f, Sample());
    try {
        CMinimizeSearchAutoSave st(&b.sd, f.Wide(), f.Wide());
        MisoSearchState s = Start();
        st.Bind(s);
        // The file holds a point and outputs of fitting sizes, so Resume gets as far as calling
        // the objective. The exception must pass out of Resume and destroy the component on its
        // way to the handler.
        st.Resume([](const CEmxReal&, CEmxReal&) { throw std::runtime_error("objective"); }, s);
        FAIL();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
}

// A file that cannot be resumed must not block later runs: each is refused
// as a state that does not fit, and the next save replaces it.
TEST(SearchStateStore, UnusableFilesAreRefusedAndReplaced) {
    Block b;
    TempFile f("miso_unusable");
    // Fills a fresh table and saves it in the normal file form, so these cases are readable tables
    // whose contents are what a resume has to reject.
    auto writeTable = [&](const std::function<void(CHashData&)>& fill) {
        CHashData t;
        fill(t);
        t.SaveToFile(f.Wide());
    };
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"not a table",
         [&] {
             std::ofstream(f.Path()) << "this is no table file";
         }},
        {"a table without the state record", [&] { writeTable([](CHashData& t) { t.SaveToHashObject(5, 1.0); }); }},
        {"a state with an empty norm leaf",
         [&] {
             writeTable([&](CHashData& t) {
                 t.SetStoreDataStructType(CHashData::kStructType);
                 t.SaveStructToHashObject([&](CHashData& leaves) {
                     MisoSearchState s = Sample();
                     // A 0 x 0 norm has no first element, so the resume must check the size before
                     // it compares.
                     s.Global_OptimizeYNorm2 = CEmxReal();
                     S_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, leaves, s);
                 });
             });
         }},
        {"a fitting state whose outputs are 2 x 2",
         [&] {
             writeTable([&](CHashData& t) {
                 t.SetStoreDataStructType(CHashData::kStructType);
                 t.SaveStructToHashObject([&](CHashData& leaves) {
                     MisoSearchState s = Sample();
                     // Norm 10 is above the 5 that the objective gives at (1, 2, 3), and the point
                     // has three elements, so the shape of the outputs is the one thing left to
                     // refuse.
                     s.Global_OptimizeYNorm2 = CEmxReal(1, 1, {10});
                     s.Global_OptimizeX = Seq(3, 1, 1);
                     S_MISO_MinimizePoint_Search_AutoSave_TS(&b.sd, leaves, s);
                     const FieldPathNode y[2] = {{"SourceStructData", 1}, {"Global_OptimizeY", 1}};
                     // Saved after the leaf writer under the same path, so the 2 x 2 array takes
                     // the place of the 2 x 1 leaf. Its two rows match m; the second column is
                     // what does not fit.
                     SaveDataToHash_FieldPath(&b.sd, CEmxReal(2, 2, {1, 2, 3, 4}).Get(), y, 2, leaves);
                 });
             });
         }},
        {"a state without elements",
         [&] {
             // The struct record exists but its nested table has no leaves, so the reader returns
             // no element at all.
             writeTable([&](CHashData& t) { t.SaveStructToHashObject([](CHashData&) {}); });
         }},
    };
    for (const auto& c : cases) {
        c.make();
        CMinimizeSearchAutoSave st(&b.sd, f.Wide(), f.Wide());
        MisoSearchState s = Start();
        st.Bind(s);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(st.Resume(Shifted(0), s)) << c.what;
        const std::string text = testing::internal::GetCapturedStderr();
        // Searches for the line instead of comparing the whole text, because other messages may
        // stand beside it.
        EXPECT_NE(text.find("MISO_MinimizePoint_Search save file not correct, abandon save file\n"), std::string::npos)
            << c.what << ": " << text;
        EXPECT_TRUE(s.SameAs(Start())) << c.what;
        st.Save(s);
        // Starts from the sample so that equality with the start state below can come only from
        // the file. The start norm 2 is above the zero objective's 0, so the resume is accepted.
        MisoSearchState back = Sample();
        bool ok = false;
        ResumeText(b, f.Wide(), [](const CEmxReal&, CEmxReal& y) { y = CEmxReal(2, 1); }, back, &ok);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_TRUE(back.SameAs(Start())) << c.what;
    }
}

// Damaged state files, the file's table and the nested table each sealed so
// the bytes reach the records: a resume accepts or refuses, never fails; a
// refused one leaves the start state, and no resume changes the file.
TEST(SearchStateStore, DamagedFilesAreRefusedOrResumedWhole) {
    const zr_test::TestSeed seed(6007, 400);
    Block b;
    TempFile f("miso_damaged");
    WriteState(b, f, Sample());
    auto bytesOf = [&] {
        std::ifstream in(f.Path(), std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<unsigned char> file = bytesOf();
    std::vector<unsigned char> nested;
    {
        // Takes the nested table out of the struct record as plain bytes, so that it can be
        // damaged separately from the file's own table.
        CHashData t;
        ASSERT_EQ(t.LoadFromFile(f.Wide()), 1);
        CEmxBytes blob;
        ASSERT_EQ(t.LoadStructRecord(blob), 1);
        nested.assign(blob.Data(), blob.Data() + blob.Numel());
    }
    // y = (0.1, 0.1) everywhere: r^2 = 0.02 below the saved norm 0.25.
    const SearchObjective small = [](const CEmxReal&, CEmxReal& y) { y = CEmxReal(2, 1, {0.1, 0.1}); };
    const std::string refusedText = "MISO_MinimizePoint_Search save file not correct, abandon save file\n";
    int accepted = 0, refused = 0;
    auto resume = [&](const std::string& what) {
        // Remembers the file as it stands before the resume; the comparison at the end fails if
        // reading a damaged file rewrites it.
        const std::vector<unsigned char> written = bytesOf();
        MisoSearchState s = Start();
        bool ok = false;
        const std::string text = ResumeText(b, f.Wide(), small, s, &ok);
        if (ok) {
            ++accepted;
            // An accepted state may hold altered numbers, so just the sizes the search depends on
            // are checked: three point values and two output rows.
            EXPECT_EQ(s.Global_OptimizeX.Numel(), 3) << what;
            EXPECT_EQ(s.Global_OptimizeY.Rows(), 2) << what;
        } else {
            ++refused;
            // Compares the end of the text, since messages of the loader may come before the
            // refusal line.
            EXPECT_TRUE(text.size() >= refusedText.size() &&
                        text.compare(text.size() - refusedText.size(), std::string::npos, refusedText) == 0)
                << what << ": " << text;
            EXPECT_TRUE(s.SameAs(Start())) << what;
        }
        EXPECT_EQ(bytesOf(), written) << what;
    };
    for (const planning_test::DamagedBlob& d : planning_test::DamagedBlobs(file, true, seed.Seed(), seed.Count())) {
        {
            std::ofstream out(f.Path(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
        }
        resume("file " + d.what);
    }
    for (const planning_test::DamagedBlob& d : planning_test::DamagedBlobs(nested, true, seed.Seed(), seed.Count())) {
        CHashData t;
        CEmxBytes blob(1, static_cast<int>(d.bytes.size()));
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes, so the copy is skipped.
        if (!d.bytes.empty()) std::memcpy(blob.Data(), d.bytes.data(), d.bytes.size());
        // The damaged bytes go into a newly built outer table, so the file itself loads and the
        // damage meets the code that reads the nested table.
        t.SaveStructRecord(blob);
        t.SaveToFile(f.Wide());
        resume("nested " + d.what);
    }
    // Both counts must be positive, otherwise one branch of the lambda above was not exercised by
    // the damage.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// A state file left by a power cut (empty, zeros, its tail lost) is refused
// with the abandon message: the search starts afresh, never from zeros.
TEST(SearchStateStore, AFileLeftByAPowerCutIsRefused) {
    Block b;
    TempFile f("miso_powercut");
    MisoSearchState big = Sample();
    while (big.OpenSearchList.size() < 60) big.OpenSearchList.push_back(big.OpenSearchList[1]);  // past 4096 bytes
    WriteState(b, f, big);
    std::string good;
    {
        std::ifstream in(f.Path(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The cut shapes need a file longer than 4096 bytes; this stops the test early if the repeated
    // nodes no longer make it that long.
    ASSERT_GT(good.size(), 4096u);
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        std::ofstream(f.Path(), std::ios::binary | std::ios::trunc) << copy.bytes;
        MisoSearchState s = Start();
        bool ok = true;
        const std::string text = ResumeText(b, f.Wide(), Shifted(0), s, &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(text.find("save file not correct, abandon save file"), std::string::npos) << text;
        EXPECT_TRUE(s.SameAs(Start()));
    }
}

// Resuming while standard error is a pipe whose reader has gone: the line
// that says the save file cannot be loaded ends nothing, in a child process
// with SIGPIPE at its default action; the search starts afresh.
TEST(SearchStateStore, ResumeWhileStandardErrorIsAPipeWithoutReaderGoesOn) {
    // The parent gets the child's exit code here and returns after checking it. The child gets
    // kInTheChild and goes on to the body below.
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_RESUME_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    Block b;
    TempFile f("miso_pipe");
    std::filesystem::remove(f.Path());
    MisoSearchState s = Start();
    bool resumed = true;
    {
        // The component is created after the pipe guard and so is destroyed before it, which keeps
        // everything it prints going to the pipe without a reader.
        zrtest::StandardErrorWithoutReader deadPipe;
        CMinimizeSearchAutoSave r(&b.sd, f.Wide(), u"");
        r.Bind(s);
        resumed = r.Resume(Shifted(0), s);
    }
    // The flag started as true, so false shows that Resume ran to its end and reported the missing
    // file by its result.
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(s.SameAs(Start()));
}
