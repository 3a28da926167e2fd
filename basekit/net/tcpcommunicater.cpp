#include "basekit/net/tcpcommunicater.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "basekit/net/sharememchannel.h"
#include "basekit/net/spinwait.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/wprintf.h"

namespace {
// Payload bytes read per call while a large frame arrives: the buffer grows
// with what really came, so a length field alone never reserves much memory.
constexpr int kRecvChunk = 1024 * 1024;
// Bytes handed to a blocking channel write at a time: each block the channel
// takes is progress of the outgoing data (GetSendStallMs), the only progress
// a channel that cannot count what its peer took (shared memory) shows while
// a large frame goes.
constexpr int kSendChunk = 64 * 1024;
constexpr int kThreadStack = 300000;

// Cached per thread: the waits and handlers ask on every call.
int CurrentTid() { return static_cast<int>(GetCurrentThreadId()); }

// See CTcpCommunicater::SetDispatchStartHookForTest.
std::atomic<void (*)()> g_pfnDispatchStartHook{nullptr};
}  // namespace

CTcpCommunicater::CTcpCommunicater(int nSendFifoSize, int nRecvFifoSize) {
    if (nSendFifoSize < 4) nSendFifoSize = 3;
    if (nRecvFifoSize < 4) nRecvFifoSize = 3;
    m_cSendFifo.CreateFifo(0, static_cast<unsigned>(nSendFifoSize));
    m_cRecvFifo.CreateFifo(0, static_cast<unsigned>(nRecvFifoSize));
    m_aSendBuf.SetArraySize(nSendFifoSize);
    m_aRecvBuf.SetArraySize(nRecvFifoSize);
    m_strCloseReason = u"InitClose";
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_writeMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CTcpCommunicater::~CTcpCommunicater() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpCommunicater destroyed without ReleaseSubClass_CTcpCommunicater");
    CloseConnect();
    pthread_mutex_destroy(&m_writeMutex);
}

void CTcpCommunicater::ReleaseSubClass_CTcpCommunicater() {
    m_bReleased = 1;
    CloseConnect();
}

void CTcpCommunicater::SetMaxRecvFrameLength(int bytes) {
    MY_ASSERT(bytes >= 16 && bytes <= 0x40000000, "SetMaxRecvFrameLength: 16 .. 1 GiB");
    m_nMaxRecvFrame = bytes;
}

void CTcpCommunicater::SetIdleWaitBoundMs(int milliseconds) {
    MY_ASSERT(milliseconds >= 1, "SetIdleWaitBoundMs: at least 1 ms");
    m_nIdleWaitBound.store(milliseconds);
}

void CTcpCommunicater::SetMaxRecvHeldBytes(long long bytes) {
    MY_ASSERT(bytes >= 1, "SetMaxRecvHeldBytes: at least 1 byte");
    m_nMaxRecvHeld.store(bytes);
}

void CTcpCommunicater::TrimSlot(CBuffer& buffer) {
    // Kept below the threshold: the next small frame reuses the storage
    // without an allocation. Above it the storage goes back at once; a slot
    // that kept the capacity of the largest frame it ever held would keep
    // up to twice the frame bound per slot, for as long as the link (and,
    // reused, its object) lives.
    if (buffer.GetCapacity() > kTcpKeepSlotBytes) buffer.AllocateBuffer(0, 0);
}

void CTcpCommunicater::ReleaseAllSlots() {
    {
        CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
        for (int i = 0; i < m_aRecvBuf.GetSize(); ++i) m_aRecvBuf[i].AllocateBuffer(0, 0);
    }
    m_nRecvHeld.store(0);
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    // A sender may still have queued a frame after the send thread ended;
    // it is dropped with the link either way (the next link starts empty).
    m_cSendFifo.ClearFifo();
    for (int i = 0; i < m_aSendBuf.GetSize(); ++i) m_aSendBuf[i].AllocateBuffer(0, 0);
}

unsigned long long CTcpCommunicater::GetRecvSlotsCapacity() {
    CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
    unsigned long long total = 0;
    for (int i = 0; i < m_aRecvBuf.GetSize(); ++i) total += m_aRecvBuf[i].GetCapacity();
    return total;
}

unsigned long long CTcpCommunicater::GetSendSlotsCapacity() {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    unsigned long long total = 0;
    for (int i = 0; i < m_aSendBuf.GetSize(); ++i) total += m_aSendBuf[i].GetCapacity();
    return total;
}

int CTcpCommunicater::IsOnDispatchThread() const { return m_nDispatchThreadID.load() == CurrentTid() ? 1 : 0; }

void CTcpCommunicater::WaitPreviousRunEnd() {
    // The close sequence of an earlier connection may still be finishing on
    // its dispatch thread; a new connection must not race with it.
    if (IsOnDispatchThread()) return;
    CTcpCommunicaterRecvThread::WaitForThreadExist(1);
    CTcpCommunicaterSendThread::WaitForThreadExist(1);
    CProcessRecvDataThread::WaitForThreadExist(1);
}

int CTcpCommunicater::ConnectTargetIP(const WCHAR* ip, unsigned int port, int nDispatchPriority,
                                      int nRecvSendPriority) {
    CAutoLock<CMyCriticalSection> guard(&m_hConnectLock);
    MY_ASSERT(!m_bConnect.load(), "ConnectTargetIP on a connected communicator");
    WaitPreviousRunEnd();
    CSmartPointer<CTCPLikeCommunicatorBase> channel;
    if (!ip || !*ip) {
        CSmartPointer<CTcpLikeShareMemCommunicator> shm(1);
        channel = shm;
    } else {
        CSmartPointer<CTCPStreamCommunicator> tcp(1);
        tcp->SetConnectTimeOutMs(m_nConnectTimeOut.load());
        channel = tcp;
    }
    {
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        m_pChannel = channel;
        m_pChannelRaw.store(channel.GetPointer());
    }
    if (!channel->ConnectChannel(ip ? ip : u"", static_cast<int>(port))) return 0;
    {
        CAutoLock<CMyCriticalSection> lock(&m_hReasonLock);
        m_bReasonSet = 0;
        m_bReasonFrozen = 0;
    }
    m_bConnect.store(1);
    SetTimeOutTimeTick_Int(-1);
    if (!BeginAllThread(nDispatchPriority, nRecvSendPriority)) return 0;
    // Tells the server to run this link without an idle time-out.
    SetTimeOutTimeTick(-1);
    return 1;
}

