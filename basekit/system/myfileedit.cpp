#include "basekit/system/myfileedit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "platform/win/filereplace.h"
#include "basekit/system/filecalls_internal.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfindfile.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

namespace {

// Files of 2 GiB and more do not fit the byte array; ten spare bytes follow.
constexpr __int64 kMaxImport = INT_MAX - 16;

std::string AbsSys(const WCHAR* path) { return MyPathToSystem(CMyFileCopy::GetAbsPath(CMyStringW(path))); }

// Opens path for taking its lock (never waiting on a named pipe); -1 with
// errno when it cannot be opened.
int OpenForLock(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

using filecalls_internal::FileCalls;
using filecalls_internal::RenameNoReplace;

bool SameFile(int fd, const struct stat& named) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino;
}

// Brings back the content from before an export that did not complete:
// "<p>.tmp" replaces "<p>" in one atomic rename (no moment without either).
// An export in progress in any process also leaves a backup beside its
// target, and holds the locks of both files until it has deleted it: the
// backup is restored only when both locks are free (and still name the two
// files), else false (last error ERROR_SHARING_VIOLATION), with nothing
// moved, so an import never undoes an export that is about to report 1.
bool RecoverBackup(const std::string& p) {
    const std::string tmp = p + ".tmp";
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat backup, target;
        if (::lstat(tmp.c_str(), &backup) != 0) return true;
        const int tmpFd = OpenForLock(tmp);
        if (tmpFd < 0) {
            if (errno == ENOENT) continue;  // deleted meanwhile: look again
            // No lock can be taken on a backup that cannot be opened.
            if (::rename(tmp.c_str(), p.c_str()) != 0) SetLastErrorFromErrno();
            return true;
        }
        const int pFd = OpenForLock(p);
        const bool hadTarget = pFd >= 0;
        const bool locked = ::flock(tmpFd, LOCK_EX | LOCK_NB) == 0 && (!hadTarget || ::flock(pFd, LOCK_EX | LOCK_NB) == 0);
        bool moved = false, renamed = false;
        if (locked) {
            // Both names must still name the files locked: an export that
            // ended meanwhile deleted the backup, a later one may have moved
            // another file there.
            const bool same = ::lstat(tmp.c_str(), &backup) == 0 && SameFile(tmpFd, backup) &&
                              (hadTarget ? ::stat(p.c_str(), &target) == 0 && SameFile(pFd, target)
                                         : ::lstat(p.c_str(), &target) != 0);
            if (same) {
                moved = true;
                // Without a target the name is taken only while still free:
                // an export creating it now holds it.
                renamed = hadTarget ? ::rename(tmp.c_str(), p.c_str()) == 0 : RenameNoReplace(tmp, p);
                if (!renamed) SetLastErrorFromErrno();
            }
        }
        if (pFd >= 0) ::close(pFd);
        ::close(tmpFd);
        if (moved && (renamed || errno != EEXIST)) return true;
        if (!locked) break;
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
}

// Reads exactly n bytes unless the file ends first; returns the bytes read,
// -1 on a read error.
__int64 ReadAll(int fd, void* buffer, __int64 n) {
    char* out = static_cast<char*>(buffer);
    __int64 done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, static_cast<size_t>(n - done));
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return -1;
        }
        done += r;
    }
    return done;
}

bool WriteAll(int fd, const void* data, size_t n) {
    return zrfile::WriteAll(fd, data, n) || (SetLastErrorFromErrno(), false);
}

// Gives the file fd the owner and group of old, each as far as permitted;
// false with errno only for another failure.
bool KeepOwnerAndGroup(int fd, const struct stat& old) {
    struct stat made;
    if (::fstat(fd, &made) != 0) return false;
    auto refused = [] { return errno == EPERM || errno == EINVAL; };
    if (made.st_uid != old.st_uid && ::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    if (made.st_uid != old.st_uid && !refused()) return false;
    return made.st_gid == old.st_gid || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || refused();
}

// A target that is no regular file (a device) is written where it is: moved
// aside and replaced, its name would become a regular file and the backup
// deleted at the end would be the device node itself.
int ExportInPlace(const std::string& p, const char* data, size_t size) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        ::close(fd);
        return 0;
    }
    if (!zrfile::WriteFlushClose(fd, data, size, true)) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

