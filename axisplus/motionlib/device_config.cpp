/*
 * Moves the configuration records of a machine between memory and a keyed store, and answers
 * questions about its axes by index or name. Each record's OptSaveAndLoadDataStore serves both
 * directions: mode 1 saves, after checks or corrections where the record has them, and the same
 * Member calls then visit the fields in either mode. The record's own fields come before those of
 * its base class. The lookups work on the lists that a load fills, and their by-name forms first
 * turn the name into a position in AxisSetting.
 */
#include "axisplus/motionlib/device_config.h"

#include <cstring>

#include "platform/win/msgbox.h"

namespace {

constexpr const char* kUnit = "MotionLib/C_Device_Config";

// A new point starts with four entries of -1, so it already passes CheckActions if it is saved
// without being edited.
void FourNoActions(CMyArray<int>& actions) {
    actions.SetArraySize(4);
    actions.Fill(-1);
}

// Save checks of the four action indices.
void CheckActions(const CMyArray<int>& actions) {
    MOTIONLIB_CHECK(actions.GetSize() == 4, kUnit);
    for (int i = 0; i < actions.GetSize(); ++i) MOTIONLIB_CHECK(actions[i] >= -1, kUnit);
}

// Exactly 4 entries after a step: extra ones dropped, missing ones -1 (none).
void KeepFour(CMyArray<int>& actions) {
    // The old size must be read before the resize, since it marks where the missing entries begin.
    // With 2 loaded entries, positions 2 and 3 become -1; with 6, the loop does not run and the
    // first four stay.
    const int old = actions.GetSize();
    actions.SetArraySize(4);
    for (int i = old; i < 4; ++i) actions[i] = -1;
}

template <class T>
void NamesOf(const CMyArray<T>& list, CMyArray<CString>& names) {
    // Position i in names matches position i in the list, so a choice made in the names can be
    // used directly as a list index. An empty list gives empty names.
    names.SetArraySize(list.GetSize());
    for (int i = 0; i < list.GetSize(); ++i) names[i] = list[i].strName;
}

}  // namespace

C_IoIn_AuxAction::C_IoIn_AuxAction() { FourNoActions(iAuxiliaryActions); }

void C_IoIn_AuxAction::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                               const char* pPrefix) {
    // Only a save is checked, and before the first Member call, so a bad value is caught before
    // any field of this point is visited.
    if (nMode == 1) {
        CheckActions(iAuxiliaryActions);
        MOTIONLIB_CHECK(iWarningType >= 0 && iWarningType <= 4, kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, iAuxiliaryActions, "iAuxiliaryActions", pPrefix);
    Member(sd, store, nMode, iWarningType, "iWarningType", pPrefix);
    C_IoInParam::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    // This matters after a load, where the stored list may have any length. After a save it
    // changes nothing, because CheckActions already required four entries.
    KeepFour(iAuxiliaryActions);
}

C_IoOut_AuxAction::C_IoOut_AuxAction() { FourNoActions(iAuxiliaryActions); }

void C_IoOut_AuxAction::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                const char* pPrefix) {
    if (nMode == 1) CheckActions(iAuxiliaryActions);
    RecordClassType(sd, store);
    Member(sd, store, nMode, iAuxiliaryActions, "iAuxiliaryActions", pPrefix);
    C_IoOutParam::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    KeepFour(iAuxiliaryActions);
}

