// Test helpers for the file and folder operations: a temporary folder that
// the test creates and removes, and small file utilities. Tests never touch
// anything outside such a folder.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "basekit/containers/mystringw.h"
#include "platform/win/textconv.h"
#include "testsupport/scratchdir.h"

namespace filetest {

inline CMyStringW W(const std::string& utf8) { return CMyStringW(utf8.c_str()); }

// The UTF-16LE text that bytes hold, without its byte-order mark when it
// starts with one (an odd last byte is no part of it).
inline std::u16string Utf16LeText(const std::string& bytes) {
    std::u16string text;
    for (size_t i = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE' ? 2 : 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Sets or clears the immutable flag (root can then still not delete the
// file). false when the file system or the process cannot.
inline bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Runs call, which is given the path of a named pipe (FIFO) that nobody
// writes, and says whether it returned within 20 s. A call that waits for a
// writer instead is let go by a writer that opens and closes the pipe, so
// the test ends either way.
inline bool ReturnsBesideAFifo(const std::string& fifo, const std::function<void()>& call) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    return false;
}

// Puts a copy of the running test program at path (a hard link where the
// folder is on the program's file system): the copy's trace log is then
// path + ".log", its dumps lie beside it. false when it cannot be made.
inline bool CopyOfThisProgram(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    std::filesystem::create_hard_link(self, path, ec);
    if (ec) std::filesystem::copy_file(self, path, ec);
    return !ec;
}

// A group other than this process's own that it may give its files: any as
// root, else a supplementary one; -1 when it has none.
inline gid_t AnotherGroupOfOurs() {
    if (::geteuid() == 0) return 12345;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return groups[i];
    return static_cast<gid_t>(-1);
}

// A fresh folder under $TMPDIR (/tmp), removed with everything in it at the
// end (immutable flags set by a test are cleared first).
class TempDir {
public:
    TempDir() {
        std::string templ = zrtest::TempBase() + "/zr_files_XXXXXX";
        const char* made = ::mkdtemp(templ.data());
        path_ = made ? std::string(made) + "/" : std::string();
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) SetImmutable(it->path().string(), false);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with its closing '/'.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + rel; }
    CMyStringW W(const std::string& rel = "") const { return filetest::W(path_ + rel); }

private:
    std::string path_;
};

}  // namespace filetest
