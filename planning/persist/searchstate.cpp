/*
 * Turns a search state into records under field paths and back, and saves and resumes a running
 * search with it. The S_ function writes one record per field and the L_ function probes the same
 * paths until nothing is found. CMinimizeSearchAutoSave passes both to CHashData as leaf writer
 * and leaf reader, so a state becomes one nested table in the save file. Resume takes a loaded
 * state only after checking it against the start state and the objective; SaveIfDue limits how
 * often the file is written.
 */
#include "planning/persist/searchstate.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "planning/core/rterror.h"
#include "planning/persist/fieldpath.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/pipesignalhold.h"
#include "platform/win/perfcounter.h"
#include "platform/win/textconv.h"

namespace {

constexpr int kNodeFields = 9;
// Index f here and in NodeField must mean the same field, so both lists change together. CurY and
// Cury are two fields that differ only in case.
constexpr const char* kNodeFieldNames[kNodeFields] = {"CurX",          "CurY", "Cury",      "Optimizey",   "BreakCount",
                                                      "GlobalCounter", "M",    "CurMIndex", "PreGradientE"};
// The order must match TopField.
constexpr const char* kTopNames[3] = {"Global_OptimizeYNorm2", "Global_OptimizeX", "Global_OptimizeY"};
constexpr size_t kMaxNarrowName = 52;

// f must lie in 0 to kNodeFields - 1; it is not checked.
CEmxReal* NodeField(SearchNodeRecord& n, int f) {
    CEmxReal* fields[kNodeFields] = {&n.CurX,          &n.CurY, &n.Cury,      &n.Optimizey,   &n.BreakCount,
                                     &n.GlobalCounter, &n.M,    &n.CurMIndex, &n.PreGradientE};
    return fields[f];
}
// The cast lets both overloads share one table; the caller still gets a pointer to const.
const CEmxReal* NodeField(const SearchNodeRecord& n, int f) { return NodeField(const_cast<SearchNodeRecord&>(n), f); }

CEmxReal* TopField(MisoSearchState& s, int f) {
    CEmxReal* fields[3] = {&s.Global_OptimizeYNorm2, &s.Global_OptimizeX, &s.Global_OptimizeY};
    return fields[f];
}

// Keeps the storage order and drops the shape: a 2 x 3 array becomes 6 x 1.
CEmxReal Column(const CEmxReal& a) {
    CEmxReal c;
    c.Assign(a.Numel(), 1, a.Data());
    return c;
}

}  // namespace

bool MisoSearchState::SameAs(const MisoSearchState& o) const {
    // The list sizes are compared before the loop, which indexes both lists with one k. The order
    // of nodes counts.
    if (!Global_OptimizeYNorm2.SameAs(o.Global_OptimizeYNorm2) || !Global_OptimizeX.SameAs(o.Global_OptimizeX) ||
        !Global_OptimizeY.SameAs(o.Global_OptimizeY) || OpenSearchList.size() != o.OpenSearchList.size())
        return false;
    for (size_t k = 0; k < OpenSearchList.size(); ++k)
        if (!OpenSearchList[k].SameAs(o.OpenSearchList[k])) return false;
    return true;
}

// Builds a state with one open node at x. For y = {3, 4} the squared norm is 25, and the global
// norm, Cury and Optimizey all start from it.
MisoSearchState MisoStartState(const CEmxReal& x, const CEmxReal& y) {
    const int n = x.Numel(), m = y.Numel();
    double norm2 = 0;
    for (int i = 0; i < m; ++i) norm2 += y[i] * y[i];
    MisoSearchState s;
    s.Global_OptimizeYNorm2 = CEmxReal(1, 1, {norm2});
    s.Global_OptimizeX = Column(x);
    s.Global_OptimizeY = Column(y);
    SearchNodeRecord node;
    node.CurX = s.Global_OptimizeX;
    node.CurY = s.Global_OptimizeY;
    node.Cury = CEmxReal(1, 1, {norm2});
    node.Optimizey = CEmxReal(1, 1, {norm2});
    node.BreakCount = CEmxReal(1, 1, {0});
    node.GlobalCounter = CEmxReal(1, 1, {0});
    // For n = 3 this is 3 x 2; the test keeps n = 0 from asking for -1 columns.
    node.M = CEmxReal(n, n > 0 ? n - 1 : 0);
    node.CurMIndex = CEmxReal(1, 1, {-1});
    node.PreGradientE = CEmxReal(n, 1);
    s.OpenSearchList.push_back(std::move(node));
    return s;
}

