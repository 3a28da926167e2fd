// The 3-D spline export: a point list densified along the engine's fitted
// outline, with a direction and a line time at every output point and an
// optional section between two line times.
#include "axisplus/api/exports_spline.h"

#include <climits>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "basekit/hooks/vcdumpmessage.h"

int SplineInterpolationExport(const WCHAR* name, int nPointCount, const double* pfPoints, int nInsertCount,
                              double* pfOutPoints, int& nOutCount, int* pnOutIndex, double* pfOutVectors,
                              double* pfOutLineTimes, double* pfStartLineTime, double* pfEndLineTime) {
    CCalInterfaceTime timing(name, g_fInterfaceTimeThreshold);
    MY_ASSERT(pfPoints != nullptr, "Spline3D_Interpolation: pfPoints is null");
    MY_ASSERT(nPointCount >= 0, "Spline3D_Interpolation: nPointCount is negative");
    // The bound of the output points; one that an int cannot hold would
    // overflow the engine's counts, and so would nInsertCount + 1 itself
    // (the engine forms it whatever the number of points).
    const long long bound = static_cast<long long>(nPointCount - 1) * (static_cast<long long>(nInsertCount) + 1) + 1;
    MY_ASSERT(bound <= INT_MAX && nInsertCount < INT_MAX,
              "Spline3D_Interpolation: nInsertCount gives more output points than an int counts");
    CMyArray<CMyPoint<3>> points;
    points.SetArraySize(nPointCount);
    for (int i = 0; i < nPointCount; ++i) points[i] = CMyPoint<3>(pfPoints + 3 * i);
    CMyArray<CMyPoint<3>> outPoints;
    CMyArray<int> index;
    CMyArray<CMyVector<3>> vectors;
    CMyArray<double> lineTimes;
    int result = 0;
    {
        CLockImpUse scope(name);
        result = g_pZRExtendEngine.load()->Spline_Interpolation(points, nInsertCount, outPoints, index, vectors,
                                                                lineTimes, pfStartLineTime, pfEndLineTime);
    }
    const int n = outPoints.GetSize();
    MY_ASSERT(n <= bound, "Spline3D_Interpolation: more output points than the bound");
    nOutCount = n;
    if (pfOutPoints != nullptr)
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) pfOutPoints[3 * i + k] = outPoints[i].m_Val[k];
    if (pnOutIndex != nullptr) {
        MY_ASSERT(index.GetSize() == nPointCount, "Spline3D_Interpolation: the index list has the wrong length");
        for (int i = 0; i < nPointCount; ++i) pnOutIndex[i] = index[i];
    }
    if (pfOutVectors != nullptr) {
        MY_ASSERT(vectors.GetSize() == n);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) pfOutVectors[3 * i + k] = vectors[i].m_Val[k];
    }
    if (pfOutLineTimes != nullptr) {
        MY_ASSERT(lineTimes.GetSize() <= bound);
        for (int i = 0; i < lineTimes.GetSize(); ++i) pfOutLineTimes[i] = lineTimes[i];
    }
    return result;
}

int ZR_Controler_Extend::Spline3D_Interpolation2(int nPointCount, const double* pfPoints, int nInsertCount,
                                                 double* pfOutPoints, int& nOutCount, int* pnOutIndex,
                                                 double* pfOutVectors, double* pfOutLineTimes,
                                                 double* pfStartLineTime, double* pfEndLineTime) {
    return SplineInterpolationExport(u"Spline3D_Interpolation2", nPointCount, pfPoints, nInsertCount, pfOutPoints,
                                     nOutCount, pnOutIndex, pfOutVectors, pfOutLineTimes, pfStartLineTime,
                                     pfEndLineTime);
}
