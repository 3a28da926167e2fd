// The simulated card at register level, its devices, scenarios and control lines.
#include "standins/card/simcard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "standins/card/cardclock.h"

namespace {

uint8_t Sum11(const uint8_t* b) {
    unsigned s = 0;
    for (int i = 0; i < 11; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

// A fresh manual clock at 0 and a simulated machine behind the bridge calls.
class SimFixture : public ::testing::Test {
protected:
    std::shared_ptr<CSimCardSystem> Start(const SimScenario& s) {
        clock = &UseCardClock(1);
        sim = std::make_shared<CSimCardSystem>(s);
        SetCardBridgeBackend(sim);
        EXPECT_NE(CH367mOpenDevice(0, 1, 0, 0), INVALID_HANDLE_VALUE);
        return sim;
    }
    void AdvanceMs(int ms) {
        clock->AdvanceUs(int64_t{ms} * 1000);
        sim->Sync();
    }
    // Writes a host record to the pair's window and pushes it.
    void Push(int pair, const uint8_t* record) {
        const ULONG base = pair == 0 ? 32 : 0;
        ASSERT_EQ(CH367mAccessBlock(0, CH367_BLOCK_WRITE, base, const_cast<uint8_t*>(record), 16), 1);
        ASSERT_EQ(CH368mWriteMemDword(0, base + 16, 1), 1);
    }
    static void Frame(uint8_t* r, uint32_t id, const uint8_t* data, int len, int type) {
        std::memset(r, 0, 16);
        std::memcpy(r, &id, 4);
        std::memcpy(r + 4, data, len);
        r[12] = static_cast<uint8_t>(len);
        r[13] = Sum11(r);
        r[15] = static_cast<uint8_t>(type);
    }
    ULONG Level(int pair, int write) {
        ULONG v = 0;
        EXPECT_EQ(CH368mReadMemDword(0, (pair == 0 ? 32 : 0) + (write ? 20 : 16), &v), 1);
        return v;
    }
    SimScenario Quiet() {  // a card without devices
        SimScenario s;
        s.cards.push_back(SimCardSpec{});
        return s;
    }
    void TearDown() override { SetCardBridgeBackend(nullptr); }
    ICardClock* clock = nullptr;
    std::shared_ptr<CSimCardSystem> sim;
};

TEST_F(SimFixture, HostRecordsReachTheirBusAndBadChecksumsAreDropped) {
    Start(Quiet());
    const uint8_t data[8] = {0, 0, 0x70, 0x17, 0, 0, 0, 0};
    uint8_t r[16];
    Frame(r, 0x0C, data, 8, 2);
    // The example record of the format: a set-point of 6000 for CAN id 1.
    const uint8_t example[16] = {0x0c, 0, 0, 0, 0, 0, 0x70, 0x17, 0, 0, 0, 0, 8, 0x93, 0, 2};
    EXPECT_EQ(0, std::memcmp(r, example, 16));
    Push(0, r);
    Frame(r, 0x0C, data, 8, 1);
    Push(1, r);
    Frame(r, 0x0C, data, 8, 1);
    r[13] ^= 1;
    Push(1, r);
    AdvanceMs(4);
    const auto lines = sim->RecorderDump();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0000000000 tx 01 0000000C 8 00 00 70 17 00 00 00 00");
    EXPECT_EQ(lines[1].substr(11), "tx 02 0000000C 8 00 00 70 17 00 00 00 00");
    EXPECT_EQ(sim->GetCounter("checksum_drop", 0), 1);
}

TEST_F(SimFixture, ReadLevelsRiseWithStatusAndStopAt254) {
    Start(Quiet());
    AdvanceMs(1);
    const ULONG p0 = Level(0, 0), p1 = Level(1, 0);
    AdvanceMs(500);
    EXPECT_EQ(Level(1, 0) - p1, 50u);  // 25 status records per channel
    EXPECT_EQ(Level(0, 0) - p0, 55u);  // and five property records

    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    Start(s);
    AdvanceMs(1);
    const ULONG before = Level(0, 0);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 300; ++i) sim->InjectDeviceFrame(0, (5u << 16) | 4, data, 8);
    AdvanceMs(50);
    EXPECT_EQ(Level(0, 0), 254u);
    EXPECT_EQ(sim->GetCounter("send_miss", 0), static_cast<int64_t>(before + 300 - 254));
}

TEST_F(SimFixture, SoftResetEmptiesThePairAndPausesStatus) {
    Start(Quiet());
    AdvanceMs(100);
    ASSERT_GT(Level(0, 0), 0u);
    uint8_t r[16] = {};
    r[12] = 1;
    r[14] = 0xFF;
    r[15] = 0xFF;
    Push(0, r);
    AdvanceMs(1);
    EXPECT_EQ(Level(0, 0), 0u);
    const ULONG pair1 = Level(1, 0);
    AdvanceMs(45);
    EXPECT_EQ(Level(0, 0), 0u);  // quiet for 50 ms
    EXPECT_GT(Level(1, 0), pair1);
    AdvanceMs(30);
    EXPECT_GT(Level(0, 0), 0u);
}

TEST_F(SimFixture, DriveFollowsSetPointsOnSyncAndReportsPositionRegisters) {
    SimScenario s = Quiet();
    SimDeviceSpec drive;
    drive.type = "servo";
    drive.can_id = 1;
    drive.axes = 2;
    drive.positions = {5000, -200};
    s.devices.push_back(drive);
    drive.can_id = 2;
    drive.apply_without_sync = 1;
    s.devices.push_back(drive);
    Start(s);
    uint32_t v = 0;
    ASSERT_TRUE(sim->ReadRegister(1, 0x1D8, 4, v));
    EXPECT_EQ(v, 0xFFFFFF38u);
    ASSERT_TRUE(sim->ReadRegister(1, 0x1DC, 4, v));
    EXPECT_EQ(v, 0x0000FFFFu);

    uint8_t r[16];
    const uint8_t setpoint[8] = {0, 0, 0x70, 0x17, 0, 0, 0, 0};  // channel 0 to 6000
    Frame(r, (1u << 3) | 4, setpoint, 8, 1);
    Push(0, r);
    Frame(r, (2u << 3) | 4, setpoint, 8, 1);
    Push(0, r);
    AdvanceMs(2);
    int64_t pos = 0;
    ASSERT_TRUE(sim->GetPosition(1, 0, pos));
    EXPECT_EQ(pos, 5000);  // waits for its sync
    ASSERT_TRUE(sim->GetPosition(2, 0, pos));
    EXPECT_EQ(pos, 6000);  // applies at once
    const uint8_t ids[2] = {1, 3};
    Frame(r, 6, ids, 2, 1);
    Push(0, r);
    AdvanceMs(2);
    ASSERT_TRUE(sim->GetPosition(1, 0, pos));
    EXPECT_EQ(pos, 6000);
    EXPECT_EQ(sim->GetCounter("applied", 1), 1);
}

TEST_F(SimFixture, IoAndDataDevicesSendAndKeepWords) {
    Start(SimDefaultScenario());
    sim->RecorderClear();
    ASSERT_TRUE(sim->SetPin(10, 0, 3, 1));
    AdvanceMs(1);
    bool seen = false;
    for (const std::string& l : sim->RecorderDump())
        seen = seen || l.substr(11) == "rx 00 000A0004 8 00 00 08 00 00 00 00 00";
    EXPECT_TRUE(seen);

    uint8_t r[16];
    const uint8_t word[8] = {1, 0, 0x34, 0x12, 0, 0, 0, 0x80};
    Frame(r, (10u << 3) | 4, word, 8, 1);
    Push(0, r);
    AdvanceMs(1);
    uint64_t out = 0;
    ASSERT_TRUE(sim->GetOutputWord(10, 1, out));
    EXPECT_EQ(out, 0x800000001234ull);

    // The data device's int32 ramp: frames of 6 bytes on bus 1.
    sim->RecorderClear();
    AdvanceMs(30);
    int ramps = 0;
    for (const std::string& l : sim->RecorderDump())
        if (l.substr(11, 17) == "rx 01 00140004 6 ") ++ramps;
    EXPECT_EQ(ramps, 3);
    // An int16 output value.
    const uint8_t value[4] = {1, 0, 0x18, 0xFC};
    Frame(r, (20u << 3) | 4, value, 4, 2);
    Push(0, r);
    AdvanceMs(1);
    double dv = 0;
    ASSERT_TRUE(sim->GetDataOutput(20, 1, dv));
    EXPECT_EQ(dv, -1000.0);
}

TEST_F(SimFixture, TheRecorderLeavesOutStatusFramesUnlessAsked) {
    SimScenario s = Quiet();
    SimDeviceSpec regs;
    regs.can_id = 5;
    s.devices.push_back(regs);
    Start(s);
    AdvanceMs(250);
    EXPECT_TRUE(sim->RecorderDump().empty());
    sim->RecorderEnable(1, 1);
    AdvanceMs(100);
    const auto lines = sim->RecorderDump();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(11, 18), "rx 00 00050004 8 F");
    sim->RecorderEnable(0);
    AdvanceMs(100);
    EXPECT_EQ(sim->RecorderDump().size(), 1u);
    // Only status frames are left out: an answer whose first byte is 254 is not one.
    sim->RecorderEnable(1);
    sim->RecorderClear();
    const uint8_t answer[4] = {254, 0, 1, 0};
    sim->InjectDeviceFrame(0, (5u << 16) | 3, answer, 4);
    AdvanceMs(1);
    const auto more = sim->RecorderDump();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].substr(11), "rx 00 00050003 4 FE 00 01 00");
}

