// The calibration export of the machine profile into the device
// configuration file "Device_Config.dat" (see ex2calib.h).
#include "axisplus/machine/ex2calib.h"

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/motionlib/device_config.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"

namespace {

// Export and import both open this name. The message boxes in ToCalib and Load_AxisOrder spell it
// out again in their own texts, so a new name has to be changed there too.
const WCHAR* const kFileName = u"Device_Config.dat";

using Trim = CMechine_EasyTrim;

CString Str(const CMyStringW& s) { return CString(s.GetBuffer()); }

// Reduces the dialog result to 1 for confirmed and 0 for cancelled, which the callers use to stop
// before anything is saved.
int RunDlg(CParameterInOutDlg& dlg) { return dlg.DoParameterDlg(1, 0, 1.0f, 1, nullptr, nullptr, 1) ? 1 : 0; }

// Adds at the end without looking for an equal name. Callers first make sure the input is not
// listed, and may then take the last index as its position.
void AppendInput(CC_Device_Config& device, const Trim::tIoIn_Prop& p) {
    C_IoIn_AuxAction in;
    in.iCANID = p.nCANID;
    in.iChannel = p.nChannel;
    in.iIndex = p.nIndex;
    in.bInvert = p.bInvert;
    in.strName = Str(p.strName);
    device.IoInSetting.Add(in);
}

void AppendOutput(CC_Device_Config& device, const Trim::tIoOut_Prop& p) {
    C_IoOut_AuxAction out;
    out.iCANID = p.nCANID;
    out.iChannel = p.nChannel;
    out.iIndex = p.nIndex;
    out.strName = Str(p.strName);
    out.bManual = 0;
    device.IoOutSetting.Add(out);
}

// Builds a complete axis record from one profile entry. The homing group later copies its speeds
// from this record.
C_Axis_Follow AxisFrom(const Trim::tAxis_Prop& a) {
    C_Axis_Follow axis;
    axis.bUse = 1;
    axis.iCANID = a.nCANID;
    axis.iChannel = a.nChannel;
    axis.strName = Str(a.strName);
    axis.bVisible = 1;
    axis.fParkPos = 0.0;
    axis.fParkPosRaito = 0.0;
    axis.bUseParkRaito = 1;
    axis.fMaxVel = a.fMaxVel;
    // Pulses per unit of distance: 4000 pulses and 8 units per turn give 500.
    axis.Basic_Param.fRaito = a.fPulsePerTurn / a.fDistPerTurn;
    axis.Basic_Param.fTrimRatio = 1.0;
    axis.Basic_Param.fBasePos = a.fMinPos;
    // The profile holds two end positions, the record a base and a length: -10 to 90 becomes base
    // -10 and stroke 100.
    axis.Basic_Param.fStroke = a.fMaxPos - a.fMinPos;
    axis.Basic_Param.bCircular = 0;
    axis.Basic_Param.bIgnoreLimit = 0;
    axis.Free_Move_Param.fVel = a.fMaxVel;
    axis.Free_Move_Param.fAcc = a.fAcc;
    axis.Free_Move_Param.fJert = a.fJerk;
    axis.Normal_Move_Param = axis.Free_Move_Param;
    // Jogging keeps the acceleration and jerk of the free move and differs only in velocity, so
    // the copy must come before fVel is replaced.
    axis.Jog_Param = axis.Free_Move_Param;
    axis.Jog_Param.fVel = a.fJogVel;
    axis.fJogDistance = a.fJogDistance;
    return axis;
}

// The homing group of the axis just appended (at iAxis) from its profile
// entry; the origin input is looked up (or appended) afterwards.
C_SeekOriginComb GroupFrom(const Trim::tSeek_Origin& e, const Trim::tAxis_Prop& a, const C_Axis_Follow& axis,
                           int iAxis) {
    C_SeekOriginComb g;
    g.strName = Str(e.strName);
    g.iAxis = iAxis;
    // -1 stands for no input. ToCalib replaces it once the origin input has a position in the
    // device's list.
    g.iIoIn = -1;
    // The sense is reversed here: profile direction 0 is stored as 1, any other value as 0.
    g.bDir = e.nOrigin_Dir == 0 ? 1 : 0;
    g.bSetZeroOffset = 1;
    g.fZeroOffset = e.fSensor_Offset;
    g.bZeroOffsetRaito = 1;
    g.fZeroOffsetRaito = e.fSensor_TravelRatio;
    g.fZeroOffsetAdjVal = 0.0;
    // Zero turns means homing without an index search, marked by CAN id -1 and a range of 0.
    if (e.fZ_Turns == 0) {
        g.iCANID = -1;
        g.nChannel = 0;
        g.fSeekIndex_Range_pulse = 0.0;
    } else {
        g.iCANID = a.nCANID;
        g.nChannel = a.nChannel;
        // Only the sign of fZ_Turns counts, not its size. With 4000 pulses per turn, 2 turns give
        // 8000 and -3 turns give -8000.
        g.fSeekIndex_Range_pulse = 2 * a.fPulsePerTurn * (e.fZ_Turns < 0 ? -1 : 1);
    }
    g.nSeekOriginFunctionSource = 0;
    g.fMultiple = e.fSecond_VelRatio;
    // Acceleration and jerk come from the axis, the velocity from the homing entry, so fVel is set
    // after the copy.
    g.sSpeed = axis.Free_Move_Param;
    g.sSpeed.fVel = e.fVel;
    g.bGotoZero = 0;
    g.bAbsoluteValueAxis = 0;
    return g;
}

// The check-box dialog of profile points: the points already listed show
// ticked; returns 0 on cancel, else 1 with newly ticked positions in added.
template <class Prop, class Listed, class Find>
int ChoosePoints(const WCHAR* caption, const CMyArray<Prop>& points, const CMyArray<Listed>& listed, Find find,
                 CMyArray<int>& added) {
    const int n = points.GetSize();
    // Indexed by profile position, like work below. It keeps the state before the dialog, so that
    // new ticks can be told from points listed earlier.
    CMyArray<int> before(n);
    for (int i = 0; i < n; ++i) before[i] = 0;
    for (int i = 0; i < listed.GetSize(); ++i) {
        // Listed records are matched to profile points by name. One that the profile does not know
        // is passed over.
        const int k = find(CMyStringW(listed[i].strName.GetString()).GetBuffer());
        if (k >= 0 && k < n) before[k] = 1;
    }
    CMyArray<int> work(before);
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(caption);
    // Sixteen points share one group of the dialog: point 20 lands in group 1 at position 4. The
    // check boxes edit work directly.
    for (int i = 0; i < n; ++i) dlg.AddDataEditBool(points[i].strName.GetBuffer(), i / 16, 20, work[i], 1, 0, nullptr);
    if (!RunDlg(dlg)) return 0;
    // Clearing the tick of a listed point has no effect, because homing groups may already refer
    // to its position.
    for (int i = 0; i < n; ++i)
        if (before[i] == 0 && work[i] == 1) added.Add(i);
    return 1;
}

}  // namespace

