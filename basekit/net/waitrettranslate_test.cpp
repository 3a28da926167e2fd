#include "basekit/net/waitrettranslate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/net/hugepackgroup.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// A translator over a recording link.
class RecordingTranslator : public CWaitRetTranslate {
public:
    struct Sent {
        int kind;
        std::vector<unsigned char> payload;
    };
    ~RecordingTranslator() override { ReleaseSubClass_CWaitRetTranslate(); }

    std::vector<Sent> sent;
    std::vector<std::pair<int, std::vector<unsigned char>>> normals;
    int connected = 1;
    bool waitInHandler = false;

    int Deliver(int kind, const std::vector<unsigned char>& payload) {
        std::vector<unsigned char> copy = payload;
        return C_OnRecvPackMsg_CWaitRetTranslate(kind, copy.data(), static_cast<int>(copy.size()));
    }
    // When set, the first pause of a wait first delivers this reply (a reply
    // arriving between the wait's look and its pause), then pauses for
    // windowPauseMs.
    std::vector<unsigned char> windowReply;
    int windowPauseMs = 0;
    int pauses = 0;
    int Check_Connection_Validate_CWaitRetTranslate() override { return connected; }
    void CloseConnection() override { connected = 0; }

protected:
    void My_Sleep_CWaitRetTranslate(int ms) override {
        ++pauses;
        if (!windowReply.empty()) {
            Deliver(2, windowReply);
            windowReply.clear();
            ms = windowPauseMs;
        }
        CWaitRetTranslate::My_Sleep_CWaitRetTranslate(ms);
    }
    int SendMsgPack_CWaitRetTranslate(int kind, const void* payload, int len) override {
        const unsigned char* p = static_cast<const unsigned char*>(payload);
        sent.push_back({kind, std::vector<unsigned char>(p, p + len)});
        return 1;
    }
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        normals.push_back({msg, std::vector<unsigned char>(p, p + len)});
        if (waitInHandler) {
            int m, l;
            WaitForRetPackMsg(1, m, l);
        }
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {
        if (waitInHandler) {
            int m, l;
            CheckForRetPackMsg(1, m, l);
        }
    }
};

std::vector<unsigned char> Reply(int msg, unsigned queueId, std::vector<unsigned char> data) {
    std::vector<unsigned char> p(8 + data.size());
    std::memcpy(p.data(), &msg, 4);
    std::memcpy(p.data() + 4, &queueId, 4);
    if (!data.empty()) std::memcpy(p.data() + 8, data.data(), data.size());
    return p;
}

