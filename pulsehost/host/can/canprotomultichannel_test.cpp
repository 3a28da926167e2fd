// The multi-channel layer: routing, device timers, conflicts, sync splitting
// and the communication error texts.
#include "pulsehost/host/can/canprotomultichannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "pulsehost/host/can/cancard_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

// Channels are a list of what was put on them.
class FakeMulti : public CCanProtoMutiChannel {
public:
    FakeMulti() { InitCanProto(); }
    struct Put {
        int channel;
        uint32_t id;
        std::vector<uint8_t> data;
    };
    std::vector<Put> put;

    void Hear(int channel, int device, uint64_t unique = 0) {
        uint8_t status[8] = {254, 0, 0, 0, 0, 0, 0, 3};
        for (int i = 0; i < 5; ++i) status[2 + i] = static_cast<uint8_t>((unique ? unique : 0x100 + device) >> (8 * i));
        C_OnRecvCanData_MutiChannel(static_cast<uint8_t>(channel), (static_cast<uint32_t>(device) << 16) | 4, status, 8);
        uint8_t data[8];
        int d = 0, second = 0;
        uint8_t length = 0, function = 0;
        while (GetCanDataFromFifo(d, data, length, function, second)) {
        }
    }
    void TickMs(int ms) {
        for (int t = 0; t < ms; t += 2) {
            CardClock().AdvanceUs(2000);
            TickDeviceTimers();
        }
    }

protected:
    uint8_t WaitForReply(int) override { return 0; }
    void SignalReply() override {}
    void ResetReply() override {}
    uint8_t OnResetHardware(int, int) override { return 1; }
    uint8_t OnTxFifoOut_MutiChannel(int16_t channel, uint32_t id, const uint8_t* data, uint8_t length) override {
        if (channel == refuseChannel && refuse > 0) {
            --refuse;
            return 0;
        }
        put.push_back(Put{channel, id, std::vector<uint8_t>(data, data + length)});
        return 1;
    }

public:
    // The next refuse frames for refuseChannel are refused.
    int refuseChannel = -1, refuse = 0;
};

TEST(CanMultiChannel, FramesFollowTheDeviceToItsLastChannel) {
    UseCardClock(1);
    FakeMulti can;
    can.Hear(5, 7);
    can.Hear(9, 7);
    const uint8_t data[2] = {1, 2};
    ASSERT_EQ(can.SendShortChannelPack(7, 0, data, 2), 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.put.size(), 1u);
    EXPECT_EQ(can.put[0].channel, 9);
    EXPECT_EQ(can.put[0].id, (7u << 3) | 4);
    EXPECT_EQ(can.GetRxCount(5), 1);
    EXPECT_EQ(can.GetTxCount(9), 1);
}

