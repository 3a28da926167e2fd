// CMyExecuteProc: where the running program lives, and path splitting.
//
// The static operations need no object: the executable's full path (that of
// the process, not of the library that holds this code), its folder with the
// closing '/', its file name with and without extension, and a splitter of
// any path into drive, folder, name and extension. Paths are cut to 259
// characters, the platform's path buffer.
#pragma once

#include "platform/win/cstring.h"

class CMyExecuteProc {
public:
    // Full path of the process's executable; empty when it cannot be read.
    static CString GetCurApplicationFilePath();
    // The executable's folder ending in '/'; empty when the executable's path
    // names no file that the file system can find.
    static CString GetCurApplicationFileDirection();
    // The executable's file name with extension. A path without '/' raises
    // the assertion report.
    static CString GetCurApplicationFileName();
    // The executable's file name without extension.
    static CString GetCurApplicationFileName2();
    // Splits path: drive (the first two characters when the second is ':'),
    // folder (through the last '\\' or '/', separators kept), name (up to the
    // last '.'), extension (from the last '.', dot included). Absent parts are
    // empty. A part longer than its limit (2 for the drive, 255 otherwise)
    // leaves all four parts empty.
    static void SplitPath(const CString& path, CString& drive, CString& dir, CString& fname, CString& ext);
};
