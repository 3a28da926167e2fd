// The flash translation layer on the NOR test flash: block writes and reads
// per second and the map rebuild, at 1 MiB (4 KiB erase blocks) and 16 MiB
// (64 KiB erase blocks), beside the raw cost of the same bytes on the same
// flash (one Write_Data of a sector after an erase, one Read_Data). Counters:
// flash programs and erases per logical write. BM_FtlWear runs the wear
// workloads of docs/arch/ftl.md (reported, not asserted).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "basekit/ftl/ftl.h"
#include "testsupport/flashsim/testflash.h"

namespace {

CTestFlash::tGeometry Geometry(int64_t mib) {
    return mib == 1 ? CTestFlash::NorGeometry(4096, 1 << 20) : CTestFlash::NorGeometry(65536, 16 << 20);
}

CBuffer Random(int size, std::mt19937& rng) {
    CBuffer b;
    b.AllocateBuffer(size, 0);
    for (int i = 0; i < size; ++i) b.GetBuffer()[i] = static_cast<unsigned char>(rng());
    return b;
}

// A mounted layer whose first half of usable blocks holds data.
struct Loaded {
    explicit Loaded(int64_t mib) : flash(Geometry(mib)), rng(5489) {
        if (ftl.Init(&flash) != 1) std::abort();
        size = ftl.Get_Block_Size();
        used = ftl.Get_Block_Count() / 2;
        for (int i = 0; i < used; ++i) {
            if (ftl.Write_Block(i, Random(size, rng)) != 1) std::abort();
        }
    }
    CTestFlash flash;
    std::mt19937 rng;
    C_FTL ftl;
    int size = 0, used = 0;
};

void BM_FtlWrite(benchmark::State& state) {
    Loaded l(state.range(0));
    std::vector<CBuffer> data;
    for (int i = 0; i < 64; ++i) data.push_back(Random(l.size, l.rng));
    const uint64_t programs = l.flash.TotalPrograms(), erases = l.flash.TotalErases();
    int k = 0;
    for (auto _ : state) {
        const int block = static_cast<int>(l.rng() % static_cast<unsigned>(l.used));
        if (l.ftl.Write_Block(block, data[k++ & 63]) != 1) state.SkipWithError("write failed");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["programs/write"] = static_cast<double>(l.flash.TotalPrograms() - programs) / n;
    state.counters["erases/write"] = static_cast<double>(l.flash.TotalErases() - erases) / n;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * l.size);
}
BENCHMARK(BM_FtlWrite)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_FtlRead(benchmark::State& state) {
    Loaded l(state.range(0));
    CBuffer got;
    for (auto _ : state) {
        const int block = static_cast<int>(l.rng() % static_cast<unsigned>(l.used));
        if (l.ftl.Read_Block(block, got) != 1) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * l.size);
}
BENCHMARK(BM_FtlRead)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_FtlMapRebuild(benchmark::State& state) {
    Loaded l(state.range(0));
    for (auto _ : state) {
        if (l.ftl.Refresh_FTL_Map(0) != 1) state.SkipWithError("rebuild failed");
    }
    state.counters["entries"] = l.ftl.m_gcMap.GetSize();
}
BENCHMARK(BM_FtlMapRebuild)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_FtlMount(benchmark::State& state) {
    Loaded l(state.range(0));
    for (auto _ : state) {
        C_FTL ftl;
        if (ftl.Init(&l.flash) != 1) state.SkipWithError("mount failed");
    }
}
BENCHMARK(BM_FtlMount)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// The raw flash: the same sector-sized program at its physical address
// (the erase that makes room is not timed) and the same read.
int SectorSize(int64_t mib) { return mib == 1 ? 256 : 1024; }

void BM_RawWrite(benchmark::State& state) {
    CTestFlash flash(Geometry(state.range(0)));
    std::mt19937 rng(5489);
    const int size = SectorSize(state.range(0));
    const int block = flash.Geometry().nEraseBlock;
    CMyArray<unsigned char> data;
    for (int i = 0; i < size; ++i) data.Add(static_cast<unsigned char>(rng()));
    int addr = 0;
    flash.Erase_Block(0, block);
    for (auto _ : state) {
        if (addr + size > block) {
            state.PauseTiming();
            flash.Erase_Block(0, block);
            addr = 0;
            state.ResumeTiming();
        }
        if (flash.Write_Data(addr, data, nullptr) != 1) state.SkipWithError("program failed");
        addr += size;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RawWrite)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_RawRead(benchmark::State& state) {
    // The physical sectors of the blocks BM_FtlRead reads, in the same order.
    Loaded l(state.range(0));
    std::vector<int> addr(l.used);
    for (int i = 0; i < l.used; ++i) addr[i] = l.ftl.Find_Sector_Index(i)->nAddr;
    CMyArray<unsigned char> got;
    for (auto _ : state) {
        const int block = static_cast<int>(l.rng() % static_cast<unsigned>(l.used));
        if (l.flash.Read_Data(addr[block], l.size, got, nullptr) != 1) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * l.size);
}
BENCHMARK(BM_RawRead)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// Wear at 1 MiB with 4 KiB blocks over <count> single-block writes (the
// second argument): 0 = uniform over every usable block, 1 = ten hot blocks
// while 60 % of the device holds data written once. The uniform workload at
// 100,000 writes runs for well over ten minutes. 40,000 writes are the
// short form: after 30,000 about one of the 3,822 usable blocks is still
// unwritten, so the last quarter meets the full device; the figures are
// means over all writes, the filling included.
void BM_FtlWear(benchmark::State& state) {
    const int kWrites = static_cast<int>(state.range(1));
    for (auto _ : state) {
        CTestFlash flash(Geometry(1));
        std::mt19937 rng(5489);
        C_FTL ftl;
        if (ftl.Init(&flash) != 1) std::abort();
        const int usable = ftl.Get_Block_Count();
        const int size = ftl.Get_Block_Size();
        CBuffer data = Random(size, rng);
        int cold = 0;
        if (state.range(0) == 1) {
            cold = usable * 6 / 10;
            for (int i = 0; i < cold; ++i) {
                if (ftl.Write_Block(10 + i, data) != 1) std::abort();
            }
        }
        const uint64_t programs = flash.TotalPrograms(), erases = flash.TotalErases();
        for (int w = 0; w < kWrites; ++w) {
            const int block = state.range(0) == 0 ? static_cast<int>(rng() % static_cast<unsigned>(usable))
                                                  : static_cast<int>(rng() % 10u);
            data.GetBuffer()[0] = static_cast<unsigned char>(w);
            if (ftl.Write_Block(block, data) != 1) {
                state.SkipWithError("write failed");
                return;
            }
        }
        state.counters["EraseSpread"] = flash.EraseSpread();
        state.counters["erases/write"] = static_cast<double>(flash.TotalErases() - erases) / kWrites;
        state.counters["programs/write"] = static_cast<double>(flash.TotalPrograms() - programs) / kWrites;
        int lo = 1 << 30, hi = 0;
        for (int b = 0; b < flash.BlockCount(); ++b) {
            lo = std::min(lo, flash.EraseCount(b));
            hi = std::max(hi, flash.EraseCount(b));
        }
        state.counters["erases min"] = lo;
        state.counters["erases max"] = hi;
    }
}
BENCHMARK(BM_FtlWear)
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({0, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
