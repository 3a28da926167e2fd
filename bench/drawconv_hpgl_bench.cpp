// HPGL decoding and dispatching: a generated 16 MiB PLT stream held in memory
// (pen moves of 2 to 8 pairs, SP, LT, AA, CI; one plot) through the decoder
// and the parser's command processes into the record buffer, beside a plain
// tokenizer of the same bytes (memchr to each ';', strtof for the numbers).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"
#include "drawconv/plt/hpglcmdparser2_testhelper.h"
#include "drawconv/plt/pltgen_testhelper.h"

namespace {

const std::string& Stream() {
    static const std::string stream = [] {
        PltGenOptions opt;
        opt.nTargetBytes = 16u << 20;
        opt.nMinPairs = 2;
        opt.nMaxPairs = 8;
        opt.bLineEnds = false;
        opt.bOnePlot = true;
        return GeneratePlt(20261218, opt);
    }();
    return stream;
}

void BM_HpglDecodeAndDispatch(benchmark::State& state) {
    const std::string& stream = Stream();
    CPltFileNameInfo names;
    int64_t commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto parser = std::make_unique<ScriptedParser>(&names);
        parser->m_stream = stream;
        state.ResumeTiming();
        int64_t n = 0;
        // Steps until the stream is used up and the last command is out.
        for (;;) {
            parser->DecodeNextCommand();
            if (parser->m_bCmdValid) {
                parser->DispatchDecodedCommand();
                ++n;
            } else if (parser->Exhausted() && parser->GetReadPos() == parser->GetWritePos()) {
                break;
            }
        }
        benchmark::DoNotOptimize(parser->GetRecordBuffer().nCount);
        commands += n;
        state.PauseTiming();
        parser.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["cmds/s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HpglDecodeAndDispatch)->Unit(benchmark::kMillisecond);

// The peer: two letters, then numbers separated by ',' up to the ';'.
void BM_PlainTokenizer(benchmark::State& state) {
    const std::string& stream = Stream();
    int64_t commands = 0;
    for (auto _ : state) {
        const char* p = stream.data();
        const char* const end = p + stream.size();
        int64_t n = 0;
        double sum = 0;
        while (p < end) {
            const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
            if (semi == nullptr) break;
            const char* q = p + 2;
            while (q < semi) {
                char* next = nullptr;
                sum += std::strtof(q, &next);
                if (next == q) break;
                q = next;
                if (q < semi && *q == ',') ++q;
            }
            ++n;
            p = semi + 1;
        }
        benchmark::DoNotOptimize(sum);
        commands += n;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["cmds/s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainTokenizer)->Unit(benchmark::kMillisecond);

}  // namespace