int ExportBytes(const WCHAR* path, const char* data, size_t size) {
    const CMyStringW abs = CMyFileCopy::GetAbsPath(CMyStringW(path));
    CMyStringW drive, dir, name, ext;
    CMyFileCopy::SplitPath(abs, drive, dir, name, ext);
    if (dir.GetLength() && !CMyFileCopy::CreateFolder(drive + dir)) return 0;
    if (name.GetLength() == 0 && ext.GetLength() == 0) return 1;
    const std::string p = MyPathToSystem(abs);
    const std::string tmp = p + ".tmp";

    struct stat old {};
    const bool hadTarget = ::stat(p.c_str(), &old) == 0;
    if (hadTarget && (S_ISDIR(old.st_mode) || S_ISFIFO(old.st_mode))) {
        // A folder is never moved aside or replaced; nor is a named pipe,
        // whose open would wait for a writer.
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (hadTarget && !S_ISREG(old.st_mode)) return ExportInPlace(p, data, size);
    struct stat st;
    const bool hadBackup = ::lstat(tmp.c_str(), &st) == 0;
    // Exclusive use: the lock is taken on the file that is there now, before
    // anything moves, so a busy target is neither moved nor emptied under its
    // other user. It is held until the new content is complete.
    int oldFd = -1;
    if (hadTarget && !hadBackup) {
        oldFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (oldFd < 0 || ::flock(oldFd, LOCK_EX | LOCK_NB) != 0) {
            SetLastError(oldFd < 0 ? SetLastErrorFromErrno() : ERROR_SHARING_VIOLATION);
            if (oldFd >= 0) ::close(oldFd);
            return 0;
        }
        // The previous content becomes the backup. A backup left by an
        // earlier export that did not complete is older and stays instead:
        // the target beside it may be partial.
        if (!RenameNoReplace(p, tmp)) {
            SetLastErrorFromErrno();
            ::close(oldFd);
            return 0;
        }
    }
    // Opened without O_TRUNC: the lock comes first, so a busy target is never
    // emptied under its other writer.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, hadTarget ? (old.st_mode & 07777) : 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastError(fd < 0 ? SetLastErrorFromErrno() : ERROR_SHARING_VIOLATION);
        if (fd >= 0) ::close(fd);
        if (oldFd >= 0) ::close(oldFd);
        return 0;  // the backup stays; the next import restores it
    }
    // The content must be on disk before the backup goes: otherwise a power
    // loss could leave neither the old nor the new bytes.
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 || (SetLastErrorFromErrno(), false);
    // A file made anew for the old one's content gets the old one's owner
    // and group where this process may give them (a file in a group-shared
    // folder stays the group's), then its permission bits as they were: the
    // umask took some of them at the open, and a change of owner clears the
    // set-id bits. An owner or group this process may not give (EPERM, or
    // EINVAL for an id outside its user namespace) is no failure: the new
    // file keeps the exporter's, as a new file does.
    if (ok && oldFd >= 0 && !KeepOwnerAndGroup(fd, old)) ok = (SetLastErrorFromErrno(), false);
    if (ok && oldFd >= 0 && ::fchmod(fd, old.st_mode & 07777) != 0) ok = (SetLastErrorFromErrno(), false);
    ok = ok && WriteAll(fd, data, size);
    ok = ok && (::fsync(fd) == 0 || (SetLastErrorFromErrno(), false));
    // The locks stay until the backup is gone (lockFd shares the lock of fd):
    // an import in another process restores a backup only while no export
    // holds them, and this backup must not replace the new content.
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // not dup: a started program would keep the lock
    if (lockFd < 0 && ok) {
        SetLastErrorFromErrno();
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        SetLastErrorFromErrno();
        ok = false;
    }
    // Where nothing was there before, a failed export leaves nothing: the
    // partial content would be what the next import reads (no backup to
    // restore). The lock is still held, so the name is still this file's.
    struct stat made;
    if (!ok && !hadTarget && !hadBackup && lockFd >= 0 && ::lstat(p.c_str(), &made) == 0 && SameFile(lockFd, made))
        ::unlink(p.c_str());
    int result = 0;  // on failure the backup stays; the next import restores it
    for (int attempt = 0; ok && attempt < 2 && !result; ++attempt) {
        if (::unlink(tmp.c_str()) == 0 || errno == ENOENT) result = 1;
    }
    // A backup that stays would replace the new content at the next import;
    // reporting success would be a lie.
    if (ok && !result) SetLastErrorFromErrno();
    if (lockFd >= 0) ::close(lockFd);
    if (oldFd >= 0) ::close(oldFd);
    return result;
}

}  // namespace

