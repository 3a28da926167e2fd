// The encoder and trigger exports on the shared machine: the trigger lists
// they hand on (seen through the hand-over sink, entries in order), their
// refusals and reports, the range fault of trigger positions, the
// uninitialised encoder, and the batch getters' pointer rules and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/encoder_work.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
using Var = EncoderTrigVar;
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

class EncoderExports : public ExportsOnMachine {
protected:
    void SetUp() override {
        ExportsOnMachine::SetUp();
        ResetEncoderZeroCountTextsForTest();
        SetEncoderTrigSinkForTest([this](int id, const CMyArray<Var>& list) {
            ++calls;
            lastId = id;
            handed.clear();
            for (int i = 0; i < list.GetSize(); ++i) handed.push_back(list[i]);
            return 1;
        });
    }
    void TearDown() override {
        SetEncoderTrigSinkForTest(nullptr);
        ExportsOnMachine::TearDown();
    }
    std::vector<int64_t> Positions() const {
        std::vector<int64_t> p;
        for (const Var& v : handed) p.push_back(v.nTrig_Pos);
        return p;
    }
    static std::u16string Report() { return CVCDumpMessage::m_cErrorMsg.str(); }
    bool ReportsFresh(const std::function<void()>& f) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        return Reports(f);
    }

    int calls = 0;
    int lastId = -1;
    std::vector<Var> handed;
};

TEST_F(EncoderExports, SetTrigOutputQueuesTruncatedPositionsWithTheMappedCodes) {
    struct Row {
        int64_t first;
        double inc;
        int count, compare, output;
        std::vector<int64_t> positions;
        int compareCode, outputCode;
    };
    const std::vector<Row> rows = {
        {100, 2.5, 4, 0, 0, {100, 102, 105, 107}, 4, 2},
        {100, -2.5, 4, 1, 1, {100, 98, 95, 93}, 1, 1},
        {-7, 0.0, 3, 0, 2, {-7, -7, -7}, 4, 3},
        {0, 0.3, 4, 1, 3, {0, 0, 0, 0}, 1, 4},
        {5, 1.0, 1, 0, 4, {5}, 4, 5},
        {kMax64 - 10, 1.0, 3, 0, 0, {kMax64 - 10, kMax64 - 9, kMax64 - 8}, 4, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "first " << r.first << " inc " << r.inc);
        ASSERT_EQ(X::Encoder_Set_TrigOutput(3, r.compare, r.first, r.inc, r.count, 2, r.output, 1.5), 1);
        EXPECT_EQ(lastId, 3);
        EXPECT_EQ(Positions(), r.positions);
        for (const Var& v : handed) {
            EXPECT_EQ(v.bExt_Pos, 0);
            EXPECT_EQ(v.nExtTrigPos_Edge, 0);
            EXPECT_EQ(v.nCompare_Mode, r.compareCode);
            EXPECT_EQ(v.nOutput_Pin, 2);
            EXPECT_EQ(v.nOutput_Mode, r.outputCode);
            EXPECT_EQ(v.fOutput_Time_ms, 1.5);
            EXPECT_EQ(v.nReserved, 0);
        }
    }
}

