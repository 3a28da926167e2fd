// Key-value database: Write and Read of 10,000 random keys beside a
// std::map doing the same, and Save / Load of those records beside the bare
// CSV conversions of the same sheet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "basekit/ftl/kv_database.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "bench_support.h"

namespace {

constexpr int kKeys = 10000, kValueBytes = 16;

// One value serves every key, so the write and read timings vary with the keys alone.
struct Data {
    std::vector<std::u16string> keys;
    CMyArray<unsigned char> value;
};

const Data& Keys() {
    // Built on the first call and kept for the process. The benchmarks that use it directly call
    // it before their timed loops, so generating keys is not measured. The fixed seed gives the
    // same keys on each run of a build.
    static const Data data = [] {
        Data d;
        std::mt19937 rng(42);
        // The range is printable ASCII without the space, so no key holds a zero that would end
        // c_str() early. It does include the comma and the quotation mark, which are special
        // characters in CSV.
        std::uniform_int_distribution<int> length(8, 24), unit(0x21, 0x7E);
        for (int i = 0; i < kKeys; ++i) {
            std::u16string key(static_cast<size_t>(length(rng)), u' ');
            for (char16_t& c : key) c = static_cast<char16_t>(unit(rng));
            // Repeats are not filtered out, but even the shortest keys have 94^8, about 6e15,
            // possible values.
            d.keys.push_back(key);
        }
        // Gives 0, 17, 34 up to 15 * 17 = 255, the largest step that still fits a byte.
        for (int i = 0; i < kValueBytes; ++i) d.value.Add(static_cast<unsigned char>(i * 17));
        return d;
    }();
    return data;
}

void BM_KvDatabaseWrite(benchmark::State& state) {
    const Data& d = Keys();
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        // A fresh database per iteration puts growth from empty and destruction inside the
        // measured time.
        C_KV_Database db;
        for (const auto& k : d.keys) db.Write(k.c_str(), d.value);
        benchmark::DoNotOptimize(db);
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_KvDatabaseWrite)->Unit(benchmark::kMillisecond);

void BM_MapWrite(benchmark::State& state) {
    const Data& d = Keys();
    // Copied before the allocation count is taken, so this vector is not charged to the loop.
    const std::vector<uint8_t> value(d.value.GetData(), d.value.GetData() + kValueBytes);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        std::map<std::u16string, std::vector<uint8_t>> map;
        // A new key first gets an empty vector, which the assignment then fills.
        for (const auto& k : d.keys) map[k] = value;
        benchmark::DoNotOptimize(map);
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MapWrite)->Unit(benchmark::kMillisecond);

void BM_KvDatabaseRead(benchmark::State& state) {
    const Data& d = Keys();
    C_KV_Database db;
    for (const auto& k : d.keys) db.Write(k.c_str(), d.value);
    // Declared outside the loop, so one array receives the result of every Read.
    CMyArray<unsigned char> value;
    for (auto _ : state)
        for (const auto& k : d.keys) benchmark::DoNotOptimize(db.Read(k.c_str(), value));
}
BENCHMARK(BM_KvDatabaseRead)->Unit(benchmark::kMillisecond);

void BM_MapRead(benchmark::State& state) {
    const Data& d = Keys();
    std::map<std::u16string, std::vector<uint8_t>> map;
    for (const auto& k : d.keys) map[k].assign(d.value.GetData(), d.value.GetData() + kValueBytes);
    std::vector<uint8_t> value;
    for (auto _ : state)
        for (const auto& k : d.keys) {
            auto it = map.find(k);
            // Copy assignment reuses the capacity gained on the first hit, so later 16-byte copies
            // need no allocation.
            if (it != map.end()) value = it->second;
            benchmark::DoNotOptimize(value);
        }
}
BENCHMARK(BM_MapRead)->Unit(benchmark::kMillisecond);

C_KV_Database& Filled() {
    // Shared by the save, load and sheet benchmarks, so none of them may change its records.
    static C_KV_Database db = [] {
        C_KV_Database x;
        for (const auto& k : Keys().keys) x.Write(k.c_str(), Keys().value);
        return x;
    }();
    return db;
}

void BM_KvDatabaseSave(benchmark::State& state) {
    Filled();  // filled outside the timed loop
    CMyArray<char> bytes;
    for (auto _ : state) {
        Filled().Save(bytes);
        benchmark::DoNotOptimize(bytes.GetData());
    }
}
BENCHMARK(BM_KvDatabaseSave)->Unit(benchmark::kMillisecond);

void BM_KvDatabaseLoad(benchmark::State& state) {
    CMyArray<char> bytes;
    Filled().Save(bytes);
    for (auto _ : state) {
        C_KV_Database db;
        if (db.Load(bytes) != 1) state.SkipWithError("the saved bytes did not verify");
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_KvDatabaseLoad)->Unit(benchmark::kMillisecond);

// The same sheet through the CSV conversions alone.
void BM_SheetToBin(benchmark::State& state) {
    CMyArray<char> bytes;
    Filled().Save(bytes);
    CSheet sheet;
    C_CSV_File::Bin2Sheet(bytes, sheet, 1);
    for (auto _ : state) {
        // The sheet was parsed once above, so only this conversion is timed. It writes over the
        // array that held the saved form.
        C_CSV_File::Sheet2Bin(sheet, bytes);
        benchmark::DoNotOptimize(bytes.GetData());
    }
}
BENCHMARK(BM_SheetToBin)->Unit(benchmark::kMillisecond);

void BM_BinToSheet(benchmark::State& state) {
    CMyArray<char> bytes;
    Filled().Save(bytes);
    for (auto _ : state) {
        // Starting from an empty sheet keeps one parse from meeting the rows of the last.
        CSheet sheet;
        benchmark::DoNotOptimize(C_CSV_File::Bin2Sheet(bytes, sheet, 1));
    }
}
BENCHMARK(BM_BinToSheet)->Unit(benchmark::kMillisecond);

}  // namespace
