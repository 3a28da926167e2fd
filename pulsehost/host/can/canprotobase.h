// CCanProtoBase: the host side of the CAN protocol spoken with the servo
// drives, IO modules and data devices.
//
// Builds frames from a device number and a function code, queues every
// outgoing frame in a transmit FIFO that the card step empties once per
// control cycle, runs the request/reply exchanges that read or write a device
// register or make a device execute an instruction, serves the devices'
// register requests from two 256-byte host areas, and keeps all other
// received frames in a receive FIFO. Sending a frame and choosing the channel
// are the derived class's (CCanProtoMutiChannel).
//
// Requests block their calling worker for up to 3000 ms (registers) or
// 5000 ms (instructions) on the card clock; never call them on the thread
// that runs the card step. Identifiers and payloads: docs/arch/can.md.
#pragma once

#include <cstdint>
#include <mutex>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myfifo.h"

// Refusal reasons of C_OnRecvCanData.
enum CanRecvReason {
    kCanRecvStaleSequence = 1,  // a reply whose sequence number is not the current one
    kCanRecvNoRequest = 2,      // a reply while no request is pending
    kCanRecvReplyNotQueued = 3,  // the answer to a device's read request found the transmit FIFO full
    kCanRecvFifoFull = 4,       // the receive FIFO is full
    kCanRecvBadFrame = 5,       // a device frame with a length the protocol does not allow
};

class CCanProtoBase {
public:
    // One element of the transmit or receive FIFO. Frames up to 8 bytes are
    // stored inline; longer ones (synchronisation groups only) in a pooled
    // buffer of exactly their length, owned by the element until released.
    struct CanMsgFifo {
        uint32_t m_nID = 0;
        uint8_t m_Data[8] = {};
        uint8_t m_nLen = 0;
        uint8_t m_bTaken = 0;
        uint8_t* m_pLong = nullptr;
        int m_nPoolIndex = -1;

        // Stores a frame; requires that the element holds no pooled buffer.
        void SetData(uint32_t id, const uint8_t* data, int length);
        // Marks the element taken and gives its identifier, data and length;
        // requires that it is not taken already.
        void GetData(uint32_t& id, const uint8_t*& data, int& length);
        // Ends a read: returns a pooled buffer to the pool.
        void ReleaseGetData();
    };

    CCanProtoBase();
    virtual ~CCanProtoBase();
    CCanProtoBase(const CCanProtoBase&) = delete;  // owns its FIFOs and pooled buffers
    CCanProtoBase& operator=(const CCanProtoBase&) = delete;

    // Channel field 0, sequence number 121, time-outs 3000/5000 ms, both FIFOs
    // for 102,400 frames, both host areas zeroed; then ResetProto(0, 121).
    void InitCanProto();

    // 1 when the device confirmed the write; 0 on a length above 4, a full
    // transmit FIFO, a time-out or a refusal. device <= 255 (report).
    uint8_t WriteTargetReg(uint32_t device, uint16_t address, const void* data, uint8_t length);
    // 1 and the bytes in destination when the device answered. length <= 4 (report).
    uint8_t ReadTargetReg(uint32_t device, uint16_t address, void* destination, uint8_t length);
    // 1 when the device confirmed the instruction.
    uint8_t ExecInstruction(uint32_t device, uint8_t instruction);
    // Queues a short channel pack (length <= 6, report); 1 when queued.
    uint8_t SendShortChannelPack(uint32_t device, uint8_t subChannel, const void* data, uint8_t length);
    // Queues one frame; 1 when queued, 0 when the FIFO is full. A length above
    // 8 is allowed for synchronisation frames (function 6) only (report).
    uint8_t SendCanDatas(uint32_t identifier, const void* data, uint8_t length);
    // The frames the transmit FIFO can still take.
    int GetTxFifoEmptyLen();
    // Moves frames to the hardware in order until it refuses one, which stays
    // at the head. count (may be null) receives the number moved.
    void C_TxFifoTick(int* count);
    // Handles one received frame; 0 with reason set when it is refused.
    uint8_t C_OnRecvCanData(uint32_t identifier, const uint8_t* data, uint8_t length, int* reason);
    // Takes the oldest received frame (data: 8 bytes); 1 when there was one.
    uint8_t GetCanDataFromFifo(int& device, uint8_t* data, uint8_t& length, uint8_t& function, int& second);

    // The sequence number the next request carries.
    uint16_t GetSequenceNumber();
    // 1 while a request's frame is queued or sent and its reply has not come
    // (the requesting worker can do nothing more until the bus answers).
    int BeRequestAwaitingReply();
    // Statistics: offered to the transmit FIFO, accepted, polls, handed to the
    // hardware. 64-bit: the buses of one card pass 2^31 frames within days.
    long long m_nTxOffered = 0, m_nTxAccepted = 0, m_nTxPolls = 0, m_nTxOut = 0;

protected:
    virtual void ResetProto(int channel, int firstSequence) = 0;
    virtual uint8_t OnTxFifoOut(uint32_t identifier, const uint8_t* data, int length) = 0;
    virtual uint8_t WaitForReply(int timeoutMs) = 0;
    virtual void SignalReply() = 0;
    virtual void ResetReply() = 0;
    virtual void LockTxFifo(int lock) = 0;
    virtual void LockRequest(int lock) = 0;

    // Runs one request: queues the frame and waits; 1 and the reply in
    // m_Reply when it came with status 0.
    uint8_t Request(uint32_t device, int function, const uint8_t* payload, int length, int timeoutMs);

    int m_bInit = 0;
    int m_nChannelField = 0;
    int m_nRegTimeOut = 3000, m_nInsTimeOut = 5000;
    CMyFifo<CanMsgFifo> m_cTxFifo, m_cRxFifo;
    CBuffer m_cWriteArea, m_cReadArea;

    // Reply state, shared by the requesting worker and the receive path.
    std::mutex m_hReplyLock;
    uint8_t m_Reply[8] = {};
    uint8_t m_bRequestPending = 0;
    uint8_t m_bRequestFrameQueued = 0;  // the pending request's frame is in the transmit FIFO
    uint16_t m_nSequence = 121;
};
