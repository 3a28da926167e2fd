#include "basekit/system/performancestatic.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"
#include "platform/win/perfcounter.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};

struct Section {
    std::u16string name;
    __int64 count = 0;            // completed begin/end pairs
    __int64 ticks = 0;            // summed net ticks
    int open = 0;                 // 1 between a begin and its end
    __int64 beginTick = 0;        // counter at the open run's begin
    __int64 overheadAtBegin = 0;  // overhead total at that begin
};

}  // namespace

// Sections by item ID, and the name -> ID index. Looked up with the caller's
// text as a view, so begin and end allocate only when a name is new.
struct CPerformanceStatic::Store {
    std::vector<Section> sections;
    std::unordered_map<std::u16string, int, ViewHash, std::equal_to<>> ids;
    CMyCriticalSection lock;

    Section* Find(const WCHAR* name) {
        const auto it = ids.find(std::u16string_view(name ? name : u""));
        return it == ids.end() ? nullptr : &sections[static_cast<size_t>(it->second)];
    }
};

CPerformanceStatic::CPerformanceStatic()
    : m_nPerformanceFrequency(0), m_nProcessTackTickCount(0), m_bInStatic(false), m_pStore(new Store) {
    QueryPerformanceFrequency(&m_nPerformanceFrequency);
}

CPerformanceStatic::~CPerformanceStatic() {}

__int64 CPerformanceStatic::GetCurPerfromanceTickTime() const {
    if (m_pfnTickSource) return m_pfnTickSource();
    __int64 now = 0;
    QueryPerformanceCounter(&now);
    return now;
}

void CPerformanceStatic::BeginCheckPoint(const WCHAR* name) {
    if (!m_bInStatic) return;
    Store& store = *m_pStore;
    // Every section below holds the lock through a guard: a refusal (no
    // memory for a new name) or a report lets it go.
    CAutoLock<CMyCriticalSection> lock(&store.lock);
    const __int64 t0 = GetCurPerfromanceTickTime();
    Section* section = store.Find(name);
    if (!section) {
        // The section first, then its name: a name whose index holds no
        // section would send every later look-up past the end.
        const std::u16string key(name ? name : u"");
        store.sections.push_back(Section{key});
        try {
            store.ids.emplace(key, static_cast<int>(store.sections.size() - 1));
        } catch (...) {
            store.sections.pop_back();
            throw;
        }
        section = &store.sections.back();
    }
    if (section->open) {
        lock.Unlock();
        MY_ASSERT(false, CString(u"section already open: ") + CString(name ? name : u""));
    }
    section->open = 1;
    const __int64 t1 = GetCurPerfromanceTickTime();
    const __int64 t2 = GetCurPerfromanceTickTime();
    m_nProcessTackTickCount += t2 - t0;
    section->beginTick = t1;
    section->overheadAtBegin = m_nProcessTackTickCount;
}

void CPerformanceStatic::EndCheckPoint(const WCHAR* name) {
    if (!m_bInStatic) return;
    Store& store = *m_pStore;
    CAutoLock<CMyCriticalSection> lock(&store.lock);
    const __int64 t0 = GetCurPerfromanceTickTime();
    Section* section = store.Find(name);
    if (!section) {
        lock.Unlock();
        MY_ASSERT(false, CString(u"section never begun: ") + CString(name ? name : u""));
    }
    // Elapsed ticks less the measuring overhead charged meanwhile by the
    // begin and end calls of other sections.
    const __int64 net = (t0 - section->beginTick) - (m_nProcessTackTickCount - section->overheadAtBegin);
    section->ticks += net;
    section->count += 1;
    section->open = 0;
    m_nProcessTackTickCount += GetCurPerfromanceTickTime() - t0;
}

void CPerformanceStatic::StartPerformanceStatic() {
    m_pStore->lock.Lock();
    m_pStore->sections.clear();
    m_pStore->ids.clear();
    m_bInStatic = true;
    m_pStore->lock.Unlock();
}

void CPerformanceStatic::ResumePerformanceStatic() { m_bInStatic = true; }

void CPerformanceStatic::StopPerformanceStatic() {
    m_pStore->lock.Lock();
    m_bInStatic = false;
    m_pStore->lock.Unlock();
}

CString CPerformanceStatic::GetStaticMessage() {
    Store& store = *m_pStore;
    CAutoLock<CMyCriticalSection> lock(&store.lock);
    std::u16string text;
    const double frequency = static_cast<double>(m_nPerformanceFrequency);
    for (size_t id = 0; id < store.sections.size(); ++id) {
        const Section& s = store.sections[id];
        const double seconds = static_cast<double>(s.ticks) / frequency;
        const int ms = static_cast<int>(seconds * 1000.0);
        // A section that never completed a run has no average (and the
        // division would be by zero).
        const int avg = s.count ? static_cast<int>(seconds / static_cast<double>(s.count) * 1000000.0) : 0;
        text += WFormat(u"%d. ", static_cast<int>(id));
        text += s.name;
        text += u" <=> ";
        text += WFormat(u"Count: %d , Time(ms):%d , AvgTime(us):%d \n", static_cast<int>(s.count), ms, avg);
    }
    lock.Unlock();
    return CString(text);
}

void CPerformanceStatic::ShowStaticMessage() {
    const CString text = GetStaticMessage();
    MessageBoxW(nullptr, text.GetString(), u"Performance statistics", MB_OK);
}

int CPerformanceStatic::GetSectionFigures(const WCHAR* name, __int64& count, __int64& ticks) {
    m_pStore->lock.Lock();
    const Section* s = m_pStore->Find(name);
    if (s) {
        count = s->count;
        ticks = s->ticks;
    }
    m_pStore->lock.Unlock();
    return s ? 1 : 0;
}
