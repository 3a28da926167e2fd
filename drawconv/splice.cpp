// Dividing a drawing into window-sized pieces along one direction.

#include <algorithm>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/drawingops.h"
#include "drawconv/my2dfiletranslate.h"

namespace {

// A drawing that needs more windows than this is refused: no machine sheet
// comes near it, and an absurdly small window or a far-away curve would
// otherwise run for hours and fill the memory with empty pieces.
constexpr int kMaxPieces = 1 << 20;

bool IsFiniteCurve(const IC_My2DFileTranslate::t2DCurve& curve) {
    for (int k = 0; k < curve.cPoints.GetSize(); ++k)
        if (!std::isfinite(curve.cPoints[k].m_Val[0]) || !std::isfinite(curve.cPoints[k].m_Val[1])) return false;
    return true;
}

}  // namespace

int C_My2DFileTranslate::SpliceDrawing1(const CMyPoint<2>& window, int direction, const CMyArray<t2DCurve>& drawing,
                                        CMyVector<2> start, CMyArray<CMyArray<int>>& groups,
                                        CMyArray<CMyVector<2>>& cuts) {
    MY_ASSERT(direction >= 0 && direction <= 3);
    const double width = window.m_Val[0];
    const double height = window.m_Val[1];
    // A window that is not positive would never advance.
    MY_ASSERT(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0);
    MY_ASSERT(groups.GetSize() == 0);
    cuts.SetArraySize(0);
    // Along the direction: the coordinate (0 x, 1 y) and the sign.
    const int axis = direction % 2;
    const double length = axis == 0 ? width : height;
    const bool forward = direction < 2;

    const int n = drawing.GetSize();
    CMyArray<C_Area<2>> areas(n);
    for (int i = 0; i < n; ++i) {
        // A curve with a coordinate that is not finite has no place in any
        // window (the rectangle would pass over a NaN, and an infinite
        // position is never reached); it is refused like a curve larger than
        // the window.
        if (!IsFiniteCurve(drawing[i])) return 0;
        C_Area<2>& r = areas[i];
        if (GetCurveArea(drawing[i], r) == 0) {
            r.lower = CMyPoint<2>(0, 0);
            r.upper = CMyPoint<2>(0, 0);
        }
        if (r.upper.m_Val[0] - r.lower.m_Val[0] > width || r.upper.m_Val[1] - r.lower.m_Val[1] > height) return 0;
    }
    if (!std::isfinite(start.m_Val[0]) || !std::isfinite(start.m_Val[1])) return 0;

    // Undoes the pieces written so far when the drawing cannot be divided.
    auto refuse = [&]() {
        groups.SetArraySize(0);
        cuts.SetArraySize(0);
        return 0;
    };
    CMyArray<int> taken(n);
    for (int i = 0; i < n; ++i) taken[i] = 0;
    CMyVector<2> pos = start;
    for (;;) {
        C_Area<2> w;
        for (int i = 0; i < n; ++i)
            if (!taken[i]) w.AddArea(areas[i]);
        double& lower = w.lower.m_Val[axis];
        double& upper = w.upper.m_Val[axis];
        CMyVector<2> cut(0, 0);
        const double before = pos.m_Val[axis];
        if (forward) {
            lower = std::min(pos.m_Val[axis], lower);
            upper = std::min(upper, lower + length);
            cut.m_Val[axis] = lower + length;
        } else {
            upper = std::max(pos.m_Val[axis], upper);
            lower = std::max(lower, upper - length);
            cut.m_Val[axis] = upper - length;
        }
        cuts.Add(cut);
        pos.m_Val[axis] = cut.m_Val[axis];

        int allIn = 1;
        int took = 0;
        CMyArray<int> group;
        for (int k = 0; k < n; ++k) {
            if (taken[k]) continue;
            if (w.IsContain(areas[k])) {
                group.Add(k);
                taken[k] = 1;
                ++took;
            } else {
                allIn = 0;
            }
        }
        groups.Add(group);
        if (allIn) {
            // An empty drawing leaves the window's extent empty: it adds nothing.
            const double extent = std::max(0.0, w.upper.m_Val[axis] - w.lower.m_Val[axis]);
            CMyVector<2> closing(0, 0);
            closing.m_Val[axis] = cut.m_Val[axis] + (forward ? extent : -extent);
            cuts.Add(closing);
            MY_ASSERT(cuts.GetSize() == groups.GetSize() + 1);
            return 1;
        }
        // A window that took nothing and did not move on would repeat for
        // ever (a window length lost in the rounding of a far position).
        if (took == 0 && pos.m_Val[axis] == before) return refuse();
        if (groups.GetSize() >= kMaxPieces) return refuse();
    }
}
