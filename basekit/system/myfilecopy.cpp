#include "basekit/system/myfilecopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/filereplace.h"
#include "basekit/system/filecalls_internal.h"
#include "basekit/system/folderdelete.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/myfindfile.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/ctime.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

// Folder walks hold one descriptor per level; deeper trees are refused
// rather than exhausting descriptors or the stack.
constexpr int kMaxDepth = 256;

std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())); }

CMyStringW W(std::u16string_view s) {
    CMyStringW r;
    r.SetString(s.data(), static_cast<int>(s.size()));
    return r;
}

std::string Sys(const CMyStringW& s) { return MyPathToSystem(s); }

// The path without its closing '/' (a lone "/" stays "/"), as open() takes a
// folder without following a link named by the last component.
std::string SysNoSlash(const CMyStringW& s) {
    std::string p = Sys(s);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// ---- Paths ----------------------------------------------------------------

void CMyFileCopy::NormDir(CMyStringW& path) {
    if (path.GetLength() == 0) {
        path = CMyStringW(CMyExecuteProc::GetCurApplicationFileDirection());
        if (path.GetLength() == 0) return;
    }
    // Component by component, as the path reads. The textual passes that
    // strip " \" and ".\" were turned down: on Linux "a." and "a " are names
    // of their own, and stripping "./" from "./d" yields "/d/", the root.
    const std::u16string in = U(path);
    const bool absolute = in[0] == u'/';
    std::vector<std::u16string_view> parts;
    std::u16string_view rest(in);
    while (!rest.empty()) {
        const size_t slash = rest.find(u'/');
        const std::u16string_view part = rest.substr(0, slash);
        rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;  // "/.." is "/"
        }
        parts.push_back(part);
    }
    std::u16string out = absolute ? u"/" : u"";
    for (const auto& p : parts) {
        out += p;
        out += u'/';
    }
    if (out.empty()) out = u"./";
    path = W(out);
}

CMyStringW CMyFileCopy::GetAbsPath(CMyStringW path) {
    std::u16string p = U(path);
    if (!p.empty() && p[0] == u'\u202A') p.erase(0, 1);
    const int relative = (!p.empty() && p[0] == u'/') ? 0 : 1;
    return GetAbsPath(W(p), relative);
}

CMyStringW CMyFileCopy::GetAbsPath(CMyStringW path, int relative) {
    if (relative != 1) return path;
    return CMyStringW(CMyExecuteProc::GetCurApplicationFileDirection()) + path;
}

void CMyFileCopy::SplitPath(const CMyStringW& path, CMyStringW& drive, CMyStringW& dir, CMyStringW& fname,
                            CMyStringW& ext) {
    const std::u16string p = U(path);
    const size_t slash = p.rfind(u'/');
    const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    const std::u16string name = p.substr(nameAt);
    const size_t dot = name.rfind(u'.');
    drive = W(u"");
    dir = W(std::u16string_view(p).substr(0, nameAt));
    fname = W(dot == std::u16string::npos ? name : name.substr(0, dot));
    ext = W(dot == std::u16string::npos ? std::u16string() : name.substr(dot));
}

void CMyFileCopy::GetDir(CMyStringW path, CMyStringW& folder) {
    const std::u16string p = U(path);
    const size_t slash = p.rfind(u'/');
    MY_ASSERT(slash != std::u16string::npos);
    folder = W(std::u16string_view(p).substr(0, slash));
}

int CMyFileCopy::GetLastFolderName(const CMyStringW& path, CMyStringW& name) {
    std::u16string p = U(path);
    if (p.empty()) return 0;
    size_t slash = p.rfind(u'/');
    if (slash != std::u16string::npos && slash + 1 == p.size()) {
        p.pop_back();
        slash = p.rfind(u'/');
    }
    if (slash == std::u16string::npos) return 0;
    MY_ASSERT(slash + 1 < p.size(), u"path ends in \"//\"");
    name = W(std::u16string_view(p).substr(slash + 1));
    return 1;
}

