// The power-cut proof of the key-value database: a seeded workload of
// creates, overwrites, deletes and re-creates runs on the database over the
// translation layer over the NOR test flash (and again with the block device
// cache and its in-memory store in between). Before every program and erase
// of an operation the test plays that operation torn three ways (not at all,
// inside a byte, completely) on a copy of the image and mounts a fresh stack
// on the copy: every key whose last write or delete returned 1 must hold that
// value (or be absent), the key in flight its value from before or after the
// operation, every key must be listed once, and a further write must work.
// At every 25th cut point the recovery mount itself is cut at each of its
// programs and erases, and a third mount must find the same keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "basekit/embedded/blockdevicecache.h"
#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_kvdb.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/flashsim/testflash.h"
#include "testsupport/testseed.h"

namespace {

using Image = std::vector<unsigned char>;
using Value = std::optional<std::vector<unsigned char>>;  // nullopt: absent
using Contents = std::map<std::u16string, std::vector<unsigned char>>;

// Everything above the flash, built anew after every cut.
struct Stack {
    explicit Stack(bool bCache) : m_bCache(bCache) {}
    // The translation layer with up to four attempts, the cache when asked, the database.
    bool Mount(C_Flash_Interface& flash) {
        int r = 0;
        for (int attempt = 0; attempt < 4 && r != 1; ++attempt) r = ftl.Init(&flash);
        if (r != 1) return false;
        C_Block_Device* device = &ftl;
        if (m_bCache) {
            store.m_nFailLimit = 0;
            if (store.Init(&ftl, nullptr) != 1 || cache.Init(&ftl, &store) != 1) return false;
            device = &cache;
        }
        return db.Init(device, nullptr) == 1;
    }
    bool m_bCache;
    C_FTL ftl;
    C_BlockDeviceCache::C_RecommandCache store;
    C_BlockDeviceCache cache;
    C_FTL_KVDB db;
};

// Keys and values of a mounted database; false when a key is listed twice or does not read.
bool ReadAll(C_FTL_KVDB& db, Contents& out) {
    out.clear();
    CMyArray<CMyStringW> keys;
    if (db.ListKey(keys) != 1) return false;
    for (int i = 0; i < keys.GetSize(); ++i) {
        CMyArray<unsigned char> v;
        if (db.Read(keys[i], v) != 1) return false;
        const std::u16string k(keys[i].GetBuffer());
        if (out.count(k) != 0) return false;
        out[k] = std::vector<unsigned char>(v.GetData(), v.GetData() + v.GetSize());
    }
    return true;
}

class KvdbPowerCutProof {
public:
    KvdbPowerCutProof(bool bCache, unsigned seed)
        : m_geometry(CTestFlash::NorGeometry(4096, 64 << 10)), m_bCache(bCache), m_flash(m_geometry, seed), m_rng(seed) {}

    void Run(int nOps) {
        Stack stack(m_bCache);
        ASSERT_TRUE(stack.Mount(m_flash));
        m_pDb = &stack.db;
        m_nCluster = stack.ftl.Get_Block_Size();
        ASSERT_EQ(m_nCluster, 256);
        for (int k = 0; k < 9; ++k) {
            // Keys of 1 to 30 units, so records span entries and table clusters,
            // and one of 100 whose record (at least nine entries) is longer
            // than a table cluster of eight and always spans two.
            const int len = k == 0 ? 1 : k == 7 ? 30 : k == 8 ? 100 : 1 + static_cast<int>(m_rng() % 30);
            std::u16string key;
            for (int i = 0; i < len; ++i) key += static_cast<char16_t>(u'a' + (k * 7 + i) % 26);
            key[0] = static_cast<char16_t>(u'A' + k);
            m_keys.push_back(key);
        }
        const uint64_t erases = m_flash.TotalErases();
        m_flash.SetHook([this](const CTestFlash::tOp& op, CTestFlash& chip) { CheckCutPoint(op, chip); });
        for (int k = 0; k < nOps && m_nFailures == 0; ++k) RunOne();
        m_flash.SetHook(nullptr);
        std::printf("[ proof ] %s%s: %d operations, %d table clusters, %d erases, %d cut points (%d recoveries), "
                    "%d cut recovery mounts, %d failed\n",
                    m_geometry.strName.c_str(), m_bCache ? " with the cache" : "", nOps, stack.db.m_gnFATCluster.GetSize(),
                    static_cast<int>(m_flash.TotalErases() - erases), m_nPoints, m_nRecoveries, m_nMountCuts, m_nFailures);
        EXPECT_EQ(m_nFailures, 0);
        EXPECT_GE(stack.db.m_gnFATCluster.GetSize(), 2);      // the table grew
        EXPECT_GE(m_flash.TotalErases() - erases, 3u);        // the layer collected several times
        EXPECT_GT(m_nMountCuts, 0);
    }

private:
    std::vector<unsigned char> NewValue() {
        const int sizes[] = {0, 1, m_nCluster, m_nCluster + 1, 3 * m_nCluster};
        const int n = sizes[m_rng() % 5];
        std::vector<unsigned char> v(n);
        for (auto& b : v) b = static_cast<unsigned char>(m_rng());
        return v;
    }

