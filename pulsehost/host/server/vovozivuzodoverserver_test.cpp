#include "pulsehost/host/server/vovozivuzodoverserver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "basekit/containers/myfifo.h"
#include "protocol/messages.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/server/servertest_testhelper.h"

namespace {

std::vector<unsigned char> Pack(CStructDataPackToFlatDataBase& s) {
    int len = 0;
    const unsigned char* p = static_cast<const unsigned char*>(s.TranslateStructDataToFlatData(len));
    return std::vector<unsigned char>(p, p + len);
}

std::vector<unsigned char> IntAndDouble(int i, double d) {
    std::vector<unsigned char> out(16, 0);
    std::memcpy(out.data(), &i, 4);
    std::memcpy(out.data() + 8, &d, 8);
    return out;
}

}  // namespace

TEST(VovoziVuzodoverServer, EveryRequestIsAnsweredWithItsReplyAndLength) {
    CServerTestBed bed(4, 8);
    CTestServer& s = bed.Server();
    struct Case {
        int id;
        std::vector<unsigned char> payload;
        int reply;
        int length;
    } cases[] = {
        {64, {}, 65, 0},
        {0, Ints({0}), 1, 24},
        {3, {}, 4, 0},
        {5, Ints({1}), 6, 8},
        {7, Ints({1, 1}), 8, 0},
        {7, Ints({1, 0}), 8, 0},
        {11, Ints({2}), 12, 8},
        {13, Ints({2}), 14, 8},
        {15, Ints({2}), 16, 8},
        {19, Ints({5}), 20, 1},
        {21, Ints({5}), 22, 4},
        {25, Ints({3}), 26, 16 + 24},
        {27, Ints({8}), 28, 16 + 64},
        {29, {}, 30, 44},
        {31, Ints({63}), 32, 40},
        {33, {}, 34, 8},
        {35, Ints({1}), 36, 8},
        {37, Ints({1, 0, 2}), 38, 6},
        {39, Ints({1, 0, 4, 9}), 40, 4},
        {41, Ints({1, 3}), 42, 4},
        {43, Ints({1}), 44, 4},
        {45, Ints({1}), 46, 4},
        {49, Ints({8, 8, 8, 8, 8}), 50, 16 * 6 + 20},
        {53, Ints({3, 5}), 54, 16 + 4 + 16},
        {62, Ints({-1, 0, 2}), 63, 16 + 24},
        {81, Ints({1, 1, 0, 0, 0, 0, 1, 1}), 82, 12},
        {68, {}, 69, 0},
    };
    for (const Case& c : cases) {
        const CRecordedMessage r = s.Request(c.id, c.payload);
        EXPECT_EQ(r.nMsg, c.reply) << "request " << c.id;
        EXPECT_EQ(static_cast<int>(r.data.size()), c.length) << "request " << c.id;
    }
    EXPECT_TRUE(s.closed.empty());
    EXPECT_EQ(s.BeRebuildRequested(), 1);
}

TEST(VovoziVuzodoverServer, HandshakeAndCycleCount) {
    CServerTestBed bed(32, 32);
    CTestServer& s = bed.Server();
    CRecordedMessage r = s.Request(0, Ints({0}));
    EXPECT_EQ(r.data, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x6e, 0x85, 0x78, 0, 0, 0, 0, 2, 0,
                                                  0, 0, 0x20, 0, 0, 0}));
    EXPECT_EQ(s.Request(0, Ints({1})).data[0], 0);
    r = s.Request(29, {});
    EXPECT_EQ(r.data, Ints({1, 64, 32, 32, 32, 32, 8096, 80960, 255, 500, 32}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(IntAt(s.Request(33, {}).data, 0), i);
        s.AddCycle();
    }
}

