#include "basekit/ftl/ftl.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "basekit/buffers/crc32c.h"
#include "basekit/ftl/flashsim_mem.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"

static_assert(std::endian::native == std::endian::little, "the header is stored little-endian as in memory");

namespace {

const CCrc32_X86& Crc() {
    static const CCrc32_X86 crc;
    return crc;
}

const char kNotReady[] = "FTL 未初始化或出现错误 , 需要重新初始化";

// The first index of a state field that is not 0x00 (its size when none).
int FirstNonZero(const CMyArray<unsigned char>& state) {
    const int n = state.GetSize();
    for (int i = 0; i < n; ++i) {
        if (state[i] != 0x00) return i;
    }
    return n;
}

// 1 when a state field holds a byte that is neither 0x00 nor 0xFF before its first 0xFF.
int HasTornByte(const CMyArray<unsigned char>& state) {
    for (int i = 0; i < state.GetSize(); ++i) {
        if (state[i] == 0xFF) return 0;
        if (state[i] != 0x00) return 1;
    }
    return 0;
}

// CRC-32C (seed 0) of header bytes 0 .. 11.
uint32_t HeaderCrc(const unsigned char* p) { return Crc().UpdateCrc32Val(0, p, 12); }

// The 16 header bytes of a record as on flash.
void HeaderBytes(const C_FTL::tBlockStruct& blk, unsigned char* out) {
    out[0] = blk.nWrite_Gran_Bit;
    out[1] = blk.nSector_Bit;
    out[2] = blk.nBlock_Bit;
    out[3] = blk.nAddr_Bit;
    std::memcpy(out + 4, blk.nReserved, 4);
    std::memcpy(out + 8, &blk.fEraseTime, 4);
    std::memcpy(out + 12, &blk.nCrc, 4);
}

int LsaBytes(int nAddrBit, int nSectorBit) { return (nAddrBit - nSectorBit - 1) / 8 + 1; }

// A header whose CRC fails by one flipped bit: the bit is found and the
// image mended (1); 0 when no single bit, or more than one, makes the CRC
// match. CRC-32C has a Hamming distance above 3 over these 16 bytes, so a
// single flip has exactly one candidate and two or three flips never mend
// into a wrong header.
int MendHeaderBit(unsigned char* p) {
    return C_FTL::MendOneBit(p, 16, [](const unsigned char* h) {
        uint32_t stored;
        std::memcpy(&stored, h + 12, 4);
        return HeaderCrc(h) == stored;
    });
}

// Sector data whose checksum fails by one flipped bit, in the data or in the
// stored checksum: the data is mended (1); 0 otherwise. The checksum is
// linear: flipping data bit b of byte k changes it by the CRC, from 0, of
// that bit followed by the zero bytes behind byte k, so one backward walk
// with eight registers tries every bit. Over a sector of up to a few
// thousand bits CRC-32C keeps a Hamming distance of 6: one flip has one
// candidate, and up to four flips are never taken for one.
int MendSectorBit(uint32_t seed, CMyArray<unsigned char>& data, uint32_t nSum) {
    const int n = data.GetSize();
    const uint32_t syndrome = Crc().UpdateCrc32Val(seed, data.GetData(), n) ^ nSum;
    if (std::popcount(syndrome) == 1) return 1;  // the stored checksum holds the flip
    uint32_t r[8];
    for (int b = 0; b < 8; ++b) {
        const unsigned char x = static_cast<unsigned char>(1u << b);
        r[b] = Crc().UpdateCrc32Val(0, &x, 1);
    }
    const unsigned char zero = 0;
    for (int k = n - 1; k >= 0; --k) {
        for (int b = 0; b < 8; ++b) {
            if (r[b] == syndrome) {
                data[k] ^= static_cast<unsigned char>(1u << b);
                return 1;
            }
        }
        for (int b = 0; b < 8; ++b) r[b] = Crc().UpdateCrc32Val(r[b], &zero, 1);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- records

int C_FTL::tSectorStruct::FromMem(CMyArray<unsigned char>& image, int& nPos) {
    MY_ASSERT(nPos == nMem_Pos);
    const int need = gcState.GetSize() + gcLSA.GetSize() + 4;
    MY_ASSERT(nPos >= 0 && nPos + need <= image.GetSize());
    const unsigned char* p = image.GetData() + nPos;
    std::memcpy(gcState.GetData(), p, gcState.GetSize());
    p += gcState.GetSize();
    std::memcpy(gcLSA.GetData(), p, gcLSA.GetSize());
    p += gcLSA.GetSize();
    std::memcpy(&nSum, p, 4);
    nPos += need;
    uint32_t v = 0;
    for (int k = gcLSA.GetSize() - 1; k >= 0; --k) v = v * 256u + gcLSA[k];
    nLSA_Idx = static_cast<int32_t>(v);
    return 1;
}

int C_FTL::tSectorStruct::ToMem(CMyArray<unsigned char>& out) {
    out.Append(gcState);
    out.Append(gcLSA);
    unsigned char sum[4];
    std::memcpy(sum, &nSum, 4);
    out.Append(sum, 4);
    return 1;
}

int C_FTL::tBlockStruct::Get_LSA_Byte() const {
    return LsaBytes(static_cast<int>(nAddr_Bit), static_cast<int>(nSector_Bit));
}

int C_FTL::tBlockStruct::FromMem(CMyArray<unsigned char>& image) {
    MY_ASSERT(image.GetSize() >= 16);
    const unsigned char* p = image.GetData();
    uint32_t stored;
    std::memcpy(&stored, p + 12, 4);
    if (HeaderCrc(p) != stored) return 0;
    // The shape of the records must be that of the loaded header.
    const int sectorBit = p[1], blockBit = p[2], addrBit = p[3];
    MY_ASSERT((1 << ((blockBit - sectorBit) & 31)) - 1 == gcSector.GetSize());
    MY_ASSERT(image.GetSize() >= 16 + gcState.GetSize());
    for (int i = 0; i < gcSector.GetSize(); ++i) {
        MY_ASSERT(gcSector[i].gcLSA.GetSize() == LsaBytes(addrBit, sectorBit));
    }
    nWrite_Gran_Bit = p[0];
    nSector_Bit = p[1];
    nBlock_Bit = p[2];
    nAddr_Bit = p[3];
    std::memcpy(nReserved, p + 4, 4);
    std::memcpy(&fEraseTime, p + 8, 4);
    nCrc = stored;
    int pos = 16;
    std::memcpy(gcState.GetData(), p + pos, gcState.GetSize());
    pos += gcState.GetSize();
    for (int i = 0; i < gcSector.GetSize(); ++i) MY_ASSERT(gcSector[i].FromMem(image, pos) == 1);
    return 1;
}

int C_FTL::tBlockStruct::ToMem(CMyArray<unsigned char>& out) {
    unsigned char head[16];
    HeaderBytes(*this, head);
    out.Append(head, 16);
    out.Append(gcState);
    for (int i = 0; i < gcSector.GetSize(); ++i) gcSector[i].ToMem(out);
    return 1;
}

int C_FTL::Get_State(const CMyArray<unsigned char>& state) {
    // The raised run ends at the first 0xFF byte. A program cut inside a
    // byte leaves that byte neither 0x00 nor 0xFF, and always as the last
    // byte before the first 0xFF (the bytes behind it were not reached): its
    // transition did not complete, and the next raise programs 0x00 over it.
    // A byte that is neither but is followed by 0x00 cannot come from a cut:
    // it is a flipped bit inside a completed run, which still counts. (A
    // walk that stopped at the first byte other than 0x00 would read a
    // retired copy with such a bit as current again.)
    const int n = state.GetSize();
    const unsigned char* p = state.GetData();
    int f = 0;
    while (f < n && p[f] != 0xFF) ++f;
    if (f > 0 && p[f - 1] != 0x00) return f - 1;
    return f;
}

int C_FTL::RecordBlank(const tSectorStruct& rec) {
    // Programming only clears bits: a free record with one cleared bit (a
    // bit error, or a cut inside its first state byte) would give the next
    // write a wrong state, index or checksum, so it counts as dead until the
    // block is erased.
    const unsigned char* p = rec.gcState.GetData();
    for (int i = 0; i < rec.gcState.GetSize(); ++i) {
        if (p[i] != 0xFF) return 0;
    }
    p = rec.gcLSA.GetData();
    for (int i = 0; i < rec.gcLSA.GetSize(); ++i) {
        if (p[i] != 0xFF) return 0;
    }
    return rec.nSum == 0xFFFFFFFFu ? 1 : 0;
}

int C_FTL::BSR(int n) {
    MY_ASSERT(n >= 0);
    int r = -1;
    while (n != 0) {
        ++r;
        n >>= 1;
    }
    return r;
}

int C_FTL::CompareSectorKey(const tSector_MapData& a, const tSector_MapData& b) {
    if (a.nLSA_Idx != b.nLSA_Idx) return a.nLSA_Idx < b.nLSA_Idx ? 1 : 0;
    return a.nState <= b.nState ? 1 : 0;
}

// ---------------------------------------------------------------- object

C_FTL::C_FTL() = default;

C_FTL::~C_FTL() {
    if (m_cLog.IsFileOpen()) m_cLog.CloseFileLog();
    if (m_cDump.IsFileOpen()) m_cDump.CloseFileLog();
}

int C_FTL::ReInit() {
    MY_ASSERT(m_pHAL != nullptr);
    return Init(m_pHAL);
}

int C_FTL::Get_Block_Count_Ex() {
    if (m_nSectorByte <= 0) return -2;
    return (m_cHAL_Prop.nEraseBlock_Byte / m_nSectorByte - 1) * (m_gcBlock.GetSize() - 1) - 2;
}

void C_FTL::TraceRefusal(const char* place, int line, int nBlock, int nSector, const char* reason) {
    char text[256];
    std::snprintf(text, sizeof text, "flash block %d record %d refused: %s", nBlock, nSector, reason);
    TraceLog2File(place, line, text);
}

// ---------------------------------------------------------------- state writes

int C_FTL::Write_Block_State(int nBlock, int nState) {
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcBlock.GetSize());
    tBlockStruct& blk = m_gcBlock[nBlock];
    MY_ASSERT(nState >= 0 && nState <= blk.gcState.GetSize());
    const int cur = FirstNonZero(blk.gcState);
    MY_ASSERT(nState >= cur);
    if (m_bLog == 1) {
        CMyStringW line;
        line << "C_FTL::Write_Block_State" << " nBlock=" << nBlock << " nState=" << nState;
        Log2File(line);
    }
    // A block in reclaim no longer offers its free sectors.
    if (nState == eBlock_Reclaim) m_nFreeSectors = -1;
    CMyArray<unsigned char> run(nState - cur);
    run.Fill(0x00);
    const int r = Write_HAL_Mem(blk.nAddr + 16 + cur, run);
    if (r == 1) {
        for (int i = cur; i < nState; ++i) blk.gcState[i] = 0x00;
    }
    return r;
}

int C_FTL::Write_Sector_State(int nBlock, int nSector, int nState) {
    if (m_bLog == 1) {
        CMyStringW line;
        line << "C_FTL::Write_Sector_State" << " nBlock=" << nBlock << " nSector=" << nSector << " nState=" << nState;
        Log2File(line);
    }
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcBlock.GetSize());
    tBlockStruct& blk = m_gcBlock[nBlock];
    MY_ASSERT(nSector >= 0 && nSector < blk.gcSector.GetSize());
    tSectorStruct& rec = blk.gcSector[nSector];
    MY_ASSERT(nState >= 0 && nState <= rec.gcState.GetSize());
    const int cur = FirstNonZero(rec.gcState);
    MY_ASSERT(nState >= cur);
    if (nState == cur) return 1;
    const bool wasFree = m_nFreeSectors >= 0 && RecordBlank(rec) == 1 &&
                         Get_State(blk.gcState) != eBlock_Reclaim;
    CMyArray<unsigned char> run(nState - cur);
    run.Fill(0x00);
    const int r = Write_HAL_Mem(blk.nAddr + rec.nMem_Pos + cur, run);
    if (r == 1) {
        for (int i = cur; i < nState; ++i) rec.gcState[i] = 0x00;
        if (wasFree) --m_nFreeSectors;
    } else {
        m_nFreeSectors = -1;
    }
    return r;
}

int C_FTL::Write_Sector_Addr_Sum(int nBlock, int nSector, tSectorStruct& src) {
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcBlock.GetSize());
    tBlockStruct& blk = m_gcBlock[nBlock];
    MY_ASSERT(nSector >= 0 && nSector < blk.gcSector.GetSize());
    tSectorStruct& rec = blk.gcSector[nSector];
    int v = src.nLSA_Idx;
    CMyArray<unsigned char> lsa(rec.gcLSA.GetSize());
    for (int k = 0; k < lsa.GetSize(); ++k) {
        lsa[k] = static_cast<unsigned char>(v % 256);
        v /= 256;
    }
    MY_ASSERT(v == 0);
    rec.gcLSA = lsa;
    rec.nSum = src.nSum;
    rec.nLSA_Idx = src.nLSA_Idx;
    CMyArray<unsigned char> image;
    image.Append(rec.gcLSA);
    unsigned char sum[4];
    std::memcpy(sum, &rec.nSum, 4);
    image.Append(sum, 4);
    if (m_bLog == 1) {
        CMyStringW line;
        line << "C_FTL::Write_Sector_Addr_Sum" << " nBlock=" << nBlock << " nSector=" << nSector
             << " nLSA_Idx=" << src.nLSA_Idx;
        Log2File(line);
    }
    return Write_HAL_Mem(blk.nAddr + rec.nMem_Pos + rec.gcState.GetSize(), image);
}