TEST_F(EncoderExports, AZeroCountShowsItsTextOncePerExportAndReturnsOne) {
    const std::u16string tail = u" 触发次数 nTrig_Count=0 没有实际行为 , 请留意";
    int64_t pos = 0;
    int i0 = 0;
    double t = 1;
    Boxes();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(X::Encoder_Set_TrigOutput(0, 0, 0, 1, 0, 0, 0, 1), 1);
        EXPECT_EQ(X::Encoder_Set_TrigOutput_Batch(0, 0, &i0, &pos, &i0, &i0, &t), 1);
        EXPECT_EQ(X::Encoder_Set_ExtTrigOutput(0, 0, 0, &i0, &pos, &i0, &i0, &t), 1);
        const std::vector<std::u16string> expected =
            round == 0 ? std::vector<std::u16string>{u"ZR_Controler_Extend::Encoder_Set_TrigOutput" + tail,
                                                     u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch" + tail,
                                                     u"ZR_Controler_Extend::Encoder_Set_ExtTrigOutput" + tail}
                       : std::vector<std::u16string>{};
        EXPECT_EQ(Boxes(), expected);
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(EncoderExports, BadCountsModesAndTargetsReportWithNothingHandedOn) {
    const std::vector<std::pair<std::function<void()>, std::u16string>> cases = {
        {[] { X::Encoder_Set_TrigOutput(0, 0, 0, 1, -1, 0, 0, 1); }, u""},
        {[] { X::Encoder_Set_TrigOutput(0, 2, 0, 1, 1, 0, 0, 1); }, u"不支持的触发比较模式"},
        {[] { X::Encoder_Set_TrigOutput(0, -1, 0, 1, 1, 0, 0, 1); }, u"不支持的触发比较模式"},
        {[] { X::Encoder_Set_TrigOutput(0, 0, 0, 1, 1, 0, 5, 1); }, u"不支持的触发输出模式"},
        {[] { X::Encoder_Set_TrigOutput(0, 0, 0, 1, 1, 4, 0, 1); }, u"nTrig_TargetID"},
        {[] { X::Encoder_Set_TrigOutput(0, 0, 0, 1, 1, -1, 0, 1); }, u"nTrig_TargetID"},
        {[] { X::Encoder_Set_ImdTrigOutput(0, 0, -1, 1); }, u"不支持的触发输出模式"},
        {[] { X::Encoder_Set_ImdTrigOutput(0, 4, 0, 1); }, u"nTrig_TargetID"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ReportsFresh(cases[i].first));
        if (!cases[i].second.empty()) {
            EXPECT_NE(Report().find(cases[i].second), std::u16string::npos);
        }
    }
    EXPECT_EQ(calls, 0);
}

// The product of increment and index must fit the 64-bit count (and so
// must the sum with the first position): otherwise the conversion would
// queue arbitrary counts, so the export reports instead.
TEST_F(EncoderExports, APositionOutsideThe64BitRangeReportsNamingTheEntry) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        int64_t first;
        double inc;
        int count;
        const char16_t* entry;
    };
    const std::vector<Row> rows = {
        {0, 1e300, 2, u"第 1 个"},
        {0, -1e300, 3, u"第 1 个"},
        {0, nan, 2, u"第 0 个"},
        {0, 9.3e18, 2, u"第 1 个"},   // just above 2^63
        {0, 9223372036854775808.0, 2, u"第 1 个"},  // 2^63 itself
        {kMax64, 1.0, 2, u"第 1 个"},  // the sum overflows
        {0, 5e18, 3, u"第 2 个"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "inc " << r.inc);
        EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput(0, 0, r.first, r.inc, r.count, 0, 0, 1); }));
        EXPECT_NE(Report().find(u"ZR_Controler_Extend::Encoder_Set_TrigOutput"), std::u16string::npos);
        EXPECT_NE(Report().find(r.entry), std::u16string::npos);
    }
    EXPECT_EQ(calls, 0);
    // The largest representable products keep the truncation.
    ASSERT_EQ(X::Encoder_Set_TrigOutput(0, 0, 0, -4.6e18, 3, 0, 0, 1), 1);
    EXPECT_EQ(Positions(), (std::vector<int64_t>{0, -4600000000000000000LL, -9200000000000000000LL}));
}

