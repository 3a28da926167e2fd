#include "drawconv/zr_drawconvdll.h"

#include <time.h>

#include <cstring>
#include <mutex>
#include <type_traits>
#include <new>
#include <string>

#include "basekit/system/processsnapshot.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "drawconv/failurereport.h"
#include "drawconv/zr_drawconvdll_impl.h"
#include "platform/win/handle.h"
#include "platform/win/msgbox.h"

std::atomic<tZR_DrawConvDll*> g_pDrawConvDll{nullptr};

namespace {

std::mutex g_TickMutex;
tZR_DrawConvDll::TickFn g_Tick;
// Guards the pointer's hand-over to a call and each translator's uses.
std::mutex g_UsesMutex;

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

void tCurve_Extend::resize(int n) {
    // The same count keeps the buffer: the caller overwrites every point.
    if (n > 0 && n == nPointCount && pfPosList != nullptr) return;
    delete[] pfPosList;
    pfPosList = nullptr;
    nPointCount = 0;
    if (n <= 0) return;
    pfPosList = new (std::nothrow) double[2 * static_cast<size_t>(n)];
    MY_ASSERT(pfPosList != nullptr);
    nPointCount = n;
}

void tDrawing_Extend::resize(int n) {
    // The same count keeps the curves and their buffers for the caller to
    // overwrite (every writer sets each curve's craft and size).
    if (n > 0 && n == nCurveCount && pCurveList != nullptr) return;
    delete[] pCurveList;
    pCurveList = nullptr;
    nCurveCount = 0;
    if (n <= 0) return;
    pCurveList = new (std::nothrow) tCurve_Extend[static_cast<size_t>(n)];
    MY_ASSERT(pCurveList != nullptr);
    nCurveCount = n;
}

namespace {

// A point of the working curves is two doubles, x then y, like a pair of the
// exported list: whole curves are copied as one block.
static_assert(std::is_trivially_copyable_v<CMyPoint<2>> && sizeof(CMyPoint<2>) == 2 * sizeof(double));
void CopyPoints(CMyPoint<2>* to, const double* from, int n) {
    if (n > 0) std::memcpy(static_cast<void*>(to), from, static_cast<size_t>(n) * sizeof(CMyPoint<2>));
}
void CopyPoints(double* to, const CMyPoint<2>* from, int n) {
    if (n > 0) std::memcpy(to, static_cast<const void*>(from), static_cast<size_t>(n) * sizeof(CMyPoint<2>));
}

}  // namespace

void Conv(const tZR_DrawConvDll_Drawing& drawing, CMyArray<tCAD_Curve<2>>& curves) {
    MY_ASSERT(drawing.nCurveCount >= 0);
    curves.SetArraySize(drawing.nCurveCount);
    if (drawing.nCurveCount == 0) return;
    MY_ASSERT(drawing.pCurveList != nullptr);
    for (int i = 0; i < drawing.nCurveCount; ++i) {
        const tZR_DrawConvDll_Curve& c = drawing.pCurveList[i];
        MY_ASSERT(c.nPointCount >= 0 && (c.nPointCount == 0 || c.pfPosList != nullptr));
        curves[i].iCraft = c.iCraft;
        curves[i].cPoints.SetArraySize(c.nPointCount);
        CopyPoints(curves[i].cPoints.GetData(), c.pfPosList, c.nPointCount);
    }
}

namespace {

// Writes curve i into drawing; a curve without points raises the report
// unless allowEmpty (the copy of a drawing just read keeps such curves).
void CopyCurve(const tCAD_Curve<2>& curve, tCurve_Extend& out, bool allowEmpty) {
    const int n = curve.cPoints.GetSize();
    out.iCraft = curve.iCraft;
    out.resize(n);
    MY_ASSERT(allowEmpty || out.pfPosList != nullptr, "a curve without points");
    CopyPoints(out.pfPosList, curve.cPoints.GetData(), n);
}

void CopyCurves(const CMyArray<tCAD_Curve<2>>& curves, tDrawing_Extend& drawing, bool allowEmpty) {
    drawing.resize(curves.GetSize());
    for (int i = 0; i < curves.GetSize(); ++i) CopyCurve(curves[i], drawing.pCurveList[i], allowEmpty);
}

// CopyCurves of a drawing just read, whose working curves are not needed
// afterwards: each curve's points are released once copied, so the next
// curve of the drawing takes that storage instead of fresh memory.
void MoveCurves(CMyArray<tCAD_Curve<2>>& curves, tDrawing_Extend& drawing) {
    drawing.resize(curves.GetSize());
    for (int i = 0; i < curves.GetSize(); ++i) {
        CopyCurve(curves[i], drawing.pCurveList[i], true);
        curves[i].cPoints.ReleaseMem();
    }
}

}  // namespace

void Conv(const CMyArray<tCAD_Curve<2>>& curves, tDrawing_Extend& drawing) { CopyCurves(curves, drawing, false); }

void tZR_DrawConvDll::SetTick(TickFn tick) {
    std::lock_guard<std::mutex> lock(g_TickMutex);
    g_Tick = std::move(tick);
}

uint64_t tZR_DrawConvDll::Tick() {
    {
        std::lock_guard<std::mutex> lock(g_TickMutex);
        if (g_Tick) return g_Tick();
    }
    return MonotonicMs();
}

void tZR_DrawConvDll::RemoveCal(int i) {
    // The array moves its elements by assignment and keeps the last slot's
    // old holder: both are emptied so the context goes now.
    m_cCalList[i] = CSmartPointer<tZR_DrawConvCalDll, 0>();
    m_cCalList.RemoveData(i, 1);
    m_cCalList.GetData()[m_cCalList.GetSize()] = CSmartPointer<tZR_DrawConvCalDll, 0>();
}

CSmartPointer<tZR_DrawConvCalDll, 0> tZR_DrawConvDll::GetCal() {
    const uint64_t now = Tick();
    const int self = static_cast<int>(GetCurrentThreadId());
    CAutoLock<CMyCriticalSection> lock(&m_cCalListLock);
    // The sweep's tick is read and written under the list's lock, so one
    // call sweeps per interval.
    bool sweep = false;
    CMyArray<int> alive;
    if (now - m_nLastSweepTick > kSweepMs) {
        sweep = true;
        m_nLastSweepTick = now;
        CMyArray<THREADENTRY32> threads;
        CProcessAndThreadSnapShot::EnumAllThreadWithProcessID(threads, GetCurrentProcessId());
        for (int i = 0; i < threads.GetSize(); ++i) alive.Add(static_cast<int>(threads[i].th32ThreadID));
        alive.Sort();
    }
    // A sweeping call walks the whole list, so the contexts of ended threads
    // go whether they were created before or after the caller's own.
    int found = -1;
    for (int i = 0; i < m_cCalList.GetSize();) {
        tZR_DrawConvCalDll* c = m_cCalList[i].GetPointer();
        if (c == nullptr) {
            RemoveCal(i);
            continue;
        }
        if (sweep) {
            const int k = alive.FindTargetValLocationInSortArrayFast(c->m_nThreadID);
            if (k < 0 || alive[k] != c->m_nThreadID) {
                RemoveCal(i);
                continue;
            }
        }
        MY_ASSERT(c->m_nThreadID != -1);
        if (c->m_nThreadID == self && found < 0) {
            found = i;
            if (!sweep) break;
        }
        ++i;
    }
    if (found >= 0) return m_cCalList[found];
    CSmartPointer<tZR_DrawConvCalDll, 0> fresh(1);
    fresh->m_nThreadID = self;
    m_cCalList.Add(fresh);
    return fresh;
}

int tZR_DrawConvDll::GetCalCount() {
    CAutoLock<CMyCriticalSection> lock(&m_cCalListLock);
    return m_cCalList.GetSize();
}

tZR_DrawConvDllUse::tZR_DrawConvDllUse(const char* exportName, bool withBox) {
    {
        std::lock_guard<std::mutex> lock(g_UsesMutex);
        m_pDll = g_pDrawConvDll.load();
        if (m_pDll != nullptr) ++m_pDll->m_nUses;
    }
    if (m_pDll == nullptr) {
        if (withBox) AfxMessageBox(u"请调用 ZR_DrawConvDll_Init 初始化 .", MB_OK);
        MY_ASSERT(false, (std::string(exportName) + ": ZR_DrawConvDll_Init was not called").c_str());
    }
}

tZR_DrawConvDllUse::~tZR_DrawConvDllUse() {
    if (m_pDll == nullptr) return;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(g_UsesMutex);
        last = --m_pDll->m_nUses == 0 && m_pDll->m_bReleased;
    }
    if (last) delete m_pDll;
}

