// One fuzz input through the receiving side of group messages, shared by the
// libFuzzer target (fuzz/hugepackgroup_fuzz.cpp) and its replay test.
//
// The input is a received group: any bytes. Invariants: a group refused
// delivers no record and says why; a group taken delivers records that lie
// inside it, GroupOfOneType agrees with the types delivered, and gathering
// the delivered records again sends the very same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/net/hugepackgroup.h"

namespace hugepackfuzz {

class Recorder : public CCommunicater_MsgPack_HugePackGroupSend {
public:
    struct Record {
        unsigned int type;
        const unsigned char* data;
        int len;
    };
    std::vector<Record> records;
    std::string sent;

protected:
    int OnProcessRecvMsgPackData(unsigned int type, void* data, int len) override {
        records.push_back({type, static_cast<const unsigned char*>(data), len});
        return 1;
    }
    int OnSendHugeMsgPack(const void* group, int len) override {
        sent.assign(static_cast<const char*>(group), static_cast<size_t>(len));
        return 1;
    }
};

}  // namespace hugepackfuzz

// "" when every invariant holds, else what broke.
inline std::string RunHugePackGroupFuzzInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return "";
    // A copy of its own size, so a read past the group is seen.
    std::vector<unsigned char> group(data, data + size);
    const int len = static_cast<int>(size);
    const void* p = size ? group.data() : nullptr;
    hugepackfuzz::Recorder rx;
    CString error;
    const int ok = rx.C_RecvHugeMsgPackData(p, len, error);
    if (!ok) {
        if (!rx.records.empty()) return "a refused group delivered records";
        if (error.IsEmpty()) return "a refused group gave no reason";
        if (CCommunicater_MsgPack_HugePackGroupSend::GroupOfOneType(p, len, 0)) return "GroupOfOneType took a refused group";
        return "";
    }
    bool oneType = !rx.records.empty();
    for (const auto& r : rx.records) {
        if (r.len < 0 || r.data < group.data() + 16 || r.data + r.len > group.data() + size)
            return "a record lies outside the group";
        oneType = oneType && r.type == rx.records[0].type;
    }
    const int firstType = rx.records.empty() ? 0 : static_cast<int>(rx.records[0].type);
    if (CCommunicater_MsgPack_HugePackGroupSend::GroupOfOneType(p, len, firstType) != (oneType ? 1 : 0))
        return "GroupOfOneType disagrees with the records delivered";
    if (rx.records.empty()) return "";
    hugepackfuzz::Recorder tx;
    for (const auto& r : rx.records) tx.SendSockMsg_HugeSec(static_cast<int>(r.type), r.data, r.len);
    tx.SendAllHugePack();
    if (tx.sent.size() != size || std::memcmp(tx.sent.data(), group.data(), size) != 0)
        return "the delivered records gather into other bytes";
    return "";
}