TEST_F(SimFixture, RegisterRequestsAreAnsweredAfterTheReplyDelay) {
    SimScenario s = Quiet();
    SimDeviceSpec regs;
    regs.can_id = 30;
    regs.bus = 2;
    regs.reply_delay_ms = 5;
    regs.regs[0x10] = 0x12345678;
    s.devices.push_back(regs);
    Start(s);
    sim->RecorderClear();
    uint8_t r[16];
    const uint8_t read[5] = {0x10, 0, 0x79, 0, 4};
    Frame(r, (30u << 3) | 2, read, 5, 1);
    Push(1, r);
    AdvanceMs(4);
    EXPECT_EQ(sim->RecorderDump().size(), 1u);
    AdvanceMs(3);
    const auto lines = sim->RecorderDump();
    ASSERT_EQ(lines.size(), 2u);
    // Answered in the slice of 5 ms, taken by the bus in the next.
    EXPECT_EQ(lines[1], "0000005100 rx 02 001E0003 8 00 00 79 00 78 56 34 12");
}

TEST_F(SimFixture, StatusFlowsWhateverTheClockReadAtTheStart) {
    clock = &UseCardClock(1);
    clock->AdvanceUs(123457);
    sim = std::make_shared<CSimCardSystem>(Quiet());
    SetCardBridgeBackend(sim);
    ASSERT_NE(CH367mOpenDevice(0, 1, 0, 0), INVALID_HANDLE_VALUE);
    const ULONG before = Level(1, 0);
    AdvanceMs(100);
    EXPECT_EQ(Level(1, 0), before + 10);
}

TEST_F(SimFixture, PausedTimeAndLongGapsPassWithoutEvents) {
    Start(Quiet());
    AdvanceMs(1);
    const ULONG level = Level(1, 0);
    sim->SetPaused(1);
    AdvanceMs(200);
    EXPECT_EQ(Level(1, 0), level);
    sim->SetPaused(0);
    AdvanceMs(40);
    EXPECT_EQ(Level(1, 0), level + 4);
    // More than 10 s without a call: skipped, not replayed.
    AdvanceMs(20000);
    EXPECT_EQ(sim->GetCounter("gaps_skipped", 0), 1);
    EXPECT_EQ(Level(1, 0), level + 4);
    EXPECT_EQ(sim->GetSimTimeUs(), 20241000);
}

TEST(SimScenarioTest, LoaderRefusesWithThePlaceOfTheFault) {
    SimScenario s;
    std::string error;
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {R"({"devices":[{"type":"servo","can_id":1,"axis":2}]})", "devices[0].axis"},
        {R"({"devices":[{"type":"servo","can_id":256}]})", "devices[0].can_id"},
        {R"({"cards":[{"index":8}]})", "cards[0].index"},
        {R"({"devices":[{"type":"data","can_id":3,"inputs":[{"type":9}]}]})", "devices[0].inputs[0].type"},
        {R"({"buses":{"32":{}}})", "buses.32"},
        {R"({"cards":[{"status_period_ms":0}]})", "cards[0].status_period_ms"},
        {"{\n \"cards\": [ }", "line 2, column"},
        {R"({"faults":[{"kind":"mute","at_ms":"12"}]})", "faults[0].at_ms"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadSimScenarioText(c.text, s, error), 0) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    EXPECT_EQ(LoadSimScenarioText(std::string(1024 * 1024 + 1, ' '), s, error), 0);
    const char* good = R"({ "cards": [ { "index": 0, "fw": 6, "hw": 1, "date": ["0x05", "0x01", "0x22"],
        "props": [16, 64, 32, 1, 0], "status_period_ms": 20, "drain_per_ms": 16 } ],
      "buses": { "0": { "frames_per_ms": 8 }, "1": { "frames_per_ms": 8, "latency_ms": 1 } },
      "devices": [ { "type": "servo", "can_id": 1, "bus": 0, "axes": 2, "positions": [5000, -200] },
                   { "type": "io", "can_id": 10, "bus": 0, "inputs": [0], "outputs": [1] },
                   { "type": "data", "can_id": 20, "bus": 1,
                     "inputs":  [ { "channel": 0, "type": 4, "period_ms": 10, "source": "ramp" } ],
                     "outputs": [ { "channel": 1, "type": 3 } ] },
                   { "type": "regs", "can_id": 30, "bus": 2, "regs": { "0x0010": "0x12345678" } } ],
      "firmware": { "accept": true, "new_version": 6 },
      "faults":  [ { "kind": "silent", "can_id": 1, "at_ms": 2000 } ] })";
    ASSERT_EQ(LoadSimScenarioText(good, s, error), 1) << error;
    ASSERT_EQ(s.devices.size(), 4u);
    EXPECT_EQ(s.devices[0].positions[1], -200);
    EXPECT_EQ(s.devices[3].regs.at(0x10), 0x12345678u);
    EXPECT_EQ(s.cards[0].date[2], 0x22);
    EXPECT_EQ(s.buses.at(1).latency_ms, 1);
    EXPECT_EQ(s.faults[0].at_ms, 2000);

    const SimScenario d = SimDefaultScenario();
    ASSERT_EQ(d.devices.size(), 3u);
    EXPECT_EQ(d.devices[0].type, "servo");
    EXPECT_EQ(d.devices[1].can_id, 10);
    EXPECT_EQ(d.devices[2].bus, 1);
}

