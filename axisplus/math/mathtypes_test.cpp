// Tests of IsNearlyEqual, CMyPoint, CMyVector and CZR_Matx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "axisplus/math/mypoint.h"
#include "axisplus/math/nearlyequal.h"
#include "axisplus/math/zrmatx.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

template <typename F>
std::u16string ReportOf(F f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

TEST(IsNearlyEqual, AbsoluteInsideUnitRelativeOutsideAndADecides) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b;
        int expected;
    } cases[] = {
        {0.5, 0.5000001, 1},        // absolute, 1e-7
        {0.5, 0.500002, 0},         // absolute, 2e-6
        {0.0, 1e-6, 1},             // the bound itself
        {1e-6, 0.0, 1},             // the bound itself, a above b
        {-1.0, -1.0000009, 1},      // a = -1 still absolute
        {1e9, 1e9 + 100, 1},        // relative 1e-7
        {1e9, 1e9 + 2000, 0},       // relative 2e-6
        {-5.0, -5.000004, 1},       // relative, negative a
        {1.0, 1.0000015, 0},        // a = 1: absolute 1.5e-6
        {4.0, 4.000004000002, 0},   // relative to a: 1.0000005e-6
        {4.000004000002, 4.0, 1},   // the same pair the other way: 0.9999995e-6
        {2.0, 2.0000015, 1},        // relative 7.5e-7
        {nan, nan, 0},
        {0.0, nan, 0},
        {3.0, nan, 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNearlyEqual(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(MyPoint, ConstructorsAndNullPointer) {
    const CMyPoint<3> zero;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zero[i], 0.0);
    const CMyPoint<2> p2(1.5, -2);
    EXPECT_EQ(p2[0], 1.5);
    EXPECT_EQ(p2[1], -2.0);
    const double v[3] = {4, 5, 6};
    const CMyPoint<3> p3(v);
    EXPECT_EQ(p3[0], 4.0);
    EXPECT_EQ(p3[1], 5.0);
    EXPECT_EQ(p3[2], 6.0);
    const std::u16string report = ReportOf([] { CMyPoint<3> bad(static_cast<const double*>(nullptr)); });
    EXPECT_NE(report.find(u"CMyPoint"), std::u16string::npos);
    const CMyVector<3> vz;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vz[i], 0.0);
    const CMyVector<2> v2(3, 4);
    EXPECT_EQ(v2.GetLength(), 5.0);
    EXPECT_THROW(p3[3], CMy_Assert_Exception);
    EXPECT_THROW(p3[-1], CMy_Assert_Exception);
}

TEST(MyPoint, BaseArithmeticTurnsBackIntoPointsAndVectors) {
    const CMyPoint<3> a(1, 2, 3), b(4, 6, 3);
    const CMyVector<3> d = b - a;
    EXPECT_EQ(d.GetLength(), 5.0);
    const CMyPoint<3> mid = (a + b) / 2;
    EXPECT_EQ(mid[0], 2.5);
    const CMyVector<3> z = CMyVector<3>(1, 0, 0).CrossProduct(CMyVector<3>(0, 1, 0));
    EXPECT_TRUE(z == CMyVector<3>(0, 0, 1));
    // A 2-D cross product is 3-D.
    const CMyVector<3> z2 = CMyVector<2>(2, 0).CrossProduct(CMyVector<2>(0, 3));
    EXPECT_EQ(z2[2], 6.0);
    CMyVector<3> n(0, 3, 4);
    n.Norm();
    EXPECT_DOUBLE_EQ(n[2], 0.8);
    // Arrays of points are flat coordinate arrays.
    CMyPoint<3> arr[2] = {CMyPoint<3>(1, 2, 3), CMyPoint<3>(4, 5, 6)};
    const double* flat = arr[0].m_Val;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flat[i], i + 1.0);
}

TEST(MyPoint, EqualityIsNearByTheFirstOperand) {
    EXPECT_EQ(CMyPoint<3>(0.5, 0, 0) == CMyPoint<3>(0.5000001, 0, 0), 1);
    EXPECT_EQ(CMyPoint<3>(1e9, 0, 0) == CMyPoint<3>(1e9 + 100, 0, 0), 1);
    EXPECT_EQ(CMyPoint<3>(0, 0, 1) == CMyPoint<3>(0, 0, 1.00001), 0);
    EXPECT_EQ(CMyPoint<3>(0, 0, 1) != CMyPoint<3>(0, 0, 1.00001), 1);
    // The first operand's coordinate decides.
    EXPECT_EQ(CMyVector<3>(0, 4.000004000002, 0) == CMyVector<3>(0, 4, 0), 1);
    EXPECT_EQ(CMyVector<3>(0, 4, 0) == CMyVector<3>(0, 4.000004000002, 0), 0);
}

