// The power-cut proof of the translation layer: a seeded workload runs on the
// NOR test flash, and before every program and erase the test plays that
// operation torn three ways (not at all, inside a byte, completely) on a copy
// of the image and mounts a fresh layer on the copy. Every block outside the
// operation in flight must hold its last committed content, every block of
// the operation its old or its new one; a short continuation must then write
// through a collection. At every 20th cut point the recovery mount is itself
// cut at each of its programs and erases, and a third mount must find the
// same contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/testseed.h"
#include "testsupport/flashsim/testflash.h"

using ftltest::Block;

namespace {

using Image = std::vector<unsigned char>;

class PowerCutProof {
public:
    PowerCutProof(const CTestFlash::tGeometry& geometry, unsigned seed)
        : m_geometry(geometry), m_flash(geometry, seed), m_rng(seed) {}

    // nGap: the workload layer's wear-levelling gap (recoveries keep the
    // default); 1 makes nearly every collection move a cold block too.
    void Run(int nOps, int nGap = -1) {
        if (nGap >= 0) m_ftl.SetWearLevelGap(nGap);
        ASSERT_EQ(m_ftl.Init(&m_flash), 1);
        m_nSize = m_ftl.Get_Block_Size();
        m_nD = m_ftl.m_gcBlock[0].gcSector.GetSize();
        const int usable = m_ftl.Get_Block_Count();
        m_nBlocks = usable - usable / 2 + 1;  // 0 .. U - U/2, as the generic self-test draws
        m_committed.assign(m_nBlocks, CBuffer());
        const uint64_t formatErases = m_flash.TotalErases();
        m_flash.SetHook([this](const CTestFlash::tOp& op, CTestFlash& chip) { CheckCutPoint(op, chip); });
        for (int k = 0; k < nOps && m_nFailures == 0; ++k) RunOne(k);
        m_flash.SetHook(nullptr);
        const uint64_t collections = m_flash.TotalErases() - formatErases;
        std::printf("[ proof ] %s: %d operations, %d collections, %d cut points, %d recoveries checked "
                    "(%d met a block in reclaim state), %d cut recovery mounts\n",
                    m_geometry.strName.c_str(), nOps, static_cast<int>(collections), m_nPoints, m_nRecoveries,
                    m_nReclaimMet, m_nMountCuts);
        EXPECT_EQ(m_nFailures, 0);
        EXPECT_GE(collections, 10u);
        EXPECT_GT(m_nReclaimMet, 0);
        EXPECT_GT(m_nMountCuts, 0);
        if (nGap == 1) EXPECT_GT(m_ftl.m_nStaticMoves, 5);
    }

private:
    CBuffer Content(int tag) {
        CBuffer b = Block(m_nSize, 0);
        unsigned char* p = b.GetBuffer();
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(tag >> (8 * i));
        for (int i = 4; i < m_nSize; ++i) p[i] = static_cast<unsigned char>(m_rng());
        return b;
    }

    // One operation of the workload: a single write, an overwrite of a
    // written block, a clear, or a batch of two to five blocks.
    void RunOne(int k) {
        m_inIdx.clear();
        m_inNew.clear();
        const int kind = static_cast<int>(m_rng() % 10);
        const int count = kind < 8 ? 1 : 2 + static_cast<int>(m_rng() % 4);
        while (static_cast<int>(m_inIdx.size()) < count) {
            int b = static_cast<int>(m_rng() % m_nBlocks);
            if (kind >= 4 && kind < 7) {  // an overwrite: the next written block from b on
                for (int t = 0; t < m_nBlocks && m_committed[b].GetLogicalBufferSize() == 0; ++t) b = (b + 1) % m_nBlocks;
            }
            bool seen = false;
            for (int i : m_inIdx) seen = seen || i == b;
            if (seen) continue;
            m_inIdx.push_back(b);
            const bool clear = kind == 7 || (kind >= 8 && m_rng() % 5 == 0);
            m_inNew.push_back(clear ? CBuffer() : Content(k));
        }
        m_bInFlight = true;
        int r;
        if (count == 1) {
            r = m_ftl.Write_Block(m_inIdx[0], m_inNew[0]);
        } else {
            CMyArray<int> idx;
            CMyArray<CBuffer> bufs;
            for (size_t i = 0; i < m_inIdx.size(); ++i) {
                idx.Add(m_inIdx[i]);
                bufs.Add(m_inNew[i]);
            }
            r = m_ftl.Write_MultiBlock(idx, bufs);
        }
        m_bInFlight = false;
        ASSERT_EQ(r, 1) << "operation " << k;
        for (size_t i = 0; i < m_inIdx.size(); ++i) m_committed[m_inIdx[i]] = m_inNew[i];
    }

