// The TCP client against a scripted fake server on loopback: handshake and
// capability checks, the message-55 path, thread remapping, pushes.
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "protocol/messages.h"
#include "protocol/record/filepathcontent.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/motioncodestruct.h"
#include "testsupport/childprocess.h"

namespace {

using Client = CVovoziVuzodoverClient_Tcp;

using Boxes = FakeBoxes;

// Connects client to server (accepting on this thread); the connect result
// and the error text handed back.
int Connect(Client& client, CFakePulseHost& server, std::u16string* pError = nullptr) {
    return FakeConnect(client, server, pError);
}

bool Has(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }

}  // namespace

TEST(ClientConnect, HandshakeGivesTheServersThreadsAndInstructionsArriveAsMessage55) {
    CFakePulseHost server;
    Client client;
    EXPECT_EQ(client.GetServerThreadCount(), 65536);
    ASSERT_EQ(Connect(client, server), 1);
    EXPECT_EQ(client.GetServerThreadCount(), 32);
    client.SGO(31, 2, 1.5);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 1; }, 5000));
    const auto got = server.Received()[0];
    EXPECT_EQ(got.first, 55);
    FakeBytes expected;
    FakeAppend<int32_t>(expected, 31);
    FakeAppend<int32_t>(expected, 8 + 16);
    FakeAppend<int32_t>(expected, OP_SGO);
    FakeAppend<int32_t>(expected, 16);
    FakeAppend<int32_t>(expected, 2);
    FakeAppend<int32_t>(expected, 0);
    FakeAppend<double>(expected, 1.5);
    EXPECT_EQ(got.second, expected);
    EXPECT_THROW(client.SGO(32, 2, 1.5), CMy_Assert_Exception);  // beyond the server's threads

    // a second connect while up: the already-connected text, the first link intact
    std::u16string err;
    WCHAR* perr = nullptr;
    EXPECT_EQ(client.ConnectControlServer(u"127.0.0.1", 0, &perr), 0);
    ASSERT_NE(perr, nullptr);
    EXPECT_TRUE(Has(perr, u"当前已经处于连接状态"));
    EXPECT_EQ(client.SynTargetDevice(256), 1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 2; }, 5000));
    EXPECT_EQ(server.Received()[1].first, 24);
    EXPECT_THROW(client.SynTargetDevice(257), CMy_Assert_Exception);
    EXPECT_THROW(client.SynTargetDevice(-1), CMy_Assert_Exception);
}

TEST(ClientConnect, RefusedHandshakesCloseTheLinkAndANewConnectWorks) {
    Boxes boxes;
    for (long long version : {2022010500LL, 2022010502LL}) {
        FakeShape shape;
        shape.nVersion = version;
        CFakePulseHost bad(shape);
        Client client;
        client.OpenCloseErrorMsgAutoAssert(0);  // the good server's end below is no error of this test
        EXPECT_EQ(Connect(client, bad), 0);
        const auto shown = boxes.Take();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text, u"运动服务平台CVovoziVuzodoverServer版本不一致！！");
        EXPECT_TRUE(Has(shown[1].text, u"当前客户端dll版本: 2022010501\n"));
        EXPECT_FALSE(client.BeConnect());
        CFakePulseHost good;
        EXPECT_EQ(Connect(client, good), 1);
    }
    {
        FakeShape shape;
        shape.nKind = 4;
        CFakePulseHost bad(shape);
        Client client;
        EXPECT_EQ(Connect(client, bad), 0);
        EXPECT_EQ(boxes.Take().size(), 2u);
        EXPECT_FALSE(client.BeConnect());
    }
    {
        FakeShape shape;
        shape.nAccepted = 0;
        CFakePulseHost bad(shape);
        Client client;
        std::u16string err;
        EXPECT_EQ(Connect(client, bad, &err), 0);
        EXPECT_EQ(err, u"不明原因错误");
        EXPECT_TRUE(boxes.Take().empty());
    }
    {
        FakeShape shape;
        shape.nThreadRegs = 7000;
        CFakePulseHost bad(shape);
        Client client;
        EXPECT_EQ(Connect(client, bad), 0);
        EXPECT_FALSE(client.BeConnect());
    }
}

