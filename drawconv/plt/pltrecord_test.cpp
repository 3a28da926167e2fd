/*
 * Checks the record operators, the vector helpers, the matrix type and the error text on small
 * hand-computed values. Debug checks are observed through a running failure counter, so the tests
 * compare it with a value read beforehand, not with 0.
 */
#include "drawconv/plt/pltrecord.h"

#include <gtest/gtest.h>

#include "basekit/system/debugcheck.h"
#include "platform/win/textconv.h"

namespace {

PLT_CMD Point(float type, float x, float y) {
    PLT_CMD r;
    r.fType = type;
    r.fParam[0] = x;
    r.fParam[1] = y;
    r.fParam[5] = 99;  // never carried into a result
    return r;
}

TEST(PltRecord, RecordArithmetic) {
    const long long checks = ZrDebugCheckFailures();
    // Types 10 and 8 differ: exactly one check fails, and the sum still comes back with the right
    // operand's type.
    const PLT_CMD sum = Point(10, 1, 2) + Point(8, 3, 4);
    EXPECT_EQ(ZrDebugCheckFailures(), checks + 1);
    EXPECT_EQ(sum.fType, 8);
    EXPECT_EQ(sum.fParam[0], 4);
    EXPECT_EQ(sum.fParam[1], 6);
    EXPECT_EQ(sum.fParam[5], 0);
    const PLT_CMD same = Point(10, 1, 2) + Point(10, 1, 1);
    EXPECT_EQ(ZrDebugCheckFailures(), checks + 1);
    EXPECT_EQ(same.fParam[1], 3);

    PLT_CMD2 a{9, {1, 2}};
    PLT_CMD2 b{10, {1, 2}};
    EXPECT_TRUE(a == b);
    const PLT_CMD diff = Point(10, 5, 5) - a;
    EXPECT_EQ(diff.fType, 10);
    EXPECT_EQ(diff.fParam[0], 4);
    EXPECT_EQ(diff.fParam[1], 3);
    // 0.5 and -0.25 are exact in binary, so the float results can be compared for equality.
    const PLT_CMD moved = Point(10, 1, 1) + VECTOR(0.5, -0.25);
    EXPECT_EQ(moved.fParam[0], 1.5f);
    EXPECT_EQ(moved.fParam[1], 0.75f);

    PLT_CMD3 c3;
    c3.fType = 25;
    c3.fParam[2] = 7;
    const PLT_CMD3 r3 = c3 + Point(10, 1, 2);
    EXPECT_EQ(r3.fType, 10);
    EXPECT_EQ(r3.fParam[2], 7);
    EXPECT_TRUE(r3 != c3);
    // Both operands are c3, so the type check holds and the counter rises by 1, not 2.
    const long long before = ZrDebugCheckFailures();
    (void)(c3 + c3);
    EXPECT_EQ(ZrDebugCheckFailures(), before + 1);
}

TEST(PltRecord, VectorsAndCorners) {
    VECTOR v(3, 4);
    EXPECT_EQ(v.Normalize(), 5);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    VECTOR zero;
    EXPECT_EQ(zero.Normalize(), 0);
    EXPECT_EQ(zero.x, 0);
    // Collinear, evenly spaced: the corner vector is the unit direction.
    const VECTOR c = CornerVector(Point(10, 0, 0), Point(10, 3, 4), Point(10, 6, 8));
    // Both unit directions are (0.6, 0.8), so s = (1.2, 1.6) with length 2, and u * 2 - s / 2 =
    // (0.6, 0.8).
    EXPECT_NEAR(c.x, 0.6, 1e-12);
    EXPECT_NEAR(c.y, 0.8, 1e-12);
    // A reversal has no corner: zero, never NaN.
    const VECTOR r = CornerVector(Point(10, 0, 0), Point(10, 1, 0), Point(10, 0, 0));
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
}

TEST(PltRecord, IdentityTimesAMatrixIsTheMatrix) {
    PltMatrix id;
    PltMatrix m;
    for (int i = 0; i < 3; ++i) {
        // Only the diagonal is set: the test relies on a new PltMatrix holding zeros elsewhere.
        id(i, i) = 1;
        for (int j = 0; j < 3; ++j) m(i, j) = i * 3.5 - j * 1.25 + 0.1;
    }
    const PltMatrix p = id * m;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.m_Val[i], m.m_Val[i]);
}

TEST(PltRecord, FormatErrorLocationGivesFourLines) {
    EXPECT_EQ(Utf16ToUtf8(FormatErrorLocation("a.cpp", "2026-12-18 10:00:00", 42, "Foo").GetString()),
              "异常代码文件: a.cpp\r\n异常代码文件最后修改日期 :2026-12-18 10:00:00\r\n异常出现位置 :42\r\n"
              "异常出现所在函数 :Foo\r\n");
}

}  // namespace
