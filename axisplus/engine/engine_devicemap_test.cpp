// The device map on the scripted controller: a saved configuration loaded,
// its trigger registers taken and its axes, inputs and outputs mapped onto
// devices of six positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "basekit/persist/serialize_table.h"
#include "testsupport/assertreport.h"
#include "testsupport/damagedcopies.h"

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
        t.nCount = k == 0 ? 5 : 1;  // a count of 1 fires once: it has a count register too
        t.nTarget = 106 - k;        // mapped in ascending order
        c.gcAxis[k % 2].gcTrig.Add(t);
    }
    Engine::tAxis_Trig twice;
    twice.nTarget = 100;  // a repeated output maps once
    twice.nCount = -1;    // endless: no count register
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
    // A loaded trigger of count 1 used to get no count register, and the loop
    // fired it at every increment for ever; set directly it fires once.
    const auto& once = cfg.gcAxis[1].gcTrig[0];
    ASSERT_GE(once.nReg_Remain, 0);
    EXPECT_EQ(ctl.Reg(15, once.nReg_Remain), 1.0);
    EXPECT_EQ(cfg.gcAxis[1].gcTrig[3].nReg_Remain, -1);
    EXPECT_EQ(cfg.cProp.gnRegSlots.GetSize(), regsBefore + 15);

    ctl.TakeServices();
    EXPECT_EQ(e.Init_Device_Map(u"map.zr", 1), 1);
    const Lines map = ctl.TakeLines(0);
    ASSERT_EQ(map.size(), 7u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(map[k], "SET_IOOUT_MAP(0,1,6," + std::to_string(k) + "," + std::to_string(100 + k) + ")");
    EXPECT_EQ(map[6], "SET_IOOUT_MAP(0,2,6,0,106)");
}