// ---------------------------------------------------------------- flash access

void C_FTL::DeviceFailed(const char* scopeName) {
    m_bReady = 0;
    if (m_bLog == 1) {
        CAutoLog scope(this, scopeName);
        CMyStringW line("Failed");
        Log2File(line);
    }
}

int C_FTL::Read_HAL_Mem(int nAddr, int nLen, CMyArray<unsigned char>& out) {
    MY_ASSERT(m_pHAL != nullptr);
    MY_ASSERT(m_pHAL->Read_Data(nAddr, nLen, out, nullptr) == 1);
    return 1;
}

int C_FTL::Write_HAL_Mem(int nAddr, CMyArray<unsigned char>& data) {
    MY_ASSERT(m_pHAL != nullptr);
    const int r = m_pHAL->Write_Data(nAddr, data, nullptr);
    if (r != 1) DeviceFailed("C_FTL::Write_HAL_Mem");
    return r;
}

int C_FTL::Program_Data(int nAddr, const CMyArray<unsigned char>& data) {
    // The target is erased: its trailing 0xFF bytes already hold their value,
    // and programming them would only cost time (and programmed bytes) on
    // the chip. A sector's checksum covers the whole sector as before.
    int n = data.GetSize();
    while (n > 0 && data[n - 1] == 0xFF) --n;
    CMyArray<unsigned char> head;
    head.SetData(data.GetData(), n);
    return Write_HAL_Mem(nAddr, head);
}