TEST(VovoziVuzodoverServer, RegistersThroughFlatPacks) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    WRITE_REG_STRUCT w;
    w.iThreadID = -1;
    w.nStartRegID = 10;
    w.nEndRegID = 11;
    w.values.Add(1.25);
    w.values.Add(-7.5);
    std::vector<unsigned char> data = Pack(w);
    ASSERT_EQ(data.size(), 92u);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(57, data.data(), 92), 1);
    EXPECT_EQ(s.ReadGlobalControlerRegVal(10), 1.25);
    EXPECT_EQ(s.ReadGlobalControlerRegVal(11), -7.5);
    // First = last writes one register of a thread's locals.
    WRITE_REG_STRUCT one;
    one.iThreadID = 2;
    one.nStartRegID = 5;
    one.nEndRegID = 5;
    one.values.Add(3.0);
    data = Pack(one);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(57, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(s.ReadLocalRegVal(2, 5), 3.0);
    EXPECT_EQ(s.ReadLocalRegVal(2, 6), 0.0);

    CRecordedMessage r = s.Request(62, Ints({-1, 10, 11}));
    ASSERT_EQ(r.nMsg, 63);
    EXPECT_EQ(DoubleAt(r.data, 16), 1.25);
    EXPECT_EQ(DoubleAt(r.data, 24), -7.5);
    r = s.Request(62, Ints({-1, 11, 10}));
    EXPECT_EQ(r.data, Ints({8, 0, 16, -1}));

    READ_REG_WITH_INDEX_STRUCT read;
    read.iThreadID = 2;
    read.nCount = 2;
    read.ids.Add(5);
    read.ids.Add(0);
    r = s.Request(60, Pack(read));
    ASSERT_EQ(r.nMsg, 61);
    EXPECT_EQ(DoubleAt(r.data, 16), 3.0);
    EXPECT_EQ(DoubleAt(r.data, 24), 0.0);
}

TEST(VovoziVuzodoverServer, ViolationsCloseTheConnectionWithoutAReply) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    EXPECT_EQ(s.Request(33, Ints({0})).nMsg, -1);
    EXPECT_EQ(s.Request(99, {}).nMsg, -1);
    EXPECT_EQ(s.Request(49, Ints({1, -1, 1, 1, 1})).nMsg, -1);
    EXPECT_EQ(s.Request(81, Ints({1, 0, 0, 9000, 0, 0, 1, 0})).nMsg, -1);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(99, nullptr, 0), 0);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(55, Ints({0, 100, 1}).data(), 12), 0);
    ASSERT_EQ(s.closed.size(), 6u);
    EXPECT_EQ(s.closed[0], "request 33: payload of 4 bytes, 0 required");
    EXPECT_EQ(s.BeControlerError(), 0);
}

// A handshake the server does not accept (another int32 than 0, as a client
// of another version might send) is answered with accepted 0 and leaves the
// link where it was: still before its handshake, served request 0 only, and
// given no latched error record. A handshake of 0 on the next link is served.
TEST(VovoziVuzodoverServer, AHandshakeNotAcceptedLeavesTheLinkBeforeItsHandshake) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.bConnected = 0;
    s.bLinkUp = 0;
    s.OnControlerError(-1, -1, nullptr, u"找不到卡", 0, 1);  // pushed to the next client that connects
    s.bConnected = 1;
    s.bLinkUp = 1;
    for (int value : {1, -1, 2022010502}) {
        s.OnClientLinkStarted();
        s.closed.clear();
        const CRecordedMessage reply = s.Request(0, Ints({value}));
        ASSERT_EQ(reply.nMsg, 1) << value;
        EXPECT_EQ(IntAt(reply.data, 0), 0) << value;
        EXPECT_TRUE(s.pushes.empty()) << value;
        EXPECT_EQ(s.BeClientHandshaken(), 0) << value;
        EXPECT_EQ(s.Request(68, {}).nMsg, -1) << value;
        ASSERT_EQ(s.closed.size(), 1u) << value;
        EXPECT_NE(s.closed[0].find("sent before the handshake"), std::string::npos) << s.closed[0];
    }
    EXPECT_EQ(s.BeRebuildAnnounced(), 0);
    s.OnClientLinkStarted();
    s.closed.clear();
    const CRecordedMessage reply = s.Request(0, Ints({0}));
    ASSERT_EQ(reply.nMsg, 1);
    EXPECT_EQ(IntAt(reply.data, 0), 1);
    ASSERT_EQ(s.pushes.size(), 1u);
    EXPECT_EQ(s.pushes[0].nMsg, 67);
    EXPECT_EQ(s.Request(33, {}).nMsg, 34);
    EXPECT_TRUE(s.closed.empty());
}

