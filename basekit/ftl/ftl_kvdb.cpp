#include "basekit/ftl/ftl_kvdb.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basekit/buffers/aes256.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/embedded/blockdevicecache.h"
#include "basekit/ftl/flashsim_mem.h"
#include "basekit/ftl/ftl.h"
#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/parfor.h"

namespace {

uint32_t LoadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t Crc(uint32_t crc, const void* p, int n) { return CCrc32_X86().UpdateCrc32Val(crc, p, n); }

// Refusal of device content: one trace line naming the block, the entry and the rule.
void TraceDamage(const char* place, int line, int nBlock, int nEntry, const char* rule) {
    char text[256];
    std::snprintf(text, sizeof text, "key-value table refused at block %d entry %d: %s", nBlock, nEntry, rule);
    TraceLog2File(place, line, text);
}

#define KV_DAMAGE(block, entry, rule) TraceDamage(__PRETTY_FUNCTION__, __LINE__, (block), (entry), (rule))

void SealEntry(unsigned char* e) { StoreU32(e + 28, C_FTL_KVDB::Get_Entry_Crc(e)); }

bool EntrySound(const unsigned char* e) { return LoadU32(e + 28) == C_FTL_KVDB::Get_Entry_Crc(e); }

// An entry whose checksum fails by one flipped bit is mended in place (1);
// 0 when no single bit, or more than one, makes it match. CRC-32C keeps a
// Hamming distance of 6 over the 32 bytes: one flip has one candidate, and
// up to four flips are never taken for one. A free entry whose checksum
// fails and which mends to an entry in use is an entry in use whose kind
// lost bit 7 (deleted entries are sealed after the bit is cleared).
int MendEntry(unsigned char* e) { return C_FTL::MendOneBit(e, 32, EntrySound); }

// 1 when the entry is in use: its kind has bit 7, or it is a free-looking
// entry that one mended bit turns into an entry in use. The free-entry
// search uses it, so a damaged record's entries are never handed out.
int EntryInUse(const unsigned char* e) {
    if (e[0] >= 0x80) return 1;
    if (e[0] == 0x00 || EntrySound(e)) return 0;
    unsigned char copy[32];
    std::memcpy(copy, e, 32);
    return MendEntry(copy) == 1 && copy[0] >= 0x80 ? 1 : 0;
}

// A cluster image: entry 0 a node header (six empty slots) or a free entry,
// both with their checksum; every other byte zero.
CBuffer EmptyFatCluster(int nClusterSize, int bNode) {
    CBuffer b;
    b.AllocateBuffer(nClusterSize, 0);
    std::memset(b.GetBuffer(), 0, nClusterSize);
    b.GetBuffer()[0] = bNode ? C_FTL_KVDB::eKind_Node : C_FTL_KVDB::eKind_Free;
    SealEntry(b.GetBuffer());
    return b;
}

}  // namespace

// ---------------------------------------------------------------- records

int C_FTL_KVDB::tFAT_KV::Get_ClusterCount(int nClusterSize) const {
    MY_ASSERT(nClusterSize > 0);
    if (nValueSize == 0) return 0;
    const uint64_t c = (static_cast<uint64_t>(nValueSize) - 1) / static_cast<uint64_t>(nClusterSize) + 1;
    return c > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(c);
}

void C_FTL_KVDB::tFAT_KV::Import_From_Ram(const tFAT_KV* p) {
    MY_ASSERT(p != nullptr);
    nCRC_Record = p->nCRC_Record;
    nCRC_Value = p->nCRC_Value;
    nValueSize = p->nValueSize;
}

uint32_t C_FTL_KVDB::Get_Entry_Crc(const unsigned char* entry) { return Crc(0, entry, 28); }

uint32_t C_FTL_KVDB::Get_Record_Crc(const tFAT_KV& rec) {
    unsigned char w[4];
    StoreU32(w, rec.nCRC_Value);
    uint32_t crc = Crc(0, w, 4);
    StoreU32(w, rec.nValueSize);
    crc = Crc(crc, w, 4);
    for (int i = 0; i < rec.gnValueCluster.GetSize(); ++i) {
        StoreU32(w, static_cast<uint32_t>(rec.gnValueCluster[i]));
        crc = Crc(crc, w, 4);
    }
    const int n = rec.strKey.GetLength();
    for (int i = 0; i < n; ++i) {
        const uint16_t u = static_cast<uint16_t>(rec.strKey[i]);
        const unsigned char b[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
        crc = Crc(crc, b, 2);
    }
    return crc;
}

uint32_t C_FTL_KVDB::Get_Value_Crc(const CMyArray<unsigned char>& value) {
    return value.GetSize() == 0 ? 0 : Crc(0, value.GetData(), value.GetSize());
}

// ---------------------------------------------------------------- value buffers

namespace {

// The cipher key material of a record: nCRC_Value (4 bytes, little-endian)
// and the key's UTF-16 units (2 bytes each, no terminator).
CBuffer KeyMaterial(const C_FTL_KVDB::tFAT_KV& rec) {
    const int n = rec.strKey.GetLength();
    CBuffer b;
    b.AllocateBuffer(4 + 2 * n, 0);
    unsigned char* p = b.GetBuffer();
    StoreU32(p, rec.nCRC_Value);
    for (int i = 0; i < n; ++i) {
        const uint16_t u = static_cast<uint16_t>(rec.strKey[i]);
        p[4 + 2 * i] = static_cast<unsigned char>(u);
        p[5 + 2 * i] = static_cast<unsigned char>(u >> 8);
    }
    return b;
}

// The position of the last pair under key, or -1.
int LastPair(const CMyArray<C_FTL_KVDB::tKV_Buf>& pairs, const CMyStringW& key) {
    int found = -1;
    for (int i = 0; i < pairs.GetSize(); ++i) {
        if (pairs[i].strKey == key) found = i;
    }
    return found;
}

}  // namespace

void C_FTL_KVDB::tKV_Buf::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("C_FTL_KVDB::tKV_Buf::PackStruct2Serializer")) {
        s.Pack_Var("strKey", strKey);
        s.Pack_Var("cVal", cVal);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}

void C_FTL_KVDB::CKV_Buf::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("C_FTL_KVDB::CKV_Buf::PackStruct2Serializer")) {
        s.Pack_Var("m_gcKV", m_gcKV);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}

