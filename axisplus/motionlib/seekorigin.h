// Homing records: how one axis finds its origin (C_SeekOriginComb), and a
// sequence of up to four homing groups (C_SeekOriginSequence).
#pragma once

#include "axisplus/motionlib/axis_config.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"

class C_SeekOriginComb : public C_Class2DataBase {
public:
    // bSeekIndex_Dir of a group that nobody loaded: a file written before the
    // Z-search direction had its own key loads the origin direction instead.
    static constexpr int kSeekIndexDirUnset = -1351953124;  // 0xAF6AD51C

    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    CString strName;
    int iAxis = -1;  // axis index in the device, -1 none
    int iIoIn = -1;  // origin sensor input index, -1 none
    int bDir = 0;    // 1: search in the positive direction
    int bSetZeroOffset = 1;
    double fZeroOffset = 0.0;
    int bZeroOffsetRaito = 0;
    double fZeroOffsetRaito = 0.0;
    double fZeroOffsetAdjVal = 0.0;
    int iCANID = -1;  // device of the Z signal, -1: no Z search
    int nChannel = 0;
    double fSeekIndex_Range_pulse = 10000.0;  // Z search range; its sign is the direction
    int bSeekIndex_Dir = kSeekIndexDirUnset;
    int nSeekOriginMathodType = 0;      // 0 double trigger, 1 single trigger
    int nSeekOriginFunctionSource = 1;  // 0 internal, 1 external
    double fMultiple = 0.1;
    C_Axis_Config::C_SpeedParam sSpeed;  // fVel: the homing speed
    int bGotoZero = 0;
    int bAbsoluteValueAxis = 0;
    __int64 nAbsoluteValueBaseReferencePos = 0;
    int nDriverManufacturerID = 0;  // 0: Panasonic absolute
    CBuffer cAbsoluteDriverAppendData;  // empty or {Comm, DriverIdx} (PackTwoInt32)
};

class C_SeekOriginSequence : public C_Class2DataBase {
public:
    C_SeekOriginSequence();
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    CMyArray<int> iComb;  // 4 homing group indices, -1 empty
    int iAuxAction = -1;
};

ZR_DECLARE_CLASS_TEXT("class C_SeekOriginComb", C_SeekOriginComb)
ZR_DECLARE_CLASS_TEXT("class C_SeekOriginSequence", C_SeekOriginSequence)
