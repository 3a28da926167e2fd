#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

namespace {

// The payload of int32 values, in order.
std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

}  // namespace

// The table's shape is the protocol: ids in order and unique, every request
// answered by a reply row of id + 1 (64 by 65, 67 being the pushed record),
// rules exactly on the messages a client sends, and the ids the wire carries.
TEST(MessageTable, RowsDescribeTheWire) {
    int count = 0;
    const CMessageRow* rows = MessageTable(count);
    ASSERT_GT(count, 0);
    std::set<int> requests, packs, replies, pushes;
    for (int i = 0; i < count; ++i) {
        const CMessageRow& r = rows[i];
        if (i > 0) {
            EXPECT_LT(MsgId(rows[i - 1].eMsg), MsgId(r.eMsg));
        }
        EXPECT_EQ(FindMessage(MsgId(r.eMsg)), &r);
        const bool fromClient = r.eKind == EMsgKind::ClientPack || r.eKind == EMsgKind::Request;
        EXPECT_EQ(r.pRule != nullptr, fromClient) << MsgId(r.eMsg);
        if (r.eKind == EMsgKind::Request) {
            requests.insert(MsgId(r.eMsg));
            EXPECT_EQ(MsgId(r.eReply), MsgId(r.eMsg) + 1);
            const CMessageRow& reply = MessageRow(r.eReply);
            EXPECT_EQ(reply.eKind, EMsgKind::Reply);
            EXPECT_EQ(reply.nReplySize, r.nReplySize);
        }
        if (r.eKind == EMsgKind::ClientPack) packs.insert(MsgId(r.eMsg));
        if (r.eKind == EMsgKind::Reply) replies.insert(MsgId(r.eMsg));
        if (r.eKind == EMsgKind::Push) pushes.insert(MsgId(r.eMsg));
    }
    EXPECT_EQ(requests, (std::set<int>{0, 3, 5, 7, 11, 13, 15, 19, 21, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47,
                                       49, 53, 60, 62, 64, 68, 81}));
    EXPECT_EQ(packs, (std::set<int>{2, 23, 24, 51, 52, 55, 56, 57, 59, 70, 71, 72, 73, 74, 75}));
    EXPECT_EQ(pushes, (std::set<int>{66, 67, 76}));
    EXPECT_EQ(replies.size(), requests.size());
    EXPECT_EQ(FindMessage(9), nullptr);
    EXPECT_EQ(FindMessage(-1), nullptr);
    EXPECT_EQ(FindMessage(83), nullptr);
    // Fixed reply sizes the client and server hold each other to.
    EXPECT_EQ(MessageRow(EPulseMsg::Handshake).nReplySize, 24);
    EXPECT_EQ(MessageRow(EPulseMsg::GetControlServerSupportProperty).nReplySize, 44);
    EXPECT_EQ(MessageRow(EPulseMsg::GetCurIoInput).nReplySize, 1);
    EXPECT_EQ(MessageRow(EPulseMsg::ReadDeviceReg).nReplySize, kVariableReplySize);
}

TEST(MessageTable, ViolationsAreRefusedWithAReason) {
    CProtocolLimits limits;  // 32 threads, 32 axes
    struct Case {
        bool request;
        int id;
        std::vector<unsigned char> payload;
        int ok;
    } cases[] = {
        {true, 0, Ints({0}), 1},
        {true, 0, {}, 0},
        {true, 33, {}, 1},
        {true, 33, Ints({0}), 0},
        {true, 37, Ints({1, 0, 4}), 1},
        {true, 37, Ints({300, 0, 4}), 1},  // the CAN id is answered by the handler
        {true, 37, Ints({1, 0, 5}), 0},
        {true, 39, Ints({300, 0, 2, 0}), 0},  // 12 + n must be the length: 16 != 14
        {true, 39, Ints({1, 0, -1}), 0},
        {true, 39, Ints({1, 0, 4, 7}), 1},
        {true, 49, Ints({1, 1, 1, 1, 1}), 1},
        {true, 49, Ints({1, -1, 1, 1, 1}), 0},
        {true, 81, Ints({1, 0, 0, 0, 0, 0, 1, 0}), 1},
        {true, 81, Ints({1, 0, 5, 4, 0, 0, 1, 0}), 0},
        {true, 81, Ints({1, 0, 0, 9000, 0, 0, 1, 0}), 0},
        {true, 25, Ints({32}), 1},
        {true, 25, Ints({33}), 0},
        {true, 27, Ints({0}), 0},
        {true, 31, Ints({64}), 0},
        {true, 43, Ints({256}), 0},
        {true, 5, Ints({32}), 0},
        {true, 11, Ints({-1}), 0},
        {true, 62, Ints({-1, 5, 4}), 1},  // start above end: an empty reply
        {true, 62, Ints({0, 0, 8096}), 0},
        {true, 99, {}, 0},
        {false, 99, {}, 0},
        {false, 51, Ints({1, 0, 0}), 0},
        {false, 55, Ints({0, 0}), 0},
        {false, 55, Ints({0, 100, 1}), 0},
        {false, 71, Ints({-1}), 0},
        {false, 72, Ints({31, 1}), 1},
        {false, 74, Ints({99, 1}), 1},  // the handler raises the controller error
        {false, 70, {}, 1},
        // Payloads shorter than the fields their rule reads.
        {true, 39, Ints({1, 0}), 0},
        {true, 49, Ints({1, 1, 1, 1}), 0},
        {true, 62, Ints({0, 0}), 0},
        {true, 81, Ints({1, 0, 0, 0, 0, 0, 1}), 0},
        {false, 55, Ints({0}), 0},
        {false, 55, Ints({32, 0}), 0},  // a thread past the last
        // A sound NOP record (opcode 93) for the last thread and the one past it.
        {false, 55, Ints({31, 8, 93, 0}), 1},
        {false, 55, Ints({32, 8, 93, 0}), 0},
        {false, 55, Ints({-1, 8, 93, 0}), 0},
        // Each bound on its last value inside and its first outside.
        {true, 11, Ints({31}), 1},
        {true, 11, Ints({32}), 0},
        {true, 37, Ints({1, 0, 1}), 1},
        {true, 37, Ints({1, 0, 0}), 0},
        {true, 62, Ints({0, 8095, 8095}), 1},
        {true, 62, Ints({0, 8096, 8096}), 0},  // one register, past the last
        {true, 62, Ints({0, -1, 5}), 0},
        {true, 62, Ints({-1, 80959, 80959}), 1},
        {true, 62, Ints({-1, 80960, 80960}), 0},
        {true, 81, Ints({1, 0, 0, 8095, 0, 0, 1, 0}), 1},
        {true, 81, Ints({1, 0, 0, 8096, 0, 0, 1, 0}), 0},
        {true, 81, Ints({1, 0, -1, 5, 0, 0, 1, 0}), 0},
        {true, 81, Ints({1, 0, 0, 0, 5, 4, 1, 0}), 0},  // the output side
        {true, 81, Ints({1, 0, 0, 0, 0, 8096, 1, 0}), 0},
        // A request's id sent as a pack, and a pack's as a request.
        {false, 0, Ints({0}), 0},
        {true, 70, {}, 0},
    };
    for (const Case& c : cases) {
        std::string reason;
        const void* p = c.payload.empty() ? nullptr : c.payload.data();
        const int n = static_cast<int>(c.payload.size());
        const int ok = c.request ? CheckClientRequest(c.id, p, n, limits, reason)
                                 : CheckClientStandardPack(c.id, p, n, limits, reason);
        EXPECT_EQ(ok, c.ok) << (c.request ? "request " : "pack ") << c.id << " " << reason;
        if (!ok) {
            EXPECT_FALSE(reason.empty());
        }
    }
}


