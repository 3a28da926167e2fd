// A block device in memory for the tests of the block-device interface and
// the cache: fixed geometry, counted calls, failures on request.
#pragma once

#include <cstring>

#include "basekit/embedded/blockdevice.h"

namespace blocktest {

class MemDevice : public C_Block_Device {
public:
    MemDevice(int count = 8, int size = 32) : m_blocks(count), m_nSize(size) {}

    int ReInit() override {
        ++m_nReInits;
        return 1;
    }
    int Get_Block_Count_Ex() override { return m_blocks.GetSize(); }
    int Get_Block_Size() override { return m_nSize; }
    int Read_Block(int nBlock, CBuffer& buf) override {
        ++m_nReads;
        if (m_bFailRead) return 0;
        buf = m_blocks[nBlock];
        return 1;
    }
    int Write_Block(int nBlock, const CBuffer& buf) override {
        ++m_nWrites;
        if (m_bFailWrite) return 0;
        m_blocks[nBlock] = buf;
        return 1;
    }
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        ++m_nMultiWrites;
        if (m_bFailWrite) return 0;
        for (int i = 0; i < nBlocks.GetSize(); ++i) m_blocks[nBlocks[i]] = bufs[i];
        return 1;
    }

    // A block of the device's size, every byte v.
    CBuffer Block(unsigned char v) const {
        CBuffer b;
        b.AllocateBuffer(m_nSize, 0);
        std::memset(b.GetBuffer(), v, m_nSize);
        return b;
    }

    CMyArray<CBuffer> m_blocks;
    int m_nSize;
    int m_nReads = 0, m_nWrites = 0, m_nMultiWrites = 0, m_nReInits = 0;
    bool m_bFailRead = false, m_bFailWrite = false;
};

}  // namespace blocktest