void CC_Device_Config::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                               const char* pPrefix) {
    // The mode is checked before anything is visited, so that a bad mode
    // neither corrects speeds nor writes.
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    // The limit is applied to the record in memory before SeekOriginCombine is visited below, so
    // the stored speed and the one still in use agree.
    if (nMode == 1) {
        CString text;
        for (int g = 0; g < SeekOriginCombine.GetSize(); ++g) {
            C_SeekOriginComb& group = SeekOriginCombine[g];
            // A group with no axis (-1) or an index beyond the list has no maximum to compare
            // with, so its speed is kept.
            if (group.iAxis < 0 || group.iAxis >= AxisSetting.GetSize()) continue;
            const C_Axis_Follow& axis = AxisSetting[group.iAxis];
            // Only a speed strictly above the maximum is changed: with a maximum of 50, a homing
            // speed of 80 becomes 50, while 50 stays and gives no message.
            if (!(group.sSpeed.fVel > axis.Free_Move_Param.fVel)) continue;
            CString line;
            // The line is built before the speed is overwritten, so that it can show the rejected
            // value.
            line.Format(u"回零配置 %s 指定的回零速度 %f 大于使用的运动轴 %s 的最大速度 %f，设置为最大速度.",
                        group.strName.GetString(), group.sSpeed.fVel, axis.strName.GetString(),
                        axis.Free_Move_Param.fVel);
            if (text.GetLength() > 0) text += u"\r\n";
            text += line;
            group.sSpeed.fVel = axis.Free_Move_Param.fVel;
        }
        // The box is modal, so the save continues only after the user closes it; the speeds are
        // already corrected by then.
        if (text.GetLength() > 0) MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, m_ParameterVersionNum, "m_ParameterVersionNum", pPrefix);
    Member(sd, store, nMode, AxisSetting, "AxisSetting", pPrefix);
    Member(sd, store, nMode, IoInSetting, "IoInSetting", pPrefix);
    Member(sd, store, nMode, IoOutSetting, "IoOutSetting", pPrefix);
    Member(sd, store, nMode, SeekOriginCombine, "SeekOriginCombine", pPrefix);
    Member(sd, store, nMode, SlaveAxisPosition, "SlaveAxisPosition", pPrefix);
    Member(sd, store, nMode, DataOutSetting, "DataOutSetting", pPrefix);
    Member(sd, store, nMode, DataInSetting, "DataInSetting", pPrefix);
    Member(sd, store, nMode, Analog2AxisMap, "Analog2AxisMap", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

int CC_Device_Config::GetAxisNameList(CMyArray<CString>& names) const {
    NamesOf(AxisSetting, names);
    return 1;
}
int CC_Device_Config::GetIoInNameList(CMyArray<CString>& names) const {
    NamesOf(IoInSetting, names);
    return 1;
}
int CC_Device_Config::GetIoOutNameList(CMyArray<CString>& names) const {
    NamesOf(IoOutSetting, names);
    return 1;
}

// The scan runs in list order, so of two axes with the same name only the earlier can be found by
// name.
int CC_Device_Config::FindAxisByName(const CString& name) const {
    for (int i = 0; i < AxisSetting.GetSize(); ++i)
        if (AxisSetting[i].strName == name) return i;
    return -1;
}

int CC_Device_Config::IsVirtualAxis(int index) const {
    if (index < 0 || index >= AxisSetting.GetSize()) return -1;
    return AxisSetting[index].bUse == 0 ? 1 : 0;
}

int CC_Device_Config::IsVirtualAxisByName(const CString& name) const {
    const int i = FindAxisByName(name);
    return i < 0 ? -1 : IsVirtualAxis(i);
}

// The index is tested first so that -1, which means none in a mapping, is never matched against a
// mapping without an axis.
int CC_Device_Config::IsAnalogDrivenAxis(int index) const {
    if (index < 0 || index >= AxisSetting.GetSize()) return -1;
    for (int i = 0; i < Analog2AxisMap.GetSize(); ++i)
        if (Analog2AxisMap[i].iAxis == index) return 1;
    return 0;
}

int CC_Device_Config::IsAnalogDrivenAxisByName(const CString& name) const {
    const int i = FindAxisByName(name);
    return i < 0 ? -1 : IsAnalogDrivenAxis(i);
}

// The count is tested before entry 0 is read, so an empty group is passed over. An unknown name
// simply gives false, unlike the -1 of the other lookups by name.
bool CC_Device_Config::IsSlaveAxis(const CString& name) const {
    for (int g = 0; g < SlaveAxisPosition.GetSize(); ++g) {
        const CSlaveAxisPosition& group = SlaveAxisPosition[g];
        if (group.GetAxisCount() == 2 && group.GetAxisNames()[0] == name) return true;
    }
    return false;
}

void CC_Device_Identification_Config::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                              const char* pPrefix) {
    RecordClassType(sd, store);
    Member(sd, store, nMode, m_DeviceGuid.Data1, "m_DeviceGuid.Data1", pPrefix);
    Member(sd, store, nMode, m_DeviceGuid.Data2, "m_DeviceGuid.Data2", pPrefix);
    Member(sd, store, nMode, m_DeviceGuid.Data3, "m_DeviceGuid.Data3", pPrefix);
    // The last GUID part is a plain byte array and goes through a buffer: filled before the Member
    // call on a save, copied back after it on a load.
    CBuffer data4;
    if (nMode == 1) data4.SetBuffer(m_DeviceGuid.Data4, sizeof(m_DeviceGuid.Data4));
    Member(sd, store, nMode, data4, "Data4", pPrefix);
    if (nMode != 1) {
        // The length is compared before the copy because memcpy always takes eight bytes and would
        // read past a shorter buffer.
        if (data4.GetLogicalBufferSize64() == sizeof(m_DeviceGuid.Data4))
            std::memcpy(m_DeviceGuid.Data4, data4.GetBuffer(), sizeof(m_DeviceGuid.Data4));
        else
            std::memset(m_DeviceGuid.Data4, 0, sizeof(m_DeviceGuid.Data4));
    }
    Member(sd, store, nMode, m_nDeviceTypeID, "m_nDeviceTypeID", pPrefix);
    Member(sd, store, nMode, m_strFriendlyName, "m_strFriendlyName", pPrefix);
    Member(sd, store, nMode, m_strUserDefineName, "m_strUserDefineName", pPrefix);
    Member(sd, store, nMode, m_strVendorName, "m_strVendorName", pPrefix);
    Member(sd, store, nMode, m_strDeviceClass, "m_strDeviceClass", pPrefix);
    Member(sd, store, nMode, m_strDeviceFactory, "m_strDeviceFactory", pPrefix);
    Member(sd, store, nMode, m_strModelName, "m_strModelName", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}