// A damaged scenario file (every truncation, seeded byte flips, numbers past
// the 64-bit range) is refused with its reason and leaves the scenario as it
// was; a number no integer or double holds is refused, not read as another.
TEST(SimScenarioTest, ADamagedFileIsRefusedAndChangesNothing) {
    const std::string valid = R"({"cards":[{"index":1,"fw":"0x06","date":[5,1,34],"props":[16,64,32,1,0]}],
 "buses":{"0":{"frames_per_ms":8,"drop_rate":0.25},"0x1":{"latency_ms":3}},
 "devices":[{"type":"servo","can_id":1,"axes":2,"positions":[5000,-200],"regs":{"0x10":"0xFFFFFFFF"}},
  {"type":"data","can_id":20,"bus":1,"inputs":[{"channel":0,"source":"ramp","value":1.5,"step":-2e3}],
   "encoders":[{"index":0,"scale":0.5,"value":-7}]}],
 "firmware":{"accept":false,"new_version":7},
 "faults":[{"kind":"mute","can_id":1,"bytes":[1,2],"at_ms":10,"until_ms":-1}]})";
    SimScenario loaded;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(valid, loaded, error), 1) << error;
    ASSERT_EQ(loaded.devices.size(), 2u);
    const auto check = [](const std::string& text, const std::string& what) {
        SimScenario s = SimDefaultScenario();
        s.firmware_new_version = 99;
        std::string error;
        if (LoadSimScenarioText(text, s, error) == 1) return;
        EXPECT_EQ(error.rfind("scenario: ", 0), 0u) << what << " gave: " << error;
        EXPECT_EQ(s.firmware_new_version, 99) << what;
        EXPECT_EQ(s.devices.size(), 3u) << what;
    };
    for (size_t n = 0; n < valid.size(); ++n) check(valid.substr(0, n), "cut at " + std::to_string(n));
    std::mt19937 random(20270101);
    const char junk[] = {'\0', '\xff', '"', '9', '-', 'e', '.', '[', '{', '}', ',', ':', '\\', '\x80'};
    for (int k = 0; k < 3000; ++k) {
        std::string text = valid;
        const size_t at = random() % text.size();
        text[at] = (k & 1) ? junk[random() % sizeof junk] : static_cast<char>(random());
        check(text, "byte " + std::to_string(at) + " set to " + std::to_string(static_cast<unsigned char>(text[at])));
    }
    const struct {
        const char* text;
        const char* expect;
    } past[] = {
        {R"({"faults":[{"kind":"mute","until_ms":18446744073709551615}]})",
         "faults[0].until_ms: value 18446744073709551615 outside -1 to"},
        {R"({"faults":[{"kind":"mute","value":9223372036854775808}]})", "faults[0].value: value 9223372036854775808"},
        {R"({"devices":[{"type":"servo","can_id":1,"positions":[18446744073709551615]}]})",
         "devices[0].positions[0]: value 18446744073709551615"},
        {R"({"buses":{"0":{"drop_rate":1e400}}})", "number overflow"},
        {R"({"devices":[{"type":"data","can_id":3,"encoders":[{"scale":-1e400}]}]})", "number overflow"},
    };
    for (const auto& c : past) {
        SimScenario s;
        EXPECT_EQ(LoadSimScenarioText(c.text, s, error), 0) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

TEST_F(SimFixture, APositionSwitchAndTheZLatchesFollowTheDrive) {
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(R"({"devices":[
        {"type":"servo","can_id":1,"axes":2,"kind":2,"z_index":1000,"positions":[0,-5]},
        {"type":"io","can_id":10,"input_period_ms":0,
         "switches":[{"channel":0,"pin":5,"drive":1,"drive_channel":1,"threshold":-2}]}]})",
                                  s, error),
              1)
        << error;
    Start(s);
    uint32_t kind = 0;
    ASSERT_TRUE(sim->ReadRegister(1, 254, 2, kind));
    EXPECT_EQ(kind, 2u);
    // The switch reads 1 at and beyond the threshold, 0 below it; each change
    // is sent at once.
    struct Step {
        int64_t position;
        const char* word;  // the frame sent, "" for none
    } steps[] = {{-3, ""}, {-2, "00 00 20 00 00 00 00 00"}, {40, ""}, {-2, ""}, {-3, "00 00 00 00 00 00 00 00"}};
    for (const Step& st : steps) {
        sim->RecorderClear();
        ASSERT_TRUE(sim->SetPosition(1, 1, st.position));
        AdvanceMs(1);
        std::string sent;
        for (const std::string& l : sim->RecorderDump())
            if (l.substr(11, 17) == "rx 00 000A0004 8 ") sent = l.substr(28);
        EXPECT_EQ(sent, st.word) << st.position;
    }
    // A missing module sends no change.
    EXPECT_EQ(sim->HandleControlLine("fault missing can=10 on"), "ok");
    sim->RecorderClear();
    ASSERT_TRUE(sim->SetPosition(1, 1, -2));
    AdvanceMs(1);
    EXPECT_TRUE(sim->RecorderDump().empty());
    EXPECT_EQ(sim->HandleControlLine("fault missing off"), "ok");
    ASSERT_TRUE(sim->SetPosition(1, 1, -3));
    // Channel 1's latches (320 + 16, 320 + 24) take the position reached past
    // a multiple of 1000, in either direction; 48 bits, signed.
    struct Latch {
        int64_t to;
        int64_t latched;  // expected in both latches
    } moves[] = {{999, 999} /* from -3, past 0 */, {1000, 1000}, {1003, 1000}, {1500, 1000}, {-7, -7},
                 {-1000, -1000}, {-1001, -1000}, {-999, -999},
                 {-(int64_t{1} << 40) - 5, -(int64_t{1} << 40) - 5}};
    for (const Latch& mv : moves) {
        ASSERT_TRUE(sim->SetPosition(1, 1, mv.to));
        for (int k = 0; k < 2; ++k) {
            uint32_t low = 0, high = 0;
            ASSERT_TRUE(sim->ReadRegister(1, 336 + 8 * k, 4, low));
            ASSERT_TRUE(sim->ReadRegister(1, 340 + 8 * k, 4, high));
            const int64_t v = static_cast<int64_t>((static_cast<uint64_t>(high & 0xFFFF) << 48) |
                                                   (static_cast<uint64_t>(low) << 16)) >> 16;
            EXPECT_EQ(v, mv.latched) << mv.to << " latch " << k;
        }
    }
    uint32_t other = 1;  // channel 0 never crossed
    ASSERT_TRUE(sim->ReadRegister(1, 320, 4, other));
    EXPECT_EQ(other, 0u);

    const char* bad[] = {R"({"devices":[{"type":"servo","can_id":1,"kind":13}]})",
                         R"({"devices":[{"type":"io","can_id":2,"switches":[{"pin":48}]}]})",
                         R"({"devices":[{"type":"io","can_id":2,"switches":[{"limit":1}]}]})"};
    for (const char* text : bad) EXPECT_EQ(LoadSimScenarioText(text, s, error), 0) << text;

    // Only channels 0 to 3 have latches: kind 1's block at 352 ends at 415.
    ASSERT_EQ(LoadSimScenarioText(R"({"devices":[{"type":"servo","can_id":1,"axes":5,"kind":1,"z_index":100}]})", s,
                                  error),
              1)
        << error;
    Start(s);
    for (int c : {3, 4}) ASSERT_TRUE(sim->SetPosition(1, c, 150));
    uint32_t latched = 0;
    ASSERT_TRUE(sim->ReadRegister(1, 352 + 48, 4, latched));
    EXPECT_EQ(latched, 150u);
    for (int a = 416; a < 432; a += 4) {
        ASSERT_TRUE(sim->ReadRegister(1, a, 4, latched));
        EXPECT_EQ(latched, 0u) << a;
    }
}

TEST_F(SimFixture, ControlLinesAnswerOkOrError) {
    Start(SimDefaultScenario());
    EXPECT_EQ(sim->HandleControlLine("setpos 1 2 -77"), "ok");
    EXPECT_EQ(sim->HandleControlLine("pos 1 2"), "ok -77");
    EXPECT_EQ(sim->HandleControlLine("reg 1 0x2D8 4"), "ok 4294967219");
    EXPECT_EQ(sim->HandleControlLine("clock advance 1000"), "ok 1000");
    EXPECT_EQ(sim->HandleControlLine("clock now"), "ok 1000");
    EXPECT_EQ(sim->HandleControlLine("fault mute can=1 on"), "ok");
    EXPECT_EQ(sim->HandleControlLine("pin 10 0 3 1"), "ok");
    EXPECT_EQ(sim->HandleControlLine("count checksum_drop 0"), "ok 0");
    const char* bad[] = {"", "pos 1", "pos x 1", "pos 99 0", "pin 10 0 48 1", "pin 10 0 3 2", "fault mute can=1",
                         "fault mute can=300 on", "fault card_absent card=8 on", "setpos 1 0 9223372036854775808",
                         "clock advance -5", "log rewind", "nonsense 1 2"};
    for (const char* line : bad) EXPECT_EQ(sim->HandleControlLine(line).rfind("error ", 0), 0u) << line;
    const std::string dump = sim->HandleControlLine("log dump");
    EXPECT_NE(dump.find("ok "), std::string::npos);
    // The recorder starts afresh after a clear.
    EXPECT_EQ(sim->HandleControlLine("log start"), "ok");
    uint8_t byte = 1;
    sim->InjectDeviceFrame(0, (10u << 16) | 4u, &byte, 1);
    EXPECT_EQ(sim->HandleControlLine("clock advance 1000"), "ok 2000");
    EXPECT_NE(sim->HandleControlLine("log dump"), "ok 0");
    EXPECT_EQ(sim->HandleControlLine("log clear"), "ok");
    EXPECT_EQ(sim->HandleControlLine("log dump"), "ok 0");
    // Only the manual clock is advanced by a line.
    UseCardClock(0);
    EXPECT_EQ(sim->HandleControlLine("clock advance 5"), "error the clock is not manual");
    UseCardClock(1);
}

TEST_F(SimFixture, RegisterOffsetsPastTheEndOfTheAddressSpaceAreNoRegisters) {
    Start(Quiet());
    // Offsets whose last byte would lie beyond 2^32 - 1: no window word
    // is there, whichever pair is asked.
    for (ULONG offset : {0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu, 13u, 45u, 64u}) {
        ULONG value = 0;
        EXPECT_EQ(CH368mReadMemDword(0, offset, &value), 0) << offset;
        EXPECT_EQ(CH368mWriteMemDword(0, offset, 0x12345678), 0) << offset;
    }
    // The window words themselves still read what was written.
    EXPECT_EQ(CH368mWriteMemDword(0, 12, 0xA5A5A5A5), 1);
    EXPECT_EQ(CH368mWriteMemDword(0, 44, 0x5A5A5A5A), 1);
    ULONG value = 0;
    EXPECT_EQ(CH368mReadMemDword(0, 12, &value), 1);
    EXPECT_EQ(CH368mReadMemDword(0, 44, &value), 1);
}

