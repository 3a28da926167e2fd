// IO, position and device services against the scripted fake server.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {
class IoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        ASSERT_EQ(FakeConnect(client, server), 1);
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    CFakePulseHost server;
    CVovoziVuzodoverClient_Tcp client;
};

FakeReply Doubles(int nMsg, std::vector<double> values, int nClaimed = -1) {
    FakeBytes bytes(sizeof(double) * values.size());
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    FakeReply r{nMsg, FakeFlatPack({{8, static_cast<int>(values.size()), bytes}})};
    if (nClaimed >= 0) std::memcpy(r.data.data() + 4, &nClaimed, 4);  // a header that lies about its count
    return r;
}
}  // namespace

TEST_F(IoFixture, PositionsAreCheckedAgainstTheAskedCountAndMustBeFinite) {
    double pos[4] = {0, 0, 0, 0};
    int n = 3;
    server.Answer(25, [](const FakeBytes&) { return Doubles(26, {1.0, 2.0, 3.0}); });
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 1);
    EXPECT_EQ(pos[2], 3.0);
    n = 2;  // three values for two asked: refused, nothing copied past the caller's array
    pos[2] = -1;
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 0);
    EXPECT_EQ(pos[2], -1);
    server.Answer(25, [](const FakeBytes&) { return Doubles(26, {1.0}, 1000); });
    n = 2;
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 0);
    server.Answer(25, [](const FakeBytes&) { return Doubles(26, {1.0, NAN}); });
    n = 2;
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(u"调用 GetCurOutputPos 获得了 nan 数据错误 , fAxisPos[1] = ", 0), 0u);
    n = 33;  // above the server's logical axes
    EXPECT_THROW(client.GetCurOutputPos(pos, n), CMy_Assert_Exception);
    n = 0;
    EXPECT_THROW(client.GetCurLogicalPos(pos, n), CMy_Assert_Exception);
    EXPECT_TRUE(client.BeConnect());
}

TEST_F(IoFixture, DeviceServicesCheckTheirArgumentsAndTheReplyLengths) {
    server.Answer(37, [](const FakeBytes& req) {
        int32_t len = 0;
        std::memcpy(&len, req.data() + 8, 4);
        FakeReply r{38, {}};
        FakeAppend<int32_t>(r.data, 1);
        for (int i = 0; i < len; ++i) r.data.push_back(static_cast<unsigned char>(0xA0 + i));
        return r;
    });
    unsigned char data[4] = {0, 0, 0, 0};
    int ok = 0;
    EXPECT_EQ(client.ReadDeviceReg(3, 0x10, data, 2, ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(data[1], 0xA1);
    EXPECT_THROW(client.ReadDeviceReg(3, 0x10, data, 5, ok), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    EXPECT_THROW(client.WriteDeviceReg(3, 0x10, data, -1, ok), CMy_Assert_Exception);
    server.Answer(39, [](const FakeBytes& req) {
        FakeReply r{40, {}};
        FakeAppend<int32_t>(r.data, static_cast<int32_t>(req.size()));
        return r;
    });
    EXPECT_EQ(client.WriteDeviceReg(3, 0x10, data, 3, ok), 1);
    EXPECT_EQ(ok, 15);  // the server saw 12 + 3 bytes
    for (int id : {256, -1}) {
        int exist = 0;
        EXPECT_THROW(client.CheckDeviceExist(id, exist), CMy_Assert_Exception);
        const auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"最大 CanID 为255"), std::u16string::npos);
    }
    server.Answer(33, [](const FakeBytes&) { return FakeReply{34, FakeBytes(4, 0)}; });  // short reply
    long long tick = 5;
    EXPECT_EQ(client.GetControlerTimeTick(tick), 0);
    EXPECT_EQ(tick, 5);
    // replies of another id show the id received and the one expected, and give 0
    server.Answer(19, [](const FakeBytes&) { return FakeReply{22, FakeBytes(1, 7)}; });
    server.Answer(21, [](const FakeBytes&) { return FakeReply{20, FakeBytes(4, 7)}; });
    int io = -5;
    EXPECT_EQ(client.GetCurIoInput(4, io), 0);
    EXPECT_EQ(client.GetCurIoOutput(4, io), 0);
    EXPECT_EQ(io, -5);
    {
        const auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, u"nSelfMsg != RET_GET_IO_INPUT : 22 != 20");
        EXPECT_EQ(boxes[1].text, u"nSelfMsg != RET_GET_IO_OUTPUT : 20 != 22");
    }
    server.Answer(21, [](const FakeBytes&) { return FakeReply{22, FakeBytes(3, 7)}; });  // short
    EXPECT_EQ(client.GetCurIoOutput(4, io), 0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    EXPECT_EQ(client.SetDeviceFeedBackOverTimeOnece(256, 2.55), 1);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(257, 2), CMy_Assert_Exception);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(1, NAN), CMy_Assert_Exception);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(1, 10.5), CMy_Assert_Exception);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 1; }, 5000));
    int32_t v[2];
    std::memcpy(v, server.Received()[0].second.data(), 8);
    EXPECT_EQ(v[0], 256);
    EXPECT_EQ(v[1], 25);
}

