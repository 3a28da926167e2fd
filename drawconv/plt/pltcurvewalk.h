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

// The walk one group at a time: fed straight from a split (as its group
// sink) or from a kept array. The curves given to the constructor are
// emptied and then filled as the groups come.
class CPltCurveWalk : public IPltGroupSink {
public:
    CPltCurveWalk(int option, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves);
    // The next group (null counts as a group and adds nothing). After a
    // malformed element the rest is ignored.
    void Walk(const SPLITED_PLT_CMD* g);
    void OnGroup(const SPLITED_PLT_CMD& group) override { Walk(&group); }
    // Ends the walk: 1, with the closing dot of a drawing ending with a pen
    // down; 0 with why set when an element was malformed.
    int Finish(std::string* why);
    // False once an element was malformed.
    bool Good() const { return m_nResult != 0; }

private:
    CMyArray<IC_My2DFileTranslate::t2DCurve>& m_Curves;
    const double m_dScale;
    VECTOR m_Cur{0, 0};
    int m_nCurCraft = -1;
    int m_nLastKind = 0;
    int m_nIndex = 0;
    int m_nResult = 1;
    std::string m_strWhy;
};

// Walks groups into curves (emptied first), scaled by PltCurveScale(option).
// 1 on success; 0 with why set when an element is malformed (a pen-down or
// arc element without exactly one point, a polyline without points, a craft
// that is not a pen number): curves then hold what was made before it.
int PltGroupsToCurves(const CPltCmdArray& groups, int option, CMyArray<IC_My2DFileTranslate::t2DCurve>& curves,
                      std::string* why);
