// The homing program on the scripted controller: the exact shortest
// program, where the search leaves its loop, the Z passes and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "platform/win/msgbox.h"

namespace X = ZR_Controller_Extend_Cmd;
using zrplus::Reports;
using Lines = std::vector<std::string>;

namespace {

// Registers: Rs 6020, Rt 6021, W0..W3 6022..6025, the Z pass's Q0..Q2 6026..6028.
class Homing : public zrplus::ScriptedTest {
protected:
    void SetUp() override {
        zrplus::ForgetControllerForTest();
        X::CLock_AtomThreadIns::InitLocker();
        ctl.TakeServices();
        o.strName = u"X原点";
        o.iThread = 1;
        o.iAxis = 0;
        o.fVel = 40;
        o.fFarTargetA = 1000;
        o.fFarTargetB = -1000;
        o.fOffset = 2.5;
        o.fSlowRatio = 0.25;
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        X::SetSlaveBindStateForTest({});
        zrplus::ForgetControllerForTest();
        ScriptedTest::TearDown();
    }
    void Kind(int kind) { ctl.SetDeviceReg(5, 254, {1, 1, {static_cast<unsigned char>(kind), 0}}); }
    // Where the search loop leaves: for each change test of the origin input
    // towards 0 ("0") and its other branch ("1"), a "B" when a break follows.
    static std::string Breaks(const Lines& lines) {
        size_t end = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("TILLIO_NEG(", 0) == 0) {
                end = i - 2;  // the loop's end label, before the second approach's first move
                break;
            }
        const std::string endLabel = lines[end].substr(lines[end].find(',') + 1);
        std::string out, elseLabel;
        for (size_t i = 0; i < end; ++i) {
            const std::string& l = lines[i];
            if (l.rfind("CONDITION_NEG_JMP_TO_SYM(1,6022,0,", 0) == 0) {
                out += "0";
                elseLabel = l.substr(l.rfind(',') + 1);
            } else if (!elseLabel.empty() && l == "GEN_SYM(1," + elseLabel) {
                out += "1";
            } else if (l == "JMP_TO_SYM(1," + endLabel) {
                out += "B";
            }
        }
        return out;
    }
    X::tSeek_Origin o;
};

}  // namespace

TEST_F(Homing, WithoutSensorOrZTheAxisMovesByTheOffsetFromWhereItStands) {
    ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
    EXPECT_EQ(ctl.TakeLines(1), (Lines{"USE_LOCAL_REG(1)", "SET_MAX_VEL(1,0,40)", "GET_OUTPUT_POS(1,0,6022)",
                                       "ADD_R_C(1,6022,6024,2.5)", "SET_MAX_VEL(1,0,40)", "SGO_R(1,0,6024)",
                                       "TILLSTOP(1,0)"}));
    EXPECT_EQ(ctl.TakeServices(),
              (Lines{"SetThreadInsAppendToShadowFifoMode(1,1)", "SetBackJmpInsSize(1,100)",
                     "UpdateInsFromShadowFifo(1)", "SetThreadInsAppendToShadowFifoMode(1,0)"}));
    EXPECT_EQ(o.nZ_Repeat, 0);
}