CMyFileEdit::~CMyFileEdit() { Close(); }

void CMyFileEdit::Close() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
}

int CMyFileEdit::ImportFile(const WCHAR* path, CMyArray<char>& data) {
    const std::string p = AbsSys(path);
    if (!RecoverBackup(p)) return 0;  // an export of the file is in progress
    const int fd = zrfile::OpenForReading(p);  // a named pipe is refused, not waited on
    if (fd < 0) {
        const int error = errno;
        // An export that has moved the old content aside and not yet made
        // the new file: the file is busy, not missing.
        struct stat side;
        if (error == ENOENT && ::lstat((p + ".tmp").c_str(), &side) == 0) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return 0;
        }
        SetLastErrorFromErrno(error);
        return 0;
    }
    // The bytes are read under a shared lock, as a reader that shares no
    // writing: an export holding the file (writing it, or keeping its
    // backup) makes the import busy, and an export that begins meanwhile
    // cannot take the file, so the bytes read are one whole content.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) SetLastError(ERROR_SHARING_VIOLATION);
        else SetLastErrorFromErrno();
        ::close(fd);
        return 0;
    }
    // The mode and the size tell only when fstat filled them.
    struct stat st;
    const bool statted = FileCalls().fstat(fd, &st) == 0;
    if (!statted || S_ISDIR(st.st_mode) || st.st_size > kMaxImport) {
        if (!statted)
            SetLastErrorFromErrno();
        else
            SetLastError(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_TOO_LARGE);
        ::close(fd);
        return 0;
    }
    // Read into a separate array so that a failed read leaves data untouched.
    CMyArray<char> bytes;
    const int n = static_cast<int>(st.st_size);
    bytes.SetArraySize(n + 10);
    const __int64 got = ReadAll(fd, bytes.GetData(), n);
    // A backup that appeared meanwhile is an export that made this file and
    // lost it to the lock above: its content is the backup's, which the
    // next import restores.
    struct stat side;
    const bool busy = got >= 0 && ::lstat((p + ".tmp").c_str(), &side) == 0;
    ::close(fd);
    if (got < 0) return 0;
    if (busy) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return 0;
    }
    // A file that shrank while being read gives what was there.
    bytes.SetArraySize(static_cast<int>(got));
    data = std::move(bytes);
    return 1;
}

int CMyFileEdit::ImportFile(const WCHAR* path, CBuffer& buffer) {
    CMyArray<char> bytes;
    if (!ImportFile(path, bytes)) return 0;
    buffer.SetBuffer(bytes.GetData(), static_cast<ULONGLONG>(bytes.GetSize()));
    return 1;
}

