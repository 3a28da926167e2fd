// CTcpCommunicater: a framed message connection over a byte channel.
//
// Carries whole messages ("frames") over a CTCPLikeCommunicatorBase (TCP or
// shared memory). Each connected object runs three threads: a receive thread
// that cuts the byte stream into frames and queues them, a send thread that
// writes queued frames to the channel, and a dispatch thread that hands the
// received frames, one at a time and in arrival order, to the subclass's
// OnProcessRecvTcpSocketData. Both directions are bounded FIFOs of frame
// buffers (back-pressure, never loss). An idle time-out, set by one side and
// adopted by the other, closes a link on which nothing arrived for too long;
// keep-alive frames keep a healthy idle link open.
//
// Frame (docs/arch/net.md, "Frame"): 16-byte header {i32 total length with
// header, i32 type, u64 marker}, then the payload; little-endian. Markers:
// data 0x0000000000F07F70, keep-alive 0x0100000101000101 (length 16),
// time-out 0x0089178259228156 (length 16, type = idle time-out in ms, -1 none).
//
// Memory: a frame slot that held a frame above kTcpKeepSlotBytes gives its
// storage back once the frame is sent or dispatched, and a link that ends
// frees every slot, so one burst of large frames does not stay resident in a
// long-running server. The bytes a link holds received but not dispatched
// are bounded (SetMaxRecvHeldBytes, default 256 MiB): above it the receive
// thread stops reading until the dispatch thread catches up, which the peer
// feels through the transport; no frame is lost.
//
// A received frame is checked before anything is taken from it: a length
// below 16 or above the receive maximum (SetMaxRecvFrameLength, default 64
// MiB), an unknown marker, a control frame longer than 16 bytes or a time-out
// below -1 closes the link with a reason text (GetCloseConnectMsgStr); the
// byte stream cannot be resynchronised after such a frame.
//
// A queued frame is written by the queuing thread itself when the send
// thread is not writing and the channel takes it without waiting (the send
// thread writes what is left, in order); a received frame that
// nothing waits before may be consumed on the receive thread when the
// subclass says so (OnRecvFrameOnRecvThread: replies that only wake a
// waiter). While nothing waits for dispatch, the dispatch thread reads the
// channel itself and the receive thread stays off it; the receive thread
// takes over for bursts and long handlers. On TCP the dispatch thread
// sleeps on the channel without holding it, and a caller waiting for its
// reply reads that reply itself (ReadFrameForWaitingCaller). All of these
// save a hand-over to another thread per frame. Before its channel wait sleeps, the dispatch
// thread looks for a frame for as long as its recent waits suggest
// (spinwait.h): a thread asleep on an idle processor is woken late.
//
// Subclasses implement OnProcessRecvTcpSocketData, OnConnect and
// OnCloseConnect and call ReleaseSubClass_CTcpCommunicater first in their
// destructor. Handlers run on the dispatch thread; they may send, and may
// close with PostCloseConnect (CloseConnect there closes without waiting).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/fifo.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/net/spinwait.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/cstring.h"

// The frame header as it travels.
struct TcpFrameHeader {
    int32_t nLength;   // whole frame, header included
    int32_t nType;     // data: message type; keep-alive: 0; time-out: milliseconds (-1 none)
    uint64_t nMarker;  // kind of frame
};
static_assert(sizeof(TcpFrameHeader) == 16);
static_assert(offsetof(TcpFrameHeader, nType) == 4 && offsetof(TcpFrameHeader, nMarker) == 8);

inline constexpr uint64_t kTcpFrameDataMarker = 0x0000000000F07F70ull;
inline constexpr uint64_t kTcpFrameKeepAliveMarker = 0x0100000101000101ull;
inline constexpr uint64_t kTcpFrameTimeOutMarker = 0x0089178259228156ull;
// Default bound of a received frame (header included).
inline constexpr int kTcpDefaultMaxRecvFrame = 64 * 1024 * 1024;
// A frame slot keeps storage up to this many bytes for the next frame.
inline constexpr unsigned long long kTcpKeepSlotBytes = 1024 * 1024;
// Default bound of the storage held by received, undispatched frames.
inline constexpr long long kTcpDefaultMaxRecvHeld = 256LL * 1024 * 1024;

// Longest sleep of an idle send, receive or dispatch thread. Waits of 1 ms
// instead made every idle link wake its threads 2,000 times a second, and a
// server with a thousand idle links spent its processors on that (accepting
// a new link took tens of milliseconds).
inline constexpr int kTcpDefaultIdleWaitBoundMs = 100;

