/*
 * Answers the profile calls by handing them to the one CMechine_EasyTrim of the process, and
 * queues the homing of a profile axis on a controller thread. A load or a new template fills
 * m_cParam; the getters only read it, so their results follow whatever was loaded last. Indexes go
 * through one shared check that shows a box and makes the getter return its fallback. Homing joins
 * three records by name, the axis, its homing line and its inputs and outputs, and it is also
 * installed as a callback for the profile object.
 */
#include "axisplus/machine/profile_work.h"

#include <cmath>

#include "axisplus/engine/state_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/mystringw.h"

namespace {

using Trim = CMechine_EasyTrim;

Trim& Profile() { return MechineEasyTrim(); }
// A read-only view of the same object. Its lists are indexed only after ValidIndex or ValidAxis
// has accepted the index.
const Trim::CParam& Param() { return MechineEasyTrim().m_cParam; }

// A profile text; an empty one as "" rather than null.
const WCHAR* Text(const CMyStringW& s) { return s.GetBuffer() ? s.GetBuffer() : u""; }

// The box of an index outside its list; true when the index is valid.
bool ValidIndex(int i, int nCount, const char16_t* export_name, const char16_t* arg, const char16_t* counter) {
    // With a count of 4 the indexes 0 to 3 pass; 4 and -1 show the box. On an empty list no index
    // passes.
    if (i >= 0 && i < nCount) return true;
    (CMyStringW(u"ZR_Controler_Extend::") + export_name + u"(" + arg + u") 无效 , 请调用 " + counter +
     u"() 获取范围 .")
        .Message_Box(0);
    return false;
}
bool ValidAxis(int iAxis, const char16_t* export_name) {
    return ValidIndex(iAxis, Param().gcAxis.GetSize(), export_name, u"iAxis", u"Profile_Get_Axis_Count");
}

// The axis's value, or fallback after the box of an invalid index.
template <typename T, typename F>
T AxisValue(int iAxis, const char16_t* export_name, T fallback, F get) {
    // The callback runs only for a valid index, so the lambdas passed in need no check of their
    // own.
    if (!ValidAxis(iAxis, export_name)) return fallback;
    return get(Param().gcAxis[iAxis]);
}

// The index of the first limit input of a list and its level: -1 and 0 when
// the list is empty or names no input.
void FirstLimit(const CMyArray<CMyStringW>& names, const CMyArray<int>& levels, int& nIoID, int& nLevel) {
    // The defaults are written first, so each early return below leaves a complete "no limit"
    // answer.
    nIoID = -1;
    nLevel = 0;
    if (names.GetSize() == 0) return;
    const int id = Profile().Find_IoIn_Name(names[0]);
    if (id < 0) return;
    nIoID = id;
    // The level list may be shorter than the name list; a missing level counts as 0. Entries after
    // the first are not used.
    nLevel = levels.GetSize() > 0 ? levels[0] : 0;
}

// Installs the profile axis's homing program as the one the profile object
// appends when it homes all axes.
const bool g_bSeekOriginInstalled = [] {
    // Passes the result through, so the caller sees 0 for an axis that has no homing line.
    ProfileClientLink().fnSeekOrigin = [](int iThread, int iAxis) {
        return ZR_Extend_Work::PROFILE_AXIS_SEEK_ORIGIN(iThread, iAxis);
    };
    return true;
}();

}  // namespace

int ZR_Extend_Work::Profile_Load(const WCHAR* pFile) {
    // The object needs a name: it lives until the function returns and so spans the load, while an
    // unnamed temporary would be gone before the load began.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_Load", g_fInterfaceTimeThreshold);
    return Profile().Load_Profile(pFile);
}

// The template replaces the profile held so far.
int ZR_Extend_Work::Profile_Gen_Prototype(const WCHAR* pFile) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_Gen_Prototype", g_fInterfaceTimeThreshold);
    // Happens before the file is written and whatever the outcome, so the old profile is gone even
    // when writing the template fails. Strings fetched from the getters earlier must not be used
    // after this.
    Profile().m_cParam = Trim::CParam();
    return Profile().Gen_Prototype(pFile);
}

