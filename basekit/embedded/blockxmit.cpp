#include "basekit/embedded/blockxmit.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

namespace {
// The frame CRC: polynomial 0x01234567, width 32, reflected, initial value
// 0, no final XOR (the general calculator's mode 0), eight bytes a step
// through eight tables built once. The tables are plain process data: the
// library is also loaded with dlopen, where only a little static thread
// storage is left.
struct CFrameCrcTables {
    uint32_t t[8][256];
    CFrameCrcTables() {
        uint32_t reflected = 0;
        for (int bit = 0; bit < 32; ++bit)
            if (0x01234567u & (1u << bit)) reflected |= 1u << (31 - bit);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1u) ? reflected : 0u);
            t[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

uint16_t FrameCrc(const void* p, int n) {
    static const CFrameCrcTables tables;
    const auto& t = tables.t;
    const auto* b = static_cast<const unsigned char*>(p);
    uint32_t r = 0;
    for (; n >= 8; n -= 8, b += 8) {
        const uint32_t low = r ^ (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        r = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][b[4]] ^
            t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
    }
    for (; n > 0; --n, ++b) r = (r >> 8) ^ t[0][(r ^ *b) & 0xFF];
    return static_cast<uint16_t>(r);
}

void Put16(CMyArray<char>& a, int at, uint16_t v) {
    a[at] = static_cast<char>(v & 0xFF);
    a[at + 1] = static_cast<char>(v >> 8);
}

// Byte arrays move as blocks of bytes here; the array's own copies go
// element by element.

// Drops the first n bytes of a.
void DropFront(CMyArray<char>& a, int n) {
    if (n <= 0) return;
    if (n >= a.GetSize()) {
        a.SetArraySize(0);
        return;
    }
    std::memmove(a.GetData(), a.GetData() + n, size_t(a.GetSize() - n));
    a.SetArraySize(a.GetSize() - n);
}

// Appends n bytes of p (which does not lie in a).
void AppendBytes(CMyArray<char>& a, const char* p, int n) {
    if (n <= 0) return;
    const int at = a.GetSize();
    a.SetArraySize(at + n);
    std::memcpy(a.GetData() + at, p, size_t(n));
}

void AppendZeros(CMyArray<char>& a, int n) {
    const int at = a.GetSize();
    a.SetArraySize(at + n);
    std::memset(a.GetData() + at, 0, n);
}

void SleepMs(int ms) {
    const timespec t{0, ms * 1000000L};
    nanosleep(&t, nullptr);
}
}  // namespace

void C_Stream2Block::Block2Stream(const CMyArray<char>& block, CMyArray<char>& frame) {
    const int n = block.GetSize();
    MY_ASSERT(n <= kMaxBlock, u"C_Stream2Block::Block2Stream: a block above 32767 bytes has no frame");
    frame.SetArraySize(n + 8);
    frame[0] = 0x55;
    frame[1] = 0x1F;
    Put16(frame, 2, static_cast<uint16_t>(n));
    if (n > 0) std::memcpy(frame.GetData() + 8, block.GetData(), n);
    Put16(frame, 4, FrameCrc(frame.GetData() + 2, 2));
    Put16(frame, 6, FrameCrc(frame.GetData() + 8, n));
}

void C_Stream2Block::Drop(int n) {
    m_nFront += n;
    if (m_nFront >= m_gcPending.GetSize()) {
        m_gcPending.SetArraySize(0);
        m_nFront = 0;
    } else if (m_nFront > 4096 && 2 * m_nFront > m_gcPending.GetSize()) {
        DropFront(m_gcPending, m_nFront);
        m_nFront = 0;
    }
}

int C_Stream2Block::Find_Head() {
    const int n = PendingSize();
    if (n <= 7) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(Front());
    for (int i = 0; i + 1 < n; ++i) {
        if (p[i] == 0x55 && p[i + 1] == 0x1F) {
            Drop(i);
            return 1;
        }
    }
    // No head: the bytes go, but a last 0x55, which may begin a head whose
    // 0x1F comes with the next read: dropping it would lose that frame.
    Drop(p[n - 1] == 0x55 ? n - 1 : n);
    return 0;
}

int C_Stream2Block::Stream2Block(const CMyArray<char>& in, CMyArray<char>& out) {
    AppendBytes(m_gcPending, in.GetData(), in.GetSize());
    out.SetArraySize(0);
    Find_Head();
    for (;;) {
        const int pending = PendingSize();
        if (pending < 8) return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(Front());
        const int len = static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8)));
        // A negative length (a damaged frame) cannot be a frame: drop the byte.
        if (len >= 0 && pending < len + 8) return 0;
        if (len < 0 || static_cast<uint16_t>(p[4] | (p[5] << 8)) != FrameCrc(p + 2, 2) ||
            static_cast<uint16_t>(p[6] | (p[7] << 8)) != FrameCrc(p + 8, len)) {
            Drop(1);
            Find_Head();
            continue;
        }
        out.SetArraySize(len);
        if (len > 0) std::memcpy(out.GetData(), Front() + 8, size_t(len));
        Drop(len + 8);
        Find_Head();
        return 1;
    }
}

