#include "drawconv/dxf/dxffile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>
#include <vector>

#include "basekit/system/tracelog.h"
#include "drawconv/dxf/arcflatten.h"
#include "drawconv/dxf/dxfgen_testhelper.h"
#include "drawconv/dxf/workfolder.h"
#include "platform/win/basekithooks.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/smallstack.h"
#include "testsupport/tracelogsince.h"

namespace {

using Curve = IC_My2DFileTranslate::t2DCurve;
namespace fs = std::filesystem;

std::string Entities(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

int Read(const std::string& bytes, CMyArray<Curve>& curves, int option = 0) {
    C_My2DFileTranslate_DxfFile reader;
    return reader.ReadBytes(bytes, curves, option);
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Format(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

void ExpectPoint(const CMyPoint<2>& p, double x, double y, const std::string& where) {
    EXPECT_NEAR(p.m_Val[0], x, 1e-12) << where;
    EXPECT_NEAR(p.m_Val[1], y, 1e-12) << where;
}

bool SameCurves(const CMyArray<Curve>& a, const CMyArray<Curve>& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int i = 0; i < a.GetSize(); ++i) {
        if (a[i].iCraft != b[i].iCraft || a[i].cPoints.GetSize() != b[i].cPoints.GetSize()) return false;
        for (int k = 0; k < a[i].cPoints.GetSize(); ++k)
            if (a[i].cPoints[k].m_Val[0] != b[i].cPoints[k].m_Val[0] ||
                a[i].cPoints[k].m_Val[1] != b[i].cPoints[k].m_Val[1])
                return false;
    }
    return true;
}

// Every corpus file gives the curves listed beside it: craft, count, first
// and last point.
TEST(DxfReader, CorpusFilesGiveTheirExpectedCurves) {
    const fs::path folder = fs::path(DRAWCONV_TESTDATA) / "dxf";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".dxf") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        CMyArray<Curve> curves;
        ASSERT_EQ(Read(ReadText(entry.path().string()), curves), 1) << name;
        fs::path expected = entry.path();
        expected.replace_extension(".expected");
        std::ifstream rows(expected);
        std::string line;
        int i = 0;
        while (std::getline(rows, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream row(line);
            row.imbue(std::locale::classic());
            int craft = 0, count = 0;
            double x0, y0, x1, y1;
            row >> craft >> count >> x0 >> y0 >> x1 >> y1;
            const std::string where = name + " curve " + std::to_string(i);
            ASSERT_LT(i, curves.GetSize()) << where;
            EXPECT_EQ(curves[i].iCraft, craft) << where;
            ASSERT_EQ(curves[i].cPoints.GetSize(), count) << where;
            ExpectPoint(curves[i].cPoints[0], x0, y0, where + " first");
            ExpectPoint(curves[i].cPoints[count - 1], x1, y1, where + " last");
            ++i;
        }
        EXPECT_EQ(i, curves.GetSize()) << name;
    }
    EXPECT_GE(files, 6);
}

TEST(DxfReader, R12PolylinesAndR2000LwpolylinesGiveTheSameCurves) {
    const fs::path folder = fs::path(DRAWCONV_TESTDATA) / "dxf";
    CMyArray<Curve> r12, r2000;
    ASSERT_EQ(Read(ReadText((folder / "polylines_r12.dxf").string()), r12), 1);
    ASSERT_EQ(Read(ReadText((folder / "polylines_r2000.dxf").string()), r2000), 1);
    EXPECT_TRUE(SameCurves(r12, r2000));
}

TEST(DxfReader, ArcPointsFollowTheFlatteningRule) {
    CMyArray<Curve> c;
    ASSERT_EQ(Read(Entities("0\nARC\n10\n5\n20\n5\n40\n10\n50\n0\n51\n90\n"
                            "0\nARC\n10\n0\n20\n0\n40\n3\n50\n30\n51\n30\n"
                            "0\nCIRCLE\n10\n1\n20\n2\n40\n10\n"),
                   c),
              1);
    ASSERT_EQ(c.GetSize(), 3);
    // r = 10, 0 to 90 degrees: 38 points, the last interval two steps wide.
    ASSERT_EQ(c[0].cPoints.GetSize(), 38);
    const double step = (M_PI / 2) / 38;
    for (int i = 0; i < 37; ++i)
        ExpectPoint(c[0].cPoints[i], 5 + 10 * std::cos(i * step), 5 + 10 * std::sin(i * step), "arc " + std::to_string(i));
    ExpectPoint(c[0].cPoints[37], 5 + 10 * std::cos(M_PI / 2), 15, "arc end");
    // Equal angles: sweep 0, ten equal points.
    ASSERT_EQ(c[1].cPoints.GetSize(), 10);
    for (int i = 0; i < 10; ++i) ExpectPoint(c[1].cPoints[i], 3 * std::cos(M_PI / 6), 3 * std::sin(M_PI / 6), "equal");
    // The circle starts at (cx + r, cy) and does not come back to it.
    ASSERT_EQ(c[2].cPoints.GetSize(), 149);
    ExpectPoint(c[2].cPoints[0], 11, 2, "circle start");
    EXPECT_GT(std::hypot(c[2].cPoints[148].m_Val[0] - 11, c[2].cPoints[148].m_Val[1] - 2), 0.1);
}

TEST(DxfReader, EllipseFromZeroToTwoPiEndsWhereItStarts) {
    CMyArray<Curve> c;
    ASSERT_EQ(Read(Entities("0\nELLIPSE\n10\n0\n20\n0\n11\n2\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n"), c), 1);
    ASSERT_EQ(c.GetSize(), 1);
    ASSERT_EQ(c[0].cPoints.GetSize(), 10);
    ExpectPoint(c[0].cPoints[9], c[0].cPoints[0].m_Val[0], c[0].cPoints[0].m_Val[1], "closed");
    ExpectPoint(c[0].cPoints[0], 2, 0, "start");
}

TEST(DxfReader, ALineAfterAPolylineCompletesItFirst) {
    CMyArray<Curve> c;
    ASSERT_EQ(Read(Entities("0\nLWPOLYLINE\n62\n3\n90\n2\n70\n0\n10\n0\n20\n0\n10\n1\n20\n0\n"
                            "0\nTEXT\n10\n0\n20\n0\n40\n1\n1\nhello\n"
                            "0\nLINE\n62\n4\n10\n5\n20\n5\n11\n6\n21\n6\n"),
                   c),
              1);
    ASSERT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c[0].iCraft, 3);
    EXPECT_EQ(c[1].iCraft, 4);
}

TEST(DxfReader, InchOptionScalesEveryCoordinate) {
    CMyArray<Curve> c;
    ASSERT_EQ(Read(Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"), c, 1), 1);
    ASSERT_EQ(c.GetSize(), 1);
    ExpectPoint(c[0].cPoints[0], 0, 0, "start");
    ExpectPoint(c[0].cPoints[1], 25.4, 25.4, "end");
    // A coordinate that overflows in millimetres refuses the file.
    EXPECT_EQ(Read(Entities("0\nLINE\n10\n1e308\n20\n0\n11\n1\n21\n1\n"), c, 1), 0);
    EXPECT_EQ(Read(Entities("0\nLINE\n10\n1e308\n20\n0\n11\n1\n21\n1\n"), c, 0), 1);
    // Only 1 means inches: any other flag keeps the coordinates as stored.
    for (const int option : {2, -1}) {
        ASSERT_EQ(Read(Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"), c, option), 1);
        ASSERT_EQ(c.GetSize(), 1);
        ExpectPoint(c[0].cPoints[1], 1, 1, "option " + std::to_string(option));
    }
}

// Polyline closure follows bit 0 of the flags unless a mesh bit (16, 64) is
// set, and a bulge turns its segment to the side its sign gives: positive
// counter-clockwise, so from (0, 0) to (2, 0) the half circle passes (1, -1).
TEST(DxfReader, PolylineClosureAndBulgeDirection) {
    struct Shape {
        int points;
        double x0, y0;  // first point
        double xm, ym;  // middle point (index points / 2)
        double x1, y1;  // last point
    };
    struct Row {
        const char* what;
        std::string entity;
        std::vector<Shape> curves;
    };
    // An R12 POLYLINE of the flags with vertices (x, y, bulge).
    auto r12 = [](int flags, std::initializer_list<std::array<double, 3>> vertices) {
        std::string t = "0\nPOLYLINE\n66\n1\n70\n" + std::to_string(flags) + "\n10\n0\n20\n0\n30\n0\n";
        for (const auto& v : vertices)
            t += "0\nVERTEX\n10\n" + Format(v[0]) + "\n20\n" + Format(v[1]) + "\n30\n0\n42\n" + Format(v[2]) + "\n";
        return t + "0\nSEQEND\n";
    };
    const std::vector<Row> rows = {
        {"positive bulge", r12(0, {{0, 0, 1}, {2, 0, 0}}), {{11, 0, 0, 1, -1, 2, 0}}},
        {"negative bulge", r12(0, {{0, 0, -1}, {2, 0, 0}}), {{11, 0, 0, 1, 1, 2, 0}}},
        {"open", r12(0, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}), {{3, 0, 0, 2, 0, 2, 2}}},
        {"closed", r12(1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}), {{4, 0, 0, 2, 2, 0, 0}}},
        {"closed with linetype generation", r12(129, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}), {{4, 0, 0, 2, 2, 0, 0}}},
        {"3D mesh", r12(17, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}), {{3, 0, 0, 2, 0, 2, 2}}},
        {"polyface mesh", r12(65, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}), {{3, 0, 0, 2, 0, 2, 2}}},
        // The closing segment takes the last vertex's bulge: the half circle
        // from (2, 2) back to (0, 0) about (1, 1), counter-clockwise.
        {"closed by a bulge", r12(1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}}),
         {{3, 0, 0, 2, 0, 2, 2}, {11, 2, 2, 0, 2, 0, 0}}},
        {"open with a trailing bulge", r12(0, {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}}), {{3, 0, 0, 2, 0, 2, 2}}},
        {"LWPOLYLINE positive bulge", "0\nLWPOLYLINE\n90\n2\n70\n0\n10\n0\n20\n0\n42\n1\n10\n2\n20\n0\n",
         {{11, 0, 0, 1, -1, 2, 0}}},
    };
    for (const Row& row : rows) {
        CMyArray<Curve> c;
        ASSERT_EQ(Read(Entities(row.entity), c), 1) << row.what;
        ASSERT_EQ(c.GetSize(), static_cast<int>(row.curves.size())) << row.what;
        for (int i = 0; i < c.GetSize(); ++i) {
            const Shape& want = row.curves[i];
            const std::string where = std::string(row.what) + " curve " + std::to_string(i);
            ASSERT_EQ(c[i].cPoints.GetSize(), want.points) << where;
            const double tolerance = 1e-9;
            EXPECT_NEAR(c[i].cPoints[0].m_Val[0], want.x0, tolerance) << where;
            EXPECT_NEAR(c[i].cPoints[0].m_Val[1], want.y0, tolerance) << where;
            EXPECT_NEAR(c[i].cPoints[want.points / 2].m_Val[0], want.xm, tolerance) << where;
            EXPECT_NEAR(c[i].cPoints[want.points / 2].m_Val[1], want.ym, tolerance) << where;
            EXPECT_NEAR(c[i].cPoints[want.points - 1].m_Val[0], want.x1, tolerance) << where;
            EXPECT_NEAR(c[i].cPoints[want.points - 1].m_Val[1], want.y1, tolerance) << where;
        }
    }
}

