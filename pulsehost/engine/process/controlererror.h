// The controller's error table: every error the engine raises by code, with
// its stable number (carried to the client in the error record of message
// 67) and its text. The engine raises an error by name
// (ICMotionCodeProcess::ReportErrorCode); CMotionCodeProcess::
// ProcessDumpErrorMsg fills the text from the arguments of the failing
// record and hands it to the error sink.
#pragma once

#include "platform/win/wintypes.h"

// The codes; the numbers are stable (18 and 19 are not used).
enum class EControlerError : int {
    AxisMapAxisOutOfRange = 0,
    AxisMapAxisTaken = 1,
    AxisMapChannelTaken = 2,
    InterpolationControllerLost = 3,
    AxisMapDeviceUnreadable = 4,
    SgoAxisNotMapped = 5,
    StopSJerkNotPositive = 6,
    StopSAccNotPositive = 7,
    TgoAxisNotMapped = 8,
    TgoAxisInterpolating = 9,
    TgoAccNotPositive = 10,
    TgoRAxisNotMapped = 11,
    TgoRAxisInterpolating = 12,
    TgoRAccNotPositive = 13,
    GetCurIoInputNotMapped = 14,
    TillIoOrNotMapped = 15,
    TillIoNegOrNotMapped = 16,
    GetInputIoNotMapped = 17,
    GetOutputIoNotDefined = 20,
    AxisResumeVelNotPositive = 21,
    AxisResumeAccNotPositive = 22,
    AxisResumeJerkNotPositive = 23,
    SgoRVelNotPositive = 24,
    SgoRAccNotPositive = 25,
    SgoRJerkNotPositive = 26,
    SgoVelNotPositive = 27,
    SgoAccNotPositive = 28,
    SgoJerkNotPositive = 29,
    SetAxisZerosAxisMoving = 30,
    SetAxisZerosAxisNotMapped = 31,
    SetAxisScalsAxisMoving = 32,
    SetAxisScalsAxisNotMapped = 33,
    ResetInputDataFifoNotMapped = 34,
    SetIoInMapIoIDTaken = 35,
    SetIoInMapPinTaken = 36,
    SetIoInMapIoIDOutOfRange = 37,
    RapidGoAxisOutOfRange = 38,
    RapidGoAxisNotMapped = 39,
    RapidGoVelNotPositive = 40,
    RapidGoRAxisOutOfRange = 41,
    RapidGoRAxisNotMapped = 42,
    RapidGoRVelNotPositive = 43,
    SetOutputIoOutOfRange = 44,
    SetOutputIoNotMapped = 45,
    SetMaxJerkAxisNotMapped = 46,
};

// One error of the table.
struct CControlerErrorRow {
    EControlerError eCode;
    const char* pName;
    const WCHAR* pText;  // a format: the failing record's arguments fill it
};

// The row of code nCode; null when no error has that number.
const CControlerErrorRow* FindControlerError(int nCode);
// The text format of an error.
const WCHAR* ControlerErrorText(EControlerError eCode);
