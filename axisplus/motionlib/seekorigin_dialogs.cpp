// The homing-group dialogs of the device configuration: one grid of fifteen
// columns with two lines per group, shown again until every group names its
// drive axis and its origin input.
#include <cmath>

#include "axisplus/motionlib/device_config.h"
#include "axisplus/motionlib/driveaccess.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"

namespace {

constexpr const char* kUnit = "MotionLib/C_Device_Config";

typedef CSmartPointer<CMyArray<CString>, 0> NameList;

const WCHAR* const kReturnZeroHelp =
    u"四轴卡Z相通道号：[ 0, 1, 2, 3]\r\n\r\n"
    u"六轴卡Z相通道号：[ 0, 1, 2, 3, 4, 5 ]\r\n\r\n"
    u"Z相搜索范围<±脉冲>：只代表方向，不代表搜索范围，填写任何正负数即可";

NameList NamesWithNone(const CMyArray<CString>& names) {
    NameList list(1);
    FillChoiceNamesWithNone(*list, names);
    return list;
}

// The stored reference position from the edited one, truncated toward zero.
// A value that is not a number or lies beyond the 64-bit range keeps the
// stored one: converting it would be undefined.
void StoreReferencePos(C_SeekOriginComb& group, double edited) {
    const double t = std::trunc(edited);
    if (std::isfinite(t) && t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
        group.nAbsoluteValueBaseReferencePos = static_cast<__int64>(t);
        return;
    }
    CString text;
    text.Format(u"组<%s>的基准位置超出范围,保持 %lld", group.strName.GetString(),
                static_cast<long long>(group.nAbsoluteValueBaseReferencePos));
    OutputDebugStringW(text.GetString());
}

// One pass after another until no group lacks its axis or input; returns the
// result of the last pass (1 confirmed, 0 cancelled). With no group the
// outcome counts as confirmed.
int EditSeekOriginGroups(const CC_Device_Config& device, CMyArray<C_SeekOriginComb>& groups, const WCHAR* caption,
                         bool helpRow, HWND parent) {
    for (;;) {
        CMyArray<CString> axisNames, inputNames;
        device.GetAxisNameList(axisNames);
        device.GetIoInNameList(inputNames);
        NameList axes = NamesWithNone(axisNames), inputs = NamesWithNone(inputNames);
        NameList makers(1), methods(1), sources(1);
        makers->Add(CString(u"松下绝对值"));
        FillSeekOriginMethodNames(*methods);
        FillSeekOriginSourceNames(*sources);

        const int n = groups.GetSize();
        CMyArray<double> refPos(n);
        CMyArray<int> comm(n), driverIdx(n);
        for (int i = 0; i < n; ++i) {
            refPos[i] = static_cast<double>(groups[i].nAbsoluteValueBaseReferencePos);
            comm[i] = 0;
            driverIdx[i] = 0;
            int a = 0, b = 0;
            if (UnpackTwoInt32(a, b, groups[i].cAbsoluteDriverAppendData)) {
                comm[i] = a;
                driverIdx[i] = b;
            }
        }

        CParameterInOutDlg dlg;
        dlg.SetCaptionName(caption);
        for (int i = 0; i < n; ++i) {
            C_SeekOriginComb& g = groups[i];
            ++g.iAxis;
            ++g.iIoIn;
            if (g.nSeekOriginMathodType < 0 || g.nSeekOriginMathodType > 1) g.nSeekOriginMathodType = 0;
            if (g.nSeekOriginFunctionSource < 0 || g.nSeekOriginFunctionSource > 1) g.nSeekOriginFunctionSource = 0;
            // The maker list holds one entry: a stored value outside it
            // (from a file) is the first entry, as the other two choices.
            if (g.nDriverManufacturerID != 0) g.nDriverManufacturerID = 0;
            dlg.AddDataEdit(u"名称", 0, 5, g.strName, 1, 0, nullptr);
            dlg.AddDropdownList(u"驱动轴", 1, 5, axes, g.iAxis, 1, 0, nullptr);
            dlg.AddDropdownList(u"输入点", 2, 5, inputs, g.iIoIn, 1, 0, nullptr);
            dlg.AddDataEditBool(u"绝对值码盘", 3, 7, g.bAbsoluteValueAxis, 1, 0, nullptr);
            dlg.AddDataEdit(u"基准位置<脉冲>", 4, 7, refPos[i], 16, 1, 0, nullptr);
            dlg.AddDropdownList(u"驱动器厂商", 5, 5, makers, g.nDriverManufacturerID, 1, 0, nullptr);
            dlg.AddDataEdit(u"Comm", 6, 3, comm[i], 1, 0, nullptr);
            dlg.AddDataEdit(u"DriverIdx", 7, 4, driverIdx[i], 1, 0, nullptr);
            dlg.AddDataEditBool(u" 正向寻零", 8, 7, g.bDir, 1, 0, nullptr);
            dlg.AddDataEditBool(u"设置零点偏移", 9, 7, g.bSetZeroOffset, 1, 0, nullptr);
            dlg.AddDataEdit(u"零位偏移", 10, 4, g.fZeroOffset, 16, 1, 0, nullptr);
            dlg.AddDataEdit(u"迭代倍数", 11, 4, g.fMultiple, 16, 1, 0, nullptr);
            dlg.AddDropdownList(u"回零方式", 12, 7, methods, g.nSeekOriginMathodType, 1, 0, nullptr);
            dlg.AddDropdownList(u"回零过程来源", 13, 7, sources, g.nSeekOriginFunctionSource, 1, 0, nullptr);
            dlg.AddDataEdit(u"单触发零位调整", 14, 7, g.fZeroOffsetAdjVal, 16, 1, 0, nullptr);
            dlg.AddBlank(0, 3, 1, 1, 0, nullptr);
            dlg.AddDataEdit(u"Z相CANID<-1>", 1, 7, g.iCANID, 1, 0, nullptr);
            dlg.AddDataEdit(u"Z相通道号", 2, 5, g.nChannel, 1, 0, nullptr);
            dlg.AddDataEdit(u"Z相搜索范围<±脉冲>", 3, 10, g.fSeekIndex_Range_pulse, 16, 1, 0, nullptr);
            dlg.AddDataEdit(u"回零速度", 4, 4, g.sSpeed.fVel, 16, 1, 0, nullptr);
            for (int col = 5; col < 15; ++col) dlg.AddBlank(col, 3, 1, 1, 0, nullptr);
        }
        CString help(kReturnZeroHelp);
        if (helpRow) dlg.AddDataDisp(u"", 0, 0, help, 2, 15, 0, nullptr);

        const int confirmed = n > 0 ? (dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, parent, 1) ? 1 : 0) : 1;

        CString problem;
        for (int i = 0; i < n; ++i) {
            C_SeekOriginComb& g = groups[i];
            --g.iAxis;
            --g.iIoIn;
            if (problem.IsEmpty()) {
                if (g.iAxis < -1)
                    problem.Format(u"组<%s>中的驱动轴没有指定", g.strName.GetString());
                else if (g.iIoIn < -1)
                    problem.Format(u"组<%s>中的输入点没有指定", g.strName.GetString());
            }
            MOTIONLIB_CHECK(g.nSeekOriginMathodType == 0 || g.nSeekOriginMathodType == 1, kUnit);
            MOTIONLIB_CHECK(g.nSeekOriginFunctionSource == 0 || g.nSeekOriginFunctionSource == 1, kUnit);
            MOTIONLIB_CHECK(g.nDriverManufacturerID == 0, kUnit);
            if (confirmed) {
                StoreReferencePos(g, refPos[i]);
                PackTwoInt32(g.cAbsoluteDriverAppendData, comm[i], driverIdx[i]);
            }
        }
        if (problem.IsEmpty()) return confirmed;
        MessageBoxW(parent, problem.GetString(), nullptr, MB_OK);
    }
}

}  // namespace

int CC_Device_Config::SetReturnZeroConfig(HWND parent) {
    SeekOriginCombine.SetArraySize(AxisSetting.GetSize());
    return EditSeekOriginGroups(*this, SeekOriginCombine, u"设置运动轴寻找原点.", true, parent);
}

int CC_Device_Config::SetReturnOriginParam(CMyArray<C_SeekOriginComb>& groups, HWND parent) {
    if (groups.GetSize() == 0) return 0;
    return EditSeekOriginGroups(*this, groups, u"选择使用的轴和输入", false, parent);
}