void CTcpCommunicater::BindSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel, int nDispatchPriority,
                                  int nRecvSendPriority) {
    CAutoLock<CMyCriticalSection> guard(&m_hConnectLock);
    MY_ASSERT(!m_bConnect.load(), "BindSocket on a connected communicator");
    MY_ASSERT(channel != 0, "BindSocket without a channel");
    WaitPreviousRunEnd();
    {
        CAutoLock<CMyCriticalSection> lock(&m_hReasonLock);
        m_strCloseReason = u"Pre_BindSocket";
        m_bReasonSet = 0;
        m_bReasonFrozen = 0;
    }
    {
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        m_pChannel = channel;
        m_pChannelRaw.store(channel.GetPointer());
    }
    channel->OnBindChannel();
    m_bConnect.store(1);
    SetTimeOutTimeTick_Int(-1);
    BeginAllThread(nDispatchPriority, nRecvSendPriority);
}

int CTcpCommunicater::BeginAllThread(int nDispatchPriority, int nRecvSendPriority) {
    MY_ASSERT(m_pChannelRaw.load() != nullptr, "BeginAllThread without a channel");
    m_nDispatchPriority = nDispatchPriority;
    m_bPostClose.store(0);
    // Raised until the FIFOs are cleared: nothing queued before (also by
    // OnConnect) is written by a queuing thread; the clear drops it.
    m_bStopping.store(1);
    OnConnect();
    m_cSendFifo.ClearFifo();
    m_cRecvFifo.ClearFifo();
    pthread_mutex_lock(&m_writeMutex);
    m_nSendOffset = 0;
    pthread_mutex_unlock(&m_writeMutex);
    // Before the stop flag drops: a caller never reads the new channel with
    // the old channel's rule.
    m_bCallerMayRead.store(m_pChannelRaw.load()->WaitNeedsNoReadLock() ? 1 : 0);
    m_bStopping.store(0);
    m_nRecvHeld.store(0);
    m_bDispatchReads.store(0);
    m_bDispatchAwaitsChannel.store(0);
    m_cSendEvent.ResetEvent();
    m_cRecvEvent.ResetEvent();
    m_cRecvTurnEvent.ResetEvent();
    // The dispatch thread starts last: it runs the close sequence, which ends
    // the other two, and a link whose peer closed at once (the dispatch
    // thread reads the channel itself) could otherwise be closed before the
    // send thread had begun, leaving that thread running for good.
    // A thread the system refuses (no address space for its stack, the
    // thread limit reached) is load, not a fault: the link is closed again
    // here, as its dispatch thread would close it, and a server goes on
    // serving. The dispatch thread is the last, so none of it ran yet.
    int error = 0;
    int ok = CTcpCommunicaterRecvThread::TryBeginThread(nullptr, nRecvSendPriority, 1, kThreadStack, u"TcpRecv", &error);
    ok = ok && CTcpCommunicaterSendThread::TryBeginThread(nullptr, nRecvSendPriority, 1, kThreadStack, u"TcpSend", &error);
    ok = ok &&
         CProcessRecvDataThread::TryBeginThread(nullptr, nDispatchPriority, 1, kThreadStack, u"TcpDispatch", &error);
    if (!ok) {
        MY_ASSERT(error != 0, "BeginAllThread: a connection thread could not be started");
        const std::u16string why = WFormat(u"a connection thread could not be started (errno %d)", error);
        TraceLog2File(__FUNCTION__, __LINE__, why.c_str());
        SetCloseReason(CString(why.c_str()), 1);
        CloseSequence();
        return 0;
    }
    if (void (*hook)() = g_pfnDispatchStartHook.load()) hook();
    // The run's thread id is known once BeginThread returns; waiting for the
    // thread to enter its function as well would cost one more hand-over of
    // the processor per link (a server accepting a burst pays it per link).
    // The thread also notes its id itself as its run begins: a run that
    // ended at once (the peer had closed) has no id to read here any more,
    // while its close sequence already ran.
    int id = 0;
    if (CProcessRecvDataThread::GetCurrentRunThreadID(id)) m_nDispatchThreadID.store(id);
    return 1;
}

void CTcpCommunicater::User_InitRun_CProcessRecvDataThread() { m_nDispatchThreadID.store(CurrentTid()); }

void CTcpCommunicater::SetDispatchStartHookForTest(void (*hook)()) { g_pfnDispatchStartHook.store(hook); }

// ---- queuing ----

int CTcpCommunicater::SendSockMsg(int type, const void* data, int length) {
    return SendSockMsg_Int(type, data, length, kTcpFrameDataMarker, 1) == 1 ? 1 : 0;
}

int CTcpCommunicater::SendSockMsgWritten(int type, const void* head, int headLength, int dataLength,
                                         FrameWriter writer, void* context) {
    return QueueFrame(type, head, headLength, dataLength, writer, context, kTcpFrameDataMarker, 1) == 1 ? 1 : 0;
}

int CTcpCommunicater::SendSockMsg_Int(int type, const void* data, int length, uint64_t marker, int wait) {
    return QueueFrame(type, data, length, 0, nullptr, nullptr, marker, wait);
}

