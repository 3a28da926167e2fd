/*
 * Exercises the device configuration and device identity records: saving, loading, the checks made
 * during a save, and lookups of axes by name or index. Several tests start from the populated
 * device of FullDevice, whose list indices refer to each other, so changing it moves expected
 * values further down. Data travels from a record into a file or buffer and then into a second
 * record, which often holds other values first to show what a load overwrites. Where stored data
 * must differ from what the real class writes, a small class declared under that class's text
 * saves the blob and the real class loads it.
 */
#include "axisplus/motionlib/device_config.h"

#include <gtest/gtest.h>

#include "axisplus/motionlib/motionlib_testhelper.h"
#include "basekit/system/filetest_testhelper.h"

using mltest::Boxes;
using mltest::ExpectReport;

namespace {

// With use = 0 the axis is one that IsVirtualAxis reports as virtual. maxVel is the ceiling that
// homing speeds are compared with during a save.
C_Axis_Follow Axis(const char16_t* name, double maxVel, int use = 1) {
    C_Axis_Follow a;
    a.strName = name;
    a.bUse = use;
    a.Free_Move_Param.fVel = maxVel;
    return a;
}

// axis is an index into AxisSetting. With -1 the group refers to no axis, and a save leaves its
// speed as it is.
C_SeekOriginComb Group(const char16_t* name, int axis, double speed) {
    C_SeekOriginComb g;
    g.strName = name;
    g.iAxis = axis;
    g.sSpeed.fVel = speed;
    return g;
}

// Axis indices are X = 0, Y = 1 and V = 2, and the other lists rely on them: Y and V are each
// slaved to X, and the analog maps drive axes 2 and 1 but not 0. G1's speed of 10 is below X's 100
// and G2 has no axis, so saving this device cuts no homing speed.
CC_Device_Config FullDevice() {
    CC_Device_Config d;
    d.m_ParameterVersionNum = 2024010100ULL;
    d.AxisSetting.Add(Axis(u"X", 100));
    d.AxisSetting.Add(Axis(u"Y", 80));
    d.AxisSetting.Add(Axis(u"V", 50, 0));
    d.AxisSetting[1].iFollowFromAxis = 0;
    for (int i = 0; i < 4; ++i) {
        C_IoIn_AuxAction in;
        in.strName = u"in";
        in.iIndex = i;
        in.iWarningType = i;
        // Each input fills a different slot with a different value, so swapped elements or slots
        // would show after a load; input 3 gets 4 in slot 3. The list must already hold four
        // entries here, because nothing in this loop sizes it.
        in.iAuxiliaryActions[i] = i + 1;
        d.IoInSetting.Add(in);
    }
    for (int i = 0; i < 2; ++i) {
        C_IoOut_AuxAction out;
        out.iIndex = 10 + i;
        out.iAuxiliaryActions[0] = 5;
        d.IoOutSetting.Add(out);
    }
    C_DataInOutParam data;
    data.iChannel = 1;
    data.iDataType = 4;
    d.DataInSetting.Add(data);
    data.iChannel = 2;
    d.DataOutSetting.Add(data);
    d.SeekOriginCombine.Add(Group(u"G1", 0, 10));
    d.SeekOriginCombine.Add(Group(u"G2", -1, 20));
    for (int g = 0; g < 2; ++g) {
        CSlaveAxisPosition t;
        t.AddSlaveAxis(g == 0 ? u"Y" : u"V");
        t.AddActiveAxis(u"X");
        // Both axes are added before the key point, which then gets one position and one flag for
        // each of them. For g = 1 that is positions 2.0 and 2.0 with flags 1 and 1.
        CMyArray<double> pos;
        pos.Add(1.0 + g);
        pos.Add(2.0);
        CMyArray<int> flags;
        flags.Add(g);
        flags.Add(1);
        t.AddKeyPoint(pos, flags);
        d.SlaveAxisPosition.Add(t);
    }
    CAnalog2Axis map;
    map.iAxis = 2;
    map.iDataIn = 0;
    d.Analog2AxisMap.Add(map);
    // The same object is changed and added again. The later check that entry 0 still has axis 2
    // depends on Add storing a copy.
    map.iAxis = 1;
    d.Analog2AxisMap.Add(map);
    return d;
}

}  // namespace