TEST(VovoziVuzodoverServer, DeviceRequestsOutsideTheCanRangeGetTheirFailureAnswer) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.registers[(7ll << 32) | 3] = 0x0201;
    CRecordedMessage r = s.Request(37, Ints({7, 3, 2}));
    EXPECT_EQ(r.data, (std::vector<unsigned char>{1, 0, 0, 0, 1, 2}));
    EXPECT_EQ(IntAt(s.Request(39, Ints({300, 0, 4, 5})).data, 0), 0);
    EXPECT_EQ(IntAt(s.Request(41, Ints({0, 1})).data, 0), 0);
    EXPECT_EQ(IntAt(s.Request(39, Ints({0, 3, 4, 5})).data, 0), 0);  // CAN id 0 is the card, no device
    EXPECT_EQ(s.BeControlerError(), 0);
    r = s.Request(37, Ints({256, 3, 2}));
    EXPECT_EQ(r.data, (std::vector<unsigned char>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.GetLastErrorText(), CMyStringW(u"执行 ReadDeviceReg 错误，nCanID 的范围必须 0 < nCanID < 256, 当前值位 256"));
    // Axes outside 0..7 are answered {0, 0}, none of them looked up.
    for (const int axis : {8, -1}) EXPECT_EQ(s.Request(35, Ints({axis})).data, Ints({0, 0})) << axis;
    EXPECT_TRUE(s.closed.empty());
}

// Pack 74 sets the named thread's back-jump window; pack 75 only makes room
// in its instruction FIFO and leaves the window as it was.
TEST(VovoziVuzodoverServer, ThreadSizePacksSetTheirOwnSize) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    const int window = s.GetThread(1)->GetBackJmpInsSize();
    const std::vector<unsigned char> preallocate = Ints({1, 5000});
    EXPECT_EQ(s.C_RecvStandarPackFromClient(75, preallocate.data(), static_cast<int>(preallocate.size())), 1);
    EXPECT_EQ(s.GetThread(1)->GetBackJmpInsSize(), window);
    const std::vector<unsigned char> backJump = Ints({1, window + 100});
    EXPECT_EQ(s.C_RecvStandarPackFromClient(74, backJump.data(), static_cast<int>(backJump.size())), 1);
    EXPECT_EQ(s.GetThread(1)->GetBackJmpInsSize(), window + 100);
    EXPECT_EQ(s.GetThread(0)->GetBackJmpInsSize(), window);
    EXPECT_TRUE(s.closed.empty());
}

// Request 7 pauses the named thread (a nonzero flag) or lets it run again,
// and answers either way.
TEST(VovoziVuzodoverServer, PauseAndResumeRequestsStopAndRunTheThread) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    for (int t = 0; t < s.GetThreadCount(); ++t) s.RunProcess(t);
    EXPECT_EQ(s.Request(7, Ints({2, 1})).nMsg, 8);
    for (int t = 0; t < s.GetThreadCount(); ++t) EXPECT_EQ(s.GetThread(t)->GetRunFlag(), t == 2 ? 0 : 1) << t;
    EXPECT_EQ(s.Request(7, Ints({2, 0})).nMsg, 8);
    EXPECT_EQ(s.GetThread(2)->GetRunFlag(), 1);
    EXPECT_TRUE(s.closed.empty());
}

// Device settings of the one-way packs 23 and 24 reach the device layer only
// with a CAN id it knows (0..255) and a time-out of 1 to 10 s; others are
// dropped without a controller error or a close.
TEST(VovoziVuzodoverServer, DeviceSettingsOutsideTheirRangesAreDropped) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    for (const auto& p : {Ints({256, 50}), Ints({-1, 50}), Ints({3, 9}), Ints({3, 101}), Ints({255, 10}), Ints({0, 100})})
        EXPECT_EQ(s.C_RecvStandarPackFromClient(23, p.data(), static_cast<int>(p.size())), 1);
    EXPECT_EQ(s.feedbackTimeOuts, (std::vector<std::pair<int, int>>{{255, 10}, {0, 100}}));
    for (const auto& p : {Ints({256}), Ints({-1}), Ints({255}), Ints({0})})
        EXPECT_EQ(s.C_RecvStandarPackFromClient(24, p.data(), static_cast<int>(p.size())), 1);
    EXPECT_EQ(s.syncedDevices, (std::vector<int>{255, 0}));
    EXPECT_EQ(s.BeControlerError(), 0);
    EXPECT_TRUE(s.closed.empty());
}

