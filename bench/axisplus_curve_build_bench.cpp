// Curve building through the exports beside the editor itself: 10,000
// appended lines of 4 axes through Append_Line_Pos (table lookup, copies,
// timing scope) beside CCurve_Edit::Append_Line_Pos on arrays built once;
// the table's lookup of an existing index beside a mutex-guarded
// std::shared_ptr copy, on 1 and 8 threads (one index each).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"

namespace {

constexpr int kLines = 10000;

void BM_AppendLineExport(benchmark::State& state) {
    int ids[4] = {0, 1, 2, 3};
    for (auto _ : state) {
        // The clear is inside the timed loop here and in BM_AppendLineEditor, so both sides carry
        // its cost.
        Get_Curve_Object(0)->Clear(1);
        for (int i = 0; i < kLines; ++i) {
            double p[4] = {double(i), double(i % 7), 1.0, 2.0};
            int index = -1;
            ZR_Controler_Extend::Append_Line_Pos(0, 4, ids, p, 5, 0, 0, index);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AppendLineExport)->Unit(benchmark::kMillisecond);

void BM_AppendLineEditor(benchmark::State& state) {
    CCurve_Edit e;
    CMyArray<int> ids;
    for (int a = 0; a < 4; ++a) ids.Add(a);
    for (auto _ : state) {
        e.Clear(1);
        for (int i = 0; i < kLines; ++i) {
            double p[4] = {double(i), double(i % 7), 1.0, 2.0};
            // Filled anew for each line, so this copy is timed; ids is built once, before the
            // loop.
            CMyArray<double> pos;
            pos.SetData(p, 4);
            int index = -1;
            e.Append_Line_Pos(ids, pos, 5, 0, 0, index);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AppendLineEditor)->Unit(benchmark::kMillisecond);

void BM_TableLookup(benchmark::State& state) {
    const int index = state.thread_index();
    // 7 is the highest index the 8-thread run uses. Threads start the timed loop together, so this
    // call is not measured.
    Get_Curve_Object(7);
    for (auto _ : state) {
        auto h = Get_Curve_Object(index);
        benchmark::DoNotOptimize(h.operator->());
    }
}
BENCHMARK(BM_TableLookup)->Threads(1)->Threads(8);

std::mutex g_mux;
// One slot per thread index, 0 to 7; running with more than 8 threads would read past the end.
std::shared_ptr<int> g_peer[8] = {std::make_shared<int>(0), std::make_shared<int>(1), std::make_shared<int>(2),
                                  std::make_shared<int>(3), std::make_shared<int>(4), std::make_shared<int>(5),
                                  std::make_shared<int>(6), std::make_shared<int>(7)};
void BM_MutexSharedPtrPeer(benchmark::State& state) {
    const int index = state.thread_index();
    for (auto _ : state) {
        std::shared_ptr<int> local;
        {
            // All slots share this one mutex, so threads contend even though each copies a
            // different pointer.
            std::lock_guard<std::mutex> g(g_mux);
            local = g_peer[index];
        }
        // Outside the lock the slot's use count goes from 2 to 3 here, back to 2 at the reset, and
        // to 1 when result goes out of scope.
        std::shared_ptr<int> result = local;
        local.reset();
        benchmark::DoNotOptimize(result.get());
    }
}
BENCHMARK(BM_MutexSharedPtrPeer)->Threads(1)->Threads(8);

}  // namespace
