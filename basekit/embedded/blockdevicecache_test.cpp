#include "basekit/embedded/blockdevicecache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "basekit/embedded/blockdevice_testhelper.h"
#include "basekit/embedded/debugsave.h"
#include "basekit/serialize/serialize_json.h"

using blocktest::MemDevice;
using Store = C_BlockDeviceCache::C_RecommandCache;

namespace {

// A store that counts its writes (the cache's side of the table).
class CountedStore : public Store {
public:
    int Write_Block(int nBlock, const CBuffer& buf) override {
        ++m_nWrites;
        return Store::Write_Block(nBlock, buf);
    }
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        ++m_nMultiWrites;
        m_nLastBatch = nBlocks.GetSize();
        return Store::Write_MultiBlock(nBlocks, bufs);
    }
    int m_nWrites = 0, m_nMultiWrites = 0, m_nLastBatch = -1;
};

std::string TempFolder() {
    char templ[] = "/tmp/zr_blockcache_XXXXXX";
    const char* made = ::mkdtemp(templ);
    return made != nullptr ? made : "";
}

struct DebugSaveOn {
    DebugSaveOn() { ZR_SetDebugSave(1); }
    ~DebugSaveOn() { ZR_SetDebugSave(0); }
};

}  // namespace

// The edge cases of binding, reading and writing, counting cache and device writes.
TEST(BlockDeviceCache, EdgeCasesOfBindingReadingAndWriting) {
    MemDevice device(9, 32), other(9, 32);
    CountedStore store;
    store.m_nFailLimit = 0;
    ASSERT_EQ(store.Init(&device, nullptr), 1);
    C_BlockDeviceCache cache;

    // A fresh cache device: it gets a signature that does not decipher, is
    // cleared and bound.
    ASSERT_EQ(cache.Init(&device, &store), 1);
    EXPECT_EQ(store.m_nMultiWrites, 1);
    EXPECT_EQ(store.m_nLastBatch, 8);  // every usable entry
    EXPECT_EQ(store.m_gcData[8].GetLogicalBufferSize(), 32 + 16) << "the binding: block size + 16";
    EXPECT_EQ(cache.Get_Block_Count(), 8);
    EXPECT_EQ(cache.Get_Block_Size(), 32);

    // The same backing device: bound, nothing cleared.
    store.m_gcData[2] = device.Block(0x22);
    device.m_blocks[2] = device.Block(0x22);
    ASSERT_EQ(cache.Init(&device, &store), 1);
    EXPECT_EQ(store.m_nMultiWrites, 1);
    EXPECT_EQ(store.m_gcData[2].GetLogicalBufferSize(), 32);

    // Another backing device: every usable entry cleared, the new binding written.
    const CBuffer firstBinding = store.m_gcData[8];
    ASSERT_EQ(cache.Init(&other, &store), 1);
    EXPECT_EQ(store.m_nMultiWrites, 2);
    EXPECT_EQ(store.m_gcData[2].GetLogicalBufferSize(), 0);
    EXPECT_FALSE(store.m_gcData[8] == firstBinding);
    ASSERT_EQ(cache.Init(&device, &store), 1);  // and back: cleared again
    EXPECT_EQ(store.m_nMultiWrites, 3);

    // A block the device has no content for: empty, not cached, asked again.
    CBuffer buf;
    int reads = device.m_nReads;
    ASSERT_EQ(cache.Read_Block(4, buf), 1);
    EXPECT_EQ(buf.GetLogicalBufferSize(), 0);
    EXPECT_EQ(store.m_gcData[4].GetLogicalBufferSize(), 0);
    ASSERT_EQ(cache.Read_Block(4, buf), 1);
    EXPECT_EQ(device.m_nReads, reads + 2);

    // A block with content: read once from the device, then from the cache.
    device.m_blocks[5] = device.Block(0x55);
    reads = device.m_nReads;
    ASSERT_EQ(cache.Read_Block(5, buf), 1);
    ASSERT_EQ(cache.Read_Block(5, buf), 1);
    EXPECT_EQ(device.m_nReads, reads + 1);
    EXPECT_TRUE(buf == device.Block(0x55));

    // A block the device cannot read: a failed read, nothing cached; a
    // cached block is still served from the cache.
    device.m_bFailRead = true;
    device.m_blocks[3] = device.Block(0x33);
    EXPECT_EQ(cache.Read_Block(3, buf), 0);
    EXPECT_EQ(store.m_gcData[3].GetLogicalBufferSize(), 0);
    ASSERT_EQ(cache.Read_Block(5, buf), 1);
    EXPECT_TRUE(buf == device.Block(0x55));
    device.m_bFailRead = false;

    // A failed backing write leaves the entry empty: the next read gives the
    // device's real content.
    device.m_bFailWrite = true;
    EXPECT_EQ(cache.Write_Block(5, device.Block(0x99)), 0);
    device.m_bFailWrite = false;
    EXPECT_EQ(store.m_gcData[5].GetLogicalBufferSize(), 0);
    ASSERT_EQ(cache.Read_Block(5, buf), 1);
    EXPECT_TRUE(buf == device.Block(0x55));
    CMyArray<int> idx;
    CMyArray<CBuffer> bufs;
    idx.Add(5);
    bufs.Add(device.Block(0x77));
    device.m_bFailWrite = true;
    EXPECT_EQ(cache.Write_MultiBlock(idx, bufs), 0);
    device.m_bFailWrite = false;
    EXPECT_EQ(store.m_gcData[5].GetLogicalBufferSize(), 0);

    // A failed cache write leaves the device untouched.
    store.m_nFailLimit = 0x7FFFFFFF;
    const int deviceWrites = device.m_nWrites;
    EXPECT_EQ(cache.Write_Block(6, device.Block(0x66)), 0);
    EXPECT_EQ(device.m_nWrites, deviceWrites);
    store.m_nFailLimit = 0;

    // Writes through the cache, then reads of the backing device directly.
    idx.SetArraySize(0);
    bufs.SetArraySize(0);
    for (int i = 0; i < 8; i += 2) {
        idx.Add(i);
        bufs.Add(i == 4 ? CBuffer() : device.Block(static_cast<unsigned char>(i)));
    }
    ASSERT_EQ(cache.Write_MultiBlock(idx, bufs), 1);
    ASSERT_EQ(cache.Write_Block(7, device.Block(0x07)), 1);
    for (int i = 0; i < 8; ++i) {
        CBuffer through;
        ASSERT_EQ(cache.Read_Block(i, through), 1);
        EXPECT_TRUE(through == device.m_blocks[i]) << i;
        const int n = store.m_gcData[i].GetLogicalBufferSize();
        EXPECT_TRUE(n == 0 || store.m_gcData[i] == device.m_blocks[i]) << "a cached entry equals its block: " << i;
    }
    EXPECT_EQ(store.m_gcData[4].GetLogicalBufferSize(), 0) << "a cleared block leaves its entry empty";

    EXPECT_EQ(cache.Clear_Cache(), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(store.m_gcData[i].GetLogicalBufferSize(), 0);
    EXPECT_EQ(store.m_gcData[8].GetLogicalBufferSize(), 48) << "the binding stays";

    const int reinits = device.m_nReInits;
    EXPECT_EQ(cache.ReInit(), 1);
    EXPECT_EQ(device.m_nReInits, reinits + 1);
}

TEST(BlockDeviceCache, PassPhraseIsOneSettingForEveryCache) {
    MemDevice device(5, 32);
    Store store;
    store.m_nFailLimit = 0;
    store.Init(&device, nullptr);
    C_BlockDeviceCache cache;
    ASSERT_EQ(cache.Init(&device, &store), 1);
    store.m_gcData[1] = device.Block(1);
    C_BlockDeviceCache another;
    ASSERT_EQ(another.Init(&device, &store), 1);
    EXPECT_EQ(store.m_gcData[1].GetLogicalBufferSize(), 32) << "the same phrase: still bound";
    C_BlockDeviceCache::SetPassPhrase(u"other");
    ASSERT_EQ(another.Init(&device, &store), 1);
    EXPECT_EQ(store.m_gcData[1].GetLogicalBufferSize(), 0) << "a binding under another phrase does not hold";
    C_BlockDeviceCache::SetPassPhrase(u"ZrBdc");
    EXPECT_THROW(C_BlockDeviceCache::SetPassPhrase(u""), CMy_Assert_Exception);
}

TEST(BlockDeviceCache, UnboundCacheAndBadArgumentsRaiseTheReport) {
    C_BlockDeviceCache cache;
    CBuffer buf;
    EXPECT_THROW(cache.Read_Block(0, buf), CMy_Assert_Exception);
    EXPECT_THROW(cache.Get_Block_Count_Ex(), CMy_Assert_Exception);
    MemDevice device(5, 32);
    EXPECT_THROW(cache.Init(&device, nullptr), CMy_Assert_Exception);
    Store store;
    EXPECT_THROW(store.Init(nullptr, nullptr), CMy_Assert_Exception);
    store.Init(&device, nullptr);
    EXPECT_THROW(store.Read_Block(5, buf), CMy_Assert_Exception);
    EXPECT_THROW(store.Write_Block(-1, buf), CMy_Assert_Exception);
    CMyArray<int> idx;
    idx.Add(0);
    CMyArray<CBuffer> none;
    EXPECT_THROW(store.Write_MultiBlock(idx, none), CMy_Assert_Exception);
}

TEST(RecommandCache, RandomFailuresFollowTheLimit) {
    MemDevice device(4, 8);
    Store store;
    store.Init(&device, nullptr);
    EXPECT_EQ(store.m_nFailLimit, 10000);
    // 4 entries: a write fails when a draw of 0 .. 32767 is below 2500 (about 7.6 %).
    std::srand(3);
    int expectedFailures = 0;
    for (int i = 0; i < 2000; ++i) expectedFailures += (std::rand() & 0x7FFF) < 2500;
    std::srand(3);
    int failures = 0;
    for (int i = 0; i < 2000; ++i) failures += store.Write_Block(i % 4, device.Block(1)) == 0;
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_GT(failures, 0);

    // The bound itself: a draw r fails a write when r x entries is below
    // the limit, not when it equals it.
    std::srand(5);
    const int r = std::rand() & 0x7FFF;
    store.m_nFailLimit = r * 4;
    std::srand(5);
    EXPECT_EQ(store.Write_Block(0, device.Block(2)), 1) << r;
    store.m_nFailLimit = r * 4 + 1;
    std::srand(5);
    EXPECT_EQ(store.Write_Block(0, device.Block(3)), 0) << r;

    // An empty batch draws nothing.
    std::srand(4);
    const int first = std::rand();
    std::srand(4);
    CMyArray<int> idx;
    CMyArray<CBuffer> bufs;
    EXPECT_EQ(store.Write_MultiBlock(idx, bufs), 1);
    EXPECT_EQ(std::rand(), first);
}

TEST(RecommandCache, FileLoadKeepsOnlyMatchingWholeBlocks) {
    const std::string dir = TempFolder();
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/KVDB3.dat.cache";
    MemDevice device(5, 8);
    {
        Store saved;
        saved.m_nFailLimit = 0;
        saved.Init(&device, nullptr);
        saved.m_gcData[0] = device.Block(0x11);
        saved.m_gcData[1].SetBuffer("\x01\x02\x03\x04\x05", 5);  // damaged: 5 bytes in an 8-byte store
        saved.m_gcData[2].SetBuffer("123456789", 9);  // and 9
        saved.m_gcData[4].SetBuffer("a binding longer than a block", 29);
        CStructSerializeMethod_Json json;
        json.EnableTab(1);
        ASSERT_EQ(json.Serialize2File_NoCopy(saved, CMyStringW(file.c_str()), 1), 1);
    }
    Store loaded;
    ASSERT_EQ(loaded.Init(&device, CMyStringW(file.c_str())), 1);
    ASSERT_EQ(loaded.Get_Block_Count_Ex(), 5);
    EXPECT_TRUE(loaded.m_gcData[0] == device.Block(0x11));
    EXPECT_EQ(loaded.m_gcData[1].GetLogicalBufferSize(), 0) << "a 5-byte entry is no block";
    EXPECT_EQ(loaded.m_gcData[2].GetLogicalBufferSize(), 0) << "nor is a 9-byte one";
    EXPECT_EQ(loaded.m_gcData[4].GetLogicalBufferSize(), 29) << "the signature entry keeps its length";

    MemDevice wider(5, 16), longer(6, 8);
    for (MemDevice* other : {&wider, &longer}) {
        Store fresh;
        ASSERT_EQ(fresh.Init(other, CMyStringW(file.c_str())), 1);
        EXPECT_EQ(fresh.Get_Block_Count_Ex(), other->Get_Block_Count_Ex());
        EXPECT_EQ(fresh.Get_Block_Size(), other->Get_Block_Size());
        for (int i = 0; i < fresh.Get_Block_Count_Ex(); ++i) EXPECT_EQ(fresh.m_gcData[i].GetLogicalBufferSize(), 0);
    }
    Store missing;
    ASSERT_EQ(missing.Init(&device, CMyStringW((dir + "/none.cache").c_str())), 1);
    EXPECT_EQ(missing.Get_Block_Count_Ex(), 5);
    std::filesystem::remove_all(dir);
}

TEST(RecommandCache, SavesOnlyWhileTheSwitchIsOn) {
    const std::string dir = TempFolder();
    ASSERT_FALSE(dir.empty());
    ::setenv("ZR_DRIVE_Z", dir.c_str(), 1);
    MemDevice device(4, 8);
    Store store;
    store.m_nFailLimit = 0;
    store.Init(&device, u"z:\\KVDB0.dat.cache");
    ASSERT_EQ(store.Write_Block(0, device.Block(0xAB)), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    {
        DebugSaveOn on;
        CMyArray<int> idx;
        CMyArray<CBuffer> bufs;
        ASSERT_EQ(store.Write_MultiBlock(idx, bufs), 1);  // an empty batch saves too
    }
    ::unsetenv("ZR_DRIVE_Z");
    const std::string file = dir + "/KVDB0.dat.cache";
    ASSERT_TRUE(std::filesystem::exists(file));
    Store back;
    back.m_nFailLimit = 0;
    ASSERT_EQ(back.Init(&device, CMyStringW(file.c_str())), 1);
    EXPECT_TRUE(back.m_gcData[0] == device.Block(0xAB));
    std::filesystem::remove_all(dir);
}

TEST(BlockDeviceCache, ACacheDeviceWithFewerBlocksThanTheBackingDeviceIsRefused) {
    // The cache's last block is its signature block: with one block fewer it
    // would stand for the backing device's last usable block and hand out
    // the binding as that block's bytes.
    MemDevice device(9, 32);
    for (int b = 0; b < 8; ++b) device.m_blocks[b] = device.Block(static_cast<unsigned char>(0x40 + b));
    for (const int count : {8, 3, 1}) {
        SCOPED_TRACE(count);
        MemDevice small(count, 32);
        C_BlockDeviceCache cache;
        EXPECT_EQ(cache.Init(&device, &small), 0);
        EXPECT_EQ(small.m_nWrites + small.m_nMultiWrites, 0);
    }
    // As many blocks or more: bound, and every block reads as the backing device holds it.
    for (const int count : {9, 12}) {
        SCOPED_TRACE(count);
        MemDevice big(count, 32);
        C_BlockDeviceCache cache;
        ASSERT_EQ(cache.Init(&device, &big), 1);
        for (int b = 0; b < 8; ++b) {
            CBuffer buf;
            ASSERT_EQ(cache.Read_Block(b, buf), 1);
            EXPECT_TRUE(buf == device.m_blocks[b]) << b;
        }
    }
}