TEST(VovoziVuzodoverServer, FirstControllerErrorIsLatchedPushedAndKept) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    for (int t = 0; t < s.GetThreadCount(); ++t) s.RunProcess(t);
    s.OnControlerError(2, 17, nullptr, u"第一", 5, 0);
    // The error stops the machine: every thread, the last one too.
    ASSERT_EQ(s.GetThreadCount(), 4);
    for (int t = 0; t < s.GetThreadCount(); ++t) EXPECT_EQ(s.GetThread(t)->GetRunFlag(), 0) << "thread " << t << " runs on";
    s.OnControlerError(-1, -1, nullptr, u"第二", 6, 0);
    ASSERT_EQ(s.pushes.size(), 1u);
    EXPECT_EQ(s.pushes[0].nMsg, 67);
    CErrorRecordView v;
    ASSERT_EQ(ParseErrorRecord(s.pushes[0].data.data(), static_cast<int>(s.pushes[0].data.size()), v), 1);
    EXPECT_EQ(v.iThreadID, 2);
    EXPECT_EQ(v.nInsPointer, 17);
    EXPECT_EQ(v.text, u"第一");
    const CRecordedMessage r = s.Request(64, {});
    EXPECT_EQ(r.nMsg, 67);
    EXPECT_EQ(r.data, s.pushes[0].data);
    // No push-on-connect flag: a new handshake pushes nothing.
    s.Request(0, Ints({0}));
    EXPECT_EQ(s.pushes.size(), 1u);
}

TEST(VovoziVuzodoverServer, ErrorWithoutClientIsPushedAfterTheHandshake) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.bConnected = 0;
    s.bLinkUp = 0;  // a failed push is dropped, never the end of the server
    s.OnControlerError(-1, -1, nullptr, u"找不到卡", 0, 1);
    EXPECT_TRUE(s.pushes.empty());
    s.bConnected = 1;
    s.bLinkUp = 1;
    EXPECT_EQ(s.Request(0, Ints({0})).nMsg, 1);
    ASSERT_EQ(s.pushes.size(), 1u);
    EXPECT_EQ(s.pushes[0].nMsg, 67);
    EXPECT_EQ(s.Request(64, {}).data, s.pushes[0].data);
}

TEST(VovoziVuzodoverServer, IoAndDataRequests) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    ASSERT_EQ(s.SetInIoID2Address(10, 0, 3, 0, 4), 0);
    ASSERT_EQ(s.SetOutIoID2Address(11, 0, 2, 6), 0);
    s.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
    EXPECT_EQ(s.Request(19, Ints({4})).data, (std::vector<unsigned char>{1}));
    EXPECT_EQ(s.C_RecvStandarPackFromClient(56, Ints({6, 2}).data(), 8), 1);
    EXPECT_EQ(IntAt(s.Request(21, Ints({6})).data, 0), 1);
    // Reply 82: one input with values and flags, no outputs: {1, 0} + 2 bytes.
    CRecordedMessage r = s.Request(81, Ints({1, 0, 4, 4, 0, 0, 1, 0}));
    EXPECT_EQ(r.data, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    r = s.Request(81, Ints({1, 1, 3, 4, 5, 6, 1, 1}));
    EXPECT_EQ(r.data, (std::vector<unsigned char>{2, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}));

    ASSERT_EQ(s.SetOutputDataMap(12, 0, 1, 3), 1);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(51, IntAndDouble(3, 300.7).data(), 16), 1);
    s.packs.clear();
    ASSERT_EQ(s.StepAndSend(0), 0);
    ASSERT_EQ(s.packs.size(), 2u);  // the data pack, then the output word of (11, 0)
    EXPECT_EQ(s.packs[0].data, (std::vector<unsigned char>{255}));
    EXPECT_EQ(s.packs[1].nCanID, 11);

    ASSERT_EQ(s.SetInputDataMap(13, 0, 0, 1, 9, u"SET_INPUT_DATA_MAP"), 1);
    ASSERT_EQ(s.BeginReciveData(9, 4), 0);
    EXPECT_EQ(s.Request(47, Ints({9, 0})).data, Ints({24, 0, 16, -1}));

    EXPECT_EQ(s.C_RecvStandarPackFromClient(52, IntAndDouble(2, 4.5).data(), 16), 1);
    r = s.Request(53, Ints({2, 5}));
    EXPECT_EQ(IntAt(r.data, 16), 1);
    EXPECT_EQ(DoubleAt(r.data, 36), 4.5);

    r = s.Request(49, Ints({8, 8, 8, 8, 8}));
    ASSERT_EQ(r.nMsg, 50);
    EXPECT_EQ(IntAt(r.data, 16 + 4), 1);   // one input
    EXPECT_EQ(IntAt(r.data, 16 + 8), 1);   // one output
    EXPECT_EQ(IntAt(r.data, 16 + 12), 1);  // one input channel
    // The client's capacities bound each list: none room, none sent.
    const CRecordedMessage none = s.Request(49, Ints({0, 0, 0, 0, 0}));
    ASSERT_EQ(none.nMsg, 50);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(IntAt(none.data, 16 + 4 * i), 0) << i;
    EXPECT_LT(none.data.size(), r.data.size());
    EXPECT_EQ(s.BeControlerError(), 0);

    // An unmapped output: reply 0 and the controller error.
    EXPECT_EQ(IntAt(s.Request(21, Ints({7})).data, 0), 0);
    EXPECT_EQ(s.BeControlerError(), 1);
}