TEST(CanMultiChannel, SilentDevicesAreForgottenAndTheirFramesHeldThenDropped) {
    UseCardClock(1);
    FakeMulti can;
    can.TickMs(200);
    can.Hear(3, 12);
    can.TickMs(400);
    EXPECT_EQ(can.BeTargetDeviceExist(12), 1);
    can.TickMs(100);  // 500 ms after its frame: still known
    EXPECT_EQ(can.BeTargetDeviceExist(12), 1);
    can.TickMs(100);  // 600 ms after it: forgotten
    EXPECT_EQ(can.BeTargetDeviceExist(12), 0);
    EXPECT_EQ(can.GetPhyisicChannelFromCanID(12), -1);

    const uint8_t data[2] = {1, 2};
    ASSERT_EQ(can.SendShortChannelPack(12, 0, data, 2), 1);
    int count = 0;
    CMyArray<int> dup, unreachable, tx, rx, devices;
    CMyArray<CanStreamCutOffCounterDataStruct> cuts;
    CMyArray<CanDeviceErrorStruct> errors;
    for (int cycle = 0; cycle < 49; ++cycle) can.C_TxFifoTick(&count);
    can.GetDeviceErrorLists(dup, unreachable, tx, rx, devices, cuts, errors);
    EXPECT_EQ(unreachable.GetSize(), 0) << "listed after 49 cycles";
    can.C_TxFifoTick(&count);
    can.GetDeviceErrorLists(dup, unreachable, tx, rx, devices, cuts, errors);
    EXPECT_EQ(unreachable.GetSize(), 1) << "not listed after 50 cycles";
    can.C_TxFifoTick(&count);
    EXPECT_EQ(can.m_nTxOut, 0);  // held for 51 cycles
    can.C_TxFifoTick(&count);
    EXPECT_EQ(can.m_nTxOut, 1);  // then dropped
    EXPECT_TRUE(can.put.empty());
    can.GetDeviceErrorLists(dup, unreachable, tx, rx, devices, cuts, errors);
    ASSERT_EQ(unreachable.GetSize(), 1);
    EXPECT_EQ(unreachable.GetAt(0), 12);
    // Heard again, the next frame reaches it: it is no longer unreachable,
    // and once lost again its frames are held their 51 cycles once more.
    can.Hear(3, 12);
    ASSERT_EQ(can.SendShortChannelPack(12, 0, data, 2), 1);
    can.C_TxFifoTick(&count);
    EXPECT_EQ(can.put.size(), 1u);
    can.GetDeviceErrorLists(dup, unreachable, tx, rx, devices, cuts, errors);
    EXPECT_EQ(unreachable.GetSize(), 0);
    can.TickMs(700);
    ASSERT_EQ(can.BeTargetDeviceExist(12), 0);
    ASSERT_EQ(can.SendShortChannelPack(12, 0, data, 2), 1);
    const long long out = can.m_nTxOut;
    can.C_TxFifoTick(&count);
    EXPECT_EQ(can.m_nTxOut, out) << "held, not dropped at once";
    for (int cycle = 0; cycle < 51; ++cycle) can.C_TxFifoTick(&count);
    EXPECT_EQ(can.m_nTxOut, out + 1);
    can.put.clear();

    // A one-off grace period keeps a silent device known about 5 s; then it
    // is forgotten (a lost device), and at no time is it a device-to-host
    // shortage (a known device whose status frames stopped).
    can.Hear(3, 13);
    can.SetDeveiceOverTimeTickCount(13, 50);
    for (int elapsed = 100; elapsed <= 5400; elapsed += 100) {
        can.TickMs(100);
        EXPECT_EQ(can.BeDeviceSendBackExistBandWide(13), 0) << elapsed;
        if (elapsed <= 4800) {
            EXPECT_EQ(can.BeTargetDeviceExist(13), 1) << elapsed;
        }
    }
    EXPECT_EQ(can.BeTargetDeviceExist(13), 0);
}

TEST(CanMultiChannel, TwoDevicesOnOneNumberReachTheConflictLimitAfterFourChanges) {
    UseCardClock(1);
    FakeMulti can;
    const int expected[] = {0, 5, 10, 15, 20, 20};
    for (int i = 0; i < 6; ++i) {
        can.Hear(2, 7, (i % 2) ? 0x2222222222 : 0x1111111111);
        EXPECT_EQ(can.GetConflictCounter(7), expected[i]) << i;
    }
    // A single device's repeated value lets it fall again.
    can.Hear(2, 8);
    can.Hear(2, 8);
    EXPECT_EQ(can.GetConflictCounter(8), 0);
    // Frames for the shared number are not routed.
    const uint8_t data[1] = {1};
    can.SendShortChannelPack(7, 0, data, 1);
    can.C_TxFifoTick(nullptr);
    EXPECT_TRUE(can.put.empty());
}

