// Kernel-object handles and the wait on them.
//
// A HANDLE here points at an object derived from CWaitableObject (events,
// semaphores, threads and processes of the system's own layers), so one
// WaitForSingleObject serves them all with the Windows results.
#pragma once

#include "platform/win/wintypes.h"

class CWaitableObject {
public:
    virtual ~CWaitableObject() = default;
    // Waits until the object is signalled or milliseconds pass (INFINITE: no
    // limit). Returns WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED.
    virtual int Wait(DWORD milliseconds) = 0;
};

// Waits on the object behind handle. A null or invalid handle gives WAIT_FAILED.
int WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Deletes the object behind handle; returns 0 for a null or invalid handle.
BOOL CloseHandle(HANDLE handle);

// The calling thread's id (the kernel's thread id, as gettid gives it).
DWORD GetCurrentThreadId();
// The process id.
DWORD GetCurrentProcessId();
// Sleeps the calling thread; 0 yields.
void Sleep(DWORD milliseconds);