// A new link is served request 0 only until its handshake: every other
// message, the ones that end, rebuild or power off the machine included, is
// a violation that closes the link, not acted on and not answered.
TEST(VovoziVuzodoverServer, NothingButTheHandshakeIsServedBeforeIt) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    const struct {
        bool request;
        int id;
        std::vector<unsigned char> payload;
    } cases[] = {
        {false, 70, {}}, {true, 68, {}}, {true, 3, {}}, {true, 33, {}}, {true, 64, {}}, {false, 56, Ints({0, 1})},
    };
    for (const auto& c : cases) {
        s.OnClientLinkStarted();
        s.closed.clear();
        if (c.request)
            EXPECT_EQ(s.Request(c.id, c.payload).nMsg, -1) << c.id;
        else
            EXPECT_EQ(s.C_RecvStandarPackFromClient(c.id, c.payload.empty() ? nullptr : c.payload.data(),
                                                    static_cast<int>(c.payload.size())),
                      0)
                << c.id;
        ASSERT_EQ(s.closed.size(), 1u) << c.id;
        EXPECT_NE(s.closed[0].find("sent before the handshake"), std::string::npos) << s.closed[0];
    }
    EXPECT_EQ(s.BeRebuildAnnounced(), 0);
    EXPECT_EQ(s.BeControlerError(), 0);  // 56 did not run (an unmapped output raises an error)
    // After the handshake the same link is served.
    s.OnClientLinkStarted();
    s.closed.clear();
    EXPECT_EQ(s.Request(0, Ints({0})).nMsg, 1);
    EXPECT_EQ(s.Request(33, {}).nMsg, 34);
    EXPECT_EQ(s.Request(68, {}).nMsg, 69);
    EXPECT_TRUE(s.closed.empty());
}

// An error without the push-on-connect flag, raised at each point of a
// link's handshake, reaches that link exactly once and never ahead of
// reply 1; one latched before the link began (also one owed to an earlier
// link that went before its handshake) is left for request 64 (the client
// asks for it when its wait does not end).
TEST(VovoziVuzodoverServer, AnErrorRaisedAtAnyPointOfTheHandshakeReachesThatClient) {
    enum Point { BeforeTheLink, OwedToAnEarlierLink, BeforeRequest0, WithReply1, AfterTheHandshake };
    for (const Point point : {BeforeTheLink, OwedToAnEarlierLink, BeforeRequest0, WithReply1, AfterTheHandshake}) {
        SCOPED_TRACE(static_cast<int>(point));
        CServerTestBed bed;
        CTestServer& s = bed.Server();
        auto raise = [&s] { s.OnControlerError(-1, -1, nullptr, u"资源不足", -1, 0); };
        s.bConnected = 0;
        s.OnClientLinkStarted();  // the bed's link went; nothing connected
        if (point == BeforeTheLink) raise();
        s.bConnected = 1;
        if (point == OwedToAnEarlierLink) {
            s.OnClientLinkStarted();  // a link that goes before its handshake
            raise();
        }
        s.OnClientLinkStarted();  // accepted
        s.sent.clear();
        if (point == BeforeRequest0) raise();
        if (point == WithReply1)
            s.onReply = [&](int msg) {
                if (msg == 1) raise();
            };
        ASSERT_EQ(s.Request(0, Ints({0})).nMsg, 1);
        s.onReply = nullptr;
        if (point == AfterTheHandshake) raise();
        if (point == BeforeTheLink || point == OwedToAnEarlierLink) {
            EXPECT_EQ(s.sent, std::vector<int>({1}));
        } else {
            EXPECT_EQ(s.sent, std::vector<int>({1, 67}));
        }
        EXPECT_EQ(s.Request(64, {}).nMsg, 67);
    }
}

