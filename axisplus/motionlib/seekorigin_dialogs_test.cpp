// The homing-group dialogs, driven on the headless window model.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/absservo.h"
#include "axisplus/motionlib/device_config.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "platform/ui/uitest_sanitizers.h"
#include "platform/win/debugout.h"

namespace {

using mltest::Env;
using mltest::OpenDlg;
using mltest::Result;
using mltest::WaitDlg;

CC_Device_Config Device(int axes, int inputs) {
    CC_Device_Config d;
    d.AxisSetting.SetArraySize(axes);
    for (int i = 0; i < axes; ++i) d.AxisSetting[i].strName.Format(u"X%d", i);
    d.IoInSetting.SetArraySize(inputs);
    for (int i = 0; i < inputs; ++i) d.IoInSetting[i].strName.Format(u"I%d", i);
    return d;
}

// A group every check passes.
C_SeekOriginComb Group(const char16_t* name, int axis, int input) {
    C_SeekOriginComb g;
    g.strName = name;
    g.iAxis = axis;
    g.iIoIn = input;
    return g;
}

}  // namespace

TEST(SeekOriginDialogs, ChoiceLists) {
    CMyArray<CString> names;
    names.Add(CString(u"old"));
    FillSeekOriginMethodNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0].ToUtf8(), "双次触发");
    EXPECT_EQ(names[1].ToUtf8(), "单次触发");
    FillSeekOriginSourceNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0].ToUtf8(), "内部方法");
    EXPECT_EQ(names[1].ToUtf8(), "外部方法");
}

// The grid: fifteen columns of two cells per group, the help row, the lists.
TEST(SeekOriginDialogs, ReturnZeroLayout) {
    Env env;
    CC_Device_Config d = Device(2, 3);
    auto f = std::async(std::launch::async, [&] { return d.SetReturnZeroConfig(nullptr); });
    OpenDlg o = WaitDlg(u"设置运动轴寻找原点.");
    ASSERT_NE(o.dlg, nullptr);
    EXPECT_EQ(d.SeekOriginCombine.GetSize(), 2);
    const auto& cols = o.dlg->GetRows();
    ASSERT_EQ(cols.GetSize(), 15);
    struct Cell {
        int col, row, kind;
        const char* label;
        float width;
    };
    const Cell cells[] = {
        {0, 0, PCT_EDIT_CSTRING, "名称", 5}, {1, 0, PCT_DROPDOWN_LIST, "驱动轴", 5},
        {2, 0, PCT_DROPDOWN_LIST, "输入点", 5}, {3, 0, PCT_CHECK_BOOL, "绝对值码盘", 7},
        {4, 0, PCT_EDIT_DOUBLE, "基准位置<脉冲>", 7}, {5, 0, PCT_DROPDOWN_LIST, "驱动器厂商", 5},
        {6, 0, PCT_EDIT_INT, "Comm", 3}, {7, 0, PCT_EDIT_INT, "DriverIdx", 4},
        {8, 0, PCT_CHECK_BOOL, " 正向寻零", 7}, {9, 0, PCT_CHECK_BOOL, "设置零点偏移", 7},
        {10, 0, PCT_EDIT_DOUBLE, "零位偏移", 4}, {11, 0, PCT_EDIT_DOUBLE, "迭代倍数", 4},
        {12, 0, PCT_DROPDOWN_LIST, "回零方式", 7}, {13, 0, PCT_DROPDOWN_LIST, "回零过程来源", 7},
        {14, 0, PCT_EDIT_DOUBLE, "单触发零位调整", 7}, {0, 1, PCT_BLANK, "", 3},
        {1, 1, PCT_EDIT_INT, "Z相CANID<-1>", 7}, {2, 1, PCT_EDIT_INT, "Z相通道号", 5},
        {3, 1, PCT_EDIT_DOUBLE, "Z相搜索范围<±脉冲>", 10}, {4, 1, PCT_EDIT_DOUBLE, "回零速度", 4},
        {5, 1, PCT_BLANK, "", 3}, {14, 1, PCT_BLANK, "", 3},
        // The second group repeats the rows.
        {0, 2, PCT_EDIT_CSTRING, "名称", 5}, {4, 3, PCT_EDIT_DOUBLE, "回零速度", 4},
        {0, 4, PCT_DISP_CSTRING, "", 0},
    };
    for (const Cell& c : cells) {
        const ParamRow& r = o.Row(c.col, c.row);
        EXPECT_EQ(r->m_nCtrlType, c.kind) << c.col << "," << c.row;
        EXPECT_EQ(r->m_strName.ToUtf8(), c.label) << c.col << "," << c.row;
        EXPECT_EQ(r->m_fAddedWidth, c.width) << c.col << "," << c.row;
        if (c.kind == PCT_EDIT_DOUBLE) {
            EXPECT_EQ(r->m_nDecimal, 16) << c.col << "," << c.row;
        }
        if (c.col != 0 || c.row != 4) {
            EXPECT_EQ(r->m_nColSpan, 1);
        }
    }
    for (int c = 1; c < 15; ++c) EXPECT_EQ(cols[c].GetSize(), 4) << c;
    const ParamRow& help = o.Row(0, 4);
    EXPECT_EQ(help->m_nColSpan, 15);
    EXPECT_EQ(help->m_nLines, 2);
    EXPECT_EQ(o.Text(0, 4), u"四轴卡Z相通道号：[ 0, 1, 2, 3]\r\n\r\n六轴卡Z相通道号：[ 0, 1, 2, 3, 4, 5 ]\r\n\r\n"
                            u"Z相搜索范围<±脉冲>：只代表方向，不代表搜索范围，填写任何正负数即可");
    EXPECT_EQ(o.Items(1, 0), (std::vector<std::u16string>{u"不使用", u"X0", u"X1"}));
    EXPECT_EQ(o.Items(2, 0), (std::vector<std::u16string>{u"不使用", u"I0", u"I1", u"I2"}));
    EXPECT_EQ(o.Items(5, 0), (std::vector<std::u16string>{u"松下绝对值"}));
    EXPECT_EQ(o.Items(12, 0), (std::vector<std::u16string>{u"双次触发", u"单次触发"}));
    EXPECT_EQ(o.Items(13, 0), (std::vector<std::u16string>{u"内部方法", u"外部方法"}));
    EXPECT_EQ(o.Sel(1, 0), 0);  // iAxis -1: "不使用"
    // Choosing the second axis and the first input stores 1 and 0.
    o.Choose(1, 0, 2);
    o.Choose(2, 0, 1);
    o.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(d.SeekOriginCombine[0].iAxis, 1);
    EXPECT_EQ(d.SeekOriginCombine[0].iIoIn, 0);
    EXPECT_EQ(d.SeekOriginCombine[1].iAxis, -1);
    EXPECT_TRUE(env.boxes.Take().empty());
}