TEST_F(SimFixture, DeviceRegisterAddressesOutsideTheSpaceAreRefused) {
    Start(SimDefaultScenario());
    uint32_t value = 0;
    for (int address : {INT32_MAX, INT32_MAX - 1, INT32_MAX - 3, 65533, -1, INT32_MIN}) {
        EXPECT_EQ(sim->ReadRegister(1, address, 4, value), 0) << address;
        EXPECT_EQ(sim->WriteRegister(1, address, 7, 4), 0) << address;
    }
    EXPECT_EQ(sim->WriteRegister(1, 65532, 0x01020304, 4), 1);
    EXPECT_EQ(sim->ReadRegister(1, 65532, 4, value), 1);
    EXPECT_EQ(value, 0x01020304u);
    // A control line's number beyond the range of its field is refused, not
    // cut to a device, channel or address it does not name.
    const char* bad[] = {"reg 1 2147483647 4", "reg 1 4294967296 1", "reg 4294967297 0 1", "reg 1 0 4294967297",
                         "pos 4294967297 0", "setpos 1 4294967296 5", "enc 4294967316 0", "count replies 4294967297",
                         // a fault's value has the range of a scenario file's (a delay in ms times 1000 stays in range)
                         "fault reply_delay can=1 value=9223372036854775807 on", "fault bus_latency bus=0 value=-2147483649 on"};
    for (const char* line : bad) EXPECT_EQ(sim->HandleControlLine(line).rfind("error ", 0), 0u) << line;
    EXPECT_EQ(sim->HandleControlLine("pos 1 0"), "ok 0");
}

TEST_F(SimFixture, TheManualClockStopsAtTheEndOfItsRangeAndTheCardGoesOn) {
    Start(Quiet());
    EXPECT_EQ(sim->HandleControlLine("clock advance 9223372036854775000"), "ok 9223372036854775000");
    EXPECT_EQ(Level(0, 1), 0u);
    // The last slices of the range run like any other.
    EXPECT_EQ(sim->HandleControlLine("clock advance 807"), "ok 9223372036854775807");
    EXPECT_EQ(Level(0, 1), 0u);
    // Time never runs backwards: further advances and sleeps stop at the
    // end of the clock's range, and the card still answers there.
    EXPECT_EQ(sim->HandleControlLine("clock advance 9223372036854775807"), "ok 9223372036854775807");
    clock->SleepMs(INT32_MAX);
    EXPECT_EQ(clock->NowUs(), INT64_MAX);
    EXPECT_EQ(Level(0, 1), 0u);
    EXPECT_GT(sim->GetSimTimeUs(), INT64_MAX - 100);
    EXPECT_EQ(sim->HandleControlLine("clock advance 1"), "ok 9223372036854775807");
}

TEST_F(SimFixture, AFaultEndingFarAheadIsActiveUntilThen) {
    Start(Quiet());
    // The end is in ms, as in a scenario file: up to 2^63 - 1 us.
    EXPECT_EQ(sim->HandleControlLine("fault card_absent card=0 until_ms=9223372036854776 on").rfind("error ", 0), 0u);
    EXPECT_EQ(sim->HandleControlLine("clock advance 9000000000000000000"), "ok 9000000000000000000");
    EXPECT_EQ(Level(0, 0), 0u);
    // Counted from a late now, an end beyond the range lasts to its end.
    EXPECT_EQ(sim->HandleControlLine("fault card_absent card=0 until_ms=9000000000000000 on"), "ok");
    EXPECT_EQ(Level(0, 0), 0xFFu);
    EXPECT_EQ(sim->HandleControlLine("clock advance 200000000000000000"), "ok 9200000000000000000");
    EXPECT_EQ(Level(0, 0), 0xFFu);
    EXPECT_EQ(sim->HandleControlLine("fault card_absent card=0 off"), "ok");
    EXPECT_EQ(Level(0, 0), 0u);
}

// The resident size of this process in kB.
long long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

TEST(SimScenarioTest, ADeviceCostsTheRegistersItUsesNotItsWholeSpace) {
    // A file within the 1 MiB bound names some 40,000 devices; at 64 KiB of
    // registers each they would take 2.6 GB. Four thousand show the cost.
    std::string text = R"({"devices":[)";
    for (int i = 0; i < 4000; ++i) text += std::string(i ? "," : "") + R"({"type":"regs","can_id":1})";
    text += "]}";
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(text, s, error), 1) << error;
    UseCardClock(1);
    const long long before = ResidentKb();
    ASSERT_GT(before, 0);
    auto sim = std::make_unique<CSimCardSystem>(s);
    const long long grownKb = ResidentKb() - before;
    EXPECT_LT(grownKb, 64 * 1024) << "resident size grew by " << grownKb << " kB";
    // The register space is whole all the same: unwritten registers read 0.
    uint32_t value = 1;
    EXPECT_EQ(sim->WriteRegister(1, 0xFFFD, 0x00ABCDEF, 3), 1);
    EXPECT_EQ(sim->ReadRegister(1, 0xFFFC, 4, value), 1);
    EXPECT_EQ(value, 0xABCDEF00u);
    EXPECT_EQ(sim->ReadRegister(1, 0x1234, 4, value), 1);
    EXPECT_EQ(value, 0u);
}

}  // namespace

TEST_F(SimFixture, AnEncoderFollowsItsDriveAndWorksThroughItsTriggerFifo) {
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(R"({"devices":[
        {"type":"servo","can_id":1,"axes":1},
        {"type":"data","can_id":20,"encoders":[{"index":1,"drive":1,"drive_channel":0,"scale":2,"fifo":3},
                                               {"index":2,"value":7}]}]})",
                                  s, error),
              1)
        << error;
    Start(s);
    // Channel 21 carries the raw count (2 x the drive position, low 28 bits)
    // as an unsigned 48-bit sample every millisecond.
    ASSERT_TRUE(sim->SetPosition(1, 0, (int64_t{1} << 27) + 3));
    sim->RecorderClear();
    AdvanceMs(2);
    int samples = 0;
    for (const std::string& l : sim->RecorderDump())
        if (l.substr(11) == "rx 00 00140004 8 15 00 06 00 00 00 00 00") ++samples;
    EXPECT_EQ(samples, 2);
    int64_t count = 0, received = 0, consumed = 0;
    int free = 0;
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(count, (int64_t{1} << 28) + 6);
    EXPECT_EQ(free, 3);
    ASSERT_TRUE(sim->GetEncoder(20, 2, count, free, received, consumed));
    EXPECT_EQ(count, 7);
    // A point: the position on channel 101, then the control word on 107.
    auto send = [&](int channel, int64_t value) {
        uint8_t data[8] = {static_cast<uint8_t>(channel), 0};
        for (int i = 0; i < 6; ++i) data[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        uint8_t r[16];
        Frame(r, (20u << 3) | 4, data, 8, 1);
        Push(0, r);
        AdvanceMs(1);
    };
    auto point = [&](int64_t position, int compare) {
        send(101, position);
        send(107, 0x1002 | (compare << 8));
    };
    ASSERT_TRUE(sim->SetPosition(1, 0, 0));
    point(100, 4);                    // reached at count 100
    point(int64_t{1} << 30, 4);       // never reached
    uint32_t reg = 0;
    ASSERT_TRUE(sim->ReadRegister(20, 516, 4, reg));
    EXPECT_EQ(reg, 1u);
    ASSERT_TRUE(sim->SetPosition(1, 0, 49));
    AdvanceMs(1);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 0);
    ASSERT_TRUE(sim->SetPosition(1, 0, 50));
    AdvanceMs(1);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(free, 2);
    // The marker blocks the FIFO; an immediate point behind it waits, a
    // fourth does not fit and is counted.
    point(5, 0);
    point(6, 0);
    point(7, 0);
    EXPECT_EQ(sim->GetCounter("trig_overflow", 20), 1);
    ASSERT_TRUE(sim->ReadRegister(20, 516, 4, reg));
    EXPECT_EQ(reg, 0u);
    // Only the reset command empties it.
    send(21, 13331);
    ASSERT_TRUE(sim->ReadRegister(20, 516, 4, reg));
    EXPECT_EQ(reg, 0u);
    send(21, 13330);
    ASSERT_TRUE(sim->ReadRegister(20, 516, 4, reg));
    EXPECT_EQ(reg, 3u);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(received, 4);
    EXPECT_EQ(consumed, 1);
    const auto points = sim->GetEncoderPoints(20, 1);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].first, 100);
    EXPECT_EQ(points[1].first, int64_t{1} << 30);
    EXPECT_EQ(points[3].first, 6);
    EXPECT_EQ(points[3].second, 0x1002u);
    // A point below the count on the ring is reached at once; after a wrap
    // of the raw count the ring distance decides.
    ASSERT_TRUE(sim->SetPosition(1, 0, (int64_t{1} << 27) - 2));  // raw 2^28 - 4
    AdvanceMs(1);
    point(-2, 4);  // raw 2^28 - 2: ahead by 2
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 1);
    ASSERT_TRUE(sim->SetPosition(1, 0, (int64_t{1} << 27) + 1));  // raw 2 after the wrap
    AdvanceMs(1);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 2);
    // Code 1 is reached when the count falls to the position, the position itself included.
    ASSERT_TRUE(sim->SetPosition(1, 0, 5));  // count 10
    AdvanceMs(1);
    point(10, 1);
    point(8, 1);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 3);
    ASSERT_TRUE(sim->SetPosition(1, 0, 4));  // count 8
    AdvanceMs(1);
    ASSERT_TRUE(sim->GetEncoder(20, 1, count, free, received, consumed));
    EXPECT_EQ(consumed, 4);
    // The control lines.
    EXPECT_EQ(sim->HandleControlLine("setenc 20 2 -9"), "ok");
    EXPECT_EQ(sim->HandleControlLine("enc 20 2"), "ok -9 64 0 0");
    EXPECT_EQ(sim->HandleControlLine("enc 20 0"), "error no such encoder");
}