int C_FTL::Erase_HAL_Mem(int nAddr, int nLen, float& fEraseTime) {
    MY_ASSERT(m_pHAL != nullptr);
    const int r = m_pHAL->Erase_Block(nAddr, nLen);
    fEraseTime += 1.0f;
    if (r != 1) DeviceFailed("C_FTL::Erase_HAL_Mem");
    return r;
}

// ---------------------------------------------------------------- mount

int C_FTL::Init(C_Flash_Interface* pHAL) {
    MY_ASSERT(pHAL != nullptr);
    m_pHAL = pHAL;
    m_bReady = 0;
    m_nFreeSectors = -1;
    InitBlockStruct_HAL_Prop(m_gcBlock);
    if (ImportBlockStruct_Mem_Data(m_gcBlock, 1) != 1) return 0;
    CAutoLog scope(this, "C_FTL::Init");
    PrintState();
    m_bReady = 1;
    return 1;
}

void C_FTL::InitBlockStruct_HAL_Prop(CMyArray<tBlockStruct>& blocks) {
    CMyArray<C_Flash_Interface::tHAL_Block_Property> props;
    MY_ASSERT(m_pHAL->Get_Block_Property(props) == 1);
    MY_ASSERT(props.GetSize() == 1);
    m_cHAL_Prop = props[0];
    blocks.SetArraySize(0);
    const int count = m_cHAL_Prop.nSize_Byte / m_cHAL_Prop.nEraseBlock_Byte;
    const int first = blocks.GetSize();
    int s = m_cHAL_Prop.nProgramPage_Byte;
    MY_ASSERT(s > 0);
    for (;;) {
        tBlockStruct scratch;
        MY_ASSERT(Init_BlockStruct(scratch, s, m_cHAL_Prop.nSize_Byte) == 1);
        CMyArray<unsigned char> image;
        MY_ASSERT(scratch.ToMem(image) == 1);
        if (image.GetSize() < s) break;
        s *= 2;
    }
    m_nSectorByte = s;
    if (m_bLog == 1) {
        CMyStringW line;
        line << "nSectorByte=" << s << " nBlock=" << m_cHAL_Prop.nEraseBlock_Byte << " nCapicity="
             << m_cHAL_Prop.nSize_Byte;
        Log2File(line);
    }
    blocks.SetArraySize(first + count);
    for (int j = first; j < first + count; ++j) {
        blocks[j].nAddr = m_cHAL_Prop.nStart_Byte + (j - first) * m_cHAL_Prop.nEraseBlock_Byte;
        MY_ASSERT(Init_BlockStruct(blocks[j], s, m_cHAL_Prop.nSize_Byte) == 1);
    }
}

int C_FTL::Init_BlockStruct(tBlockStruct& blk, int nSectorByte, int nCapicity) {
    unsigned char head[16];
    HeaderBytes(blk, head);
    const uint32_t crc = HeaderCrc(head);
    if (nSectorByte == 0) {
        MY_ASSERT(blk.nCrc == crc);
        nSectorByte = 1 << blk.nSector_Bit;
    }
    if (nCapicity == 0) {
        MY_ASSERT(blk.nCrc == crc);
        nCapicity = 1 << blk.nAddr_Bit;
    }
    const int n = m_cHAL_Prop.nEraseBlock_Byte / nSectorByte;
    MY_ASSERT(n >= 2);
    blk.nWrite_Gran_Bit = static_cast<uint8_t>(m_cHAL_Prop.nWrite_Gran_Bit & 0xFF);
    blk.nSector_Bit = static_cast<uint8_t>(BSR(nSectorByte));
    blk.nBlock_Bit = static_cast<uint8_t>(BSR(m_cHAL_Prop.nEraseBlock_Byte));
    blk.nAddr_Bit = static_cast<uint8_t>(BSR(nCapicity));
    HeaderBytes(blk, head);
    blk.nCrc = HeaderCrc(head);
    const int gran = m_cHAL_Prop.nWrite_Gran_Bit;
    blk.gcState.SetArraySize(gran * 3 / 8);
    blk.gcState.Fill(m_nEraseVal);
    blk.gcSector.SetArraySize(0);
    MY_ASSERT(gran > 0 && (1 << BSR(gran)) == gran);
    tSectorStruct blank;
    blank.gcState.SetArraySize(gran * 5 / 8);
    blank.gcState.Fill(m_nEraseVal);
    blank.gcLSA.SetArraySize(blk.Get_LSA_Byte());
    blank.gcLSA.Fill(m_nEraseVal);
    blank.nSum = 0xFFFFFFFFu;
    CMyArray<unsigned char> image;
    blk.ToMem(image);
    const int h = image.GetSize();
    image.SetArraySize(0);
    blank.ToMem(image);
    const int r = image.GetSize();
    blk.gcSector.SetArraySize(n - 1);
    for (int i = 0; i < n - 1; ++i) {
        blk.gcSector[i] = blank;
        blk.gcSector[i].nMem_Pos = h + r * i;
    }
    return 1;
}

