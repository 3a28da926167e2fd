// CCurve_Format::Test: the smoothing smoke test. It smooths a fixed outline
// (a straight run into a quarter circle) with growing tolerances, finds the
// largest that still keeps two points and numbers the outline's points by
// the points that tolerance keeps.
#include <atomic>
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/math/stepsearch.h"

namespace {

std::atomic<CurveFormat_TestObserver> g_pfTestObserver{nullptr};
std::atomic<void*> g_pTestObserverCtx{nullptr};

// One smoothing run of slot 0 (nPoint points) with tolerance t: the kept
// row numbers. A tolerance of 0 allows no deviation, so every point is kept;
// the smoothing service refuses to search sections of no error at all, so
// that answer is given here without it (the search starts at 0).
CMyArray<double> SmoothOnce(DEZUvavevUzavurodu& calc, double t, int nPoint) {
    if (!(t > 0.0)) {
        CMyArray<double> all;
        for (int k = 0; k < nPoint; ++k) all.Add(k);
        return all;
    }
    calc.SmoothPositionPointsEx(0, 1, t, 0);
    double* p = nullptr;
    int dem = 0, count = 0;
    calc.GetDataList(0, p, dem, count);
    CMyArray<double> kept;
    if (p != nullptr && count > 0 && dem > 0) {
        kept.SetArraySize(count * dem);
        for (int i = 0; i < count * dem; ++i) kept[i] = p[i];
    }
    return kept;
}

}  // namespace

void CurveFormat_SetTestObserver(CurveFormat_TestObserver f, void* ctx) {
    g_pTestObserverCtx.store(ctx);
    g_pfTestObserver.store(f);
}

int CCurve_Format::Test(const WCHAR* in_path, const WCHAR* out_path) {
    (void)in_path;
    (void)out_path;
    const double pi = std::acos(-1.0);
    CMyMatx m;
    m.CreateMatrix(40, 3);
    for (int i = 0; i < 10; ++i) {
        m(i, 0) = 0.0;
        m(i, 1) = i / 10.0;
        m(i, 2) = 0.0;
    }
    for (int j = 0; j < 30; ++j) {
        const double a = pi / 2 * j / 30;
        m(10 + j, 0) = 0.0;
        m(10 + j, 1) = 1.0 + std::sin(a);
        m(10 + j, 2) = 1.0 - std::cos(a);
    }
    const CurveFormat_TestObserver observer = g_pfTestObserver.load();
    void* const ctx = g_pTestObserverCtx.load();

    CPooledController pooled;
    DEZUvavevUzavurodu& calc = pooled.Get();
    calc.SetPositionPoints(0, m.GetData(), 3, 40);

    C_StepSearch search;
    search.fValue = 0.0;
    search.fStep = 1.0;
    search.nSpeedUpAfter = 4;
    int direction = 0;
    double t = 0.0;
    do {
        t = search.next(direction, direction == 1 ? 1000.0 : 0.0);  // direction 0: the start, 0
        const CMyArray<double> kept = SmoothOnce(calc, t, 40);
        if (observer) observer(t, kept.GetSize(), nullptr, ctx);
        direction = kept.GetSize() < 2 ? -1 : 1;
    } while (search.fStep >= 1e-8);

    CMyArray<double> list = SmoothOnce(calc, t, 40);
    CMyMatx m2 = m;
    int c = 0;
    for (int k = 0; k < 40; ++k) {
        if (list.GetSize() > 0 && list[0] == k) {
            ++c;
            list.DelStartData();
        }
        m2(k, 0) = c;
    }
    if (observer) observer(t, c, &m2, ctx);
    return 1;
}
