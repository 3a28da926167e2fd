#include "planning/search/minsearch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <errno.h>
#include <limits.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "planning/core/rterror.h"
#include "planning/persist/searchstate.h"
#include "planning/search/nodeexpand.h"
#include "planning/search/threadstate.h"
#include "planning/solvers/derivmatrix.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/pipesignalhold.h"
#include "platform/win/textconv.h"

namespace {

constexpr int kResultSlots = 128;
constexpr size_t kMaxFileName = 52;

// Progress lines: standard error, while the calling thread shows them. A
// search shows a dozen lines a pass: they are gathered on the thread and
// written with one write and flush a pass (and when the search ends, or the
// gathered text grows beyond kShownLimit), so the lines come out as before
// and whole, at a twelfth of the system calls. Lines are formatted before
// the stream is locked: searches on several worker threads would otherwise
// format their %.30g numbers one at a time under the stream's lock.
constexpr size_t kShownLimit = 64 * 1024;
thread_local std::string t_shown;

// How the gathered lines reach standard error. The stream writes an
// unbuffered stream's text with one system call while it holds its lock, and
// searches on many threads queued on that lock; a stream known to be
// unbuffered (its one-byte buffer made, nothing pending: the buffering cannot
// change after the first output) is written with the same system call
// without the lock. A buffered stream, or one not used yet, goes through the
// stream, in order with what the thread wrote before.
enum : int { kStreamUnknown, kStreamDirect, kStreamBuffered };
std::atomic<int> g_StderrMode{kStreamUnknown};

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // as the stream: the text is dropped
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void WriteShown() {
    if (t_shown.empty()) return;
    // Standard error may be a pipe whose reader has gone: the report is
    // dropped, the application goes on.
    CPipeSignalHold hold;
    // Up to PIPE_BUF bytes one write is never split (pipes as files and
    // terminals), so the text stays whole beside other threads' output; a
    // longer text goes through the stream.
    if (t_shown.size() <= PIPE_BUF && g_StderrMode.load(std::memory_order_relaxed) == kStreamDirect) {
        WriteAll(STDERR_FILENO, t_shown.data(), t_shown.size());
    } else {
        flockfile(stderr);
        fwrite_unlocked(t_shown.data(), 1, t_shown.size(), stderr);
        fflush_unlocked(stderr);
        const size_t size = __fbufsize(stderr);
        if (size > 0 && g_StderrMode.load(std::memory_order_relaxed) == kStreamUnknown)
            g_StderrMode.store(size == 1 && __fpending(stderr) == 0 && !__flbf(stderr) ? kStreamDirect : kStreamBuffered,
                               std::memory_order_relaxed);
        funlockfile(stderr);
    }
    t_shown.clear();
}

// Writes the gathered lines when a search returns or fails.
struct ShownWriter {
    ShownWriter() = default;
    ShownWriter(const ShownWriter&) = delete;
    ShownWriter& operator=(const ShownWriter&) = delete;
    ~ShownWriter() { WriteShown(); }
};

void Show(const char* fmt, ...) {
    if (PlanningThreadStateGet().DisplayFlag != 1.0) return;
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof local) {
        t_shown.append(local, static_cast<size_t>(n));
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        t_shown.append(big.data(), static_cast<size_t>(n));
    }
    if (t_shown.size() >= kShownLimit) WriteShown();
}

// Text without conversions, gathered as Show would gather it.
void ShowText(std::string_view text) {
    if (PlanningThreadStateGet().DisplayFlag != 1.0) return;
    t_shown.append(text);
    if (t_shown.size() >= kShownLimit) WriteShown();
}

// The %d text of v, appended.
void AppendInt(std::string& s, int v) {
    char local[16];
    const std::to_chars_result r = std::to_chars(local, local + sizeof local, v);
    s.append(local, r.ptr);
}

// "P<i>(<parent>): <optimize>,<cur>,<breaks>, ", the open list's entry of a
// report, as Show("P%d(%d): %s,%s,%d, ") writes it: the numbers are whole
// and the error texts made already, so no format is parsed.
void ShowEntry(int i, int parent, const char* optimizeText, const char* curText, int breaks) {
    if (PlanningThreadStateGet().DisplayFlag != 1.0) return;
    t_shown.push_back('P');
    AppendInt(t_shown, i);
    t_shown.push_back('(');
    AppendInt(t_shown, parent);
    t_shown.append("): ");
    t_shown.append(optimizeText);
    t_shown.push_back(',');
    t_shown.append(curText);
    t_shown.push_back(',');
    AppendInt(t_shown, breaks);
    t_shown.append(", ");
    if (t_shown.size() >= kShownLimit) WriteShown();
}