TEST(DeviceConfig, FreshAndFullRecordsRoundTrip) {
    filetest::TempDir dir;
    CC_Device_Config fresh;
    fresh.m_strFileName = dir.W("Device_Config.dat").GetBuffer();
    EXPECT_EQ(fresh.SaveToFile(), 1);
    CC_Device_Config back;
    back.m_strFileName = fresh.m_strFileName;
    back.AxisSetting.Add(Axis(u"stale", 1));  // a stored empty list replaces it
    EXPECT_EQ(back.LoadFromFile(), 1);
    EXPECT_EQ(back.m_ParameterVersionNum, 2020061801ULL);
    EXPECT_EQ(back.AxisSetting.GetSize(), 0);
    const auto entries = mltest::Entries(fresh);
    // An index of -1 marks the entry of the list itself, which is written even when the list is
    // empty. The comparison includes order, so adding, dropping or moving a stored member changes
    // the result.
    const std::vector<std::string> keys = {"m_ParameterVersionNum", "AxisSetting[-1]",       "IoInSetting[-1]",
                                           "IoOutSetting[-1]",      "SeekOriginCombine[-1]", "SlaveAxisPosition[-1]",
                                           "DataOutSetting[-1]",    "DataInSetting[-1]",     "Analog2AxisMap[-1]",
                                           "m_cDate.m_dt"};
    EXPECT_EQ(mltest::Keys(entries, "class CC_Device_Config"), keys);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "class CC_Device_Config|AxisSetting[-1]|class C_Axis_Follow"),
              entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "class CC_Device_Config|SlaveAxisPosition[-1]|class CSlaveAxisPosition"),
              entries.end());

    CC_Device_Config full = FullDevice();
    full.m_bFullEditMode = 0;
    CC_Device_Config copy;
    // Sized to 1 before the load so that the check below can tell an untouched list from one that
    // was replaced.
    copy.m_SeekOriginSequence.SetArraySize(1);
    mltest::Copy(full, copy);
    EXPECT_EQ(copy.m_ParameterVersionNum, 2024010100ULL);
    ASSERT_EQ(copy.AxisSetting.GetSize(), 3);
    EXPECT_TRUE(copy.AxisSetting[2].strName == u"V");
    EXPECT_EQ(copy.AxisSetting[1].iFollowFromAxis, 0);
    // Y was built with a free-move speed of 80, yet the loaded element holds 1e9: this speed does
    // not travel with the axis list.
    EXPECT_EQ(copy.AxisSetting[1].Free_Move_Param.fVel, 1e9);
    ASSERT_EQ(copy.IoInSetting.GetSize(), 4);
    EXPECT_EQ(copy.IoInSetting[3].iWarningType, 3);
    EXPECT_EQ(copy.IoInSetting[3].iAuxiliaryActions[3], 4);
    EXPECT_EQ(copy.IoInSetting[2].iIndex, 2);
    ASSERT_EQ(copy.IoOutSetting.GetSize(), 2);
    EXPECT_EQ(copy.IoOutSetting[1].iIndex, 11);
    EXPECT_EQ(copy.IoOutSetting[1].iAuxiliaryActions[0], 5);
    ASSERT_EQ(copy.DataInSetting.GetSize(), 1);
    EXPECT_EQ(copy.DataInSetting[0].iDataType, 4);
    EXPECT_EQ(copy.DataOutSetting[0].iChannel, 2);
    ASSERT_EQ(copy.SeekOriginCombine.GetSize(), 2);
    EXPECT_TRUE(copy.SeekOriginCombine[1].strName == u"G2");
    ASSERT_EQ(copy.SlaveAxisPosition.GetSize(), 2);
    EXPECT_TRUE(copy.SlaveAxisPosition[1] == full.SlaveAxisPosition[1]);
    // The slave axis was added before the active one, so slot 0 carries the slave mark.
    EXPECT_EQ(copy.SlaveAxisPosition[0].bAxisIsSlave[0], 1);
    ASSERT_EQ(copy.Analog2AxisMap.GetSize(), 2);
    EXPECT_EQ(copy.Analog2AxisMap[0].iAxis, 2);
    // Not stored: left alone by a load.
    EXPECT_EQ(copy.m_bFullEditMode, 1);
    EXPECT_EQ(copy.m_SeekOriginSequence.GetSize(), 1);
    // Element keys follow their list prefix directly.
    const auto all = mltest::Entries(full);
    EXPECT_NE(std::find(all.begin(), all.end(), "class C_IoIn_AuxAction|IoInSetting[2]iAuxiliaryActions[0]|int"),
              all.end());
    const auto in = mltest::Keys(all, "class C_IoIn_AuxAction");
    // Guards the two index accesses below, which also pin iWarningType directly before iCANID in
    // the stored order.
    ASSERT_GE(in.size(), 6u);
    EXPECT_EQ(in[4], "IoInSetting[0]iWarningType");
    EXPECT_EQ(in[5], "IoInSetting[0]iCANID");
}