int CTcpCommunicater::QueueFrame(int type, const void* head, int headLength, int dataLength, FrameWriter writer,
                                 void* context, uint64_t marker, int wait) {
    MY_ASSERT(headLength >= 0 && (head != nullptr || headLength == 0), "SendSockMsg: bad data or length");
    MY_ASSERT(dataLength >= 0 && (writer != nullptr || dataLength == 0), "SendSockMsg: bad writer or length");
    MY_ASSERT(static_cast<long long>(headLength) + dataLength <= 0x40000000 - 16,
              "SendSockMsg: frame longer than 1 GiB");
    if (!m_bConnect.load()) return 0;
    const int length = headLength + dataLength;
    const TcpFrameHeader header{length + 16, type, marker};
    const auto make = [&](unsigned char* frame) {
        std::memcpy(frame, &header, sizeof(header));
        if (headLength) std::memcpy(frame + 16, head, static_cast<size_t>(headLength));
        return dataLength == 0 || writer(context, frame + 16 + headLength, dataLength);
    };
    // A large frame is made in storage of its own, outside the lock, and then
    // takes the slot's place: its slot would give such storage back after
    // the send anyway. A small one is made in the slot's kept storage.
    const bool large = static_cast<unsigned long long>(length) + 16 > kTcpKeepSlotBytes;
    CBuffer made;
    if (large) {
        made.AllocateBuffer(static_cast<ULONGLONG>(length) + 16, 0);
        if (!make(made.GetBuffer())) return 0;
    }
    m_hSendLock.Lock();
    if (m_cSendFifo.GetFifoEmptyLen() == 0 && wait) {
        m_nSendRoomWaiters.fetch_add(1);
        struct CRoomWaiter {
            std::atomic<int>& count;
            ~CRoomWaiter() { count.fetch_sub(1); }
        } waiter{m_nSendRoomWaiters};
        while (m_cSendFifo.GetFifoEmptyLen() == 0) {
            // Never wait with a lock that the close path needs: the sender
            // gives up as soon as the link is closing, so a dead peer cannot
            // hold it.
            m_hSendLock.Unlock();
            m_cSendSpaceEvent.WaitForEvent(1);
            if (!m_bConnect.load() || CTcpCommunicaterSendThread::beThreadClose() || !ChannelStillOpen()) return 0;
            // A peer that takes nothing and sends nothing (stopped, cut off)
            // holds this wait, the send thread in its write and the receive
            // thread in its read: none of them reaches an idle check of its
            // own, so the waiting sender looks. The close ends the wait.
            if (m_nTimeOut.load() != -1) CloseWhenIdleTooLong();
            m_hSendLock.Lock();
        }
    }
    if (m_cSendFifo.GetFifoEmptyLen() == 0) {
        m_hSendLock.Unlock();
        return -1;
    }
    // A frame that waits for none starts the send clock; one behind others
    // waits on their progress. Stamped before the commit shows the frame.
    if (m_cSendFifo.GetFifoLen() == 0) NoteSendProgress();
    const int slot = m_cSendFifo.GetCurFifoEndIndex();
    CBuffer& buffer = m_aSendBuf[slot];
    if (large) {
        std::swap(buffer, made);  // the slot's old storage goes once the lock is let go
    } else {
        // A slot whose memory cannot be had (the report) or a writer that
        // throws leaves the send lock free: nothing is queued, and the other
        // senders and the send thread go on.
        bool made = false;
        try {
            buffer.AllocateBuffer(static_cast<ULONGLONG>(length) + 16, 0);
            made = make(buffer.GetBuffer());
        } catch (...) {
            m_hSendLock.Unlock();
            throw;
        }
        if (!made) {
            m_hSendLock.Unlock();
            return 0;
        }
    }
    const int committed = m_cSendFifo.SetNextAppendFifoPointer();
    m_hSendLock.Unlock();
    MY_ASSERT(committed, "SendSockMsg: the send FIFO refused a free slot");
    if (!TrySendQueuedFrames()) m_cSendEvent.SetEvent();
    return 1;
}

int CTcpCommunicater::TrySendQueuedFrames() {
    // The send thread holds the write lock while it writes (it may block
    // there); then it also finds this frame, so nobody waits here.
    if (m_bStopping.load() || pthread_mutex_trylock(&m_writeMutex) != 0) return 0;
    int emptied = 0;
    // Checked under the lock: the close sequence raises the flag, then takes
    // the lock once before it frees the slots and drops the channel.
    CTCPLikeCommunicatorBase* channel = m_bStopping.load() ? nullptr : m_pChannelRaw.load();
    while (channel) {
        if (m_cSendFifo.GetFifoLen() == 0) {
            emptied = 1;
            break;
        }
        CBuffer& buffer = m_aSendBuf[m_cSendFifo.GetCurFifoStartIndex()];
        const int length = buffer.GetLogicalBufferSize();
        const int n = channel->TrySendDataToChannel(buffer.GetBuffer() + m_nSendOffset, length - m_nSendOffset);
        if (n <= 0) break;  // full, closed or failed: the send thread meets it
        NoteSendProgress();
        m_nSendOffset += n;
        if (m_nSendOffset < length) break;
        PopSentFrame(buffer);
    }
    pthread_mutex_unlock(&m_writeMutex);
    return emptied;
}

void CTcpCommunicater::PopSentFrame(CBuffer& buffer) {
    m_nSendOffset = 0;
    if (buffer.GetCapacity() > kTcpKeepSlotBytes) {
        CAutoLock<CMyCriticalSection> lock(&m_hSendLock);  // against the capacity snapshot
        TrimSlot(buffer);
    }
    m_cSendFifo.SetNextFifoPointer();
    m_cSendSpaceEvent.SetEvent();
}

int CTcpCommunicater::SetTimeOutTimeTick(int milliseconds) {
    MY_ASSERT(milliseconds >= -1, "SetTimeOutTimeTick: below -1");
    const int r = SendSockMsg_Int(milliseconds, nullptr, 0, kTcpFrameTimeOutMarker, 1);
    if (r == 1) SetTimeOutTimeTick_Int(milliseconds);
    return r == 1 ? 1 : 0;
}

