// IO, position and device services against the scripted fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {
// Runs the client's read, write and IO calls against a fake server inside the same test, whose
// replies are scripted per request id. A test installs a handler with Answer, makes the client
// call, then checks the result, the output arguments and the message boxes captured on the way.
// The handler decides the reply's id, counts and length, so malformed replies are built as easily
// as good ones. Outputs are often preset to marker values to show that a refused reply left them
// alone. Capture must be on before the first call, and taking the boxes empties the list, so each
// count covers only what came since the last take.
class IoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        // Drops boxes left over from an earlier test, since the tests compare exact box counts.
        TakeCapturedMessageBoxes();
        ASSERT_EQ(FakeConnect(client, server), 1);
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    // Declared before the client, so it is destroyed after it and the client never outlives the
    // server it is connected to.
    CFakePulseHost server;
    CVovoziVuzodoverClient_Tcp client;
};

// Packs the values as one array of 8-byte elements. With nClaimed at its default of -1 the header
// keeps the true count; 0 or more overwrites only the count, so Doubles(26, {1.0}, 1000) announces
// 1000 values but still carries 8 bytes of data.
FakeReply Doubles(int nMsg, std::vector<double> values, int nClaimed = -1) {
    FakeBytes bytes(sizeof(double) * values.size());
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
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
    // Set again so that two values are asked for, whatever the refused call left in n.
    n = 2;
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 0);
    // The count is right this time, so only the NaN in the second value can cause the refusal;
    // that is why the box below names index 1.
    server.Answer(25, [](const FakeBytes&) { return Doubles(26, {1.0, NAN}); });
    n = 2;
    EXPECT_EQ(client.GetCurOutputPos(pos, n), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    // One box for all the calls so far: the NaN reply shows one, while the two replies with a
    // wrong count were refused silently.
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 makes this a prefix test, so the way the NaN itself is
    // printed after the equals sign does not matter.
    EXPECT_EQ(boxes[0].text.rfind(u"调用 GetCurOutputPos 获得了 nan 数据错误 , fAxisPos[1] = ", 0), 0u);
    n = 33;  // above the server's logical axes
    EXPECT_THROW(client.GetCurOutputPos(pos, n), CMy_Assert_Exception);
    n = 0;
    EXPECT_THROW(client.GetCurLogicalPos(pos, n), CMy_Assert_Exception);
    EXPECT_TRUE(client.BeConnect());
}

TEST_F(IoFixture, DeviceServicesCheckTheirArgumentsAndTheReplyLengths) {
    // The length asked for is the third int32 of the request, at offset 8. The reply is an int32
    // status of 1 followed by that many bytes counting up from 0xA0, so a two-byte read ends in
    // 0xA1.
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
    // The next take of boxes is inside the loop over ids and expects exactly one, so this throw
    // must not leave a box of its own, unlike the read of five bytes above.
    EXPECT_THROW(client.WriteDeviceReg(3, 0x10, data, -1, ok), CMy_Assert_Exception);
    // Sends the size of the whole request back as the status, which lets the test see through ok
    // how many bytes the write put on the wire.
    server.Answer(39, [](const FakeBytes& req) {
        FakeReply r{40, {}};
        FakeAppend<int32_t>(r.data, static_cast<int32_t>(req.size()));
        return r;
    });
    EXPECT_EQ(client.WriteDeviceReg(3, 0x10, data, 3, ok), 1);
    EXPECT_EQ(ok, 15);  // the server saw 12 + 3 bytes
    // The two ids lie just outside 0..255, one on either side.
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
    // The reply ids are crossed: 20 belongs to request 19 and 22 to request 21. Each is a valid
    // id, but not for the request that was made.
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
    // The id is right and only the length is wrong. That gives 0 without a box, whereas a wrong id
    // shows one.
    server.Answer(21, [](const FakeBytes&) { return FakeReply{22, FakeBytes(3, 7)}; });  // short
    EXPECT_EQ(client.GetCurIoOutput(4, io), 0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    // The highest id taken here is 256, one more than CheckDeviceExist allows. The time arrives at
    // the server as 25, so 2.55 travels as whole tenths and the hundredths are lost.
    EXPECT_EQ(client.SetDeviceFeedBackOverTimeOnece(256, 2.55), 1);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(257, 2), CMy_Assert_Exception);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(1, NAN), CMy_Assert_Exception);
    EXPECT_THROW(client.SetDeviceFeedBackOverTimeOnece(1, 10.5), CMy_Assert_Exception);
    // No answer is scripted for this message, so its arrival has to be polled for before its bytes
    // are read.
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
// Callers name T so that the element width on the wire is fixed: BytesOf<int32_t>({2, 1}) gives 8
// bytes, whatever type the literals have.
template <typename T>
FakeBytes BytesOf(std::initializer_list<T> values) {
    FakeBytes b;
    for (const T& v : values) FakeAppend<T>(b, v);
    return b;
}
}  // namespace

