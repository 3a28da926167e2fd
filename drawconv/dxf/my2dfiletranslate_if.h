// The drawing record of ZR_DrawConv and the interface every file translator
// implements. A drawing is an array of curves; a curve is a craft number and
// its plane points in drawing order (one point is a dot; none is allowed).
#pragma once

#include <cstdint>

#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"

class IC_My2DFileTranslate {
public:
    struct t2DCurve {
        int32_t iCraft = -1;            // the reader's craft number; -1 on a new record
        CMyArray<CMyPoint<2>> cPoints;  // owned; copies are deep

        // The same curve: equal crafts, equal counts and every coordinate
        // near-equal (Orvik::Is_Same_Value, this curve's value deciding).
        bool IsSame(const t2DCurve& o) const {
            if (iCraft != o.iCraft || cPoints.GetSize() != o.cPoints.GetSize()) return false;
            for (int i = 0; i < cPoints.GetSize(); ++i)
                for (int k = 0; k < 2; ++k)
                    if (!Orvik::Is_Same_Value(cPoints[i].m_Val[k], o.cPoints[i].m_Val[k])) return false;
            return true;
        }
        bool operator==(const t2DCurve& o) const { return IsSame(o); }
    };

    virtual ~IC_My2DFileTranslate() = default;
    // Reads the file into curves. 1 when the file was recognised and read;
    // 0 when it is not of this translator's kind or not readable. option 0
    // reads the default units, 1 the translator's alternative unit.
    virtual int GetAllCurves(CMyStringW file, CMyArray<t2DCurve>& curves, int option) = 0;
    // Drops whatever the translator keeps between files; returns 1.
    virtual int Clear() = 0;
};