TEST(CanMultiChannel, SyncGroupsAreSplitByChannelInFramesOfEight) {
    UseCardClock(1);
    FakeMulti can;
    uint8_t ids[12];
    for (int d = 1; d <= 10; ++d) {
        can.Hear(3, d);
        ids[d - 1] = static_cast<uint8_t>(d);
    }
    can.Hear(6, 40);
    ids[10] = 40;
    ids[11] = 99;  // never heard: left out
    ASSERT_EQ(can.SendCanDatas(6, ids, 12), 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.put.size(), 3u);
    EXPECT_EQ(can.put[0].channel, 3);
    EXPECT_EQ(can.put[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(can.put[1].data, (std::vector<uint8_t>{9, 10}));
    EXPECT_EQ(can.put[2].channel, 6);
    EXPECT_EQ(can.put[2].data, (std::vector<uint8_t>{40}));
}

TEST(CanMultiChannel, TheGapPacketGoesToEveryActiveChannelOrNowhere) {
    UseCardClock(1);
    FakeMulti can;
    ASSERT_EQ(can.SendCanDatas(0xFFFFFFFF, nullptr, 0), 1);
    int count = 0;
    can.C_TxFifoTick(&count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(can.put.empty());
    can.Hear(1, 4);
    can.Hear(17, 5);
    ASSERT_EQ(can.SendCanDatas(0xFFFFFFFF, nullptr, 0), 1);
    can.C_TxFifoTick(&count);
    ASSERT_EQ(can.put.size(), 2u);
    EXPECT_EQ(can.put[0].channel, 1);
    EXPECT_EQ(can.put[1].channel, 17);
    EXPECT_EQ(can.put[1].id, 0xFFFFFFFFu);
}

// The device timers count a tick only when more than 100 ms have passed
// since the last one: a step of exactly 100 ms is no tick, so a device heard
// once (a countdown of 5) called on every 100 ms stays known through ten
// calls (five ticks) and is forgotten at the sixth tick.
TEST(CanMultiChannel, ATickNeedsMoreThan100Ms) {
    UseCardClock(1);
    FakeMulti can;
    CardClock().AdvanceUs(1000000);
    can.TickDeviceTimers();  // the last tick is now
    can.Hear(2, 20);
    for (int call = 1; call <= 10; ++call) {
        CardClock().AdvanceUs(100000);
        can.TickDeviceTimers();
        EXPECT_EQ(can.BeTargetDeviceExist(20), 1) << "after " << call * 100 << " ms";
    }
    CardClock().AdvanceUs(100000);
    can.TickDeviceTimers();
    CardClock().AdvanceUs(100000);
    can.TickDeviceTimers();
    EXPECT_EQ(can.BeTargetDeviceExist(20), 0);
}

// A channel that refuses a synchronisation frame is asked again every 1 ms:
// a frame taken on a later try reaches its devices, and one refused through
// all 2000 retries (2001 tries, about 2 s of card clock) is skipped for this
// group while the next channel still gets its frame. Every try is counted.
TEST(CanMultiChannel, ARefusedSyncFrameIsRetriedEveryMillisecondForTwoSeconds) {
    UseCardClock(1);
    const struct {
        int refusals;
        size_t channel3Frames;
        int64_t channel3Tries;
    } cases[] = {{0, 1, 1}, {3, 1, 4}, {2000, 1, 2001}, {2001, 0, 2001}, {5000, 0, 2001}};
    for (const auto& c : cases) {
        FakeMulti can;
        can.Hear(3, 10);
        can.Hear(6, 40);
        can.refuseChannel = 3;
        can.refuse = c.refusals;
        const uint8_t ids[2] = {10, 40};
        const int64_t before = CardClock().NowUs();
        ASSERT_EQ(can.SendCanDatas(6, ids, 2), 1);
        int count = 0;
        can.C_TxFifoTick(&count);
        EXPECT_EQ(count, 1) << c.refusals << " refusals: the group leaves the FIFO";
        size_t onChannel3 = 0;
        for (const auto& p : can.put) onChannel3 += p.channel == 3 ? 1 : 0;
        EXPECT_EQ(onChannel3, c.channel3Frames) << c.refusals << " refusals";
        EXPECT_EQ(can.GetTxCount(3), c.channel3Tries) << c.refusals << " refusals";
        ASSERT_FALSE(can.put.empty()) << c.refusals << " refusals";
        EXPECT_EQ(can.put.back().channel, 6) << c.refusals << " refusals";
        EXPECT_EQ(can.put.back().data, (std::vector<uint8_t>{40})) << c.refusals << " refusals";
        EXPECT_EQ((CardClock().NowUs() - before) / 1000, std::min(c.refusals, 2000)) << c.refusals << " refusals";
    }
}

TEST(CanMultiChannel, ErrorReportsAndBadFramesFromTheCard) {
    UseCardClock(1);
    FakeMulti can;
    const uint8_t report[8] = {253, 0, 4, 5, 0, 6, 7, 8};
    EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(2, (21u << 16) | 4, report, 8), 1);
    CMyArray<int> dup, unreachable, tx, rx, devices;
    CMyArray<CanStreamCutOffCounterDataStruct> cuts;
    CMyArray<CanDeviceErrorStruct> errors;
    can.GetDeviceErrorLists(dup, unreachable, tx, rx, devices, cuts, errors);
    ASSERT_EQ(devices.GetSize(), 1);
    EXPECT_EQ(tx.GetAt(0), 4);
    EXPECT_EQ(rx.GetAt(0), 5);
    ASSERT_EQ(cuts.GetSize(), 1);
    EXPECT_EQ(cuts.GetAt(0).m_nCutOffCount, 6);
    EXPECT_EQ(cuts.GetAt(0).m_fLongestCutOffTime, 8.0);
    ASSERT_EQ(errors.GetSize(), 1);
    EXPECT_EQ(errors.GetAt(0).m_nErrorCode, 7);
    // A status frame that is short or carries no unique value changes nothing.
    const uint8_t empty[8] = {254, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(2, (22u << 16) | 4, empty, 8), 0);
    EXPECT_EQ(can.BeTargetDeviceExist(22), 0);
    // A channel past the 32 is counted and places no device.
    for (const uint8_t channel : {uint8_t{32}, uint8_t{40}, uint8_t{255}}) {
        const long long drops = CardGetDropCount(kCanDropChannel);
        EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(channel, (23u << 16) | 4, report, 8), 0) << int(channel);
        EXPECT_EQ(CardGetDropCount(kCanDropChannel), drops + 1) << int(channel);
        EXPECT_EQ(can.BeTargetDeviceExist(23), 0) << int(channel);
    }
}

// The whole path on the simulated card.
using CanOnCard = CanCardFixture;

TEST_F(CanOnCard, AFullBusIsReportedAfterOneSecondOfShortage) {
    SimScenario s = SimDefaultScenario();
    Build(s);
    for (int i = 0; i < 100; ++i) Cycle();
    ASSERT_EQ(can->GetPhyisicChannelFromCanID(1), 0);
    SimFaultSpec full;
    full.kind = "bus_full";
    full.bus = 0;
    sim->AddFault(full);
    const uint8_t setpoint[6] = {1, 0, 0, 0, 0, 0};
    int cycles = 0, short_cycles = 0;
    CString text;
    for (; cycles < 2000 && can->GetShortageCounter(0) < 5000; ++cycles) {
        for (uint8_t axis = 0; axis < 4; ++axis) can->SendShortChannelPack(1, axis, setpoint, 6);
        Cycle();
        if (can->GetShortageCounter(0) > 0) ++short_cycles;
    }
    EXPECT_EQ(short_cycles, 500);  // one second of shortage at 2 ms
    EXPECT_EQ(can->CheckCanCommunicationError(0, text), 1);
    EXPECT_GE(text.Find(u"Can 通道 0 通讯错误，数据发送带宽不足, 来源于主机发送数据到设备\n"), 0);
    EXPECT_EQ(can->GetLastErrorLevel(), 1);
    EXPECT_EQ(can->GetShortageCounter(0), 0);
}

TEST_F(CanOnCard, ADeviceWithoutStatusFramesIsADeviceToHostShortage) {
    SimScenario s = SimDefaultScenario();
    SimFaultSpec quiet;
    quiet.kind = "no_status";
    quiet.can_id = 10;
    s.faults.push_back(quiet);
    Build(s);
    for (int i = 0; i < 500; ++i) Cycle();  // the hold-off of 700 ms runs down
    CString text;
    EXPECT_EQ(can->CheckCanCommunicationError(0, text), 1);
    EXPECT_EQ(text, CString(u"Can 通道 0 通讯错误，数据发送带宽不足, 来源于设备发送数据到主机, CanID为 10 的设备发送会主机的数据包的完整性无法保证\n"));
    EXPECT_EQ(can->GetLastErrorLevel(), 2);
}

TEST_F(CanOnCard, ADuplicateIdIsTheOnlyErrorReported) {
    SimScenario s = SimDefaultScenario();
    SimFaultSpec duplicate;
    duplicate.kind = "duplicate";
    duplicate.can_id = 1;
    s.faults.push_back(duplicate);
    SimFaultSpec quiet;
    quiet.kind = "no_status";
    quiet.can_id = 10;
    s.faults.push_back(quiet);
    Build(s);
    for (int i = 0; i < 200; ++i) Cycle();
    EXPECT_EQ(can->GetConflictCounter(1), 20);
    CString text;
    EXPECT_EQ(can->CheckCanCommunicationError(0, text), 1);
    EXPECT_EQ(text, CString(u"Can通讯错误：存在多个设备使用了ID 1\n"));
}

TEST_F(CanOnCard, DrivesMoveOnSyncAndDataArrivesInOrder) {
    Build(SimDefaultScenario());
    for (int i = 0; i < 100; ++i) Cycle();
    const uint8_t setpoint[6] = {0x70, 0x17, 0, 0, 0, 0};
    ASSERT_EQ(can->SendShortChannelPack(1, 2, setpoint, 6), 1);
    const uint8_t group[1] = {1};
    ASSERT_EQ(can->SendCanDatas(6, group, 1), 1);
    std::vector<CanHandedFrame> handed;
    for (int i = 0; i < 20; ++i) Cycle(&handed);
    int64_t pos = 0;
    ASSERT_TRUE(sim->GetPosition(1, 2, pos));
    EXPECT_EQ(pos, 6000);
    // The data device's ramp (int32 every 10 ms) reaches the hand-over.
    std::vector<int32_t> ramp;
    for (const CanHandedFrame& f : handed) {
        if (f.device != 20 || f.data[0] != 0 || f.length != 6) continue;
        int32_t v;
        std::memcpy(&v, f.data + 2, 4);
        ramp.push_back(v);
    }
    ASSERT_GE(ramp.size(), 3u);
    for (size_t i = 1; i < ramp.size(); ++i) EXPECT_EQ(ramp[i], ramp[i - 1] + 1);
}

TEST(CanOnRealClock, TheDefaultMachineStartsAndAnswers) {
    UseCardClock(0);
    CardResetLatchesForTest();
    std::string error;
    auto sim = InstallSimulatedCards("", error);
    ASSERT_NE(sim, nullptr);
    {
        C_PCI_E_v1 cards;
        ASSERT_EQ(cards.GetCardCount(), 1);
        EXPECT_EQ(cards.GetCard(0)->m_nFirmware, 6);
        CString text;
        EXPECT_EQ(cards.GetLastUserMessage(text), 0);
        CCanProtoMutiChannel_HardWareBase can;
        can.SetCardSet(&cards);
        // The card step every 2 ms until the drive is heard (bounded).
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] {
                RunCanCardCycle(can, cards, nullptr);
                return can.BeTargetDeviceExist(1) == 1 && can.BeTargetDeviceExist(20) == 1;
            },
            10000, 2));
        EXPECT_EQ(can.GetPhyisicChannelFromCanID(20), 1);
    }
    SetCardBridgeBackend(nullptr);
    UseCardClock(1);
}

