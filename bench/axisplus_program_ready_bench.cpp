// AxisPlus's ready-made programs: the batched data-input reader's gather
// beside a plain sort of the same FIFO read, and the distance search of the
// speed envelope with the number of planned moves it makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "axisplus/program/datain_batchget.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kReaders = 16;
constexpr int kSamples = 2000;  // 10,000 doubles: one full gather
constexpr int kFifo = 4;

CScriptedController& Double() {
    static CScriptedController ctl;
    static CAxisLinkPortScope scope(ctl);
    return ctl;
}

// 2,000 records spread over 16 inputs, ids 100..115 in a scrambled order.
const std::vector<double>& Records() {
    static const std::vector<double> records = [] {
        std::vector<double> r;
        for (int k = 0; k < kSamples; ++k) {
            const int id = 100 + (k * 7) % kReaders;
            r.insert(r.end(), {CDataIn_BatchGet::kRecordMarker, static_cast<double>(id), k * 0.5,
                               static_cast<double>(k), static_cast<double>(k / kReaders)});
        }
        return r;
    }();
    return records;
}

void BM_GatherDataTo16Readers(benchmark::State& state) {
    CScriptedController& ctl = Double();
    CDataIn_BatchGet::Init(1, kFifo);
    std::vector<std::unique_ptr<CDataIn_BatchGet>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<CDataIn_BatchGet>());
        readers.back()->CheckIn(100 + i);
    }
    CMyArray<double> values;
    CMyArray<unsigned long long> global, local;
    for (auto _ : state) {
        state.PauseTiming();
        ctl.AppendFifo(kFifo, Records());
        for (auto& r : readers) r->Take_Data(values, global, local);  // empty, as a caller keeps them
        state.ResumeTiming();
        benchmark::DoNotOptimize(CDataIn_BatchGet::GatherData());
    }
    readers.clear();
    CDataIn_BatchGet::Reset_All();
    ctl.TakeLines(1);
    ctl.TakeServices();
}
BENCHMARK(BM_GatherDataTo16Readers);

// The peer: the same FIFO read, then each record appended to the vectors of
// its input, found by binary search in a sorted id list.
void BM_FifoReadAndPlainSort(benchmark::State& state) {
    CScriptedController& ctl = Double();
    std::vector<int> ids(kReaders);
    for (int i = 0; i < kReaders; ++i) ids[i] = 100 + i;
    struct Sink {
        std::vector<double> values;
        std::vector<unsigned long long> global, local;
    };
    std::vector<Sink> sinks(kReaders);
    std::vector<double> buffer(10000);
    for (auto _ : state) {
        state.PauseTiming();
        ctl.AppendFifo(kFifo, Records());
        for (Sink& s : sinks) {
            s.values.clear();
            s.global.clear();
            s.local.clear();
        }
        state.ResumeTiming();
        int count = static_cast<int>(buffer.size());
        AxisLinkPort().GetDataFromFifoObjectBatch(kFifo, buffer.data(), count);
        for (int i = 0; i + 5 <= count; i += 5) {
            const double* r = &buffer[i];
            if (r[0] != CDataIn_BatchGet::kRecordMarker) break;
            const auto at = std::lower_bound(ids.begin(), ids.end(), static_cast<int>(r[1]));
            Sink& s = sinks[at - ids.begin()];
            s.values.push_back(r[2]);
            s.global.push_back(static_cast<unsigned long long>(r[3]));
            s.local.push_back(static_cast<unsigned long long>(r[4]));
        }
        benchmark::DoNotOptimize(sinks.data());
    }
    ctl.TakeServices();
}
BENCHMARK(BM_FifoReadAndPlainSort);

// One distance search (100 /s under 1000 /s² and an unlimited jerk),
// with the planned moves per search as a counter.
void BM_SpeedEnvelope2Distance(benchmark::State& state) {
    const long long before = X::SpeedEnvelopeProbeCount();
    double t = 0;
    for (auto _ : state) benchmark::DoNotOptimize(X::Axis_SpeedEnvelope2Distance(100, 1000, 1e9, &t));
    state.counters["probes"] = benchmark::Counter(static_cast<double>(X::SpeedEnvelopeProbeCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SpeedEnvelope2Distance)->Unit(benchmark::kMicrosecond);

}  // namespace
