// The PLT road: GetAllCurves of a generated 20 MiB PLT file through the work
// folder (copy, transmitter, FIFO, parser worker, record file, split,
// element walk), beside the same bytes decoded, dispatched, split and walked
// in memory on one thread. The folder road should stay within 2x: the FIFO
// hand-over, the polling and the record file must not dominate.
//
// ZR_DrawConvDll_GetDrawing of PLT files of 10,000 and 1,000,000 commands
// (pen-up moves each followed by three pen-down moves), beside a tokenizing
// pass over the same file: read it, split the commands, parse the numbers
// and collect the pen-down runs. Targets: at most 3x the tokenizer at 10k
// commands (the hand-overs between the threads are signalled, not polled),
// at most 2x at 1M. The CPU time of GetDrawing is the whole process's (every
// thread of the road).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "bench_support.h"
#include "drawconv/my2dfiletranslate_pltfile.h"
#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "drawconv/plt/pltcurvewalk.h"
#include "drawconv/plt/pltgen_testhelper.h"
#include "drawconv/zr_drawconvdll.h"
#include "platform/win/textconv.h"

namespace {

using t2DCurve = IC_My2DFileTranslate::t2DCurve;

const std::string& Stream() {
    static const std::string stream = [] {
        PltGenOptions opt;
        opt.nTargetBytes = 20u << 20;
        opt.nMinPairs = 2;
        opt.nMaxPairs = 8;
        opt.bLineEnds = false;
        opt.bOnePlot = true;
        return GeneratePlt(20261219, opt);
    }();
    return stream;
}

// A work folder and the drawing file outside it, made once.
struct Folders {
    std::string root, file;
    Folders() {
        char tmpl[] = "/tmp/zr_pltpipe_bench_XXXXXX";
        root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        setenv("ZR_DRAWCONV_WORKDIR", (root + "/work/").c_str(), 1);
        std::filesystem::create_directories(root + "/in");
        file = root + "/in/big.plt";
        std::ofstream(file, std::ios::binary) << Stream();
    }
    ~Folders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// n commands after "IN;SP1;": "PUx,y;" then three "PDx,y;", coordinates
// from a fixed sequence.
std::string CommandFile(int n) {
    std::string text = "IN;SP1;";
    text.reserve(static_cast<size_t>(n) * 13 + 16);
    uint32_t seed = 20261229;
    char line[48];
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>(seed >> 16) % 40000;
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>(seed >> 16) % 40000;
        const int len = std::snprintf(line, sizeof line, "%s%d,%d;", i % 4 == 0 ? "PU" : "PD", x, y);
        text.append(line, static_cast<size_t>(len));
    }
    return text;
}

Folders& SharedFolders() {
    static Folders folders;
    return folders;
}

const std::string& CommandFilePath(int n) {
    Folders& folders = SharedFolders();
    static std::string small, large;
    std::string& path = n == 10000 ? small : large;
    if (path.empty()) {
        path = folders.root + "/in/cmd" + std::to_string(n) + ".plt";
        std::ofstream(path, std::ios::binary) << CommandFile(n);
    }
    return path;
}

void BM_GetDrawing(benchmark::State& state) {
    const std::string& path = CommandFilePath(static_cast<int>(state.range(0)));
    ZR_DrawConvDll_Init();
    std::u16string wide = Utf8ToUtf16(path);
    int64_t curves = 0;
    for (auto _ : state) {
        const tZR_DrawConvDll_Drawing* d = ZR_DrawConvDll_GetDrawing(wide.data());
        if (d == nullptr) {
            state.SkipWithError("no drawing");
            break;
        }
        curves += d->nCurveCount;
    }
    state.counters["curves"] = benchmark::Counter(static_cast<double>(curves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetDrawing)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The tokenizer: read, cut at ';', parse the numbers, collect pen-down runs.
void BM_Tokenize(benchmark::State& state) {
    const std::string& path = CommandFilePath(static_cast<int>(state.range(0)));
    int64_t curves = 0;
    for (auto _ : state) {
        std::string bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char chunk[65536];
        for (ssize_t r; fd >= 0 && (r = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(r));
        if (fd >= 0) ::close(fd);
        std::vector<std::vector<float>> runs;
        std::vector<float> run;
        float x = 0, y = 0;
        bool down = false;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
            if (semi == nullptr) semi = end;
            if (semi - p >= 2) {
                const bool pd = p[0] == 'P' && p[1] == 'D';
                const bool pu = p[0] == 'P' && p[1] == 'U';
                std::vector<float> values;
                char* q = const_cast<char*>(p + 2);
                while (q < semi) {
                    char* next = nullptr;
                    values.push_back(std::strtof(q, &next));
                    if (next == q) break;
                    q = next;
                    if (q < semi && *q == ',') ++q;
                }
                if (pd) {
                    if (!down) {
                        run.assign({x, y});
                        down = true;
                    }
                    run.insert(run.end(), values.begin(), values.end());
                } else if (pu && down) {
                    runs.push_back(std::move(run));
                    run.clear();
                    down = false;
                }
                if ((pd || pu) && values.size() >= 2) {
                    x = values[values.size() - 2];
                    y = values.back();
                }
            }
            p = semi + 1;
        }
        if (down) runs.push_back(std::move(run));
        curves += static_cast<int64_t>(runs.size());
        benchmark::DoNotOptimize(runs.data());
    }
    state.counters["curves"] = benchmark::Counter(static_cast<double>(curves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Tokenize)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PltFolderRoad(benchmark::State& state) {
    Folders& folders = SharedFolders();
    C_My2DFileTranslate_PltFile adapter;
    const CMyStringW path = MyPathFromSystem(folders.file.c_str());
    int64_t curves = 0;
    for (auto _ : state) {
        CMyArray<t2DCurve> out;
        if (adapter.GetAllCurves(path, out, 0) != 1) {
            state.SkipWithError(adapter.LastFailure().c_str());
            break;
        }
        curves += out.GetSize();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Stream().size()));
    state.counters["curves"] = benchmark::Counter(static_cast<double>(curves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PltFolderRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PltInMemory(benchmark::State& state) {
    const std::string& stream = Stream();
    CPltFileNameInfo names;
    int64_t curves = 0;
    for (auto _ : state) {
        auto parser = std::make_unique<ScriptedParser>(&names);
        parser->m_stream = stream;
        for (;;) {
            parser->DecodeNextCommand();
            if (parser->m_bCmdValid)
                parser->DispatchDecodedCommand();
            else if (parser->Exhausted() && parser->GetReadPos() == parser->GetWritePos())
                break;
        }
        const CMyMemFile* buffer = parser->GetRecordBuffer().pFile;
        CMyMemFile records(1024);
        records.Write(const_cast<CMyMemFile*>(buffer)->GetPtr(), static_cast<unsigned>(buffer->GetLength()));
        // The page end the folder road's "PG;" gives the plot.
        PLT_CMD page;
        page.fType = 14;
        records.Write(&page, sizeof page);
        records.SeekToBegin();
        CSplitePltCmd2Group splitter;
        CPltCmdArray groups;
        if (splitter.Split(&records, &groups, CPltFileTranslate::NormalizeAngle(3.141592653589793)) != 1) {
            state.SkipWithError(splitter.LastRunEnd().c_str());
            break;
        }
        CMyArray<t2DCurve> out;
        PltGroupsToCurves(groups, 0, out, nullptr);
        curves += out.GetSize();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["curves"] = benchmark::Counter(static_cast<double>(curves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PltInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
