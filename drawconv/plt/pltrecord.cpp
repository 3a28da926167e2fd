/*
 * Computes with plot records and 2-D vectors, and builds the text that locates an error. The
 * record operators start from a zeroed result and fill in just the type and the leading
 * parameters, so the operands' other parameters never leak into a sum or difference. CornerVector
 * builds on the VECTOR helpers.
 */
#include "drawconv/plt/pltrecord.h"

#include <cmath>

#include "basekit/system/debugcheck.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

double VECTOR::Length() const { return std::sqrt(x * x + y * y); }

double VECTOR::Normalize() {
    const double len = Length();
    // A zero vector stays as it is and returns 0; (3, 4) becomes (0.6, 0.8) and returns 5.
    if (len != 0) {
        x /= len;
        y /= len;
    }
    return len;
}

PLT_CMD MakePltCmd(const PLT_CMD2& p) {
    PLT_CMD r;
    r.fType = p.fType;
    r.fParam[0] = p.fParam[0];
    r.fParam[1] = p.fParam[1];
    return r;
}

PLT_CMD operator-(const PLT_CMD& a, const PLT_CMD2& b) {
    PLT_CMD r;
    r.fType = a.fType;
    r.fParam[0] = a.fParam[0] - b.fParam[0];
    r.fParam[1] = a.fParam[1] - b.fParam[1];
    return r;
}

PLT_CMD operator+(const PLT_CMD& a, const PLT_CMD2& b) {
    PLT_CMD r;
    r.fType = a.fType;
    r.fParam[0] = a.fParam[0] + b.fParam[0];
    r.fParam[1] = a.fParam[1] + b.fParam[1];
    return r;
}

PLT_CMD operator+(const PLT_CMD& a, const VECTOR& v) {
    PLT_CMD r;
    r.fType = a.fType;
    r.fParam[0] = static_cast<float>(a.fParam[0] + v.x);
    r.fParam[1] = static_cast<float>(a.fParam[1] + v.y);
    return r;
}

PLT_CMD operator+(const PLT_CMD& a, const PLT_CMD& b) {
    // A mismatch is reported, but the sum is still made: type 10 plus type 8 gives type 8.
    ZR_DEBUG_CHECK(a.fType == b.fType);
    PLT_CMD r;
    r.fType = b.fType;
    r.fParam[0] = a.fParam[0] + b.fParam[0];
    r.fParam[1] = a.fParam[1] + b.fParam[1];
    return r;
}

// Exact float comparison without a tolerance: a point holding NaN is unequal even to itself.
bool operator==(const PLT_CMD2& a, const PLT_CMD2& b) { return a.fParam[0] == b.fParam[0] && a.fParam[1] == b.fParam[1]; }

bool operator==(const PLT_CMD3& a, const PLT_CMD3& b) {
    return a.fParam[0] == b.fParam[0] && a.fParam[1] == b.fParam[1] && a.fParam[2] == b.fParam[2];
}

bool operator!=(const PLT_CMD3& a, const PLT_CMD3& b) { return !(a == b); }

PLT_CMD3 operator+(const PLT_CMD3& a, const PLT_CMD3& b) {
    // A string literal is never null, so its negation is false and the check fails on each call.
    ZR_DEBUG_CHECK(!"PLT_CMD3 + PLT_CMD3 has no use");
    ZR_DEBUG_CHECK(a.fType == b.fType);
    PLT_CMD3 r;
    r.fType = a.fType;
    for (int i = 0; i < 3; ++i) r.fParam[i] = a.fParam[i] + b.fParam[i];
    return r;
}

PLT_CMD3 operator+(const PLT_CMD3& a, const PLT_CMD& b) {
    PLT_CMD3 r;
    r.fType = b.fType;
    r.fParam[0] = a.fParam[0] + b.fParam[0];
    r.fParam[1] = a.fParam[1] + b.fParam[1];
    r.fParam[2] = a.fParam[2];
    return r;
}

PLT_CMD3 operator+(const PLT_CMD3& a, const VECTOR& v) {
    PLT_CMD3 r;
    r.fType = a.fType;
    r.fParam[0] = static_cast<float>(a.fParam[0] + v.x);
    r.fParam[1] = static_cast<float>(a.fParam[1] + v.y);
    r.fParam[2] = a.fParam[2];
    return r;
}

VECTOR CornerVector(const PLT_CMD& a, const PLT_CMD& b, const PLT_CMD& c) {
    VECTOR u(a, b);
    VECTOR w(b, c);
    u.Normalize();
    w.Normalize();
    const VECTOR s = u + w;
    const double len = s.Length();
    // A zero sum (a reversal) or a zero direction has no corner: the
    // division would give NaN, so the corner vector is zero instead.
    if (len == 0) return {};
    // For a right-angle turn, u = (1, 0) and w = (0, 1) give s = (1, 1) and len 1.414, so the
    // result is (1.414, 0) - (0.707, 0.707) = (0.707, -0.707), pointing to the outside of the
    // turn.
    return u * len - s / len;
}

CString FormatErrorLocation(const char* file, const char* timestamp, int line, const char* function) {
    // Null arguments print as empty text. The converted string lives until the end of the
    // statement, so its c_str() stays valid during the call.
    std::u16string text = WFormat(u"异常代码文件: %s\r\n", Utf8ToUtf16(file ? file : "").c_str());
    text += u"异常代码文件最后修改日期 :";
    text += Utf8ToUtf16(timestamp ? timestamp : "");
    text += u"\r\n";
    text += u"异常出现位置 :";
    text += WFormat(u"%d\r\n", line);
    text += u"异常出现所在函数 :";
    text += WFormat(u"%s\r\n", Utf8ToUtf16(function ? function : "").c_str());
    return CString(text);
}