int C_FTL_KVDB::CKV_Buf::Find_KV(tFAT_KV& rec, CMyArray<unsigned char>& value) {
    const int i = LastPair(m_gcKV, rec.strKey);
    if (i < 0) return 0;
    CAES256Ext aes;
    aes.Gen_Key(KeyMaterial(rec));
    CBuffer plain;
    // The pairs come from files: a pair that does not decipher, or whose
    // bytes are not the record's value, is dropped rather than trusted.
    if (aes.Decrypt2(m_gcKV[i].cVal, plain) != 1) {
        m_gcKV.RemoveData(i, 1);
        return 0;
    }
    CMyArray<unsigned char> bytes;
    bytes.SetData(plain.GetBuffer(), plain.GetLogicalBufferSize());
    if (Get_Value_Crc(bytes) != rec.nCRC_Value) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "a value buffer deciphers to another value; dropped");
        m_gcKV.RemoveData(i, 1);
        return 0;
    }
    value = bytes;
    return 1;
}

int C_FTL_KVDB::CKV_Buf::Append_KV(tFAT_KV& rec, const CMyArray<unsigned char>& value) {
    int i = LastPair(m_gcKV, rec.strKey);
    if (i < 0) {
        tKV_Buf pair;
        pair.strKey = rec.strKey;
        m_gcKV.Add(pair);
        i = m_gcKV.GetSize() - 1;
    }
    MY_ASSERT(Get_Value_Crc(value) == rec.nCRC_Value, "the value is not the record's");
    CAES256Ext aes;
    aes.Gen_Key(KeyMaterial(rec));
    CBuffer plain;
    plain.SetBuffer(value.GetData(), static_cast<ULONGLONG>(value.GetSize()));
    aes.Encrypt2(plain, m_gcKV[i].cVal);
    return 1;
}

int LoadStruct_HashOpt(CStructSerialize_Base& record, const WCHAR* path) {
    CStructSerializeMethod_HashOpt s;
    return s.DeSerializeFromFile(record, path, 1);
}

int SaveStruct_HashOpt(CStructSerialize_Base& record, const WCHAR* path) {
    CStructSerializeMethod_HashOpt s;
    return s.Serialize2File_NoCopy(record, path, 1);
}

// ---------------------------------------------------------------- construction

C_FTL_KVDB::C_FTL_KVDB() = default;
C_FTL_KVDB::~C_FTL_KVDB() = default;

C_FTL_KVDB& C_FTL_KVDB::operator=(C_FTL_KVDB& other) {
    if (this == &other) return *this;
    MY_ASSERT(Init(other.m_pDevice, nullptr) == 1);
    MY_ASSERT(other.Init(nullptr, nullptr) == 1);
    return *this;
}

void C_FTL_KVDB::RequireBound() const { MY_ASSERT(m_pDevice != nullptr, "the key-value database is not bound to a device"); }

int C_FTL_KVDB::ReadCluster(int nBlock, CBuffer& buf) {
    if (m_pDevice->Read_Block(nBlock, buf) != 1) return 0;
    return buf.GetLogicalBufferSize() == m_nClusterSize ? 1 : 0;
}

int C_FTL_KVDB::Find_FAT_KV(const WCHAR* key) const {
    const int n = CMyStringW::Str_Len(key, 0x7FFFFFFF);
    for (int i = 0; i < m_gcFAT_KV.GetSize(); ++i) {
        const CMyStringW& k = m_gcFAT_KV[i].strKey;
        if (k.GetLength() == n && std::memcmp(k.GetBuffer(), key, sizeof(WCHAR) * n) == 0) return i;
    }
    return -1;
}

CMyArray<int> C_FTL_KVDB::Find_Empty_Cluster(int nBytes) {
    CMyArray<int> out;
    if (nBytes <= 0) return out;
    std::vector<char> used(m_nClusterCount, 0);
    for (int i = 0; i < m_gnUsedCluster.GetSize(); ++i) {
        const int c = m_gnUsedCluster[i];
        if (c >= 0 && c < m_nClusterCount) used[c] = 1;
    }
    int64_t r = nBytes;
    for (int c = 0; c < m_nClusterCount; ++c) {
        if (used[c]) continue;
        out.Add(c);
        r -= m_nClusterSize;
        if (r <= 0) return out;
    }
    out.SetArraySize(0);  // too few: the caller reports the shortage
    return out;
}

int C_FTL_KVDB::Del_UsedClusterIndex(const CMyArray<int>& clusters) {
    for (int i = 0; i < clusters.GetSize(); ++i) {
        const int pos = m_gnUsedCluster.Find(clusters[i]);
        MY_ASSERT(pos >= 0, "a released cluster is not in use");
        m_gnUsedCluster.RemoveData(pos, 1);
    }
    return 1;
}

int C_FTL_KVDB::Init_FAT_NewCluster(int nCluster) {
    const int size = m_pDevice->Get_Block_Size();
    MY_ASSERT(size % kEntryBytes == 0);
    if (nCluster == 0) {
        if (m_pDevice->Write_Block(0, EmptyFatCluster(size, 1)) != 1) return 0;
        m_gnFATCluster.Add(0);
        return 1;
    }
    CMyArray<CBuffer> bufs(2);
    int parent = -1;
    for (int i = m_gnFATCluster.GetSize() - 1; i >= 0; --i) {
        const int block = m_gnFATCluster[i];
        if (ReadCluster(block, bufs[1]) != 1) return 0;
        unsigned char* e = bufs[1].GetBuffer();
        if (!EntrySound(e) && MendEntry(e) != 1) {
            KV_DAMAGE(block, 0, "entry 0 fails its checksum");
            return 0;
        }
        if (e[0] == eKind_Node) {
            parent = block;
            break;
        }
    }
    if (parent < 0) {
        KV_DAMAGE(-1, 0, "no node cluster to hang a new cluster on");
        return 0;
    }
    unsigned char* h = bufs[1].GetBuffer();
    int slot = -1;
    for (int s = 0; s < 6 && slot < 0; ++s) {
        if (LoadU32(h + 4 + 4 * s) == 0) slot = s;
    }
    if (slot < 0) {
        KV_DAMAGE(parent, 0, "the last node has no free child slot");
        return 0;
    }
    bufs[0] = EmptyFatCluster(size, slot == 5 ? 1 : 0);
    StoreU32(h + 4 + 4 * slot, static_cast<uint32_t>(nCluster));
    SealEntry(h);
    CMyArray<int> blocks;
    blocks.Add(nCluster);
    blocks.Add(parent);
    if (m_pDevice->Write_MultiBlock(blocks, bufs) != 1) return 0;
    m_gnFATCluster.Add(nCluster);
    return 1;
}

// ---------------------------------------------------------------- cursor and parser

