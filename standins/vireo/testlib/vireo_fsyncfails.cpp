// libvireo_fsyncfails.so: preloaded into a service whose volume loses what
// it writes. fsync and fdatasync of a descriptor whose file lies below the
// folder $VIREO_FSYNC_FAILS_UNDER fail with EIO (the data never reached the
// medium), and pwrite of one below $VIREO_WRITE_FAILS_UNDER fails with
// ENOSPC (the volume is full); every other call goes to the C library.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Fails(int fd, const char* folderVariable) {
    const char* under = std::getenv(folderVariable);
    if (!under || !*under) return false;
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof(path) - 1);
    const size_t len = std::strlen(under);
    return n > 0 && static_cast<size_t>(n) > len && std::strncmp(path, under, len) == 0 && path[len] == '/';
}

// The failure for a file below the folder, else the C library's own call.
int FlushOrFail(int fd, const char* name) {
    if (Fails(fd, "VIREO_FSYNC_FAILS_UNDER")) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name))(fd);
}

ssize_t WriteOrFail(int fd, const void* data, size_t n, off_t at, const char* name) {
    if (Fails(fd, "VIREO_WRITE_FAILS_UNDER")) {
        errno = ENOSPC;
        return -1;
    }
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(::dlsym(RTLD_NEXT, name))(fd, data, n, at);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) { return FlushOrFail(fd, "fsync"); }
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) { return FlushOrFail(fd, "fdatasync"); }
extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    return WriteOrFail(fd, data, n, at, "pwrite");
}
extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* data, size_t n, off_t at) {
    return WriteOrFail(fd, data, n, at, "pwrite64");
}