int CMyFileEdit::ImportFile(const WCHAR* path) {
    Close();
    const std::string p = AbsSys(path);
    if (!RecoverBackup(p)) return 0;  // an export of the file is in progress
    m_nFd = zrfile::OpenForReading(p);
    if (m_nFd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

int CMyFileEdit::GetContext(ULONGLONG position, ULONGLONG length, CBuffer& buffer) {
    if (m_nFd < 0 || position > static_cast<ULONGLONG>(LLONG_MAX)) return 0;
    if (::lseek(m_nFd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position)) {
        SetLastErrorFromErrno();
        return 0;
    }
    struct stat st;
    if (::fstat(m_nFd, &st) != 0) return 0;
    // Storage for the bytes that can be there, not for whatever length asks.
    const ULONGLONG left = static_cast<ULONGLONG>(st.st_size) > position ? st.st_size - position : 0;
    const ULONGLONG want = length < left ? length : left;
    if (want == 0) {
        buffer.AllocateBuffer(0, 0);
        return 1;
    }
    buffer.AllocateBuffer(want, 0);
    const __int64 got = ReadAll(m_nFd, buffer.GetBuffer(), static_cast<__int64>(want));
    buffer.AllocateBuffer(got > 0 ? static_cast<ULONGLONG>(got) : 0, 1);
    return got < 0 ? 0 : 1;
}

int CMyFileEdit::ExportFile(const WCHAR* path, const CMyArray<char>& data) {
    return ExportBytes(path, data.GetData(), static_cast<size_t>(data.GetSize()));
}

int CMyFileEdit::ExportFile(const WCHAR* path, const CBuffer& buffer) {
    return ExportBytes(path, reinterpret_cast<const char*>(buffer.GetBuffer()),
                       static_cast<size_t>(buffer.GetLogicalBufferSize64()));
}

int CMyFileEdit::ExportTxt_Unicode(const WCHAR* path, const WCHAR* text) {
    const size_t n = WStrLen(text);
    std::vector<char> bytes(2 + 2 * n);
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
    for (size_t i = 0; i < n; ++i) {
        bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return ExportBytes(path, bytes.data(), bytes.size());
}

int CMyFileEdit::ExportTxt_Unicode(const WCHAR* path, const CBuffer& bytes) {
    const size_t n = static_cast<size_t>(bytes.GetLogicalBufferSize64());
    std::vector<char> all(2 + n);
    all[0] = '\xFF';
    all[1] = '\xFE';
    if (n) std::memcpy(all.data() + 2, bytes.GetBuffer(), n);
    return ExportBytes(path, all.data(), all.size());
}

namespace {

enum class TextKind { Utf8Mark, Utf16Mark, Utf16Bare, Gb18030 };

// Classifies file bytes and yields the decoded text (not cut at zeros for
// the UTF-16 forms).
TextKind Decode(const CMyArray<char>& bytes, std::u16string& out) {
    const int size = bytes.GetSize();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.GetData());
    auto units = [&](int from, int count) {
        out.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            out[static_cast<size_t>(i)] = static_cast<WCHAR>(b[from + 2 * i] | (b[from + 2 * i + 1] << 8));
    };
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        out = CodePageToUtf16(CP_UTF8, std::string_view(bytes.GetData() + 3, static_cast<size_t>(size - 3)));
        return TextKind::Utf8Mark;
    }
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        units(2, size / 2 - 1);
        return TextKind::Utf16Mark;
    }
    out = CodePageToUtf16(CP_GB18030, std::string_view(bytes.GetData(), static_cast<size_t>(size)));
    const size_t zero = out.find(u'\0');
    if (zero != std::u16string::npos) out.resize(zero);
    // UTF-16 text without mark holds a zero byte in most units, which cuts
    // the GB18030 reading short: that is what the length test detects.
    if (static_cast<int>(out.size()) < size / 4) {
        // Every whole unit counts; only a trailing zero unit (a terminator
        // written with the text) is dropped.
        int count = size / 2;
        if (count > 0 && b[2 * count - 2] == 0 && b[2 * count - 1] == 0) --count;
        units(0, count);
        return TextKind::Utf16Bare;
    }
    return TextKind::Gb18030;
}

}  // namespace

void CMyFileEdit::File2Wchar(const CMyArray<char>& bytes, CMyArray<WCHAR>& text) {
    std::u16string s;
    const TextKind kind = Decode(bytes, s);
    if (kind == TextKind::Utf8Mark) {
        const size_t zero = s.find(u'\0');
        if (zero != std::u16string::npos) s.resize(zero);
    }
    text.SetArraySize(static_cast<int>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) text[static_cast<__int64>(i)] = s[i];
}

void CMyFileEdit::File2Wchar(const CMyArray<char>& bytes, CMyStringW& text) {
    std::u16string s;
    const TextKind kind = Decode(bytes, s);
    const size_t zero = s.find(u'\0');
    if (zero != std::u16string::npos) s.resize(zero);
    text.SetString(s.data(), static_cast<int>(s.size()));
    if (kind == TextKind::Utf16Bare) AfxMessageBox(u"文件出现异常的字符 , 217", MB_OK);
}

