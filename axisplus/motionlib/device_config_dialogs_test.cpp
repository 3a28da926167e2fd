// The device configuration's list dialogs on the headless window model.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "axisplus/motionlib/device_config.h"
#include "axisplus/motionlib/dialog_testhelper.h"

namespace {

using mltest::Env;
using mltest::OpenDlg;
using mltest::Result;
using mltest::WaitDlg;

// Expected state of one cell. The column comes first, matching OpenDlg::Row(col, row), so {4, 0,
// ...} is the fifth cell of the first line.
struct RowSpec {
    int col, row, kind;
    const char* label;
    float width;
};

// Checks just the cells listed; a dialog with extra rows still passes, which is why tests also
// compare the number of rows where it matters.
void ExpectRows(const OpenDlg& o, const std::vector<RowSpec>& rows) {
    for (const RowSpec& r : rows) {
        const ParamRow& p = o.Row(r.col, r.row);
        EXPECT_EQ(p->m_nCtrlType, r.kind) << r.col << "," << r.row;
        EXPECT_EQ(p->m_strName.ToUtf8(), r.label) << r.col << "," << r.row;
        EXPECT_EQ(p->m_fAddedWidth, r.width) << r.col << "," << r.row;
        // Editable doubles go through the 16-decimal form, so this holds for each of them without
        // a field in RowSpec.
        if (r.kind == PCT_EDIT_DOUBLE) {
            EXPECT_EQ(p->m_nDecimal, 16);
        }
    }
}

// The count dialog: its caption, one range-limited count edit.
OpenDlg CountDlg(const std::u16string& caption, const char* label, int shown) {
    OpenDlg o = WaitDlg(caption);
    // Returns the empty handle so that the caller's ASSERT_NE can end the test; an ASSERT here
    // would not compile in a function that returns a value.
    if (!o.dlg) return o;
    EXPECT_EQ(o.dlg->GetRows().GetSize(), 1);
    EXPECT_EQ(o.dlg->GetRows()[0].GetSize(), 1);
    // The width is fixed at 20. The analog and slave dialogs ask with 25 and are therefore checked
    // directly in their tests.
    ExpectRows(o, {{0, 0, PCT_EDIT_INT_RANGE, label, 20}});
    EXPECT_EQ(CString(o.Text(0, 0).c_str()).ToUtf8(), std::to_string(shown));
    return o;
}

}  // namespace

// Walks the count, property and ratio dialogs in the order SetAxisConfig opens them, and covers a
// cancel in the middle and a count of 0.
TEST(DeviceConfigDialogs, AxisCountPropertiesAndRatio) {
    Env env;
    {
        // Cancelling the property dialog keeps the new count.
        CC_Device_Config d;
        d.AxisSetting.SetArraySize(4);
        // The method blocks until its dialogs close, so it runs on another thread while this one
        // types and presses buttons. Result(f) comes before the device is read, so the worker has
        // finished by then.
        auto f = std::async(std::launch::async, [&] { return d.SetAxisConfig(); });
        OpenDlg c = CountDlg(u"设置运动轴", "数量", 4);
        ASSERT_NE(c.dlg, nullptr);
        c.Type(0, 0, u"2");
        c.Confirm();
        OpenDlg p = WaitDlg(u"设置运动轴属性");
        ASSERT_NE(p.dlg, nullptr);
        p.Cancel();
        EXPECT_EQ(Result(f), 0);
        // The list was cut from 4 to 2 when the count was confirmed, and cancelling the next
        // dialog does not bring the two axes back.
        EXPECT_EQ(d.AxisSetting.GetSize(), 2);
    }
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(2);
    // IDs that differ from the positions 0 and 1 show that the label is built from iCANID.
    d.AxisSetting[0].iCANID = 3;
    d.AxisSetting[1].iCANID = 12;
    d.AxisSetting[0].strName = u"X";
    auto f = std::async(std::launch::async, [&] { return d.SetAxisConfig(); });
    OpenDlg c = CountDlg(u"设置运动轴", "数量", 2);
    ASSERT_NE(c.dlg, nullptr);
    c.Confirm();
    OpenDlg p = WaitDlg(u"设置运动轴属性");
    ASSERT_NE(p.dlg, nullptr);
    // Two axes fill rows 0 and 1 of column 0, so the help text is expected in row 2.
    ExpectRows(p, {{0, 0, PCT_EDIT_CSTRING, "CANID 3 名称", 7},
                   {1, 0, PCT_EDIT_INT, "CANID(1-15,0虚拟)", 8},
                   {2, 0, PCT_EDIT_INT, "CAN通道", 4},
                   {3, 0, PCT_CHECK_BOOL, " 忽略限位", 7},
                   {4, 0, PCT_CHECK_BOOL, " 非虚拟轴", 6},
                   {0, 1, PCT_EDIT_CSTRING, "CANID 12 名称", 7},
                   {0, 2, PCT_DISP_CSTRING, "", 0}});
    EXPECT_EQ(p.Row(0, 2)->m_nColSpan, 5);
    EXPECT_EQ(p.Row(0, 2)->m_nLines, 2);
    EXPECT_EQ(p.Text(0, 2), u"四轴卡：CAN通道[ 0, 1, 2, 3 ]\r\n\r\n六轴卡：CAN通道[ 0, 1, 2, 3, 4, 5 ]");
    // Typed here and expected as a displayed name in the ratio dialog below, which shows that the
    // edit is stored before the next dialog is built.
    p.Type(0, 1, u"Y");
    p.Confirm();
    OpenDlg r = WaitDlg(u"设置轴传动比");
    ASSERT_NE(r.dlg, nullptr);
    ExpectRows(r, {{0, 0, PCT_DISP_CSTRING, "", 16}, {1, 0, PCT_EDIT_DOUBLE, "传动比", 12},
                   {0, 1, PCT_DISP_CSTRING, "", 16}, {0, 2, PCT_DISP_CSTRING, "", 0}});
    EXPECT_EQ(r.Text(0, 1), u"Y");
    EXPECT_EQ(r.Row(0, 2)->m_nColSpan, 2);
    EXPECT_EQ(r.Text(0, 2), u"直线轴：ratio = 输出轴每圈脉冲数 / 每圈行程mm（例如导程mm）\r\n\r\n旋转轴：ratio = 输出轴每圈脉冲数 / "
                            u"360°\r\n\r\n输出轴每圈脉冲数 = 电机每圈脉冲数*减速比");
    r.Type(1, 1, u"2.5");
    r.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(d.AxisSetting[1].strName.ToUtf8(), "Y");
    EXPECT_EQ(d.AxisSetting[1].Basic_Param.fRaito, 2.5);

    // A count of 0 shows no property or ratio dialog.
    auto zero = std::async(std::launch::async, [&] { return d.SetAxisConfig(); });
    OpenDlg z = CountDlg(u"设置运动轴", "数量", 2);
    ASSERT_NE(z.dlg, nullptr);
    z.Type(0, 0, u"0");
    z.Confirm();
    EXPECT_EQ(Result(zero), 1);
    // A return value of 1 without another dialog: the property step is skipped and SetAxisRatio
    // has nothing to show.
    EXPECT_EQ(d.AxisSetting.GetSize(), 0);
    EXPECT_TRUE(env.boxes.Take().empty());
}

