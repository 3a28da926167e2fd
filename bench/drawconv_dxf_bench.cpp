// DXF reading: two drawings written before the timed runs by bench/dxf_gen.py
// (ezdxf, fixed seed, R2000): 10,000 mixed entities (lines, arcs, circles,
// bulged LWPOLYLINEs, splines, ellipses, a tenth inside a block) and 100,000
// lines. Measured: C_My2DFileTranslate_DxfFile2::GetAllCurves; dxflib's
// bare stream parse with an adapter that only counts entities; and the
// peer, bench/ezdxf_peer.py (ezdxf.readfile, every block layout walked, the
// curves flattened at 0.009), which reports its best of 5 as manual time.
// Both sides count the entities per type; a disagreement fails the run.
#include <benchmark/benchmark.h>
#include <dl_creationadapter.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "drawconv/dxf/dxffile.h"
#include "platform/win/textconv.h"

namespace {

// The static lambda generates the drawings on the first call and later calls get the same path
// back. If mkdtemp fails, the files go straight into /tmp. A generator that exits with an error is
// only reported on stderr, and the path is returned all the same.
const std::string& Folder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/zr_dxfbench_XXXXXX";
        const std::string dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        ::setenv("ZR_DRAWCONV_WORKDIR", (dir + "/work").c_str(), 1);
        const std::string command = std::string("/usr/bin/python3 ") + ZR_BENCH_DIR + "/dxf_gen.py " + dir;
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "dxf_gen.py failed\n");
        return dir;
    }();
    return folder;
}

// 0 picks the mixed drawing and any other value the lines, matching the Arg(0) and Arg(1) of the
// benchmarks below.
std::string FileOf(int which) { return Folder() + (which == 0 ? "/mixed.dxf" : "/lines.dxf"); }

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using Counts = std::map<std::string, int>;

// Callbacks not overridden here keep the base class's empty bodies, so layers, vertices and knots
// pass uncounted. The keys must match the names the peer prints, since the two maps are compared
// whole.
struct CountingAdapter : DL_CreationAdapter {
    Counts counts;
    void addLine(const DL_LineData&) override { ++counts["LINE"]; }
    void addArc(const DL_ArcData&) override { ++counts["ARC"]; }
    void addCircle(const DL_CircleData&) override { ++counts["CIRCLE"]; }
    void addEllipse(const DL_EllipseData&) override { ++counts["ELLIPSE"]; }
    void addPolyline(const DL_PolylineData&) override { ++counts["LWPOLYLINE"]; }
    void addSpline(const DL_SplineData&) override { ++counts["SPLINE"]; }
    void addInsert(const DL_InsertData&) override { ++counts["INSERT"]; }
    void addPoint(const DL_PointData&) override { ++counts["POINT"]; }
};

// A fresh adapter per call starts the counts at zero. The bytes come from memory, so disk reading
// stays out of the parse, but the copy into the stream is part of it.
Counts BareCounts(const std::string& bytes) {
    std::istringstream stream(bytes);
    CountingAdapter adapter;
    DL_Dxf dxf;
    dxf.in(stream, &adapter);
    return adapter.counts;
}

// The peer's best time and counts.
bool RunPeer(const std::string& file, double& seconds, Counts& counts) {
    const std::string command = std::string("/usr/bin/python3 ") + ZR_BENCH_DIR + "/ezdxf_peer.py " + file;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[256];
    // Stays negative until a "seconds" line arrives, which the return below treats as failure.
    seconds = -1;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char name[128];
        double value = 0;
        if (std::sscanf(line, "%127s %lf", name, &value) != 2) continue;
        if (std::string(name) == "seconds")
            seconds = value;
        else
            counts[name] = static_cast<int>(value);
    }
    // pclose stands first so that the pipe is closed and the child waited for even when no time
    // was read.
    return ::pclose(pipe) == 0 && seconds >= 0;
}

void BM_DxfGetAllCurves(benchmark::State& state) {
    const std::string file = FileOf(static_cast<int>(state.range(0)));
    const CMyStringW path(Utf8ToUtf16(file).c_str());
    C_My2DFileTranslate_DxfFile2 translator;
    int64_t curves = 0;
    for (auto _ : state) {
        // Built anew in each iteration so curves do not pile up; the translator is reused.
        CMyArray<IC_My2DFileTranslate::t2DCurve> c;
        if (translator.GetAllCurves(path, c, 0) != 1) {
            state.SkipWithError("GetAllCurves failed");
            break;
        }
        curves = c.GetSize();
    }
    state.counters["curves"] = static_cast<double>(curves);
}
BENCHMARK(BM_DxfGetAllCurves)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DxflibBareParse(benchmark::State& state) {
    const std::string bytes = ReadAll(FileOf(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(BareCounts(bytes).size());
}
BENCHMARK(BM_DxflibBareParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EzdxfPeer(benchmark::State& state) {
    const std::string file = FileOf(static_cast<int>(state.range(0)));
    const Counts ours = BareCounts(ReadAll(file));
    for (auto _ : state) {
        double seconds = 0;
        Counts theirs;
        if (!RunPeer(file, seconds, theirs)) {
            state.SkipWithError("the ezdxf peer failed (python3-ezdxf installed?)");
            break;
        }
        // Map comparison covers keys as well as values: a type listed with 0 on one side and
        // absent on the other counts as a disagreement.
        if (theirs != ours) {
            state.SkipWithError("the entity counts of the peer and of dxflib disagree");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
// Manual time reports the peer's own figure, leaving out process start-up. One iteration is enough
// because the peer repeats the work itself.
BENCHMARK(BM_EzdxfPeer)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
