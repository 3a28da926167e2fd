// Group messages: many small records gathered into one frame.
//
// CCommunicater_MsgPack_HugePackGroupSend gathers records in one growing
// buffer and sends them as one group; on receipt it checks a group and hands
// its records on, in order. CTcpCommunicater_HugePackGroupSend binds it to a
// framed connection: every group is one frame of type 0, and every data
// frame received must be a group.
//
// Group (docs/arch/net.md, "Group"): {u32 total length with header, u32
// record count, u64 marker 0x21A0B56}, then records back to back: {u32
// record length with its 8-byte header, i32 type, data}. A received group is
// checked whole before any record is delivered (length field, marker, every
// record inside the group, count, records filling it exactly); a malformed
// group delivers nothing and closes the link with a reason text.
#pragma once

#include <cstdint>

#include "basekit/buffers/buffer.h"
#include "basekit/net/tcpcommunicater.h"
#include "basekit/locks/mycriticalsection.h"

inline constexpr uint64_t kGroupMarker = 0x21A0B56ull;

struct GroupHeader {
    uint32_t nLength;  // whole group, header included
    uint32_t nCount;   // records
    uint64_t nMarker;  // kGroupMarker
};
static_assert(sizeof(GroupHeader) == 16);

class CCommunicater_MsgPack_HugePackGroupSend {
public:
    CCommunicater_MsgPack_HugePackGroupSend();
    virtual ~CCommunicater_MsgPack_HugePackGroupSend() = default;
    CCommunicater_MsgPack_HugePackGroupSend(const CCommunicater_MsgPack_HugePackGroupSend&) = delete;
    CCommunicater_MsgPack_HugePackGroupSend& operator=(const CCommunicater_MsgPack_HugePackGroupSend&) = delete;

    // Appends one record (nothing is sent); 1. Requires len >= 0.
    int SendSockMsg_HugeSec(int type, const void* data, int len);
    // Appends one record whose data is the head bytes followed by the data
    // bytes, under one hold of the group lock (nothing is sent). The group's
    // length afterwards, header included. Requires headLen >= 0, len >= 0.
    int AppendRecordInTwoParts(int type, const void* head, int headLen, const void* data, int len);
    // Sends what is gathered (1 at once when nothing is) and starts a new
    // group; the records of a failed send are dropped. The send's result.
    int SendAllHugePack();
    // Length of the group being gathered, header included (16 when empty).
    int GetCurHugePackSize();
    // Checks a received group and hands its records to
    // OnProcessRecvMsgPackData in order. 1; 0 when the group is malformed
    // (nothing delivered; reason in error) or a record was refused.
    int C_RecvHugeMsgPackData(const void* group, int len, CString& error);
    // 1 when the group is well formed and holds records of this type only
    // (at least one).
    static int GroupOfOneType(const void* group, int len, int type);

protected:
    // One received record; 0 refuses it.
    virtual int OnProcessRecvMsgPackData(unsigned int type, void* data, int len) = 0;
    // Sends one finished group.
    virtual int OnSendHugeMsgPack(const void* group, int len) = 0;

private:
    // The whole-group checks of a received group: 1, or 0 with the reason.
    static int CheckGroup(const void* group, int len, CString& error);

    CBuffer m_cGroup;  // header first; its size is the group's length
    CMyCriticalSection m_hGroupLock;
    int m_nCount = 0;
};

class CTcpCommunicater_HugePackGroupSend : public CCommunicater_MsgPack_HugePackGroupSend, public CTcpCommunicater {
public:
    CTcpCommunicater_HugePackGroupSend() : CTcpCommunicater(50, 50) {}
    // Requires the release (raises the report otherwise).
    ~CTcpCommunicater_HugePackGroupSend();

    void ReleaseSubClass_CTcpCommunicater_HugePackGroupSend();

protected:
    // The group becomes one frame of type 0.
    int OnSendHugeMsgPack(const void* group, int len) override { return SendSockMsg(0, group, len); }
    // Frames of another type and malformed groups close the link.
    int OnProcessRecvTcpSocketData(unsigned int type, void* payload, int len) override;

private:
    int m_bReleased = 0;
};