// A negative count is refused by the count dialog's own check: the edit
// goes back to the count shown, the check's message is shown and nothing is
// resized, whichever list the dialog counts.
TEST(DeviceConfigDialogs, NegativeCountIsRefused) {
    Env env;
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(3);
    d.IoInSetting.SetArraySize(3);
    d.IoOutSetting.SetArraySize(3);
    // One row per list dialog: how to run it, the caption and label of its count, the caption of
    // the dialog that follows, and how to read the list's size.
    struct Case {
        std::function<int()> run;
        std::u16string caption, label, next;
        std::function<int()> size;
    };
    const Case cases[] = {
        {[&] { return d.SetAxisConfig(); }, u"设置运动轴", u"数量", u"设置运动轴属性",
         [&] { return d.AxisSetting.GetSize(); }},
        {[&] { return d.SetIoInConfig(); }, u"输入点设置", u"输入点数量", u"输入点设置 0 - 2 ,共 3",
         [&] { return d.IoInSetting.GetSize(); }},
        {[&] { return d.SetIoOutConfig(); }, u"输出点设置", u"输出点数量", u"输出点设置 0 - 2 ,共 3",
         [&] { return d.IoOutSetting.GetSize(); }},
    };
    for (const Case& c : cases) {
        auto f = std::async(std::launch::async, c.run);
        OpenDlg o = WaitDlg(c.caption);
        ASSERT_NE(o.dlg, nullptr);
        o.Type(0, 0, u"-1");
        o.PressOk();
        OpenDlg next = WaitDlg(c.next);
        ASSERT_NE(next.dlg, nullptr);
        // Still three elements although -1 was typed, so the old count went through.
        EXPECT_EQ(next.dlg->GetRows()[0].GetSize(), 4);  // three elements and the help row
        // The bounds in the message are the ones AskCount passes, 0 and 2147483647, printed with
        // six decimals.
        EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{c.label + u" 超出范围：0.000000，2147483647.000000"});
        next.Cancel();
        EXPECT_EQ(Result(f), 0);
        EXPECT_EQ(c.size(), 3);
    }
}

