// The device map on the scripted controller: a saved configuration loaded,
// its trigger registers taken and its axes, inputs and outputs mapped onto
// devices of six positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "basekit/persist/serialize_table.h"

using Lines = std::vector<std::string>;

namespace {

// The scripted controller recording the axis scales as well.
class CScaleRecorder : public CScriptedController {
public:
    void SET_AXIS_SCALE(int iThreadID, int nAxisID, double fScale) override {
        Append(iThreadID, "SET_AXIS_SCALE(" + std::to_string(iThreadID) + "," + std::to_string(nAxisID) + "," +
                              std::to_string(static_cast<int>(fScale)) + ")");
    }
};

class EngineDeviceMap : public zrplus::EngineTest {
protected:
    using Config = ZR_VovoziVuzodoverExtend_Records::tControl_Config;
    static Engine::tLimit_Prop Input(int n) {
        Engine::tLimit_Prop l;
        l.nInput = n;
        return l;
    }
    void Save(Config& c, const std::string& name = "map.zr") {
        CStructSerializeMethod_Table table;
        ASSERT_EQ(table.Serialize2File_NoCopy(c, filetest::W(m_cDir / name).GetBuffer()), 1);
    }
};

}  // namespace

TEST_F(EngineDeviceMap, BoundAxesAndInputsMapInListOrderAndRepeatedInputsTwice) {
    Engine& e = MakeSynced();
    Config c;
    c.gcAxis.SetArraySize(3);
    c.gcAxis[2].nFollowMaster = 0;
    c.gcAllStop.Add(Input(30));
    c.gcAxis[1].gcNegLimit.Add(Input(31));
    c.gcAxis[1].gcPosLimit.Add(Input(30));  // also an all-stop input
    Save(c);
    CScaleRecorder bench;
    CAxisLinkPortScope over(bench);
    EXPECT_EQ(e.Init_Device_Map(u"map.zr", 1), 1);  // relative: the working folder
    EXPECT_EQ(bench.TakeLines(0),
              (Lines{"SET_AXIS_MAP(0,1,0,0)", "SET_AXIS_SCALE(0,0,1000)", "SET_AXIS_MAP(0,1,1,2)",
                     "SET_AXIS_SCALE(0,2,1000)", "SET_IOIN_MAP(0,1,6,0,1,30)", "SET_IOIN_MAP(0,1,6,1,1,31)",
                     "SET_IOIN_MAP(0,1,6,2,1,30)"}));
    const auto cfg = e.ConfigForTest();
    EXPECT_EQ(cfg.nScanThread, 15);
    EXPECT_EQ(cfg.gcAxis[2].nFollowMaster, 0);
    EXPECT_EQ(cfg.gcAxis.GetSize(), 32);  // axes the file lacks keep their records
    EXPECT_GE(cfg.gcAxis[2].nReg_MoveCounter, 11);  // and every axis its loop registers
    EXPECT_EQ(cfg.gcAxis[31].nAxis, 31);
    EXPECT_GE(cfg.gcAxis[31].nReg_Pos, 11);
}

TEST_F(EngineDeviceMap, TriggersGetTheirRegistersAndSevenOutputsFillASecondDevice) {
    Engine& e = MakeSynced();
    const int regsBefore = e.ConfigForTest().cProp.gnRegSlots.GetSize();
    Config c;
    c.gcAxis.SetArraySize(2);
    for (int k = 0; k < 7; ++k) {
        Engine::tAxis_Trig t;
        t.fFirstPos = 10.0 + k;
        t.nCount = k == 0 ? 5 : 1;  // one count register, for the count above 1
        t.nTarget = 106 - k;        // mapped in ascending order
        c.gcAxis[k % 2].gcTrig.Add(t);
    }
    Engine::tAxis_Trig twice;
    twice.nTarget = 100;  // a repeated output maps once
    c.gcAxis[1].gcTrig.Add(twice);
    Save(c);

    EXPECT_EQ(e.Init_Device_Map(u"map.zr", 0), 1);
    EXPECT_TRUE(ctl.Lines(0).empty());  // loaded, not mapped
    const auto cfg = e.ConfigForTest();
    const auto& t0 = cfg.gcAxis[0].gcTrig[0];
    ASSERT_GE(t0.nReg_NextPos, regsBefore);  // past the engine's own registers
    EXPECT_EQ(ctl.Reg(15, t0.nReg_NextPos), 10.0);
    ASSERT_GE(t0.nReg_Remain, 0);
    EXPECT_EQ(ctl.Reg(15, t0.nReg_Remain), 5.0);
    EXPECT_EQ(cfg.gcAxis[1].gcTrig[0].nReg_Remain, -1);
    EXPECT_EQ(cfg.cProp.gnRegSlots.GetSize(), regsBefore + 9);

    ctl.TakeServices();
    EXPECT_EQ(e.Init_Device_Map(u"map.zr", 1), 1);
    const Lines map = ctl.TakeLines(0);
    ASSERT_EQ(map.size(), 7u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(map[k], "SET_IOOUT_MAP(0,1,6," + std::to_string(k) + "," + std::to_string(100 + k) + ")");
    EXPECT_EQ(map[6], "SET_IOOUT_MAP(0,2,6,0,106)");
}

TEST_F(EngineDeviceMap, AnUnreadableFileReturns0AndChangesNothing) {
    Engine& e = MakeSynced();
    e.ChangeForTest([](auto& c, auto&) { c.gcAxis[4].nFollowMaster = 1; });
    std::filesystem::create_directory(m_cDir / "folder.zr");
    for (const char16_t* name : {u"missing.zr", u"folder.zr", u""}) {
        EXPECT_EQ(e.Init_Device_Map(name, 1), 0) << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_TRUE(ctl.Lines(0).empty());
        EXPECT_TRUE(ctl.TakeServices().empty());
        EXPECT_EQ(e.ConfigForTest().gcAxis[4].nFollowMaster, 1);
    }
}