// Several threads of an application ask the one client to connect at once:
// it connects once (one handshake reaches the server), one call returns 1,
// the others find it connected and return 0, and no call raises the report.
// The threads are let go together from a barrier, round after round, the
// link closed between rounds.
TEST(ClientConnect, ConnectsFromSeveralThreadsAtOnceConnectOnce) {
    CFakePulseHost server;
    std::atomic<int> handshakes{0};
    server.Answer(EPulseMsg::Handshake, [&](const FakeBytes&) {
        ++handshakes;
        return FakeHandshakeReply(FakeShape());
    });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);  // the closes between rounds are no errors
    client.SetServerBasePortForTest(server.Port());
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        handshakes = 0;
        std::barrier start(kThreads);
        std::atomic<int> connected{0}, refused{0}, reports{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                WCHAR* err = nullptr;
                try {
                    (client.ConnectControlServer(u"127.0.0.1", 0, &err) == 1 ? connected : refused)++;
                } catch (const CMy_Assert_Exception&) {
                    ++reports;
                }
            });
        }
        EXPECT_TRUE(server.AcceptOne());
        for (auto& t : threads) t.join();
        EXPECT_EQ(reports.load(), 0);
        EXPECT_EQ(connected.load(), 1);
        EXPECT_EQ(refused.load(), kThreads - 1);
        EXPECT_EQ(handshakes.load(), 1);
        EXPECT_TRUE(client.BeConnect());
        // A later call gets the already-connected text.
        WCHAR* err = nullptr;
        EXPECT_EQ(client.ConnectControlServer(u"127.0.0.1", 0, &err), 0);
        ASSERT_NE(err, nullptr);
        EXPECT_TRUE(Has(err, u"当前已经处于连接状态"));
        client.CloseConnect();
    }
}

// A thread that polls across a reconnect must not put its message on the
// fresh link before the handshake is answered: the server closes a link
// whose first message is not the handshake. Until then the other threads'
// messages fail as on a link that is down; afterwards they go out again.
TEST(ClientConnect, OtherThreadsSendNothingBeforeTheHandshakeIsDone) {
    CFakePulseHost server;
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false, released = false;
    server.Answer(EPulseMsg::Handshake, [&](const FakeBytes&) {
        std::unique_lock<std::mutex> hold(lock);
        asked = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return released; });
        return FakeHandshakeReply(FakeShape());
    });
    std::atomic<int> polls{0};
    server.Answer(EPulseMsg::GetCurIoStatusRange, [&](const FakeBytes&) {
        ++polls;
        return FakeReplyTo(EPulseMsg::GetCurIoStatusRange, FakeBytes(8, 0));
    });
    Client client;
    client.SetServerBasePortForTest(server.Port());
    auto connected = std::async(std::launch::async, [&] {
        WCHAR* err = nullptr;
        return client.ConnectControlServer(u"127.0.0.1", 0, &err);
    });
    ASSERT_TRUE(server.AcceptOne());
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return asked; }));
    }
    EXPECT_THROW(client.SGO(1, 2, 1.5), CMy_Assert_Exception);  // the lost-link report
    EXPECT_EQ(client.GetCurIoStatusRange(nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
    }
    changed.notify_all();
    ASSERT_EQ(connected.get(), 1);
    EXPECT_EQ(client.SynTargetDevice(256), 1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !server.Received().empty(); }, 5000));
    EXPECT_EQ(client.GetCurIoStatusRange(nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr), 1);
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 24);
    EXPECT_EQ(polls.load(), 1);
}

TEST(ClientConnect, NoServerAndASilentServerFailWithTheirTexts) {
    Boxes boxes;
    Client client;
    client.SetServerBasePortForTest(nettest::FreePort());
    WCHAR* err = nullptr;
    EXPECT_EQ(client.ConnectControlServer(u"127.0.0.1", 0, &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(Has(err, u"ConnectControlServer 无法连接目标IP: 127.0.0.1"));
    EXPECT_TRUE(boxes.Take().empty());

    CFakePulseHost silent;
    silent.Answer(0, [](const FakeBytes&) { return FakeReply{}; });
    Client waiting;
    waiting.SetRequestTimeOutForTest(300);
    std::u16string text;
    EXPECT_EQ(Connect(waiting, silent, &text), 0);
    EXPECT_EQ(text, u"接连接服务端被拒，通常由于服务端已经有其它控制器连接");
    EXPECT_FALSE(waiting.BeConnect());

    // wrong reply id or length is refused, not raised
    CFakePulseHost wrong;
    wrong.Answer(0, [](const FakeBytes&) { return FakeReply{1, FakeBytes(20, 0)}; });
    Client refused;
    EXPECT_EQ(Connect(refused, wrong, &text), 0);
    EXPECT_FALSE(refused.BeConnect());
    EXPECT_THROW(refused.ConnectControlServer(u"127.0.0.1", 1, nullptr), CMy_Assert_Exception);
}

TEST(ClientConnect, AServerOfAnotherShapeIsRefusedInTheSameProcess) {
    CFakePulseHost first;
    Client a;
    ASSERT_EQ(Connect(a, first), 1);
    FakeShape shape;
    shape.nLogicalAxes = 16;
    CFakePulseHost second(shape);
    Client b;
    std::u16string err;
    EXPECT_EQ(Connect(b, second, &err), 0);
    EXPECT_EQ(err, u"客户端信息与服务端信息不一致, 客户端的最大轴数被初始化为 32, 当前连接的服务端的最大轴数为 16");
    EXPECT_FALSE(b.BeConnect());
    // Another physical axis count or thread count is refused as well, and
    // leaves the process's shape as the first server set it.
    for (const auto& [physical, threads] : {std::pair{8, 32}, std::pair{16, 24}}) {
        FakeShape other;
        other.nPhysicAxes = physical;
        other.nThreads = threads;
        CFakePulseHost third(other);
        Client c;
        EXPECT_EQ(Connect(c, third, &err), 0);
        EXPECT_EQ(err, WFormat(u"客户端信息与服务端信息不一致, 物理轴数 16 / %d, 线程数 32 / %d", physical, threads));
        EXPECT_FALSE(c.BeConnect());
    }
    int axes = 0, physical = 0, threads = 0;
    CVovoziVuzodoverClient_Tcp::GetProcessShape(axes, physical, threads);
    EXPECT_EQ(std::make_tuple(axes, physical, threads), std::make_tuple(32, 16, 32));
    EXPECT_TRUE(a.BeConnect());
}

TEST(ClientThreads, RemappedThreadsAreAddressedByTheirAliasOnly) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    const int alias = client.RemapThreadID(3);
    EXPECT_GE(alias, 32);  // never a thread number of the server
    client.NOP(alias);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 1; }, 5000));
    int32_t thread = -1;
    std::memcpy(&thread, server.Received()[0].second.data(), 4);
    EXPECT_EQ(thread, 3);
    EXPECT_THROW(client.NOP(3), CMy_Assert_Exception);
    EXPECT_TRUE(Has(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg),
                    u"向第 3 条线程添加指令错误, 此线程已经被 RemapThreadID 重新映射过"));
    EXPECT_THROW(client.RemapThreadID(3), CMy_Assert_Exception);
    EXPECT_TRUE(Has(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg),
                    u"nOrgThreadID 为 3 的线程之前已经被重新映射过"));
    EXPECT_THROW(client.RemapThreadID(32), CMy_Assert_Exception);
    EXPECT_NE(client.RemapThreadID(4), alias);
}

