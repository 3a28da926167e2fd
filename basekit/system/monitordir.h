// CMonitor_Dir_Modify: what changed in a folder between two calls.
//
// Each Monitor() lists the folder again (optionally with all its
// subfolders), sorts the listing by path and compares it with the listing of
// the previous call: entries that appeared, entries whose last-write time,
// creation time or length changed, and entries that disappeared. There is no
// thread and no timer; the caller decides how often to poll. Every call lists
// and sorts the whole tree (n log n), the comparison is one linear pass.
//
// Folders are listed with their closing '/'. Symbolic links are listed as
// entries of their own and never entered, so a link loop cannot make a scan
// endless; an entry removed while the folder is being listed is left out.
// Paths compare by UTF-16 code unit (case-sensitive). Times have a
// resolution of one second.
//
// One object is used by one thread at a time.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/ctime.h"
#include "platform/win/wintypes.h"

class CMonitor_Dir_Modify {
public:
    // One found file or folder.
    struct tFile_Prop {
        CMyStringW m_cFileName;    // full path; a folder's ends in '/'
        CTime m_tLastWriteTime;    // last write
        CTime m_tCreateTime;       // creation (birth time, else last write)
        ULONGLONG m_nFileLength = 0;  // bytes; 0 for folders

        // Equal when all four fields are equal.
        int operator==(const tFile_Prop& other) const;
        // Ordered by path alone.
        int operator<(const tFile_Prop& other) const { return m_cFileName < other.m_cFileName; }
        int operator<=(const tFile_Prop& other) const { return m_cFileName <= other.m_cFileName; }
    };
    // The differences found by one Monitor() call, each in ascending path order.
    struct tMonitor_Result {
        CMyArray<tFile_Prop> m_cNewFiles;       // new listing's records whose path was not listed before
        CMyArray<tFile_Prop> m_cModifiedFiles;  // previous records of paths whose record changed
        CMyArray<tFile_Prop> m_cDeletedFiles;   // previous records whose path is gone
    };

    CMonitor_Dir_Modify();
    virtual ~CMonitor_Dir_Modify();

    // Stores what the next Monitor() lists: folder ("" is the program's
    // folder), name filter (wildcards, as MyFileNameMatch) and the subfolder
    // flag. Keeps the previous listing. Requires non-null texts; returns 1.
    int Init(const WCHAR* folder, const WCHAR* filter, int subfolders);
    // Lists, compares with the previous listing, keeps the new one and
    // returns the differences. The first call reports every entry as new; a
    // missing folder lists nothing.
    tMonitor_Result Monitor();

protected:
    // Fills list with the folder's matching entries (subfolders' entries
    // first when subfolders is non-zero; subfolders are entered whatever the
    // filter). Returns 1, also for a folder that cannot be read.
    static int Scan_Dir(const WCHAR* folder, const WCHAR* filter, int subfolders, CMyArray<tFile_Prop>& list);
    // Compares two path-sorted listings.
    static tMonitor_Result Compare_Sorted(CMyArray<tFile_Prop> previous, CMyArray<tFile_Prop> current);

    CMyArray<tFile_Prop> m_aPrevious;  // listing of the last Monitor(), sorted by path
    CMyStringW m_cFolder;              // folder to watch
    CMyStringW m_cFilter;              // name filter
    int m_nSubfolders;                 // non-zero: include subfolders
};