CString CMyFileCopy::GetPreviousDirectory(CString path, int levels) {
    MY_ASSERT(levels >= 1);
    std::u16string p = path.str();
    const bool absolute = !p.empty() && p[0] == u'/';
    if (!p.empty() && p.back() == u'/') p.pop_back();
    for (int i = 0; i < levels; ++i) {
        const size_t slash = p.rfind(u'/');
        p = slash == std::u16string::npos ? std::u16string() : p.substr(0, slash);
    }
    // An exhausted relative path stays in the working folder; "/" would name
    // the root of the file system.
    if (p.empty() && !absolute) return CString(u"./");
    p += u'/';
    return CString(p);
}

int CMyFileCopy::IsDirectoryString(const CMyStringW& path) {
    const int n = path.GetLength();
    return (n > 0 && path[n - 1] == u'/') ? 1 : 0;
}

CMyStringW CMyFileCopy::GetCurExecuteFilePath() { return CMyStringW(CMyExecuteProc::GetCurApplicationFilePath()); }

CMyStringW CMyFileCopy::GetCurExecuteFolder() {
    CMyStringW drive, dir, name, ext;
    SplitPath(GetCurExecuteFilePath(), drive, dir, name, ext);
    return drive + dir;
}

namespace {
// The working folder, ending in '/'; "./" when it cannot be had (removed).
CMyStringW WorkingFolder() {
    std::string buf(4096, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() >= (1u << 20)) return CMyStringW(u"./");
        buf.resize(buf.size() * 2);
    }
    CMyStringW folder = MyPathFromSystem(buf.c_str());
    if (folder.GetLength() == 0 || folder[folder.GetLength() - 1] != u'/') folder += u"/";
    return folder;
}
}  // namespace

CMyStringW CMyFileCopy::DriveZPath(const CMyStringW& path) {
    CMyStringW out = path;
    out.Replace(u'\\', u'/');
    const int n = out.GetLength();
    if (n < 2 || (out[0] != u'z' && out[0] != u'Z') || out[1] != u':') return out;
    const char* env = ::getenv("ZR_DRIVE_Z");
    CMyStringW folder;
    if (env == nullptr || env[0] == '\0') {
        folder = WorkingFolder();
    } else {
        folder = MyPathFromSystem(env);
        if (folder[0] != u'/') folder = WorkingFolder() + folder;
        if (!IsDirectoryString(folder)) folder += u"/";
    }
    const int rest = (n > 2 && out[2] == u'/') ? 3 : 2;
    return folder + out.Mid(rest);
}

// ---- Existence ------------------------------------------------------------