TEST(ClientErrors, PushedErrorRecordsAreCheckedAndLocalOnesKeepTheFirst) {
    CFakePulseHost server;
    Client client;
    EXPECT_EQ(client.SetLocalErrorMsg(u"first"), 1);
    EXPECT_EQ(client.SetLocalErrorMsg(u"second"), 0);
    const auto local = client.GetErrorRecordCopy();
    ASSERT_EQ(local.size(), 32u + 12u);
    int32_t v = 0;
    std::memcpy(&v, local.data() + 20, 4);
    EXPECT_EQ(v, 12);
    std::memcpy(&v, local.data() + 24, 4);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(local[32], 'f');

    ASSERT_EQ(Connect(client, server), 1);
    // a record whose text length runs past the end is dropped
    FakeBytes bad(40, 0);
    int32_t n = 0, textBytes = 100;
    std::memcpy(bad.data() + 16, &n, 4);
    std::memcpy(bad.data() + 20, &textBytes, 4);
    server.Push(67, bad);
    FakeBytes good(32, 0);
    const int32_t thread = 2, len = 6, code = 9;
    std::memcpy(good.data(), &thread, 4);
    std::memcpy(good.data() + 20, &len, 4);
    std::memcpy(good.data() + 24, &code, 4);
    for (char16_t c : std::u16string(u"ab")) FakeAppend<char16_t>(good, c);
    FakeAppend<char16_t>(good, 0);
    server.Push(99, good);  // unknown id: dropped
    server.Push(67, good);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetErrorRecordCopy() == good; }, 5000));
    // Sizes that add up to the record's length, one of them out of its own
    // range: dropped, the record before kept.
    for (const auto& [flat, text] : std::vector<std::pair<int32_t, int32_t>>{{-2, 8}, {6, 0}, {3, 3}}) {
        FakeBytes damaged = good;
        std::memcpy(damaged.data() + 16, &flat, 4);
        std::memcpy(damaged.data() + 20, &text, 4);
        client.OnServerPush(67, damaged.data(), static_cast<int>(damaged.size()));
        EXPECT_EQ(client.GetErrorRecordCopy(), good) << "instruction " << flat << " bytes, text " << text << " bytes";
    }
}

TEST(ClientSend, BufferedPacksArriveInOrderAndUnbufferedSendsLeaveTheFifoEmpty) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    for (int i = 0; i < 1000; ++i) client.SET_REG_VAL(0, i, 0.5);
    // a request after them flushes the group: it is answered after all arrived
    int v[11];
    ASSERT_EQ(client.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]),
              1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 1000; }, 5000));
    const auto got = server.Received();
    for (int i = 0; i < 1000; ++i) {
        int32_t reg = -1;
        std::memcpy(&reg, got[i].second.data() + 16, 4);
        ASSERT_EQ(reg, i);
    }
    client.SetInsBufferEnable(0);
    for (int i = 0; i < 20; ++i) {
        client.NOP(0);
        EXPECT_EQ(client.GetTcpSendFifoLen(), 0);
    }
}