TEST_F(EngineDeviceMap, LoadingAgainKeepsTheTriggersRegistersAndRetiresThoseOfDroppedTriggers) {
    Engine& e = MakeSynced();
    Config c;
    c.gcAxis.SetArraySize(2);
    for (int k = 0; k < 3; ++k) {
        Engine::tAxis_Trig t;
        t.fFirstPos = 10.0 + k;
        t.nCount = 4;
        t.nTarget = 100 + k;
        c.gcAxis[k == 2 ? 1 : 0].gcTrig.Add(t);
    }
    Save(c);
    ASSERT_EQ(e.Init_Device_Map(u"map.zr", 0), 1);
    const auto first = e.ConfigForTest();
    const int slots = first.cProp.gnRegSlots.GetSize();
    // Every load used to take fresh registers for every trigger and never
    // give the old ones back, until the scan thread's registers ran out.
    for (int n = 0; n < 50; ++n) ASSERT_EQ(e.Init_Device_Map(u"map.zr", 0), 1);
    const auto again = e.ConfigForTest();
    EXPECT_EQ(again.cProp.gnRegSlots.GetSize(), slots);
    for (int a = 0; a < 2; ++a)
        for (int t = 0; t < first.gcAxis[a].gcTrig.GetSize(); ++t) {
            EXPECT_EQ(again.gcAxis[a].gcTrig[t].nReg_NextPos, first.gcAxis[a].gcTrig[t].nReg_NextPos);
            EXPECT_EQ(again.gcAxis[a].gcTrig[t].nReg_Remain, first.gcAxis[a].gcTrig[t].nReg_Remain);
        }
    EXPECT_EQ(e.RetiredTrigRegsForTest().GetSize(), 0);

    // One trigger fewer on axis 0 and none on axis 1: their registers retire.
    c.gcAxis[0].gcTrig.SetArraySize(1);
    c.gcAxis[1].gcTrig.SetArraySize(0);
    Save(c);
    ASSERT_EQ(e.Init_Device_Map(u"map.zr", 0), 1);
    const auto fewer = e.ConfigForTest();
    ASSERT_EQ(fewer.gcAxis[0].gcTrig.GetSize(), 1);
    EXPECT_EQ(fewer.gcAxis[0].gcTrig[0].nReg_NextPos, first.gcAxis[0].gcTrig[0].nReg_NextPos);
    EXPECT_EQ(fewer.gcAxis[1].gcTrig.GetSize(), 0);
    const CMyArray<int> retired = e.RetiredTrigRegsForTest();
    std::vector<int> got(retired.GetData(), retired.GetData() + retired.GetSize());
    std::vector<int> want{first.gcAxis[0].gcTrig[1].nReg_NextPos, first.gcAxis[0].gcTrig[1].nReg_Remain,
                          first.gcAxis[1].gcTrig[0].nReg_NextPos, first.gcAxis[1].gcTrig[0].nReg_Remain};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// A trigger loaded again keeps its registers, but its count is the map's: a
// trigger the map now makes endless is counted down no longer (it used to
// keep the old count register and stop after the count left in it), and one
// the map now counts gets a count register holding the map's count.
TEST_F(EngineDeviceMap, ATriggerLoadedAgainIsCountedAsTheMapSays) {
    Engine& e = MakeSynced();
    // One trigger on axis 0 and one on axis 1, with these counts.
    auto map = [&](int nCount0, int nCount1) {
        Config c;
        c.gcAxis.SetArraySize(2);
        for (int a = 0; a < 2; ++a) {
            Engine::tAxis_Trig t;
            t.fFirstPos = 10.0;
            t.fIncrement = 5.0;
            t.nCount = a == 0 ? nCount0 : nCount1;
            t.nTarget = 100 + a;
            c.gcAxis[a].gcTrig.Add(t);
        }
        Save(c);
        ASSERT_EQ(e.Init_Device_Map(u"map.zr", 0), 1);
    };
    auto trig = [&](int a) { return e.ConfigForTest().gcAxis[a].gcTrig[0]; };
    // Whether the trigger section the next loop runs for the axis counts the
    // register down (and so stops the trigger when it reaches 0).
    auto countsDown = [&](int a, int reg) {
        ctl.TakeLines(15);
        e.UpdateLoop_Axis_Trig(15, e.ConfigForTest().gcAxis[a]);
        const Lines lines = ctl.TakeLines(15);
        const std::string r = std::to_string(reg);
        return std::find(lines.begin(), lines.end(), "ADD_R_C(15," + r + "," + r + ",-1)") != lines.end();
    };

    map(5, -1);
    const Engine::tAxis_Trig counted = trig(0), endless = trig(1);
    ASSERT_GE(counted.nReg_Remain, 0);
    EXPECT_TRUE(countsDown(0, counted.nReg_Remain));
    EXPECT_EQ(endless.nReg_Remain, -1);
    // The loop fired the counted one three times; the worker read the count back.
    double two = 2.0;
    ctl.WriteControlerRegVal(15, counted.nReg_Remain, counted.nReg_Remain, &two);
    e.ChangeForTest([](auto& c, auto&) { c.gcAxis[0].gcTrig[0].nRemainMirror = 2; });

    map(-1, 3);
    // Counted, then endless: no count register, nothing left to count.
    EXPECT_EQ(trig(0).nCount, -1);
    EXPECT_EQ(trig(0).nReg_NextPos, counted.nReg_NextPos);
    EXPECT_EQ(trig(0).nReg_Remain, -1);
    EXPECT_EQ(trig(0).nRemainMirror, 0);
    EXPECT_FALSE(countsDown(0, counted.nReg_Remain));
    // The running loop still counts the old register down until the next
    // one takes over: it stays taken until then.
    const CMyArray<int> retired = e.RetiredTrigRegsForTest();
    EXPECT_EQ(std::vector<int>(retired.GetData(), retired.GetData() + retired.GetSize()),
              std::vector<int>{counted.nReg_Remain});
    EXPECT_EQ(e.ConfigForTest().cProp.gnRegSlots[counted.nReg_Remain], 1);
    // Endless, then counted: a count register with the map's count.
    EXPECT_EQ(trig(1).nReg_NextPos, endless.nReg_NextPos);
    ASSERT_GE(trig(1).nReg_Remain, 0);
    EXPECT_EQ(ctl.Reg(15, trig(1).nReg_Remain), 3.0);
    EXPECT_TRUE(countsDown(1, trig(1).nReg_Remain));

    // Counted again: not with the register the running loop may still write.
    map(3, 3);
    ASSERT_GE(trig(0).nReg_Remain, 0);
    EXPECT_NE(trig(0).nReg_Remain, counted.nReg_Remain);
    EXPECT_EQ(ctl.Reg(15, trig(0).nReg_Remain), 3.0);
    EXPECT_TRUE(countsDown(0, trig(0).nReg_Remain));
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

namespace {

// The recorder also answering the clearing of a thread's buffer.
class CSelfTestBench : public CScaleRecorder {
public:
    int ClearInsBuffer(int iThreadID) override {
        m_gnCleared.push_back(iThreadID);
        return 1;
    }
    void SetConnectServerSendBufferEnable(int bInsBufferEnable) override { m_gnSendBuffer.push_back(bInsBufferEnable); }
    std::vector<int> m_gnCleared, m_gnSendBuffer;
};

// The self-test reading its configuration from a drive-Z folder of its own.
class EngineSelfTest : public EngineDeviceMap {
protected:
    void SetUp() override {
        EngineDeviceMap::SetUp();
        m_cDriveZ = m_cDir / "drivez";
        std::filesystem::create_directory(m_cDriveZ);
        const char* old = ::getenv("ZR_DRIVE_Z");
        m_bHadDriveZ = old != nullptr;
        if (old) m_strOldDriveZ = old;
        ::setenv("ZR_DRIVE_Z", m_cDriveZ.c_str(), 1);
    }
    void TearDown() override {
        if (m_bHadDriveZ)
            ::setenv("ZR_DRIVE_Z", m_strOldDriveZ.c_str(), 1);
        else
            ::unsetenv("ZR_DRIVE_Z");
        EngineDeviceMap::TearDown();
    }
    void SaveZ(Config& c, const std::string& name = "a.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr") {
        Save(c, "drivez/" + name);
    }
    std::filesystem::path m_cDriveZ;
    std::string m_strOldDriveZ;
    bool m_bHadDriveZ = false;
};

// The self-test starts the engine's polling jobs, which call the installed
// port: declared after the port's scope, this ends them (and waits) before
// the scope puts the previous port back and its bench goes.
class CJobsEnd {
public:
    explicit CJobsEnd(ZR_VovoziVuzodoverExtend_Client_Internal& e) : m_e(e) {}
    ~CJobsEnd() { m_e.TerminateAllDelayProcess(1); }
    CJobsEnd(const CJobsEnd&) = delete;
    CJobsEnd& operator=(const CJobsEnd&) = delete;

private:
    ZR_VovoziVuzodoverExtend_Client_Internal& m_e;
};

}  // namespace

TEST_F(EngineSelfTest, InputsAxesAndTriggersFollowTheSelfTestLayout) {
    Engine& e = MakeSynced();
    const int physical = e.ConfigForTest().cProp.nPhysicAxisCount;
    ASSERT_GT(physical, 0);
    ASSERT_LT(physical, 31);
    Config c;
    c.gcAxis.SetArraySize(physical + 1);
    c.gcAllStop.Add(Input(40));
    c.gcAllStop.Add(Input(39));
    Engine::tLimit_Prop inverted = Input(41);
    inverted.bInverted = 1;
    c.gcAxis[0].gcNegLimit.Add(inverted);
    c.gcAxis[0].gcPosLimit.Add(Input(42));
    c.gcAxis[0].gcStopInput.Add(Input(43));
    Engine::tAxis_Trig counted, endless;
    counted.fFirstPos = 12.5;
    counted.nCount = 3;
    endless.fFirstPos = 7;
    endless.nCount = -1;
    c.gcAxis[physical].gcTrig.Add(counted);
    c.gcAxis[physical].gcTrig.Add(endless);
    // 48 more inputs on the last axis push the last ones onto device 2.
    for (int i = 0; i < 48; ++i) c.gcAxis[physical].gcPosLimit.Add(Input(100 + i));
    SaveZ(c);
    CSelfTestBench bench;
    CAxisLinkPortScope over(bench);
    CJobsEnd jobsEnd(e);
    e.General_Test();
    EXPECT_EQ(bench.m_gnCleared, std::vector<int>{e.ConfigForTest().nScanThread});
    EXPECT_EQ(bench.m_gnSendBuffer, std::vector<int>{1});
    const Lines lines = bench.TakeLines(0);
    auto at = [&](const std::string& line) {
        return static_cast<int>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    const int n = static_cast<int>(lines.size());
    // All-stop inputs first, then the first axis's negative, positive and stop inputs.
    ASSERT_LT(at("SET_IOIN_MAP(0,1,6,0,1,40)"), n);
    EXPECT_EQ(at("SET_IOIN_MAP(0,1,6,1,1,39)"), at("SET_IOIN_MAP(0,1,6,0,1,40)") + 1);
    EXPECT_LT(at("SET_IOIN_MAP(0,1,6,2,0,41)"), n);
    EXPECT_EQ(at("SET_IOIN_MAP(0,1,6,3,1,42)"), at("SET_IOIN_MAP(0,1,6,2,0,41)") + 1);
    EXPECT_EQ(at("SET_IOIN_MAP(0,1,6,4,1,43)"), at("SET_IOIN_MAP(0,1,6,3,1,42)") + 1);
    EXPECT_LT(at("SET_IOIN_MAP(0,1,6,47,1,142)"), n);
    EXPECT_LT(at("SET_IOIN_MAP(0,2,6,0,1,143)"), n);
    EXPECT_EQ(at("SET_IOIN_MAP(0,2,6,4,1,147)"), at("SET_IOIN_MAP(0,2,6,0,1,143)") + 4);
    // Physical axes six to a device with scale 65536, the others virtual on thread 2.
    EXPECT_EQ(at("SET_AXIS_SCALE(0,0,65536)"), at("SET_AXIS_MAP(0,1,0,0)") + 1);
    EXPECT_LT(at("SET_AXIS_MAP(0,1,0,0)"), at("SET_IOIN_MAP(0,1,6,2,0,41)"));
    const int last = physical - 1;
    EXPECT_LT(at("SET_AXIS_MAP(0," + std::to_string(last / 6 + 1) + "," + std::to_string(last % 6) + "," +
                 std::to_string(last) + ")"),
              n);
    const std::string v = std::to_string(physical);
    EXPECT_LT(at("SET_VIRTUAL_AXIS_MAP(0,2," + v + "," + v + ")"), n);
    EXPECT_EQ(at("SET_AXIS_MAP(0," + std::to_string(physical / 6 + 1) + "," + std::to_string(physical % 6) + "," + v +
                 ")"),
              n);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("SET_MAX_VEL(0,", 0) == 0; }),
              e.ConfigForTest().cProp.nAxisCount);
    const auto cfg = e.ConfigForTest();
    EXPECT_EQ(cfg.gcAxis.GetSize(), cfg.cProp.nAxisCount);
    EXPECT_EQ(cfg.nScanThread, cfg.cProp.nThreadCount - 1);
    const auto& t0 = cfg.gcAxis[physical].gcTrig[0];
    const auto& t1 = cfg.gcAxis[physical].gcTrig[1];
    ASSERT_GE(t0.nReg_NextPos, 0);
    ASSERT_GE(t0.nReg_Remain, 0);
    EXPECT_EQ(bench.Reg(cfg.nScanThread, t0.nReg_NextPos), 12.5);
    EXPECT_EQ(bench.Reg(cfg.nScanThread, t0.nReg_Remain), 3.0);
    ASSERT_GE(t1.nReg_NextPos, 0);
    EXPECT_EQ(t1.nReg_Remain, -1);
    EXPECT_EQ(bench.Reg(cfg.nScanThread, t1.nReg_NextPos), 7.0);
}

