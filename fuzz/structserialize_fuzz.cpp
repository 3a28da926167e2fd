// libFuzzer target: the structure serializers' readers (memory chain, JSON,
// hash-store blob, CSV table) must refuse any input without a crash, an assertion
// report or an out-of-range access.
// Build and run with FUZZ_TARGET=structserialize fuzz/run.sh (clang, libFuzzer, AddressSanitizer).
#include <cstddef>
#include <cstdint>

#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/persist/serialize_table.h"
#include "fuzz/quietboxes.h"

namespace {

// Feeds one input to one of four deserializers, picked by the first byte modulo 4, with the
// remaining bytes as the stored form. Each deserializer is given a Record, whose
// PackStruct2Serializer offers its fields one by one to whichever method object it gets; Inner
// does the same when it is reached as a field or a list element. Results are not looked at, since
// a refusal is as good as a load.
struct Inner : CStructSerialize_Base {
    int a = 0;
    CMyStringW s;
    CMyArray<double> v;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("Inner")) {
            m.Pack_Var("a", a);
            m.Pack_Var("s", s);
            m.Pack_Var("v", v);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

// Mixes plain numbers, text, raw bytes, a nested structure, a list of structures and rows of
// differing length, so each reader meets all of these shapes.
struct Record : CStructSerialize_Base {
    int n = 0;
    unsigned char c = 0;
    double d = 0;
    __int64 big = 0;
    CMyStringW text;
    CBuffer bytes;
    Inner inner;
    CMyArray<Inner> list;
    CMyArray<CMyArray<double>> rows;
    CMyArray<CMyStringW> texts;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        // The fields are offered only when the serializer accepts the structure, and
        // PostPack_Struct closes only what was opened.
        if (m.PrePack_Struct("Record")) {
            m.Pack_Var("n", n);
            m.Pack_Var("c", c);
            m.Pack_Var("d", d);
            m.Pack_Var("big", big);
            m.Pack_Var("text", text);
            m.Pack_Var("bytes", bytes);
            m.Pack_Var("inner", inner);
            m.Pack_Var("list", list);
            m.Pack_Var("rows", rows);
            m.Pack_Var("texts", texts);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AnswerMessageBoxesQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CBuffer input;
    input.SetBuffer(data + 1, size - 1);
    // A new record for each input, so nothing read earlier can affect a later result.
    Record record;
    switch (data[0] % 4) {
    case 0: {
        CStructSerializeMethod_Mem mem;
        mem.DeSerialize(record, input);
        break;
    }
    case 1: {
        CStructSerializeMethod_Json json;
        json.DeSerialize(record, input);
        break;
    }
    case 2: {
        CStructSerializeMethod_Table table;
        table.DeSerialize(record, input);
        break;
    }
    default: {
        CStructSerializeMethod_HashOpt hash;
        hash.DeSerialize(record, input);
        break;
    }
    }
    return 0;
}
