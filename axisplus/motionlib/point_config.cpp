/*
 * Writes the point records to a store and reads them back, with one routine per class serving both
 * directions: nMode 1 saves, nMode 0 loads. On a save the member ranges are checked first, and a
 * value out of range stops with a report naming the unit. Each routine then records the class
 * type, passes its members in a fixed order and hands over to the base class. Loading runs no
 * range check.
 */
#include "axisplus/motionlib/point_config.h"

namespace {

// Both ends belong to the range: with 0 and 47, index 47 passes and 48 fails.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

void C_IoInParam::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    constexpr const char* kUnit = "MotionLib/C_IoInParam";
    if (nMode == 1) {
        // The checks stand before the first write, so a refused record adds none of its entries to
        // the store. -1 passes because a point without a device may be saved.
        MOTIONLIB_CHECK(InRange(iCANID, -1, 15), kUnit);
        MOTIONLIB_CHECK(InRange(iChannel, 0, 255), kUnit);
        MOTIONLIB_CHECK(InRange(iIndex, 0, 47), kUnit);
        MOTIONLIB_CHECK(InRange(bInvert, 0, 1), kUnit);
    }
    RecordClassType(sd, store);
    // The order of these calls is the order of the stored entries, which the tests compare key by
    // key.
    Member(sd, store, nMode, iCANID, "iCANID", pPrefix);
    Member(sd, store, nMode, iChannel, "iChannel", pPrefix);
    Member(sd, store, nMode, iIndex, "iIndex", pPrefix);
    Member(sd, store, nMode, bInvert, "bInvert", pPrefix);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    // Called last, so the base class's date entry follows the members.
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

void C_IoOutParam::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    constexpr const char* kUnit = "MotionLib/C_IoOutParam";
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        MOTIONLIB_CHECK(InRange(iCANID, -1, 15), kUnit);
        MOTIONLIB_CHECK(InRange(iChannel, 0, 255), kUnit);
        MOTIONLIB_CHECK(InRange(iIndex, 0, 47), kUnit);
        MOTIONLIB_CHECK(InRange(bManual, 0, 1), kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, iCANID, "iCANID", pPrefix);
    Member(sd, store, nMode, iChannel, "iChannel", pPrefix);
    Member(sd, store, nMode, iIndex, "iIndex", pPrefix);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    Member(sd, store, nMode, bManual, "bManual", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

void C_DataInOutParam::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                               const char* pPrefix) {
    constexpr const char* kUnit = "MotionLib/C_DataInOutParam";
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        MOTIONLIB_CHECK(InRange(iCANID, -1, 15), kUnit);
        // The default channel -1 fails here, so a new data point cannot be saved until it is given
        // a channel. New inputs and outputs start with a channel in range.
        MOTIONLIB_CHECK(InRange(iChannel, 0, 255), kUnit);
        MOTIONLIB_CHECK(iNetID == 1, kUnit);
        MOTIONLIB_CHECK(InRange(iDataType, 0, 8), kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, iCANID, "iCANID", pPrefix);
    Member(sd, store, nMode, iChannel, "iChannel", pPrefix);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    Member(sd, store, nMode, iNetID, "iNetID", pPrefix);
    Member(sd, store, nMode, fBaseData, "fBaseData", pPrefix);
    Member(sd, store, nMode, fAmplitude, "fAmplitude", pPrefix);
    // The data type is edited by the data-point dialog: stored so a load
    // keeps it (a file without the key leaves the member as it is).
    Member(sd, store, nMode, iDataType, "iDataType", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

void CAnalog2Axis::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    constexpr const char* kUnit = "MotionLib/Analog2Axis";
    MOTIONLIB_CHECK(nMode == 0 || nMode == 1, kUnit);
    if (nMode == 1) {
        // Both indices have just a lower limit: -1 means none and passes, -2 fails.
        MOTIONLIB_CHECK(iAxis >= -1, kUnit);
        MOTIONLIB_CHECK(iDataIn >= -1, kUnit);
    }
    RecordClassType(sd, store);
    Member(sd, store, nMode, strName, "strName", pPrefix);
    Member(sd, store, nMode, iAxis, "iAxis", pPrefix);
    Member(sd, store, nMode, iDataIn, "iDataIn", pPrefix);
    C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}