TEST_F(EncoderExports, ImmediateBatchAndExternalListsCarryTheirEntries) {
    ASSERT_EQ(X::Encoder_Set_ImdTrigOutput(4, 3, 3, 2.0), 1);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].nTrig_Pos, 0);
    EXPECT_EQ(handed[0].nCompare_Mode, 0);
    EXPECT_EQ(handed[0].nOutput_Pin, 3);
    EXPECT_EQ(handed[0].nOutput_Mode, 4);
    EXPECT_EQ(handed[0].fOutput_Time_ms, 2.0);

    int compare[3] = {0, 1, 0};
    int64_t pos[3] = {10, -20, 30};
    int pin[3] = {0, 3, 1};
    int output[3] = {0, 1, 4};
    double ms[3] = {1.0, 2.0, 3.0};
    ASSERT_EQ(X::Encoder_Set_TrigOutput_Batch(1, 3, compare, pos, pin, output, ms), 1);
    ASSERT_EQ(handed.size(), 3u);
    const int compareCode[3] = {4, 1, 4}, outputCode[3] = {2, 1, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(handed[i].nTrig_Pos, pos[i]);
        EXPECT_EQ(handed[i].bExt_Pos, 0);
        EXPECT_EQ(handed[i].nCompare_Mode, compareCode[i]);
        EXPECT_EQ(handed[i].nOutput_Pin, pin[i]);
        EXPECT_EQ(handed[i].nOutput_Mode, outputCode[i]);
        EXPECT_EQ(handed[i].fOutput_Time_ms, ms[i]);
    }

    ASSERT_EQ(X::Encoder_Set_ExtTrigOutput(2, 1, 3, compare, pos, pin, output, ms), 1);
    ASSERT_EQ(handed.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const int src = i < 3 ? i : 2;
        EXPECT_EQ(handed[i].nTrig_Pos, pos[src]);
        EXPECT_EQ(handed[i].bExt_Pos, 1);
        EXPECT_EQ(handed[i].nExtTrigPos_Edge, 1);
        EXPECT_EQ(handed[i].nCompare_Mode, compareCode[src]);
        EXPECT_EQ(handed[i].nOutput_Pin, pin[src]);
        EXPECT_EQ(handed[i].nOutput_Mode, i < 3 ? outputCode[src] : 0);
        EXPECT_EQ(handed[i].fOutput_Time_ms, ms[src]);
    }
}

TEST_F(EncoderExports, ListsReportTheFirstBadEntryInOrder) {
    int compare[3] = {0, 0, 0};
    int64_t pos[3] = {1, 2, 3};
    int pin[3] = {0, 0, 4};
    int output[3] = {0, 0, 0};
    double ms[3] = {1.0, 0.0, 1.0};  // entry 1's time is bad before entry 2's pin
    for (int ext = 0; ext < 2; ++ext) {
        auto call = [&] {
            if (ext) X::Encoder_Set_ExtTrigOutput(0, 0, 3, compare, pos, pin, output, ms);
            else X::Encoder_Set_TrigOutput_Batch(0, 3, compare, pos, pin, output, ms);
        };
        EXPECT_TRUE(ReportsFresh(call));
        EXPECT_NE(Report().find(u"cTrigVar.fOutput_Time_ms"), std::u16string::npos);
        ms[1] = 1.0;
        EXPECT_TRUE(ReportsFresh(call));
        EXPECT_NE(Report().find(u"cTrigVar.nOutput_Pin"), std::u16string::npos);
        pin[2] = 0;
        compare[1] = 7;
        EXPECT_TRUE(ReportsFresh(call));
        EXPECT_NE(Report().find(u"不支持的触发比较模式"), std::u16string::npos);
        compare[1] = 0;
        output[0] = 9;
        EXPECT_TRUE(ReportsFresh(call));
        EXPECT_NE(Report().find(u"不支持的触发输出模式"), std::u16string::npos);
        output[0] = 0;
        ms[1] = 0.0;
        pin[2] = 4;
    }
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_ExtTrigOutput(0, 2, 3, compare, pos, pin, output, ms); }));
    EXPECT_NE(Report().find(u"nExtTrigPos_Edge"), std::u16string::npos);
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput_Batch(0, -1, compare, pos, pin, output, ms); }));
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput_Batch(0, 3, compare, nullptr, pin, output, ms); }));
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_ExtTrigOutput(0, 0, 3, compare, pos, pin, nullptr, ms); }));
    EXPECT_EQ(calls, 0);
}