void S_MISO_MinimizePoint_Search_AutoSave_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store,
                                              const MisoSearchState& rec) {
    FieldPathNode path[3];
    path[0] = FieldPathNode("SourceStructData", 1);
    // Norm as 1 x 1, the two vectors as columns of all their elements.
    path[1] = FieldPathNode(kTopNames[0], 1);
    // The 0.0 only avoids reading element 0 of an empty array; in that case the empty array itself
    // is saved below.
    CEmxReal norm(1, 1, {rec.Global_OptimizeYNorm2.IsEmpty() ? 0.0 : rec.Global_OptimizeYNorm2[0]});
    SaveDataToHash_FieldPath(sd, rec.Global_OptimizeYNorm2.IsEmpty() ? rec.Global_OptimizeYNorm2.Get() : norm.Get(),
                             path, 2, store);
    path[1] = FieldPathNode(kTopNames[1], 1);
    SaveDataToHash_FieldPath(sd, Column(rec.Global_OptimizeX).Get(), path, 2, store);
    path[1] = FieldPathNode(kTopNames[2], 1);
    SaveDataToHash_FieldPath(sd, Column(rec.Global_OptimizeY).Get(), path, 2, store);
    for (size_t k = 0; k < rec.OpenSearchList.size(); ++k) {
        // List indices in the paths start at 1, so element k = 0 is stored as 1, where the loader
        // begins.
        path[1] = FieldPathNode("OpenSearchList", static_cast<double>(k + 1));
        for (int f = 0; f < kNodeFields; ++f) {
            path[2] = FieldPathNode(kNodeFieldNames[f], 1);
            SaveDataToHash_FieldPath(sd, NodeField(rec.OpenSearchList[k], f)->Get(), path, 3, store);
        }
    }
}

// Sizes are not stored, so the loader counts up until an index yields no field. A gap ends the
// list: with nodes 1, 2 and 4 stored, only 1 and 2 are read.
void L_MISO_MinimizePoint_Search_AutoSave_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store,
                                              std::vector<MisoSearchState>& out) {
    out.clear();
    FieldPathNode path[3];
    for (double e = 1;; ++e) {
        path[0] = FieldPathNode("SourceStructData", e);
        MisoSearchState s;
        bool anyTop = false;
        for (int f = 0; f < 3; ++f) {
            path[1] = FieldPathNode(kTopNames[f], 1);
            // A result of 0 counts as found here, the reverse of CHashData's own loads. The |=
            // does not short-circuit, so the remaining fields are still read after the first hit.
            anyTop |= LoadDataFromHash_FieldPath(sd, path, 2, store, TopField(s, f)->Get()) == 0;
        }
        for (double k = 1;; ++k) {
            path[1] = FieldPathNode("OpenSearchList", k);
            SearchNodeRecord node;
            bool any = false;
            for (int f = 0; f < kNodeFields; ++f) {
                path[2] = FieldPathNode(kNodeFieldNames[f], 1);
                any |= LoadDataFromHash_FieldPath(sd, path, 3, store, NodeField(node, f)->Get()) == 0;
            }
            if (!any) break;
            s.OpenSearchList.push_back(std::move(node));
        }
        // An element counts as present if it has a top field or a node; the first with neither
        // ends the loop.
        if (s.OpenSearchList.empty() && !anyTop) break;
        out.push_back(std::move(s));
    }
}

CMinimizeSearchAutoSave::CMinimizeSearchAutoSave(ArcInterSpaceFrom3PointStackData* sd, std::u16string_view loadName,
                                                 std::u16string_view saveName, SearchClock clock)
    : m_sd(sd), m_LoadName(loadName), m_SaveName(saveName), m_Clock(std::move(clock)) {
    m_LastSave = Now();
}

CMinimizeSearchAutoSave::CMinimizeSearchAutoSave(ArcInterSpaceFrom3PointStackData* sd, std::string_view loadName,
                                                 std::string_view saveName, SearchClock clock)
    : m_sd(sd), m_NarrowLoadName(loadName), m_bNamed(true), m_Clock(std::move(clock)) {
    // size() counts UTF-8 bytes, not characters: 52 bytes pass and 53 fail.
    if (loadName.size() > kMaxNarrowName || saveName.size() > kMaxNarrowName) {
        // Deleting first means the store's destructor, which runs as the error unwinds, finds
        // nothing left to do.
        m_Store.Delete();
        rtAssertionFailed(ZR_RT_HERE);
    }
    // UTF-8 names become UTF-16 for the store, so a non-ASCII name reaches
    // the file system unchanged.
    m_LoadName = Utf8ToUtf16(loadName);
    m_SaveName = Utf8ToUtf16(saveName);
    m_LastSave = Now();
}

// Gives seconds; a clock passed in must do the same, as SaveIfDue compares with 3.0. Whole seconds
// and remainder are converted apart, so a large counter does not lose its low digits before the
// division.
double CMinimizeSearchAutoSave::Now() const {
    if (m_Clock) return m_Clock();
    int64_t c = 0;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c / kPerformanceFrequency) +
           static_cast<double>(c % kPerformanceFrequency) / static_cast<double>(kPerformanceFrequency);
}