// An unbuffered send returns once the send queue is empty: behind frames
// that a server which stops reading holds back, it waits until the server
// takes them again, and its own message arrives after them.
TEST(ClientSend, AnUnbufferedSendWaitsUntilTheServerHasTakenTheQueue) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    server.HoldOneWay(true);
    const int sent = FakeFillSendQueue(client, 3);
    ASSERT_GT(sent, 0) << "the server never held the link's frames back";
    client.SetInsBufferEnable(0);
    std::atomic<int> returned{0};
    int leftAtReturn = -1;
    std::thread sender([&] {
        client.NOP(0);
        leftAtReturn = client.GetTcpSendFifoLen();
        returned = 1;
    });
    // A send that did not wait would return at once: time for it to.
    zrtest::WaitUntil([&] { return returned.load() == 1; }, 300);
    const int returnedWhileHeld = returned.load();
    server.HoldOneWay(false);
    sender.join();
    EXPECT_EQ(returnedWhileHeld, 0) << "the send returned while the server took nothing";
    EXPECT_EQ(leftAtReturn, 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == static_cast<size_t>(sent) + 1; }, 10000));
    EXPECT_EQ(server.Received().back().second.size(), 16u);  // the NOP: thread, flat length, opcode, block length
}

// Message 55 carries {thread, flat length, the record's flat form} for every
// kind of builder: an instruction without a block, a record made by its
// encoder, and one whose payload no longer fits the stack buffer.
TEST(ClientSend, Message55CarriesTheFlatFormOfTheRecordEachBuilderMakes) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    constexpr int kAxes = 120;  // a 1,440-byte block
    int axes[kAxes], masks[kAxes], targets[kAxes];
    for (int i = 0; i < kAxes; ++i) axes[i] = i % 8, masks[i] = 100 + i, targets[i] = 300 + i;
    auto flatOf = [](CMotionCodeStruct& ins) {
        CMotionCodeFlatForm flat(&ins);
        const auto* p = static_cast<const unsigned char*>(flat.GetData());
        return FakeBytes(p, p + flat.GetLength());
    };
    CMotionCodeStruct nop, scale, batch;
    nop.m_nInsType = OP_NOP;
    scale.Create_INS_SET_AXIS_SCALE(5, 2.5);
    batch.Create_INS_IMD_GO_R_BATCH(kAxes, axes, masks, targets);
    const std::vector<std::pair<int, FakeBytes>> cases = {{7, flatOf(nop)}, {8, flatOf(scale)}, {9, flatOf(batch)}};
    ASSERT_GT(cases[2].second.size(), 512u);
    client.NOP(7);
    client.SET_AXIS_SCALE(8, 5, 2.5);
    client.IMD_GO_R_BATCH(9, kAxes, axes, masks, targets);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == cases.size(); }, 5000));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [thread, flat] = cases[i];
        FakeBytes expected;
        FakeAppend<int32_t>(expected, thread);
        FakeAppend<int32_t>(expected, static_cast<int32_t>(flat.size()));
        expected.insert(expected.end(), flat.begin(), flat.end());
        EXPECT_EQ(server.Received()[i].first, 55) << i;
        EXPECT_EQ(server.Received()[i].second, expected) << i;
    }
}

// Application threads send at once; the buffered mode's flush step is
// shared by them and each thread's instructions keep their order.
TEST(ClientSend, InstructionsOfTwoThreadsArriveEachInItsOwnOrder) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    auto send = [&](int thread) {
        for (int i = 0; i < 500; ++i) client.SET_REG_VAL(thread, i, 0.5);
    };
    std::thread other(send, 1);
    send(0);
    other.join();
    int v[11];
    ASSERT_EQ(client.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]),
              1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 1000; }, 5000));
    int next[2] = {0, 0};
    for (const auto& [msg, payload] : server.Received()) {
        ASSERT_EQ(msg, 55);
        int32_t thread = -1, reg = -1;
        std::memcpy(&thread, payload.data(), 4);
        std::memcpy(&reg, payload.data() + 16, 4);
        ASSERT_TRUE(thread == 0 || thread == 1);
        ASSERT_EQ(reg, next[thread]++);
    }
    EXPECT_EQ(next[0], 500);
    EXPECT_EQ(next[1], 500);
}

TEST(ClientErrors, OnlyTheFirstGetErrorAsksTheServer) {
    CFakePulseHost server;
    int asked = 0;
    FakeBytes record(32, 0);
    const int32_t thread = 4, textBytes = 4, code = 12;
    const long long pointer = 77;
    std::memcpy(record.data(), &thread, 4);
    std::memcpy(record.data() + 8, &pointer, 8);
    std::memcpy(record.data() + 20, &textBytes, 4);
    std::memcpy(record.data() + 24, &code, 4);
    FakeAppend<char16_t>(record, u'x');
    FakeAppend<char16_t>(record, 0);
    server.Answer(64, [&](const FakeBytes&) {
        ++asked;
        return FakeReply{67, record};
    });
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    int t = 0, len = 0, c = 0;
    long long ip = 0;
    WCHAR* text = nullptr;
    ASSERT_EQ(client.GetError(t, ip, text, len, c), 1);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(ip, 77);
    EXPECT_EQ(c, 12);
    EXPECT_EQ(std::u16string(text), u"x");
    ASSERT_EQ(client.GetError(t, ip, text, len, c), 1);
    EXPECT_EQ(asked, 1);
    client.ClearLocalErrorMsg();
    EXPECT_EQ(client.GetError(t, ip, text, len, c), 0);
    EXPECT_EQ(asked, 1);
}

