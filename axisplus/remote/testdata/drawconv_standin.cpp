// A stand-in for ZR_DrawConv's seven exports, for the tests of AxisPlus's
// run-time binding: each records its arguments and answers something the
// test can recognise. Built once with all seven, once without
// ZR_DrawConvDll_CombHeadTrail2.
#include <atomic>

#define STANDIN_API extern "C" __attribute__((visibility("default")))

struct tZR_DrawConvDll_Curve {
    int iCraft;
    int nPointCount;
    double* pfPosList;
};
struct tZR_DrawConvDll_Drawing {
    int nCurveCount;
    tZR_DrawConvDll_Curve* pCurveList;
};

namespace {
tZR_DrawConvDll_Drawing g_drawing{0, nullptr};
std::atomic<int> g_deinits{0};
double g_lastDouble[2] = {0, 0};
int g_lastInt[2] = {0, 0};
const void* g_lastPointer = nullptr;
}  // namespace

// What the last call received.
STANDIN_API void Standin_Last(double* d, int* i, const void** p, int* deinits) {
    d[0] = g_lastDouble[0];
    d[1] = g_lastDouble[1];
    i[0] = g_lastInt[0];
    i[1] = g_lastInt[1];
    *p = g_lastPointer;
    *deinits = g_deinits;
}

STANDIN_API int ZR_DrawConvDll_Init() { return 7; }
STANDIN_API void ZR_DrawConvDll_DeInit() { ++g_deinits; }
STANDIN_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_GetDrawing(char16_t* path) {
    int n = 0;
    while (path && path[n]) ++n;
    g_drawing.nCurveCount = n;  // the path's length
    g_lastPointer = path;
    return &g_drawing;
}
STANDIN_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail(const tZR_DrawConvDll_Drawing* d, double tol,
                                                                        int mode) {
    g_lastPointer = d;
    g_lastDouble[0] = tol;
    g_lastInt[0] = mode;
    return d;
}
STANDIN_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Pretreat(const tZR_DrawConvDll_Curve* c, double tol, int smooth,
                                                                   const tZR_DrawConvDll_Drawing** out) {
    g_lastPointer = c;
    g_lastDouble[0] = tol;
    g_lastInt[0] = smooth;
    if (out) *out = &g_drawing;
    return &g_drawing;
}
STANDIN_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Transit(const tZR_DrawConvDll_Drawing* d, int mode, double dx,
                                                                  double dy) {
    g_lastPointer = d;
    g_lastInt[0] = mode;
    g_lastDouble[0] = dx;
    g_lastDouble[1] = dy;
    return d;
}
#ifndef STANDIN_NO_COMB2
STANDIN_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail2(const tZR_DrawConvDll_Drawing* d, double tol,
                                                                         int mode, int mode2) {
    g_lastPointer = d;
    g_lastDouble[0] = tol;
    g_lastInt[0] = mode;
    g_lastInt[1] = mode2;
    return d;
}
#endif
