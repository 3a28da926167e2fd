// Absolute-encoder servo drives and the controller's input data types.
//
// A homing group of the motion library whose axis has an absolute encoder
// keeps 8 bytes of drive access data: the serial port number of the drive
// link ("Comm") and the drive index on that link ("DriverIdx"), two
// little-endian 32-bit integers (PackTwoInt32 / UnpackTwoInt32). An
// IAbsoluteServoDataOp reads the encoder position from those bytes;
// CPanasonicServoDataOp is the one implementation, for Panasonic drives over
// their serial link (panasonic485.h).
//
// GetInputDataTypeNames lists the data types of the controller's input-data
// map, in the order of their codes.
#pragma once

#include "axisplus/machine/panasonic485.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CBuffer;
template <class T>
class CMyArray;

// Sets a and b from the 8 bytes of buffer (a from bytes 0-3, b from 4-7,
// little-endian) and returns 1; a buffer whose logical size is not exactly 8
// returns 0 and leaves a and b as they were.
int UnpackTwoInt32(int& a, int& b, const CBuffer& buffer);
// Makes buffer hold the 8 bytes of a then b (little-endian). Returns 1.
int PackTwoInt32(CBuffer& buffer, int a, int b);

// Reads the absolute position of a drive's encoder from its access data.
class IAbsoluteServoDataOp {
public:
    virtual ~IAbsoluteServoDataOp() = default;
    // Reads the encoder of the drive that appendData names into position
    // (counts). Returns 1, or 0 when the data is malformed or the drive does
    // not answer (position is then unchanged).
    virtual int GetAbsEncoderPos(CBuffer& appendData, __int64& position) = 0;
};

// Panasonic drives reached over an RS-485 link. The access data is
// {Comm, DriverIdx}: the link is opened on port Comm (RS-485 exchange) before
// the read, so the reader needs no other set-up; an already open link on the
// same port is kept. The position is the drive's 23-bit-per-turn count
// (single-turn count + turns x 2^23).
class CPanasonicServoDataOp : public IAbsoluteServoDataOp {
public:
    int GetAbsEncoderPos(CBuffer& appendData, __int64& position) override;

    CPanasonicServo485 m_cServo;  // the link; its port closes with the object
};

// Fills names with the nine input data type names, by code:
// "int8", "uint8", "uint16", "int16", "int32", "uint32", "int48", "uint48",
// "float32" (the unsigned 16-bit type comes before the signed one, as the
// controller decodes them). Replaces what names held.
void GetInputDataTypeNames(CMyArray<CString>& names);
// The same list under the name the motion library's dialogs use.
inline void FillDataTypeNames(CMyArray<CString>& names) { GetInputDataTypeNames(names); }