// The limit is applied by the save, not by the load: it lowers the speed in the record being
// saved, stores the lowered value and reports the change in a message box.
TEST(DeviceConfig, HomingSpeedsAreLimitedToTheirAxis) {
    Boxes boxes;
    CC_Device_Config d;
    d.AxisSetting.Add(Axis(u"X", 150));
    d.AxisSetting.Add(Axis(u"Y", 80));
    d.SeekOriginCombine.Add(Group(u"H1", 1, 90));
    d.SeekOriginCombine.Add(Group(u"H2", -1, 500));  // no axis: kept
    d.SeekOriginCombine.Add(Group(u"H3", 7, 500));   // beyond the axes: kept
    d.SeekOriginCombine.Add(Group(u"H4", 1, 80));    // equal: kept
    d.SeekOriginCombine.Add(Group(u"H5", 2, 500));   // just past the last axis: kept
    CBuffer blob;
    d.SaveAllClassParameterToHashOpt(blob);
    auto texts = boxes.Take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(CString(texts[0].c_str()).ToUtf8(),
              "回零配置 H1 指定的回零速度 90.000000 大于使用的运动轴 Y 的最大速度 80.000000，设置为最大速度.");
    EXPECT_EQ(d.SeekOriginCombine[0].sSpeed.fVel, 80);
    EXPECT_EQ(d.SeekOriginCombine[1].sSpeed.fVel, 500);
    EXPECT_EQ(d.SeekOriginCombine[2].sSpeed.fVel, 500);
    EXPECT_EQ(d.SeekOriginCombine[4].sSpeed.fVel, 500);
    // Loading into a separate record shows that the blob itself holds 80, not just the corrected
    // source.
    CC_Device_Config e;
    e.LoadMismatchData(0);
    e.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(e.SeekOriginCombine[0].sSpeed.fVel, 80);

    d.SeekOriginCombine[0].sSpeed.fVel = 200;
    // H4 moves from Y to X, so its limit becomes 150 rather than 80. At 151 it is over by one, and
    // the message must name X.
    d.SeekOriginCombine[3].sSpeed.fVel = 151;
    d.SeekOriginCombine[3].iAxis = 0;
    d.SaveAllClassParameterToHashOpt(blob);
    texts = boxes.Take();
    // Two speeds are cut in this save but one box appears, with a line for each group joined by CR
    // LF. Take returned the earlier box already, so only the new one counts.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(CString(texts[0].c_str()).ToUtf8(),
              "回零配置 H1 指定的回零速度 200.000000 大于使用的运动轴 Y 的最大速度 80.000000，设置为最大速度.\r\n"
              "回零配置 H4 指定的回零速度 151.000000 大于使用的运动轴 X 的最大速度 150.000000，设置为最大速度.");
}