TEST(MyPoint, SerializesAsItsNumbers) {
    struct Rec : CStructSerialize_Base {
        CMyPoint<3> p;
        CMyVector<3> v;
        CMyArray<CMyPoint<2>> list;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
            if (s.PrePack_Struct("Rec")) {
                s.Pack_Var("p", p);
                s.Pack_Var("v", v);
                s.Pack_Var("list", list);
                s.PackBaseStruct<CStructSerialize_Base>(*this);
                s.PostPack_Struct(nullptr);
            }
        }
    };
    Rec a;
    a.p = CMyPoint<3>(1, -2.5, 3e10);
    a.v = CMyVector<3>(0.125, 0, -1);
    a.list.Add(CMyPoint<2>(7, 8));
    CStructSerializeMethod_Json json;
    CBuffer buf;
    ASSERT_EQ(json.Serialize(a, buf), 1);
    Rec b;
    EXPECT_NE(json.DeSerialize(b, buf), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.p[i], a.p[i]);
        EXPECT_EQ(b.v[i], a.v[i]);
    }
    ASSERT_EQ(b.list.GetSize(), 1);
    EXPECT_EQ(b.list[0][1], 8.0);
}

TEST(ZRMatx, DefaultAccessAndRangeChecks) {
    const CZR_Matx<double, 3, 3> zero;
    for (double v : zero.m_Val) EXPECT_EQ(v, 0.0);
    const double nine[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    CZR_Matx<double, 3, 3> m(nine);
    EXPECT_EQ(m(1, 2), 5.0);
    m(2, 0) = 60;
    EXPECT_EQ(m.m_Val[6], 60.0);
    const CMyPoint<3> p(1, 2, 3);
    CZR_Matx<double, 3, 1> col(p.m_Val);
    EXPECT_EQ(col(2, 0), 3.0);
    struct Bad {
        int r, c;
    } bad31[] = {{0, 1}, {3, 0}, {-1, 0}, {0, -1}, {INT32_MIN, 0}}, bad33[] = {{2, 3}, {3, 2}, {-1, -1}};
    for (const Bad& b : bad31) {
        const std::u16string report = ReportOf([&] { (void)col(b.r, b.c); });
        EXPECT_NE(report.find(u"operator()"), std::u16string::npos) << b.r << "," << b.c;
        const CZR_Matx<double, 3, 1>& ccol = col;
        EXPECT_THROW((void)ccol(b.r, b.c), CMy_Assert_Exception);
    }
    for (const Bad& b : bad33) EXPECT_THROW((void)m(b.r, b.c), CMy_Assert_Exception) << b.r << "," << b.c;
    using M33 = CZR_Matx<double, 3, 3>;
    EXPECT_THROW(M33(static_cast<const double*>(nullptr)), CMy_Assert_Exception);
}

TEST(ZRMatx, IdentityRotationAndProductOrderBitForBit) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double v[3] = {1, 2, 3};
    const CZR_Matx<double, 3, 1> r1 = CZR_Matx<double, 3, 3>(id) * CZR_Matx<double, 3, 1>(v);
    EXPECT_EQ(r1(0, 0), 1.0);
    EXPECT_EQ(r1(1, 0), 2.0);
    EXPECT_EQ(r1(2, 0), 3.0);
    const double rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double x[3] = {1, 0, 0};
    const CZR_Matx<double, 3, 1> r2 = CZR_Matx<double, 3, 3>(rot) * CZR_Matx<double, 3, 1>(x);
    EXPECT_EQ(r2(0, 0), 0.0);
    EXPECT_EQ(r2(1, 0), 1.0);
    EXPECT_EQ(r2(2, 0), 0.0);

    // Random 3 x 3 products against a reference loop that sums from 0 in
    // ascending k, compared bit for bit; a 2 x 4 by 4 x 3 product too.
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    for (int pass = 0; pass < 200; ++pass) {
        CZR_Matx<double, 3, 3> a, b;
        for (double& e : a.m_Val) e = u(gen);
        for (double& e : b.m_Val) e = u(gen);
        const CZR_Matx<double, 3, 3> c = a * b;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                volatile double s = 0.0;
                for (int k = 0; k < 3; ++k) s = s + a.m_Val[i * 3 + k] * b.m_Val[k * 3 + j];
                EXPECT_EQ(std::memcmp(&c.m_Val[i * 3 + j], const_cast<double*>(&s), sizeof(double)), 0);
            }
    }
    CZR_Matx<double, 2, 4> a;
    CZR_Matx<double, 4, 3> b;
    for (int i = 0; i < 8; ++i) a.m_Val[i] = i + 1;
    for (int i = 0; i < 12; ++i) b.m_Val[i] = 12 - i;
    const CZR_Matx<double, 2, 3> c = a * b;
    EXPECT_EQ(c(0, 0), 1 * 12 + 2 * 9 + 3 * 6 + 4 * 3);
    EXPECT_EQ(c(1, 2), 5 * 10 + 6 * 7 + 7 * 4 + 8 * 1);
}

}  // namespace
