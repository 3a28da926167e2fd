// The dual-curve blend export: two point curves of one size blended along
// the first curve's line time by weights given at chosen points. The body
// runs on a worker thread of its own pool while the caller waits.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/argrules.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/api/frame/forkanticatch.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/mymatx.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr const char* kBodyName = "ZR_Controler_Extend::DualCurve_Transition::operator ()";

CMyMatx Matrix(const double* p, int rows, int cols) {
    CMyMatx m;
    m.CreateMatrix(rows, cols);
    m.SetData(p);
    return m;
}

}  // namespace

int ZR_Controler_Extend::DualCurve_Transition(const double* pSrc1, const double* pSrc2, int nCol, int nRow,
                                              int nWeight_Count, const int* pnWeightIndex, const double* pfWeight,
                                              double* pOut) {
    int result = 0;
    auto body = [&] {
        MY_ASSERT(pSrc1 != nullptr, "DualCurve_Transition: pSrc1 is null");
        MY_ASSERT(pSrc2 != nullptr, "DualCurve_Transition: pSrc2 is null");
        MY_ASSERT(pnWeightIndex != nullptr, "DualCurve_Transition: pnWeightIndex is null");
        MY_ASSERT(pfWeight != nullptr, "DualCurve_Transition: pfWeight is null");
        MY_ASSERT(pOut != nullptr, "DualCurve_Transition: pOut is null");
        MY_ASSERT(nRow >= 0 && nCol >= 0 && nWeight_Count >= 0, "DualCurve_Transition: a negative count");
        CMyMatx cSrc1 = Matrix(pSrc1, nRow, nCol);
        CMyMatx cSrc2 = Matrix(pSrc2, nRow, nCol);
        CMyMatx cResult;
        cResult.CreateMatrix(nRow, nCol);
        CMyArray<int> gnWeightIndex;
        CMyArray<double> gfWeight;
        gnWeightIndex.Append(pnWeightIndex, nWeight_Count);
        gfWeight.Append(pfWeight, nWeight_Count);
        CCheckUserVar::Check(kBodyName, "cSrc1", cSrc1, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kBodyName, "cSrc2", cSrc2, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kBodyName, "gnWeightIndex", gnWeightIndex, ArgRuleWeightIndex{nRow}, 1);
        CCheckUserVar::Check(kBodyName, "gfWeight", gfWeight, ArgRuleFinite(), 1);
        {
            CLockImpUse scope(u"ZR_Controler_Extend::DualCurve_Transition::operator ()");
            MY_ASSERT(ZR_VovoziVuzodoverExtend_Client_Internal::DualCurve_Transition(cSrc1, cSrc2, gnWeightIndex,
                                                                                      gfWeight, cResult) == 1,
                      "DualCurve_Transition: the blend failed");
        }
        const long long n = static_cast<long long>(nRow) * nCol;
        for (long long i = 0; i < n; ++i) pOut[i] = cResult.gfData[i];
        result = 1;
    };
    Fork_Anti_Catch(body);
    return result;
}
