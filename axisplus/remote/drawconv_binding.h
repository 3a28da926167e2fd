// ZR_DrawConv bound at run time: AxisPlus never links it. Each of the seven
// wrappers binds its export of the same name from "ZR_DrawConv.dll" (on
// Linux libZR_DrawConv.so) at its first call and forwards every call
// unchanged. One lock guards the bindings (not the calls). A binding is made
// once per process, also when it failed: then Init returns 0, DeInit
// returns, and the other five raise the report naming their signature. The
// drawings they return belong to ZR_DrawConv (its exported header defines
// the records).
#pragma once

#include "platform/win/wintypes.h"

struct tZR_DrawConvDll_Drawing;
struct tZR_DrawConvDll_Curve;

namespace ZR_DrawConvDll {

int ZR_DrawConvDll_Init();
void ZR_DrawConvDll_DeInit();
const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_GetDrawing(WCHAR* path);
const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail(const tZR_DrawConvDll_Drawing* drawing, double tolerance,
                                                            int mode);
const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Pretreat(const tZR_DrawConvDll_Curve* curve, double tolerance, int smooth,
                                                       const tZR_DrawConvDll_Drawing** out);
const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Transit(const tZR_DrawConvDll_Drawing* drawing, int mode, double dx,
                                                      double dy);
const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail2(const tZR_DrawConvDll_Drawing* drawing, double tolerance,
                                                             int mode, int mode2);

// Tests: forgets every binding, frees the library and binds later calls from
// file (null: "ZR_DrawConv.dll"). Only while no wrapper runs.
void ResetBindings(const WCHAR* file);

}  // namespace ZR_DrawConvDll
