// CRC-32C of a file (see crcfile.h).
#include "basekit/buffers/crcfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "basekit/buffers/crc32c.h"
#include "platform/win/textconv.h"

namespace {

// Closes the descriptor (and so drops its lock) on every path out.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int CFileCRC32::GetFileCRC32(const WCHAR* path, unsigned int& crc) const {
    if (path == nullptr) return 0;
    const std::string utf8 = Utf16ToUtf8(path);
    // Without O_NONBLOCK the open of a named pipe waits for a writer that
    // may never come; a pipe is no file and is refused.
    FdCloser file{::open(utf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return 0;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || S_ISFIFO(st.st_mode)) return 0;
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    // Writes by others are denied the way this system shares files: through a lock.
    if (::flock(file.fd, LOCK_SH | LOCK_NB) != 0) return 0;
    CCrc32_X86 calc;
    unsigned int value = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        value = calc.UpdateCrc32Val(value, buffer, static_cast<int>(n));
    }
    crc = value;
    return 1;
}