    void RunOne() {
        const int k = static_cast<int>(m_rng() % m_keys.size());
        m_inKey = m_keys[k];
        auto it = m_committed.find(m_inKey);
        m_before = it == m_committed.end() ? Value() : Value(it->second);
        const bool del = m_before.has_value() && m_rng() % 4 == 0;
        m_after = del ? Value() : Value(NewValue());
        m_bInFlight = true;
        int r;
        if (del) {
            r = m_pDb->Delete(m_inKey.c_str());
        } else {
            CMyArray<unsigned char> v;
            for (unsigned char b : *m_after) v.Add(b);
            r = m_pDb->Write(m_inKey.c_str(), v);
        }
        m_bInFlight = false;
        ASSERT_EQ(r, 1);
        if (del) {
            m_committed.erase(m_inKey);
        } else {
            m_committed[m_inKey] = *m_after;
        }
    }

    void Fail(const std::string& what, const CTestFlash::tOp& op, int tear) {
        ++m_nFailures;
        ADD_FAILURE() << what << " at operation ordinal " << op.nOrdinal << " ("
                      << (op.eKind == CTestFlash::EOp::Erase ? "erase" : "program") << " at " << op.nAddr << "), tear "
                      << tear;
    }

    // The contents after a cut: the committed keys, the key in flight old or new.
    bool Acceptable(const Contents& found) const {
        for (const auto& [key, value] : m_committed) {
            if (key == m_inKey) continue;
            auto it = found.find(key);
            if (it == found.end() || it->second != value) return false;
        }
        for (const auto& [key, value] : found) {
            if (key != m_inKey && m_committed.count(key) == 0) return false;
        }
        auto it = found.find(m_inKey);
        const Value now = it == found.end() ? Value() : Value(it->second);
        return now == m_before || now == m_after;
    }

    void CheckCutPoint(const CTestFlash::tOp& op, CTestFlash& chip) {
        if (!m_bInFlight || m_nFailures > 0) return;
        ++m_nPoints;
        chip.ForEachTear(op, [&](const Image& image, int tear) {
            try {
                Contents found;
                if (!Recover(image, op, tear, found)) return false;
                if (tear == op.nLen / 2 && m_nPoints % 25 == 0) CutTheRecovery(image, found, op);
            } catch (const CMy_Assert_Exception&) {
                Fail("an assertion report: " + CVCDumpMessage::m_cErrorMsg.ToUtf8(), op, tear);
                return false;
            }
            return true;
        });
    }

    bool Recover(const Image& image, const CTestFlash::tOp& op, int tear, Contents& found) {
        ++m_nRecoveries;
        CTestFlash chip(m_geometry, 7);
        chip.SetImage(image);
        Stack stack(m_bCache);
        if (!stack.Mount(chip)) {
            Fail("no mount", op, tear);
            return false;
        }
        if (!ReadAll(stack.db, found)) {
            Fail("a key listed twice or unreadable", op, tear);
            return false;
        }
        if (!Acceptable(found)) {
            Fail("a key with neither its old nor its new value", op, tear);
            return false;
        }
        CMyArray<unsigned char> v, got;
        for (int i = 0; i < 40; ++i) v.Add(static_cast<unsigned char>(i));
        if (stack.db.Write(u"probe", v) != 1 || stack.db.Read(u"probe", got) != 1 || !(got == v)) {
            Fail("a further write failed", op, tear);
            return false;
        }
        return true;
    }

    void CutTheRecovery(const Image& image, const Contents& found, const CTestFlash::tOp& op) {
        CTestFlash probe(m_geometry, 7);
        probe.SetImage(image);
        {
            Stack counted(m_bCache);
            if (!counted.Mount(probe)) return;
        }
        const int ops = static_cast<int>(probe.TotalPrograms() + probe.TotalErases());
        for (int i = 1; i <= ops; ++i) {
            for (int tear : {CTestFlash::kTearBefore, 0, CTestFlash::kTearAfter}) {
                CTestFlash chip(m_geometry, 11);
                chip.SetImage(image);
                chip.ArmCut(i, tear);
                try {
                    Stack second(m_bCache);
                    second.Mount(chip);
                } catch (const CFlashPowerCut&) {
                }
                chip.PowerOn();
                ++m_nMountCuts;
                Stack third(m_bCache);
                Contents again;
                if (!third.Mount(chip) || !ReadAll(third.db, again) || again != found) {
                    Fail("a cut recovery mount changed the keys", op, tear);
                    return;
                }
            }
        }
    }

    CTestFlash::tGeometry m_geometry;
    bool m_bCache;
    CTestFlash m_flash;
    std::mt19937 m_rng;
    C_FTL_KVDB* m_pDb = nullptr;
    int m_nCluster = 0;
    std::vector<std::u16string> m_keys;
    Contents m_committed;
    std::u16string m_inKey;
    Value m_before, m_after;
    bool m_bInFlight = false;
    int m_nPoints = 0, m_nRecoveries = 0, m_nMountCuts = 0, m_nFailures = 0;
};

}  // namespace

TEST(FtlKvdbPowerCut, EveryCutPointOnTheTranslationLayer) {
    zr_test::TestSeed seed(1201, 240);
    KvdbPowerCutProof proof(false, seed.Seed());
    proof.Run(seed.Count());
}

TEST(FtlKvdbPowerCut, EveryCutPointThroughTheBlockDeviceCache) {
    zr_test::TestSeed seed(1202, 240);
    KvdbPowerCutProof proof(true, seed.Seed());
    proof.Run(seed.Count());
}
