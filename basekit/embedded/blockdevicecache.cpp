#include "basekit/embedded/blockdevicecache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basekit/buffers/aes256.h"
#include "basekit/embedded/debugsave.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
std::mutex& PassPhraseLock() {
    static std::mutex lock;
    return lock;
}
CMyStringW& PassPhrase() {
    static CMyStringW phrase(u"ZrBdc");
    return phrase;
}

// The cache key: SHA-256 of the pass phrase's UTF-16LE bytes.
void KeyCipher(CAES256Ext& aes) {
    CBuffer bytes;
    {
        std::lock_guard<std::mutex> g(PassPhraseLock());
        const CMyStringW& phrase = PassPhrase();
        const int n = phrase.GetLength();
        bytes.AllocateBuffer(2 * n, 0);
        for (int i = 0; i < n; ++i) {
            bytes.GetBuffer()[2 * i] = static_cast<unsigned char>(phrase[i] & 0xFF);
            bytes.GetBuffer()[2 * i + 1] = static_cast<unsigned char>(phrase[i] >> 8);
        }
    }
    aes.Gen_Key(bytes);
}

void EmptyBatch(int n, CMyArray<int>& index, CMyArray<CBuffer>& empty) {
    index.SetArraySize(n);
    for (int i = 0; i < n; ++i) index[i] = i;
    empty.SetArraySize(0);
    empty.SetArraySize(n);
    for (int i = 0; i < n; ++i) empty[i] = CBuffer();
}
}  // namespace

void C_BlockDeviceCache::SetPassPhrase(const WCHAR* phrase) {
    MY_ASSERT(phrase != nullptr && phrase[0] != 0);
    std::lock_guard<std::mutex> g(PassPhraseLock());
    PassPhrase() = phrase;
}

void C_BlockDeviceCache::RequireDevices() const { MY_ASSERT(m_pDevice != nullptr && m_pCache != nullptr); }

int C_BlockDeviceCache::Init(C_Block_Device* pDevice, C_Block_Device* pCache) {
    m_pDevice = pDevice;
    m_pCache = pCache;
    RequireDevices();
    // Every usable block of the backing device needs an entry below the
    // cache device's own signature block.
    if (m_pCache->Get_Block_Count() < m_pDevice->Get_Block_Count()) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "the cache device has fewer blocks than the backing device");
        return 0;
    }
    CBuffer device, cache;
    if (m_pDevice->Read_Signature(device) != 1) return 0;
    if (m_pCache->Read_Signature(cache) != 1) return 0;
    CAES256Ext aes;
    KeyCipher(aes);
    CBuffer plain;
    const int deciphered = aes.Decrypt2(cache, plain);
    const int n = plain.GetLogicalBufferSize();
    const int s = device.GetLogicalBufferSize();
    const bool prefix = deciphered == 1 && n > 0 && n <= s;
    if (prefix && std::memcmp(plain.GetBuffer(), device.GetBuffer(), n) == 0) return 1;

    if (Clear_Cache() != 1) return 0;
    CBuffer text;
    text.SetBuffer(device.GetBuffer(), prefix ? n : s);
    CBuffer binding;
    aes.Encrypt2(text, binding);
    return m_pCache->Write_Signature(binding) == 1 ? 1 : 0;
}

int C_BlockDeviceCache::Clear_Cache() {
    RequireDevices();
    CMyArray<int> index;
    CMyArray<CBuffer> empty;
    EmptyBatch(Get_Block_Count(), index, empty);
    return m_pCache->Write_MultiBlock(index, empty);
}

int C_BlockDeviceCache::ReInit() {
    RequireDevices();
    if (m_pDevice->ReInit() != 1) return 0;
    MY_ASSERT(m_pCache->ReInit() == 1);
    return 1;
}

int C_BlockDeviceCache::Get_Block_Count_Ex() {
    RequireDevices();
    return m_pDevice->Get_Block_Count_Ex();
}

int C_BlockDeviceCache::Get_Block_Size() {
    RequireDevices();
    return m_pDevice->Get_Block_Size();
}

int C_BlockDeviceCache::Read_Block(int nBlock, CBuffer& buf) {
    RequireDevices();
    MY_ASSERT(m_pCache->Read_Block(nBlock, buf) == 1);
    if (buf.GetLogicalBufferSize() > 0) return 1;
    if (m_pDevice->Read_Block(nBlock, buf) != 1) return 0;
    // A failed refill leaves the entry empty, which is still correct.
    if (buf.GetLogicalBufferSize() > 0) m_pCache->Write_Block(nBlock, buf);
    return 1;
}

