// The calls of basekit/system that the folders below it make upward.
//
// The lock primitives, the byte buffers, the hash store, the containers and
// the threads sit below basekit/system and include none of its headers. The
// few services of basekit/system they call (the watched waits and sleeps, the
// single-thread section check, the program's folder and file name, the lock
// file name part) are declared here with the signatures of basekit/system's
// own headers, which include this one, so the declarations cannot part;
// basekit/system defines them in the same shared library. The assertion
// report's header, basekit/hooks/vcdumpmessage.h, sits on the same layer
// (scripts/check-layers); the trace log is reached through
// platform/win/basekithooks.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// The watched waits (basekit/system/tracewait.h): they behave like Sleep and
// WaitForSingleObject, and while the chosen thread is being debugged they
// first write a line to the debugger output.
// Sets the thread whose waits are traced; 0 traces none.
void My_SetWaitEventDebugThreadID(int threadID);
// Sleeps (0 yields).
void My_Sleep(int milliseconds);
// Waits on the object; returns 0 signalled, 258 time-out, 128 abandoned, -1 failure.
int My_WaitForSingleObject(HANDLE handle, int milliseconds);

// The entry check of a section that one object must never enter twice at
// once. threadID (-1: nobody inside) and owner are the caller's two variables;
// the caller sets threadID back to -1 when it leaves. When threadID is not -1
// and owner is object, the detail goes to the debugger output and the
// assertion report is raised; otherwise the calling thread and object are
// recorded. name (UTF-8) names the section.
void Check_Single_Thread_Run(int& threadID, void*& owner, const char* name, void* object);

// The program's folder ending in '/' (CMyExecuteProc::GetCurApplicationFileDirection,
// basekit/system/myexecuteproc.h); empty when it cannot be found.
CString ZR_ProgramFolder();
// The program's file name with extension (CMyExecuteProc::GetCurApplicationFileName).
CString ZR_ProgramFileName();

namespace zrproc {
// A lock-file name part made from a name (basekit/system/processutil.h):
// UTF-8, '/' replaced by '_', cut with a hash of the whole when longer than
// 180 bytes.
std::string LockNamePart(std::string_view utf8);
// Whether the open file fd is the file path names now (same device and
// inode). A lock file's holder may remove it while it holds the lock: a lock
// then taken on the removed file counts for nothing, and the taker opens the
// path again.
bool FileIsNamedBy(int fd, const std::string& path);
}  // namespace zrproc
