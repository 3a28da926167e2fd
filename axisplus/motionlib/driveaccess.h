// The drive access data of an absolute-encoder homing group and the names of
// the controller's input data types, as the motion library's records and
// dialogs keep and show them.
//
// A homing group of the motion library whose axis has an absolute encoder
// keeps 8 bytes of drive access data: the serial port number of the drive
// link ("Comm") and the drive index on that link ("DriverIdx"), two
// little-endian 32-bit integers. The drive readers of axisplus/machine
// (absservo.h) read the encoder from those bytes.
#pragma once

#include "platform/win/cstring.h"

class CBuffer;
template <class T>
class CMyArray;

// Sets a and b from the 8 bytes of buffer (a from bytes 0-3, b from 4-7,
// little-endian) and returns 1; a buffer whose logical size is not exactly 8
// returns 0 and leaves a and b as they were.
int UnpackTwoInt32(int& a, int& b, const CBuffer& buffer);
// Makes buffer hold the 8 bytes of a then b (little-endian). Returns 1.
int PackTwoInt32(CBuffer& buffer, int a, int b);

// Fills names with the nine input data type names, by code:
// "int8", "uint8", "uint16", "int16", "int32", "uint32", "int48", "uint48",
// "float32" (the unsigned 16-bit type comes before the signed one, as the
// controller decodes them). Replaces what names held.
void GetInputDataTypeNames(CMyArray<CString>& names);
// The same list under the name the motion library's dialogs use.
inline void FillDataTypeNames(CMyArray<CString>& names) { GetInputDataTypeNames(names); }
