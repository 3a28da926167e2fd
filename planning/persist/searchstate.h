// The saved state of the minimum search ("MISO_MinimizePoint_Search_AutoSave")
// and the component by which a search keeps it in a file and resumes it.
//
// Record: SourceStructData (1 x E elements) with Global_OptimizeYNorm2
// (1 x 1), Global_OptimizeX (n x 1), Global_OptimizeY (m x 1) and
// OpenSearchList (1 x K nodes of nine 2-D double arrays). Every leaf is one
// array record of a CHashData nested table under the field-path key of
// SourceStructData(e) / leaf(1), or SourceStructData(e) / OpenSearchList(k) /
// field(1). File: a hash-store table holding the struct record (8 zero-byte
// key) whose byte row is the nested table (docs/arch/mathpack.md).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/core/matlabarray.h"
#include "planning/persist/hashdata.h"

struct ArcInterSpaceFrom3PointStackData;

// One SourceStructData element.
struct MisoSearchState {
    CEmxReal Global_OptimizeYNorm2;  // 1 x 1
    CEmxReal Global_OptimizeX;       // n x 1
    CEmxReal Global_OptimizeY;       // m x 1
    std::vector<SearchNodeRecord> OpenSearchList;

    bool SameAs(const MisoSearchState& o) const;
};

// The start state for point x (n values) with outputs y (m values): norm
// and node as the search starts them (one node: CurX = x, CurY = y, Cury and
// Optimizey the squared norm, BreakCount 0, GlobalCounter 0, M n x (n - 1)
// zeros, CurMIndex -1, PreGradientE n x 1 zeros).
MisoSearchState MisoStartState(const CEmxReal& x, const CEmxReal& y);

// Leaf writer: the 3 + 9K leaves of rec as element 1 into store (the scratch
// table of CHashData::SaveStructToHashObject).
void S_MISO_MinimizePoint_Search_AutoSave_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store,
                                              const MisoSearchState& rec);
// Leaf reader: every SourceStructData element found in store, each with its
// list; a missing leaf is 0 x 0. An empty table gives no element.
void L_MISO_MinimizePoint_Search_AutoSave_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store,
                                              std::vector<MisoSearchState>& out);

// The objective of a search: outputs y for point x.
using SearchObjective = std::function<void(const CEmxReal& x, CEmxReal& y)>;
// Seconds on a monotonic clock.
using SearchClock = std::function<double()>;

// Bind, resume, save and release of one search run. The store is created
// when the component is, bound to the state type, and given back when the
// component is released or destroyed (also while an error unwinds). File
// names are relative to the program directory; an empty load name reads
// and prints nothing, an empty save name writes nothing. Messages go to
// standard error, flushed.
class CMinimizeSearchAutoSave {
public:
    // clock: the performance counter when empty.
    CMinimizeSearchAutoSave(ArcInterSpaceFrom3PointStackData* sd, std::u16string_view loadName,
                            std::u16string_view saveName, SearchClock clock = {});
    // The 8-bit form: UTF-8 names of at most 52 bytes (a longer one is the
    // run-time error); its messages name the file.
    CMinimizeSearchAutoSave(ArcInterSpaceFrom3PointStackData* sd, std::string_view loadName,
                            std::string_view saveName, SearchClock clock = {});
    ~CMinimizeSearchAutoSave() = default;
    CMinimizeSearchAutoSave(const CMinimizeSearchAutoSave&) = delete;  // one owner of the store
    CMinimizeSearchAutoSave& operator=(const CMinimizeSearchAutoSave&) = delete;

    // Binds the store to the state type with the search's start state.
    void Bind(const MisoSearchState& initial);
    // Takes up a saved state: true when the load file held a state that
    // fits (its point has n elements, its outputs are m x 1 and its norm +
    // 1e-7 exceeds the squared norm of objective at its point), which then
    // replaces state's norm, first n and m values and open list. Otherwise
    // state is untouched: a file that cannot be opened prints the "Can not
    // load" text, any other file the "not correct" text.
    bool Resume(const SearchObjective& objective, MisoSearchState& state);
    // Saves state now (after the resume, and at the end of the search).
    void Save(const MisoSearchState& state);
    // At the top of a search pass: saves when more than 3 s have passed
    // since the last save. True when it saved.
    bool SaveIfDue(const MisoSearchState& state);
    // Gives the store back; later calls are misuse.
    void Release() { m_Store.Delete(); }

private:
    void Print(const char* plain, const char* named) const;
    double Now() const;

    ArcInterSpaceFrom3PointStackData* m_sd;
    std::u16string m_LoadName, m_SaveName;
    std::string m_NarrowLoadName;  // the named form's load name (empty: plain messages)
    bool m_bNamed = false;
    SearchClock m_Clock;
    double m_LastSave = 0;
    CHashData m_Store;
};
