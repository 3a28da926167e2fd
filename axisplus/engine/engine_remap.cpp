// Space remap and point smoothing of the engine on pooled calculation
// controllers.
//
// The remap's calibration lives in remap slot 0 of whichever pooled
// controller made it. The library-wide cache keeps the last point pairs,
// their calibration error and which controller holds that calibration (its
// address and the count of calibrations made on it). A call whose controller
// does not hold the cached calibration calibrates it first, so no point is
// ever remapped by a controller that was calibrated from other pairs (or
// never). The cache is read and written under its own lock; the calibration
// and the remap themselves run on the borrowed controller, which the call
// owns.
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <map>

#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/threads/autolock.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using Points = CMyArray<CMyPoint<3>>;

struct RemapCache {
    CMyCriticalSection cs;
    Points reference, measured;
    double fError = 0;
    const DEZUvavevUzavurodu* pHolder = nullptr;  // the controller calibrated from these pairs
    unsigned long long nHolderStamp = 0;          // its calibration count at that time
    std::map<const DEZUvavevUzavurodu*, unsigned long long> calibrations;
};

RemapCache& Cache() {
    static RemapCache* cache = new RemapCache;  // lives as long as the library; never cleared
    return *cache;
}

std::atomic<long long> g_nCalibrations{0};

int SameList(const Points& a, const Points& b) {
    if (a.GetSize() != b.GetSize()) return 0;
    for (int i = 0; i < a.GetSize(); ++i)
        if (!CMyPoint<3>::NearlyEqualCoords(a[i], b[i])) return 0;
    return 1;
}

// 1 when every coordinate of the list is 0 or normal within +-1e20 (the
// argument rule of the exports). The magnitudes' bit patterns order as the
// magnitudes do (a NaN's lies above every number), so the rule is three
// integer comparisons per value in one pass without early exit.
bool ValidCoordinates(const Points& list) {
    static_assert(sizeof(CMyPoint<3>) == 3 * sizeof(double));
    const size_t n = 3 * static_cast<size_t>(list.GetSize());
    const uint64_t kAbs = 0x7fffffffffffffffULL;
    const uint64_t kMin = std::bit_cast<uint64_t>(DBL_MIN), kMax = std::bit_cast<uint64_t>(1e20);
    const auto* v = reinterpret_cast<const unsigned char*>(list.GetData());
    uint64_t bad = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t bits;
        std::memcpy(&bits, v + i * sizeof(double), sizeof bits);
        const uint64_t a = bits & kAbs;
        bad |= static_cast<uint64_t>(a != 0) & (static_cast<uint64_t>(a <= kMin) | static_cast<uint64_t>(a > kMax));
    }
    return bad == 0;
}

}  // namespace

double ZR_VovoziVuzodoverExtend_Client_Internal::SpaceCoord_Remap(CMyArray<CMyPoint<3>>& reference,
                                                                 CMyArray<CMyPoint<3>>& measured,
                                                                 CMyArray<CMyPoint<3>>& points) {
    const int n = reference.GetSize();
    MY_ASSERT(measured.GetSize() == n);
    MY_ASSERT(ValidCoordinates(reference) && ValidCoordinates(measured));
    MY_ASSERT(ValidCoordinates(points));

    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    RemapCache& cache = Cache();
    double fError = 0;
    bool bCalibrate;
    {
        CAutoLock lock(&cache.cs);
        bCalibrate = !SameList(reference, cache.reference) || !SameList(measured, cache.measured) ||
                     cache.pHolder != &c || cache.calibrations[&c] != cache.nHolderStamp;
        fError = cache.fError;
    }
    if (bCalibrate) {
        c.SetPositionPoints(0, reinterpret_cast<double*>(reference.GetData()), 3, n);
        c.SetPositionPoints(1, reinterpret_cast<double*>(measured.GetData()), 3, n);
        c.CalibrationSpaceCoordnateRemap(0, 0, 1, fError);
        g_nCalibrations.fetch_add(1);
        CAutoLock lock(&cache.cs);
        cache.reference = reference;
        cache.measured = measured;
        cache.fError = fError;
        cache.pHolder = &c;
        cache.nHolderStamp = ++cache.calibrations[&c];
    }

    const int k = points.GetSize();
    c.SetPositionPoints(0, reinterpret_cast<double*>(points.GetData()), 3, k);
    c.SpaceCoordinateRemap(0, 0, 1);
    double* pData = nullptr;
    int nDem = 0, nCount = 0;
    c.GetPositionPoints(1, pData, nDem, nCount);
    MY_ASSERT(k == 0 || pData != nullptr);
    MY_ASSERT(nDem == 3 && nCount == k);
    if (k > 0) std::memcpy(static_cast<void*>(points.GetData()), pData, sizeof(double) * 3 * static_cast<size_t>(k));
    return fError;
}

long long ZR_VovoziVuzodoverExtend_Client_Internal::SpaceCoord_Remap_CalibrationCountForTest() {
    return g_nCalibrations.load();
}

int ZR_VovoziVuzodoverExtend_Client_Internal::SmootiPoint(CMyMatx& cMatx, double fMaxError) {
    CCheckUserVar::Check("ZR_VovoziVuzodoverExtend_Client_Internal::SmootiPoint", "cMatx", cMatx, ArgValid_PointElement, 1);
    const int R = cMatx.GetRowCount(), D = cMatx.GetColCount();
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    c.SetPositionPoints(0, cMatx.GetData(), D, R);
    c.SmoothPositionPoints(0, 1, fMaxError, 0);
    double* pData = nullptr;
    int nDem = 0, nCount = 0;
    c.GetPositionPoints(1, pData, nDem, nCount);
    MY_ASSERT(nDem == D && nCount == R);
    MY_ASSERT(R * D == 0 || pData != nullptr);
    for (int i = 0; i < R * D; ++i) cMatx.GetData()[i] = pData[i];
    return 1;
}
