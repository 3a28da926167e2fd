// The body of the DXF fuzz target, shared with the replay test: the bytes go
// through the reader's parsing path (prepared bytes, dxflib's stream parser,
// the callbacks, the final flush, the duplicate removal), in the default
// units and in inches. Returns "" when every invariant holds, else what
// broke: a read gives curves of at least one point each, every point finite,
// at most the drawing's point cap; no report is raised.
#pragma once

#include <cmath>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/dxf/dxffile.h"

// "" when every curve has points, every point is finite and the drawing
// holds at most the point cap; else what broke.
inline std::string CheckDxfCurves(const CMyArray<IC_My2DFileTranslate::t2DCurve>& curves) {
    long long points = 0;
    for (int i = 0; i < curves.GetSize(); ++i) {
        const int n = curves[i].cPoints.GetSize();
        if (n == 0) return "a curve without points";
        points += n;
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(curves[i].cPoints[k].m_Val[0]) || !std::isfinite(curves[i].cPoints[k].m_Val[1]))
                return "a point that is not finite";
    }
    return points > kMaxDrawingPoints ? "more points than the cap" : std::string();
}

inline std::string RunDxfFuzzInput(const uint8_t* data, size_t size) {
    static C_My2DFileTranslate_DxfFile reader;  // reused, as the pool reuses its readers
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int option = 0; option <= 1; ++option) {
        CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
        int result = 0;
        try {
            result = reader.ReadBytes(bytes, curves, option);
        } catch (const CMy_Assert_Exception&) {
            return "the assertion report was raised";
        }
        if (result == 0) {
            if (curves.GetSize() != 0) return "a refusal changed the caller's curves";
            continue;
        }
        const std::string broken = CheckDxfCurves(curves);
        if (!broken.empty()) return broken;
    }
    return std::string();
}
