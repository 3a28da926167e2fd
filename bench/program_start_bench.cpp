// Processor time of a program's start with ZR_BaseKit loaded.
//
// The child is this program started again: it loads the library (and the
// BLAS library under it), runs one 200 x 200 product and one inverse, sleeps
// 0.3 s (a BLAS worker pool's spin, when there is one, ends within it) and
// exits; its user + system time comes from wait4. Rows: the BLAS library's
// own default (the setting empty: one worker per processor) and a count of 4
// set by the user, against the bound, the same child with
// OPENBLAS_NUM_THREADS=1, where the library makes no pool at all.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "basekit/matrix/matrix.h"
#include "bench_peers.h"

namespace {

struct ChildMode {
    ChildMode() {
        if (std::getenv("ZR_PROGRAM_START_BENCH_CHILD") == nullptr) return;
        CMatrix a;
        a.CreateMatrix(200, 200);
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c) a(r, c) = r == c ? 200.0 : 1.0 / (1 + r + c);
        const CMatrix p = a * a.GetInvertMatrix();
        ::usleep(300 * 1000);
        ::_exit(p(3, 3) > 0.5 ? 0 : 1);
    }
} g_childMode;

const char* const kSettings[] = {"OPENBLAS_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=", "OPENBLAS_NUM_THREADS=4"};

void BM_ProgramStartCpu(benchmark::State& state) {
    const std::string setting = kSettings[state.range(0)];
    double cpuSeconds = 0;
    for (auto _ : state) {
        const pid_t pid = zr_bench::SpawnSelf("program_start_child", {"ZR_PROGRAM_START_BENCH_CHILD=1", setting});
        if (pid < 0) {
            state.SkipWithError("spawn failed");
            return;
        }
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child failed");
            return;
        }
        cpuSeconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                      1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    state.SetLabel(setting);
    state.counters["child_cpu_ms"] = 1e3 * cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProgramStartCpu)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
