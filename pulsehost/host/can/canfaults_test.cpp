// Every injected card, bus and device fault ends in a count, a time-out or a
// text: the layers never raise the assertion report on card or device input.
#include <gtest/gtest.h>

#include <future>

#include "pulsehost/host/can/cancycle_testhelper.h"
#include "pulsehost/host/card/cardtest_testhelper.h"

namespace {

// One injected fault and its target. A field that a kind does not use stays 0 or empty, and at_ms
// counts on the manual clock.
struct FaultCase {
    const char* kind;
    int card, pair, bus, can, processor;
    int64_t value;
    std::vector<uint8_t> bytes;
    uint32_t identifier;
    int64_t at_ms;
};

// GoogleTest finds this by its name and prints the kind when a case fails, instead of the raw
// bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.kind; }

class CardFaults : public CardSimFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CardFaults, EndInACountATimeOutOrAText) {
    const FaultCase& c = GetParam();
    SimScenario s = SimDefaultScenario();
    s.cards[0].fw = 5;  // the upgrade runs too (without a package)
    // Device 30 on bus 2 is added because several cases aim at it, and because the read below
    // falls back to it when a case names no device.
    SimDeviceSpec regs;
    regs.can_id = 30;
    regs.bus = 2;
    s.devices.push_back(regs);
    SimFaultSpec f;
    f.kind = c.kind;
    f.card = c.card;
    f.pair = c.pair;
    f.bus = c.bus;
    f.can_id = c.can;
    f.processor = c.processor;
    f.value = c.value;
    f.bytes = c.bytes;
    f.identifier = c.identifier;
    f.at_ms = c.at_ms;
    s.faults.push_back(f);
    Start(s);
    // The whole life of both layers sits in the lambda, so EXPECT_NO_THROW covers construction and
    // destruction too. cards is declared before can and so outlives it, as can holds a pointer to
    // it.
    auto run = [&] {
        C_PCI_E_v1 cards;
        CCanProtoMutiChannel_HardWareBase can;
        can.SetCardSet(&cards);
        const uint8_t setpoint[6] = {1, 0, 0, 0, 0, 0};
        const uint8_t group[2] = {1, 30};
        std::vector<CanHandedFrame> handed;
        uint8_t value[4];
        // ReadTargetReg blocks until a reply or a time-out, while its frame leaves and its reply
        // arrives only through the cycles below. It therefore needs a thread of its own.
        auto request = std::async(std::launch::async, [&] { return can.ReadTargetReg(c.can ? c.can : 30, 0x10, value, 4); });
        // 2500 cycles of 2 ms make 5000 ms, so a fault set for 2500 ms still has half the run to
        // act in.
        for (int cycle = 0; cycle < 2500; ++cycle) {
            for (uint8_t axis = 0; axis < 4; ++axis) can.SendShortChannelPack(1, axis, setpoint, 6);
            can.SendCanDatas(6, group, 2);
            // Every 50 ms a frame without payload goes out; with length 0 the null data pointer is
            // never read.
            if (cycle % 25 == 0) can.SendCanDatas(0xFFFFFFFF, nullptr, 0);
            AdvanceMs(2);
            RunCanCardCycle(can, cards, &handed);
            handed.clear();
        }
        // The read must be over before can is used for the closing texts and destroyed. Its result
        // is not checked, since some faults are meant to make it fail.
        request.wait();
        CString text;
        can.CheckCanCommunicationError(0, text);
        cards.GetLastAssertText(text);
    };
    EXPECT_NO_THROW(run());
}

// The index in the generated name keeps repeated kinds such as raw_frame apart, as test names must
// be unique. The raw frames carry the sender in bits 16 and up and the function in the low three
// bits: an empty function-4 frame, a read request for 9 bytes, a function-4 frame from device 300,
// and a reply numbered 121, the first sequence number InitCanProto sets.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, CardFaults,
    ::testing::Values(
        FaultCase{"card_absent", 0, 0, 0, 0, 0, 0, {}, 0, 2000}, FaultCase{"version", 0, 0, 0, 0, 0, 0, {9, 9}, 0, 0},
        FaultCase{"date", 0, 0, 0, 0, 0, 0, {0xFF, 0xFF, 0xFF}, 0, 0}, FaultCase{"props", 0, 0, 0, 0, 0, 0, {1, 2, 3, 4, 5}, 0, 0},
        FaultCase{"no_status", 0, 0, 0, 0, 0, 0, {}, 0, 0}, FaultCase{"no_year", 0, 0, 0, 0, 0, 0, {}, 0, 0},
        FaultCase{"write_frozen", 0, 0, 0, 0, 0, 120, {}, 0, 2000}, FaultCase{"feed_read", 0, 1, 0, 0, 0, 5000, {}, 0, 0},
        FaultCase{"bad_checksum", 0, 0, 0, 0, 0, 0, {}, 0, 2000}, FaultCase{"type0_record", 0, 0, 0, 0, 0, 0, {}, 0, 2500},
        FaultCase{"length_ff", 0, 1, 0, 0, 0, 0, {}, 0, 2500}, FaultCase{"fw_refuse", 0, 0, 0, 0, 1, 0, {}, 0, 0},
        FaultCase{"fw_bad_crc", 0, 0, 0, 0, 0, 0, {}, 0, 0}, FaultCase{"bus_full", 0, 0, 0, 0, 0, 0, {}, 0, 2000},
        FaultCase{"bus_drop", 0, 0, 2, 0, 0, 50, {}, 0, 0}, FaultCase{"bus_latency", 0, 0, 2, 0, 0, 40, {}, 0, 0},
        FaultCase{"missing", 0, 0, 0, 1, 0, 0, {}, 0, 2500}, FaultCase{"mute", 0, 0, 0, 30, 0, 0, {}, 0, 0},
        FaultCase{"reply_delay", 0, 0, 0, 30, 0, 4000, {}, 0, 0}, FaultCase{"reply_status", 0, 0, 0, 30, 0, 1, {}, 0, 0},
        FaultCase{"no_status", 0, 0, 0, 10, 0, 0, {}, 0, 0}, FaultCase{"silent", 0, 0, 0, 1, 0, 0, {}, 0, 2500},
        FaultCase{"duplicate", 0, 0, 0, 1, 0, 0, {}, 0, 0}, FaultCase{"error_report", 0, 0, 0, 10, 0, 0, {0, 0, 1, 2, 0, 3, 4, 5}, 0, 2500},
        FaultCase{"wrong_length", 0, 0, 0, 20, 0, 8, {}, 0, 0}, FaultCase{"unreadable", 0, 0, 0, 30, 0, 0, {}, 0, 0},
        FaultCase{"frozen_position", 0, 0, 0, 1, 0, 0, {}, 0, 0},
        FaultCase{"raw_frame", 0, 0, 1, 0, 0, 0, {}, (7u << 16) | 4, 2500},
        FaultCase{"raw_frame", 0, 0, 1, 0, 0, 0, {0, 0, 1, 0, 9}, (7u << 16) | 2, 2500},
        FaultCase{"raw_frame", 0, 0, 1, 0, 0, 0, {254, 0, 1, 0, 0, 0, 0}, (300u << 16) | 4, 2500},
        FaultCase{"raw_frame", 0, 0, 1, 0, 0, 0, {0, 0, 121, 0}, (30u << 16) | 3, 2500}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.kind) + "_" + std::to_string(info.index); });

}  // namespace