    // Mounts a fresh layer on chip (up to four attempts); false when none succeeded.
    static bool Mount(C_FTL& ftl, CTestFlash& chip) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (ftl.Init(&chip) == 1) return true;
        }
        return false;
    }

    bool ReadAll(C_FTL& ftl, std::vector<CBuffer>& out) {
        out.assign(m_nBlocks, CBuffer());
        for (int i = 0; i < m_nBlocks; ++i) {
            if (ftl.Read_Block(i, out[i]) != 1) return false;
        }
        return true;
    }

    void Fail(const char* what, const CTestFlash::tOp& op, int tear) {
        ++m_nFailures;
        ADD_FAILURE() << what << " at operation ordinal " << op.nOrdinal << " (" << (op.eKind == CTestFlash::EOp::Erase ? "erase" : "program")
                      << " at " << op.nAddr << ", " << op.nLen << " bytes), tear " << tear;
    }

    void CheckCutPoint(const CTestFlash::tOp& op, CTestFlash& chip) {
        if (!m_bInFlight || m_nFailures > 0) return;
        ++m_nPoints;
        chip.ForEachTear(op, [&](const Image& image, int tear) {
            try {
                std::vector<CBuffer> found;
                if (!Recover(image, op, tear, found)) return false;
                if (tear == op.nLen / 2 && m_nPoints % 20 == 0) CutTheRecovery(image, found, op);
            } catch (const CMy_Assert_Exception&) {
                Fail("an assertion report", op, tear);
                return false;
            }
            return true;
        });
    }

    // Mounts on a copy of image, checks the contents, continues the workload.
    bool Recover(const Image& image, const CTestFlash::tOp& op, int tear, std::vector<CBuffer>& found) {
        ++m_nRecoveries;
        CTestFlash chip(m_geometry, 7);
        chip.SetImage(image);
        C_FTL ftl;
        if (!Mount(ftl, chip)) {
            Fail("no mount", op, tear);
            return false;
        }
        for (int b = 0; b < ftl.m_gcBlock.GetSize(); ++b) {
            if (C_FTL::Get_State(ftl.m_gcBlock[b].gcState) == C_FTL::eBlock_Reclaim) {
                ++m_nReclaimMet;
                break;
            }
        }
        if (!ReadAll(ftl, found)) {
            Fail("a block that does not read", op, tear);
            return false;
        }
        for (int i = 0; i < m_nBlocks; ++i) {
            bool ok = found[i] == m_committed[i];
            for (size_t k = 0; k < m_inIdx.size(); ++k) {
                if (m_inIdx[k] == i) ok = ok || found[i] == m_inNew[k];
            }
            if (!ok) {
                Fail("a block with neither its old nor its new content", op, tear);
                return false;
            }
        }
        // The continuation: writes until a collection has run.
        std::vector<CBuffer> expect = found;
        const uint64_t erases = chip.TotalErases();
        const int bound = ftl.Get_Block_Count_Ex() + 2 * m_nD;
        for (int w = 0; w < bound && chip.TotalErases() == erases; ++w) {
            const int b = w % m_nBlocks;
            CBuffer c = Block(m_nSize, static_cast<unsigned char>(w));
            if (ftl.Write_Block(b, c) != 1) {
                Fail("a continuation write failed", op, tear);
                return false;
            }
            expect[b] = c;
        }
        std::vector<CBuffer> after;
        if (chip.TotalErases() == erases || !ReadAll(ftl, after) || after != expect) {
            Fail("the continuation lost content or never collected", op, tear);
            return false;
        }
        return true;
    }

    // Cuts the recovery mount of image at each of its programs and erases;
    // a third mount must find what the uncut recovery found.
    void CutTheRecovery(const Image& image, const std::vector<CBuffer>& found, const CTestFlash::tOp& op) {
        CTestFlash probe(m_geometry, 7);
        probe.SetImage(image);
        C_FTL counted;
        if (!Mount(counted, probe)) return;
        const int ops = static_cast<int>(probe.TotalPrograms() + probe.TotalErases());
        for (int i = 1; i <= ops; ++i) {
            for (int tear : {CTestFlash::kTearBefore, 0, CTestFlash::kTearAfter}) {
                CTestFlash chip(m_geometry, 11);
                chip.SetImage(image);
                chip.ArmCut(i, tear);
                try {
                    C_FTL second;
                    second.Init(&chip);
                } catch (const CFlashPowerCut&) {
                }
                chip.PowerOn();
                ++m_nMountCuts;
                C_FTL third;
                std::vector<CBuffer> again;
                if (!Mount(third, chip) || !ReadAll(third, again) || again != found) {
                    Fail("a cut recovery mount changed the contents", op, tear);
                    return;
                }
            }
        }
    }

    CTestFlash::tGeometry m_geometry;
    CTestFlash m_flash;
    std::mt19937 m_rng;
    C_FTL m_ftl;
    int m_nSize = 0, m_nD = 0, m_nBlocks = 0;
    std::vector<CBuffer> m_committed;
    std::vector<int> m_inIdx;
    std::vector<CBuffer> m_inNew;
    bool m_bInFlight = false;
    int m_nPoints = 0, m_nRecoveries = 0, m_nReclaimMet = 0, m_nMountCuts = 0, m_nFailures = 0;
};

}  // namespace

TEST(FtlPowerCut, EveryCutPointOfTheSmallFlash) {
    zr_test::TestSeed seed(1217, 300);
    PowerCutProof proof(CTestFlash::FtlTestGeometry(5), seed.Seed());  // page 32, E 1024, 5120 bytes
    proof.Run(seed.Count());
}

TEST(FtlPowerCut, EveryCutPointOfA64KiBNorPart) {
    zr_test::TestSeed seed(1218, 300);
    PowerCutProof proof(CTestFlash::NorGeometry(4096, 64 << 10), seed.Seed());  // page 256, E 4096
    proof.Run(seed.Count());
}

TEST(FtlPowerCut, EveryCutPointWithStaticWearLevelling) {
    zr_test::TestSeed seed(1219, 300);
    PowerCutProof proof(CTestFlash::FtlTestGeometry(5), seed.Seed());
    proof.Run(seed.Count(), 1);
}