int ZR_Extend_Work::Profile_Init_Controller(int bReBuild) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_Init_Controller", g_fInterfaceTimeThreshold);
    return Profile().Init_Controller(bReBuild);
}

void ZR_Extend_Work::Profile_DeInit_Controller() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_DeInit_Controller", g_fInterfaceTimeThreshold);
    // The sync goes first, so that it is not left running on a client that fnRelease has let go.
    Stop_Buffer_Sync();
    ProfileClientLink().fnRelease();
}

// Looks the axis up, translates its names into point numbers, then queues limits, search and
// zeroing on iThread in that order. Returns 1 once these are queued, without waiting for the
// motion to end, and 0 for a bad index or an axis without a homing line.
int ZR_Extend_Work::PROFILE_AXIS_SEEK_ORIGIN(int iThread, int iAxis) {
    // Checked before the timing starts, so the time a box stays open for a bad index is not
    // measured.
    if (!ValidAxis(iAxis, u"PROFILE_AXIS_SEEK_ORIGIN")) return 0;
    CCalInterfaceTime timing(u"ZR_Controler_Extend::PROFILE_AXIS_SEEK_ORIGIN", g_fInterfaceTimeThreshold);
    Trim& trim = Profile();
    // Copies, as with s below: the boxes further down can stay open for long, and the values used
    // after them are still those read here.
    const Trim::tAxis_Prop a = trim.m_cParam.gcAxis[iAxis];
    const int line = trim.Find_SeekOrigin_Name(a.strName);
    // No homing line carries this axis's name. That ends the call without a box and with nothing
    // queued.
    if (line < 0) return 0;
    const Trim::tSeek_Origin s = trim.m_cParam.gcSeekOrigin[line];

    int nOrigin = -1;
    // An empty name means the axis has no origin signal and is no error. A name without a matching
    // input shows the box, and the call goes on with -1 as if none were given.
    if (!s.strOrigin_Input.IsEmpty()) {
        nOrigin = trim.Find_IoIn_Name(s.strOrigin_Input);
        if (nOrigin < 0) (a.strName + u" 的原点信号名称没有对应的输入点 .").Message_Box(0);
    }
    int nDriveOut = -1;
    if (!s.strDriver_Output.IsEmpty()) {
        nDriveOut = trim.Find_IoOut_Name(s.strDriver_Output);
        if (nDriveOut < 0) (a.strName + u" 的原点控制信号名称没有对应的输出点 .").Message_Box(0);
    }

    ZR_Controller_Extend_Cmd::tSeek_Origin o;
    o.strName = s.strName;
    o.iThread = iThread;
    // The motion is addressed to the master number, not to iAxis, which is only the position in
    // the profile's list.
    o.iAxis = a.nMaster_Axis;
    o.fVel = s.fVel;
    o.nOriginIoID = nOrigin;
    o.nOriginLevel = s.nOrigin_Dir;
    o.fFarTargetA = s.fMaxPos_Search;
    o.fFarTargetB = s.fMaxNeg_Search;
    o.fOffset = s.fOffset_Finish;
    o.fSlowRatio = s.fSecond_VelRatio;
    FirstLimit(a.gcNegLimit_Input, a.gnNegLimit_Level, o.nFirstLimitIoID, o.nFirstLimitLevel);
    FirstLimit(a.gcPosLimit_Input, a.gnPosLimit_Level, o.nSecondLimitIoID, o.nSecondLimitLevel);
    o.nZ_CanID = a.nCANID;
    o.nZ_Channel = a.nChannel;
    // The sign comes from fZ_Turns alone: -0.5 turns at a distance of -10 per turn gives -5, and
    // so does a distance of 10.
    o.fZ_Dir = s.fZ_Turns * std::fabs(a.fDistPerTurn);

    CAxisLinkPort& port = AxisLinkPort();
    // Queued ahead of the search so that they already apply to it; the velocity travels in o.fVel.
    port.SET_MAX_ACC(iThread, o.iAxis, a.fAcc);
    port.SET_MAX_JERK(iThread, o.iAxis, a.fJerk);
    if (nDriveOut == -1) {
        ZR_Controller_Extend_Cmd::AXIS_SEEKORIGIN(o);
    } else {
        // With a driver output no search is queued here: the output is set to 0, held for 500 ms
        // and set to 1.
        port.SET_OUTPUT_IO(iThread, nDriveOut, 0);
        port.TILLTIME(iThread, 500);
        port.SET_OUTPUT_IO(iThread, nDriveOut, 1);
    }
    // Runs in both branches. With search ends of 100 and -100, a ratio of 0.5 and an offset of 2
    // the value is 200 * 0.5 + 2 = 102.
    port.SET_AXIS_ZEROS(iThread, o.iAxis, (o.fFarTargetA - o.fFarTargetB) * s.fSensor_TravelRatio + s.fSensor_Offset);
    return 1;
}