int C_FTL_KVDB::Prase_FAT_Point2Next(int nStep, int& c, int& o, CBuffer* buf) {
    const int count = m_gnFATCluster.GetSize();
    MY_ASSERT(c >= 0 && c < count && o >= 0 && o < m_nFATpCluster);
    const int before = c;
    o += nStep;
    while (o < 0) {
        --c;
        o += m_nFATpCluster;
    }
    while (o >= m_nFATpCluster) {
        ++c;
        o -= m_nFATpCluster;
    }
    if (c == before) return 1;
    if (c >= 0 && c < count) {
        if (buf != nullptr && ReadCluster(m_gnFATCluster[c], *buf) != 1) {
            *buf = CBuffer();
            return 0;
        }
        return 1;
    }
    c = -1;
    if (buf != nullptr) *buf = CBuffer();
    return 1;
}

int C_FTL_KVDB::Prase_FAT_Point2Next_KV(int nStep, int& c, int& o, CBuffer* buf) {
    if (Prase_FAT_Point2Next(nStep, c, o, buf) != 1) return 0;
    if (c == -1) return 1;
    MY_ASSERT(buf != nullptr);
    if (nStep != 0 && o == 0 && buf->GetBuffer()[0] == eKind_Node) return Prase_FAT_Point2Next(1, c, o, buf);
    return 1;
}

int C_FTL_KVDB::Prase_FAT_Key(int& c, int& o, CBuffer& buf, tFAT_KV& rec, int flag, int& bPraseResult,
                              CMyArray<int>* pEntries) {
    bPraseResult = -1;
    MY_ASSERT(c >= 0 && c < m_gnFATCluster.GetSize() && o >= 0 && o < m_nFATpCluster);
    MY_ASSERT(buf.GetLogicalBufferSize() == m_nClusterSize);
    if (pEntries != nullptr) pEntries->SetArraySize(0);
    unsigned char* e = buf.GetBuffer() + kEntryBytes * o;
    const int block = m_gnFATCluster[c];
    // Damage to a record loses that record only: it is skipped (reported,
    // bPraseResult 0) and its entries stay in use, so no new record is
    // written over them; the scan goes on behind the entry that failed.
    if (e[0] != 0x00 && !EntrySound(e)) {
        if (MendEntry(e) == 1) {
            NoteDamage(block, o, "one flipped bit in an entry mended");
        } else if (e[0] >= 0x80) {
            NoteDamage(block, o, "an entry in use fails its checksum; its record is skipped");
            bPraseResult = 0;
            return 1;
        }
    }
    if (e[0] < 0x80) {
        bPraseResult = 0;
        return 1;
    }
    if (pEntries != nullptr) pEntries->Add(c * m_nFATpCluster + o);
    if (e[0] == eKind_Node) {
        // A node header stands only at entry 0 of a cluster; the cursor
        // steps over every one but the root's (and one whose kind was mended).
        if (o != 0) NoteDamage(block, o, "a node header outside entry 0; skipped");
        bPraseResult = 0;
        return 1;
    }
    if (e[0] == eKind_Cont) {
        if (flag == 1) {
            bPraseResult = 0;
            return 1;
        }
        NoteDamage(block, o, "a continuation where a head was expected");
        bPraseResult = 0;
        return 1;
    }
    if (e[0] != eKind_Head) {
        NoteDamage(block, o, "an unknown entry kind; skipped");
        bPraseResult = 0;
        return 1;
    }
    rec.nCRC_Record = LoadU32(e + 4);
    rec.nCRC_Value = LoadU32(e + 8);
    rec.nValueSize = LoadU32(e + 12);
    rec.cVersion = e[1];
    rec.nFAT_Block = block;
    rec.nFAT_Offset = o;
    rec.gnValueCluster.SetArraySize(0);
    rec.strKey.Empty();
    const int C = rec.Get_ClusterCount(m_nClusterSize);
    int p = 16;
    // Moves to the next entry of the record: 1 there, 0 when the record is
    // broken there (bPraseResult 0), -1 on damage or a failed read.
    auto next = [&]() -> int {
        if (Prase_FAT_Point2Next_KV(1, c, o, &buf) != 1) return -1;
        if (c == -1) {
            // The record would continue behind the table.
            bPraseResult = 0;
            return 0;
        }
        e = buf.GetBuffer() + kEntryBytes * o;
        if (!EntrySound(e) && e[0] != 0x00) {
            if (MendEntry(e) == 1) {
                NoteDamage(m_gnFATCluster[c], o, "one flipped bit in an entry mended");
            } else {
                NoteDamage(m_gnFATCluster[c], o, "a continuation fails its checksum; its record is skipped");
                bPraseResult = 0;
                return 0;
            }
        }
        if (e[0] != eKind_Cont) {
            bPraseResult = 0;
            return 0;
        }
        if (e[1] != rec.cVersion) {
            NoteDamage(m_gnFATCluster[c], o, "a continuation's version differs from its head's; the record is skipped");
            bPraseResult = 0;
            return 0;
        }
        if (pEntries != nullptr) pEntries->Add(c * m_nFATpCluster + o);
        p = 4;
        return 1;
    };
    while (rec.gnValueCluster.GetSize() < C) {
        if (p >= 28) {
            const int r = next();
            if (r != 1) return r == 0 ? 1 : 0;
        }
        const int v = static_cast<int>(LoadU32(e + p));
        if (v <= 0 || v >= m_nClusterCount) {
            NoteDamage(m_gnFATCluster[c], o, "a value cluster number outside the device; the record is skipped");
            bPraseResult = 0;
            return 1;
        }
        rec.gnValueCluster.Add(v);
        p += 4;
    }
    for (;;) {
        if (p >= 28) {
            const int r = next();
            if (r != 1) return r == 0 ? 1 : 0;
        }
        const WCHAR u = static_cast<WCHAR>(e[p] | e[p + 1] << 8);
        p += 2;
        if (u == 0) break;
        rec.strKey.Append(&u, 1);
    }
    if (Get_Record_Crc(rec) != rec.nCRC_Record) {
        NoteDamage(block, rec.nFAT_Offset, "the record fails its checksum; skipped");
        bPraseResult = 0;
        return 1;
    }
    bPraseResult = 1;
    return 1;
}

