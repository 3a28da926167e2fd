// The list of the files waiting in one folder: the entries whose extension is
// in a filter, oldest first, taken one at a time from the head. The folder
// transmitter scans its drop folder with it; the parser clears old record
// files with it.
//
// Only the folder itself is read, never a subfolder; a subfolder is offered to
// the filter like a file, under the extension of its own name. Extensions are
// compared without letter case ("*" keeps every entry). An entry's path is the
// folder, a '/' unless the folder ends with one, and the name.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

struct FileListStruct {
    CMyStringW strFilePath;
    // Creation time as a FILETIME (100-ns units since 1601, see
    // platform/win/filetime.h): the birth time where the file system keeps
    // one, else the last modification.
    ULONGLONG ftCreationTime = 0;
};

class CDirectoryOperate {
public:
    virtual ~CDirectoryOperate() = default;
    // Creates the folder when it is missing (one level: parents are not
    // created). Always returns 1.
    int CheckAndCreateDirectory(const CMyStringW& folder);
};

class CDirectoryFileList : public CDirectoryOperate {
public:
    // Clears, keeps extensions as the filter, lists the folder's matching
    // entries oldest first (equal times in name order); returns their number.
    int ScanDirectory(const CMyStringW& folder, const std::vector<CMyStringW>* extensions);
    // Scans the same way and deletes every listed entry; one that cannot be
    // deleted shows the system's error box and the next is tried. Returns the
    // number deleted.
    int DeleteDirectoryFiles(const CMyStringW& folder, const std::vector<CMyStringW>* extensions);
    // Takes the head entry into file (1); 0 on an empty list, file unchanged.
    int GetFirstFile(FileListStruct& file);
    // Empties the list and the filter.
    void ClearList();
    int GetCount() const { return static_cast<int>(m_List.size()); }
    // The names (bytes as the folder holds them) of the entries the last scan
    // matched but could not list because they are not valid UTF-8, so no
    // path of this list can name them.
    const std::vector<std::string>& UnnamedEntries() const { return m_Unnamed; }

    // The text after the last '.' of name; empty without one.
    static CMyStringW GetFileExtName(const CMyStringW& name);

private:
    std::list<FileListStruct> m_List;
    std::vector<std::string> m_Filter;  // folded to lower case, UTF-8
    std::vector<std::string> m_Unnamed;
};
