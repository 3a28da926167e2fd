// Encoders on the scripted controller: the initialisation's program and its
// refusals, readings from the extended count, presets, circular ranges and
// the count's continuity across the raw counter's wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "axisplus/engine/engine_encoder_testhelper.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

constexpr unsigned int kRawModulus = 1u << 28;

class EngineEncoder : public zrplus::EncoderEngineTest {
protected:
    // Engine with encoder `id` on device 3, channel 20 + n, the first raw
    // sample taken: the count is 0.
    Engine& WithLiveEncoder(int id, int n = 0, unsigned int firstRaw = 0) {
        Engine& e = Make();
        EXPECT_EQ(e.Encoder_Init(3, 20 + n, id), 1);
        Sample(id, firstRaw);
        dbl.TakeServices();
        dbl.TakeLines(14);
        return e;
    }
    long long Reading(int id) {
        long long v = -12345;
        EXPECT_EQ(engine->Encoder_Read_Value(id, &v), 1);
        return v;
    }
};

}  // namespace

TEST_F(EngineEncoder, InitialisationMapsTheChannelAndResetsTheDeviceEncoder) {
    Engine& e = Make();
    int loopRequests = 0;
    e.SetLoopUpdateHookForTest([&](int) { return ++loopRequests, 1; });
    EXPECT_EQ(e.Encoder_Init(3, 22, 5), 1);
    const Lines lines = dbl.TakeLines(14);
    // Data type 7 (unsigned 48-bit), FIFO of 1000, the reset command on the
    // encoder's command channel 22.
    EXPECT_TRUE(Has(lines, "SET_INPUT_DATA_MAP(14,3,22,7,1000)"));
    EXPECT_TRUE(Has(lines, "RESET_INPUT_DATA_FIFO(14,1000,1000)"));
    EXPECT_TRUE(Has(lines, "SET_OUTPUT_DATA_MAP(14,3,22,6,1000)"));
    EXPECT_TRUE(Has(lines, "OUTPUT_DATA(14,1000,13330)"));
    const Engine::tControl_Config c = e.ConfigForTest();
    ASSERT_EQ(c.gcEncoder.GetSize(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.gcEncoder[i].nState, 0) << i;
    const Engine::tEncoder_Value& enc = c.gcEncoder[5];
    EXPECT_EQ(enc.nState, 1);
    EXPECT_EQ(enc.nCanID, 3);
    EXPECT_EQ(enc.nEncoder, 2);
    EXPECT_EQ(enc.nID, 1000);
    EXPECT_EQ(enc.cCounter.m_cRaw.Scale(), kRawModulus - 1);
    EXPECT_EQ(enc.cCounter.m_cNewRaw.Scale(), kRawModulus - 1);
    // The looping program refreshes the stream into a register pair, the
    // same in the data-input table and in the encoder.
    const Engine::tDataIn_Config& in = c.gcDataIn[22 + 3 * 256];
    EXPECT_NE(in.nReg, -1);
    EXPECT_NE(in.nCounter, -1);
    EXPECT_EQ(enc.nReg, in.nReg);
    EXPECT_EQ(enc.nCounter, in.nCounter);
    EXPECT_EQ(loopRequests, 1);
    EXPECT_EQ(e.Encoder_Get_DataIn_Channel(5), 1000);
    // Before the first sample the reading is 0, and it is still 0 at it.
    EXPECT_EQ(Reading(5), 0);
    e.Encoder_Update_From_Reg(5, 777.0, 0.0);  // no sample counted yet
    EXPECT_EQ(e.ConfigForTest().gcEncoder[5].nState, 1);
    Sample(5, 777);
    EXPECT_EQ(e.ConfigForTest().gcEncoder[5].nState, 2);
    EXPECT_EQ(Reading(5), 0);
    Sample(5, 800);
    EXPECT_EQ(Reading(5), 23);
}

TEST_F(EngineEncoder, AChannelOutsideTheDeviceEncodersRaisesTheReportBeforeAnythingIsSent) {
    Engine& e = Make();
    dbl.TakeServices();
    EXPECT_TRUE(Reports([&] { e.Encoder_Init(3, 24, 1); }));
    EXPECT_TRUE(Reports([&] { e.Encoder_Init(3, 19, 1); }));
    EXPECT_TRUE(dbl.TakeLines(14).empty());
    EXPECT_EQ(e.ConfigForTest().gcEncoder[1].nState, 0);
    // The form with a data type has no device encoder behind it: any
    // channel, no reset command, ids up to 1000.
    EXPECT_EQ(e.Encoder_Init(3, 40, 1000, 5), 1);
    const Lines lines = dbl.TakeLines(14);
    EXPECT_TRUE(Has(lines, "SET_INPUT_DATA_MAP(14,3,40,5,1000)"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("OUTPUT_DATA", 0) == 0; }), 0);
    EXPECT_EQ(e.ConfigForTest().gcEncoder[1000].nCanID, -1);
}

