#include "basekit/embedded/remoteaccess.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "basekit/embedded/softi2c.h"
#include "basekit/embedded/stm32f10x_gpio.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

void Put16(CMyArray<char>& b, int at, int v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(CMyArray<char>& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
int Get16s(const CMyArray<char>& b, int at) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                                      (static_cast<unsigned char>(b[at + 1]) << 8)));
}
uint32_t Get32(const CMyArray<char>& b, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// A zero-filled block of n bytes with the header.
CMyArray<char> Request(int n, int cmd, int width, int count, uint32_t addr) {
    CMyArray<char> b(n);
    std::memset(b.GetData(), 0, n);
    b[0] = static_cast<char>(cmd);
    b[1] = static_cast<char>(width);
    Put16(b, 2, count);
    Put32(b, 4, addr);
    return b;
}

uint32_t Addr32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// A 32-bit target address widened with its sign, as the protocol says.
void* Widen(uint32_t a) { return reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(a))); }

bool GoodWidth(int w) { return w == 1 || w == 2 || w == 4; }

void Trace(const char* place, int line, const char* text) { TraceLog2File(place, line, text); }

// The server's I2C bus objects: process-wide, one server thread per process,
// freed at process end by the holder.
struct CSoftI2CHolder {
    ~CSoftI2CHolder() { Reset(); }
    void Reset() {
        bus.reset();
        sda.reset();
        scl.reset();
    }
    std::unique_ptr<C_STM32F10x_GPIO> scl, sda;
    std::unique_ptr<C_SoftI2C> bus;
};
CSoftI2CHolder& SoftI2C() {
    static CSoftI2CHolder holder;
    return holder;
}

void SoftI2C_Delay() {
    for (volatile int i = 20; i > 0;) i = i - 1;
}

}  // namespace

// ---- C_MyAccess23 ------------------------------------------------------------

C_MyAccess* C_MyAccess23::Inner() const {
    MY_ASSERT(m_pAccess != nullptr);
    return m_pAccess;
}

// ---- C_MyAccess_Client -------------------------------------------------------

int C_MyAccess_Client::SetXmitPort(C_Block_Xmit* p) {
    MY_ASSERT(p != nullptr);
    m_pXmit = p;
    return 1;
}

C_Block_Xmit* C_MyAccess_Client::Get_Xmit_Port() const {
    MY_ASSERT(m_pXmit != nullptr, u"C_MyAccess_Client: no transport bound");
    return m_pXmit;
}

int C_MyAccess_Client::Exchange(const CMyArray<char>& request, CMyArray<char>* reply) {
    C_Block_Xmit* xmit = Get_Xmit_Port();
    Access_Lock();
    struct CUnlock {
        C_MyAccess_Client* p;
        ~CUnlock() { p->Access_Unlock(); }
    } unlock{this};
    // A request without a reply cannot take a late one: it goes out as it
    // is, in order, and the resync waits for the next request with a reply.
    if (reply == nullptr) return xmit->Send_Block(request);
    if (m_bOutOfStep && Resync(xmit) != 1) return 0;
    xmit->Send_Block(request);  // a failed send shows as a reply that does not come
    // The next block is the reply; a waiting receive gives up after the
    // transport's bound, so a dead link is a failed transfer. The reply may
    // still come: the next request with a reply resyncs first.
    if (xmit->Recv_Block(*reply, 1) == 1) return 1;
    m_bOutOfStep = true;
    return 0;
}

int C_MyAccess_Client::Resync(C_Block_Xmit* xmit) {
    // A read of count 0 moves no memory and is answered with code 2, width
    // and address echoed, count 0: no other reply has that address, and a
    // late reply of an earlier marker has an address of its own.
    const uint32_t marker = 0xF0000000u | (++m_nMarkers & 0x0FFFFFFFu);
    if (xmit->Send_Block(Request(12, Cmd_Read, 4, 0, marker)) != 1) return 0;
    CMyArray<char> block;
    while (xmit->Recv_Block(block, 1) == 1) {
        if (block.GetSize() >= 8 && block[0] == 2 && block[1] == 4 && Get16s(block, 2) == 0 &&
            Get32(block, 4) == marker) {
            m_bOutOfStep = false;
            return 1;
        }
        Trace(__PRETTY_FUNCTION__, __LINE__, "a reply that answers no waiting request is dropped");
    }
    Trace(__PRETTY_FUNCTION__, __LINE__, "the link did not come back in step: the exchange failed");
    return 0;
}

