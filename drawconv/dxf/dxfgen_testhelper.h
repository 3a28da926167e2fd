// A seeded writer of DXF drawings for the reader's tests and the fuzzer's
// seeds: a mix of points, lines, arcs, circles, ellipses, bulged LWPOLYLINEs,
// R12 POLYLINEs, splines, texts and inserts, some inside a block, in random
// colours. With hostile set it also writes values the reader must refuse or
// mend (zero and tiny radii, equal vertices, trailing bulges, one-point
// splines, long lines).
#pragma once

#include <cstdio>
#include <random>
#include <string>

inline std::string DxfGroup(int code, const std::string& value) { return std::to_string(code) + "\n" + value + "\n"; }

// 17 significant digits bring the same double back when the text is parsed. A whole number such as
// 5 prints as "5" and gets ".0" to read as a real; the 'n' in the search set keeps "nan" and "inf"
// from getting that suffix.
inline std::string DxfReal(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    std::string s = text;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// All random choices draw from the one rng, so adding, removing or moving a draw changes
// everything written after it for the same seed.
inline std::string GenerateDxf(unsigned seed, int entities, bool hostile) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    // Gives 0 to n - 1; n must be positive, since the remainder by 0 is undefined.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto colour = [&]() {
        const int c = pick(5);
        // One call in five writes no colour group, one writes 0, one writes 7, and the other two
        // write a number from 1 to 255.
        return c == 0 ? std::string() : DxfGroup(62, std::to_string(c == 1 ? 0 : c == 2 ? 7 : 1 + pick(255)));
    };
    // DXF keeps y ten codes above x: xy(10) writes groups 10 and 20, xy(11) writes 11 and 21.
    auto xy = [&](int code) { return DxfGroup(code, DxfReal(uni(-500, 500))) + DxfGroup(code + 10, DxfReal(uni(-500, 500))); };
    auto entity = [&]() {
        std::string e;
        // Kinds 9 and 10 can be drawn only with hostile set.
        const int kind = pick(hostile ? 11 : 9);
        switch (kind) {
        case 0: e = DxfGroup(0, "POINT") + DxfGroup(8, "0") + colour() + xy(10); break;
        case 1: e = DxfGroup(0, "LINE") + DxfGroup(8, "0") + colour() + xy(10) + xy(11); break;
        case 2:
            // The two angles are independent, so the end is often below the start and the arc then
            // runs through 0 degrees.
            e = DxfGroup(0, "ARC") + DxfGroup(8, "0") + colour() + xy(10) + DxfGroup(40, DxfReal(uni(0.01, 200))) +
                DxfGroup(50, DxfReal(uni(0, 360))) + DxfGroup(51, DxfReal(uni(0, 360)));
            break;
        case 3: e = DxfGroup(0, "CIRCLE") + DxfGroup(8, "0") + colour() + xy(10) + DxfGroup(40, DxfReal(uni(0.001, 300))); break;
        case 4:
            // Group 11 is the major axis end relative to the centre and 40 the axis ratio. The
            // parameters are radians split at 3, so the end is not below the start; 6.3 lies
            // slightly past a full turn.
            e = DxfGroup(0, "ELLIPSE") + DxfGroup(8, "0") + colour() + xy(10) + xy(11) + DxfGroup(40, DxfReal(uni(0.1, 1))) +
                DxfGroup(41, DxfReal(uni(0, 3))) + DxfGroup(42, DxfReal(uni(3, 6.3)));
            break;
        case 5: {
            const int n = 1 + pick(8);
            e = DxfGroup(0, "LWPOLYLINE") + DxfGroup(8, "0") + colour() + DxfGroup(90, std::to_string(n)) +
                DxfGroup(70, std::to_string(pick(4) == 0 ? 1 : pick(3) == 0 ? 129 : 0));
            for (int i = 0; i < n; ++i) {
                e += xy(10);
                // A bulge belongs to the vertex written just before it, so one drawn for the last
                // vertex of an open polyline has no segment to bend.
                if (pick(3) == 0) e += DxfGroup(42, DxfReal(uni(-2, 2)));
            }
            break;
        }
        case 6: {
            const int n = 1 + pick(6);
            e = DxfGroup(0, "POLYLINE") + DxfGroup(8, "0") + colour() + DxfGroup(66, "1") + DxfGroup(70, std::to_string(pick(2)));
            for (int i = 0; i < n; ++i) {
                e += DxfGroup(0, "VERTEX") + DxfGroup(8, "0") + xy(10);
                if (pick(3) == 0) e += DxfGroup(42, DxfReal(uni(-1, 1)));
                // Puts a foreign entity inside the vertex run, before SEQEND has closed the
                // polyline.
                if (pick(6) == 0) e += DxfGroup(0, "TEXT") + DxfGroup(8, "0") + xy(10) + DxfGroup(40, "1.0") + DxfGroup(1, "t");
            }
            e += DxfGroup(0, "SEQEND") + DxfGroup(8, "0");
            break;
        }
        case 7: {
            const int n = 2 + pick(8);
            // Degree 3 with a declared knot count of 0. With n from 2 to 9, some splines have
            // fewer than the four control points a cubic needs.
            e = DxfGroup(0, "SPLINE") + DxfGroup(8, "0") + colour() + DxfGroup(70, "8") + DxfGroup(71, "3") +
                DxfGroup(72, "0") + DxfGroup(73, std::to_string(n)) + DxfGroup(74, "0");
            for (int i = 0; i < n; ++i) e += xy(10) + DxfGroup(30, "0.0");
            break;
        }
        case 8:
            // Block B is itself filled by this lambda, so an INSERT drawn there refers to the
            // block that contains it.
            e = DxfGroup(0, pick(2) ? "TEXT" : "INSERT") + DxfGroup(8, "0") + DxfGroup(2, "B") + xy(10) + DxfGroup(40, "1.0") +
                DxfGroup(1, "x");
            break;
        case 9:  // degenerate values the reader mends
            switch (pick(4)) {
            case 0: e = DxfGroup(0, "CIRCLE") + DxfGroup(8, "0") + xy(10) + DxfGroup(40, pick(2) ? "0.0" : "0.004"); break;
            // Both vertices are (1, 1): the first bulge spans a chord of length 0 and the second
            // trails the last vertex.
            case 1: e = DxfGroup(0, "LWPOLYLINE") + DxfGroup(8, "0") + DxfGroup(90, "2") + DxfGroup(70, "0") +
                        DxfGroup(10, "1.0") + DxfGroup(20, "1.0") + DxfGroup(42, "1.0") + DxfGroup(10, "1.0") +
                        DxfGroup(20, "1.0") + DxfGroup(42, "0.5");
                break;
            case 2: e = DxfGroup(0, "SPLINE") + DxfGroup(8, "0") + DxfGroup(73, "1") + xy(10); break;
            default: e = DxfGroup(999, std::string(3000, 'x')); break;
            }
            break;
        default:  // values the reader refuses
            switch (pick(3)) {
            case 0: e = DxfGroup(0, "CIRCLE") + DxfGroup(8, "0") + xy(10) + DxfGroup(40, "1e16"); break;
            // 1e999 is beyond the range of a double, and the second end point is left out.
            case 1: e = DxfGroup(0, "LINE") + DxfGroup(8, "0") + DxfGroup(10, "nan") + DxfGroup(20, "1e999"); break;
            // Announces 2^30 vertices and writes none.
            default: e = DxfGroup(0, "LWPOLYLINE") + DxfGroup(8, "0") + DxfGroup(90, "1073741824"); break;
            }
            break;
        }
        return e;
    };
    std::string blocks = DxfGroup(0, "SECTION") + DxfGroup(2, "BLOCKS") + DxfGroup(0, "BLOCK") + DxfGroup(8, "0") +
                         DxfGroup(2, "B") + DxfGroup(70, "0") + xy(10) + DxfGroup(3, "B");
    // With 40 entities, 4 go into the block and 36 into ENTITIES; below 10 the block stays empty.
    for (int i = 0; i < entities / 10; ++i) blocks += entity();
    blocks += DxfGroup(0, "ENDBLK") + DxfGroup(8, "0") + DxfGroup(0, "ENDSEC");
    std::string ents = DxfGroup(0, "SECTION") + DxfGroup(2, "ENTITIES");
    for (int i = entities / 10; i < entities; ++i) ents += entity();
    ents += DxfGroup(0, "ENDSEC");
    return DxfGroup(0, "SECTION") + DxfGroup(2, "HEADER") + DxfGroup(9, "$ACADVER") + DxfGroup(1, "AC1015") +
           DxfGroup(0, "ENDSEC") + blocks + ents + DxfGroup(0, "EOF");
}
