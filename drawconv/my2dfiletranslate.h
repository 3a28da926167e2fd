// C_My2DFileTranslate: the drawing model of the exported interface. It owns
// the PLT reader (asked first) and the DXF reader (asked second) and offers
// every file to them in that order until one reads it. It keeps no state of
// its own: each reader guards itself (the PLT reader serialises its reads,
// the DXF reader lends each call a reader of its pool), so GetAllCurves runs
// on any number of threads at once.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "drawconv/dxf/my2dfiletranslate_if.h"

class CDrawBoardDc;

class C_My2DFileTranslate : public IC_My2DFileTranslate {
public:
    // Builds the PLT reader and the DXF reader, then Clear().
    C_My2DFileTranslate();
    ~C_My2DFileTranslate() override = default;
    C_My2DFileTranslate(const C_My2DFileTranslate&) = delete;
    C_My2DFileTranslate& operator=(const C_My2DFileTranslate&) = delete;

    // 1 when a reader read the file (the first that returns 1 ends the
    // search); 0 when none did. curves holds what the readers left in it.
    int GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) override;
    // Clears every reader in order; a reader that does not return 1 raises
    // the assertion report. Returns 1.
    int Clear() override;
    // The composite has no file check of its own: always the assertion report.
    virtual int CheckCurve();

    // The readers in asking order: 0 the PLT reader, 1 the DXF reader.
    int GetTranslatorCount() const { return m_cTranslators.GetSize(); }
    IC_My2DFileTranslate* GetTranslator(int i) const;

    // Drawing operations that use no member (markpoints.cpp, splice.cpp,
    // preview.cpp); pure, callable from any thread.

    // The mark points of the curves of the given craft: dots, then the
    // centres of small circles, then the crossings of strokes. The caller's
    // drawing is not changed. Returns 1; 0 (marks empty) when a curve of
    // the craft has a coordinate that is not finite or beyond 1e150.
    static int GetMarkPoint(CMyArray<t2DCurve> drawing, int craft, CMyArray<CMyPoint<2>>& marks);
    // Appends the crossings of the first segments of the drawing's corner
    // pieces, each point once. Returns 1.
    static int GetMarkPoint_CrossLine(const CMyArray<t2DCurve>& drawing, CMyArray<CMyPoint<2>>& marks);
    // The zoom, turn (radians, counter-clockwise positive) and translation
    // that put the two source marks on the two target marks: p' = R(angle)
    // (zoom p) + translation. Other than two marks in a list, or two
    // coincident marks, raise the assertion report before any result is
    // written. Returns 1.
    static int GetMap_Zoom_Rotate_Translation(const CMyArray<CMyPoint<2>>& src, const CMyArray<CMyPoint<2>>& dst,
                                              double& zoom, double& angle, CMyVector<2>& translation);
    // Divides the drawing into window-sized pieces stepping along direction
    // (0 +x, 1 +y, 2 -x, 3 -y) from start: groups gets the curve indices of
    // each piece, cuts each piece's cut position and the closing one. 1 when
    // every curve was placed; 0 (cuts empty, groups unchanged) when a curve
    // does not fit the window or the drawing cannot be divided. A direction
    // outside 0 .. 3, a window side that is not positive and finite, or
    // groups not empty raise the assertion report before anything is written.
    static int SpliceDrawing1(const CMyPoint<2>& window, int direction, const CMyArray<t2DCurve>& drawing,
                              CMyVector<2> start, CMyArray<CMyArray<int>>& groups, CMyArray<CMyVector<2>>& cuts);
    // Fits the drawing into the canvas with y upwards, paints it white and
    // draws every curve as a black polyline, with a small circle on each
    // point (showPoints 1) and the craft + 2 at its first point (showNumbers
    // 1). scale 0 keeps the fitted scale. A non-empty marks list raises the
    // assertion report after the view is set. Returns 1.
    static int Draw2DC(const CMyArray<t2DCurve>& drawing, CDrawBoardDc& dc, CMyArray<CMyPoint<2>> marks,
                       int showNumbers, int showPoints, double scale);
    // There is no picture display: every call raises the assertion report.
    static int ShowPic(const CMyArray<t2DCurve>& drawing, CMyStringW title);

private:
    CMyArray<CSmartPointer<IC_My2DFileTranslate, 0>> m_cTranslators;
};
