/*
 * Builds outgoing groups and takes received ones apart. The append methods and SendAllHugePack
 * share one buffer and one record count under the group lock, and the buffer begins with room for
 * the header, which is filled in only when the group is sent. The receiving side uses neither of
 * them: it walks the caller's bytes twice, first to check all lengths and then to deliver the
 * records. The TCP class at the end feeds frames into that path and turns its 0 result into a
 * closed link.
 */
#include "basekit/net/hugepackgroup.h"

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

CCommunicater_MsgPack_HugePackGroupSend::CCommunicater_MsgPack_HugePackGroupSend() {
    // The header's 16 bytes are reserved up front, so the first record lands at offset 16. The
    // length and count written here are provisional; SendAllHugePack overwrites them.
    m_cGroup.AllocateBuffer(16, 0);
    GroupHeader header{16, 0, kGroupMarker};
    std::memcpy(m_cGroup.GetBuffer(), &header, 16);
}

int CCommunicater_MsgPack_HugePackGroupSend::SendSockMsg_HugeSec(int type, const void* data, int len) {
    MY_ASSERT(len >= 0 && (data != nullptr || len == 0), "SendSockMsg_HugeSec: bad data or length");
    AppendRecordInTwoParts(type, data, len, nullptr, 0);
    return 1;
}

int CCommunicater_MsgPack_HugePackGroupSend::AppendRecordInTwoParts(int type, const void* head, int headLen,
                                                                   const void* data, int len) {
    MY_ASSERT(headLen >= 0 && (head != nullptr || headLen == 0) && len >= 0 && (data != nullptr || len == 0),
              "AppendRecordInTwoParts: bad data or length");
    // The lock covers reading the old size, growing and copying. Without it two callers could take
    // the same offset and overwrite each other's record.
    CAutoLock<CMyCriticalSection> lock(&m_hGroupLock);
    const int old = m_cGroup.GetLogicalBufferSize();
    const int size = old + headLen + len + 8;
    m_cGroup.ExpandBuffer(size, 0);
    // Fetched after the expansion, so the pointer stays right even if growing moved the storage.
    unsigned char* p = m_cGroup.GetBuffer() + old;
    // With headLen 4 and len 3 the record length is 15: an empty group grows from 16 to 31 bytes,
    // the head goes to p + 8 and the data to p + 12.
    const uint32_t recordLength = static_cast<uint32_t>(headLen + len) + 8;
    std::memcpy(p, &recordLength, 4);
    std::memcpy(p + 4, &type, 4);
    // A part of length 0 may have a null pointer, which must not reach memcpy.
    if (headLen) std::memcpy(p + 8, head, static_cast<size_t>(headLen));
    if (len) std::memcpy(p + 8 + headLen, data, static_cast<size_t>(len));
    ++m_nCount;
    return size;
}

int CCommunicater_MsgPack_HugePackGroupSend::SendAllHugePack() {
    CAutoLock<CMyCriticalSection> lock(&m_hGroupLock);
    if (m_nCount == 0) return 1;
    GroupHeader header{static_cast<uint32_t>(m_cGroup.GetLogicalBufferSize()), static_cast<uint32_t>(m_nCount),
                       kGroupMarker};
    std::memcpy(m_cGroup.GetBuffer(), &header, 16);
    // The lock stays held during the send because the override reads straight from m_cGroup.
    // Appenders wait until it returns, then reuse the same bytes.
    const int result = OnSendHugeMsgPack(m_cGroup.GetBuffer(), static_cast<int>(header.nLength));
    m_cGroup.ExpandBuffer(16, 0);  // memory kept for the next group
    m_nCount = 0;
    return result;
}

int CCommunicater_MsgPack_HugePackGroupSend::GetCurHugePackSize() {
    CAutoLock<CMyCriticalSection> lock(&m_hGroupLock);
    return m_cGroup.GetLogicalBufferSize();
}