int C_FTL_KVDB::Prase_FAT_Tree(int nBlock) {
    // Depth first, children in slot order: the table order. Every block is
    // visited once; a slot naming a block outside the device or one already
    // visited is damage, so a damaged tree can never loop.
    std::vector<char> seen(m_nClusterCount, 0);
    std::vector<int> stack{nBlock};
    std::vector<int> parentOf{-1};
    while (!stack.empty()) {
        const int block = stack.back();
        const int parent = parentOf.back();
        stack.pop_back();
        parentOf.pop_back();
        // A child that cannot be used loses the records of its subtree
        // only: it is skipped (reported) and the walk goes on. Its block
        // stays in use, so no value is ever written into a block that the
        // tree still names. Only the root is required.
        CBuffer data;
        if (m_pDevice->Read_Block(block, data) != 1) {
            if (block == 0) {
                TraceDamage(__PRETTY_FUNCTION__, __LINE__, block, 0, "the table cluster cannot be read");
                return 0;
            }
            NoteDamage(parent, 0, "a child cluster cannot be read; its subtree is skipped");
            seen[block] = 1;
            m_gnUsedCluster.Add(block);
            continue;
        }
        if (data.GetLogicalBufferSize() == 0) {
            if (block != 0) {
                NoteDamage(parent, 0, "a child slot names a block never written; skipped");
                seen[block] = 1;
                m_gnUsedCluster.Add(block);
                continue;
            }
            if (Init_FAT_NewCluster(0) != 1) return 0;
            seen[0] = 1;
            m_gnUsedCluster.Add(0);
            continue;
        }
        if (data.GetLogicalBufferSize() != m_nClusterSize) {
            if (block == 0) {
                KV_DAMAGE(block, 0, "a table cluster of the wrong size");
                return 0;
            }
            NoteDamage(block, 0, "a table cluster of the wrong size; its subtree is skipped");
            seen[block] = 1;
            m_gnUsedCluster.Add(block);
            continue;
        }
        unsigned char* e = data.GetBuffer();
        if (!EntrySound(e) && MendEntry(e) == 1) NoteDamage(block, 0, "one flipped bit in entry 0 mended");
        const bool sound = EntrySound(e);
        if (!sound && block == 0) {
            KV_DAMAGE(block, 0, "entry 0 fails its checksum");
            return 0;
        }
        seen[block] = 1;
        m_gnUsedCluster.Add(block);
        m_gnFATCluster.Add(block);
        if (!sound) {
            NoteDamage(block, 0, "entry 0 fails its checksum; the cluster's children are skipped");
            continue;
        }
        if (block == 0 && e[0] != eKind_Node) {
            KV_DAMAGE(0, 0, "the root is not a node");
            return 0;
        }
        if (e[0] != eKind_Node) continue;
        for (int s = 5; s >= 0; --s) {
            const int child = static_cast<int>(LoadU32(e + 4 + 4 * s));
            if (child == 0) continue;
            if (child < 0 || child >= m_nClusterCount) {
                NoteDamage(block, 0, "a child slot names a block outside the device; skipped");
                continue;
            }
            bool pending = false;
            for (int b : stack) pending = pending || b == child;
            if (seen[child] || pending) {
                NoteDamage(block, 0, "a child slot names a block already in the tree; skipped");
                continue;
            }
            stack.push_back(child);
            parentOf.push_back(block);
        }
    }
    return 1;
}

int C_FTL_KVDB::Prase_FAT_AllKey() {
    int c = 0, o = 0;
    CBuffer buf;
    if (ReadCluster(m_gnFATCluster[0], buf) != 1) {
        TraceDamage(__PRETTY_FUNCTION__, __LINE__, m_gnFATCluster[0], 0, "the table cluster cannot be read");
        return 0;
    }
    tFAT_KV rec;
    for (;;) {
        int result = -1;
        if (Prase_FAT_Key(c, o, buf, rec, 1, result) != 1) return 0;
        if (result == 1) {
            m_gnUsedCluster.Append(rec.gnValueCluster);
            m_gcFAT_KV.Add(rec);
        }
        if (c == -1) break;
        if (Prase_FAT_Point2Next_KV(1, c, o, &buf) != 1) return 0;
        if (c == -1) break;
    }
    return 1;
}

void C_FTL_KVDB::Print_FAT(const WCHAR*) {}

void C_FTL_KVDB::NoteDamage(int nBlock, int nEntry, const char* rule) {
    m_gcDamage.Add(tDamage{nBlock, nEntry, rule});
    TraceDamage(__PRETTY_FUNCTION__, __LINE__, nBlock, nEntry, rule);
}

// ---------------------------------------------------------------- the table

int C_FTL_KVDB::FindRun(int nCount, CMyArray<int>& idx, CMyArray<CBuffer>& copies, int& start) {
    // First fit, except that a run crossing from one table cluster into the
    // next is taken only when no run within one cluster exists: a record
    // inside one cluster is overwritten with one table write
    // (ReplaceInPlace), one that spans two needs four. A record longer than
    // a cluster always spans; its first fit is the answer.
    const bool whole = nCount <= m_nFATpCluster;
    CMyArray<int> spanIdx;
    CMyArray<CBuffer> spanCopies;
    int spanStart = -1;
    auto found = [&]() {
        if (!whole || idx.GetSize() == 1) return 1;
        if (spanStart < 0) {
            spanIdx = idx;
            spanCopies = copies;
            spanStart = start;
        }
        return 0;
    };
    auto spanning = [&]() {
        if (spanStart < 0) return 0;
        idx = spanIdx;
        copies = spanCopies;
        start = spanStart;
        return 2;
    };
    int c = 0, o = 0;
    CBuffer buf;
    if (ReadCluster(m_gnFATCluster[0], buf) != 1) return -1;
    for (;;) {
        idx.SetArraySize(0);
        copies.SetArraySize(0);
        const int c0 = c, o0 = o;
        if (EntryInUse(buf.GetBuffer() + kEntryBytes * o) == 0) {
            idx.Add(c);
            copies.Add(buf);
            start = o;
            int run = 1;
            while (run < nCount) {
                if (Prase_FAT_Point2Next(1, c, o, &buf) != 1) return -1;
                if (c < 0) return spanning();
                const unsigned char kind = buf.GetBuffer()[kEntryBytes * o];
                if (o == 0 && kind == eKind_Node) continue;
                if (EntryInUse(buf.GetBuffer() + kEntryBytes * o) == 1) break;
                ++run;
                if (c != idx.GetEndData()) {
                    idx.Add(c);
                    copies.Add(buf);
                }
            }
            if (run >= nCount) {
                if (found() == 1) return 1;
                // A spanning run: the search goes on behind its first entry.
                if (c != c0) {
                    c = c0;
                    o = o0;
                    if (ReadCluster(m_gnFATCluster[c], buf) != 1) return -1;
                }
            }
        }
        if (Prase_FAT_Point2Next(1, c, o, &buf) != 1) return -1;
        if (c == -1) return spanning();
    }
}

