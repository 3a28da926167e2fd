// CMyFileCopy: the library's toolbox for paths, folders and files.
//
// Almost every operation is static. The rest of the system uses it to make
// sure a folder exists before a file is written, to make paths relative to
// the running program absolute, to list, copy, move and delete folder trees,
// to switch file-system compression and to find files by a marker inside
// them. An instance only adds a source and a target folder for copying single
// files or whole trees (CopyFileW, CopyFolder).
//
// Paths: '/' separates; a folder path "in normal form" ends in exactly one
// '/'; "absolute" means a leading '/'. NormDir resolves "." and ".." the way
// the path reads (lexically), keeps relative paths relative and never changes
// a character of a name. Relative paths go to the operating system as they
// are (against the working folder), except in FileExist and in the whole-file
// import and export (CMyFileEdit), which take them against the program's
// folder (GetAbsPath).
//
// Safety: deletion never follows a symbolic link (a link inside a deleted
// tree is removed itself, its target survives) and never removes "/".
// Folder walks do not enter links to folders. Wildcard filters match as
// MyFileNameMatch (myfindfile.h) says: wildcards ignore letter case, an
// exact name does not.
//
// Results are 1 (success, yes) and 0 (failure, no) unless stated otherwise;
// failures of the file system set the thread's last error (GetLastError).
// A broken precondition raises the assertion report (MY_ASSERT).
// Static operations may run on any thread; an instance belongs to one thread.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class COleDateTime;
struct BROWSEINFOW;
struct ITEMIDLIST;

class CMyFileCopy {
public:
    CMyFileCopy() = default;
    CMyFileCopy(const CMyFileCopy&) = default;
    CMyFileCopy& operator=(const CMyFileCopy&) = default;
    ~CMyFileCopy() = default;

    // ---- Paths ----

    // Brings a folder path into normal form in place: "" becomes the
    // program's folder; "." components and empty components ("//") go; "x/.."
    // pairs go; ".." at the start of a relative path stays, at the root of an
    // absolute one it goes ("/.." is "/"); exactly one closing '/' is added.
    // "./d" gives "d/", "../x" gives "../x/", "a/.." gives "./".
    static void NormDir(CMyStringW& path);
    // The path made absolute against the program's folder when it is
    // relative (a leading U+202A mark is dropped first). Nothing is normalised.
    static CMyStringW GetAbsPath(CMyStringW path);
    // The program's folder followed by path when relative is exactly 1,
    // otherwise path unchanged.
    static CMyStringW GetAbsPath(CMyStringW path, int relative);
    // Splits path into drive (always empty here), folder (through the last
    // '/'), name and extension (from the last '.', dot included).
    static void SplitPath(const CMyStringW& path, CMyStringW& drive, CMyStringW& dir, CMyStringW& fname,
                          CMyStringW& ext);
    // Name of the last folder of path ("/a/b/" and "/a/b" give "b"); 0 for an
    // empty path or one without a folder name ("/"). Requires that path does
    // not end in "//".
    static int GetLastFolderName(const CMyStringW& path, CMyStringW& name);
    // path with levels trailing components cut, ending in '/': "/a/b/c/" with
    // 1 gives "/a/b/", with 2 "/a/". A relative path that runs out of
    // components gives "./" (never "/", the root). Requires levels >= 1.
    static CString GetPreviousDirectory(CString path, int levels);
    // 1 when path is not empty and ends in '/'.
    static int IsDirectoryString(const CMyStringW& path);
    // Full path of the running program.
    static CMyStringW GetCurExecuteFilePath();
    // The running program's folder, ending in '/'.
    static CMyStringW GetCurExecuteFolder();
    // The Linux path of a file named on the developer drive "z:\", where
    // diagnostic images and traces go: backslashes become '/', and a leading
    // "z:" (either case, with or without the separator after it) becomes the
    // drive-Z folder, which is the environment variable ZR_DRIVE_Z, or the
    // working folder when the variable is unset or empty; a relative value is
    // taken against the working folder. "z:\a\b" gives "<folder>/a/b". Other
    // paths keep their characters but for the backslashes. The variable is
    // read on every call, so a test may point it at its own folder.
    static CMyStringW DriveZPath(const CMyStringW& path);

