// The system calls through which the file copy and the whole-file import and
// export rename, remove and look at files (not part of their interface). They
// are reached through one table so that a test can stand in for a file
// system that lacks a call or refuses one; outside tests the table holds the
// system's own calls.
#pragma once

#include <sys/stat.h>

#include <string>

namespace filecalls_internal {

struct Calls {
    int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned int flags);
    int (*unlink)(const char* path);
    int (*fstat)(int fd, struct stat* st);
};

// The calls in use.
Calls& FileCalls();

// Renames from to to unless to exists (errno EEXIST then). Where the file
// system lacks RENAME_NOREPLACE, link() refuses an existing name as
// atomically and the old name is removed afterwards; when it cannot be, the
// new name goes again. false with errno set when it fails; both names are
// then as they were.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace filecalls_internal
