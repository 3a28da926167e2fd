// The key-value database on block devices: mount, the record layout on the
// table, the operations, duplicates and damage on a recording device; the
// interface's stress test on the translation layer; the self-tests.
#include "basekit/ftl/ftl_kvdb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/buffers/aes256.h"
#include "basekit/ftl/flashsim_mem.h"
#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_kvdb_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/flashsim/testflash.h"

using kvtest::Keys;
using kvtest::Pattern;
using kvtest::RecordingDevice;

namespace {

uint32_t U32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A database mounted on a recording device.
struct Fixture {
    Fixture(int count, int size) : dev(count, size) { EXPECT_EQ(db.Init(&dev, u"t"), 1); }
    int Remount() {
        EXPECT_EQ(db.Init(nullptr, nullptr), 1);
        return db.Init(&dev, u"t");
    }
    RecordingDevice dev;
    C_FTL_KVDB db;
};

// Mounts the database of f on its device again, after damage: the mount's
// result. The mount writes nothing and traces rule.
int MountDamaged(Fixture& f, const char* rule, const char* name) {
    const size_t writes = f.dev.m_log.size();
    const zrtest::TraceLogSince mark = kvtest::TraceMark();
    int r = -1;
    EXPECT_NO_THROW(r = f.db.Init(&f.dev, nullptr)) << name;
    EXPECT_EQ(f.dev.m_log.size(), writes) << name;
    EXPECT_NE(mark.Text().find(rule), std::string::npos) << name;
    return r;
}

// Makes the one-entry record of key at e name cluster as its one value
// cluster, with its record checksum and entry seal made to match.
void NameValueCluster(unsigned char* e, const char16_t* key, int cluster) {
    std::memcpy(e + 16, &cluster, 4);
    C_FTL_KVDB::tFAT_KV rec;
    rec.strKey = key;
    rec.nCRC_Value = U32(e + 8);
    rec.nValueSize = U32(e + 12);
    rec.gnValueCluster.Add(cluster);
    const uint32_t crc = C_FTL_KVDB::Get_Record_Crc(rec);
    std::memcpy(e + 4, &crc, 4);
    kvtest::Seal(e);
}

// Points the root's second child slot at block.
void SecondRootSlot(RecordingDevice& d, int block) {
    std::memcpy(d.Entry(0, 0) + 8, &block, 4);
    kvtest::Seal(d.Entry(0, 0));
}

// The lowest block the database does not use: the next value goes there.
int FirstFreeBlock(const C_FTL_KVDB& db) {
    int b = 0;
    while (db.m_gnUsedCluster.Find(b) >= 0) ++b;
    return b;
}

}  // namespace

TEST(FtlKvdbMount, FreshDeviceGetsTheRootAndSizesAreChecked) {
    Fixture f(16, 256);
    ASSERT_EQ(f.dev.m_log.size(), 1u);
    EXPECT_FALSE(f.dev.m_log[0].bMulti);
    const unsigned char* root = f.dev.Entry(0, 0);
    EXPECT_EQ(root[0], 0x81);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(U32(root + 4 + 4 * s), 0u);
    EXPECT_EQ(U32(root + 28), C_FTL_KVDB::Get_Entry_Crc(root));
    EXPECT_EQ(f.db.m_gcFAT_KV.GetSize(), 0);
    ASSERT_EQ(f.db.m_gnUsedCluster.GetSize(), 1);
    EXPECT_EQ(f.db.m_gnUsedCluster[0], 0);
    EXPECT_TRUE(Keys(f.db).empty());

    EXPECT_THROW(f.db.Init(&f.dev, nullptr), CMy_Assert_Exception);
    C_FTL_KVDB detached;
    EXPECT_EQ(detached.Init(nullptr, nullptr), 1);
    for (int size : {48, 32}) {
        RecordingDevice small(8, size);
        C_FTL_KVDB db;
        EXPECT_THROW(db.Init(&small, nullptr), CMy_Assert_Exception) << size;
        EXPECT_TRUE(small.m_log.empty());
    }
    // operator= moves the binding and leaves the source detached.
    C_FTL_KVDB moved;
    moved = f.db;
    EXPECT_EQ(f.db.m_pDevice, nullptr);
    EXPECT_EQ(moved.m_pDevice, &f.dev);
}

TEST(FtlKvdbRecords, FieldsLieWhereTheFormatPutsThem) {
    Fixture f(16, 256);
    // "135" with one byte fills the head entry exactly.
    CMyArray<unsigned char> one = Pattern(1, 1);
    ASSERT_EQ(f.db.Write(u"135", one), 1);
    const C_FTL_KVDB::tFAT_KV& r = f.db.m_gcFAT_KV[0];
    EXPECT_EQ(r.nFAT_Block, 0);
    EXPECT_EQ(r.nFAT_Offset, 1);
    const unsigned char* e = f.dev.Entry(0, 1);
    EXPECT_EQ(e[0], 0xC1);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(U32(e + 4), C_FTL_KVDB::Get_Record_Crc(r));
    EXPECT_EQ(U32(e + 8), C_FTL_KVDB::Get_Value_Crc(one));
    EXPECT_EQ(U32(e + 12), 1u);
    EXPECT_EQ(static_cast<int>(U32(e + 16)), r.gnValueCluster[0]);
    EXPECT_EQ(e[20], '1');
    EXPECT_EQ(e[22], '3');
    EXPECT_EQ(e[24], '5');
    EXPECT_EQ(e[26] | e[27], 0);
    EXPECT_EQ(f.dev.Entry(0, 2)[0], 0x00);  // the next record may start right behind
    // The value's cluster: its byte, then 0xFF (no stale memory on the
    // device, and nothing the translation layer needs to program).
    const CBuffer& vc = f.dev.m_blocks[r.gnValueCluster[0]];
    ASSERT_EQ(vc.GetLogicalBufferSize(), 256);
    EXPECT_EQ(vc.GetBuffer()[0], one[0]);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(vc.GetBuffer()[i], 0xFF) << i;

    // Empty value: five units fit the head, six need a continuation.
    ASSERT_EQ(f.db.Write(u"abcde", CMyArray<unsigned char>()), 1);
    EXPECT_EQ(f.dev.Entry(0, 2)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(0, 3)[0], 0x00);
    ASSERT_EQ(f.db.Write(u"abcdef", CMyArray<unsigned char>()), 1);
    EXPECT_EQ(f.dev.Entry(0, 3)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(0, 4)[0], 0xC2);
    EXPECT_EQ(f.dev.Entry(0, 4)[4] | f.dev.Entry(0, 4)[5], 0);  // the terminating 0

    // Three clusters end the numbers at byte 28: the key starts at byte 4 of the next entry.
    ASSERT_EQ(f.db.Write(u"k", Pattern(3 * 256, 2)), 1);
    EXPECT_EQ(f.dev.Entry(0, 5)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(0, 6)[0], 0xC2);
    EXPECT_EQ(f.dev.Entry(0, 6)[4], 'k');

    ASSERT_EQ(f.Remount(), 1);
    EXPECT_EQ(Keys(f.db), (std::vector<std::u16string>{u"135", u"abcde", u"abcdef", u"k"}));
    CMyArray<unsigned char> got;
    ASSERT_EQ(f.db.Read(u"k", got), 1);
    EXPECT_TRUE(got == Pattern(3 * 256, 2));
}

