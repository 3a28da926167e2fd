/*
 * Turns register reads, writes and instructions into CAN frames of at most 8 bytes, and sorts
 * incoming frames into replies, device register requests and frames kept for GetCanDataFromFifo.
 * Outgoing frames wait in a FIFO that C_TxFifoTick empties through OnTxFifoOut. A request blocks
 * its caller until C_OnRecvCanData accepts the reply or time runs out, so the tick and the receive
 * side have to run on another thread meanwhile. LockRequest admits one request at a time,
 * LockTxFifo orders the appenders, and m_hReplyLock guards the sequence number, the pending flags
 * and the reply. InitCanProto comes before any sending or receiving.
 */
#include "pulsehost/host/can/canprotobase.h"

#include <cstring>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mypool.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/host/card/cardlatch.h"

namespace {

// Long payloads (synchronisation groups) live in one process-wide pool.
CMyPoolSimple<CMyArray<uint8_t>>& LongPool() {
    // Never deleted, so a protocol object destroyed late in program exit can still give its
    // buffers back.
    static auto* pool = new CMyPoolSimple<CMyArray<uint8_t>>();
    return *pool;
}

constexpr int kFifoFrames = 102400;

}  // namespace

// ---- FIFO elements ----

void CCanProtoBase::CanMsgFifo::SetData(uint32_t id, const uint8_t* data, int length) {
    MY_ASSERT(m_pLong == nullptr && m_nPoolIndex < 0);  // an element still owning a buffer
    // m_nLen is a single byte, so 255 is the longest payload it can record.
    MY_ASSERT(length >= 0 && length <= 255);
    m_nID = id;
    m_nLen = static_cast<uint8_t>(length);
    m_bTaken = 0;
    // 8 bytes fit in the element itself, while 9 already take a pool buffer. With length 0 nothing
    // is copied, so data may be null.
    if (length <= 8) {
        if (length > 0) std::memcpy(m_Data, data, static_cast<size_t>(length));
        return;
    }
    int index = -1;
    CMyArray<uint8_t>* buffer = LongPool().GetPoolDataWithID(index);
    buffer->SetArraySize(length);
    std::memcpy(buffer->GetData(), data, static_cast<size_t>(length));
    m_pLong = buffer->GetData();
    m_nPoolIndex = index;
}

// Lends a pointer into the element or its pool buffer, not a copy; it holds until ReleaseGetData.
// m_bTaken makes a second take of the same element assert.
void CCanProtoBase::CanMsgFifo::GetData(uint32_t& id, const uint8_t*& data, int& length) {
    MY_ASSERT(!m_bTaken);
    MY_ASSERT(m_nLen <= 8 || (m_pLong != nullptr && m_nPoolIndex >= 0));
    m_bTaken = 1;
    id = m_nID;
    length = m_nLen;
    data = m_nLen <= 8 ? m_Data : m_pLong;
}

void CCanProtoBase::CanMsgFifo::ReleaseGetData() {
    MY_ASSERT(m_nLen > 8 || m_pLong == nullptr);  // a short element never holds a buffer
    m_bTaken = 0;
    // Resetting pointer and index matters as much as returning the buffer: SetData asserts both
    // when the FIFO slot is used again.
    if (m_nLen > 8 && m_nPoolIndex >= 0) {
        LongPool().ReleasePoolDataWithID(m_nPoolIndex, 0);
        m_pLong = nullptr;
        m_nPoolIndex = -1;
    }
}

// ---- protocol ----

CCanProtoBase::CCanProtoBase() = default;

// Only the transmit FIFO needs draining. C_OnRecvCanData refuses frames over 8 bytes, so received
// elements own no pool buffer.
CCanProtoBase::~CCanProtoBase() {
    // Pooled buffers of frames still queued go back to the pool.
    while (CanMsgFifo* e = m_cTxFifo.GetCurGetFifoDataPointer()) {
        if (e->m_nPoolIndex >= 0) LongPool().ReleasePoolDataWithID(e->m_nPoolIndex, 0);
        e->m_pLong = nullptr;
        e->m_nPoolIndex = -1;
        m_cTxFifo.SetCurGetFifoDataToNext();
    }
}

