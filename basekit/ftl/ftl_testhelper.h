// Helpers of the translation layer's tests: blocks of one byte value, the
// contents of a layer, a mounted layer, and a crafter that writes header
// records and data straight into a test flash's image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basekit/buffers/crc32c.h"
#include "basekit/ftl/ftl.h"
#include "testsupport/flashsim/testflash.h"

namespace ftltest {

// A block of size bytes, every byte v.
inline CBuffer Block(int size, unsigned char v) {
    CBuffer b;
    b.AllocateBuffer(size, 0);
    std::memset(b.GetBuffer(), v, size);
    return b;
}

// The content of blocks 0 .. n - 1 (a block that fails its read: one byte 0xEE).
inline std::vector<CBuffer> Contents(C_FTL& ftl, int n) {
    std::vector<CBuffer> out(n);
    for (int i = 0; i < n; ++i) {
        if (ftl.Read_Block(i, out[i]) != 1) out[i] = Block(1, 0xEE);
    }
    return out;
}

// A layer mounted on a flash (the mount must succeed).
struct Mounted {
    explicit Mounted(C_Flash_Interface& flash) { EXPECT_EQ(ftl.Init(&flash), 1); }
    C_FTL ftl;
};

// Formats a test flash through a mount, then edits its image directly:
// sector records, states and data as an interrupted or foreign writer would
// have left them.
class Crafter {
public:
    explicit Crafter(CTestFlash& flash) : m_flash(flash) {
        EXPECT_EQ(m_ftl.Init(&flash), 1);
        m_nS = m_ftl.m_nSectorByte;
    }
    // Record j of block b: state, logical index, checksum of data, and the
    // data in its sector; raises the block state to 1 when it is 0.
    void Record(int b, int j, int state, int idx, const CBuffer& data) {
        std::vector<unsigned char> image = m_flash.Image();
        const C_FTL::tBlockStruct& blk = m_ftl.m_gcBlock[b];
        const C_FTL::tSectorStruct& rec = blk.gcSector[j];
        unsigned char* p = image.data() + blk.nAddr + rec.nMem_Pos;
        for (int i = 0; i < rec.gcState.GetSize(); ++i) p[i] = i < state ? 0x00 : 0xFF;
        p += rec.gcState.GetSize();
        int v = idx;
        for (int i = 0; i < rec.gcLSA.GetSize(); ++i, v /= 256) p[i] = static_cast<unsigned char>(v % 256);
        p += rec.gcLSA.GetSize();
        const uint32_t sum = CCrc32_X86().UpdateCrc32Val(static_cast<uint32_t>(idx), data.GetBuffer(), m_nS);
        std::memcpy(p, &sum, 4);
        std::memcpy(image.data() + blk.nAddr + (j + 1) * m_nS, data.GetBuffer(), m_nS);
        if (image[blk.nAddr + 16] == 0xFF) image[blk.nAddr + 16] = 0x00;
        m_flash.SetImage(image);
    }
    // Only the state of record j of block b.
    void State(int b, int j, int state) {
        std::vector<unsigned char> image = m_flash.Image();
        const C_FTL::tBlockStruct& blk = m_ftl.m_gcBlock[b];
        const C_FTL::tSectorStruct& rec = blk.gcSector[j];
        for (int i = 0; i < rec.gcState.GetSize(); ++i) {
            image[blk.nAddr + rec.nMem_Pos + i] = i < state ? 0x00 : 0xFF;
        }
        m_flash.SetImage(image);
    }
    // The block state of block b.
    void BlockState(int b, int state) {
        std::vector<unsigned char> image = m_flash.Image();
        const C_FTL::tBlockStruct& blk = m_ftl.m_gcBlock[b];
        for (int i = 0; i < blk.gcState.GetSize(); ++i) image[blk.nAddr + 16 + i] = i < state ? 0x00 : 0xFF;
        m_flash.SetImage(image);
    }

    // The erase count that block b's header carries (its checksum follows).
    void EraseTime(int b, float t) {
        std::vector<unsigned char> image = m_flash.Image();
        unsigned char* h = image.data() + m_ftl.m_gcBlock[b].nAddr;
        std::memcpy(h + 8, &t, 4);
        const uint32_t crc = CCrc32_X86().UpdateCrc32Val(0, h, 12);
        std::memcpy(h + 12, &crc, 4);
        m_flash.SetImage(image);
    }

private:
    CTestFlash& m_flash;
    C_FTL m_ftl;
    int m_nS = 0;
};

}  // namespace ftltest
