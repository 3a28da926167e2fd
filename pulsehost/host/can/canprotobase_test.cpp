// The CAN protocol base: requests on the simulated card, frame rules on a fake channel.
#include "pulsehost/host/can/canprotobase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <future>
#include <thread>

#include "pulsehost/host/can/cancard_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

// A protocol whose hardware is a list: frames are kept, refused on demand.
class FakeProto : public CCanProtoBase {
public:
    FakeProto() { InitCanProto(); }
    struct Sent {
        uint32_t id;
        std::vector<uint8_t> data;
    };
    std::vector<Sent> sent;
    int refuse = 0;

protected:
    void ResetProto(int, int) override {}
    uint8_t OnTxFifoOut(uint32_t id, const uint8_t* data, int length) override {
        if (refuse > 0) {
            --refuse;
            return 0;
        }
        sent.push_back(Sent{id, std::vector<uint8_t>(data, data + length)});
        return 1;
    }
    uint8_t WaitForReply(int) override { return 0; }
    void SignalReply() override {}
    void ResetReply() override {}
    void LockTxFifo(int) override {}
    void LockRequest(int) override {}
};

// A request whose frame finds the transmit FIFO full fails at once and
// leaves no request behind: an answer arriving afterwards is refused as
// answering nothing, and the sequence stays.
TEST(CanProtoBase, ARequestThatCannotBeQueuedLeavesNoRequestPending) {
    UseCardClock(1);
    FakeProto can;
    const uint8_t filler[1] = {0};
    while (can.SendCanDatas((5u << 3) | 4, filler, 1)) {
    }
    const uint16_t sequence = can.GetSequenceNumber();
    uint8_t value[4] = {};
    EXPECT_EQ(can.ReadTargetReg(30, 0x10, value, 4), 0);
    EXPECT_EQ(can.BeRequestAwaitingReply(), 0);
    const uint8_t answer[8] = {0, 0, static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8), 1, 2, 3, 4};
    int reason = 0;
    EXPECT_EQ(can.C_OnRecvCanData((30u << 16) | 3, answer, 8, &reason), 0);
    EXPECT_EQ(reason, kCanRecvNoRequest);
    EXPECT_EQ(can.GetSequenceNumber(), sequence);
}

// The answer arrives just as the wait for it runs out: the request has its
// answer and succeeds, and the sequence moves on once.
TEST(CanProtoBase, AnAnswerThatArrivesAsTheWaitEndsCounts) {
    class LateAnswer : public FakeProto {
    protected:
        uint8_t WaitForReply(int) override {
            const uint16_t sequence = GetSequenceNumber();
            const uint8_t answer[8] = {0, 0, static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8), 7, 8, 9, 10};
            C_OnRecvCanData((30u << 16) | 3, answer, 8, nullptr);
            return 0;  // the wait itself timed out
        }
    };
    UseCardClock(1);
    LateAnswer can;
    const uint16_t sequence = can.GetSequenceNumber();
    uint8_t value[4] = {};
    EXPECT_EQ(can.ReadTargetReg(30, 0x10, value, 4), 1);
    EXPECT_EQ(value[0], 7);
    EXPECT_EQ(value[3], 10);
    EXPECT_EQ(can.GetSequenceNumber(), static_cast<uint16_t>(sequence + 1));
}