int C_FTL::EraseInitBlock(tBlockStruct& blk) {
    m_nFreeSectors = -1;
    MY_ASSERT(Init_BlockStruct(blk, m_nSectorByte, m_cHAL_Prop.nSize_Byte) == 1);
    CMyArray<unsigned char> image;
    MY_ASSERT(blk.ToMem(image) == 1);
    // A block that does not erase is a device fault: the caller gets 0 and
    // the failed erase has cleared m_bReady.
    if (Erase_HAL_Mem(blk.nAddr, m_cHAL_Prop.nEraseBlock_Byte, blk.fEraseTime) != 1) return 0;
    // Only the 16 header bytes differ from the erased flash: the block state
    // and the sector records of a new header are all 0xFF.
    return Program_Data(blk.nAddr, image) == 1 ? 1 : 0;
}

int C_FTL::HeaderFitsGeometry(const CMyArray<unsigned char>& image, const tBlockStruct& shape) const {
    return image[1] == shape.nSector_Bit && image[2] == shape.nBlock_Bit &&
                   LsaBytes(image[3], image[1]) == shape.Get_LSA_Byte()
               ? 1
               : 0;
}

int C_FTL::ImportBlockStruct_Mem_Data(CMyArray<tBlockStruct>& blocks, int nArg) {
    (void)nArg;
    const int count = blocks.GetSize();
    // Every header is checked before any block is formatted: a flash of
    // another layout is left exactly as it was.
    CMyArray<CMyArray<unsigned char>> images(count);
    m_gcDamage.SetArraySize(0);
    for (int b = 0; b < count; ++b) {
        Read_HAL_Mem(blocks[b].nAddr, m_nSectorByte, images[b]);
        unsigned char* p = images[b].GetData();
        uint32_t stored;
        std::memcpy(&stored, p + 12, 4);
        if (HeaderCrc(p) != stored) {
            // A bit error in the header of a block holding data would
            // otherwise format the block and lose every sector in it. The
            // mended header is used in memory; the flash keeps the flip
            // until the block's next erase rewrites the header.
            CMyArray<unsigned char> mended = images[b];
            if (MendHeaderBit(mended.GetData()) == 1 && HeaderFitsGeometry(mended, blocks[b]) == 1 &&
                mended[0] == blocks[b].nWrite_Gran_Bit) {
                images[b] = mended;
                NoteDamage(b, -1, "one flipped bit in the block header mended");
                continue;
            }
        }
        if (HeaderCrc(p) == stored && HeaderFitsGeometry(images[b], blocks[b]) != 1) {
            TraceRefusal(__PRETTY_FUNCTION__, __LINE__, b, -1, "the header describes another sector or block size");
            return 0;
        }
    }
    for (int b = 0; b < count; ++b) {
        int formats = 0;
        while (blocks[b].FromMem(images[b]) != 1) {
            // A blank, damaged or half-formatted header: format the block.
            if (formats == 3) {
                TraceRefusal(__PRETTY_FUNCTION__, __LINE__, b, -1, "the header fails its check after three formats");
                return 0;
            }
            ++formats;
            if (EraseInitBlock(blocks[b]) != 1) {
                TraceRefusal(__PRETTY_FUNCTION__, __LINE__, b, -1, "the block could not be formatted");
                return 0;
            }
            Read_HAL_Mem(blocks[b].nAddr, m_nSectorByte, images[b]);
        }
    }
    int torn = 0;
    for (int b = 0; b < count; ++b) {
        torn += HasTornByte(blocks[b].gcState);
        for (int j = 0; j < blocks[b].gcSector.GetSize(); ++j) torn += HasTornByte(blocks[b].gcSector[j].gcState);
    }
    if (torn > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "%d state fields hold a byte of an interrupted program; read as not raised",
                      torn);
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
    }
    return Refresh_FTL_Map(1) == 1 ? 1 : 0;
}

int C_FTL::Refresh_FTL_Map(int bRepair) {
    CMyArray<tSector_MapData> map;
    int total = 0;
    for (int i = 0; i < m_gcBlock.GetSize(); ++i) total += m_gcBlock[i].gcSector.GetSize();
    map.ExpandMem(total);
    for (int i = 0; i < m_gcBlock.GetSize(); ++i) {
        tBlockStruct& blk = m_gcBlock[i];
        for (int j = 0; j < blk.gcSector.GetSize(); ++j) {
            const int v = Get_State(blk.gcSector[j].gcState);
            if (v == eSector_Valid || v == eSector_Old) {
                map.Add(tSector_MapData(blk.gcSector[j].nLSA_Idx, blk.nAddr + (j + 1) * m_nSectorByte, i, j, v));
            }
        }
    }
    map.Sort();
    const int limit = Get_Block_Count_Ex();
    CMyArray<tSector_MapData> damaged;
    if (bRepair == 1 && ResolveDamagedIndexes(map, damaged) != 1) return 0;

    // Check first, write afterwards: a refused flash is left unchanged.
    CMyArray<int> retire;  // positions of state-3 copies whose replacement completed
    int kept = 0;          // the last position kept
    for (int c = 0; c < map.GetSize(); ++c) {
        const tSector_MapData& cur = map[c];
        const char* reason = nullptr;
        if (cur.nLSA_Idx < 0 || cur.nLSA_Idx >= limit) {
            reason = "a logical index outside the device";
        } else if (c > 0 && cur.nLSA_Idx == map[kept].nLSA_Idx) {
            if (cur.nState != eSector_Old || map[kept].nState != eSector_Valid) {
                reason = "two current copies of one logical index";
            } else if (bRepair != 1) {
                reason = "an interrupted replacement after the layer's own write";
            } else {
                retire.Add(c);
                continue;
            }
        }
        if (reason != nullptr) {
            MY_ASSERT(bRepair == 1);
            TraceRefusal(__PRETTY_FUNCTION__, __LINE__, cur.nBlock, cur.nSector, reason);
            return 0;
        }
        kept = c;
    }
    for (int k = 0; k < retire.GetSize(); ++k) {
        const tSector_MapData& cur = map[retire[k]];
        if (Write_Sector_State(cur.nBlock, cur.nSector, eSector_Invalid) != 1) return 0;
    }
    // Sectors whose logical index and data no longer agree under any single
    // flipped index bit are retired: their content is lost, and a collection
    // would otherwise stop at them for good.
    for (int k = 0; k < damaged.GetSize(); ++k) {
        if (Write_Sector_State(damaged[k].nBlock, damaged[k].nSector, eSector_Invalid) != 1) return 0;
    }
    if (retire.GetSize() > 0) {
        CMyArray<tSector_MapData> compact;
        compact.ExpandMem(map.GetSize() - retire.GetSize());
        int r = 0;
        for (int c = 0; c < map.GetSize(); ++c) {
            if (r < retire.GetSize() && retire[r] == c) {
                ++r;
                continue;
            }
            compact.Add(map[c]);
        }
        map = compact;
    }
    m_gcMap = map;
    PrintFTL();
    return 1;
}