int C_MyAccess_Client::GetVer() {
    CMyArray<char> reply;
    if (Exchange(Request(12, Cmd_GetVer, 0, 0, 0), &reply) != 1 || reply.GetSize() < 12)
        throw static_cast<const char*>(__PRETTY_FUNCTION__);
    return static_cast<int>(Get32(reply, 8));
}

int C_MyAccess_Client::Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    MY_ASSERT(nCount >= 0 && nCount <= 65535, u"C_MyAccess_Client::Access_ReadBase: count outside 0..65535");
    // The count travels as a signed 16-bit field and the reply must fit a
    // block: a larger read would be answered with nothing.
    if (static_cast<int64_t>(nCount) * (nWidth > 0 ? nWidth : 1) + 12 > C_Stream2Block::kMaxBlock ||
        nCount > 32767) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "a read too large for one block is refused");
        return 0;
    }
    CMyArray<char> reply;
    if (Exchange(Request(12, Cmd_Read, nWidth, nCount, Addr32(pAddr)), &reply) != 1) return 0;
    MY_ASSERT(GoodWidth(nWidth), u"C_MyAccess_Client::Access_ReadBase: width must be 1, 2 or 4");
    if (reply.GetSize() < 8) return 0;
    const int got = Get16s(reply, 2);
    if (got < 0 || got > nCount || reply.GetSize() < 8 + got * nWidth) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "a read reply that does not match its request is refused");
        return 0;
    }
    // Fewer elements than asked: the server could not read them (outside
    // its memory). The caller's buffer would hold stale bytes, so the read
    // fails rather than report them as read.
    if (got < nCount) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "a read the server answered with fewer elements than asked failed");
        return 0;
    }
    if (got > 0) std::memcpy(pBuf, reply.GetData() + 8, static_cast<size_t>(got) * nWidth);
    return 1;
}

int C_MyAccess_Client::Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    MY_ASSERT(GoodWidth(nWidth), u"C_MyAccess_Client::Access_WriteBase: width must be 1, 2 or 4");
    MY_ASSERT(nCount >= 0 && nCount <= 65535, u"C_MyAccess_Client::Access_WriteBase: count outside 0..65535");
    const int64_t n = static_cast<int64_t>(nCount) * nWidth + 12;
    if (n > C_Stream2Block::kMaxBlock) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "a write too large for one block is refused");
        return 0;
    }
    CMyArray<char> request = Request(static_cast<int>(n), Cmd_Write, nWidth, nCount, Addr32(pAddr));
    if (nCount > 0) std::memcpy(request.GetData() + 8, pBuf, static_cast<size_t>(nCount) * nWidth);
    return Exchange(request, nullptr);
}

int C_MyAccess_Client::Access_Malloc(void*& p, int nSize) {
    // The size travels as a signed 16-bit field: cut to its low bits a larger
    // size would give a block smaller than the caller then writes.
    if (nSize < 0 || nSize > 32767) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "an allocation size outside 0..32767 is refused");
        return 0;
    }
    CMyArray<char> reply;
    if (Exchange(Request(12, Cmd_Malloc, 0, nSize & 0xFFFF, 0), &reply) != 1 || reply.GetSize() < 8) return 0;
    p = Widen(Get32(reply, 4));
    return 1;
}

int C_MyAccess_Client::Access_Free(void* p) {
    Exchange(Request(12, Cmd_Free, 0, 0, Addr32(p)), nullptr);
    return 1;
}

