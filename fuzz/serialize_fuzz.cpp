// libFuzzer target: the readers of bytes from outside in the serialize
// folder (the hash-store blob loader and the checked flat-pack reader) must
// refuse any input without a crash or an out-of-range access.
// Build and run with fuzz/run.sh (clang, libFuzzer, AddressSanitizer).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/hashstore/hashblobhead_testhelper.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/hashstore/hashopt.h"
#include "fuzz/quietboxes.h"

namespace {

struct Record : CStructDataPackToFlatDataBase {
    int a = 0;
    bool b = false;
    double c[3] = {};
    CMyArray<unsigned char> bytes;
    void OptPackStructData(CPackArray2FlatBufferDatas&) override {
        PackData(a);
        PackData(b);
        PackBuffer(c, sizeof c);
        PackArray(bytes);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AnswerMessageBoxesQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<unsigned char> input(data + 1, data + size);  // exactly sized
    if (mode & 1) {
        // Blob: make the head consistent so the record parser is reached.
        if (input.size() >= 20 && (mode & 2)) MakeHashBlobHeadConsistent(input.data(), input.size());
        CBuffer blob;
        blob.SetBuffer(input.data(), input.size());
        CHashOpt h;
        if (h.LoadFromMem(blob)) {
            CBuffer again;
            h.SaveToMem(again);
        }
    } else {
        Record r;
        r.TranslateFlatDataToStructData(input.data(), static_cast<int>(input.size()));
        CPackArray2FlatBufferDatas pack;
        pack.InitGetArray(input.data(), static_cast<int>(input.size()));
        double* p;
        int n;
        double sum = 0;
        while (pack.GetStoreArray(p, n) == 1)
            for (int i = 0; i < n; ++i) {
                double v;
                std::memcpy(&v, p + i, sizeof v);
                sum += v;
            }
        (void)sum;
    }
    return 0;
}