int C_Stream2Block::Test(int nSize, int nLoops, int* pCurLoop) {
    MY_ASSERT(nSize >= 1, u"C_Stream2Block::Test needs a pool of one byte or more");
    CMyArray<char> pool(nSize);
    for (int i = 0; i < nSize; ++i) pool[i] = static_cast<char>(std::rand() % 255);
    const int root = static_cast<int>(std::sqrt(static_cast<double>(nSize)));
    for (int j = 0; j < nLoops; ++j) {
        if (pCurLoop != nullptr) *pCurLoop = j;
        const int n = std::rand() % root;
        CMyArray<CMyArray<char>> sent(n);
        CMyArray<char> stream, frame;
        for (int k = 0; k < n; ++k) {
            const int f = std::rand() % nSize;
            sent[k].SetData(pool.GetData() + (nSize - f - 1), f);
            stream.Append(sent[k]);  // the block's bytes unframed: noise
            Block2Stream(sent[k], frame);
            stream.Append(frame);
        }
        // Noise can hold 55 1F and a length no test frame reaches; the
        // decoder then waits for that many bytes (as it must: the length is
        // checked only once they are there). Zeros of the largest frame's
        // length after the last frame end such a wait inside the loop.
        AppendZeros(stream, C_Stream2Block::kMaxBlock + 8);
        C_Stream2Block conv;
        CMyArray<char> block, none;
        int got = 0;
        for (int r = conv.Stream2Block(stream, block); r == 1; r = conv.Stream2Block(none, block)) {
            MY_ASSERT(got < n && block == sent[got], u"C_Stream2Block::Test: a block came back wrong");
            ++got;
        }
        MY_ASSERT(got == n, u"C_Stream2Block::Test: a block is missing");
    }
    return 1;
}

int C_Block2Stream_Xmit::Init(C_Stream_Xmit* p) {
    MY_ASSERT(p != nullptr);
    m_pStream = p;
    return 1;
}

int C_Block2Stream_Xmit::Recv_Block(CMyArray<char>& out, int bWait) {
    MY_ASSERT(m_pStream != nullptr);
    out.SetArraySize(0);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(m_nWaitTimeoutMs);
    CMyArray<char> bytes;
    for (;;) {
        bytes.SetArraySize(0);
        if (m_pStream->Recv_Stream(bytes, -1) != 1) return 0;
        if (m_cConv.Stream2Block(bytes, out) == 1) return 1;
        if (bWait != 1) return 1;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return 0;
        // A reply often follows within microseconds: the first 200 µs of a
        // wait give the processor away between looks, then each look is
        // 1 ms apart.
        if (now - start < std::chrono::microseconds(200))
            sched_yield();
        else
            SleepMs(1);
    }
}

int C_Block2Stream_Xmit::Send_Block(const CMyArray<char>& block) {
    MY_ASSERT(m_pStream != nullptr);
    if (block.GetSize() > C_Stream2Block::kMaxBlock) {
        char text[96];
        std::snprintf(text, sizeof text, "a block of %d bytes does not fit a frame", block.GetSize());
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text);
        return 0;
    }
    CMyArray<char> frame;
    C_Stream2Block::Block2Stream(block, frame);
    return m_pStream->Send_Stream(frame);
}

