// Worker connection of a generation run: 16 worker objects of one host on
// loopback connect and load the worker library into 16 processes at once
// (the generation's worker step), beside 16 connectors connecting and
// loading one after another in the same run.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "axisplus/remote/genconnect.h"
#include "axisplus/remote/hostbinding.h"
#include "standins/vireo/vireo_testhelper.h"

namespace {

using namespace vireotest;
using Manager = CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>;
constexpr int kSlots = 16;

// One host stand-in on 127.0.0.1 prepared once by a generation run with one
// slot; the benchmark lays 16 workers out on that slot's folder.
struct Setup {
    TempDir dir;
    ServiceProc svc{dir.path, "127.0.0.1"};
    CRemoteCall_Misc::CGenConnect_Var var;
    bool ok = false;
    Setup() {
        if (!svc.Start()) return;
        svc.Trust(VIREOMISC_PATH);
        svc.Trust(REMOTE_TARGET_PATH);
        UseClientSettings(dir.path, svc.port, {"127.0.0.1"});
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        var.bShowState = 0;
        var.nFindHostMode = 1;
        var.fThreadMode = 1;
        var.strModuleName = u"libremote_target.so";
        var.gcUserFile.Add(CMyStringW(W(REMOTE_TARGET_PATH).c_str()));
        var.gcUserFileDst.Add(CMyStringW(u"libremote_target.so"));
        CMyStringW gather;
        gather.SetString((dir.path + "/gather/").c_str());
        var.strGatherDir = gather;
        std::filesystem::create_directories(dir.path + "/gather");
        {
            Manager once;
            CRemoteCall_Misc_GenConnect(var, once);
        }
        if (var.gcHost.GetSize() != 1 || var.gcHost[0].gcWorkDir.GetSize() != 1) return;
        auto& host = var.gcHost[0];
        const CMyStringW folder = host.gcWorkDir[0];
        host.nThreadCount = kSlots;
        host.gcWorkDir.SetArraySize(kSlots);
        host.gcPID.SetArraySize(kSlots);
        var.gcWorkerHost.SetArraySize(kSlots);
        var.gcWorkerSlot.SetArraySize(kSlots);
        for (int s = 0; s < kSlots; ++s) {
            host.gcWorkDir[s] = folder;
            host.gcPID[s] = 0;
            var.gcWorkerHost[s] = 0;
            var.gcWorkerSlot[s] = s;
        }
        ok = true;
    }
    CMyStringW Library() const {
        CMyStringW path = var.gcHost[0].gcWorkDir[0];
        path += var.strModuleName;
        return path;
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_WorkerStep16(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("host stand-in not prepared");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<Manager>();
        manager->gcWorker.CreateArray(1);
        manager->gcWorker[0].CreateArray(kSlots);
        for (int k = 0; k < kSlots; ++k) manager->gcWorkerPtr.Add(&manager->gcWorker[0][k]);
        state.ResumeTiming();
        CRemoteCall_Misc_GenConnect_Workers(s.var, *manager);
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkerStep16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SequentialPeer16(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("host stand-in not prepared");
        return;
    }
    const CMyStringW library = s.Library();
    for (auto _ : state) {
        state.PauseTiming();
        auto workers = std::make_unique<CRemoteCall_Misc[]>(kSlots);
        state.ResumeTiming();
        for (int k = 0; k < kSlots; ++k) {
            if (workers[k].Connect(u"127.0.0.1") != 1 || workers[k].Load_Library(library.GetBuffer(), -1) != 1) {
                state.SkipWithError("connection failed");
                return;
            }
        }
        state.PauseTiming();
        workers.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SequentialPeer16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
