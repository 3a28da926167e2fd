// The exports that place, orient and write out drawings: Transit, ChangeDir
// and Export_PLT.
#include <cfloat>
#include <cmath>
#include <string>

#include "basekit/matrix/computergraphicfunctions.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "drawconv/zr_drawconvdll.h"
#include "drawconv/zr_drawconvdll_impl.h"
#include "platform/win/wprintf.h"

namespace {

// The box of the points added: empty until the first point.
struct Box {
    // The bounds start inverted, so the first point replaces both: after (3, 4) alone, lo and hi
    // are both (3, 4).
    double lo[2] = {DBL_MAX, DBL_MAX};
    double hi[2] = {-DBL_MAX, -DBL_MAX};
    bool empty = true;
    void Add(const CMyPoint<2>& p) {
        for (int k = 0; k < 2; ++k) {
            // Two separate tests, not an else: the first point has to set the low and the high
            // bound in one call.
            if (p.m_Val[k] < lo[k]) lo[k] = p.m_Val[k];
            if (p.m_Val[k] > hi[k]) hi[k] = p.m_Val[k];
        }
        empty = false;
    }
};

// Crafts 1 to 255 count for the placement box; 0, negatives and 256 upwards do not.
bool IsReferenceCraft(int craft) { return craft >= 1 && craft <= 255; }

// Whether every point is the first: such a curve has no orientation (the
// orientation test refuses it with its report).
bool IsOnePlace(const double* points, int n) {
    // The comparison is exact, without tolerance, and a single point passes because the loop never
    // runs.
    for (int j = 1; j < n; ++j)
        if (!(points[2 * j] == points[0] && points[2 * j + 1] == points[1])) return false;
    return true;
}

}  // namespace

// Moves every curve by one common shift. Below mode 1 the shift is (fX, fY) itself; mode 1 brings
// the box's low corner to (fX, fY), mode 2 the box's centre. The caller's drawing is not written
// to: the points are moved in the work curves and then converted into m_cDrawing for the result.
ZR_DRAWCONV_API const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Transit(const tZR_DrawConvDll_Drawing* pDrawing, int nMode,
                                                                    double fX, double fY) {
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_Transit");
    if (pDrawing == nullptr) return nullptr;
    // An empty drawing comes back as the caller's own pointer, before nMode is checked.
    if (pDrawing->nCurveCount == 0) return pDrawing;
    MY_ASSERT(nMode <= 2, "ZR_DrawConvDll_Transit: nMode above 2");
    CSmartPointer<tZR_DrawConvCalDll, 0> cal = dll->GetCal();
    CMyArray<tCAD_Curve<2>>& curves = cal->m_cWork;
    Conv(*pDrawing, curves);
    double shift[2] = {fX, fY};
    // The box only decides the shift. Curves of other crafts do not count for it, yet they are
    // moved along with the rest below.
    if (nMode >= 1) {
        Box box;
        for (int i = 0; i < curves.GetSize(); ++i)
            if (IsReferenceCraft(curves[i].iCraft))
                for (int j = 0; j < curves[i].cPoints.GetSize(); ++j) box.Add(curves[i].cPoints[j]);
        // No reference curve (a DXF drawing whose entities all take their
        // layer's colour, craft 256): the drawing is placed by all its points.
        if (box.empty)
            for (int i = 0; i < curves.GetSize(); ++i)
                for (int j = 0; j < curves[i].cPoints.GetSize(); ++j) box.Add(curves[i].cPoints[j]);
        // Still empty here means that no curve has a point. The bounds are then at their DBL_MAX
        // start values and must not enter the shift.
        if (!box.empty) {
            for (int k = 0; k < 2; ++k) {
                // For a box from 10 to 30 in x and fX = 5, mode 1 gives a shift of 5 - 10 = -5 and
                // mode 2 one of 5 - 20 = -15.
                const double ref = nMode == 1 ? box.lo[k] : (box.hi[k] + box.lo[k]) / 2;
                shift[k] -= ref;
            }
        }
    }
    for (int i = 0; i < curves.GetSize(); ++i) {
        CMyPoint<2>* p = curves[i].cPoints.GetData();
        for (int j = 0; j < curves[i].cPoints.GetSize(); ++j) {
            p[j].m_Val[0] += shift[0];
            p[j].m_Val[1] += shift[1];
        }
    }
    Conv(curves, cal->m_cDrawing);
    return dll.Result(cal->m_cDrawing.Exported());
}