// Twenty cycles of set-points and syncs, recorded twice: the frames are the
// same to the byte, and equal to the checked-in log.
std::vector<std::string> RecordTwentyCycles(const std::function<void()>& cycle,
                                            CCanProtoMutiChannel_HardWareBase& can, CSimCardSystem& sim) {
    sim.RecorderClear();
    for (int c = 0; c < 20; ++c) {
        for (uint8_t axis = 0; axis < 4; ++axis) {
            const int32_t target = 1000 * c + axis;
            uint8_t bytes[6] = {static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8),
                                static_cast<uint8_t>(target >> 16), static_cast<uint8_t>(target >> 24), 0, 0};
            can.SendShortChannelPack(1, axis, bytes, 6);
        }
        const uint8_t group[1] = {1};
        can.SendCanDatas(6, group, 1);
        cycle();
    }
    return sim.RecorderDump();
}

TEST_F(CanOnCard, TwoRunsOfOneScenarioRecordTheSameFrames) {
    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        Build(SimDefaultScenario());
        for (int i = 0; i < 50; ++i) Cycle();
        run = RecordTwentyCycles([this] { Cycle(); }, *can, *sim);
    }
    EXPECT_EQ(runs[0], runs[1]);
    ASSERT_GT(runs[0].size(), 80u);
    std::ostringstream text;
    for (const std::string& line : runs[0]) text << line << "\n";
    const std::string golden = std::string(ZR_CAN_TESTDATA) + "/twenty_cycles.log";
    if (std::getenv("ZR_WRITE_GOLDEN") != nullptr) std::ofstream(golden) << text.str();
    std::ifstream in(golden);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text.str(), expected.str());
}

}  // namespace

