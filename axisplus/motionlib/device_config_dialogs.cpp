// The parameter dialogs of the device configuration and their choice lists.
//
// A list dialog first asks for the number of elements, resizes the list and
// then shows one line of rows per element.
#include "axisplus/motionlib/device_config.h"
#include "axisplus/motionlib/driveaccess.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/win/msgbox.h"

namespace {

// Shown by SetAxisConfig under the axis rows as two lines across five columns. The dialog test
// compares this text character by character, so a change here needs the same change there.
const WCHAR* const kAxisHelp = u"四轴卡：CAN通道[ 0, 1, 2, 3 ]\r\n\r\n六轴卡：CAN通道[ 0, 1, 2, 3, 4, 5 ]";

// The user works the ratio out by hand and types it in; nothing here calculates it. With 10000
// pulses per motor turn and a reduction of 3, the output turns once per 30000 pulses, so a 10 mm
// lead gives 3000 per mm and a rotary axis about 83.33 per degree.
const WCHAR* const kRatioHelp =
    u"直线轴：ratio = 输出轴每圈脉冲数 / 每圈行程mm（例如导程mm）\r\n\r\n"
    u"旋转轴：ratio = 输出轴每圈脉冲数 / 360°\r\n\r\n"
    u"输出轴每圈脉冲数 = 电机每圈脉冲数*减速比";

// The index ranges follow one another by signal kind. On the four-axis card 0-7 are plain inputs,
// 16-19 alarms, 20-23 in-position, 24-27 servo ready and 28-31 ZIndex, four indices per kind after
// the plain ones; the six-axis card uses six per kind, starting at 24.
const WCHAR* const kInputHelp =
    u"四轴卡IO输入：CAN通道[ 4 ], 序号[ 0, 1, ..., 7 ]\r\n\r\n"
    u"六轴卡IO输入：CAN通道[ 6 ],  序号[ 0, 1, 2, ..., 11 ]\r\n\r\n"
    u"普通IO卡IO输入：CAN通道[ 4 ], 序号[ 0, 1, 2, ..., X ]\r\n\r\n"
    u"四轴卡IO输入报警信号：CAN通道[ 4 ], 序号[ 16, 17, 18, 19 ]\r\n\r\n"
    u"六轴卡IO输入报警信号：CAN通道[ 6 ], 序号[ 24, 25, 26, 27, 28, 29 ]\r\n\r\n"
    u"四轴卡IO输入到位信号：CAN通道[ 4 ], 序号[ 20, 21, 22, 23 ]\r\n\r\n"
    u"六轴卡IO输入到位信号：CAN通道[ 6 ], 序号[ 30, 31, 32, 33, 34, 35 ]\r\n\r\n"
    u"四轴卡IO输入伺服准备好：CAN通道[ 4 ], 序号[ 24, 25, 26, 27 ]\r\n\r\n"
    u"六轴卡IO输入伺服准备好：CAN通道[ 6 ], 序号[ 36, 37, 38, 39, 40, 41 ]\r\n\r\n"
    u"四轴卡IO输入ZIndex：CAN通道[ 4 ], 序号[ 28, 29, 30, 31 ]\r\n\r\n"
    u"六轴卡IO输入ZIndex：CAN通道[ 6 ], 序号[ 42, 43, 44, 45, 46, 47 ]\r\n\r\n";

// Outputs are numbered the same way: on the four-axis card 8-11 enable the servos and 12-15 clear
// alarms, on the six-axis card 12-17 and 18-23.
const WCHAR* const kOutputHelp =
    u"四轴卡IO输出：CAN通道[ 4 ], 序号[ 0, 1, ..., 7 ]\r\n\r\n"
    u"六轴卡IO输出：CAN通道[ 6 ],  序号[ 0, 1, 2, ..., 11 ]\r\n\r\n"
    u"普通IO卡IO输出：CAN通道[ 3 ], 序号[0, 1, 2, ..., X ]\r\n\r\n"
    u"四轴卡IO输出伺服使能：CAN通道[ 4 ], 序号[ 8, 9, 10, 11 ]\r\n\r\n"
    u"六轴卡IO输出伺服使能：CAN通道[ 6 ], 序号[ 12, 13, 14, 15, 16, 17 ]\r\n\r\n"
    u"四轴卡IO输出清除报警：CAN通道[ 4 ], 序号[ 12, 13, 14, 15 ]\r\n\r\n"
    u"六轴卡IO输出清除报警：CAN通道[ 6 ], 序号[ 18, 19, 20, 21, 22, 23 ]\r\n\r\n";

// Folds the dialog's result into exactly 1 or 0. The public methods pass this value on unchanged,
// and SetAxisConfig compares it with 1.
int Show(CParameterInOutDlg& dlg, HWND parent) { return dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, parent, 1) ? 1 : 0; }

