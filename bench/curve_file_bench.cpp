// The curve file: reading and writing a file of 100,000 points beside
// RapidJSON's UTF-16 DOM parse and write of the same text; the radius
// compensation of 20 curves of 500 points beside GEOS's offset curve of the
// same points (round joins), with the Hausdorff distance between the two
// outputs as a counter.
#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "axisplus/curve/curve_format.h"
#include "axisplus/testing/inprocessmachine.h"
#include "bench/axisplus_bench_machine.h"

namespace {

// Measures a curve file's load and save and the radius compensation, each next to a library doing
// comparable work. Input files are generated on first use in a temporary folder and shared through
// function statics, so the benchmarks can run in any order or alone. The RapidJSON pair starts
// from the text of the file written by SaveStruct2JsonFile. The compensation run needs a started
// machine and, after its timed loop, reloads its own output to compare it with the GEOS result;
// CompCurves feeds both sides the same points.
constexpr int kPoints = 100000;

// Lets a test fixture be used outside a test run: the empty TestBody makes the class concrete, and
// Start and Stop expose the fixture's set-up and tear-down. The real clock is chosen in the
// constructor, so it is in force before SetUp runs.
class BenchMachine : public zrplus::InProcessMachine {
public:
    BenchMachine() { realClock = true; }
    void TestBody() override {}
    bool Start() {
        SetUp();
        return object != nullptr;
    }
    void Stop() { TearDown(); }
};
// A null result means no machine could be started; the caller then skips its benchmark.
BenchMachine* Machine() { return zrbench::StartedMachine<BenchMachine>(); }

// Creates the folder on the first call and returns the same path afterwards. mkdtemp fills in the
// XXXXXX in place, which is why it gets the string's writable buffer.
std::string Folder() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "curvefilebench_XXXXXX").string();
        return std::string(mkdtemp(t.data()));
    }();
    return dir;
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A curve of 100,000 points in ten segments, one speed record.
CCurve_Format BigCurve() {
    CCurve_Format f;
    f.speed_list.SetArraySize(1);
    for (int a = 0; a < 3; ++a) f.speed_list[0].axis_id.Add(a);
    for (int s = 0; s < 10; ++s) {
        CCurve_Format::CCurve_SmoothCurve c;
        for (int i = 0; i < kPoints / 10; ++i) {
            CCurve_Format::CCurve_Point p;
            // The parameter runs on across segments: s = 3, i = 500 is point 3500 with t = 3.5.
            // point_index follows the same count, while user_index restarts at 0 in each segment.
            const double t = (s * (kPoints / 10) + i) * 1e-3;
            p.user_index = i;
            p.point.Add(std::cos(t) * 100.0);
            p.point.Add(std::sin(t) * 100.0);
            p.point.Add(t);
            p.speed_index = 0;
            p.point_index = s * (kPoints / 10) + i;
            p.length_pos = t * 100.3;
            c.smooth_curve.Add(p);
        }
        f.curve_list.Add(c);
    }
    return f;
}

const std::string& BigFile() {
    static const std::string path = [] {
        const std::string p = Folder() + "/big.json";
        CCurve_Format f = BigCurve();
        SaveStruct2JsonFile(f, U16(p).c_str());
        return p;
    }();
    return path;
}

// The file's UTF-16 text without its mark.
std::u16string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string t;
    // Starts past the two mark bytes and joins little-endian pairs, so 7B 00 becomes '{'. An odd
    // last byte is dropped. Without the unsigned casts, bytes from 0x80 up could be sign-extended
    // and spoil the upper half.
    for (size_t i = 2; i + 1 < b.size(); i += 2)
        t += static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
    return t;
}

void BM_CurveFile_Read_100k(benchmark::State& state) {
    const std::u16string path = U16(BigFile());
    for (auto _ : state) {
        CCurve_Format f;
        if (LoadStructFromJsonFile(f, path.c_str()) != 1) return state.SkipWithError("not read");
        benchmark::DoNotOptimize(f.curve_list.GetSize());
    }
}
BENCHMARK(BM_CurveFile_Read_100k)->Unit(benchmark::kMillisecond);

