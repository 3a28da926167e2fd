/*
 * Plays reads, programs and erases on an array of bytes, with the wear counts, bit errors and
 * power cuts that a test asks for. An accepted program or erase is traced, passed through Before
 * for the hook and the cut countdown, applied by ApplyOp, corrected by ForceStuckBits and counted;
 * after that a cut throws. The off state it leaves makes the interface calls throw until PowerOn.
 * ApplyOp depends on its arguments alone, so a hook can play the same tear on a copied image.
 */
#include "testsupport/flashsim/testflash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
// A mixer without state: equal inputs give equal outputs, which lets a tear be replayed. The
// unsigned multiplications wrap modulo 2^64.
uint64_t SplitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int HighestSetBit(int v) { return v <= 0 ? -1 : 31 - __builtin_clz(static_cast<unsigned>(v)); }
}  // namespace

CTestFlash::tGeometry CTestFlash::FtlTestGeometry(int n) {
    EXPECT_TRUE(n >= 5 && n <= 10) << "FTL test geometry n = " << n;
    const int page = 1 << n;
    const int block = page * page;
    // The cast drops the fraction: n = 5 gives 32-byte pages, 1024-byte blocks and, as the root of
    // 32 is about 5.66, 5 blocks or 5120 bytes.
    const int root = static_cast<int>(std::sqrt(static_cast<double>(page)));
    return {"ftl" + std::to_string(n), page, block, root * block};
}

CTestFlash::tGeometry CTestFlash::NorGeometry(int nEraseBlock, int nSize) {
    EXPECT_TRUE(nEraseBlock == 4096 || nEraseBlock == 65536) << nEraseBlock;
    EXPECT_TRUE(nSize > 0 && nSize <= (64 << 20) && nSize % nEraseBlock == 0) << nSize;
    return {"nor" + std::to_string(nEraseBlock / 1024) + "k", 256, nEraseBlock, nSize};
}

CTestFlash::tGeometry CTestFlash::NandSizedGeometry(int nSize) {
    EXPECT_TRUE(nSize > 0 && nSize % (128 << 10) == 0) << nSize;
    return {"nand-sized", 2048, 128 << 10, nSize};
}

CTestFlash::CTestFlash(const tGeometry& geometry, uint64_t seed)
    : m_geometry(geometry),
      m_nSeed(seed),
      m_image(geometry.nSize, 0xFF),
      m_erases(geometry.nSize / geometry.nEraseBlock, 0),
      m_programs(geometry.nSize / geometry.nPage, 0) {
    EXPECT_TRUE(geometry.nPage > 0 && geometry.nEraseBlock % geometry.nPage == 0 &&
                geometry.nSize % geometry.nEraseBlock == 0 && geometry.nSize > 0)
        << geometry.strName;
}

void CTestFlash::ThrowIfOff() const {
    if (m_bOff) throw CFlashPowerCut{m_nCutOrdinal};
}

bool CTestFlash::InChip(int nAddr, int nLen) const {
    // Subtracting avoids the overflow that nAddr + nLen could run into. An empty range right at
    // the chip's end passes.
    return nAddr >= 0 && nLen >= 0 && nLen <= m_geometry.nSize - nAddr;
}

int CTestFlash::Get_Block_Property(CMyArray<tHAL_Block_Property>& out) {
    ThrowIfOff();
    out.SetArraySize(1);
    tHAL_Block_Property& p = out[0];
    p.nStart_Byte = 0;
    p.nAddr_Bit = HighestSetBit(m_geometry.nSize);
    p.nSize_Byte = m_geometry.nSize;
    p.nWrite_Gran_Bit = 8;
    p.nProgramPage_Byte = m_geometry.nPage;
    p.nEraseBlock_Byte = m_geometry.nEraseBlock;
    return 1;
}

int CTestFlash::Set_HAL_Flag(int) {
    ThrowIfOff();
    return 1;
}

void CTestFlash::SetImage(const std::vector<unsigned char>& image) {
    EXPECT_EQ(image.size(), m_image.size());
    if (image.size() == m_image.size()) m_image = image;
}

void CTestFlash::ApplyOp(std::vector<unsigned char>& image, int nEraseBlock, const tOp& op, int nTear,
                         uint64_t seed) {
    (void)nEraseBlock;
    if (op.eKind == EOp::Read || nTear == kTearBefore) return;
    const int cut = std::min(nTear, op.nLen);  // bytes applied whole
    unsigned char* at = image.data() + op.nAddr;
    if (op.eKind == EOp::Erase) {
        // In address order: an erase cut short keeps the header at the
        // block's start only when it did not reach it.
        std::fill(at, at + cut, 0xFF);
        return;
    }
    for (int i = 0; i < cut; ++i) at[i] &= op.data[i];
    if (cut < op.nLen) {
        // Picks the bits that are 1 now and 0 in the data. Old 0xF0 with data 0x30 gives 0xC0; if
        // the low byte of r is 0x55, bit 0x40 is cleared and 0xB0 remains.
        const unsigned char clears = at[cut] & static_cast<unsigned char>(~op.data[cut]);
        // The added 2^32 keeps a cut position from equalling a smaller ordinal; with equal inputs
        // the two hashes would cancel in the XOR.
        const uint64_t r = SplitMix64(seed ^ SplitMix64(op.nOrdinal) ^ SplitMix64(0x100000000ull + cut));
        at[cut] &= static_cast<unsigned char>(~(clears & r));
    }
}