// The count dialog; the count is a range-limited edit, so the dialog's own
// check refuses a negative number and stays open. 0 when cancelled.
int AskCount(const WCHAR* caption, const WCHAR* label, float width, int& count) {
    // The edit is bound to count, so it opens with the value passed in and the new number comes
    // back through the same reference. Callers pass a local copy of the list size and resize after
    // a 1, which leaves the list untouched when this dialog is cancelled.
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(caption);
    // The upper bound is the largest 32-bit int, so an accepted number fits count.
    dlg.AddDataEditRange(label, 0, width, count, 0, 2147483647.0, 1, 0, nullptr);
    return Show(dlg, nullptr);
}

// The help row after the element rows.
void AddHelp(CParameterInOutDlg& dlg, CString& text, int lines, int colSpan) {
    // The text comes in as a non-const reference, so a literal cannot be passed directly. Callers
    // build a local CString that lives until Show has returned.
    dlg.AddDataDisp(u"", 0, 0, text, lines, colSpan, 0, nullptr);
}

// Pages of ten points: 0 as soon as a page is cancelled.
template <class Point, class AddRows>
int ShowPointPages(CMyArray<Point>& points, const WCHAR* pageCaption, const WCHAR* help, int helpLines,
                   int helpSpan, AddRows addRows) {
    // An empty list never enters the loop and returns 1, so a confirmed count of 0 is a success
    // without a page.
    const int count = points.GetSize();
    for (int first = 0; first < count; first += 10) {
        // The last page is cut at the final element. With 12 points the pages are 0-9 and 10-11:
        // for first = 10, 19 is not below 11, so last becomes 11.
        const int last = first + 9 < count - 1 ? first + 9 : count - 1;
        CParameterInOutDlg dlg;
        CString caption;
        // pageCaption has to hold three %d, filled in the order first, last, total. The compiler
        // cannot check this because the format arrives as a parameter.
        caption.Format(pageCaption, first, last, count);
        dlg.SetCaptionName(caption.GetString());
        // addRows receives the index in the whole list, not the row on the page, so the label
        // array and the point are addressed by the same number on later pages.
        for (int i = first; i <= last; ++i) addRows(dlg, i, points[i]);
        CString text(help);
        AddHelp(dlg, text, helpLines, helpSpan);
        // The rows are bound to the points themselves, so pages confirmed before a cancelled one
        // have already stored their edits and nothing rolls them back.
        if (!Show(dlg, nullptr)) return 0;
    }
    return 1;
}

// One list is built and then handed to a whole column of dropdowns, instead of one list per row.
typedef CSmartPointer<CMyArray<CString>, 0> NameList;

// The extra first entry shifts the names by one: stored index -1 is selection 0 and stored index k
// is selection k + 1. Callers therefore add 1 before the dialog opens and subtract 1 after it
// closes, whichever button ended it.
NameList NamesWithNone(const CMyArray<CString>& names) {
    NameList list(1);
    FillChoiceNamesWithNone(*list, names);
    return list;
}

// Passed to MOTIONLIB_CHECK as the place of the failure. The tests look for this text in the
// report, so it must keep its spelling.
constexpr const char* kUnit = "MotionLib/C_Device_Config";

// A number row: an edit with 16 decimals, or a display with 8.
void AddNumber(CParameterInOutDlg& dlg, const WCHAR* label, int col, float width, double& value, bool editable) {
    // Both branches keep the same column and width, so the layout of a dialog does not shift with
    // the edit mode; what changes is whether the value can be typed.
    if (editable)
        dlg.AddDataEdit(label, col, width, value, 16, 1, 0, nullptr);
    else
        dlg.AddDataDisp(label, col, width, value, 8, 1, 0, nullptr);
}

// Shows dlg when it holds rows; 1 when there was nothing to show.
int ShowIfRows(CParameterInOutDlg& dlg, int rows, HWND parent) { return rows > 0 ? Show(dlg, parent) : 1; }

// An index outside -1 .. count - 1 becomes -1.
void LimitIndex(int& index, int count) {
    // Has to run before the caller adds 1, so that the selection lands in 0 .. count. With count
    // 1, index 0 stays, while 1 and -3 become -1; with count 0 the result is -1 for whatever was
    // stored.
    if (index < -1 || index >= count) index = -1;
}

}  // namespace

// list is emptied before names is read, so the two must be different arrays.
void FillChoiceNamesWithNone(CMyArray<CString>& list, const CMyArray<CString>& names) {
    list.SetArraySize(0);
    list.Add(CString(u"不使用"));
    for (int i = 0; i < names.GetSize(); ++i) list.Add(names[i]);
}

// Clears first, so a repeated call on the same array does not append duplicates. A dropdown stores
// the position, so swapping entries would change what an already stored number selects.
void FillSeekOriginMethodNames(CMyArray<CString>& names) {
    names.SetArraySize(0);
    names.Add(CString(u"双次触发"));
    names.Add(CString(u"单次触发"));
}

