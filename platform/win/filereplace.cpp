#include "platform/win/filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/win/cfile.h"

namespace zrfile {

namespace {

// Keeps the errno of the step that failed across the clean-up calls.
struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

// The file a symbolic link at path names in the end; empty when it names none.
std::string LinkTarget(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Creates a temporary beside target that no one else uses, in the mode a
// new file gets. A name of its own per process and call: a fixed
// "<target>.tmp" could be another writer's temporary or a backup that other
// code of the library restores over its file.
int CreateTemporary(const std::string& target, std::string& temporary) {
    return CreateFileOfItsOwn(target, ".tmp", temporary);
}

// Flushes the temporary fd (written when written is true) to the disk,
// closes it and renames it over target; on any failure, or when written is
// false, the temporary is removed and errno is the failing step's.
bool CommitTemporary(int fd, const std::string& temporary, const std::string& target, bool written) {
    // On the disk before the rename: otherwise a power loss could leave the
    // path naming a file whose bytes never arrived.
    const bool ok = written && ::fsync(fd) == 0;
    if (!ok) {
        ErrnoKeeper keep;
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ErrnoKeeper keep;
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WritePieces(int fd, std::initializer_list<Bytes> pieces) {
    for (const Bytes& piece : pieces) {
        if (piece.size != 0 && !WriteAll(fd, piece.data, piece.size)) return false;
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t n) {
    const char* in = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, in, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;  // takes nothing: no room is the likely cause, but say no more than we know
            return false;
        }
        in += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool WriteFlushClose(int fd, const void* data, size_t n, bool device) {
    const bool ok = WriteAll(fd, data, n) && (::fsync(fd) == 0 || (device && errno == EINVAL));
    if (!ok) {
        ErrnoKeeper keep;
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

bool FlushToDisk(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

namespace {

// Makes a file at the names prefix + "." + pid + "." + serial + suffix in
// turn, until make (which returns < 0 with errno on a failure) takes one:
// EEXIST, a name left by an ended process of the same id, takes the next.
template <class Make>
int MakeAtNameOfItsOwn(const std::string& prefix, const std::string& suffix, std::string& path, Make make) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = NameBeside(prefix, "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + suffix);
        int rc;
        do {
            rc = make(path);
        } while (rc < 0 && errno == EINTR);
        if (rc >= 0 || errno != EEXIST) return rc;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int CreateFileOfItsOwn(const std::string& prefix, const std::string& suffix, std::string& path) {
    return MakeAtNameOfItsOwn(prefix, suffix, path, [](const std::string& name) {
        return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
}

bool LinkFileOfItsOwn(int fd, const std::string& prefix, const std::string& suffix, std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = MakeAtNameOfItsOwn(prefix, suffix, path, [&](const std::string& name) {
                            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
                        }) == 0;
    if (!linked) path.clear();
    return linked;
}

std::string NameBeside(const std::string& path, const std::string& suffix) {
    const size_t leafAt = path.rfind('/') + 1;  // npos + 1 == 0: no folder part
    const size_t leaf = path.size() - leafAt;
    if (leaf + suffix.size() <= NAME_MAX) return path + suffix;
    size_t keep = suffix.size() < NAME_MAX ? NAME_MAX - suffix.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(path[leafAt + keep]) & 0xC0) == 0x80) --keep;
    return path.substr(0, leafAt + keep) + suffix;
}

bool WriteAndRename(int fd, const std::string& temporary, const std::string& target,
                    std::initializer_list<Bytes> pieces) {
    return CommitTemporary(fd, temporary, target, WritePieces(fd, pieces));
}

ReplaceResult ReplaceWhole(const std::string& path, std::initializer_list<Bytes> pieces) {
    return ReplaceWholeWith(path, [pieces](int fd) { return WritePieces(fd, pieces); });
}

ReplaceResult ReplaceWholeWith(const std::string& path, const std::function<bool(int fd)>& write) {
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        target = LinkTarget(path);
        if (target.empty()) return ReplaceResult::InPlace;  // a link to no file: writing through it creates the file
    }
    const bool existing = ::stat(target.c_str(), &st) == 0;
    // A file its writer may not write stays refused: the in-place open
    // fails as it always did, where a rename would replace it regardless.
    if (existing && (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid() ||
                     ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return ReplaceResult::InPlace;

    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0) {
        // A folder without write permission still lets the file be written
        // in place. Anything else is a failure: a missing folder fails in
        // place too, and a disk without room for a new file is no place to
        // empty the old one and hope its bytes fit again.
        return errno == EACCES || errno == EPERM ? ReplaceResult::InPlace : ReplaceResult::Failed;
    }
    if (existing) {
        struct stat made {};
        const bool same = ::fstat(fd, &made) == 0 && (made.st_gid == st.st_gid || ::fchown(fd, -1, st.st_gid) == 0) &&
                          ::fchmod(fd, st.st_mode & 07777) == 0;
        if (!same) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return ReplaceResult::InPlace;
        }
    }
    const bool written = write(fd);  // on failure errno is the writer's, kept through the clean-up
    return CommitTemporary(fd, temporary, target, written) ? ReplaceResult::Replaced : ReplaceResult::Failed;
}

std::vector<std::string> RemoveTemporariesOfGoneWriters(int dirFd,
                                                         const std::function<pid_t(const std::string& name)>& writerOf) {
    std::vector<std::string> gone;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return gone;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return gone;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t writer = writerOf(name);
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH) gone.push_back(name);
    }
    ::closedir(dir);
    std::vector<std::string> removed;
    for (const std::string& name : gone)
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
    return removed;
}

namespace {

// The removal of RemoveTemporariesOfGoneWritersBeside in the folder of file,
// for the temporaries named after file itself.
std::vector<std::string> RemoveTemporariesOfGoneWritersNamedAfter(const std::string& file) {
    const size_t leafAt = file.rfind('/') + 1;  // npos + 1 == 0: no folder part
    const std::string folder = leafAt == 0 ? std::string(".") : file.substr(0, leafAt);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return {};
    std::vector<std::string> removed = RemoveTemporariesOfGoneWriters(dirFd, [&](const std::string& name) -> pid_t {
        if (name.size() < 8 || name.compare(name.size() - 4, 4, ".tmp") != 0) return 0;
        const size_t end = name.size() - 4;
        const size_t serialAt = name.rfind('.', end - 1);
        if (serialAt == std::string::npos || serialAt == 0) return 0;
        const size_t pidAt = name.rfind('.', serialAt - 1);
        if (pidAt == std::string::npos) return 0;
        if (!IsDecimalField(std::string_view(name).substr(serialAt + 1, end - serialAt - 1), 10)) return 0;
        // The name CreateFileOfItsOwn gives this file's temporaries (cut as
        // it cuts a long name), so those of other files are never taken.
        if (NameBeside(file, name.substr(pidAt)) != file.substr(0, leafAt) + name) return 0;
        return PidInName(std::string_view(name).substr(pidAt + 1, serialAt - pidAt - 1));
    });
    ::close(dirFd);
    return removed;
}

}  // namespace

std::vector<std::string> RemoveTemporariesOfGoneWritersBeside(const std::string& file) {
    std::vector<std::string> removed = RemoveTemporariesOfGoneWritersNamedAfter(file);
    // A replace through a symbolic link writes its temporary beside the
    // file the link names (the link stays a link): those are looked for
    // there too.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::string target = LinkTarget(file);
        if (!target.empty() && target != file) {
            for (std::string& name : RemoveTemporariesOfGoneWritersNamedAfter(target)) removed.push_back(std::move(name));
        }
    }
    return removed;
}

bool IsDecimalField(std::string_view field, size_t mostDigits) {
    return !field.empty() && field.size() <= mostDigits && field.find_first_not_of("0123456789") == std::string_view::npos;
}

pid_t PidInName(std::string_view field) {
    if (!IsDecimalField(field, 9)) return 0;
    pid_t pid = 0;
    for (const char c : field) pid = pid * 10 + (c - '0');
    return pid;
}

int OpenForReading(const std::string& path) { return ::OpenBeneathNoPipe(AT_FDCWD, path.c_str(), O_RDONLY, 0, 0); }

LockFileHold::LockFileHold(const std::string& lockPath, mode_t mode) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        m_fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd < 0) return;
        int r;
        do {
            r = ::flock(m_fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        // A lock on a lock file removed meanwhile guards nothing.
        struct stat held {}, named {};
        if (r == 0 && ::fstat(m_fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (r != 0) {
            errno = error;
            return;
        }
    }
    errno = EBUSY;
}

LockFileHold::~LockFileHold() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace zrfile