TEST_F(EngineSelfTest, NoFileOrTwoFilesAreReportedAndAnUnreadableOneChangesNothing) {
    Engine& e = MakeSynced();
    e.ChangeForTest([](auto& c, auto&) { c.gcAxis[4].nFollowMaster = 1; });
    CSelfTestBench bench;
    CAxisLinkPortScope over(bench);
    CJobsEnd jobsEnd(e);
    EXPECT_TRUE(zrplus::Reports([&] { e.General_Test(); }));
    Config c;
    SaveZ(c, "x.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr");
    SaveZ(c, "y.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr");
    EXPECT_TRUE(zrplus::Reports([&] { e.General_Test(); }));
    std::filesystem::remove(m_cDriveZ / "x.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr");
    std::filesystem::remove(m_cDriveZ / "y.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr");
    // The one match cannot be read: a folder of that name.
    std::filesystem::create_directory(m_cDriveZ / "ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish");
    bench.TakeLines(0);
    e.General_Test();
    EXPECT_TRUE(bench.Lines(0).empty());
    EXPECT_EQ(e.ConfigForTest().gcAxis[4].nFollowMaster, 1);
    EXPECT_EQ(e.ConfigForTest().nScanThread, e.ConfigForTest().cProp.nThreadCount - 1);
}

