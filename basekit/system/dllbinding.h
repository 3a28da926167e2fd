// Run-time binding of shared libraries (CModule_Dll, MyLoadLibrary,
// MyGetProcAddress) and the clipboard (CClipBoard).
//
// Libraries keep their Windows names in the system's code; one rule gives
// the Linux file (LinuxLibraryFileName): "Name.dll" and "Name" become
// "libName.so" ("lib" is not doubled), a name that already ends in ".so" or
// holds ".so." stays as it is. A bare name is looked for first in the
// executable's folder (as the platform searches the program's folder first),
// then where the dynamic loader looks.
//
// The clipboard: without a display, one in-process clipboard stands in for
// the system's (SetText / SetFileList fill it, as copying does); the display's
// clipboard comes through the user-interface layer. CClipBoard hands out only
// content that differs from what the same object handed out last, so a
// caller that polls sees each new content once.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"


// A loaded library. Owns it: frees it once, in the destructor. Not copied.
class CModule_Dll {
public:
    CModule_Dll() = default;
    // Frees the library when one is loaded.
    ~CModule_Dll();
    CModule_Dll(const CModule_Dll&) = delete;             // one owner per library
    CModule_Dll& operator=(const CModule_Dll&) = delete;

    int m_bLoaded = 0;          // 1 while a library is loaded into this handle
    HMODULE m_hDll = nullptr;   // the library; null when none is loaded
};

// The Linux file name of a library named as on Windows (see above); the
// folder part, if any, is kept.
CMyStringW LinuxLibraryFileName(const CMyStringW& name);

// Loads the library path (a path or a bare name, Windows or Linux form) into
// dll. A failed load leaves m_bLoaded 0 and m_hDll null, without a report.
// A handle that already holds a library raises the assertion report.
void MyLoadLibrary(CMyStringW path, CModule_Dll& dll);

// The exported function name of the library in dll, as a function without
// arguments (the caller converts it to its real type); null when the library
// exports no such name. A handle without a library raises the assertion
// report.
__int64 (*MyGetProcAddress(CModule_Dll& dll, const char* name))(void);

class CClipBoard {
public:
    // Empties the clipboard: nonzero when emptied, 0 when it cannot be
    // opened. What this object handed out last stays remembered.
    int Clear(HWND owner);
    // The clipboard's text when it differs from what this object handed out
    // last (which it then becomes); else, and when the clipboard holds no
    // text, an empty string.
    CMyStringW Get_Text(HWND owner);
    // The paths of the copied files when the list differs from what this
    // object handed out last (which it then becomes); else, and when the
    // clipboard holds no file list, an empty list.
    CMyArray<CMyStringW> Get_FilePath(HWND owner);

    // The in-process clipboard: replace its content by a text or a file list
    // (as copying does: the other kind is dropped). Any thread.
    static void SetText(const WCHAR* text);
    static void SetFileList(const CMyArray<CMyStringW>& paths);

private:
    CMyArray<CMyStringW> m_LastContent;  // one text after Get_Text, the files after Get_FilePath
};