bool tZR_DrawConvDllUse::Released() const {
    std::lock_guard<std::mutex> lock(g_UsesMutex);
    return m_pDll->m_bReleased;
}

ZR_DRAWCONV_API int ZR_DrawConvDll_Init() {
    if (g_pDrawConvDll.load() != nullptr) return 1;
    tZR_DrawConvDll* dll = nullptr;
    try {
        dll = new tZR_DrawConvDll;
    } catch (const std::exception& e) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [&e] { return std::string("translator not created: ") + e.what(); });
    } catch (const CMy_Assert_Exception&) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [] { return std::string("translator not created: assertion report"); });
    }
    // A failed creation leaves the pointer null; a translator another call
    // stored meanwhile is kept.
    tZR_DrawConvDll* expected = nullptr;
    if (dll != nullptr && !g_pDrawConvDll.compare_exchange_strong(expected, dll)) delete dll;
    return 1;
}

ZR_DRAWCONV_API void ZR_DrawConvDll_DeInit() {
    tZR_DrawConvDll* dll = nullptr;
    {
        // A call still using the translator destroys it as it leaves.
        std::lock_guard<std::mutex> lock(g_UsesMutex);
        dll = g_pDrawConvDll.exchange(nullptr);
        if (dll != nullptr && dll->m_nUses > 0) {
            dll->m_bReleased = true;
            dll = nullptr;
        }
    }
    delete dll;
}

