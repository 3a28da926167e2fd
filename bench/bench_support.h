// Allocation counting for the benchmarks: every program that links
// bench_support.cpp counts the global operator new calls, so a benchmark can
// report allocations per iteration beside the time.
#pragma once

#include <cstdint>

namespace zr_bench {

// Number of global operator new calls (all forms) since the program started.
uint64_t AllocationCount();

}  // namespace zr_bench

// Sets the counter "allocs/iter" of a benchmark from the allocations made
// between two AllocationCount() readings.
#define ZR_BENCH_REPORT_ALLOCS(state, before)                                                              \
    (state).counters["allocs/iter"] = benchmark::Counter(static_cast<double>(zr_bench::AllocationCount() - (before)), \
                                                         benchmark::Counter::kAvgIterations)
