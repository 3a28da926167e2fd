// CCmdLineExecute: runs one command line through the command interpreter and
// hands back everything it wrote to standard output and standard error.
//
// The interpreter is /bin/sh, run as "/bin/sh -c <command>". The output is
// read while the command runs, so a command that writes more than a pipe
// holds never blocks. The interpreter leads a process group of its own; when
// the time limit passes, the whole group (the interpreter and every program
// it started that stayed in the group) is killed. The run ends when the
// interpreter ends: programs it left running in the background do not hold
// the run open, even though they keep the output pipe.
//
// Build command lines from names with QuoteArgument: nothing that comes from
// outside (a file name, an archive path) may reach the interpreter unquoted.
//
// Runs of one object follow one another (the calling thread holds the
// object's lock for the whole run); different objects run independently.
#pragma once

#include "basekit/containers/mystringw.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"

class CCmdLineExecute {
public:
    // Takes the interpreter's path (SetCmdExeFilePathFromEvnVar).
    CCmdLineExecute();
    ~CCmdLineExecute();
    CCmdLineExecute(const CCmdLineExecute&) = delete;
    CCmdLineExecute& operator=(const CCmdLineExecute&) = delete;

    // Runs command and waits at most limitMs milliseconds (negative: no
    // limit). 1 when the interpreter ended (whatever its exit code): output
    // becomes everything written, up to the first zero byte, converted from
    // UTF-8. 0 when the limit passed: the process group is killed and output
    // is left as it was. An interpreter that cannot be started (also after
    // limitMs / 100 retries 100 ms apart) and a pipe that cannot be made
    // raise the assertion report; the object stays usable.
    int ExecuteCmdLine(const WCHAR* command, CMyStringW& output, int limitMs);

    // text as one word of the interpreter: in single quotes, each ' written
    // as '\''. Safe for any text, blanks, quotes and $ included.
    static CMyStringW QuoteArgument(const WCHAR* text);

    // Adopts "<folder>/sh" as the interpreter when that file exists: 1, else
    // 0 (path unchanged). Tests put a recording interpreter there.
    int SetCmdExeFilePath(const WCHAR* folder);

private:
    // Adopts /bin/sh; 1 when it exists, else 0 and the path is unchanged.
    int SetCmdExeFilePathFromEvnVar();

    CString m_strCmdExePath;
    CMyCriticalSection m_hExecuteLock;
};