int CMyFileCopy::FolderExist(CMyStringW path) {
    NormDir(path);
    struct stat st;
    if (::stat(Sys(path).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int CMyFileCopy::FileExist(CMyStringW path) {
    const std::u16string p = U(GetAbsPath(path));
    if (p.empty() || p.back() == u'/') return 0;
    const size_t nameAt = p.rfind(u'/') + 1;
    if (p.find_first_of(u"*?", nameAt) != std::u16string::npos) {
        CMyFindFile find;
        return find.FindFile(W(p));
    }
    struct stat st;
    if (::lstat(Utf16ToUtf8(p).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

// ---- Creating and deleting -----------------------------------------------

int CMyFileCopy::CreateFolder(CMyStringW folder) {
    NormDir(folder);
    const std::string p = Sys(folder);
    // Every prefix that ends in '/' is one level; the root is never created.
    for (size_t k = p.find('/', 1); k != std::string::npos; k = p.find('/', k + 1)) {
        const std::string prefix = p.substr(0, k + 1);
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0) continue;  // present (a file there fails the next level)
        if (::mkdir(prefix.c_str(), 0777) != 0) {
            const int err = errno;
            // Another thread or process may have made it meanwhile.
            if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            SetLastErrorFromErrno(err);
            return 0;
        }
    }
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return 1;
}

int CMyFileCopy::CreateFolderSimple(CMyStringW folder) {
    NormDir(folder);
    const std::string p = Sys(folder);
    if (::mkdir(p.c_str(), 0777) == 0) return 1;
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    SetLastErrorFromErrno(err);
    return 0;
}

bool CMyFileCopy::DeleteDirectory(const WCHAR* folder, int removeSelf) {
    CMyStringW path(folder);
    NormDir(path);
    if (!FolderExist(path)) return false;
    const std::string open = SysNoSlash(path);
    if (open == "/") {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A folder given as a link is refused, not emptied through it.
    return zrfolder::DeleteFolderTree(open, removeSelf != 0, zrfolder::DeleteRules{});
}

void CMyFileCopy::ClearFileDir(const WCHAR* folder) {
    MY_ASSERT(FolderExist(CMyStringW(folder)));
    if (!DeleteDirectory(folder, 0)) {
        CString text(folder);
        text += u" : some entries could not be deleted";
        TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
    }
}

bool CMyFileCopy::MyDeleteFile(const WCHAR* file, int report) {
    const std::string p = MyPathToSystem(CMyStringW(file));
    if (::unlink(p.c_str()) == 0) return true;
    const DWORD code = SetLastErrorFromErrno();
    if (report) {
        CString text(file);
        text += u"\n";
        text += WinErrorText(code);
        AfxMessageBox(text.GetString(), MB_OK);
        SetLastError(code);
    }
    return false;
}

// ---- File-system settings and messages -----------------------------------

namespace {

// -1: the file system has no compression switch; 0: request failed; 1: done.
int SetCompressionFlag(const std::string& path, bool folder, int compress) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    // Only btrfs and f2fs compress files that carry the flag; ext4 and
    // others store the flag and ignore it, which would report a compression
    // that never happens.
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0 || (fs.f_type != BTRFS_SUPER_MAGIC && fs.f_type != F2FS_SUPER_MAGIC)) {
        ::close(fd);
        return -1;
    }
    int flags = 0;
    int result = 1;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        result = (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) ? -1 : 0;
        if (result == 0) SetLastErrorFromErrno();
    } else {
        const int wanted = compress ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
        if (wanted != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) {
            result = (errno == EOPNOTSUPP || errno == ENOTTY) ? -1 : 0;
            if (result == 0) SetLastErrorFromErrno();
        }
    }
    ::close(fd);
    return result;
}

int CompressionTree(const CMyStringW& path, int compress, int recursive, int depth) {
    struct stat st;
    if (::lstat(SysNoSlash(path).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    if (S_ISLNK(st.st_mode)) return 1;  // links carry no data of their own
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) return 1;
    if (folder && recursive && depth < kMaxDepth) {
        CMyStringW dir = path;
        CMyFileCopy::NormDir(dir);
        CMyFindFile find;
        for (int ok = find.FindFile(dir + u"*"); ok; ok = find.FindNextFile()) {
            if (find.IsDots() || find.IsSymLink()) continue;
            CompressionTree(find.GetFilePath(), compress, recursive, depth + 1);
        }
    }
    const int r = SetCompressionFlag(SysNoSlash(path), folder, compress);
    // A file system without compression cannot compress, and a file on it is
    // never compressed, so decompressing succeeds.
    if (r < 0) return compress ? 0 : 1;
    return r;
}

}  // namespace

int CMyFileCopy::SetFileCompression(CMyStringW path, int compress, int recursive) {
    return CompressionTree(path, compress, recursive, 0);
}

int CMyFileCopy::TipError() {
    const DWORD code = GetLastError();
    const WCHAR* text = nullptr;
    switch (code) {
        case ERROR_SUCCESS: return 1;
        case ERROR_PATH_NOT_FOUND: text = u"找不到路径."; break;
        case ERROR_ACCESS_DENIED: text = u"拒绝访问."; break;
        case ERROR_SHARING_VIOLATION: text = u"共享冲突."; break;
        case 64: text = u"网络名称无效."; break;
        case ERROR_FILE_EXISTS: text = u"文件已经存在"; break;
        case ERROR_DISK_FULL: text = u"磁盘空间满."; break;
        case ERROR_ALREADY_EXISTS: text = u"目标已经存在."; break;
        default: break;
    }
    if (text) {
        AfxMessageBox(text, MB_OK);
        return 1;
    }
    // Any other code is shown and traced. Raising the assertion report here
    // was turned down: the code comes from the file system (a missing file is
    // 2), not from a mistake of the program.
    const std::u16string unknown = WFormat(u"未知的错误号 %d .", static_cast<int>(code));
    AfxMessageBox(unknown.c_str(), MB_OK);
    TraceLog2File(__FUNCTION__, __LINE__, unknown.c_str());
    return 1;
}

// ---- Copying --------------------------------------------------------------

namespace filecalls_internal {

Calls& FileCalls() {
    static Calls s_calls{::renameat2, ::unlink, ::fstat};
    return s_calls;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    const Calls& calls = FileCalls();
    if (calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL || ::link(from.c_str(), to.c_str()) != 0) return false;
    if (calls.unlink(from.c_str()) == 0) return true;
    // The old name stays, so the new one goes: the file is not left under
    // both names with the move reported either way.
    const int err = errno;
    calls.unlink(to.c_str());
    errno = err;
    return false;
}

}  // namespace filecalls_internal

namespace {

using filecalls_internal::FileCalls;

// Copies what is left of in to out; false with errno set when a read or a
// write fails.
bool CopyBytes(int in, int out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Copies one regular file's bytes, permissions and last-write time.
// failIfExists: the target is created with O_EXCL and never replaced; a copy
// that fails removes the file it created. Otherwise an existing target is
// replaced whole (zrfile::ReplaceWholeWith): the copy goes to a temporary
// beside it that is renamed over it at the end, so a copy that fails (a read
// error, a full disk) leaves the old target as it was. A target that must
// stay the file it is (another hard link to it, a device, another user's
// file) is written in place. A target that is the source itself is refused
// (truncating it would lose the data). Returns true on success; the last
// error is set on failure.
bool CopyOneFile(const std::string& source, const std::string& target, bool failIfExists) {
    const int in = zrfile::OpenForReading(source);  // a named pipe is refused, not waited on
    if (in < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // The mode tells a folder only when fstat filled it.
    struct stat st;
    const bool statted = FileCalls().fstat(in, &st) == 0;
    if (!statted || S_ISDIR(st.st_mode)) {
        SetLastError(statted ? ERROR_ACCESS_DENIED : SetLastErrorFromErrno());
        ::close(in);
        return false;
    }
    struct stat tst;
    if (::stat(target.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
        SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        ::close(in);
        return false;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (!failIfExists) {
        bool created = false;
        const zrfile::ReplaceResult replaced = zrfile::ReplaceWholeWith(target, [&](int out) {
            created = true;
            if (!CopyBytes(in, out)) return false;
            ::fchmod(out, st.st_mode & 07777);
            ::futimens(out, times);
            return true;
        });
        if (replaced != zrfile::ReplaceResult::InPlace) {
            const bool ok = replaced == zrfile::ReplaceResult::Replaced;
            if (!ok) {
                if (created)
                    SetLastErrorFromErrno();
                else
                    SetLastError(ErrnoToWinFileCreateError(errno));
            }
            ::close(in);
            return ok;
        }
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                           st.st_mode & 07777);
    if (out < 0) {
        SetLastError(ErrnoToWinFileCreateError(errno));
        ::close(in);
        return false;
    }
    bool ok = CopyBytes(in, out);
    if (!ok) SetLastErrorFromErrno();
    ::fchmod(out, st.st_mode & 07777);
    ::futimens(out, times);
    // On the disk before the copy counts as made: a move deletes its source
    // next.
    if (ok && !zrfile::FlushToDisk(out)) {
        SetLastErrorFromErrno();
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        SetLastErrorFromErrno();
        ok = false;
    }
    // A file this copy created holds no one's data but a part of the source.
    if (!ok && failIfExists) ::unlink(target.c_str());
    ::close(in);
    return ok;
}

// Moves without replacing an existing target; across file systems the file
// is copied (never replacing) and the source removed afterwards. A move that
// fails leaves the source and the target as they were: a copy whose source
// cannot be removed goes again (it was made by this move, O_EXCL).
bool MoveNoReplace(const std::string& source, const std::string& target) {
    if (filecalls_internal::RenameNoReplace(source, target)) return true;
    const int err = errno;
    if (err != EXDEV) {
        SetLastError(ErrnoToWinFileCreateError(err));
        return false;
    }
    if (!CopyOneFile(source, target, true)) return false;
    if (FileCalls().unlink(source.c_str()) == 0) return true;
    SetLastErrorFromErrno();
    ::unlink(target.c_str());
    return false;
}

}  // namespace

int CMyFileCopy::SetSourceFileDir(CMyStringW folder) {
    NormDir(folder);
    m_cSourceDir = folder;
    return FolderExist(m_cSourceDir);
}

int CMyFileCopy::SetTargetFileDir(CMyStringW folder) {
    NormDir(folder);
    m_cTargetDir = folder;
    if (FolderExist(m_cTargetDir)) return 1;
    return CreateFolder(m_cTargetDir);
}

void CMyFileCopy::CopyFileW(const WCHAR* name, int overwrite) {
    const CMyStringW source = m_cSourceDir + name;
    MY_ASSERT(FileExist(source));
    const CMyStringW target = m_cTargetDir + name;
    if (FileExist(target) && overwrite != 1) return;
    if (CopyOneFile(Sys(source), Sys(target), false)) return;
    const DWORD code = GetLastError();
    const WCHAR* text = WinErrorText(code);
    const std::string prefix = "CMyFileCopy::CopyFileW " + Sys(source);
    if (text && text[0]) {
        const std::string line = Utf16ToUtf8(text);
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), line.c_str());
        MY_TRACE0(text);
    } else {
        std::fprintf(stderr, "%s: unknown Windows error\n", prefix.c_str());
    }
    std::fflush(stderr);
    MY_ASSERT(false, CString(WFormat(u"copy failed, error %d", static_cast<int>(code))));
}

int CMyFileCopy::CopyObject(CMyStringW source, CMyStringW target, int failIfExists, int move) {
    if (FileExist(source)) {
        CMyStringW folder;
        GetDir(target, folder);
        // A folder that cannot be created is a fault of the file system (full,
        // read-only): the copy reports it instead of raising the report.
        if (folder.GetLength() && !CreateFolder(folder)) return 0;
        const std::string s = Sys(source), t = Sys(target);
        if (move) return MoveNoReplace(s, t) ? 1 : 0;
        return CopyOneFile(s, t, failIfExists != 0) ? 1 : 0;
    }
    MY_ASSERT(FolderExist(source));
    return CreateFolder(target);
}

int CMyFileCopy::CopyFolder(CMyStringW filter, int failIfExists, int* remaining, CMyStringW* failedSource,
                            CMyStringW* failedTarget) {
    if (remaining) *remaining = -1;
    CMyArray<CMyStringW> list;
    ListAllPathSeconds(m_cSourceDir, list, filter, 1, 0, 0, 0);
    const std::u16string source = U(m_cSourceDir);
    const int n = list.GetSize();
    for (int i = 0; i < n; ++i) {
        if (remaining) *remaining = n - i;
        const CMyStringW& entry = list[i];
        // Only the leading folder is exchanged: the same text may occur again
        // deeper in the path ("/a/" inside "/a/b/a/c").
        const std::u16string e = U(entry);
        MY_ASSERT(e.compare(0, source.size(), source) == 0);
        const CMyStringW target = m_cTargetDir + W(std::u16string_view(e).substr(source.size()));
        if (!CopyObject(entry, target, failIfExists, 0)) {
            if (failedSource) *failedSource = entry;
            if (failedTarget) *failedTarget = target;
            return 0;
        }
    }
    return 1;
}

// ---- Listing --------------------------------------------------------------

namespace {

// A folder at the depth bound is listed but not entered; the walk says so.
void TraceDepthBound(const CMyStringW& folder) {
    CMyStringW text = folder + u"  子目录超过 256 层, 不再深入 .";
    TraceLog2File(__FUNCTION__, __LINE__, text.GetBuffer());
}

void ListTree(CMyStringW folder, CMyArray<CMyStringW>& list, const CMyStringW& filter, int recursive, int window,
              __int64 lower, __int64 upper, int depth) {
    if (!CMyFileCopy::FolderExist(folder)) {
        if (CMyFileCopy::FileExist(folder)) {
            list.Add(folder);
        } else {
            CMyStringW text = folder + u"  不确定是否文件夹或文件 .";
            TraceLog2File(__FUNCTION__, __LINE__, text.GetBuffer());
        }
        return;
    }
    CMyFileCopy::NormDir(folder);
    CMyFindFile find;
    if (recursive) {
        for (int ok = find.FindFile(folder + u"*.*"); ok; ok = find.FindNextFile()) {
            if (find.IsDots() || !find.IsDirectory()) continue;
            if (depth + 1 >= kMaxDepth) {
                TraceDepthBound(folder);
                break;
            }
            ListTree(folder + find.GetFileName(), list, filter, recursive, window, lower, upper, depth + 1);
        }
    }
    for (int ok = find.FindFile(folder + filter); ok; ok = find.FindNextFile()) {
        if (find.IsDots()) continue;
        if (window) {
            const __int64 t = find.GetLastWriteTime();
            // An odd number of passed tests: lower < t < upper for an ordered
            // window, outside [upper, lower] for a reversed one.
            const int passed = (lower < upper) + (lower < t) + (t < upper);
            if ((passed & 1) == 0) continue;
        }
        CMyStringW path = find.GetFilePath();
        if (find.IsDirectory()) path += u"/";
        list.Add(path);
    }
}

int CountFiles(CMyStringW dir, int depth) {
    CMyFileCopy::NormDir(dir);
    int count = 0;
    CMyFindFile find;
    for (int ok = find.FindFile(dir + u"*.*"); ok; ok = find.FindNextFile()) {
        if (find.IsDots()) continue;
        if (!find.IsDirectory()) {
            ++count;
        } else if (depth + 1 < kMaxDepth) {
            count += CountFiles(find.GetFilePath(), depth + 1);
        } else {
            TraceDepthBound(dir);
        }
    }
    return count;
}

}  // namespace

void CMyFileCopy::ListAllPathSeconds(CMyStringW folder, CMyArray<CMyStringW>& list, const CMyStringW& filter,
                                     int recursive, int window, __int64 lower, __int64 upper) {
    ListTree(folder, list, filter, recursive, window, lower, upper, 0);
}

__int64 CMyFileCopy::WindowBoundSeconds(const COleDateTime& bound) {
    MY_ASSERT(bound.GetStatus() == COleDateTime::valid);
    int year, month, day, hour, minute, second;
    MY_ASSERT(bound.GetFields(year, month, day, hour, minute, second));
    if (year < 1900) return 0;
    return CTime(year, month, day, hour, minute, second, -1).GetTime();
}

void CMyFileCopy::ListAllPath(CMyStringW folder, CMyArray<CMyStringW>& list, CMyStringW filter, int recursive,
                              const COleDateTime& lower, const COleDateTime& upper) {
    // "!=" is true for a NaN value too.
    const int window = (lower.m_dt != 0.0 || upper.m_dt != 0.0) ? 1 : 0;
    const __int64 lo = window ? WindowBoundSeconds(lower) : 0;
    const __int64 hi = window ? WindowBoundSeconds(upper) : 0;
    ListAllPathSeconds(folder, list, filter, recursive, window, lo, hi);
}

int CMyFileCopy::GetDirFileNum(const WCHAR* folder) {
    MY_ASSERT(FolderExist(CMyStringW(folder)));
    return CountFiles(CMyStringW(folder), 0);
}

void CMyFileCopy::FindFingerPrint(const WCHAR* folder, CMyStringW marker, CMyArray<CMyStringW>& found,
                                  CMyStringW filter, int recursive) {
    const int n = marker.GetLength();
    CMyArray<char> bytes(2 * n);
    for (int i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<char>(marker[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(marker[i] >> 8);
    }
    FindFingerPrint(folder, bytes, found, filter, recursive);
}

void CMyFileCopy::FindFingerPrint(const WCHAR* folder, const CMyArray<char>& marker, CMyArray<CMyStringW>& found,
                                  CMyStringW filter, int recursive) {
    CMyArray<CMyStringW> list;
    ListAllPathSeconds(CMyStringW(folder), list, filter, recursive, 0, 0, 0);
    found.SetArraySize(0);
    const std::string_view needle(marker.GetData() ? marker.GetData() : "", static_cast<size_t>(marker.GetSize()));
    CMyArray<char> content;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (IsDirectoryString(list[i])) continue;
        if (!CMyFileEdit::ImportFile(list[i], content)) continue;
        const std::string_view hay(content.GetData() ? content.GetData() : "", static_cast<size_t>(content.GetSize()));
        if (hay.empty()) continue;  // nothing occurs in an empty file, not even an empty marker
        if (hay.find(needle) != std::string_view::npos) found.Add(list[i]);
    }
}