    // ---- Existence ----

    // 1 when path (normal form taken of a copy) is a folder; a link to a
    // folder counts.
    static int FolderExist(CMyStringW path);
    // 1 when the path made absolute with GetAbsPath names an entry (file,
    // folder named without closing '/', link), or when its last component
    // holds wildcards that match an entry. A path ending in '/' gives 0.
    static int FileExist(CMyStringW path);

    // ---- Creating and deleting ----

    // Creates the folder and every missing parent. 0 when a component cannot
    // be created (also when a parent is a file). "" (the program's folder)
    // gives 1.
    static int CreateFolder(CMyStringW folder);
    // Creates the folder alone (the parent must exist). 1 when created or
    // already a folder; 0 otherwise.
    static int CreateFolderSimple(CMyStringW folder);
    // Deletes everything inside folder and, when removeSelf is non-zero, the
    // folder itself. Links are removed, never followed; "/" is refused.
    // false when the folder does not exist or any entry could not be removed
    // (a folder that cannot be removed also shows the box
    // "<folder>\n移除目录失败 ."); the walk goes on over the remaining entries.
    static bool DeleteDirectory(const WCHAR* folder, int removeSelf);
    // Empties folder (keeps it). Requires that the folder exists; entries
    // that cannot be removed are traced.
    void ClearFileDir(const WCHAR* folder);
    // Deletes one file (a link itself, never its target). true when it was
    // deleted; false otherwise (missing file, folder, no permission); with
    // report non-zero a failure also shows the system's text in a box.
    static bool MyDeleteFile(const WCHAR* file, int report);

    // ---- File-system settings and messages ----

    // Switches the compression attribute (compress non-zero: on) of a file
    // or, with recursive non-zero, of a folder tree. A file system that cannot
    // compress answers 0 for compressing and 1 for decompressing. 0 when path
    // does not exist or the request fails.
    static int SetFileCompression(CMyStringW path, int compress, int recursive);
    // Shows the text of the thread's last error in a box (none for 0);
    // returns 1. Codes outside the table show "未知的错误号 %d ." and are traced.
    static int TipError();

    // ---- Copying, listing, searching ----

    // Stores folder (normal form) as the source; 1 when it exists.
    int SetSourceFileDir(CMyStringW folder);
    // Stores folder (normal form) as the target and creates it; 0 when it
    // cannot be created.
    int SetTargetFileDir(CMyStringW folder);
    // Copies source/name to target/name when the target is missing or
    // overwrite is exactly 1. Requires that the source file exists; a failed
    // copy writes the system's text to standard error and raises the report.
    void CopyFileW(const WCHAR* name, int overwrite);
    // Copies every entry of the source tree that matches filter to the same
    // place below the target folder (the source folder is replaced only as
    // the leading part of each path). *remaining (when given) counts down the
    // entries left, -1 when nothing was listed. 0 at the first failure, with
    // the failed pair stored into failedSource/failedTarget when given.
    int CopyFolder(CMyStringW filter, int failIfExists, int* remaining, CMyStringW* failedSource,
                   CMyStringW* failedTarget);
    // Copies (or, move non-zero, moves) one file, creating the target's
    // folder; a source folder (with closing '/') makes the target folder only.
    // Moves and fail-if-exists copies never replace an existing target.
    // Non-zero on success. Requires that a folder source exists and that a
    // file target holds a '/'.
    static int CopyObject(CMyStringW source, CMyStringW target, int failIfExists, int move);
    // Appends the entries of folder that match filter (folders as "<path>/",
    // files as "<path>"), the contents of subfolders (recursive non-zero)
    // before the folder's own entries, names in ascending order. With either
    // bound not 0.0 only entries whose last write t passes the window are
    // kept: lower < t < upper when lower < upper, else t > lower or t < upper.
    // A path that is a file is appended itself; one that is neither is traced.
    static void ListAllPath(CMyStringW folder, CMyArray<CMyStringW>& list, CMyStringW filter, int recursive,
                            const COleDateTime& lower, const COleDateTime& upper);
    // A window bound of ListAllPath as seconds since 1970 (UTC): the bound
    // read as a local date and time, daylight saving decided by the system
    // for that date; a year before 1900 gives 0. Requires a valid bound.
    static __int64 WindowBoundSeconds(const COleDateTime& bound);
    // The same with the window given in seconds since 1970 (UTC); window 0
    // lists everything.
    static void ListAllPathSeconds(CMyStringW folder, CMyArray<CMyStringW>& list, const CMyStringW& filter,
                                   int recursive, int window, __int64 lower, __int64 upper);
    // Number of files (not folders) in the tree. Requires that it exists.
    int GetDirFileNum(const WCHAR* folder);
    // Sets found to the listed files whose content holds marker (its UTF-16LE
    // bytes, or the bytes given).
    static void FindFingerPrint(const WCHAR* folder, CMyStringW marker, CMyArray<CMyStringW>& found,
                                CMyStringW filter, int recursive);
    static void FindFingerPrint(const WCHAR* folder, const CMyArray<char>& marker, CMyArray<CMyStringW>& found,
                                CMyStringW filter, int recursive);

