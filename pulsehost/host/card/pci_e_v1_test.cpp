// Card data path and card set on the simulated card.
#include "pulsehost/host/card/pci_e_v1.h"

#include <cstring>
#include <memory>

#include "pulsehost/host/card/cardtest_testhelper.h"
#include "standins/card/ch367.h"

namespace {

SimFaultSpec Fault(const char* kind, int64_t value = 0, int pair = 0) {
    SimFaultSpec f;
    f.kind = kind;
    f.value = value;
    f.pair = pair;
    return f;
}

// The simulated card behind a bridge whose block transfers can be made to
// fail. A failed read leaves the buffer as it was, which for a record on the
// stack is typically a record read before it: here the last frame record.
class FailingBlockBridge : public ICardBridgeBackend {
public:
    explicit FailingBlockBridge(std::shared_ptr<CSimCardSystem> sim) : m_sim(std::move(sim)) {}
    int OpenDevice(uint32_t index) override { return m_sim->OpenDevice(index); }
    void CloseDevice(uint32_t index) override { m_sim->CloseDevice(index); }
    int ReadMemDword(uint32_t index, uint32_t offset, uint32_t* value) override {
        return m_sim->ReadMemDword(index, offset, value);
    }
    int WriteMemDword(uint32_t index, uint32_t offset, uint32_t value) override {
        return m_sim->WriteMemDword(index, offset, value);
    }
    int AccessBlock(uint32_t index, uint32_t mode, uint32_t offset, void* buffer, uint32_t length) override {
        if (mode == CH367_BLOCK_READ && failReads) {
            std::memcpy(buffer, m_lastRead, sizeof m_lastRead);
            return 0;
        }
        if (mode == CH367_BLOCK_WRITE && failWrites) return 0;
        const int result = m_sim->AccessBlock(index, mode, offset, buffer, length);
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        if (mode == CH367_BLOCK_READ && result == 1 && length == sizeof m_lastRead && (b[15] == 1 || b[15] == 2))
            std::memcpy(m_lastRead, buffer, sizeof m_lastRead);
        if (mode == CH367_BLOCK_READ && result == 1 && length == 16) Rewrite(static_cast<uint8_t*>(buffer));
        return result;
    }
    int failReads = 0, failWrites = 0;
    // Records read are changed as a card could send them: properties marked
    // not valid, frames with this length byte (-1: as sent).
    int invalidProperties = 0, frameLength = -1;

private:
    void Rewrite(uint8_t* b) const {
        if (invalidProperties && b[15] == 6) b[7] = 1;
        else if (frameLength >= 0 && (b[15] == 1 || b[15] == 2)) b[4] = static_cast<uint8_t>(frameLength);
        else return;
        unsigned sum = 0;
        for (int i = 0; i < 11; ++i) sum += b[i];
        b[14] = static_cast<uint8_t>(sum);
    }
    std::shared_ptr<CSimCardSystem> m_sim;
    uint8_t m_lastRead[16] = {};
};

class CardPath : public CardSimFixture {
protected:
    // Puts a FailingBlockBridge in front of the simulated card for the card
    // set built next.
    std::shared_ptr<FailingBlockBridge> BridgeInFront() {
        auto bridge = std::make_shared<FailingBlockBridge>(sim);
        SetCardBridgeBackend(bridge);
        return bridge;
    }
    // The one-card machine behind a FailingBlockBridge (returned in bridge),
    // its card set built and polled once.
    std::unique_ptr<C_PCI_E_v1> StartBehindBridge(std::shared_ptr<FailingBlockBridge>& bridge) {
        Start(OneCard());
        bridge = BridgeInFront();
        auto set = std::make_unique<C_PCI_E_v1>();
        EXPECT_EQ(set->GetCardCount(), 1);
        set->PollAllCardStatus();
        return set;
    }
};

TEST_F(CardPath, WriteLevelsDecideWhatTheCardAccepts) {
    Start(OneCard());
    C_PCI_E_v1 set;
    ASSERT_EQ(set.GetCardCount(), 1);
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    const uint8_t data[8] = {};
    const uint8_t block[8] = {};
    struct Case {
        int level, frame, block, room;
    } cases[] = {{95, 1, 1, 1}, {96, 0, 1, 0}, {110, 0, 1, 0}, {127, 0, 1, 0}, {128, 0, 0, 0}};
    for (const Case& c : cases) {
        sim->AddFault(Fault("write_frozen", c.level, 0));
        // Refreshed from the card because the cached level is above 64.
        card->m_pShared->m_pFPGA[0]->m_nWriteLevel = 65;
        EXPECT_EQ(set.Send_CAN(1, 0x0C, data, 8), c.frame) << c.level;
        card->m_pShared->m_pFPGA[0]->m_nWriteLevel = 65;
        EXPECT_EQ(card->Send_Img_Block(1, block), c.block) << c.level;
        card->m_pShared->m_pFPGA[0]->m_nWriteLevel = 65;
        EXPECT_EQ(set.GetRemainFifoLen(0), c.room) << c.level;
        sim->RemoveFault("write_frozen", -1);
    }
}

TEST_F(CardPath, FramesComeOutOnTheirChannelAndBadRecordsNever) {
    Start(OneCard());
    C_PCI_E_v1 set;
    set.PollAllCardStatus();
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sim->InjectDeviceFrame(2, 0x00070004, bytes, 8);  // pair 1, type 1
    AdvanceMs(1);
    sim->InjectDeviceFrame(1, 0x00080004, bytes, 3);  // pair 0, type 2
    AdvanceMs(1);
    set.PollAllCardStatus();
    uint8_t channel = 0, data[8] = {};
    uint32_t id = 0;
    int length = 0;
    ASSERT_EQ(set.Get_CAN(channel, id, data, length), 1);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(id, 0x00080004u);
    EXPECT_EQ(length, 3);
    ASSERT_EQ(set.Get_CAN(channel, id, data, length), 1);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(data[7], 8);
    EXPECT_EQ(set.Get_CAN(channel, id, data, length), 0);

    // Bad checksums are counted and never delivered.
    SimFaultSpec bad = Fault("bad_checksum");
    bad.until_ms = 5;
    sim->AddFault(bad);
    sim->InjectDeviceFrame(0, 0x00070004, bytes, 8);
    AdvanceMs(1);
    set.PollAllCardStatus();
    EXPECT_GE(set.GetReadChecksumErrorCount(0), 1);
    EXPECT_EQ(set.Get_CAN(channel, id, data, length), 0);

    // A type-0 record on pair 0 names no channel, and a length of 0xFF no
    // frame: both are refused and counted.
    const long long channelDrops = CardGetDropCount(kCardDropChannel);
    const long long lengthDrops = CardGetDropCount(kCardDropLength);
    AdvanceMs(10);
    sim->AddFault(Fault("type0_record"));
    SimFaultSpec longRecord = Fault("length_ff", 0, 1);
    sim->AddFault(longRecord);
    AdvanceMs(1);
    set.PollAllCardStatus();
    EXPECT_EQ(set.Get_CAN(channel, id, data, length), 0);
    EXPECT_EQ(CardGetDropCount(kCardDropChannel), channelDrops + 1);
    EXPECT_EQ(CardGetDropCount(kCardDropLength), lengthDrops + 1);
}

TEST_F(CardPath, StatusIsUnknownUntilReportedAndAfterAQuietSoftReset) {
    SimScenario s = OneCard();
    SimFaultSpec quiet = Fault("no_status");
    quiet.until_ms = 10000;
    s.faults.push_back(quiet);
    Start(s);
    C_PCI_E_v1 set;
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    EXPECT_EQ(card->m_nFirmware, 0xFF);
    EXPECT_EQ(card->m_nHardware, 0xFF);
    EXPECT_EQ(card->m_cLevel.m_FUNCTION_SUPPORT_LEVEL, 0xFF);
    // No status record within the checks: the hardware text with 255, no upgrade.
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    EXPECT_EQ(text, CString(u"硬件版本与控制服务端不一致（hard）（hard==255!=1）"));
    EXPECT_EQ(sim->GetCounter("fw_blocks", 0), 0);

    AdvanceMs(10000);
    set.PollAllCardStatus();
    EXPECT_EQ(card->m_nFirmware, 6);
    EXPECT_EQ(card->m_nYear, 0x22);
    SuportLevelStruct level{};
    EXPECT_EQ(set.GetCardSupportLevel(level), 1);
    EXPECT_EQ(level.m_MAX_BIND_INTERPLATION_GROP_NUM, 64);

    // With no level change within 500 ms nothing is reset; the status is
    // waited for and stays unknown.
    quiet.until_ms = -1;
    sim->AddFault(quiet);
    set.PollAllCardStatus();
    const int64_t resets = sim->GetCounter("soft_reset", 0);
    set.SoftResetCard(0);
    EXPECT_EQ(sim->GetCounter("soft_reset", 0), resets);
    EXPECT_EQ(card->m_nHardware, 0xFF);
    EXPECT_EQ(card->m_nFirmware, 0xFF);
}

TEST_F(CardPath, NoCardGivesAnEmptySetAndTheOpenReport) {
    clock = &UseCardClock(1);
    CardResetLatchesForTest();
    SetCardBridgeBackend(nullptr);
    C_PCI_E_v1 set;
    EXPECT_EQ(set.GetCardCount(), 0);
    CString text;
    ASSERT_EQ(set.GetLastAssertText(text), 1);
    EXPECT_EQ(text.Find(u"找不到Quorvane运动控制卡（请重新断电插好PCIE卡）\r\n C_PCI_E_v1_OneCard无法打开PCIE枚举0\n"), 0);
    EXPECT_GE(text.Find(u"func: "), 0);
    SuportLevelStruct level{};
    EXPECT_EQ(set.GetCardSupportLevel(level), 0);
}

TEST_F(CardPath, CardsAreTheDevicesUpToTheFirstGap) {
    SimScenario s = OneCard();
    SimCardSpec third;
    third.index = 2;
    s.cards.push_back(third);
    Start(s);
    C_PCI_E_v1 set;
    EXPECT_EQ(set.GetCardCount(), 1);
}

TEST_F(CardPath, TwoCardsNumberTheirChannelsByCard) {
    SimScenario s = OneCard();
    SimCardSpec second;
    second.index = 1;
    s.cards.push_back(second);
    Start(s);
    C_PCI_E_v1 set;
    ASSERT_EQ(set.GetCardCount(), 2);
    const uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(set.GetMaxTickTime(0, 1), 0.0);
    sim->RecorderClear();
    ASSERT_EQ(set.Send_CAN(5, 0x0C, bytes, 8), 1);
    EXPECT_GT(set.GetMaxTickTime(0, 0), 0.0);
    AdvanceMs(1);
    auto lines = sim->RecorderDump();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(11, 5), "tx 05");