TEST(FtlKvdbRecords, TheTableGrowsIntoLeavesAndASixthChildNode) {
    // 64-byte clusters: two entries per table cluster.
    Fixture f(24, 64);
    const CMyArray<unsigned char> empty;
    for (int k = 0; k < 10; ++k) {
        const std::u16string key(1, static_cast<char16_t>(u'a' + k));
        ASSERT_EQ(f.db.Write(key.c_str(), empty), 1) << k;
    }
    // Root and five leaves; the free tail is entry 1 of the fifth leaf.
    ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 6);
    const int leaf5 = f.db.m_gnFATCluster[5];
    EXPECT_EQ(f.dev.Entry(leaf5, 1)[0], 0x00);
    const size_t before = f.dev.m_log.size();
    ASSERT_EQ(f.db.Write(u"sixsix", empty), 1);  // two entries: no run, the table grows by two
    ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 8);
    const int node6 = f.db.m_gnFATCluster[6];
    const int leaf7 = f.db.m_gnFATCluster[7];
    EXPECT_EQ(f.dev.Entry(node6, 0)[0], 0x81);
    EXPECT_EQ(static_cast<int>(U32(f.dev.Entry(0, 0) + 4 + 4 * 5)), node6);  // the root's sixth slot
    EXPECT_EQ(static_cast<int>(U32(f.dev.Entry(node6, 0) + 4)), leaf7);      // the seventh hangs on the new node
    // The free tail of the fifth leaf and the node's entry 1 would hold the
    // record across two clusters; the run within the new leaf is taken, so
    // an overwrite rewrites one table cluster.
    EXPECT_EQ(f.db.m_gcFAT_KV[10].nFAT_Block, leaf7);
    EXPECT_EQ(f.db.m_gcFAT_KV[10].nFAT_Offset, 0);
    EXPECT_EQ(f.dev.Entry(leaf7, 0)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(leaf7, 1)[0], 0xC2);
    EXPECT_EQ(f.dev.Entry(leaf5, 1)[0], 0x00);
    ASSERT_GT(f.dev.m_log.size(), before);
    EXPECT_EQ(f.dev.m_log.back().blocks, (std::vector<int>{leaf7}));
    f.dev.m_log.clear();
    ASSERT_EQ(f.db.Write(u"sixsix", Pattern(1, 1)), 1);  // in place: one table write
    EXPECT_EQ(f.db.m_gcFAT_KV[10].nFAT_Block, leaf7);
    ASSERT_EQ(f.dev.m_log.size(), 2u);
    EXPECT_EQ(f.dev.m_log[1].blocks[0], leaf7);

    // A record longer than a cluster takes the first fit: from the tail of
    // the fifth leaf over the node's header into its entry 1 and the next
    // leaf's entry 0; its head's cluster is written last.
    ASSERT_EQ(f.db.Delete(u"sixsix"), 1);
    const std::u16string three(18, u'x');  // 36 + 14 bytes: three entries
    ASSERT_EQ(f.db.Write(three.c_str(), empty), 1);
    EXPECT_EQ(f.db.m_gcFAT_KV.GetEndData().nFAT_Block, leaf5);
    EXPECT_EQ(f.db.m_gcFAT_KV.GetEndData().nFAT_Offset, 1);
    EXPECT_EQ(f.dev.Entry(leaf5, 1)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(node6, 1)[0], 0xC2);
    EXPECT_EQ(f.dev.Entry(leaf7, 0)[0], 0xC2);
    EXPECT_EQ(f.dev.m_log.back().blocks, (std::vector<int>{node6, leaf7, leaf5}));

    ASSERT_EQ(f.Remount(), 1);
    EXPECT_EQ(f.db.m_gnFATCluster.GetSize(), 8);
    EXPECT_EQ(Keys(f.db).size(), 11u);
    EXPECT_EQ(f.db.m_gcFAT_KV[10].strKey, CMyStringW(three.c_str()));
}

TEST(FtlKvdbRecords, ARunWithinOneClusterBehindASpanningOneIsFoundAndMendableEntriesStayInUse) {
    // The root holds "a" .. "g" (entries 1 .. 7), the leaf "h" .. "o"
    // (entries 0 .. 7). "g" and "h" are deleted: root entry 7 and leaf
    // entry 0 are free, a run of two that spans. Leaf entry 1 ("i") is
    // deleted too, or keeps its record with the kind's bit 7 lost (mended by
    // the mount, in use). A record of two entries takes leaf entries 0 and 1
    // in the first case; in the second no run within one cluster exists and
    // the table grows, and "i" still reads.
    for (const bool mendable : {false, true}) {
        Fixture f(40, 256);
        for (char16_t k = u'a'; k <= u'o'; ++k) {
            const char16_t key[2] = {k, 0};
            ASSERT_EQ(f.db.Write(key, CMyArray<unsigned char>()), 1);
        }
        ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 2);
        const int leaf = f.db.m_gnFATCluster[1];
        ASSERT_EQ(f.db.Delete(u"g"), 1);
        ASSERT_EQ(f.db.Delete(u"h"), 1);
        if (mendable) {
            f.dev.Entry(leaf, 1)[0] &= 0x7F;
            ASSERT_EQ(f.Remount(), 1);
        } else {
            ASSERT_EQ(f.db.Delete(u"i"), 1);
        }
        ASSERT_EQ(f.db.Write(u"abcdef", CMyArray<unsigned char>()), 1) << mendable;
        const C_FTL_KVDB::tFAT_KV& r = f.db.m_gcFAT_KV[f.db.Find_FAT_KV(u"abcdef")];
        if (!mendable) {
            EXPECT_EQ(r.nFAT_Block, leaf);
            EXPECT_EQ(r.nFAT_Offset, 0);
            EXPECT_EQ(f.db.m_gnFATCluster.GetSize(), 2);
        } else {
            EXPECT_EQ(f.db.m_gnFATCluster.GetSize(), 3);
            EXPECT_NE(r.nFAT_Block, leaf);
        }
        ASSERT_EQ(f.Remount(), 1);
        CMyArray<unsigned char> got;
        EXPECT_EQ(f.db.Read(u"abcdef", got), 1) << mendable;
        EXPECT_EQ(f.db.Read(u"i", got), mendable ? 1 : 0) << mendable;
    }
}

TEST(FtlKvdbRecords, ARecordSpansTwoClustersOnlyWhenTheTableCannotGrow) {
    // 64-byte clusters (two entries). "a" takes the root's entry 1, "b" ..
    // "e" two leaves; with "c" and "d" gone the only free run of two
    // entries is leaf 1's entry 1 with leaf 2's entry 0. Six clusters hold
    // the table and the three values: a device of six clusters has no room
    // to grow and the record spans (the write is not refused); a larger one
    // grows the table by two and the record lies in the first new leaf.
    for (const int blocks : {7, 16}) {
        SCOPED_TRACE(blocks);
        Fixture f(blocks, 64);
        const CMyArray<unsigned char> empty;
        ASSERT_EQ(f.db.Write(u"a", Pattern(64, 1)), 1);
        ASSERT_EQ(f.db.Write(u"b", Pattern(64, 2)), 1);
        ASSERT_EQ(f.db.Write(u"c", empty), 1);
        ASSERT_EQ(f.db.Write(u"d", empty), 1);
        ASSERT_EQ(f.db.Write(u"e", Pattern(64, 3)), 1);
        ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 3);
        const int leaf1 = f.db.m_gnFATCluster[1], leaf2 = f.db.m_gnFATCluster[2];
        ASSERT_EQ(f.db.Delete(u"c"), 1);
        ASSERT_EQ(f.db.Delete(u"d"), 1);
        ASSERT_EQ(f.db.m_nClusterCount - f.db.m_gnUsedCluster.GetSize(), blocks - 7);
        ASSERT_EQ(f.db.Write(u"twotwo", empty), 1);
        const C_FTL_KVDB::tFAT_KV& r = f.db.m_gcFAT_KV.GetEndData();
        if (blocks == 7) {
            EXPECT_EQ(f.db.m_gnFATCluster.GetSize(), 3);
            EXPECT_EQ(r.nFAT_Block, leaf1);
            EXPECT_EQ(r.nFAT_Offset, 1);
            EXPECT_EQ(f.dev.Entry(leaf2, 0)[0], 0xC2);
            EXPECT_EQ(f.dev.m_log.back().blocks, (std::vector<int>{leaf2, leaf1}));
        } else {
            ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 5);
            EXPECT_EQ(r.nFAT_Block, f.db.m_gnFATCluster[3]);
            EXPECT_EQ(r.nFAT_Offset, 0);
            EXPECT_EQ(f.dev.Entry(leaf1, 1)[0] & 0x80, 0);
        }
        ASSERT_EQ(f.Remount(), 1);  // table order: where the records lie
        EXPECT_EQ(Keys(f.db), blocks == 7 ? (std::vector<std::u16string>{u"a", u"b", u"twotwo", u"e"})
                                          : (std::vector<std::u16string>{u"a", u"b", u"e", u"twotwo"}));
        if (blocks == 7) {
            // A stored spanning record moves into a cluster of its own at its
            // next overwrite once the table can grow, and is overwritten in
            // place from then on: one table write.
            ASSERT_EQ(f.db.Delete(u"a"), 1);
            ASSERT_EQ(f.db.Delete(u"b"), 1);
            ASSERT_EQ(f.db.Write(u"twotwo", empty), 1);
            ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 5);
            const int row = f.db.Find_FAT_KV(u"twotwo");
            ASSERT_GE(row, 0);
            EXPECT_EQ(f.db.m_gcFAT_KV[row].nFAT_Block, f.db.m_gnFATCluster[3]);
            EXPECT_EQ(f.db.m_gcFAT_KV[row].nFAT_Offset, 0);
            f.dev.m_log.clear();
            ASSERT_EQ(f.db.Write(u"twotwo", empty), 1);
            ASSERT_EQ(f.dev.m_log.size(), 1u);
            EXPECT_EQ(f.dev.m_log[0].blocks, (std::vector<int>{f.db.m_gnFATCluster[3]}));
            ASSERT_EQ(f.Remount(), 1);
            EXPECT_EQ(Keys(f.db), (std::vector<std::u16string>{u"e", u"twotwo"}));  // table order
        }
    }
}