void CCanProtoBase::InitCanProto() {
    m_nChannelField = 0;
    {
        std::lock_guard<std::mutex> hold(m_hReplyLock);
        m_nSequence = 121;
        m_bRequestPending = 0;
    }
    // Both time-outs are in milliseconds; instructions get longer than register accesses.
    m_nRegTimeOut = 3000;
    m_nInsTimeOut = 5000;
    LockTxFifo(1);
    m_cTxFifo.CreateFifo(kFifoFrames);
    LockTxFifo(0);
    m_cRxFifo.CreateFifo(kFifoFrames);
    m_bInit = 1;
    // The names are seen from the device: its write requests land in m_cWriteArea, and its read
    // requests are answered from m_cReadArea. Both start zeroed, so a read of bytes nobody has set
    // yields 0.
    m_cWriteArea.AllocateBuffer(256, 0);
    m_cReadArea.AllocateBuffer(256, 0);
    std::memset(m_cWriteArea.GetBuffer(), 0, 256);
    std::memset(m_cReadArea.GetBuffer(), 0, 256);
    ResetProto(0, 121);
}

uint16_t CCanProtoBase::GetSequenceNumber() {
    std::lock_guard<std::mutex> hold(m_hReplyLock);
    return m_nSequence;
}

// Pending alone is not enough: Request sets that flag before its frame is in the FIFO, and no
// device could answer yet.
int CCanProtoBase::BeRequestAwaitingReply() {
    std::lock_guard<std::mutex> hold(m_hReplyLock);
    return m_bRequestPending && m_bRequestFrameQueued ? 1 : 0;
}

// Sends one request and waits for its answer. The caller holds LockRequest and passes 4 to 8
// bytes, of which bytes 2 and 3 are overwritten with the sequence number. Returns 1 only for a
// reply with status 0; a full FIFO, a time-out and a refusal by the device all give 0.
uint8_t CCanProtoBase::Request(uint32_t device, int function, const uint8_t* payload, int length, int timeoutMs) {
    uint8_t frame[8];
    std::memcpy(frame, payload, static_cast<size_t>(length));
    uint16_t sequence;
    {
        std::lock_guard<std::mutex> hold(m_hReplyLock);
        sequence = m_nSequence;
        // Set before the frame is queued, since a reply that finds no pending request is turned
        // away.
        m_bRequestPending = 1;
        m_bRequestFrameQueued = 0;
    }
    frame[2] = static_cast<uint8_t>(sequence);
    frame[3] = static_cast<uint8_t>(sequence >> 8);
    // Done ahead of queueing, so that it cannot undo the signal of a fast reply.
    ResetReply();
    // Channel field from bit 16, device from bit 3, function in the low three bits. With channel
    // field 0, a read (function 2) of device 30 gives 30 * 8 + 2 = 242.
    const uint32_t id = (static_cast<uint32_t>(m_nChannelField) << 16) | (device << 3) | static_cast<uint32_t>(function);
    if (!SendCanDatas(id, frame, static_cast<uint8_t>(length))) {
        std::lock_guard<std::mutex> hold(m_hReplyLock);
        // The number stays as it was, because no frame carrying it was queued.
        m_bRequestPending = 0;
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(m_hReplyLock);
        m_bRequestFrameQueued = 1;
    }
    // Waits without m_hReplyLock, which the receive side needs to store the reply.
    const uint8_t replied = WaitForReply(timeoutMs);
    std::lock_guard<std::mutex> hold(m_hReplyLock);
    // A reply may slip in between the end of the wait and this lock. It has then cleared the
    // pending flag and advanced the number itself, so it counts as an answer and the number is not
    // advanced twice.
    if (!replied && m_bRequestPending) {
        // Timed out: the next request carries a new number, so a late reply
        // to this one is refused instead of being taken for the next one's.
        m_bRequestPending = 0;
        ++m_nSequence;
        return 0;
    }
    return m_Reply[1] == 0 ? 1 : 0;
}