    set.PollAllCardStatus();
    sim->InjectDeviceFrame(6, 0x00060004, bytes, 8);
    sim->InjectDeviceFrame(4, 0x00040004, bytes, 8);
    sim->InjectDeviceFrame(0, 0x00010004, bytes, 8);
    sim->InjectDeviceFrame(2, 0x00020004, bytes, 8);
    AdvanceMs(1);
    set.PollAllCardStatus();
    std::vector<int> order;
    uint8_t channel = 0, data[8];
    uint32_t id = 0;
    int length = 0;
    while (set.Get_CAN(channel, id, data, length)) order.push_back(channel);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 6}));
}

TEST_F(CardPath, ManyRecordsAtOpenAreDrainedWithAMessage) {
    SimScenario s = OneCard();
    SimFaultSpec feed = Fault("feed_read", 600, 0);
    s.faults.push_back(feed);
    Start(s);
    C_PCI_E_v1 set;
    EXPECT_EQ(set.GetCardCount(), 1);
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    EXPECT_EQ(text, CString(u"初始化设备遇到不存在的硬件，请重新插拔扫描硬件"));
}

TEST_F(CardPath, ASoftResetThatCannotPlaceItsRecordGivesUp) {
    Start(OneCard());
    C_PCI_E_v1 set;
    sim->AddFault(Fault("write_frozen", 128, 0));
    sim->AddFault(Fault("write_frozen", 128, 1));
    for (C_FPGA* pair : set.GetCard(0)->m_pShared->m_pFPGA) pair->m_nWriteLevel = 65;  // read from the card
    set.SoftResetCard(0);
    CString text;
    ASSERT_EQ(set.GetLastUserMessage(text), 1);
    EXPECT_EQ(text.ToUtf8(), "控制卡软复位超时128:128");
    // After 5,000 failed attempts the card refuses frames.
    sim->RemoveFault("write_frozen", -1);
    const uint8_t data[8] = {};
    EXPECT_EQ(set.Send_CAN(0, 0x0C, data, 8), 0);
    EXPECT_EQ(set.Send_CAN(2, 0x0C, data, 8), 0);
}