TEST(SeekOriginDialogs, ResizeAndEmptyLists) {
    Env env;
    {
        CC_Device_Config d = Device(0, 0);
        d.SeekOriginCombine.SetArraySize(2);
        EXPECT_EQ(d.SetReturnZeroConfig(nullptr), 1);
        EXPECT_EQ(d.SeekOriginCombine.GetSize(), 0);
        CMyArray<C_SeekOriginComb> none;
        EXPECT_EQ(d.SetReturnOriginParam(none, nullptr), 0);
    }
    // Fewer axes keep the first groups; more keep the first one unchanged;
    // the resize stays on cancel.
    for (int groups : {5, 1}) {
        CC_Device_Config d = Device(3, 1);
        for (int i = 0; i < groups; ++i) {
            d.SeekOriginCombine.Add(Group(u"g", 0, 0));
            d.SeekOriginCombine[i].fZeroOffset = 10 + i;
        }
        auto f = std::async(std::launch::async, [&] { return d.SetReturnZeroConfig(nullptr); });
        OpenDlg o = WaitDlg(u"设置运动轴寻找原点.");
        ASSERT_NE(o.dlg, nullptr);
        o.Cancel();
        EXPECT_EQ(Result(f), 0);
        ASSERT_EQ(d.SeekOriginCombine.GetSize(), 3);
        EXPECT_EQ(d.SeekOriginCombine[0].fZeroOffset, 10);
        EXPECT_EQ(d.SeekOriginCombine[0].iAxis, 0);
        if (groups == 5) {
            EXPECT_EQ(d.SeekOriginCombine[2].fZeroOffset, 12);
        }
    }
}

// The caller's list: same rows, no help row, its own caption.
TEST(SeekOriginDialogs, OriginParamRowsWithoutHelp) {
    Env env;
    CC_Device_Config d = Device(2, 2);
    CMyArray<C_SeekOriginComb> groups;
    groups.Add(Group(u"a", 1, 1));
    auto f = std::async(std::launch::async, [&] { return d.SetReturnOriginParam(groups, nullptr); });
    OpenDlg o = WaitDlg(u"选择使用的轴和输入");
    ASSERT_NE(o.dlg, nullptr);
    EXPECT_EQ(o.dlg->GetRows()[0].GetSize(), 2);
    EXPECT_EQ(o.Sel(1, 0), 2);
    EXPECT_EQ(o.Sel(2, 0), 2);
    o.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(groups[0].iAxis, 1);
    EXPECT_EQ(groups[0].iIoIn, 1);
}

