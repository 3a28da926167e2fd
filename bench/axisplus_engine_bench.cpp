// The extension engine's looping program on PulseHost on the simulated
// machine: one generation and handover of the loop with every axis but the
// master bound, beside appending the same number of NOPs through the flat
// interface; and one pass of the register mirror with every axis mapped,
// beside one bare ReadControlerRegVal of the registers the engine took.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "basekit/persist/serialize_table.h"

namespace X = ZR_Controller_Extend_Cmd;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

namespace {

// An engine on a PulseHost of its own, its loop thread the last thread,
// working in a folder of its own (the generations write the feedback file).
struct OnPulseHost {
    zrtest::PulseHostProcess host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    std::unique_ptr<Engine> engine;
    std::string folder;
    int scan = -1;
    bool ok = false;
    OnPulseHost() {
        if (host.port <= 0) return;
        object = std::make_unique<DEZUvavevUzavurodu>();
        object->SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) != 1) return;
        port = std::make_unique<CAxisLinkClassPort>(*object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
        X::ResetControllerPropForTest();
        X::CLock_AtomThreadIns::ResetLockerForTest();
        char templ[] = "/tmp/zr_enginebench_XXXXXX";
        if (::mkdtemp(templ) == nullptr || ::chdir(templ) != 0) return;
        folder = templ;
        engine = std::make_unique<Engine>();
        scan = engine->ConfigForTest().cProp.nThreadCount - 1;
        engine->ChangeForTest([this](auto& c, auto&) { c.nScanThread = scan; });
        ok = true;
    }
    ~OnPulseHost() {
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        engine.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

// One PulseHost for the whole run (the port is bound process-wide); the
// mirror pass runs first, before the worker's jobs start with the loop.
OnPulseHost& Host() {
    static OnPulseHost h;
    return h;
}

int g_nLoopLength = 0;  // instructions of one generation, for the NOP peer

// The register mirror's pass with every axis flagged mapped (one range
// read), on an engine whose worker does not run.
void BM_RegisterMirrorPassAllMapped(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    h.engine->ChangeForTest([](auto&, auto& rt) {
        for (int a = 0; a < rt.gcAxisState.GetSize(); ++a) rt.gcAxisState[a].bMapped = 1;
    });
    Engine::Update_Loop_ReadIns_Buf buf;
    for (auto _ : state) benchmark::DoNotOptimize(h.engine->Update_Loop_ReadIns(buf));
}
BENCHMARK(BM_RegisterMirrorPassAllMapped)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The peer: one read of every register the engine took.
void BM_BareRangeRead(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    const auto prop = h.engine->ConfigForTest().cProp;
    const int last = 24 * prop.nAxisCount + 11 + 3 * prop.nThreadCount - 1;
    std::unique_ptr<double[]> regs(new double[last + 1]);
    for (auto _ : state) benchmark::DoNotOptimize(h.object->ReadControlerRegVal(h.scan, 0, last, regs.get()));
    state.counters["registers"] = last + 1;
}
BENCHMARK(BM_BareRangeRead)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_LoopGenerationAndHandoverAllBound(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok) {
        state.SkipWithError("no PulseHost");
        return;
    }
    const int axes = h.engine->ConfigForTest().cProp.nAxisCount;
    h.engine->ChangeForTest([axes](auto& c, auto&) {
        for (int a = 1; a < axes; ++a) c.gcAxis[a].nFollowMaster = 0;
    });
    if (h.engine->Update_Loop_Ins(1) != 1) {
        state.SkipWithError("no loop");
        return;
    }
    int length = 0;
    for (auto _ : state) {
        const long long before = h.engine->Get_Thread_Ins_AllCount(h.scan);
        benchmark::DoNotOptimize(h.engine->Update_Loop_Ins(1));
        length = static_cast<int>(h.engine->Get_Thread_Ins_AllCount(h.scan) - before);
    }
    g_nLoopLength = length;
    state.counters["instructions"] = length;
    state.counters["bound_axes"] = axes - 1;
}
BENCHMARK(BM_LoopGenerationAndHandoverAllBound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The peer: the same number of NOPs on thread 2, then one query, whose
// reply comes after every instruction sent before it.
void BM_AppendSameNumberOfNops(benchmark::State& state) {
    OnPulseHost& h = Host();
    if (!h.ok || g_nLoopLength <= 0) {
        state.SkipWithError("no PulseHost or no loop length");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < g_nLoopLength; ++i) h.object->NOP(2);
        int len = 0, finished = 0;
        benchmark::DoNotOptimize(h.object->GetThreadInsBufferRemainCount(2, len, finished));
        state.PauseTiming();
        X::WaitForAllInsFinish(2);
        state.ResumeTiming();
    }
    state.counters["instructions"] = g_nLoopLength;
}
BENCHMARK(BM_AppendSameNumberOfNops)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
