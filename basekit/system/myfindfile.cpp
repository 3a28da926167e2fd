#include "basekit/system/myfindfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

std::string MyPathToSystem(const CMyStringW& path) {
    const int n = path.GetLength();
    if (n == 0) return std::string();
    return Utf16ToUtf8(std::u16string_view(path.GetBuffer(), static_cast<size_t>(n)));
}

CMyStringW MyPathFromSystem(const char* path) {
    const std::u16string wide = Utf8PathToUtf16(path ? path : "");
    CMyStringW result;
    result.SetString(wide.data(), static_cast<int>(wide.size()));
    return result;
}

namespace {

WCHAR FoldAscii(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

int MatchFrom(const WCHAR* p, const WCHAR* t, bool nocase) {
    // Iterative '*' matching with one back-track point: linear in practice and
    // no recursion depth that a long name could exhaust.
    const WCHAR* star = nullptr;
    const WCHAR* resume = nullptr;
    while (*t) {
        if (*p == u'*') {
            star = p++;
            resume = t;
        } else if (*p == u'?' || (*p && (*p == *t || (nocase && FoldAscii(*p) == FoldAscii(*t))))) {
            ++p;
            ++t;
        } else if (star) {
            p = star + 1;
            t = ++resume;
        } else {
            return 0;
        }
    }
    while (*p == u'*') ++p;
    return *p == 0 ? 1 : 0;
}

}  // namespace

int MyFileNameMatch(const WCHAR* pattern, const WCHAR* name) {
    if (!pattern) pattern = u"";
    if (!name) name = u"";
    // A pattern with wildcards is a filter as a Windows search takes it
    // ("*.dxf" lists PART.DXF a Windows PC wrote), so letters match in either
    // case; a name without wildcards stays an exact lookup, since "a.dxf" and
    // "A.DXF" may be two files here.
    bool nocase = false;
    for (const WCHAR* q = pattern; *q && !nocase; ++q) nocase = *q == u'*' || *q == u'?';
    if (MatchFrom(pattern, name, nocase)) return 1;
    // "X.*" also takes a name without extension (the file search's rule that
    // makes "*.*" list every name): try X alone against a name without a dot.
    const size_t n = WStrLen(pattern);
    if (n >= 2 && pattern[n - 1] == u'*' && pattern[n - 2] == u'.') {
        for (const WCHAR* q = name; *q; ++q)
            if (*q == u'.') return 0;
        std::u16string head(pattern, n - 2);
        return MatchFrom(head.c_str(), name, nocase);
    }
    return 0;
}

CMyFindFile::ListedHook CMyFindFile::s_pfnListedHook = nullptr;

void CMyFindFile::SetListedHook(ListedHook hook) { s_pfnListedHook = hook; }

int CMyFindFile::FindFile(const CMyStringW& pathPattern) {
    Close();
    const std::u16string whole(pathPattern.GetLength() ? pathPattern.GetBuffer() : u"",
                               static_cast<size_t>(pathPattern.GetLength()));
    const size_t slash = whole.rfind(u'/');
    const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    m_cFolder.SetString(whole.data(), static_cast<int>(nameAt));
    const std::u16string pattern = whole.substr(nameAt);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::string folder = m_cFolder.GetLength() ? MyPathToSystem(m_cFolder) : std::string(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(dirFd);
        return 0;
    }
    // Names first, then their attributes: an entry removed in between is
    // left out (the search reports what exists, and a walk must not fail on
    // a file another process just removed).
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        CMyStringW name = MyPathFromSystem(d->d_name);
        if (MyFileNameMatch(pattern.c_str(), name)) names.emplace_back(d->d_name);
    }
    if (s_pfnListedHook) s_pfnListedHook(folder.c_str());
    for (const std::string& n : names) {
        struct statx st {};
        if (::statx(dirFd, n.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) continue;
        Entry e;
        e.name = MyPathFromSystem(n.c_str());
        e.isDir = S_ISDIR(st.stx_mode) ? 1 : 0;
        e.isLink = S_ISLNK(st.stx_mode) ? 1 : 0;
        e.writeTime = st.stx_mtime.tv_sec;
        e.createTime = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
        e.length = e.isDir ? 0 : st.stx_size;
        m_aEntry.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(m_aEntry.begin(), m_aEntry.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (m_aEntry.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return 1;
}

int CMyFindFile::FindNextFile() {
    if (m_nIndex + 1 >= m_aEntry.size()) {
        m_nIndex = m_aEntry.size();
        return 0;
    }
    ++m_nIndex;
    return 1;
}

void CMyFindFile::Close() {
    m_aEntry.clear();
    m_nIndex = 0;
}

const CMyFindFile::Entry& CMyFindFile::Current() const {
    MY_ASSERT(m_nIndex < m_aEntry.size());
    return m_aEntry[m_nIndex];
}

const CMyStringW& CMyFindFile::GetFileName() const { return Current().name; }
CMyStringW CMyFindFile::GetFilePath() const { return m_cFolder + Current().name; }
int CMyFindFile::IsDirectory() const { return Current().isDir; }
int CMyFindFile::IsDots() const {
    const CMyStringW& n = Current().name;
    return (n == u"." || n == u"..") ? 1 : 0;
}
int CMyFindFile::IsSymLink() const { return Current().isLink; }
__int64 CMyFindFile::GetLastWriteTime() const { return Current().writeTime; }
__int64 CMyFindFile::GetCreationTime() const { return Current().createTime; }
ULONGLONG CMyFindFile::GetLength() const { return Current().length; }
