#include "axisplus/motionlib/axis_config.h"

#include "platform/win/msgbox.h"

namespace {

constexpr const char* kUnit = "MotionLib/C_Axis_Config";
constexpr const char* kFollowUnit = "MotionLib/C_Axis_Follow";

bool IsFlag(int v) { return v == 0 || v == 1; }
// "Not 0": a NaN passes, as it compares unequal to 0.
bool NotZero(double v) { return !(v == 0); }

// Clamps value to its maximum; returns the message line when it was above.
bool Clamp(double& value, double maximum, const WCHAR* format, const CString& axis, CString& line) {
    if (!(value > maximum)) return false;
    line.Format(format, axis.GetString(), value, maximum);
    value = maximum;
    return true;
}

}  // namespace

void C_Axis_Config::C_SpeedParam::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                          const char* pPrefix) {
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) MOTIONLIB_CHECK(BeValid(), kUnit);
    RecordClassType(sd, store);
    Member(sd, store, nMode, fVel, "fVel", pPrefix);
    Member(sd, store, nMode, fAcc, "fAcc", pPrefix);
    Member(sd, store, nMode, fJert, "fJert", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

void C_Axis_Config::tAxisBasicParam::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                             const char* pPrefix) {
    if (nMode == 1) {
        MOTIONLIB_CHECK(NotZero(fRaito), kUnit);
        MOTIONLIB_CHECK(fTrimRatio >= 0.8 && fTrimRatio <= 1.25, kUnit);
        MOTIONLIB_CHECK(fStroke > 0, kUnit);
        MOTIONLIB_CHECK(IsFlag(bCircular), kUnit);
        MOTIONLIB_CHECK(IsFlag(bIgnoreLimit), kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, fRaito, "fRaito", pPrefix);
    Member(sd, store, nMode, fTrimRatio, "fTrimRatio", pPrefix);
    Member(sd, store, nMode, fBasePos, "fBasePos", pPrefix);
    Member(sd, store, nMode, fStroke, "fStroke", pPrefix);
    Member(sd, store, nMode, bCircular, "bCircular", pPrefix);
    Member(sd, store, nMode, bIgnoreLimit, "bIgnoreLimit", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

void C_Axis_Config::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        MOTIONLIB_CHECK(IsFlag(bUse), kUnit);
        MOTIONLIB_CHECK(iCANID >= 0 && iCANID <= 15, kUnit);
        MOTIONLIB_CHECK(iChannel >= 0 && iChannel <= 255, kUnit);
        MOTIONLIB_CHECK(IsFlag(bVisible), kUnit);
        MOTIONLIB_CHECK(Basic_Param.fStroke > 0, kUnit);
        MOTIONLIB_CHECK(NotZero(Basic_Param.fRaito), kUnit);
        MOTIONLIB_CHECK(IsFlag(Basic_Param.bCircular), kUnit);
        MOTIONLIB_CHECK(IsFlag(Basic_Param.bIgnoreLimit), kUnit);
        MOTIONLIB_CHECK(Free_Move_Param.BeValid(), kUnit);
        MOTIONLIB_CHECK(Normal_Move_Param.BeValid(), kUnit);
        MOTIONLIB_CHECK(Jog_Param.BeValid(), kUnit);
        MOTIONLIB_CHECK(fMaxVel > 0, kUnit);
        MOTIONLIB_CHECK(fJogDistance > 0, kUnit);
        MOTIONLIB_CHECK(iInPosIoIn >= -1, kUnit);
        MOTIONLIB_CHECK(iWarningIoIn >= -1, kUnit);

        // Speeds above the maxima are clamped, with a message, before the save.
        CString line;
        if (Clamp(Jog_Param.fVel, Free_Move_Param.fVel, u"运动轴 %s 点动速度 %f 大于最大速度 %f, 设置为最大速度.",
                  strName, line))
            MessageBoxW(nullptr, line.GetString(), nullptr, MB_OK);
        if (Clamp(Jog_Param.fAcc, Free_Move_Param.fAcc,
                  u"运动轴 %s 点动加速度 %f 大于最大加速度 %f, 设置为最大加速度.", strName, line))
            MessageBoxW(nullptr, line.GetString(), nullptr, MB_OK);
        Jog_Param.fJert = Free_Move_Param.fJert;
        CString text;
        auto add = [&](double& v, double maximum, const WCHAR* format) {
            if (!Clamp(v, maximum, format, strName, line)) return;
            if (text.GetLength() > 0) text += u"\r\n";
            text += line;
        };
        add(Normal_Move_Param.fVel, Free_Move_Param.fVel, u"运动轴 %s 标准运行速度 %f 大于最大速度 %f, 设置为最大速度.");
        add(Normal_Move_Param.fAcc, Free_Move_Param.fAcc,
            u"运动轴 %s 标准运行加速度 %f 大于最大加速度 %f, 设置为最大加速度.");
        add(Normal_Move_Param.fJert, Free_Move_Param.fJert,
            u"运动轴 %s 标准运行加加速度 %f 大于最大加加速度 %f, 设置为最大加加速度.");
        if (text.GetLength() > 0) MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, bUse, "bUse", pPrefix);
    Member(sd, store, nMode, iCANID, "iCANID", pPrefix);
    Member(sd, store, nMode, iChannel, "iChannel", pPrefix);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    Member(sd, store, nMode, bVisible, "bVisible", pPrefix);
    Member(sd, store, nMode, fParkPos, "fParkPos", pPrefix);
    Member(sd, store, nMode, fParkPosRaito, "fParkPosRaito", pPrefix);
    Member(sd, store, nMode, bUseParkRaito, "bUseParkRaito", pPrefix);
    Member(sd, store, nMode, fMaxVel, "fMaxVel", pPrefix);
    Member(sd, store, nMode, Basic_Param, "Basic_Param", pPrefix);
    Member(sd, store, nMode, Free_Move_Param, "Free_Move_Param", pPrefix);
    Member(sd, store, nMode, Normal_Move_Param, "Normal_Move_Param", pPrefix);
    Member(sd, store, nMode, Jog_Param, "Jog_Param", pPrefix);
    Member(sd, store, nMode, fJogDistance, "fJogDistance", pPrefix);
    Member(sd, store, nMode, strUnitName, "strUnitName", pPrefix);
    Member(sd, store, nMode, iInPosIoIn, "iInPosIoIn", pPrefix);
    Member(sd, store, nMode, iWarningIoIn, "iWarningIoIn", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    // Both modes: a parking position given as a ratio follows base and stroke.
    if (bUseParkRaito == 1) fParkPos = Basic_Param.fBasePos + Basic_Param.fStroke * fParkPosRaito;
}

void C_Axis_Follow::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    if (nMode == 1) {
        MOTIONLIB_CHECK(iFollowFromAxis >= -1, kFollowUnit);
        MOTIONLIB_CHECK(NotZero(fFollowRaito), kFollowUnit);
        if (iFollowFromAxis != -1) {
            // A following axis takes its motion from the axis it follows.
            for (C_SpeedParam* p : {&Free_Move_Param, &Jog_Param, &Normal_Move_Param}) p->fVel = p->fAcc = p->fJert = 1e9;
            fMaxVel = 1e9;
            Basic_Param.fStroke = 1e9;
        }
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, iFollowFromAxis, "iFollowFromAxis", pPrefix);
    Member(sd, store, nMode, fFollowRaito, "fFollowRaito", pPrefix);
    C_Axis_Config::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}
