// The translator behind the exports: the owning forms of the exported
// records, the per-thread working contexts and the one global translator.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/locks/mycriticalsection.h"
#include "drawconv/my2dfiletranslate.h"
#include "drawconv/zr_drawconvdll.h"

// A curve that owns its points; the layout of tZR_DrawConvDll_Curve.
struct tCurve_Extend {
    int32_t iCraft = 0;
    int32_t nPointCount = 0;
    double* pfPosList = nullptr;

    tCurve_Extend() = default;
    tCurve_Extend(const tCurve_Extend&) = delete;
    tCurve_Extend& operator=(const tCurve_Extend&) = delete;
    ~tCurve_Extend() { resize(0); }
    // Frees the points; n > 0: room for n points (contents undefined; the
    // same count keeps the buffer). A failed allocation raises the report.
    void resize(int n);
};

// A drawing that owns its curves; the layout of tZR_DrawConvDll_Drawing.
struct tDrawing_Extend {
    int32_t nCurveCount = 0;
    tCurve_Extend* pCurveList = nullptr;

    tDrawing_Extend() = default;
    tDrawing_Extend(const tDrawing_Extend&) = delete;
    tDrawing_Extend& operator=(const tDrawing_Extend&) = delete;
    ~tDrawing_Extend() { resize(0); }
    // Destroys every curve; n > 0: n new curves without points. The same
    // count keeps the curves with their buffers: every writer then sets each
    // curve's craft and size.
    void resize(int n);
    const tZR_DrawConvDll_Drawing* Exported() const { return reinterpret_cast<const tZR_DrawConvDll_Drawing*>(this); }
};

// The owning forms are returned as the exported records without a copy.
static_assert(std::is_standard_layout_v<tCurve_Extend> && std::is_standard_layout_v<tDrawing_Extend>);
static_assert(sizeof(tCurve_Extend) == sizeof(tZR_DrawConvDll_Curve) &&
              offsetof(tCurve_Extend, iCraft) == offsetof(tZR_DrawConvDll_Curve, iCraft) &&
              offsetof(tCurve_Extend, nPointCount) == offsetof(tZR_DrawConvDll_Curve, nPointCount) &&
              offsetof(tCurve_Extend, pfPosList) == offsetof(tZR_DrawConvDll_Curve, pfPosList));
static_assert(sizeof(tDrawing_Extend) == sizeof(tZR_DrawConvDll_Drawing) &&
              offsetof(tDrawing_Extend, nCurveCount) == offsetof(tZR_DrawConvDll_Drawing, nCurveCount) &&
              offsetof(tDrawing_Extend, pCurveList) == offsetof(tZR_DrawConvDll_Drawing, pCurveList));

// The working curve: a craft number and plane points.
template <int N>
using tCAD_Curve = std::enable_if_t<N == 2, IC_My2DFileTranslate::t2DCurve>;

// Drawing → working curves. A drawing with curves but no curve list, or a
// curve with points but no point list, raises the report.
void Conv(const tZR_DrawConvDll_Drawing& drawing, CMyArray<tCAD_Curve<2>>& curves);
// Working curves → drawing. A curve without points raises the report.
void Conv(const CMyArray<tCAD_Curve<2>>& curves, tDrawing_Extend& drawing);

// One calling thread's result buffers.
struct tZR_DrawConvCalDll {
    int32_t m_nThreadID = -1;
    tDrawing_Extend m_cDrawing;
    tDrawing_Extend m_cDirDrawing;
    // Scratch working curves of the exports on this thread (their storage is
    // kept between calls).
    CMyArray<tCAD_Curve<2>> m_cWork;
    // Never connected: only its outline and data slots are used.
    DEZUvavevUzavurodu m_cController;
};

class tZR_DrawConvDll {
public:
    using TickFn = std::function<uint64_t()>;
    static constexpr uint64_t kSweepMs = 10000;

    tZR_DrawConvDll() = default;
    tZR_DrawConvDll(const tZR_DrawConvDll&) = delete;
    tZR_DrawConvDll& operator=(const tZR_DrawConvDll&) = delete;

    // The calling thread's context, created on its first call. At most every
    // 10 s a call first drops the contexts of threads that have ended.
    CSmartPointer<tZR_DrawConvCalDll, 0> GetCal();
    // Contexts alive (tests).
    int GetCalCount();

    // The millisecond clock of the sweep (CLOCK_MONOTONIC; tests inject one).
    static void SetTick(TickFn tick);
    static uint64_t Tick();

    uint64_t m_nLastSweepTick = 0;
    // Removes context i from the list and releases it.
    void RemoveCal(int i);

    CMyArray<CSmartPointer<tZR_DrawConvCalDll, 0>> m_cCalList;
    CMyCriticalSection m_cCalListLock;
    C_My2DFileTranslate m_cTranslate;
    CMyCriticalSection m_cTranslateLock;

    // Export calls using this translator, and whether ZR_DrawConvDll_DeInit
    // has taken it away from the exports (both under the uses' lock).
    int m_nUses = 0;
    bool m_bReleased = false;
};

extern std::atomic<tZR_DrawConvDll*> g_pDrawConvDll;

// One export call's use of the translator. ZR_DrawConvDll_DeInit takes the
// translator away from the exports at once; one that a call on another
// thread still uses is destroyed when the last such call leaves it, so a
// call in flight never works on a destroyed translator.
class tZR_DrawConvDllUse {
public:
    // The translator, or the box "请调用 ZR_DrawConvDll_Init 初始化 ." (unless
    // withBox is false) and the report naming the export.
    explicit tZR_DrawConvDllUse(const char* exportName, bool withBox = true);
    ~tZR_DrawConvDllUse();
    tZR_DrawConvDllUse(const tZR_DrawConvDllUse&) = delete;
    tZR_DrawConvDllUse& operator=(const tZR_DrawConvDllUse&) = delete;

    tZR_DrawConvDll* operator->() const { return m_pDll; }
    // r, or null when ZR_DrawConvDll_DeInit came while the call ran: the
    // buffers r points into go with the translator at the call's end.
    template <class T>
    const T* Result(const T* r) const {
        return Released() ? nullptr : r;
    }
    bool Released() const;

private:
    tZR_DrawConvDll* m_pDll = nullptr;
};
