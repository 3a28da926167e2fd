// The remote access link: (1) 4-byte register reads through the access
// client over a loop-back pair with the server on a second thread, beside the
// same read on the simulated target directly (the protocol's cost per
// access); (2) frame encode plus decode of 64-byte and 16 KiB blocks beside
// zlib's crc32 over the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "basekit/embedded/blockxmit.h"
#include "basekit/embedded/remoteaccess.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace {

void BM_RegisterReadDirect(benchmark::State& state) {
    CSimSTM32F10x sim;
    uint32_t v = 0;
    for (auto _ : state) {
        sim.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &v, 1, 4);
        sim.m_log.clear();
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_RegisterReadDirect);

void BM_RegisterReadRemote(benchmark::State& state) {
    C_Stream_LoopBack_Xmit_Group group;
    C_Block2Stream_Xmit xa, xb;
    xa.Init(group.Get_New_Port());
    xb.Init(group.Get_New_Port());
    CSimSTM32F10x sim;
    C_MyAccess_Server server(&sim, &xb);
    server.SetMemory(&sim);
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            server.Loop();
            sim.m_log.clear();
        }
    });
    C_MyAccess_Client client;
    client.SetXmitPort(&xa);
    uint32_t v = 0;
    for (auto _ : state) {
        if (client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &v, 1, 4) != 1) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v);
    }
    stop = true;
    serve.join();
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegisterReadRemote)->UseRealTime();

void BM_FrameRoundTrip(benchmark::State& state) {
    CMyArray<char> block(static_cast<int>(state.range(0)));
    for (int i = 0; i < block.GetSize(); ++i) block[i] = static_cast<char>(i * 31);
    CMyArray<char> frame, out;
    C_Stream2Block conv;
    for (auto _ : state) {
        C_Stream2Block::Block2Stream(block, frame);
        conv.Stream2Block(frame, out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameRoundTrip)->Arg(64)->Arg(16384);

void BM_ZlibCrc32(benchmark::State& state) {
    std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(16384);

}  // namespace
