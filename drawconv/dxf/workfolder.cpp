/*
 * Finds and creates the work folder, opens and reads drawing files within a size bound, and keeps
 * a folder of old copies small. The bounds are read from the environment at each call, so a
 * changed setting counts from the next one. A reader calls OpenDrawingFile, passes the descriptor
 * to ReadDrawingFile and closes it afterwards; both test the size because a file can grow in
 * between.
 */
#include "drawconv/dxf/workfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/basekithooks.h"
#include "platform/win/textconv.h"

namespace {

// Creates path and its missing parents with mode 0700; existing folders stay
// as they are.
void MakeFolders(const std::string& path) {
    // Starting at 1 skips the root. Each slash ends one parent to create, and the last round takes
    // the whole path; with a trailing slash that folder exists by then and EEXIST lets it pass.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// A positive whole number from the environment, else fallback.
int64_t SettingOr(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return fallback;
    char* end = nullptr;
    // strtoll reports overflow through errno, so an older value must be cleared first. The whole
    // text has to be used up: 12x stops at x and gives the fallback.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v <= 0) return fallback;
    return v;
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::string TooLarge(const std::string& path, int64_t size) {
    return path + " is larger than " + std::to_string(DrawConvMaxFileBytes()) + " bytes (" +
           std::to_string(size) + "); the bound is the setting " + kDrawConvMaxFileSetting;
}

}  // namespace

CMyStringW DrawConvWorkFolder() {
    std::string folder;
    const char* work = std::getenv("ZR_DRAWCONV_WORKDIR");
    if (work != nullptr && *work != 0) {
        folder = work;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data != nullptr && *data == '/') {
            folder = data;
        } else {
            // Without a home folder: this user's own runtime folder, never the
            // shared /tmp, where another user could make the folders first.
            const char* home = std::getenv("HOME");
            folder = (home != nullptr && *home != 0 ? std::string(home) : zrproc::RuntimeFolder()) + "/.local/share";
        }
        if (folder.back() != '/') folder += '/';
        folder += "zr_drawconv/HPGLFILE/";
    }
    if (folder.back() != '/') folder += '/';
    MakeFolders(folder);
    return CMyStringW(Utf8ToUtf16(folder).c_str());
}

int64_t DrawConvMaxFileBytes() {
    const int64_t mb = SettingOr(kDrawConvMaxFileSetting, 64);
    // Shifting by 20 turns MiB into bytes, 64 into 67108864; a value that would overflow becomes
    // the largest int64_t instead.
    return mb > (INT64_MAX >> 20) ? INT64_MAX : mb << 20;
}

std::string PastPlotStreamReason(const std::string& path, int64_t size) {
    return path + " is larger than " + std::to_string(kPlotStreamMaxBytes) + " bytes, the most one plot stream takes (" +
           std::to_string(size) + ")";
}

int OpenDrawingFile(const std::string& path, bool noFollow, std::string& why, int* openErrno) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (openErrno != nullptr) *openErrno = fd < 0 ? errno : 0;
    if (fd < 0) {
        // ELOOP is taken for a refused link only with noFollow; otherwise it stands for too many
        // links on the way and gets the system's text.
        why = errno == ELOOP && noFollow ? path + " is a symbolic link" : "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = "cannot examine " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + " is " + KindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    if (static_cast<int64_t>(st.st_size) > DrawConvMaxFileBytes()) {
        why = TooLarge(path, st.st_size);
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK served only the open (a named pipe would wait for a writer):
    // a regular file's reads block, so none is answered with "try again".
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The caller owns the descriptor from here on; the refusals above have closed it.
    return fd;
}

bool ReadDrawingFile(int fd, const std::string& path, std::string& bytes, std::string& why) {
    const int64_t bound = DrawConvMaxFileBytes();
    bytes.clear();
    struct stat st {};
    // The size only saves reallocations. The loop below decides what is read, so a failed fstat
    // does not matter.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<int64_t>(st.st_size) <= bound)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // EAGAIN from a blocking read of a regular file is the file system's
        // failure like any other: retrying it could go on for ever.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        // Tested before the append, so bytes never holds more than the bound: with 1048576
        // allowed, a file one byte longer is refused on the read that brings its last byte.
        if (static_cast<int64_t>(bytes.size()) + n > bound) {
            why = TooLarge(path, static_cast<int64_t>(bytes.size()) + n);
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

int TrimOldFolder(const std::string& folder, const char* skip) {
    const int64_t maxFiles = SettingOr(kDrawConvOldFilesSetting, 200);
    const int64_t mb = SettingOr(kDrawConvOldMbSetting, 256);
    const int64_t maxBytes = mb > (INT64_MAX >> 20) ? INT64_MAX : mb << 20;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return 0;
    struct Entry {
        std::string name;
        int64_t size;
        timespec mtime;  // seconds and nanoseconds apart: one count of nanoseconds ends in 2262
    };
    std::vector<Entry> files;
    int64_t total = 0;
    while (dirent* e = ::readdir(d)) {
        if (skip != nullptr && std::strcmp(e->d_name, skip) == 0) continue;
        struct stat st {};
        // Going through the open descriptor keeps this and the unlinkat below on the same folder.
        // Links are not followed, so a symbolic link is no regular file here and stays, as
        // subfolders do.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back({e->d_name, static_cast<int64_t>(st.st_size), st.st_mtim});
        total += st.st_size;
    }
    int deleted = 0;
    if (static_cast<int64_t>(files.size()) > maxFiles || total > maxBytes) {
        std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
            if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
            if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
            return a.name < b.name;
        });
        int64_t count = static_cast<int64_t>(files.size());
        // Three files of 600 KiB under a bound of 1 MiB: the total falls from 1800 to 1200 to 600
        // KiB, so the two oldest go.
        for (const Entry& f : files) {
            if (count <= maxFiles && total <= maxBytes) break;
            if (::unlinkat(::dirfd(d), f.name.c_str(), 0) == 0) ++deleted;
            --count;  // a file that cannot be deleted is not tried again now
            total -= f.size;
        }
    }
    ::closedir(d);
    return deleted;
}

namespace {

// Returns 0 even when a deletion fails, as any other value would stop the walk; what is left over
// shows in RemoveFolderTree's last check.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

}  // namespace

// FTW_DEPTH hands over a folder after its contents, which rmdir needs, and FTW_PHYS reports links
// themselves instead of their targets. The walk's own result is not used: only lstat failing with
// ENOENT counts as gone, so a folder that never existed also gives true.
bool RemoveFolderTree(const std::string& folder) {
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    struct stat st {};
    return ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT;
}