TEST(WaitRetTranslate, QueueIdsAndTheRequestPayload) {
    RecordingTranslator t;
    unsigned id1 = 0, id2 = 0, id3 = 0;
    const unsigned char data[] = {0x0A, 0x0B, 0x0C, 0x0D};
    ASSERT_EQ(1, t.SendStartPairPackMsg(id1, 5, data, 4));
    EXPECT_EQ(1u, id1);
    ASSERT_EQ(1u, t.sent.size());
    EXPECT_EQ(1, t.sent[0].kind);
    const std::vector<unsigned char> expected = {5, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(expected, t.sent[0].payload);
    t.SendStartPairPackMsg(id2, 5, nullptr, 0);
    EXPECT_EQ(65538u, id2);
    EXPECT_EQ(8u, t.sent[1].payload.size());  // a request without data
    t.ReleasePackMsgData(id2);
    t.SendStartPairPackMsg(id3, 5, nullptr, 0);
    EXPECT_EQ(65539u, id3);

    // The reply arrives as kind 2 with the queue id at offset 4.
    int msg = 0, len = 0;
    EXPECT_EQ(-1, t.CheckForRetPackMsg(id1, msg, len));
    t.Deliver(2, Reply(6, id1, {1, 2, 3}));
    ASSERT_EQ(1, t.WaitForRetPackMsg(id1, msg, len));
    EXPECT_EQ(6, msg);
    EXPECT_EQ(3, len);
    EXPECT_EQ(0, std::memcmp(t.GetRetPackMsgData(id1), "\x01\x02\x03", 3));
    t.ReleasePackMsgData(id1);
    EXPECT_THROW(t.ReleasePackMsgData(id1), CMy_Assert_Exception);

    // Not connected: 0 at once, even with the reply in the slot.
    t.Deliver(2, Reply(6, id3, {}));
    t.connected = 0;
    EXPECT_EQ(0, t.WaitForRetPackMsg(id3, msg, len));
    t.connected = 1;
    EXPECT_EQ(1, t.CheckForRetPackMsg(id3, msg, len));
    EXPECT_EQ(0, len);

    // A normal message without data travels as 4 bytes.
    t.SendNormalPackMsg(9, nullptr, 0);
    EXPECT_EQ(0, t.sent.back().kind);
    EXPECT_EQ(4u, t.sent.back().payload.size());
}

// A stored reply counts as untaken until its caller meets it: by a wait, a
// check or the release. Late replies and repeated copies do not count.
TEST(WaitRetTranslate, StoredRepliesCountAsUntakenUntilTheirCallerMeetsThem) {
    RecordingTranslator t;
    unsigned a = 0, b = 0, c = 0;
    ASSERT_EQ(1, t.SendStartPairPackMsg(a, 1, nullptr, 0));
    ASSERT_EQ(1, t.SendStartPairPackMsg(b, 1, nullptr, 0));
    ASSERT_EQ(1, t.SendStartPairPackMsg(c, 1, nullptr, 0));
    EXPECT_EQ(0, t.GetUntakenReplyCount());
    t.Deliver(2, Reply(2, a, {1}));
    t.Deliver(2, Reply(2, a, {1}));  // a repeated copy
    t.Deliver(2, Reply(2, b, {2}));
    t.Deliver(2, Reply(2, c, {3}));
    t.Deliver(2, Reply(2, (c & 0xFFFF0000u) | ((c + 1) & 0xFFFF), {4}));  // late: another counter
    EXPECT_EQ(3, t.GetUntakenReplyCount());
    int msg = 0, len = 0;
    ASSERT_EQ(1, t.WaitForRetPackMsg(a, msg, len));
    EXPECT_EQ(2, t.GetUntakenReplyCount());
    ASSERT_EQ(1, t.CheckForRetPackMsg(b, msg, len));
    ASSERT_EQ(1, t.CheckForRetPackMsg(b, msg, len));
    EXPECT_EQ(1, t.GetUntakenReplyCount());
    t.ReleasePackMsgData(c);  // released unread
    EXPECT_EQ(0, t.GetUntakenReplyCount());
    t.ReleasePackMsgData(a);
    t.ReleasePackMsgData(b);
    EXPECT_EQ(0, t.GetUntakenReplyCount());
    // The slot handed out again starts clean.
    unsigned d = 0;
    ASSERT_EQ(1, t.SendStartPairPackMsg(d, 1, nullptr, 0));
    t.Deliver(2, Reply(2, d, {5}));
    EXPECT_EQ(1, t.GetUntakenReplyCount());
    ASSERT_EQ(1, t.WaitForRetPackMsg(d, msg, len));
    EXPECT_EQ(0, t.GetUntakenReplyCount());
    t.ReleasePackMsgData(d);
}

// A reply stored after the wait looked at its slot but before it paused ends
// that pause: the wait cannot miss it and sleep the pause out.
TEST(WaitRetTranslate, AReplyBetweenTheLookAndThePauseEndsThePause) {
    RecordingTranslator t;
    unsigned id = 0;
    ASSERT_EQ(1, t.SendStartPairPackMsg(id, 5, nullptr, 0));
    t.windowReply = Reply(6, id, {4, 5});
    t.windowPauseMs = 120000;
    const auto start = std::chrono::steady_clock::now();
    int msg = 0, len = 0;
    ASSERT_EQ(1, t.WaitForRetPackMsg(id, msg, len));
    // Well below the 120 s pause: it ended on the reply, not on its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(1, t.pauses);
    EXPECT_EQ(6, msg);
    EXPECT_EQ(2, len);
    t.ReleasePackMsgData(id);
}

// The look before a wait sleeps: it grows while what is awaited comes within
// the longest look, stays while the look covers the waits, and fades to none
// when traffic is sparse, so an idle or slow link never spins.
TEST(AdaptiveSpin, GrowsForWaitsItCouldCoverAndFadesForSparseTraffic) {
    using zr_net::kMaxSpinUs;
    struct Wait {
        int64_t us;
        bool came, covered;
        int windowAfter;
    };
    const std::vector<Wait> waits = {
        {80, false, false, 0},                // woken without anything: no change
        {80, true, false, 10},                // came within reach: starts at 10
        {80, true, false, 20},                // and doubles
        {90, true, false, 40},
        {kMaxSpinUs, true, false, 80},        // the longest look still counts as within reach
        {5, true, true, 80},                  // covered by the look: unchanged
        {150, true, false, 160},
        {150, true, false, kMaxSpinUs},       // capped
        {kMaxSpinUs + 1, true, false, 100},   // beyond reach: halves
        {100000, false, false, 50},           // a long wait without anything halves too
        {100000, true, false, 25},
        {100000, true, false, 12},
        {100000, true, false, 0},             // below the start: none at all
        {100000, true, false, 0},
    };
    zr_net::CAdaptiveSpin spin;
    EXPECT_EQ(0, spin.Window());
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        spin.Learn(waits[i].us, waits[i].came, waits[i].covered);
        EXPECT_EQ(waits[i].windowAfter, spin.Window());
    }
}