void BM_CurveFile_Write_100k(benchmark::State& state) {
    // Built once, before the timing; every pass overwrites the same file.
    CCurve_Format f = BigCurve();
    const std::u16string path = U16(Folder() + "/out.json");
    for (auto _ : state)
        if (SaveStruct2JsonFile(f, path.c_str()) != 1) return state.SkipWithError("not written");
}
BENCHMARK(BM_CurveFile_Write_100k)->Unit(benchmark::kMillisecond);

using Doc16 = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

// RapidJSON's peer of reading: the file's bytes and a DOM parse of its text.
void BM_RapidJson_Read_100k(benchmark::State& state) {
    const std::string path = BigFile();
    for (auto _ : state) {
        // Read inside the loop, because the peer's timing also has to include the file access.
        const std::u16string text = FileText(path);
        Doc16 d;
        d.Parse(text.c_str());
        if (d.HasParseError()) return state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(d.MemberCount());
    }
}
BENCHMARK(BM_RapidJson_Read_100k)->Unit(benchmark::kMillisecond);

// RapidJSON's peer of writing: the DOM written as UTF-16 text and saved.
void BM_RapidJson_Write_100k(benchmark::State& state) {
    // Reading and parsing happen before the loop, so only writing is timed.
    const std::u16string text = FileText(BigFile());
    Doc16 d;
    d.Parse(text.c_str());
    const std::string path = Folder() + "/rapid.json";
    for (auto _ : state) {
        rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>> buf;
        rapidjson::Writer<decltype(buf), rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> w(buf);
        d.Accept(w);
        std::ofstream out(path, std::ios::binary);
        // The writer emits no byte order mark, so it is put in front by hand; the explicit length
        // 2 writes exactly those bytes.
        out.write("\xff\xfe", 2);
        out.write(reinterpret_cast<const char*>(buf.GetString()), buf.GetSize() * sizeof(char16_t));
    }
}
BENCHMARK(BM_RapidJson_Write_100k)->Unit(benchmark::kMillisecond);

// 20 curves of 500 points: arcs of radius 50 turning alternately, meeting at corners.
std::vector<std::vector<double>> CompCurves() {
    std::vector<std::vector<double>> curves;
    double x = 0, y = 0, heading = 0;
    for (int c = 0; c < 20; ++c) {
        // Turns the heading by 0.6 at each corner, to the same side as the arc that follows. Curve
        // 0 starts at -0.6 and ends at -1.4, curve 1 starts at -0.8 and ends at 0, so the heading
        // returns to 0 after every pair and the chain does not curl up.
        heading += (c % 2 ? 0.6 : -0.6);
        const double turn = c % 2 ? 1 : -1, R = 50, span = 0.8;
        // The centre lies R to the left of the heading for turn 1 and R to the right for turn -1,
        // so the arc leaves the start point along the heading.
        const double cx = x - turn * R * std::sin(heading), cy = y + turn * R * std::cos(heading);
        const double a0 = std::atan2(y - cy, x - cx);
        std::vector<double> pts{x, y};
        for (int k = 1; k < 500; ++k) {
            // k = 499 reaches the full span of 0.8, an arc 40 long. With the start point that
            // makes 500 points.
            const double t = a0 + turn * span * k / 499;
            pts.push_back(cx + R * std::cos(t));
            pts.push_back(cy + R * std::sin(t));
        }
        // The next curve begins on the exact last point of this one; the code that joins the
        // curves for GEOS relies on this.
        x = pts[pts.size() - 2];
        y = pts.back();
        heading += turn * span;
        curves.push_back(pts);
    }
    return curves;
}