// Ten points to a page; a cancelled page ends the operation, the pages
// confirmed before it keep their edits.
TEST(DeviceConfigDialogs, PointPages) {
    Env env;
    CC_Device_Config d;
    // Twelve points make one full page and one of two, so both the split and the shortened last
    // page are seen.
    d.IoInSetting.SetArraySize(12);
    auto f = std::async(std::launch::async, [&] { return d.SetIoInConfig(); });
    OpenDlg c = CountDlg(u"输入点设置", "输入点数量", 12);
    ASSERT_NE(c.dlg, nullptr);
    c.Confirm();
    OpenDlg p1 = WaitDlg(u"输入点设置 0 - 9 ,共 12");
    ASSERT_NE(p1.dlg, nullptr);
    // Row 9 carries the label of point 9 and the help follows in row 10, so a full page has eleven
    // rows.
    ExpectRows(p1, {{0, 0, PCT_EDIT_CSTRING, "输入点 0 名称", 10}, {1, 0, PCT_EDIT_INT, "CANID", 5},
                    {2, 0, PCT_EDIT_INT, "CAN通道", 5}, {3, 0, PCT_EDIT_INT, "序号", 5},
                    {4, 0, PCT_CHECK_BOOL, " 反相", 5}, {0, 9, PCT_EDIT_CSTRING, "输入点 9 名称", 10},
                    {0, 10, PCT_DISP_CSTRING, "", 0}});
    EXPECT_EQ(p1.Row(0, 10)->m_nLines, 7);
    EXPECT_EQ(p1.Row(0, 10)->m_nColSpan, 5);
    EXPECT_EQ(p1.Text(0, 10).rfind(u"四轴卡IO输入：CAN通道[ 4 ], 序号[ 0, 1, ..., 7 ]\r\n\r\n", 0), 0u);
    // Column 3 is the index field; row 4 of the first page is point 4.
    p1.Type(3, 4, u"7");
    p1.Confirm();
    OpenDlg p2 = WaitDlg(u"输入点设置 10 - 11 ,共 12");
    ASSERT_NE(p2.dlg, nullptr);
    // Points 10 and 11 plus the help row. The labels go on with the list index instead of starting
    // at 0 again.
    EXPECT_EQ(p2.dlg->GetRows()[0].GetSize(), 3);
    ExpectRows(p2, {{0, 0, PCT_EDIT_CSTRING, "输入点 10 名称", 10}, {0, 2, PCT_DISP_CSTRING, "", 0}});
    // Row 0 of this page is point 10. The page is cancelled after typing, so the 9 must not
    // arrive.
    p2.Type(3, 0, u"9");
    p2.Cancel();
    EXPECT_EQ(Result(f), 0);
    // The 7 from the confirmed page is stored, while point 10 still has its initial 0.
    EXPECT_EQ(d.IoInSetting[4].iIndex, 7);
    EXPECT_EQ(d.IoInSetting[10].iIndex, 0);

    // Cancelling the first output page shows no second one.
    d.IoOutSetting.SetArraySize(12);
    auto g = std::async(std::launch::async, [&] { return d.SetIoOutConfig(); });
    OpenDlg oc = CountDlg(u"输出点设置", "输出点数量", 12);
    ASSERT_NE(oc.dlg, nullptr);
    oc.Confirm();
    OpenDlg o1 = WaitDlg(u"输出点设置 0 - 9 ,共 12");
    ASSERT_NE(o1.dlg, nullptr);
    ExpectRows(o1, {{0, 0, PCT_EDIT_CSTRING, "输出点 0 名称", 11}, {1, 0, PCT_EDIT_INT, "CANID", 6},
                    {2, 0, PCT_EDIT_INT, "CAN通道", 6}, {3, 0, PCT_EDIT_INT, "序号", 6},
                    {0, 10, PCT_DISP_CSTRING, "", 0}});
    // Four columns, because outputs have no invert flag.
    EXPECT_EQ(o1.dlg->GetRows().GetSize(), 4);
    EXPECT_EQ(o1.Row(0, 10)->m_nLines, 5);
    EXPECT_EQ(o1.Row(0, 10)->m_nColSpan, 4);
    o1.Cancel();
    EXPECT_EQ(Result(g), 0);
    // The size confirmed in the count dialog outlives the cancelled page.
    EXPECT_EQ(d.IoOutSetting.GetSize(), 12);
}

// A data input without a type brings the property dialog back (not the count
// dialog), after a cancel as well; the types are bound by position.
TEST(DeviceConfigDialogs, DataInputNeedsAType) {
    Env env;
    CC_Device_Config d;
    d.DataInSetting.SetArraySize(2);
    d.DataInSetting[0].strName = u"P";
    d.DataInSetting[1].strName = u"Q";
    // Only the second input is changed, so the message has to name Q and not P.
    d.DataInSetting[1].iDataType = 3;
    auto f = std::async(std::launch::async, [&] { return d.SetDataInConfig(); });
    OpenDlg c = CountDlg(u"数据输入点设置", "数据输入点数量", 2);
    ASSERT_NE(c.dlg, nullptr);
    c.Confirm();
    OpenDlg p = WaitDlg(u"数据输入属性设置");
    ASSERT_NE(p.dlg, nullptr);
    ExpectRows(p, {{0, 0, PCT_EDIT_CSTRING, "数据输入点 0 名称", 10}, {1, 0, PCT_EDIT_INT, "CANID(1-15)", 8},
                   {2, 0, PCT_EDIT_INT, "CAN通道", 4}, {3, 0, PCT_DROPDOWN_LIST, "数据类型", 10},
                   {4, 0, PCT_EDIT_DOUBLE, "基础值", 8}, {5, 0, PCT_EDIT_DOUBLE, "幅度", 8}});
    EXPECT_EQ(p.dlg->GetRows()[0].GetSize(), 2);  // no help row
    // The order matters: the position in this list is the number stored in iDataType, so 3 is
    // int16 and 5 is uint32.
    EXPECT_EQ(p.Items(3, 0), (std::vector<std::u16string>{u"int8", u"uint8", u"uint16", u"int16", u"int32", u"uint32",
                                                           u"int48", u"uint48", u"float32"}));
    EXPECT_EQ(p.Sel(3, 1), 3);
    // -1 clears the selection, which is stored as "no type" when the dialog is confirmed.
    p.Choose(3, 1, -1);
    p.Confirm();
    // The reopened dialog has the same caption, so the handle of the previous one is passed along
    // to tell the two apart.
    OpenDlg again = WaitDlg(u"数据输入属性设置", p.h);
    ASSERT_NE(again.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"数据输入点<Q> 没有指定数据类型"});
    // The missing type was stored by the confirm before, so cancelling cannot leave the loop.
    again.Cancel();  // still no type: back again
    OpenDlg third = WaitDlg(u"数据输入属性设置", again.h);
    ASSERT_NE(third.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take().size(), 1u);
    third.Choose(3, 1, 5);
    third.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(d.DataInSetting[1].iDataType, 5);
}