void CTcpCommunicater::SetTimeOutTimeTick_Int(int milliseconds) {
    {
        CAutoLock<CMyCriticalSection> lock(&m_hTimerLock);
        m_cRecvIdle.InitBeginTime(0);
        // Started T in the past, so the first keep-alive leaves at once.
        m_cKeepAlive.InitBeginTime(milliseconds > 0 ? milliseconds : 0);
        m_nTimeOut.store(milliseconds);
    }
    WakeThreads();  // their waits follow the new time-out
}

void CTcpCommunicater::WakeThreads() {
    m_cSendEvent.SetEvent();
    WakeDispatch();
    m_cRecvTurnEvent.SetEvent();
}

void CTcpCommunicater::WakeDispatch() {
    m_cRecvEvent.SetEvent();
    // The dispatch thread may be waiting on the channel itself. Under the
    // holder's lock: the close sequence drops (and may free) the channel.
    CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
    if (m_pChannel != 0) m_pChannel->WakeRecvWait();
}

namespace {
long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() + 1;  // never 0, which means no frame under way
}
}  // namespace

void CTcpCommunicater::NoteFrameProgress() { m_nFrameProgressMs.store(SteadyMs()); }

void CTcpCommunicater::NoteSendProgress() { m_nSendProgressMs.store(SteadyMs()); }

long long CTcpCommunicater::GetSendStallMs() {
    // The FIFO first, then the stamp: whatever made the frames seen waiting
    // (a queue into an empty FIFO, the pop of the frame before) stamped
    // before it showed, and a stamp only grows.
    if (m_cSendFifo.GetFifoLen() == 0) return 0;
    long long taken = -1;
    {
        // Under the holder's lock: the close sequence drops the channel.
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        if (m_pChannel != 0) taken = m_pChannel->GetBytesTakenByPeer();
    }
    if (taken >= 0 && m_nPeerTakenSeen.exchange(taken) != taken) NoteSendProgress();
    const long long stall = SteadyMs() - m_nSendProgressMs.load();
    return stall > 0 ? stall : 0;
}

void CTcpCommunicater::LookAtArrivedBytes() {
    long long received = -1;
    {
        // Under the holder's lock: the close sequence drops the channel.
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        if (m_pChannel != 0) received = m_pChannel->GetBytesReceived();
    }
    if (received < 0 || m_nReceivedSeen.exchange(received) == received) return;
    RestartRecvIdle();
    // Progress only of a frame still under way: one that ended meanwhile
    // (0) stays ended.
    long long under = m_nFrameProgressMs.load();
    while (under != 0 && !m_nFrameProgressMs.compare_exchange_weak(under, SteadyMs())) {
    }
}

void CTcpCommunicater::CloseWhenIdleTooLong() {
    const int timeout = m_nTimeOut.load();
    if (timeout == -1) return;
    LookAtArrivedBytes();
    int64_t idle;
    {
        CAutoLock<CMyCriticalSection> lock(&m_hTimerLock);
        idle = m_cRecvIdle.GetCurPerformanceTimeFromBeginTimeMs();
    }
    if (idle > timeout && m_nTimeOut.load() == timeout) {
        CString text;
        text.Format(u"已到达客户端调用 SetTimeOutTimeTick 设置无数据交互关闭时间（ %d ms ）", timeout);
        CloseSocket(text, 1);
    }
}

long long CTcpCommunicater::GetFrameStallMs() {
    if (m_nFrameProgressMs.load() == 0) return 0;
    LookAtArrivedBytes();
    const long long last = m_nFrameProgressMs.load();
    if (last == 0) return 0;
    const long long stall = SteadyMs() - last;
    return stall > 0 ? stall : 0;
}

int CTcpCommunicater::BeRecvFrameUnderWay() {
    // Arriving first, then waiting: a frame that ends goes into the FIFO
    // before its mark drops, and leaves it only after its handler returned.
    if (m_nFrameProgressMs.load() != 0) return 1;
    return m_cRecvFifo.GetFifoLen() > 0 ? 1 : 0;
}

void CTcpCommunicater::RestartRecvIdle() {
    if (m_nTimeOut.load() == -1) return;
    CAutoLock<CMyCriticalSection> lock(&m_hTimerLock);
    m_cRecvIdle.InitBeginTime(0);
}

void CTcpCommunicater::RestartRecvIdleWhileNotReading(long long& seen) {
    if (m_nTimeOut.load() == -1) return;
    if (m_nSendRoomWaiters.load() > 0) {
        GetSendStallMs();  // notes the bytes the peer took since the last look
        const long long progress = m_nSendProgressMs.load();
        if (progress == seen) return;
        seen = progress;
    }
    RestartRecvIdle();
}

// ---- send thread ----