// Position carries the meaning here too: 0 is the internal method and 1 the external one.
void FillSeekOriginSourceNames(CMyArray<CString>& names) {
    names.SetArraySize(0);
    names.Add(CString(u"内部方法"));
    names.Add(CString(u"外部方法"));
}

// Runs up to three dialogs in a row: count, properties, ratio. The result is 1 when the last is
// confirmed, but earlier steps are not undone: cancelling the properties keeps the new size, and
// cancelling the ratio also keeps the confirmed properties.
int CC_Device_Config::SetAxisConfig() {
    int count = AxisSetting.GetSize();
    if (!AskCount(u"设置运动轴", u"数量", 20, count)) return 0;
    // Resized before rows are built, because the dialog binds to fields inside the elements. A
    // resize while it is open could move them.
    AxisSetting.SetArraySize(count);
    if (count > 0) {
        CParameterInOutDlg dlg;
        dlg.SetCaptionName(u"设置运动轴属性");
        // One string per row, sized up front. The label pointer handed over below comes from
        // labels[i], so a single reused buffer would change under the rows added earlier.
        CMyArray<CString> labels(count);
        for (int i = 0; i < count; ++i) {
            C_Axis_Follow& a = AxisSetting[i];
            labels[i].Format(u"CANID %d 名称", a.iCANID);
            dlg.AddDataEdit(labels[i].GetString(), 0, 7, a.strName, 1, 0, nullptr);
            dlg.AddDataEdit(u"CANID(1-15,0虚拟)", 1, 8, a.iCANID, 1, 0, nullptr);
            dlg.AddDataEdit(u"CAN通道", 2, 4, a.iChannel, 1, 0, nullptr);
            dlg.AddDataEditBool(u" 忽略限位", 3, 7, a.Basic_Param.bIgnoreLimit, 1, 0, nullptr);
            dlg.AddDataEditBool(u" 非虚拟轴", 4, 6, a.bUse, 1, 0, nullptr);
        }
        CString help(kAxisHelp);
        AddHelp(dlg, help, 2, 5);
        if (!Show(dlg, nullptr)) return 0;
    }
    // With no axes SetAxisRatio returns 1 at once, so setting the count to 0 ends successfully
    // after the count dialog alone.
    return SetAxisRatio(nullptr) == 1 ? 1 : 0;
}

// Also callable on its own with a parent window. It never resizes the list, and having no axes
// counts as confirmed.
int CC_Device_Config::SetAxisRatio(HWND parent) {
    const int count = AxisSetting.GetSize();
    if (count == 0) return 1;
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"设置轴传动比");
    for (int i = 0; i < count; ++i) {
        C_Axis_Follow& a = AxisSetting[i];
        // The name is for display here; it shows what was typed in the property dialog just before
        // when called from SetAxisConfig.
        dlg.AddDataDisp(u"", 0, 16, a.strName, 1, 1, 0, nullptr);
        dlg.AddDataEdit(u"传动比", 1, 12, a.Basic_Param.fRaito, 16, 1, 0, nullptr);
    }
    CString help(kRatioHelp);
    AddHelp(dlg, help, 2, 2);
    return Show(dlg, parent);
}

int CC_Device_Config::SetIoInConfig() {
    int count = IoInSetting.GetSize();
    if (!AskCount(u"输入点设置", u"输入点数量", 20, count)) return 0;
    IoInSetting.SetArraySize(count);
    // Covers the points of all pages, since the row builder indexes it with the list index. It is
    // captured by reference and outlives the page loop.
    CMyArray<CString> labels(count);
    return ShowPointPages(IoInSetting, u"输入点设置 %d - %d ,共 %d", kInputHelp, 7, 5,
                          [&](CParameterInOutDlg& dlg, int i, C_IoIn_AuxAction& p) {
                              labels[i].Format(u"输入点 %d 名称", i);
                              dlg.AddDataEdit(labels[i].GetString(), 0, 10, p.strName, 1, 0, nullptr);
                              dlg.AddDataEdit(u"CANID", 1, 5, p.iCANID, 1, 0, nullptr);
                              dlg.AddDataEdit(u"CAN通道", 2, 5, p.iChannel, 1, 0, nullptr);
                              dlg.AddDataEdit(u"序号", 3, 5, p.iIndex, 1, 0, nullptr);
                              dlg.AddDataEditBool(u" 反相", 4, 5, p.bInvert, 1, 0, nullptr);
                          });
}

