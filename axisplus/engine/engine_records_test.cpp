// The engine's records: their file form under the table serializer, deep
// copies, and the members that live in memory only.
#include "axisplus/engine/engine_records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "basekit/persist/csvfile.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/persist/sheet.h"

using R = ZR_VovoziVuzodoverExtend_Records;

namespace {

// One line of the table form of a record, as UTF-8 text: sheet columns 0, 1 and 2.
struct Row {
    std::string key, value, note;
};

// Writes the record with the table serializer, parses the bytes again as a CSV sheet and returns
// its rows in file order, so the tests judge what a file would hold and not the members. The
// record is taken by non-const reference because PackStruct2Serializer, which serves both reading
// and writing, is not const.
std::vector<Row> RowsOf(CStructSerialize_Base& record) {
    CStructSerializeMethod_Table table;
    CBuffer bytes;
    EXPECT_EQ(table.Serialize(record, bytes), 1);
    CMyArray<char> raw;
    raw.SetArraySize(static_cast<int>(bytes.GetLogicalBufferSize()));
    for (int i = 0; i < raw.GetSize(); ++i) raw[i] = static_cast<char>(bytes.GetBuffer()[i]);
    CSheet sheet;
    C_CSV_File::Bin2Sheet(raw, sheet, 0);
    std::vector<Row> rows;
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        // The conversion to UTF-8 lets keys be compared directly with the label literals in the
        // tests.
        auto cell = [&](int c) { return CString(sheet.Get_Cell(r, c).GetBuffer()).ToUtf8(); };
        rows.push_back({cell(0), cell(1), cell(2)});
    }
    return rows;
}

// The keys alone, in file order and with any duplicates kept, so comparing two results compares
// both content and order.
std::vector<std::string> KeysOf(CStructSerialize_Base& record) {
    std::vector<std::string> keys;
    for (const Row& r : RowsOf(record)) keys.push_back(r.key);
    return keys;
}

// Exact match on the whole key, first hit; nullptr when there is none. The pointer refers into
// rows, so it is valid only while that list lives unchanged.
const Row* Find(const std::vector<Row>& rows, const std::string& key) {
    for (const Row& r : rows)
        if (r.key == key) return &r;
    return nullptr;
}

// Writes a record and reads the bytes into another: the read's result.
int RoundTrip(CStructSerialize_Base& from, CStructSerialize_Base& into) {
    CStructSerializeMethod_Table table;
    CBuffer bytes;
    EXPECT_EQ(table.Serialize(from, bytes), 1);
    return table.DeSerialize(into, bytes);
}

// Shorthand for a filled limit record; inverted is 0 or 1.
R::tLimit_Prop Limit(int input, int inverted) {
    R::tLimit_Prop l;
    l.nInput = input;
    l.bInverted = inverted;
    return l;
}

