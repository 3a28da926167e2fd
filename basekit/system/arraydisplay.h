// DispCMyArray_Fun: prints a text array as numbered blocks, for debugging.
//
// Layout: the header "<name>(len:<count>):", then for every block of perLine
// elements the line "\n(<first>-<last>)\n" followed by each element and a
// comma ("x0,x1,"). Nothing follows the last element. The text goes to the
// debugger output (one call per piece) or, when out is given, is appended to
// out as narrow (UTF-8) text; in both cases the debugger output first
// receives "\n\n".
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"

class CHashObject_String;

// Requires perLine >= 1 (a block size of 0 or less has no meaning; the
// assertion report is raised). out may be null.
void DispCMyArray_Fun(const CMyArray<CString>& array, const char* name, int perLine, CHashObject_String* out);
void DispCMyArray_Fun(const CMyArray<CHashObject_String>& array, const char* name, int perLine,
                      CHashObject_String* out);