int C_FTL::ResolveDamagedIndexes(CMyArray<tSector_MapData>& map, CMyArray<tSector_MapData>& damaged) {
    // A suspect is an entry whose index lies outside the device, or one of
    // several current copies of an index other than the state-2 / state-3
    // pair an interrupted replacement leaves. Only these are read: the mount
    // otherwise touches no data sector.
    const int limit = Get_Block_Count_Ex();
    const int n = map.GetSize();
    CMyArray<int> suspect(n);
    suspect.Fill(0);
    for (int c = 0; c < n; ++c) {
        if (map[c].nLSA_Idx < 0 || map[c].nLSA_Idx >= limit) suspect[c] = 1;
    }
    for (int c = 0; c < n; ++c) {
        int e = c;
        while (e + 1 < n && map[e + 1].nLSA_Idx == map[c].nLSA_Idx) ++e;
        const bool pair = e == c + 1 && map[c].nState == eSector_Valid && map[e].nState == eSector_Old;
        if (e > c && !pair) {
            for (int k = c; k <= e; ++k) suspect[k] = 1;
        }
        c = e;
    }
    CMyArray<tSector_MapData> kept;
    kept.ExpandMem(n);
    int changed = 0;
    for (int c = 0; c < n; ++c) {
        tSector_MapData e = map[c];
        if (suspect[c] == 0) {
            kept.Add(e);
            continue;
        }
        tSectorStruct& rec = m_gcBlock[e.nBlock].gcSector[e.nSector];
        CMyArray<unsigned char> data;
        Read_HAL_Mem(e.nAddr, m_nSectorByte, data);
        const auto fits = [&](int idx) {
            return Crc().UpdateCrc32Val(static_cast<uint32_t>(idx), data.GetData(), data.GetSize()) == rec.nSum;
        };
        if (fits(e.nLSA_Idx)) {
            // The record and its data agree: no flipped bit. A conflict that
            // remains is refused by the caller (another layout or writer).
            kept.Add(e);
            continue;
        }
        // A flipped bit in the stored index: the data, seeded with the true
        // index, names it. One candidate at most passes (the checksum is
        // seeded linearly, and one index bit changes it by a fixed pattern).
        int found = -1;
        for (int bit = 0; bit < 8 * rec.gcLSA.GetSize() && bit < 31; ++bit) {
            const int idx = e.nLSA_Idx ^ (1 << bit);
            if (idx >= 0 && idx < limit && fits(idx)) found = idx;
        }
        changed = 1;
        if (found < 0) {
            NoteDamage(e.nBlock, e.nSector, "the logical index and the data disagree; the sector is retired");
            damaged.Add(e);
            continue;
        }
        NoteDamage(e.nBlock, e.nSector, "one flipped bit in the logical index mended");
        rec.nLSA_Idx = found;
        int v = found;
        for (int k = 0; k < rec.gcLSA.GetSize(); ++k, v /= 256) rec.gcLSA[k] = static_cast<unsigned char>(v % 256);
        e.nLSA_Idx = found;
        kept.Add(e);
    }
    if (changed == 1) {
        kept.Sort();
        map = kept;
    }
    return 1;
}

void C_FTL::Map_Set(int nLSA_Idx, const tSector_MapData* pEntry) {
    // What a rebuild would give after a completed replace: the index's one
    // entry is the new copy (state 2), or none after a clear. The map stays
    // sorted: the entries before the position have lower indexes, those
    // after it higher ones.
    const tSector_MapData key(nLSA_Idx, 0, 0, 0, 6);
    int k = m_gcMap.FindTargetValLocationInSortArrayFast(key);
    while (k >= 0 && m_gcMap[k].nLSA_Idx == nLSA_Idx) {
        m_gcMap.RemoveData(k, 1);
        --k;
    }
    if (pEntry != nullptr) m_gcMap.InsertData(*pEntry, k + 1);
}

void C_FTL::NoteDamage(int nBlock, int nSector, const char* what) {
    m_gcDamage.Add(tDamage{nBlock, nSector, what});
    TraceRefusal(__PRETTY_FUNCTION__, __LINE__, nBlock, nSector, what);
}

// ---------------------------------------------------------------- sectors

C_FTL::tSector_MapData* C_FTL::Find_Sector_Index(int nLSA_Idx) {
    MY_ASSERT(nLSA_Idx >= 0 && nLSA_Idx <= Get_Block_Count_Ex() - 1);
    const tSector_MapData key(nLSA_Idx, 0, 0, 0, 6);
    const int k = m_gcMap.FindTargetValLocationInSortArrayFast(key);
    if (k < 0 || m_gcMap[k].nLSA_Idx != nLSA_Idx) return nullptr;
    return &m_gcMap[k];
}

int C_FTL::Find_Empty_Sector(tSector_MapData& out) {
    CAutoLog scope(this, "C_FTL::Find_Empty_Sector");
    out.nBlock = -1;
    const int count = m_gcBlock.GetSize();
    CMyArray<double> wear(count);
    for (int b = 0; b < count; ++b) wear[b] = m_gcBlock[b].fEraseTime;
    CMyArray<int> order;
    wear.SortIndex(order);
    int freeBlock = -1, freeSector = -1;
    for (int k = 0; k < count && out.nBlock < 0; ++k) {
        const int b = order[k];
        tBlockStruct& blk = m_gcBlock[b];
        const int state = Get_State(blk.gcState);
        if (state == eBlock_Open) {
            for (int j = 0; j < blk.gcSector.GetSize(); ++j) {
                if (RecordBlank(blk.gcSector[j]) == 1) {
                    out.nAddr = blk.nAddr + (j + 1) * m_nSectorByte;
                    out.nBlock = b;
                    out.nSector = j;
                    break;
                }
            }
        } else if (state == eBlock_Erased && freeBlock < 0) {
            for (int j = 0; j < blk.gcSector.GetSize() && freeBlock < 0; ++j) {
                if (RecordBlank(blk.gcSector[j]) == 1) {
                    freeBlock = b;
                    freeSector = j;
                }
            }
        }
    }
    if (out.nBlock < 0) {
        MY_ASSERT(freeBlock >= 0);
        out.nAddr = m_gcBlock[freeBlock].nAddr + (freeSector + 1) * m_nSectorByte;
        out.nBlock = freeBlock;
        out.nSector = freeSector;
    }
    if (m_bLog == 1) {
        CMyStringW line;
        line << 229 << " nBlock=" << out.nBlock << " nSector=" << out.nSector;
        Log2File(line);
    }
    return 1;
}