// Synchronisation groups are timed on the card clock: the largest lateness
// against the control period, and the group at which it happened.
TEST(CanMultiChannel, SyncGroupSpacingIsMeasuredOnTheCardClock) {
    UseCardClock(1);
    FakeMulti can;
    can.Hear(2, 5);
    const uint8_t id = 5;
    for (int gapMs : {0, 2, 2, 7, 2}) {
        CardClock().AdvanceUs(gapMs * 1000);
        ASSERT_EQ(can.SendCanDatas(6, &id, 1), 1);
        can.C_TxFifoTick(nullptr);
    }
    EXPECT_EQ(can.put.size(), 5u);
    double delay = 0;
    int length = 0;
    can.m_cSyncShake.GetMaxCallDelay(delay, length);
    EXPECT_EQ(delay, 5.0);
    EXPECT_EQ(length, 4);
}

TEST(CanMultiChannel, RegisterRequestsFromADeviceNumberAbove255AreRefusedNotAnswered) {
    UseCardClock(1);
    FakeMulti can;
    const uint8_t write[8] = {0x10, 0, 1, 0, 0xAA, 0, 0, 0};
    const uint8_t read[8] = {0x10, 0, 2, 0, 4, 0, 0, 0};
    const long long drops = CardGetDropCount(kCanDropDevice);
    for (uint32_t device : {256u, 300u, 0x1FFFu}) {
        can.put.clear();
        EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(1, (device << 16) | 1, write, 5), 0) << device;
        EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(1, (device << 16) | 2, read, 5), 0) << device;
        EXPECT_NO_THROW(can.C_TxFifoTick(nullptr)) << device;
        EXPECT_TRUE(can.put.empty()) << device;
    }
    EXPECT_EQ(CardGetDropCount(kCanDropDevice), drops + 6);
    // Device 255 is still answered.
    can.Hear(1, 255);
    EXPECT_EQ(can.C_OnRecvCanData_MutiChannel(1, (255u << 16) | 2, read, 5), 1);
    can.C_TxFifoTick(nullptr);
    ASSERT_EQ(can.put.size(), 1u);
    EXPECT_EQ(can.put[0].id, (255u << 3) | 3);
}