namespace {
FakeBytes ErrorRecord(const std::u16string& text) {
    FakeBytes r(32, 0);
    const int32_t bytes = static_cast<int32_t>(2 * text.size() + 2);
    std::memcpy(r.data() + 20, &bytes, 4);
    for (char16_t c : text) FakeAppend<char16_t>(r, c);
    FakeAppend<char16_t>(r, 0);
    return r;
}
}  // namespace

// Several threads waiting on one error each ask for it and read the text
// afterwards: a later call for the same error leaves the text handed out
// before in place, and a new error hands out its own text.
TEST(ClientErrors, TheSameTextHandedOutAgainStaysWhereTheFirstCallerReadsIt) {
    CFakePulseHost server;
    const std::u16string first = u"线程 3 的指令出错 , 第 12 条指令", second = u"轴 5 超出正向软限位 , 已停止";
    server.Answer(64, [&](const FakeBytes&) { return FakeReply{67, ErrorRecord(first)}; });
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    int t = 0, len = 0, c = 0;
    long long ip = 0;
    WCHAR* a = nullptr;
    WCHAR* b = nullptr;
    ASSERT_EQ(client.GetError(t, ip, a, len, c), 1);
    ASSERT_EQ(client.GetError(t, ip, b, len, c), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::u16string(a), first);
    server.Push(67, ErrorRecord(second));
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return client.GetError(t, ip, b, len, c) == 1 && std::u16string(b) == second; }, 5000));
}

// A thread that asks for the error while another thread's ask is still on
// its way waits for that answer: it finds the error, not "nothing pending"
// (the server is asked once, and holds its answer back a while).
TEST(ClientErrors, ACallWhileTheFirstAskIsOnItsWayWaitsForItsAnswer) {
    CFakePulseHost server;
    const std::u16string text = u"线程 3 的指令出错 , 第 12 条指令";
    std::atomic<int> asks{0};
    server.Answer(64, [&](const FakeBytes&) {
        asks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return FakeReply{67, ErrorRecord(text)};
    });
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    auto first = std::async(std::launch::async, [&] {
        int t = 0, len = 0, c = 0;
        long long ip = 0;
        WCHAR* p = nullptr;
        return client.GetError(t, ip, p, len, c);
    });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return asks.load() == 1; }, 5000));
    int t = 0, len = 0, c = 0;
    long long ip = 0;
    WCHAR* p = nullptr;
    const int second = client.GetError(t, ip, p, len, c);
    EXPECT_EQ(first.get(), 1);
    ASSERT_EQ(second, 1);
    EXPECT_EQ(std::u16string(p), text);
    EXPECT_EQ(asks.load(), 1);
}

TEST(ClientErrors, TheWatcherReportsEachNewErrorOnceAndTheProcessGoesOn) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    server.Push(67, ErrorRecord(u"轴 3 超速"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetWatcherReportCount() == 1; }, 5000));
    auto shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"轴 3 超速");
    int t = 0, len = 0, c = 0;
    long long ip = 0;
    WCHAR* text = nullptr;
    ASSERT_EQ(client.GetError(t, ip, text, len, c), 1);  // still readable
    EXPECT_EQ(std::u16string(text), u"轴 3 超速");

    client.OpenCloseErrorMsgAutoAssert(0);
    server.Push(67, ErrorRecord(u"second"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetError(t, ip, text, len, c) == 1 && std::u16string(text) == u"second"; }, 5000));
    EXPECT_EQ(client.GetWatcherReportCount(), 1);
    boxes.Take();
    // The record that came while the watcher was off is reported once it runs again.
    client.OpenCloseErrorMsgAutoAssert(1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetWatcherReportCount() == 2; }, 5000));
    shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"second");
    server.Push(67, ErrorRecord(u"third"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetWatcherReportCount() >= 3; }, 5000));
    EXPECT_TRUE(client.BeConnect());
}

namespace {
// The hash-store image of a file list as the server pushes it (message 66).
FakeBytes FileListImage(const std::vector<std::pair<std::u16string, std::string>>& files) {
    return FakeFileList(files);
}
}  // namespace