TEST_F(CardPath, ALevelOf255LatchesTheTextAndTheCardFallsSilent) {
    Start(OneCard());
    C_PCI_E_v1 set;
    ASSERT_EQ(set.GetCardCount(), 1);
    SimFaultSpec gone = Fault("card_absent");
    sim->AddFault(gone);
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    card->m_pShared->m_pFPGA[0]->m_nReadLevel = 0;
    set.PollAllCardStatus();
    CString text;
    ASSERT_EQ(set.GetLastAssertText(text), 1);
    EXPECT_EQ(text, CString(u"没有找到PCIE控制卡，请关机，断电，重启！\n 如果问题没有解决请重新插好PCIE运动控制卡！"));
    const uint8_t data[8] = {};
    EXPECT_EQ(set.Send_CAN(0, 0x0C, data, 8), 0);
    EXPECT_EQ(set.GetRemainFifoLen(0), 0);
    // The absence is latched: a card that answers again is not taken back
    // (the text asks for a power cycle), so the error stays for every later
    // client until the program restarts.
    sim->RemoveFault("card_absent", -1);
    set.PollAllCardStatus();
    ASSERT_EQ(set.GetLastAssertText(text), 1);
    EXPECT_EQ(text, CString(u"没有找到PCIE控制卡，请关机，断电，重启！\n 如果问题没有解决请重新插好PCIE运动控制卡！"));
    EXPECT_EQ(set.Send_CAN(0, 0x0C, data, 8), 0);
    EXPECT_EQ(set.GetRemainFifoLen(0), 0);
}