TEST_F(EncoderExports, TheExtendedListPassesTheEngineCodesUnchanged) {
    int64_t pos[2] = {-5, 7};
    int compare[2] = {6, 0};
    int pin[2] = {3, 1};
    int action[2] = {5, 0};
    double ms[2] = {2.5, 0.0};
    int reserved[2] = {11, 12};
    ASSERT_EQ(X::Encoder_Set_TrigOutput_Ex(9, 2, pos, compare, pin, action, ms, reserved), 1);
    EXPECT_EQ(lastId, 9);
    ASSERT_EQ(handed.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(handed[i].nTrig_Pos, pos[i]);
        EXPECT_EQ(handed[i].bExt_Pos, 0);
        EXPECT_EQ(handed[i].nExtTrigPos_Edge, 0);
        EXPECT_EQ(handed[i].nCompare_Mode, compare[i]);
        EXPECT_EQ(handed[i].nOutput_Pin, pin[i]);
        EXPECT_EQ(handed[i].nOutput_Mode, action[i]);
        EXPECT_EQ(handed[i].fOutput_Time_ms, ms[i]);
        EXPECT_EQ(handed[i].nReserved, reserved[i]);
    }
    calls = 0;
    EXPECT_EQ(X::Encoder_Set_TrigOutput_Ex(9, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput_Ex(9, -1, pos, compare, pin, action, ms, reserved); }));
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput_Ex(9, 2, pos, compare, pin, action, ms, nullptr); }));
    EXPECT_TRUE(ReportsFresh([&] { X::Encoder_Set_TrigOutput_Ex(9, 2, nullptr, compare, pin, action, ms, reserved); }));
    EXPECT_EQ(calls, 0);
}

// An encoder that was never set up: each export shows the engine's text and
// gives 0, writing nothing; a refused set-up sends nothing.
TEST_F(EncoderExports, AnUninitialisedEncoderGivesTheTextAndZeroFromEachExport) {
    SetEncoderTrigSinkForTest(nullptr);
    EXPECT_TRUE(ReportsFresh([] { X::Encoder_Init(20, 24, 0); }));
    EXPECT_NE(Report().find(u"nChannel"), std::u16string::npos);
    Boxes();
    EXPECT_EQ(X::Encoder_Init(20, 20, 101), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"nEncoder_Data_ID 应该在 [ 0 , 100 ] 之间 , 当前值 101"});

    for (int id : {5, 100, 101, -1}) {
        SCOPED_TRACE(id);
        CMyStringW text;
        text.Format(u"nEncoder_Data_ID = %d 未初始化 , 请调用 Encoder_Init 初始化 .", id);
        const std::u16string expected = text.GetBuffer();
        int64_t v = -77, done = -77;
        int n = -77;
        EXPECT_EQ(X::Encoder_Read_Value(id, &v), 0);
        EXPECT_EQ(X::Encoder_Write_Value(id, 5), 0);
        EXPECT_EQ(X::Encoder_Set_Circular_Range(id, 0, 10), 0);
        EXPECT_EQ(X::Encoder_Get_DataIn_Channel(id), 0);
        EXPECT_EQ(X::Encoder_Get_TrigOutput_DoneCount(id, &n), 0);
        EXPECT_EQ(X::Encoder_Get_TrigOutput_PendingCount(id, &n), 0);
        EXPECT_EQ(X::Encoder_Get_TrigState(id, v, n, done), 0);
        EXPECT_EQ(X::Encoder_Set_TrigOutput(id, 0, 0, 1, 1, 0, 0, 1), 0);
        EXPECT_EQ(v, -77);
        EXPECT_EQ(n, -77);
        EXPECT_EQ(done, -77);
        int ids[1] = {id};
        int64_t values[1] = {-77};
        EXPECT_EQ(X::Encoder_BatchGet_Value(1, ids, values), 0);
        EXPECT_EQ(values[0], -77);
        const std::vector<std::u16string> boxes = Boxes();
        EXPECT_EQ(boxes.size(), 9u);
        for (const std::u16string& b : boxes) EXPECT_EQ(b, expected);
    }
}

