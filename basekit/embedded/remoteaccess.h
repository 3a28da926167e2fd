// Remote register access: a request/reply protocol over a block transport
// (docs/arch/embedded.md, "Remote access protocol") with which a host reads
// and writes the memory and registers of a device, allocates and frees
// memory there, asks its version and runs a bit-banged I2C bus on two of
// its pins.
//
// C_MyAccess_Client is a C_MyAccess whose every access is an exchange with
// a server, so every driver runs unchanged against a remote target. It holds
// its lock from a request to its reply; a reply that does not come within the
// transport's bound is a failed transfer (result 0), never a hang. Such a
// reply may still come later: the client is then out of step, and before its
// next request with a reply it sends a marker read (count 0, an address of
// its own for each resync) and drops every block up to the marker's reply,
// so a late reply is never taken for a later request's. Clients of other
// commands on the same link (the remote I2C bus) exchange through it too.
//
// C_MyAccess_Server answers one request per Loop. It never dereferences a
// peer's address in its own process: reads, writes, allocations and frees go
// through its target memory, by default an arena of its own at 32-bit target
// addresses (C_MyAccess_Arena), or a target bound with SetMemory (the
// simulated STM32F10x in the tests). Nothing a peer sends ends the server:
// malformed requests are ignored with a trace line.
//
// C_MyAccess23 forwards every operation to an inner access.
#pragma once

#include <cstdint>
#include <map>

#include "basekit/containers/myarray.h"
#include "basekit/embedded/blockxmit.h"
#include "basekit/embedded/myaccess.h"
#include "basekit/locks/mycriticalsection.h"

// The command codes of the protocol.
enum tAccess_Cmd : int {
    Cmd_GetVer = 0,
    Cmd_Malloc = 1,
    Cmd_Free = 2,
    Cmd_Read = 3,
    Cmd_Write = 4,
    Cmd_Reserved = 100,
    Cmd_SoftI2C_Create = 101,
    Cmd_SoftI2C_WnR = 102,
};

// The protocol version a server answers.
constexpr int kRemoteAccessVersion = 2;

class C_MyAccess23 : public C_MyAccess {
public:
    // Sets the inner access (not owned). Returns 1.
    int Init(C_MyAccess* p) {
        m_pAccess = p;
        return 1;
    }
    int GetVer() override { return Inner()->GetVer(); }
    int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) override {
        return Inner()->Access_ReadBase(pAddr, pBuf, nCount, nWidth);
    }
    int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) override {
        return Inner()->Access_WriteBase(pAddr, pBuf, nCount, nWidth);
    }
    int Access_Malloc(void*& p, int nSize) override { return Inner()->Access_Malloc(p, nSize); }
    int Access_Free(void* p) override { return Inner()->Access_Free(p); }
    void Access_Lock() override { Inner()->Access_Lock(); }
    void Access_Unlock() override { Inner()->Access_Unlock(); }
    int Access_ReadReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask, int nMin,
                                int nMax) override {
        return Inner()->Access_ReadReg_WaitMask(pReg, pBuf, nCount, nWidth, pStatus, nMask, nMin, nMax);
    }
    int Access_WriteReg_WaitMask(void* pReg, void* pBuf, int nCount, int nWidth, void* pStatus, int nMask, int nMin,
                                 int nMax) override {
        return Inner()->Access_WriteReg_WaitMask(pReg, pBuf, nCount, nWidth, pStatus, nMask, nMin, nMax);
    }

    C_MyAccess* m_pAccess = nullptr;  // not owned

private:
    C_MyAccess* Inner() const;
};

class C_MyAccess_Client : public C_MyAccess {
public:
    C_MyAccess_Client() = default;
    ~C_MyAccess_Client() override = default;