// The address goes low byte first into bytes 0 and 1, the data from byte 4. Two bytes for address
// 0x0110 thus make a 6-byte frame starting 0x10, 0x01. More than 4 bytes do not fit and return 0
// with nothing sent.
uint8_t CCanProtoBase::WriteTargetReg(uint32_t device, uint16_t address, const void* data, uint8_t length) {
    MY_ASSERT(device <= 255);
    LockRequest(1);
    if (!m_bInit) {
        // Unlocked before the assertion, so that an assertion that leaves the function does not
        // block later requests.
        LockRequest(0);
        MY_ASSERT(m_bInit);
    }
    if (length > 4) {
        LockRequest(0);
        return 0;
    }
    uint8_t payload[8] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0, 0};
    if (length > 0) std::memcpy(payload + 4, data, length);
    const uint8_t result = Request(device, 1, payload, 4 + length, m_nRegTimeOut);
    LockRequest(0);
    return result;
}

// Byte 4 of the request carries the number of bytes wanted. A length above 4 asserts here, whereas
// WriteTargetReg returns 0. destination is written only on success.
uint8_t CCanProtoBase::ReadTargetReg(uint32_t device, uint16_t address, void* destination, uint8_t length) {
    MY_ASSERT(device <= 255);
    LockRequest(1);
    if (!m_bInit || length > 4) {
        LockRequest(0);
        MY_ASSERT(m_bInit);
        MY_ASSERT(length <= 4);
    }
    const uint8_t payload[5] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0, 0, length};
    const uint8_t result = Request(device, 2, payload, 5, m_nRegTimeOut);
    if (result) {
        // Request has released this lock by now, but LockRequest is still held, so no other
        // request can replace the reply before it is copied.
        std::lock_guard<std::mutex> hold(m_hReplyLock);
        std::memcpy(destination, m_Reply + 4, length);
    }
    LockRequest(0);
    return result;
}

// Shares the reply handling of the register calls but uses function 0 and m_nInsTimeOut.
uint8_t CCanProtoBase::ExecInstruction(uint32_t device, uint8_t instruction) {
    MY_ASSERT(device <= 255);
    LockRequest(1);
    if (!m_bInit) {
        LockRequest(0);
        MY_ASSERT(m_bInit);
    }
    const uint8_t payload[4] = {instruction, static_cast<uint8_t>(m_nChannelField), 0, 0};
    const uint8_t result = Request(device, 0, payload, 4, m_nInsTimeOut);
    LockRequest(0);
    return result;
}

// Queues the pack and returns without waiting for an answer; 1 means queued, not sent. Two header
// bytes leave room for 6 bytes of data.
uint8_t CCanProtoBase::SendShortChannelPack(uint32_t device, uint8_t subChannel, const void* data, uint8_t length) {
    MY_ASSERT(m_bInit);
    MY_ASSERT(device <= 255);
    MY_ASSERT(length <= 6);
    uint8_t payload[8] = {subChannel, static_cast<uint8_t>(m_nChannelField)};
    if (length > 0) std::memcpy(payload + 2, data, length);
    const uint32_t id = (static_cast<uint32_t>(m_nChannelField) << 16) | (device << 3) | 4u;
    return SendCanDatas(id, payload, static_cast<uint8_t>(2 + length));
}

uint8_t CCanProtoBase::SendCanDatas(uint32_t identifier, const void* data, uint8_t length) {
    MY_ASSERT(m_bInit);
    // Only function 6 may exceed 8 bytes; such a payload goes to the long pool.
    MY_ASSERT(length <= 8 || (identifier & 7) == 6);
    LockTxFifo(1);
    // Counts refused frames too, so offered minus accepted is the number turned away by a full
    // FIFO.
    ++m_nTxOffered;
    CanMsgFifo* element = m_cTxFifo.GetNextAppendFifoDatPointer(0);
    if (element == nullptr) {
        LockTxFifo(0);
        return 0;
    }
    element->SetData(identifier, static_cast<const uint8_t*>(data), length);
    // The element is filled before this step hands it to the tick, which could otherwise take it
    // half written.
    m_cTxFifo.SetNextAppendFifoDataToNext();
    ++m_nTxAccepted;
    LockTxFifo(0);
    return 1;
}