TEST_F(EncoderExports, BatchGettersApplyThePointerRulesAndCopyTheMirror) {
    // Count 0: the encoder batch returns at once, the axis batches do not.
    Boxes();
    EXPECT_EQ(X::Encoder_BatchGet_Value(0, nullptr, nullptr), 1);
    EXPECT_TRUE(Boxes().empty());
    const std::vector<std::function<void()>> nulls = {
        [] { X::Axis_BatchGet_Cur_Vel(0, nullptr, nullptr); },
        [] { X::Axis_BatchGet_Target_Pos(0, nullptr, nullptr); },
        [] { X::Axis_BatchGet_SoftLimit_State(0, 1, nullptr, nullptr, nullptr); },
        [] { X::Axis_BatchGet_SensorLimit_State(0, nullptr, nullptr, nullptr); },
        [] {
            int id = 0;
            X::Encoder_BatchGet_Value(1, &id, nullptr);
        },
        [] {
            int id = 0, lo = 0;
            X::Axis_BatchGet_SensorLimit_State(1, &id, &lo, nullptr);
        },
    };
    for (size_t i = 0; i < nulls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ReportsFresh(nulls[i]));
    }

    EXPECT_EQ(X::Refresh_Buffer(0), 0);  // builds the engine; no worker overwrites the mirror
    Engine()->ChangeForTest([](auto&, auto& rt) {
        for (int a : {2, 5}) {
            auto& s = rt.gcAxisState[a];
            s.fVel = 10.5 + a;
            s.fEndPos = 100.25 + a;
            s.nMasterLimitNeg = a;
            s.nMasterLimitPos = a + 1;
            s.nSlaveLimitNeg = a + 2;
            s.nSlaveLimitPos = a + 3;
            s.nSensorCntNeg = a + 4;
            s.nSensorCntPos = a + 5;
        }
    });
    int ids[2] = {5, 2};
    double vel[2] = {0, 0}, pos[2] = {0, 0};
    ASSERT_EQ(X::Axis_BatchGet_Cur_Vel(2, ids, vel), 1);
    EXPECT_EQ(vel[0], 15.5);
    EXPECT_EQ(vel[1], 12.5);
    ASSERT_EQ(X::Axis_BatchGet_Target_Pos(2, ids, pos), 1);
    EXPECT_EQ(pos[0], 105.25);
    EXPECT_EQ(pos[1], 102.25);
    struct Row {
        std::function<int(int*, int*)> call;
        int lowOffset;
    };
    const std::vector<Row> rows = {
        {[&](int* lo, int* hi) { return X::Axis_BatchGet_SoftLimit_State(2, 1, ids, lo, hi); }, 0},
        {[&](int* lo, int* hi) { return X::Axis_BatchGet_SoftLimit_State(2, 0, ids, lo, hi); }, 2},
        {[&](int* lo, int* hi) { return X::Axis_BatchGet_SoftLimit_State(2, 7, ids, lo, hi); }, 2},
        {[&](int* lo, int* hi) { return X::Axis_BatchGet_SensorLimit_State(2, ids, lo, hi); }, 4},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        int lo[2] = {-1, -1}, hi[2] = {-1, -1};
        ASSERT_EQ(rows[i].call(lo, hi), 1);
        EXPECT_EQ(lo[0], 5 + rows[i].lowOffset);
        EXPECT_EQ(hi[0], 6 + rows[i].lowOffset);
        EXPECT_EQ(lo[1], 2 + rows[i].lowOffset);
        EXPECT_EQ(hi[1], 3 + rows[i].lowOffset);
    }
}

TEST_F(EncoderExports, AnUninitialisedAnalogInputGivesItsTextAndZero) {
    Boxes();
    double v = -3;
    EXPECT_EQ(X::AnalogIn_Read_Value(4, &v), 0);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(X::AnalogIn_Get_DataIn_Channel(4), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"nAnalog_ID = 4 未初始化 , 请调用 AnalogIn_Init 初始化 .",
                                                    u"nAnalog_ID = 4 未初始化 , 请调用 AnalogIn_Init 初始化 ."}));
}