TEST(ClientErrors, PushedFileListsAreHandedOutOneFileAtATime) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    client.m_nDumpListWaitMs = 300;
    WCHAR* path = nullptr;
    void* content = nullptr;
    EXPECT_THROW(client.GetErrorDumpFileInfo(path, content), CMy_Assert_Exception);  // no error pending
    ASSERT_EQ(Connect(client, server), 1);
    server.Push(67, ErrorRecord(u"thread 1 failed"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    server.Push(66, FakeBytes(64, 0x5a));  // not a file list: dropped
    EXPECT_EQ(client.GetErrorDumpFileInfo(path, content), 0);  // nothing arrived within the bound
    EXPECT_EQ(path, nullptr);

    server.Push(66, FileListImage({{u"/srv/Controler_0/MainDlgInfo.log", "status"},
                                   {u"/srv/Controler_0/Thread_1.log", "指令位置:0"}}));
    client.m_nDumpListWaitMs = 5000;
    ASSERT_EQ(client.GetErrorDumpFileInfo(path, content), 1);
    EXPECT_EQ(std::u16string(path), u"/srv/Controler_0/MainDlgInfo.log");
    EXPECT_STREQ(static_cast<const char*>(content), "status");
    ASSERT_EQ(client.GetErrorDumpFileInfo(path, content), 1);
    EXPECT_EQ(std::u16string(path), u"/srv/Controler_0/Thread_1.log");
    EXPECT_STREQ(static_cast<const char*>(content), "指令位置:0");
    EXPECT_EQ(client.GetErrorDumpFileInfo(path, content), 0);
    // a later list starts again at its first file
    server.Push(66, FileListImage({{u"/srv/a.log", "a"}}));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetErrorDumpFileInfo(path, content) == 1; }, 5000));
    EXPECT_EQ(std::u16string(path), u"/srv/a.log");
    // both workers asked for the priority "highest"
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetWatcherPriority() != -100 && client.GetMonitorPriority() != -100; }, 5000));
    EXPECT_EQ(client.GetWatcherPriority(), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(client.GetMonitorPriority(), THREAD_PRIORITY_HIGHEST);
}

// What GetError and GetErrorDumpFileInfo hand out stays readable while the
// link's thread replaces the record and the list: an error record of the same
// size used to be copied into the very bytes the caller was reading, and a
// new file list freed the old one under the caller.
TEST(ClientErrors, HandedOutTextsAndFilesStayWhilePushesReplaceThem) {
    CFakePulseHost server;
    server.Answer(64, [](const FakeBytes&) { return FakeReply{65, {}}; });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(Connect(client, server), 1);
    server.Push(67, ErrorRecord(u"abc"));
    server.Push(66, FileListImage({{u"/srv/old.log", "old bytes"}}));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    int t = 0, len = 0, c = 0;
    long long ip = 0;
    WCHAR* text = nullptr;
    ASSERT_EQ(client.GetError(t, ip, text, len, c), 1);
    WCHAR* path = nullptr;
    void* content = nullptr;
    ASSERT_EQ(client.GetErrorDumpFileInfo(path, content), 1);

    // Pushes are handled in order: once the last record is visible, both
    // replacements have been stored.
    server.Push(67, ErrorRecord(u"xyz"));
    server.Push(66, FileListImage({{u"/srv/new.log", "new bytes"}}));
    server.Push(67, ErrorRecord(u"end"));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetErrorRecordCopy() == ErrorRecord(u"end"); }, 5000));
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(std::u16string(path), u"/srv/old.log");
    EXPECT_STREQ(static_cast<const char*>(content), "old bytes");

    ASSERT_EQ(client.GetError(t, ip, text, len, c), 1);
    EXPECT_EQ(std::u16string(text), u"end");
    ASSERT_EQ(client.GetErrorDumpFileInfo(path, content), 1);
    EXPECT_EQ(std::u16string(path), u"/srv/new.log");
    EXPECT_STREQ(static_cast<const char*>(content), "new bytes");
}

TEST(ClientErrors, ALinkDroppedByTheServerIsStoredOnceAsALostLink) {
    Boxes boxes;
    CFakePulseHost server;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(FakeConnectWatched(client, server), 1);
    server.Drop();
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    const auto record = client.GetErrorRecordCopy();
    const std::u16string text(reinterpret_cast<const char16_t*>(record.data() + 32));
    EXPECT_EQ(text.rfind(u"与服务端的通讯链接意外断开!", 0), 0u);
}

// A request whose link goes down while it waits fails then, not when its
// bound runs out: the bound here is far longer than the wait allowed.
TEST(ClientLink, ARequestWaitingWhenTheLinkDropsFailsAtOnce) {
    Boxes boxes;
    CFakePulseHost server;
    std::atomic<bool> asked{false};
    server.Answer(EPulseMsg::GetThreadInsBufferRemainCount, [&](const FakeBytes&) {
        asked = true;
        return FakeReply{};  // no answer
    });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(Connect(client, server), 1);
    client.SetRequestTimeOutForTest(120000);
    auto call = std::async(std::launch::async, [&] {
        int left = -1, done = -1;
        return client.GetThreadInsBufferRemainCount(0, left, done);
    });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return asked.load(); }, 10000)) << "the request never arrived";
    server.Drop();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the request still waits on a link that is down";
    EXPECT_EQ(call.get(), 0);
}