int CC_Device_Config::SetIoOutConfig() {
    int count = IoOutSetting.GetSize();
    if (!AskCount(u"输出点设置", u"输出点数量", 20, count)) return 0;
    IoOutSetting.SetArraySize(count);
    CMyArray<CString> labels(count);
    // Outputs have four columns, without the invert flag of the inputs, which is why the help row
    // spans 4 here and 5 there.
    return ShowPointPages(IoOutSetting, u"输出点设置 %d - %d ,共 %d", kOutputHelp, 5, 4,
                          [&](CParameterInOutDlg& dlg, int i, C_IoOut_AuxAction& p) {
                              labels[i].Format(u"输出点 %d 名称", i);
                              dlg.AddDataEdit(labels[i].GetString(), 0, 11, p.strName, 1, 0, nullptr);
                              dlg.AddDataEdit(u"CANID", 1, 6, p.iCANID, 1, 0, nullptr);
                              dlg.AddDataEdit(u"CAN通道", 2, 6, p.iChannel, 1, 0, nullptr);
                              dlg.AddDataEdit(u"序号", 3, 6, p.iIndex, 1, 0, nullptr);
                          });
}

int CC_Device_Config::SetAxisIoSignal() {
    // Repeats until no axis is left without a choice. Names and dropdown list are rebuilt on each
    // pass, while the indices chosen so far stay in AxisSetting.
    for (;;) {
        CMyArray<CString> names;
        GetIoInNameList(names);
        NameList inputs = NamesWithNone(names);
        const int count = AxisSetting.GetSize();
        // Stands as the result when there are no axes and no dialog opens.
        int confirmed = 1;
        if (count > 0) {
            CParameterInOutDlg dlg;
            dlg.SetCaptionName(u"设置轴相关IO信号");
            for (int i = 0; i < count; ++i) {
                C_Axis_Follow& a = AxisSetting[i];
                // Shifts the stored index onto the list with its leading "不使用" entry. An index
                // beyond the inputs is deliberately not limited here: it matches no entry, so the
                // dropdown opens without a selection.
                ++a.iInPosIoIn;
                ++a.iWarningIoIn;
                dlg.AddDataDisp(u"", 0, 12, a.strName, 1, 1, 0, nullptr);
                dlg.AddDropdownList(u"到位信号", 1, 8, inputs, a.iInPosIoIn, 1, 0, nullptr);
                dlg.AddDropdownList(u"报警信号", 2, 8, inputs, a.iWarningIoIn, 1, 0, nullptr);
            }
            confirmed = Show(dlg, nullptr);
        }
        CString problem;
        // Undoes the shift for all axes before anything is checked, after a cancel as well.
        // Otherwise the next pass would add 1 a second time.
        for (int i = 0; i < count; ++i) {
            C_Axis_Follow& a = AxisSetting[i];
            --a.iInPosIoIn;
            --a.iWarningIoIn;
        }
        // "不使用" is a valid choice and comes back as -1; an empty dropdown gives -1, which the
        // subtraction turns into -2. In-position signals of all axes are checked before warning
        // signals, and the first problem found is the one reported.
        for (int i = 0; i < count && problem.IsEmpty(); ++i)
            if (AxisSetting[i].iInPosIoIn < -1) problem.Format(u"轴<%s>没有配置到位信号", AxisSetting[i].strName.GetString());
        for (int i = 0; i < count && problem.IsEmpty(); ++i)
            if (AxisSetting[i].iWarningIoIn < -1) problem.Format(u"轴<%s>没有配置报警信号", AxisSetting[i].strName.GetString());
        // A cancel returns 0 here if the indices pass the check. A stored 7 with two inputs goes
        // to 8 and back to 7, so it survives a cancel, whereas confirming the empty dropdown would
        // yield -2 and reopen the dialog.
        if (problem.IsEmpty()) return confirmed;
        MessageBoxW(nullptr, problem.GetString(), nullptr, MB_OK);
    }
}

int CC_Device_Config::SetDataOutConfig() {
    int count = DataOutSetting.GetSize();
    if (!AskCount(u"数据输出点设置", u"数据输出点数量", 20, count)) return 0;
    DataOutSetting.SetArraySize(count);
    // No elements means nothing to edit, so the confirmed count is already the full result.
    if (count == 0) return 1;
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"数据输出属性设置");
    CMyArray<CString> labels(count);
    for (int i = 0; i < count; ++i) {
        C_DataInOutParam& p = DataOutSetting[i];
        labels[i].Format(u"数据输出点 %d 名称", i);
        dlg.AddDataEdit(labels[i].GetString(), 0, 10, p.strName, 1, 0, nullptr);
        dlg.AddDataEdit(u"CANID(1-15)", 1, 8, p.iCANID, 1, 0, nullptr);
        dlg.AddDataEdit(u"CAN通道", 2, 4, p.iChannel, 1, 0, nullptr);
        dlg.AddDataEdit(u"基础值", 3, 8, p.fBaseData, 16, 1, 0, nullptr);
        dlg.AddDataEdit(u"幅度", 4, 8, p.fAmplitude, 16, 1, 0, nullptr);
    }
    return Show(dlg, nullptr);
}

