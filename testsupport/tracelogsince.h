// Reading a program's trace log from a test while other processes write it.
//
// Every process of a test program appends to the same trace log, and the line
// that takes the log to its size limit moves it to "<log>.1". A test that
// remembers the log's size and later reads "what was traced since" from the
// current file alone, or searches only the current file for a line it just
// caused, misses its line whenever a neighbour's lines rotated the log in
// between. TraceLogSince remembers which file the log was (inode and device)
// and its size; its Text() follows a rotation into "<log>.1". TraceLogText
// is the whole log: "<log>.1" followed by the current file.
//
// Only one earlier file is kept: two rotations between the mark and the read
// lose the lines of the file between them, as they lose them for every reader.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace zrtest {

namespace tracelog_detail {

struct OpenedFile {
    int fd = -1;
    struct stat st {};
    OpenedFile() = default;
    explicit OpenedFile(const std::string& path) {
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 && ::fstat(fd, &st) != 0) Close();
    }
    ~OpenedFile() { Close(); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    OpenedFile(OpenedFile&& other) noexcept : fd(other.fd), st(other.st) { other.fd = -1; }
    OpenedFile& operator=(OpenedFile&& other) noexcept {
        if (this != &other) {
            Close();
            fd = other.fd;
            st = other.st;
            other.fd = -1;
        }
        return *this;
    }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool Is(dev_t dev, ino_t ino) const { return fd >= 0 && st.st_dev == dev && st.st_ino == ino; }
    // The bytes from offset to the end as the file is now; "" when not open.
    std::string From(long long offset) const {
        std::string text;
        if (fd < 0) return text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        return text;
    }
};

// The current log and its earlier file, opened so that the earlier one is the
// file the current one followed: the current one is opened first, then the
// earlier one, and the pair is taken again when the log's name no longer
// names the file opened first (a rotation came in between).
struct LogPair {
    OpenedFile current, earlier;
    explicit LogPair(const std::string& log) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            current = OpenedFile(log);
            earlier = OpenedFile(log + ".1");
            struct stat named {};
            const bool stillNamed = ::stat(log.c_str(), &named) == 0;
            if (current.fd < 0 ? !stillNamed : stillNamed && current.Is(named.st_dev, named.st_ino)) return;
        }
    }
};

}  // namespace tracelog_detail

// The whole trace log at path: "<path>.1" followed by the current file ("" for
// a file that is not there).
inline std::string TraceLogText(const std::string& path) {
    const tracelog_detail::LogPair files(path);
    return files.earlier.From(0) + files.current.From(0);
}

// Where the trace log at path stood when the object was made; Text() is what
// was traced since, across one rotation.
class TraceLogSince {
public:
    explicit TraceLogSince(std::string path) : m_path(std::move(path)) {
        const tracelog_detail::LogPair files(m_path);
        m_had = files.current.fd >= 0;
        if (m_had) {
            m_dev = files.current.st.st_dev;
            m_ino = files.current.st.st_ino;
            m_size = files.current.st.st_size;
        }
        m_hadEarlier = files.earlier.fd >= 0;
        if (m_hadEarlier) {
            m_earlierDev = files.earlier.st.st_dev;
            m_earlierIno = files.earlier.st.st_ino;
        }
    }

    // The text appended to the log since the mark: the current file from the
    // marked size while it is the marked file; after a rotation the rest of
    // "<path>.1" and the whole new file.
    std::string Text() const {
        const tracelog_detail::LogPair files(m_path);
        if (m_had && files.current.Is(m_dev, m_ino)) return files.current.From(m_size);
        if (m_had && files.earlier.Is(m_dev, m_ino)) return files.earlier.From(m_size) + files.current.From(0);
        // No log at the mark: every file made since is new, and the earlier
        // file at the mark (when still there) holds nothing of ours.
        if (!m_had && m_hadEarlier && files.earlier.Is(m_earlierDev, m_earlierIno)) return files.current.From(0);
        return files.earlier.From(0) + files.current.From(0);
    }

    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

    // How often the text occurs in Text() (overlapping occurrences counted).
    size_t Count(const std::string& text) const {
        const std::string since = Text();
        size_t n = 0;
        for (size_t at = since.find(text); at != std::string::npos; at = since.find(text, at + 1)) ++n;
        return n;
    }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_had = false, m_hadEarlier = false;
    dev_t m_dev = 0, m_earlierDev = 0;
    ino_t m_ino = 0, m_earlierIno = 0;
    long long m_size = 0;
};

}  // namespace zrtest