int C_BlockDeviceCache::Write_Block(int nBlock, const CBuffer& buf) {
    RequireDevices();
    if (m_pCache->Write_Block(nBlock, CBuffer()) != 1) return 0;
    if (m_pDevice->Write_Block(nBlock, buf) != 1) return 0;
    m_pCache->Write_Block(nBlock, buf);
    return 1;
}

int C_BlockDeviceCache::Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) {
    RequireDevices();
    CMyArray<CBuffer> empty(nBlocks.GetSize());
    if (m_pCache->Write_MultiBlock(nBlocks, empty) != 1) return 0;
    if (m_pDevice->Write_MultiBlock(nBlocks, bufs) != 1) return 0;
    m_pCache->Write_MultiBlock(nBlocks, bufs);
    return 1;
}

// ---- C_RecommandCache ------------------------------------------------------

int C_BlockDeviceCache::C_RecommandCache::Init(C_Block_Device* pSource, const WCHAR* szFile) {
    MY_ASSERT(pSource != nullptr);
    m_strFile = szFile != nullptr ? szFile : u"";
    if (!m_strFile.IsEmpty()) {
        CStructSerializeMethod_Json json;
        json.DeSerializeFromFile(*this, CMyFileCopy::DriveZPath(m_strFile));
    }
    m_pSource = pSource;
    const int size = pSource->Get_Block_Size();
    const int count = pSource->Get_Block_Count_Ex();
    if (size == m_nBlockSize && count == m_gcData.GetSize()) {
        // A damaged file must not hand the cache a short "block": every
        // entry but the signature's is a whole block or nothing.
        for (int i = 0; i + 1 < count; ++i) {
            const int n = m_gcData[i].GetLogicalBufferSize();
            if (n == 0 || n == size) continue;
            char text[128];
            std::snprintf(text, sizeof text, "entry %d of %d bytes in a store of %d-byte blocks is dropped", i, n,
                          size);
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
            m_gcData[i] = CBuffer();
        }
        return 1;
    }
    m_gcData.SetArraySize(0);
    m_gcData.SetArraySize(count);
    for (int i = 0; i < count; ++i) m_gcData[i] = CBuffer();
    m_nBlockSize = size;
    return 1;
}

int C_BlockDeviceCache::C_RecommandCache::ReInit() { return Init(m_pSource, m_strFile); }

int C_BlockDeviceCache::C_RecommandCache::Read_Block(int nBlock, CBuffer& buf) {
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcData.GetSize());
    buf = m_gcData[nBlock];
    return 1;
}

int C_BlockDeviceCache::C_RecommandCache::WriteFails() const {
    // The limit is scaled to draws of 0 .. 32767; glibc's rand() spans 31
    // bits, so its low 15 bits (uniform, as RAND_MAX + 1 is a power of two)
    // keep the failure rate the limit stands for.
    const int64_t r = std::rand() & 0x7FFF;
    return r * m_gcData.GetSize() < m_nFailLimit ? 1 : 0;
}

int C_BlockDeviceCache::C_RecommandCache::Write_Block(int nBlock, const CBuffer& buf) {
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcData.GetSize());
    if (WriteFails()) return 0;
    m_gcData[nBlock] = buf;
    Save();
    return 1;
}

int C_BlockDeviceCache::C_RecommandCache::Write_MultiBlock(const CMyArray<int>& nBlocks,
                                                           const CMyArray<CBuffer>& bufs) {
    MY_ASSERT(nBlocks.GetSize() == bufs.GetSize());
    for (int i = 0; i < nBlocks.GetSize(); ++i) {
        MY_ASSERT(nBlocks[i] >= 0 && nBlocks[i] < m_gcData.GetSize());
        if (WriteFails()) return 0;
        m_gcData[nBlocks[i]] = bufs[i];
    }
    Save();
    return 1;
}

void C_BlockDeviceCache::C_RecommandCache::Save() {
    if (!ZR_GetDebugSave() || m_strFile.IsEmpty()) return;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    MY_ASSERT(json.Serialize2File_NoCopy(*this, CMyFileCopy::DriveZPath(m_strFile), 1) == 1);
}

void C_BlockDeviceCache::C_RecommandCache::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("C_BlockDeviceCache::C_RecommandCache::PackStruct2Serializer")) {
        s.Pack_Var("m_gcData", m_gcData);
        s.Pack_Var("m_nBlockSize", m_nBlockSize);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}