// An in-position input beyond the inputs shows no choice; confirming without
// one names the axis and starts again; a cancel keeps the stored value.
TEST(DeviceConfigDialogs, AxisSignals) {
    Env env;
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(2);
    d.AxisSetting[0].strName = u"X";
    d.AxisSetting[1].strName = u"Y";
    // With two inputs, 5 shifted to 6 matches none of the three entries, so this dropdown opens
    // empty.
    d.AxisSetting[1].iInPosIoIn = 5;
    d.AxisSetting[1].iWarningIoIn = 0;
    d.IoInSetting.SetArraySize(2);
    d.IoInSetting[0].strName = u"I0";
    d.IoInSetting[1].strName = u"I1";
    auto f = std::async(std::launch::async, [&] { return d.SetAxisIoSignal(); });
    OpenDlg p = WaitDlg(u"设置轴相关IO信号");
    ASSERT_NE(p.dlg, nullptr);
    ExpectRows(p, {{0, 0, PCT_DISP_CSTRING, "", 12}, {1, 0, PCT_DROPDOWN_LIST, "到位信号", 8},
                   {2, 0, PCT_DROPDOWN_LIST, "报警信号", 8}});
    EXPECT_EQ(p.Items(1, 0), (std::vector<std::u16string>{u"不使用", u"I0", u"I1"}));
    // X was never configured: its -1 is shown as entry 0, "不使用", which counts as a choice. Y's
    // warning index 0 is shown as entry 1.
    EXPECT_EQ(p.Sel(1, 0), 0);
    EXPECT_EQ(p.Sel(1, 1), -1);
    EXPECT_EQ(p.Sel(2, 1), 1);
    p.Confirm();
    OpenDlg again = WaitDlg(u"设置轴相关IO信号", p.h);
    ASSERT_NE(again.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"轴<Y>没有配置到位信号"});
    again.Choose(1, 1, 2);
    // Clears X's warning signal while Y's in-position signal is repaired, so the second pass gets
    // beyond the in-position check and reports the warning one.
    again.Choose(2, 0, -1);
    again.Confirm();
    OpenDlg third = WaitDlg(u"设置轴相关IO信号", again.h);
    ASSERT_NE(third.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"轴<X>没有配置报警信号"});
    third.Choose(2, 0, 1);
    third.Confirm();
    EXPECT_EQ(Result(f), 1);
    // Entry 2 of the list is input 1 once the leading "不使用" is taken off, and entry 1 is input 0.
    EXPECT_EQ(d.AxisSetting[1].iInPosIoIn, 1);
    EXPECT_EQ(d.AxisSetting[0].iWarningIoIn, 0);

    // Cancelling with a stored value beyond the inputs keeps it.
    d.AxisSetting[0].iInPosIoIn = 7;
    auto g = std::async(std::launch::async, [&] { return d.SetAxisIoSignal(); });
    OpenDlg c = WaitDlg(u"设置轴相关IO信号");
    ASSERT_NE(c.dlg, nullptr);
    c.Cancel();
    EXPECT_EQ(Result(g), 0);
    // Goes up to 8 for the dialog and back to 7. The check looks for values below -1, so it raises
    // no message either.
    EXPECT_EQ(d.AxisSetting[0].iInPosIoIn, 7);
    EXPECT_TRUE(env.boxes.Take().empty());
}

