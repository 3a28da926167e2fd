// The standard streams of a program that was started without them.
//
// A program started with descriptor 0, 1 or 2 closed (by a launcher, a
// supervisor, "program >&-") gets its first opened files and sockets under
// those numbers, and every console line it writes later (trace output,
// message boxes, assertion reports, "listening ...") goes into them: into a
// lock file, a shared-memory object, a peer's stream. The programs call
// OpenMissingStandardStreams first in main, before anything is opened: each
// of the three that is not open is opened on /dev/null, so the console lines
// go nowhere and the program's own descriptors keep numbers above 2.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

inline void OpenMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself: the ones below it are open.
        int opened;
        do {
            opened = ::open("/dev/null", O_RDWR);
        } while (opened < 0 && errno == EINTR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}