// A forgotten device that is heard again by data frames alone gets the whole
// hold-off of 700 ms before it counts as a device-to-host shortage, however
// far its hold-off had run down before it was lost.
TEST(CanMultiChannel, AReturningDeviceGetsTheWholeHoldOffBeforeItIsAShortage) {
    UseCardClock(1);
    FakeMulti can;
    can.Hear(2, 20);
    can.TickMs(800);
    ASSERT_EQ(can.BeTargetDeviceExist(20), 0);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t frame[8];
    int d = 0, second = 0;
    uint8_t length = 0, function = 0;
    for (int elapsed = 0; elapsed <= 600; elapsed += 100) {
        can.C_OnRecvCanData_MutiChannel(2, (20u << 16) | 5, data, 8);
        while (can.GetCanDataFromFifo(d, frame, length, function, second)) {
        }
        EXPECT_EQ(can.BeTargetDeviceExist(20), 1) << elapsed;
        EXPECT_EQ(can.BeDeviceSendBackExistBandWide(20), 0) << elapsed;
        can.TickMs(100);
    }
    // Still without a status frame: the hold-off runs out.
    for (int i = 0; i < 3; ++i) {
        can.C_OnRecvCanData_MutiChannel(2, (20u << 16) | 5, data, 8);
        can.TickMs(100);
    }
    EXPECT_EQ(can.BeDeviceSendBackExistBandWide(20), 1);
}