// The %.30g text of a value, formatted again only when the value changes:
// a pass that does not improve reports the best norm and error of the pass
// before, and those long conversions were most of the cost of a report.
class G30Text {
public:
    const char* Of(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (!m_valid || bits != m_bits) {
            const std::to_chars_result r =
                std::to_chars(m_text, m_text + sizeof m_text - 1, v, std::chars_format::general, 30);
            *r.ptr = '\0';
            m_bits = bits;
            m_valid = true;
        }
        return m_text;
    }

private:
    uint64_t m_bits = 0;
    bool m_valid = false;
    char m_text[64];
};

// The %f texts of the open list's errors: a node that does not improve
// keeps its errors over many passes. A few texts by their value's bits; the
// text returned stays valid until the next call.
class FTexts {
public:
    const char* Of(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Entry& e = m_entries[(bits * 0x9e3779b97f4a7c15ull) >> 60];
        if (!e.valid || e.bits != bits) {
            e.text.clear();
            SearchAppendNumber(e.text, v, 'f', 6);
            e.bits = bits;
            e.valid = true;
        }
        return e.text.c_str();
    }

private:
    struct Entry {
        uint64_t bits = 0;
        bool valid = false;
        std::string text;
    };
    Entry m_entries[16];
};

// A state-file name must name a file in the store's folder: no folder part,
// not "." or "..", at most 52 characters. Empty means no file.
bool PlainFileName(std::u16string_view s) {
    if (s.empty()) return true;
    if (s.size() > kMaxFileName || s == u"." || s == u"..") return false;
    for (char16_t c : s)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}

double SquaredNorm(const std::vector<double>& y) {
    const double r = PlanningNorm2Scaled(y.data(), static_cast<int>(y.size()));
    return r * r;
}

// A stored open list the search can go on with: 1 ... OpenListSize nodes of
// this point length and output count.
bool NodesFit(const std::vector<SearchNodeRecord>& list, int openListSize, int n, int m) {
    if (list.empty() || static_cast<int>(list.size()) > openListSize) return false;
    auto scalar = [](const CEmxReal& a) { return a.Rows() == 1 && a.Cols() == 1; };
    for (const SearchNodeRecord& r : list) {
        if (r.CurX.Rows() != n || r.CurX.Cols() != 1) return false;
        if (r.CurY.Rows() < m || r.CurY.Cols() != 1) return false;
        if (!scalar(r.Cury) || !scalar(r.Optimizey) || !scalar(r.BreakCount) || !scalar(r.GlobalCounter) ||
            !scalar(r.CurMIndex))
            return false;
        if (r.M.Rows() != n || r.M.Cols() != n - 1) return false;
        if (r.PreGradientE.Rows() != n || r.PreGradientE.Cols() != 1) return false;
    }
    return true;
}

// Reads the load file's open list when the file holds a state record; false
// when there is none to look at (the store's resume then reports why).
bool PeekStoredList(ArcInterSpaceFrom3PointStackData* sd, std::u16string_view name,
                    std::vector<SearchNodeRecord>& list) {
    std::vector<MisoSearchState> loaded;
    CHashData file;
    file.SetStoreDataStructType(CHashData::kStructType);
    if (file.LoadFromFile(name) == 0) return false;
    try {
        if (file.LoadStructFromHashObject(
                [&](CHashData& t) { L_MISO_MinimizePoint_Search_AutoSave_TS(sd, t, loaded); }) == 0)
            return false;
    } catch (const CMy_Assert_Exception&) {
        return false;
    }
    if (loaded.empty()) return false;
    list = std::move(loaded[0].OpenSearchList);
    return true;
}

// Stable ascending order of idx by key, NaN last.
void SortByKey(std::vector<int>& idx, const std::vector<double>& key) {
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const double ka = key[a], kb = key[b];
        if (std::isnan(ka)) return false;
        if (std::isnan(kb)) return true;
        return ka < kb;
    });
}