// ---- C_MyAccess_Arena --------------------------------------------------------

C_MyAccess_Arena::C_MyAccess_Arena(uint32_t nBase, int nSize) : m_nBase(nBase), m_mem(nSize) {
    std::memset(m_mem.GetData(), 0, nSize);
}

int64_t C_MyAccess_Arena::Inside(uint32_t addr, int64_t n) const {
    if (addr < m_nBase || n < 0) return -1;
    const uint32_t off = addr - m_nBase;
    auto it = m_blocks.upper_bound(off);
    if (it == m_blocks.begin()) return -1;
    --it;
    const uint64_t end = static_cast<uint64_t>(it->first) + it->second;
    if (static_cast<uint64_t>(off) + static_cast<uint64_t>(n) > end || (n == 0 && off >= end)) return -1;
    return off;
}

int C_MyAccess_Arena::Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    const int64_t off = Inside(Addr32(pAddr), static_cast<int64_t>(nCount) * nWidth);
    if (!GoodWidth(nWidth) || off < 0) return 0;
    if (nCount > 0) std::memcpy(pBuf, m_mem.GetData() + off, static_cast<size_t>(nCount) * nWidth);
    return 1;
}

int C_MyAccess_Arena::Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) {
    const int64_t off = Inside(Addr32(pAddr), static_cast<int64_t>(nCount) * nWidth);
    if (!GoodWidth(nWidth) || off < 0) return 0;
    if (nCount > 0) std::memcpy(m_mem.GetData() + off, pBuf, static_cast<size_t>(nCount) * nWidth);
    return 1;
}

int C_MyAccess_Arena::Access_Malloc(void*& p, int nSize) {
    p = nullptr;
    if (nSize < 0) return 1;
    const uint32_t size = static_cast<uint32_t>(nSize > 0 ? nSize : 1);  // a zero size takes one byte
    uint32_t at = 8;  // the arena's first bytes are never handed out: no block at the base address 0 offset
    for (const auto& [off, n] : m_blocks) {
        if (off >= at + size) break;
        at = (off + n + 7u) & ~7u;
    }
    if (static_cast<uint64_t>(at) + size > static_cast<uint64_t>(m_mem.GetSize())) return 1;
    m_blocks[at] = size;
    p = Widen(m_nBase + at);
    return 1;
}

int C_MyAccess_Arena::Access_Free(void* p) {
    const uint32_t addr = Addr32(p);
    if (addr >= m_nBase) m_blocks.erase(addr - m_nBase);
    return 1;
}

// ---- C_MyAccess_Server -------------------------------------------------------

C_MyAccess_Server::C_MyAccess_Server(C_MyAccess* pAccess, C_Block_Xmit* pXmit) : C_MyAccess_Interface(pAccess) {
    MY_ASSERT(pXmit != nullptr);
    m_pXmit = pXmit;
    // Without an access of its own the pins of a peer's bus live in the
    // server's target memory: a direct access would dereference chip
    // register addresses in this process, which a peer's bus request must
    // never make it do.
    if (pAccess == nullptr) Init(&m_cArena);
}

void C_MyAccess_Server::ReleaseSoftI2C() { SoftI2C().Reset(); }

