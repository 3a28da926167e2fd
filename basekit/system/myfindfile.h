// CMyFindFile: the directory search under every folder walk of the library.
//
// A search lists the entries of one folder whose names match a wildcard
// pattern, the way the folder operations (listing, copying, counting,
// monitoring) walk a tree. It is given "<folder>/<pattern>"; the part after
// the last '/' is the pattern, the part before it the folder. A pattern that
// ends in '/' (an empty name pattern) finds nothing.
//
// Wildcards (MyFileNameMatch): '*' any run of characters, '?' exactly one
// character; "X.*" also matches X without any extension, so "*.*" matches
// every name, also one without a dot. A pattern that holds a wildcard
// matches the letters A-Z and a-z in either case, as the Windows search does,
// so "*.txt" lists both "A.TXT" and "a.txt" (two files here). A pattern
// without wildcards names one entry exactly: "a.txt" finds only "a.txt".
//
// Entries come in ascending code-unit order of their names, so listings are
// the same on every file system and every run. The dot entries "." and ".."
// are listed (first) when the pattern matches them, as the platform's search
// does; IsDots() tells them apart. Symbolic links are reported as what they
// are, never followed: a link to a folder is not a folder here (IsDirectory()
// is 0, IsSymLink() is 1), so no walk leaves the tree it was given.
//
// One object is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

// The path as the operating system takes it (UTF-8), and back. A name that
// is not valid UTF-8 keeps its bytes (Utf8PathToUtf16), so a listed name
// names its own file.
std::string MyPathToSystem(const CMyStringW& path);
CMyStringW MyPathFromSystem(const char* path);

// 1 when name matches the wildcard pattern (see the header comment), else 0.
// Both texts are zero-terminated; null counts as empty.
int MyFileNameMatch(const WCHAR* pattern, const WCHAR* name);

class CMyFindFile {
public:
    CMyFindFile() = default;
    ~CMyFindFile() = default;

    // Starts a search for "<folder>/<pattern>" (a pattern without '/' searches
    // the working folder). Returns 1 and selects the first match; 0 when the
    // folder cannot be read or nothing matches (the thread's last error is
    // set: ERROR_FILE_NOT_FOUND when nothing matched).
    int FindFile(const CMyStringW& pathPattern);
    // Selects the next match; 0 when there is none.
    int FindNextFile();
    // Ends the search and frees the entry list.
    void Close();

    // The selected entry. Requires a successful FindFile/FindNextFile.
    const CMyStringW& GetFileName() const;
    // The searched folder (as given, with its closing '/' when it had one)
    // followed by the name.
    CMyStringW GetFilePath() const;
    int IsDirectory() const;
    int IsDots() const;
    int IsSymLink() const;
    // Seconds since 1970 (UTC) of the last write; 0 when unknown.
    __int64 GetLastWriteTime() const;
    // Seconds since 1970 of the creation (the birth time where the file
    // system keeps one, the last write otherwise).
    __int64 GetCreationTime() const;
    // Bytes of a file (of the link itself for a link); 0 for folders.
    ULONGLONG GetLength() const;

    // Test aid: hook(folder, UTF-8) runs in every search after the names were
    // read and before their attributes are, so a test can remove an entry in
    // between. nullptr (the default) removes it. Not for use while searches
    // run on other threads.
    typedef void (*ListedHook)(const char* folder);
    static void SetListedHook(ListedHook hook);

private:
    static ListedHook s_pfnListedHook;
    struct Entry {
        CMyStringW name;
        int isDir = 0;
        int isLink = 0;
        __int64 writeTime = 0;
        __int64 createTime = 0;
        ULONGLONG length = 0;
    };
    const Entry& Current() const;

    CMyStringW m_cFolder;         // the searched folder, "" for the working folder
    std::vector<Entry> m_aEntry;  // matches, sorted by name
    size_t m_nIndex = 0;          // selected entry
};