    // Binds the transport (not owned). Requires p. Returns 1.
    virtual int SetXmitPort(C_Block_Xmit* p);
    // The bound transport; requires one. Code sending its own blocks through
    // it holds Access_Lock for the whole exchange and takes no part in the
    // resync after a late reply: requests of other commands go through
    // Exchange.
    C_Block_Xmit* Get_Xmit_Port() const;

    void Access_Lock() override { m_cLock.Lock(); }
    void Access_Unlock() override { m_cLock.Unlock(); }
    // The server's version; a missing or short reply throws the member's name.
    int GetVer() override;
    // Requires 0 <= nCount <= 65535. 0 when the request or reply would not
    // fit a block (nothing sent), or the reply does not come or is short or
    // counts more than asked; else copies the reply's elements and gives 1.
    // A width other than 1, 2 or 4 is reported after the exchange.
    int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    // Requires width 1, 2 or 4 (reported before sending). 0 when the request
    // would not fit a block; else the send's result (no reply).
    int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    // p := the address the server gives (0 when it has none); 0 and p
    // unchanged for a size outside 0..32767 (nothing sent) or when the reply
    // does not come or is short.
    int Access_Malloc(void*& p, int nSize) override;
    // Returns 1 whatever the send gives.
    int Access_Free(void* p) override;

    // One request of any command, under the lock (recursive: a caller may
    // hold it already). Without reply: sends request in order, the send's
    // result. With reply: the request goes out only once the link is in
    // step (0 when the resync fails), then *reply := the next block, 1; 0
    // when it does not come within the transport's bound (a failed send
    // shows so), and the client is out of step until the next resync.
    int Exchange(const CMyArray<char>& request, CMyArray<char>* reply);

    C_Block_Xmit* m_pXmit = nullptr;  // not owned

private:
    // Sends a marker read and drops blocks up to its reply, each wait within
    // the transport's bound; under the lock. 1 (in step) when the reply came.
    int Resync(C_Block_Xmit* xmit);
    CMyCriticalSection m_cLock;
    // A waiting receive gave up: its reply may still be on its way.
    bool m_bOutOfStep = false;
    uint32_t m_nMarkers = 0;  // resyncs so far: each marker's address differs
};

// Target memory of a server: blocks at 32-bit addresses from nBase, nSize
// bytes in all. Reads and writes must lie inside a handed-out block (else 0);
// a zero-size allocation still gets its own non-zero address; freeing an
// address that was not handed out does nothing.
class C_MyAccess_Arena : public C_MyAccess {
public:
    explicit C_MyAccess_Arena(uint32_t nBase = 0x20000000, int nSize = 1 << 20);
    int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    int Access_Malloc(void*& p, int nSize) override;
    int Access_Free(void* p) override;

private:
    // The offset of [addr, addr + n) in the arena when a block holds it; -1.
    int64_t Inside(uint32_t addr, int64_t n) const;
    uint32_t m_nBase;
    CMyArray<char> m_mem;
    std::map<uint32_t, uint32_t> m_blocks;  // offset -> size (a zero size takes one byte)
};

class C_MyAccess_Server : public C_MyAccess_Interface {
public:
    // pAccess: the access of the I2C pins (null: the server's own target
    // memory, never the direct access); pXmit: the transport (required, not
    // owned).
    C_MyAccess_Server(C_MyAccess* pAccess, C_Block_Xmit* pXmit);
    ~C_MyAccess_Server() override = default;

    // Handles at most one request without waiting for one. 1, or 0 when the
    // transport failed (receiving or sending the reply).
    int Loop();
    // The memory that reads, writes, allocations and frees go to (not
    // owned); null: the server's own arena.
    void SetMemory(C_MyAccess* pMemory) { m_pMemory = pMemory != nullptr ? pMemory : &m_cArena; }
    // Deletes the process-wide I2C bus and its pins (as at process start).
    static void ReleaseSoftI2C();

    C_Block_Xmit* m_pXmit = nullptr;  // not owned

private:
    C_MyAccess_Arena m_cArena;
    C_MyAccess* m_pMemory = &m_cArena;
};
