// The engine's encoder services on the scripted controller double: a
// reading with 0 and with 10,000 queued trigger points (the read copies
// only the counters), queueing 10,000 points beside a plain loop filling
// 16-byte records into a preallocated array (and the configuration save
// that queueing ends with, on the save queue), and one exchange pass over
// 8 idle encoders (no device access).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using Var = Engine::tEncoder_Set_Trig_Output_Var;

namespace {

// An engine on the double with live encoders 0 ... 7 of device 3 and 4;
// destroyed before the double. It works in a folder of its own (the
// configuration is saved there).
struct OnDouble {
    CScriptedController ctl;
    CAxisLinkPortScope scope{ctl};
    std::unique_ptr<Engine> engine;
    OnDouble() {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("encbench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        X::ResetControllerPropForTest();
        engine = std::make_unique<Engine>();
        for (int id = 0; id < 8; ++id) {
            engine->Encoder_Init(3 + id / 4, 20 + id % 4, id);
            engine->Encoder_Update_From_Reg(id, 0.0, 1.0);
        }
        FreeThreads();
    }
    void FreeThreads() {
        engine->ChangeForTest([](auto&, auto& rt) {
            for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
        });
    }
    // Empties encoder 0's queue, keeps one point in its sent list (so a
    // queueing call does not wait) and queues n points.
    void Queue(int n) {
        engine->ChangeForTest([n](auto& c, auto&) {
            Engine::tEncoder_Value& e = c.gcEncoder[0];
            Engine::tTrigOutData d;
            while (e.cTrigQueue.Take(d) == 1) {
            }
            while (e.cTrigSent.Take(d) == 1) {
            }
            e.cTrigSent.Append(d);
            for (int i = 0; i < n; ++i) e.cTrigQueue.Append(d);
        });
    }
};
OnDouble& Double() {
    static OnDouble d;
    return d;
}

void BM_EncoderReadValue(benchmark::State& state) {
    OnDouble& d = Double();
    d.Queue(static_cast<int>(state.range(0)));
    long long v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.engine->Encoder_Read_Value(0, &v));
        benchmark::DoNotOptimize(v);
    }
    d.Queue(0);
}
BENCHMARK(BM_EncoderReadValue)->Arg(0)->Arg(10000);

CMyArray<Var> Points(int n) {
    CMyArray<Var> points;
    for (int i = 0; i < n; ++i) {
        Var v;
        v.nTrig_Pos = i;
        v.nCompare_Mode = 4;
        v.nOutput_Mode = 1 + i % 5;
        v.fOutput_Time_ms = 1.0;
        points.Add(v);
    }
    return points;
}

void BM_EncoderSetTrigOutput10000(benchmark::State& state) {
    OnDouble& d = Double();
    const CMyArray<Var> points = Points(10000);
    for (auto _ : state) {
        state.PauseTiming();
        d.Queue(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(d.engine->Encoder_Set_TrigOutput(0, points));
    }
    d.Queue(0);
}
BENCHMARK(BM_EncoderSetTrigOutput10000)->Unit(benchmark::kMicrosecond);

// The configuration's save that every queueing call ends with, the queue
// holding the 10,000 points just queued: the call queues the save on the
// save queue, or joins the one waiting there.
void BM_SaveConfigWithQueued(benchmark::State& state) {
    OnDouble& d = Double();
    d.Queue(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(d.engine->Save_Config());
    d.Queue(0);
}
BENCHMARK(BM_SaveConfigWithQueued)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct Record16 {
    double position;
    unsigned char fields[8];
};

void BM_Fill16ByteRecords10000(benchmark::State& state) {
    const CMyArray<Var> points = Points(10000);
    std::vector<Record16> out(10000);
    for (auto _ : state) {
        for (int i = 0; i < points.GetSize(); ++i) {
            Record16& r = out[i];
            r.position = static_cast<double>(points[i].nTrig_Pos);
            std::memset(r.fields, 0, 8);
            r.fields[0] = static_cast<unsigned char>(1 | (points[i].nOutput_Pin << 4));
            r.fields[1] = static_cast<unsigned char>(points[i].nCompare_Mode | (points[i].nOutput_Mode << 4));
            const int t = static_cast<int>(points[i].fOutput_Time_ms * 25.0);
            r.fields[2] = static_cast<unsigned char>(t);
            r.fields[3] = static_cast<unsigned char>(t >> 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fill16ByteRecords10000)->Unit(benchmark::kMicrosecond);

void BM_ExchangePass8IdleEncoders(benchmark::State& state) {
    OnDouble& d = Double();
    d.Queue(0);
    d.engine->ChangeForTest([](auto& c, auto&) {
        Engine::tTrigOutData p;
        while (c.gcEncoder[0].cTrigSent.Take(p) == 1) {
        }
    });
    // The first pass of an encoder maps its two point channels, each on a
    // free thread: done here, one encoder at a time, with the threads freed
    // in between as the worker's read-back would.
    for (int id = 0; id < 8; ++id) {
        d.FreeThreads();
        d.engine->Encoder_ExchangeTrig_Routine(14, id);
    }
    d.FreeThreads();
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.engine->Encoder_ExchangeTrig_Routine(-1, -1));
        // The worker's read-back frees the thread again.
        d.FreeThreads();
        if (state.iterations() % 4096 == 0) d.ctl.TakeServices();
    }
}
BENCHMARK(BM_ExchangePass8IdleEncoders);

}  // namespace

BENCHMARK_MAIN();