// Pack 59 writes each listed register of its bank; a pack whose count
// disagrees with its ids or values, or that names a register outside the
// bank, closes the link and writes nothing.
TEST(VovoziVuzodoverServer, RegistersByIdListAreWrittenAndABadListWritesNone) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    auto list = [](int thread, std::initializer_list<int> ids, std::initializer_list<double> values, int count) {
        WRITE_REG_WITH_INDEX_STRUCT w;
        w.iThreadID = thread;
        w.nCount = count;
        for (int id : ids) w.ids.Add(id);
        for (double v : values) w.values.Add(v);
        return Pack(w);
    };
    std::vector<unsigned char> data = list(-1, {30, 4, 80959}, {2.5, -1.0, 9.0}, 3);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(59, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(s.ReadGlobalControlerRegVal(30), 2.5);
    EXPECT_EQ(s.ReadGlobalControlerRegVal(4), -1.0);
    EXPECT_EQ(s.ReadGlobalControlerRegVal(80959), 9.0);
    data = list(3, {8095, 0}, {7.0, 8.0}, 2);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(59, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(s.ReadLocalRegVal(3, 8095), 7.0);
    EXPECT_EQ(s.ReadLocalRegVal(3, 0), 8.0);
    EXPECT_TRUE(s.closed.empty());

    const struct {
        const char* what;
        std::vector<unsigned char> pack;
    } bad[] = {
        {"more ids than the count", list(1, {1, 2}, {5.0, 5.0}, 1)},
        {"fewer values than ids", list(1, {1, 2}, {5.0}, 2)},
        {"a local register past the bank", list(1, {1, 8096}, {5.0, 5.0}, 2)},
        {"a thread past the last", list(4, {1}, {5.0}, 1)},
        {"a negative register", list(-1, {-1}, {5.0}, 1)},
    };
    for (const auto& c : bad) {
        s.closed.clear();
        EXPECT_EQ(s.C_RecvStandarPackFromClient(59, c.pack.data(), static_cast<int>(c.pack.size())), 0) << c.what;
        EXPECT_EQ(s.closed.size(), 1u) << c.what;
    }
    EXPECT_EQ(s.ReadLocalRegVal(1, 1), 0.0);
    EXPECT_EQ(s.ReadLocalRegVal(1, 2), 0.0);
    EXPECT_EQ(s.BeControlerError(), 0);
}

// A rebuilt server kept for a claim declines every other handshake like a
// second client (no reply, link closed) until the claim is presented; the
// claim is answered as an accepted handshake and used up. Once the bound
// passes, any client is served again.
TEST(VovoziVuzodoverServer, AServerKeptForAClaimServesOnlyThatClaimUntilItsBound) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.KeepForClaim(4711, 60000);
    for (int value : {0, 4712, -4711}) {
        s.OnClientLinkStarted();
        s.closed.clear();
        EXPECT_EQ(s.Request(0, Ints({value})).nMsg, -1) << value;
        ASSERT_EQ(s.closed.size(), 1u) << value;
        EXPECT_EQ(s.BeClientHandshaken(), 0) << value;
    }
    s.OnClientLinkStarted();
    s.closed.clear();
    CRecordedMessage r = s.Request(0, Ints({4711}));
    ASSERT_EQ(r.nMsg, 1);
    EXPECT_EQ(IntAt(r.data, 0), 1);
    EXPECT_EQ(s.BeClientHandshaken(), 1);
    EXPECT_EQ(s.Request(33, {}).nMsg, 34);
    // Used up: the next client handshakes with 0, the same claim again is not one any more.
    s.OnClientLinkStarted();
    r = s.Request(0, Ints({0}));
    ASSERT_EQ(r.nMsg, 1);
    EXPECT_EQ(IntAt(r.data, 0), 1);
    s.OnClientLinkStarted();
    r = s.Request(0, Ints({4711}));
    ASSERT_EQ(r.nMsg, 1);
    EXPECT_EQ(IntAt(r.data, 0), 0);
    EXPECT_TRUE(s.closed.empty());

    // A claim whose bound has passed keeps nothing.
    s.KeepForClaim(99, 0);
    s.OnClientLinkStarted();
    r = s.Request(0, Ints({0}));
    ASSERT_EQ(r.nMsg, 1);
    EXPECT_EQ(IntAt(r.data, 0), 1);
    EXPECT_TRUE(s.closed.empty());
}