TEST_F(EncoderExports, HandWheelsNeedBufferSyncAndAnInitialisedWheel) {
    Boxes();
    EXPECT_EQ(X::HandWheel_Init(20, 2, 0), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"请先调用 Start_Buffer_Sync 初始化 ."});
    EXPECT_TRUE(ReportsFresh([] { X::HandWheel_Bind_Axis(0, -1, 1.0); }));
    EXPECT_EQ(X::HandWheel_Bind_Axis(3, 0, 1.0), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"手脉 nHandWheel_Data_ID = 3 未初始化 ."});
}

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// Encoder 1 of the data device (channel 21, a set value) on the machine
// with buffer sync running: the worker follows the simulated count.
class EncoderOnMachine : public ExportsOnMachine {
protected:
    void SetUp() override {
        ExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        X::Start_Buffer_Sync(-1);
        ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000)) << "no loop";
    }
    void SetCount(int64_t v) { ASSERT_EQ(Sim().SetEncoderValue(20, 1, v), 1); }
    // Waits until the export reads v.
    bool Reads(int id, int64_t v) {
        return StepUntil([&] {
            int64_t r = 0;
            return X::Encoder_Read_Value(id, &r) == 1 && r == v;
        }, 5000);
    }
    int64_t Read(int id) {
        int64_t r = -1;
        EXPECT_EQ(X::Encoder_Read_Value(id, &r), 1);
        return r;
    }
};

TEST_F(EncoderOnMachine, CountsFollowTheInputThroughTheWrapAndTheWrittenValueAndRange) {
    SetCount(1000);
    ASSERT_EQ(X::Encoder_Init(20, 21, 0), 1);
    Boxes();
    EXPECT_EQ(X::Encoder_Init(20, 21, 0), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"编码器 0 已经初始化 , 请勿重复初始化 ."});
    const int channel = X::Encoder_Get_DataIn_Channel(0);
    EXPECT_EQ(channel, Engine()->ConfigForTest().gcEncoder[0].nID);
    EXPECT_GT(channel, 0);

    // The first sample is the reference: counts move from there.
    ASSERT_TRUE(StepUntil([&] { return Engine()->ConfigForTest().gcEncoder[0].nState == 2; }, 5000));
    ASSERT_EQ(X::Encoder_Write_Value(0, 1000), 1);
    Step(20);
    EXPECT_EQ(Read(0), 1000);
    // Across the raw wrap at 2^28 - 1 the count goes on without a jump.
    constexpr int64_t kWrap = (1LL << 28) - 1;
    // (in steps below half the raw range, as a real input moves between samples)
    for (int64_t c : {int64_t{1} << 26, int64_t{1} << 27, (int64_t{3} << 26), kWrap - 3, kWrap + 5}) {
        SetCount(c);
        ASSERT_TRUE(Reads(0, c)) << c << ": " << Read(0);
    }

    ASSERT_EQ(X::Encoder_Write_Value(0, 50), 1);
    EXPECT_EQ(Read(0), 50);
    SetCount(kWrap + 15);
    EXPECT_TRUE(Reads(0, 60)) << Read(0);

    // Another export's views of the same count.
    int64_t value = -1, done = -1;
    int pending = -1;
    ASSERT_EQ(X::Encoder_Get_TrigState(0, value, pending, done), 1);
    EXPECT_EQ(value, 60);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(done, 0);
    int ids[2] = {0, 0};
    int64_t values[2] = {-1, -1};
    ASSERT_EQ(X::Encoder_BatchGet_Value(2, ids, values), 1);
    EXPECT_EQ(values[0], 60);
    EXPECT_EQ(values[1], 60);

    EXPECT_TRUE(Reports([] { X::Encoder_Set_Circular_Range(0, 10, 9); }));
    ASSERT_EQ(X::Encoder_Set_Circular_Range(0, 0, 1000), 1);
    for (int64_t step : {100, 939, 940, 950, 1700, 2999, 123456}) {  // 940: the count 1000 reads 0
        SetCount(kWrap + 15 + step);
        EXPECT_TRUE(StepUntil([&] {
            int64_t r = -1;
            return X::Encoder_Read_Value(0, &r) == 1 && r == (60 + step) % 1000;
        }, 5000)) << step << ": " << Read(0);
        const int64_t r = Read(0);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 1000);
    }
}