void CTcpCommunicater::User_WhileLoop_CTcpCommunicaterSendThread() {
    CTCPLikeCommunicatorBase* channel = m_pChannelRaw.load();
    while (m_cSendFifo.GetFifoLen() == 0) {
        if (m_bStopping.load()) {
            // Until EndThread clears the run flag, in short steps; the close
            // sequence wakes this wait once the flag is down.
            m_cSendEvent.WaitForEvent(1);
            return;
        }
        // Keep-alives leave every quarter of the time-out; waking every
        // eighth keeps them on time.
        const int idleTimeout = m_nTimeOut.load();
        const int bound = m_nIdleWaitBound.load();
        m_cSendEvent.WaitForEvent(idleTimeout == -1 ? bound : std::clamp(idleTimeout / 8, 1, bound));
        if (CTcpCommunicaterSendThread::beThreadClose() || m_bStopping.load()) return;
        const int timeout = m_nTimeOut.load();
        if (timeout != -1) {
            {
                CAutoLock<CMyCriticalSection> lock(&m_hTimerLock);
                if (4 * m_cKeepAlive.GetCurPerformanceTimeFromBeginTimeMs() > timeout) {
                    SendSockMsg_Int(0, nullptr, 0, kTcpFrameKeepAliveMarker, 0);
                    m_cKeepAlive.InitBeginTime(0);
                }
            }
            // The dispatch thread may be inside a frame's read, where it
            // cannot look at the idle time.
            CloseWhenIdleTooLong();
        }
    }
    if (!channel) {
        My_Sleep(1);
        return;
    }
    // Poppers hold the write lock, and producers only touch the end slot, so
    // the start slot is read without the send lock.
    pthread_mutex_lock(&m_writeMutex);
    if (m_cSendFifo.GetFifoLen() == 0) {  // a queuing thread wrote it meanwhile
        pthread_mutex_unlock(&m_writeMutex);
        return;
    }
    CBuffer& buffer = m_aSendBuf[m_cSendFifo.GetCurFifoStartIndex()];
    // The frame goes in chunks, each one progress once the channel took it.
    const int total = buffer.GetLogicalBufferSize();
    while (m_nSendOffset < total) {
        const int length = std::min(total - m_nSendOffset, kSendChunk);
        const int sent = channel->SendDataToChannel(buffer.GetBuffer() + m_nSendOffset, length, 0, m_strSendError);
        if (sent == -1) {
            pthread_mutex_unlock(&m_writeMutex);
            CloseChannel(m_strSendError);
            My_Sleep(1);
            return;
        }
        MY_ASSERT(sent == length, "the channel reported a partial write");
        NoteSendProgress();
        m_nSendOffset += sent;
    }
    PopSentFrame(buffer);
    pthread_mutex_unlock(&m_writeMutex);
}

// ---- receive thread ----

int CTcpCommunicater::RecvFully(CTCPLikeCommunicatorBase* channel, void* buffer, int length) {
    if (length <= 0) return 0;
    const int r = channel->RecvDataFromChannel(buffer, length, 0, m_strRecvError);
    if (r == length) RestartRecvIdle();
    return r;
}

void CTcpCommunicater::User_WhileLoop_CTcpCommunicaterRecvThread() {
    CTCPLikeCommunicatorBase* channel = m_pChannelRaw.load();
    if (!channel) {
        My_Sleep(1);
        return;
    }
    // While the dispatch thread has nothing to dispatch it reads the channel
    // itself (one thread hand-over less per frame); this thread reads while
    // the dispatch thread runs handlers. Neither waits for the read lock.
    if (m_bDispatchReads.load() || !m_readLock.try_lock()) {
        if (m_bStopping.load()) {
            // Until EndThread clears the run flag; the close sequence wakes
            // this wait once the flag is down.
            m_cRecvTurnEvent.WaitForEvent(1);
            return;
        }
        // Woken when the dispatch thread meets more bytes behind a frame it
        // took; the bound lets a long handler's later frames be taken too.
        const int timeout = m_nTimeOut.load();
        const int bound = m_nIdleWaitBound.load();
        m_cRecvTurnEvent.WaitForEvent(timeout == -1 ? bound : std::clamp(timeout / 8, 1, bound));
        // The dispatch thread may be inside a frame's read and the send
        // thread inside a write to a peer that takes nothing: then only this
        // thread can look at the idle time (a dead peer would hold the link
        // for TCP's retransmission time, a stopped one for good).
        if (timeout != -1 && !m_bStopping.load()) CloseWhenIdleTooLong();
        return;
    }
    ReadOneFrame(channel);
    LeaveChannel(channel);
}

void CTcpCommunicater::LeaveChannel(CTCPLikeCommunicatorBase* channel) {
    // The dispatch thread's socket wait, which runs without the lock, sees
    // neither a frame queued here nor bytes read ahead: it is woken to look.
    const bool readAhead = channel && m_bDispatchOnChannel.load() &&
                           (m_cRecvFifo.GetFifoLen() > 0 || channel->PeekRecvData() == 1);
    m_readLock.unlock();
    // The dispatch thread that asked for the channel and found it taken
    // sleeps on its event until a frame is queued. A frame read here that
    // queued nothing (a control frame, a reply consumed on this thread) does
    // not wake it, and the next request would lie unread until that wait ran
    // out (100 ms, or the idle time-out's rest): it is told that the channel
    // is free. The fence orders the unlock before the look at the flag (the
    // dispatch thread raises the flag, then tries the lock).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_bDispatchAwaitsChannel.load()) m_cRecvEvent.SetEvent();
    if (readAhead) {
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        if (m_pChannel != 0) m_pChannel->WakeRecvWait();
    }
}

