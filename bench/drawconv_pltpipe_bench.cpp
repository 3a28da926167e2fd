// The PLT road: GetAllCurves of a generated 20 MiB PLT file through the work
// folder (copy, transmitter, FIFO, parser worker, record file, split,
// element walk), beside the same bytes decoded, dispatched, split and walked
// in memory on one thread. The folder road should stay within 2x: the FIFO
// hand-over, the polling and the record file must not dominate.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "basekit/system/myfindfile.h"
#include "bench_support.h"
#include "drawconv/my2dfiletranslate_pltfile.h"
#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "drawconv/plt/pltcurvewalk.h"
#include "drawconv/plt/pltgen_testhelper.h"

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

void BM_PltFolderRoad(benchmark::State& state) {
    static Folders folders;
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
