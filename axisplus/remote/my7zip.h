// CMy_7zip: packs and unpacks 7z archives with the 7-Zip command-line program
// ("7z", package p7zip-full), deletes a file and restarts this computer, each
// through one command line run to its end by the command interpreter. The
// console output goes to the caller's string and the trace.
//
// Every path reaches the interpreter as one quoted word
// (CCmdLineExecute::QuoteArgument), so blanks, quotes, "$" and backquotes in
// a path are taken literally. The result is the runner's: 1 once the command
// ran to its end, whatever the tool did; its output tells.
#pragma once

#include "basekit/containers/mystringw.h"
#include "basekit/system/cmdexecute.h"

class CMy_7zip {
public:
    CMy_7zip();
    ~CMy_7zip();
    CMy_7zip(const CMy_7zip&) = delete;  // one runner per object
    CMy_7zip& operator=(const CMy_7zip&) = delete;

    // Packs the file or folder source into the 7z archive archive.
    int DoZip(const WCHAR* source, const WCHAR* archive, CMyStringW& output);
    // DoZip into the folder and name of source followed by ".7z" (its extension dropped).
    int DoZipToSameDir(const WCHAR* source, CMyStringW& output);
    // Unpacks archive into the folder destination.
    int UnZip(const WCHAR* archive, const WCHAR* destination, CMyStringW& output);
    // UnZip into the archive's own folder.
    int UnZipToSameDir(const WCHAR* archive, CMyStringW& output);
    // Deletes the file.
    int MyDeleteFile(const WCHAR* path, CMyStringW& output);
    // Restarts this computer.
    int ReBootTarget(CMyStringW& output);

    // Runs commands through "<folder>/sh" instead of /bin/sh (tests record
    // the command lines this way); 1 when that interpreter exists.
    int SetCmdExeFilePath(const WCHAR* folder) { return m_cmd.SetCmdExeFilePath(folder); }

private:
    int Run(const std::u16string& command, CMyStringW& output);

    CCmdLineExecute m_cmd;
    CMyStringW m_str7zipDir;  // the folder of the 7z program, with a trailing "/"
};