// Two equal curves are one even when they are the whole drawing; another
// colour or the opposite direction is another curve.
TEST(DxfReader, OnlyRealDuplicatesAreRemoved) {
    const std::string line = "0\nLINE\n62\n3\n10\n0\n20\n0\n11\n5\n21\n5\n";
    struct Row {
        const char* what;
        std::string body;
        int curves;
    };
    const std::vector<Row> rows = {
        {"the same line twice", line + line, 1},
        {"another colour", line + "0\nLINE\n62\n4\n10\n0\n20\n0\n11\n5\n21\n5\n", 2},
        {"the opposite direction", line + "0\nLINE\n62\n3\n10\n5\n20\n5\n11\n0\n21\n0\n", 2},
        {"the same line three times", line + line + line, 1},
    };
    for (const Row& row : rows) {
        CMyArray<Curve> c;
        ASSERT_EQ(Read(Entities(row.body), c), 1) << row.what;
        EXPECT_EQ(c.GetSize(), row.curves) << row.what;
    }
}

// A declared count is refused only above the file's group count (its lines
// halved, a last line without its line end counted too).
TEST(DxfReader, DeclaredCountsUpToTheFilesGroupCountAreRead) {
    for (const bool finalLineEnd : {true, false}) {
        for (const int extra : {0, 1}) {
            std::string text = Entities("0\nLWPOLYLINE\n90\nCOUNT\n70\n0\n10\n0\n20\n0\n10\n1\n20\n0\n");
            if (!finalLineEnd) text.pop_back();
            long long lines = std::count(text.begin(), text.end(), '\n') + (finalLineEnd ? 0 : 1);
            text.replace(text.find("COUNT"), 5, std::to_string(lines / 2 + extra));
            CMyArray<Curve> c;
            const std::string where = std::string(finalLineEnd ? "with" : "without") + " the last line end, count + " +
                                      std::to_string(extra);
            EXPECT_EQ(Read(text, c), extra == 0 ? 1 : 0) << where;
            if (extra == 0) {
                EXPECT_EQ(c.GetSize(), 1) << where;
            }
        }
    }
}