int CC_Device_Config::SetDataInConfig() {
    int count = DataInSetting.GetSize();
    if (!AskCount(u"数据输入点设置", u"数据输入点数量", 20, count)) return 0;
    DataInSetting.SetArraySize(count);
    if (count == 0) return 1;
    for (;;) {
        // The type list has no "不使用" entry, so the selection is the stored type itself and no
        // shift is needed; -1 means nothing chosen.
        NameList types(1);
        GetInputDataTypeNames(*types);
        CParameterInOutDlg dlg;
        dlg.SetCaptionName(u"数据输入属性设置");
        CMyArray<CString> labels(count);
        for (int i = 0; i < count; ++i) {
            C_DataInOutParam& p = DataInSetting[i];
            labels[i].Format(u"数据输入点 %d 名称", i);
            dlg.AddDataEdit(labels[i].GetString(), 0, 10, p.strName, 1, 0, nullptr);
            dlg.AddDataEdit(u"CANID(1-15)", 1, 8, p.iCANID, 1, 0, nullptr);
            dlg.AddDataEdit(u"CAN通道", 2, 4, p.iChannel, 1, 0, nullptr);
            dlg.AddDropdownList(u"数据类型", 3, 10, types, p.iDataType, 1, 0, nullptr);
            dlg.AddDataEdit(u"基础值", 4, 8, p.fBaseData, 16, 1, 0, nullptr);
            dlg.AddDataEdit(u"幅度", 5, 8, p.fAmplitude, 16, 1, 0, nullptr);
        }
        const int confirmed = Show(dlg, nullptr);
        CString problem;
        // Runs after a cancel too, so the property dialog returns until the inputs have a type.
        // The count was settled before the loop and is not asked again.
        for (int i = 0; i < count && problem.IsEmpty(); ++i)
            if (DataInSetting[i].iDataType < 0)
                problem.Format(u"数据输入点<%s> 没有指定数据类型", DataInSetting[i].strName.GetString());
        if (problem.IsEmpty()) return confirmed;
        MessageBoxW(nullptr, problem.GetString(), nullptr, MB_OK);
    }
}

// Both lists start with "不使用", so callers must use indices shifted by 1. They are built from the
// current axes and data inputs and go stale if either is resized.
void CC_Device_Config::AnalogChoiceLists(CMyArray<CString>& axes, CMyArray<CString>& dataIns) const {
    CMyArray<CString> axisNames, dataNames;
    GetAxisNameList(axisNames);
    for (int i = 0; i < DataInSetting.GetSize(); ++i) dataNames.Add(DataInSetting[i].strName);
    FillChoiceNamesWithNone(axes, axisNames);
    FillChoiceNamesWithNone(dataIns, dataNames);
}

int CC_Device_Config::SetAnalog2AxisConfig() {
    int count = Analog2AxisMap.GetSize();
    if (!AskCount(u"设置模拟输入轴控制映射", u"模拟输入轴控制数量", 25, count)) return 0;
    Analog2AxisMap.SetArraySize(count);
    if (count == 0) return 1;
    NameList axes(1), dataIns(1);
    AnalogChoiceLists(*axes, *dataIns);
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"设置模拟输入轴控制映射");
    for (int i = 0; i < count; ++i) {
        CAnalog2Axis& m = Analog2AxisMap[i];
        // Limit first, then shift: a mapping to an axis or data input that no longer exists opens
        // as "不使用". The correction is made in the stored mapping, so it remains after a cancel.
        LimitIndex(m.iAxis, AxisSetting.GetSize());
        LimitIndex(m.iDataIn, DataInSetting.GetSize());
        ++m.iAxis;
        ++m.iDataIn;
        dlg.AddDataEdit(u"名称", 0, 10, m.strName, 1, 0, nullptr);
        dlg.AddDropdownList(u"数据输入点", 1, 15, dataIns, m.iDataIn, 1, 0, nullptr);
        dlg.AddDropdownList(u"驱动轴", 2, 15, axes, m.iAxis, 1, 0, nullptr);
    }
    const int confirmed = Show(dlg, nullptr);
    // Undoes the shift whichever button closed the dialog; leaving it out on cancel would move the
    // mappings one axis and one input further.
    for (int i = 0; i < count; ++i) {
        --Analog2AxisMap[i].iAxis;
        --Analog2AxisMap[i].iDataIn;
    }
    return confirmed;
}

int CC_Device_Config::SetAnalog2AxisItem(int index) {
    // Checked before anything is touched, so a bad index returns 0 without a dialog, the same
    // value as a cancel.
    if (index < 0 || index >= Analog2AxisMap.GetSize()) return 0;
    NameList axes(1), dataIns(1);
    AnalogChoiceLists(*axes, *dataIns);
    CAnalog2Axis& m = Analog2AxisMap[index];
    LimitIndex(m.iAxis, AxisSetting.GetSize());
    LimitIndex(m.iDataIn, DataInSetting.GetSize());
    CParameterInOutDlg dlg;
    CString caption;
    caption.Format(u"设置组<%s>模拟输入轴控制映射", m.strName.GetString());
    dlg.SetCaptionName(caption.GetString());
    // Comes after the limits above and is undone right after Show, as in SetAnalog2AxisConfig.
    ++m.iAxis;
    ++m.iDataIn;
    dlg.AddDataEdit(u"名称", 0, 10, m.strName, 1, 0, nullptr);
    dlg.AddDropdownList(u"输入点", 1, 10, dataIns, m.iDataIn, 1, 0, nullptr);
    dlg.AddDropdownList(u"驱动轴", 2, 10, axes, m.iAxis, 1, 0, nullptr);
    const int confirmed = Show(dlg, nullptr);
    --m.iAxis;
    --m.iDataIn;
    return confirmed;
}

