// C_BlockDeviceCache: a cache device in front of a backing device, both
// C_Block_Device. Reads are answered from the cache when it holds the block,
// otherwise from the backing device, whose answer is then copied into the
// cache; writes go through to the backing device and refresh the cache.
// Invariant: a non-empty cache entry equals the backing device's block
// (an entry is emptied before its block is written, refilled after).
//
// The cache is bound to one backing device: its signature block holds the
// backing device's signature enciphered with AES-256 (docs/arch/embedded.md,
// "Cache binding"). A cache found unbound or bound to another device is
// cleared before use. The key comes from a pass phrase that is the same for
// every cache (SetPassPhrase): the encipherment tells devices apart and
// detects a damaged binding; it protects nothing.
//
// C_BlockDeviceCache::C_RecommandCache is a block device in memory with the
// geometry of another device, loaded from a JSON file at Init and written
// back only while the debug-save switch is on; its writes fail at random
// (a fault-injecting store for the tests of the layers above).
//
// Results are 1 for success and 0 for failure. Thread safety: none; one
// thread uses a cache chain at a time. Devices are not owned and must
// outlive the cache.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/blockdevice.h"
#include "basekit/serialize/structserialize.h"

class C_BlockDeviceCache : public C_Block_Device {
public:
    class C_RecommandCache;

    C_BlockDeviceCache() = default;
    ~C_BlockDeviceCache() = default;

    // Sets the pass phrase of the cache key for the whole process (its
    // UTF-16LE bytes; the default is five fixed characters). Call it before
    // the first Init; a cache bound under another phrase is cleared.
    // Requires a non-empty phrase.
    static void SetPassPhrase(const WCHAR* phrase);

    // Stores both devices and binds the cache to the backing device (clears
    // it first when it is not bound to it). 1 when the cache is usable;
    // 0 when the cache device has fewer usable blocks than the backing
    // device (traced, nothing written), a signature cannot be read or made,
    // or clearing or binding failed. Requires both devices.
    int Init(C_Block_Device* pDevice, C_Block_Device* pCache);
    // Empties every usable entry; the cache device's Write_MultiBlock result.
    int Clear_Cache();

    // ReInit of the backing device, then of the cache device (which must
    // succeed). The binding is not tested again.
    int ReInit() override;
    int Get_Block_Count_Ex() override;
    int Get_Block_Size() override;
    int Read_Block(int nBlock, CBuffer& buf) override;
    int Write_Block(int nBlock, const CBuffer& buf) override;
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override;

    C_Block_Device* m_pDevice = nullptr;  // backing device, not owned
    C_Block_Device* m_pCache = nullptr;   // cache device, not owned

private:
    void RequireDevices() const;
};

class C_BlockDeviceCache::C_RecommandCache : public C_Block_Device, public CStructSerialize_Base {
public:
    C_RecommandCache() = default;
    ~C_RecommandCache() override = default;

    // Loads szFile (when given and readable; "z:\" paths go to the drive-Z
    // folder) and adopts pSource's geometry: the loaded entries stay when the
    // block size and count match, else every entry starts empty. A loaded
    // entry whose length is neither 0 nor the block size (a damaged file;
    // the signature entry excepted) starts empty. Returns 1. Requires pSource.
    int Init(C_Block_Device* pSource, const WCHAR* szFile);
    // Init(m_pSource, m_strFile) again.
    int ReInit() override;
    int Get_Block_Count_Ex() override { return m_gcData.GetSize(); }
    int Get_Block_Size() override { return m_nBlockSize; }
    // Requires 0 <= nBlock < Get_Block_Count_Ex().
    int Read_Block(int nBlock, CBuffer& buf) override;
    // Fails at random (nothing changed, 0); else stores buf (any length), saves.
    int Write_Block(int nBlock, const CBuffer& buf) override;
    // Stores the entries in order; a random failure returns 0 at once (the
    // entries before it are replaced). Saves after the last. Requires arrays
    // of one length and indexes in range.
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override;

    // Writes the JSON file while the debug-save switch is on and a file is
    // set; a failed write raises the report. Otherwise nothing.
    void Save();
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;

    CMyStringW m_strFile;                 // the JSON file; empty: none
    C_Block_Device* m_pSource = nullptr;  // geometry source, not owned
    CMyArray<CBuffer> m_gcData;           // one entry per block, signature block included
    int m_nBlockSize = 0;
    // A write fails when rand() x entries < m_nFailLimit (0: never).
    int m_nFailLimit = 10000;

private:
    int WriteFails() const;
};
