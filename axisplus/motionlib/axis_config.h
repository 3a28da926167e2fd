// Axis configuration records: one motion axis of a machine (drive address,
// ratio and travel, speed triples, parking position, signal inputs) and an
// axis that follows another.
//
// Save checks (save mode only; a load takes what the file holds) and the
// speed clamps change or refuse values before anything is stored; see the
// record file format in docs/arch/axisplus-motionlib.md.
#pragma once

#include "axisplus/motionlib/class2database.h"

class C_Axis_Config : public C_Class2DataBase {
public:
    // A speed triple: speed, acceleration and jerk.
    class C_SpeedParam : public C_Class2DataBase {
    public:
        // 1 when all three values are greater than 0 (NaN fails).
        int BeValid() const { return fVel > 0 && fAcc > 0 && fJert > 0 ? 1 : 0; }
        void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

        double fVel = 1.0;
        double fAcc = 1.0;
        double fJert = 1.0;
    };

    // Ratio and travel of the axis.
    class tAxisBasicParam : public C_Class2DataBase {
    public:
        void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

        double fRaito = 1.0;      // output pulses per user unit; not 0
        double fTrimRatio = 1.0;  // 0.8 .. 1.25
        double fBasePos = 0.0;    // start of the travel
        double fStroke = 1.0;     // length of the travel, > 0
        int bCircular = 0;
        int bIgnoreLimit = 0;
    };

    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    int bUse = 0;        // 1 real axis, 0 virtual
    int iCANID = 0;      // 0 .. 15
    int iChannel = 0;    // 0 .. 255
    CString strName;
    int bVisible = 1;
    double fParkPos = 0.0;
    double fParkPosRaito = 0.0;  // parking position as a fraction of the stroke
    int bUseParkRaito = 1;       // 1: fParkPos = base + stroke x ratio (after every save and load)
    double fMaxVel = 1.0;
    tAxisBasicParam Basic_Param;
    C_SpeedParam Free_Move_Param;    // the maxima
    C_SpeedParam Normal_Move_Param;  // standard running, clamped to the maxima
    C_SpeedParam Jog_Param;          // jog, clamped to the maxima
    double fJogDistance = 1.0;
    CString strUnitName;
    int iInPosIoIn = -1;    // input index of the in-position signal, -1 none
    int iWarningIoIn = -1;  // input index of the alarm signal, -1 none
};

// An axis that may follow another (the device configuration's axis element).
class C_Axis_Follow : public C_Axis_Config {
public:
    // A following axis (iFollowFromAxis >= 0) is saved with every speed
    // triple, fMaxVel and the stroke at 1e9 (also in memory).
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;

    int iFollowFromAxis = -1;  // index of the followed axis, -1 none
    double fFollowRaito = 1.0;  // not 0
};

ZR_DECLARE_CLASS_TEXT("class C_Axis_Config", C_Axis_Config)
ZR_DECLARE_CLASS_TEXT("class C_Axis_Config::C_SpeedParam", C_Axis_Config::C_SpeedParam)
ZR_DECLARE_CLASS_TEXT("class C_Axis_Config::tAxisBasicParam", C_Axis_Config::tAxisBasicParam)
ZR_DECLARE_CLASS_TEXT("class C_Axis_Follow", C_Axis_Follow)
