// Block and stream transports: the remote access protocol exchanges whole
// blocks, while most links (USB HID, a serial line, a pipe) carry a byte
// stream. C_Stream2Block frames blocks on a stream and finds them again;
// C_Block2Stream_Xmit is the block transport over any stream; loop-back
// ports connect transports inside one process.
//
// Frame (docs/arch/embedded.md, "Frame"): 55 1F, L (i16, 0..32767), the low
// 16 bits of the frame CRC over bytes 2-3, the low 16 bits over the payload,
// then the L payload bytes. The frame CRC is CCRC_Soft_General with
// polynomial 0x01234567, width 32, reflected, initial 0, final XOR 0.
// Bytes that belong to no frame are skipped one by one.
//
// Results are 1 for success and 0 for a failure of the link. Missing objects
// are the caller's error (the report).
#pragma once

#include <memory>
#include <mutex>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"

class C_Block_In {
public:
    virtual ~C_Block_In() = default;
    // Empties out and takes one block into it; with bWait not 1 it may
    // return 1 with out empty (no whole block yet).
    virtual int Recv_Block(CMyArray<char>& out, int bWait) = 0;
};

class C_Block_Out {
public:
    virtual ~C_Block_Out() = default;
    virtual int Send_Block(const CMyArray<char>& block) = 0;
};

class C_Block_Xmit : public C_Block_In, public C_Block_Out {};

class C_Stream_In {
public:
    virtual ~C_Stream_In() = default;
    // out := up to nMax received bytes (all of them for -1); out is left as
    // it was when nothing is there.
    virtual int Recv_Stream(CMyArray<char>& out, int nMax) = 0;
};

class C_Stream_Out {
public:
    virtual int Send_Stream(const CMyArray<char>& data) = 0;

protected:
    ~C_Stream_Out() = default;  // streams are deleted through C_Stream_In
};

class C_Stream_Xmit : public C_Stream_In, public C_Stream_Out {};

class C_Stream2Block {
public:
    // The largest block a frame holds.
    static constexpr int kMaxBlock = 32767;

    // frame := the frame of block. Requires block.GetSize() <= kMaxBlock.
    static void Block2Stream(const CMyArray<char>& block, CMyArray<char>& frame);
    // Appends in to the pending bytes and takes at most one block into out:
    // 1 when a block came out, 0 when more bytes are needed (out empty).
    int Stream2Block(const CMyArray<char>& in, CMyArray<char>& out);
    // Drops pending bytes up to the first 55 1F; with 7 or fewer pending
    // bytes does nothing. 1 when a head is at the front.
    int Find_Head();
    // Framing self-test over nLoops streams of random blocks and noise;
    // the report on a mismatch. Requires nSize >= 1. Returns 1.
    static int Test(int nSize, int nLoops, int* pCurLoop = nullptr);

    // Received bytes not yet taken as a frame.
    int PendingSize() const { return m_gcPending.GetSize() - m_nFront; }

    // Received bytes; those before m_nFront are consumed. Consumed bytes are
    // dropped from the front only once they are the larger part, so a buffer
    // of many frames is not moved once per frame.
    CMyArray<char> m_gcPending;

private:
    void Drop(int n);
    const char* Front() const { return m_gcPending.GetData() + m_nFront; }
    int m_nFront = 0;
};

class C_Block2Stream_Xmit : public C_Block_Xmit {
public:
    C_Block2Stream_Xmit() = default;
    ~C_Block2Stream_Xmit() override { m_pStream = nullptr; }

    // Binds the stream (not owned). Requires p. Returns 1.
    int Init(C_Stream_Xmit* p);
    // Reads what the stream has and decodes one block. bWait 1 polls every
    // 1 ms until a block is whole, for at most m_nWaitTimeoutMs; then 0 as
    // for a failed stream (a dead link must not hang the caller).
    int Recv_Block(CMyArray<char>& out, int bWait) override;
    // Frames the block; 0 (and a trace line) for a block above
    // C_Stream2Block::kMaxBlock, else the stream's result.
    int Send_Block(const CMyArray<char>& block) override;
    // Block transport self-test, over the bound stream (which must return
    // what is sent) or a loop-back port of its own. Requires nSize >= 1.
    int Test(int nSize, int nLoops, int* pCurLoop = nullptr);

    C_Stream2Block m_cConv;
    C_Stream_Xmit* m_pStream = nullptr;  // not owned
    int m_nWaitTimeoutMs = 5000;
};

class C_Stream_LoopBack_Xmit_Group;

// A loop-back port: what it sends arrives at the next port of its group.
// Its receive buffer has a lock, so a client thread and a server thread may
// share one group.
class C_Stream_LoopBack_Xmit : public C_Stream_Xmit {
public:
    C_Stream_LoopBack_Xmit() = default;
    ~C_Stream_LoopBack_Xmit() override = default;
    int Init(C_Stream_LoopBack_Xmit_Group* p);
    int Recv_Stream(CMyArray<char>& out, int nMax) override;
    int Send_Stream(const CMyArray<char>& data) override;

    CMyArray<char> m_gcRecv;
    C_Stream_LoopBack_Xmit_Group* m_pGroup = nullptr;

private:
    std::mutex m_cRecvLock;
};

class C_Stream_LoopBack_Xmit_Group {
public:
    C_Stream_LoopBack_Xmit_Group() = default;
    ~C_Stream_LoopBack_Xmit_Group();
    C_Stream_LoopBack_Xmit_Group(const C_Stream_LoopBack_Xmit_Group&) = delete;  // owns its ports
    C_Stream_LoopBack_Xmit_Group& operator=(const C_Stream_LoopBack_Xmit_Group&) = delete;

    // A new port, bound and appended to the ring (owned by the group).
    C_Stream_Xmit* Get_New_Port();
    // The port that receives what p sends. Requires a port of the group.
    C_Stream_LoopBack_Xmit* Get_Next_Port(const C_Stream_LoopBack_Xmit* p);

    CMyCriticalSection m_cLock;
    CMyArray<C_Stream_LoopBack_Xmit*> m_gcPort;
};