int C_FTL_KVDB::Expand_FAT(int nCount) {
    const int k = (nCount - 1) / (m_nFATpCluster - 1) + 1;
    const CMyArray<int> blocks = Find_Empty_Cluster(k * m_nClusterSize);
    if (blocks.GetSize() == 0) return 0;
    for (int i = 0; i < blocks.GetSize(); ++i) {
        if (Init_FAT_NewCluster(blocks[i]) != 1) return 0;
        m_gnUsedCluster.Add(blocks[i]);
    }
    return 1;
}

int C_FTL_KVDB::Find_Empty_FAT(int nCount, CMyArray<int>& idx, CMyArray<CBuffer>& copies, int& start) {
    const int r = FindRun(nCount, idx, copies, start);
    if (r == 1 || (r == 2 && m_bGrowForWholeRun == 0)) return 1;
    if (r < 0 || Expand_FAT(nCount) != 1) return 0;
    return FindRun(nCount, idx, copies, start) >= 1 ? 1 : 0;
}

int C_FTL_KVDB::Modify_FAT(tFAT_KV* pOld, tFAT_KV* pNew) {
    const int E = m_nFATpCluster;
    if (pNew != nullptr) {
        const int L = pNew->strKey.GetLength();
        const int C = pNew->gnValueCluster.GetSize();
        const int N = (2 * L + 4 * C + 14 - 1) / 24 + 1;
        CMyArray<int> idx;
        CMyArray<CBuffer> copies;
        int start = -1;
        if (Find_Empty_FAT(N, idx, copies, start) != 1) return 0;
        MY_ASSERT(idx.GetSize() > 0 && start >= 0);
        pNew->nFAT_Block = m_gnFATCluster[idx[0]];
        pNew->nFAT_Offset = start;
        // The record's entries, in order, as (copy, entry).
        std::vector<std::pair<int, int>> entries{{0, start}};
        auto step = [&]() {
            int copy = entries.back().first;
            int entry = entries.back().second + 1;
            if (entry == E) {
                ++copy;
                MY_ASSERT(copy < copies.GetSize());
                entry = copies[copy].GetBuffer()[0] == eKind_Node ? 1 : 0;
            }
            MY_ASSERT(copies[copy].GetBuffer()[kEntryBytes * entry] < 0x80);
            entries.emplace_back(copy, entry);
        };
        int p = 4;
        auto put = [&](uint32_t v, int width) {
            if (p >= 28) {
                step();
                p = 4;
            }
            unsigned char* e = copies[entries.back().first].GetBuffer() + kEntryBytes * entries.back().second;
            for (int i = 0; i < width; ++i) e[p + i] = static_cast<unsigned char>(v >> (8 * i));
            p += width;
        };
        put(pNew->nCRC_Record, 4);
        put(pNew->nCRC_Value, 4);
        put(pNew->nValueSize, 4);
        for (int i = 0; i < C; ++i) put(static_cast<uint32_t>(pNew->gnValueCluster[i]), 4);
        for (int i = 0; i < L; ++i) put(static_cast<uint16_t>(pNew->strKey[i]), 2);
        put(0, 2);
        MY_ASSERT(static_cast<int>(entries.size()) == N);
        for (size_t m = 0; m < entries.size(); ++m) {
            unsigned char* e = copies[entries[m].first].GetBuffer() + kEntryBytes * entries[m].second;
            e[0] = m == 0 ? eKind_Head : eKind_Cont;
            e[1] = pNew->cVersion;
            e[2] = 0;
            e[3] = 0;
            SealEntry(e);
        }
        // The head's cluster last: a cut before it leaves continuations without a head.
        CMyArray<int> blocks;
        CMyArray<CBuffer> bufs;
        for (int i = 1; i < idx.GetSize(); ++i) {
            blocks.Add(m_gnFATCluster[idx[i]]);
            bufs.Add(copies[i]);
        }
        blocks.Add(m_gnFATCluster[idx[0]]);
        bufs.Add(copies[0]);
        if (m_pDevice->Write_MultiBlock(blocks, bufs) != 1) return 0;
    }
    if (pOld != nullptr) {
        int c = m_gnFATCluster.Find(pOld->nFAT_Block);
        int o = pOld->nFAT_Offset;
        MY_ASSERT(c >= 0 && o >= 0 && o < E);
        CBuffer buf;
        if (ReadCluster(pOld->nFAT_Block, buf) != 1) return 0;
        tFAT_KV parsed;
        int result = -1;
        CMyArray<int> where;
        if (Prase_FAT_Key(c, o, buf, parsed, 0, result, &where) != 1) return 0;
        if (result != 1 || !(parsed.gnValueCluster == pOld->gnValueCluster) || parsed.strKey != pOld->strKey) {
            KV_DAMAGE(pOld->nFAT_Block, pOld->nFAT_Offset, "the record to delete is not the one in memory");
            return 0;
        }
        // Head's cluster first: a cut after it leaves continuations without a head.
        CMyArray<int> blocks;
        CMyArray<CBuffer> bufs;
        for (int i = 0; i < where.GetSize(); ++i) {
            const int cl = where[i] / E;
            const int entry = where[i] % E;
            const int block = m_gnFATCluster[cl];
            int k = blocks.Find(block);
            if (k < 0) {
                blocks.Add(block);
                bufs.Add(CBuffer());
                k = blocks.GetSize() - 1;
                if (ReadCluster(block, bufs[k]) != 1) return 0;
            }
            unsigned char* e = bufs[k].GetBuffer() + kEntryBytes * entry;
            if (!EntrySound(e)) MendEntry(e);  // the parse mended it the same way
            MY_ASSERT(e[0] == eKind_Head || e[0] == eKind_Cont);
            e[0] &= 0x7F;
            SealEntry(e);
        }
        if (m_pDevice->Write_MultiBlock(blocks, bufs) != 1) return 0;
    }
    return 1;
}

