// The exported interface of ZR_DrawConv (libZR_DrawConv.so): plain C
// functions over one global translator, and the two records that cross the
// boundary. A returned drawing or curve belongs to the library: it is the
// calling thread's result buffer, valid until that thread's next call writing
// the same buffer, until the thread has ended and its buffers are swept, or
// until ZR_DrawConvDll_DeInit. Inputs are never changed, so a result may be
// passed straight back in. Paths are UTF-16 (WCHAR).
//
// Without ZR_DrawConvDll_Init the functions needing the translator show the
// box "请调用 ZR_DrawConvDll_Init 初始化 ." and raise the assertion report
// (CMy_Assert_Exception is thrown out of the call).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/wintypes.h"

#if defined(__GNUC__)
#define ZR_DRAWCONV_API extern "C" __attribute__((visibility("default")))
#else
#define ZR_DRAWCONV_API extern "C"
#endif

extern "C" {
// One curve: its craft number (the PLT pen, the DXF colour) and nPointCount
// points as doubles, x and y interleaved (millimetres for PLT drawings).
struct tZR_DrawConvDll_Curve {
    int32_t iCraft;
    int32_t nPointCount;
    double* pfPosList;
};

// One drawing: nCurveCount consecutive curves.
struct tZR_DrawConvDll_Drawing {
    int32_t nCurveCount;
    tZR_DrawConvDll_Curve* pCurveList;
};
}

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(tZR_DrawConvDll_Curve) == 16 && offsetof(tZR_DrawConvDll_Curve, pfPosList) == 8);
static_assert(sizeof(tZR_DrawConvDll_Drawing) == 16 && offsetof(tZR_DrawConvDll_Drawing, pCurveList) == 8);
#else
static_assert(sizeof(tZR_DrawConvDll_Curve) == 12 && offsetof(tZR_DrawConvDll_Curve, pfPosList) == 8);
static_assert(sizeof(tZR_DrawConvDll_Drawing) == 8 && offsetof(tZR_DrawConvDll_Drawing, pCurveList) == 4);
#endif
static_assert(offsetof(tZR_DrawConvDll_Curve, iCraft) == 0 && offsetof(tZR_DrawConvDll_Curve, nPointCount) == 4);
static_assert(offsetof(tZR_DrawConvDll_Drawing, nCurveCount) == 0);

// nType 0 keep, 1 reverse, 2 make clockwise, 3 make counter-clockwise: the
// curve passed in when nothing changes (2 and 3 keep a curve of two points or
// less, or of one place: it has no orientation), else the reversed copy (the
// first curve of the thread's drawing buffer). Null for null; another nType:
// report.
ZR_DRAWCONV_API const tZR_DrawConvDll_Curve* ZR_DrawConvDll_ChangeDir(const tZR_DrawConvDll_Curve* pCurve, int nType);
// Chains same-craft curves whose ends lie within fMaxGap (+ 1e-5), bending
// the ends onto the midpoint of each gap; bMerge 1 makes one curve a chain;
// bReverse 1 runs the whole result backwards. Null for null, the drawing
// itself when it has no curves.
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail2(const tZR_DrawConvDll_Drawing* pDrawing,
                                                                            double fMaxGap, int bMerge, int bReverse);
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail(const tZR_DrawConvDll_Drawing* pDrawing,
                                                                           double fMaxGap, int bMerge);
// Cuts the curve into sections AxisLink follows within fMaxLineError (at
// least 0.001), neighbours sharing their boundary point; bSmooth 1 smooths
// each section. ppDirDrawing (may be null) receives the outline directions
// at every point of every section. Null (and *ppDirDrawing null) for a null
// or empty curve and for one whose points all coincide.
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Pretreat(const tZR_DrawConvDll_Curve* pCurve,
                                                                      double fMaxLineError, int bSmooth,
                                                                      const tZR_DrawConvDll_Drawing** ppDirDrawing);
// Replaces the translator's readers (the PLT reader's waiting drawings go).
ZR_DRAWCONV_API void ZR_DrawConvDll_Clear();
// Destroys the translator and every thread's buffers; nothing without one.
ZR_DRAWCONV_API void ZR_DrawConvDll_DeInit();
// Writes the drawing as HPGL ("SP", "PU", "PD" lines, 40 units a
// millimetre): 1 written, 0 when the file cannot be written, the drawing
// is null or a coordinate is not finite in those units (no file is made
// then). Needs no translator.
ZR_DRAWCONV_API int ZR_DrawConvDll_Export_PLT(const tZR_DrawConvDll_Drawing* pDrawing, WCHAR* pFilePath);
// Reads a PLT or DXF file (null: the oldest PLT drawing waiting): the
// thread's drawing buffer, or null when no reader read it (the buffer is then
// untouched). Only a regular file of at most ZR_DRAWCONV_MAX_FILE_MB MiB
// (default 64) is read; others are refused at once. A failure while reading
// (no memory included) is traced and gives null; it never throws.
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_GetDrawing(WCHAR* pFilePath);
// Creates the translator when there is none; returns 1.
ZR_DRAWCONV_API int ZR_DrawConvDll_Init();
// nMode below 1: moves every point by (fX, fY); 1: the lower corner of the
// reference curves' box (crafts 1 .. 255; every point when no curve is one)
// lands on (fX, fY); 2: its centre does; above 2: report. Null for null, the
// drawing itself when it has no curves.
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Transit(const tZR_DrawConvDll_Drawing* pDrawing, int nMode,
                                                                    double fX, double fY);
