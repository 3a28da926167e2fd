// The entries of the Vireo host library (libVireo_x64.so, loaded by the name
// "Vireo_x64.dll"). Callers bind them by name at run time; the declarations
// here serve the library itself and its tests.
//
// Handles are positive, never reused within a process. Calls of one handle
// are carried one at a time; different handles run in parallel.
#pragma once

#include "platform/win/wintypes.h"

#define VIREO_HOST_API extern "C" __attribute__((visibility("default")))

// Returns 1 and changes nothing.
VIREO_HOST_API int VireoHost_Init(int flag, const WCHAR* text);
// Probes every address of the target list at once (connect and hello, 200 ms
// bound); writes up to capacity answering IPv4 addresses (network byte order)
// and returns how many answered.
VIREO_HOST_API int VireoHost_EmumTarget(int* targets, int capacity);
// Writes each answering service's computer name followed by a comma, cut to
// capacity units with the terminator; returns how many answered.
VIREO_HOST_API int VireoHost_EmumTargetName(WCHAR* text, int capacity);
// Opens a link to the target's service (dotted IPv4 text or a host name);
// a handle above 0, or 0.
VIREO_HOST_API int VireoHost_Connect(const WCHAR* target);
// 1 while the link is up and the service still has the user process, else 0.
VIREO_HOST_API int VireoHost_CheckConnect(int handle);
// Loads the library (a path on the target) into the connection's user
// process: its process id, 0 refused or failed, -1 / -2 for the service's own
// update and service libraries.
VIREO_HOST_API int VireoHost_LoadLibrary(int handle, const WCHAR* libraryPath);
VIREO_HOST_API int VireoHost_LoadLibrary64(int handle, const WCHAR* libraryPath);
// Copies a local file or folder tree to the destination on the target; a
// relative source is taken against the calling program's folder. 1 or 0.
VIREO_HOST_API int VireoHost_DePloyFile(int handle, const WCHAR* source, const WCHAR* destination);
// Sends the request to the loaded library and returns its reply in memory
// from allocate (called once, on this thread, with the reply's length);
// null when no reply came.
VIREO_HOST_API void* VireoHost_Transmit(int handle, void* data, int length, void* (*allocate)(int));
VIREO_HOST_API void* VireoHost_DirectTransmit(int handle, void* data, int length, void* (*allocate)(int));
// Ends the user process and closes the link: 1, or 0 for a handle not open.
VIREO_HOST_API int VireoHost_Disconnect(int handle);