int C_FTL::Read_Sector_Internal(int nBlock, int nSector, CMyArray<unsigned char>& data) {
    MY_ASSERT(nBlock >= 0 && nBlock < m_gcBlock.GetSize());
    tBlockStruct& blk = m_gcBlock[nBlock];
    MY_ASSERT(nSector >= 0 && nSector < blk.gcSector.GetSize());
    Read_HAL_Mem(blk.nAddr + (nSector + 1) * m_nSectorByte, m_nSectorByte, data);
    const tSectorStruct& rec = blk.gcSector[nSector];
    const uint32_t c = Crc().UpdateCrc32Val(static_cast<uint32_t>(rec.nLSA_Idx), data.GetData(), data.GetSize());
    if (c == rec.nSum) return 1;
    if (MendSectorBit(static_cast<uint32_t>(rec.nLSA_Idx), data, rec.nSum) == 1) {
        // The flash keeps the flipped bit until the sector is rewritten or
        // moved by a collection, which writes the mended bytes.
        m_nMendedReads.fetch_add(1, std::memory_order_relaxed);
        TraceRefusal(__PRETTY_FUNCTION__, __LINE__, nBlock, nSector, "one flipped bit in the sector mended on read");
        return 1;
    }
    TraceRefusal(__PRETTY_FUNCTION__, __LINE__, nBlock, nSector, "the sector data fails its checksum");
    return 0;
}

int C_FTL::Read_Block(int nLSA_Idx, CBuffer& buf) {
    MY_ASSERT(m_bReady == 1, kNotReady);
    const tSector_MapData* e = Find_Sector_Index(nLSA_Idx);
    if (e == nullptr) {
        buf = CBuffer();
        return 1;
    }
    // One scratch array per thread: reads may run on several threads at once.
    thread_local CMyArray<unsigned char> tmp;
    if (Read_Sector_Internal(e->nBlock, e->nSector, tmp) != 1) return 0;
    buf.SetBuffer(tmp.GetData(), static_cast<ULONGLONG>(tmp.GetSize()));
    return 1;
}

namespace {

// The trace line of an old entry: "Old nBlock=b nSector=s nLSAIndex=i".
void OldEntryLine(CMyStringW& line, const C_FTL::tSector_MapData* pOld, int nLSA_Idx) {
    if (pOld != nullptr) line << "Old nBlock=" << pOld->nBlock << " nSector=" << pOld->nSector;
    line << " nLSAIndex=" << nLSA_Idx;
}

}  // namespace

int C_FTL::Write_Block(int nLSA_Idx, const CBuffer& buf) {
    MY_ASSERT(m_bReady == 1, kNotReady);
    CAutoLog scope(this, "C_FTL::Write_Block");
    tSector_MapData* pOld = Find_Sector_Index(nLSA_Idx);
    if (m_bLog == 1) {
        CMyStringW line;
        OldEntryLine(line, pOld, nLSA_Idx);
        Log2File(line);
    }
    CMyArray<unsigned char> bytes;
    bytes.SetData(buf.GetBuffer(), buf.GetLogicalBufferSize());
    return Modify_1Sector(pOld, nLSA_Idx, bytes, 1);
}

int C_FTL::Write_MultiBlock(const CMyArray<int>& gnLSA_Idx, const CMyArray<CBuffer>& gcBuf) {
    MY_ASSERT(m_bReady == 1, kNotReady);
    CAutoLog scope(this, "C_FTL::Write_MultiBlock");
    MY_ASSERT(gnLSA_Idx.GetSize() == gcBuf.GetSize());
    CMyArray<int> distinct(gnLSA_Idx);
    distinct.SortAndUnique();
    MY_ASSERT(distinct.GetSize() == gnLSA_Idx.GetSize());
    CMyArray<tSector_MapData*> gpOld(gnLSA_Idx.GetSize());
    for (int i = 0; i < gnLSA_Idx.GetSize(); ++i) {
        gpOld[i] = Find_Sector_Index(gnLSA_Idx[i]);
        if (m_bLog == 1) {
            CMyStringW line;
            OldEntryLine(line, gpOld[i], gnLSA_Idx[i]);
            Log2File(line);
        }
    }
    return Modify_Sector(gpOld, gnLSA_Idx, gcBuf, 1);
}

int C_FTL::Modify_1Sector(tSector_MapData* pOld, int nLSA_Idx, CMyArray<unsigned char>& data, int bGC) {
    // The old entry is copied: a rebuild may move the map's storage.
    tSector_MapData old;
    bool hasOld = pOld != nullptr;
    if (hasOld) old = *pOld;
    tSector_MapData n;
    if (data.GetSize() >= 1) {
        MY_ASSERT(data.GetSize() == m_nSectorByte);
        if (bGC == 1) {
            if (Garbage_Collect(1) != 1) return 0;
            // The collection may have moved the block: look it up again.
            if (hasOld) {
                const tSector_MapData* e = Find_Sector_Index(nLSA_Idx);
                hasOld = e != nullptr;
                if (hasOld) old = *e;
            }
        }
        Find_Empty_Sector(n);
        if (Write_Sector_State(n.nBlock, n.nSector, eSector_Alloc) != 1) return 0;
        const int last = n.nSector + 1 == m_gcBlock[n.nBlock].gcSector.GetSize();
        if (Write_Block_State(n.nBlock, last ? eBlock_Full : eBlock_Open) != 1) return 0;
        if (Program_Data(n.nAddr, data) != 1) {
            Write_Sector_State(n.nBlock, n.nSector, eSector_Bad);
            return 0;
        }
        if (hasOld && Write_Sector_State(old.nBlock, old.nSector, eSector_Old) != 1) return 0;
        tSectorStruct rec;
        rec.nLSA_Idx = nLSA_Idx;
        rec.nSum = Crc().UpdateCrc32Val(static_cast<uint32_t>(nLSA_Idx), data.GetData(), data.GetSize());
        if (Write_Sector_Addr_Sum(n.nBlock, n.nSector, rec) != 1) return 0;
        if (Write_Sector_State(n.nBlock, n.nSector, eSector_Valid) != 1) return 0;
    }
    if (hasOld && Write_Sector_State(old.nBlock, old.nSector, eSector_Invalid) != 1) return 0;
    if (data.GetSize() >= 1) {
        const tSector_MapData e(nLSA_Idx, n.nAddr, n.nBlock, n.nSector, eSector_Valid);
        Map_Set(nLSA_Idx, &e);
    } else {
        Map_Set(nLSA_Idx, nullptr);
    }
    PrintFTL();
    return 1;
}