// Each case breaks one field of an otherwise valid device. The save must raise a report and leave
// no file at all, not even one holding the valid parts.
TEST(DeviceConfig, BadPointElementStopsTheWholeSave) {
    filetest::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(CC_Device_Config&)> spoil;
    } cases[] = {
        {"action -2", [](auto& d) { d.IoInSetting[1].iAuxiliaryActions[2] = -2; }},
        {"warning type 5", [](auto& d) { d.IoInSetting[3].iWarningType = 5; }},
        {"three actions", [](auto& d) { d.IoInSetting[0].iAuxiliaryActions.SetArraySize(3); }},
        {"output action -2", [](auto& d) { d.IoOutSetting[0].iAuxiliaryActions[0] = -2; }},
    };
    for (const Case& c : cases) {
        // A fresh device for each case keeps the damage of the previous one out, so a report can
        // only come from the current change.
        CC_Device_Config d = FullDevice();
        c.spoil(d);
        d.m_strFileName = dir.W("dev.dat").GetBuffer();
        ExpectReport([&] { d.SaveToFile(); }, "MotionLib/C_Device_Config", c.name);
        EXPECT_FALSE(std::filesystem::exists(dir / "dev.dat")) << c.name;
    }
}

namespace {
// An input element of a file with another number of actions.
class StoredInput : public C_IoInParam {
public:
    // Writes the action list at whatever length it has, then the base members. C_IoIn_AuxAction
    // cannot produce such a blob, since its own save refuses a list of three.
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, actions, "iAuxiliaryActions", pPrefix);
        C_IoInParam::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
    CMyArray<int> actions;
};
}  // namespace
// Gives the class the text of the real input class, so its entries are found when a
// C_IoIn_AuxAction loads the blob.
ZR_DECLARE_CLASS_TEXT("class C_IoIn_AuxAction", StoredInput)

TEST(DeviceConfig, ActionListsOfFilesBecomeFour) {
    // Six stored values 10 to 15 load as 10, 11, 12, 13 with the last two dropped. Two stored
    // values load as 10, 11, -1, -1, so missing slots get -1 and not the earlier 7.
    for (int stored : {6, 2}) {
        StoredInput file;
        for (int i = 0; i < stored; ++i) file.actions.Add(10 + i);
        CBuffer blob;
        file.SaveAllClassParameterToHashOpt(blob);
        C_IoIn_AuxAction in;
        in.iAuxiliaryActions.Fill(7);  // what an earlier load left
        in.LoadMismatchData(0);
        in.LoadAllClassParameterFromHashOpt(blob);
        ASSERT_EQ(in.iAuxiliaryActions.GetSize(), 4) << stored;
        EXPECT_EQ(in.iAuxiliaryActions[0], 10);
        EXPECT_EQ(in.iAuxiliaryActions[1], 11);
        EXPECT_EQ(in.iAuxiliaryActions[2], stored == 6 ? 12 : -1);
        EXPECT_EQ(in.iAuxiliaryActions[3], stored == 6 ? 13 : -1);
    }
}