TEST_F(IoFixture, PackedRepliesAreCheckedAgainstTheCallersCapacity) {
    int k = 2;
    // The reply holds two arrays, a single int32 count and then the doubles. The handler reads k
    // when it answers, so changing k later changes the reply, and the resize cuts the three values
    // down to k.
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

    // The first array is one 20-byte record of five counts, for axes, inputs, outputs, input
    // channels and output channels. The five arrays behind it follow in that order, and empty ones
    // are still present: counts 2, 1, 0, 0, 1 go with {0, 3}, {7}, nothing, nothing, {9}.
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
    // The counts go in as capacities and come back as the numbers received, so no is already 0
    // here. That still fits the same reply, which leaves the axes as the misfit.
    na = 1;  // two axes for a capacity of one: refused
    EXPECT_EQ(client.GetAllControlerMapResource(na, axes, ni, in, no, out, nic, ich, noc, och), 0);
    na = -1;
    EXPECT_THROW(client.GetAllControlerMapResource(na, axes, ni, in, no, out, nic, ich, noc, och), CMy_Assert_Exception);

    // Each 24-byte record is a double and two 64-bit counters. The second record is 1.5, 11, 21,
    // and the checks below show that the middle field goes to local and the last to global, the
    // reverse of the argument order.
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
    // The request is eight int32: fields 4 and 5 are the first and last output, both included, so
    // 0..1 means two. Fields 6 and 7 tell whether the exist lists are wanted. The reply has both
    // counts, the input values, their optional exist list, then the same for the outputs.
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
    // Inputs 5..7 are three values, 10, 11 and 12, so in[2] is 12. Passing inExist asks for that
    // list, which shifts the output values three bytes further; out[1] being 21 shows that the
    // client allowed for it.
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

// Replies of another length than their service's give 0 and leave the
// caller's outputs as they were; a device read the server reports as failed
// copies nothing into the caller's buffer.
TEST_F(IoFixture, RepliesOfAnotherLengthGiveZeroAndAFailedDeviceReadCopiesNothing) {
    const struct {
        const char* what;
        int nRequest, nReply;
        size_t nBytes;
    } cases[] = {
        {"an input read of 2 bytes", 19, 20, 2},      {"an output read of 5 bytes", 21, 22, 5},
        {"a device check without bytes", 43, 44, 0},  {"a device check of 3 bytes", 43, 44, 3},
        {"an idle count without bytes", 45, 46, 0},   {"an idle count of 3 bytes", 45, 46, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with ones, so a client that took the bytes anyway would turn value into something
        // other than -5.
        const FakeReply reply{c.nReply, FakeBytes(c.nBytes, 1)};
        server.Answer(c.nRequest, [reply](const FakeBytes&) { return reply; });
        int value = -5;
        const int got = c.nRequest == 19   ? client.GetCurIoInput(4, value)
                        : c.nRequest == 21 ? client.GetCurIoOutput(4, value)
                        : c.nRequest == 43 ? client.CheckDeviceExist(3, value)
                                           : client.CheckDeviceNetIdelSendCount(3, value);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(value, -5);
    }
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    server.Answer(37, [](const FakeBytes&) {
        FakeReply r{38, {}};
        FakeAppend<int32_t>(r.data, 0);  // not read: the bytes behind are no register's
        // Four bytes are asked for and four are here, so the length gives no reason to refuse; the
        // zero status alone must keep them out of data.
        FakeAppend<int32_t>(r.data, 0x44332211);
        return r;
    });
    unsigned char data[4] = {9, 9, 9, 9};
    int ok = -1;
    // The return value tells that the exchange worked, and ok tells whether the device was read,
    // so callers need both.
    EXPECT_EQ(client.ReadDeviceReg(3, 0x10, data, 4, ok), 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[3], 9);
    EXPECT_TRUE(client.BeConnect());
}

// A FIFO batch above what one reply carries is asked for in parts, each no
// larger than a reply of the link's largest frame holds (the receive bound
// made small here); a short part ends the batch, and when a later part fails
// the values of the earlier ones, which have left the server's FIFO, are
// still handed out.
TEST(IoFifoBatch, PartsFitTheLinksFrameAShortPartEndsAndEarlierPartsAreKept) {
    SetMessageBoxCapture(true);
    CFakePulseHost server;
    CVovoziVuzodoverClient_Tcp client;
    // Set before connecting, which is why this test does not use IoFixture: its SetUp would
    // already have connected the client.
    client.SetMaxRecvFrameLength(4096);
    ASSERT_EQ(FakeConnect(client, server), 1);
    // The number of doubles that fit one reply: 36 bytes of the payload are set aside for the
    // packing and the int32 count, and the rest is divided by 8.
    const int most = (client.GetMaxReplyPayloadBytes() - 16 - 4 - 16) / 8;
    ASSERT_GT(most, 100);
    // Guards wants, left, next and failAt, which the handler shares with the test body.
    std::mutex lock;
    std::vector<int> wants;
    int left = 0, next = 0;
    size_t failAt = 0;  // the part whose reply is damaged (0: none)
    server.Answer(53, [&](const FakeBytes& req) {
        int32_t want = 0;
        std::memcpy(&want, req.data() + 4, 4);
        std::lock_guard<std::mutex> guard(lock);
        wants.push_back(want);
        // Parts are numbered from 1 because the push comes first, so a failAt of 0 matches none.
        // The limit of 10 ends the test should the client keep on asking.
        if (wants.size() == failAt || wants.size() > 10) return FakeReply{54, FakeBytes(3, 0)};
        const int k = std::min(want, left);
        left -= k;
        FakeBytes values;
        // The numbering runs on across parts, so each value equals its index in the caller's
        // buffer and a lost or misplaced part shows up in the last element.
        for (int i = 0; i < k; ++i) FakeAppend<double>(values, next++);
        return Pack(54, {{4, 1, BytesOf<int32_t>({k})}, {8, k, values}});
    });
    // The capacity is always 3 * most. With 2 * most + 5 values the parts bring most, most and 5,
    // and the short one ends the batch. A full FIFO also takes three parts, with no fourth request
    // once the capacity is reached. The -1 in the last row is not compared, because the result is
    // 0.
    const struct {
        const char* what;
        int nInFifo;
        size_t nFailAt;
        int nResult, nCount;
        size_t nParts;
    } cases[] = {
        {"a FIFO that runs dry in the third part", 2 * most + 5, 0, 1, 2 * most + 5, 3},
        {"a FIFO holding exactly the capacity", 3 * most, 0, 1, 3 * most, 3},
        {"a second part that fails", 3 * most, 2, 1, most, 2},
        {"a first part that fails", 3 * most, 1, 0, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(lock);
            wants.clear();
            left = c.nInFifo;
            next = 0;
            failAt = c.nFailAt;
        }
        // One element more than the capacity, kept at -1 to reveal a write past the end.
        std::vector<double> buffer(3 * static_cast<size_t>(most) + 1, -1.0);
        double* p = buffer.data();
        int count = 3 * most;
        EXPECT_EQ(client.GetDataFromFifoObjectBatch(1, p, count), c.nResult);
        if (c.nResult) {
            EXPECT_EQ(count, c.nCount);
            EXPECT_EQ(buffer[static_cast<size_t>(c.nCount) - 1], c.nCount - 1.0);
        }
        EXPECT_EQ(buffer.back(), -1.0);  // nothing past the capacity
        // Taken only after the client call has returned: the handler needs the same lock to
        // answer, so holding it during the call would block the reply.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(wants.size(), c.nParts);
        for (const int want : wants) EXPECT_LE(want, most);
    }
    EXPECT_TRUE(client.BeConnect());
    SetMessageBoxCapture(false);
}

// IO range replies are taken only with counts that match the asked ranges
// and a length that holds exactly the lists announced; a negative count, a
// list longer than its range or a byte more give 0 and copy nothing.
TEST_F(IoFixture, IoRangeRepliesWithNegativeLongOrPaddedListsAreRefused) {
    FakeReply reply;
    server.Answer(81, [&](const FakeBytes&) { return reply; });
    // The byte count is independent of the two announced counts, so the lists can be made longer
    // than the header says. make(0, 2, 3) announces two outputs and carries three bytes.
    const auto make = [](int32_t nIn, int32_t nOut, size_t nBytes) {
        FakeReply r{82, {}};
        FakeAppend<int32_t>(r.data, nIn);
        FakeAppend<int32_t>(r.data, nOut);
        for (size_t i = 0; i < nBytes; ++i) r.data.push_back(static_cast<unsigned char>(0x30 + i));
        return r;
    };
    const struct {
        const char* what;
        FakeReply reply;
        int nResult;
    } cases[] = {
        {"the two outputs asked", make(0, 2, 2), 1},
        {"a negative input count", make(-1, 2, 2), 0},
        {"three outputs for two asked", make(0, 3, 3), 0},
        {"a byte past the lists", make(0, 2, 3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reply = c.reply;
        BYTE out[3] = {7, 7, 7};
        // The input buffer is null, so an input count of 0 is the accepted one although the range
        // 0..0 names one input. Outputs 4..5 are two values, and out[2] stays 7 as the marker
        // behind them.
        EXPECT_EQ(client.GetCurIoStatusRange(nullptr, out, 0, 0, 4, 5, nullptr, nullptr), c.nResult);
        EXPECT_EQ(out[0], c.nResult ? 0x30 : 7);
        EXPECT_EQ(out[2], 7);
    }
    // groups outside 0..63 are refused before anything is asked
    std::atomic<int> asked{0};
    server.Answer(31, [&](const FakeBytes&) {
        ++asked;
        return FakeReply{32, FakeBytes(40, 0)};
    });
    int line = 0;
    double t[4] = {};
    // A bad group gives 0 instead of throwing, so the request counter is what proves that nothing
    // was sent; 63 is the last group that goes through.
    EXPECT_EQ(client.GetCurInterpolationPosAndTime(64, line, t[0], t[1], t[2], t[3]), 0);
    EXPECT_EQ(client.GetCurInterpolationPosAndTime(-1, line, t[0], t[1], t[2], t[3]), 0);
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(client.GetCurInterpolationPosAndTime(63, line, t[0], t[1], t[2], t[3]), 1);
    EXPECT_EQ(asked.load(), 1);
}

// A packed reply whose arrays hold more elements than its own counts say is
// malformed: refused, nothing copied.
TEST_F(IoFixture, PackedRepliesWhoseArraysOutgrowTheirCountsAreRefused) {
    FakeReply fifo;
    server.Answer(53, [&](const FakeBytes&) { return fifo; });
    // Either batch would fit the capacity of two, so the refusal can only come from the arrays
    // disagreeing with the counts.
    const struct {
        const char* what;
        FakeReply reply;
    } batches[] = {
        {"a count record of two values", Pack(54, {{4, 2, BytesOf<int32_t>({1, 1})}, {8, 1, BytesOf<double>({4.5})}})},
        {"two values behind a count of one",
         Pack(54, {{4, 1, BytesOf<int32_t>({1})}, {8, 2, BytesOf<double>({4.5, 5.5})}})},
    };
    for (const auto& b : batches) {
        SCOPED_TRACE(b.what);
        fifo = b.reply;
        double buffer[2] = {0, 0};
        double* p = buffer;
        int count = 2;
        EXPECT_EQ(client.GetDataFromFifoObjectBatch(1, p, count), 0);
        EXPECT_EQ(buffer[0], 0);
    }
    server.Answer(49, [](const FakeBytes&) {
        // The record announces one axis but the array carries two. Both would fit in axes, so
        // capacity is not the reason for the refusal, and na must keep the caller's 2.
        return Pack(50, {{20, 1, BytesOf<int32_t>({1, 0, 0, 0, 0})},
                         {4, 2, BytesOf<int32_t>({4, 5})},
                         {4, 0, {}},
                         {4, 0, {}},
                         {4, 0, {}},
                         {4, 0, {}}});
    });
    int axes[2] = {-1, -1}, none[1];
    int na = 2, ni = 1, no = 1, nic = 1, noc = 1;
    EXPECT_EQ(client.GetAllControlerMapResource(na, axes, ni, none, no, none, nic, none, noc, none), 0);
    EXPECT_EQ(na, 2);
    EXPECT_EQ(axes[0], -1);
}
