#include "drawconv/plt/filesave.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

constexpr size_t kPathUnits = 260;

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

int CreateExclusive(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// "<error text> <path>" for the message box of a failed file operation.
std::u16string ErrorText(int err, const std::string& path) {
    std::u16string text = WinErrorText(ErrnoToWinError(err));
    text += u" ";
    text += Utf8ToUtf16(path);
    return text;
}

void ShowError(int err, const std::string& path) { AfxMessageBox(ErrorText(err, path).c_str(), MB_OK); }

// The folder part of a path with its closing '/', or "" when there is none.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tries the numbered alternatives "<base><i>.hpgl" of pszPath in turn with
// take (0 when it took the name, else its errno): 1 with the name taken
// copied into pszPath, 0 when none was free, -1 when the disk is full.
template <typename Take>
int TakeAlternativeName(WCHAR* pszPath, Take take) {
    const std::u16string base = RecordFileBase(pszPath);
    for (int i = 0; i < 100; ++i) {
        const std::u16string alt = base + Utf8ToUtf16(std::to_string(i)) + u".hpgl";
        if (alt.size() >= kPathUnits) continue;
        const int err = take(Utf16ToUtf8(alt));
        if (err == 0) {
            WStrCpy(pszPath, kPathUnits, alt.c_str());
            return 1;
        }
        if (IsDiskFull(err)) return -1;
    }
    return 0;
}

bool ReadAll(int fd, unsigned char* data, size_t count, int& err) {
    while (count > 0) {
        const ssize_t n = ::read(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            // The file shrank under us: report it as a read past the end.
            err = EIO;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAllToFd(int fd, const unsigned char* data, size_t count, int& err) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

std::u16string RecordFileBase(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const size_t dot = path.find(u'.', nameStart);
    return std::u16string(dot == std::u16string_view::npos ? path : path.substr(0, dot));
}

int CFileSave::SaveFile(CMyMemFile* pData, WCHAR* pszPath) {
    const std::string path = Utf16ToUtf8(pszPath);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) {
        fd = CreateExclusive(path);
        if (fd < 0) {
            if (IsDiskFull(errno)) {
                const std::u16string text = Utf8ToUtf16(FolderOf(path)) + u"\r\n磁盘空间不足";
                AfxMessageBox(text.c_str(), MB_OK);
                return -1;
            }
            return 0;
        }
    } else {
        // The name is taken (or cannot be opened): never write over it.
        if (fd >= 0) ::close(fd);
        fd = -1;
        const int taken = TakeAlternativeName(pszPath, [&fd](const std::string& alt) {
            fd = CreateExclusive(alt);
            return fd >= 0 ? 0 : errno;
        });
        if (taken != 1) return taken;
    }

    const ULONGLONG length = pData->GetLength();
    pData->SeekToBegin();
    int err = 0;
    // The file was just created, so it is empty: no truncation, which on
    // ext4 would also make the close start writing the whole file out.
    const bool ok = WriteAllToFd(fd, pData->GetPtr(), static_cast<size_t>(length), err);
    const std::string written = Utf16ToUtf8(pszPath);
    ::close(fd);
    if (!ok) {
        // The file was made by this save: the part written goes with it, so
        // no reader takes it for the whole records and the name is free again.
        ::unlink(written.c_str());
        ShowError(err, written);
        return 0;
    }
    return 1;
}

namespace {

// Renames from to to unless to exists: 0, or the errno (EEXIST: taken).
// Where the file system has no such rename, a link does the same.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int CFileSave::PlaceFile(const std::string& from, WCHAR* pszPath) {
    const std::string path = Utf16ToUtf8(pszPath);
    const int err = RenameNoReplace(from, path);
    if (err == 0) return 1;
    if (IsDiskFull(err)) {
        const std::u16string text = Utf8ToUtf16(FolderOf(path)) + u"\r\n磁盘空间不足";
        AfxMessageBox(text.c_str(), MB_OK);
        return -1;
    }
    return TakeAlternativeName(pszPath, [&from](const std::string& alt) { return RenameNoReplace(from, alt); });
}

int CFileSave::OpenForLoad(const WCHAR* pszPath) {
    const std::string path = Utf16ToUtf8(pszPath);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ShowError(errno, path);
    return fd;
}

int CFileSave::LoadFile(CMyMemFile* pData, const WCHAR* pszPath) {
    const std::string path = Utf16ToUtf8(pszPath);
    const int fd = OpenForLoad(pszPath);
    if (fd < 0) return 0;
    struct stat st {};
    int err = 0;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) err = errno;
    // A memory file holds at most 2^31 - 1 bytes.
    if (ok && (st.st_size < 0 || st.st_size > 0x7FFFFFFF)) {
        ok = false;
        err = EFBIG;
    }
    if (ok) {
        pData->SeekToBegin();
        pData->SetLength(0);
        pData->SetLength(static_cast<ULONGLONG>(st.st_size));
        pData->SeekToBegin();
        ok = ReadAll(fd, pData->GetPtr(), static_cast<size_t>(st.st_size), err);
    }
    ::close(fd);
    if (!ok) {
        ShowError(err, path);
        return 0;
    }
    return 1;
}

int CFileSave::RemoveFile(const WCHAR* pszPath) {
    const std::string path = Utf16ToUtf8(pszPath);
    if (::unlink(path.c_str()) != 0) {
        ShowError(errno, path);
        return 0;
    }
    return 1;
}