TEST(DeviceConfig, Lookups) {
    CC_Device_Config d = FullDevice();
    // This X sits at index 3 and is virtual, unlike the one at index 0. A name lookup that took
    // the last match would therefore give different answers below.
    d.AxisSetting.Add(Axis(u"X", 1, 0));  // a second X
    CMyArray<CString> names;
    EXPECT_EQ(d.GetAxisNameList(names), 1);
    ASSERT_EQ(names.GetSize(), 4);
    EXPECT_TRUE(names[1] == u"Y");
    // The array still holds four axis names. A size of 4 rather than 8 shows that the call
    // replaces the contents instead of appending.
    EXPECT_EQ(d.GetIoInNameList(names), 1);
    EXPECT_EQ(names.GetSize(), 4);
    EXPECT_EQ(d.FindAxisByName(u"X"), 0);
    EXPECT_EQ(d.FindAxisByName(u"x"), -1);
    EXPECT_EQ(d.IsVirtualAxis(2), 1);
    EXPECT_EQ(d.IsVirtualAxis(0), 0);
    // Index 4 is one past the last of four axes. Out of range gives -1, which callers must keep
    // apart from 0 for a real axis.
    EXPECT_EQ(d.IsVirtualAxis(4), -1);
    EXPECT_EQ(d.IsVirtualAxis(-1), -1);
    EXPECT_EQ(d.IsVirtualAxisByName(u"V"), 1);
    EXPECT_EQ(d.IsVirtualAxisByName(u"X"), 0);  // the first X
    EXPECT_EQ(d.IsVirtualAxisByName(u"Q"), -1);
    EXPECT_EQ(d.IsAnalogDrivenAxis(1), 1);
    EXPECT_EQ(d.IsAnalogDrivenAxis(0), 0);
    EXPECT_EQ(d.IsAnalogDrivenAxis(9), -1);
    EXPECT_EQ(d.IsAnalogDrivenAxisByName(u"V"), 1);
    EXPECT_EQ(d.IsAnalogDrivenAxisByName(u"Q"), -1);
    EXPECT_TRUE(d.IsSlaveAxis(u"Y"));
    EXPECT_TRUE(d.IsSlaveAxis(u"V"));
    EXPECT_FALSE(d.IsSlaveAxis(u"X"));  // only axis 0 is compared
    CSlaveAxisPosition three;
    three.AddSlaveAxis(u"Q");
    three.AddSlaveAxis(u"R");
    three.AddActiveAxis(u"X");
    d.SlaveAxisPosition.Add(three);
    EXPECT_FALSE(d.IsSlaveAxis(u"Q"));  // only two-axis groups
}

namespace {
// A device file whose slave table's names and positions disagree.
class SkewedDevice : public C_Class2DataBase {
public:
    class Table : public CAutoSaveClassData {
    public:
        // Kinds, names and positions are stored as independent lists, so their lengths can
        // disagree. Only the positions of axis 0 are written.
        void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* p) override {
            const char* cls = "class CSlaveAxisPosition";
            ProcessMember(sd, store, nMode, kinds, "bAxisIsSlave", cls, p);
            ProcessMember(sd, store, nMode, names, "nAxisName", cls, p);
            ProcessMember(sd, store, nMode, pos, "fAxisKeyPos[0]", cls, p);
        }
        CMyArray<int> kinds;
        CMyArray<CString> names;
        CMyArray<double> pos;
    };
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* p) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, tables, "SlaveAxisPosition", p);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, p);
    }
    CMyArray<Table> tables;
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class CC_Device_Config", SkewedDevice)
ZR_DECLARE_CLASS_TEXT("class CSlaveAxisPosition", SkewedDevice::Table)

TEST(DeviceConfig, SkewedSlaveTableOfAFileLoadsEmpty) {
    SkewedDevice file;
    file.tables.SetArraySize(2);
    for (int g = 0; g < 2; ++g) {
        file.tables[g].kinds.Add(1);
        file.tables[g].kinds.Add(0);
        file.tables[g].names.Add(CString(g == 0 ? u"S" : u"T"));
        file.tables[g].names.Add(CString(u"M"));
        // Both tables name two axes but have positions for one. The second also gets a third kind
        // below, so it disagrees in two ways.
        file.tables[g].pos.Add(1.0);
    }
    file.tables[1].kinds.Add(1);  // three kinds for two axes
    CBuffer blob;
    file.SaveAllClassParameterToHashOpt(blob);
    CC_Device_Config d;
    d.LoadMismatchData(0);
    d.LoadAllClassParameterFromHashOpt(blob);
    // The number of tables survives the load; only the contents of each inconsistent table are
    // emptied, so indices into the list stay valid.
    ASSERT_EQ(d.SlaveAxisPosition.GetSize(), 2);
    EXPECT_EQ(d.SlaveAxisPosition[0].GetAxisCount(), 0);  // positions of one axis only
    EXPECT_EQ(d.SlaveAxisPosition[1].GetAxisCount(), 0);
    EXPECT_FALSE(d.IsSlaveAxis(u"S"));
    EXPECT_FALSE(d.IsSlaveAxis(u"T"));
}