int C_FTL_KVDB::Del_Duplicate_KV() {
    CMyArray<CMyStringW> keys(m_gcFAT_KV.GetSize());
    for (int i = 0; i < m_gcFAT_KV.GetSize(); ++i) keys[i] = m_gcFAT_KV[i].strKey;
    CMyArray<int> order;
    keys.SortIndex(order);
    CMyArray<int> drop;
    for (int i = 1; i < keys.GetSize(); ++i) {
        if (keys[i] != keys[i - 1]) continue;
        const tFAT_KV& a = m_gcFAT_KV[order[i - 1]];
        const tFAT_KV& b = m_gcFAT_KV[order[i]];
        const int d = (a.cVersion - b.cVersion + 256) % 256;
        if (i >= 2 && keys[i] == keys[i - 2]) {
            KV_DAMAGE(b.nFAT_Block, b.nFAT_Offset, "three records of one key");
            return 0;
        }
        if (d == 1) {
            drop.Add(order[i]);
        } else if (d == 255) {
            drop.Add(order[i - 1]);
        } else {
            KV_DAMAGE(b.nFAT_Block, b.nFAT_Offset, "two records of one key whose versions are not consecutive");
            return 0;
        }
    }
    if (drop.GetSize() == 0) return 1;
    if (drop.GetSize() != 1) {
        KV_DAMAGE(m_gcFAT_KV[drop[1]].nFAT_Block, m_gcFAT_KV[drop[1]].nFAT_Offset, "more than one key recorded twice");
        return 0;
    }
    tFAT_KV old = m_gcFAT_KV[drop[0]];
    if (Modify_FAT(&old, nullptr) != 1) return 0;
    Del_UsedClusterIndex(old.gnValueCluster);
    m_gcFAT_KV.RemoveData(drop[0], 1);
    return 1;
}

// ---------------------------------------------------------------- mount

int C_FTL_KVDB::Mount() {
    m_gcDamage.SetArraySize(0);
    m_gnFATCluster.SetArraySize(0);
    m_gnUsedCluster.SetArraySize(0);
    m_gcFAT_KV.SetArraySize(0);
    if (Prase_FAT_Tree(0) != 1) return 0;
    if (Prase_FAT_AllKey() != 1) return 0;
    if (Del_Duplicate_KV() != 1) return 0;
    // Two records, or a record and the table, naming one cluster: the next
    // release of one would clear the other's bytes.
    CMyArray<int> used = m_gnUsedCluster;
    used.Sort();
    for (int i = 1; i < used.GetSize(); ++i) {
        if (used[i] == used[i - 1]) {
            KV_DAMAGE(used[i], -1, "a cluster in use twice");
            return 0;
        }
    }
    return 1;
}

int C_FTL_KVDB::Init(C_Block_Device* device, const WCHAR* name) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    if (device == nullptr) {
        m_pDevice = nullptr;
        m_nClusterCount = m_nClusterSize = m_nFATpCluster = 0;
        m_gnFATCluster.SetArraySize(0);
        m_gnUsedCluster.SetArraySize(0);
        m_gcFAT_KV.SetArraySize(0);
        m_bResync = 0;
        return 1;
    }
    MY_ASSERT(m_pDevice == nullptr, "the key-value database is bound already");
    const int size = device->Get_Block_Size();
    MY_ASSERT(size % kEntryBytes == 0, "the block size is not a multiple of 32");
    MY_ASSERT(size >= 2 * kEntryBytes, "the block size is below 64 bytes");
    if (device->Get_Block_Count() < 1) {
        // No block for the root: the only block may be the signature block.
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "the device has no usable block for the table");
        return 0;
    }
    m_pDevice = device;
    m_nClusterCount = device->Get_Block_Count();
    m_nClusterSize = size;
    m_nFATpCluster = size / kEntryBytes;
    m_bResync = 0;
    CMyStringW path(name != nullptr ? name : u"");
    path += u".FAT";
    Print_FAT(path);
    if (Mount() != 1) {
        m_pDevice = nullptr;
        return 0;
    }
    return 1;
}

int C_FTL_KVDB::Resync() {
    int r = 0;
    for (int attempt = 0; attempt < 4 && r != 1; ++attempt) r = m_pDevice->ReInit();
    m_bResync = (r == 1 && Mount() == 1) ? 0 : 1;
    return 1 - m_bResync;
}

// ---------------------------------------------------------------- operations

int C_FTL_KVDB::ListKey(CMyArray<CMyStringW>& keys) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    RequireBound();
    if (m_bResync && Resync() != 1) return 0;
    keys.SetArraySize(m_gcFAT_KV.GetSize());
    for (int i = 0; i < m_gcFAT_KV.GetSize(); ++i) keys[i] = m_gcFAT_KV[i].strKey;
    return 1;
}

int C_FTL_KVDB::Read(const WCHAR* key, CMyArray<unsigned char>& value) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    RequireBound();
    MY_ASSERT(key != nullptr);
    value.SetArraySize(0);
    if (m_bResync && Resync() != 1) return 0;
    const int i = Find_FAT_KV(key);
    if (i < 0) return 0;
    const tFAT_KV rec = m_gcFAT_KV[i];
    value.ExpandMem(static_cast<int>(std::min<uint32_t>(rec.nValueSize, 0x7FFFFFFF)));
    CBuffer buf;
    for (int k = 0; k < rec.gnValueCluster.GetSize(); ++k) {
        const int cluster = rec.gnValueCluster[k];
        if (m_pDevice->Read_Block(cluster, buf) != 1) {
            char text[160];
            std::snprintf(text, sizeof text, "a value cluster of a key cannot be read: cluster %d", cluster);
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, key);
            value.SetArraySize(0);
            return 0;
        }
        const int n = std::min(buf.GetLogicalBufferSize(), static_cast<int>(rec.nValueSize) - value.GetSize());
        if (n > 0) value.Append(buf.GetBuffer(), n);
    }
    if (value.GetSize() != static_cast<int>(rec.nValueSize) || Get_Value_Crc(value) != rec.nCRC_Value) {
        char text[160];
        std::snprintf(text, sizeof text, "a value fails its checksum (clusters from %d on)",
                      rec.gnValueCluster.GetSize() > 0 ? rec.gnValueCluster[0] : -1);
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, key);
        value.SetArraySize(0);
        return 0;
    }
    return 1;
}

int C_FTL_KVDB::ReleaseClusters(const CMyArray<int>& clusters) {
    if (clusters.GetSize() == 0) return 1;
    CMyArray<CBuffer> empty(clusters.GetSize());
    if (m_pDevice->Write_MultiBlock(clusters, empty) == 1) return 1;
    // The record no longer names these clusters: whatever they hold is free.
    if (m_pDevice->ReInit() == 1) return 1;
    m_bResync = 1;
    return 0;
}

