// The convertor-form chain C_CoordConv_2: the single inverse beside the first
// chain's on the same mechanism (both reload per call), the outline inverse
// beside the pose-by-pose inverse on the same poses, and a station load
// beside four plain container imports of the same files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv2_station.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "basekit/system/mysafefileedit.h"
#include "bench/bench_support.h"

namespace {

using Conv2 = C_CoordConv_2;

CMyArray<double> A(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

// Three translations, rotations about z and x; a point and a vector.
C_CoordConv_Extend FiveAxisChain() {
    C_CoordConv_Extend c;
    c.AddTranslationAxis(CMyVector<3>(1, 0, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 1, 0));
    c.AddTranslationAxis(CMyVector<3>(0, 0, 1));
    c.AddRotateAxis(CMyVector<3>(0, 0, 1), CMyPoint<3>(0, 0, 0));
    c.AddRotateAxis(CMyVector<3>(1, 0, 0), CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetPoint(-1, CMyPoint<3>(0, 0, 0));
    c.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    c.m_gfScaleK = A({1, 1, 1, 1, 1});
    return c;
}

Conv2 Loaded() {
    Conv2 c;
    c.Add(FiveAxisChain(), CMyArray<CMyVector<3>>());
    return c;
}

CMyArray<Conv2::tTarget> Path(const Conv2& c, int count) {
    CMyArray<Conv2::tTarget> path;
    for (int i = 0; i < count; ++i) {
        const double s = i / double(count - 1);
        path.Add(c.Conv_RotateUnitRound(A({10 * s, 5 * s, 2 * s, 0.1 * s, 0.05 * s}), nullptr));
    }
    return path;
}

void BM_Conv2InvRotateUnitRound(benchmark::State& state) {
    const Conv2 c = Loaded();
    const Conv2::tTarget wanted = c.Conv_RotateUnitRound(A({1, 2, 3, 0.1, 0.05}), nullptr);
    Conv2::tLimit limit;
    limit.gfRefAxisPos = A({0, 0, 0, 0, 0});
    for (auto _ : state) {
        CMyArray<double> s = c.Inv_RotateUnitRound(wanted, limit, nullptr);
        benchmark::DoNotOptimize(s.GetData());
    }
}
BENCHMARK(BM_Conv2InvRotateUnitRound);

void BM_ExtendInv1RotateUnitRound(benchmark::State& state) {
    const C_CoordConv_Extend chain = FiveAxisChain();
    const Conv2 c = Loaded();
    const Conv2::tTarget wanted = c.Conv_RotateUnitRound(A({1, 2, 3, 0.1, 0.05}), nullptr);
    DEZUvavevUzavurodu controller;
    CMyArray<double> solution;
    for (auto _ : state) {
        WCHAR* text = chain.Inv1_RotateUnitRound(controller, wanted.Vector, wanted.Point, A({0, 0, 0, 0, 0}), solution);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ExtendInv1RotateUnitRound);

void BM_Conv2Outline2AxisPos2(benchmark::State& state) {
    const Conv2 c = Loaded();
    const CMyArray<Conv2::tTarget> path = Path(c, 500);
    int rows = 0;
    for (auto _ : state) {
        Conv2::tInv_Outline2AxisPos2_Param p;
        p.gcTarget = path;
        p.cLimit.gfRefAxisPos = A({0, 0, 0, 0, 0});
        if (c.Inv_Outline2AxisPos2(p) != 1) state.SkipWithError("outline inverse failed");
        rows = p.cAxisPos.GetRowCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Conv2Outline2AxisPos2)->Unit(benchmark::kMillisecond);

void BM_Conv2Outline2AxisPos(benchmark::State& state) {
    const Conv2 c = Loaded();
    const CMyArray<Conv2::tTarget> path = Path(c, 500);
    int rows = 0;
    for (auto _ : state) {
        Conv2::tLimit limit;
        limit.gfRefAxisPos = A({0, 0, 0, 0, 0});
        CMyArray<CMyArray<double>> out;
        if (c.Inv_Outline2AxisPos(nullptr, limit, path, out) != 1) state.SkipWithError("pose inverse failed");
        rows = out.GetSize();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Conv2Outline2AxisPos)->Unit(benchmark::kMillisecond);

// A station folder written once into a temporary program folder.
struct StationFiles {
    std::string root;
    CString key = CString(u"00112233445566778899aabbccddeeff00112233445566778899aabbccdd");
    StationFiles() {
        char pattern[] = "/tmp/coordconv2_bench_XXXXXX";
        root = std::string(mkdtemp(pattern)) + "/";
        std::filesystem::create_directories(root + "3");
        const CString folder(root.c_str());
        coordconv2_station::SetProgramFolderForTest(&folder);
        coordconv2_station::SetStationTableKeyForTest(&key);
        CMySafeFileEdit file;
        file.SetKey(key);
        auto record = [](std::initializer_list<int> e, std::initializer_list<double> v) {
            CMyArray<int> ex;
            for (int x : e) ex.Add(x);
            return coordconv2_station::MatrixRecord(ex, A(v));
        };
        const Conv2 c = Loaded();
        CMyArray<char> chain;
        chain.SetData(reinterpret_cast<const char*>(c.ConvBuffer.GetBuffer()), c.ConvBuffer.GetLogicalBufferSize());
        file.ExportFile(Path(coordconv2_station::kRotateTable).GetString(), record({1, 5}, {0, 0, 0, 1, 1}));
        file.ExportFile(Path(coordconv2_station::kChainTable).GetString(), chain);
        file.ExportFile(Path(coordconv2_station::kPointTable).GetString(), record({3, 1}, {0, 0, 0}));
        file.ExportFile(Path(coordconv2_station::kVectorTable).GetString(), record({3, 3}, {1, 0, 0, 0, 0, 1, 0, 1, 0}));
    }
    ~StationFiles() {
        coordconv2_station::SetProgramFolderForTest(nullptr);
        coordconv2_station::SetStationTableKeyForTest(nullptr);
        std::filesystem::remove_all(root);
    }
    CString Path(const WCHAR* table) const { return CString((root + "3/").c_str()) + table; }
};

StationFiles& Files() {
    static StationFiles files;
    return files;
}

void BM_Conv2StationLoad(benchmark::State& state) {
    Files();
    for (auto _ : state) {
        Conv2 c;
        if (c.Add(3, nullptr) != 1) state.SkipWithError("station load failed");
        benchmark::DoNotOptimize(c.ConvBuffer.GetBuffer());
    }
}
BENCHMARK(BM_Conv2StationLoad);

void BM_FourContainerImports(benchmark::State& state) {
    StationFiles& f = Files();
    for (auto _ : state) {
        CMySafeFileEdit file;
        file.SetKey(f.key);
        for (const WCHAR* t : {coordconv2_station::kRotateTable, coordconv2_station::kChainTable,
                               coordconv2_station::kPointTable, coordconv2_station::kVectorTable}) {
            CMyArray<char> payload;
            benchmark::DoNotOptimize(file.ImportFile(f.Path(t).GetString(), payload));
        }
    }
}
BENCHMARK(BM_FourContainerImports);

}  // namespace