TEST(FtlKvdbRecords, AReplacementTakesTheOldEntriesInOneBatchWhenItFits) {
    // Same entry count, one cluster: the new record goes over the old one's
    // entries and the old value is cleared in the same batch, table first.
    Fixture f(16, 256);
    ASSERT_EQ(f.db.Write(u"k", Pattern(10, 1)), 1);
    const int oldCluster = f.db.m_gcFAT_KV[0].gnValueCluster[0];
    f.dev.m_log.clear();
    ASSERT_EQ(f.db.Write(u"k", Pattern(20, 2)), 1);
    ASSERT_EQ(f.dev.m_log.size(), 2u);  // the value, then one batch
    EXPECT_EQ(f.dev.m_log[1].blocks, (std::vector<int>{0, oldCluster}));
    EXPECT_EQ(f.dev.Entry(0, 1)[0], 0xC1);
    EXPECT_EQ(f.dev.Entry(0, 1)[1], 1);  // the version
    EXPECT_EQ(f.dev.Entry(0, 2)[0], 0x00);
    EXPECT_EQ(f.dev.m_blocks[oldCluster].GetLogicalBufferSize(), 0);
    // A value of three clusters needs a second entry: the two-step
    // replacement, whose deletion re-reads the cluster the new record went
    // to, so both changes survive.
    ASSERT_EQ(f.db.Write(u"k", Pattern(3 * 256, 3)), 1);
    EXPECT_EQ(f.dev.Entry(0, 1)[0], 0x41);  // old head deleted
    EXPECT_EQ(f.dev.Entry(0, 2)[0], 0xC1);  // new head written
    EXPECT_EQ(f.dev.Entry(0, 2)[1], 2);
    EXPECT_EQ(f.dev.Entry(0, 3)[0], 0xC2);
    ASSERT_EQ(f.Remount(), 1);
    CMyArray<unsigned char> got;
    ASSERT_EQ(f.db.Read(u"k", got), 1);
    EXPECT_TRUE(got == Pattern(3 * 256, 3));
}

TEST(FtlKvdbOps, WriteReadOverwriteDeleteAsATable) {
    Fixture f(40, 256);
    struct Case {
        const char16_t* key;
        int size;
        int clusters;
    };
    // Keys at the bounds: the empty key, and one of 200 code units whose
    // record (18 entries) is longer than a table cluster of 8.
    const std::u16string longest(200, u'k');
    const Case cases[] = {{u"135", 5, 1},     {u"empty", 0, 0}, {u"one", 256, 1},
                          {u"onemore", 257, 2}, {u"", 3, 1},      {longest.c_str(), 600, 3},
                          {u"键值\U0001F600", 2, 1}};  // code units above 0xFF and a surrogate pair
    for (const Case& c : cases) {
        ASSERT_EQ(f.db.Write(c.key, Pattern(c.size, c.size)), 1) << c.size;
        const int i = f.db.Find_FAT_KV(c.key);
        ASSERT_GE(i, 0);
        EXPECT_EQ(f.db.m_gcFAT_KV[i].gnValueCluster.GetSize(), c.clusters) << c.size;
    }
    const int last = f.db.m_gcFAT_KV[3].gnValueCluster[1];
    EXPECT_EQ(f.dev.m_blocks[last].GetBuffer()[0], Pattern(257, 257)[256]);
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            CMyArray<unsigned char> got = Pattern(3, 3);
            ASSERT_EQ(f.db.Read(c.key, got), 1) << c.size;
            EXPECT_TRUE(got == Pattern(c.size, c.size)) << c.size;
        }
        // A mount reads each table cluster twice (the tree, then the
        // records), whatever the number of entries in it.
        const int reads = f.dev.m_nReads;
        ASSERT_EQ(f.Remount(), 1);
        EXPECT_EQ(f.dev.m_nReads - reads, 2 * f.db.m_gnFATCluster.GetSize());
    }
    CMyArray<unsigned char> got = Pattern(3, 3);
    EXPECT_EQ(f.db.Read(u"absent", got), 0);
    EXPECT_EQ(got.GetSize(), 0);
    EXPECT_EQ(f.db.Delete(u"absent"), 0);

    // Overwrites move the value and clear the old clusters; versions wrap.
    for (int v = 1; v <= 257; ++v) {
        const CMyArray<int> old = f.db.m_gcFAT_KV[0].gnValueCluster;
        ASSERT_EQ(f.db.Write(u"135", Pattern(300, v)), 1);
        const C_FTL_KVDB::tFAT_KV& r = f.db.m_gcFAT_KV[0];
        ASSERT_EQ(r.cVersion, v % 256) << v;
        ASSERT_EQ(f.dev.Entry(r.nFAT_Block, r.nFAT_Offset)[1], v % 256);
        for (int k = 0; k < old.GetSize(); ++k) {
            ASSERT_LT(r.gnValueCluster.Find(old[k]), 0);
            ASSERT_EQ(f.dev.m_blocks[old[k]].GetLogicalBufferSize(), 0);
            ASSERT_LT(f.db.m_gnUsedCluster.Find(old[k]), 0);
        }
    }
    ASSERT_EQ(f.Remount(), 1);
    EXPECT_EQ(f.db.m_gcFAT_KV[f.db.Find_FAT_KV(u"135")].cVersion, 1);
    // Delete and write again: version 0, last in the list.
    const CMyArray<int> freed = f.db.m_gcFAT_KV[0].gnValueCluster;
    ASSERT_EQ(f.db.Delete(u"135"), 1);
    for (int k = 0; k < freed.GetSize(); ++k) EXPECT_EQ(f.dev.m_blocks[freed[k]].GetLogicalBufferSize(), 0);
    ASSERT_EQ(f.db.Write(u"135", Pattern(1, 9)), 1);
    EXPECT_EQ(f.db.m_gcFAT_KV.GetEndData().cVersion, 0);
    EXPECT_EQ(Keys(f.db).back(), u"135");
    ASSERT_EQ(f.Remount(), 1);  // a mount lists in table order
    CMyArray<unsigned char> again;
    ASSERT_EQ(f.db.Read(u"135", again), 1);
    EXPECT_TRUE(again == Pattern(1, 9));
}

TEST(FtlKvdbOps, AFullDeviceRefusesTheWriteAndChangesNothing) {
    Fixture f(20, 256);
    int n = 0;
    zrtest::TraceLogSince mark = kvtest::TraceMark();
    for (;; ++n) {
        const std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + n));
        const size_t writes = f.dev.m_log.size();
        const CMyArray<int> used = f.db.m_gnUsedCluster;
        mark = kvtest::TraceMark();
        const int r = f.db.Write(key.c_str(), Pattern(256, n));
        if (r == 1) continue;
        EXPECT_EQ(f.dev.m_log.size(), writes);
        EXPECT_TRUE(f.db.m_gnUsedCluster == used);
        break;
    }
    EXPECT_NE(mark.Text().find("空间不足"), std::string::npos);
    EXPECT_GT(n, 10);
    EXPECT_EQ(f.db.Find_Empty_Cluster(0).GetSize(), 0);
    EXPECT_EQ(f.db.Find_Empty_Cluster(-5).GetSize(), 0);
    EXPECT_EQ(f.db.Find_Empty_Cluster(1).GetSize(), 0);
    for (int k = 0; k < n; ++k) {
        const std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + k));
        CMyArray<unsigned char> got;
        ASSERT_EQ(f.db.Read(key.c_str(), got), 1);
        EXPECT_TRUE(got == Pattern(256, k));
    }
    ASSERT_EQ(f.db.Delete(u"kA"), 1);
    const std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + n));
    EXPECT_EQ(f.db.Write(key.c_str(), Pattern(256, n)), 1);
}

TEST(FtlKvdbOps, AnOverwriteInPlaceNeedsOnlyItsValuesClusters) {
    // Six usable 64-byte clusters: the root and a leaf hold "a", "b" and "c"
    // (no free entry left), three hold their values, one is free. A new key
    // would need the table to grow and is refused; an overwrite goes over
    // its old entries and needs only the free cluster for its value.
    Fixture f(7, 64);
    for (int k = 0; k < 3; ++k) {
        const std::u16string key(1, static_cast<char16_t>(u'a' + k));
        ASSERT_EQ(f.db.Write(key.c_str(), Pattern(64, k)), 1) << k;
    }
    ASSERT_EQ(f.db.m_nClusterCount - f.db.m_gnUsedCluster.GetSize(), 1);
    EXPECT_EQ(f.db.Write(u"d", Pattern(1, 9)), 0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(f.db.Write(u"b", Pattern(64, 10 + round)), 1) << round;
    }
    ASSERT_EQ(f.Remount(), 1);
    CMyArray<unsigned char> got;
    ASSERT_EQ(f.db.Read(u"b", got), 1);
    EXPECT_TRUE(got == Pattern(64, 12));
    ASSERT_EQ(f.db.Read(u"c", got), 1);
    EXPECT_TRUE(got == Pattern(64, 2));
}