int CCanProtoBase::GetTxFifoEmptyLen() {
    MY_ASSERT(m_bInit);
    LockTxFifo(1);
    const int free = m_cTxFifo.GetFifoEmptyLen();
    LockTxFifo(0);
    return free;
}

// Sends queued frames in order until the FIFO is empty or OnTxFifoOut refuses one. Two ticks must
// not overlap: both would take the same first element, and GetData asserts on the second take.
void CCanProtoBase::C_TxFifoTick(int* count) {
    MY_ASSERT(m_bInit);
    if (count != nullptr) *count = 0;
    for (;;) {
        // Counts looks, not frames: sending three frames and then finding the FIFO empty adds 4.
        ++m_nTxPolls;
        CanMsgFifo* element = m_cTxFifo.GetCurGetFifoDataPointer();
        if (element == nullptr) return;
        uint32_t id = 0;
        const uint8_t* data = nullptr;
        int length = 0;
        element->GetData(id, data, length);
        const uint8_t sent = OnTxFifoOut(id, data, length);
        // On refusal only the taken mark is cleared. ReleaseGetData would hand back the pool
        // buffer of a long frame that still has to be sent.
        if (!sent) {
            // Stays first: everything behind it waits for the next cycle.
            element->m_bTaken = 0;
            m_cTxFifo.ReleaseCurGetFifoDataPointer();
            return;
        }
        // Released before the FIFO moves on, because afterwards an appender may reuse the slot.
        element->ReleaseGetData();
        m_cTxFifo.SetCurGetFifoDataToNext();
        ++m_nTxOut;
        if (count != nullptr) ++*count;
    }
}