TEST(ClientLink, PlannedClosesOfTheServerRecordNoLostLink) {
    Boxes boxes;  // the watcher runs: a lost link it saw would be shown
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the monitor saw the link up
    auto closing = std::async(std::launch::async, [&] { client.CloseVovoziVuzodoverServer(); });
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            for (const auto& m : server.Received())
                if (m.first == 70) return true;
            return false;
        },
        5000));
    server.Drop();
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.IsErrorPending(), 0);
    EXPECT_TRUE(boxes.Take().empty()) << "the close was shown as a lost link";

    CFakePulseHost rebuilt;
    std::atomic<int> answered{0};
    rebuilt.Answer(68, [&](const FakeBytes&) {
        answered = 1;
        return FakeReply{69, {}};
    });
    ASSERT_EQ(Connect(client, rebuilt), 1);
    auto rebuilding = std::async(std::launch::async, [&] { client.ReBuildSystem(); });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return answered.load() == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rebuilt.Drop();
    ASSERT_EQ(rebuilding.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.IsErrorPending(), 0);
    EXPECT_TRUE(boxes.Take().empty()) << "the rebuild was shown as a lost link";
    EXPECT_FALSE(client.BeConnect());

    // The next connect presents the rebuild's claim; a server that keeps no
    // claim answers it as not accepted, and the plain handshake follows on a
    // new connection.
    CFakePulseHost plain;
    std::mutex seenLock;
    std::vector<int32_t> seen;
    plain.Answer(EPulseMsg::Handshake, [&](const FakeBytes& asked) {
        int32_t value = -1;
        if (asked.size() == 4) std::memcpy(&value, asked.data(), 4);
        {
            std::lock_guard<std::mutex> guard(seenLock);
            seen.push_back(value);
        }
        FakeShape shape;
        shape.nAccepted = value == 0 ? 1 : 0;
        return FakeHandshakeReply(shape);
    });
    client.SetServerBasePortForTest(plain.Port());
    auto connecting = std::async(std::launch::async, [&] { return client.ConnectControlServer(u"127.0.0.1", 0, nullptr); });
    ASSERT_TRUE(plain.AcceptOne());
    ASSERT_TRUE(plain.AcceptOne()) << "no second connection for the plain handshake";
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(connecting.get(), 1);
    {
        std::lock_guard<std::mutex> guard(seenLock);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_NE(seen[0], 0) << "the first handshake did not present the claim";
        EXPECT_EQ(seen[1], 0);
    }
    client.CloseConnect();
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5000));

    EXPECT_THROW(client.SetConnectServerTimeOutTime(100), CMy_Assert_Exception);  // not connected
    EXPECT_THROW(client.DumpVovoziVuzodovServerDebugFile(1), CMy_Assert_Exception);
}

// Planned closes switch the lost-link report off only for their own end: a
// link lost after the next connect is stored again.
TEST(ClientLink, ALinkLostAfterAPlannedCloseOrARebuildIsStoredAgain) {
    Boxes boxes;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after a close" : "after a rebuild");
        {
            CFakePulseHost server;
            std::atomic<int> asked{0};
            FakeAnswerRebuild(server, asked);
            ASSERT_EQ(FakeConnectWatched(client, server), 1);
            auto planned = std::async(std::launch::async, [&] {
                if (round == 0)
                    client.CloseVovoziVuzodoverServer();
                else
                    client.ReBuildSystem();
            });
            // The server ends the link once it has the close or the rebuild.
            ASSERT_TRUE(zrtest::WaitUntil(
                [&] {
                    if (asked.load()) return true;
                    for (const auto& m : server.Received())
                        if (m.first == 70) return true;
                    return false;
                },
                5000));
            server.Drop();
            ASSERT_EQ(planned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        EXPECT_EQ(client.IsErrorPending(), 0);
        CFakePulseHost next;
        ASSERT_EQ(FakeConnectWatched(client, next), 1);
        next.Drop();
        ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000)) << "the lost link was not stored";
        const std::vector<unsigned char> record = client.GetErrorRecordCopy();
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 32)).rfind(u"与服务端的通讯链接意外断开!", 0),
                  0u);
        client.ClearLocalErrorMsg();
    }
}