// A spin ends on the look's answer or its deadline, and never starts while
// the process has its most spinners: then it looks once and returns.
TEST(AdaptiveSpin, SpinsEndOnTheAnswerAndAreCappedPerProcess) {
    using Clock = std::chrono::steady_clock;
    int looks = 0;
    EXPECT_EQ(1, zr_net::SpinUntil(Clock::now() + std::chrono::seconds(30), [&] { return ++looks == 3 ? 1 : 0; }));
    EXPECT_EQ(3, looks);
    EXPECT_EQ(0, zr_net::SpinUntil(Clock::now() + std::chrono::milliseconds(2), [] { return 0; }));
    EXPECT_EQ(0, zr_net::SpinnersNow().load());

    zr_net::SpinnersNow().store(zr_net::MaxSpinners());
    looks = 0;
    const auto start = Clock::now();
    EXPECT_EQ(0, zr_net::SpinUntil(start + std::chrono::seconds(30), [&] { return ++looks, 0; }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(1, looks);
    EXPECT_EQ(zr_net::MaxSpinners(), zr_net::SpinnersNow().load());
    zr_net::SpinnersNow().store(0);
}

TEST(WaitRetTranslate, CounterWrapsAndLateRepliesAreDropped) {
    RecordingTranslator t;
    unsigned id = 0;
    t.SendStartPairPackMsg(id, 1, nullptr, 0);
    ASSERT_EQ(1u, id);
    t.ReleasePackMsgData(id);
    for (int i = 0; i < 65535; ++i) {
        t.SendStartPairPackMsg(id, 1, nullptr, 0);
        t.ReleasePackMsgData(id);
    }
    EXPECT_EQ(0u, id);  // slot 0, counter wrapped to 0
    unsigned next = 0;
    t.SendStartPairPackMsg(next, 1, nullptr, 0);
    EXPECT_EQ(1u, next);
    // A reply to an earlier use of the slot is dropped, a matching one taken.
    int msg, len;
    t.Deliver(2, Reply(2, 0u, {}));
    EXPECT_EQ(-1, t.CheckForRetPackMsg(next, msg, len));
    t.Deliver(2, Reply(2, next, {7}));
    EXPECT_EQ(1, t.CheckForRetPackMsg(next, msg, len));
    EXPECT_EQ(0, t.GetDroppedMessageCount());  // late, not malformed
}

TEST(WaitRetTranslate, MalformedPeerMessagesAreDroppedNotFatal) {
    RecordingTranslator t;
    const int before = t.GetDroppedMessageCount();
    EXPECT_EQ(1, t.Deliver(7, {1, 2, 3, 4, 5, 6, 7, 8}));        // unknown kind
    EXPECT_EQ(1, t.Deliver(-1, {1, 2, 3, 4}));                   // unknown kind
    EXPECT_EQ(1, t.Deliver(0, {1, 2, 3}));                       // shorter than its header
    EXPECT_EQ(1, t.Deliver(1, {1, 2, 3, 4, 5, 6, 7}));           // shorter than its header
    EXPECT_EQ(1, t.Deliver(2, Reply(1, 0x00050001u, {1, 2})));   // slot never handed out
    EXPECT_EQ(before + 5, t.GetDroppedMessageCount());
    EXPECT_TRUE(t.normals.empty());
    EXPECT_EQ(1, t.Deliver(0, {3, 0, 0, 0}));
    ASSERT_EQ(1u, t.normals.size());
    EXPECT_EQ(3, t.normals[0].first);
    EXPECT_TRUE(t.normals[0].second.empty());
}

TEST(WaitRetTranslate, WaitingInsideAHandlerIsRefused) {
    SetMessageBoxCapture(true);
    RecordingTranslator t;
    unsigned id;
    t.SendStartPairPackMsg(id, 1, nullptr, 0);
    t.waitInHandler = true;
    EXPECT_THROW(t.Deliver(0, {1, 0, 0, 0}), CMy_Assert_Exception);
    EXPECT_THROW(t.Deliver(1, Reply(1, 5, {})), CMy_Assert_Exception);
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::u16string::npos, boxes[0].text.find(u"会导致挂死"));
    SetMessageBoxCapture(false);
    // Off the handler thread the same wait is allowed again.
    t.waitInHandler = false;
    int msg, len;
    EXPECT_EQ(-1, t.CheckForRetPackMsg(id, msg, len));
}

// ---- groups ----

class RecordingGroup : public CCommunicater_MsgPack_HugePackGroupSend {
public:
    std::vector<std::vector<unsigned char>> groups;
    std::vector<std::pair<unsigned, std::vector<unsigned char>>> records;
    int sendResult = 1;

protected:
    int OnProcessRecvMsgPackData(unsigned int type, void* data, int len) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        records.push_back({type, std::vector<unsigned char>(p, p + len)});
        return 1;
    }
    int OnSendHugeMsgPack(const void* group, int len) override {
        const unsigned char* p = static_cast<const unsigned char*>(group);
        groups.emplace_back(p, p + len);
        return sendResult;
    }
};