TEST_F(CardPath, AFailedBlockTransferNeitherDeliversNorReportsAFrame) {
    std::shared_ptr<FailingBlockBridge> bridge;
    const std::unique_ptr<C_PCI_E_v1> cards = StartBehindBridge(bridge);
    C_PCI_E_v1& set = *cards;
    ASSERT_EQ(set.GetCardCount(), 1);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t channel = 0, data[8] = {};
    uint32_t id = 0;
    int length = 0;

    // A record the bridge could not read is not delivered (here: not the
    // record read before it once more).
    sim->InjectDeviceFrame(1, 0x00080004, bytes, 3);
    AdvanceMs(1);
    set.PollAllCardStatus();
    ASSERT_EQ(set.Get_CAN(channel, id, data, length), 1);
    EXPECT_EQ(id, 0x00080004u);
    bridge->failReads = 1;
    sim->InjectDeviceFrame(1, 0x00090004, bytes, 4);
    AdvanceMs(1);
    set.PollAllCardStatus();
    EXPECT_EQ(set.Get_CAN(channel, id, data, length), 0) << std::hex << id;
    bridge->failReads = 0;

    // A frame the bridge could not write is refused, and the card is not
    // told to send what its window held before.
    ASSERT_EQ(set.Send_CAN(0, 0x0C, bytes, 8), 1);
    AdvanceMs(1);
    const int64_t sent = sim->GetCounter("tx", 0);
    ASSERT_EQ(sent, 1);
    bridge->failWrites = 1;
    EXPECT_EQ(set.Send_CAN(0, 0x0D, bytes, 8), 0);
    AdvanceMs(1);
    EXPECT_EQ(sim->GetCounter("tx", 0), sent);
    bridge->failWrites = 0;
    EXPECT_EQ(set.Send_CAN(0, 0x0E, bytes, 8), 1);
    AdvanceMs(1);
    EXPECT_EQ(sim->GetCounter("tx", 0), sent + 1);
}