int C_Block2Stream_Xmit::Test(int nSize, int nLoops, int* pCurLoop) {
    MY_ASSERT(nSize >= 1, u"C_Block2Stream_Xmit::Test needs a pool of one byte or more");
    C_Stream_LoopBack_Xmit_Group group;
    const bool own = m_pStream == nullptr;
    if (own) Init(group.Get_New_Port());
    CMyArray<char> pool(nSize + 1);
    for (int i = 0; i <= nSize; ++i) pool[i] = static_cast<char>(std::rand() % 255);
    const int root = static_cast<int>(std::sqrt(static_cast<double>(nSize)));
    bool ok = true;
    for (int j = 0; j < nLoops && ok; ++j) {
        if (pCurLoop != nullptr) *pCurLoop = j;
        const int n = std::rand() % root;
        CMyArray<CMyArray<char>> sent(n);
        for (int k = 0; k < n; ++k) {
            const int g = std::rand() % nSize + 1;
            sent[k].SetData(pool.GetData() + (nSize - g), g);
            m_pStream->Send_Stream(sent[k]);
            Send_Block(sent[k]);
        }
        if (n > 0) {
            // Ends a wait on a false head, as above; only when blocks follow,
            // whose receive drains the stream (a pipe would fill up).
            CMyArray<char> zeros;
            AppendZeros(zeros, C_Stream2Block::kMaxBlock + 8);
            m_pStream->Send_Stream(zeros);
        }
        // As many blocks come back as were sent; a waiting receive after the
        // last one would wait for nothing.
        CMyArray<char> block;
        for (int k = 0; k < n && ok; ++k) ok = Recv_Block(block, 1) == 1 && block == sent[k];
    }
    if (own) m_pStream = nullptr;
    MY_ASSERT(ok, u"C_Block2Stream_Xmit::Test: a block came back wrong");
    return 1;
}

int C_Stream_LoopBack_Xmit::Init(C_Stream_LoopBack_Xmit_Group* p) {
    MY_ASSERT(p != nullptr);
    m_pGroup = p;
    return 1;
}

int C_Stream_LoopBack_Xmit::Recv_Stream(CMyArray<char>& out, int nMax) {
    std::lock_guard<std::mutex> g(m_cRecvLock);
    int n = nMax == -1 ? m_gcRecv.GetSize() : nMax;
    if (n > m_gcRecv.GetSize()) n = m_gcRecv.GetSize();
    if (n > 0) {
        out.SetArraySize(n);
        std::memcpy(out.GetData(), m_gcRecv.GetData(), size_t(n));
        DropFront(m_gcRecv, n);
    }
    return 1;
}

int C_Stream_LoopBack_Xmit::Send_Stream(const CMyArray<char>& data) {
    MY_ASSERT(m_pGroup != nullptr);
    C_Stream_LoopBack_Xmit* next = m_pGroup->Get_Next_Port(this);
    MY_ASSERT(next != nullptr);
    std::lock_guard<std::mutex> g(next->m_cRecvLock);
    AppendBytes(next->m_gcRecv, data.GetData(), data.GetSize());
    return 1;
}

C_Stream_LoopBack_Xmit_Group::~C_Stream_LoopBack_Xmit_Group() {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    for (int i = 0; i < m_gcPort.GetSize(); ++i) delete m_gcPort[i];
    m_gcPort.SetArraySize(0);
}

C_Stream_Xmit* C_Stream_LoopBack_Xmit_Group::Get_New_Port() {
    auto port = std::make_unique<C_Stream_LoopBack_Xmit>();
    MY_ASSERT(port->Init(this) == 1);
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    m_gcPort.Add(port.get());
    return port.release();
}

C_Stream_LoopBack_Xmit* C_Stream_LoopBack_Xmit_Group::Get_Next_Port(const C_Stream_LoopBack_Xmit* p) {
    MY_ASSERT(p != nullptr);
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    const int i = m_gcPort.Find(const_cast<C_Stream_LoopBack_Xmit*>(p));
    MY_ASSERT(i >= 0, u"C_Stream_LoopBack_Xmit_Group: the port is not in the group");
    return m_gcPort[i + 1 < m_gcPort.GetSize() ? i + 1 : 0];
}