// Hostile or broken content: each row is refused (0) or read (1) with the
// given number of curves and points of the first curve.
TEST(DxfReader, BrokenContentIsRefusedOrMended) {
    struct Row {
        const char* what;
        std::string body;
        int result;
        int curves;
        int points;
        const char* trace;  // a text of the refusal's trace line
    };
    const std::string longLine(5000, 'x');
    const std::vector<Row> rows = {
        {"radius below the chord height", "0\nCIRCLE\n10\n0\n20\n0\n40\n0.005\n", 1, 1, 10, nullptr},
        {"radius 0", "0\nARC\n10\n2\n20\n3\n40\n0\n50\n0\n51\n90\n", 1, 1, 1, nullptr},
        {"radius 1e16", "0\nCIRCLE\n10\n0\n20\n0\n40\n1e16\n", 0, 0, 0, "CIRCLE"},
        {"negative radius", "0\nARC\n10\n0\n20\n0\n40\n-1\n50\n0\n51\n90\n", 0, 0, 0, "ARC"},
        {"NaN coordinate", "0\nLINE\n10\nnan\n20\n0\n11\n1\n21\n1\n", 0, 0, 0, "LINE"},
        {"infinite coordinate", "0\nLINE\n10\n1e999\n20\n0\n11\n1\n21\n1\n", 0, 0, 0, "LINE"},
        {"infinity text", "0\nCIRCLE\n10\n0\n20\n0\n40\n-inf\n", 0, 0, 0, "CIRCLE"},
        {"infinite bulge", "0\nLWPOLYLINE\n90\n2\n70\n0\n10\n0\n20\n0\n42\n1e999\n10\n1\n20\n0\n", 0, 0, 0, "LWPOLYLINE"},
        {"spline with one control point", "0\nSPLINE\n73\n1\n10\n1\n20\n1\n30\n0\n", 1, 0, 0, nullptr},
        {"5,000-byte line", "999\n" + longLine + "\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n", 1, 1, 2, nullptr},
        {"5,000-byte value", "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nTEXT\n1\n" + longLine + "\n", 1, 1, 2, nullptr},
        {"vertex count 2^30", "0\nLWPOLYLINE\n90\n1073741824\n70\n0\n10\n0\n20\n0\n", 0, 0, 0, "LWPOLYLINE"},
        {"control-point count 2^30", "0\nSPLINE\n73\n1073741824\n10\n0\n20\n0\n", 0, 0, 0, "SPLINE"},
        {"knot count 2^30", "0\nSPLINE\n72\n1073741824\n73\n2\n", 0, 0, 0, "SPLINE"},
        {"negative vertex count", "0\nLWPOLYLINE\n90\n-5\n70\n0\n10\n0\n20\n0\n", 0, 0, 0,
         "LWPOLYLINE declares a count of -5"},
        {"polyline without vertices", "0\nLWPOLYLINE\n90\n0\n70\n1\n", 1, 0, 0, nullptr},
        // dxflib keeps only the declared number of points, each one past it
        // overwriting the last: such an entity would lose points unseen.
        {"more vertices than declared", "0\nLWPOLYLINE\n90\n2\n70\n0\n10\n1\n20\n1\n10\n2\n20\n2\n10\n3\n20\n3\n", 0,
         0, 0, "LWPOLYLINE declares 2 vertices and holds 3"},
        // The vertices are counted by their x groups.
        {"more x groups than declared", "0\nLWPOLYLINE\n90\n1\n70\n0\n10\n0\n10\n5\n20\n0\n", 0, 0, 0,
         "LWPOLYLINE declares 1 vertices and holds 2"},
        {"vertices without a declared count", "0\nLWPOLYLINE\n70\n0\n10\n1\n20\n1\n10\n2\n20\n2\n", 0, 0, 0,
         "LWPOLYLINE declares 0 vertices and holds 2"},
        {"more control points than declared",
         "0\nSPLINE\n71\n3\n73\n2\n10\n1\n20\n1\n10\n2\n20\n2\n10\n3\n20\n3\n", 0, 0, 0,
         "SPLINE declares 2 control points and holds 3"},
        {"fewer vertices than declared", "0\nLWPOLYLINE\n90\n5\n70\n0\n10\n1\n20\n1\n10\n2\n20\n2\n", 1, 1, 2,
         nullptr},
        {"degenerate bulge: equal vertices",
         "0\nLWPOLYLINE\n90\n3\n70\n0\n10\n1\n20\n1\n42\n1\n10\n1\n20\n1\n10\n4\n20\n1\n", 1, 2, 2, nullptr},
        {"R12 vertex with no polyline open", "0\nVERTEX\n10\n1\n20\n1\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n", 1, 1, 2,
         nullptr},
        {"empty file", "", 1, 0, 0, nullptr},
        {"binary noise", std::string("\x01\x02\n\xff\n0\n\n", 8), 1, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        const zrtest::TraceLogSince before(TraceLogPath());
        CMyArray<Curve> c;
        Curve old;
        old.iCraft = 99;
        c.Add(old);
        const int result = Read(Entities(row.body), c);
        EXPECT_EQ(result, row.result) << row.what;
        if (result == 0) {
            EXPECT_EQ(c.GetSize(), 1) << row.what << ": a refusal leaves the caller's curves";
        } else {
            ASSERT_EQ(c.GetSize(), row.curves) << row.what;
            if (row.curves > 0) {
                EXPECT_EQ(c[0].cPoints.GetSize(), row.points) << row.what;
            }
        }
        if (row.trace != nullptr) {
            const std::string trace = before.Text();
            EXPECT_NE(trace.find("DXF file refused"), std::string::npos) << row.what;
            EXPECT_NE(trace.find(row.trace), std::string::npos) << row.what << ": " << trace;
        }
    }
    // A file cut short: dxflib completes an entity only at the next code 0,
    // so its last entity would be lost. The whole file is refused, with its
    // reason, also where the cut falls after a polyline's extra vertices.
    const std::string whole = Entities("0\nLWPOLYLINE\n90\n2\n70\n0\n10\n1\n20\n1\n10\n2\n20\n2\n");
    CMyArray<Curve> c;
    ASSERT_EQ(Read(whole, c), 1);
    EXPECT_EQ(c.GetSize(), 1);
    for (const std::string& cut : {whole.substr(0, whole.find("0\nENDSEC")), whole.substr(0, whole.find("0\nEOF")),
                                   whole.substr(0, whole.find("10\n2\n"))}) {
        const zrtest::TraceLogSince before(TraceLogPath());
        EXPECT_EQ(Read(cut, c), 0) << cut;
        EXPECT_NE(before.Text().find("cut short"), std::string::npos) << cut;
    }
    EXPECT_EQ(Read("0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n90\n1\n70\n0\n10\n1\n20\n1\n10\n2\n20\n2\n", c), 0);
    // Entities and an end but no section: no DXF file.
    const zrtest::TraceLogSince before(TraceLogPath());
    EXPECT_EQ(Read("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nEOF\n", c), 0);
    EXPECT_NE(before.Text().find("no DXF section"), std::string::npos);
}

// The callbacks driven directly: vertices outside a polyline and a spline
// with too few control points never raise the report.
TEST(DxfReader, CallbacksOutOfOrderAreIgnored) {
    C_My2DFileTranslate_DxfFile reader;
    reader.BeginCallbacks();
    reader.addVertex(DL_VertexData(1, 1, 0, 0));  // no polyline open
    reader.addSpline(DL_SplineData(3, 0, 1, 0, 8));
    reader.addControlPoint(DL_ControlPointData(1, 1, 0, 1));
    reader.addVertex(DL_VertexData(2, 2, 0, 1));  // after a spline
    reader.addPolyline(DL_PolylineData(2, 0, 0, 0));
    reader.addVertex(DL_VertexData(0, 0, 0, 0));
    reader.addVertex(DL_VertexData(3, 0, 0, 0));
    CMyArray<Curve> c;
    ASSERT_EQ(reader.FinishCallbacks(c, 0), 1);
    ASSERT_EQ(c.GetSize(), 1);
    ASSERT_EQ(c[0].cPoints.GetSize(), 2);
    ExpectPoint(c[0].cPoints[1], 3, 0, "end");
}

// Values that no DXF text can carry but a caller of the callbacks can.
TEST(DxfReader, NonFiniteCallbackValuesRefuseTheDrawing) {
    const double nan = std::nan("");
    C_My2DFileTranslate_DxfFile reader;
    CMyArray<Curve> c;
    reader.BeginCallbacks();
    reader.addArc(DL_ArcData(0, 0, 0, nan, 0, 90));
    EXPECT_EQ(reader.FinishCallbacks(c, 0), 0);
    reader.BeginCallbacks();
    reader.addEllipse(DL_EllipseData(0, 0, 0, 1, 0, 0, 0.5, 0, INFINITY));
    EXPECT_EQ(reader.FinishCallbacks(c, 0), 0);
    reader.BeginCallbacks();
    reader.addSpline(DL_SplineData(3, 0, 2, 0, 8));
    reader.addControlPoint(DL_ControlPointData(0, 0, 0, nan));
    EXPECT_EQ(reader.FinishCallbacks(c, 0), 0);
    // Finite values whose flattened points overflow.
    reader.BeginCallbacks();
    reader.addEllipse(DL_EllipseData(1e300, 1e300, 0, 1e300, 1e300, 0, 1e300, 0, 1));
    EXPECT_EQ(reader.FinishCallbacks(c, 0), 0);
    reader.BeginCallbacks();
    reader.addSpline(DL_SplineData(3, 0, 2, 0, 8));
    reader.addControlPoint(DL_ControlPointData(1.7e308, 0, 0, 1));
    reader.addControlPoint(DL_ControlPointData(1.7e308, 0, 0, 1));
    EXPECT_EQ(reader.FinishCallbacks(c, 0), 0);
    reader.BeginCallbacks();
    reader.addPolyline(DL_PolylineData(2, 0, 0, 0));
    reader.addVertex(DL_VertexData(-1.7e308, 0, 0, 1));
    reader.addVertex(DL_VertexData(1.7e308, 0, 0, 0));
    // A bulge whose arc cannot be placed in the double range is its chord.
    ASSERT_EQ(reader.FinishCallbacks(c, 0), 1);
    ASSERT_EQ(c.GetSize(), 1);
    EXPECT_EQ(c[0].cPoints.GetSize(), 2);
    reader.BeginCallbacks();
    reader.addPoint(DL_PointData(1, 2, 0));
    ASSERT_EQ(reader.FinishCallbacks(c, 0), 1);
    EXPECT_EQ(c.GetSize(), 1);
}

// A refused read leaves nothing behind for the next file on the same reader.
TEST(DxfReader, ARefusalDoesNotLeakIntoTheNextRead) {
    C_My2DFileTranslate_DxfFile reader;
    CMyArray<Curve> c;
    EXPECT_EQ(reader.ReadBytes(Entities("0\nLWPOLYLINE\n90\n2\n70\n0\n10\n7\n20\n7\n10\n8\n20\n8\n"
                                        "0\nCIRCLE\n10\n0\n20\n0\n40\n1e300\n"),
                               c, 0),
              0);
    ASSERT_EQ(reader.ReadBytes(Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"), c, 0), 1);
    ASSERT_EQ(c.GetSize(), 1);
    EXPECT_EQ(c[0].cPoints.GetSize(), 2);
}

TEST(DxfReader, DrawingsAboveThePointCapAreRefused) {
    // 201 circles at the cap of 100,000 points each: 20,100,000 points.
    std::string body;
    for (int i = 0; i < 201; ++i) body += "0\nCIRCLE\n10\n" + std::to_string(i) + "\n20\n0\n40\n1000000000\n";
    CMyArray<Curve> c;
    const zrtest::TraceLogSince before(TraceLogPath());
    EXPECT_EQ(Read(Entities(body), c), 0);
    EXPECT_NE(before.Text().find("points"), std::string::npos);
}

// The cap is the drawing's last point: 200 circles of 100,000 points are
// read, one point more is refused.
TEST(DxfReader, ThePointCapIsTheLastPointRead) {
    std::string body;
    for (int i = 0; i < 200; ++i) body += "0\nCIRCLE\n10\n" + std::to_string(i) + "\n20\n0\n40\n1000000000\n";
    CMyArray<Curve> c;
    ASSERT_EQ(Read(Entities(body), c), 1);
    long long points = 0;
    for (int i = 0; i < c.GetSize(); ++i) points += c[i].cPoints.GetSize();
    EXPECT_EQ(points, kMaxDrawingPoints);
    c.ReleaseMem();
    EXPECT_EQ(Read(Entities(body + "0\nPOINT\n10\n1\n20\n1\n"), c), 0);
}

namespace {
// A BLOCKS section of blocks named B<i>, each holding one line from (i, 0)
// to (i, 1) and an insert of the block that inserts[i] names.
std::string BlocksInserting(const std::vector<int>& inserts) {
    std::string blocks = "0\nSECTION\n2\nBLOCKS\n";
    for (size_t i = 0; i < inserts.size(); ++i) {
        const std::string at = std::to_string(i);
        blocks += "0\nBLOCK\n8\n0\n2\nB" + at + "\n70\n0\n10\n0\n20\n0\n";
        blocks += "0\nLINE\n8\n0\n10\n" + at + "\n20\n0\n11\n" + at + "\n21\n1\n";
        blocks += "0\nINSERT\n8\n0\n2\nB" + std::to_string(inserts[i]) + "\n10\n1\n20\n1\n";
        blocks += "0\nENDBLK\n8\n0\n";
    }
    return blocks + "0\nENDSEC\n";
}
}  // namespace

// Inserts are not expanded, so no block structure makes the reader recurse:
// a block that inserts itself, two that insert each other and a chain of
// 100,000 nested blocks each give their own line once, on a thread with a
// small stack (256 KiB). In a child: an overflow would be a crash.
TEST(DxfReader, SelfInsertingCyclicAndDeeplyNestedBlocksReadOnASmallStack) {
    const pid_t child = zrtest::SpawnSelf("DxfReaderChild.ReadsNestedBlocks", {"ZR_TEST_DXF_BLOCKS=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(DxfReaderChild, ReadsNestedBlocks) {
    if (std::getenv("ZR_TEST_DXF_BLOCKS") == nullptr) GTEST_SKIP() << "runs only as a child of the block test";
    std::vector<int> chain(100000);
    for (int i = 0; i < 100000; ++i) chain[i] = i + 1 < 100000 ? i + 1 : i;
    const struct {
        const char* name;
        std::vector<int> inserts;
    } cases[] = {{"self", {0}}, {"pair", {1, 0}}, {"chain", chain}};
    for (const auto& c : cases) {
        const std::string drawing =
            BlocksInserting(c.inserts) + Entities("0\nINSERT\n8\n0\n2\nB0\n10\n0\n20\n0\n");
        int result = -1;
        CMyArray<Curve> curves;
        ASSERT_TRUE(zrtest::RunOnStackOf(256 * 1024 * zrtest::kStackFactor, [&] { result = Read(drawing, curves); }));
        EXPECT_EQ(result, 1) << c.name;
        ASSERT_EQ(curves.GetSize(), static_cast<int>(c.inserts.size())) << c.name;
        ExpectPoint(curves[curves.GetSize() - 1].cPoints[0], curves.GetSize() - 1, 0, c.name);
    }
}

TEST(DxfReader, ReadsPointNumbersUnderADecimalCommaLocale) {
    const std::locale previous = std::locale();
    std::string cPrevious = std::setlocale(LC_ALL, nullptr);
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    CMyArray<Curve> c;
    const int result = Read(Entities("0\nLINE\n10\n1.5\n20\n-2.25e1\n11\n1000.125\n21\n,5\n"), c);
    const std::string cAfter = std::setlocale(LC_NUMERIC, nullptr);
    const std::string cppAfter = std::locale().name();
    std::locale::global(previous);
    std::setlocale(LC_ALL, cPrevious.c_str());
    ASSERT_EQ(result, 1);
    ASSERT_EQ(c.GetSize(), 1);
    EXPECT_EQ(c[0].cPoints[0].m_Val[0], 1.5);
    EXPECT_EQ(c[0].cPoints[0].m_Val[1], -22.5);
    EXPECT_EQ(c[0].cPoints[1].m_Val[0], 1000.125);
    EXPECT_EQ(c[0].cPoints[1].m_Val[1], 0.5);
    EXPECT_EQ(cAfter, "de_DE.UTF-8");
    EXPECT_EQ(cppAfter, "de_DE.UTF-8");
}

TEST(DxfReader, PreparedNumbersKeepTheirExactValues) {
    const char* values[] = {"0.1", "-123.456e-7", "1.7976931348623157e308", "4.9406564584124654e-324",
                            "00012.500", "+.5", "3.", "12345678901234567890.123456789"};
    for (const char* v : values) {
        std::string out, why;
        ASSERT_EQ(PrepareDxfBytes(std::string("10\n") + v + "\n", out, why), 1);
        const std::string prepared = out.substr(3, out.size() - 4);
        EXPECT_EQ(prepared.find_first_of(".,"), std::string::npos) << v;
        EXPECT_EQ(std::strtod(prepared.c_str(), nullptr), std::strtod(v, nullptr)) << v << " -> " << prepared;
    }
    std::string out, why;
    ASSERT_EQ(PrepareDxfBytes("1\n1.5\n8\n2.5\n", out, why), 1);
    EXPECT_EQ(out, "1\n1.5\n8\n2.5\n");  // texts and names stay as written
}

// ---- Files, backup copies and opening ----

class DxfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("zr_dxf_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "in");
        const char* old = std::getenv("ZR_DRAWCONV_WORKDIR");
        m_hadWork = old != nullptr;
        if (old) m_oldWork = old;
        ::setenv("ZR_DRAWCONV_WORKDIR", (m_dir / "work").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadWork)
            ::setenv("ZR_DRAWCONV_WORKDIR", m_oldWork.c_str(), 1);
        else
            ::unsetenv("ZR_DRAWCONV_WORKDIR");
        fs::remove_all(m_dir);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / "in" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static CMyStringW W(const std::string& s) { return CMyStringW(Utf8ToUtf16(s).c_str()); }
    static std::string ReadableUtf8(const CMyStringW& s) {
        return Utf16ToUtf8(std::u16string_view(s.GetBuffer(), static_cast<size_t>(s.GetLength())));
    }

    fs::path m_dir;
    bool m_hadWork = false;
    std::string m_oldWork;
};

TEST_F(DxfFileTest, ReadingKeepsABackupCopyThatReplacesAnOlderOne) {
    const std::string path = Write("图纸.dxf", Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"));
    C_My2DFileTranslate_DxfFile reader;
    CMyArray<Curve> c;
    ASSERT_EQ(reader.GetAllCurves(W(path), c, 0), 1);
    EXPECT_EQ(c.GetSize(), 1);
    const fs::path backup = m_dir / "work" / "old" / "图纸.dxf";
    EXPECT_EQ(ReadText(backup.string()), ReadText(path));
    struct stat st {};
    ASSERT_EQ(::stat((m_dir / "work").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string second = Entities("0\nPOINT\n10\n3\n20\n4\n");
    Write("图纸.dxf", second);
    ASSERT_EQ(reader.GetAllCurves(W(path), c, 0), 1);
    EXPECT_EQ(ReadText(backup.string()), second);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(m_dir / "work" / "old")) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1) << "no temporary copy is left";
}

TEST_F(DxfFileTest, WorkFolderFallsBackToTheXdgDataFolder) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string oldXdg = xdg != nullptr ? xdg : "";
    ::unsetenv("ZR_DRAWCONV_WORKDIR");
    ::setenv("XDG_DATA_HOME", (m_dir / "xdg").c_str(), 1);
    const std::string folder = ReadableUtf8(DrawConvWorkFolder());
    if (xdg != nullptr)
        ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folder, (m_dir / "xdg" / "zr_drawconv" / "HPGLFILE").string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((m_dir / "xdg" / "zr_drawconv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Without $HOME the work folder lies in the user's own runtime folder, not in
// the shared /tmp, where another user could make the folders first.
TEST_F(DxfFileTest, WithoutAHomeTheWorkFolderIsInTheUsersOwnRuntimeFolder) {
    const zrtest::SharedTmp shared;
    const zrtest::ScopedEnv home("HOME", ""), data("XDG_DATA_HOME", ""), work("ZR_DRAWCONV_WORKDIR", "");
    const std::string folder = ReadableUtf8(DrawConvWorkFolder());
    EXPECT_EQ(folder, zrproc::RuntimeFolder() + "/.local/share/zr_drawconv/HPGLFILE/");
    EXPECT_EQ(folder.rfind(shared / "zr-", 0), 0u) << folder;
}

TEST_F(DxfFileTest, AMissingFileGivesZeroAndNoCopy) {
    C_My2DFileTranslate_DxfFile reader;
    int sleeps = 0;
    reader.SetFileSeams(nullptr, [&](int) { ++sleeps; });
    CMyArray<Curve> c;
    EXPECT_EQ(reader.GetAllCurves(W((m_dir / "in" / "missing.dxf").string()), c, 0), 0);
    EXPECT_FALSE(fs::exists(m_dir / "work" / "old" / "missing.dxf"));
    EXPECT_EQ(sleeps, 0);
}

TEST_F(DxfFileTest, AnOpenThatKeepsFailingIsTriedAHundredTimes) {
    const std::string path = Write("a.dxf", Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"));
    C_My2DFileTranslate_DxfFile reader;
    int opens = 0;
    std::vector<int> sleeps;
    reader.SetFileSeams([&](const std::string&, std::string&) { return ++opens, false; },
                        [&](int ms) { sleeps.push_back(ms); });
    CMyArray<Curve> c;
    EXPECT_EQ(reader.GetAllCurves(W(path), c, 0), 0);
    EXPECT_EQ(opens, 100);
    EXPECT_EQ(sleeps, std::vector<int>(100, 100));

    // A read that fails part way keeps what it got: none of it is a drawing.
    reader.SetFileSeams(
        [&](const std::string& p, std::string& bytes) {
            bytes = ReadText(p);
            return false;
        },
        [](int) {});
    c.SetArraySize(0);
    c.Add(Curve());
    EXPECT_EQ(reader.GetAllCurves(W(path), c, 0), 0);
    EXPECT_EQ(c.GetSize(), 1) << "the caller's curves stay";

    // An open that succeeds on the third attempt reads the file.
    opens = 0;
    sleeps.clear();
    reader.SetFileSeams(
        [&](const std::string& p, std::string& bytes) {
            if (++opens < 3) return false;
            bytes = ReadText(p);
            return true;
        },
        [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(reader.GetAllCurves(W(path), c, 0), 1);
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(c.GetSize(), 1);
}

// Eight threads read twenty different files each through one translator and
// get exactly the single-thread results; the pool holds at most 8 readers.
TEST_F(DxfFileTest, PooledTranslatorReadsOnManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kFiles = 20;
    std::vector<std::string> paths;
    std::vector<CMyArray<Curve>> expected(kThreads * kFiles);
    for (int i = 0; i < kThreads * kFiles; ++i) {
        paths.push_back(Write("g" + std::to_string(i) + ".dxf", GenerateDxf(1000 + i, 60, false)));
        ASSERT_EQ(Read(ReadText(paths.back()), expected[i]), 1) << i;
    }
    C_My2DFileTranslate_DxfFile2 translator;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFiles; ++f) {
                const int i = t * kFiles + f;
                CMyArray<Curve> c;
                if (translator.GetAllCurves(W(paths[i]), c, 0) != 1 || !SameCurves(c, expected[i])) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(translator.GetReaderCount(), 1);
    EXPECT_LE(translator.GetReaderCount(), kThreads);
    EXPECT_EQ(translator.Clear(), 1);
}

TEST_F(DxfFileTest, BatchCheckReadsEveryDxfBelowTheFolderAndRemovesItsCopies) {
    Write("one.dxf", Entities("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"));
    fs::create_directories(m_dir / "in" / "sub");
    std::ofstream(m_dir / "in" / "sub" / "two.dxf") << Entities("0\nCIRCLE\n10\n0\n20\n0\n40\n1\n");
    ::setenv("ZR_DRAWCONV_DXF_TESTDIR", (m_dir / "in").c_str(), 1);
    C_My2DFileTranslate_DxfFile reader;
    CString last;
    EXPECT_EQ(reader.test(&last), 1);
    ::unsetenv("ZR_DRAWCONV_DXF_TESTDIR");
    EXPECT_NE(last.ToUtf8().find(".dxf"), std::string::npos);
    for (const auto& e : fs::recursive_directory_iterator(m_dir / "in"))
        EXPECT_NE(e.path().extension(), ".zrdxf") << e.path();
    EXPECT_EQ(reader.test(nullptr), 1);  // unset: nothing happens
}

// Generated drawings, hostile values included, never raise the report and
// give finite points only.
TEST(DxfReader, GeneratedDrawingsGiveFinitePointsOrARefusal) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        CMyArray<Curve> c;
        const int result = Read(GenerateDxf(seed, 80, seed % 2 == 0), c);
        if (result == 0) continue;
        for (int i = 0; i < c.GetSize(); ++i) {
            ASSERT_GT(c[i].cPoints.GetSize(), 0) << seed;
            for (int k = 0; k < c[i].cPoints.GetSize(); ++k)
                ASSERT_TRUE(std::isfinite(c[i].cPoints[k].m_Val[0]) && std::isfinite(c[i].cPoints[k].m_Val[1])) << seed;
        }
    }
}

}  // namespace

// A drawing saved on Windows: CR LF line ends, and an editor's UTF-8
// byte-order mark before the first group code.
TEST(DxfReader, WindowsLineEndsAndAByteOrderMarkReadLikeThePlainFile) {
    const std::string plain = Entities("0\nLINE\n62\n4\n10\n1.5\n20\n2\n11\n3\n21\n4\n");
    std::string crlf;
    for (char ch : plain) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    CMyArray<Curve> expected;
    ASSERT_EQ(Read(plain, expected), 1);
    ASSERT_EQ(expected.GetSize(), 1);
    for (const std::string& bytes : {crlf, "\xEF\xBB\xBF" + plain, "\xEF\xBB\xBF" + crlf}) {
        CMyArray<Curve> c;
        EXPECT_EQ(Read(bytes, c), 1) << bytes.substr(0, 12);
        EXPECT_TRUE(SameCurves(c, expected)) << bytes.substr(0, 12);
    }
}
