// PureCppFunction_LinuxPlatform: the platform layer of the library's portable
// code, Linux unit.
//
// A fixed set of free functions through which portable code reaches the
// operating system: sleep, performance counter, critical sections, byte fill
// and copy, heap memory, text lengths and narrow <-> wide conversion, the
// program's folder and the working folder, folders, files and the processor
// count. Portable code calls these instead of the operating system; each
// target platform has one unit with the same functions.
//
// Failures and broken preconditions are reported through the layer's own
// debug assertion (see PureCpp_SetAssertHook), never through the library's
// assertion report, and never end the program: after the report the
// operation returns the failure result stated at each function.
//
// Text: wide text is UTF-16 (WCHAR). Narrow text is UTF-8 in both
// directions. Paths are wide; they reach the system as UTF-8.
//
// Every function may be called from any thread.
#pragma once

#include <cstddef>

#include "platform/win/wintypes.h"

// ---- Debug assertion ------------------------------------------------------

// Receives one failed check of the layer: the layer's source file name
// (without folders), the line and the checked condition as written, e.g.
// "res != -1". Called on the thread that failed; must return.
typedef void (*PureCppAssertHook)(const char* file, int line, const char* condition);

// Installs hook for every later failed check and returns the previous hook.
// nullptr restores the default, which writes
// "<file>(<line>): assertion failed: <condition>" and a line end to standard
// error in one write. Tests install a capturing hook.
PureCppAssertHook PureCpp_SetAssertHook(PureCppAssertHook hook);

// ---- Time -----------------------------------------------------------------

// Suspends the calling thread for milliseconds; 0 or less only yields.
void PureCpp_Sleep(int milliseconds);
// Stores the performance-counter frequency (10,000,000 counts per second).
// Returns nonzero.
int PureCpp_GetPerformanceFrequency(__int64* frequency);
// Stores the current performance-counter value (monotonic, at the frequency
// above). Returns nonzero on success, 0 when the clock cannot be read.
int PureCpp_GetPerformanceCounter(__int64* counter);

// ---- Critical section -----------------------------------------------------

// Allocates and initialises a recursive critical section, stores the size of
// its record in bytes through size (when size is not null) and returns it.
// The caller passes the section and that size to every later call; a call
// with another size reports "sizeof( PureCppCriticalSection ) ==
// nCriticalSectionDataStruct" and leaves the section untouched. Returns null
// when memory or the lock cannot be had.
void* PureCpp_CreateCriticalSection(int* size);
// Enters the section; blocks without limit; recursive for the owning thread.
void PureCpp_EnterCriticalSection(void* section, int size);
// Leaves the section. Leaving a section the thread does not hold reports
// "res == 0" and changes nothing.
void PureCpp_LeaveCriticalSection(void* section, int size);
// Deletes the section and frees its memory. A section still held reports
// "res == 0" and is not freed (a later Leave must not touch freed memory).
void PureCpp_DeleteCriticalSection(void* section, int size);

// ---- Checks ---------------------------------------------------------------

// Reports "bError" when condition is 0.
void PureCpp_Assert(int condition);
// The same check; message is not used.
void PureCpp_AssertMsg(int condition, const void* message);

// ---- Memory ---------------------------------------------------------------

// Stores the low byte of value into count bytes at destination, first to last.
void PureCpp_MemSet(void* destination, int value, size_t count);
// Copies count bytes from source to destination one at a time, first to
// last. Overlapping ranges are allowed and behave as that forward copy does
// (a destination after the source repeats the source's first bytes).
void PureCpp_MemCpy(void* destination, const void* source, size_t count);

// Not provided on Linux: report "0" and return 0.
int PureCpp_Reserved1(INT_PTR a, INT_PTR b, INT_PTR c);
int PureCpp_Reserved2();

// Allocates count bytes from the heap; null when there is no memory.
// Free with PureCpp_Free (or free).
void* PureCpp_Malloc(size_t count);
// Frees memory from PureCpp_Malloc or PureCpp_GetCwd; null is allowed.
void PureCpp_Free(void* memory);

// ---- Text -----------------------------------------------------------------

// Bytes before the terminating zero; 0 for null.
size_t PureCpp_StrLen(const char* text);
// UTF-16 units before the terminating zero; 0 for null.
size_t PureCpp_WcsLen(const WCHAR* text);