// A configuration that uses every written member, and registers that a file
// never holds.
R::tControl_Config FullConfig() {
    R::tControl_Config c;
    c.cUserConfig.bRecordTrajectory = 0;
    c.cUserConfig.bShowExtraWindow = 1;
    c.bRecordOff = 1;
    c.cProp.nAxisCount = 2;
    c.cProp.nThreadCount = 8;
    // Set although no file holds it: the round trip must bring back an empty list, while a copy
    // must keep this one entry.
    c.cProp.gnRegSlots.Add(1);
    c.nScanThread = 7;
    c.nNextDataInID = 1003;
    c.gcAllStop.Add(Limit(9, 1));
    for (int a = 0; a < 2; ++a) {
        R::tAxis_Prop axis;
        // Axis 1 follows axis 0, and axis 0 stays unbound with -1.
        axis.nFollowMaster = a == 1 ? 0 : -1;
        axis.bFeedbackToMaster = a;
        axis.gcNegLimit.Add(Limit(10 + a, 0));
        axis.gcPosLimit.Add(Limit(20 + a, 1));
        axis.gcStopInput.Add(Limit(30 + a, 0));
        for (int t = 0; t < 2; ++t) {
            // Trigger 0 gets mode 0, first position 1.5 and register 5100; trigger 1 gets mode 1,
            // 2.5 and 5101. CopiesAreDeep checks the values of trigger 1, so the two places change
            // together.
            R::tAxis_Trig trig;
            trig.nMode = t;
            trig.fFirstPos = 1.5 + t;
            trig.fIncrement = 0.25;
            trig.nCount = 4;
            trig.nAction = 2;
            trig.nTarget = 5;
            trig.nReg_NextPos = 5100 + t;
            axis.gcTrig.Add(trig);
        }
        axis.cTrim.nInputAxis = a;
        axis.cTrim.nCoupledAxis = 1 - a;
        axis.cTrim.nOutputAxis = a;
        // Both orders differ from the defaults 4 and 2, so finding 2 after a load shows that the
        // value came from the file.
        axis.cTrim.nInputOrder = 2;
        axis.cTrim.nCoupledOrder = 1;
        // The taught points matter for the file form: the order rows are expected only for a trim
        // that has points. The points are (0, 0), (10, 5) and (20, 10), each measured 0.125 above
        // its input position.
        for (int p = 0; p < 3; ++p) {
            axis.cTrim.gfInputPos.Add(p * 10.0);
            axis.cTrim.gfCoupledPos.Add(p * 5.0);
            axis.cTrim.gfOutputPos.Add(p * 10.0 + 0.125);
        }
        // The other two limits keep their infinite defaults, so the configuration holds limited
        // and unlimited ends together.
        axis.fSlaveNegLimit = -100;
        axis.fMasterPosLimit = 250.5;
        axis.fDelaySec = 0.004;
        axis.nReg_Pos = 5200 + a;
        c.gcAxis.Add(axis);
    }
    for (int o = 0; o < 2; ++o) {
        R::tIoOut_Prop out;
        out.nTimeChannel = 3 + o;
        out.nFallChannel = 5 + o;
        out.nRiseChannel = 7 + o;
        out.fSyncTime = 0.001 * (o + 1);
        // A member outside the file's labels; the read-back output must show -1 here again.
        out.nCanID = 20;
        c.gcIoOut.Add(out);
    }
    R::tEncoder_Value enc;
    enc.nID = 1001;
    enc.nReg = 5300;
    enc.nCounter = 5301;
    enc.nTrigFifoBase = 64;
    enc.nCanID = 20;
    c.gcEncoder.Add(enc);
    R::tHandWheel wheel;
    wheel.nID = 1002;
    wheel.nBoundAxis = 1;
    wheel.fRatio = 0.01;
    wheel.fVel = 10;
    wheel.fAcc = 100;
    wheel.fJerk = 1000;
    wheel.fMinPos = -5;
    wheel.fMaxPos = 5;
    c.gcHandWheel.Add(wheel);
    // The four lists of the disconnect action get one entry apiece, which keeps them parallel:
    // thread 3, axis 1, and output 12 to level 1.
    c.cStopVar.gnThread.Add(3);
    c.cStopVar.gnAxis.Add(1);
    c.cStopVar.gnOutput.Add(12);
    c.cStopVar.gnOutLevel.Add(1);
    // Four data inputs and one output-data id that must leave no rows: both lists are expected
    // empty after the load.
    c.gcDataIn.SetArraySize(4);
    c.gnOutputDataID.Add(1000);
    return c;
}

// The top-level label of a key: the text before the first dot or bracket, so 轴配置[0].标定 gives 轴配置.
// A key with neither is returned whole, since find_first_of then yields npos and substr runs to
// the end.
std::string FirstLabel(const std::string& key) {
    const size_t end = key.find_first_of(".[");
    return key.substr(0, end);
}

}  // namespace

TEST(EngineRecords, ADefaultConfigurationWritesTheUserSwitchesAndNoAxes) {
    R::tControl_Config c;
    const std::vector<Row> rows = RowsOf(c);
    // ASSERT ends the test when the row is missing, before the next line follows the pointer.
    ASSERT_NE(Find(rows, "用户配置.记录轨迹文件"), nullptr);
    EXPECT_EQ(Find(rows, "用户配置.记录轨迹文件")->value, "1");
    EXPECT_EQ(Find(rows, "用户配置.显示附加窗口")->value, "0");
    EXPECT_EQ(Find(rows, "关闭记录")->value, "0");
    // A list writes its length under the key with empty brackets, so no axes means the value 0.
    EXPECT_EQ(Find(rows, "轴配置[]")->value, "0");
    // The order labels belong to an axis's trim, and without axes there is no trim to write them.
    for (const Row& r : rows) EXPECT_EQ(r.key.find("阶数"), std::string::npos) << r.key;

    R::tControl_Config back;
    EXPECT_EQ(RoundTrip(c, back), -1);  // the same key set
}