ZR_DRAWCONV_API void ZR_DrawConvDll_Clear() {
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_Clear", false);
    CAutoLock<CMyCriticalSection> lock(&dll->m_cTranslateLock);
    try {
        dll->m_cTranslate.Clear();
    } catch (const std::exception& e) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [&e] { return std::string("clearing failed: ") + e.what(); });
    } catch (const CMy_Assert_Exception&) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [] { return std::string("clearing failed: assertion report"); });
    }
}

ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_GetDrawing(WCHAR* pFilePath) {
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_GetDrawing");
    // A file is outside input: whatever a reader throws while reading it (no
    // memory, a failed check) ends here as "no drawing", never in the caller.
    // The trace of it is made without throwing: memory may still be short.
    try {
        CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
        const CMyStringW path(pFilePath != nullptr ? static_cast<const WCHAR*>(pFilePath) : u"");
        if (dll->m_cTranslate.GetAllCurves(path, curves, 0) != 1) return nullptr;
        CSmartPointer<tZR_DrawConvCalDll, 0> cal = dll->GetCal();
        MoveCurves(curves, cal->m_cDrawing);
        return dll.Result(cal->m_cDrawing.Exported());
    } catch (const std::exception& e) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [&e] { return std::string("no drawing: ") + e.what(); });
    } catch (const CMy_Assert_Exception&) {
        TraceLogNoThrow(__PRETTY_FUNCTION__, __LINE__, [] { return std::string("no drawing: assertion report"); });
    }
    return nullptr;
}