// Indices beyond the axes or data inputs become -1 before the dialog and stay
// so on cancel; the item dialog refuses an index outside the mappings.
TEST(DeviceConfigDialogs, AnalogMappings) {
    Env env;
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(1);
    d.AxisSetting[0].strName = u"X";
    d.DataInSetting.SetArraySize(1);
    d.DataInSetting[0].strName = u"D";
    d.Analog2AxisMap.SetArraySize(2);
    d.Analog2AxisMap[0].strName = u"m";
    // With one axis, 1 is the first index past the end, and -3 below lies under the allowed -1;
    // both sides of the limit are covered.
    d.Analog2AxisMap[0].iAxis = 1;
    d.Analog2AxisMap[0].iDataIn = -3;
    d.Analog2AxisMap[1].iAxis = 0;
    d.Analog2AxisMap[1].iDataIn = 0;
    auto f = std::async(std::launch::async, [&] { return d.SetAnalog2AxisConfig(); });
    OpenDlg c = WaitDlg(u"设置模拟输入轴控制映射");
    ASSERT_NE(c.dlg, nullptr);
    ExpectRows(c, {{0, 0, PCT_EDIT_INT_RANGE, "模拟输入轴控制数量", 25}});
    c.Confirm();
    // The count and property dialogs share a caption here, so the count dialog's handle is needed
    // to wait for the second one.
    OpenDlg p = WaitDlg(u"设置模拟输入轴控制映射", c.h);
    ASSERT_NE(p.dlg, nullptr);
    ExpectRows(p, {{0, 0, PCT_EDIT_CSTRING, "名称", 10}, {1, 0, PCT_DROPDOWN_LIST, "数据输入点", 15},
                   {2, 0, PCT_DROPDOWN_LIST, "驱动轴", 15}});
    EXPECT_EQ(p.Items(1, 0), (std::vector<std::u16string>{u"不使用", u"D"}));
    // The index set back to -1 opens on "不使用", and the valid index 0 of the second mapping on the
    // entry after it.
    EXPECT_EQ(p.Sel(2, 0), 0);
    EXPECT_EQ(p.Sel(2, 1), 1);
    p.Cancel();
    EXPECT_EQ(Result(f), 0);
    // The dialog was cancelled, yet the limited values stay because they were written to the
    // mapping before it opened. The valid mapping below comes back unshifted.
    EXPECT_EQ(d.Analog2AxisMap[0].iAxis, -1);
    EXPECT_EQ(d.Analog2AxisMap[0].iDataIn, -1);
    EXPECT_EQ(d.Analog2AxisMap[1].iAxis, 0);

    // No worker thread is needed: an index outside 0 .. 1 returns before a dialog is created.
    EXPECT_EQ(d.SetAnalog2AxisItem(-1), 0);
    EXPECT_EQ(d.SetAnalog2AxisItem(2), 0);
    d.Analog2AxisMap[0].iDataIn = 4;
    auto g = std::async(std::launch::async, [&] { return d.SetAnalog2AxisItem(0); });
    OpenDlg item = WaitDlg(u"设置组<m>模拟输入轴控制映射");
    ASSERT_NE(item.dlg, nullptr);
    ExpectRows(item, {{0, 0, PCT_EDIT_CSTRING, "名称", 10}, {1, 0, PCT_DROPDOWN_LIST, "输入点", 10},
                      {2, 0, PCT_DROPDOWN_LIST, "驱动轴", 10}});
    item.Choose(2, 0, 1);
    item.Confirm();
    EXPECT_EQ(Result(g), 1);
    // Entry 1 is axis 0. The data input was not touched in the dialog, so its -1 is the
    // out-of-range 4 corrected on the way in.
    EXPECT_EQ(d.Analog2AxisMap[0].iAxis, 0);
    EXPECT_EQ(d.Analog2AxisMap[0].iDataIn, -1);
}

// Entries beyond the device become -1 even on cancel; without axes the input
// rows take column 0; two empty lists show nothing.
TEST(DeviceConfigDialogs, SelectAxesAndInputs) {
    Env env;
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(2);
    d.IoInSetting.SetArraySize(1);
    CMyArray<int> axes, inputs;
    // Two empty arrays return 0 without a dialog, so the call can be made directly.
    EXPECT_EQ(d.SelectAxisAndIoIn(axes, inputs), 0);
    axes.Add(1);
    // The device has axes 0 and 1, so 2 is just out of range and must come back as -1.
    axes.Add(2);
    inputs.Add(-4);
    auto f = std::async(std::launch::async, [&] { return d.SelectAxisAndIoIn(axes, inputs); });
    OpenDlg o = WaitDlg(u"选择使用的轴和输入");
    ASSERT_NE(o.dlg, nullptr);
    ExpectRows(o, {{0, 0, PCT_DROPDOWN_LIST, "轴索引", 15}, {0, 1, PCT_DROPDOWN_LIST, "轴索引", 15},
                   {1, 0, PCT_DROPDOWN_LIST, "IO输入", 15}});
    // Axis 1 is entry 2, because entry 0 is "不使用".
    EXPECT_EQ(o.Sel(0, 0), 2);
    o.Cancel();
    EXPECT_EQ(Result(f), 0);
    // The valid index is unchanged after the cancel, which shows that the shift was undone.
    EXPECT_EQ(axes[0], 1);
    EXPECT_EQ(axes[1], -1);
    EXPECT_EQ(inputs[0], -1);

    CMyArray<int> none;
    auto g = std::async(std::launch::async, [&] { return d.SelectAxisAndIoIn(none, inputs); });
    OpenDlg only = WaitDlg(u"选择使用的轴和输入", o.h);
    ASSERT_NE(only.dlg, nullptr);
    // One column in total: the input rows have moved from column 1 to column 0.
    EXPECT_EQ(only.dlg->GetRows().GetSize(), 1);
    ExpectRows(only, {{0, 0, PCT_DROPDOWN_LIST, "IO输入", 15}});
    only.Choose(0, 0, 1);
    only.Confirm();
    EXPECT_EQ(Result(g), 1);
    EXPECT_EQ(inputs[0], 0);
}