// The three thread bases: one object owns three threads whose loops are
// distinct virtual operations.
class CTcpCommunicaterRecvThread : public CBaseBindThread {
public:
    ~CTcpCommunicaterRecvThread() { ReleaseSubClass_CBaseBindThread(); }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { User_WhileLoop_CTcpCommunicaterRecvThread(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    virtual void User_WhileLoop_CTcpCommunicaterRecvThread() = 0;
};

class CTcpCommunicaterSendThread : public CBaseBindThread {
public:
    ~CTcpCommunicaterSendThread() { ReleaseSubClass_CBaseBindThread(); }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { User_WhileLoop_CTcpCommunicaterSendThread(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    virtual void User_WhileLoop_CTcpCommunicaterSendThread() = 0;
};

class CProcessRecvDataThread : public CBaseBindThread {
public:
    ~CProcessRecvDataThread() { ReleaseSubClass_CBaseBindThread(); }

protected:
    void User_InitRun(void*) override { User_InitRun_CProcessRecvDataThread(); }
    virtual void User_InitRun_CProcessRecvDataThread() {}
    void User_WhileLoop(void*) override { User_WhileLoop_CProcessRecvDataThread(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    virtual void User_WhileLoop_CProcessRecvDataThread() = 0;
};

class CTcpCommunicater : public CTcpCommunicaterRecvThread,
                         public CTcpCommunicaterSendThread,
                         public CProcessRecvDataThread,
                         public CEthernetUntility {
public:
    // FIFO sizes in slots (a FIFO of n slots holds n - 1 frames); sizes
    // below 4 become 3.
    explicit CTcpCommunicater(int nSendFifoSize = 50, int nRecvFifoSize = 50);
    // Requires ReleaseSubClass_CTcpCommunicater (raises the report otherwise).
    ~CTcpCommunicater();
    CTcpCommunicater(const CTcpCommunicater&) = delete;  // threads call back this object
    CTcpCommunicater& operator=(const CTcpCommunicater&) = delete;

    // Client side: an empty ip selects the shared-memory channel of port,
    // anything else TCP to ip:port. Priorities as CBaseBindThread takes them
    // (0 normal, 2 highest, 15 time-critical). 1 connected, 0 not (the
    // unconnected channel stays attached). Requires BeConnect() == 0.
    int ConnectTargetIP(const WCHAR* ip, unsigned int port, int nDispatchPriority, int nRecvSendPriority);
    // The longest wait of the next TCP connects in ms (a peer whose
    // handshake answers are lost then fails the connect in time); -1, the
    // default: as long as the system's connect waits. Any thread.
    void SetConnectTimeOutMs(int milliseconds) { m_nConnectTimeOut.store(milliseconds); }
    // Server side: takes an accepted, connected channel and starts the
    // threads. Requires BeConnect() == 0. A thread the system refuses
    // closes the channel again at once (the link's close event follows its
    // connect event): the peer sees the close, and the link can be bound again.
    void BindSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel, int nDispatchPriority, int nRecvSendPriority);
    // Tests only: hook (null: none) runs on the connecting or binding thread
    // once the dispatch thread has been started, before that thread's id is
    // read, so a test can let the dispatch thread run ahead right there.
    static void SetDispatchStartHookForTest(void (*hook)());
    // Queues one data frame; waits while the send FIFO is full. 1 queued; 0
    // when not connected or when the link closes while waiting. Requires
    // 0 <= length (data may be null only for 0) and a frame within the
    // receive maximum.
    int SendSockMsg(int type, const void* data, int length);
    // Writes length bytes of a frame's payload at dst; false: they could not
    // be made, and the frame is not queued.
    using FrameWriter = bool (*)(void* context, unsigned char* dst, int length);
    // SendSockMsg of a payload made of headLength bytes of head, then
    // dataLength bytes that the writer makes in the frame's own memory (no
    // copy of a caller's buffer; writer may be null only for 0). 1 queued; 0
    // as SendSockMsg, or when the writer gave false. A payload above
    // kTcpKeepSlotBytes is made before the send lock is taken, so a slow
    // writer (a file read) holds up no other sender.
    int SendSockMsgWritten(int type, const void* head, int headLength, int dataLength, FrameWriter writer,
                           void* context);
    // Sends the idle time-out (ms, -1 none; below -1 raises the report) to
    // the peer and applies it here once queued. 1 queued, 0 otherwise.
    int SetTimeOutTimeTick(int milliseconds);
    int GetTimeOutTImeTick() const { return m_nTimeOut.load(); }
    // Closes the connection and waits until its threads have ended; 1. On
    // the dispatch thread it closes without waiting (the close follows).
    int CloseConnect();
    // Asks the dispatch thread to close on its next pass; 1 at once.
    int PostCloseConnect();
    // 1 from a successful connect or bind until the close sequence ended.
    int BeConnect() const { return m_bConnect.load(); }
    // 1 while a channel object is attached.
    int BeConnectPhyisic();
    // Frames waiting in the send FIFO.
    int GetTcpSendFifoLen();
    // 1 when the send FIFO has no free slot.
    int BeSendSockMsgFifoFull();
    // The dispatch priority of the last start: 1 while the dispatch thread runs.
    int GetCurrentThreadPriority(int& priority);
    // Why the connection last closed ("InitClose" before any).
    void GetCloseConnectMsgStr(CString& text);
    // 1 while the channel is held and open: 0 as soon as the peer's close or
    // a transport error is seen, before the close sequence ends. Any thread.
    int BeChannelOpen() { return ChannelStillOpen(); }
    // Milliseconds since the last bytes of a frame that has begun to arrive
    // and is not complete; 0 while no frame is under way (between frames, or
    // while the link itself holds back reading). Bytes count as they arrive
    // (GetBytesReceived of the channel), not only once a read of a block is
    // whole: a frame trickling in over a slow link is not stalled. Any thread.
    long long GetFrameStallMs();
    // 1 from the first byte of a received frame until its handler returned:
    // while it arrives and while it waits for (or is in) dispatch. Any thread.
    int BeRecvFrameUnderWay();
    // Milliseconds since the outgoing data last made progress while frames
    // wait to be written; 0 while none waits. Progress: bytes the channel
    // took, bytes the peer took since the last look (GetBytesTakenByPeer: a
    // write blocked in the channel returns only once its whole block went),
    // or a frame queued while none waited, which starts the clock. Any thread.
    long long GetSendStallMs();
    // Closes the link for a reason of the owner (traced, kept as the close
    // text); does not wait for the close sequence. Any thread.
    void CloseWithReason(const CString& reason) { CloseOnBadPeerData(reason); }
    // Bound of a received frame, header included (16 .. 1 GiB).
    void SetMaxRecvFrameLength(int bytes);
    int GetMaxRecvFrameLength() const { return m_nMaxRecvFrame; }
    // Bound, in bytes of storage, of the received frames waiting for
    // dispatch (at least 1; a frame above it is still taken when nothing
    // else waits). Any thread; applies from the next frame.
    void SetMaxRecvHeldBytes(long long bytes);
    long long GetMaxRecvHeldBytes() const { return m_nMaxRecvHeld.load(); }
    // Longest sleep of an idle link thread, in ms (default
    // kTcpDefaultIdleWaitBoundMs). Everything the threads wait for wakes
    // them (a frame, a close, a new time-out, the channel handed back), so
    // this is only a safety net; a test raises it to show that no frame
    // waits for it. Any thread; applies from the next wait.
    void SetIdleWaitBoundMs(int milliseconds);
    // Bytes of storage held by received frames not yet dispatched.
    long long GetRecvHeldBytes() const { return m_nRecvHeld.load(); }
    // The storage (capacity, bytes) of every receive and send slot: what the
    // link keeps between frames. For tests and diagnostics; any thread, a
    // snapshot.
    unsigned long long GetRecvSlotsCapacity();
    unsigned long long GetSendSlotsCapacity();
    // Sets the released flag and closes; the most-derived destructor calls it.
    void ReleaseSubClass_CTcpCommunicater();

protected:
    // One data frame, on the dispatch thread; data is valid during the call.
    // Nonzero: consumed; 0: offered again on the next pass.
    virtual int OnProcessRecvTcpSocketData(unsigned int type, void* data, int length) = 0;
    // A data frame on the thread that read it (the receive thread, or the
    // idle dispatch thread), offered only when every frame received before
    // it has been dispatched. Nonzero: consumed here (it is
    // not dispatched); 0: queued for the dispatch thread as usual. Must not
    // run application handlers; data is valid during the call.
    virtual int OnRecvFrameOnRecvThread(unsigned int /*type*/, void* /*data*/, int /*length*/) { return 0; }
    // The same offer with the frame's storage (its 16-byte head, then the
    // data): a subclass that keeps the data may take the storage, leaving
    // other storage (or none) in frame. The default offers the data.
    virtual int OnRecvFrameStorageOnRecvThread(unsigned int type, CBuffer& frame) {
        return OnRecvFrameOnRecvThread(type, frame.GetBuffer() + 16, frame.GetLogicalBufferSize() - 16);
    }
    // Before the threads start, on the connecting or binding thread.
    virtual void OnConnect() = 0;
    // On the dispatch thread, after the receive and send threads have ended.
    virtual void OnCloseConnect() = 0;

    // For a thread waiting for a reply that this link brings (never the
    // link's own threads), one look: when the channel is free, nothing waits
    // for dispatch and bytes have come, reads that frame here (a reply is
    // stored for its waiter, anything else is queued for dispatch): 1. 0
    // otherwise. The reply then wakes nobody: its caller, looking, takes it.
    int ReadFrameForWaitingCaller();

    // 1 while a frame consumed on the reading thread (a reply) has not yet
    // been met by the thread it was for. The idle dispatch thread ends its
    // spin when that lasts: the waiter may be queued on its processor.
    virtual int LocalReplyAwaitsItsTaker() { return 0; }

    // Closes the link because of what the peer sent: the reason is kept and traced.
    void CloseOnBadPeerData(const CString& reason);
    // 1 on this object's dispatch thread.
    int IsOnDispatchThread() const;

    void User_WhileLoop_CTcpCommunicaterRecvThread() override;
    void User_WhileLoop_CTcpCommunicaterSendThread() override;
    void User_WhileLoop_CProcessRecvDataThread() override;
    void User_InitRun_CProcessRecvDataThread() override;

private:
    int RecvFully(CTCPLikeCommunicatorBase* channel, void* buffer, int length);
    // Reads one frame and queues it (or consumes it, or applies a control
    // frame); the read lock held by the caller.
    void ReadOneFrame(CTCPLikeCommunicatorBase* channel);
    // The dispatch thread's idle wait, on the channel itself when the read
    // lock is free: 1 when it waited there (a frame read is queued), 0 when
    // the caller waits for the receive event instead.
    int DispatchReadsChannel(CTCPLikeCommunicatorBase* channel, int wait);
    // Lets the read lock go, held by a thread other than the dispatch thread
    // (the channel it read, or null); wakes the dispatch thread when it asked
    // for the channel meanwhile or waits where a frame queued here or
    // read-ahead bytes escape it.
    void LeaveChannel(CTCPLikeCommunicatorBase* channel);
    // The dispatch thread lets the read lock go.
    void LetChannelGo();
    // The dispatch thread tries the read lock: 1 taken; 0 taken by another
    // thread, which wakes the dispatch thread's event when it lets go.
    int TakeChannelOrAwaitIt();
    // 1 when the calling thread runs at a real-time policy.
    static int RunsRealTime();
    // Wakes the dispatch thread from either of its waits.
    void WakeDispatch();
    int SendSockMsg_Int(int type, const void* data, int length, uint64_t marker, int wait);
    int QueueFrame(int type, const void* head, int headLength, int dataLength, FrameWriter writer, void* context,
                   uint64_t marker, int wait);
    // Writes queued frames from the calling thread as far as the channel takes
    // them without waiting; 1 when the FIFO was emptied, 0 when the send
    // thread must go on (busy writer, a partial frame, a full channel, a close).
    int TrySendQueuedFrames();
    // The start frame was written whole: frees it (write lock held).
    void PopSentFrame(CBuffer& buffer);
    void SetTimeOutTimeTick_Int(int milliseconds);
    // Bytes that arrived since the last look (the channel's count moved)
    // restart the idle timer and are progress of a frame under way. Any thread.
    void LookAtArrivedBytes();
    // Closes the link when nothing arrived for longer than the idle time-out.
    // Run by the dispatch thread between frames and by the idle send thread,
    // so a link whose peer is lost while a frame is being read (the reading
    // thread blocked in it) is still closed. Any thread.
    void CloseWhenIdleTooLong();
    // Starts the link's three threads; 0 when the system refused one: the
    // link is then closed again on the calling thread (its close event
    // follows its connect event) and holds no thread.
    int BeginAllThread(int nDispatchPriority, int nRecvSendPriority);
    void CloseSequence();
    void CloseSocket(const CString& text, int freeze);
    void CloseChannel(const CString& text);
    // 1 while a channel is held and reports itself connected; safe on any
    // thread (looked at under the holder's lock, so never after it is freed).
    int ChannelStillOpen();
    void SetCloseReason(const CString& text, int freeze);
    void WaitPreviousRunEnd();
    void RestartRecvIdle();
    // The receive thread, not reading while its frames wait for dispatch,
    // restarts the idle timer: a slow handler is no silence of the peer. A
    // handler that waits for send room waits for the peer, though: then only
    // the peer taking outgoing bytes since the last look (seen: the send
    // progress stamp of that look) restarts it.
    void RestartRecvIdleWhileNotReading(long long& seen);
    // Wakes the send and dispatch threads from their waits.
    void WakeThreads();
    // Gives the storage of a slot back when it is above kTcpKeepSlotBytes.
    static void TrimSlot(CBuffer& buffer);
    void ReleaseAllSlots();

    CSmartPointer<CTCPLikeCommunicatorBase> m_pChannel;  // under m_hChannelLock
    std::atomic<CTCPLikeCommunicatorBase*> m_pChannelRaw{nullptr};  // same object; threads use it
    std::atomic<int> m_bConnect{0};
    CMyArray<CBuffer> m_aSendBuf;
    CMyArray<CBuffer> m_aRecvBuf;
    CFifo m_cSendFifo;
    CFifo m_cRecvFifo;
    CMyCriticalSection m_hSendLock;     // send FIFO and its buffers (producers)
    CMyCriticalSection m_hConnectLock;  // connect, bind and close of callers
    CMyCriticalSection m_hChannelLock;  // the channel holder
    CMyCriticalSection m_hTimerLock;    // both timers
    CMyCriticalSection m_hReasonLock;   // close reason and its flags
    CPerformanceTimeValue m_cRecvIdle;
    CPerformanceTimeValue m_cKeepAlive;
    std::atomic<int> m_nTimeOut{-1};
    std::atomic<int> m_nConnectTimeOut{-1};
    CEventObject m_cSendEvent;       // a frame was queued for sending
    CEventObject m_cSendSpaceEvent;  // the send thread freed a slot
    std::atomic<int> m_nSendRoomWaiters{0};  // senders waiting for a free send slot
    CEventObject m_cRecvEvent;       // a frame was queued for dispatch
    CEventObject m_cRecvSpaceEvent;  // the dispatch thread took a frame
    CString m_strCloseReason;
    int m_bReasonFrozen = 0;  // an idle close keeps its text
    int m_bReasonSet = 0;     // the first close of a connection names the cause
    std::atomic<int> m_nDispatchThreadID{0};
    int m_nDispatchPriority = 0;
    CString m_strRecvError;
    CString m_strSendError;
    std::atomic<int> m_bPostClose{0};
    std::atomic<int> m_bStopping{0};  // the close sequence ends the send thread
    int m_nMaxRecvFrame = kTcpDefaultMaxRecvFrame;
    std::atomic<long long> m_nMaxRecvHeld{kTcpDefaultMaxRecvHeld};
    std::atomic<long long> m_nRecvHeld{0};  // storage of queued, undispatched frames
    std::atomic<int> m_nIdleWaitBound{kTcpDefaultIdleWaitBoundMs};
    // Steady-clock ms of the last bytes of the frame being read; 0 between frames.
    std::atomic<long long> m_nFrameProgressMs{0};
    void NoteFrameProgress();
    // Steady-clock ms of the last progress of the outgoing data: bytes the
    // channel or the peer took, or a frame queued while none waited. Stamped
    // before the FIFO shows the frame or the pop, so a look that finds frames
    // waiting never meets a stamp older than their wait.
    std::atomic<long long> m_nSendProgressMs{0};
    std::atomic<long long> m_nPeerTakenSeen{-1};  // GetBytesTakenByPeer at the last look
    std::atomic<long long> m_nReceivedSeen{-1};   // GetBytesReceived at the last look
    void NoteSendProgress();
    CMyCriticalSection m_hRecvSlotLock;      // slot storage against the capacity snapshot
    // Held by whoever writes the start frame to the channel: the send thread
    // (it may block in the write) or a queuing thread that only tries it
    // (never waits for it). Priority-inheriting, as the send thread waits for it.
    pthread_mutex_t m_writeMutex;
    int m_nSendOffset = 0;  // bytes of the start frame already written (write lock)
    // Held by the thread that reads frames from the channel: the receive
    // thread, or the idle dispatch thread. Only ever tried, never waited for
    // (so no priority inversion can arise on it).
    std::mutex m_readLock;
    std::atomic<int> m_bDispatchReads{0};  // the idle dispatch thread reads; the receive thread stays off
    std::atomic<int> m_bDispatchOnChannel{0};  // the idle dispatch thread waits on the channel without the lock
    std::atomic<int> m_bDispatchAwaitsChannel{0};  // it found the read lock taken and waits for its event
    std::atomic<int> m_bCallerMayRead{0};  // the channel's wait needs no read lock: callers may read replies
    CEventObject m_cRecvTurnEvent;         // the receive thread may read again
    zr_net::CAdaptiveSpin m_cDispatchSpin;  // the idle dispatch thread's look at the channel
    int m_bReleased = 0;
};