TEST(CanProtoBase, DeviceRegisterRequestsAreServedFromTheHostAreas) {
    UseCardClock(1);
    FakeProto can;
    struct Case {
        int address, length, status;
    } cases[] = {{251, 4, 0}, {252, 4, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        can.sent.clear();
        uint8_t frame[8] = {static_cast<uint8_t>(c.address), 0, 0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD};
        EXPECT_EQ(can.C_OnRecvCanData((9u << 16) | 1, frame, static_cast<uint8_t>(4 + c.length), nullptr), 1);
        can.C_TxFifoTick(nullptr);
        ASSERT_EQ(can.sent.size(), 1u);
        EXPECT_EQ(can.sent[0].id, (9u << 3) | 3);
        EXPECT_EQ(can.sent[0].data, (std::vector<uint8_t>{0, static_cast<uint8_t>(c.status), 0x34, 0x12}));
    }
    // Reading back what the device wrote is the read area's business: a
    // read request of 2 bytes at 10 gets status 0 and two bytes.
    can.sent.clear();
    const uint8_t read[5] = {10, 0, 1, 0, 2};
    EXPECT_EQ(can.C_OnRecvCanData((9u << 16) | 2, read, 5, nullptr), 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.sent.size(), 1u);
    EXPECT_EQ(can.sent[0].data.size(), 6u);
    EXPECT_EQ(can.sent[0].data[1], 0);
}

TEST(CanProtoBase, RefusedFramesStayFirstAndLongSyncFramesGoWhole) {
    UseCardClock(1);
    FakeProto can;
    const uint8_t a[2] = {1, 1}, b[2] = {2, 2};
    uint8_t sync[20];
    for (int i = 0; i < 20; ++i) sync[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(can.SendCanDatas((5u << 3) | 4, a, 2), 1);
    ASSERT_EQ(can.SendCanDatas((6u << 3) | 4, b, 2), 1);
    ASSERT_EQ(can.SendCanDatas(6, sync, 20), 1);
    can.refuse = 1;
    int count = -1;
    can.C_TxFifoTick(&count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(can.sent.empty());
    can.C_TxFifoTick(&count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(can.sent.size(), 3u);
    EXPECT_EQ(can.sent[0].id, (5u << 3) | 4);
    EXPECT_EQ(can.sent[1].id, (6u << 3) | 4);
    EXPECT_EQ(can.sent[2].data, std::vector<uint8_t>(sync, sync + 20));
    // A write of 5 bytes is refused before anything is queued.
    const long long offered = can.m_nTxOffered;
    const uint8_t five[5] = {};
    EXPECT_EQ(can.WriteTargetReg(3, 0x10, five, 5), 0);
    EXPECT_EQ(can.m_nTxOffered, offered);
}

// A card with several buses sends tens of thousands of frames a second: the
// transmit statistics pass 2^31 within days and count on past it.
TEST(CanProtoBase, TransmitStatisticsCountPastTheIntRange) {
    UseCardClock(1);
    FakeProto can;
    can.m_nTxOffered = can.m_nTxAccepted = can.m_nTxPolls = can.m_nTxOut = INT_MAX;
    const uint8_t a[2] = {1, 1};
    ASSERT_EQ(can.SendCanDatas((5u << 3) | 4, a, 2), 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.sent.size(), 1u);
    EXPECT_EQ(can.m_nTxOffered, 2147483648LL);
    EXPECT_EQ(can.m_nTxAccepted, 2147483648LL);
    EXPECT_EQ(can.m_nTxOut, 2147483648LL);
    EXPECT_EQ(can.m_nTxPolls, 2147483649LL);  // the frame's poll and the empty one after it
}

// A device that answers every request at once with the sequence number it carried.
class AnsweringProto : public FakeProto {
protected:
    uint8_t WaitForReply(int) override {
        C_TxFifoTick(nullptr);
        const std::vector<uint8_t>& request = sent.back().data;
        const uint8_t reply[4] = {0, 0, request[2], request[3]};
        return C_OnRecvCanData((sent.back().id >> 3) << 16 | 3, reply, 4, nullptr);
    }
};

// The 16-bit sequence number wraps from 65535 to 0: the requests on both
// sides of the wrap carry their numbers and take their answers.
TEST(CanProtoBase, TheSequenceNumberWrapsToZeroAndStillMatchesAnswers) {
    UseCardClock(1);
    AnsweringProto can;
    while (can.GetSequenceNumber() != 0xFFFF) ASSERT_EQ(can.ExecInstruction(3, 1), 1);
    ASSERT_EQ(can.ExecInstruction(3, 1), 1);
    EXPECT_EQ(can.sent.back().data[2], 0xFF);
    EXPECT_EQ(can.sent.back().data[3], 0xFF);
    EXPECT_EQ(can.GetSequenceNumber(), 0);
    ASSERT_EQ(can.ExecInstruction(3, 1), 1);
    EXPECT_EQ(can.sent.back().data[2], 0);
    EXPECT_EQ(can.sent.back().data[3], 0);
    EXPECT_EQ(can.GetSequenceNumber(), 1);
    EXPECT_EQ(can.sent.size(), 65536u - 121 + 1);
}

TEST(CanProtoBase, MalformedDeviceFramesAreRefusedAndCounted) {
    UseCardClock(1);
    FakeProto can;
    const uint8_t zero[8] = {};
    const long long shortDrops = CardGetDropCount(kCanDropShortFrame);
    const long long readDrops = CardGetDropCount(kCanDropReadRequest);
    int reason = 0;
    for (uint32_t function : {0u, 4u, 5u, 6u}) {
        EXPECT_EQ(can.C_OnRecvCanData((7u << 16) | function, zero, 0, &reason), 0);
        EXPECT_EQ(reason, kCanRecvBadFrame);
    }
    EXPECT_EQ(CardGetDropCount(kCanDropShortFrame), shortDrops + 4);
    // A read of 5 bytes is answered with status 1.
    const uint8_t five[5] = {0, 0, 7, 0, 5};
    EXPECT_EQ(can.C_OnRecvCanData((7u << 16) | 2, five, 5, &reason), 1);
    EXPECT_EQ(CardGetDropCount(kCanDropReadRequest), readDrops + 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.sent.size(), 1u);
    EXPECT_EQ(can.sent[0].data, (std::vector<uint8_t>{0, 1, 7, 0}));
    // Other frames reach the receive FIFO unchanged.
    const uint8_t pack[3] = {1, 2, 3};
    EXPECT_EQ(can.C_OnRecvCanData((7u << 16) | (12u << 3) | 4, pack, 3, &reason), 1);
    int device = 0, second = 0;
    uint8_t data[8], length = 0, function = 0;
    ASSERT_EQ(can.GetCanDataFromFifo(device, data, length, function, second), 1);
    EXPECT_EQ(device, 7);
    EXPECT_EQ(second, 12);
    EXPECT_EQ(function, 4);
    EXPECT_EQ(length, 3);
}

// Received frames outside their lengths are refused and counted: longer than
// the 8 bytes a CAN frame holds, whatever the function, and a device's read
// request without its byte count (shorter than 5). None reaches the reply
// record, a host area or the receive FIFO, and nothing is answered.
TEST(CanProtoBase, DeviceFramesOutsideTheirLengthsAreRefused) {
    UseCardClock(1);
    FakeProto can;
    uint8_t bytes[16] = {};
    bytes[2] = 121;  // the current sequence number, for a reply
    bytes[4] = 1;    // a byte count, for a read request
    struct Case {
        uint32_t function;
        uint8_t length;
        CardDropReason drop;
    };
    std::vector<Case> cases = {{2, 4, kCanDropReadRequest}, {2, 3, kCanDropReadRequest}};
    for (uint32_t function = 0; function < 8; ++function)
        for (const uint8_t length : {uint8_t{9}, uint8_t{16}}) cases.push_back({function, length, kCanDropLongFrame});
    for (const Case& c : cases) {
        const long long drops = CardGetDropCount(c.drop);
        int reason = 0;
        EXPECT_EQ(can.C_OnRecvCanData((7u << 16) | (3u << 3) | c.function, bytes, c.length, &reason), 0)
            << "function " << c.function << ", length " << int(c.length);
        EXPECT_EQ(reason, kCanRecvBadFrame) << "function " << c.function << ", length " << int(c.length);
        EXPECT_EQ(CardGetDropCount(c.drop), drops + 1) << "function " << c.function << ", length " << int(c.length);
    }
    int device = 0, second = 0;
    uint8_t data[8], length = 0, function = 0;
    EXPECT_EQ(can.GetCanDataFromFifo(device, data, length, function, second), 0);
    can.C_TxFifoTick(nullptr);
    EXPECT_TRUE(can.sent.empty());
    EXPECT_EQ(can.GetSequenceNumber(), 121);
}

// Requests through the multi-channel layer, the card set and the simulated card.
class CanRequests : public CanCardFixture {
protected:
    void BuildHeard(const SimScenario& s) {
        Build(s);
        Cycles(100);  // the devices are heard
    }
    // Runs cycles until the request on another thread has finished (bounded).
    template <typename T>
    T Await(std::future<T>& result) {
        for (int i = 0; i < 20000; ++i) {
            if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return result.get();
            Cycles(1);
            std::this_thread::yield();
        }
        ADD_FAILURE() << "request never finished";
        return result.get();
    }
    static SimScenario Machine() {
        SimScenario s = OneCard();
        SimDeviceSpec regs;
        regs.can_id = 30;
        regs.bus = 2;
        regs.regs[0x10] = 0x12345678;
        s.devices.push_back(regs);
        regs.can_id = 31;
        s.devices.push_back(regs);
        return s;
    }
};

TEST_F(CanRequests, ARegisterReadCarriesSequence121AndReturnsTheBytes) {
    BuildHeard(Machine());
    ASSERT_EQ(can->GetSequenceNumber(), 121);
    sim->RecorderClear();
    uint8_t value[4] = {};
    auto result = std::async(std::launch::async, [&] { return can->ReadTargetReg(30, 0x0010, value, 4); });
    EXPECT_EQ(Await(result), 1);
    EXPECT_EQ(value[0], 0x78);
    EXPECT_EQ(value[3], 0x12);
    const auto lines = sim->RecorderDump();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(11), "tx 02 000000F2 5 10 00 79 00 04");
    EXPECT_EQ(can->GetSequenceNumber(), 122);

    const uint8_t word[2] = {0xEF, 0xBE};
    auto write = std::async(std::launch::async, [&] { return can->WriteTargetReg(31, 0x20, word, 2); });
    EXPECT_EQ(Await(write), 1);
    uint32_t stored = 0;
    ASSERT_TRUE(sim->ReadRegister(31, 0x20, 2, stored));
    EXPECT_EQ(stored, 0xBEEFu);
}

TEST_F(CanRequests, ATimedOutRequestMovesTheSequenceOnSoALateReplyIsRefused) {
    BuildHeard(Machine());
    SimFaultSpec mute;
    mute.kind = "mute";
    mute.can_id = 30;
    sim->AddFault(mute);
    const uint8_t word[2] = {1, 2};
    const int64_t start = CardClock().NowMs();
    auto write = std::async(std::launch::async, [&] { return can->WriteTargetReg(30, 0x20, word, 2); });
    EXPECT_EQ(Await(write), 0);
    EXPECT_GE(CardClock().NowMs() - start, 3000);
    EXPECT_EQ(can->GetSequenceNumber(), 122);

    // The next request is pending; a late reply to 121 must not end it.
    uint8_t value[4];
    auto read = std::async(std::launch::async, [&] { return can->ReadTargetReg(30, 0x10, value, 4); });
    const uint8_t late[8] = {0, 0, 121, 0, 9, 9, 9, 9};
    int reason = 0;
    // Bounded wait until the read has been queued, so a request is pending.
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            reason = 0;
            return can->C_OnRecvCanData((30u << 16) | 3, late, 8, &reason) == 0 && reason == kCanRecvStaleSequence;
        },
        10000, 1));
    EXPECT_EQ(reason, kCanRecvStaleSequence);
    // Its own reply ends it; a second copy finds no request.
    const uint8_t reply[8] = {0, 0, 122, 0, 1, 2, 3, 4};
    EXPECT_EQ(can->C_OnRecvCanData((30u << 16) | 3, reply, 8, &reason), 1);
    EXPECT_EQ(Await(read), 1);
    EXPECT_EQ(value[2], 3);
    EXPECT_EQ(can->C_OnRecvCanData((30u << 16) | 3, reply, 8, &reason), 0);
    EXPECT_EQ(reason, kCanRecvNoRequest);
}

