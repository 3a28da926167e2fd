// Point configuration records: digital inputs and outputs, data points (a
// numeric value on a device) and axes driven by a data input. A point is
// addressed by the CAN id of its device, the CAN channel and, for digital
// points, its index on the device.
#pragma once

#include "axisplus/motionlib/class2database.h"

class C_IoInParam : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    int iCANID = -1;   // -1 .. 15, -1 none
    int iChannel = 4;  // 0 .. 255 (4: the ordinary IO card's inputs)
    int iIndex = 0;    // 0 .. 47
    int bInvert = 0;
    CString strName;
};

class C_IoOutParam : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    int iCANID = -1;   // -1 .. 15, -1 none
    int iChannel = 3;  // 0 .. 255 (3: the ordinary IO card's outputs)
    int iIndex = 0;    // 0 .. 47
    CString strName;
    int bManual = 0;
};

class C_DataInOutParam : public C_Class2DataBase {
public:
    // Keys in the order "iCANID", "iChannel", "strName", "iNetID",
    // "fBaseData", "fAmplitude", "iDataType".
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    int iNetID = 1;      // must be 1
    int iCANID = -1;     // -1 .. 15
    int iChannel = -1;   // 0 .. 255; a new point must be given one before it can be saved
    int iDataType = 8;   // 0 .. 8, a code of GetInputDataTypeNames (8 "float32")
    CString strName;
    double fBaseData = 0.0;
    double fAmplitude = 1.0;
};

class CAnalog2Axis : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    CString strName;
    int iAxis = -1;    // driven axis, -1 none
    int iDataIn = -1;  // driving data input, -1 none
};

ZR_DECLARE_CLASS_TEXT("class C_IoInParam", C_IoInParam)
ZR_DECLARE_CLASS_TEXT("class C_IoOutParam", C_IoOutParam)
ZR_DECLARE_CLASS_TEXT("class C_DataInOutParam", C_DataInOutParam)
ZR_DECLARE_CLASS_TEXT("class CAnalog2Axis", CAnalog2Axis)
