// The controller math tools: the point-layout conversions beside a plain
// copy with the same range test, the vector operations beside the same
// arithmetic on std::vector, and Densify beside the same outline-service
// calls made directly (the tool's own share of the time).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "mathpack/maxaxiscount.h"
#include "axisplus/math/mathtool_oncontroller.h"
#include "bench/bench_support.h"

namespace {

using MT = C_MathTool_OnController;
// Times the math tools against plain std::vector code or direct service calls on matching input.
// The conversion and vector pairs draw their points from two generators with one seed, and the
// plain side repeats the range and size tests so that it carries similar work. The two Densify
// benchmarks share one path and each open and release the local device around their loop, since
// the services are called between those two steps.
constexpr int kPoints = 100000;

MT::PointList RandomPoints(int n) {
    // The fixed seed and the same draw order, point by point and coordinate by coordinate, give
    // RandomVectors the same numbers; changing one generator means changing the other.
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-100, 100);
    MT::PointList points(n);
    for (int i = 0; i < n; ++i) {
        points[i].SetArraySize(3);
        for (int k = 0; k < 3; ++k) points[i][k] = u(gen);
    }
    return points;
}

std::vector<std::vector<double>> RandomVectors(int n) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-100, 100);
    std::vector<std::vector<double>> points(n, std::vector<double>(3));
    for (auto& p : points)
        for (double& v : p) v = u(gen);
    return points;
}

inline double Checked(double v) {
    // Values no larger in size than DBL_MIN become zero, so 1e-310 is stored as 0.
    if (v != 0 && std::fabs(v) <= DBL_MIN) v = 0;
    // The test is written as a negated range so that NaN, which fails both comparisons, aborts as
    // well as values beyond 1e20 in size.
    if (!(v >= -1e20 && v <= 1e20)) std::abort();
    return v;
}

void BM_Conv_2d_1d(benchmark::State& state) {
    const MT::PointList points = RandomPoints(kPoints);
    CMyArray<double> flat;
    for (auto _ : state) {
        MT::Conv_2d_1d(points, flat);
        benchmark::DoNotOptimize(flat.GetData());
    }
}
BENCHMARK(BM_Conv_2d_1d);

void BM_Plain_2d_1d(benchmark::State& state) {
    const std::vector<std::vector<double>> points = RandomVectors(kPoints);
    std::vector<double> flat;
    for (auto _ : state) {
        // Clearing keeps the capacity, so after the first pass the reserve allocates nothing and
        // the loop measures checking and copying.
        flat.clear();
        flat.reserve(points.size() * 3);
        for (const auto& p : points) {
            if (p.size() != 3) std::abort();
            for (double v : p) flat.push_back(Checked(v));
        }
        benchmark::DoNotOptimize(flat.data());
    }
}
BENCHMARK(BM_Plain_2d_1d);

void BM_Conv_1d_2d(benchmark::State& state) {
    CMyArray<double> flat;
    // The flat list is built once before the loop, so only the conversion back to points is timed.
    MT::Conv_2d_1d(RandomPoints(kPoints), flat);
    MT::PointList points;
    for (auto _ : state) {
        MT::Conv_1d_2d(flat, 3, kPoints, points);
        benchmark::DoNotOptimize(points.GetData());
    }
}
BENCHMARK(BM_Conv_1d_2d);

void BM_Plain_1d_2d(benchmark::State& state) {
    std::vector<double> flat;
    for (const auto& p : RandomVectors(kPoints)) flat.insert(flat.end(), p.begin(), p.end());
    std::vector<std::vector<double>> points;
    for (auto _ : state) {
        // A new nested list is built on each pass and the move below drops the previous one, so
        // allocating and freeing 100,000 inner vectors is part of the measured time.
        std::vector<std::vector<double>> out(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            out[i].resize(3);
            for (int k = 0; k < 3; ++k) out[i][k] = Checked(flat[3 * i + k]);
        }
        points = std::move(out);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_Plain_1d_2d);

void BM_VectorOps(benchmark::State& state) {
    // The first two points span the line and the third is projected onto it; BM_PlainVectorOps
    // uses its three points in the same roles.
    const MT::PointList p = RandomPoints(3);
    for (auto _ : state) {
        CMyArray<double> d = MT::Get_Vector_Sub(p[0], p[1]);
        double len = MT::Get_Vector_Length(d);
        CMyArray<double> foot = MT::Get_Line_Projection(p[2], p[0], p[1]);
        benchmark::DoNotOptimize(len);
        benchmark::DoNotOptimize(foot.GetData());
    }
}
BENCHMARK(BM_VectorOps);

std::vector<double> Sub(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) std::abort();
    std::vector<double> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] - b[i];
    return r;
}
std::vector<double> Add(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) std::abort();
    std::vector<double> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] + b[i];
    return r;
}
std::vector<double> Mul(const std::vector<double>& a, double k) {
    std::vector<double> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] * k;
    return r;
}
double Length(const std::vector<double>& a) {
    double s = 0;
    for (double v : a) s += v * v;
    return std::sqrt(s);
}
double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    // The loop runs to the size of a and does not test b. Projection may call it because Sub has
    // already aborted on unequal sizes, which leaves w and u equally long.
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}
// Finds the foot of P on the line through A and B by moving from A along u by the length of w
// times the cosine, divided by the length of u. With A (0,0,0), B (2,0,0) and P (1,1,0), u is
// (-2,0,0), the factor is -0.5 and the foot is (1,0,0). That u points from B to A does not matter,
// because its sign enters both the dot product and the final step.
std::vector<double> Projection(const std::vector<double>& P, const std::vector<double>& A, const std::vector<double>& B) {
    const std::vector<double> u = Sub(A, B);
    const double lu = Length(u);
    // Points A and B that nearly coincide give no usable direction; the negated test also stops on
    // a NaN length.
    if (!(lu > 1.4901161193847656e-08)) std::abort();
    const std::vector<double> w = Sub(P, A);
    const double lw = Length(w);
    // When P lies on A, w has no direction to take a cosine from, and A is already the foot.
    if (lw < DBL_EPSILON) return A;
    double d = lw * lu;
    if (d < DBL_EPSILON) d = 0;
    return Add(A, Mul(u, lw * (Dot(w, u) / d) / lu));
}