// Gives the curve in the direction asked for: nType 0 as it is, 1 reversed, 2 clockwise, 3
// counter-clockwise. When nothing has to turn, the result is pCurve itself; otherwise it is a
// reversed copy held by the library, so a caller must not assume either one.
ZR_DRAWCONV_API const tZR_DrawConvDll_Curve* ZR_DrawConvDll_ChangeDir(const tZR_DrawConvDll_Curve* pCurve, int nType) {
    if (pCurve == nullptr) return nullptr;
    // Tested before the point list, so a curve without points may have a null list.
    if (pCurve->nPointCount == 0) return pCurve;
    MY_ASSERT(pCurve->pfPosList != nullptr && pCurve->nPointCount > 0, "ZR_DrawConvDll_ChangeDir: no point list");
    MY_ASSERT(nType >= 0 && nType <= 3, "ZR_DrawConvDll_ChangeDir: nType outside 0 .. 3");
    if (nType == 0) return pCurve;
    const int n = pCurve->nPointCount;
    bool reverse = nType == 1;
    // Two points or fewer enclose no area, so for types 2 and 3 such a curve keeps its order, as
    // does a curve of one place. Type 1 reverses them all the same.
    if ((nType == 2 || nType == 3) && n > 2 && !IsOnePlace(pCurve->pfPosList, n)) {
        CMyArray<CComputerGraphicFunctions::Pt2> polygon;
        polygon.SetArraySize(n);
        for (int j = 0; j < n; ++j)
            polygon[j] = CComputerGraphicFunctions::Pt2(pCurve->pfPosList[2 * j], pCurve->pfPosList[2 * j + 1]);
        const int ccw = CComputerGraphicFunctions::bePolyAreaCounterClockwise(polygon);
        MY_ASSERT(ccw == 0 || ccw == 1, "ZR_DrawConvDll_ChangeDir: orientation answer outside 0 and 1");
        // Type 2 turns a counter-clockwise curve, type 3 one that is not counter-clockwise.
        reverse = nType == 2 ? ccw == 1 : ccw != 1;
    }
    if (!reverse) return pCurve;
    CMyArray<tCAD_Curve<2>> curves;
    curves.SetArraySize(1);
    curves[0].iCraft = pCurve->iCraft;
    curves[0].cPoints.SetArraySize(n);
    // Point j goes to n - 1 - j: with 3 points, 0 lands at 2 and 1 stays. The copy is complete
    // before m_cDrawing is refilled below, and pCurve is not read after that.
    for (int j = 0; j < n; ++j)
        curves[0].cPoints[n - 1 - j] = CMyPoint<2>(pCurve->pfPosList[2 * j], pCurve->pfPosList[2 * j + 1]);
    const tZR_DrawConvDllUse dll("ZR_DrawConvDll_ChangeDir");
    CSmartPointer<tZR_DrawConvCalDll, 0> cal = dll->GetCal();
    Conv(curves, cal->m_cDrawing);
    // The list holds exactly one curve, so its start is the curve to return. The cast relies on
    // the list's elements having the layout of the exported struct.
    return dll.Result(reinterpret_cast<const tZR_DrawConvDll_Curve*>(cal->m_cDrawing.pCurveList));
}

// Writes one pen selection per curve, then a pen-up move to its first point and pen-down moves
// through the others. Returns 1 when everything was written, and 0 for a null argument, a
// coordinate that can't be written, or a file that can't be opened or written.
ZR_DRAWCONV_API int ZR_DrawConvDll_Export_PLT(const tZR_DrawConvDll_Drawing* pDrawing, WCHAR* pFilePath) {
    // A null drawing has nothing to write and no null result to give.
    if (pDrawing == nullptr || pFilePath == nullptr) return 0;
    MY_ASSERT(pDrawing->nCurveCount >= 0 && (pDrawing->nCurveCount == 0 || pDrawing->pCurveList != nullptr),
              "ZR_DrawConvDll_Export_PLT: a drawing without its curve list");
    // Every coordinate must be a number in plotter units before the file is
    // made: "nan" or "inf" in it would give a file no reader takes.
    for (int i = 0; i < pDrawing->nCurveCount; ++i) {
        const tZR_DrawConvDll_Curve& c = pDrawing->pCurveList[i];
        // A curve without points is skipped in both passes, so its list may be null.
        if (c.nPointCount <= 0) continue;
        MY_ASSERT(c.pfPosList != nullptr, "ZR_DrawConvDll_Export_PLT: a curve without its point list");
        // The scaled value is tested, not the coordinate: 1e307 is finite, but times 40 it
        // overflows to infinity.
        for (int j = 0; j < 2 * c.nPointCount; ++j)
            if (!std::isfinite(c.pfPosList[j] * 40.0)) return 0;
    }
    const CMyStringW path = CMyFileCopy::GetAbsPath(CMyStringW(static_cast<const WCHAR*>(pFilePath)));
    CMsgFileLog file(static_cast<const WCHAR*>(path), false);
    if (!file.IsFileOpen()) return 0;
    for (int i = 0; i < pDrawing->nCurveCount; ++i) {
        const tZR_DrawConvDll_Curve& c = pDrawing->pCurveList[i];
        if (c.nPointCount <= 0) continue;
        MY_ASSERT(c.pfPosList != nullptr, "ZR_DrawConvDll_Export_PLT: a curve without its point list");
        // Pen numbers are one above the craft: craft 0 selects SP1.
        std::string text = AFormat("SP%lld;\r\n", static_cast<long long>(c.iCraft) + 1);  // no craft overflows
        // A failed write ends the export at once; lines already written are not taken back here.
        if (file.LogMsg(text.c_str()) != 1) return 0;
        for (int j = 0; j < c.nPointCount; ++j) {
            // The first point only positions the pen, so a curve of one point draws no line. A
            // point (2.5, 1) that comes first gives PU100.000000,40.000000.
            text = AFormat(j == 0 ? "PU%f,%f;\r\n" : "PD%f,%f;\r\n", c.pfPosList[2 * j] * 40.0, c.pfPosList[2 * j + 1] * 40.0);
            if (file.LogMsg(text.c_str()) != 1) return 0;
        }
    }
    return 1;
}
