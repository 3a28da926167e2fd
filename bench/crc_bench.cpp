// Checksum throughput: CRC-32C by instruction and by table, CRC-64, the
// wide string's checksums, and a plain byte-table CRC-32C as the baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "basekit/buffers/crc32c.h"
#include "basekit/buffers/crc64.h"
#include "basekit/containers/mystringw.h"
#include "bench_support.h"

namespace {

// Keeps the low 8 bits of each draw. The seed is fixed, so benches with equal n hash the same
// bytes and their throughputs compare directly.
std::vector<unsigned char> RandomBytes(size_t n) {
    std::mt19937 rng(5489);
    std::vector<unsigned char> v(n);
    for (unsigned char& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// The baseline: the textbook one-table loop.
struct PlainTable {
    uint32_t t[256];
    // Each entry is the byte i pushed through eight single-bit steps, low bit first. Entry 0 stays
    // 0; entry 128 shifts down to 1 in seven steps, and the eighth makes it 0x82F63B78.
    PlainTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t x = i;
            for (int k = 0; k < 8; ++k) x = (x & 1) ? (0x82F63B78u ^ (x >> 1)) : (x >> 1);
            t[i] = x;
        }
    }
    // Applies no inversion before or after, so a result can be passed back in as crc to continue
    // over the next block, and n = 0 returns crc unchanged. From crc 0, the single byte 0x80 gives
    // t[128] = 0x82F63B78, while zero bytes leave it at 0.
    uint32_t Update(uint32_t crc, const unsigned char* p, size_t n) const {
        for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ t[(crc ^ p[i]) & 0xFF];
        return crc;
    }
};

void BM_Crc32X86(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
    const CCrc32_X86 crc;
    // The path depends on the machine, so the label records which one the figures belong to.
    state.SetLabel(crc.UsesHardware() ? "instruction" : "table");
    for (auto _ : state) benchmark::DoNotOptimize(crc.UpdateCrc32Val(0, data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32X86)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32Table(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Calls the table path directly, so it is measured even where the bench above reports the
        // instruction.
        benchmark::DoNotOptimize(CCrc32_X86::UpdateTable(0, data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32Table)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32PlainTableBaseline(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
    // Built before the loop, so the 256 x 8 steps of filling it are not timed.
    const PlainTable table;
    for (auto _ : state) benchmark::DoNotOptimize(table.Update(0, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32PlainTableBaseline)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc64(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
    const CCrc64_SoftWare_Reserve crc;
    for (auto _ : state) benchmark::DoNotOptimize(crc.UpdateCrcVal(0, data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc64)->Arg(64)->Arg(4096);

// Checksums of a short key text, as the table serializer and the stores use them.
void BM_MyStringWCRC32(benchmark::State& state) {
    const CMyStringW key(u"C_Axis_Config.m_nAxisCount");
    // Read after the key is built, so only allocations made by the checksum calls are reported.
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(key.CRC32(0));
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MyStringWCRC32);

void BM_MyStringWCRC64(benchmark::State& state) {
    const CMyStringW key(u"C_Axis_Config.m_nAxisCount");
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(key.CRC64(0));
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MyStringWCRC64);

}  // namespace