void CMinimizeSearchAutoSave::Bind(const MisoSearchState& initial) {
    (void)initial;  // the state type is the binding; the start state is what Resume leaves when it refuses
    m_Store.SetStoreDataStructType(CHashData::kStructType);
}

// named is used as the format itself, so it must hold one %s for the load name and no other
// conversion.
void CMinimizeSearchAutoSave::Print(const char* plain, const char* named) const {
    // Standard error may be a pipe whose reader has gone: the line is
    // dropped, the search goes on.
    CPipeSignalHold hold;
    if (m_bNamed) std::fprintf(stderr, named, m_NarrowLoadName.c_str());
    else std::fputs(plain, stderr);
    std::fflush(stderr);
}

// On entry state gives the expected sizes; it is changed only after the last check, so false
// leaves the start state as it was.
bool CMinimizeSearchAutoSave::Resume(const SearchObjective& objective, MisoSearchState& state) {
    if (m_LoadName.empty()) return false;
    auto refuse = [&] {
        Print("MISO_MinimizePoint_Search save file not correct, abandon save file\n",
              "MISO_MinimizePoint_Search save file: %s not correct, abandon save file\n");
        return false;
    };
    std::vector<MisoSearchState> loaded;
    {
        // The table is read into a store of its own, so a refused file leaves
        // nothing behind in the one that saves.
        CHashData file;
        file.SetStoreDataStructType(CHashData::kStructType);
        if (file.LoadFromFile(m_LoadName) == 0) {
            // The table refuses a file that is not one of its own just as a
            // missing one; a file that exists is a state that does not fit.
            struct stat st {};
            // Built the same way as in CHashData::LoadFromFile, so stat looks at the file the load
            // tried.
            const std::string path = Utf16ToUtf8(NormAndMakeSureDir(u"") + m_LoadName);
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return refuse();
            Print("Can not load MISO_MinimizePoint_Search save file\n",
                  "Can not load MISO_MinimizePoint_Search save file: %s\n");
            return false;
        }
        try {
            if (file.LoadStructFromHashObject(
                    [&](CHashData& t) { L_MISO_MinimizePoint_Search_AutoSave_TS(m_sd, t, loaded); }) == 0)
                return refuse();
        } catch (const CMy_Assert_Exception&) {
            // A damaged record in a file from an earlier run: the search must
            // start afresh and its next save replaces the file.
            return refuse();
        }
    }
    if (loaded.empty() || loaded[0].Global_OptimizeYNorm2.IsEmpty()) return refuse();
    MisoSearchState& s = loaded[0];
    const int n = state.Global_OptimizeX.Numel();
    const int m = state.Global_OptimizeY.Numel();
    // Any shape with n elements will do, as x is rebuilt as a column below; y has to be an m x 1
    // column already.
    if (s.Global_OptimizeX.Numel() != n) return refuse();
    if (s.Global_OptimizeY.Rows() != m || s.Global_OptimizeY.Cols() != 1) return refuse();
    CEmxReal x;
    x.Assign(n, 1, s.Global_OptimizeX.Data());
    CEmxReal y;
    // Evaluates the objective at the loaded point, to see whether the stored norm fits this
    // problem.
    objective(x, y);
    double r = 0;
    for (int i = 0; i < y.Numel(); ++i) r += y[i] * y[i];
    r = std::sqrt(r);
    // With a stored 25, a recomputed 25.00000005 passes and 25.1 is refused; a smaller value
    // passes too. Written as a negated comparison so that a NaN on either side is refused.
    if (!(s.Global_OptimizeYNorm2[0] + 1e-7 > r * r)) return refuse();
    state.Global_OptimizeYNorm2 = CEmxReal(1, 1, {s.Global_OptimizeYNorm2[0]});
    state.Global_OptimizeX = std::move(x);
    state.Global_OptimizeY.Assign(m, 1, s.Global_OptimizeY.Data());
    state.OpenSearchList = std::move(s.OpenSearchList);
    Print("MISO_MinimizePoint_Search success load file\n", "MISO_MinimizePoint_Search success load file: %s\n");
    return true;
}

void CMinimizeSearchAutoSave::Save(const MisoSearchState& state) {
    // Set before the early return and before the write, so an unnamed or failed save also starts a
    // new interval.
    m_LastSave = Now();
    if (m_SaveName.empty()) return;
    // The scratch table is new for each save, so nodes of an earlier, longer list do not linger in
    // the file.
    m_Store.SaveStructToHashObject([&](CHashData& t) { S_MISO_MinimizePoint_Search_AutoSave_TS(m_sd, t, state); });
    m_Store.SaveToFile(m_SaveName);
}

bool CMinimizeSearchAutoSave::SaveIfDue(const MisoSearchState& state) {
    // Exactly 3.0 seconds is not yet due.
    if (!(Now() - m_LastSave > 3.0)) return false;
    Save(state);
    return true;
}
