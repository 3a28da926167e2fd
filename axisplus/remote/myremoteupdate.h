// C_MyRemoteUpdate: replaces program files on a remote PC through its
// DeployAgent and restarts the program there; compares a local with a remote
// file by CRC; writes the fingerprint file of a local file (its path
// followed by "cu", holding the file's 4 CRC bytes, little-endian).
//
// Every function builds its own CRemoteFileOpt for the call, so each ends by
// stopping the shared discovery after the deployment setting's wait.
// Program names and paths are split at their last "/" (or "\" in a name a
// Windows caller wrote).
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/cstring.h"

class C_MyRemoteUpdate {
public:
    // Closes every running instance (request 7 until it answers 0): 1 when
    // none runs any more, 0 when the agent cannot be reached or answers
    // something else.
    static int FullCloseExe(CMyStringW ip, CMyStringW programName);
    // Closes the program, uploads localFile as remoteFolder + programName
    // unless equal, starts it: 1, or 0 at the first step that fails.
    static int UpdateExecAndRun(CMyStringW ip, CMyStringW localFile, CMyStringW remoteFolder, CMyStringW programName);
    // The same for several files, each under its own name in remoteFolder;
    // programName (a path is cut to its name) is closed and started. A file
    // that fails shows a message box naming it, and ends with 0.
    static int UpdateExecAndRun2(const WCHAR* ip, CMyArray<CMyStringW> localFiles, CMyStringW remoteFolder,
                                 CMyStringW programName);
    // 0 when the agent cannot be reached; otherwise 1, with equal 1 when
    // both CRCs were obtained and are equal (an unreadable local file: 0).
    static int CheckFileEqual(CString ip, CString localFile, CString remoteFile, int& equal);
    // Writes file + "cu" with the 4 CRC bytes of file and sets suffix to
    // "cu": 1; 0 when file cannot be read or the fingerprint cannot be written.
    static int GenFingerprintFile(CString file, CString& suffix);
};
