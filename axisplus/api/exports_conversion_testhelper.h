// A curve editor configured (through the exports) with chains whose forward
// conversion is known in closed form, for the conversion export tests.
//
// Chain F: translations x, y, z; a rotation about z through (1, 2, 0); a
// rotation about x through (0, 0, 3); tool point (0.5, 1, -4) and tool
// vector (0, 0.6, -0.8) on the last axis. User positions: linear axes
// unit * ratio + offset, rotary axes in degrees (a turn is 360, 180 on the
// last) with an offset. Chain P: translations x, y, z and a tool point (1, -2, 3) alone.
#pragma once

#include <cmath>
#include <vector>

#include "axisplus/api/exports_inv_testhelper.h"

namespace conv_test {

using namespace inv_test;

constexpr double kTwoPi = 6.283185307179586;

inline C_CoordConv_Extend ChainF() {
    C_CoordConv_Extend c = coordconv_fixture::ChainB();
    c.m_gcConv[3].cPoint = CMyPoint<3>(1, 2, 0);
    c.m_gcConv[4].cPoint = CMyPoint<3>(0, 0, 3);
    c.m_gcOrgTarget[0].cPoint = CMyPoint<3>(0.5, 1, -4);
    c.m_gcOrgTarget[1].cVector = CMyVector<3>(0, 0.6, -0.8);
    return c;
}

inline C_CoordConv_Extend ChainP() {
    C_CoordConv_Extend c = coordconv_fixture::ChainA();
    c.m_gcOrgTarget[0].cPoint = CMyPoint<3>(1, -2, 3);
    return c;
}

const std::vector<double> kRatioF = {2, 0.5, 1, 360, 180}, kOffsetF = {1, -2, 0.5, 10, 5};
const std::vector<double> kRatioP = {4, 1, 0.25}, kOffsetP = {-1, 3, 0};

struct V3 {
    double x, y, z;
};
inline V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 RotZ(double t, V3 v) {
    return {std::cos(t) * v.x - std::sin(t) * v.y, std::sin(t) * v.x + std::cos(t) * v.y, v.z};
}
inline V3 RotX(double t, V3 v) {
    return {v.x, std::cos(t) * v.y - std::sin(t) * v.z, std::sin(t) * v.y + std::cos(t) * v.z};
}

// Chain F's last link at user pose u: where the local point q lies, and
// where the local direction d points.
struct LinkF {
    V3 t;
    double az, ax;
    explicit LinkF(const double* u) {
        t = {(u[0] - kOffsetF[0]) / kRatioF[0], (u[1] - kOffsetF[1]) / kRatioF[1], (u[2] - kOffsetF[2]) / kRatioF[2]};
        az = (u[3] - kOffsetF[3]) / kRatioF[3] * kTwoPi;
        ax = (u[4] - kOffsetF[4]) / kRatioF[4] * kTwoPi;
    }
    V3 Point(V3 q) const {
        const V3 cz{1, 2, 0}, cx{0, 0, 3};
        const V3 afterX = Add(cx, RotX(ax, Sub(q, cx)));
        return Add(t, Add(cz, RotZ(az, Sub(afterX, cz))));
    }
    V3 Direction(V3 d) const { return RotZ(az, RotX(ax, d)); }
    // The inverse motions.
    V3 LocalPoint(V3 w) const {
        const V3 cz{1, 2, 0}, cx{0, 0, 3};
        const V3 afterX = Add(cz, RotZ(-az, Sub(Sub(w, t), cz)));
        return Add(cx, RotX(-ax, Sub(afterX, cx)));
    }
    V3 LocalDirection(V3 d) const { return RotX(-ax, RotZ(-az, d)); }
};

inline V3 ToolPointF(const double* u) { return LinkF(u).Point({0.5, 1, -4}); }
inline V3 ToolVectorF(const double* u) { return LinkF(u).Direction({0, 0.6, -0.8}); }
inline V3 ToolPointP(const double* u) {
    return {(u[0] - kOffsetP[0]) / kRatioP[0] + 1, (u[1] - kOffsetP[1]) / kRatioP[1] - 2,
            (u[2] - kOffsetP[2]) / kRatioP[2] + 3};
}

inline void ExpectNear3(const double* got, V3 want, double tol, const char* what) {
    EXPECT_NEAR(got[0], want.x, tol) << what;
    EXPECT_NEAR(got[1], want.y, tol) << what;
    EXPECT_NEAR(got[2], want.z, tol) << what;
}

// Configures editor k with chain (registered under id) and the ratios and
// offsets; physical ids 20 + i.
inline int Configure(int k, __int64 id, const std::vector<double>& ratio, const std::vector<double>& offset) {
    const int n = static_cast<int>(ratio.size());
    std::vector<int> virt, phys;
    for (int i = 0; i < n; ++i) {
        virt.push_back(i);
        phys.push_back(20 + i);
    }
    std::vector<double> r = ratio, o = offset;
    return X::Curve_Set_Inv_Param(k, id, n, virt.data(), n, phys.data(), r.data(), o.data(), nullptr, nullptr);
}

constexpr __int64 kChainF = 1050501, kChainP = 1050502;

// Editors kF (chain F) and kP (chain P), configured, and kNone without a
// configuration.
class ConversionTest : public ::testing::Test {
protected:
    StoredChain storedF{kChainF, ChainF()};
    StoredChain storedP{kChainP, ChainP()};
    const int kF = 750, kP = 751, kNone = 752;
    CSmartPointer<CCurveTable_Object, 0> eF = Fresh(kF), eP = Fresh(kP), eNone = Fresh(kNone);

    void SetUp() override {
        ASSERT_EQ(Configure(kF, kChainF, kRatioF, kOffsetF), 1);
        ASSERT_EQ(Configure(kP, kChainP, kRatioP, kOffsetP), 1);
    }
    // Bounds chain F's linear axes to +-100 user units, so that a tool point
    // far away cannot be reached.
    void LimitF() {
        int ids[5] = {20, 21, 22, 23, 24};
        double lo[5] = {-100, -100, -100, -1e5, -1e5}, hi[5] = {100, 100, 100, 1e5, 1e5};
        ASSERT_EQ(X::Curve_Set_Inv_Limit(kF, 5, ids, lo, hi), 1);
    }
};

// Out of reach of chain F once it is limited.
inline constexpr double kFarPoint[3] = {1e4, 0, 0};

}  // namespace conv_test