// The next open list from the candidates: the best of each distance shell
// around the best candidate, filled up by key, ordered by key.
}  // namespace

void SearchAppendNumber(std::string& out, double v, char form, int precision) {
    // The longest text: %f of the largest double, 309 digits and 7 more.
    char local[400];
    const std::to_chars_result r =
        std::to_chars(local, local + sizeof local, v, form == 'f' ? std::chars_format::fixed : std::chars_format::general,
                      precision);
    out.append(local, r.ptr);
}

std::vector<int> SearchSelectOpenList(const std::vector<SearchNodeRecord>& nodes, int N) {
    const int c = static_cast<int>(nodes.size());
    std::vector<double> key(c), dist(c);
    for (int j = 0; j < c; ++j) {
        if (nodes[j].Optimizey.Numel() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, nodes[j].Optimizey.Numel());
        if (nodes[j].CurX.Rows() != nodes[0].CurX.Rows())
            rtSizeMismatch(ZR_RT_HERE, 1, nodes[0].CurX.Rows(), nodes[j].CurX.Rows());
        key[j] = nodes[j].Optimizey[0];
    }
    int b = 0;
    {
        int s = 0;
        while (s < c && std::isnan(key[s])) ++s;
        if (s < c) {
            b = s;
            for (int j = s + 1; j < c; ++j)
                if (key[j] < key[b]) b = j;
        }
    }
    const int rows = nodes[b].CurX.Rows();
    std::vector<double> d(rows);
    double D = std::numeric_limits<double>::quiet_NaN();
    for (int j = 0; j < c; ++j) {
        for (int r = 0; r < rows; ++r) d[r] = nodes[b].CurX[r] - nodes[j].CurX[r];
        dist[j] = PlanningNorm2Scaled(d.data(), rows);
        if (!std::isnan(dist[j]) && (std::isnan(D) || dist[j] > D)) D = dist[j];
    }
    D = D * std::ldexp(1.0, -N);
    std::vector<char> taken(c, 0);
    std::vector<int> chosen;
    for (int s = 1; s <= N; ++s) {
        const double lower = s == 1 ? 0.0 : std::ldexp(1.0, s - 1) * D;
        const double upper = std::ldexp(1.0, s) * D;
        std::vector<int> shell;
        for (int j = 0; j < c; ++j)
            if (!taken[j] && lower <= dist[j] && dist[j] <= upper) shell.push_back(j);
        if (shell.empty()) continue;
        SortByKey(shell, key);
        taken[shell[0]] = 1;
        chosen.push_back(shell[0]);
    }
    if (static_cast<int>(chosen.size()) < N) {
        std::vector<int> rest;
        for (int j = 0; j < c; ++j)
            if (!taken[j]) rest.push_back(j);
        SortByKey(rest, key);
        for (int j : rest) {
            if (static_cast<int>(chosen.size()) >= N) break;
            chosen.push_back(j);
        }
    }
    SortByKey(chosen, key);
    if (static_cast<int>(chosen.size()) > N) chosen.resize(N);
    return chosen;
}

namespace {

// One open node's results and the working copies of its memory. The records
// are handed round between the slots, the pass's list and the open list by
// swapping, so their arrays keep their storage from pass to pass and a node
// is written without allocating.
struct NodeSlot {
    std::vector<SearchNodeRecord> nodes;
    CEmxReal M, CurMIndex;
};

}  // namespace

