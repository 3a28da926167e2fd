// Absolute-encoder servo drives.
//
// A homing group of the motion library whose axis has an absolute encoder
// keeps 8 bytes of drive access data: the serial port number of the drive
// link ("Comm") and the drive index on that link ("DriverIdx"), two
// little-endian 32-bit integers (PackTwoInt32 / UnpackTwoInt32 of
// axisplus/motionlib/driveaccess.h). An IAbsoluteServoDataOp reads the
// encoder position from those bytes; CPanasonicServoDataOp is the one
// implementation, for Panasonic drives over their serial link
// (panasonic485.h).
#pragma once

#include "axisplus/machine/panasonic485.h"
#include "axisplus/motionlib/driveaccess.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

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