TEST(SimScenarioTest, EncodersBelongToDataDevicesWithDistinctIndices) {
    SimScenario s;
    std::string error;
    const std::vector<std::pair<const char*, const char*>> rows = {
        {R"({"devices":[{"type":"io","can_id":3,"encoders":[{"index":0}]}]})", "devices[0].encoders"},
        {R"({"devices":[{"type":"data","can_id":3,"encoders":[{"index":4}]}]})", "devices[0].encoders[0].index"},
        {R"({"devices":[{"type":"data","can_id":3,"encoders":[{"index":1},{"index":1}]}]})",
         "devices[0].encoders[1].index"},
        {R"({"devices":[{"type":"data","can_id":3,"encoders":[{"fifo":0}]}]})", "devices[0].encoders[0].fifo"},
    };
    for (const auto& [text, place] : rows) {
        EXPECT_EQ(LoadSimScenarioText(text, s, error), 0) << text;
        EXPECT_NE(error.find(place), std::string::npos) << error;
    }
}

// A multi device: drive channels, an IO channel and output-data channels at
// one CAN id; each output-data channel keeps the values it received in order.
TEST_F(SimFixture, AMultiDeviceCarriesDriveIoAndDataChannelsAtOneCanId) {
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(R"({"devices":[{"type":"multi","can_id":2,"axes":6,"kind":1,
        "inputs":[6],"outputs":[6],"data_outputs":[{"channel":101,"type":6}],
        "data_inputs":[{"channel":7,"type":4,"source":"queue","period_ms":1}]}]})",
                                  s, error),
              1)
        << error;
    Start(s);
    uint8_t r[16];
    const uint8_t setpoint[8] = {5, 0, 0x70, 0x17, 0, 0, 0, 0};  // drive channel 5 to 6000
    Frame(r, (2u << 3) | 4, setpoint, 8, 1);
    Push(0, r);
    const uint8_t word[8] = {6, 0, 0x04, 0, 0, 0, 0, 0};  // IO channel 6: output 2
    Frame(r, (2u << 3) | 4, word, 8, 1);
    Push(0, r);
    for (int64_t v : {int64_t{-7}, int64_t{12}, int64_t{1} << 40}) {
        uint8_t out[8] = {101, 0};
        for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        Frame(r, (2u << 3) | 4, out, 8, 1);
        Push(0, r);
    }
    const uint8_t sync[1] = {2};
    Frame(r, 6, sync, 1, 1);
    Push(0, r);
    AdvanceMs(3);
    int64_t pos = 0;
    ASSERT_TRUE(sim->GetPosition(2, 5, pos));
    EXPECT_EQ(pos, 6000);
    EXPECT_FALSE(sim->GetPosition(2, 6, pos)) << "channel 6 is the IO channel";
    uint64_t out = 0;
    ASSERT_TRUE(sim->GetOutputWord(2, 6, out));
    EXPECT_EQ(out, 4u);
    EXPECT_EQ(sim->GetDataOutputHistory(2, 101), (std::vector<double>{-7, 12, static_cast<double>(1LL << 40)}));
    EXPECT_TRUE(sim->GetDataOutputHistory(2, 102).empty());
    EXPECT_EQ(sim->HandleControlLine("datahist 2 101"), "ok 3 -7 12 1099511627776");
    EXPECT_EQ(sim->HandleControlLine("datahist 2 9").substr(0, 5), "error");
    uint32_t kind = 0;
    ASSERT_TRUE(sim->ReadRegister(2, 254, 2, kind));
    EXPECT_EQ(kind, 1u);
    // Its input channel sends as an IO module does, its data input as a data device.
    sim->RecorderClear();
    ASSERT_TRUE(sim->SetPin(2, 6, 47, 1));
    ASSERT_TRUE(sim->PushDataValue(2, 7, 99));
    AdvanceMs(2);
    bool pin = false, data = false;
    for (const std::string& l : sim->RecorderDump()) {
        pin = pin || l.substr(11) == "rx 00 00020004 8 06 00 00 00 00 00 00 80";
        data = data || l.substr(11) == "rx 00 00020004 6 07 00 63 00 00 00";
    }
    EXPECT_TRUE(pin);
    EXPECT_TRUE(data);
}

TEST(SimScenarioTest, AMultiDeviceNamesEachChannelOnce) {
    SimScenario s;
    std::string error;
    const std::vector<std::pair<const char*, const char*>> rows = {
        {R"({"devices":[{"type":"multi","can_id":1,"axes":6,"inputs":[5]}]})", "devices[0].inputs"},
        {R"({"devices":[{"type":"multi","can_id":1,"axes":2,"inputs":[6],"data_outputs":[{"channel":6}]}]})",
         "devices[0].data_outputs"},
        // An encoder's channels: its position channel, its reset channel.
        {R"({"devices":[{"type":"multi","can_id":1,"axes":2,"encoders":[{"index":0}],"data_outputs":[{"channel":100}]}]})",
         "devices[0].data_outputs"},
        {R"({"devices":[{"type":"multi","can_id":1,"axes":2,"inputs":[21],"encoders":[{"index":1}]}]})",
         "devices[0].encoders"},
        {R"({"devices":[{"type":"io","can_id":1,"data_outputs":[{"channel":6}]}]})", "devices[0].data_outputs"},
        {R"({"devices":[{"type":"data","can_id":1,"data_inputs":[{"channel":6}]}]})", "devices[0].data_inputs"},
    };
    for (const auto& [text, place] : rows) {
        EXPECT_EQ(LoadSimScenarioText(text, s, error), 0) << text;
        EXPECT_NE(error.find(place), std::string::npos) << error;
    }
}

namespace {

// Advances the pair's read FIFO and reads the record that comes to the window.
void TakeRecord(int pair, uint8_t* record) {
    const ULONG base = pair == 0 ? 32 : 0;
    ASSERT_EQ(CH368mWriteMemDword(0, base + 16, 2), 1);
    ASSERT_EQ(CH367mAccessBlock(0, CH367_BLOCK_READ, base, record, 16), 1);
}

// The recorder lines of one direction ("tx" or "rx") and bus, without the time
// when withTime is false.
std::vector<std::string> Lines(CSimCardSystem& sim, const char* dir, int bus, bool withTime = true) {
    char head[8];
    std::snprintf(head, sizeof head, "%s %02d", dir, bus);
    std::vector<std::string> lines;
    for (const std::string& l : sim.RecorderDump())
        if (l.compare(11, 5, head) == 0) lines.push_back(withTime ? l : l.substr(17));
    return lines;
}

}  // namespace

TEST_F(SimFixture, AScriptedFaultHoldsFromItsStartUntilItsEndAndEndsWhenRemoved) {
    // Status records only at time 0: the levels move only by what the test sends.
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    SimFaultSpec absent;
    absent.kind = "card_absent";
    absent.at_ms = 10;
    absent.until_ms = 20;
    s.faults.push_back(absent);
    Start(s);
    struct Moment {
        int64_t us;
        bool absent;
    };
    const auto check = [&](std::initializer_list<Moment> script) {
        for (const Moment& m : script) {
            clock->AdvanceUs(m.us - clock->NowUs());
            EXPECT_EQ(Level(1, 0), m.absent ? 0xFFu : 2u) << m.us;  // the two status records of time 0
            if (m.us == 10000) {
                // A frame that reaches the absent card is lost, not kept for its return.
                const uint8_t byte = 1;
                sim->InjectDeviceFrame(2, (5u << 16) | 4, &byte, 1);
            }
        }
    };
    check({{9900, false}, {10000, true}, {19900, true}, {20000, false}});
    // Counted from now: from 2 ms ahead, for 3 ms.
    absent.at_ms = 2;
    absent.until_ms = 5;
    sim->AddFault(absent);
    check({{21900, false}, {22000, true}, {24900, true}, {25000, false}});
    // A control line's fault lasts until it is switched off, for its own card only.
    EXPECT_EQ(sim->HandleControlLine("fault card_absent on"), "ok");
    EXPECT_EQ(Level(1, 0), 0xFFu);
    EXPECT_EQ(sim->HandleControlLine("fault card_absent card=1 off"), "ok");
    EXPECT_EQ(Level(1, 0), 0xFFu);
    EXPECT_EQ(sim->HandleControlLine("fault card_absent off"), "ok");
    EXPECT_EQ(Level(1, 0), 2u);
}