// Request 81 with an IO that is not mapped and no existence flags asked
// for: the controller error is raised and the reply keeps its layout, all
// values zero.
TEST(VovoziVuzodoverServer, AnUnmappedIoInAStatusRangeWithoutFlagsAnswersZerosAndRaisesTheError) {
    const struct {
        const char* what;
        std::vector<unsigned char> request;
        std::vector<unsigned char> reply;
    } cases[] = {
        // inputs 4..5 (5 unmapped), no outputs: {2, 0} + 2 values
        {"input", Ints({1, 0, 4, 5, 0, 0, 0, 0}), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // outputs 6..8 (7, 8 unmapped), inputs 4..4 with flags: {1, 3} + 2 + 3
        {"output", Ints({1, 1, 4, 4, 6, 8, 1, 0}), {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CServerTestBed bed;
        CTestServer& s = bed.Server();
        ASSERT_EQ(s.SetInIoID2Address(10, 0, 3, 0, 4), 0);
        ASSERT_EQ(s.SetOutIoID2Address(11, 0, 2, 6), 0);
        s.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
        EXPECT_EQ(s.C_RecvStandarPackFromClient(56, Ints({6, 1}).data(), 8), 1);
        const CRecordedMessage r = s.Request(81, c.request);
        ASSERT_EQ(r.nMsg, 82) << c.what;
        EXPECT_EQ(r.data, c.reply) << c.what;
        EXPECT_EQ(s.BeControlerError(), 1) << c.what;
        EXPECT_TRUE(s.closed.empty()) << c.what;
    }
}

// Request 47 hands out the records a channel received, oldest first, at
// most as many as asked; those handed out are gone from the channel.
TEST(VovoziVuzodoverServer, InputChannelRecordsAreHandedOutOnceInTheirOrder) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    ASSERT_EQ(s.SetInputDataMap(13, 0, 0, 1, 9, u"SET_INPUT_DATA_MAP"), 1);
    ASSERT_EQ(s.BeginReciveData(9, 4), 0);
    for (int v : {11, 22, 33}) s.C_OnRecvChannelData(13, 0, v, 1, 0);
    // Each record: its value and its order among all records received.
    auto records = [](const CRecordedMessage& r) {
        std::vector<std::pair<double, int>> out;
        EXPECT_EQ(IntAt(r.data, 0), 24);
        const int n = IntAt(r.data, 4);
        EXPECT_EQ(static_cast<int>(r.data.size()), 16 + 24 * n);
        for (int i = 0; i < n && 16 + 24 * (i + 1) <= static_cast<int>(r.data.size()); ++i)
            out.emplace_back(DoubleAt(r.data, 16 + 24 * i), IntAt(r.data, 16 + 24 * i + 16));
        return out;
    };
    using Records = std::vector<std::pair<double, int>>;
    CRecordedMessage r = s.Request(47, Ints({9, 2}));
    ASSERT_EQ(r.nMsg, 48);
    EXPECT_EQ(records(r), (Records{{11, 0}, {22, 1}}));
    EXPECT_EQ(records(s.Request(47, Ints({9, 10}))), (Records{{33, 2}}));
    EXPECT_EQ(records(s.Request(47, Ints({9, 10}))), Records{});
    EXPECT_EQ(s.BeControlerError(), 0);
}

// A client's message whose argument the server refuses raises its controller
// error with the text that names it; a request still gets its reply with
// nothing in it, so the client's wait ends.
TEST(VovoziVuzodoverServer, RefusedArgumentsOfClientMessagesRaiseTheirControllerErrors) {
    const struct {
        bool request;
        int id;
        std::vector<unsigned char> payload;
        std::u16string text;
        std::vector<unsigned char> reply = Ints({24, 0, 16, -1});  // requests: an empty array of records
    } cases[] = {
        {false, 56, Ints({8096, 1}),
         u"执行 SetCurIoOutput 的时候发生错误，nIoID 的只必须 nIoID >= 0 且 nIoID < 8096, 当前的 nIoID 为 ： 8096"},
        {false, 56, Ints({-1, 1}), u"执行 SetCurIoOutput 的时候发生错误，nIoID 的只必须 nIoID >= 0 且 nIoID < 8096, 当前的 nIoID 为 ： -1"},
        {false, 56, Ints({7, 1}),
         u"执行 SetCurIoOutput 的时候发生错误，输入参数nIoID：7 "
         u"所指定的输出IO还没有被映射，请确认在调用 SetCurIoOutput 之前执行 SET_IOOUT_MAP 指令映射输出IO"},
        {false, 74, Ints({4, 10}), u"执行 SetBackJmpInsSize 错误，参数 iThread 的范围为 0<=iThread<4 , 当前值为 4"},
        {false, 75, Ints({-1, 10}), u"执行 PreAllocateInsBuffer 错误，参数 iThread 的范围为 0<=iThread<4 , 当前值为 -1"},
        {true, 47, Ints({5, 3}),
         u"调用 GetInputChannelData 获取通道的时候，对应通道（nInputDataID:5) 通道数据还没有建立，请先执行 SET_INPUT_DATA_MAP 指令 ， "
         u"并且确保指令执行完毕后，再调用 GetInputChannelData 函数获取通道数据，确保 SET_INPUT_DATA_MAP 指令执行完毕可以在之后使用 "
         u"WaitForAllInsFinish 函数"},
        {true, 47, Ints({9, 3}), u"调用 GetInputChannelData 之前, 需要执行指令 RESET_INPUT_DATA_FIFO 初始化数据通道"},
        {true, 21, Ints({8096}),
         u"调用 GetCurIoOutput 获取IO输出状态，nIoID指定的输出IO 8096 "
         u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
         Ints({0})},
        {true, 21, Ints({-1}),
         u"调用 GetCurIoOutput 获取IO输出状态，nIoID指定的输出IO -1 "
         u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
         Ints({0})},
    };
    for (const auto& c : cases) {
        CServerTestBed bed;
        CTestServer& s = bed.Server();
        ASSERT_EQ(s.SetOutIoID2Address(11, 0, 2, 6), 0);
        ASSERT_EQ(s.SetInputDataMap(13, 0, 0, 1, 9, u"SET_INPUT_DATA_MAP"), 1);  // not reset: no FIFO yet
        const int n = static_cast<int>(c.payload.size());
        if (c.request) {
            const CRecordedMessage r = s.Request(c.id, c.payload);
            ASSERT_EQ(r.nMsg, c.id + 1) << c.id;
            EXPECT_EQ(r.data, c.reply) << c.id;
        } else {
            EXPECT_EQ(s.C_RecvStandarPackFromClient(c.id, c.payload.data(), n), 1) << c.id;
        }
        EXPECT_EQ(s.BeControlerError(), 1) << c.id;
        const CMyStringW text = s.GetLastErrorText();
        EXPECT_EQ(std::u16string(text.GetBuffer() ? text.GetBuffer() : u""), c.text) << c.id;
        EXPECT_TRUE(s.closed.empty()) << c.id;
    }
    // The same messages with arguments in range raise nothing.
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    ASSERT_EQ(s.SetOutIoID2Address(11, 0, 2, 6), 0);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(56, Ints({6, 1}).data(), 8), 1);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(74, Ints({3, 10}).data(), 8), 1);
    EXPECT_EQ(s.C_RecvStandarPackFromClient(75, Ints({0, 10}).data(), 8), 1);
    EXPECT_EQ(s.BeControlerError(), 0);
}