TEST_F(Homing, TheSearchLeavesOnlyWhereTheOriginLevelSays) {
    o.nOriginIoID = 7;
    o.nFirstLimitIoID = 8;
    o.nFirstLimitLevel = 0;
    o.nSecondLimitIoID = 9;
    struct Row {
        int level;
        const char* breaks;  // turn block towards A, towards B, the plain edge test
        const char* second;  // the second approach's moves
    } rows[] = {{1, "0B1" "01B" "BB", "SGO(1,0,1000)|SGO(1,0,-1000)"}, {0, "01B" "0B1" "BB", "SGO(1,0,-1000)|SGO(1,0,1000)"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        o.nOriginLevel = r.level;
        ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
        const Lines lines = ctl.TakeLines(1);
        EXPECT_EQ(Breaks(lines), r.breaks);
        const Lines head(lines.begin() + 2, lines.begin() + 7);
        EXPECT_EQ(head, (Lines{"GET_INPUT_IO(1,7,6020)", "CONDITION_JMP(1,6020," + std::to_string(r.level) + ",3)",
                               "SGO(1,0,-1000)", "JMP(1,2)", "SGO(1,0,1000)"}));
        // The first limit is active at 0: its reading is inverted; the second's is not.
        int inverted = 0;
        for (const std::string& l : lines) inverted += l == "NOT(1,6022,6022)";
        EXPECT_EQ(inverted, 2);  // the first limit as trigger and as the other limit's failure check
        const std::string failure = "POP_ERROR_MSG(1,\"nThreadID:1 线程 1 寻找原点 X原点 时 , 指定的正限位和负限位信号已经生效 , "
                                    "但没有正确的原点信号 , 寻找失败 .\",{},0)";
        int failures = 0;
        for (const std::string& l : lines) failures += l == failure;
        EXPECT_EQ(failures, 2);
        size_t at = 0;
        while (lines[at].rfind("TILLIO_NEG(", 0) != 0) ++at;
        const std::string second = r.second;
        EXPECT_EQ(lines[at - 1] + "|" + lines[at + 1], second);
        EXPECT_EQ(Lines(lines.begin() + at + 2, lines.begin() + at + 11),
                  (Lines{"TILLIO(1,7)", "GET_OUTPUT_POS(1,0,6022)", "SGO_R(1,0,6022)", "TILLSTOP(1,0)",
                         "SET_MAX_VEL(1,0,10)", lines[at - 1], "TILLIO(1,7)", "TILLIO_NEG(1,7)", lines[at + 1]}));
    }
}

TEST_F(Homing, TheZPassesReadTheLatchesOfTheChosenChannelForEachKnownKind) {
    o.nZ_CanID = 5;
    o.nZ_Channel = 1;
    o.nZ_Repeat = 9;
    struct Row {
        int kind, base;
        double dir;
    } rows[] = {{1, 352, 1}, {2, 320, -2.5}, {11, 320, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        Kind(r.kind);
        o.fZ_Dir = r.dir;
        ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
        EXPECT_EQ(o.nZ_Repeat, 2);
        const Lines lines = ctl.TakeLines(1);
        const std::string low0 = std::to_string(r.base + 16), low1 = std::to_string(r.base + 24);
        std::string latches;
        std::vector<double> speeds;
        for (const std::string& l : lines) {
            if (l.rfind("TILL_READ_DEVICE_REG(1,5,", 0) == 0) latches += l.substr(25, l.find(',', 25) - 25) + " ";
            if (l.rfind("SET_MAX_VEL(1,0,", 0) == 0) speeds.push_back(std::stod(l.substr(16)));
        }
        const auto pass = [](const std::string& low) {
            return low + " " + low + " " + low + " " + std::to_string(std::stoi(low) + 4) + " ";
        };
        EXPECT_EQ(latches, pass(low0) + pass(low1) + pass(low0) + pass(low1) + pass(low0));
        const std::vector<double> want = {40, 40, 4, 0.4, 40};  // back at the previous speed, forward slower
        ASSERT_EQ(speeds.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(speeds[k], want[k], 1e-12) << k;
        const std::string far = r.dir > 0 ? "1000" : "-1000";
        const auto first = std::find(lines.begin(), lines.end(), "ADD_R_C(1,6022,6023," + far + ")");
        EXPECT_NE(first, lines.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "TRANSLATE_DEVICEPOS_2_LOGICALPOS(1,0,6026,6024)"), 5);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "CONDITION_JMP(1,6025,1,-6)"), 5);
        EXPECT_EQ(lines[lines.size() - 4], "ADD_R_C(1,6024,6024,2.5)");
    }
    // With one slave axis the latch is translated on the slave and shifted by
    // the difference of the two axes' positions.
    X::SetSlaveBindStateForTest([](int axis) {
        CMyArray<int> s;
        if (axis == 0) s.Add(3);
        return s;
    });
    ASSERT_EQ(X::AXIS_SEEKORIGIN(o), 1);
    const Lines lines = ctl.TakeLines(1);
    const auto at = std::find(lines.begin(), lines.end(), "TRANSLATE_DEVICEPOS_2_LOGICALPOS(1,3,6026,6024)");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(Lines(at + 1, at + 5), (Lines{"GET_OUTPUT_POS(1,3,6026)", "SUB_R_R(1,6024,6026,6024)",
                                            "GET_OUTPUT_POS(1,0,6026)", "ADD_R_R(1,6024,6026,6024)"}));
}

TEST_F(Homing, RefusalsAndUnknownDevicesEmitNothing) {
    o.nZ_CanID = 5;
    o.fZ_Dir = 1;
    struct Row {
        const char* what;
        int kind;  // -1: unreadable
        const char* box;
    } boxes[] = {{"unknown kind", 5, "读取到未知的设备属性 5"}, {"unreadable", -1, "读取不到设备属性 ."}};
    for (const Row& r : boxes) {
        SCOPED_TRACE(r.what);
        if (r.kind >= 0) Kind(r.kind);
        else ctl.SetDeviceReg(5, 254, {1, 0, {}});
        EXPECT_EQ(X::AXIS_SEEKORIGIN(o), 0);
        const auto shown = TakeCapturedMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(CString(shown[0].text.c_str()).ToUtf8(), r.box);
        EXPECT_TRUE(ctl.TakeLines(1).empty());
    }
    Kind(2);
    X::SetSlaveBindStateForTest([](int) {
        CMyArray<int> s;
        s.Add(3);
        s.Add(4);
        return s;
    });
    EXPECT_TRUE(Reports([&] { X::AXIS_SEEKORIGIN(o); }));
    X::SetSlaveBindStateForTest({});
    const std::vector<std::function<void(X::tSeek_Origin&)>> bad = {
        [](X::tSeek_Origin& r) { r.nOriginLevel = 2; },    [](X::tSeek_Origin& r) { r.nFirstLimitLevel = -1; },
        [](X::tSeek_Origin& r) { r.nSecondLimitLevel = 3; }, [](X::tSeek_Origin& r) { r.fSlowRatio = 0; },
    };
    for (const auto& change : bad) {
        X::tSeek_Origin r = o;
        change(r);
        EXPECT_TRUE(Reports([&] { X::AXIS_SEEKORIGIN(r); }));
    }
    ctl.SetBackJmpResult(0);
    EXPECT_TRUE(Reports([&] { X::AXIS_SEEKORIGIN(o); }));
    ctl.SetBackJmpResult(1);
    EXPECT_TRUE(ctl.TakeLines(1).empty());
    for (const std::string& s : ctl.TakeServices()) EXPECT_EQ(s.find("ShadowFifo"), std::string::npos) << s;
}