TEST(EngineRecords, AFullConfigurationReadsBackAndKeepsTheFileOrder) {
    R::tControl_Config c = FullConfig();
    const std::vector<Row> rows = RowsOf(c);

    // The top-level labels appear in this order, each once as a block.
    std::vector<std::string> order;
    // An entry is added only when the label changes. A label that came back after another block
    // would therefore appear twice and fail the comparison.
    for (const Row& r : rows)
        if (order.empty() || order.back() != FirstLabel(r.key)) order.push_back(FirstLabel(r.key));
    EXPECT_EQ(order, (std::vector<std::string>{"用户配置", "关闭记录", "控制器属性", "输入点急停", "轴配置",
                                               "输出点配置", "编码器", "手轮", "客户端断连动作"}));
    // Per-record orders that differ from the declarations.
    auto index = [&](const std::string& key) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].key == key) return static_cast<int>(i);
        // The failure is recorded here because -1 alone could pass: as the left side of EXPECT_LT
        // it is below any real row index.
        ADD_FAILURE() << "no row " << key;
        return -1;
    };
    // tAxis_Trig declares the action before the target, but the file has the target first.
    EXPECT_LT(index("轴配置[0].触发输出[1].触发目标"), index("轴配置[0].触发输出[1].触发动作"));
    EXPECT_LT(index("轴配置[0].标定.输出轴位置[2]"), index("轴配置[0].标定.输入轴阶数"));
    // For encoders and handwheels the record's own members come before the inherited data-input
    // part.
    EXPECT_LT(index("编码器[0].触发输出总缓存"), index("编码器[0].ID"));
    EXPECT_LT(index("手轮[0].最大位置"), index("手轮[0].ID"));
    EXPECT_EQ(Find(rows, "轴配置[1].标定.耦合轴阶数")->note, "耦合轴阶数");
    EXPECT_EQ(Find(rows, "控制器属性.轴数")->value, "2");

    // Only labelled members are written: no register, data input, scan
    // thread or next id, and no row beyond the labels of the records.
    const std::set<std::string> labels = {
        "用户配置", "记录轨迹文件", "显示附加窗口", "关闭记录", "控制器属性", "输入点急停", "输入点", "反相",
        "轴配置", "跟随主动轴", "反馈主动轴", "负限位输入", "正限位输入", "急停输入", "触发输出", "模式",
        "初始触发位置", "增量距离", "触发数量", "触发目标", "触发动作", "标定", "输入轴", "耦合轴", "输出轴",
        "输入轴位置", "耦合轴位置", "输出轴位置", "输入轴阶数", "耦合轴阶数", "从轴负限位", "从轴正限位",
        "主轴负限位", "主轴正限位", "延迟秒", "输出点配置", "时间通道", "下降沿通道", "上升沿通道", "同步时间",
        "编码器", "触发输出总缓存", "ID", "寄存器", "计数器", "手轮", "绑定轴ID", "比例", "速度", "加速度",
        "加加速度", "最小位置", "最大位置", "客户端断连动作", "线程ID", "轴ID", "输出点ID", "输出点状态"};
    for (const Row& r : rows) {
        if (r.key.rfind("控制器属性.", 0) == 0) continue;  // the properties record's own keys
        std::string rest = r.key;
        size_t pos = 0;
        // Cutting at dots and opening brackets splits 轴配置[0].标定 into 轴配置, 0] and 标定. The piece
        // with the closing bracket is a list index and is skipped; the others must be known
        // labels.
        while (pos < rest.size()) {
            size_t end = rest.find_first_of(".[", pos);
            if (end == std::string::npos) end = rest.size();
            const std::string label = rest.substr(pos, end - pos);
            if (!label.empty() && label.find(']') == std::string::npos) {
                EXPECT_TRUE(labels.count(label)) << r.key;
            }
            // Steps over the separator. After the last label end equals the size, so pos passes it
            // and the loop stops.
            pos = end + 1;
        }
    }

    R::tControl_Config back;
    EXPECT_EQ(RoundTrip(c, back), -1);
    EXPECT_EQ(KeysOf(back), KeysOf(c));
    // Writing the loaded record again compares every written value through its text, without
    // naming the members one by one.
    std::vector<Row> again = RowsOf(back);
    ASSERT_EQ(again.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The encoder's baseline is never taken from a file.
        const std::string expected = rows[i].key == "编码器[0].触发输出总缓存" ? "-1" : rows[i].value;
        EXPECT_EQ(again[i].value, expected) << rows[i].key;
    }
    // What the file does not hold keeps the defaults.
    EXPECT_EQ(back.nScanThread, -1);
    // The source held 1003, so the default here shows that the id was not carried by the file.
    EXPECT_EQ(back.nNextDataInID, 1000);
    EXPECT_EQ(back.gcDataIn.GetSize(), 0);
    EXPECT_EQ(back.gnOutputDataID.GetSize(), 0);
    EXPECT_EQ(back.cProp.gnRegSlots.GetSize(), 0);
    EXPECT_EQ(back.gcAxis[1].nReg_Pos, -1);
    EXPECT_EQ(back.gcAxis[0].gcTrig[1].nReg_NextPos, -1);
    EXPECT_EQ(back.gcIoOut[0].nCanID, -1);
    EXPECT_EQ(back.gcEncoder[0].nCanID, -1);
    EXPECT_EQ(back.gcAxis[1].cTrim.nInputOrder, 2);
}