// Function 3 answers our own request, 1 and 2 are a device writing or reading our areas, 7 is
// accepted without action, and the rest is queued for GetCanDataFromFifo.
uint8_t CCanProtoBase::C_OnRecvCanData(uint32_t identifier, const uint8_t* data, uint8_t length, int* reason) {
    MY_ASSERT(m_bInit);
    int dummy = 0;
    int& why = reason != nullptr ? *reason : dummy;
    const int function = identifier & 7;
    const uint32_t sender = (identifier >> 16) & 0x1FFF;
    // The sender of the request becomes the addressed device of the answer: for sender 30 and
    // channel field 0 this is 30 * 8 + 3 = 243.
    const uint32_t replyId = (static_cast<uint32_t>(m_nChannelField) << 16) | (sender << 3) | 3u;
    if (length > 8) {
        CardCountDrop(kCanDropLongFrame, "device frame longer than 8 bytes");
        why = kCanRecvBadFrame;
        return 0;
    }
    if ((function == 1 || function == 2) && sender > 255) {
        // The sender field is 13 bits wide but the transmit side addresses
        // devices 0..255 only: the answer could not be sent.
        CardCountDrop(kCanDropDevice, "device register request from a device number above 255");
        why = kCanRecvBadFrame;
        return 0;
    }
    switch (function) {
        case 3: {
            std::lock_guard<std::mutex> hold(m_hReplyLock);
            if (!m_bRequestPending) {
                why = kCanRecvNoRequest;
                return 0;
            }
            // Bytes 2 and 3 hold the number low byte first, so 121 arrives as 121, 0. The late
            // answer to a timed-out request fails here.
            if (length < 4 || static_cast<uint16_t>(data[2] | (data[3] << 8)) != m_nSequence) {
                why = kCanRecvStaleSequence;
                return 0;
            }
            // Cleared first, so a short reply reads as zeros past its end and not as bytes of an
            // earlier one.
            std::memset(m_Reply, 0, sizeof m_Reply);
            std::memcpy(m_Reply, data, length);
            // Clearing the flag also turns away a duplicate of this reply, and tells a Request
            // that has just timed out that its answer did come.
            m_bRequestPending = 0;
            ++m_nSequence;
            SignalReply();
            return 1;
        }
        case 1: {
            const int n = length - 4;
            if (n < 0 || n > 4) return 0;
            const int address = data[0] | (data[1] << 8);
            uint8_t status = 1;
            // Four bytes at address 251 pass, as 251 + 4 is 255; at 252 the request is answered
            // with status 1 and nothing is stored.
            if (address + n < 256) {
                std::memcpy(static_cast<uint8_t*>(m_cWriteArea.GetBuffer()) + address, data + 4, static_cast<size_t>(n));
                status = 0;
            }
            // Echoes the device's own sequence bytes, by which it can match the answer to its
            // request.
            const uint8_t reply[4] = {0, status, data[2], data[3]};
            return SendCanDatas(replyId, reply, 4);
        }
        case 2: {
            if (length < 5) {
                CardCountDrop(kCanDropReadRequest, "device read request shorter than 5 bytes");
                why = kCanRecvBadFrame;
                return 0;
            }
            const int n = data[4];
            const int address = data[0] | (data[1] << 8);
            // Starts out as a refusal of 4 bytes with status 1; only the in-range branch below
            // changes it to status 0 and appends data. A request for 9 bytes therefore still gets
            // an answer.
            uint8_t reply[8] = {0, 1, data[2], data[3]};
            int replyLength = 4;
            if (n > 4) {
                // A device asking for more than 4 bytes is refused, not obeyed.
                CardCountDrop(kCanDropReadRequest, "device read request for more than 4 bytes");
            } else if (address + n < 256) {
                std::memcpy(reply + 4, static_cast<const uint8_t*>(m_cReadArea.GetBuffer()) + address, static_cast<size_t>(n));
                reply[1] = 0;
                replyLength = 4 + n;
            }
            if (!SendCanDatas(replyId, reply, static_cast<uint8_t>(replyLength))) {
                why = kCanRecvReplyNotQueued;
                return 0;
            }
            return 1;
        }
        case 7:
            return 1;
        default: {
            if (length == 0) {
                CardCountDrop(kCanDropShortFrame, "device frame of length 0");
                why = kCanRecvBadFrame;
                return 0;
            }
            CanMsgFifo* element = m_cRxFifo.GetNextAppendFifoDatPointer(0);
            if (element == nullptr) {
                why = kCanRecvFifoFull;
                return 0;
            }
            element->SetData(identifier, data, length);
            m_cRxFifo.SetNextAppendFifoDataToNext();
            return 1;
        }
    }
}

// Takes the oldest queued frame and splits its identifier: (300 << 16) | 4 gives device 300,
// second 0, function 4. Returns 0 when nothing is queued.
uint8_t CCanProtoBase::GetCanDataFromFifo(int& device, uint8_t* data, uint8_t& length, uint8_t& function, int& second) {
    MY_ASSERT(m_bInit);
    CanMsgFifo* element = m_cRxFifo.GetCurGetFifoDataPointer();
    if (element == nullptr) return 0;
    uint32_t id = 0;
    const uint8_t* bytes = nullptr;
    int n = 0;
    element->GetData(id, bytes, n);
    length = static_cast<uint8_t>(n);
    function = static_cast<uint8_t>(id & 7);
    second = static_cast<int>((id >> 3) & 0x1FFF);
    device = static_cast<int>((id >> 16) & 0x1FFF);
    // Copies 8 bytes whatever the length, so data needs room for 8, and only the first length
    // bytes belong to this frame.
    std::memcpy(data, bytes, 8);
    element->ReleaseGetData();
    m_cRxFifo.SetCurGetFifoDataToNext();
    return 1;
}
