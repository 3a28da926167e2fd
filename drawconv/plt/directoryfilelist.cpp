/*
 * Reads one folder with readdir, keeps the names whose extension passes the filter and sorts them
 * by time, then name, into a list that callers drain from the head. Deleting works on the same
 * list: it refills it with a scan and takes out every entry, so whatever was listed before is lost
 * and the list ends empty.
 */
#include "drawconv/plt/directoryfilelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "basekit/system/myfindfile.h"
#include "platform/win/filetime.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched and the result does not depend on the locale.
std::string FoldAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A failed statx gives 0, which sorts the entry before all dated ones. A symbolic link is dated by
// itself, not by its target.
ULONGLONG CreationTimeAt(int dirFd, const char* name) {
    struct statx sx {};
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
    // The file system may not supply a birth time even though it was asked for; the returned mask
    // tells whether stx_btime was filled.
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return ZR_FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

}  // namespace

int CDirectoryOperate::CheckAndCreateDirectory(const CMyStringW& folder) {
    const std::string path = MyPathToSystem(folder);
    struct stat st {};
    if (path.empty()) return 1;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) mkdir(path.c_str(), 0700);
    return 1;
}

CMyStringW CDirectoryFileList::GetFileExtName(const CMyStringW& name) {
    return MyPathFromSystem(ExtensionOf(MyPathToSystem(name)).c_str());
}

void CDirectoryFileList::ClearList() {
    m_List.clear();
    m_Filter.clear();
    m_Unnamed.clear();
}

int CDirectoryFileList::ScanDirectory(const CMyStringW& folder, const std::vector<CMyStringW>* extensions) {
    // Clearing comes before the early returns, so a missing or empty folder leaves an empty list
    // and not the previous scan's. With null extensions the filter stays empty and no entry
    // passes.
    ClearList();
    if (extensions)
        for (const CMyStringW& e : *extensions) m_Filter.push_back(FoldAscii(MyPathToSystem(e)));
    std::string dir = MyPathToSystem(folder);
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    struct Found {
        std::string name;
        ULONGLONG time;
    };
    std::vector<Found> found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string ext = FoldAscii(ExtensionOf(name));
        // Only "*" keeps a name without an extension: "plt" has no dot, so the filter "plt" does
        // not match it.
        const bool pass = std::any_of(m_Filter.begin(), m_Filter.end(),
                                      [&](const std::string& f) { return f == "*" || (!ext.empty() && f == ext); });
        if (!pass) continue;
        // A name that is not valid UTF-8 (it would read with U+FFFD as
        // text) is set aside with its reason rather than plotted under a
        // name nobody can read.
        if (Utf16ToUtf8(Utf8ToUtf16(name)) != name)
            m_Unnamed.push_back(name);
        else
            found.push_back({name, CreationTimeAt(dirfd(d), name.c_str())});
    }
    closedir(d);
    // Oldest first; equal times keep name order, so runs are repeatable.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    // This sort has to be the second one and stable: it leaves entries of equal time in the name
    // order made above.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
    for (const Found& f : found) m_List.push_back({MyPathFromSystem((prefix + f.name).c_str()), f.time});
    return GetCount();
}

int CDirectoryFileList::DeleteDirectoryFiles(const CMyStringW& folder, const std::vector<CMyStringW>* extensions) {
    ScanDirectory(folder, extensions);
    int deleted = 0;
    FileListStruct f;
    // Each entry leaves the list before its unlink, so one that cannot be deleted, such as a
    // matching subfolder, is tried once and cannot keep the loop running.
    while (GetFirstFile(f)) {
        const std::string path = MyPathToSystem(f.strFilePath);
        if (unlink(path.c_str()) == 0) {
            ++deleted;
            continue;
        }
        const std::u16string text = Utf8ToUtf16("Cannot delete " + path + ": " + std::strerror(errno));
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
    }
    return deleted;
}

int CDirectoryFileList::GetFirstFile(FileListStruct& file) {
    if (m_List.empty()) return 0;
    file = m_List.front();
    m_List.pop_front();
    return 1;
}