// Checks how mask bits select rows, how the GUID is printed, and that the type id is corrected for
// both buttons, even when its row is hidden.
TEST(DeviceConfigDialogs, DeviceIdentification) {
    Env env;
    CC_Device_Identification_Config id;
    // Mask 0 adds no rows, so the call returns 1 at once and needs no worker thread.
    EXPECT_EQ(id.SetDeviceIdentification(0, nullptr), 1);
    id.m_DeviceGuid.Data1 = 0x12AB34CD;
    id.m_DeviceGuid.Data2 = 0x0A0B;
    id.m_DeviceGuid.Data3 = 0xFFFF;
    // Bytes with leading zeros at both ends show that each is printed with two digits, and the
    // first two must appear as their own group 0102.
    const unsigned char data4[8] = {0x01, 0x02, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0x05};
    for (int i = 0; i < 8; ++i) id.m_DeviceGuid.Data4[i] = data4[i];
    id.m_strModelName = u"M";
    // The GUID line and the model-name line; the type id corrected on cancel.
    id.m_nDeviceTypeID = -5;
    auto f = std::async(std::launch::async, [&] { return id.SetDeviceIdentification(0x81, nullptr); });
    OpenDlg o = WaitDlg(u"配置设备信息");
    ASSERT_NE(o.dlg, nullptr);
    ASSERT_EQ(o.dlg->GetRows()[0].GetSize(), 2);
    ExpectRows(o, {{0, 0, PCT_DISP_CSTRING, "设备GUID", 20}, {0, 1, PCT_EDIT_CSTRING, "设备模型名称", 20}});
    EXPECT_EQ(o.Text(0, 0), u"12AB34CD-0A0B-FFFF-0102-A0B1C2D3E405");
    o.Cancel();
    EXPECT_EQ(Result(f), 0);
    // 0x81 does not show the type row, and the dialog was cancelled; the stored -5 is corrected
    // all the same.
    EXPECT_EQ(id.m_nDeviceTypeID, -1);
    // Mask 0x06: the type and the friendly name; a typed -5 becomes -1.
    auto g = std::async(std::launch::async, [&] { return id.SetDeviceIdentification(0x06 | 0x100, nullptr); });
    OpenDlg t = WaitDlg(u"配置设备信息", o.h);
    ASSERT_NE(t.dlg, nullptr);
    // Bits 1 and 2 give two rows. The extra 0x100 lies above the last known bit and must not add a
    // third.
    ASSERT_EQ(t.dlg->GetRows()[0].GetSize(), 2);
    ExpectRows(t, {{0, 0, PCT_EDIT_INT, "设备类型( >= -1 )", 20}, {0, 1, PCT_EDIT_CSTRING, "用户设定设备名称", 20}});
    t.Type(0, 0, u"-5");
    t.Type(0, 1, u"F");
    t.Confirm();
    EXPECT_EQ(Result(g), 1);
    EXPECT_EQ(id.m_nDeviceTypeID, -1);
    EXPECT_EQ(id.m_strFriendlyName.ToUtf8(), "F");
}

namespace {

// Axis 0 real, axis 1 following axis 0, axis 2 virtual; one homing group.
CC_Device_Config RecordDevice(int fullEdit) {
    CC_Device_Config d;
    d.m_bFullEditMode = fullEdit;
    d.AxisSetting.SetArraySize(3);
    const char16_t* names[] = {u"A", u"F", u"V"};
    for (int i = 0; i < 3; ++i) d.AxisSetting[i].strName = names[i];
    // V is left without bUse, which is what makes it the virtual axis, and F is set so that it
    // drops out of the parking dialog for following A alone.
    d.AxisSetting[0].bUse = 1;
    d.AxisSetting[1].bUse = 1;
    d.AxisSetting[1].iFollowFromAxis = 0;
    // Makes A's parking position depend on the edit mode; the last part of the per-record test
    // clears it again.
    d.AxisSetting[0].bUseParkRaito = 1;
    d.SeekOriginCombine.SetArraySize(1);
    d.SeekOriginCombine[0].strName = u"G";
    return d;
}

// Opens the dialog of run, reads its kinds by (col,row) and cancels it.
std::vector<int> KindsOf(const std::function<int()>& run, const std::u16string& caption,
                         const std::vector<std::pair<int, int>>& cells, int& rows0) {
    auto f = std::async(std::launch::async, run);
    OpenDlg o = WaitDlg(caption);
    std::vector<int> kinds;
    if (!o.dlg) return kinds;
    // Handed back through the reference because the dialog is closed on return. Column 0 has one
    // cell per line, so its size is the number of lines.
    rows0 = o.dlg->GetRows()[0].GetSize();
    for (auto [c, r] : cells) kinds.push_back(o.Row(c, r)->m_nCtrlType);
    // Cancelled and expected to return 0, so one device can be used for several dialogs in turn.
    o.Cancel();
    EXPECT_EQ(Result(f), 0);
    return kinds;
}

}  // namespace