TEST(FtlKvdbOps, AValueThatFitsWhoseRecordNeedsATableClusterIsRefused) {
    // Eleven usable clusters: the root and seven one-cluster values fill the
    // root's seven free entries; three clusters stay free.
    Fixture f(12, 256);
    for (int k = 0; k < 7; ++k) {
        const std::u16string key(1, static_cast<char16_t>(u'a' + k));
        ASSERT_EQ(f.db.Write(key.c_str(), Pattern(1, k)), 1);
    }
    ASSERT_EQ(f.db.m_gnUsedCluster.GetSize(), 8);
    const size_t writes = f.dev.m_log.size();
    const CMyArray<int> used = f.db.m_gnUsedCluster;
    EXPECT_EQ(f.db.Write(u"x", Pattern(3 * 256, 1)), 0);  // three value clusters + one table cluster
    EXPECT_EQ(f.dev.m_log.size(), writes);
    EXPECT_TRUE(f.db.m_gnUsedCluster == used);
    EXPECT_EQ(f.db.Write(u"x", Pattern(2 * 256, 1)), 1);
    EXPECT_EQ(f.db.m_gnFATCluster.GetSize(), 2);
}

TEST(FtlKvdbOps, FailedDeviceWritesLeaveTheOldOrTheNewValue) {
    // A device failing from the k-th write call on, for good or once: after a
    // new mount the key holds its old or its new value; one failure is
    // retried after the database mounted again.
    // A new key ("c") holds its new value or none, and none only when the
    // write returned 0.
    for (int persistent = 0; persistent < 2; ++persistent) {
        for (int k = 0; k < 12; ++k) {
            const char16_t* key = k < 6 ? u"a" : u"c";
            Fixture f(16, 256);
            ASSERT_EQ(f.db.Write(u"a", Pattern(300, 1)), 1);
            ASSERT_EQ(f.db.Write(u"b", Pattern(10, 2)), 1);
            f.dev.m_nFailAfter = k % 6;
            f.dev.m_nFailCount = persistent ? -1 : 1;
            const int r = f.db.Write(key, Pattern(600, 3));
            if (!persistent) {
                EXPECT_EQ(r, 1) << k;
            }
            f.dev.m_nFailAfter = -1;
            ASSERT_EQ(f.Remount(), 1) << k;
            CMyArray<unsigned char> got;
            ASSERT_EQ(f.db.Read(u"a", got), 1);
            if (k < 6) {
                EXPECT_TRUE(got == Pattern(600, 3) || (r == 0 && got == Pattern(300, 1))) << k;
            }
            const int found = f.db.Read(u"c", got);
            if (k >= 6) {
                EXPECT_TRUE((found == 1 && got == Pattern(600, 3)) || (r == 0 && found == 0)) << k;
            }
            ASSERT_EQ(f.db.Read(u"b", got), 1);
            EXPECT_TRUE(got == Pattern(10, 2));
            EXPECT_EQ(Keys(f.db).size(), k < 6 || found == 0 ? 2u : 3u);
            // Delete through a failing release: the key is gone either way.
            f.dev.m_nFailAfter = 1;  // the record's deletion succeeds, the release fails
            f.dev.m_nFailCount = 1;
            EXPECT_EQ(f.db.Delete(u"b"), 1);
            f.dev.m_nFailAfter = -1;
            EXPECT_EQ(f.db.Read(u"b", got), 0);
            ASSERT_EQ(f.Remount(), 1);
            EXPECT_EQ(f.db.Read(u"b", got), 0);
            // Delete whose table write fails once: the retry takes the key out
            // of the table as well, so it is not listed after a new mount.
            ASSERT_EQ(f.db.Write(u"b", Pattern(10, 2)), 1);
            f.dev.m_nFailAfter = 0;
            f.dev.m_nFailCount = 1;
            EXPECT_EQ(f.db.Delete(u"b"), 1);
            f.dev.m_nFailAfter = -1;
            ASSERT_EQ(f.Remount(), 1);
            const std::vector<std::u16string> keys = Keys(f.db);
            EXPECT_EQ(std::count(keys.begin(), keys.end(), u"b"), 0) << k;
        }
    }
}

TEST(FtlKvdbOps, AFailedWriteRemountsTheDeviceInUpToFourAttempts) {
    // One failed write call, then the device's new mount fails three or four
    // times: the fourth attempt still mounts and the write is retried; after
    // four failures the write returns 0 and the next operation mounts first.
    for (const int failures : {3, 4}) {
        Fixture f(16, 256);
        ASSERT_EQ(f.db.Write(u"a", Pattern(300, 1)), 1);
        f.dev.m_nFailAfter = 0;
        f.dev.m_nFailCount = 1;
        f.dev.m_nFailReInits = failures;
        const int reinits = f.dev.m_nReInits;
        EXPECT_EQ(f.db.Write(u"a", Pattern(20, 2)), failures < 4 ? 1 : 0) << failures;
        EXPECT_EQ(f.dev.m_nReInits - reinits, 4) << failures;
        CMyArray<unsigned char> got;
        ASSERT_EQ(f.db.Read(u"a", got), 1) << failures;
        EXPECT_TRUE(got == (failures < 4 ? Pattern(20, 2) : Pattern(300, 1))) << failures;
        EXPECT_EQ(f.dev.m_nReInits - reinits, failures < 4 ? 4 : 5) << failures;
    }
    // After four failed mounts every operation mounts first: list, write, delete.
    for (int op = 0; op < 3; ++op) {
        Fixture f(16, 256);
        ASSERT_EQ(f.db.Write(u"a", Pattern(300, 1)), 1);
        f.dev.m_nFailAfter = 0;
        f.dev.m_nFailCount = 1;
        f.dev.m_nFailReInits = 4;
        EXPECT_EQ(f.db.Write(u"a", Pattern(20, 2)), 0);
        const int reinits = f.dev.m_nReInits;
        if (op == 0) {
            EXPECT_EQ(Keys(f.db), std::vector<std::u16string>{u"a"});
        } else if (op == 1) {
            EXPECT_EQ(f.db.Write(u"b", Pattern(5, 3)), 1);
        } else {
            EXPECT_EQ(f.db.Delete(u"a"), 1);
        }
        EXPECT_EQ(f.dev.m_nReInits - reinits, 1) << op;
    }
    // The release of the old clusters fails (write call 5 of an overwrite
    // that changes the record's entry count) and so does the new mount: the
    // new value is in place, the write is not run again and returns 0, and
    // the next operation mounts first.
    Fixture f(16, 256);
    ASSERT_EQ(f.db.Write(u"a", Pattern(300, 1)), 1);
    f.dev.m_nFailAfter = 5;
    f.dev.m_nFailCount = 1;
    f.dev.m_nFailReInits = 1;
    const size_t calls = f.dev.m_log.size();
    EXPECT_EQ(f.db.Write(u"a", Pattern(600, 2)), 0);
    EXPECT_EQ(f.dev.m_log.size() - calls, 6u);
    CMyArray<unsigned char> got;
    ASSERT_EQ(f.db.Read(u"a", got), 1);
    EXPECT_TRUE(got == Pattern(600, 2));
    // The same for a delete (write call 1 is the release): 0, and the key is gone.
    f.dev.m_nFailAfter = 1;
    f.dev.m_nFailCount = 1;
    f.dev.m_nFailReInits = 1;
    const size_t before = f.dev.m_log.size();
    EXPECT_EQ(f.db.Delete(u"a"), 0);
    EXPECT_EQ(f.dev.m_log.size() - before, 2u);
    EXPECT_EQ(f.db.Read(u"a", got), 0);
    ASSERT_EQ(f.Remount(), 1);
    EXPECT_EQ(f.db.Read(u"a", got), 0);
    // A delete whose table write landed but reported a failure: after the
    // new mount the key is absent, and the delete returns 1.
    ASSERT_EQ(f.db.Write(u"b", Pattern(10, 1)), 1);
    f.dev.m_nFailAfter = 0;
    f.dev.m_nFailCount = 1;
    f.dev.m_bFailedWritesLand = true;
    EXPECT_EQ(f.db.Delete(u"b"), 1);
    EXPECT_EQ(f.db.Read(u"b", got), 0);
}

