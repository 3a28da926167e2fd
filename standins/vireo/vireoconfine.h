// What the Vireo service does with a path or a file a peer names: keeps the
// path beneath the service's root, and loads or starts a file only when its
// operator trusts it.
//
// A peer path is put in its local form ("\" becomes "/"); a relative path is
// taken against the root, an absolute one must lie inside it. "." and empty
// components are dropped, ".." is refused. Every open goes through openat2
// with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS from the root's descriptor,
// so no symbolic link leads out of the root either.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "basekit/system/trustcheck.h"

namespace vireo {

class Root {
public:
    // Opens the root folder; IsOpen() tells whether it worked.
    explicit Root(const std::string& folder);
    ~Root();
    Root(const Root&) = delete;  // one owner of the descriptor
    Root& operator=(const Root&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The root's absolute path without a trailing "/".
    const std::string& Path() const { return m_path; }

    // The peer's path as components joined by "/" below the root; false and
    // why when it is empty, leaves the root or holds "..".
    bool Relative(const std::string& peerPath, std::string& rel, std::string& why) const;
    // Opens rel (from Relative) beneath the root; -1 with errno on failure.
    int Open(const std::string& rel, int flags, unsigned mode = 0) const;
    // Opens the folder that holds rel, creating missing folders one level at
    // a time when create is set; leaf receives the last component. -1 and why.
    int OpenParent(const std::string& rel, bool create, std::string& leaf, std::string& why) const;
    // Creates the folder rel and every missing folder above it. False and why.
    bool MakeFolders(const std::string& rel, std::string& why) const;

private:
    int m_fd = -1;
    std::string m_path;
};

// The operator's list of trusted SHA-256 hashes (basekit/system/trustcheck.h).
using TrustCheck = CTrustCheck;

// A service's own files (its program, settings, trust file, log, port file),
// which no peer may write: with the default root, the program's folder, a
// peer could otherwise rewrite the trust file and have any code run. Files
// are named by their folder's device and inode and their leaf name, so no
// spelling of a path gets round the list.
class OwnFiles {
public:
    // Records path (which need not exist yet).
    void Add(const std::string& path);
    // Whether leaf in the folder open as dirFd is one of them (also when the
    // folder cannot be examined).
    bool Contains(int dirFd, const std::string& leaf) const;

private:
    struct File {
        dev_t dev;
        ino_t ino;
        std::string leaf;
    };
    std::vector<File> m_files;
};

// The paths inside root where the loader looks for this process's own
// program's libraries (found or not): a service keeps peers from writing
// them, which would otherwise run at its next start.
std::vector<std::string> OwnLibraryPaths(const std::string& root);

}  // namespace vireo
