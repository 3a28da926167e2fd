// The Vireo service's wire: length-prefixed frames over a stream socket,
// shared by the host library, the service and its user processes.
//
// A frame is {u32 payload length, u32 type} (little-endian) and the payload.
// The message types and their payloads are listed in docs/arch/vireo.md,
// "Protocol". Every wait is bounded by the caller's idle time and can be cut
// short by a wake descriptor (an eventfd that becomes readable on stop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vireo {

constexpr uint32_t kProtocolVersion = 1;
// The largest payload a frame may carry (the framed link's receive maximum).
constexpr uint32_t kMaxFramePayload = 64u << 20;
// The largest deployment piece.
constexpr uint32_t kMaxDeployPiece = 8u << 20;
// The largest payload of a request that carries no file or call bytes
// (hello, deployment start and end, folder, load, check, disconnect): a path
// and a few fields.
constexpr uint32_t kMaxControlPayload = 64u << 10;
// A payload's storage grows in steps of this size, then doubling.
constexpr size_t kRecvGrowStep = 1u << 20;
// While a request runs, the service sends a keep-alive frame at this period;
// a client that hears nothing for kIdleCloseMs gives the link up.
constexpr int kKeepAliveMs = 2500;
constexpr int kIdleCloseMs = 10000;
// The longest a user process may take to load a library and answer.
constexpr int kUserLoadBoundMs = 120000;
// The service's default port.
constexpr int kDefaultPort = 55668;

enum MsgType : uint32_t {
    kHello = 1,        // client: {u32 version}; service: {u32 version, computer name}
    kDeployBegin = 2,  // {u64 size, i64 mtime s, i64 mtime ns, u32 mode, path}; answer kResult
    kDeployPiece = 3,  // file bytes, at most kMaxDeployPiece; no answer
    kDeployEnd = 4,    // empty; answer kResult
    kMakeFolder = 5,   // {path}; answer kResult
    kLoad = 6,         // {path}; answer kResult (process id, 0, -1, -2)
    kTransmit = 7,     // request bytes; answer kReply or kNoReply
    kReply = 8,        // reply bytes
    kNoReply = 9,      // empty
    kCheck = 10,       // empty; answer kResult (1 usable, 0 not)
    kDisconnect = 11,  // empty; answer kResult 1, then the service closes
    kKeepAlive = 12,   // empty, from the service while a request runs
    kClosing = 13,     // the reason text; the sender closes after it
    kResult = 14,      // {i32}
    // Service to user process only.
    kUserLoad = 32,  // {u64 device, u64 inode, path}; answer kResult (process id or 0)
};

struct Frame {
    uint32_t type = 0;
    std::vector<char> data;  // capacity is kept between frames
};

// Receive outcomes.
enum RecvResult { kRecvOk = 1, kRecvClosed = 0, kRecvTimeout = -1, kRecvWoken = -2, kRecvBad = -3 };

// Sends one frame (header and payload in one sendmsg when it fits). 1 when
// all bytes went out, 0 when the link failed (MSG_NOSIGNAL: no SIGPIPE).
int SendFrame(int fd, uint32_t type, const void* data, size_t length);
int SendFrame(int fd, uint32_t type, const std::string& data);
// Sends header and payload given in two parts (no copy of a large payload).
int SendFrame2(int fd, uint32_t type, const void* a, size_t na, const void* b, size_t nb);
int SendResult(int fd, int32_t value);
// Sends only the header of a frame whose length payload bytes the caller
// sends next (e.g. with sendfile); more bytes are announced to follow. 1
// when all of it went out, 0 when the link failed or length passes
// kMaxFramePayload.
int SendFrameHead(int fd, uint32_t type, size_t length);

// Send outcomes of a link whose peer may stop reading.
enum SendOutcome { kSendOk = 1, kSendFailed = 0, kSendTimeout = -1, kSendWoken = -2 };
// Sends one frame as SendFrame2 does, but waits for room in the socket at
// most idleMs at a time (-1: no bound), and wakeFd (or -1) readable ends the
// wait: a peer that takes no bytes cannot hold the sender.
SendOutcome SendFrameBounded(int fd, uint32_t type, const void* data, size_t length, int idleMs, int wakeFd);

// Receives one frame into f. Waits at most idleMs for each part of it
// (-1: no bound); wakeFd (or -1) readable ends the wait with kRecvWoken. A
// payload longer than maxPayload gives kRecvBad, before any of it is read,
// and why names it; a closed or failed link kRecvClosed. The payload's
// storage grows with the bytes that arrived, not with the announced length.
RecvResult RecvFrame(int fd, Frame& f, uint32_t maxPayload, int idleMs, int wakeFd, std::string& why);
// The same with the largest payload given for each message type.
RecvResult RecvFrame(int fd, Frame& f, const std::function<uint32_t(uint32_t type)>& maxPayload, int idleMs, int wakeFd,
                     std::string& why);

// Little-endian field readers over a payload; each returns false when the
// payload is too short.
class Reader {
public:
    Reader(const std::vector<char>& d) : m_p(d.data()), m_n(d.size()) {}
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool U64(uint64_t& v);
    bool I64(int64_t& v);
    // The rest of the payload as text; false when it holds a zero byte or is empty.
    bool RestText(std::string& text);
    size_t Left() const { return m_n - m_at; }

private:
    const char* m_p;
    size_t m_n;
    size_t m_at = 0;
};

void PutU32(std::string& out, uint32_t v);
void PutU64(std::string& out, uint64_t v);

// Sets the options every service link carries: no Nagle delay, TCP
// keep-alive so that a vanished peer ends an idle link.
void TuneTcpSocket(int fd);

}  // namespace vireo