TEST(FtlKvdbOps, DuplicateRecordsKeepTheNewerOrRefuseTheMount) {
    struct Case {
        int first, second;
        int mounts;
        int keptEntry;
    };
    const Case cases[] = {{7, 8, 1, 2}, {8, 7, 1, 1}, {255, 0, 1, 2}, {0, 255, 1, 1}, {7, 7, 0, 0}, {7, 9, 0, 0}};
    // A one-entry record of key "d" whose one-byte value lies in cluster.
    const auto putOneCluster = [](RecordingDevice& d, int entry, int version, int cluster) {
        C_FTL_KVDB::tFAT_KV rec;
        rec.strKey = u"d";
        rec.nValueSize = 1;
        rec.gnValueCluster.Add(cluster);
        rec.nCRC_Record = C_FTL_KVDB::Get_Record_Crc(rec);
        unsigned char* e = d.Entry(0, entry);
        std::memset(e, 0, 32);
        e[0] = C_FTL_KVDB::eKind_Head;
        e[1] = static_cast<unsigned char>(version);
        std::memcpy(e + 4, &rec.nCRC_Record, 4);
        std::memcpy(e + 12, &rec.nValueSize, 4);
        std::memcpy(e + 16, &cluster, 4);
        e[20] = 'd';
        kvtest::Seal(e);
    };
    for (const Case& c : cases) {
        Fixture f(8, 256);
        ASSERT_EQ(f.db.Init(nullptr, nullptr), 1);
        putOneCluster(f.dev, 1, c.first, 5);
        putOneCluster(f.dev, 2, c.second, 6);
        kvtest::PutEmptyRecord(f.dev, 0, 4, u"e", 3);
        const size_t writes = f.dev.m_log.size();
        const zrtest::TraceLogSince mark = kvtest::TraceMark();
        int r = -1;
        EXPECT_NO_THROW(r = f.db.Init(&f.dev, nullptr));
        ASSERT_EQ(r, c.mounts) << c.first << "/" << c.second;
        if (r == 0) {
            EXPECT_EQ(f.dev.m_log.size(), writes);
            EXPECT_NE(mark.Text().find("versions are not consecutive"), std::string::npos);
            EXPECT_EQ(f.db.m_pDevice, nullptr);
            continue;
        }
        EXPECT_EQ(Keys(f.db), (std::vector<std::u16string>{u"d", u"e"}));
        EXPECT_EQ(f.db.m_gcFAT_KV[0].nFAT_Offset, c.keptEntry);
        EXPECT_EQ(f.dev.Entry(0, 3 - c.keptEntry)[0], 0x41);
        // The older record's cluster is free again, the newer one's in use.
        EXPECT_GE(f.db.m_gnUsedCluster.Find(4 + c.keptEntry), 0);
        EXPECT_LT(f.db.m_gnUsedCluster.Find(7 - c.keptEntry), 0);
    }
}

TEST(FtlKvdbOps, LoneContinuationsAndBrokenHeadsAreSkipped) {
    Fixture f(8, 256);
    ASSERT_EQ(f.db.Init(nullptr, nullptr), 1);
    kvtest::PutEmptyRecord(f.dev, 0, 1, u"a", 0);
    kvtest::PutEmptyRecord(f.dev, 0, 2, u"zz", 0, C_FTL_KVDB::eKind_Cont);  // a continuation without its head
    // A head whose key needs a continuation, followed by a free entry.
    kvtest::PutEmptyRecord(f.dev, 0, 4, u"abcde", 0);
    unsigned char* h = f.dev.Entry(0, 4);
    h[26] = 'f';
    C_FTL_KVDB::tFAT_KV rec;
    rec.strKey = u"abcdef";
    const uint32_t crc = C_FTL_KVDB::Get_Record_Crc(rec);
    std::memcpy(h + 4, &crc, 4);
    kvtest::Seal(h);
    kvtest::PutEmptyRecord(f.dev, 0, 6, u"b", 0);
    ASSERT_EQ(f.db.Init(&f.dev, nullptr), 1);
    EXPECT_EQ(Keys(f.db), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(f.db.m_gcDamage.GetSize(), 0);  // neither is damage: a cut leaves them
    // The skipped entries stay in use: a new record goes to free ones.
    ASSERT_EQ(f.db.Write(u"c", CMyArray<unsigned char>()), 1);
    EXPECT_EQ(f.db.m_gcFAT_KV[2].nFAT_Offset, 3);
}

TEST(FtlKvdbDamage, DamagedRecordsAreSkippedAndTheRestMounts) {
    // Each row damages a healthy table one way (on a device with no check of
    // its own). The mount returns 1, writes nothing, lists the damage with
    // its rule, and loses only the keys named in the row; every other key
    // reads back its value, and new records never go over skipped entries.
    struct Case {
        const char* name;
        void (*damage)(RecordingDevice&, const C_FTL_KVDB&);
        const char* rule;
        std::vector<std::u16string> lost;
    };
    const Case cases[] = {
        {"one flipped bit in an entry", [](RecordingDevice& d, const C_FTL_KVDB&) { d.Entry(0, 1)[9] ^= 0x10; },
         "one flipped bit in an entry mended", {}},
        {"kind of a head lost bit 7", [](RecordingDevice& d, const C_FTL_KVDB&) { d.Entry(0, 2)[0] &= 0x7F; },
         "one flipped bit in an entry mended", {}},
        {"one flipped bit in a continuation (the key's end)",
         [](RecordingDevice& d, const C_FTL_KVDB&) { d.Entry(0, 3)[5] ^= 0x02; }, "one flipped bit in an entry mended",
         {}},
        {"two flipped bits in an entry",
         [](RecordingDevice& d, const C_FTL_KVDB&) {
             d.Entry(0, 1)[9] ^= 0x10;
             d.Entry(0, 1)[20] ^= 0x01;
         },
         "fails its checksum", {u"a"}},
        {"record checksum",
         [](RecordingDevice& d, const C_FTL_KVDB&) {
             d.Entry(0, 1)[4] ^= 1;
             kvtest::Seal(d.Entry(0, 1));
         },
         "the record fails its checksum", {u"a"}},
        {"continuation version",
         [](RecordingDevice& d, const C_FTL_KVDB&) {
             d.Entry(0, 3)[1] = 5;
             kvtest::Seal(d.Entry(0, 3));
         },
         "version differs", {u"abcdef"}},
        {"root entry 0, one flipped bit", [](RecordingDevice& d, const C_FTL_KVDB&) { d.Entry(0, 0)[30] ^= 1; },
         "entry 0 mended", {}},
        {"child slot naming itself",
         [](RecordingDevice& d, const C_FTL_KVDB& db) {
             const int leaf = db.m_gnFATCluster[1];
             unsigned char* e = d.Entry(leaf, 0);
             std::memset(e, 0, 32);
             e[0] = 0x81;
             std::memcpy(e + 4, &leaf, 4);
             kvtest::Seal(e);
         },
         "already in the tree", {u"grow"}},
        {"child slot naming a block never written (the next free one)",
         [](RecordingDevice& d, const C_FTL_KVDB& db) { SecondRootSlot(d, FirstFreeBlock(db)); }, "never written", {}},
        {"a child cluster of the wrong size",
         [](RecordingDevice& d, const C_FTL_KVDB& db) {
             CBuffer half;
             half.SetBuffer(d.m_blocks[db.m_gnFATCluster[1]].GetBuffer(), 128);
             d.m_blocks[db.m_gnFATCluster[1]] = half;
         },
         "a table cluster of the wrong size", {u"grow"}},
        {"a child cluster that cannot be read",
         [](RecordingDevice& d, const C_FTL_KVDB& db) { d.m_nUnreadable = db.m_gnFATCluster[1]; }, "cannot be read",
         {u"grow"}},
        {"child slot outside the device", [](RecordingDevice& d, const C_FTL_KVDB&) { SecondRootSlot(d, 1000); },
         "outside the device", {}},
        {"child slot one past the last block",
         [](RecordingDevice& d, const C_FTL_KVDB& db) { SecondRootSlot(d, db.m_nClusterCount); }, "outside the device",
         {}},
        {"two child slots naming one block",
         [](RecordingDevice& d, const C_FTL_KVDB& db) { SecondRootSlot(d, db.m_gnFATCluster[1]); },
         "already in the tree", {}},
        {"value cluster 0 (the root's block), the record otherwise sound",
         [](RecordingDevice& d, const C_FTL_KVDB&) { NameValueCluster(d.Entry(0, 1), u"a", 0); },
         "a value cluster number outside the device", {u"a"}},
        {"value cluster one past the last block",
         [](RecordingDevice& d, const C_FTL_KVDB& db) { NameValueCluster(d.Entry(0, 1), u"a", db.m_nClusterCount); },
         "a value cluster number outside the device", {u"a"}},
        {"unknown kind",
         [](RecordingDevice& d, const C_FTL_KVDB&) {
             d.Entry(0, 6)[0] = 0x99;
             kvtest::Seal(d.Entry(0, 6));
         },
         "unknown entry kind", {u"r"}},
        {"unknown kind 0x80, the lowest with bit 7",
         [](RecordingDevice& d, const C_FTL_KVDB&) {
             d.Entry(0, 6)[0] = 0x80;
             kvtest::Seal(d.Entry(0, 6));
         },
         "unknown entry kind", {u"r"}},
    };
    for (const Case& c : cases) {
        Fixture f(40, 256);
        std::vector<std::pair<std::u16string, CMyArray<unsigned char>>> all;
        auto put = [&](const char16_t* key, CMyArray<unsigned char> v) {
            ASSERT_EQ(f.db.Write(key, v), 1);
            all.emplace_back(key, v);
        };
        put(u"a", Pattern(5, 1));       // entry 1
        put(u"abcdef", Pattern(0, 1));  // entries 2, 3
        for (int k = 0; k < 4; ++k) put(std::u16string(1, char16_t(u'p' + k)).c_str(), Pattern(1, k));
        put(u"grow", Pattern(1, 1));  // the table's second cluster
        ASSERT_EQ(f.db.m_gnFATCluster.GetSize(), 2);
        ASSERT_EQ(f.db.Init(nullptr, nullptr), 1);
        C_FTL_KVDB probe;
        ASSERT_EQ(probe.Init(&f.dev, nullptr), 1);
        const CMyArray<CBuffer> healthy = f.dev.m_blocks;
        c.damage(f.dev, probe);
        // The damaged entries other than a cluster's entry 0 (a node header
        // takes new children), as the damage left them.
        // A block the damage cut short stays as it is.
        std::vector<std::pair<int, std::vector<unsigned char>>> damaged;
        std::vector<std::pair<int, CBuffer>> shortened;
        for (int b = 0; b < healthy.GetSize(); ++b) {
            if (healthy[b].GetLogicalBufferSize() == 256 && f.dev.m_blocks[b].GetLogicalBufferSize() == 128) {
                shortened.emplace_back(b, f.dev.m_blocks[b]);
            }
            if (healthy[b].GetLogicalBufferSize() != 256 || f.dev.m_blocks[b].GetLogicalBufferSize() != 256) continue;
            for (int e = 1; e < 8; ++e) {
                const unsigned char* now = f.dev.Entry(b, e);
                if (std::memcmp(now, healthy[b].GetBuffer() + 32 * e, 32) != 0) {
                    damaged.emplace_back(8 * b + e, std::vector<unsigned char>(now, now + 32));
                }
            }
        }
        ASSERT_EQ(probe.Init(nullptr, nullptr), 1);
        ASSERT_EQ(MountDamaged(f, c.rule, c.name), 1) << c.name;
        ASSERT_GE(f.db.m_gcDamage.GetSize(), 1) << c.name;
        for (const auto& [key, value] : all) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), key) != c.lost.end();
            CMyArray<unsigned char> got;
            EXPECT_EQ(f.db.Read(key.c_str(), got), lost ? 0 : 1) << c.name;
            if (!lost) EXPECT_TRUE(got == value) << c.name;
        }
        std::vector<std::u16string> kept;  // the list holds no record of a skipped entry
        for (const auto& kv : all) {
            if (std::find(c.lost.begin(), c.lost.end(), kv.first) == c.lost.end()) kept.push_back(kv.first);
        }
        std::vector<std::u16string> listed = Keys(f.db);
        std::sort(kept.begin(), kept.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, kept) << c.name;
        // New records land on free entries only: the damaged ones stay.
        for (int k = 0; k < 12; ++k) {
            ASSERT_EQ(f.db.Write(std::u16string(1, char16_t(u'A' + k)).c_str(), Pattern(3, k)), 1) << c.name;
        }
        for (const auto& [at, bytes] : damaged) {
            EXPECT_EQ(std::memcmp(f.dev.Entry(at / 8, at % 8), bytes.data(), 32), 0) << c.name << " entry " << at;
        }
        for (const auto& [b, bytes] : shortened) EXPECT_TRUE(f.dev.m_blocks[b] == bytes) << c.name << " block " << b;
        ASSERT_EQ(f.Remount(), 1) << c.name;
        for (const auto& [key, value] : all) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), key) != c.lost.end();
            CMyArray<unsigned char> got;
            EXPECT_EQ(f.db.Read(key.c_str(), got), lost ? 0 : 1) << c.name;
        }
        for (int k = 0; k < 12; ++k) {
            CMyArray<unsigned char> got;
            ASSERT_EQ(f.db.Read(std::u16string(1, char16_t(u'A' + k)).c_str(), got), 1) << c.name;
            EXPECT_TRUE(got == Pattern(3, k)) << c.name;
        }
        // The records that mounted delete, mended ones included (the
        // deletion mends the entry as the mount did before it clears bit 7).
        for (const std::u16string& key : kept) EXPECT_EQ(f.db.Delete(key.c_str()), 1) << c.name;
        ASSERT_EQ(f.Remount(), 1) << c.name;
        EXPECT_EQ(Keys(f.db).size(), 12u) << c.name;
    }
}