int C_FTL::Modify_Sector(CMyArray<tSector_MapData*> gpOld, const CMyArray<int>& gnLSA_Idx,
                         const CMyArray<CBuffer>& gcBuf, int bGC) {
    const int n = gpOld.GetSize();
    MY_ASSERT(gnLSA_Idx.GetSize() == n);
    MY_ASSERT(gcBuf.GetSize() == n);
    int m = 0;
    for (int k = 0; k < n; ++k) {
        const int size = gcBuf[k].GetLogicalBufferSize();
        if (size >= 1) {
            MY_ASSERT(size == m_nSectorByte);
            ++m;
        }
    }
    // The old entries are copied: the collection and the rebuilds may move
    // the map's storage, and the collection may move the blocks.
    CMyArray<int> hasOld(n);
    CMyArray<tSector_MapData> old(n);
    for (int k = 0; k < n; ++k) hasOld[k] = gpOld[k] != nullptr ? 1 : 0;
    if (bGC == 1 && Garbage_Collect(m) != 1) return 0;
    for (int k = 0; k < n; ++k) {
        if (hasOld[k] == 0) continue;
        if (bGC == 1) {
            const tSector_MapData* e = Find_Sector_Index(gnLSA_Idx[k]);
            hasOld[k] = e != nullptr ? 1 : 0;
            if (e != nullptr) old[k] = *e;
        } else {
            old[k] = *gpOld[k];
        }
    }
    CMyArray<tSector_MapData> gcNew(n);
    for (int k = 0; k < n; ++k) {
        const CBuffer& buf = gcBuf[k];
        const int size = buf.GetLogicalBufferSize();
        if (size < 1) continue;
        tSector_MapData& e = gcNew[k];
        Find_Empty_Sector(e);
        if (Write_Sector_State(e.nBlock, e.nSector, eSector_Alloc) != 1) return 0;
        const int last = e.nSector + 1 == m_gcBlock[e.nBlock].gcSector.GetSize();
        if (Write_Block_State(e.nBlock, last ? eBlock_Full : eBlock_Open) != 1) return 0;
        CMyArray<unsigned char> data;
        data.SetData(buf.GetBuffer(), size);
        if (Program_Data(e.nAddr, data) != 1) {
            Write_Sector_State(e.nBlock, e.nSector, eSector_Bad);
            return 0;
        }
        if (hasOld[k] == 1 && Write_Sector_State(old[k].nBlock, old[k].nSector, eSector_Old) != 1) return 0;
        tSectorStruct rec;
        rec.nLSA_Idx = gnLSA_Idx[k];
        rec.nSum = Crc().UpdateCrc32Val(static_cast<uint32_t>(gnLSA_Idx[k]), data.GetData(), size);
        if (Write_Sector_Addr_Sum(e.nBlock, e.nSector, rec) != 1) return 0;
    }
    for (int k = 0; k < n; ++k) {
        if (gcBuf[k].GetLogicalBufferSize() < 1) continue;
        if (Write_Sector_State(gcNew[k].nBlock, gcNew[k].nSector, eSector_Valid) != 1) return 0;
    }
    for (int k = 0; k < n; ++k) {
        if (hasOld[k] == 1 && Write_Sector_State(old[k].nBlock, old[k].nSector, eSector_Invalid) != 1) return 0;
    }
    for (int k = 0; k < n; ++k) {
        if (gcBuf[k].GetLogicalBufferSize() < 1) {
            Map_Set(gnLSA_Idx[k], nullptr);
            continue;
        }
        const tSector_MapData e(gnLSA_Idx[k], gcNew[k].nAddr, gcNew[k].nBlock, gcNew[k].nSector, eSector_Valid);
        Map_Set(gnLSA_Idx[k], &e);
    }
    PrintFTL();
    return 1;
}

// ---------------------------------------------------------------- collection

int C_FTL::Garbage_Collect(int nNeed) {
    CAutoLog scope(this, "C_FTL::Garbage_Collect");
    PrintState();
    const int count = m_gcBlock.GetSize();
    MY_ASSERT(count >= 1);
    const int d = m_gcBlock[0].gcSector.GetSize();
    // The census recounts every sector record; between collections the
    // free count is kept by the state writes, so a write with room to spare
    // costs no census.
    if (m_nFreeSectors > nNeed + d) return 1;
    CMyArray<int> dead(count);
    int erased = 0, levelled = 0;
    for (;;) {
        // Census.
        int freeTotal = 0;
        for (int b = 0; b < count; ++b) {
            tBlockStruct& blk = m_gcBlock[b];
            dead[b] = 0;
            if (Get_State(blk.gcState) == eBlock_Reclaim) {
                dead[b] = d;
                continue;
            }
            for (int j = 0; j < blk.gcSector.GetSize(); ++j) {
                const int s = Get_State(blk.gcSector[j].gcState);
                if (s == eSector_Erased && RecordBlank(blk.gcSector[j]) == 1) {
                    ++freeTotal;
                } else if (s == eSector_Erased) {
                    ++dead[b];  // a record with a cleared bit is never handed out
                } else if (s == eSector_Alloc || s == eSector_Invalid || s == eSector_Bad) {
                    ++dead[b];
                } else if (s == eSector_Old) {
                    const tSector_MapData* e = Find_Sector_Index(blk.gcSector[j].nLSA_Idx);
                    MY_ASSERT(e != nullptr);
                    if (e->nBlock != b || e->nSector != j) ++dead[b];
                }
            }
        }
        m_nFreeSectors = freeTotal;
        if (freeTotal > nNeed + d) {
            // Static wear levelling, at most once per collection that erased
            // a block: a block holding only cold data is never a victim by
            // dead space, so its erase count stalls while the rest of the
            // device wears. When it lags the most worn block by the gap, its
            // sectors move (to the open block or the least worn free one)
            // and the block, now free with few erases, takes the next
            // writes. The free total already exceeds nNeed + D, so the moves
            // (at most D) fit, and the erase gives D sectors back.
            const int cold = erased > 0 && levelled == 0 ? ColdBlock() : -1;
            if (cold < 0) return 1;
            levelled = 1;
            ++m_nStaticMoves;
            if (RecycleBlock(cold) != 1) return 0;
            continue;
        }

        // The victim: the most dead sectors; among those the fewest erases,
        // then the highest index. (With the index alone as the tie-break, a
        // device full of dead sectors recycles its highest blocks over and
        // over: each refills with hot data that dies before the lower ones
        // come round.)
        int victim = -1;
        for (int b = 0; b < count; ++b) {
            if (dead[b] <= 0) continue;
            if (victim < 0 || dead[b] > dead[victim] ||
                (dead[b] == dead[victim] && m_gcBlock[b].fEraseTime <= m_gcBlock[victim].fEraseTime)) {
                victim = b;
            }
        }
        if (victim < 0) {
            // Every sector holds live data: the device is full. Nothing is marked.
            char text[160];
            std::snprintf(text, sizeof text, "the device is full: a write needs %d sectors beyond %d, %d are empty",
                          nNeed, d, freeTotal);
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
            return 0;
        }
        if (RecycleBlock(victim) != 1) return 0;
        ++erased;
    }
}

