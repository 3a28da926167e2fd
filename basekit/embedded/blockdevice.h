// C_Block_Device: the interface of every store of fixed-size blocks addressed
// by an int index: the flash translation layer, the block device cache and
// its in-memory store implement it; the key-value database uses it.
//
// A block holds exactly Get_Block_Size() bytes or nothing (an empty buffer:
// never written, or cleared by writing an empty buffer). Blocks are numbered
// 0 .. Get_Block_Count_Ex() - 1; the last one is the signature block (random
// bytes made once per device, telling one device's content from another's,
// docs/arch/embedded.md, "Signature"); users address the usable blocks
// 0 .. Get_Block_Count() - 1 only.
//
// Write_MultiBlock contract: on failure every named block holds its old or
// its new content, never anything else; on success every named block holds
// its new content.
//
// Test is the generic self-test every device runs: random multi-block
// writes, a restart after each and a full read-back against a mirror.
//
// Results are 1 for success and 0 for failure. Thread safety: none of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"

class C_Block_Device {
public:
    C_Block_Device() = default;

    // ---- Virtual operations, in slot order ----

    // sig := the device signature, made and written first when the device
    // has none. 0 when the signature block cannot be read or written.
    virtual int Read_Signature(CBuffer& sig);
    // Writes sig to the signature block; an empty sig is first filled with a
    // new signature of Get_Block_Size() bytes. The block write's result.
    virtual int Write_Signature(CBuffer& sig);
    // Re-initialises the device from its backing store.
    virtual int ReInit() = 0;
    // The usable blocks: Get_Block_Count_Ex() - 1.
    virtual int Get_Block_Count() final { return Get_Block_Count_Ex() - 1; }
    // All blocks, the signature block included.
    virtual int Get_Block_Count_Ex() = 0;
    virtual int Get_Block_Size() = 0;
    // buf := the block's content (empty when it has none).
    virtual int Read_Block(int nBlock, CBuffer& buf) = 0;
    // Stores buf (Get_Block_Size() bytes, or empty to clear).
    virtual int Write_Block(int nBlock, const CBuffer& buf) = 0;
    // Stores bufs[i] in block nBlocks[i] for every i (same lengths).
    virtual int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) = 0;

    // ---- Self-test ----

    // Runs nIterations (100,000 by default) random batches on a
    // default-constructed TDevice: each batch is written with
    // Write_MultiBlock, the device is restarted through fnInit(device, 0)
    // (fnInit(device, 1) may skip), and every usable block is read back
    // against a mirror. bMayFail 1: initialisations and batches may fail
    // (the old or the new content must then be there); 0: they must succeed.
    // Draws from rand(). Every broken check raises the report. Requires a
    // device of at least two usable blocks of at least five bytes.
    template <class TDevice, class TInit>
    static void Test(int bMayFail, TInit fnInit) {
        Test<TDevice>(bMayFail, fnInit, 100000);
    }
    template <class TDevice, class TInit>
    static void Test(int bMayFail, TInit fnInit, int nIterations);

protected:
    ~C_Block_Device() = default;
    C_Block_Device(const C_Block_Device&) = default;
    C_Block_Device& operator=(const C_Block_Device&) = default;
};

template <class TDevice, class TInit>
void C_Block_Device::Test(int bMayFail, TInit fnInit, int nIterations) {
    TDevice device;
    auto reinit = [&]() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int r = fnInit(device, 0);
            if (bMayFail != 1) MY_ASSERT(r == 1);
            if (r == 1) return;
            MY_ASSERT(attempt < 3);
        }
    };
    reinit();

    const int size = device.Get_Block_Size();
    const int count = device.Get_Block_Count();
    // The draws divide by half and byte 4 of each entry is read.
    MY_ASSERT(count >= 2 && size >= 5, u"C_Block_Device::Test needs two usable blocks of five bytes or more");
    CMyArray<int> index;
    CMyArray<CBuffer> mirror(count);
    CMyArray<CBuffer> data;
    for (int i = 0; i < count; ++i) MY_ASSERT(device.Read_Block(i, mirror[i]) == 1);
    const int half = count / 2;

    for (int iter = 0; iter < nIterations; ++iter) {
        char line[64];
        std::snprintf(line, sizeof line, "C_Block_Device::Test %d\n", iter);
        MY_TRACE0(line);
        const int n = std::rand() % half;
        index.SetArraySize(0);
        data.SetArraySize(n);
        for (int j = 0; j < n; ++j) {
            for (int t = 0; t < 2 * n; ++t) {
                const int candidate = std::rand() % (count - half + 1);
                if (index.Find(candidate) < 0) {
                    index.Add(candidate);
                    break;
                }
            }
            if (index.GetSize() < j + 1) {
                data.SetArraySize(index.GetSize());
                break;
            }
            CBuffer& entry = data[j];
            entry.AllocateBuffer(size, 0);
            unsigned char* p = entry.GetBuffer();
            const uint32_t tag = static_cast<uint32_t>(iter);
            for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>(tag >> (8 * b));
            for (int b = 4; b < size; ++b) p[b] = static_cast<unsigned char>(std::rand() % 256);
            if (p[4] <= 50) entry = CBuffer();
        }
        const int written = device.Write_MultiBlock(index, data);
        if (bMayFail != 1) MY_ASSERT(written == 1);
        reinit();
        if (fnInit(device, 1) != 1) reinit();

        // One worker: the device sees one call at a time. A report in the
        // worker is caught there (an exception leaving a loop body would end
        // the process) and raised again here, on the caller's thread.
        int failedBlock = -1;
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, count - 1, 1.0, [&](int i, C_OOE_Ctrl& ctrl) {
            try {
                CBuffer got;
                MY_ASSERT(device.Read_Block(i, got) == 1);
                const int k = index.Find(i);
                if (k < 0) {
                    MY_ASSERT(got == mirror[i]);
                } else if (written == 1) {
                    MY_ASSERT(got == data[k]);
                    mirror[i] = data[k];
                } else if (got == data[k]) {
                    mirror[i] = data[k];
                } else {
                    MY_ASSERT(got == mirror[i]);
                }
            } catch (const CMy_Assert_Exception&) {
                failedBlock = i;
                ctrl.m_bStop = 1;
            }
        });
        MY_ASSERT(failedBlock < 0, u"C_Block_Device::Test: a block read back wrong");
    }
}