TEST(EngineRecords, TheEncoderBaselineInTheFileIsInformative) {
    R::tEncoder_Value enc;
    enc.nTrigFifoBase = 64;
    enc.nID = 1001;
    R::tEncoder_Value back;
    // 7 is neither the default -1 nor the 64 in the file, so its survival shows that the load
    // neither reads nor resets the member.
    back.nTrigFifoBase = 7;
    RoundTrip(enc, back);
    EXPECT_EQ(back.nTrigFifoBase, 7);  // the load leaves the member alone
    EXPECT_EQ(back.nID, 1001);
    // The temporary list lives until the whole comparison has run, so the pointer into it is still
    // valid when its value is read.
    EXPECT_EQ(Find(RowsOf(enc), "触发输出总缓存")->value, "64");
}

TEST(EngineRecords, ATrimWithoutPointsWritesNoOrdersAndKeepsThem) {
    R::tAxis_Trim trim;
    // Orders 3 and 1 differ from the defaults; if they reached the file, the loaded trim would not
    // show 4 and 2.
    trim.nInputOrder = 3;
    trim.nCoupledOrder = 1;
    for (const std::string& k : KeysOf(trim)) EXPECT_EQ(k.find("阶数"), std::string::npos) << k;
    R::tAxis_Trim back;
    RoundTrip(trim, back);
    EXPECT_EQ(back.nInputOrder, 4);  // not in the file: its own defaults stay
    EXPECT_EQ(back.nCoupledOrder, 2);
}

