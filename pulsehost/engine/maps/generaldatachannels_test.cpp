/*
 * Feeds raw packets to the receiver and captures the bytes the sender produces, with the fake
 * process collecting the error reports. Both test classes own their fake process and connect it on
 * construction, so each test starts with no bindings, counters or reports. Receiver tests bind a
 * channel, create its FIFO and then send packets, an order that decides whether a packet is stored
 * and counted. Sender tests map an id, send a double and decode the captured bytes again.
 */
#include "pulsehost/engine/maps/generaldatachannels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pulsehost/engine/maps/fakemapprocess_testhelper.h"

namespace {

class CTestReceiver : public CGeneralDataReciever {
public:
    // The members are already constructed when this body runs, so the base receives the address of
    // a live object.
    CTestReceiver() { SetMotionCodeProcess(&process); }
    // Lays the value out in host byte order in a zeroed 8-byte buffer, as SaveDataToFifo requires.
    // len is passed on separately, so a test can claim a length that does not fit the type.
    void Packet(int source, int channel, long long value, int len, int target = 0) {
        unsigned char data[8] = {};
        std::memcpy(data, &value, 8);
        SaveDataToFifo(source, target, channel, data, len);
    }
    CFakeMapProcess process;
};

class CTestSender : public CGeneralDataSender {
public:
    CTestSender() { SetMotionCodeProcess(&process); }
    int OnSendGeneralData(int, int, const void* pBytes, int n) override {
        // Keeps only the latest send, copied because the sender's byte buffer is a local array.
        last.assign(static_cast<const unsigned char*>(pBytes), static_cast<const unsigned char*>(pBytes) + n);
        // Must be nonzero, since SendOutputData asserts that the bytes were queued.
        return 1;
    }
    CFakeMapProcess process;
    std::vector<unsigned char> last;
};

}  // namespace

TEST(GeneralDataReciever, FifoKeepsTheFirstRecordsAndCountsEveryPacket) {
    CTestReceiver r;
    ASSERT_EQ(r.SetInputDataMap(5, 0, 1, 4, 100, u"SET_INPUT_DATA_MAP"), 1);
    ASSERT_EQ(r.SetInputDataMap(5, 0, 2, 1, 101, u"SET_INPUT_DATA_MAP"), 1);
    RecvChannelDataPackStruct rec{};
    // Bound but without a FIFO gives -2; the next line's unknown id gives -1.
    EXPECT_EQ(r.GetChannelData(100, rec), -2);
    EXPECT_EQ(r.GetChannelData(99, rec), -1);
    EXPECT_EQ(r.BeginReciveData(99, 3), 1);
    r.Packet(5, 1, 77, 4);  // no FIFO yet: dropped, not counted
    ASSERT_EQ(r.BeginReciveData(100, 3), 0);
    ASSERT_EQ(r.BeginReciveData(101, 3), 0);
    // Five packets for room of three: values 1, 2 and 3 are stored with orders 0 to 2, while 4 and
    // 5 are dropped but use up orders 3 and 4.
    for (int i = 1; i <= 5; ++i) r.Packet(5, 1, i, 4);
    r.Packet(5, 2, 200, 1);  // the same device's other channel
    EXPECT_EQ(r.GetChannelData(100, rec), 1);
    EXPECT_EQ(rec.fValue, 1);
    EXPECT_EQ(rec.nLocalOrder, 0u);
    EXPECT_EQ(rec.nGlobalOrder, 0u);
    // The read above freed one slot, so this packet is stored. Its local order is 6: five packets
    // on channel 1 and one on channel 2 came before it.
    r.Packet(5, 1, 6, 4);
    std::vector<double> values;
    std::vector<unsigned long long> orders;
    while (r.GetChannelData(100, rec) == 1) {
        values.push_back(rec.fValue);
        orders.push_back(rec.nLocalOrder);
    }
    // Records 4 and 5 were lost to the full FIFO; the sixth comes after the
    // fifth's order and the other channel's packet.
    EXPECT_EQ(values, (std::vector<double>{2, 3, 6}));
    EXPECT_EQ(orders, (std::vector<unsigned long long>{1, 2, 6}));
    ASSERT_EQ(r.GetChannelData(101, rec), 1);
    EXPECT_EQ(rec.fValue, 200);
    // Both channels share source id 5, so the count goes on across channels instead of starting at
    // 0.
    EXPECT_EQ(rec.nLocalOrder, 5u);
    EXPECT_EQ(rec.nGlobalOrder, 5u);
    EXPECT_EQ(r.GetChannelData(101, rec), 0);
    EXPECT_TRUE(r.process.Reports().empty());
}