TEST(FtlKvdbDamage, ADamagedValueReadsAsAbsentAndTheDatabaseGoesOn) {
    Fixture f(16, 256);
    ASSERT_EQ(f.db.Write(u"v", Pattern(400, 1)), 1);
    ASSERT_EQ(f.db.Write(u"w", Pattern(40, 2)), 1);
    const CMyArray<int> clusters = f.db.m_gcFAT_KV[0].gnValueCluster;
    f.dev.m_blocks[clusters[1]].GetBuffer()[3] ^= 0x04;
    const zrtest::TraceLogSince mark = kvtest::TraceMark();
    CMyArray<unsigned char> got;
    EXPECT_EQ(f.db.Read(u"v", got), 0);
    EXPECT_EQ(got.GetSize(), 0);
    EXPECT_NE(mark.Text().find("a value fails its checksum"), std::string::npos);
    f.dev.m_blocks[clusters[0]] = CBuffer();  // a cleared cluster under a record
    EXPECT_EQ(f.db.Read(u"v", got), 0);
    ASSERT_EQ(f.db.Read(u"w", got), 1);
    EXPECT_TRUE(got == Pattern(40, 2));
    // A cleared cluster under a value of zero bytes: the value is not read
    // as a shorter one.
    ASSERT_EQ(f.db.Write(u"z", CMyArray<unsigned char>(300)), 1);
    ASSERT_EQ(f.db.Read(u"z", got), 1);
    f.dev.m_blocks[f.db.m_gcFAT_KV[2].gnValueCluster[1]] = CBuffer();
    EXPECT_EQ(f.db.Read(u"z", got), 0);
    EXPECT_EQ(got.GetSize(), 0);
    ASSERT_EQ(f.db.Write(u"v", Pattern(10, 3)), 1);
    ASSERT_EQ(f.db.Read(u"v", got), 1);
    EXPECT_TRUE(got == Pattern(10, 3));
}

namespace {

// The keys a damaged logical block may take with it: those whose value lies
// in it, whose record has an entry in it (a record spans at most its head's
// cluster and the next), or whose record lies in a table cluster below it.
std::vector<std::u16string> TiedKeys(C_FTL_KVDB& db, C_FTL& ftl, int block) {
    std::vector<int> lost{block};
    for (size_t i = 0; i < lost.size(); ++i) {
        CBuffer b;
        if (db.m_gnFATCluster.Find(lost[i]) < 0 || ftl.Read_Block(lost[i], b) != 1) continue;
        if (b.GetBuffer()[0] != C_FTL_KVDB::eKind_Node) continue;
        for (int s = 0; s < 6; ++s) {
            const int child = static_cast<int>(U32(b.GetBuffer() + 4 + 4 * s));
            if (child != 0) lost.push_back(child);
        }
    }
    auto in = [&](int b) { return std::find(lost.begin(), lost.end(), b) != lost.end(); };
    std::vector<std::u16string> out;
    for (int k = 0; k < db.m_gcFAT_KV.GetSize(); ++k) {
        const C_FTL_KVDB::tFAT_KV& rec = db.m_gcFAT_KV[k];
        const int pos = db.m_gnFATCluster.Find(rec.nFAT_Block);
        bool tied = in(rec.nFAT_Block) || (pos + 1 < db.m_gnFATCluster.GetSize() && in(db.m_gnFATCluster[pos + 1]));
        for (int c = 0; c < rec.gnValueCluster.GetSize(); ++c) tied = tied || in(rec.gnValueCluster[c]);
        if (tied) out.emplace_back(rec.strKey.GetBuffer());
    }
    return out;
}

}  // namespace

