// CC_Device_Config: the configuration of one machine as a whole (axes,
// digital and data points, homing groups, master/slave key-point groups,
// analog-driven axes and the parameter-set version), saved and loaded as one
// record file ("Device_Config.dat" from the calibration export).
//
// Index convention of every list and of the records that refer into them:
// an axis index is a position in AxisSetting, an input index a position in
// IoInSetting, a data-input index a position in DataInSetting, a homing-group
// index a position in SeekOriginCombine; -1 means none.
//
// Also here: the point elements with auxiliary actions and the device
// identity record.
#pragma once

#include "axisplus/motionlib/axis_config.h"
#include "axisplus/motionlib/keypoint_table.h"
#include "axisplus/motionlib/point_config.h"
#include "axisplus/motionlib/seekorigin.h"
#include "platform/win/wintypes.h"

// An input point with up to four auxiliary actions and a warning type.
class C_IoIn_AuxAction : public C_IoInParam {
public:
    C_IoIn_AuxAction();
    // Keys "iAuxiliaryActions", "iWarningType", then those of C_IoInParam.
    // Both modes end with exactly 4 actions (a load of more keeps the first
    // four, of fewer adds -1 entries).
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    CMyArray<int> iAuxiliaryActions;  // 4 entries, each >= -1; -1 none
    int iWarningType = 0;  // 0 none, 1 rising edge, 2 falling edge, 3 high level, 4 low level
};

// An output point with up to four auxiliary actions.
class C_IoOut_AuxAction : public C_IoOutParam {
public:
    C_IoOut_AuxAction();
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    CMyArray<int> iAuxiliaryActions;
};

// The choice lists of the homing method ("双次触发", "单次触发") and of the
// homing procedure's source ("内部方法", "外部方法"); position = value.
void FillSeekOriginMethodNames(CMyArray<CString>& names);
void FillSeekOriginSourceNames(CMyArray<CString>& names);
// An index choice list: "不使用" (position 0, index -1), then the names.
void FillChoiceNamesWithNone(CMyArray<CString>& list, const CMyArray<CString>& names);

class CC_Device_Config : public C_Class2DataBase {
public:
    // Keys in the order "m_ParameterVersionNum", "AxisSetting",
    // "IoInSetting", "IoOutSetting", "SeekOriginCombine", "SlaveAxisPosition",
    // "DataOutSetting", "DataInSetting", "Analog2AxisMap", "m_cDate.m_dt".
    // A save first limits every homing speed to the maximum speed of its
    // axis (one message box for all corrections).
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    // Lookups; none changes the record.
    int GetAxisNameList(CMyArray<CString>& names) const;
    int GetIoInNameList(CMyArray<CString>& names) const;
    int GetIoOutNameList(CMyArray<CString>& names) const;
    // The first axis named exactly name; -1 none.
    int FindAxisByName(const CString& name) const;
    // -1 out of range (or no such name), 1 virtual (bUse 0), 0 real.
    int IsVirtualAxis(int index) const;
    int IsVirtualAxisByName(const CString& name) const;
    // -1 out of range (or no such name), 1 when a mapping drives the axis, else 0.
    int IsAnalogDrivenAxis(int index) const;
    int IsAnalogDrivenAxisByName(const CString& name) const;
    // True when a two-axis group names it as its slave (axis 0).
    bool IsSlaveAxis(const CString& name) const;