// ---- getters ----

const WCHAR* ZR_Extend_Work::Profile_Get_Controller_Path() { return Text(Param().strController); }

int ZR_Extend_Work::Profile_Get_Axis_Count() { return Param().gcAxis.GetSize(); }

const WCHAR* ZR_Extend_Work::Profile_Get_Axis_Name(int iAxis) {
    // The lambda must take the axis by reference: a by-value parameter would be destroyed on
    // return and the pointer with it.
    return AxisValue(iAxis, u"Profile_Get_Axis_Name", static_cast<const WCHAR*>(nullptr),
                     [](const Trim::tAxis_Prop& a) { return Text(a.strName); });
}

int ZR_Extend_Work::Profile_Find_Axis_Name(const WCHAR* pName) { return Profile().Find_Axis_Name(pName); }

int ZR_Extend_Work::Profile_Get_Axis_Master(int iAxis) {
    return AxisValue(iAxis, u"Profile_Get_Axis_Master", 0, [](const Trim::tAxis_Prop& a) { return a.nMaster_Axis; });
}

double ZR_Extend_Work::Profile_Get_Axis_PulseRatio(int iAxis) {
    // For example, 10000 pulses and a distance of 5 per turn give 2000 pulses per unit of
    // distance.
    return AxisValue(iAxis, u"Profile_Get_Axis_PulseRatio", 0.0,
                     [](const Trim::tAxis_Prop& a) { return a.fPulsePerTurn / a.fDistPerTurn; });
}

// The name is used twice, as the function and, turned into a UTF-16 literal, as the text in the
// box, so the two cannot drift apart.
#define ZR_PROFILE_AXIS_GETTER(type, name, fallback, expr)                                               \
    type ZR_Extend_Work::name(int iAxis) {                                                               \
        return AxisValue(iAxis, u## #name, static_cast<type>(fallback),                                  \
                         [](const Trim::tAxis_Prop& a) { return static_cast<type>(expr); });             \
    }
// Quantities fall back to 0. Point numbers fall back to -1, since 0 is a valid point.
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_MaxPos, 0, a.fMaxPos)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_MinPos, 0, a.fMinPos)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_Vel, 0, a.fMaxVel)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_Acc, 0, a.fAcc)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_Jerk, 0, a.fJerk)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_JogVel, 0, a.fJogVel)
ZR_PROFILE_AXIS_GETTER(double, Profile_Get_Axis_JogDistance, 0, a.fJogDistance)
ZR_PROFILE_AXIS_GETTER(int, Profile_Get_Axis_Enable_Output_ID, -1, a.nEnable_Output_ID)
ZR_PROFILE_AXIS_GETTER(int, Profile_Get_Axis_ClrAlm_Output_ID, -1, a.nClrAlm_Output_ID)
ZR_PROFILE_AXIS_GETTER(int, Profile_Get_Axis_Alarm_Input_ID, -1, a.nAlarm_Input_ID)
ZR_PROFILE_AXIS_GETTER(int, Profile_Get_Axis_InPos_Input_ID, -1, a.nInPos_Input_ID)
ZR_PROFILE_AXIS_GETTER(int, Profile_Get_Axis_Ready_Input_ID, -1, a.nReady_Input_ID)
#undef ZR_PROFILE_AXIS_GETTER