// Which lines each per-record dialog shows, and which values it offers for
// editing in each mode.
TEST(DeviceConfigDialogs, PerRecordDialogs) {
    Env env;
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        CC_Device_Config d = RecordDevice(mode);
        // The expected kind for values that are locked outside full edit mode; the ones written as
        // PCT_EDIT_DOUBLE below stay editable in both.
        const int num = mode ? PCT_EDIT_DOUBLE : PCT_DISP_DOUBLE;
        int rows = 0;
        EXPECT_EQ(KindsOf([&] { return d.SetAxisParam(nullptr); }, u"设置运动轴参数", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, rows),
                  (std::vector<int>{PCT_EDIT_DOUBLE, num, PCT_EDIT_CSTRING, PCT_CHECK_BOOL}));
        EXPECT_EQ(rows, 3);
        // Cell {6, 1} is the last column of the second line, which belongs to V since F has none.
        EXPECT_EQ(KindsOf([&] { return d.SetAxisSpeed(nullptr); }, u"运动轴", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 1}}, rows),
                  (std::vector<int>{PCT_EDIT_DOUBLE, num, num, PCT_EDIT_DOUBLE, PCT_EDIT_DOUBLE}));
        EXPECT_EQ(rows, 2);  // A and V: F follows A
        EXPECT_EQ(KindsOf([&] { return d.SetAxisJog(nullptr); }, u"点动设置", {{1, 0}, {3, 1}}, rows),
                  (std::vector<int>{PCT_EDIT_DOUBLE, PCT_EDIT_DOUBLE}));
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(KindsOf([&] { return d.SetAxisPark(); }, u"运动轴停泊", {{0, 0}, {1, 0}}, rows),
                  (std::vector<int>{PCT_DISP_CSTRING, num}));
        EXPECT_EQ(rows, 1);  // only A: F follows, V is virtual
        // Run by hand instead of through KindsOf, because the number of columns and the decimals
        // are checked too.
        auto f = std::async(std::launch::async, [&] { return d.SetSeekOriginSpeed(nullptr); });
        OpenDlg o = WaitDlg(u"设置运动轴寻找原点.");
        ASSERT_NE(o.dlg, nullptr);
        EXPECT_EQ(o.dlg->GetRows().GetSize(), mode ? 4 : 2);  // mode 0: no zero offset
        EXPECT_EQ(o.Row(1, 0)->m_nCtrlType, num);
        // Tells the two forms of a number apart: 16 decimals for the edit, 8 for the display.
        EXPECT_EQ(o.Row(1, 0)->m_nDecimal, mode ? 16 : 8);
        o.Cancel();
        EXPECT_EQ(Result(f), 0);
    }
    // A parking position without the ratio is edited in either mode.
    CC_Device_Config d = RecordDevice(0);
    d.AxisSetting[0].bUseParkRaito = 0;
    int rows = 0;
    // Mode 0 again, but with the ratio flag cleared the same cell is now an edit.
    EXPECT_EQ(KindsOf([&] { return d.SetAxisPark(); }, u"运动轴停泊", {{1, 0}}, rows), std::vector<int>{PCT_EDIT_DOUBLE});
    // Confirming an edit stores it.
    auto f = std::async(std::launch::async, [&] { return d.SetAxisJog(nullptr); });
    OpenDlg o = WaitDlg(u"点动设置");
    ASSERT_NE(o.dlg, nullptr);
    // Row 1 is the second line shown, which is axis 2, since the follower at index 1 is skipped.
    // The value must therefore arrive in AxisSetting[2].
    o.Type(2, 1, u"4.5");
    o.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(d.AxisSetting[2].Jog_Param.fVel, 4.5);
}

TEST(DeviceConfigDialogs, EditModeOutsideZeroAndOneIsReported) {
    // The record has axes and a homing group, so each of the four dialogs reaches its check on the
    // first line and no window has to be driven.
    CC_Device_Config d = RecordDevice(2);
    mltest::ExpectReport([&] { d.SetAxisParam(nullptr); }, "MotionLib/C_Device_Config", "param");
    mltest::ExpectReport([&] { d.SetAxisSpeed(nullptr); }, "MotionLib/C_Device_Config", "speed");
    mltest::ExpectReport([&] { d.SetAxisPark(); }, "MotionLib/C_Device_Config", "park");
    mltest::ExpectReport([&] { d.SetSeekOriginSpeed(nullptr); }, "MotionLib/C_Device_Config", "homing");
}

namespace {

// Adds the slave first, so it is name 0 and the axis it follows name 1. The differing key point
// counts show later whether a group was kept or rebuilt.
CSlaveAxisPosition SlaveGroup(const char16_t* slave, const char16_t* active, int keyPoints) {
    CSlaveAxisPosition g;
    g.AddSlaveAxis(CString(slave));
    g.AddActiveAxis(CString(active));
    g.SetKeyPointCount(keyPoints);
    return g;
}

}  // namespace

