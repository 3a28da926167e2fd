// libFuzzer target: the key-value database must mount any content of its
// device without crashing: it refuses a damaged table (Init returns 0) or
// mounts it and then reads, writes and deletes normally. The input fills a
// small in-memory device block by block; byte 0 picks the block size and
// whether every entry's checksum is made to match (so the parser gets past
// the checksums and into the records and the tree).
// Build and run with FUZZ_TARGET=ftl_kvdb fuzz/run.sh (clang, libFuzzer,
// AddressSanitizer).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basekit/embedded/blockdevice_testhelper.h"
#include "basekit/ftl/ftl_kvdb.h"
#include "platform/win/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        SetMessageBoxCapture(true);
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    const int blockSize = 64 << (data[0] & 3);  // 64 .. 512
    const bool seal = (data[0] & 4) != 0;
    blocktest::MemDevice dev(16, blockSize);
    size_t at = 1;
    for (int b = 0; b < 15 && at < size; ++b) {
        const uint8_t flag = data[at++];
        if ((flag & 1) == 0) continue;  // a block never written
        CBuffer buf;
        buf.AllocateBuffer(blockSize, 0);
        std::memset(buf.GetBuffer(), 0, blockSize);
        const size_t take = size - at < static_cast<size_t>(blockSize) ? size - at : static_cast<size_t>(blockSize);
        std::memcpy(buf.GetBuffer(), data + at, take);
        at += take;
        if (seal) {
            for (int e = 0; e < blockSize / 32; ++e) {
                unsigned char* p = buf.GetBuffer() + 32 * e;
                const uint32_t crc = C_FTL_KVDB::Get_Entry_Crc(p);
                std::memcpy(p + 28, &crc, 4);
            }
        }
        dev.m_blocks[b] = buf;
    }
    C_FTL_KVDB db;
    if (db.Init(&dev, nullptr) != 1) return 0;
    CMyArray<CMyStringW> keys;
    db.ListKey(keys);
    CMyArray<unsigned char> value;
    for (int i = 0; i < keys.GetSize(); ++i) db.Read(keys[i], value);
    value.SetArraySize(100);
    for (int i = 0; i < 100; ++i) value[i] = static_cast<unsigned char>(i);
    db.Write(u"fuzz", value);
    db.Read(u"fuzz", value);
    if (keys.GetSize() > 0) db.Delete(keys[0]);
    db.Init(nullptr, nullptr);
    db.Init(&dev, nullptr);
    return 0;
}