TEST(GroupMessages, GatherSendAndUnpack) {
    RecordingGroup g;
    EXPECT_EQ(16, g.GetCurHugePackSize());
    EXPECT_EQ(1, g.SendAllHugePack());
    EXPECT_TRUE(g.groups.empty());  // nothing gathered, nothing sent
    g.SendSockMsg_HugeSec(2, "abcde", 5);
    EXPECT_EQ(29, g.GetCurHugePackSize());
    ASSERT_EQ(1, g.SendAllHugePack());
    ASSERT_EQ(1u, g.groups.size());
    const std::vector<unsigned char> expected = {29, 0, 0, 0, 1, 0, 0, 0, 0x56, 0x0B, 0x1A, 0x02, 0, 0, 0, 0,
                                                 13, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(expected, g.groups[0]);
    EXPECT_EQ(16, g.GetCurHugePackSize());

    // A failed send drops its records; the next group starts empty.
    g.sendResult = 0;
    g.SendSockMsg_HugeSec(1, "x", 1);
    EXPECT_EQ(0, g.SendAllHugePack());
    EXPECT_EQ(16, g.GetCurHugePackSize());
    g.sendResult = 1;

    g.SendSockMsg_HugeSec(0, nullptr, 0);
    g.SendSockMsg_HugeSec(1, "yz", 2);
    g.SendAllHugePack();
    CString error;
    ASSERT_EQ(1, g.C_RecvHugeMsgPackData(g.groups.back().data(), static_cast<int>(g.groups.back().size()), error));
    ASSERT_EQ(2u, g.records.size());
    EXPECT_EQ(0u, g.records[0].first);
    EXPECT_TRUE(g.records[0].second.empty());
    EXPECT_EQ(1u, g.records[1].first);
    EXPECT_EQ(2u, g.records[1].second.size());
}

// A record given in two parts is the same record as its bytes in one piece,
// and the append returns the group's length after it.
TEST(GroupMessages, ARecordInTwoPartsIsTheRecordOfItsJoinedBytes) {
    struct Case {
        std::string head, data;
    } cases[] = {{"", ""}, {"abcd", ""}, {"", "xyz"}, {"abcd", "xyz"}, {std::string(300, 'h'), std::string(5000, 'd')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head.size()) + " + " + std::to_string(c.data.size()));
        RecordingGroup parts, whole;
        parts.SendSockMsg_HugeSec(3, "first", 5);
        whole.SendSockMsg_HugeSec(3, "first", 5);
        const int size = parts.AppendRecordInTwoParts(7, c.head.empty() ? nullptr : c.head.data(),
                                                      static_cast<int>(c.head.size()),
                                                      c.data.empty() ? nullptr : c.data.data(),
                                                      static_cast<int>(c.data.size()));
        const std::string joined = c.head + c.data;
        whole.SendSockMsg_HugeSec(7, joined.empty() ? nullptr : joined.data(), static_cast<int>(joined.size()));
        EXPECT_EQ(whole.GetCurHugePackSize(), size);
        EXPECT_EQ(size, parts.GetCurHugePackSize());
        ASSERT_EQ(1, parts.SendAllHugePack());
        ASSERT_EQ(1, whole.SendAllHugePack());
        EXPECT_EQ(whole.groups, parts.groups);
    }
}