TEST(GeneralDataReciever, DoubleBindingsAndWrongLengthsAreReported) {
    CTestReceiver r;
    ASSERT_EQ(r.SetInputDataMap(5, 0, 1, 3, 1, u"SET_INPUT_DATA_MAP"), 1);
    // Same id, other source: refused by the id check, which comes first.
    EXPECT_EQ(r.SetInputDataMap(6, 0, 1, 3, 1, u"SET_INPUT_DATA_MAP"), 0);
    // Id 2 is free but the channel is taken. The refusal leaves id 2 used, which the next line
    // shows with an otherwise free channel.
    EXPECT_EQ(r.SetInputDataMap(5, 0, 1, 3, 2, u"SET_INPUT_DATA_MAP_EX"), 0);
    EXPECT_EQ(r.SetInputDataMap(7, 0, 1, 3, 2, u"SET_INPUT_DATA_MAP"), 0);  // id 2 stays taken
    ASSERT_EQ(r.BeginReciveData(1, 2), 0);
    // The low two bytes are FE FF, which an int16 reads as -2; the 01 in the third byte is
    // ignored.
    r.Packet(5, 1, 0x0001fffe, 4);  // 4 bytes on an int16 channel
    RecvChannelDataPackStruct rec{};
    ASSERT_EQ(r.GetChannelData(1, rec), 1);
    EXPECT_EQ(rec.fValue, -2);  // the first two bytes
    const auto reports = r.process.Reports();
    // Three refused bindings and one length mismatch, in the order of the calls.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].text, u"执行 SET_INPUT_DATA_MAP 指令发生错误, 指定的输入通道的逻辑号（nInputDataID）已经被定义,  nCanID6 , "
                               u"nChannel1 , ndatatype:3 , nInputDataID:1");
    EXPECT_EQ(reports[1].text, u"执行 SET_INPUT_DATA_MAP_EX 指令发生错误, 指定的输入物理通道已经被定义,  nSourceCanID5 , "
                               u"nTargetCanID:0, nChannel1 , ndatatype:3 , nInputDataID:2");
    EXPECT_NE(reports[2].text.find(u"逻辑号"), std::u16string::npos);
    EXPECT_EQ(reports[3].nCode, 18);
    EXPECT_EQ(reports[3].text, u"接收的来自于通道nCanID:5,nChannelID:1,nMapID:1 ，目标ID:0 , 被指定为接收 datatype_int16 "
                               u"类型，但实际接收到的通道数据长度和指定通道不匹配，接收到的数据长度为4，而指定的数据的长度为2，"
                               u"请查阅设定输入通道映射的函数：SET_INPUT_DATA_MAP(5,1,1,datatype_int16)");
}

TEST(GeneralData, DecodesEveryType) {
    struct Case {
        int type;
        long long raw;
        double value;
    } cases[] = {
        {0, 0x80, -128},           {1, 0xff, 255},
        {2, 0xfffe, 65534},        {3, 0x8000, -32768},
        {4, 0xffffffff, -1},       {5, 0xffffffff, 4294967295.0},
        {6, 0xffffffffffff, -1},   {6, 0x7fffffffffff, 140737488355327.0},
        {7, 0xffffffffffff, 281474976710655.0},
    };
    for (const Case& c : cases) {
        unsigned char data[8] = {};
        // The raw number lands low byte first, so each case can be written as the integer on the
        // wire.
        std::memcpy(data, &c.raw, 8);
        EXPECT_EQ(DecodeGeneralData(c.type, data), c.value) << "type " << c.type;
    }
    const float f = 1.5f;
    unsigned char data[8] = {};
    std::memcpy(data, &f, 4);
    // 1.5 is exact in binary, so comparing for equality is sound.
    EXPECT_EQ(DecodeGeneralData(8, data), 1.5);
}

TEST(GeneralDataSender, SaturatesAndTruncatesTowardZero) {
    CTestSender s;
    struct Case {
        int type;
        double value;
        long long expected;
    } cases[] = {
        {1, 300.7, 255},
        {2, -5, 0},
        {0, -200.9, -127},
        {0, -3.9, -3},
        {3, -40000, -32767},
        {4, 1e12, 2147483647},
        {5, 1e12, 4294967295LL},
        {6, std::pow(2.0, 50), 140737488355327LL},
        {6, -std::pow(2.0, 50), -140737488355327LL},
        {7, std::pow(2.0, 50), 281474976710655LL},
        {1, std::nan(""), 0},
    };
    // Serves as both channel and logical id, giving each case its own binding, since neither can
    // be reused.
    int id = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(s.SetOutputDataMap(30, id, c.type, id), 1);
        ASSERT_EQ(s.SendOutputData(id, c.value, u"OUTPUT_DATA"), 1);
        ASSERT_EQ(static_cast<int>(s.last.size()), GeneralDataTypeBytes(c.type));
        unsigned char data[8] = {};
        std::memcpy(data, s.last.data(), s.last.size());
        // Compares the decoded bytes, which checks the clamp, the truncation and the byte order
        // together. For -200.9 as int8 the byte is 0x81, read back as -127.
        EXPECT_EQ(DecodeGeneralData(c.type, data), static_cast<double>(c.expected)) << "case " << id;
        ++id;
    }
    ASSERT_EQ(s.SetOutputDataMap(31, 0, 8, 99), 1);
    // A null name is accepted, as it is used only in the error text.
    ASSERT_EQ(s.SendOutputData(99, 0.25, nullptr), 1);
    EXPECT_EQ(s.last.size(), 4u);
    // One claim per successful mapping: the eleven cases plus the float channel, 12 in all.
    EXPECT_EQ(s.process.Claims().size(), static_cast<size_t>(id + 1));
}

