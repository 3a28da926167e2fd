// The conversion slot's memory form, which PulseHost loads on its real-time
// thread when SET_SPACECOORDINATES runs: a 6-axis chain with 4 targets.
// Load beside the floor of the same work done directly (ZR_BaseKit's
// CHashCode2::LoadFromMem of the two blobs and one record look-up and copy
// per leaf); the save with its reload check beside it. Field-path keys of a
// 7-level path beside CCrc32_X86 over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mathpack/spaceconvertor.h"
#include "planning/persist/fieldpath.h"
#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/hashstore/hashcode2.h"
#include "bench_support.h"

namespace {

// Answers both slot look-ups with null, so the benchmarks run with no outline or vector slots
// behind the convertor.
class BareConvertor : public CVovoziVuzodovMathPack_SpaceConvertor {
public:
    OutLineParameterStruct* GetOutLineSlotParameter(int) override { return nullptr; }
    emxArray_real_T* GetVectorsDataSlot(int) override { return nullptr; }
};

// Builds three translations along x, y and z, then three rotations about z, x and y. The first
// rotation passes through the origin and the other two through p. Everything goes into slot 0, the
// same slot that Form saves.
std::unique_ptr<BareConvertor> SixAxisChain() {
    auto c = std::make_unique<BareConvertor>();
    double o[3] = {0, 0, 0}, p[3] = {0.1, 0.2, 0.3};
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    c->AddTranslationConversionAxis(0, x, 0);
    c->AddTranslationConversionAxis(0, y, 0);
    double z2[3] = {0, 0, 1};
    c->AddTranslationConversionAxis(0, z2, 0);
    c->AddRotateConversionAxis(0, o, z, 0);
    double x2[3] = {1, 0, 0}, y2[3] = {0, 1, 0};
    c->AddRotateConversionAxis(0, p, x2, 0);
    c->AddRotateConversionAxis(0, p, y2, 0);
    double v[3] = {0, 0, -1}, q[3] = {0, 0, 0.2};
    c->AddOrgTargetVector(0, -1, v, 0, -1, 0);
    c->AddOrgTargetPoint(0, -1, q, 0, -1, 0);
    c->AddOrgTargetVector(0, 4, v, 0, 1, 0);
    c->AddOrgTargetPoint(0, 4, q, 0, 1, 0);
    // The last argument below must equal the length of both arrays.
    double lo[6] = {-1, -1, -1, -3, -3, -3}, hi[6] = {1, 1, 1, 3, 3, 3};
    c->SetConvertSpaceCoordinateOutputRange(0, lo, hi, 6);
    return c;
}

// Copies the saved bytes into a vector, so callers do not depend on the pointer the save handed
// out.
std::vector<char> Form(BareConvertor& c) {
    void* p = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(0, p, n);
    return std::vector<char>(static_cast<char*>(p), static_cast<char*>(p) + n);
}

// The keys of every record of a blob (its documented layout).
std::vector<std::string> KeysOf(const unsigned char* blob, int len) {
    std::vector<std::string> keys;
    // Records start after a 16-byte header, and the last 4 bytes of the blob are not part of any
    // record.
    int off = 16;
    // Nine bytes is the smallest record: one leading byte and two 4-byte lengths, with key and
    // payload both empty. The lengths inside are used as they stand, so the blob must be well
    // formed.
    while (off + 9 <= len - 4) {
        uint32_t kl = 0, pl = 0;
        // Copied with memcpy because the lengths follow data of varying size and may be unaligned.
        memcpy(&kl, blob + off + 1, 4);
        keys.emplace_back(reinterpret_cast<const char*>(blob + off + 5), kl);
        memcpy(&pl, blob + off + 5 + kl, 4);
        // With a 4-byte key and an 18-byte payload the step is 9 + 22 = 31, so a record at 16 is
        // followed by one at 47.
        off += 9 + static_cast<int>(kl + pl);
    }
    return keys;
}

void BM_LoadMemoryForm(benchmark::State& state) {
    auto src = SixAxisChain();
    std::vector<char> form = Form(*src);
    // One target object serves all iterations, so each load after the first replaces the result of
    // the one before.
    auto c = std::make_unique<BareConvertor>();
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        c->LoadSpaceCoordinateConversionStructFromMem(form.data(), static_cast<int>(form.size()), 1);
        // Makes the compiler treat the loaded state as observed, so its writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
    state.counters["bytes"] = static_cast<double>(form.size());
}
BENCHMARK(BM_LoadMemoryForm);

void BM_LoadFloorDirect(benchmark::State& state) {
    auto src = SixAxisChain();
    std::vector<char> form = Form(*src);
    CPackArray2FlatBufferDatas pack;
    pack.InitGetArray(form.data(), static_cast<int>(form.size()));
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<std::vector<std::string>> keys;
    // Takes the two packed arrays out in stored order. Copying them and listing their keys here
    // keeps unpacking and key parsing out of the timed loop.
    for (int i = 0; i < 2; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        pack.GetStoreArray(p, n);
        blobs.emplace_back(p, p + n);
        keys.push_back(KeysOf(p, n));
    }
    // Room for 4096 * 8 = 32768 bytes. Every payload is copied to the start, so this limits a
    // single record to 32778 bytes including the 10 that are skipped.
    std::vector<double> sink(4096);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            // Buffer and table are rebuilt for each blob on every pass, so their allocations
            // belong to the reported count.
            CBuffer b;
            b.SetBuffer(blobs[i].data(), blobs[i].size());
            CHashCode2 table;
            table.LoadFromMem(b);
            for (const std::string& k : keys[i]) {
                const unsigned char* d = nullptr;
                CHashObjectBase* o = nullptr;
                const int len = table.LookupRecord(reinterpret_cast<const unsigned char*>(k.data()),
                                                   static_cast<uint32_t>(k.size()), d, o);
                // The first 10 bytes of a record are not copied: a length of 18 yields 8 bytes,
                // one double. The test also keeps the subtraction positive before the cast to
                // size_t.
                if (len > 10) memcpy(sink.data(), d + 10, static_cast<size_t>(len - 10));
            }
        }
        benchmark::DoNotOptimize(sink.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_LoadFloorDirect);

void BM_SaveMemoryFormWithCheck(benchmark::State& state) {
    // The chain is built once, so its construction stays outside the measured save.
    auto c = SixAxisChain();
    for (auto _ : state) {
        void* p = nullptr;
        int n = 0;
        c->SaveSpaceCoordinateConversionStructToMem(0, p, n);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_SaveMemoryFormWithCheck);

// Both benchmarks below take their input from this one path, which keeps their timings comparable.
constexpr FieldPathNode kPath7[7] = {{"SourceStructData", 1},
                                 {"SerialAxisConnectForwardTransformData", 1},
                                 {"SerialAxisConnectData", 1},
                                 {"SerialAxisConnectSearchData", 1},
                                 {"iInputAxis2ScaleRemapData", 3},
                                 {"data", 1},
                                 {"BeAddToOrgInputVal", 1}};

void BM_FieldPathKey7(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GenHashKeyFromFieldPath(nullptr, kPath7, 7));
}
BENCHMARK(BM_FieldPathKey7);

void BM_Crc32SameBytes(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    // Lays the path out as two bytes per character, the second zero, followed by the index as four
    // bytes, lowest first. A 4-character name with index 1 gives 8 + 4 = 12 bytes, ending in 01 00
    // 00 00.
    for (const FieldPathNode& n : kPath7) {
        for (int c = 0; c < n.NameLength; ++c) {
            bytes.push_back(static_cast<unsigned char>(n.Name[c]));
            bytes.push_back(0);
        }
        const uint32_t idx = static_cast<uint32_t>(n.Index);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(idx >> (8 * i)));
    }
    const CCrc32_X86 crc;
    for (auto _ : state) {
        // The bytes are already contiguous, so this times one checksum pass without the cost of
        // walking the path.
        benchmark::DoNotOptimize(crc.UpdateCrc32Val(0, bytes.data(), static_cast<int>(bytes.size())));
    }
}
BENCHMARK(BM_Crc32SameBytes);

}  // namespace