// The card's properties are taken only from a record that says they are
// valid (byte 7 is 0): while the card sends them marked not valid, the card
// set keeps them unknown; the first valid record is taken.
TEST_F(CardPath, PropertiesAreTakenOnlyFromARecordMarkedValid) {
    Start(OneCard());
    auto bridge = BridgeInFront();
    bridge->invalidProperties = 1;
    C_PCI_E_v1 set;
    ASSERT_EQ(set.GetCardCount(), 1);
    SuportLevelStruct level{};
    EXPECT_EQ(set.GetCardSupportLevel(level), 1);
    EXPECT_EQ(level.m_FUNCTION_SUPPORT_LEVEL, 0xFF);
    EXPECT_EQ(level.m_MAX_BIND_INTERPLATION_GROP_NUM, 0xFF);
    bridge->invalidProperties = 0;
    AdvanceMs(200);
    set.PollAllCardStatus();
    EXPECT_EQ(set.GetCardSupportLevel(level), 1);
    EXPECT_EQ(level.m_MAX_BIND_INTERPLATION_GROP_NUM, 64);
}

// A frame the program hands the card with a length past 8 (or below 0), or
// for a channel past the card's 4, is refused and reported, and nothing
// reaches the card; 0 to 8 bytes go.
TEST_F(CardPath, FramesOutsideTheirLimitsAreNotWritten) {
    Start(OneCard());
    C_PCI_E_v1 set;
    ASSERT_EQ(set.GetCardCount(), 1);
    C_PCI_E_v1_OneCard* card = set.GetCard(0);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct {
        uint8_t channel;
        int length, sent;
    } cases[] = {{0, 0, 1}, {0, 8, 1}, {0, 9, 0}, {0, 16, 0}, {0, -1, 0}, {4, 8, 0}, {3, 8, 1}};
    // What reached the card's buses, or was written and dropped there.
    const auto written = [&] {
        int64_t n = sim->GetCounter("length_drop", 0);
        for (int bus = 0; bus < 4; ++bus) n += sim->GetCounter("tx", bus);
        return n;
    };
    for (const auto& c : cases) {
        CardResetLatchesForTest();
        const int64_t before = written();
        EXPECT_EQ(card->Send_CAN(c.channel, 0x0C, bytes, c.length), c.sent) << int(c.channel) << " " << c.length;
        AdvanceMs(1);
        EXPECT_EQ(written(), before + c.sent) << int(c.channel) << " " << c.length;
        CString text;
        EXPECT_EQ(set.GetLastAssertText(text), 1 - c.sent) << int(c.channel) << " " << c.length;
    }
}

// A frame record whose length byte is past 8 is refused and counted, never
// delivered: the frame holds 8 bytes.
TEST_F(CardPath, AFrameRecordLongerThanEightIsRefused) {
    std::shared_ptr<FailingBlockBridge> bridge;
    const std::unique_ptr<C_PCI_E_v1> cards = StartBehindBridge(bridge);
    C_PCI_E_v1& set = *cards;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const int frameLength : {8, 9, 255}) {
        bridge->frameLength = frameLength;
        const long long drops = CardGetDropCount(kCardDropLength);
        sim->InjectDeviceFrame(1, 0x00080004, bytes, 8);
        AdvanceMs(1);
        set.PollAllCardStatus();
        uint8_t channel = 0, data[8] = {};
        uint32_t id = 0;
        int length = 0;
        EXPECT_EQ(set.Get_CAN(channel, id, data, length), frameLength <= 8 ? 1 : 0) << frameLength;
        EXPECT_EQ(CardGetDropCount(kCardDropLength), drops + (frameLength <= 8 ? 0 : 1)) << frameLength;
        EXPECT_EQ(set.Get_CAN(channel, id, data, length), 0) << frameLength;
    }
}

}  // namespace