CMyArray<char> CMyFileEdit::CString2CodePage(int codePage, const CMyStringW& text) {
    const WCHAR* p = text.GetBuffer();
    const size_t n = WStrLen(p);
    CMyArray<char> result;
    if (codePage == -1) {
        result.SetArraySize(static_cast<int>(2 * n));
        for (size_t i = 0; i < n; ++i) {
            result[static_cast<__int64>(2 * i)] = static_cast<char>(p[i] & 0xFF);
            result[static_cast<__int64>(2 * i + 1)] = static_cast<char>(p[i] >> 8);
        }
        return result;
    }
    const std::string bytes = Utf16ToCodePage(codePage, std::u16string_view(p, n));
    result.SetArraySize(static_cast<int>(bytes.size()));
    if (!bytes.empty()) std::memcpy(result.GetData(), bytes.data(), bytes.size());
    return result;
}

CMyStringW CMyFileEdit::CodePage2CString(int codePage, const CMyArray<char>& bytes) {
    CMyStringW text;
    CodePage2CString(codePage, bytes, 0, text);
    return text;
}

int CMyFileEdit::CodePage2CString(int codePage, const CMyArray<char>& bytes, int start, CMyStringW& text) {
    MY_ASSERT(start >= 0 && start <= bytes.GetSize());
    std::u16string s = CodePageToUtf16(
        codePage, std::string_view(bytes.GetData() ? bytes.GetData() + start : "", static_cast<size_t>(bytes.GetSize() - start)));
    const size_t zero = s.find(u'\0');
    if (zero != std::u16string::npos) s.resize(zero);
    text.SetString(s.data(), static_cast<int>(s.size()));
    return 1;
}

int CMyFileEdit::ReplaceContext(CMyArray<char>& data, int codePage, const WCHAR* find, const WCHAR* replacement) {
    const CMyArray<char> f = CString2CodePage(codePage, CMyStringW(find));
    const CMyArray<char> r = CString2CodePage(codePage, CMyStringW(replacement));
    // An empty text occurs everywhere: replacing it could never end.
    if (f.GetSize() == 0) return 0;
    const std::string_view hay(data.GetData() ? data.GetData() : "", static_cast<size_t>(data.GetSize()));
    const std::string_view needle(f.GetData(), static_cast<size_t>(f.GetSize()));
    const std::string_view with(r.GetData() ? r.GetData() : "", static_cast<size_t>(r.GetSize()));
    size_t at = hay.find(needle);
    if (at == std::string_view::npos) return 1;
    // One pass into a new text: the search goes on behind each replacement,
    // so a replacement that holds the text to find does not loop, and the
    // cost is one scan of the data.
    std::string out;
    size_t from = 0;
    while (at != std::string_view::npos) {
        out.append(hay.substr(from, at - from));
        out.append(with);
        from = at + needle.size();
        at = hay.find(needle, from);
    }
    out.append(hay.substr(from));
    CMyArray<char> result;
    result.SetArraySize(static_cast<int>(out.size()));
    if (!out.empty()) std::memcpy(result.GetData(), out.data(), out.size());
    data = std::move(result);
    return 1;
}

int CMyFileEdit::CRC32(const WCHAR* path, int& crc, __int64 chunk) {
    const int fd = zrfile::OpenForReading(MyPathToSystem(CMyStringW(path)));
    if (fd < 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    struct stat st;
    const int ok = ::fstat(fd, &st) == 0 && CRC32OfOpenFile(fd, st.st_size, crc, chunk);
    ::close(fd);
    return ok;
}

int CMyFileEdit::CRC32OfOpenFile(int fd, __int64 size, int& crc, __int64 chunk) {
    // The chunk decides how much is read at once, never the result; the
    // buffer is bounded so that a large file is not held whole in memory,
    // and no larger than the file, uninitialised: the checksums of many small
    // files (a folder compared before a deployment) cost their reads, not a
    // megabyte's allocation and clearing each.
    __int64 step = chunk > 0 ? chunk : size;
    if (step > (1 << 20)) step = 1 << 20;
    if (step > size) step = size;
    if (step < 1) step = 1;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<size_t>(step)]);
    const CCrc32_X86 crc32;
    unsigned int value = 0;
    __int64 done = 0;
    while (done < size) {
        const __int64 want = size - done < step ? size - done : step;
        const __int64 got = ReadAll(fd, buffer.get(), want);
        if (got <= 0) return 0;
        value = crc32.UpdateCrc32Val(value, buffer.get(), static_cast<int>(got));
        done += got;
    }
    crc = static_cast<int>(value);
    return 1;
}