SearchResult MIMO_MinimizePoint_Search(const SearchForm& form, const SearchFunction& f, const std::vector<double>& X0,
                                       const SearchFiles& files, const SearchLimits& limits) {
    if (!PlainFileName(files.Load) || !PlainFileName(files.Save)) rtAssertionFailed(ZR_RT_HERE);
    const int n = static_cast<int>(X0.size());
    if (n < 1) rtAssertionFailed(ZR_RT_HERE);
    if (form.OpenListSize < 1 || form.OpenListSize > kResultSlots) rtAssertionFailed(ZR_RT_HERE);
    PlanningThreadState& ts = PlanningThreadStateGet();
    const ShownWriter shown;

    // Start: the best point is X0, the open list its start node.
    std::vector<double> y0;
    f(X0.data(), n, y0);
    const int m = static_cast<int>(y0.size());
    CEmxReal cx, cy;
    cx.Assign(n, 1, X0.data());
    cy.Assign(m, 1, y0.data());
    MisoSearchState st = MisoStartState(cx, cy);
    st.Global_OptimizeYNorm2 = CEmxReal(1, 1, {SquaredNorm(y0)});
    for (SearchNodeRecord& r : st.OpenSearchList) {
        r.Cury = st.Global_OptimizeYNorm2;
        r.Optimizey = st.Global_OptimizeYNorm2;
    }
    ts.DisplayFlag = form.DisplayFlag;
    const SearchClock clock = [] { return SearchSecondsNow(); };
    std::unique_ptr<CMinimizeSearchAutoSave> store;
    if (files.Named)
        store = std::make_unique<CMinimizeSearchAutoSave>(&ts.Block, Utf16ToUtf8(files.Load),
                                                          Utf16ToUtf8(files.Save), clock);
    else
        store = std::make_unique<CMinimizeSearchAutoSave>(&ts.Block, files.Load, files.Save, clock);
    store->Bind(st);
    if (!files.Load.empty()) {
        std::vector<SearchNodeRecord> stored;
        if (PeekStoredList(&ts.Block, files.Load, stored) && !NodesFit(stored, form.OpenListSize, n, m)) {
            // A state whose open list this search cannot go on with does not fit.
            if (files.Named)
                Show("MISO_MinimizePoint_Search save file: %s not correct, abandon save file\n",
                     Utf16ToUtf8(files.Load).c_str());
            else
                Show("MISO_MinimizePoint_Search save file not correct, abandon save file\n");
        } else {
            store->Resume(
                [&](const CEmxReal& x, CEmxReal& y) {
                    std::vector<double> v;
                    f(x.Data(), x.Numel(), v);
                    y.Assign(static_cast<int>(v.size()), 1, v.data());
                },
                st);
        }
    }
    if (!files.Save.empty()) store->Save(st);

    std::vector<NodeSlot> slots(kResultSlots);
    const double BaseSeed = PlanningThreadSeedDraw();
    int32_t MainLoopCount = 0, Global_BreakCount = 0;
    const double globalStart = SearchSecondsNow();
    double iterStart = globalStart;
    std::vector<SearchNodeRecord> NewNodeList;
    std::vector<int> ParentIndexList;
    double& bestNorm = st.Global_OptimizeYNorm2[0];
    G30Text normG30, errorG30;
    FTexts optimizeTexts, curTexts;  // one each: a text stays valid until its own cache's next call

    for (;;) {
        WriteShown();  // the last pass's report
        if (!files.Save.empty()) store->SaveIfDue(st);
        PlanningThreadReseed(static_cast<double>(MainLoopCount) + BaseSeed);
        if (MainLoopCount == std::numeric_limits<int32_t>::max()) rtIntegerOverflowError(ZR_RT_HERE);
        ++MainLoopCount;
        const int count = static_cast<int>(st.OpenSearchList.size());
        if (count > form.OpenListSize) rtIndexError(ZR_RT_HERE, count, 1, form.OpenListSize, "OpenSearchList");
        const double IterationSeed = PlanningThreadSeedDraw();
        if (form.BreakTest && form.BreakTest(st.Global_OptimizeX.Data(), n)) break;

        // Expansion: one node on the caller, several on the parallel loop.
        auto expand = [&](int k) {
            PlanningThreadReseed(IterationSeed + k + 1);
            if (k + 1 > kResultSlots) rtIndexError(ZR_RT_HERE, k + 1, 1, kResultSlots, "slots");
            const SearchNodeRecord& node = st.OpenSearchList[k];
            NodeSlot& slot = slots[k];
            slot.M = node.M;
            slot.CurMIndex = node.CurMIndex;
            parforprocess(form, f, node.CurX, node.Optimizey, node.BreakCount, node.GlobalCounter, slot.M,
                          slot.CurMIndex, node.PreGradientE, form.MaxBreakCount, MainLoopCount, slot.nodes);
        };
        if (count == 1) expand(0);
        else SearchParallelFor(count, expand);

        // Gather in node order.
        // The slot keeps the record swapped out of the list for its next pass.
        size_t gathered = 0;
        ParentIndexList.clear();
        bool improved = false;
        for (int k = 0; k < count; ++k) {
            if (k + 1 > kResultSlots) rtIndexError(ZR_RT_HERE, k + 1, 1, kResultSlots, "slots");
            for (SearchNodeRecord& node : slots[k].nodes) {
                if (gathered == NewNodeList.size()) NewNodeList.emplace_back();
                std::swap(NewNodeList[gathered], node);
                ParentIndexList.push_back(k + 1);
                const SearchNodeRecord& c = NewNodeList[gathered++];
                bool better = !c.Optimizey.IsEmpty();
                for (int i = 0; i < c.Optimizey.Numel(); ++i) better = better && bestNorm > c.Optimizey[i];
                if (!better) continue;
                if (c.CurX.Numel() != n || c.CurX.Cols() != 1) rtSizeMismatch(ZR_RT_HERE, 1, n, c.CurX.Numel());
                if (c.CurY.Rows() < m) rtIndexError(ZR_RT_HERE, m, 1, c.CurY.Rows(), "CurY");
                bestNorm = c.Optimizey[0];
                st.Global_OptimizeX.Assign(n, 1, c.CurX.Data());
                st.Global_OptimizeY.Assign(m, 1, c.CurY.Data());
                improved = true;
            }
        }
        NewNodeList.resize(gathered);
        if (improved) {
            Global_BreakCount = 0;
        } else if (++Global_BreakCount > form.MaxBreakCount) {
            Show("Finish search because Global_BreakCount reach MaxBreakCount\n");
            break;
        }

        // Report.
        const double now = SearchSecondsNow();
        const double SecUseTime = now - iterStart;
        ShowText("/////////////////////////////////////\n");
        double CurYMaxAbsError = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < m; ++i) {
            const double a = std::fabs(st.Global_OptimizeY[i]);
            if (!std::isnan(a) && (std::isnan(CurYMaxAbsError) || a > CurYMaxAbsError)) CurYMaxAbsError = a;
        }
        const double GloUseTime = now - globalStart;
        if (ts.DisplayFlag == 1.0) {
            const char* normText = normG30.Of(bestNorm);
            const char* errorText = errorG30.Of(CurYMaxAbsError);
            // The line Show("^v^ Global_OptimizeYNorm2: %s, CurYMaxAbsError = %s, [Global_BreakCount: %d, ]
            // MainLoopCount: %d, GloUseTime: %.3g, SecUseTime: %.3g,\n") writes, put together here.
            std::string& line = t_shown;
            line.append(improved ? "^v^" : "Q_Q");
            line.append(" Global_OptimizeYNorm2: ");
            line.append(normText);
            line.append(", CurYMaxAbsError = ");
            line.append(errorText);
            if (!improved) {
                line.append(", Global_BreakCount: ");
                AppendInt(line, Global_BreakCount);
            }
            line.append(", MainLoopCount: ");
            AppendInt(line, MainLoopCount);
            line.append(", GloUseTime: ");
            SearchAppendNumber(line, GloUseTime, 'g', 3);
            line.append(", SecUseTime: ");
            SearchAppendNumber(line, SecUseTime, 'g', 3);
            line.append(",\n");
            if (line.size() >= kShownLimit) WriteShown();
        }
        iterStart = SearchSecondsNow();
        if (NewNodeList.empty()) {
            Show("Finish search because no new node for search\n");
            break;
        }

        // Next open list.
        const std::vector<int> chosen = SearchSelectOpenList(NewNodeList, form.OpenListSize);
        if (chosen.empty()) rtAssertionFailed(ZR_RT_HERE);
        // The open list's records go back to the pass's list, to be written
        // again.
        st.OpenSearchList.resize(chosen.size());
        for (size_t i = 0; i < chosen.size(); ++i) {
            SearchNodeRecord& node = NewNodeList[chosen[i]];
            const double bc = std::round(node.BreakCount.IsEmpty() ? 0.0 : node.BreakCount[0]);
            if (!(bc >= -2147483648.0 && bc <= 2147483647.0)) rtIntegerOverflowError(ZR_RT_HERE);
            if (ts.DisplayFlag == 1.0) {
                const char* optimizeText = optimizeTexts.Of(node.Optimizey.IsEmpty() ? 0.0 : node.Optimizey[0]);
                const char* curText = curTexts.Of(node.Cury.IsEmpty() ? 0.0 : node.Cury[0]);
                ShowEntry(static_cast<int>(i + 1), ParentIndexList[chosen[i]], optimizeText, curText,
                          static_cast<int>(bc));
            }
            std::swap(st.OpenSearchList[i], node);
        }
        ShowText("\n");

        // Stop tests.
        if (limits.HasTime && GloUseTime > limits.MaxCalTimeSec) {
            Show("Break search because reach max cal time MaxCalTimeSec: %f\n", limits.MaxCalTimeSec);
            break;
        }
        if (limits.HasLoop && MainLoopCount > limits.MaxCalLoopCount) {
            Show("Break search because reach max cal loop count MaxCalLoopCount: %d\n", limits.MaxCalLoopCount);
            break;
        }
        double absSum = 0.0;
        for (int i = 0; i < m; ++i) absSum += std::fabs(st.Global_OptimizeY[i]);
        if (absSum == 0.0) {
            Show("Break search because find best solve for all Global_OptimizeY 0\n");
            break;
        }
    }
    if (!files.Save.empty()) store->Save(st);
    store->Release();

    SearchResult r;
    r.X.assign(st.Global_OptimizeX.Data(), st.Global_OptimizeX.Data() + n);
    r.Y.assign(st.Global_OptimizeY.Data(), st.Global_OptimizeY.Data() + m);
    r.YNorm2 = bestNorm;
    r.MainLoopCount = MainLoopCount;
    return r;
}