int CC_Device_Config::SelectAxisAndIoIn(CMyArray<int>& axes, CMyArray<int>& inputs) {
    // Both arrays are input and output: their sizes set the number of rows and their values the
    // first selections. With nothing to choose the result is 0, unlike the dialogs above, which
    // return 1 for an empty list.
    if (axes.GetSize() == 0 && inputs.GetSize() == 0) return 0;
    CMyArray<CString> axisNames, inputNames;
    GetAxisNameList(axisNames);
    GetIoInNameList(inputNames);
    NameList axisChoice = NamesWithNone(axisNames), inputChoice = NamesWithNone(inputNames);
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"选择使用的轴和输入");
    // Without axis rows the inputs move to column 0, so the dialog has no empty first column.
    const int inputCol = axes.GetSize() > 0 ? 1 : 0;
    for (int i = 0; i < axes.GetSize(); ++i) {
        LimitIndex(axes[i], AxisSetting.GetSize());
        ++axes[i];
        dlg.AddDropdownList(u"轴索引", 0, 15, axisChoice, axes[i], 1, 0, nullptr);
    }
    for (int i = 0; i < inputs.GetSize(); ++i) {
        LimitIndex(inputs[i], IoInSetting.GetSize());
        ++inputs[i];
        dlg.AddDropdownList(u"IO输入", inputCol, 15, inputChoice, inputs[i], 1, 0, nullptr);
    }
    const int confirmed = Show(dlg, nullptr);
    // Restores the caller's indices after a cancel as well, except that those outside the device
    // have become -1.
    for (int i = 0; i < axes.GetSize(); ++i) --axes[i];
    for (int i = 0; i < inputs.GetSize(); ++i) --inputs[i];
    return confirmed;
}

int CC_Device_Identification_Config::SetDeviceIdentification(int mask, HWND parent) {
    // Each bit of mask adds one row: bit 0 the GUID, bit 1 the type, bits 2 to 7 the names. So
    // 0x81 shows the GUID and the model name, and bits from 8 up have no effect.
    const Guid& g = m_DeviceGuid;
    CString guid;
    // Prints the usual 8-4-4-4-12 grouping. The first two bytes of Data4 are joined into the
    // fourth group, so 0x01 and 0x02 print as 0102, and the other six form the last group.
    guid.Format(u"%08X-%04X-%04X-%04X-%02X%02X%02X%02X%02X%02X", g.Data1, unsigned(g.Data2), unsigned(g.Data3),
                unsigned(g.Data4[0]) << 8 | g.Data4[1], unsigned(g.Data4[2]), unsigned(g.Data4[3]),
                unsigned(g.Data4[4]), unsigned(g.Data4[5]), unsigned(g.Data4[6]), unsigned(g.Data4[7]));
    struct NameRow {
        const WCHAR* label;
        CString* value;
    };
    // The order is tied to the mask: entry b - 2 belongs to bit b. A name inserted in the middle
    // would change the meaning of the bits after it.
    const NameRow names[] = {{u"用户设定设备名称", &m_strFriendlyName}, {u"用户自定义名称", &m_strUserDefineName},
                             {u"销售商名称", &m_strVendorName},       {u"设备种类", &m_strDeviceClass},
                             {u"设备开发商", &m_strDeviceFactory},     {u"设备模型名称", &m_strModelName}};
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"配置设备信息");
    int rows = 0;
    if (mask & 1) {
        dlg.AddDataDisp(u"设备GUID", 0, 20, guid, 1, 1, 0, nullptr);
        ++rows;
    }
    if (mask & 2) {
        dlg.AddDataEdit(u"设备类型( >= -1 )", 0, 20, m_nDeviceTypeID, 1, 0, nullptr);
        ++rows;
    }
    for (int b = 2; b < 8; ++b) {
        if (!(mask & (1 << b))) continue;
        dlg.AddDataEdit(names[b - 2].label, 0, 20, *names[b - 2].value, 1, 0, nullptr);
        ++rows;
    }
    const int confirmed = rows > 0 ? Show(dlg, parent) : 1;
    // Applied whatever the mask and the button were, so a stored or typed -5 leaves as -1.
    if (m_nDeviceTypeID < -1) m_nDeviceTypeID = -1;
    return confirmed;
}