// A device that answers a request with its refusal (status byte 1) fails
// the request: neither a read nor a write is taken for done.
TEST_F(CanRequests, ADeviceRefusalFailsTheRequest) {
    BuildHeard(Machine());
    SimFaultSpec mute;
    mute.kind = "mute";
    mute.can_id = 30;
    sim->AddFault(mute);  // only the answers below reach the host
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        const uint16_t sequence = can->GetSequenceNumber();
        uint8_t value[4] = {};
        auto request = std::async(std::launch::async, [&] {
            return read ? can->ReadTargetReg(30, 0x10, value, 4) : can->WriteTargetReg(30, 0x10, value, 2);
        });
        const uint8_t refusal[8] = {0, 1, static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8), 0, 0, 0, 0};
        // Bounded wait until the request has been queued and awaits its answer.
        ASSERT_TRUE(zrtest::WaitUntil([&] { return can->BeRequestAwaitingReply() == 1; }, 10000, 1));
        EXPECT_EQ(can->C_OnRecvCanData((30u << 16) | 3, refusal, 8, nullptr), 1);
        EXPECT_EQ(Await(request), 0);
        EXPECT_EQ(can->GetSequenceNumber(), static_cast<uint16_t>(sequence + 1));
    }
}

TEST_F(CanRequests, InstructionsAreRecordedByTheDevice) {
    BuildHeard(Machine());
    auto exec = std::async(std::launch::async, [&] { return can->ExecInstruction(31, 0x42); });
    EXPECT_EQ(Await(exec), 1);
    EXPECT_EQ(sim->GetInstructions(31), std::vector<int>{0x42});
}

}  // namespace