TEST_F(SimFixture, TheBridgeAnswersOnlyAtTheWindowsOfItsCards) {
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    Start(s);
    uint8_t block[16] = {};
    // An advance of an empty read FIFO reads a record of no known type, with its checksum.
    TakeRecord(1, block);
    EXPECT_EQ(block[15], 0xFE);
    EXPECT_EQ(block[14], Sum11(block));
    // A block is 16 bytes at a pair's window, read or written.
    EXPECT_EQ(CH367mAccessBlock(0, CH367_BLOCK_WRITE, 0, block, 16), 1);
    for (ULONG length : {0u, 8u, 15u, 17u})
        EXPECT_EQ(CH367mAccessBlock(0, CH367_BLOCK_READ, 32, block, length), 0) << length;
    for (ULONG offset : {4u, 16u, 36u, 48u})
        EXPECT_EQ(CH367mAccessBlock(0, CH367_BLOCK_WRITE, offset, block, 16), 0) << offset;
    for (ULONG mode : {0u, 27u, 31u}) EXPECT_EQ(CH367mAccessBlock(0, mode, 0, block, 16), 0) << mode;
    // Beyond the eight devices and where no card is, nothing answers.
    for (ULONG index : {1u, 8u, 9u, 0xFFFFFFFFu}) {
        ULONG value = 0;
        EXPECT_EQ(CH368mReadMemDword(index, 16, &value), 1);
        EXPECT_EQ(value, 0xFFu) << index;
        EXPECT_EQ(CH367mAccessBlock(index, CH367_BLOCK_READ, 32, block, 16), 0) << index;
    }
    EXPECT_EQ(sim->HandleControlLine("count send_miss 31"), "ok 0");
    EXPECT_EQ(sim->HandleControlLine("count read_level 15"), "ok 0");
    for (const char* line : {"count send_miss 32", "count write_level 16", "count read_level -1"})
        EXPECT_EQ(sim->HandleControlLine(line).rfind("error ", 0), 0u) << line;
    // A frame for a bus outside 0 to 31 goes nowhere.
    const uint8_t byte = 1;
    sim->InjectDeviceFrame(-1, (5u << 16) | 4, &byte, 1);
    sim->InjectDeviceFrame(32, (5u << 16) | 4, &byte, 1);
    AdvanceMs(1);
    EXPECT_EQ(Level(0, 0), 3u);  // the status records of channels 0 and 1 and the property record
    EXPECT_EQ(sim->GetCounter("rx", 32), 0);
}

TEST_F(SimFixture, TheWriteFifoHolds128AndAFrozenOneTakesNothing) {
    SimScenario s = Quiet();
    s.cards[0].drain_per_ms = 0;  // nothing leaves the write FIFO
    Start(s);
    uint8_t r[16];
    const uint8_t data[1] = {0};
    Frame(r, 0x0C, data, 1, 1);
    for (int i = 0; i < 130; ++i) Push(1, r);
    EXPECT_EQ(Level(1, 1), 128u);
    EXPECT_EQ(sim->GetCounter("write_overflow", 0), 2);
    // A frozen pair reads the fault's level and takes no record.
    EXPECT_EQ(sim->HandleControlLine("fault write_frozen pair=0 value=5 on"), "ok");
    EXPECT_EQ(Level(0, 1), 5u);
    Push(0, r);
    EXPECT_EQ(sim->GetCounter("write_overflow", 0), 3);
    EXPECT_EQ(sim->HandleControlLine("fault write_frozen off"), "ok");
    EXPECT_EQ(Level(0, 1), 0u);
    // Records fed at an open fill the read FIFO to 254, never to the 255 of no card.
    EXPECT_EQ(sim->HandleControlLine("fault feed_read pair=1 value=1000 on"), "ok");
    ASSERT_NE(CH367mOpenDevice(0, 1, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Level(1, 0), 254u);
    EXPECT_EQ(sim->GetCounter("read_level", 1), 254);
}

TEST_F(SimFixture, FramesLeaveAtTheDrainRateInOrderAndTheBusCarriesItsRate) {
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    s.cards[0].drain_per_ms = 2;
    s.buses[0].frames_per_ms = 1000;  // the card's drain decides
    s.buses[2].frames_per_ms = 1;     // devices to the card: one frame a millisecond
    Start(s);
    AdvanceMs(10);  // idle: the drain's and the bus's credit are full, and no more
    sim->RecorderClear();
    uint8_t r[16];
    for (int i = 0; i < 8; ++i) {
        const uint8_t data[1] = {static_cast<uint8_t>(i)};
        Frame(r, 0x0C, data, 1, 1);
        Push(0, r);
    }
    const uint8_t data[1] = {0x55};
    for (int i = 0; i < 3; ++i) sim->InjectDeviceFrame(2, (5u << 16) | 4, data, 1);
    AdvanceMs(5);
    EXPECT_EQ(Lines(*sim, "tx", 0),
              (std::vector<std::string>{"0000010000 tx 00 0000000C 1 00", "0000010000 tx 00 0000000C 1 01",
                                        "0000010500 tx 00 0000000C 1 02", "0000011000 tx 00 0000000C 1 03",
                                        "0000011500 tx 00 0000000C 1 04", "0000012000 tx 00 0000000C 1 05",
                                        "0000012500 tx 00 0000000C 1 06", "0000013000 tx 00 0000000C 1 07"}));
    EXPECT_EQ(Lines(*sim, "rx", 2),
              (std::vector<std::string>{"0000010000 rx 02 00050004 1 55", "0000011000 rx 02 00050004 1 55",
                                        "0000012000 rx 02 00050004 1 55"}));
    EXPECT_EQ(Level(1, 0), 2u + 3u);
}

TEST_F(SimFixture, ABusDelaysFramesByItsLatencyAndLosesWhatItDrops) {
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    s.buses[1].latency_ms = 3;
    s.buses[3].drop_rate = 1;
    SimDeviceSpec drive;
    drive.type = "servo";
    drive.can_id = 1;
    drive.bus = 1;
    drive.axes = 1;
    drive.apply_without_sync = 1;
    s.devices.push_back(drive);
    Start(s);
    AdvanceMs(15);
    const auto setPoint = [&](uint16_t value) {
        const uint8_t data[8] = {0, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0, 0, 0};
        uint8_t r[16];
        Frame(r, (1u << 3) | 4, data, 8, 2);
        Push(0, r);
    };
    const auto positionAt = [&](int64_t us) {
        clock->AdvanceUs(us - clock->NowUs());
        int64_t position = -1;
        EXPECT_TRUE(sim->GetPosition(1, 0, position));
        return position;
    };
    // Sent in the slice of 15 ms, on the wire for 3 ms: applied in the slice of 18 ms.
    setPoint(6000);
    EXPECT_EQ(positionAt(18000), 0);
    EXPECT_EQ(positionAt(18100), 6000);
    // A latency fault replaces the bus's own.
    EXPECT_EQ(sim->HandleControlLine("fault bus_latency bus=1 value=5 on"), "ok");
    setPoint(7000);  // sent in the slice of 18.1 ms
    EXPECT_EQ(positionAt(21200), 6000);
    EXPECT_EQ(positionAt(23100), 6000);
    EXPECT_EQ(positionAt(23200), 7000);
    EXPECT_EQ(sim->HandleControlLine("fault bus_latency off"), "ok");
    // Towards the card the same: taken from the bus at once, in the read FIFO 3 ms later.
    const ULONG level = Level(0, 0);
    const uint8_t byte = 1;
    sim->InjectDeviceFrame(1, (5u << 16) | 4, &byte, 1);
    clock->AdvanceUs(3000);
    EXPECT_EQ(Level(0, 0), level);
    clock->AdvanceUs(100);
    EXPECT_EQ(Level(0, 0), level + 1);
    // A bus that drops every frame delivers none of them.
    const ULONG pair1 = Level(1, 0);
    sim->RecorderClear();
    sim->InjectDeviceFrame(3, (5u << 16) | 4, &byte, 1);
    AdvanceMs(1);
    EXPECT_EQ(Level(1, 0), pair1);
    EXPECT_EQ(sim->GetCounter("rx", 3), 1);
    EXPECT_EQ(sim->GetCounter("bus_drop", 3), 1);
    EXPECT_TRUE(Lines(*sim, "rx", 3).empty());
}

TEST_F(SimFixture, DevicesRefuseRequestsOutsideTheirBoundsAndHoldSetPointsForTheirSync) {
    // A register device, two drives, a data device with an int16 output and
    // one sending an int8 input every millisecond on bus 1.
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(R"({"devices":[{"type":"regs","can_id":30,"regs":{"0x10":"0x12345678"}},
        {"type":"servo","can_id":1,"axes":2}, {"type":"servo","can_id":2,"axes":2},
        {"type":"data","can_id":20,"outputs":[{"channel":1,"type":3}]},
        {"type":"data","can_id":21,"bus":1,"inputs":[{"type":0,"period_ms":1}]}]})",
                                  s, error),
              1)
        << error;
    Start(s);
    // Sends a host frame on bus 0 and gives the device's answer ("" for none).
    const auto ask = [&](uint32_t identifier, std::vector<uint8_t> bytes) {
        sim->RecorderClear();
        uint8_t r[16];
        Frame(r, identifier, bytes.data(), static_cast<int>(bytes.size()), 1);
        Push(0, r);
        AdvanceMs(1);
        const std::vector<std::string> lines = Lines(*sim, "rx", 0, false);
        return lines.empty() ? std::string() : lines.back();
    };
    const uint32_t read = (30u << 3) | 2, write = (30u << 3) | 1;
    const struct {
        uint32_t identifier;
        std::vector<uint8_t> bytes;
        const char* answer;
    } requests[] = {
        {read, {0x10, 0, 0x79, 0, 4}, "001E0003 8 00 00 79 00 78 56 34 12"},
        {read, {0x10, 0, 0x79, 0, 0}, "001E0003 4 00 01 79 00"},  // no bytes
        {read, {0x10, 0, 0x79, 0, 5}, "001E0003 4 00 01 79 00"},  // more than 4
        {read, {0xFC, 0xFF, 1, 0, 4}, "001E0003 8 00 00 01 00 00 00 00 00"},
        {read, {0xFD, 0xFF, 1, 0, 4}, "001E0003 4 00 01 01 00"},  // past the end of the space
        {write, {0xFF, 0xFF, 2, 0, 0xAB}, "001E0003 4 00 00 02 00"},
        {read, {0xFF, 0xFF, 3, 0, 1}, "001E0003 5 00 00 03 00 AB"},
        {write, {0xFF, 0xFF, 4, 0, 1, 2}, "001E0003 4 00 01 04 00"},
    };
    for (const auto& rq : requests) EXPECT_EQ(ask(rq.identifier, rq.bytes), rq.answer) << rq.answer;
    // A scripted status is the answer's; a silent device answers nothing.
    EXPECT_EQ(sim->HandleControlLine("fault reply_status can=30 value=7 on"), "ok");
    EXPECT_EQ(ask(read, {0x10, 0, 5, 0, 4}), "001E0003 8 00 07 05 00 78 56 34 12");
    EXPECT_EQ(sim->HandleControlLine("fault reply_status off"), "ok");
    EXPECT_EQ(sim->HandleControlLine("fault silent can=30 on"), "ok");
    EXPECT_EQ(ask(read, {0x10, 0, 6, 0, 4}), "");
    EXPECT_EQ(sim->HandleControlLine("fault silent can=31 off"), "ok");  // another device's
    EXPECT_EQ(ask(read, {0x10, 0, 6, 0, 4}), "");
    EXPECT_EQ(sim->HandleControlLine("fault silent can=30 off"), "ok");
    EXPECT_EQ(ask(read, {0x10, 0, 7, 0, 4}), "001E0003 8 00 00 07 00 78 56 34 12");

    // A position register past the drive's channels is a plain register.
    uint32_t value = 1;
    ASSERT_TRUE(sim->ReadRegister(1, 2 * 256 + 0xD8, 4, value));
    EXPECT_EQ(value, 0u);
    // Set-points wait for a sync frame (target 0) that names the drive; one
    // shorter than 8 bytes is no set-point.
    const std::vector<uint8_t> setPoint{0, 0, 0x70, 0x17, 0, 0, 0, 0};
    ask((1u << 3) | 4, setPoint);
    ask((2u << 3) | 4, {0, 0, 0x70, 0x17, 0, 0});
    ask((5u << 3) | 6, {1, 2});
    ask(6, {2});
    int64_t p1 = -1, p2 = -1;
    ASSERT_TRUE(sim->GetPosition(1, 0, p1));
    ASSERT_TRUE(sim->GetPosition(2, 0, p2));
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(p2, 0);
    ask((2u << 3) | 4, setPoint);
    ask(6, {1});
    ASSERT_TRUE(sim->GetPosition(1, 0, p1));
    ASSERT_TRUE(sim->GetPosition(2, 0, p2));
    EXPECT_EQ(p1, 6000);
    EXPECT_EQ(p2, 0);
    ask(6, {2});
    ASSERT_TRUE(sim->GetPosition(2, 0, p2));
    EXPECT_EQ(p2, 6000);
    // A data output of the wrong length is counted and keeps its value.
    ask((20u << 3) | 4, {1, 0, 0x18, 0xFC, 0});
    double dv = 1;
    int64_t count = -1;
    ASSERT_TRUE(sim->GetDataOutput(20, 1, dv, &count));
    EXPECT_EQ(dv, 0.0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sim->GetCounter("data_length_drop", 20), 1);
    // A scripted length is the packets', up to all 8 bytes.
    for (const auto& [value, length] : {std::pair{"2", " 2 "}, std::pair{"8", " 8 "}, std::pair{"9", " 8 "}}) {
        EXPECT_EQ(sim->HandleControlLine(std::string("fault wrong_length can=21 value=") + value + " on"), "ok");
        sim->RecorderClear();
        AdvanceMs(1);
        const std::vector<std::string> lines = Lines(*sim, "rx", 1, false);
        ASSERT_FALSE(lines.empty()) << value;
        EXPECT_EQ(lines.back().substr(0, 11), std::string("00150004") + length) << value;
        EXPECT_EQ(sim->HandleControlLine("fault wrong_length off"), "ok");
    }
}

