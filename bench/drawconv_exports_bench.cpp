// ZR_DrawConv's exports: C_CAD_Pretreat::Combine<2> without gap closing on
// 20,000 pieces (50 closed polygons cut into 400 pieces each, shuffled, a
// third reversed) beside a plain nearest-end chaining over the same
// candidate window with the same tie rule (std::vector, no sort); and the
// frame of an export (GetCal and the two Conv of Transit with offset 0) on
// 1,000 curves of 100 points beside a memcpy of the same point bytes; and
// ZR_DrawConvDll_Pretreat of one seeded curve of 10^4 to 10^6 points (lines
// and arcs meeting at corners, sections of about 110 points) and of one
// smooth wave of 10^4 to 4·10^4 points that stays a single section, with and
// without directions and smoothing; the counter output_bits_hash48 (read it
// with --benchmark_format=json) is equal where the results are bit for bit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "bench_support.h"
#include "drawconv/cad_pretreat.h"
#include "drawconv/zr_drawconvdll.h"

namespace {

using Curve = tCAD_Curve<2>;
using Pt = std::pair<double, double>;

const std::vector<std::vector<Pt>>& Pieces() {
    static const std::vector<std::vector<Pt>> pieces = [] {
        std::vector<std::vector<Pt>> out;
        for (int p = 0; p < 50; ++p) {
            const double cx = (p % 10) * 30.0, cy = (p / 10) * 30.0;
            for (int i = 0; i < 400; ++i) {
                std::vector<Pt> piece;
                for (int k = 0; k <= 2; ++k) {
                    const double a = 2 * M_PI * (i + k * 0.5) / 400;
                    piece.emplace_back(cx + 10 * std::cos(a), cy + 10 * std::sin(a));
                }
                out.push_back(piece);
            }
        }
        std::mt19937 rng(20261219);
        std::shuffle(out.begin(), out.end(), rng);
        for (size_t i = 0; i < out.size(); i += 3) std::reverse(out[i].begin(), out[i].end());
        return out;
    }();
    return pieces;
}

void BM_Combine(benchmark::State& state) {
    CMyArray<Curve> input;
    for (const auto& piece : Pieces()) {
        Curve c;
        c.iCraft = 1;
        for (const Pt& p : piece) c.cPoints.Add(CMyPoint<2>(p.first, p.second));
        input.Add(c);
    }
    int64_t out = 0;
    for (auto _ : state) {
        CMyArray<Curve> curves = input;
        C_CAD_Pretreat::Combine<2>(nullptr, curves, 1000, 0.01, 0, 1);
        out = curves.GetSize();
    }
    state.counters["curves"] = static_cast<double>(out);
}
BENCHMARK(BM_Combine)->Unit(benchmark::kMillisecond);

// The peer: the same chaining with std::vector and one scan a step.
void BM_PlainNearestEnd(benchmark::State& state) {
    const auto& pieces = Pieces();
    const double tol = 0.01 + 1e-5;
    int64_t out = 0;
    for (auto _ : state) {
        std::vector<std::vector<Pt>> curves = pieces;
        std::vector<int> remain(curves.size());
        for (size_t i = 0; i < remain.size(); ++i) remain[i] = static_cast<int>(i);
        std::vector<std::vector<Pt>> result;
        auto dist = [](const Pt& a, const Pt& b) { return std::hypot(a.first - b.first, a.second - b.second); };
        while (!remain.empty()) {
            std::vector<Pt> chain = curves[remain.back()];
            remain.pop_back();
            while (!remain.empty()) {
                const Pt head = chain.front(), tail = chain.back();
                if (std::fabs(head.first - tail.first) <= 1e-6 && std::fabs(head.second - tail.second) <= 1e-6) break;
                const size_t cand = std::min<size_t>(remain.size(), 1001);
                double best = DBL_MAX;
                size_t win = 0;
                for (size_t k = 0; k < cand; ++k) {
                    const std::vector<Pt>& c = curves[remain[k]];
                    const double d[4] = {dist(tail, c.front()), dist(tail, c.back()), dist(head, c.front()),
                                         dist(head, c.back())};
                    for (int j = 0; j < 4; ++j)
                        if (d[j] < best) {
                            best = d[j];
                            win = 4 * k + j;
                        }
                }
                if (!(best <= tol)) break;
                std::vector<Pt> c = curves[remain[win / 4]];
                if (win % 4 == 1 || win % 4 == 2) std::reverse(c.begin(), c.end());
                if (win % 4 < 2) {
                    chain.pop_back();
                    chain.insert(chain.end(), c.begin(), c.end());
                } else {
                    c.pop_back();
                    chain.insert(chain.begin(), c.begin(), c.end());
                }
                remain.erase(remain.begin() + static_cast<long>(win / 4));
            }
            result.push_back(std::move(chain));
        }
        out = static_cast<int64_t>(result.size());
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["curves"] = static_cast<double>(out);
}
BENCHMARK(BM_PlainNearestEnd)->Unit(benchmark::kMillisecond);

struct Frame {
    std::vector<std::vector<double>> points;
    std::vector<tZR_DrawConvDll_Curve> curves;
    tZR_DrawConvDll_Drawing drawing{};
    std::string work;
    Frame() {
        char tmpl[] = "/tmp/zr_exports_bench_XXXXXX";
        work = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        setenv("ZR_DRAWCONV_WORKDIR", (work + "/work/").c_str(), 1);
        for (int i = 0; i < 1000; ++i) {
            std::vector<double> p(200);
            for (int j = 0; j < 200; ++j) p[j] = i + 0.01 * j;
            points.push_back(std::move(p));
        }
        for (auto& p : points) curves.push_back({1, 100, p.data()});
        drawing = {1000, curves.data()};
        ZR_DrawConvDll_Init();
    }
    ~Frame() {
        ZR_DrawConvDll_DeInit();
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
};

Frame& TheFrame() {
    static Frame frame;
    return frame;
}

void BM_TransitFrame(benchmark::State& state) {
    Frame& f = TheFrame();
    for (auto _ : state) benchmark::DoNotOptimize(ZR_DrawConvDll_Transit(&f.drawing, 0, 0, 0));
    state.SetBytesProcessed(state.iterations() * 1000 * 100 * 16);
}
BENCHMARK(BM_TransitFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPoints(benchmark::State& state) {
    Frame& f = TheFrame();
    std::vector<double> target(200 * 1000);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) std::memcpy(target.data() + 200 * i, f.points[i].data(), 200 * sizeof(double));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * 1000 * 100 * 16);
}
BENCHMARK(BM_MemcpyPoints)->Unit(benchmark::kMicrosecond);

// Shape 0: a seeded curve of n points 1 apart, straight runs and arcs of 20
// to 200 points meeting at corners of 20 to 120 degrees, as a drawing's
// outline brings them. Shape 1: one smooth wave of points 0.1 apart.
std::vector<double> PretreatCurve(int n, int shape) {
    if (shape == 1) {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(0.1 * i);
            out.push_back(20 * std::sin(0.001 * i));
        }
        return out;
    }
    std::mt19937 rng(20261229);
    std::uniform_int_distribution<int> run(20, 200), kind(0, 1);
    std::uniform_real_distribution<double> corner(20.0, 120.0), radius(20.0, 400.0), side(0.0, 1.0);
    std::vector<double> out;
    out.reserve(2 * static_cast<size_t>(n));
    double x = 0, y = 0, heading = 0;
    out.push_back(x);
    out.push_back(y);
    while (static_cast<int>(out.size() / 2) < n) {
        const int len = run(rng);
        const double turn = kind(rng) == 1 ? (side(rng) < 0.5 ? -1.0 : 1.0) / radius(rng) : 0.0;
        for (int k = 0; k < len && static_cast<int>(out.size() / 2) < n; ++k) {
            heading += turn;
            x += std::cos(heading);
            y += std::sin(heading);
            out.push_back(x);
            out.push_back(y);
        }
        heading += (side(rng) < 0.5 ? -1 : 1) * corner(rng) * M_PI / 180;
    }
    return out;
}

// FNV-1a over the bytes of the result (sections and directions), folded to
// 48 bits so the counter prints exactly: equal before and after a change
// shows the results are bit for bit the same.
uint64_t HashDrawing(uint64_t h, const tZR_DrawConvDll_Drawing* d) {
    if (d == nullptr) return h;
    auto mix = [&h](const void* p, size_t bytes) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (int i = 0; i < d->nCurveCount; ++i) {
        const tZR_DrawConvDll_Curve& c = d->pCurveList[i];
        mix(&c.iCraft, sizeof c.iCraft);
        mix(&c.nPointCount, sizeof c.nPointCount);
        mix(c.pfPosList, 2 * sizeof(double) * static_cast<size_t>(c.nPointCount));
    }
    return h;
}

// Arguments: points, directions asked (0/1), smoothing (0/1), shape.
void BM_Pretreat(benchmark::State& state) {
    TheFrame();  // the translator
    const int n = static_cast<int>(state.range(0));
    std::vector<double> points = PretreatCurve(n, static_cast<int>(state.range(3)));
    const tZR_DrawConvDll_Curve curve{1, n, points.data()};
    uint64_t hash = 1469598103934665603ull;
    int sections = 0;
    for (auto _ : state) {
        const tZR_DrawConvDll_Drawing* dirs = nullptr;
        const tZR_DrawConvDll_Drawing* out =
            ZR_DrawConvDll_Pretreat(&curve, 0.01, static_cast<int>(state.range(2)), state.range(1) ? &dirs : nullptr);
        hash = HashDrawing(HashDrawing(1469598103934665603ull, out), dirs);
        sections = out != nullptr ? out->nCurveCount : 0;
    }
    state.counters["sections"] = sections;
    state.counters["output_bits_hash48"] = static_cast<double>(hash & ((1ull << 48) - 1));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Pretreat)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {0, 1}, {0}})
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
