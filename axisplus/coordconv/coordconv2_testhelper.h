// Shared pieces of the convertor-form chain tests.
#pragma once

#include "axisplus/coordconv/convertorcalls_testhelper.h"
#include "axisplus/coordconv/coordconv2.h"

namespace coordconv2_test {

using namespace coordconv_test;
using Conv2 = C_CoordConv_2;
using Target = C_CoordConv_2::tTarget;

inline Target MakeTarget(std::vector<V3> vectors, std::vector<P3> points) {
    Target t;
    for (const V3& v : vectors) t.Vector.Add(v);
    for (const P3& p : points) t.Point.Add(p);
    return t;
}

// (translation x, rotation z through (1, 0, 0), rotation x through the
// origin), tool point (0, 2, 0) and vector (0, 0, 1), bound to the last axis.
inline Chain TrRotRotChain() {
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddRotateAxis(V3(0, 0, 1), P3(1, 0, 0));
    c.AddRotateAxis(V3(1, 0, 0), P3(0, 0, 0));
    c.AddOrgTargetPoint(-1, P3(0, 2, 0));
    c.AddOrgTargetVector(-1, V3(0, 0, 1));
    return c;
}

// A chain loaded from chain through Add.
inline Conv2 Loaded(const Chain& chain, CMyArray<V3> offsets = CMyArray<V3>()) {
    Conv2 c;
    c.Add(chain, offsets);
    return c;
}

// The memory form of conversion slot `slot`.
inline std::vector<unsigned char> SlotBytesOf(DEZUvavevUzavurodu& c, int slot) {
    void* p = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(slot, p, n);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
}

inline std::vector<unsigned char> Bytes(const CBuffer& b) {
    return std::vector<unsigned char>(b.GetBuffer(), b.GetBuffer() + b.GetLogicalBufferSize());
}

}  // namespace coordconv2_test