int C_FTL_KVDB::WriteOnce(const WCHAR* key, const CMyArray<unsigned char>& value) {
    const int size = m_nClusterSize;
    const int n = value.GetSize();
    const int L = CMyStringW::Str_Len(key, 0x7FFFFFFF);
    const int C = n == 0 ? 0 : (n - 1) / size + 1;
    const int N = (2 * L + 4 * C + 14 - 1) / 24 + 1;
    const int i = Find_FAT_KV(key);
    // An overwrite that goes over the old record's entries needs no run and
    // no table growth: only the value's clusters.
    CBuffer table;
    int inPlace = -1;
    if (i >= 0) {
        inPlace = CanReplaceInPlace(m_gcFAT_KV[i], N, table);
        if (inPlace == 0) return 0;
    }
    // Room for the value and for the table clusters the record may need,
    // checked before anything is written.
    const int free = m_nClusterCount - m_gnUsedCluster.GetSize();
    int grow = 0;
    m_bGrowForWholeRun = 0;
    if (inPlace != 1) {
        CMyArray<int> idx;
        CMyArray<CBuffer> copies;
        int start = -1;
        const int run = FindRun(N, idx, copies, start);
        if (run < 0) return 0;
        const int growth = (N - 1) / (m_nFATpCluster - 1) + 1;
        // Only runs that span two table clusters are free: the table grows
        // for a run within one cluster while the device has the room, else
        // the record spans.
        m_bGrowForWholeRun = run == 2 && free >= C + growth ? 1 : 0;
        grow = run == 0 || m_bGrowForWholeRun == 1 ? growth : 0;
    }
    if (free < C + grow) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "空间不足");
        return -1;
    }
    const CMyArray<int> clusters = Find_Empty_Cluster(n);
    MY_ASSERT(clusters.GetSize() == C);
    CBuffer stage;
    stage.AllocateBuffer(size, 0);
    for (int k = 0; k < C; ++k) {
        const int part = std::min(size, n - k * size);
        MY_ASSERT(part > 0);
        std::memcpy(stage.GetBuffer(), value.GetData() + static_cast<int64_t>(k) * size, part);
        // No stale memory reaches the device; 0xFF is what the erased flash
        // holds, so the translation layer leaves the tail unprogrammed.
        std::memset(stage.GetBuffer() + part, 0xFF, size - part);
        if (m_pDevice->Write_Block(clusters[k], stage) != 1) return 0;
    }
    m_gnUsedCluster.Append(clusters);
    tFAT_KV rec;
    rec.strKey = key;
    rec.nCRC_Value = Get_Value_Crc(value);
    rec.nValueSize = static_cast<uint32_t>(n);
    rec.gnValueCluster = clusters;
    rec.nCRC_Record = Get_Record_Crc(rec);
    if (i < 0) {
        rec.cVersion = 0;
        if (Modify_FAT(nullptr, &rec) != 1) return 0;
        m_gcFAT_KV.Add(rec);
        return 1;
    }
    tFAT_KV old = m_gcFAT_KV[i];
    rec.cVersion = static_cast<unsigned char>(old.cVersion + 1);
    if (inPlace == 1) {
        if (ReplaceInPlace(old, rec, table) != 1) return 0;
        m_gcFAT_KV[i] = rec;
        Del_UsedClusterIndex(old.gnValueCluster);
        return 1;
    }
    if (Modify_FAT(&old, &rec) != 1) return 0;
    m_gcFAT_KV[i] = rec;
    Del_UsedClusterIndex(old.gnValueCluster);
    return ReleaseClusters(old.gnValueCluster) == 1 ? 1 : -1;
}

int C_FTL_KVDB::CanReplaceInPlace(const tFAT_KV& old, int N, CBuffer& buf) {
    const int E = m_nFATpCluster;
    const int Nold = (2 * old.strKey.GetLength() + 4 * old.gnValueCluster.GetSize() + 14 - 1) / 24 + 1;
    if (N != Nold || old.nFAT_Offset + N > E) return -1;
    int c = m_gnFATCluster.Find(old.nFAT_Block);
    int o = old.nFAT_Offset;
    if (c < 0) return -1;
    if (ReadCluster(old.nFAT_Block, buf) != 1) return 0;
    tFAT_KV parsed;
    int result = -1;
    CMyArray<int> where;
    CBuffer scan = buf;
    if (Prase_FAT_Key(c, o, scan, parsed, 0, result, &where) != 1) return 0;
    if (result != 1 || where.GetSize() != N || !(parsed.gnValueCluster == old.gnValueCluster) ||
        parsed.strKey != old.strKey) {
        return -1;  // not the plain layout this path writes: the two-step replacement
    }
    for (int m = 0; m < N; ++m) {
        if (where[m] != where[0] + m) return -1;  // one cluster, no node header between
    }
    return 1;
}

int C_FTL_KVDB::ReplaceInPlace(const tFAT_KV& old, tFAT_KV& rec, CBuffer& buf) {
    // The new record is written over the old one's entries (checked by
    // CanReplaceInPlace, which read the cluster into buf) and the old value
    // clusters are cleared, in one batch: the table cluster first, the
    // clears behind it. The device replaces each block whole and a batch in
    // list order, so an interruption leaves the old record with its value or
    // the new record (the old clusters cleared or not, free either way):
    // what the two-step replacement guarantees, with one table write instead
    // of two and no search for a free run. The old value's clusters are
    // cleared only behind the cluster that stops naming them.
    const int C = rec.gnValueCluster.GetSize();
    const int N = (2 * rec.strKey.GetLength() + 4 * C + 14 - 1) / 24 + 1;
    rec.nFAT_Block = old.nFAT_Block;
    rec.nFAT_Offset = old.nFAT_Offset;
    unsigned char* base = buf.GetBuffer() + kEntryBytes * old.nFAT_Offset;
    int entry = 0, p = 4;
    auto put = [&](uint32_t v, int width) {
        if (p >= 28) {
            ++entry;
            p = 4;
        }
        unsigned char* e = base + kEntryBytes * entry;
        for (int k = 0; k < width; ++k) e[p + k] = static_cast<unsigned char>(v >> (8 * k));
        p += width;
    };
    put(rec.nCRC_Record, 4);
    put(rec.nCRC_Value, 4);
    put(rec.nValueSize, 4);
    for (int k = 0; k < C; ++k) put(static_cast<uint32_t>(rec.gnValueCluster[k]), 4);
    for (int k = 0; k < rec.strKey.GetLength(); ++k) put(static_cast<uint16_t>(rec.strKey[k]), 2);
    put(0, 2);
    MY_ASSERT(entry + 1 == N);
    for (int m = 0; m < N; ++m) {
        unsigned char* e = base + kEntryBytes * m;
        e[0] = m == 0 ? eKind_Head : eKind_Cont;
        e[1] = rec.cVersion;
        e[2] = 0;
        e[3] = 0;
        SealEntry(e);
    }
    CMyArray<int> blocks;
    CMyArray<CBuffer> bufs;
    blocks.Add(old.nFAT_Block);
    bufs.Add(buf);
    for (int k = 0; k < old.gnValueCluster.GetSize(); ++k) {
        blocks.Add(old.gnValueCluster[k]);
        bufs.Add(CBuffer());
    }
    return m_pDevice->Write_MultiBlock(blocks, bufs) == 1 ? 1 : 0;
}