int CC_Device_Config::SetAxisParam(HWND parent) {
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"设置运动轴参数");
    for (int i = 0; i < AxisSetting.GetSize(); ++i) {
        // Sits inside the loop, so an odd mode is reported once there is an axis to show; with an
        // empty list the method returns 1 without looking at it.
        MOTIONLIB_CHECK(m_bFullEditMode == 0 || m_bFullEditMode == 1, kUnit);
        C_Axis_Follow& a = AxisSetting[i];
        dlg.AddDataDisp(u"", 0, 7, a.strName, 1, 1, 0, nullptr);
        AddNumber(dlg, u"负向参考位置", 1, 7, a.Basic_Param.fBasePos, true);
        // The stroke can be typed in full edit mode and is displayed otherwise; the other fields
        // of the line are editable in both modes.
        AddNumber(dlg, u"行程", 2, 7, a.Basic_Param.fStroke, m_bFullEditMode == 1);
        dlg.AddDataEdit(u"数值单位", 3, 12, a.strUnitName, 1, 0, nullptr);
        dlg.AddDataEditBool(u" 忽略限位", 4, 7, a.Basic_Param.bIgnoreLimit, 1, 0, nullptr);
    }
    return ShowIfRows(dlg, AxisSetting.GetSize(), parent);
}

int CC_Device_Config::SetAxisSpeed(HWND parent) {
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"运动轴");
    int rows = 0;
    for (int i = 0; i < AxisSetting.GetSize(); ++i) {
        C_Axis_Follow& a = AxisSetting[i];
        // An axis that follows another gets no line. rows therefore counts the lines added, and a
        // device with followers alone shows no dialog and returns 1.
        if (a.iFollowFromAxis != -1) continue;
        MOTIONLIB_CHECK(m_bFullEditMode == 0 || m_bFullEditMode == 1, kUnit);
        ++rows;
        dlg.AddDataDisp(u"", 0, 7, a.strName, 1, 1, 0, nullptr);
        AddNumber(dlg, u"最大速度", 1, 7, a.Free_Move_Param.fVel, true);
        AddNumber(dlg, u"最大加速度", 2, 7, a.Free_Move_Param.fAcc, m_bFullEditMode == 1);
        AddNumber(dlg, u"最大加加速度", 3, 7, a.Free_Move_Param.fJert, m_bFullEditMode == 1);
        AddNumber(dlg, u"最大运行速度", 4, 9, a.Normal_Move_Param.fVel, true);
        AddNumber(dlg, u"最大运行加速度", 5, 9, a.Normal_Move_Param.fAcc, true);
        AddNumber(dlg, u"最大运行加加速度", 6, 9, a.Normal_Move_Param.fJert, true);
    }
    return ShowIfRows(dlg, rows, parent);
}

int CC_Device_Config::SetAxisPark() {
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"运动轴停泊");
    int rows = 0;
    for (int i = 0; i < AxisSetting.GetSize(); ++i) {
        C_Axis_Follow& a = AxisSetting[i];
        // Besides followers, axes with bUse 0 are left out here, which the speed and jog dialogs
        // still show.
        if (a.iFollowFromAxis != -1 || a.bUse == 0) continue;
        MOTIONLIB_CHECK(m_bFullEditMode == 0 || m_bFullEditMode == 1, kUnit);
        ++rows;
        dlg.AddDataDisp(u"", 0, 10, a.strName, 1, 1, 0, nullptr);
        // Outside full edit mode the position can be typed only while bUseParkRaito is 0.
        AddNumber(dlg, u"停泊位置", 1, 7, a.fParkPos, m_bFullEditMode == 1 || a.bUseParkRaito == 0);
    }
    return ShowIfRows(dlg, rows, nullptr);
}

int CC_Device_Config::SetAxisJog(HWND parent) {
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"点动设置");
    int rows = 0;
    for (int i = 0; i < AxisSetting.GetSize(); ++i) {
        C_Axis_Follow& a = AxisSetting[i];
        if (a.iFollowFromAxis != -1) continue;
        ++rows;
        dlg.AddDataDisp(u"", 0, 7, a.strName, 1, 1, 0, nullptr);
        AddNumber(dlg, u"距离", 1, 7, a.fJogDistance, true);
        AddNumber(dlg, u"速度", 2, 7, a.Jog_Param.fVel, true);
        AddNumber(dlg, u"加速度", 3, 7, a.Jog_Param.fAcc, true);
    }
    return ShowIfRows(dlg, rows, parent);
}