TEST(DeviceIdentity, GuidAndTextsRoundTrip) {
    CC_Device_Identification_Config a;
    // Data1 and Data2 have their top bit set, so a sign error or a narrowed type on the way
    // through the store would change them.
    a.m_DeviceGuid.Data1 = 0xDEADBEEF;
    a.m_DeviceGuid.Data2 = 0xBEEF;
    a.m_DeviceGuid.Data3 = 7;
    for (int i = 0; i < 8; ++i) a.m_DeviceGuid.Data4[i] = (unsigned char)(0xA0 + i);
    a.m_nDeviceTypeID = 3;
    a.m_strModelName = u"M-1";
    a.m_strVendorName = u"V";
    CC_Device_Identification_Config b;
    mltest::Copy(a, b);
    EXPECT_EQ(b.m_DeviceGuid.Data1, 0xDEADBEEFu);
    EXPECT_EQ(b.m_DeviceGuid.Data2, 0xBEEF);
    EXPECT_EQ(b.m_DeviceGuid.Data3, 7);
    EXPECT_EQ(b.m_DeviceGuid.Data4[7], 0xA7);
    EXPECT_EQ(b.m_nDeviceTypeID, 3);
    EXPECT_TRUE(b.m_strModelName == u"M-1");
    EXPECT_TRUE(b.m_strVendorName == u"V");
    const auto keys = mltest::Keys(mltest::Entries(a), "class CC_Device_Identification_Config");
    // The GUID takes four entries: three keyed with the m_DeviceGuid prefix and the eight bytes as
    // one entry under the bare key Data4. Renaming that key would stop stored files from matching.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys[0], "m_DeviceGuid.Data1");
    EXPECT_EQ(keys[3], "Data4");
    EXPECT_EQ(keys[4], "m_nDeviceTypeID");
}

namespace {
class StoredIdentity : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* p) override {
        RecordClassType(sd, store);
        // An empty buffer writes no entry, so the length 0 case tests a file in which Data4 is
        // absent.
        if (data4.GetLogicalBufferSize() > 0) Member(sd, store, nMode, data4, "Data4", p);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, p);
    }
    CBuffer data4;
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class CC_Device_Identification_Config", StoredIdentity)

TEST(DeviceIdentity, Data4OfAnotherLengthLoadsAsZeros) {
    for (int n : {16, 0, 8}) {
        StoredIdentity file;
        if (n) {
            std::vector<unsigned char> bytes(size_t(n), 0x5A);
            file.data4.SetBuffer(bytes.data(), bytes.size());
        }
        CBuffer blob;
        file.SaveAllClassParameterToHashOpt(blob);
        CC_Device_Identification_Config id;
        // The 0x11 filler proves that the load writes the zeros: 16 bytes are not cut down to 8,
        // and an absent entry does not leave old bytes behind. Only exactly 8 stored bytes are
        // taken over.
        for (auto& b : id.m_DeviceGuid.Data4) b = 0x11;
        id.LoadMismatchData(0);
        id.LoadAllClassParameterFromHashOpt(blob);
        for (unsigned char b : id.m_DeviceGuid.Data4) EXPECT_EQ(b, n == 8 ? 0x5A : 0) << n;
    }
}