// A length without its bytes is refused before any rule reads them.
TEST(MessageTable, ALengthWithoutPayloadIsRefused) {
    CProtocolLimits limits;
    std::string reason;
    EXPECT_EQ(CheckClientRequest(39, nullptr, 16, limits, reason), 0);
    EXPECT_EQ(reason, "no payload");
    const std::vector<unsigned char> four = Ints({0});
    EXPECT_EQ(CheckClientRequest(0, four.data(), -4, limits, reason), 0);
    EXPECT_EQ(reason, "no payload");
}

// Lengths and counts from the wire at the ends of their range: every rule
// refuses them without overflowing a sum (the sanitizer build ends at a
// signed overflow), and a payload above the largest message is refused
// before any rule reads it.
TEST(MessageTable, ExtremeLengthsAndCountsAreRefusedWithoutOverflow) {
    CProtocolLimits limits;
    constexpr int kMax = 0x7FFFFFFF, kMin = -0x7FFFFFFF - 1;
    struct Case {
        bool request;
        int id;
        std::vector<unsigned char> payload;
    } cases[] = {
        {true, 39, Ints({1, 0, kMax})},
        {true, 39, Ints({1, 0, kMax - 11, 0})},
        {true, 39, Ints({1, 0, kMin})},
        {true, 37, Ints({1, 0, kMax})},
        {true, 25, Ints({kMax})},
        {true, 62, Ints({0, kMin, kMax})},
        {true, 62, Ints({kMin, 0, 1})},
        {true, 81, Ints({1, 1, kMin, kMax, kMin, kMax, 1, 1})},
        {true, 81, Ints({1, 1, 0, kMax, 0, 0, 1, 1})},
        {true, 49, Ints({kMin, kMax, 0, 0, 0})},
        {false, 55, Ints({0, kMax, 1, kMax})},
        {false, 55, Ints({0, 8, 1, kMax})},
        {false, 57, Ints({0, 16, 0, kMax})},
        {false, 59, Ints({0, 16, 0, kMax})},
        {true, 60, Ints({kMax, 16, kMax, -1})},
    };
    for (const Case& c : cases) {
        std::string reason;
        const int n = static_cast<int>(c.payload.size());
        const int ok = c.request ? CheckClientRequest(c.id, c.payload.data(), n, limits, reason)
                                 : CheckClientStandardPack(c.id, c.payload.data(), n, limits, reason);
        EXPECT_EQ(ok, 0) << (c.request ? "request " : "pack ") << c.id;
        EXPECT_FALSE(reason.empty());
    }
    // 39 with the data its length names is still accepted.
    std::vector<unsigned char> write = Ints({1, 0, 3});
    write.resize(15, 7);
    std::string reason;
    EXPECT_EQ(CheckClientRequest(39, write.data(), 15, limits, reason), 1) << reason;
    // Above the largest message: refused by its length alone.
    std::vector<unsigned char> huge(static_cast<size_t>(kMaxClientMessageBytes) + 1);
    EXPECT_EQ(CheckClientStandardPack(70, huge.data(), static_cast<int>(huge.size()), limits, reason), 0);
    EXPECT_NE(reason.find("at most"), std::string::npos) << reason;
}