int C_FTL::ColdBlock() const {
    if (m_nWearLevelGap <= 0) return -1;
    int cold = -1;
    float most = 0.0f;
    for (int b = 0; b < m_gcBlock.GetSize(); ++b) {
        const tBlockStruct& blk = m_gcBlock[b];
        most = std::max(most, blk.fEraseTime);
        if (Get_State(blk.gcState) != eBlock_Full) continue;
        if (cold < 0 || blk.fEraseTime < m_gcBlock[cold].fEraseTime) cold = b;
    }
    if (cold < 0 || most - m_gcBlock[cold].fEraseTime < static_cast<float>(m_nWearLevelGap)) return -1;
    return cold;
}

int C_FTL::RecycleBlock(int victim) {
    if (Write_Block_State(victim, eBlock_Reclaim) != 1) return 0;
    MY_ASSERT(Get_State(m_gcBlock[victim].gcState) != 0);
    if (m_bLog == 1) {
        CMyStringW line;
        line << "Recycle Block=" << victim;
        Log2File(line);
    }
    const int records = m_gcBlock[victim].gcSector.GetSize();
    for (int j = 0; j < records; ++j) {
        tBlockStruct& blk = m_gcBlock[victim];
        const int s = Get_State(blk.gcSector[j].gcState);
        const int idx = blk.gcSector[j].nLSA_Idx;
        bool live = s == eSector_Valid;
        if (s == eSector_Old) {
            const tSector_MapData* e = Find_Sector_Index(idx);
            live = e != nullptr && e->nBlock == victim && e->nSector == j;
        }
        if (!live) continue;
        if (m_bLog == 1) {
            CMyStringW line;
            line << "Move Sector=" << j;
            Log2File(line);
        }
        CMyArray<unsigned char> data;
        if (Read_Sector_Internal(victim, j, data) != 1) {
            // The victim keeps the sector: erasing it would lose the
            // block for good.
            TraceRefusal(__PRETTY_FUNCTION__, __LINE__, victim, j,
                         "a live sector fails its checksum; the collection stops before the erase");
            return 0;
        }
        tSector_MapData p(idx, blk.nAddr + (j + 1) * m_nSectorByte, victim, j, s);
        if (Modify_1Sector(&p, idx, data, 0) != 1) return 0;
    }
    if (EraseInitBlock(m_gcBlock[victim]) != 1) return 0;
    m_gcBlock[victim].nEraseCount += 1;
    PrintState();
    return 1;
}

// ---------------------------------------------------------------- logs

C_FTL::CAutoLog::CAutoLog(C_FTL* pFTL, const char* name) : m_pFTL(pFTL) {
    MY_ASSERT(pFTL != nullptr);
    if (pFTL->m_bLog == 1) {
        CMyStringW line(name);
        pFTL->Log2File(line);
    }
    pFTL->m_nLogDepth += 1;
}

C_FTL::CAutoLog::~CAutoLog() { m_pFTL->m_nLogDepth -= 1; }

void C_FTL::Log2File(CMyStringW& line) {
    if (m_bLog != 1) return;
    if (!m_cLog.IsFileOpen()) {
        const CMyStringW path = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\FTL.log"));
        MY_ASSERT(m_cLog.InitialFileLog(path, false) != 0);
    }
    CMyStringW text;
    for (int i = 0; i < m_nLogDepth; ++i) text << "    ";
    text << line << "\n";
    MY_ASSERT(m_cLog.LogMsg(static_cast<const WCHAR*>(text)) != 0);
    line.Empty();
}

void C_FTL::PrintState() {
    if (m_bLog != 1) return;
    CAutoLog scope(this, "C_FTL::PrintState");
    for (int b = 0; b < m_gcBlock.GetSize(); ++b) {
        tBlockStruct& blk = m_gcBlock[b];
        CMyStringW line;
        line << "Block=" << b << " fEraseTime=" << blk.fEraseTime << " nEraseCount=" << blk.nEraseCount
             << " nState=" << Get_State(blk.gcState);
        Log2File(line);
        m_nLogDepth += 1;
        for (int k = 0; k < m_gcDamage.GetSize(); ++k) {
            if (m_gcDamage[k].nBlock != b) continue;
            line << "Damage nSector=" << m_gcDamage[k].nSector << " " << m_gcDamage[k].strWhat;
            Log2File(line);
        }
        for (int j = 0; j < blk.gcSector.GetSize(); ++j) {
            line << "nSector=" << j << " nState=" << Get_State(blk.gcSector[j].gcState)
                 << " nLSAIndex=" << blk.gcSector[j].nLSA_Idx;
            Log2File(line);
        }
        m_nLogDepth -= 1;
    }
}

void C_FTL::PrintFTL() {
    if (m_bDump != 1) return;
    const CMyStringW path = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\FTL.dat"));
    MY_ASSERT(m_cDump.InitialFileLog(path, false) != 0);
    m_gcMap.Sort();
    CMyStringW text;
    for (int i = 0; i < m_gcMap.GetSize(); ++i) {
        const tSector_MapData& e = m_gcMap[i];
        text << e.nLSA_Idx << " -> " << e.nBlock << " : " << e.nSector << "\n";
    }
    if (text.GetLength() > 0) MY_ASSERT(m_cDump.LogMsg(static_cast<const WCHAR*>(text)) != 0);
    m_cDump.FlushFile();
}

// ---------------------------------------------------------------- self-test

void C_FTL::TestGeometry(int n, int nIterations) {
    int page = 1;
    for (int i = 0; i < n; ++i) page *= 2;
    const int block = page * page;
    int root = 1;
    while ((root + 1) * (root + 1) <= page) ++root;
    C_FlashSim_Mem sim;
    sim.Init(nullptr, root * block, block, page);
    C_Block_Device::Test<C_FTL>(
        1,
        [&sim](C_FTL& ftl, int bSkip) {
            if (bSkip != 0) return 1;
            return ftl.Init(&sim);
        },
        nIterations);
}

void C_FTL::Test() { Test(100000); }

void C_FTL::Test(int nIterations) {
    // A report inside a loop body would end the process: it is caught there
    // and raised again on the caller's thread.
    std::atomic<int> failed{-1};
    C_OOE_Param param;
    Parfor_OOE_Param(param, 5, 10, -1.0, [&](int n, C_OOE_Ctrl&) {
        try {
            TestGeometry(n, nIterations);
        } catch (const CMy_Assert_Exception&) {
            failed.store(n);
        }
    });
    MY_ASSERT(failed.load() < 0);
}
