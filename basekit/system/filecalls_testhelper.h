// Stand-ins for the file calls of the file copy and the whole-file import
// and export (tests only): a file system without the no-replace rename or
// on another device, a name that cannot be removed, and an fstat that fails.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "basekit/system/filecalls_internal.h"

namespace filetest {

// While it lives, the calls fail as set; the system's calls come back at
// its end.
class FileCallsStandIn {
public:
    FileCallsStandIn() : m_saved(filecalls_internal::FileCalls()) {
        s_renameErrno = 0;
        s_refusedUnlink.clear();
        s_fstatFails = false;
        filecalls_internal::FileCalls() = {Rename, Unlink, Fstat};
    }
    ~FileCallsStandIn() { filecalls_internal::FileCalls() = m_saved; }
    FileCallsStandIn(const FileCallsStandIn&) = delete;
    FileCallsStandIn& operator=(const FileCallsStandIn&) = delete;

    // Every rename fails with this errno (EINVAL: no RENAME_NOREPLACE here;
    // EXDEV: another file system); 0 renames.
    void RenameFailsWith(int err) { s_renameErrno = err; }
    // Removing this path fails with EPERM (as an immutable file or a
    // read-only folder would); every other name is removed.
    void RefuseUnlinkOf(const std::string& path) { s_refusedUnlink = path; }
    // fstat fails with EIO, leaving a folder's mode where it was asked to
    // write: a caller that reads the buffer after the failure sees a folder.
    void FstatFails() { s_fstatFails = true; }

private:
    static int Rename(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
        if (s_renameErrno == 0) return ::renameat2(fromDir, from, toDir, to, flags);
        errno = s_renameErrno;
        return -1;
    }
    static int Unlink(const char* path) {
        if (s_refusedUnlink != path) return ::unlink(path);
        errno = EPERM;
        return -1;
    }
    static int Fstat(int fd, struct stat* st) {
        if (!s_fstatFails) return ::fstat(fd, st);
        st->st_mode = S_IFDIR | 0755;
        st->st_size = 0;
        errno = EIO;
        return -1;
    }
    static inline int s_renameErrno = 0;
    static inline std::string s_refusedUnlink;
    static inline bool s_fstatFails = false;
    filecalls_internal::Calls m_saved;
};

}  // namespace filetest