TEST_F(SimFixture, StatusRecordsNameTheirChannelCarryItsSendMissesAndWaitOutTheReset) {
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    Start(s);
    AdvanceMs(1);
    uint8_t r[16];
    for (uint8_t type : {3, 4}) {  // channels 2 and 3
        TakeRecord(1, r);
        EXPECT_EQ(r[15], type);
        EXPECT_EQ(r[7], 6);  // firmware, hardware, day, month, year
        EXPECT_EQ(r[8], 1);
        EXPECT_EQ(r[10], 0x05);
        EXPECT_EQ(r[11], 0x01);
        EXPECT_EQ(r[12], 0x22);
        EXPECT_EQ(r[13], 0);
    }
    // Six frames of channel 3 find the FIFO full; the next that fits carries the count.
    const uint8_t data[1] = {9};
    for (int i = 0; i < 260; ++i) sim->InjectDeviceFrame(3, (5u << 16) | 4, data, 1);
    AdvanceMs(40);
    ASSERT_EQ(Level(1, 0), 254u);
    EXPECT_EQ(sim->GetCounter("send_miss", 3), 6);
    TakeRecord(1, r);
    EXPECT_EQ(r[13], 0);
    sim->InjectDeviceFrame(3, (5u << 16) | 4, data, 1);
    AdvanceMs(1);
    for (int i = 0; i < 254; ++i) TakeRecord(1, r);
    EXPECT_EQ(r[15], 2);
    EXPECT_EQ(r[13], 6);

    // A soft reset at 50 ms silences the pair for 50 ms: at 100 ms both status
    // records and the property record come again.
    Start(Quiet());
    AdvanceMs(50);
    uint8_t reset[16] = {};
    reset[12] = 1;
    reset[14] = 0xFF;
    reset[15] = 0xFF;
    Push(0, reset);
    clock->AdvanceUs(99900 - clock->NowUs());
    EXPECT_EQ(Level(0, 0), 0u);
    clock->AdvanceUs(200);
    EXPECT_EQ(Level(0, 0), 3u);
}

namespace {

// CRC-32/MPEG-2 over little-endian words, each fed most significant byte first.
uint32_t WordCrc(const uint8_t* bytes, size_t words) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < 4 * words; ++i) {
        crc ^= static_cast<uint32_t>(bytes[(i & ~size_t{3}) + 3 - (i & 3)]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Header and image of a firmware transfer of length image bytes, padded to
// whole 8-byte blocks; the image's first byte is flipped after its CRC is
// taken when damaged.
std::vector<uint8_t> FirmwareBytes(uint32_t length, bool damaged = false) {
    std::vector<uint8_t> bytes(16 + length);
    for (uint32_t i = 0; i < length; ++i) bytes[16 + i] = static_cast<uint8_t>(7 * i + 1);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x08008000);
    put(4, length);
    put(8, WordCrc(bytes.data(), 2));
    put(12, WordCrc(bytes.data() + 16, length / 4));
    if (damaged) bytes[16] ^= 1;
    bytes.resize((bytes.size() + 7) / 8 * 8);
    return bytes;
}

}  // namespace

