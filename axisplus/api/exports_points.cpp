// Point processing on plain arrays through the extension engine: smoothing
// a point set and carrying tool vectors along a path. Both copy the
// caller's arrays, hold a call scope while the engine works (so
// Stop_Buffer_Sync waits for them) and copy the result back in place.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/mymatx.h"
#include "axisplus/math/mypoint.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

}  // namespace

int ZR_Controler_Extend::SmoothPoint(int nDim, int nPointCount, double* pfData, double fSmooth) {
    MY_ASSERT(pfData != nullptr);
    MY_ASSERT(fSmooth > 0);
    MY_ASSERT(nDim >= 1 && nPointCount >= 0, "SmoothPoint: nDim below 1 or nPointCount negative");
    CMyMatx points;
    points.CreateMatrix(nPointCount, nDim);
    points.SetData(pfData);
    int result = 0;
    {
        CLockImpUse scope(u"ZR_Controler_Extend::SmoothPoint");
        result = Engine::SmootiPoint(points, fSmooth);
    }
    MY_ASSERT(result == 1);
    const long long n = static_cast<long long>(nPointCount) * nDim;
    for (long long i = 0; i < n; ++i) pfData[i] = points.gfData[i];
    return 1;
}

int ZR_Controler_Extend::Vector3D_Transition(int nPointCount, const double* pfPoint, double* pfVector) {
    MY_ASSERT(pfPoint != nullptr);
    MY_ASSERT(pfVector != nullptr);
    MY_ASSERT(nPointCount >= 0, "Vector3D_Transition: nPointCount is negative");
    CMyArray<CMyPoint<3>> points;
    CMyArray<CMyVector<3>> vectors;
    points.SetArraySize(nPointCount);
    vectors.SetArraySize(nPointCount);
    for (int i = 0; i < nPointCount; ++i) {
        points[i] = CMyPoint<3>(pfPoint + 3 * i);
        vectors[i] = CMyVector<3>(pfVector[3 * i], pfVector[3 * i + 1], pfVector[3 * i + 2]);
    }
    int result = 0;
    {
        CLockImpUse scope(u"ZR_Controler_Extend::Vector3D_Transition");
        result = Engine::Vector3D_Transition(points, vectors);
    }
    // A refused list (a zero first or last vector, with its box) leaves the
    // caller's vectors as they were.
    if (result != 1) return result;
    MY_ASSERT(vectors.GetSize() == nPointCount);
    for (int i = 0; i < nPointCount; ++i)
        for (int k = 0; k < 3; ++k) pfVector[3 * i + k] = vectors[i].m_Val[k];
    return result;
}