// The grouped link's receiving end: a well-formed group arrives in a frame
// of type 0; the same group in a frame of any other type delivers nothing.
class GroupedLink : public CTcpCommunicater_HugePackGroupSend {
public:
    ~GroupedLink() override { ReleaseSubClass_CTcpCommunicater_HugePackGroupSend(); }
    void Feed(unsigned int type, std::vector<unsigned char> frame) {
        OnProcessRecvTcpSocketData(type, frame.data(), static_cast<int>(frame.size()));
    }
    std::vector<unsigned> delivered;

protected:
    void User_WhileLoop_CTcpCommunicaterRecvThread() override {}
    void User_WhileLoop_CTcpCommunicaterSendThread() override {}
    void User_WhileLoop_CProcessRecvDataThread() override {}
    void OnConnect() override {}
    void OnCloseConnect() override {}
    int OnProcessRecvMsgPackData(unsigned int type, void*, int) override {
        delivered.push_back(type);
        return 1;
    }
};

TEST(GroupMessages, AGroupInAFrameOfAnotherTypeIsNotDelivered) {
    RecordingGroup g;
    g.SendSockMsg_HugeSec(6, "abc", 3);
    ASSERT_EQ(1, g.SendAllHugePack());
    GroupedLink link;
    for (unsigned int type : {1u, 2u, 0x80000000u}) link.Feed(type, g.groups[0]);
    EXPECT_TRUE(link.delivered.empty());
    link.Feed(0, g.groups[0]);
    EXPECT_EQ(link.delivered, std::vector<unsigned>{6});
}

// A group of 28 bytes and two records whose walk lines up with the group's
// length only when a record may be shorter than its own 8-byte header: the
// first record's length field is 4, the second record (8 bytes) follows it.
std::vector<unsigned char> ShortRecordThatLinesUp(const std::vector<unsigned char>& good) {
    std::vector<unsigned char> bad(good.begin(), good.begin() + 16);
    const uint32_t length = 28, count = 2, fields[3] = {4, 8, 5};
    std::memcpy(bad.data(), &length, 4);
    std::memcpy(bad.data() + 4, &count, 4);
    bad.insert(bad.end(), reinterpret_cast<const unsigned char*>(fields), reinterpret_cast<const unsigned char*>(fields) + 12);
    return bad;
}

TEST(GroupMessages, MalformedGroupsDeliverNothing) {
    RecordingGroup g;
    g.SendSockMsg_HugeSec(1, "abc", 3);
    g.SendSockMsg_HugeSec(2, "de", 2);
    g.SendAllHugePack();
    const std::vector<unsigned char> good = g.groups[0];  // 16 + 11 + 10 = 37 bytes
    ASSERT_EQ(37u, good.size());
    auto with = [&](int offset, uint32_t value) {
        std::vector<unsigned char> bad = good;
        std::memcpy(bad.data() + offset, &value, 4);
        return bad;
    };
    const std::vector<std::vector<unsigned char>> cases = {
        with(0, 36),                                  // length field differs from the payload
        with(8, 0x21A0B57),                           // wrong marker
        with(4, 3),                                   // more records than present
        with(4, 1),                                   // records do not fill the group
        with(16, 7),                                  // record shorter than its header
        with(16, 0xFFFFFFF0u),                        // record past the end
        with(27, 40),                                 // second record past the end
        std::vector<unsigned char>(good.begin(), good.begin() + 10),  // shorter than a header
        std::vector<unsigned char>(good.begin(), good.begin() + 15),  // one byte short of a header
        ShortRecordThatLinesUp(good),                                // a record of 4 bytes, then one of 8
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<unsigned char> bad = cases[i];
        if (i == 7) {
            CString error;
            EXPECT_EQ(0, g.C_RecvHugeMsgPackData(bad.data(), static_cast<int>(bad.size()), error));
            continue;
        }
        CString error;
        EXPECT_EQ(0, g.C_RecvHugeMsgPackData(bad.data(), static_cast<int>(bad.size()), error)) << i;
        EXPECT_FALSE(error.IsEmpty());
    }
    EXPECT_TRUE(g.records.empty());
}

}  // namespace
