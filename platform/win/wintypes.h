// Base types of the Windows interfaces that the system's code names.
//
// The file formats and wire messages keep Windows' LLP64 widths: long and
// DWORD are 32 bits, wide text is UTF-16. These aliases keep that layout on
// Linux (LP64), so every struct that crosses a file or a wire keeps its size.
// Never use Linux wchar_t for the system's text: it is 32 bits wide here.
#pragma once

#include <cstddef>
#include <cstdint>

typedef char16_t WCHAR;  // one UTF-16 code unit
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int64_t __int64;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef void* LPVOID;
typedef const void* LPCVOID;

// A kernel object handle. On Linux it points at one of our own waitable
// objects (see platform/win/handle.h); INVALID_HANDLE_VALUE and nullptr both
// mean "no object".
typedef void* HANDLE;
// A window of the user-interface layer, a loaded library and a loaded image.
typedef void* HWND;
typedef void* HMODULE;
typedef void* HINSTANCE;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

// Results of the wait functions, as the Windows interfaces give them.
#define WAIT_OBJECT_0 0
#define WAIT_ABANDONED 0x80
#define WAIT_TIMEOUT 258
#define WAIT_FAILED (-1)
#define INFINITE 0xFFFFFFFFu

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4, "LLP64 widths");
static_assert(sizeof(WCHAR) == 2, "UTF-16 code unit");
