#include "basekit/system/trustcheck.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "basekit/buffers/aes256.h"
#include "basekit/containers/mystringw.h"

std::string CTrustCheck::HashFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Read in chunks, not mapped: a mapped file that another writer cuts
    // meanwhile (a program copied over in place) ends the process with a bus
    // error at the first page behind its new end. Read, the hash is simply of
    // the bytes that were there.
    CSha256 sha;
    std::vector<unsigned char> chunk(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        sha.Update(chunk.data(), static_cast<size_t>(n));
        at += n;
    }
    unsigned char digest[32];
    sha.Final(digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

CTrustCheck::Probes CTrustCheck::SystemProbes() {
    return Probes{[](int fd, struct stat& st) { return ::fstat(fd, &st); },
                  [] {
                      timespec now{};
                      ::clock_gettime(CLOCK_REALTIME, &now);
                      return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
                  },
                  &CTrustCheck::HashFile};
}

bool CTrustCheck::Trusted(int fd, std::string& why) {
    struct stat st {};
    if (m_probes.status(fd, st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = "owned by user " + std::to_string(st.st_uid) + ", neither the service's user nor root";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = "writable by group or others";
        return false;
    }
    const Key key{st.st_dev, st.st_ino, st.st_size,
                  static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::string hash;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) hash = it->second;
    }
    if (hash.empty()) {
        // The clock is read before the bytes: a change during or after the
        // hashing is stamped no earlier than this, less one timestamp tick.
        const int64_t now = m_probes.clockNs();
        hash = m_probes.hash(fd);
        if (hash.empty()) {
            why = "cannot be read";
            return false;
        }
        // Kept only when both times lie clearly before that moment, so any
        // later change gets another change time than the key, however
        // coarse the file system's timestamps; a younger file (or one stamped
        // ahead of the clock) is hashed again at the next check.
        constexpr int64_t kOldEnoughNs = 2000000000;
        if (key.ctimeNs <= now - kOldEnoughNs && key.mtimeNs <= now - kOldEnoughNs) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_cache.size() > 4096) m_cache.clear();
            m_cache[key] = hash;
        }
    }
    // One hash a line: the first 64 characters, then the end of the line or a
    // blank (so "sha256sum" output serves as well). '#' starts a comment.
    std::ifstream in(m_file);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // A Windows editor's UTF-8 byte-order mark is no part of the first hash.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        if (line.size() < 64 || line[0] == '#') continue;
        if (line.size() > 64 && line[64] != ' ' && line[64] != '\t' && line[64] != '\r') continue;
        if (line.compare(0, 64, hash) == 0) return true;
    }
    why = "its SHA-256 " + hash + " is not listed in " + m_file;
    return false;
}

bool IsStartableProgram(const std::string& path, const char16_t* pCaller) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
        CMyStringW text(pCaller);
        text += u": ";
        text += CMyStringW(path.c_str());
        text += u" is skipped (writable by others or of another owner)\n";
        text.Trace2Output();
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Elf64_Ehdr eh{};
    bool program = false;
    if (std::fread(&eh, 1, sizeof eh, f) == sizeof eh && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == ELFCLASS64) {
        if (eh.e_type == ET_EXEC) {
            program = true;
        } else if (eh.e_type == ET_DYN && eh.e_phentsize == sizeof(Elf64_Phdr)) {
            for (int i = 0; i < eh.e_phnum && !program; ++i) {
                Elf64_Phdr ph{};
                if (std::fseek(f, static_cast<long>(eh.e_phoff + static_cast<Elf64_Off>(i) * sizeof ph), SEEK_SET) != 0 ||
                    std::fread(&ph, 1, sizeof ph, f) != sizeof ph)
                    break;
                program = ph.p_type == PT_INTERP;
            }
        }
    }
    std::fclose(f);
    return program;
}