// The whole configuration is collected in a local record and saved in one step at the end, so a
// cancel in any dialog leaves an existing file untouched.
int CEx2Calib::ToCalib(CMechine_EasyTrim& profile) {
    const Trim::CParam& p = profile.m_cParam;
    const int nAxes = p.gcAxis.GetSize();

    CMyArray<int> order(nAxes);
    for (int i = 0; i < nAxes; ++i) order[i] = -1;
    {
        CString head(u"选择使用的轴和捷联顺序\n不参与捷联输入 -1");
        CParameterInOutDlg dlg;
        dlg.AddDataDisp(u"", 0, 20, head, 1, 1, 0, nullptr);
        // Equal numbers are accepted, and -1 leaves the axis out. With four axes the range is -1
        // to 4.
        for (int i = 0; i < nAxes; ++i)
            dlg.AddDataEditRange(p.gcAxis[i].strName.GetBuffer(), 0, 20, order[i], -1, nAxes, 1, 0, nullptr);
        if (!RunDlg(dlg)) return 0;
    }
    CMyArray<int> from;
    // Sorts order itself and fills from with the matching profile indexes. Input 0, 1, 1, -1
    // becomes -1, 0, 1, 1 with from 3, 0, 1, 2, so order[k] and from[k] below describe the same
    // axis.
    order.SortIndex(from);

    CC_Device_Config device;
    device.AxisSetting.SetArraySize(0);
    device.IoInSetting.SetArraySize(0);
    device.IoOutSetting.SetArraySize(0);
    device.SeekOriginCombine.SetArraySize(0);

    for (int k = 0; k < nAxes; ++k) {
        if (order[k] == -1) continue;
        const Trim::tAxis_Prop& a = p.gcAxis[from[k]];
        device.AxisSetting.Add(AxisFrom(a));
        // Homing groups refer to the exported position, not the profile index: if only the second
        // profile axis is chosen, its iAxis is 0.
        const int iAxis = device.AxisSetting.GetSize() - 1;
        if (a.nEnable_Output_ID >= 0 && a.nEnable_Output_ID < p.gcIoOut.GetSize())
            AppendOutput(device, p.gcIoOut[a.nEnable_Output_ID]);
        const int s = profile.Find_SeekOrigin_Name(a.strName.GetBuffer());
        // An axis without a homing entry is still exported, just without a group.
        if (s < 0 || s >= p.gcSeekOrigin.GetSize()) continue;
        const Trim::tSeek_Origin& e = p.gcSeekOrigin[s];
        C_SeekOriginComb g = GroupFrom(e, a, device.AxisSetting[iAxis], iAxis);
        const CString origin = Str(e.strOrigin_Input);
        // Axes that home on the same input share one entry; the search ends at the first match.
        for (int i = 0; i < device.IoInSetting.GetSize() && g.iIoIn < 0; ++i)
            if (device.IoInSetting[i].strName == origin) g.iIoIn = i;
        if (g.iIoIn < 0) {
            const int in = profile.Find_IoIn_Name(e.strOrigin_Input.GetBuffer());
            // After the message the group is still added, with iIoIn left at -1.
            if (in < 0 || in >= p.gcIoIn.GetSize()) {
                CString text = CString(u"寻找原点<") + Str(e.strName) + u"> 的输入点<" + origin + u"> 不存在 , 忽略 .";
                MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
            } else {
                AppendInput(device, p.gcIoIn[in]);
                g.iIoIn = device.IoInSetting.GetSize() - 1;
            }
        }
        device.SeekOriginCombine.Add(g);
    }

    CMyArray<int> inputs, outputs;
    // Runs after the axis loop so that the origin inputs added there already show ticked.
    if (!ChoosePoints(u"选择使用的输入点", p.gcIoIn, device.IoInSetting,
                      [&](const WCHAR* name) { return profile.Find_IoIn_Name(name); }, inputs))
        return 0;
    for (int i = 0; i < inputs.GetSize(); ++i) AppendInput(device, p.gcIoIn[inputs[i]]);
    if (!ChoosePoints(u"选择使用的输出点", p.gcIoOut, device.IoOutSetting,
                      [&](const WCHAR* name) { return profile.Find_IoOut_Name(name); }, outputs))
        return 0;
    for (int i = 0; i < outputs.GetSize(); ++i) AppendOutput(device, p.gcIoOut[outputs[i]]);

    device.m_strFileName = kFileName;
    // A profile value outside a record's bounds has shown that record's
    // report box; the profile is a file, so the export ends without writing
    // and the caller goes on.
    int written = 0;
    try {
        written = device.SaveToFile();
    } catch (const CMy_Assert_Exception&) {
        return 0;
    }
    // A failed write raises no message box, only a debug line with the full path.
    if (!written) {
        const CMyStringW path = CMyFileCopy::GetAbsPath(CMyStringW(kFileName));
        OutputDebugStringW((CString(u"无法写入 ") + CString(path.GetBuffer())).GetString());
        return 0;
    }
    MessageBoxW(nullptr, u"文件保存到 Device_Config.dat", nullptr, MB_OK);
    return 1;
}