    // ---- Choosers (myfilecopy_select.cpp) ----
    // The user picks a folder or a file through the selection service
    // (platform/ui/uiselect.h): a real chooser with a display, the scripted
    // answer (or Cancel at once) when unattended. Paths given in are cut to
    // 259 units; chosen paths come back whole. Out-arguments are written only
    // on 1. All run on the calling thread.

    // The folder browser, files included (flags 0x4040). 1 and the chosen path, 0.
    static int SelectDirAndFile(CMyStringW& path);
    // The folder browser (flags 8, title "从下面选择文件夹:"). 1 and the path, 0.
    static int SelectDir(CMyStringW& path);
    // The open chooser with the filter "All(*.*)" (flags 0x80800). 1 and the path, 0.
    static int SelectDirAndFile2(CMyStringW& path, HWND owner);
    // Retired: raises the report. ShowSelectFolder2 takes its place.
    static void ShowSelectFolder(CMyStringW& folder, HWND owner);
    // The folder chooser (FOS_PICKFOLDERS). 1 and the folder, 0 cancelled, -1
    // when no chooser can be made.
    static int ShowSelectFolder2(CMyStringW& folder, HWND owner);
    // The open chooser (flags 0x81800). filter: Windows filter list (description
    // and pattern texts, each ended by a zero, the list by an empty text), null
    // for "All Files(*.*)". 1: path, name (file name without folder) and, when
    // the name has a '.', extension (the text after the last '.'); 0.
    static int ShowOpenFileDlg(CMyStringW& path, CMyStringW& name, CMyStringW& extension,
                               const CMyStringW& defaultExtension, const WCHAR* filter, HWND owner);
    // The save chooser (flags 0x80802); as ShowOpenFileDlg.
    static int ShowSaveFileDlg(CMyStringW& path, CMyStringW& name, CMyStringW& extension,
                               const CMyStringW& defaultExtension, const WCHAR* filter, HWND owner);
    // The folder browser's way to the shell: the layer's stand-in
    // (shellbrowse.h) unless replaced.
    static ITEMIDLIST* (*SHBrowseForFolderW)(BROWSEINFOW* info);
    static BOOL (*SHGetPathFromIDListW)(const ITEMIDLIST* item, WCHAR* buffer);

    CMyStringW m_cSourceDir;  // source folder of CopyFileW and CopyFolder, normal form
    CMyStringW m_cTargetDir;  // target folder, normal form

private:
    // The folder of path (everything before its last '/'). Requires a '/'.
    static void GetDir(CMyStringW path, CMyStringW& folder);
};