const std::string& CompFile() {
    static const std::string path = [] {
        CCurve_Format f;
        for (const auto& c : CompCurves()) {
            CCurve_Format::CCurve_SmoothCurve s;
            // Coordinates are stored as flat x, y pairs, hence the step of 2.
            for (size_t i = 0; i < c.size(); i += 2) {
                CCurve_Format::CCurve_Point p;
                p.point.Add(c[i]);
                p.point.Add(c[i + 1]);
                s.smooth_curve.Add(p);
            }
            f.curve_list.Add(s);
        }
        // Has the same magnitude as the -2.0 passed to GEOS; change them together, or the
        // Hausdorff distance compares different offsets.
        f.ex_var.Add(2.0);
        const std::string p = Folder() + "/comp.json";
        SaveStruct2JsonFile(f, U16(p).c_str());
        return p;
    }();
    return path;
}

// The line string takes over the coordinate sequence, so only the returned geometry has to be
// destroyed, by the caller and with the same handle.
GEOSGeometry* Line(GEOSContextHandle_t h, const std::vector<double>& xy) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(xy.size() / 2), 2);
    for (size_t i = 0; i < xy.size() / 2; ++i) GEOSCoordSeq_setXY_r(h, s, static_cast<unsigned>(i), xy[2 * i], xy[2 * i + 1]);
    return GEOSGeom_createLineString_r(h, s);
}

void BM_RadiusCompensation_20x500(benchmark::State& state) {
    if (!Machine()) return state.SkipWithError("no machine");
    const std::u16string in = U16(CompFile()), out = U16(Folder() + "/comp_out.json");
    for (auto _ : state)
        if (CCurve_Format::Curve_Radius_Compensation(in.c_str(), out.c_str()) != 1)
            return state.SkipWithError("refused");
    // The distance between the output and GEOS's offset of the same points.
    CCurve_Format f;
    // Loads what the last timed pass wrote.
    LoadStructFromJsonFile(f, out.c_str());
    std::vector<double> ours, all;
    for (int c = 0; c < f.curve_list.GetSize(); ++c)
        for (int k = 0; k < f.curve_list[c].smooth_curve.GetSize(); ++k) {
            ours.push_back(f.curve_list[c].smooth_curve[k].point[0]);
            ours.push_back(f.curve_list[c].smooth_curve[k].point[1]);
        }
    // Skips the first point of every curve but the first, since it repeats the end of the one
    // before: 500 + 19 * 499 = 9,981 points. Repeated points would give zero-length segments.
    for (const auto& c : CompCurves()) all.insert(all.end(), c.begin() + (all.empty() ? 0 : 2), c.end());
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* a = Line(h, all);
    // The negative width selects the right-hand side of the line.
    GEOSGeometry* theirs = GEOSOffsetCurve_r(h, a, -2.0, 16, GEOSBUF_JOIN_ROUND, 5.0);
    GEOSGeometry* mine = Line(h, ours);
    // No real distance is negative, so a counter of -1 shows that none was computed.
    double d = -1;
    GEOSHausdorffDistance_r(h, mine, theirs, &d);
    state.counters["hausdorff"] = d;
    // All geometries go before the handle that created them is finished.
    GEOSGeom_destroy_r(h, a);
    GEOSGeom_destroy_r(h, theirs);
    GEOSGeom_destroy_r(h, mine);
    GEOS_finish_r(h);
}
BENCHMARK(BM_RadiusCompensation_20x500)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeosOffsetCurve_20x500(benchmark::State& state) {
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<double> all;
    for (const auto& c : CompCurves()) all.insert(all.end(), c.begin() + (all.empty() ? 0 : 2), c.end());
    GEOSGeometry* a = Line(h, all);
    for (auto _ : state) {
        GEOSGeometry* g = GEOSOffsetCurve_r(h, a, -2.0, 16, GEOSBUF_JOIN_ROUND, 5.0);
        // Each pass owns its result and frees it, so the timing covers the offset and its release
        // but not the building of the input line.
        GEOSGeom_destroy_r(h, g);
    }
    GEOSGeom_destroy_r(h, a);
    GEOS_finish_r(h);
}
BENCHMARK(BM_GeosOffsetCurve_20x500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