TEST(FtlKvdbDamage, EveryBitClassOfTheFlashLosesAtMostTheDamagedRecord) {
    // A database of 40 keys (some overwritten, so dead copies exist) on the
    // translation layer and a 64 KiB NOR test flash. One bit at a time is
    // flipped in a copy of its image: every bit of every block header and
    // of every sector record, and bits of every mapped data sector (values
    // and the allocation table). Each time the layer and the database must
    // mount, no key may read back a wrong value, and:
    //  - a flip in a header, a data sector or a stored checksum is mended:
    //    nothing is lost;
    //  - a flip in a record's state or logical index may lose that one
    //    sector (the layout gives these bytes no check of their own: a valid
    //    state with a bit cleared reads as a write cut before its commit, an
    //    index naming an unused block cannot be told from a real one), and
    //    so only the keys held in that logical block.
    CTestFlash flash(CTestFlash::NorGeometry(4096, 64 << 10));
    std::vector<std::pair<std::u16string, CMyArray<unsigned char>>> want;
    {
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        C_FTL_KVDB db;
        ASSERT_EQ(db.Init(&ftl, nullptr), 1);
        for (int k = 0; k < 40; ++k) {
            const std::u16string key = u"key" + std::u16string(1, char16_t(u'A' + k / 10)) + char16_t(u'0' + k % 10);
            ASSERT_EQ(db.Write(key.c_str(), Pattern(40, k)), 1);
        }
        for (int k = 0; k < 40; k += 3) {
            const std::u16string key = u"key" + std::u16string(1, char16_t(u'A' + k / 10)) + char16_t(u'0' + k % 10);
            ASSERT_EQ(db.Write(key.c_str(), Pattern(40, 100 + k)), 1);
        }
        for (int k = 0; k < db.m_gcFAT_KV.GetSize(); ++k) {
            CMyArray<unsigned char> v;
            ASSERT_EQ(db.Read(db.m_gcFAT_KV[k].strKey.GetBuffer(), v), 1);
            want.emplace_back(db.m_gcFAT_KV[k].strKey.GetBuffer(), v);
        }
    }
    const std::vector<unsigned char> image = flash.Image();
    C_FTL ref;
    ASSERT_EQ(ref.Init(&flash), 1);
    C_FTL_KVDB refDb;
    ASSERT_EQ(refDb.Init(&ref, nullptr), 1);
    const int S = ref.m_nSectorByte;

    struct Flip {
        int nAddr, nBit;
        int nLogical;  // the logical block whose keys may be lost; -1: none
        const char* cls;
    };
    std::vector<Flip> flips;
    for (int b = 0; b < ref.m_gcBlock.GetSize(); ++b) {
        const C_FTL::tBlockStruct& blk = ref.m_gcBlock[b];
        for (int bit = 0; bit < 8 * 16; ++bit) flips.push_back({blk.nAddr + bit / 8, bit % 8, -1, "header"});
        for (int bit = 0; bit < 8 * blk.gcState.GetSize(); ++bit) {
            flips.push_back({blk.nAddr + 16 + bit / 8, bit % 8, -1, "block state"});
        }
        for (int j = 0; j < blk.gcSector.GetSize(); ++j) {
            const C_FTL::tSectorStruct& rec = blk.gcSector[j];
            const int st = C_FTL::Get_State(rec.gcState);
            const int mapped = (st == 2 && ref.Find_Sector_Index(rec.nLSA_Idx) != nullptr) ? rec.nLSA_Idx : -1;
            const int at = blk.nAddr + rec.nMem_Pos;
            const int ss = rec.gcState.GetSize(), ls = rec.gcLSA.GetSize();
            for (int bit = 0; bit < 8 * (ss + ls); ++bit) flips.push_back({at + bit / 8, bit % 8, mapped, "state or index"});
            for (int bit = 0; bit < 32; ++bit) flips.push_back({at + ss + ls + bit / 8, bit % 8, -1, "checksum"});
            if (mapped >= 0) {
                for (int k = 0; k < 12; ++k) {
                    const int off = (k * 97 + j * 31) % S;
                    flips.push_back({blk.nAddr + (j + 1) * S + off, (k + j) % 8, -1, "data"});
                }
            }
        }
    }
    int lostAny = 0;
    for (const Flip& f : flips) {
        flash.SetImage(image);
        flash.FlipBit(f.nAddr, f.nBit);
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1) << f.cls << " at " << f.nAddr << "." << f.nBit;
        C_FTL_KVDB db;
        ASSERT_EQ(db.Init(&ftl, nullptr), 1) << f.cls << " at " << f.nAddr << "." << f.nBit;
        const std::vector<std::u16string> tied =
            f.nLogical >= 0 ? TiedKeys(refDb, ref, f.nLogical) : std::vector<std::u16string>();
        CMyArray<CMyStringW> keys;
        ASSERT_EQ(db.ListKey(keys), 1);
        ASSERT_LE(keys.GetSize(), static_cast<int>(want.size()));
        for (const auto& [key, value] : want) {
            CMyArray<unsigned char> got;
            if (db.Read(key.c_str(), got) == 1) {
                ASSERT_TRUE(got == value) << f.cls << " at " << f.nAddr << "." << f.nBit;
                continue;
            }
            ++lostAny;
            ASSERT_NE(std::find(tied.begin(), tied.end(), key), tied.end())
                << f.cls << " at " << f.nAddr << "." << f.nBit << " lost an untied key";
        }
    }
    // The state-or-index class does lose sectors; the test must see it.
    EXPECT_GT(lostAny, 0);
    EXPECT_GT(flips.size(), 5000u);
}

// ---------------------------------------------------------------- value buffers

namespace {

C_FTL_KVDB::tFAT_KV RecordOf(const char16_t* key, const CMyArray<unsigned char>& value) {
    C_FTL_KVDB::tFAT_KV rec;
    rec.strKey = key;
    rec.nCRC_Value = C_FTL_KVDB::Get_Value_Crc(value);
    rec.nValueSize = static_cast<uint32_t>(value.GetSize());
    return rec;
}

}  // namespace

TEST(FtlKvdbValueBuffers, PairsAreEncipheredSavedAndLoadedInTheHashStoreForm) {
    C_FTL_KVDB::CKV_Buf bufs;
    const CMyArray<unsigned char> v1 = Pattern(100, 1), v2 = Pattern(0, 2), v3 = Pattern(33, 3);
    C_FTL_KVDB::tFAT_KV r1 = RecordOf(u"alpha", v1), r2 = RecordOf(u"empty", v2), r3 = RecordOf(u"gamma", v3);
    ASSERT_EQ(bufs.Append_KV(r1, v1), 1);
    ASSERT_EQ(bufs.Append_KV(r2, v2), 1);
    ASSERT_EQ(bufs.Append_KV(r3, v3), 1);
    ASSERT_EQ(bufs.m_gcKV.GetSize(), 3);
    // The cipher's block: 16 bytes of header in front, no plain bytes.
    const CBuffer& c1 = bufs.m_gcKV[0].cVal;
    ASSERT_EQ(c1.GetLogicalBufferSize(), 116);
    EXPECT_EQ(std::search(c1.GetBuffer(), c1.GetBuffer() + 116, v1.GetData(), v1.GetData() + 16), c1.GetBuffer() + 116);
    // Appending again under a key replaces that pair's value.
    const CMyArray<unsigned char> v3b = Pattern(7, 9);
    C_FTL_KVDB::tFAT_KV r3b = RecordOf(u"gamma", v3b);
    ASSERT_EQ(bufs.Append_KV(r3b, v3b), 1);
    ASSERT_EQ(bufs.m_gcKV.GetSize(), 3);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvbuf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const CMyStringW path((dir / "pairs.bin").string().c_str());
    ASSERT_EQ(SaveStruct_HashOpt(bufs, path), 1);
    C_FTL_KVDB::CKV_Buf loaded;
    ASSERT_EQ(LoadStruct_HashOpt(loaded, path), 1);
    ASSERT_EQ(loaded.m_gcKV.GetSize(), 3);
    CMyArray<unsigned char> got;
    ASSERT_EQ(loaded.Find_KV(r1, got), 1);
    EXPECT_TRUE(got == v1);
    ASSERT_EQ(loaded.Find_KV(r2, got), 1);
    EXPECT_EQ(got.GetSize(), 0);
    ASSERT_EQ(loaded.Find_KV(r3b, got), 1);
    EXPECT_TRUE(got == v3b);
    const CMyStringW missing((dir / "none.bin").string().c_str());
    EXPECT_EQ(LoadStruct_HashOpt(loaded, missing), 0);
    std::filesystem::remove_all(dir);
}