namespace {
// A flat pack of the given arrays {element size, count, bytes}.
FakeReply Pack(int nMsg, const std::vector<std::tuple<int, int, FakeBytes>>& arrays) {
    return FakeReply{nMsg, FakeFlatPack(arrays)};
}
template <typename T>
FakeBytes BytesOf(std::initializer_list<T> values) {
    FakeBytes b;
    for (const T& v : values) FakeAppend<T>(b, v);
    return b;
}
}  // namespace

TEST_F(IoFixture, PackedRepliesAreCheckedAgainstTheCallersCapacity) {
    int k = 2;
    server.Answer(53, [&](const FakeBytes&) {
        FakeBytes values = BytesOf<double>({1.5, 2.5, 3.5});
        values.resize(8 * static_cast<size_t>(k));
        return Pack(54, {{4, 1, BytesOf<int32_t>({k})}, {8, k, values}});
    });
    double buffer[2] = {0, 0};
    double* p = buffer;
    int count = 2;
    EXPECT_EQ(client.GetDataFromFifoObjectBatch(1, p, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffer[1], 2.5);
    k = 3;  // more than the capacity sent
    count = 2;
    buffer[1] = 0;
    EXPECT_EQ(client.GetDataFromFifoObjectBatch(1, p, count), 0);
    EXPECT_EQ(buffer[1], 0);

    server.Answer(49, [](const FakeBytes&) {
        return Pack(50, {{20, 1, BytesOf<int32_t>({2, 1, 0, 0, 1})},
                         {4, 2, BytesOf<int32_t>({0, 3})},
                         {4, 1, BytesOf<int32_t>({7})},
                         {4, 0, {}},
                         {4, 0, {}},
                         {4, 1, BytesOf<int32_t>({9})}});
    });
    int axes[2], in[1], out[1], ich[1], och[1];
    int na = 2, ni = 1, no = 1, nic = 1, noc = 1;
    EXPECT_EQ(client.GetAllControlerMapResource(na, axes, ni, in, no, out, nic, ich, noc, och), 1);
    EXPECT_EQ(na, 2);
    EXPECT_EQ(axes[1], 3);
    EXPECT_EQ(no, 0);
    EXPECT_EQ(och[0], 9);
    na = 1;  // two axes for a capacity of one: refused
    EXPECT_EQ(client.GetAllControlerMapResource(na, axes, ni, in, no, out, nic, ich, noc, och), 0);
    na = -1;
    EXPECT_THROW(client.GetAllControlerMapResource(na, axes, ni, in, no, out, nic, ich, noc, och), CMy_Assert_Exception);

    server.Answer(47, [](const FakeBytes&) {
        FakeBytes recs;
        for (int i = 0; i < 2; ++i) {
            FakeAppend<double>(recs, 0.5 + i);
            FakeAppend<unsigned long long>(recs, 10 + i);
            FakeAppend<unsigned long long>(recs, 20 + i);
        }
        return Pack(48, {{24, 2, recs}});
    });
    double data[2];
    unsigned long long global[2], local[2];
    int got = 0;
    EXPECT_EQ(client.GetInputChannelData(1, 2, got, data, global, local), 1);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(data[1], 1.5);
    EXPECT_EQ(global[1], 21u);
    EXPECT_EQ(local[0], 10u);
    EXPECT_EQ(client.GetInputChannelData(1, 1, got, data, nullptr, nullptr), 0);
}

TEST_F(IoFixture, IoRangeRepliesMustMatchTheirRanges) {
    int nIn = 3;
    server.Answer(81, [&](const FakeBytes& req) {
        int32_t r[8];
        std::memcpy(r, req.data(), 32);
        const int nOut = r[5] - r[4] + 1;
        FakeReply reply{82, {}};
        FakeAppend<int32_t>(reply.data, nIn);
        FakeAppend<int32_t>(reply.data, nOut);
        for (int i = 0; i < nIn; ++i) reply.data.push_back(static_cast<unsigned char>(10 + i));
        if (r[6])
            for (int i = 0; i < nIn; ++i) reply.data.push_back(1);
        for (int i = 0; i < nOut; ++i) reply.data.push_back(static_cast<unsigned char>(20 + i));
        if (r[7])
            for (int i = 0; i < nOut; ++i) reply.data.push_back(0);
        return reply;
    });
    BYTE in[3] = {}, out[2] = {}, inExist[3] = {};
    EXPECT_EQ(client.GetCurIoStatusRange(in, out, 5, 7, 0, 1, inExist, nullptr), 1);
    EXPECT_EQ(in[2], 12);
    EXPECT_EQ(inExist[0], 1);
    EXPECT_EQ(out[1], 21);
    nIn = 4;  // more input values than the range: refused, nothing copied
    in[0] = 0;
    EXPECT_EQ(client.GetCurIoStatusRange(in, out, 5, 7, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(in[0], 0);
    EXPECT_THROW(client.GetCurIoStatusRange(in, out, 7, 5, 0, 1, nullptr, nullptr), CMy_Assert_Exception);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    EXPECT_THROW(client.GetCurIoStatusRange(in, out, 0, 8096, 0, 1, nullptr, nullptr), CMy_Assert_Exception);
}
