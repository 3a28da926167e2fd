// The element walk of the PLT drawing adapter: the groups of one split plot
// (CPltCmdArray) become numbered point curves in millimetres.
//
// Kind 8 (pen down) sets the current point and craft; kind 9 after an 8 adds
// the single-point curve of a dot; kind 10 adds its polyline, preceded by a
// single-point curve at the current point when it starts elsewhere; kind 25
// adds an arc sampled at 101 points (angles from +y toward +x, a positive
// sweep counter-clockwise). A drawing ending with an 8 ends with its dot.
// Every other kind is skipped. The craft starts at -1 ("not set").
#pragma once

#include <string>

#include "basekit/containers/myarray.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"
#include "drawconv/plt/executepltcmd.h"

// Millimetres per plotter unit: 1/275 for option 1, else 0.025.
double PltCurveScale(int option);

// Walks groups into curves (emptied first), scaled by PltCurveScale(option).
// 1 on success; 0 with why set when an element is malformed (a pen-down or
// arc element without exactly one point, a polyline without points, a craft
// that is not a pen number): curves then hold what was made before it.
int PltGroupsToCurves(const CPltCmdArray& groups, int option, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves,
                      std::string* why);