TEST_F(SimFixture, NewFirmwareCountsOnlyWhenBothProcessorsVerifiedTheirWholeImage) {
    // Processor 0 takes its blocks through pair 1, processor 1 through pair 0.
    const auto send = [&](int processor, int pair, const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 8) {
            uint8_t r[16] = {static_cast<uint8_t>(processor)};
            std::memcpy(r + 4, bytes.data() + at, 8);
            r[12] = 8;
            r[13] = Sum11(r);
            r[15] = 6;
            Push(pair, r);
        }
        AdvanceMs(1);
    };
    const std::vector<uint8_t> good = FirmwareBytes(12);  // an image that ends inside its last block
    const struct {
        const char* what;
        int accept;
        std::vector<std::pair<int, std::vector<uint8_t>>> sent;  // (processor, bytes) in order
        int pairOfProcessor1;
        int fw;
    } cases[] = {
        {"both verified", 1, {{0, good}, {1, good}}, 0, 9},
        {"one processor", 1, {{0, good}}, 0, 6},
        {"through the other processor's pair", 1, {{0, good}, {1, good}}, 1, 6},
        {"the card takes none", 0, {{0, good}, {1, good}}, 0, 6},
        {"an image of length 0", 1, {{0, FirmwareBytes(0)}, {1, good}}, 0, 6},
        {"a damaged transfer after a verified one", 1, {{0, good}, {1, good}, {0, FirmwareBytes(12, true)}}, 0, 6},
    };
    for (const auto& c : cases) {
        SimScenario s = Quiet();
        s.firmware_accept = c.accept;
        s.firmware_new_version = 9;
        Start(s);
        for (const auto& [processor, bytes] : c.sent) send(processor, processor == 1 ? c.pairOfProcessor1 : 1, bytes);
        uint8_t reset[16] = {};
        reset[12] = 1;
        reset[14] = 0xFF;
        reset[15] = 0xFF;
        Push(0, reset);
        AdvanceMs(1);
        EXPECT_EQ(sim->GetCounter("card_fw", 0), c.fw) << c.what;
    }

    // A processor that takes two blocks and refuses the third: the pair then reads full.
    Start(Quiet());
    EXPECT_EQ(sim->HandleControlLine("fault fw_refuse processor=1 value=2 on"), "ok");
    const std::vector<uint8_t> three(good.begin(), good.begin() + 24);
    send(1, 0, three);
    EXPECT_EQ(sim->GetCounter("fw_refused", 0), 1);
    EXPECT_EQ(sim->GetCounter("fw_blocks", 1), 2);
    EXPECT_EQ(Level(0, 1), 128u);
    // One that refuses every block reads full from the first look, for 5.5 s.
    Start(Quiet());
    EXPECT_EQ(sim->HandleControlLine("fault fw_refuse processor=1 value=0 on"), "ok");
    EXPECT_EQ(Level(0, 1), 128u);
    clock->AdvanceUs(5499900);
    EXPECT_EQ(Level(0, 1), 128u);
    clock->AdvanceUs(100);
    EXPECT_EQ(Level(0, 1), 0u);
}

TEST(SimScenarioTest, EachValueOutsideItsRangeIsRefusedWithItsPlace) {
    const struct {
        const char* text;
        const char* place;
    } rows[] = {
        {R"({"cards":[{"date":[5,1]}]})", "cards[0].date"},
        {R"({"cards":[{"props":[16,64,32,1,0,0]}]})", "cards[0].props"},
        {R"({"cards":[{"index":1},{"index":1}]})", "cards[1].index"},
        {R"({"buses":{"0":{"drop_rate":1.5}}})", "buses.0.drop_rate"},
        {R"({"buses":{"0":{"drop_rate":-0.25}}})", "buses.0.drop_rate"},
        {R"({"devices":[{"type":"regs","can_id":1,"regs":{"0xFFFD":1}}]})", "devices[0].regs.0xFFFD"},
        {R"({"faults":[{"kind":"mute","bytes":[1,2,3,4,5,6,7,8,9]}]})", "faults[0].bytes"},
        {R"({"faults":[{"kind":"mute","until_ms":"0xFFFFFFFFFFFFFFFF"}]})", "faults[0].until_ms"},
        {R"({"faults":[{"card":0}]})", "faults[0].kind"},
    };
    for (const auto& row : rows) {
        SimScenario s;
        std::string error;
        EXPECT_EQ(LoadSimScenarioText(row.text, s, error), 0) << row.text;
        EXPECT_NE(error.find(row.place), std::string::npos) << error;
    }
    // The bounds themselves are taken.
    SimScenario s;
    std::string error;
    ASSERT_EQ(LoadSimScenarioText(R"({"buses":{"0":{"drop_rate":1}},"devices":[{"type":"regs","can_id":1,"regs":{"0xFFFC":1}}],
        "faults":[{"kind":"mute","bytes":[1,2,3,4,5,6,7,8]}]})",
                                  s, error),
              1)
        << error;
    // A file of 1 MiB is read; one byte more is refused for its size.
    std::string text = "{}";
    text.resize(1024 * 1024, ' ');
    EXPECT_EQ(LoadSimScenarioText(text, s, error), 1) << error;
    text += ' ';
    EXPECT_EQ(LoadSimScenarioText(text, s, error), 0);
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
}

// What the bridge passes to a backend: devices 0 to 7 only, and no call
// without the caller's value or buffer.
TEST(CardBridge, CallsReachTheBackendOnlyForDevicesItCanName) {
    struct Recording final : ICardBridgeBackend {
        std::vector<std::string> calls;
        int OpenDevice(uint32_t index) override {
            calls.push_back("open " + std::to_string(index));
            return 1;
        }
        void CloseDevice(uint32_t index) override { calls.push_back("close " + std::to_string(index)); }
        int ReadMemDword(uint32_t, uint32_t, uint32_t* value) override {
            calls.push_back("read");
            *value = 7;
            return 1;
        }
        int WriteMemDword(uint32_t, uint32_t, uint32_t) override { return 1; }
        int AccessBlock(uint32_t, uint32_t, uint32_t, void*, uint32_t) override {
            calls.push_back("block");
            return 1;
        }
    };
    auto backend = std::make_shared<Recording>();
    SetCardBridgeBackend(backend);
    EXPECT_NE(CH367mOpenDevice(7, 1, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CH367mOpenDevice(8, 1, 0, 0), INVALID_HANDLE_VALUE);
    CH367mCloseDevice(7);
    CH367mCloseDevice(8);
    EXPECT_EQ(CH368mReadMemDword(0, 16, nullptr), 0);
    EXPECT_EQ(CH367mAccessBlock(0, CH367_BLOCK_READ, 0, nullptr, 16), 0);
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"open 7", "close 7"}));
    // No card: every open and every access fails.
    SetCardBridgeBackend(nullptr);
    EXPECT_EQ(CH367mOpenDevice(0, 1, 0, 0), INVALID_HANDLE_VALUE);
    ULONG value = 0;
    uint8_t block[16] = {};
    EXPECT_EQ(CH368mReadMemDword(0, 16, &value), 0);
    EXPECT_EQ(CH368mWriteMemDword(0, 16, 1), 0);
    EXPECT_EQ(CH367mAccessBlock(0, CH367_BLOCK_READ, 0, block, 16), 0);
}

TEST_F(SimFixture, AFullBusMovesNoFrameUntilTheFaultEnds) {
    SimScenario s = Quiet();
    s.cards[0].status_period_ms = 100000;
    Start(s);
    const uint8_t data[1] = {0x33};
    uint8_t r[16];
    Frame(r, 0x0C, data, 1, 1);
    // Each time after an idle while (the bus's credit full): a device's frame,
    // then a host's frame waiting as the fault begins.
    for (const char* dir : {"rx", "tx"}) {
        AdvanceMs(10);
        sim->RecorderClear();
        EXPECT_EQ(sim->HandleControlLine("fault bus_full bus=0 on"), "ok");
        if (dir[0] == 'r') sim->InjectDeviceFrame(0, (5u << 16) | 4, data, 1);
        else Push(0, r);
        AdvanceMs(5);
        EXPECT_TRUE(sim->RecorderDump().empty()) << dir;
        EXPECT_EQ(sim->GetCounter(dir, 0), 0) << dir;
        // It goes once the bus is free again.
        EXPECT_EQ(sim->HandleControlLine("fault bus_full off"), "ok");
        AdvanceMs(1);
        EXPECT_EQ(Lines(*sim, dir, 0, false),
                  (std::vector<std::string>{dir[0] == 'r' ? "00050004 1 33" : "0000000C 1 33"}))
            << dir;
    }
}