TEST(EngineRecords, AnAnalogInputIsWrittenLikeItsDataInput) {
    R::tDataIn_Config d;
    d.nID = 1004;
    d.nReg = 5010;
    d.nCounter = 5011;
    R::tAnalogIn_Value a;
    // Assigning through the base reference copies the data-input part only and leaves the analog
    // value to be set separately.
    static_cast<R::tDataIn_Config&>(a) = d;
    a.fValue = 2.5;
    // The analog value gets no row, so 2.5 would be lost in a round trip.
    EXPECT_EQ(KeysOf(a), (std::vector<std::string>{"ID", "寄存器", "计数器"}));
    std::vector<Row> ra = RowsOf(a), rd = RowsOf(d);
    for (size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(ra[i].value, rd[i].value);
}

// The two unequal cases change one member at a time, so each half of the comparison decides one of
// them.
TEST(EngineRecords, LimitInputsAreEqualOnlyWithTheSameInversion) {
    EXPECT_TRUE(Limit(3, 0) == Limit(3, 0));
    EXPECT_FALSE(Limit(3, 0) == Limit(3, 1));
    EXPECT_FALSE(Limit(3, 0) == Limit(4, 0));
}

TEST(EngineRecords, CopiesAreDeep) {
    R::tControl_Config a = FullConfig();
    // Derived lists have no place in the file, but a copy has to carry them.
    a.gcAxis[0].cTrim.gfCoef.Add(0.5);
    a.gcAxis[0].cTrim.gfMin.Add(-1);
    R::tTrigOutData point;
    point.fCompare = 42;
    point.gbField[0] = 0x11;
    a.gcEncoder[0].cTrigQueue.Append(point);
    point.fCompare = 43;
    a.gcEncoder[0].cTrigQueue.Append(point);

    R::tControl_Config b;
    // Assignment and copy construction are tested separately because tTrigOutFifo defines both by
    // hand.
    b = a;
    R::tControl_Config c(a);
    // The source is changed at several depths: in a list element, in a list of a nested record and
    // in a top-level member. A shared buffer at any of these would show 99 in the copies.
    a.gcAxis[0].gcNegLimit[0].nInput = 99;
    a.gcAxis[0].gcTrig[1].fFirstPos = 99;
    a.gcAxis[0].cTrim.gfInputPos[0] = 99;
    a.gcAxis[0].cTrim.gfCoef[0] = 99;
    a.cStopVar.gnThread[0] = 99;
    R::tTrigOutData taken;
    // Taking from the source also shortens its queue to one point, while the copies must still
    // hold two. 42 must come out first, because copying drains and refills the source.
    ASSERT_EQ(a.gcEncoder[0].cTrigQueue.Take(taken), 1);
    EXPECT_EQ(taken.fCompare, 42);  // the copies left the source's order intact

    for (R::tControl_Config* copy : {&b, &c}) {
        EXPECT_EQ(copy->gcAxis[0].gcNegLimit[0].nInput, 10);
        EXPECT_EQ(copy->gcAxis[0].gcTrig[1].fFirstPos, 2.5);
        EXPECT_EQ(copy->gcAxis[0].cTrim.gfInputPos[0], 0.0);
        EXPECT_EQ(copy->gcAxis[0].cTrim.gfCoef[0], 0.5);
        EXPECT_EQ(copy->gcAxis[0].cTrim.gfMin[0], -1);
        EXPECT_EQ(copy->cStopVar.gnThread[0], 3);
        EXPECT_EQ(copy->gcAxis[1].nReg_Pos, 5201);
        EXPECT_EQ(copy->gcAxis[0].gcTrig[1].nReg_NextPos, 5101);
        EXPECT_EQ(copy->nScanThread, 7);
        EXPECT_EQ(copy->cProp.gnRegSlots.GetSize(), 1);
        CMyArray<R::tTrigOutData> q = copy->gcEncoder[0].cTrigQueue.Snapshot();
        ASSERT_EQ(q.GetSize(), 2);
        EXPECT_EQ(q[0].fCompare, 42);
        EXPECT_EQ(q[0].gbField[0], 0x11);
        EXPECT_EQ(q[1].fCompare, 43);
    }
}

TEST(EngineRecords, TheRunStateStartsFromItsDefaultsAndCopiesItsMirrors) {
    R::tRuntime_State s;
    EXPECT_EQ(s.nDataInFifoSize, 1000);
    EXPECT_EQ(s.nNextOutputDataID, 1000);
    EXPECT_EQ(s.nNextObjectID, 0);
    EXPECT_EQ(s.nIoStateCount, 5000);
    EXPECT_EQ(s.nInsMargin, 1000000);
    EXPECT_EQ(s.nNextMoveNumber, 10);
    EXPECT_EQ(s.nNextSectionNumber, 0);
    s.gcAxisState.SetArraySize(2);
    s.gcAxisState[1].fPos = 12.5;
    s.gcAxisState[1].nMoveNumber = 30;
    s.gcOutputState.SetArraySize(3);
    s.gcOutputState[2].nLevel = 1;
    R::tRuntime_State t = s;
    // Changed after the copy, so 12.5 in t shows that the atomic's value was copied and not
    // shared.
    s.gcAxisState[1].fPos = 0;
    EXPECT_EQ(t.gcAxisState[1].fPos.Get(), 12.5);
    EXPECT_EQ(t.gcAxisState[1].nMoveNumber.Get(), 30);
    EXPECT_EQ(t.gcOutputState[2].nLevel.Get(), 1);
    // An entry that was never written starts at zero, from the default argument of tRelaxed.
    EXPECT_EQ(t.gcAxisState[0].fPos.Get(), 0.0);
}
