// Replacing a file's whole content so that the path never holds a part of it:
// the new bytes go to a temporary file beside the target, are flushed to the
// disk, and the temporary is renamed over the target in one step. At every
// moment the path names either the earlier content or the new one, and a
// write that fails (a full disk, a quota, an I/O error) leaves the earlier
// file as it was.
//
// For savers of stored user files. Not a lock: two writers of one path at
// the same moment are not coordinated (the last rename wins, whole).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zrfile {

// One piece of the new content.
struct Bytes {
    const void* data;
    size_t size;  // 0: nothing (data may then be null)
};

// Writes the pieces in order to fd (the temporary, opened for writing at its
// start), flushes them to the disk, closes fd and renames temporary over
// target (both paths in the system's encoding, in one folder). true done;
// false when a step fails: the temporary is removed, target is untouched and
// errno is the failing call's. fd is closed in every case.
bool WriteAndRename(int fd, const std::string& temporary, const std::string& target, std::initializer_list<Bytes> pieces);

// Writes the n bytes at data to fd, going on after an interrupted write.
// true when all were written; false with errno set (EIO for a write that
// takes nothing).
bool WriteAll(int fd, const void* data, size_t n);

// Writes the n bytes at data to fd, flushes them to the disk and closes fd
// (in every case). With device, fd is a device without a cache of its own,
// whose fsync gives EINVAL: that is no failure. true done; false with errno
// of the failing step.
bool WriteFlushClose(int fd, const void* data, size_t n, bool device);

// Flushes what was written through fd to the disk (fsync), as a file written
// in place must be before it counts as written. A descriptor without a cache
// of its own (a device) takes no fsync (EINVAL), which is no failure. true
// done; false with errno set (the data may never reach the medium).
bool FlushToDisk(int fd);

// Creates and opens (read and write) a new file that no one else has
// (O_EXCL), named prefix + "." + this process's id + "." + a serial +
// suffix, in the mode a new file gets (0666 less the umask): a temporary
// that may become a stored file by a rename. A name already there (left by
// an ended process of the same id) takes the next serial; the last part of
// prefix is cut as NameBeside cuts it where the name would pass NAME_MAX.
// The descriptor, or -1 with errno.
int CreateFileOfItsOwn(const std::string& prefix, const std::string& suffix, std::string& path);

// Gives the file without a name open at fd (made with O_TMPFILE, in the
// folder of prefix) the name CreateFileOfItsOwn would give a new file, into
// path: true, or false with errno and path empty.
bool LinkFileOfItsOwn(int fd, const std::string& prefix, const std::string& suffix, std::string& path);

// path with suffix added to its last part, that part's bytes cut first (at
// the start of a UTF-8 character) as far as needed to keep it within the
// file system's NAME_MAX bytes: a name beside a file whose own name is near
// the limit (a temporary, a part being received) can still be made.
std::string NameBeside(const std::string& path, const std::string& suffix);

enum class ReplaceResult {
    Replaced,  // the path holds the new content
    Failed,    // the path holds what it held before, no temporary remains; errno tells why
    InPlace,   // nothing done: the path must be written in place (see ReplaceWhole)
};

// Replaces the content of the file at path (system encoding) by the pieces.
// A new file gets the mode 0666 less the umask; an existing one keeps its
// permission bits, owner and group. A symbolic link stays: the target it
// names is replaced. InPlace when the rename would change what the path is,
// and so only a write into the file itself keeps it: the path is not a
// regular file (a device, a FIFO), the file has more than one hard link,
// belongs to another user or its group cannot be given to the new file, the
// link names no file, or its folder takes no new file (no write permission);
// also a file without write permission, which the in-place open refuses.
// Failed also for a missing folder (errno ENOENT).
ReplaceResult ReplaceWhole(const std::string& path, std::initializer_list<Bytes> pieces);

// ReplaceWhole with the content made by write: it is given the temporary's
// descriptor (opened for writing at its start; it stays open, write must not
// close it) and returns false with errno set when it fails, which removes the
// temporary and gives Failed. It is not called when the result is InPlace.
// Permission bits write sets on the descriptor are those the file keeps.
ReplaceResult ReplaceWholeWith(const std::string& path, const std::function<bool(int fd)>& write);

// Removes from the folder dirFd the temporaries that writers no longer
// running left there (a writer killed before its rename leaves its
// temporary for good). writerOf gives the pid of the process whose file a
// name is, or 0 when the name is no such temporary. A file whose pid lives
// (also another process that took the number since) is kept: its writer may
// still rename it. Returns the names removed.
std::vector<std::string> RemoveTemporariesOfGoneWriters(int dirFd,
                                                         const std::function<pid_t(const std::string& name)>& writerOf);
// Removes the temporaries beside file that CreateFileOfItsOwn(file, ".tmp")
// made for processes that no longer run ("<file>.<pid>.<serial>.tmp", cut as
// it cuts a long name): a writer killed between making its temporary and
// renaming it over file (kill -9, a power cut) leaves it for good. Those of
// live processes and those of other files stay. When file is a symbolic
// link, also those beside the file it names, where ReplaceWhole writes its
// temporary. Returns the names removed.
std::vector<std::string> RemoveTemporariesOfGoneWritersBeside(const std::string& file);
// Whether a field of a temporary's name is 1 to mostDigits decimal digits.
bool IsDecimalField(std::string_view field, size_t mostDigits);
// The pid a field of a temporary's name gives: 0 unless it is 1 to 9
// decimal digits.
pid_t PidInName(std::string_view field);
// Opens path (system encoding) for reading, as open(O_RDONLY | O_CLOEXEC)
// does, except that a named pipe (FIFO) is refused (-1, errno EACCES)
// instead of waiting for a writer that may never come: its bytes are no
// stored file's. Returns the descriptor, or -1 with errno set.
int OpenForReading(const std::string& path);

// The lock that the writers of a stored file replaced whole share across
// processes (and across objects of one process): an exclusive flock on a
// lock file of its own (lockPath, created with mode less the umask when
// missing), since the file itself is a new one after each replace and a
// lock on it would go with the old one. A lock file removed while it was waited for is
// opened again. The kernel lets go of the lock when its holder ends, however
// it ends, so a lock file left behind is never taken for a live holder.
// Waits until the lock is free; Held() false when the lock file cannot be
// opened (errno set). Released when destroyed.
class LockFileHold {
public:
    explicit LockFileHold(const std::string& lockPath, mode_t mode = 0644);
    ~LockFileHold();
    LockFileHold(const LockFileHold&) = delete;
    LockFileHold& operator=(const LockFileHold&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace zrfile