SearchForm SearchFormWeightedInverse(SearchBreakTest breakTest) {
    SearchForm form;
    form.OpenListSize = 1;
    form.MaxBreakCount = 10;
    form.DisplayFlag = 0.0;
    form.BreakTest = std::move(breakTest);
    return form;
}

SearchResult MinimumSearchOptic(const SearchFunction& f, const std::vector<double>& X0, const int32_t* maxBreakCount,
                                const double* maxCalTimeSec, std::u16string_view saveName,
                                std::u16string_view loadName) {
    SearchForm form;
    form.OpenListSize = 8;
    form.MaxBreakCount = maxBreakCount ? *maxBreakCount : 500;
    if (form.MaxBreakCount < 1) rtAssertionFailed(ZR_RT_HERE);
    form.CheckPreGradientColumn = true;
    SearchFiles files;
    files.Save = saveName;
    files.Load = loadName;
    SearchLimits limits;
    if (maxCalTimeSec) {
        limits.HasTime = true;
        limits.MaxCalTimeSec = *maxCalTimeSec;
    }
    return MIMO_MinimizePoint_Search(form, f, X0, files, limits);
}

SearchResult MinimumSearchSpaceTransform(const SearchFunction& f, const std::vector<double>& X0,
                                         std::string_view saveName, std::string_view loadName, double maxCalTimeSec,
                                         int32_t maxCalLoopCount, double lineFitStep) {
    SearchForm form;
    form.OpenListSize = 4;
    form.MaxBreakCount = 500;
    form.CheckPreGradientColumn = true;
    form.LineFitStep = lineFitStep;
    SearchFiles files;
    files.Named = true;
    files.Save = Utf8ToUtf16(saveName);
    files.Load = Utf8ToUtf16(loadName);
    SearchLimits limits{true, maxCalTimeSec, true, maxCalLoopCount};
    return MIMO_MinimizePoint_Search(form, f, X0, files, limits);
}

SearchResult MinimumSearchNearestPoint(const SearchFunction& f, double x0) {
    SearchForm form;
    form.OpenListSize = 8;
    form.MaxBreakCount = 20;
    return MIMO_MinimizePoint_Search(form, f, {x0});
}

SearchResult MinimumSearchTwoOutlines(const SearchFunction& f, const double x0[2]) {
    SearchForm form;
    form.OpenListSize = 1;
    form.MaxBreakCount = 50;
    return MIMO_MinimizePoint_Search(form, f, {x0[0], x0[1]});
}

SearchResult MinimumSearchNearestPointLimit(const SearchFunction& f, double x0, int32_t maxBreakCount) {
    SearchForm form;
    form.OpenListSize = 8;
    form.MaxBreakCount = maxBreakCount;
    return MIMO_MinimizePoint_Search(form, f, {x0});
}