TEST_F(EncoderOnMachine, AnalogInputsAndHandWheelsReadTheirInputs) {
    ASSERT_EQ(X::Encoder_Init(20, 22, 7), 1);
    EXPECT_EQ(X::Encoder_Get_DataIn_Channel(7), Engine()->ConfigForTest().gcEncoder[7].nID);

    Boxes();
    ASSERT_EQ(X::AnalogIn_Init(20, 0, 3), 1);
    const int channel = X::AnalogIn_Get_DataIn_Channel(3);
    EXPECT_GT(channel, 0);
    ASSERT_EQ(Sim().PushDataValue(20, 0, 2.75), 1);
    EXPECT_TRUE(StepUntil([&] {
        double v = 0;
        return X::AnalogIn_Read_Value(3, &v) == 1 && v == 2.75;
    }, 5000));
    EXPECT_TRUE(Boxes().empty());

    ASSERT_EQ(X::HandWheel_Init(20, 2, 1), 1);
    EXPECT_EQ(X::HandWheel_Init(20, 2, 1), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"手脉 nHandWheel_Data_ID = 1 已经初始化 , 请勿重复初始化 ."});
    EXPECT_TRUE(Reports([] { X::HandWheel_Bind_Axis(1, -1, 1.0); }));
    MapAxis(3);
    ASSERT_EQ(X::HandWheel_Bind_Axis(1, 3, 0.5), 1);
    const auto w = Engine()->ConfigForTest().gcHandWheel[1];
    EXPECT_EQ(w.nBoundAxis, 3);
    EXPECT_EQ(w.fRatio, 0.5);
}

TEST_F(EncoderOnMachine, PendingAndDoneCountsFollowTheEngineQueueUntilCleared) {
    SetCount(0);
    ASSERT_EQ(X::Encoder_Init(20, 21, 0), 1);
    ASSERT_TRUE(StepUntil([&] { return Engine()->ConfigForTest().gcEncoder[0].nState == 2; }, 5000));
    // Far ahead of the count: nothing fires.
    ASSERT_EQ(X::Encoder_Set_TrigOutput(0, 0, 1000000, 10.0, 3, 1, 0, 1.0), 1);
    int pending = -1, done = -1;
    ASSERT_EQ(X::Encoder_Get_TrigOutput_PendingCount(0, &pending), 1);
    ASSERT_EQ(X::Encoder_Get_TrigOutput_DoneCount(0, &done), 1);
    EXPECT_EQ(pending, 3);
    EXPECT_EQ(done, 0);
    int64_t value = -1, done64 = -1;
    int pending2 = -1;
    ASSERT_EQ(X::Encoder_Get_TrigState(0, value, pending2, done64), 1);
    EXPECT_EQ(pending2, 3);
    EXPECT_EQ(done64, 0);
    EXPECT_EQ(value, Read(0));
    ASSERT_EQ(X::Encoder_Clear_TrigOutput(0), 1);
    EXPECT_TRUE(StepUntil([&] {
        int n = -1;
        return X::Encoder_Get_TrigOutput_PendingCount(0, &n) == 1 && n == 0;
    }, 5000));
}

TEST_F(EncoderOnMachine, TheSlaveListFollowsTheBindings) {
    for (int a : {0, 1, 2}) MapAxis(a);
    Boxes();
    CMyArray<int> slaves;
    ASSERT_EQ(X::Get_Axis_Slave_Bind_State(0, slaves), 1);
    EXPECT_EQ(slaves.GetSize(), 0);
    ASSERT_EQ(X::Set_Axis_Bind(2, 0, 0, 1), 1);
    ASSERT_EQ(X::Set_Axis_Bind(1, 0, 0, 1), 1);
    ASSERT_EQ(X::Get_Axis_Slave_Bind_State(0, slaves), 1);
    std::vector<int> got;
    for (int i = 0; i < slaves.GetSize(); ++i) got.push_back(slaves[i]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    ASSERT_EQ(X::Set_Axis_Bind(1, 0, 0, 0), 1);
    ASSERT_EQ(X::Set_Axis_Bind(2, 0, 0, 0), 1);
    ASSERT_EQ(X::Get_Axis_Slave_Bind_State(0, slaves), 1);
    EXPECT_EQ(slaves.GetSize(), 0);
}

}  // namespace
}  // namespace zrplus