// UTF-16 units, terminator included, that the UTF-8 text becomes (invalid
// bytes become U+FFFD, as everywhere in the system). An empty text needs 1.
// Returns 0 for null.
int PureCpp_AnsiToWideLen(const char* text);
// Converts the UTF-8 text, terminator included, into buffer of capacity
// units. Returns the units written; 0 (nothing written) for null arguments or
// when the buffer is too small.
int PureCpp_AnsiToWide(const char* text, WCHAR* buffer, int capacity);
// Bytes, terminator included, that the wide text becomes in UTF-8 (unpaired
// surrogates become U+FFFD). An empty text needs 1. Returns 0 for null.
int PureCpp_WideToMultiByteLen(const WCHAR* text);
// Converts the wide text, terminator included, into buffer of capacity
// bytes. Returns the bytes written; 0 (nothing written) for null arguments or
// when the buffer is too small.
int PureCpp_WideToMultiByte(const WCHAR* text, char* buffer, int capacity);

// ---- Paths and folders ----------------------------------------------------

// The folder of the running program (of /proc/self/exe, not of this
// library), without a trailing '/'. The text is read once and never changes;
// the pointer stays valid for the life of the process. Empty when the path
// cannot be read.
const WCHAR* PureCpp_GetExeFolder();
// The full path of the running program's file, read once as above.
const WCHAR* PureCpp_GetExePath();
// The current working folder in a new buffer that the caller frees with
// PureCpp_Free (or free); null on failure.
WCHAR* PureCpp_GetCwd();

// 1 when path exists and is a folder (a link to a folder counts), otherwise 0.
int PureCpp_IsFolder(const WCHAR* path);
// Creates that one folder (the parent must exist) with the default
// permissions (0777 less the umask). Nonzero on success; on failure 0 and the
// thread's last error is set (183 when it exists, 3 when the parent is missing).
int PureCpp_CreateFolder(const WCHAR* path);
// Deletes the folder path with everything in it. path must not end with '/'
// (reported as "szPath[nLen - 1] != '/'"; nothing is deleted and
// 0 is returned). Symbolic links inside are removed themselves, never
// followed; a path that is itself a link is not deleted. Entries that cannot
// be removed are left and the walk goes on. Paths of any length are walked.
// Returns 1 when the folder itself was removed, otherwise 0.
int PureCpp_DeleteFolder(const WCHAR* path);
// Copies source into destination of MAX_PATH (260) units. Returns 0; 22
// (EINVAL) for a null argument; 34 (ERANGE) when source needs more than 259
// units, with destination emptied (as the C runtime's checked copy does).
int PureCpp_CopyPath(WCHAR* destination, const WCHAR* source);

// ---- Files ----------------------------------------------------------------

// Opens path for reading and writing, shared with other opens, not inherited
// by child processes:
//  - createAlways != 0: creates the file, emptying an existing one;
//  - otherwise openOrCreate != 0: opens the file, creating it when missing;
//  - otherwise: opens an existing file only.
// Returns the file, or null on failure (the thread's last error is set).
HANDLE PureCpp_OpenFile(const WCHAR* path, int openOrCreate, int createAlways);
// The file size in bytes, low 32 bits only; 0xFFFFFFFF for an invalid file.
DWORD PureCpp_GetFileSize(HANDLE file);
// The full 64-bit file size in bytes; -1 for an invalid file.
__int64 PureCpp_GetFileSize64(HANDLE file);
// Moves the file position to offset bytes from the start (beyond the end is
// allowed). Returns the low 32 bits of the new position; on failure reports
// "res != -1" and returns 0.
DWORD PureCpp_SeekFile(HANDLE file, __int64 offset);
// Writes length bytes at the current position and waits until they are
// written. A failed write reports "res"; fewer bytes written reports
// "(DWORD)dwWrite == (DWORD)nDataLen". A negative length reports
// "nDataLen >= 0" and writes nothing.
void PureCpp_WriteFile(HANDLE file, const void* data, int nDataLen);
// Reads length bytes from the current position into buffer. A failed read
// reports "res"; fewer bytes (for example at the end of the file) reports
// "(DWORD)dwRead == (DWORD)nDatLen". Bytes of buffer that were not read are
// set to 0, so a caller that cannot see the failure never works on stale
// memory. A negative length reports "nDatLen >= 0" and reads nothing.
void PureCpp_ReadFile(HANDLE file, void* buffer, int nDatLen);
// Closes the file. Nonzero on success; on failure (including a null file)
// reports "res" and returns 0.
int PureCpp_CloseFile(HANDLE file);

// ---- Machine --------------------------------------------------------------

// Logical processors online; reports "nProcessNum >= 1" and returns 1 when
// the count cannot be read.
int PureCpp_GetProcessorCount();

namespace purecpp_detail {
// Cuts path at its last '/' (the folder without a trailing '/'); a path
// without '/' stays whole. The program-folder rule, open for tests.
void CutToFolder(WCHAR* path);
}  // namespace purecpp_detail
