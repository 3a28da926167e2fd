// Helpers shared by the sources of the controller math tools (not part of
// their interface).
#pragma once

#include "axisplus/math/outlineservices.h"
#include "basekit/containers/myarray.h"

namespace mathtool_internal {

inline CMyArray<double> CopyOf(const double* p, int n) {
    CMyArray<double> a(n);
    if (n > 0) a.SetData(p, n);
    return a;
}

inline CMyArray<int> Ones(int n) {
    CMyArray<int> ones(n);
    ones.Fill(1);
    return ones;
}

// What GetOutLineInformation gave, copied out of the slot at once.
struct OutlineSamples {
    int nDem = 0;
    int nPoint = 0;
    CMyArray<double> directions;  // nDem x nPoint, point-major
    CMyArray<double> positions;   // nDem x nPoint, point-major
    CMyArray<double> times;       // nPoint
};

// Loads nPoint points of nDem values into the slot, fits its outline with
// every dimension combined and samples it (no inserted points, the given
// minimum step, no index list). The caller checks the returned counts.
inline OutlineSamples LoadFitAndSample(COutlineServices& services, int iOutLineSlot, double* flat, int nDem,
                                       int nPoint, double minStep) {
    CMyArray<int> ones = Ones(nDem);
    services.SetPositionPoints(iOutLineSlot, flat, nDem, nPoint);
    services.GetOutLineParameterFromPoints(iOutLineSlot, ones.GetData(), 0);
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    OutlineSamples s;
    services.GetOutLineInformation(iOutLineSlot, 0, minStep, dir, pos, times, s.nDem, s.nPoint, -1);
    if (s.nDem > 0 && s.nPoint > 0) {
        s.directions = CopyOf(dir, s.nDem * s.nPoint);
        s.positions = CopyOf(pos, s.nDem * s.nPoint);
    }
    if (s.nPoint > 0) s.times = CopyOf(times, s.nPoint);
    return s;
}

}  // namespace mathtool_internal
