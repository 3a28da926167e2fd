// ZR_DrawConv's exports: C_CAD_Pretreat::Combine<2> without gap closing on
// 20,000 pieces (50 closed polygons cut into 400 pieces each, shuffled, a
// third reversed) beside a plain nearest-end chaining over the same
// candidate window with the same tie rule (std::vector, no sort); and the
// frame of an export (GetCal and the two Conv of Transit with offset 0) on
// 1,000 curves of 100 points beside a memcpy of the same point bytes.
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

}  // namespace