TEST(DeviceConfigDialogs, SlaveGroups) {
    Env env;
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(3);
    const char16_t* names[] = {u"A", u"B", u"C"};
    for (int i = 0; i < 3; ++i) d.AxisSetting[i].strName = names[i];
    d.SlaveAxisPosition.Add(SlaveGroup(u"A", u"C", 1));    // made slave = active: emptied
    d.SlaveAxisPosition.Add(SlaveGroup(u"old", u"B", 2));  // unknown slave name
    d.SlaveAxisPosition.Add(SlaveGroup(u"B", u"C", 3));    // renamed
    d.SlaveAxisPosition.Add(SlaveGroup(u"C", u"B", 1));    // duplicate slave after the edit
    auto f = std::async(std::launch::async, [&] { return d.SetSlaveAxisConfig(); });
    OpenDlg c = WaitDlg(u"函数关系从动轴设置");
    ASSERT_NE(c.dlg, nullptr);
    ExpectRows(c, {{0, 0, PCT_EDIT_INT_RANGE, "主从关系组数", 25}});
    c.Confirm();
    OpenDlg p = WaitDlg(u"设置主从属性");
    ASSERT_NE(p.dlg, nullptr);
    ExpectRows(p, {{0, 0, PCT_DROPDOWN_LIST, "从动轴", 8}, {1, 0, PCT_DROPDOWN_LIST, "跟随这个轴", 8}});
    // The unknown name comes after the three axes, so it is entry 4 and does not move their
    // positions.
    EXPECT_EQ(p.Items(0, 0), (std::vector<std::u16string>{u"空", u"A", u"B", u"C", u"old"}));
    // The group's other name, B, is known and opens on entry 2.
    EXPECT_EQ(p.Sel(0, 1), 0);  // "空": the name is no axis
    EXPECT_EQ(p.Sel(1, 1), 2);
    EXPECT_EQ(p.Sel(0, 2), 2);
    p.Choose(1, 0, 1);  // active C -> A, the slave
    p.Choose(0, 2, 1);  // B -> A
    p.Choose(1, 2, 2);  // C -> B
    p.Choose(0, 3, 1);  // C -> A: A is taken by group 2
    // The pairs are now A-A, 空-B, A-B and A-B. The first two are dropped without a message, the
    // third takes A, and the fourth finds it taken.
    p.Confirm();
    EXPECT_EQ(Result(f), 1);
    // Exactly one message: groups 0 and 1 produce none, and group 0 does not reserve A although it
    // named it first.
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"A 重复指定跟随轴！"});
    EXPECT_EQ(d.SlaveAxisPosition[0].GetAxisCount(), 0);
    EXPECT_EQ(d.SlaveAxisPosition[1].GetAxisCount(), 0);
    const CSlaveAxisPosition& g = d.SlaveAxisPosition[2];
    ASSERT_EQ(g.GetAxisCount(), 2);
    EXPECT_EQ(g.GetAxisName(0).ToUtf8(), "A");
    EXPECT_EQ(g.GetAxisName(1).ToUtf8(), "B");
    // Still the 3 set at the start, so the group was renamed and not emptied and refilled.
    EXPECT_EQ(g.GetKeyPointCount(), 3);
    EXPECT_EQ(d.SlaveAxisPosition[3].GetAxisCount(), 0);

    // A group of one axis is a broken record.
    CC_Device_Config bad;
    CSlaveAxisPosition one;
    one.AddSlaveAxis(CString(u"A"));
    bad.SlaveAxisPosition.Add(one);
    auto b = std::async(std::launch::async, [&] {
        // Caught on the worker thread and turned into 1. Otherwise the future would carry the
        // exception over, and the test could not tell it from a normal return as simply.
        try {
            bad.SetSlaveAxisConfig();
        } catch (const CMy_Assert_Exception&) {
            return 1;
        }
        return 0;
    });
    OpenDlg bc = WaitDlg(u"函数关系从动轴设置", c.h);
    ASSERT_NE(bc.dlg, nullptr);
    // The count dialog still opens; the broken group is found when the names are looked up after
    // it, before a second dialog is shown.
    bc.Confirm();
    EXPECT_EQ(Result(b), 1);
    const auto boxes = env.boxes.Take();
    ASSERT_EQ(boxes.size(), 1u);
    // The text after "file: " is the unit name given to the check, not a path of the source.
    EXPECT_NE(CString(boxes[0].c_str()).ToUtf8().find("file: MotionLib/C_Device_Config"), std::string::npos);
}

// Grows the list from empty, so the rows are built on a freshly added element, and an edit must
// end up in it.
TEST(DeviceConfigDialogs, DataOutputs) {
    Env env;
    CC_Device_Config d;
    auto f = std::async(std::launch::async, [&] { return d.SetDataOutConfig(); });
    OpenDlg c = CountDlg(u"数据输出点设置", "数据输出点数量", 0);
    ASSERT_NE(c.dlg, nullptr);
    c.Type(0, 0, u"1");
    c.Confirm();
    OpenDlg p = WaitDlg(u"数据输出属性设置");
    ASSERT_NE(p.dlg, nullptr);
    ExpectRows(p, {{0, 0, PCT_EDIT_CSTRING, "数据输出点 0 名称", 10}, {1, 0, PCT_EDIT_INT, "CANID(1-15)", 8},
                   {2, 0, PCT_EDIT_INT, "CAN通道", 4}, {3, 0, PCT_EDIT_DOUBLE, "基础值", 8},
                   {4, 0, PCT_EDIT_DOUBLE, "幅度", 8}});
    EXPECT_EQ(p.dlg->GetRows()[0].GetSize(), 1);  // no help row
    // Column 4 is the amplitude, the last field of the line, and 0.25 is exact in binary, so it
    // can be compared for equality below.
    p.Type(4, 0, u"0.25");
    p.Confirm();
    EXPECT_EQ(Result(f), 1);
    ASSERT_EQ(d.DataOutSetting.GetSize(), 1);
    EXPECT_EQ(d.DataOutSetting[0].fAmplitude, 0.25);
}
