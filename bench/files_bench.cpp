// Costs of the file layer: a begin/end pair of the section statistics (it
// sits inside measured code, so its own cost and allocations matter), memory
// file writes, and a whole-file export with its ".tmp" backup and fsync
// beside a plain write of the same bytes (the price of not losing data).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/mymemfile.h"
#include "basekit/system/performancestatic.h"
#include "bench_support.h"

namespace {

// The name is used once before the allocation count is read, so any first-use cost of the
// checkpoint stays out of both the timing and the count.
void BM_PerformanceStaticBeginEnd(benchmark::State& state) {
    CPerformanceStatic stat;
    stat.StartPerformanceStatic();
    stat.BeginCheckPoint(u"warm");
    stat.EndCheckPoint(u"warm");
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        stat.BeginCheckPoint(u"warm");
        stat.EndCheckPoint(u"warm");
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_PerformanceStaticBeginEnd);

void BM_MemFileWrite(benchmark::State& state) {
    const unsigned chunk = static_cast<unsigned>(state.range(0));
    std::vector<char> bytes(chunk, 'x');
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        // A new file each iteration, so construction, any growth and destruction are timed with
        // the writes. The 16-byte case writes 4096 bytes in all, well below the 65536 given here;
        // the 4096-byte case writes 1 MiB, 16 times that.
        CMyMemFile file(1 << 16);
        for (int i = 0; i < 256; ++i) file.Write(bytes.data(), chunk);
        benchmark::DoNotOptimize(file.GetPtr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * chunk);
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MemFileWrite)->Arg(16)->Arg(4096);

struct TempFolder {
    TempFolder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/zr_files_bench_XXXXXX";
        path = ::mkdtemp(templ) ? std::string(templ) + "/" : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        // An empty path means that no folder was made, so nothing is removed. The error_code form
        // keeps a failed removal from throwing out of the destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void BM_ExportFile(benchmark::State& state) {
    TempFolder dir;
    CMyArray<char> data(static_cast<int>(state.range(0)));
    const CMyStringW file(std::string(dir.path + "x.bin").c_str());
    // The same name is exported each time, so from the second iteration on the export meets an
    // existing file.
    for (auto _ : state) {
        if (!CMyFileEdit::ExportFile(file, data)) state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ExportFile)->Arg(4096)->Arg(1 << 20);

void BM_PlainWrite(benchmark::State& state) {
    TempFolder dir;
    std::vector<char> data(static_cast<size_t>(state.range(0)));
    const std::string file = dir.path + "x.bin";
    for (auto _ : state) {
        // Opening, truncating and closing are timed too. Nothing is synced, so the data may still
        // be in the page cache when the iteration ends.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, data.data(), data.size()));
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The same sizes as BM_ExportFile, so the results compare pair by pair.
BENCHMARK(BM_PlainWrite)->Arg(4096)->Arg(1 << 20);

}  // namespace