int CCommunicater_MsgPack_HugePackGroupSend::CheckGroup(const void* group, int len, CString& error) {
    const unsigned char* p = static_cast<const unsigned char*>(group);
    // This also turns away negative lengths, so the later casts of len to unsigned keep its value.
    if (len < 16 || !p) {
        error.Format(u"Bad group from the peer: %d bytes, shorter than its header", len);
        return 0;
    }
    GroupHeader header;
    std::memcpy(&header, p, 16);
    if (header.nLength != static_cast<uint32_t>(len) || header.nMarker != kGroupMarker) {
        error.Format(u"Bad group from the peer: length field %u for %d bytes, marker 0x%I64x", header.nLength, len,
                     static_cast<long long>(header.nMarker));
        return 0;
    }
    // Every record must lie inside the group and together they fill it
    // exactly; checked before any record is delivered.
    uint32_t offset = 16;
    for (uint32_t i = 0; i < header.nCount; ++i) {
        uint32_t recordLength;
        // The sums are done in 64 bits so they cannot wrap. A huge count does not mean a long
        // loop, since each accepted record moves the offset by at least 8 and the walk stops at
        // len.
        if (static_cast<uint64_t>(offset) + 8 > static_cast<uint64_t>(len)) {
            error.Format(u"Bad group from the peer: record %u of %u starts past the end", i, header.nCount);
            return 0;
        }
        std::memcpy(&recordLength, p + offset, 4);
        // A length below 8 would make the data length negative in C_RecvHugeMsgPackData, and 0
        // would stall the walk. Length 0xFFFFFFF8 at offset 16 is refused here; a 32-bit sum would
        // wrap to 8 and pass.
        if (recordLength < 8 || static_cast<uint64_t>(offset) + recordLength > static_cast<uint64_t>(len)) {
            error.Format(u"Bad group from the peer: record %u has length %u", i, recordLength);
            return 0;
        }
        offset += recordLength;
    }
    // Catches bytes left after the last counted record. Records of 11 and 8 bytes make a 35-byte
    // group; with a count of 1 the offset stops at 27 and the group is refused.
    if (offset != static_cast<uint32_t>(len)) {
        error.Format(u"Bad group from the peer: %u records fill %u of %d bytes", header.nCount, offset, len);
        return 0;
    }
    return 1;
}

int CCommunicater_MsgPack_HugePackGroupSend::GroupOfOneType(const void* group, int len, int type) {
    CString error;
    // Once this passes, the loop below can follow the length fields without bounds checks of its
    // own. The reason text is dropped, so a malformed group and a mixed one both give 0.
    if (!CheckGroup(group, len, error)) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(group);
    uint32_t count;
    std::memcpy(&count, p + 4, 4);
    uint32_t offset = 16;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t recordLength;
        int32_t recordType;
        std::memcpy(&recordLength, p + offset, 4);
        std::memcpy(&recordType, p + offset + 4, 4);
        if (recordType != type) return 0;
        offset += recordLength;
    }
    return count > 0 ? 1 : 0;
}

int CCommunicater_MsgPack_HugePackGroupSend::C_RecvHugeMsgPackData(const void* group, int len, CString& error) {
    if (!CheckGroup(group, len, error)) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(group);
    GroupHeader header;
    std::memcpy(&header, p, 16);
    uint32_t offset = 16;
    for (uint32_t i = 0; i < header.nCount; ++i) {
        uint32_t recordLength;
        int32_t type;
        std::memcpy(&recordLength, p + offset, 4);
        std::memcpy(&type, p + offset + 4, 4);
        // The handler gets a pointer into the caller's group, not a copy. A record of length 8
        // gives length 0, and its pointer may then be the end of the group. Records delivered
        // before a refused one are not taken back.
        if (!OnProcessRecvMsgPackData(static_cast<unsigned int>(type), const_cast<unsigned char*>(p) + offset + 8,
                                      static_cast<int>(recordLength) - 8)) {
            error.Format(u"Group record %u (type %d) was refused", i, type);
            return 0;
        }
        offset += recordLength;
    }
    return 1;
}

CTcpCommunicater_HugePackGroupSend::~CTcpCommunicater_HugePackGroupSend() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpCommunicater_HugePackGroupSend destroyed without its release");
}

void CTcpCommunicater_HugePackGroupSend::ReleaseSubClass_CTcpCommunicater_HugePackGroupSend() {
    ReleaseSubClass_CTcpCommunicater();
    m_bReleased = 1;
}

int CTcpCommunicater_HugePackGroupSend::OnProcessRecvTcpSocketData(unsigned int type, void* payload, int len) {
    CString error;
    if (type != 0) {
        error.Format(u"Bad frame on a grouped link: type %u (groups travel as type 0)", type);
        CloseOnBadPeerData(error);
        return 1;
    }
    // A refused record closes the link just as a malformed group does, because both come back as
    // 0. The return value stays 1 either way.
    if (!C_RecvHugeMsgPackData(payload, len, error)) CloseOnBadPeerData(error);
    return 1;
}