// The hook runs before the countdown and before the image changes, so it sees the old content and
// can itself call ArmCut with 1 to cut this very operation. A count that reaches 0 leaves no cut
// armed.
bool CTestFlash::Before(const tOp& op, int& nTear) {
    if (m_hook) m_hook(op, *this);
    nTear = kTearAfter;
    if (m_nCutIn > 0 && --m_nCutIn == 0) {
        nTear = m_nCutTear;
        return true;
    }
    return false;
}

void CTestFlash::ForceStuckBits(int nAddr, int nLen) {
    for (const auto& s : m_stuck) {
        if (s.first >= nAddr && s.first < nAddr + nLen) m_image[s.first] |= static_cast<unsigned char>(1u << s.second);
    }
}

int CTestFlash::Erase_Block(int nAddr, int nLen) {
    ThrowIfOff();
    const int block = m_geometry.nEraseBlock;
    if (nAddr % block != 0 || nLen % block != 0 || !InChip(nAddr, nLen)) {
        ADD_FAILURE() << "erase of " << nLen << " bytes at " << nAddr << " is not on erase blocks of " << block
                      << " inside " << m_geometry.nSize << " bytes";
        return 0;
    }
    tOp op{EOp::Erase, nAddr, nLen, m_nOrdinal, {}};
    m_trace.push_back({EOp::Erase, nAddr, nLen});
    int tear = kTearAfter;
    const bool cut = Before(op, tear);
    ++m_nOrdinal;
    ApplyOp(m_image, block, op, tear, m_nSeed);
    ForceStuckBits(nAddr, nLen);
    // A torn erase wears each block of its range, but a page's program count restarts just when
    // the whole page was erased: with 256-byte pages and an erase from 0 torn at 1000, pages 0 to
    // 2 restart and page 3 keeps its count.
    if (tear != kTearBefore) {
        ++m_nErases;
        const int erased = std::min(tear, nLen);  // bytes erased from nAddr
        for (int b = nAddr / block; b < (nAddr + nLen) / block; ++b) ++m_erases[b];
        for (int p = nAddr / m_geometry.nPage; p < (nAddr + erased) / m_geometry.nPage; ++p) m_programs[p] = 0;
    }
    // Thrown last, so image, counters and ordinal already show the torn operation when the test
    // catches it.
    if (cut) {
        m_bOff = true;
        m_nCutOrdinal = op.nOrdinal;
        throw CFlashPowerCut{op.nOrdinal};
    }
    return 1;
}

int CTestFlash::ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out) {
    ThrowIfOff();
    const int page = m_geometry.nPage;
    if (!InChip(nAddr, nLen) || nAddr % page + nLen > page) {
        ADD_FAILURE() << "page read of " << nLen << " bytes at " << nAddr << " crosses its page of " << page;
        return 0;
    }
    m_trace.push_back({EOp::Read, nAddr, nLen});
    ++m_nReads;
    out.SetData(m_image.data() + nAddr, nLen);
    for (auto& w : m_weak) {
        if (w.nAddr < nAddr || w.nAddr >= nAddr + nLen) continue;
        // The flip goes into the returned copy. With nFromRead at 3, two reads covering the byte
        // come back unflipped and the third and later ones inverted.
        if (++w.nReads >= w.nFromRead) out[w.nAddr - nAddr] ^= static_cast<unsigned char>(1u << w.nBit);
    }
    return 1;
}

int CTestFlash::WritePage_Data(int nAddr, CMyArray<unsigned char>& data) {
    ThrowIfOff();
    const int page = m_geometry.nPage;
    const int n = data.GetSize();
    if (!InChip(nAddr, n) || nAddr % page + n > page) {
        ADD_FAILURE() << "page program of " << n << " bytes at " << nAddr << " crosses its page of " << page;
        return 0;
    }
    tOp op{EOp::Program, nAddr, n, m_nOrdinal, std::vector<unsigned char>(data.GetData(), data.GetData() + n)};
    m_trace.push_back({EOp::Program, nAddr, n});
    int tear = kTearAfter;
    const bool cut = Before(op, tear);
    ++m_nOrdinal;
    ApplyOp(m_image, m_geometry.nEraseBlock, op, tear, m_nSeed);
    ForceStuckBits(nAddr, n);
    if (tear != kTearBefore) {
        ++m_nPrograms;
        m_nProgrammedBytes += n;
        // A program of no bytes touches no page (at the chip's end there is
        // none to count).
        if (n > 0) ++m_programs[nAddr / page];
    }
    if (cut) {
        m_bOff = true;
        m_nCutOrdinal = op.nOrdinal;
        throw CFlashPowerCut{op.nOrdinal};
    }
    return 1;
}

int CTestFlash::EraseSpread() const {
    const auto [lo, hi] = std::minmax_element(m_erases.begin(), m_erases.end());
    return *hi - *lo;
}

// Works on the stored byte directly, so it can also turn a 0 into a 1, and adds no trace entry or
// count.
void CTestFlash::FlipBit(int nAddr, int nBit) { m_image[nAddr] ^= static_cast<unsigned char>(1u << nBit); }

void CTestFlash::SetWeakBit(int nAddr, int nBit, int nFromRead) { m_weak.push_back({nAddr, nBit, nFromRead, 0}); }

void CTestFlash::SetStuckBit(int nAddr, int nBit) {
    m_stuck.emplace_back(nAddr, nBit);
    ForceStuckBits(nAddr, 1);
}

void CTestFlash::ArmCut(int nK, int nTear) {
    EXPECT_GE(nK, 1);
    m_nCutIn = nK;
    m_nCutTear = nTear;
}

// Content, counters, ordinals and weak and stuck bits all stay as the cut left them.
void CTestFlash::PowerOn() {
    m_bOff = false;
    m_nCutIn = 0;
}