void BM_PlainVectorOps(benchmark::State& state) {
    const std::vector<std::vector<double>> p = RandomVectors(3);
    for (auto _ : state) {
        std::vector<double> d = Sub(p[0], p[1]);
        double len = Length(d);
        std::vector<double> foot = Projection(p[2], p[0], p[1]);
        benchmark::DoNotOptimize(len);
        benchmark::DoNotOptimize(foot.data());
    }
}
BENCHMARK(BM_PlainVectorOps);

// A winding 2-D path of 1,000 points; density 0.3 gives about ten points per
// stretch (each stretch about one line-time unit long).
MT::PointList Path() {
    MT::PointList points(1000);
    for (int i = 0; i < 1000; ++i) {
        points[i].SetArraySize(2);
        points[i][0] = i;
        points[i][1] = 0.3 * std::sin(i * 0.1);
    }
    return points;
}

void BM_Densify(benchmark::State& state) {
    SetMaxAxisCount(32);
    ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
    const MT::PointList path = Path();
    CMyArray<int> flags(2), offsets(1);
    flags.Fill(1);
    int outCount = 0;
    for (auto _ : state) {
        // Densify puts its result into the list it is given, so each pass starts from a fresh
        // copy; that copy is part of the measured time.
        MT::PointList points = path;
        // Index of the last of the 1000 path points, set again before each call so that passes
        // start from the same input.
        offsets[0] = 999;
        MT::Densify(0, points, flags, offsets, 0.3);
        outCount = points.GetSize();
    }
    state.counters["points"] = outCount;
    ZR_Controler::ReleaseDevice();
}
BENCHMARK(BM_Densify)->Unit(benchmark::kMillisecond);

// The same service calls made directly: load, read back, fit, line times,
// then one position per new point at the same line times.
void BM_DensifyServicesOnly(benchmark::State& state) {
    SetMaxAxisCount(32);
    ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
    const MT::PointList path = Path();
    CMyArray<double> flat;
    MT::Conv_2d_1d(path, flat);
    int flags[2] = {1, 1};
    const double density = 0.3;
    for (auto _ : state) {
        ZR_Controler::SetPositionPoints(0, flat.GetData(), 2, 1000);
        double* p = nullptr;
        int nDem = 0, nPoint = 0;
        ZR_Controler::GetPositionPoints(0, p, nDem, nPoint);
        ZR_Controler::GetOutLineParameterFromPoints(0, flags, 0);
        double *dir = nullptr, *pos = nullptr, *times = nullptr;
        ZR_Controler::GetOutLineInformation(0, 0, 0.0, dir, pos, times, nDem, nPoint, -1);
        // The line times are copied out before the position queries start, so the loop below does
        // not depend on the buffer the service handed back.
        std::vector<double> T(times, times + nPoint);
        double buffer[2];
        for (int j = 1; j < nPoint; ++j) {
            const double delta = T[j] - T[j - 1];
            // Splits a stretch into n steps, each shorter than a third of the density. A stretch
            // of 0.95 at density 0.3 gives 9.5, so n is 10, the step is 0.095 and nine new points
            // are asked for. The added 1 keeps n from being zero: a stretch of zero length gives n
            // = 1 and no new points.
            const int n = static_cast<int>(std::floor((delta / density) * 3) + 1);
            const double step = delta / n;
            // Runs from 1 to n - 1 because both ends of the stretch are existing path points.
            for (int k = 1; k < n; ++k) {
                int dem = 2;
                ZR_Controler::GetPositionFromLineTime(0, T[j - 1] + step * k, buffer, dem);
            }
        }
        benchmark::DoNotOptimize(buffer);
    }
    // The library may run this function several times while it settles the iteration count, so the
    // device opened at the top has to be released on each run.
    ZR_Controler::ReleaseDevice();
}
BENCHMARK(BM_DensifyServicesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