int ZR_Extend_Work::Profile_Get_Axis_Cur_SensorLimit_State(int iAxis, int* pnLimit_Min, int* pnLimit_Max) {
    if (!ValidAxis(iAxis, u"Profile_Get_Axis_Cur_SensorLimit_State")) return 0;
    // A bad index has already returned 0, so the pointers are looked at only for a valid axis.
    MY_ASSERT(pnLimit_Min != nullptr && pnLimit_Max != nullptr,
              u"ZR_Controler_Extend::Profile_Get_Axis_Cur_SensorLimit_State: a limit pointer is null");
    // Asks by nAxis_ID, the number given by the axis numbering, and not by the list position or
    // the master number used for homing.
    return Get_Cur_Axis_SensorLimit_State(Param().gcAxis[iAxis].nAxis_ID, pnLimit_Min, pnLimit_Max);
}

int ZR_Extend_Work::Profile_Get_Axis_SeekOrigin_Input_ID(int iAxis) {
    if (!ValidAxis(iAxis, u"Profile_Get_Axis_SeekOrigin_Input_ID")) return -1;
    const Trim& trim = Profile();
    const int line = trim.Find_SeekOrigin_Name(Param().gcAxis[iAxis].strName);
    // -1 covers both a bad index and an axis without a homing line; only the first shows a box.
    if (line < 0) return -1;
    return trim.Find_IoIn_Name(Param().gcSeekOrigin[line].strOrigin_Input);
}

int ZR_Extend_Work::Profile_Get_IoIn_Count() { return Param().gcIoIn.GetSize(); }

const WCHAR* ZR_Extend_Work::Profile_Get_IoIn_Name(int iIoIn) {
    // Null stands for a bad index only; a valid point without a name gives an empty text.
    if (!ValidIndex(iIoIn, Param().gcIoIn.GetSize(), u"Profile_Get_IoIn_Name", u"iIoIn", u"Profile_Get_IoIn_Count"))
        return nullptr;
    return Text(Param().gcIoIn[iIoIn].strName);
}

int ZR_Extend_Work::Profile_Find_IoIn_Name(const WCHAR* pName) { return Profile().Find_IoIn_Name(pName); }

int ZR_Extend_Work::Profile_Get_IoOut_Count() { return Param().gcIoOut.GetSize(); }

const WCHAR* ZR_Extend_Work::Profile_Get_IoOut_Name(int iIoOut) {
    if (!ValidIndex(iIoOut, Param().gcIoOut.GetSize(), u"Profile_Get_IoOut_Name", u"iIoOut",
                    u"Profile_Get_IoOut_Count"))
        return nullptr;
    return Text(Param().gcIoOut[iIoOut].strName);
}

int ZR_Extend_Work::Profile_Find_IoOut_Name(const WCHAR* pName) { return Profile().Find_IoOut_Name(pName); }

// The set-up dialog runs on the calling thread until it is closed.
int ZR_Extend_Work::Profile_Do_Trim_Dlg(const WCHAR* pCaption, const WCHAR* pTeachFile) {
    // The span includes all the time the dialog stays open.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Profile_Do_Trim_Dlg", g_fInterfaceTimeThreshold);
    return Profile().Do_Trim_Dlg(pCaption, pTeachFile);
}

int ZR_Extend_Work::Do_FindTrimFile_Dlg(WCHAR* path) { return Profile().Do_FindTrimFile_Dlg(path); }