int CC_Device_Config::SetSeekOriginSpeed(HWND parent) {
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(u"设置运动轴寻找原点.");
    for (int i = 0; i < SeekOriginCombine.GetSize(); ++i) {
        MOTIONLIB_CHECK(m_bFullEditMode == 0 || m_bFullEditMode == 1, kUnit);
        C_SeekOriginComb& g = SeekOriginCombine[i];
        dlg.AddDataDisp(u"名称", 0, 7, g.strName, 1, 1, 0, nullptr);
        AddNumber(dlg, u"回零速度", 1, 7, g.sSpeed.fVel, m_bFullEditMode == 1);
        // In mode 0 a line ends after the speed, so the dialog has two columns instead of four.
        if (m_bFullEditMode == 0) continue;
        // With bZeroOffsetRaito set, flag and offset are both shown read-only, even in full edit
        // mode.
        if (g.bZeroOffsetRaito == 0) {
            dlg.AddDataEditBool(u"设置零位偏移", 2, 8, g.bSetZeroOffset, 1, 0, nullptr);
        } else {
            dlg.AddDataDispBool(u"设置零位偏移", 2, 8, g.bSetZeroOffset, 1);
        }
        AddNumber(dlg, u"零位偏移", 3, 7, g.fZeroOffset, g.bZeroOffsetRaito == 0);
    }
    return ShowIfRows(dlg, SeekOriginCombine.GetSize(), parent);
}

// Works on local index arrays and writes the groups back at the end, so a cancel of the second
// dialog leaves the remaining groups' names alone, although the list already has its new size.
int CC_Device_Config::SetSlaveAxisConfig() {
    int count = SlaveAxisPosition.GetSize();
    if (!AskCount(u"函数关系从动轴设置", u"主从关系组数", 25, count)) return 0;
    SlaveAxisPosition.SetArraySize(count);
    NameList choice(1);
    choice->Add(CString(u"空"));
    for (int i = 0; i < AxisSetting.GetSize(); ++i) choice->Add(AxisSetting[i].strName);
    // Both arrays hold the position in choice minus 1, so -1 stands for the "空" entry and 0 for
    // the first axis.
    CMyArray<int> slave(count), active(count);
    for (int j = 0; j < count; ++j) {
        slave[j] = -1;
        active[j] = -1;
        CSlaveAxisPosition& group = SlaveAxisPosition[j];
        if (group.GetAxisCount() == 0) continue;
        // A group in use holds exactly two names, 0 the slave and 1 the axis it follows; an empty
        // group was skipped above. Another count is reported before the second dialog opens.
        MOTIONLIB_CHECK(group.GetAxisCount() == 2, kUnit);
        for (int k = 0; k < 2; ++k) {
            const CString& name = group.GetAxisName(k);
            int found = -1;
            for (int e = 0; e < choice->GetSize() && found < 0; ++e)
                if ((*choice)[e] == name) found = e;
            // A name that is not in the list is added as a further choice, but the index stays -1.
            // The row opens on "空", and the group is emptied below unless the user picks an axis.
            if (found < 0)
                choice->Add(name);
            else
                (k == 0 ? slave[j] : active[j]) = found - 1;
        }
    }
    if (count > 0) {
        CParameterInOutDlg dlg;
        dlg.SetCaptionName(u"设置主从属性");
        for (int j = 0; j < count; ++j) {
            ++slave[j];
            ++active[j];
            dlg.AddDropdownList(u"从动轴", 0, 8, choice, slave[j], 1, 0, nullptr);
            dlg.AddDropdownList(u"跟随这个轴", 1, 8, choice, active[j], 1, 0, nullptr);
        }
        const int confirmed = Show(dlg, nullptr);
        for (int j = 0; j < count; ++j) {
            --slave[j];
            --active[j];
        }
        // Leaves before the groups are rewritten; the shift was already undone above.
        if (!confirmed) return 0;
    }
    CMyArray<int> taken;
    for (int j = 0; j < count; ++j) {
        // Covers an axis following itself and also two empty choices. Such a group is dropped
        // without a message and does not take the slave.
        if (active[j] == slave[j]) {
            slave[j] = -1;
            continue;
        }
        if (slave[j] == -1) continue;
        bool dup = false;
        // The first group to name a slave keeps it. If groups 2 and 3 both choose A, group 2 stays
        // and group 3 is reported and emptied.
        for (int t = 0; t < taken.GetSize(); ++t) dup = dup || taken[t] == slave[j];
        if (dup) {
            CString text;
            text.Format(u"%s 重复指定跟随轴！", (*choice)[slave[j] + 1].GetString());
            MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
            slave[j] = -1;
        } else {
            taken.Add(slave[j]);
        }
    }
    for (int j = 0; j < count; ++j) {
        CSlaveAxisPosition& group = SlaveAxisPosition[j];
        if (slave[j] < 0 || active[j] < 0) {
            group.RemoveAll();
        } else if (group.GetAxisCount() == 2) {
            group.SetAxisName(0, (*choice)[slave[j] + 1]);
            group.SetAxisName(1, (*choice)[active[j] + 1]);
        } else {
            group.AddSlaveAxis((*choice)[slave[j] + 1]);
            group.AddActiveAxis((*choice)[active[j] + 1]);
        }
    }
    // Dropped duplicates do not change the result: the user has been told and the other groups are
    // stored.
    return 1;
}
