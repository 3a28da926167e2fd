// The structure serializers beside their peers, measured in one run:
// - the memory chain against the flat packer (CPackArray2FlatBufferDatas)
//   packing and unpacking the same values;
// - the JSON form against RapidJSON's DOM writing and parsing the same
//   document in UTF-16.
// Each pair first checks that both sides carry the same values.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>

#include "basekit/serialize/flatpack.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/serialize_mem.h"
#include "bench/bench_support.h"

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "peers disagree: %s\n", why);
    std::abort();
}

struct CSmall : CStructSerialize_Base {
    int n = 0;
    double v = 0;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        m.Pack_Var("n", n);
        m.Pack_Var("v", v);
    }
};

// ---- Memory chain against the flat packer ----

struct CMemRecord : CStructSerialize_Base {
    CMyArray<double> values;
    CBuffer blob;
    CMyStringW text;
    CMyArray<CSmall> smalls;
    CMemRecord() {
        for (int i = 0; i < 10000; ++i) values.Add(i * 0.5);
        blob.AllocateBuffer(65536, 0);
        for (int i = 0; i < 65536; ++i) blob.GetBuffer()[i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 100; ++i) text.Append(u"x", 1);
        smalls.SetArraySize(100);
        for (int i = 0; i < 100; ++i) {
            smalls[i].n = i;
            smalls[i].v = i * 2.0;
        }
    }
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        m.Pack_Var("values", values);
        m.Pack_Var("blob", blob);
        m.Pack_Var("text", text);
        m.Pack_Var("smalls", smalls);
    }
};

void PackFlat(const CMemRecord& r, CPackArray2FlatBufferDatas& pack) {
    pack.InitStoreArray();
    pack.StoreArray(r.values.GetData(), r.values.GetSize());
    pack.StoreArray(r.blob.GetBuffer(), r.blob.GetLogicalBufferSize());
    pack.StoreArray(r.text.GetBuffer(), r.text.GetLength() + 1);
    const int count = r.smalls.GetSize();
    pack.StoreArray(&count, 1);
    for (int i = 0; i < count; ++i) {
        pack.StoreArray(&r.smalls[i].n, 1);
        pack.StoreArray(&r.smalls[i].v, 1);
    }
}

int UnpackFlat(const void* data, int length, CMemRecord& r) {
    CPackArray2FlatBufferDatas pack;
    pack.InitGetArray(data, length);
    double* d;
    unsigned char* b;
    WCHAR* w;
    int* c;
    int n;
    if (pack.GetStoreArray(d, n) != 1) return 0;
    r.values.SetArraySize(n);
    for (int i = 0; i < n; ++i) r.values[i] = d[i];
    if (pack.GetStoreArray(b, n) != 1) return 0;
    r.blob.SetBuffer(b, static_cast<ULONGLONG>(n));
    if (pack.GetStoreArray(w, n) != 1) return 0;
    r.text.SetString(w, n - 1);
    if (pack.GetStoreArray(c, n) != 1) return 0;
    const int count = *c;
    r.smalls.SetArraySize(count);
    for (int i = 0; i < count; ++i) {
        if (pack.GetStoreArray(c, n) != 1 || pack.GetStoreArray(d, n) != 1) return 0;
        r.smalls[i].n = *c;
        r.smalls[i].v = *d;
    }
    return 1;
}

void CheckMemPeers() {
    CMemRecord r, a, b;
    CStructSerializeMethod_Mem mem;
    CBuffer bytes;
    mem.Serialize(r, bytes);
    a.values.SetArraySize(0);
    if (mem.DeSerialize(a, bytes) != -1) Fail("the memory chain did not read back its own layout");
    CPackArray2FlatBufferDatas pack;
    PackFlat(r, pack);
    int length = 0;
    void* data = pack.GetStoreLinearArraysData(length);
    b.values.SetArraySize(0);
    if (!UnpackFlat(data, length, b)) Fail("the flat packer did not read back its own chain");
    if (!(a.values == b.values) || !(a.blob == b.blob) || !(a.text == b.text) || a.smalls[99].v != b.smalls[99].v)
        Fail("memory chain and flat packer carry different values");
}

