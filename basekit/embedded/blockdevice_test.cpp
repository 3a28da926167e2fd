#include "basekit/embedded/blockdevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "basekit/embedded/blockdevice_testhelper.h"
#include "basekit/embedded/blockdevicecache.h"

using blocktest::MemDevice;

namespace {

// The self-test's iterations: a few hundred in CI, the full count when the
// long tests run (ctest label "long").
int Iterations() { return std::getenv("ZR_LONG_TESTS") != nullptr ? 100000 : 300; }

// A geometry source for the in-memory store.
MemDevice& Source() {
    static MemDevice source(12, 24);
    return source;
}

template <int kFailLimit>
int InitStore(C_BlockDeviceCache::C_RecommandCache& store, int bSkip) {
    if (bSkip) return 1;
    if (store.m_pSource == nullptr) {
        store.m_nFailLimit = kFailLimit;
        return store.Init(&Source(), nullptr);
    }
    return store.ReInit();
}

// Devices of fixed geometry for the self-test, which constructs its own.
struct Stats {
    int emptyBatches = 0;
    int highestIndex = -1;
};
Stats g_stats;

class WatchedDevice : public MemDevice {
public:
    WatchedDevice() : MemDevice(11, 16) {
        // Every usable block starts with content of its own.
        for (int i = 0; i < 10; ++i) m_blocks[i] = Block(static_cast<unsigned char>(0xA0 + i));
    }
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        if (nBlocks.GetSize() == 0 && bufs.GetSize() == 0) ++g_stats.emptyBatches;
        for (int i = 0; i < nBlocks.GetSize(); ++i) {
            if (nBlocks[i] > g_stats.highestIndex) g_stats.highestIndex = nBlocks[i];
        }
        return MemDevice::Write_MultiBlock(nBlocks, bufs);
    }
};

// Stores only the first half of each batch and reports success.
class HalfWriter : public MemDevice {
public:
    HalfWriter() : MemDevice(11, 16) {}
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        for (int i = 0; i < nBlocks.GetSize() / 2; ++i) m_blocks[nBlocks[i]] = bufs[i];
        return 1;
    }
};

// Fails each non-empty batch after leaving its first block half old, half new.
class TornWriter : public MemDevice {
public:
    TornWriter() : MemDevice(11, 16) {
        for (int i = 0; i < 11; ++i) m_blocks[i] = Block(0x55);
    }
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        if (nBlocks.GetSize() == 0) return 1;
        CBuffer& target = m_blocks[nBlocks[0]];
        if (bufs[0].GetLogicalBufferSize() == m_nSize && target.GetLogicalBufferSize() == m_nSize) {
            std::memcpy(target.GetBuffer(), bufs[0].GetBuffer(), m_nSize / 2);
        } else {
            target = Block(0x00);
        }
        return 0;
    }
};

template <class T>
int InitPlain(T&, int) {
    return 1;
}

}  // namespace

TEST(BlockDevice, SignatureIsMadeOnceAndKept) {
    MemDevice d(6, 20);
    EXPECT_EQ(d.Get_Block_Count(), 5);
    CBuffer sig;
    ASSERT_EQ(d.Read_Signature(sig), 1);
    EXPECT_EQ(sig.GetLogicalBufferSize(), 20);
    EXPECT_EQ(d.m_nWrites, 1);
    EXPECT_TRUE(d.m_blocks[5] == sig);
    CBuffer again;
    ASSERT_EQ(d.Read_Signature(again), 1);
    EXPECT_TRUE(again == sig);
    EXPECT_EQ(d.m_nWrites, 1);  // nothing written the second time

    CBuffer own;
    own.SetBuffer("my own signature, longer than a block", 37);
    ASSERT_EQ(d.Write_Signature(own), 1);
    EXPECT_TRUE(d.m_blocks[5] == own);  // stored unchanged
    EXPECT_EQ(own.GetLogicalBufferSize(), 37);

    MemDevice other(6, 20);
    CBuffer sig2;
    ASSERT_EQ(other.Read_Signature(sig2), 1);
    EXPECT_FALSE(sig2 == sig) << "two devices get different signatures";

    MemDevice broken(6, 20);
    broken.m_bFailWrite = true;
    EXPECT_EQ(broken.Read_Signature(sig2), 0);
    broken.m_bFailRead = true;
    EXPECT_EQ(broken.Read_Signature(sig2), 0);
}

TEST(BlockDeviceSelfTest, PassesOnTheStoreWithoutFailures) {
    std::srand(11);
    C_Block_Device::Test<C_BlockDeviceCache::C_RecommandCache>(0, InitStore<0>, Iterations());
}

TEST(BlockDeviceSelfTest, PassesOnTheStoreWithRandomFailures) {
    std::srand(12);
    C_Block_Device::Test<C_BlockDeviceCache::C_RecommandCache>(1, InitStore<10000>, Iterations());
}

TEST(BlockDeviceSelfTest, WritesOnlyTheLowerBlocksAndSendsEmptyBatches) {
    std::srand(13);
    g_stats = Stats();
    // count 10, half 5: indexes 0 .. 5; the verification pass checks that
    // blocks 6 .. 9 keep their initial content.
    C_Block_Device::Test<WatchedDevice>(0, InitPlain<WatchedDevice>, 300);
    EXPECT_EQ(g_stats.highestIndex, 5);
    EXPECT_GT(g_stats.emptyBatches, 0);
}

TEST(BlockDeviceSelfTest, CatchesBrokenDevices) {
    std::srand(14);
    EXPECT_THROW((C_Block_Device::Test<HalfWriter>(0, InitPlain<HalfWriter>, 300)), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find("a block read back wrong"), std::string::npos);
    CVCDumpMessage::m_cErrorMsg = CString();
    std::srand(15);
    EXPECT_THROW((C_Block_Device::Test<TornWriter>(1, InitPlain<TornWriter>, 300)), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find("a block read back wrong"), std::string::npos);
}

TEST(BlockDeviceSelfTest, RefusesDevicesTooSmallToTest) {
    struct OneBlock : MemDevice {
        OneBlock() : MemDevice(2, 16) {}
    };
    struct ShortBlocks : MemDevice {
        ShortBlocks() : MemDevice(8, 4) {}
    };
    EXPECT_THROW((C_Block_Device::Test<OneBlock>(0, InitPlain<OneBlock>, 3)), CMy_Assert_Exception);
    EXPECT_THROW((C_Block_Device::Test<ShortBlocks>(0, InitPlain<ShortBlocks>, 3)), CMy_Assert_Exception);
}