TEST(GeneralDataSender, RefusalsAreReported) {
    CTestSender s;
    ASSERT_EQ(s.SetOutputDataMap(30, 0, 1, 1), 1);
    // Id 1 is already used, although channel 1 is free.
    EXPECT_EQ(s.SetOutputDataMap(30, 1, 1, 1), 0);
    // Channel (30, 0) is already mapped; this refusal is the report compared as r[1] below.
    EXPECT_EQ(s.SetOutputDataMap(30, 0, 1, 2), 0);
    EXPECT_EQ(s.SetOutputDataMap(30, 5, 1, 2), 0);  // id 2 stays taken
    EXPECT_EQ(s.SendOutputData(7, 1.0, u"OutputChannelData"), 0);
    const auto r = s.process.Reports();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].text, u"SET_OUTPUT_DATA_MAP 执行错误,  nCanID:30 , nChannel:0 指定的对象已经被映射 , datatype = 1 , "
                         u"nOutputDataID = 2  ");
    EXPECT_EQ(r[3].text, u"执行 OutputChannelData 的时候发生错误 , 指定的输出逻辑号：7  还没有被映射，请在确保在执行 "
                         u"OutputChannelData 之前执行 SET_OUTPUT_DATA_MAP 进行对应的输出映射");
    CMyArray<int> ids;
    s.GetOutputDataIDs(ids);
    // Only id 1 is listed: id 2 is used up but never got a channel.
    EXPECT_EQ(ids.GetSize(), 1);
}

// Data types outside the table 0..8 are refused when the channel is defined,
// so no record or value ever meets an unknown type.
TEST(GeneralData, TypesOutsideTheTableAreRefusedAtTheMap) {
    CTestReceiver r;
    // 9 is the first number past the table, and -1 in the next line checks the lower end.
    EXPECT_EQ(r.SetInputDataMap(5, 0, 1, 9, 1, u"SET_INPUT_DATA_MAP"), 0);
    EXPECT_EQ(r.SetInputDataMap(5, 0, 1, -1, 1, u"SET_INPUT_DATA_MAP_EX"), 0);
    ASSERT_EQ(r.SetInputDataMap(5, 0, 1, 8, 1, u"SET_INPUT_DATA_MAP"), 1);  // the id stayed free
    const auto inReports = r.process.Reports();
    ASSERT_EQ(inReports.size(), 2u);
    EXPECT_EQ(inReports[0].text, u"执行 SET_INPUT_DATA_MAP 指令发生错误, 数据类型 ndatatype:9 超出了允许范围, 允许范围为 [0 - 8]");
    EXPECT_EQ(inReports[1].text, u"执行 SET_INPUT_DATA_MAP_EX 指令发生错误, 数据类型 ndatatype:-1 超出了允许范围, 允许范围为 [0 - 8]");

    CTestSender s;
    EXPECT_EQ(s.SetOutputDataMap(30, 0, 99, 1), 0);
    // The refused type left no mapping for id 1, so this ends in the report for an unmapped id.
    EXPECT_EQ(s.SendOutputData(1, 1.0, u"OUTPUT_DATA"), 0);  // not mapped, no value built
    ASSERT_EQ(s.SetOutputDataMap(30, 0, 0, 1), 1);
    const auto outReports = s.process.Reports();
    ASSERT_GE(outReports.size(), 1u);
    EXPECT_EQ(outReports[0].text, u"SET_OUTPUT_DATA_MAP 执行错误, 数据类型 datatype:99 超出了允许范围, 允许范围为 [0 - 8]");
    // Empty because OnSendGeneralData was never reached; mapping alone sends nothing.
    EXPECT_TRUE(s.last.empty());
}

TEST(GeneralDataReciever, PacketsShorterOrLongerThanTheirTypeAreBothReported) {
    CTestReceiver r;
    // No FIFO is created in this test: the length is checked before the FIFO is looked up, so a
    // packet that is then dropped is still reported.
    ASSERT_EQ(r.SetInputDataMap(5, 0, 1, 5, 1, u"SET_INPUT_DATA_MAP"), 1);  // 4 bytes
    const struct {
        int len;
        size_t reports;
    } cases[] = {{4, 0}, {3, 1}, {1, 2}, {6, 3}};
    for (const auto& c : cases) {
        r.Packet(5, 1, 7, c.len);
        const auto reports = r.process.Reports();
        ASSERT_EQ(reports.size(), c.reports) << c.len;
        // The guard keeps back() off the empty list in the first case.
        if (c.reports) EXPECT_EQ(reports.back().nCode, 18) << c.len;
    }
}
