// A remote call between two processes on loopback, beside its transport in
// the same run:
// - RemoteCall of a request carrying 64 KiB there and 64 KiB back, through
//   the host library to a user process of the service that loaded the
//   remote-call target library;
// - VireoHost_DirectTransmit of a message of the same size to the echo
//   library in another user process of the same service (the transport
//   alone: no serialising, no reply buffers).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remote_testtypes_testhelper.h"
#include "basekit/serialize/serialize_mem.h"
#include "standins/vireo/vireo_testhelper.h"

namespace {

using namespace vireotest;
constexpr int kPayload = 64 << 10;

struct Setup {
    TempDir dir;
    ServiceProc svc{dir.path, "127.0.0.1"};
    bool ok = false;
    Setup() {
        if (!svc.Start()) return;
        svc.Trust(REMOTE_TARGET_PATH);
        UseClientSettings(dir.path, svc.port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        ok = true;
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void* Allocate(int size) { return std::malloc(static_cast<size_t>(size)); }

void BM_RemoteCall64KiB(benchmark::State& state) {
    Setup& s = TheSetup();
    CRemoteProbe probe;
    if (!s.ok || probe.Connect(u"127.0.0.1") != 1 ||
        probe.Deploy(W(REMOTE_TARGET_PATH).c_str(), u"r/libremote_target.so") != 1 ||
        probe.Load_Library(u"r/libremote_target.so", -1) != 1) {
        state.SkipWithError("no service");
        return;
    }
    probe.m_cPayload.AllocateBuffer(kPayload, 0);
    probe.m_nReplyBytes = kPayload;
    for (auto _ : state) {
        if (probe.RemoteCall() != 1 || probe.m_cPayload.GetLogicalBufferSize() != kPayload)
            state.SkipWithError("no reply");
    }
}

void BM_DirectTransmit64KiB(benchmark::State& state) {
    Setup& s = TheSetup();
    const int h = s.ok ? Host().Connect(u"127.0.0.1") : 0;
    if (h <= 0 || Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"e/libvireo_echo.so") != 1 ||
        Host().LoadLibrary64(h, u"e/libvireo_echo.so") <= 0) {
        state.SkipWithError("no service");
        return;
    }
    // The size of the remote call's message: the request image and its name.
    CRemoteProbe probe;
    probe.m_cPayload.AllocateBuffer(kPayload, 0);
    CBuffer image, message;
    CStructSerializeMethod_Mem method;
    method.Serialize(probe, image);
    CRemoteCall_Connector::PackCall(probe.GetTypeName(), image, message);
    std::vector<char> payload(static_cast<size_t>(message.GetLogicalBufferSize()), 'x');
    for (auto _ : state) {
        void* reply = Host().DirectTransmit(h, payload.data(), static_cast<int>(payload.size()), Allocate);
        if (!reply) state.SkipWithError("no reply");
        std::free(reply);
    }
    Host().Disconnect(h);
}

}  // namespace

BENCHMARK(BM_RemoteCall64KiB)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectTransmit64KiB)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