namespace {

// A card set whose channels all report the same free room in their write
// FIFO; nothing else is asked of it here.
class RoomCards : public IC_PCI_E_v1 {
public:
    int room = 96;
    void PollAllCardStatus() override {}
    int GetCardCount() override { return 1; }
    int GetRemainFifoLen(int) override { return room; }
    int GetReadChecksumErrorCount(int) override { return 0; }
    int GetWriteErrorCount(int) override { return 0; }
    int GetSendMissCount(int) override { return 0; }
    int Get_CAN(uint8_t&, uint32_t&, uint8_t*, int&) override { return 0; }
    int Send_CAN(uint8_t channel, uint32_t, const uint8_t*, int) override {
        sentOn.push_back(channel);
        return 1;
    }
    std::vector<int> sentOn;  // the channel of each frame sent
    char GetCardSupportLevel(SuportLevelStruct&) override { return 0; }
    int GetLastAssertText(CString&) override { return 0; }
    int GetLastUserMessage(CString&) override { return 0; }
};

}  // namespace

// Room of 7 or less in a write FIFO is a shortage (the counter rises by
// 10); more room lets it fall by one, not below 0.
TEST(CanMultiChannel, TheShortageCounterRisesAtARoomOfSevenOrLess) {
    UseCardClock(1);
    RoomCards cards;
    CCanProtoMutiChannel_HardWareBase can;
    can.SetCardSet(&cards);
    struct Step {
        int room, counter;
    } steps[] = {{8, 0}, {7, 10}, {0, 20}, {8, 19}, {96, 18}, {6, 28}};
    for (const Step& s : steps) {
        cards.room = s.room;
        can.C_ExceedBandWidStatic();
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(can.GetShortageCounter(ch), s.counter) << s.room << " " << ch;
    }
}

// The hardware base hands the card set only frames for the channels of its
// cards (4 a card): a device heard on a channel past them (a fifth channel
// with one card) gets nothing put on the card set, and its frame waits.
TEST(CanMultiChannel, FramesGoOnlyToTheChannelsOfTheCards) {
    UseCardClock(1);
    RoomCards cards;
    CCanProtoMutiChannel_HardWareBase can;
    can.SetCardSet(&cards);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    can.C_OnRecvCanData_MutiChannel(3, (20u << 16) | 5, data, 8);
    can.C_OnRecvCanData_MutiChannel(4, (21u << 16) | 5, data, 8);
    ASSERT_EQ(can.SendCanDatas((20u << 3) | 4, data, 4), 1);
    ASSERT_EQ(can.SendCanDatas((21u << 3) | 4, data, 4), 1);
    int count = 0;
    can.C_TxFifoTick(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cards.sentOn, (std::vector<int>{3}));
    can.C_TxFifoTick(&count);
    EXPECT_EQ(count, 0) << "the frame for the fifth channel waits first in the FIFO";
    EXPECT_EQ(cards.sentOn, (std::vector<int>{3}));
}