int CEx2Calib::Load_AxisOrder(CMechine_EasyTrim& profile, CMyArray<int>& order) {
    // Checked separately so that a missing file is reported to the user, while an unreadable one
    // only leaves a debug line.
    if (!CMyFileCopy::FileExist(CMyStringW(kFileName))) {
        MessageBoxW(nullptr, u"没有找到 Device_Config.dat", nullptr, MB_OK);
        return 0;
    }
    CC_Device_Config device;
    device.m_strFileName = kFileName;
    device.LoadFromFile();
    // The load keeps a fresh record when the file cannot be read or is
    // refused (a damaged file fails its length and checksum checks whole).
    // A record read from a file holds the build stamp of its save, never the
    // fresh zero: without one the file gave no order, and the caller's list
    // stays as it was.
    if (device.m_cDate.m_dt == 0) {
        OutputDebugStringW((CString(u"无法读取 ") + device.m_strFileName).GetString());
        return 0;
    }
    const int n = device.AxisSetting.GetSize();
    // The caller's list is first touched here, after every failure return.
    order.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        // The result follows the axes of the file. With profile D, A, B, C, a file holding B, D, X
        // gives 2, 0, -1.
        const int k = profile.Find_Axis_Name(CMyStringW(device.AxisSetting[i].strName.GetString()).GetBuffer());
        order[i] = k >= 0 && k < profile.m_cParam.gcAxis.GetSize() ? k : -1;
    }
    return 1;
}

int Export_DeviceConfig(CMechine_EasyTrim& profile) {
    CEx2Calib calib;
    return calib.ToCalib(profile);
}

int Import_AxisOrder(CMechine_EasyTrim& profile, CMyArray<int>& order) {
    CEx2Calib calib;
    return calib.Load_AxisOrder(profile, order);
}