    // Parameter dialogs (1 when every dialog shown was confirmed, 0 when one
    // was cancelled). The list dialogs ask for the count first and resize
    // the list; the axis dialog goes on with the ratio dialog; inputs and
    // outputs are shown ten to a page.
    int SetAxisConfig();
    int SetAxisRatio(HWND parent);
    int SetIoInConfig();
    int SetIoOutConfig();
    int SetDataOutConfig();
    // Shown again until every data input has a data type.
    int SetDataInConfig();
    // Shown again until every axis has its in-position and alarm input.
    int SetAxisIoSignal();
    // Master/slave groups: a slave equal to its active axis, or a slave an
    // earlier group already follows (with a message), empties the group; a
    // confirmed dialog renames the axes of two-axis groups, keeping their key
    // points. A group holding other than 0 or 2 axes stops with the report.
    int SetSlaveAxisConfig();
    // Indices beyond the axes or data inputs become -1 before the dialog
    // (also when it is cancelled). The item dialog returns 0 without a
    // dialog for an index outside the mappings.
    int SetAnalog2AxisConfig();
    int SetAnalog2AxisItem(int index);
    // Per-record dialogs. With m_bFullEditMode 0 the stroke, the maximum
    // acceleration and jerk, the homing speed and a ratio-derived parking
    // position are shown only, and the zero offset is left out; a mode other
    // than 0 or 1 stops with the report. Following axes have no speed, jog
    // or parking line, virtual axes no parking line.
    int SetAxisParam(HWND parent);
    int SetAxisSpeed(HWND parent);
    int SetAxisPark();
    int SetAxisJog(HWND parent);
    int SetSeekOriginSpeed(HWND parent);
    // Edits the caller's axis and input index lists (entries beyond the
    // device become -1, also on cancel); 0 without a dialog when both are empty.
    int SelectAxisAndIoIn(CMyArray<int>& axes, CMyArray<int>& inputs);
    // The choice lists of the analog dialogs: axes, then data inputs.
    void AnalogChoiceLists(CMyArray<CString>& axes, CMyArray<CString>& dataIns) const;

    // Homing-group dialogs. SetReturnZeroConfig gives the device one group
    // per axis and edits them (1 confirmed or no axis, 0 cancelled);
    // SetReturnOriginParam edits the caller's groups (0 at once when empty).
    // Both show the dialog again until every group names its axis and input.
    int SetReturnZeroConfig(HWND parent);
    int SetReturnOriginParam(CMyArray<C_SeekOriginComb>& groups, HWND parent);

    unsigned long long m_ParameterVersionNum = 2020061801;
    CMyArray<C_Axis_Follow> AxisSetting;
    CMyArray<C_IoIn_AuxAction> IoInSetting;
    CMyArray<C_IoOut_AuxAction> IoOutSetting;
    CMyArray<C_DataInOutParam> DataOutSetting;
    CMyArray<C_DataInOutParam> DataInSetting;
    CMyArray<C_SeekOriginComb> SeekOriginCombine;
    CMyArray<C_SeekOriginSequence> m_SeekOriginSequence;  // not stored; nothing fills it
    CMyArray<CSlaveAxisPosition> SlaveAxisPosition;
    CMyArray<CAnalog2Axis> Analog2AxisMap;
    int m_bFullEditMode = 1;  // not stored: which values the dialogs offer for editing
};

// Identity of a device (GUID, type id, names).
class CC_Device_Identification_Config : public C_Class2DataBase {
public:
    struct Guid {
        unsigned int Data1 = 0;
        unsigned short Data2 = 0;
        unsigned short Data3 = 0;
        unsigned char Data4[8] = {};
    };
    // "Data4" is stored as an 8-byte buffer; any other stored length, or none,
    // loads as 8 zero bytes.
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    // Edits the members chosen by the bits of mask (0 the GUID, shown only,
    // 1 the type id, 2 to 7 the names); a type id below -1 becomes -1
    // afterwards. 0 when cancelled, else 1 (also when no bit chose a row).
    int SetDeviceIdentification(int mask, HWND parent);

    Guid m_DeviceGuid;
    int m_nDeviceTypeID = -1;
    CString m_strFriendlyName;
    CString m_strUserDefineName;
    CString m_strVendorName;
    CString m_strDeviceClass;
    CString m_strDeviceFactory;
    CString m_strModelName;
};

ZR_DECLARE_CLASS_TEXT("class C_IoIn_AuxAction", C_IoIn_AuxAction)
ZR_DECLARE_CLASS_TEXT("class C_IoOut_AuxAction", C_IoOut_AuxAction)
ZR_DECLARE_CLASS_TEXT("class CC_Device_Config", CC_Device_Config)
ZR_DECLARE_CLASS_TEXT("class CC_Device_Identification_Config", CC_Device_Identification_Config)