// Request 53 takes values out of the FIFO: it takes no more than one reply
// carries to the client, so a count wanted above that (a client that asks
// for all there is) leaves the rest stored for its next request instead of
// taking values its reply cannot hold.
TEST(VovoziVuzodoverServer, AFifoBatchTakesNoMoreThanOneReplyCarries) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    constexpr int kStored = kMaxServerMessageBytes / 8 + 1000;
    CMyFifo<double>* fifo = s.GetFifoObject(4);
    ASSERT_NE(fifo, nullptr);
    for (int i = 0; i < kStored; ++i) ASSERT_EQ(fifo->AppendData(static_cast<double>(i), 1), 1);
    const CRecordedMessage r = s.Request(53, Ints({4, 0x7fffffff}));
    ASSERT_EQ(r.nMsg, 54);
    EXPECT_LE(static_cast<long long>(r.data.size()), kMaxServerMessageBytes);
    ASSERT_GE(r.data.size(), 36u);
    const int k = IntAt(r.data, 16);
    ASSERT_GT(k, 0);
    EXPECT_EQ(r.data.size(), 36u + 8u * static_cast<unsigned>(k));
    EXPECT_EQ(DoubleAt(r.data, 36 + 8 * (k - 1)), k - 1.0);  // oldest first
    // What was not sent is still stored, the next value first.
    EXPECT_EQ(k + fifo->GetFifoLen(), kStored);
    const CRecordedMessage next = s.Request(53, Ints({4, 1}));
    ASSERT_EQ(IntAt(next.data, 16), 1);
    EXPECT_EQ(DoubleAt(next.data, 36), static_cast<double>(k));
}