int C_MyAccess_Server::Loop() {
    MY_ASSERT(m_pXmit != nullptr);
    CMyArray<char> req;
    // A failed transport is the link's fault, not the program's: a result.
    if (m_pXmit->Recv_Block(req, 0) != 1) return 0;
    if (req.GetSize() == 0) return 1;
    if (req.GetSize() < 8) {
        Trace(__PRETTY_FUNCTION__, __LINE__, "a request shorter than its header is ignored");
        return 1;
    }
    const int cmd = static_cast<signed char>(req[0]);
    const int width = static_cast<unsigned char>(req[1]);
    const int count = Get16s(req, 2);
    const uint32_t addr = Get32(req, 4);
    CMyArray<char> reply;
    switch (cmd) {
        case Cmd_GetVer:
            reply = Request(16, 0, 1, 4, addr);
            Put32(reply, 8, kRemoteAccessVersion);
            break;
        case Cmd_Malloc: {
            void* p = nullptr;
            m_pMemory->Access_Malloc(p, count);
            reply = Request(12, 0, 0, 0, Addr32(p));
            break;
        }
        case Cmd_Free:
            m_pMemory->Access_Free(Widen(addr));
            break;
        case Cmd_Read: {
            const int n = count < 0 ? 0 : count;
            const int64_t size = static_cast<int64_t>(width) * n + 12;
            if (!GoodWidth(width) || size > C_Stream2Block::kMaxBlock) {
                reply = Request(12, 2, width, 0, addr);
                break;
            }
            reply = Request(static_cast<int>(size), 2, width, n, addr);
            if (n > 0 && m_pMemory->Access_ReadBase(Widen(addr), reply.GetData() + 8, n, width) != 1) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "a read outside the target memory is answered with count 0");
                reply = Request(12, 2, width, 0, addr);
            }
            break;
        }
        case Cmd_Write:
            if (!GoodWidth(width) || count < 0 || req.GetSize() < 8 + width * count) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "a write shorter than its count or of a bad width is ignored");
            } else if (count > 0 && m_pMemory->Access_WriteBase(Widen(addr), req.GetData() + 8, count, width) != 1) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "a write outside the target memory is ignored");
            }
            break;
        case Cmd_Reserved:
            Trace(__PRETTY_FUNCTION__, __LINE__, "reserved command 100 ignored");
            break;
        case Cmd_SoftI2C_Create: {
            if (req.GetSize() < 12) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "a short bus request is ignored");
                break;
            }
            CSoftI2CHolder& h = SoftI2C();
            h.Reset();
            const int groups[2] = {static_cast<unsigned char>(req[8]), static_cast<unsigned char>(req[10])};
            const int pins[2] = {static_cast<unsigned char>(req[9]), static_cast<unsigned char>(req[11])};
            if (groups[0] > 6 || groups[1] > 6 || pins[0] > 15 || pins[1] > 15) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "a bus on pins the chip does not have is ignored");
                break;
            }
            h.scl = std::make_unique<C_STM32F10x_GPIO>(Get_Access(), groups[0], pins[0]);
            h.sda = std::make_unique<C_STM32F10x_GPIO>(Get_Access(), groups[1], pins[1]);
            h.bus = std::make_unique<C_SoftI2C>(h.scl.get(), h.sda.get(), SoftI2C_Delay);
            h.bus->Init();
            break;
        }
        case Cmd_SoftI2C_WnR: {
            CSoftI2CHolder& h = SoftI2C();
            const int w = count;
            if (!h.bus) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "an I2C transfer before any bus is ignored");
                break;
            }
            if (req.GetSize() < 16 || w < 0 || req.GetSize() < 16 + w) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "an I2C request shorter than its count is ignored");
                break;
            }
            const int retry = static_cast<int>(Get32(req, 8));
            int r = static_cast<int>(Get32(req, 12));
            if (w != 0) {
                int wc = w;
                h.bus->Write(static_cast<int>(addr), reinterpret_cast<unsigned char*>(req.GetData() + 16), &wc, retry);
            }
            if (r < 0 || r > C_Stream2Block::kMaxBlock - 12) {
                Trace(__PRETTY_FUNCTION__, __LINE__, "an I2C read length outside the block is answered with 0");
                r = 0;
            }
            reply = Request(r + 12, 0, 0, 0, addr);
            int got = 0, rc = r;
            if (r != 0 && h.bus->Read(static_cast<int>(addr), reinterpret_cast<unsigned char*>(reply.GetData() + 8),
                                      &rc, retry) == 1)
                got = rc;
            Put16(reply, 2, got);
            reply.SetArraySize(rc + 12);
            break;
        }
        default:
            break;
    }
    if (reply.GetSize() == 0) return 1;
    return m_pXmit->Send_Block(reply) == 1 ? 1 : 0;
}