// The drive data and the reference position: shown from the group, stored
// only on confirm, always as 8 bytes.
TEST(SeekOriginDialogs, WorkingValues) {
    Env env;
    CC_Device_Config d = Device(1, 1);
    for (int confirm : {0, 1}) {
        CMyArray<C_SeekOriginComb> groups;
        groups.Add(Group(u"eight", 0, 0));
        groups.Add(Group(u"five", 0, 0));
        groups.Add(Group(u"neg", 0, 0));
        PackTwoInt32(groups[0].cAbsoluteDriverAppendData, 7, -3);
        groups[0].nAbsoluteValueBaseReferencePos = 123456789012LL;
        const unsigned char five[5] = {1, 2, 3, 4, 5};
        groups[1].cAbsoluteDriverAppendData.SetBuffer(five, 5);
        auto f = std::async(std::launch::async, [&] { return d.SetReturnOriginParam(groups, nullptr); });
        OpenDlg o = WaitDlg(u"选择使用的轴和输入");
        ASSERT_NE(o.dlg, nullptr);
        EXPECT_EQ(o.Text(6, 0), u"7");
        EXPECT_EQ(o.Text(7, 0), u"-3");
        EXPECT_EQ(o.Text(6, 2), u"0");
        EXPECT_EQ(o.Text(7, 2), u"0");
        o.Type(4, 2, u"1234.9");
        o.Type(4, 4, u"-1234.9");
        o.Type(6, 2, u"11");
        if (confirm) o.Confirm(); else o.Cancel();
        EXPECT_EQ(Result(f), confirm);
        int a = 0, b = 0;
        if (!confirm) {
            EXPECT_EQ(groups[1].cAbsoluteDriverAppendData.GetLogicalBufferSize(), 5);
            EXPECT_EQ(groups[1].nAbsoluteValueBaseReferencePos, 0);
            EXPECT_EQ(groups[2].cAbsoluteDriverAppendData.GetLogicalBufferSize(), 0);
            EXPECT_EQ(groups[0].nAbsoluteValueBaseReferencePos, 123456789012LL);
            continue;
        }
        EXPECT_EQ(groups[0].nAbsoluteValueBaseReferencePos, 123456789012LL);
        ASSERT_EQ(UnpackTwoInt32(a, b, groups[0].cAbsoluteDriverAppendData), 1);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, -3);
        EXPECT_EQ(groups[1].nAbsoluteValueBaseReferencePos, 1234);
        ASSERT_EQ(UnpackTwoInt32(a, b, groups[1].cAbsoluteDriverAppendData), 1);
        EXPECT_EQ(a, 11);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(groups[2].nAbsoluteValueBaseReferencePos, -1234);
        EXPECT_EQ(groups[2].cAbsoluteDriverAppendData.GetLogicalBufferSize(), 8);
    }
}

// An empty axis or input choice names the first such group and brings the
// dialog back, after a cancel as well; out-of-list choices open as 0.
TEST(SeekOriginDialogs, ChecksShowTheDialogAgain) {
    Env env;
    CC_Device_Config d = Device(2, 2);
    CMyArray<C_SeekOriginComb> groups;
    groups.Add(Group(u"first", -2, 0));  // beyond "不使用": shows no choice
    groups.Add(Group(u"second", -2, 0));
    groups[0].nSeekOriginMathodType = 4;
    groups[0].nSeekOriginFunctionSource = 9;
    groups[0].nDriverManufacturerID = 3;
    groups[1].nAbsoluteValueBaseReferencePos = 77;
    auto f = std::async(std::launch::async, [&] { return d.SetReturnOriginParam(groups, nullptr); });
    OpenDlg o = WaitDlg(u"选择使用的轴和输入");
    ASSERT_NE(o.dlg, nullptr);
    EXPECT_EQ(o.Sel(1, 0), -1);
    EXPECT_EQ(o.Sel(12, 0), 0);
    EXPECT_EQ(o.Sel(13, 0), 0);
    EXPECT_EQ(o.Sel(5, 0), 0);
    o.Cancel();
    OpenDlg again = WaitDlg(u"选择使用的轴和输入", o.h);
    ASSERT_NE(again.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"组<first>中的驱动轴没有指定"});
    EXPECT_EQ(groups[0].nSeekOriginMathodType, 0);
    EXPECT_EQ(groups[0].nSeekOriginFunctionSource, 0);
    EXPECT_EQ(groups[0].nDriverManufacturerID, 0);
    again.Choose(1, 0, 1);
    again.Confirm();
    OpenDlg third = WaitDlg(u"选择使用的轴和输入", again.h);
    ASSERT_NE(third.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"组<second>中的驱动轴没有指定"});
    third.Choose(1, 2, 2);
    third.Choose(2, 2, -1);
    third.Confirm();
    OpenDlg fourth = WaitDlg(u"选择使用的轴和输入", third.h);
    ASSERT_NE(fourth.dlg, nullptr);
    EXPECT_EQ(env.boxes.Take(), std::vector<std::u16string>{u"组<second>中的输入点没有指定"});
    fourth.Choose(2, 2, 2);
    // A reference position no 64-bit integer holds keeps the stored one.
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    fourth.Type(4, 2, u"1" + std::u16string(300, u'0'));  // 1e300
    fourth.Type(4, 0, u"9223372036854775808");               // 2^63, one past the largest
    fourth.Confirm();
    EXPECT_EQ(Result(f), 1);
    EXPECT_EQ(TakeCapturedDebugOutput().size(), 2u);
    SetDebugOutputCapture(false);
    EXPECT_TRUE(env.boxes.Take().empty());
    EXPECT_EQ(groups[0].iAxis, 0);
    EXPECT_EQ(groups[1].iAxis, 1);
    EXPECT_EQ(groups[1].iIoIn, 1);
    EXPECT_EQ(groups[1].nAbsoluteValueBaseReferencePos, 77);
    EXPECT_EQ(groups[0].nAbsoluteValueBaseReferencePos, 0);
}