void CTcpCommunicater::ReadOneFrame(CTCPLikeCommunicatorBase* channel) {
    // A full receive FIFO stops reading: back-pressure reaches the peer
    // through the transport, and a slow handler never trips its own idle
    // time-out.
    long long sendProgressSeen = m_nSendProgressMs.load();
    while (m_cRecvFifo.GetFifoEmptyLen() == 0) {
        if (CTcpCommunicaterRecvThread::beThreadClose()) return;
        My_Sleep(1);
        RestartRecvIdleWhileNotReading(sendProgressSeen);
    }
    TcpFrameHeader header{};
    // The frame is under way from its first byte until it is whole: the
    // owner can tell a peer that stalls in the middle of a frame from one
    // that is merely quiet between frames.
    struct CFrameUnderWay {
        std::atomic<long long>& progress;
        ~CFrameUnderWay() { progress.store(0); }
    } underWay{m_nFrameProgressMs};
    unsigned char* lengthBytes = reinterpret_cast<unsigned char*>(&header.nLength);
    if (RecvFully(channel, lengthBytes, 1) != 1 || (NoteFrameProgress(), RecvFully(channel, lengthBytes + 1, 3)) != 3) {
        CloseChannel(m_strRecvError);
        My_Sleep(1);
        return;
    }
    NoteFrameProgress();
    // Checked before anything is sized from it: a wrong length cannot be
    // resynchronised in a byte stream, so the link ends.
    if (header.nLength < 16 || header.nLength > m_nMaxRecvFrame) {
        CString text;
        text.Format(u"Bad frame from the peer: length %d (allowed 16 .. %d)", header.nLength, m_nMaxRecvFrame);
        CloseOnBadPeerData(text);
        return;
    }
    if (RecvFully(channel, reinterpret_cast<unsigned char*>(&header) + 4, 12) != 12) {
        CloseChannel(m_strRecvError);
        My_Sleep(1);
        return;
    }
    NoteFrameProgress();
    if (header.nMarker == kTcpFrameKeepAliveMarker || header.nMarker == kTcpFrameTimeOutMarker) {
        if (header.nLength != 16 || (header.nMarker == kTcpFrameTimeOutMarker && header.nType < -1)) {
            CString text;
            text.Format(u"Bad control frame from the peer: length %d, value %d", header.nLength, header.nType);
            CloseOnBadPeerData(text);
            return;
        }
        if (header.nMarker == kTcpFrameTimeOutMarker) SetTimeOutTimeTick_Int(header.nType);
        return;
    }
    if (header.nMarker != kTcpFrameDataMarker) {
        CString text;
        text.Format(u"Bad frame from the peer: unknown marker 0x%.16I64x", static_cast<long long>(header.nMarker));
        CloseOnBadPeerData(text);
        return;
    }
    const int total = header.nLength;
    // The frames waiting for dispatch hold at most the bound: the rest waits
    // in the transport (the peer's sends block) until the dispatch thread has
    // taken frames. One frame is always taken, whatever its size.
    while (m_nRecvHeld.load() > 0 && m_nRecvHeld.load() + total > m_nMaxRecvHeld.load()) {
        if (CTcpCommunicaterRecvThread::beThreadClose()) return;
        m_cRecvSpaceEvent.WaitForEvent(1);
        RestartRecvIdleWhileNotReading(sendProgressSeen);
        NoteFrameProgress();  // the wait is ours, not the peer's
    }
    const int slot = m_cRecvFifo.GetCurFifoEndIndex();
    CBuffer& buffer = m_aRecvBuf[slot];
    // A slot that already held a frame this large is reused as it is;
    // otherwise the buffer grows with the bytes that really arrive.
    int have = 16;
    const ULONGLONG first = buffer.GetCapacity() >= static_cast<ULONGLONG>(total)
                                ? static_cast<ULONGLONG>(total)
                                : static_cast<ULONGLONG>(std::min(total, 16 + kRecvChunk));
    {
        CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
        buffer.AllocateBuffer(first, 1);
    }
    std::memcpy(buffer.GetBuffer(), &header, 16);
    while (have < total) {
        const int chunk = std::min(total - have, kRecvChunk);
        if (static_cast<ULONGLONG>(have + chunk) > buffer.GetLogicalBufferSize64()) {
            // Doubling, but never past the frame's end: the slot holds at
            // most the frame, not up to twice it.
            const int size = have + chunk;
            CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
            buffer.ExpandBuffer(size, std::max(1, std::min(size, total - size)));  // growBy 0 would double
        }
        if (RecvFully(channel, buffer.GetBuffer() + have, chunk) != chunk) {
            CloseChannel(m_strRecvError);
            My_Sleep(1);
            return;
        }
        have += chunk;
        NoteFrameProgress();
    }
    {
        CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
        buffer.AllocateBuffer(static_cast<ULONGLONG>(total), 1);
    }
    // With nothing waiting for dispatch (the dispatch thread moves the start
    // on only after the handler returned), a frame consumed here keeps the
    // arrival order: everything before it is handled, nothing after it is read.
    if (m_cRecvFifo.GetFifoLen() == 0) {
        // Offered out of its slot: a subclass may keep the frame's storage.
        CBuffer frame;
        {
            CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
            std::swap(frame, buffer);
        }
        const int consumed = OnRecvFrameStorageOnRecvThread(static_cast<unsigned int>(header.nType), frame);
        CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
        std::swap(frame, buffer);
        if (consumed) {
            TrimSlot(buffer);
            return;
        }
    }
    m_nRecvHeld.fetch_add(static_cast<long long>(buffer.GetCapacity()));
    m_cRecvFifo.SetNextAppendFifoPointer();
    m_cRecvEvent.SetEvent();
}

// ---- dispatch thread ----

void CTcpCommunicater::User_WhileLoop_CProcessRecvDataThread() {
    if (m_bPostClose.load() == 1) CloseSocket(CString(u"m_bPostClose == 1"), 0);
    CTCPLikeCommunicatorBase* channel = m_pChannelRaw.load();
    if (!channel || !channel->BeConnect()) {
        CloseSequence();
        return;
    }
    if (m_cRecvFifo.GetFifoLen() > 0) {
        m_bDispatchReads.store(0);
        CBuffer& buffer = m_aRecvBuf[m_cRecvFifo.GetCurFifoStartIndex()];
        const TcpFrameHeader* header = reinterpret_cast<const TcpFrameHeader*>(buffer.GetBuffer());
        if (OnProcessRecvTcpSocketData(static_cast<unsigned int>(header->nType), buffer.GetBuffer() + 16,
                                       header->nLength - 16)) {
            // The slot is still ours until the pointer moves: the receive
            // thread writes only to free slots.
            const long long held = static_cast<long long>(buffer.GetCapacity());
            {
                CAutoLock<CMyCriticalSection> lock(&m_hRecvSlotLock);
                TrimSlot(buffer);
            }
            m_cRecvFifo.SetNextFifoPointer();
            m_nRecvHeld.fetch_sub(held);
            m_cRecvSpaceEvent.SetEvent();
        }
        return;
    }
    // Woken by a frame, a close (of either side, or asked for) and a new
    // time-out; otherwise it waits until the idle time-out could be reached.
    const int bound = m_nIdleWaitBound.load();
    int wait = bound;
    if (const int before = m_nTimeOut.load(); before != -1) {
        CAutoLock<CMyCriticalSection> lock(&m_hTimerLock);
        const int64_t left = before - m_cRecvIdle.GetCurPerformanceTimeFromBeginTimeMs() + 1;
        wait = static_cast<int>(std::clamp<int64_t>(left, 1, bound));
    }
    if (!DispatchReadsChannel(channel, wait)) m_cRecvEvent.WaitForEvent(wait);
    CloseWhenIdleTooLong();
}

