// Texts of the running program's own position, for the call records and
// diagnostics of the extension library.
//
// FuncSig_RemoveCallConv: a function-signature text without the words
//   " __thiscall" and " __cdecl" (stored call records of the Windows form
//   carry them; GCC's signatures do not).
// Get_StackTrace_Text: appends "stack traceback:\n" and one line
//   "    name:line\n" per caller (at most five, innermost first).
// Get_CallStack_Text: replaces out by "CallStack:\n" and one line
//   "module!function():line\n" per frame of a caught fault, or of the current
//   point when none is given ("N/A" for what cannot be found).
//
// Frames come from the unwinder (the addresses of the calling lines, and the
// exact instruction of a frame a signal interrupted); names and lines from the ELF symbol
// tables and DWARF data of the process's modules (libdw), module names from
// dladdr. One symbol context serves the process: it is built on first use,
// refreshed when an address lies in a module loaded later, and guarded by a
// lock, so the functions may be called from any thread.
#pragma once

#include <vector>

#include "basekit/containers/mystringw.h"
#include "platform/win/cstring.h"

// The fault whose stack Get_CallStack_Text describes: the signal (or
// exception) number and the code addresses of the frames captured where it
// was caught, innermost first. Stands in for the exception pointers of a structured
// exception.
struct EXCEPTION_POINTERS {
    int code = 0;
    std::vector<void*> frames;
};

// Captures the stack at the call (innermost: the caller of this function);
// called in a signal handler, the frames continue past the handler's into
// the interrupted function.
EXCEPTION_POINTERS CaptureCallStack(int code);

// One frame of Walk_CallStack; each text starts as "N/A" and keeps it when
// its lookup fails. The source file is collected but written to no text.
struct CallStackFrame {
    char module[1024];
    char function[1024];
    char file[1024];
    char line[1024];
};

CMyStringW FuncSig_RemoveCallConv(const WCHAR* signature);
void Get_StackTrace_Text(CMyStringW& out);
void Get_CallStack_Text(const EXCEPTION_POINTERS* exception, CString& out);
std::vector<CallStackFrame> Walk_CallStack(const EXCEPTION_POINTERS& exception);
// Copies src into dst of size characters: nothing when size is 0, the whole
// text with its terminator when it fits, else size - 1 characters and a zero.
void Safe_StrCpy(char* dst, int size, const char* src);
