#include "axisplus/motionlib/seekorigin.h"

#include <cmath>

namespace {

constexpr const char* kUnit = "MotionLib/C_ReturnZero";

bool IsFlag(int v) { return v == 0 || v == 1; }

}  // namespace

void C_SeekOriginComb::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                               const char* pPrefix) {
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        MOTIONLIB_CHECK(iAxis >= -1, kUnit);
        MOTIONLIB_CHECK(iIoIn >= -1, kUnit);
        MOTIONLIB_CHECK(IsFlag(bDir), kUnit);
        MOTIONLIB_CHECK(fMultiple > 0, kUnit);
        MOTIONLIB_CHECK(IsFlag(bZeroOffsetRaito), kUnit);
        MOTIONLIB_CHECK(IsFlag(nSeekOriginMathodType), kUnit);
        MOTIONLIB_CHECK(IsFlag(nSeekOriginFunctionSource), kUnit);
        MOTIONLIB_CHECK(sSpeed.BeValid(), kUnit);
        MOTIONLIB_CHECK(iCANID >= -1 && iCANID <= 15, kUnit);
        MOTIONLIB_CHECK(nChannel >= 0 && nChannel <= 255, kUnit);
    } else {
        bSeekIndex_Dir = kSeekIndexDirUnset;  // a file without the key keeps the marker
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    Member(sd, store, nMode, iAxis, "iAxis", pPrefix);
    Member(sd, store, nMode, iIoIn, "iIoIn", pPrefix);
    Member(sd, store, nMode, bDir, "bDir", pPrefix);
    Member(sd, store, nMode, fMultiple, "fMultiple", pPrefix);
    Member(sd, store, nMode, bSetZeroOffset, "bSetZeroOffset", pPrefix);
    Member(sd, store, nMode, fZeroOffset, "fZeroOffset", pPrefix);
    Member(sd, store, nMode, bZeroOffsetRaito, "bZeroOffsetRaito", pPrefix);
    Member(sd, store, nMode, fZeroOffsetRaito, "fZeroOffsetRaito", pPrefix);
    Member(sd, store, nMode, bGotoZero, "bGotoZero", pPrefix);
    Member(sd, store, nMode, sSpeed, "sSpeed", pPrefix);
    Member(sd, store, nMode, nSeekOriginMathodType, "nSeekOriginMathodType", pPrefix);
    Member(sd, store, nMode, fZeroOffsetAdjVal, "fZeroOffsetAdjVal", pPrefix);
    Member(sd, store, nMode, iCANID, "iCANID", pPrefix);
    Member(sd, store, nMode, nChannel, "nChannel", pPrefix);
    Member(sd, store, nMode, fSeekIndex_Range_pulse, "fSeekIndex_Range_pulse", pPrefix);
    Member(sd, store, nMode, nSeekOriginFunctionSource, "nSeekOriginFunctionSource", pPrefix);
    Member(sd, store, nMode, bSeekIndex_Dir, "bSeekIndex_Dir", pPrefix);
    Member(sd, store, nMode, bAbsoluteValueAxis, "bAbsoluteValueAxis", pPrefix);
    Member(sd, store, nMode, nAbsoluteValueBaseReferencePos, "nAbsoluteValueBaseReferencePos", pPrefix);
    Member(sd, store, nMode, nDriverManufacturerID, "nDriverManufacturerID", pPrefix);
    Member(sd, store, nMode, cAbsoluteDriverAppendData, "cAbsoluteDriverAppendData", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    if (nMode != 1 && bSeekIndex_Dir == kSeekIndexDirUnset) {
        // Older files: the Z search runs in the origin direction, carried by the range's sign.
        bSeekIndex_Dir = bDir != 0 ? 1 : 0;
        fSeekIndex_Range_pulse = bDir != 0 ? std::fabs(fSeekIndex_Range_pulse) : -std::fabs(fSeekIndex_Range_pulse);
    }
}

C_SeekOriginSequence::C_SeekOriginSequence() {
    iComb.SetArraySize(4);
    iComb.Fill(-1);
}

void C_SeekOriginSequence::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                   const char* pPrefix) {
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        for (int i = 0; i < iComb.GetSize(); ++i) MOTIONLIB_CHECK(iComb[i] >= -1, kUnit);
        MOTIONLIB_CHECK(iAuxAction >= -1, kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, iComb, "iComb", pPrefix);
    Member(sd, store, nMode, iAuxAction, "iAuxAction", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}