// Every truncation of a saved configuration, a byte changed at every offset
// and every value set to an absurd number in turn: each load returns 0 with
// the configuration as it was and nothing sent, or 1 with the controller
// properties kept and every trigger holding its registers; none raises the
// report. (Every load takes fresh trigger registers, so the engine is built
// anew now and then.)
TEST_F(EngineDeviceMap, ADamagedFileIsRefusedOrLoadedWhole) {
    Config c;
    c.gcAxis.SetArraySize(3);
    c.gcAxis[2].nFollowMaster = 0;
    c.gcAllStop.Add(Input(30));
    c.gcAxis[1].gcNegLimit.Add(Input(31));
    c.gcAxis[1].gcPosLimit.Add(Input(32));
    Engine::tAxis_Trig t;
    t.fFirstPos = 10.0;
    t.nCount = 3;
    t.nTarget = 100;
    c.gcAxis[0].gcTrig.Add(t);
    Save(c);
    std::string good;
    {
        std::ifstream in(m_cDir / "map.zr", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // What a refused load must leave.
    auto fingerprint = [](const Config& cfg) {
        std::string f = std::to_string(cfg.nScanThread) + "/" + std::to_string(cfg.gcAllStop.GetSize());
        for (int a = 0; a < cfg.gcAxis.GetSize(); ++a) {
            const Engine::tAxis_Prop& x = cfg.gcAxis[a];
            f += " " + std::to_string(x.nFollowMaster) + ":" + std::to_string(x.gcNegLimit.GetSize()) + ":" +
                 std::to_string(x.gcPosLimit.GetSize()) + ":" + std::to_string(x.gcTrig.GetSize());
        }
        return f;
    };
    CScaleRecorder bench;
    CAxisLinkPortScope over(bench);
    Engine* e = nullptr;
    int variants = 0, loaded = 0, refused = 0;
    auto one = [&](const std::string& bytes) {
        if (variants++ % 1000 == 0) {
            e = &MakeSynced();
            e->ChangeForTest([](auto& cfg, auto&) { cfg.gcAxis[4].nFollowMaster = 1; });
        }
        filetest::Write(m_cDir / "d.zr", bytes);
        const auto before = e->ConfigForTest();
        int r = 0;
        try {
            r = e->Init_Device_Map(u"d.zr", 1);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
        }
        const Lines sent = bench.TakeLines(0);
        const auto after = e->ConfigForTest();
        if (r == 0) {
            ++refused;
            ASSERT_TRUE(sent.empty());
            ASSERT_EQ(fingerprint(after), fingerprint(before));
            return;
        }
        ASSERT_EQ(r, 1);
        ++loaded;
        ASSERT_EQ(after.cProp.nThreadCount, before.cProp.nThreadCount);
        ASSERT_EQ(after.nScanThread, after.cProp.nThreadCount - 1);
        ASSERT_GE(after.gcAxis.GetSize(), before.gcAxis.GetSize());
        for (int a = 0; a < after.gcAxis.GetSize(); ++a)
            for (int k = 0; k < after.gcAxis[a].gcTrig.GetSize(); ++k) {
                const Engine::tAxis_Trig& trig = after.gcAxis[a].gcTrig[k];
                ASSERT_GE(trig.nReg_NextPos, 0);
                if (trig.nCount > 1) {
                    ASSERT_GE(trig.nReg_Remain, 0);
                }
            }
    };
    zrtest::ForEachDamagedCopy(good, 5, -1, 0, one);
    zrtest::ForEachTableValueReplaced(good, {"2147483647", "-2147483648", "99999999999", "1e308", "nan", "-1", ""}, one);
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

namespace {

// The scripted controller answering the worker's register list from the
// scan thread's bank, and running the test's step once at the next register
// write, before that write lands.
class CReadDuringWrite : public CScriptedController {
public:
    int ReadControlerRegValWithRegIDList(int iThread, int* pIds, int n, double* pVals) override {
        for (int i = 0; i < n; ++i) pVals[i] = Reg(iThread, pIds[i]);
        return 1;
    }
    int WriteControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
        if (beforeWrite) std::exchange(beforeWrite, nullptr)();
        return CScriptedController::WriteControlerRegVal(iThread, nStart, nEnd, pVals);
    }
    std::function<void()> beforeWrite;
};

class EngineDeviceMapReadBack : public EngineDeviceMap {
protected:
    EngineDeviceMapReadBack() { m_pDouble = &reading; }
    CReadDuringWrite reading;
    CAxisLinkPortScope scope{reading};
};

}  // namespace

// A kept trigger that the map now counts gets a count register. The worker
// reads the registers its records name, and a trigger the loop has emitted
// that reads 0 left on two passes is done: the register must hold the map's
// count before the record names it, or a read in between sees the value of
// its previous owner and ends the trigger.
TEST_F(EngineDeviceMapReadBack, ACountRegisterHoldsTheCountBeforeTheWorkerReadsIt) {
    Engine& e = MakeSynced();
    auto map = [&](int nCount) {
        Config c;
        c.gcAxis.SetArraySize(1);
        Engine::tAxis_Trig t;
        t.fFirstPos = 10.0;
        t.fIncrement = 5.0;
        t.nCount = nCount;
        t.nTarget = 100;
        c.gcAxis[0].gcTrig.Add(t);
        Save(c);
        return e.Init_Device_Map(u"map.zr", 0);
    };
    ASSERT_EQ(map(-1), 1);
    // The running loop emitted the endless trigger.
    e.ChangeForTest([](auto& c, auto&) { c.gcAxis[0].gcTrig[0].nEmitCount = 1; });
    int passes = 0;
    reading.beforeWrite = [&] {
        for (int i = 0; i < 2; ++i) {
            Engine::Update_Loop_ReadIns_Buf buf;
            passes += e.Update_Loop_ReadIns(buf);
        }
    };
    ASSERT_EQ(map(3), 1);
    EXPECT_EQ(passes, 2);
    ASSERT_EQ(e.ConfigForTest().gcAxis[0].gcTrig.GetSize(), 1) << "the worker ended the trigger";
    const Engine::tAxis_Trig trig = e.ConfigForTest().gcAxis[0].gcTrig[0];
    ASSERT_GE(trig.nReg_Remain, 0);
    EXPECT_EQ(reading.Reg(e.ConfigForTest().nScanThread, trig.nReg_Remain), 3.0);
}