TEST(FtlKvdbValueBuffers, FindTakesTheLastPairAndDropsOnesThatDoNotDecipher) {
    C_FTL_KVDB::CKV_Buf bufs;
    const CMyArray<unsigned char> a = Pattern(20, 1), b = Pattern(20, 2);
    C_FTL_KVDB::tFAT_KV ra = RecordOf(u"k", a), rb = RecordOf(u"k", b);
    ASSERT_EQ(bufs.Append_KV(ra, a), 1);
    bufs.m_gcKV.Add(bufs.m_gcKV[0]);  // two pairs of one key
    ASSERT_EQ(bufs.Append_KV(rb, b), 1);  // replaces the last one
    CMyArray<unsigned char> got;
    ASSERT_EQ(bufs.Find_KV(rb, got), 1);
    EXPECT_TRUE(got == b);
    // A record of another value derives another key: the last pair does not
    // decipher and is removed; the earlier one is then the last.
    EXPECT_EQ(bufs.Find_KV(ra, got), 0);
    ASSERT_EQ(bufs.m_gcKV.GetSize(), 1);
    ASSERT_EQ(bufs.Find_KV(ra, got), 1);
    EXPECT_TRUE(got == a);
    C_FTL_KVDB::tFAT_KV absent = RecordOf(u"x", a);
    EXPECT_EQ(bufs.Find_KV(absent, got), 0);
    // A damaged block is dropped.
    bufs.m_gcKV[0].cVal.GetBuffer()[20] ^= 0x08;
    EXPECT_EQ(bufs.Find_KV(ra, got), 0);
    EXPECT_EQ(bufs.m_gcKV.GetSize(), 0);
    // A pair from a file that deciphers under the record's key to bytes that
    // are not the record's value is dropped, not trusted (and no report).
    C_FTL_KVDB::tFAT_KV forged = RecordOf(u"k", a);
    ASSERT_EQ(bufs.Append_KV(forged, a), 1);
    CAES256Ext aes;  // the key material of forged: its value checksum, then "k"
    CBuffer material;
    material.AllocateBuffer(6, 0);
    std::memcpy(material.GetBuffer(), &forged.nCRC_Value, 4);
    material.GetBuffer()[4] = 'k';
    material.GetBuffer()[5] = 0;
    aes.Gen_Key(material);
    CBuffer plain;
    plain.SetBuffer(b.GetData(), static_cast<ULONGLONG>(b.GetSize()));
    aes.Encrypt2(plain, bufs.m_gcKV[0].cVal);
    EXPECT_NO_THROW(EXPECT_EQ(bufs.Find_KV(forged, got), 0));
    EXPECT_EQ(bufs.m_gcKV.GetSize(), 0);
    // The caller's own mismatch is a broken precondition.
    C_FTL_KVDB::tFAT_KV wrong = RecordOf(u"k", a);
    EXPECT_THROW(bufs.Append_KV(wrong, b), CMy_Assert_Exception);
}

TEST(FtlKvdbStress, TheInterfacesStressTestAndMergeOnTheTranslationLayer) {
    std::srand(120);
    CTestFlash flash(CTestFlash::NorGeometry(4096, 256 << 10));
    C_FTL ftl;
    ASSERT_EQ(ftl.Init(&flash), 1);
    C_FTL_KVDB db;
    ASSERT_EQ(db.Init(&ftl, nullptr), 1);
    const int bytes = ftl.Get_Block_Size() * ftl.Get_Block_Count();
    EXPECT_NO_THROW(db.C_KVDB_Base::Test(bytes / 4, 300));
    ASSERT_EQ(db.Write(u"other", Pattern(70, 1)), 1);
    // MergeTo into a second database on the same kind of stack.
    CTestFlash flash2(CTestFlash::NorGeometry(4096, 256 << 10));
    C_FTL ftl2;
    ASSERT_EQ(ftl2.Init(&flash2), 1);
    C_FTL_KVDB target;
    ASSERT_EQ(target.Init(&ftl2, nullptr), 1);
    ASSERT_EQ(db.MergeTo(&target), 1);
    ASSERT_EQ(target.Init(nullptr, nullptr), 1);
    ASSERT_EQ(ftl2.Init(&flash2), 1);
    ASSERT_EQ(target.Init(&ftl2, nullptr), 1);
    EXPECT_EQ(Keys(target), Keys(db));
    for (const char16_t* k : {u"135", u"other"}) {
        CMyArray<unsigned char> a, b;
        ASSERT_EQ(db.Read(k, a), 1);
        ASSERT_EQ(target.Read(k, b), 1);
        EXPECT_TRUE(a == b);
    }
}

TEST(FtlKvdbSelfTest, SimulatorSizesWithRestarts) {
    // The specified 100,000 passes on all nine sizes run under the ctest
    // label "long". CI runs seven sizes (256 KiB .. 16 MiB; six under the
    // sanitizers) at one pass each and the four smaller ones again at ten:
    // one write to the 32 and 64 MiB flashes (a value of up to a third of
    // the device through a layer whose every write rebuilds its map) takes
    // longer than a CI test may.
    std::srand(20261219);
    try {
        if (std::getenv("ZR_LONG_TESTS") != nullptr) {
            C_FTL_KVDB::Test();
            return;
        }
        C_FTL_KVDB::tTestCounts counts;
        counts.nLast = 8;
        counts.nPasses = 1;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Several times slower there: the six smaller sizes still run in parallel.
        counts.nLast = 7;
#endif
        C_FTL_KVDB::Test(counts);
        counts.nLast = 5;
        counts.nPasses = 10;
        C_FTL_KVDB::Test(counts);
    } catch (const CMy_Assert_Exception&) {
        ADD_FAILURE() << CVCDumpMessage::m_cErrorMsg.ToUtf8();
    }
}

TEST(FtlKvdbSelfTest, TheSmallestFlashKeepsAThirdOfItsCapacityRewritable) {
    std::srand(7);
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 4 << 16, 65536, 256);
    C_FTL_KVDB::tTestStats stats;
    try {
        C_FTL_KVDB::Test(&sim, u"z:\\KVDBsmall.dat", 60, &stats);
    } catch (const CMy_Assert_Exception&) {
        ADD_FAILURE() << CVCDumpMessage::m_cErrorMsg.ToUtf8();
    }
    EXPECT_EQ(stats.nPasses, 60);
    EXPECT_EQ(stats.nDoubledKeys, 0);
    std::printf("[ self-test ] 256 KiB: %d passes, %d failed writes, %d slow re-opens\n", stats.nPasses,
                stats.nFailedWrites, stats.nSlowReopens);
}

TEST(FtlKvdbMount, ATableThatCannotBeTrustedIsRefusedAndNothingIsWritten) {
    // Damage that leaves no sound root, or records that no single
    // interrupted write leaves behind: a mount would hand out clusters or
    // entries still in use, so it is refused, with the rule in the trace.
    struct Case {
        const char* name;
        void (*damage)(RecordingDevice&);
        const char* rule;
    };
    const Case cases[] = {
        {"root entry 0, two flipped bits",
         [](RecordingDevice& d) {
             d.Entry(0, 0)[30] ^= 1;
             d.Entry(0, 0)[20] ^= 4;
         },
         "entry 0 fails its checksum"},
        {"the root is not a node",
         [](RecordingDevice& d) {
             d.Entry(0, 0)[0] = C_FTL_KVDB::eKind_Head;
             kvtest::Seal(d.Entry(0, 0));
         },
         "the root is not a node"},
        {"two records naming one value cluster",
         [](RecordingDevice& d) { NameValueCluster(d.Entry(0, 2), u"b", static_cast<int>(U32(d.Entry(0, 1) + 16))); },
         "a cluster in use twice"},
        {"two keys recorded twice",
         [](RecordingDevice& d) {
             kvtest::PutEmptyRecord(d, 0, 3, u"d", 7);
             kvtest::PutEmptyRecord(d, 0, 4, u"d", 8);
             kvtest::PutEmptyRecord(d, 0, 5, u"e", 3);
             kvtest::PutEmptyRecord(d, 0, 6, u"e", 4);
         },
         "more than one key recorded twice"},
        {"three records of one key",
         [](RecordingDevice& d) {
             kvtest::PutEmptyRecord(d, 0, 3, u"d", 7);
             kvtest::PutEmptyRecord(d, 0, 4, u"d", 8);
             kvtest::PutEmptyRecord(d, 0, 5, u"d", 9);
         },
         "three records of one key"},
    };
    for (const Case& c : cases) {
        Fixture f(40, 256);
        ASSERT_EQ(f.db.Write(u"a", Pattern(5, 1)), 1);  // entry 1
        ASSERT_EQ(f.db.Write(u"b", Pattern(5, 2)), 1);  // entry 2
        ASSERT_EQ(f.db.Init(nullptr, nullptr), 1);
        c.damage(f.dev);
        EXPECT_EQ(MountDamaged(f, c.rule, c.name), 0) << c.name;
        EXPECT_EQ(f.db.m_pDevice, nullptr) << c.name;
    }
}

TEST(FtlKvdbMount, ADeviceWithNoUsableBlockIsRefusedAndNothingIsWritten) {
    // One block is the signature block alone; none is no device at all.
    for (const int count : {1, 0}) {
        SCOPED_TRACE(count);
        RecordingDevice dev(count, 64);
        C_FTL_KVDB db;
        const zrtest::TraceLogSince mark = kvtest::TraceMark();
        EXPECT_EQ(db.Init(&dev, u"t"), 0);
        EXPECT_TRUE(dev.m_log.empty());
        EXPECT_NE(mark.Text().find("no usable block"), std::string::npos);
        EXPECT_EQ(db.Init(nullptr, nullptr), 1);
    }
}
