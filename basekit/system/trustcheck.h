// CTrustCheck: the operator's list of trusted SHA-256 hashes, which a service
// consults before it loads a library or starts a program a peer named.
//
// The trust file holds one lower-case hex SHA-256 a line; text after a blank
// is ignored (so "sha256sum" output serves) and '#' starts a comment; CR LF
// line ends and a UTF-8 byte-order mark (a Windows editor's) are allowed. It is
// read at every check, so an edit takes effect without a restart; an empty
// file trusts nothing. The check is made on an open file descriptor, so the
// caller can run or load the very file it checked.
//
// A file's hash is kept for later checks, keyed by its device, inode, size,
// change and modification time, but only once both times lie at least two
// seconds before the clock read before hashing. A file system with coarse
// timestamps stamps a rewrite within one tick with the same times, so a
// younger file is hashed at every check until it is old enough; any change
// after that gets a later change time than the kept one, whatever the tick.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// True when path names a program this user may start: a regular file (not a
// symbolic link) with an execute bit, an ELF executable (EXEC, or DYN with an
// interpreter), not writable by group or others, owned by this user or root.
// A program that another user could have replaced is refused with a trace
// line that begins with pCaller.
bool IsStartableProgram(const std::string& path, const char16_t* pCaller);

struct stat;

class CTrustCheck {
public:
    // What a check reads of the system: the open file's status (0 or -1 as
    // fstat), the clock the kernel stamps file times with (CLOCK_REALTIME, in
    // nanoseconds) and the file's hash (as HashFile). A test wraps them.
    struct Probes {
        int (*status)(int fd, struct stat& st);
        int64_t (*clockNs)();
        std::string (*hash)(int fd);
    };
    static Probes SystemProbes();

    explicit CTrustCheck(std::string trustFile, Probes probes = SystemProbes())
        : m_file(std::move(trustFile)), m_probes(probes) {}
    const std::string& File() const { return m_file; }

    // True when the open file fd is a regular file owned by this process's
    // user or by root, not writable by group or others, and its SHA-256 is
    // listed; otherwise false and why.
    bool Trusted(int fd, std::string& why);

    // The lower-case hex SHA-256 of the open file fd; empty when unreadable.
    static std::string HashFile(int fd);

private:
    std::string m_file;
    Probes m_probes;
    // Hashes of files already read and old enough to keep (see above), so a
    // reload loop does not hash the same build again.
    struct Key {
        dev_t dev;
        ino_t ino;
        off_t size;
        int64_t ctimeNs;
        int64_t mtimeNs;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 1000003u ^ static_cast<uint64_t>(k.ctimeNs));
        }
    };
    std::mutex m_lock;
    std::unordered_map<Key, std::string, KeyHash> m_cache;
};