int CTcpCommunicater::DispatchReadsChannel(CTCPLikeCommunicatorBase* channel, int wait) {
    // Asks the receive thread to leave the channel to this thread; it does
    // after the frame it is reading, if any (then this pass waits for that
    // frame as before).
    m_bDispatchReads.store(1);
    if (!TakeChannelOrAwaitIt()) return 0;
    // A frame queued before the receive thread let go comes first.
    if (m_cRecvFifo.GetFifoLen() > 0) {
        m_readLock.unlock();
        return 1;
    }
    // A frame due within microseconds is looked for before sleeping: a
    // thread asleep on an idle processor is woken late. The look is as long
    // as recent waits suggest (none while traffic is sparse); a close or a
    // wake-up asked for ends it, and the wait below then returns at once.
    const auto start = std::chrono::steady_clock::now();
    int ready = 0;
    // Only a thread of real-time priority looks. One of normal priority
    // competes for its processor with the threads it waits for, of the same
    // priority: a round trip between normal-priority ends took 170-200 µs
    // with the looks and about 40 µs without them.
    if (const int window = RunsRealTime() ? m_cDispatchSpin.Window() : 0; window > 0) {
        // A reply stored here and not taken within kUntakenReplySpinUs means
        // its waiter is not running, perhaps queued behind this thread on its
        // processor: the spin gives the processor up.
        const auto untakenEnd = start + std::chrono::microseconds(zr_net::kUntakenReplySpinUs);
        ready = zr_net::SpinUntil(start + std::chrono::microseconds(window), [&] {
            if (m_bPostClose.load() || m_bStopping.load()) return -1;
            if (const int r = channel->PeekRecvData()) return r;
            return std::chrono::steady_clock::now() >= untakenEnd && LocalReplyAwaitsItsTaker() ? -1 : 0;
        });
        if (ready != 1) ready = 0;
    }
    const bool covered = ready == 1;
    if (!ready && channel->WaitNeedsNoReadLock() && (ready = channel->PeekRecvData()) == 0) {
        // The sleep lets the read lock go: a caller waiting for its reply
        // (ReadFrameForWaitingCaller) reads it at once, without waiting for
        // this thread to be woken and hand the reply over. A reader that
        // leaves bytes read ahead, where the socket wait cannot see them,
        // ends this wait (LeaveChannel).
        m_bDispatchOnChannel.store(1);
        m_readLock.unlock();
        ready = channel->WaitForRecvData(wait);
        m_bDispatchOnChannel.store(0);
        if (ready >= 0) m_cDispatchSpin.Learn(zr_net::MicrosecondsSince(start), ready == 1, false);
        // Taken meanwhile: its holder wakes this thread when it leaves (the
        // caller then waits for that on its event).
        if (!TakeChannelOrAwaitIt()) return 0;
        // What woke the wait may have been read by the caller, which may also
        // have queued a frame (that one comes first).
        if (m_cRecvFifo.GetFifoLen() > 0 || m_bStopping.load()) {
            LetChannelGo();
            return 1;
        }
        if (ready == 1) ready = channel->PeekRecvData();
    } else {
        if (!ready) ready = channel->WaitForRecvData(wait);
        if (ready >= 0) m_cDispatchSpin.Learn(zr_net::MicrosecondsSince(start), ready == 1, covered);
    }
    if (ready < 0) {  // the channel has no such wait: the receive thread reads
        m_bDispatchReads.store(0);
        LetChannelGo();
        m_cRecvTurnEvent.SetEvent();
        return 0;
    }
    if (ready == 1) {
        // FIFO empty and the read lock held: this frame is the next in
        // arrival order, exactly as if the receive thread had queued it.
        ReadOneFrame(channel);
        // More bytes behind it (a burst): the receive thread goes on taking
        // them while the handler runs, so the peer is not held up.
        if (m_cRecvFifo.GetFifoLen() > 0 && channel->PeekRecvData() == 1) {
            m_bDispatchReads.store(0);
            m_cRecvTurnEvent.SetEvent();
        }
    }
    LetChannelGo();
    return 1;
}

void CTcpCommunicater::LetChannelGo() { m_readLock.unlock(); }

int CTcpCommunicater::TakeChannelOrAwaitIt() {
    // Raised before the try: a holder that lets go after a failed try sees it
    // (LeaveChannel) and wakes this thread, which then waits for its event.
    m_bDispatchAwaitsChannel.store(1);
    if (!m_readLock.try_lock()) return 0;
    m_bDispatchAwaitsChannel.store(0);
    return 1;
}

int CTcpCommunicater::ReadFrameForWaitingCaller() {
    if (!m_bCallerMayRead.load(std::memory_order_relaxed) || IsOnDispatchThread() || !m_readLock.try_lock())
        return 0;
    // Checked under the lock: the close sequence raises the flag and takes
    // the lock once before it frees the slots and drops the channel. Only
    // with nothing waiting for dispatch: the frame read here is then the
    // next in arrival order, whichever thread reads it.
    CTCPLikeCommunicatorBase* channel = m_bStopping.load() ? nullptr : m_pChannelRaw.load();
    int read = 0;
    if (channel && channel->WaitNeedsNoReadLock() && m_cRecvFifo.GetFifoLen() == 0 &&
        channel->PeekRecvData() == 1) {
        ReadOneFrame(channel);
        read = 1;
    }
    LeaveChannel(channel);
    return read;
}

