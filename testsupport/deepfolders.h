// A chain of nested folders deeper than a path can name (PATH_MAX): made
// level by level with mkdirat from the parent's descriptor, and removed the
// same way, so neither needs a full path nor more than two descriptors at a
// time. std::filesystem::remove_all gives up on such a tree.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace zrtest {

// Removes everything below the open folder fd and closes fd. Works down one
// folder at a time (the names walked down are kept, not descriptors) and
// back up through "..": any depth, two descriptors at most. Entries that
// cannot be removed stay.
inline void RemoveFolderContents(int fd) {
    std::vector<std::string> down;
    while (fd >= 0) {
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        std::string sub;
        std::vector<std::string> files;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (sub.empty()) sub = e->d_name;
            } else {
                files.emplace_back(e->d_name);
            }
        }
        fd = ::dirfd(dir);
        for (const std::string& f : files) ::unlinkat(fd, f.c_str(), 0);
        if (!sub.empty()) {
            const int next = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                ::closedir(dir);
                down.push_back(sub);
                fd = next;
                continue;
            }
        }
        // Nothing left to go into here: up one level and remove this folder.
        if (down.empty()) {
            ::closedir(dir);
            return;
        }
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::closedir(dir);
        if (up < 0) return;
        if (::unlinkat(up, down.back().c_str(), AT_REMOVEDIR) != 0) {
            ::close(up);
            return;  // it would be entered again and again
        }
        down.pop_back();
        fd = up;
    }
}

// levels nested folders named name below base (which must exist), with an
// empty file "leaf" in the deepest; removed when the object ends.
class DeepFolderChain {
public:
    DeepFolderChain(const std::string& base, int levels, const std::string& name = "d")
        : m_base(base), m_name(name) {
        int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            const int next = ::mkdirat(fd, name.c_str(), 0700) == 0
                                 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1;
            ::close(fd);
            fd = next;
            if (fd >= 0) ++m_nLevels;
        }
        if (fd >= 0) {
            const int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (leaf >= 0) ::close(leaf);
            ::close(fd);
        }
    }
    ~DeepFolderChain() {
        const int fd = ::open((m_base + "/" + m_name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) RemoveFolderContents(fd);
        ::rmdir((m_base + "/" + m_name).c_str());
    }
    DeepFolderChain(const DeepFolderChain&) = delete;
    DeepFolderChain& operator=(const DeepFolderChain&) = delete;

    // The levels made (all asked for unless the file system refused).
    int Levels() const { return m_nLevels; }
    // The top folder of the chain.
    std::string Top() const { return m_base + "/" + m_name; }

private:
    std::string m_base;
    std::string m_name;
    int m_nLevels = 0;
};

}  // namespace zrtest