void BM_MemoryChainWriteRead(benchmark::State& state) {
    CheckMemPeers();
    CMemRecord r, back;
    CStructSerializeMethod_Mem mem;
    CBuffer bytes;
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        mem.Serialize(r, bytes);
        mem.DeSerialize(back, bytes);
        benchmark::DoNotOptimize(back.values.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MemoryChainWriteRead);

void BM_FlatPackPeer(benchmark::State& state) {
    CMemRecord r, back;
    CPackArray2FlatBufferDatas pack;
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        PackFlat(r, pack);
        int length = 0;
        void* data = pack.GetStoreLinearArraysData(length);
        UnpackFlat(data, length, back);
        benchmark::DoNotOptimize(back.values.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_FlatPackPeer);

// ---- JSON against RapidJSON ----

struct CJsonRecord : CStructSerialize_Base {
    CMyArray<CMyArray<double>> lines;  // 1,000 point lists of 100 doubles
    CMyArray<CSmall> smalls;           // 1,000 small records
    CJsonRecord() {
        lines.SetArraySize(1000);
        smalls.SetArraySize(1000);
        for (int i = 0; i < 1000; ++i) {
            for (int k = 0; k < 100; ++k) lines[i].Add(i + k * 0.001);
            smalls[i].n = i;
            smalls[i].v = i / 3.0;
        }
    }
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        m.Pack_Var("lines", lines);
        m.Pack_Var("smalls", smalls);
    }
};

using U16 = rapidjson::UTF16<char16_t>;
using Doc = rapidjson::GenericDocument<U16>;
using Val = rapidjson::GenericValue<U16>;

void WriteRapid(const CJsonRecord& r, rapidjson::GenericStringBuffer<U16>& out) {
    Doc doc;
    doc.SetObject();
    auto& alloc = doc.GetAllocator();
    Val lines(rapidjson::kArrayType);
    for (int i = 0; i < r.lines.GetSize(); ++i) {
        Val row(rapidjson::kArrayType);
        for (int k = 0; k < r.lines[i].GetSize(); ++k) row.PushBack(r.lines[i][k], alloc);
        lines.PushBack(row, alloc);
    }
    Val smalls(rapidjson::kArrayType);
    for (int i = 0; i < r.smalls.GetSize(); ++i) {
        Val o(rapidjson::kObjectType);
        o.AddMember(u"n", r.smalls[i].n, alloc);
        o.AddMember(u"v", r.smalls[i].v, alloc);
        smalls.PushBack(o, alloc);
    }
    doc.AddMember(u"lines", lines, alloc);
    doc.AddMember(u"smalls", smalls, alloc);
    out.Clear();
    rapidjson::Writer<rapidjson::GenericStringBuffer<U16>, U16, U16> writer(out);
    doc.Accept(writer);
}

int ReadRapid(const char16_t* text, CJsonRecord& r) {
    Doc doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text);
    if (doc.HasParseError()) return 0;
    const Val& lines = doc[u"lines"];
    r.lines.SetArraySize(static_cast<int>(lines.Size()));
    for (rapidjson::SizeType i = 0; i < lines.Size(); ++i) {
        const Val& row = lines[i];
        r.lines[static_cast<int>(i)].SetArraySize(static_cast<int>(row.Size()));
        for (rapidjson::SizeType k = 0; k < row.Size(); ++k) r.lines[static_cast<int>(i)][k] = row[k].GetDouble();
    }
    const Val& smalls = doc[u"smalls"];
    r.smalls.SetArraySize(static_cast<int>(smalls.Size()));
    for (rapidjson::SizeType i = 0; i < smalls.Size(); ++i) {
        r.smalls[static_cast<int>(i)].n = smalls[i][u"n"].GetInt();
        r.smalls[static_cast<int>(i)].v = smalls[i][u"v"].GetDouble();
    }
    return 1;
}

void CheckJsonPeers() {
    CJsonRecord r, a, b;
    CStructSerializeMethod_Json json;
    CBuffer bytes;
    json.Serialize(r, bytes);
    if (json.DeSerialize(a, bytes) != -1) Fail("the JSON form did not read back its own layout");
    rapidjson::GenericStringBuffer<U16> out;
    WriteRapid(r, out);
    if (!ReadRapid(out.GetString(), b)) Fail("RapidJSON did not parse its own text");
    for (int i = 0; i < 1000; ++i) {
        if (!(a.lines[i] == b.lines[i])) Fail("point lists differ");
        if (a.smalls[i].v != b.smalls[i].v) Fail("small records differ");
    }
}

void BM_JsonWriteRead(benchmark::State& state) {
    CheckJsonPeers();
    CJsonRecord r, back;
    CStructSerializeMethod_Json json;
    CBuffer bytes;
    for (auto _ : state) {
        json.Serialize(r, bytes);
        json.DeSerialize(back, bytes);
        benchmark::DoNotOptimize(back.lines.GetData());
    }
}
BENCHMARK(BM_JsonWriteRead)->Unit(benchmark::kMillisecond);

void BM_RapidJsonPeer(benchmark::State& state) {
    CJsonRecord r, back;
    rapidjson::GenericStringBuffer<U16> out;
    for (auto _ : state) {
        WriteRapid(r, out);
        ReadRapid(out.GetString(), back);
        benchmark::DoNotOptimize(back.lines.GetData());
    }
}
BENCHMARK(BM_RapidJsonPeer)->Unit(benchmark::kMillisecond);

}  // namespace