// A rebuild's claim is presented by the one handshake after the rebuild:
// once a server accepted it, later connects present 0 again (a server kept
// for another client's claim declines every other value).
TEST(ClientLink, ARebuildsClaimIsPresentedOnlyByTheNextHandshake) {
    Boxes boxes;
    CFakePulseHost server;
    std::mutex seenLock;
    std::vector<int32_t> seen;
    server.Answer(EPulseMsg::Handshake, [&](const FakeBytes& asked) {
        int32_t value = -1;
        if (asked.size() == 4) std::memcpy(&value, asked.data(), 4);
        std::lock_guard<std::mutex> guard(seenLock);
        seen.push_back(value);
        return FakeHandshakeReply(FakeShape());
    });
    std::atomic<int> answered{0};
    FakeAnswerRebuild(server, answered);
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(Connect(client, server), 1);
    auto rebuilding = std::async(std::launch::async, [&] { client.ReBuildSystem(); });
    ASSERT_TRUE(zrtest::WaitUntil([&] { return answered.load() == 1; }, 5000));
    server.Drop();
    ASSERT_EQ(rebuilding.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Connect(client, server), 1);
        client.CloseConnect();
        ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5000));
    }
    std::lock_guard<std::mutex> guard(seenLock);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_NE(seen[1], 0) << "the handshake after the rebuild did not present its claim";
    EXPECT_EQ(seen[2], 0) << "a later handshake presented the claim again";
}

// Request 64 is answered by 65 or 67 only: a reply under a push's id is
// refused, not taken as that push.
TEST(ClientErrors, AReplyToGetErrorUnderAPushIdIsNotTakenAsThePush) {
    CFakePulseHost server;
    server.Answer(EPulseMsg::GetError, [](const FakeBytes&) { return FakeReply{76, FakeStatusTraceRecords()}; });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(Connect(client, server), 1);
    int thread = 0, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    EXPECT_EQ(client.GetError(thread, pointer, text, len, code), 0);
    EXPECT_EQ(client.GetStatusTraceLineCount(), 0);
    EXPECT_TRUE(client.GetErrorRecordCopy().empty());
}

// The first GetError asks the server: an ask that goes unanswered gives 0,
// even with a local error pending; a later call, which asks no more, gives
// the pending record.
TEST(ClientErrors, AnUnansweredFirstAskGivesNoError) {
    CFakePulseHost server;
    server.Answer(EPulseMsg::GetError, [](const FakeBytes&) { return FakeReply{}; });
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    ASSERT_EQ(Connect(client, server), 1);
    client.SetRequestTimeOutForTest(200);
    ASSERT_EQ(client.SetLocalErrorMsg(u"local"), 1);
    int thread = 0, len = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    EXPECT_EQ(client.GetError(thread, pointer, text, len, code), 0);
    ASSERT_EQ(client.GetError(thread, pointer, text, len, code), 1);
    EXPECT_EQ(std::u16string(text), u"local");
}

TEST(ClientErrors, StatusTraceRecordsAreWalkedOnlyWithinThePayload) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    const FakeBytes two = FakeStatusTraceRecords();  // kind 0 with a NOP record, then kind 1
    server.Push(76, two);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetStatusTraceLineCount() == 2; }, 5000));
    FakeBytes zero(16, 0);  // size 0: must not loop
    server.Push(76, zero);
    FakeBytes past;
    FakeAppend<int32_t>(past, 400);  // runs past the end
    FakeAppend<int32_t>(past, 1);
    server.Push(76, past);
    FakeBytes shortKind0;
    FakeAppend<int32_t>(shortKind0, 8);  // kind 0 needs 40 bytes
    FakeAppend<int32_t>(shortKind0, 0);
    server.Push(76, shortKind0);
    FakeBytes insPast(40, 0);  // kind 0 whose instruction's length runs past its record
    const int32_t size = 40, insLength = 1;
    std::memcpy(insPast.data(), &size, 4);
    std::memcpy(insPast.data() + 36, &insLength, 4);
    server.Push(76, insPast);
    server.Push(76, two);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.GetStatusTraceLineCount() == 4; }, 5000));
    EXPECT_TRUE(client.BeConnect());
}

// The largest record a message can carry is sent; one conversion value more
// is refused before anything is sent and the link stays.
TEST(ClientSend, ARecordThatFillsAMessageExactlyIsSentAndOneValueMoreIsRefused) {
    CFakePulseHost server;
    Client client;
    ASSERT_EQ(Connect(client, server), 1);
    client.SetInsBufferEnable(0);
    // SET_SPACECOORDINATES_INIT_VAL: an 8-byte head and 8 bytes a value; the
    // message adds 16 bytes of thread, flat length, opcode and block length.
    constexpr int kMostValues = (kMaxClientMessageBytes - 16 - 8) / 8;
    static_assert(16 + 8 + 8 * kMostValues == kMaxClientMessageBytes, "the largest record fills the message");
    std::vector<double> values(kMostValues + 1, 0.25);
    EXPECT_THROW(client.SET_SPACECOORDINATES_INIT_VAL(0, 1, values.data(), kMostValues + 1), CMy_Assert_Exception);
    client.SET_SPACECOORDINATES_INIT_VAL(0, 1, values.data(), kMostValues);
    client.NOP(0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 2; }, 10000));
    EXPECT_EQ(server.Received()[0].second.size(), static_cast<size_t>(kMaxClientMessageBytes));
    EXPECT_EQ(server.Received()[1].second.size(), 16u);
}
