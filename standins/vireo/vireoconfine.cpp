#include "standins/vireo/vireoconfine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "basekit/buffers/aes256.h"
#include "basekit/system/loadpin.h"
#include "platform/win/cfile.h"

namespace vireo {

Root::Root(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return;
    m_path = resolved;
    if (m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
    m_fd = ::open(m_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

Root::~Root() {
    if (m_fd >= 0) ::close(m_fd);
}

bool Root::Relative(const std::string& peerPath, std::string& rel, std::string& why) const {
    std::string path = peerPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (!path.empty() && path[0] == '/') {
        // Absolute: must lie inside the root.
        const std::string prefix = m_path == "/" ? "/" : m_path + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) {
            why = "the path " + peerPath + " lies outside the root " + m_path;
            return false;
        }
        path.erase(0, prefix.size());
    }
    rel.clear();
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            why = "the path " + peerPath + " climbs with \"..\"";
            return false;
        }
        if (!rel.empty()) rel += '/';
        rel += part;
    }
    if (rel.empty()) {
        why = "the path " + peerPath + " names the root itself";
        return false;
    }
    return true;
}

int Root::Open(const std::string& rel, int flags, unsigned mode) const {
    return OpenBeneath(m_fd, rel.c_str(), flags, mode, 1);
}

int Root::OpenParent(const std::string& rel, bool create, std::string& leaf, std::string& why) const {
    const size_t slash = rel.find_last_of('/');
    leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (slash == std::string::npos) {
        const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) why = std::string("cannot open the root: ") + std::strerror(errno);
        return fd;
    }
    const std::string parent = rel.substr(0, slash);
    if (create && !MakeFolders(parent, why)) return -1;
    const int fd = Open(parent, O_PATH | O_DIRECTORY);
    if (fd < 0) why = "cannot open the folder " + parent + " beneath the root: " + std::strerror(errno);
    return fd;
}

bool Root::MakeFolders(const std::string& rel, std::string& why) const {
    // One level at a time, each level opened beneath the root, so a symbolic
    // link met on the way is followed only while it stays inside.
    size_t at = 0;
    int parentFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (parentFd < 0) {
        why = std::string("cannot open the root: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        const size_t end = rel.find('/', at);
        const std::string prefix = end == std::string::npos ? rel : rel.substr(0, end);
        const std::string part = rel.substr(at, (end == std::string::npos ? rel.size() : end) - at);
        int fd = Open(prefix, O_PATH | O_DIRECTORY);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parentFd, part.c_str(), 0755) != 0 && errno != EEXIST) {
                why = "cannot create the folder " + prefix + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            fd = Open(prefix, O_PATH | O_DIRECTORY);
        }
        if (fd < 0) {
            why = "cannot open the folder " + prefix + " beneath the root: " + std::strerror(errno);
            ok = false;
            break;
        }
        ::close(parentFd);
        parentFd = fd;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ::close(parentFd);
    return ok;
}

void OwnFiles::Add(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) m_files.push_back({st.st_dev, st.st_ino, path.substr(slash + 1)});
}

bool OwnFiles::Contains(int dirFd, const std::string& leaf) const {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return true;
    for (const File& f : m_files) {
        if (f.dev == st.st_dev && f.ino == st.st_ino && f.leaf == leaf) return true;
    }
    return false;
}

std::vector<std::string> OwnLibraryPaths(const std::string& root) {
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (self < 0) return {};
    CLoadPin walk(root, root, [](int, std::string&) { return true; });
    std::string ignored;
    walk.AddProgram(self, ignored);
    ::close(self);
    return walk.RootCandidates();
}

}  // namespace vireo