int C_FTL_KVDB::Write(const WCHAR* key, const CMyArray<unsigned char>& value) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    RequireBound();
    MY_ASSERT(key != nullptr);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_bResync && Resync() != 1) return 0;
        const int r = WriteOnce(key, value);
        if (r == 1) return 1;
        if (r < 0) return 0;
        // A device write failed: memory may disagree with the device.
        if (Resync() != 1) return 0;
    }
    return 0;
}

int C_FTL_KVDB::DeleteOnce(const WCHAR* key) {
    const int i = Find_FAT_KV(key);
    if (i < 0) return -1;
    tFAT_KV old = m_gcFAT_KV[i];
    if (Modify_FAT(&old, nullptr) != 1) return 0;
    m_gcFAT_KV.RemoveData(i, 1);
    Del_UsedClusterIndex(old.gnValueCluster);
    return ReleaseClusters(old.gnValueCluster) == 1 ? 1 : -2;
}

int C_FTL_KVDB::Delete(const WCHAR* key) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    RequireBound();
    MY_ASSERT(key != nullptr);
    int failed = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_bResync && Resync() != 1) return 0;
        const int r = DeleteOnce(key);
        if (r == 1) return 1;
        if (r == -2) return 0;
        if (r == -1) return failed;  // absent; after a failed attempt its deletion had landed
        failed = 1;
        if (Resync() != 1) return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- self-test

namespace {

void TraceAnomaly(const WCHAR* name, const char* what, int value) {
    char text[200];
    std::snprintf(text, sizeof text, "key-value self-test anomaly: %s (%d)", what, value);
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, name);
}

}  // namespace

void C_FTL_KVDB::Test(C_Flash_Interface* flash, const WCHAR* name) { Test(flash, name, 100000, nullptr); }

void C_FTL_KVDB::Test(C_Flash_Interface* flash, const WCHAR* name, int nPasses, tTestStats* stats) {
    MY_ASSERT(flash != nullptr);
    tTestStats local;
    tTestStats& st = stats != nullptr ? *stats : local;
    C_FTL cFTL;
    C_BlockDeviceCache::C_RecommandCache cCacheFile;
    C_BlockDeviceCache cCache;
    C_FTL_KVDB cKVDB;
    CMyStringW cacheName(name);
    cacheName += u".cache";
    // The restart: everything above the flash is opened anew.
    auto pLoadMem = [&]() {
        C_FTL_KVDB fresh;
        cKVDB = fresh;
        for (int attempt = 1;; ++attempt) {
            MY_ASSERT(attempt <= 100, "the key-value self-test gave up re-opening the stack after 100 attempts");
            if (cFTL.Init(flash) != 1) continue;
            MY_ASSERT(cCacheFile.Init(&cFTL, cacheName) == 1);
            // Binding the cache writes its signature, and the store's writes
            // fail at random: a failed binding is a failed attempt.
            if (cCache.Init(&cFTL, &cCacheFile) != 1) continue;
            if (cKVDB.Init(&cCache, name) == 1) {
                if (attempt >= 4) {
                    ++st.nSlowReopens;
                    TraceAnomaly(name, "a re-open needed four or more attempts", attempt);
                }
                return;
            }
        }
    };
    pLoadMem();
    const int nTotal = cFTL.Get_Block_Size() * cFTL.Get_Block_Count();
    const WCHAR* const key = u"135";
    CMyArray<unsigned char> cData1, cData2, cData3;
    for (int i = 0; i < nPasses; ++i) {
        const int found = cKVDB.Read(key, cData1);
        MY_ASSERT(i == 0 || found == 1);
        const int m = static_cast<int>(((static_cast<unsigned>(std::rand()) << 15) + static_cast<unsigned>(std::rand())) %
                                       static_cast<unsigned>(nTotal / 3));
        cData2.SetArraySize(m);
        for (int k = 0; k < m; ++k) cData2[k] = static_cast<unsigned char>(std::rand() & 0xFF);
        int w = cKVDB.Write(key, cData2);
        if (w != 1 && i == 0) {
            for (int retry = 1; retry <= 10 && w != 1; ++retry) {
                pLoadMem();
                w = cKVDB.Write(key, cData2);
                if (w != 1 && retry >= 7) {
                    ++st.nLateRetries;
                    TraceAnomaly(name, "a seventh or later failed retry of the first write", retry);
                }
            }
        }
        if (w != 1) ++st.nFailedWrites;
        if (w == 1) {
            MY_ASSERT(cKVDB.Read(key, cData3) == 1);
            MY_ASSERT(cData3.GetSize() == cData2.GetSize() && cData3 == cData2);
        }
        pLoadMem();
        if (cKVDB.m_gcFAT_KV.GetSize() == 2) {
            ++st.nDoubledKeys;
            TraceAnomaly(name, "a key found twice after a restart", i);
        }
        MY_ASSERT(cKVDB.Read(key, cData3) == 1);
        if (w == 1) {
            MY_ASSERT(cData3 == cData2);
        } else {
            MY_ASSERT(cData3 == cData1 || cData3 == cData2);
        }
        ++st.nPasses;
    }
}

void C_FTL_KVDB::Test() { Test(tTestCounts()); }

void C_FTL_KVDB::Test(const tTestCounts& counts) {
    // A report inside a loop body would end the process: it is caught there
    // and raised again on the caller's thread.
    std::atomic<int> failed{-1};
    C_OOE_Param param;
    const double threads = static_cast<double>(counts.nLast - counts.nFirst + 1);
    Parfor_OOE_Param(param, counts.nFirst, counts.nLast, threads, [&](int n, C_OOE_Ctrl&) {
        try {
            C_FlashSim_Mem cFlashSim;
            CMyStringW file(u"z:\\FTL");
            file << n;
            file += u".json";
            cFlashSim.Init(file, static_cast<int>((static_cast<int64_t>(1) << n) << 16), 65536, 256);
            CMyStringW name(u"z:\\KVDB");
            name << n;
            name += u".dat";
            Test(&cFlashSim, name, counts.nPasses, nullptr);
        } catch (const CMy_Assert_Exception&) {
            failed.store(n);
        }
    });
    MY_ASSERT(failed.load() < 0, "the key-value self-test failed on a flash size");
}
