// The plot records of the HPGL parser and the small value arithmetic that the
// parser, its section filter and the group splitter compute with.
//
// PLT_CMD is the on-disk record of a record file: 11 little-endian float32,
// the command code (1..26, the decoder's numbering) followed by p1 .. p10;
// record i starts at byte 44 * i, with no header. For point records p1 and p2
// are x and y.
#pragma once

#include "axisplus/math/zrmatx.h"
#include "platform/win/cstring.h"

struct PLT_CMD {
    float fType = 0;
    float fParam[10] = {};  // p1 .. p10
};
static_assert(sizeof(PLT_CMD) == 44, "a record file holds 44-byte records");

// A record of a type and two parameters (a point).
struct PLT_CMD2 {
    float fType = 0;
    float fParam[2] = {};
};

// A record of a type and three parameters.
struct PLT_CMD3 {
    float fType = 0;
    float fParam[3] = {};
};

// A 2-D point or direction.
struct VECTOR {
    double x = 0;
    double y = 0;
    VECTOR() = default;
    VECTOR(double dx, double dy) : x(dx), y(dy) {}
    // x, y = p1, p2 widened.
    explicit VECTOR(const PLT_CMD2& p) : x(p.fParam[0]), y(p.fParam[1]) {}
    // b - a in p1, p2, each difference taken in float.
    VECTOR(const PLT_CMD& a, const PLT_CMD& b)
        : x(static_cast<float>(b.fParam[0] - a.fParam[0])), y(static_cast<float>(b.fParam[1] - a.fParam[1])) {}

    VECTOR operator*(double f) const { return {x * f, y * f}; }
    VECTOR operator/(double f) const { return {x / f, y / f}; }
    VECTOR operator-(const VECTOR& o) const { return {x - o.x, y - o.y}; }
    VECTOR operator+(const VECTOR& o) const { return {x + o.x, y + o.y}; }
    double Length() const;
    // Divides by the length when it is not 0; returns the length.
    double Normalize();
};

// Type and p1, p2 copied; the rest 0.
PLT_CMD MakePltCmd(const PLT_CMD2& p);
// Left type; p1, p2 subtracted or added; the rest 0.
PLT_CMD operator-(const PLT_CMD& a, const PLT_CMD2& b);
PLT_CMD operator+(const PLT_CMD& a, const PLT_CMD2& b);
// Left type; p1 + x, p2 + y in double, stored as float; the rest 0.
PLT_CMD operator+(const PLT_CMD& a, const VECTOR& v);
// The types should be equal (a debug check otherwise); right type; p1, p2
// added; the rest 0.
PLT_CMD operator+(const PLT_CMD& a, const PLT_CMD& b);

// Compares p1 and p2 only, not the type.
bool operator==(const PLT_CMD2& a, const PLT_CMD2& b);
// Compare p1 .. p3 only, not the type.
bool operator==(const PLT_CMD3& a, const PLT_CMD3& b);
bool operator!=(const PLT_CMD3& a, const PLT_CMD3& b);
// Has no use: raises a debug check each time; then the types should be equal
// (a debug check otherwise); left type; p1 .. p3 added.
PLT_CMD3 operator+(const PLT_CMD3& a, const PLT_CMD3& b);
// Right type; p1, p2 added; p3 of the left operand.
PLT_CMD3 operator+(const PLT_CMD3& a, const PLT_CMD& b);
// Left type; p1 + x, p2 + y in double, stored as float; p3 kept.
PLT_CMD3 operator+(const PLT_CMD3& a, const VECTOR& v);

// The corner vector at b of the points a, b, c: with u, w the unit directions
// a->b and b->c and s = u + w, u * |s| - s / |s|. Requires a != b and b != c
// (a zero direction gives a zero corner vector).
VECTOR CornerVector(const PLT_CMD& a, const PLT_CMD& b, const PLT_CMD& c);

// The four diagnostic lines that locate an error in the source.
CString FormatErrorLocation(const char* file, const char* timestamp, int line, const char* function);

using PltMatrix = CZR_Matx<double, 3, 3>;