TEST_F(EngineEncoder, RefusalsShowTheirTextAndChangeNothing) {
    Engine& e = WithLiveEncoder(5);
    CaptureBoxes();
    long long v = 99;
    CMyArray<long long> out;
    CMyArray<int> ids;
    ids.Add(5);
    ids.Add(7);
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
        std::u16string box;
    };
    const std::vector<Row> rows = {
        {"id 101", [&] { return e.Encoder_Init(3, 20, 101); }, 0, u"nEncoder_Data_ID 应该在 [ 0 , 100 ] 之间 , 当前值 101"},
        {"id -1", [&] { return e.Encoder_Init(3, 20, -1); }, 0, u"nEncoder_Data_ID 应该在 [ 0 , 100 ] 之间 , 当前值 -1"},
        {"typed id 1001", [&] { return e.Encoder_Init(3, 20, 1001, 7); }, 0,
         u"nEncoder_Data_ID 应该在 [ 0 , 1000 ] 之间 , 当前值 1001"},
        {"second init", [&] { return e.Encoder_Init(3, 21, 5); }, 0, u"编码器 5 已经初始化 , 请勿重复初始化 ."},
        {"read below", [&] { return e.Encoder_Read_Value(3, &v); }, 0,
         u"nEncoder_Data_ID = 3 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"read above", [&] { return e.Encoder_Read_Value(6, &v); }, 0,
         u"nEncoder_Data_ID = 6 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"write", [&] { return e.Encoder_Write_Value(4, 1); }, 0,
         u"nEncoder_Data_ID = 4 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"range outside", [&] { return e.Encoder_Set_Circular_Range(6, 0, 10); }, 0,
         u"nEncoder_Data_ID = 6 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"range uninitialised", [&] { return e.Encoder_Set_Circular_Range(2, 0, 10); }, 0,
         u"nEncoder_Data_ID = 2 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"batch", [&] { return e.Encoder_BatchGet_Value(ids, out); }, 0,
         u"nEncoder_Data_ID = 7 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"channel -1", [&] { return e.Encoder_Get_DataIn_Channel(-1); }, -1,
         u"nEncoder_Data_ID = -1 未初始化 , 请调用 Encoder_Init 初始化 ."},
        {"channel uninitialised", [&] { return e.Encoder_Get_DataIn_Channel(3); }, 0,
         u"nEncoder_Data_ID = 3 未初始化 , 请调用 Encoder_Init 初始化 ."},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(), r.result) << r.what;
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{r.box}) << r.what;
    }
    EXPECT_EQ(v, 99);
    EXPECT_TRUE(dbl.TakeLines(14).empty());  // the second init sent nothing
    // The batch filled the elements before the refused id.
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(e.ConfigForTest().gcEncoder.GetSize(), 6);
    // Id 100 is the last one accepted.
    EXPECT_EQ(e.Encoder_Init(3, 21, 100), 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(EngineEncoder, AnInitialisationWithoutAControllerAnswerEndsWithNothingStored) {
    Engine& e = Make();
    dbl.TakeServices();
    dbl.PushRemain(0, 0, 0);  // the thread query fails: the link is down
    EXPECT_EQ(e.Encoder_Init(3, 20, 2), 0);
    EXPECT_EQ(e.ConfigForTest().gcEncoder[2].nState, 0);
    EXPECT_TRUE(dbl.TakeLines(14).empty());
    // Every thread busy is waited out.
    dbl.PushRemain(1, 5, 0);
    for (int t = 0; t < 14; ++t) dbl.PushRemain(1, 5, 0);
    dbl.PushRemain(1, 0, 1);
    EXPECT_EQ(e.Encoder_Init(3, 20, 2), 1);
}

TEST_F(EngineEncoder, ReadingsWritesAndCircularRanges) {
    Engine& e = WithLiveEncoder(0, 1, 100);
    Sample(0, 600);
    EXPECT_EQ(Reading(0), 500);
    // Range 0 ... 999: the reading stays, counting up 500 wraps to 0.
    EXPECT_EQ(e.Encoder_Set_Circular_Range(0, 0, 999), 1);
    EXPECT_EQ(Reading(0), 500);
    Sample(0, 1100);
    EXPECT_EQ(Reading(0), 0);
    Sample(0, 1099);
    EXPECT_EQ(Reading(0), 999);
    // A count above the new scale is refused with the report.
    EXPECT_EQ(e.Encoder_Write_Value(0, 999), 1);
    EXPECT_EQ(Reading(0), 999);
    EXPECT_TRUE(Reports([&] { e.Encoder_Write_Value(0, 1000); }));
    EXPECT_EQ(Reading(0), 999);
    EXPECT_TRUE(Reports([&] { e.Encoder_Set_Circular_Range(0, 10, 5); }));
}

TEST_F(EngineEncoder, ASampleForAnIdOutsideTheTableChangesNothing) {
    // The worker takes the table's size under the lock and hands a sample
    // over after releasing it: a configuration loaded meanwhile may hold a
    // shorter table.
    Engine& e = WithLiveEncoder(2);
    Sample(2, 40);
    for (int id : {3, 4, -1})
        EXPECT_FALSE(Reports([&] { e.Encoder_Update_From_Reg(id, 900.0, 1.0); })) << id;
    EXPECT_EQ(Reading(2), 40);
    EXPECT_EQ(e.ConfigForTest().gcEncoder.GetSize(), 3);
}

TEST_F(EngineEncoder, ARangeAboveZeroShiftsTheStoredValueAndWrapsBetweenItsEnds) {
    Engine& e = WithLiveEncoder(0);
    EXPECT_EQ(e.Encoder_Write_Value(0, 1000), 1);
    EXPECT_EQ(Reading(0), 1000);
    // Range 0 ... 999 with count 1000: above the scale.
    EXPECT_TRUE(Reports([&] { e.Encoder_Set_Circular_Range(0, 0, 999); }));
    EXPECT_EQ(e.Encoder_Write_Value(0, 500), 1);
    EXPECT_EQ(e.Encoder_Set_Circular_Range(0, 100, 1099), 1);
    const Engine::tEncoder_Value enc = e.ConfigForTest().gcEncoder[0];
    EXPECT_EQ(enc.cCounter.m_cExtended.Value(), 400u);
    EXPECT_EQ(enc.nTrigValue, 100);
    EXPECT_EQ(Reading(0), 500);
    Sample(0, 599);
    EXPECT_EQ(Reading(0), 1099);
    Sample(0, 600);
    EXPECT_EQ(Reading(0), 100);
    Sample(0, 598);
    EXPECT_EQ(Reading(0), 1098);
    // A preset below the minimum wraps to a huge stored value: the report.
    EXPECT_TRUE(Reports([&] { e.Encoder_Write_Value(0, 50); }));
    EXPECT_EQ(e.Encoder_Write_Value(0, 1000), 1);
    EXPECT_EQ(Reading(0), 1000);
}

TEST_F(EngineEncoder, TheCountStaysContinuousAcrossManyWrapsOfTheRawCounter) {
    Engine& e = WithLiveEncoder(0, 0, kRawModulus - 1000);
    std::mt19937 rng(7);
    // Steps up to just below half the ring, biased to one side and then the
    // other so the raw counter wraps many times in both directions.
    std::uniform_int_distribution<int> step(-(1 << 27) + 2, (1 << 27) - 2);
    unsigned int raw = kRawModulus - 1000;
    long long sum = 0;
    int wraps = 0;
    for (int i = 0; i < 4000; ++i) {
        long long s = step(rng);
        if ((i / 500) % 2 == 0)
            s = std::abs(s);
        else
            s = -std::abs(s);
        const unsigned int next = static_cast<unsigned int>((static_cast<long long>(raw) + s) & (kRawModulus - 1));
        if ((s > 0 && next < raw) || (s < 0 && next > raw)) ++wraps;
        raw = next;
        sum += s;
        Sample(0, raw);
        ASSERT_EQ(Reading(0), sum) << "step " << i;
    }
    EXPECT_GT(wraps, 20);
    // A step of exactly half the ring counts backwards, from either side.
    const long long before = Reading(0);
    Sample(0, (raw + (1u << 27)) & (kRawModulus - 1));
    EXPECT_EQ(Reading(0), before - (1 << 27));
    raw = (raw + (1u << 27)) & (kRawModulus - 1);
    Sample(0, (raw + (1u << 27)) & (kRawModulus - 1));
    EXPECT_EQ(Reading(0), before - (1 << 28));
    // The register carries the 48-bit sample: only the low 28 bits count.
    raw = (raw + (1u << 27)) & (kRawModulus - 1);
    const long long here = Reading(0);
    e.Encoder_Update_From_Reg(0, static_cast<double>((5ull << 28) + ((raw + 3) & (kRawModulus - 1))), 1.0);
    EXPECT_EQ(Reading(0), here + 3);
}

TEST_F(EngineEncoder, TheBatchReadGivesEveryReadingInListOrder) {
    Engine& e = WithLiveEncoder(2, 0, 10);
    ASSERT_EQ(e.Encoder_Init(3, 21, 0), 1);
    Sample(0, 0);
    Sample(0, 7);
    Sample(2, 4);
    CMyArray<int> ids;
    ids.Add(2);
    ids.Add(0);
    ids.Add(2);
    CMyArray<long long> out;
    EXPECT_EQ(e.Encoder_BatchGet_Value(ids, out), 1);
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[0], -6);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], -6);
}