int CTcpCommunicater::RunsRealTime() {
    // Asked on the idle path only, once per wait: the priority of a thread
    // can change while it runs.
    const int policy = ::sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0;
}

void CTcpCommunicater::CloseSequence() {
    // Our own side is closed too (a shared-memory peer may have closed only
    // its side). This thread can notice a peer's close before the receive
    // thread reports it, so the reason comes from the channel: a fixed text
    // here would race with the receive thread's and sometimes hide the cause.
    CTCPLikeCommunicatorBase* channel = m_pChannelRaw.load();
    CloseChannel(channel ? channel->GetChannelCloseText() : CString(u"the channel closed"));
    // The send thread may be waiting for its event. EndThread calls its stop
    // hook before it clears the run flag, so a wake-up sent from there could
    // arrive before the flag and be missed; the thread leaves on this flag.
    m_bStopping.store(1);
    WakeThreads();
    // Both are told to end before either is waited for, and woken once more
    // now that their run flags are down: a thread waiting in its stopping
    // step leaves at once instead of after the step's millisecond.
    CTcpCommunicaterRecvThread::EndThread(0, 0);
    CTcpCommunicaterSendThread::EndThread(0, 0);
    m_cSendEvent.SetEvent();
    m_cRecvTurnEvent.SetEvent();
    CTcpCommunicaterRecvThread::EndThread(0, 1);  // ended already: waits for the run to end
    CTcpCommunicaterSendThread::EndThread(0, 1);
    // A queuing thread that is writing a frame finishes first; later ones
    // see the stop flag (they test it under this lock).
    pthread_mutex_lock(&m_writeMutex);
    pthread_mutex_unlock(&m_writeMutex);
    // Likewise a caller reading its reply from the channel (its read was
    // ended by the close above).
    m_readLock.lock();
    m_readLock.unlock();
    CProcessRecvDataThread::EndThread(0, 0);
    OnCloseConnect();
    // The frames of the ended link (and the storage of its slots) go now,
    // not when the object is next connected: a server reuses its link
    // objects, and an idle one must not keep a burst's memory.
    ReleaseAllSlots();
    SetTimeOutTimeTick_Int(-1);
    CSmartPointer<CTCPLikeCommunicatorBase> drop;
    {
        CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
        drop = std::move(m_pChannel);
        m_pChannelRaw.store(nullptr);
    }
    // Connected goes to 0 last, so a new connect never meets a half-closed one.
    m_bConnect.store(0);
}

// ---- closing ----

void CTcpCommunicater::SetCloseReason(const CString& text, int freeze) {
    CAutoLock<CMyCriticalSection> lock(&m_hReasonLock);
    // The first close of a connection names the cause; what the threads meet
    // afterwards on the closed channel is a consequence.
    if (!m_bReasonFrozen && !m_bReasonSet) {
        m_strCloseReason = text;
        m_bReasonSet = 1;
    }
    if (freeze) m_bReasonFrozen = 1;
}

int CTcpCommunicater::ChannelStillOpen() {
    // Asked under the holder's lock: the dispatch thread's close sequence
    // drops (and may free) the channel, and a sender is not one of the
    // threads that sequence waits for.
    CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
    return m_pChannel != 0 && m_pChannel->BeConnect() ? 1 : 0;
}

void CTcpCommunicater::CloseChannel(const CString& text) {
    CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
    if (m_pChannel == 0) return;
    SetCloseReason(text, 0);
    m_pChannel->OnCloseChannel();
    WakeThreads();
}

void CTcpCommunicater::CloseSocket(const CString& text, int freeze) {
    CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
    if (m_pChannel == 0) return;
    SetCloseReason(text, freeze);
    m_pChannel->OnCloseChannel();
    WakeThreads();
}

void CTcpCommunicater::CloseOnBadPeerData(const CString& reason) {
    std::u16string line = WFormat(u"CloseChannel, ObjThis: %p ,AppendMsg: %s\n", static_cast<void*>(this),
                                  reason.GetString());
    OutputDebugStringW(line.c_str());
    TraceLog2File(__FUNCTION__, __LINE__, reason.GetString());
    CloseSocket(reason, 1);
}

int CTcpCommunicater::CloseConnect() {
    m_bPostClose.store(2);
    if (IsOnDispatchThread()) {
        CloseSocket(CString(u"User CloseConnect"), 0);
        return 1;
    }
    CAutoLock<CMyCriticalSection> guard(&m_hConnectLock);
    CloseSocket(CString(u"User CloseConnect"), 0);
    WaitPreviousRunEnd();
    return 1;
}

int CTcpCommunicater::PostCloseConnect() {
    m_bPostClose.store(1);
    WakeDispatch();
    return 1;
}

int CTcpCommunicater::BeConnectPhyisic() {
    CAutoLock<CMyCriticalSection> lock(&m_hChannelLock);
    return m_pChannel != 0 ? 1 : 0;
}

int CTcpCommunicater::GetTcpSendFifoLen() {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    return m_cSendFifo.GetFifoLen();
}

int CTcpCommunicater::BeSendSockMsgFifoFull() {
    CAutoLock<CMyCriticalSection> lock(&m_hSendLock);
    return m_cSendFifo.GetFifoEmptyLen() == 0 ? 1 : 0;
}

int CTcpCommunicater::GetCurrentThreadPriority(int& priority) {
    if (!CProcessRecvDataThread::beThreadInfactRun()) return 0;
    priority = m_nDispatchPriority;
    return 1;
}

void CTcpCommunicater::GetCloseConnectMsgStr(CString& text) {
    CAutoLock<CMyCriticalSection> lock(&m_hReasonLock);
    text = m_strCloseReason;
}
