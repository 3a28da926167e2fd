#include "basekit/system/loadpin.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "basekit/system/trustcheck.h"

namespace {

// The marker of the private folders in LD_LIBRARY_PATH.
constexpr const char* kMarker = "/zr-pinned-";
// Bounds against hostile objects.
constexpr size_t kMaxObjects = 512;
constexpr uint64_t kMaxTable = 16u << 20;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute, lexically normal form of path (taken from base when relative).
std::string Normal(const std::string& path, const std::string& base) {
    const std::string whole = !path.empty() && path[0] == '/' ? path : base + "/" + path;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool Inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of(separators, at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool ReadAt(int fd, void* p, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<char*>(p) + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// The dynamic section of a 64-bit ELF object, as the loader reads it.
struct ElfInfo {
    bool elf = false;        // an ELF object of this machine
    uint16_t type = 0;       // ET_EXEC, ET_DYN
    std::string interp;      // PT_INTERP
    std::vector<std::string> needed, rpath, runpath;
    std::string soname;
    bool noDefaultLib = false;
    bool audit = false;
};

bool ReadElf(int fd, ElfInfo& info, std::string& why) {
    Elf64_Ehdr eh{};
    if (!ReadAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return true;  // no ELF
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64 || eh.e_phentsize != sizeof(Elf64_Phdr) ||
        eh.e_phnum > 4096) {
        return true;  // the loader passes over it as well
    }
    info.elf = true;
    info.type = eh.e_type;
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    if (!ph.empty() && !ReadAt(fd, ph.data(), ph.size() * sizeof(Elf64_Phdr), eh.e_phoff)) {
        why = "its program headers cannot be read";
        return false;
    }
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& p : ph) {
        if (p.p_type == PT_DYNAMIC) dynamic = &p;
        if (p.p_type == PT_INTERP && p.p_filesz > 0 && p.p_filesz < PATH_MAX) {
            std::string text(p.p_filesz, '\0');
            if (!ReadAt(fd, text.data(), text.size(), p.p_offset)) {
                why = "its interpreter cannot be read";
                return false;
            }
            info.interp = text.c_str();
        }
    }
    if (!dynamic) return true;  // static
    if (dynamic->p_filesz > kMaxTable) {
        why = "its dynamic section is too large";
        return false;
    }
    std::vector<Elf64_Dyn> dyn(dynamic->p_filesz / sizeof(Elf64_Dyn));
    if (!dyn.empty() && !ReadAt(fd, dyn.data(), dyn.size() * sizeof(Elf64_Dyn), dynamic->p_offset)) {
        why = "its dynamic section cannot be read";
        return false;
    }
    uint64_t strtab = 0, strsz = 0;
    for (const Elf64_Dyn& d : dyn) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    }
    // The string table's address, as a file offset.
    uint64_t strOffset = 0;
    bool mapped = false;
    for (const Elf64_Phdr& p : ph) {
        if (p.p_type == PT_LOAD && strtab >= p.p_vaddr && strtab < p.p_vaddr + p.p_filesz) {
            strOffset = strtab - p.p_vaddr + p.p_offset;
            strsz = std::min<uint64_t>(strsz, p.p_vaddr + p.p_filesz - strtab);
            mapped = true;
            break;
        }
    }
    std::string strings;
    if (mapped && strsz > 0 && strsz <= kMaxTable) {
        strings.resize(strsz);
        if (!ReadAt(fd, strings.data(), strings.size(), strOffset)) {
            why = "its string table cannot be read";
            return false;
        }
    }
    const auto text = [&](uint64_t at, std::string& out) {
        if (at >= strings.size()) {
            why = "its dynamic section names a string outside its table";
            return false;
        }
        out = strings.c_str() + at;
        return true;
    };
    for (const Elf64_Dyn& d : dyn) {
        if (d.d_tag == DT_NULL) break;
        std::string s;
        switch (d.d_tag) {
            case DT_NEEDED:
            case DT_AUXILIARY:
            case DT_FILTER:
                if (!text(d.d_un.d_val, s)) return false;
                info.needed.push_back(s);
                break;
            case DT_RPATH:
                if (!text(d.d_un.d_val, s)) return false;
                for (const std::string& e : Split(s, ":")) info.rpath.push_back(e);
                break;
            case DT_RUNPATH:
                if (!text(d.d_un.d_val, s)) return false;
                for (const std::string& e : Split(s, ":")) info.runpath.push_back(e);
                break;
            case DT_SONAME:
                if (!text(d.d_un.d_val, info.soname)) return false;
                break;
            case DT_FLAGS_1:
                info.noDefaultLib = (d.d_un.d_val & DF_1_NODEFLIB) != 0;
                break;
            case DT_AUDIT:
            case DT_DEPAUDIT:
                info.audit = true;
                break;
            default:
                break;
        }
    }
    return true;
}

// The path /etc/ld.so.cache gives for name (64-bit x86 entries, not the
// hardware-capability subfolders); empty when it has none. The table is read
// again when the file changes.
std::string CachePath(const std::string& name) {
    static std::mutex lock;
    static std::vector<std::pair<std::string, std::string>> table;
    static struct stat seen {};
    struct stat st {};
    std::lock_guard<std::mutex> hold(lock);
    if (::stat("/etc/ld.so.cache", &st) != 0) return {};
    if (st.st_ino != seen.st_ino || st.st_dev != seen.st_dev || st.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
        st.st_mtim.tv_nsec != seen.st_mtim.tv_nsec || st.st_size != seen.st_size) {
        seen = st;
        table.clear();
        static const char kMagic[] = "glibc-ld.so.cache1.1";
        std::ifstream in("/etc/ld.so.cache", std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct Head {
            char magic[20];
            uint32_t count, stringBytes;
            uint8_t flags, pad[3];
            uint32_t extension, unused[3];
        };
        struct Entry {
            int32_t flags;
            uint32_t key, value, osVersion;
            uint64_t hwcap;
        };
        // Offsets of the new format count from its header.
        const size_t base = data.find(kMagic);
        Head head{};
        if (base != std::string::npos && data.size() >= base + sizeof head) {
            std::memcpy(&head, data.data() + base, sizeof head);
            const size_t entries = base + sizeof head;
            const size_t count = std::min<size_t>(head.count, (data.size() - entries) / sizeof(Entry));
            for (size_t i = 0; i < count; ++i) {
                Entry e{};
                std::memcpy(&e, data.data() + entries + i * sizeof(Entry), sizeof e);
                // FLAG_ELF_LIBC6 | FLAG_X8664_LIB64, no hardware capability.
                if ((e.flags & 0xff) != 0x03 || (e.flags & 0xff00) != 0x0300 || e.hwcap != 0) continue;
                if (base + e.key >= data.size() || base + e.value >= data.size()) continue;
                table.emplace_back(data.c_str() + base + e.key, data.c_str() + base + e.value);
            }
        }
    }
    for (const auto& [key, value] : table) {
        if (key == name) return value;
    }
    return {};
}

const char* const kDefaultFolders[] = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64",
                                       "/lib", "/usr/lib"};

// The files this process had mapped at its start, by (device, inode), with
// their path and size; their SHA-256 once asked for. The hash is taken once
// and kept, unlike the trust check's, which follows a file's changes: a later
// rewrite of the file in place does not change what counts as a copy (only
// the bytes first hashed do), so no timestamp can make it stale.
struct OwnFile {
    std::string path;
    off_t size = 0;
    std::string hash;
};
std::mutex g_ownLock;
std::map<std::pair<dev_t, ino_t>, OwnFile> g_own;

// One line of /proc/<pid>/maps: the file's device, inode and path (the path
// empty for an anonymous mapping). False for a line that is no mapping.
bool MapsLine(const std::string& line, dev_t& dev, ino_t& ino, std::string& path) {
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu %n", &start, &end, perms, &offset, &major, &minor, &inode,
                    &pathAt) < 7) {
        return false;
    }
    dev = makedev(major, minor);
    ino = static_cast<ino_t>(inode);
    path = pathAt > 0 && static_cast<size_t>(pathAt) < line.size() ? line.substr(static_cast<size_t>(pathAt)) : "";
    return true;
}

// The (device, inode) of every file mapped by process pid.
std::set<std::pair<dev_t, ino_t>> MappedFiles(const std::string& maps, bool& readable) {
    std::set<std::pair<dev_t, ino_t>> out;
    std::ifstream in(maps);
    readable = static_cast<bool>(in);
    std::string line, path;
    dev_t dev = 0;
    ino_t ino = 0;
    while (std::getline(in, line)) {
        if (MapsLine(line, dev, ino, path) && ino != 0) out.insert({dev, ino});
    }
    return out;
}

}  // namespace

struct CLoadPin::Object {
    std::string path;    // the path the loader opens
    std::string origin;  // what $ORIGIN stands for
    std::string needer;  // the path of the object that needs it (for refusals)
    int fd = -1;
    size_t loader = static_cast<size_t>(-1);
    bool inRoot = false;
    dev_t dev = 0;
    ino_t ino = 0;
    ElfInfo elf;
    ~Object() {
        if (fd >= 0) ::close(fd);
    }
};

CLoadPin::CLoadPin(std::string root, std::string workFolder, TrustFn trusted)
    : m_root(Normal(root, "/")), m_work(std::move(workFolder)), m_trusted(std::move(trusted)) {
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        for (const std::string& e : Split(path, ":;")) m_libraryPath.push_back(e);
    }
    if (const char* preload = std::getenv("LD_PRELOAD")) {
        for (const std::string& e : Split(preload, ": \t")) {
            if (!e.empty()) m_preload.push_back(e);
        }
    }
}

CLoadPin::~CLoadPin() {
    // Links first, then their folders (recorded after their links' folder).
    for (auto it = m_links.rbegin(); it != m_links.rend(); ++it) {
        if (::unlink(it->c_str()) != 0) ::rmdir(it->c_str());
    }
    if (!m_folder.empty()) ::rmdir(m_folder.c_str());
    for (Object* o : m_objects) delete o;
}

bool CLoadPin::Open(const std::string& path, size_t loader, const std::string& name, bool& found, std::string& why) {
    found = false;
    const std::string whole = Normal(path, m_work);
    if (Inside(whole, m_root)) m_rootCandidates.push_back(whole);
    const int fd = ::open(whole.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    auto* o = new Object;
    o->fd = fd;
    o->path = whole;
    o->origin = FolderOf(whole);
    o->loader = loader;
    o->needer = loader < m_objects.size() ? m_objects[loader]->path : std::string();
    struct stat st {};
    std::string fault;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadElf(fd, o->elf, fault) || !o->elf.elf ||
        o->elf.type != ET_DYN) {
        // The loader passes over what it cannot use; a fault in an object it
        // would use is a refusal.
        if (!fault.empty()) why = "the library " + whole + " (needed by " + o->needer + ") is refused: " + fault;
        delete o;
        return fault.empty();
    }
    o->dev = st.st_dev;
    o->ino = st.st_ino;
    char real[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), real, sizeof(real) - 1);
    // A file of the root, also one reached through a folder outside that
    // leads into it; and a name looked up in a folder of the root, though a
    // link there leads out of it: a peer can replace that name after the check.
    char folder[PATH_MAX] = {};
    const bool folderInRoot = ::realpath(FolderOf(whole).c_str(), folder) != nullptr &&
                              (Inside(folder, m_root) || folder == m_root);
    o->inRoot = Inside(whole, m_root) || folderInRoot ||
                (n > 0 && Inside(std::string(real, static_cast<size_t>(n)), m_root));
    if (o->inRoot) {
        std::string reason;
        if (!m_trusted(fd, reason)) {
            why = "the library " + whole + " (needed by " + o->needer + ") is not trusted: " + reason;
            delete o;
            return false;
        }
    }
    found = true;
    m_objects.push_back(o);
    m_names.push_back({name, m_objects.size() - 1});
    return true;
}

bool CLoadPin::Search(size_t requester, const std::string& name, std::string& why) {
    for (const auto& n : m_names) {
        if (n.first == name) return true;
    }
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (!m_objects[i]->elf.soname.empty() && m_objects[i]->elf.soname == name) {
            m_names.push_back({name, i});
            return true;
        }
    }
    if (m_objects.size() >= kMaxObjects) {
        why = "more than " + std::to_string(kMaxObjects) + " libraries are needed";
        return false;
    }
    const Object& req = *m_objects[requester];
    bool found = false;
    if (name.find('/') != std::string::npos) {
        // Opened by that path, which no link can stand in for.
        if (!Open(name, requester, name, found, why)) return false;
        if (!found) why = "the library " + name + " (needed by " + req.path + ") is missing";
        if (found && m_objects.back()->inRoot) {
            why = "the library " + name + " (needed by " + req.path + ") is named by a path in the root";
            return false;
        }
        return found;
    }
    // One search folder, $ORIGIN expanded; false and why for a token this
    // check does not follow.
    const auto expand = [&](const std::string& entry, const Object& of, std::string& out) {
        out.clear();
        for (size_t i = 0; i < entry.size(); ++i) {
            if (entry[i] != '$') {
                out += entry[i];
                continue;
            }
            if (entry.compare(i, 7, "$ORIGIN") == 0) {
                out += of.origin;
                i += 6;
            } else if (entry.compare(i, 9, "${ORIGIN}") == 0) {
                out += of.origin;
                i += 8;
            } else {
                why = "the run path \"" + entry + "\" of " + of.path + " holds a token this check does not follow";
                return false;
            }
        }
        out = Normal(out.empty() ? "." : out, m_work);
        return true;
    };
    const auto tryFolder = [&](const std::string& folder) { return Open(folder + "/" + name, requester, name, found, why); };
    // DT_RPATH of the requester and of its loaders, then of the program: the
    // loader looks there before LD_LIBRARY_PATH, so before the private links.
    if (req.elf.runpath.empty()) {
        std::vector<size_t> chain;
        for (size_t a = requester; a < m_objects.size(); a = m_objects[a]->loader) chain.push_back(a);
        if (m_program < m_objects.size() && std::find(chain.begin(), chain.end(), m_program) == chain.end() &&
            m_objects[m_program]->elf.runpath.empty()) {
            chain.push_back(m_program);
        }
        for (size_t a : chain) {
            const Object& of = *m_objects[a];
            for (const std::string& entry : of.elf.rpath) {
                std::string folder;
                if (!expand(entry, of, folder)) return false;
                // Only the program keeps its real folder for $ORIGIN; every
                // other object is opened through the private folder.
                const bool realOrigin = a == m_program || entry.find('$') == std::string::npos;
                if (realOrigin && (Inside(folder, m_root) || folder == m_root)) {
                    why = "the DT_RPATH \"" + entry + "\" of " + of.path +
                          " leads into the root, where the loader would look before the checked files";
                    return false;
                }
                if (!tryFolder(folder)) return false;
                if (found) return true;
            }
        }
    }
    for (const std::string& entry : m_libraryPath) {
        if (!tryFolder(Normal(entry.empty() ? "." : entry, m_work))) return false;
        if (found) return true;
    }
    for (const std::string& entry : req.elf.runpath) {
        std::string folder;
        if (!expand(entry, req, folder)) return false;
        if (!tryFolder(folder)) return false;
        if (found) return true;
    }
    const std::string cached = CachePath(name);
    if (!cached.empty()) {
        if (!Open(cached, requester, name, found, why)) return false;
        if (found) return true;
    }
    if (!req.elf.noDefaultLib) {
        for (const char* folder : kDefaultFolders) {
            if (!tryFolder(folder)) return false;
            if (found) return true;
        }
    }
    why = "the library " + name + " (needed by " + req.path + ") is not found";
    return false;
}

bool CLoadPin::AddClosure(size_t first, std::string& why) {
    // Breadth first, in the order of the DT_NEEDED entries, as the loader maps them.
    std::vector<size_t> queue{first};
    for (size_t at = 0; at < queue.size(); ++at) {
        const size_t index = queue[at];
        const ElfInfo& elf = m_objects[index]->elf;
        if (elf.audit) {
            why = m_objects[index]->path + " names an audit library, which this check does not follow";
            return false;
        }
        std::vector<std::string> names = elf.needed;
        if (index == m_program) names.insert(names.begin(), m_preload.begin(), m_preload.end());
        for (const std::string& name : names) {
            const size_t before = m_objects.size();
            if (!Search(index, name, why)) return false;
            for (size_t added = before; added < m_objects.size(); ++added) queue.push_back(added);
        }
    }
    return true;
}

// The caller's descriptor as an object of its own (a duplicate), named by
// its real path; null and why when it cannot be read.
CLoadPin::Object* CLoadPin::Adopt(int fd, std::string& why) {
    why.clear();
    auto* o = new Object;
    o->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    char real[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(o->fd);
    const ssize_t n = o->fd < 0 ? -1 : ::readlink(self.c_str(), real, sizeof(real) - 1);
    struct stat st {};
    if (n <= 0 || ::fstat(o->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = n <= 0 ? std::string(std::strerror(errno)) : "not a regular file";
        delete o;
        return nullptr;
    }
    o->path.assign(real, static_cast<size_t>(n));
    o->origin = FolderOf(o->path);
    o->dev = st.st_dev;
    o->ino = st.st_ino;
    o->inRoot = true;  // handed on through its descriptor
    if (!ReadElf(o->fd, o->elf, why)) {
        why = o->path + " is refused: " + why;
        delete o;
        return nullptr;
    }
    return o;
}

bool CLoadPin::AddProgram(int fd, std::string& why) {
    Object* o = Adopt(fd, why);
    if (!o) return false;
    m_objects.push_back(o);
    m_program = m_objects.size() - 1;
    if (!o->elf.elf) return true;  // a script: its interpreter is the system's
    // The kernel opens the interpreter by its path: one the peers could write
    // is refused.
    if (!o->elf.interp.empty() && (o->elf.interp[0] != '/' || Inside(Normal(o->elf.interp, "/"), m_root))) {
        why = "the program " + o->path + " is refused: its interpreter " + o->elf.interp + " lies in the root";
        return false;
    }
    return AddClosure(m_program, why);
}

bool CLoadPin::AddLibrary(int fd, std::string& why) {
    Object* o = Adopt(fd, why);
    if (!o) return false;
    if (!o->elf.elf) {
        why = "the library " + o->path + " is no 64-bit ELF object of this machine";
        delete o;
        return false;
    }
    o->loader = m_program;
    m_objects.push_back(o);
    m_library = m_objects.size() - 1;
    return AddClosure(m_library, why);
}

bool CLoadPin::Make(std::string& why) {
    // The links lead to this process's descriptors, which the started
    // process may open only while this process is dumpable; a link it could
    // not open would send the loader on to the root.
    if (::prctl(PR_GET_DUMPABLE) != 1) {
        why = "this process is not dumpable, so its descriptors cannot be handed on";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + kMarker + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = std::string("cannot create a private folder: ") + std::strerror(errno);
        return false;
    }
    m_folder = pattern;
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    const auto link = [&](const std::string& at, const Object& o) {
        const std::string target = o.inRoot ? self + std::to_string(o.fd) : o.path;
        if (::symlink(target.c_str(), at.c_str()) != 0) {
            why = "cannot create " + at + ": " + std::strerror(errno);
            return false;
        }
        m_links.push_back(at);
        return true;
    };
    for (const auto& n : m_names) {
        if (n.first.find('/') != std::string::npos) continue;  // opened by its path
        if (!link(m_folder + "/" + n.first, *m_objects[n.second])) return false;
    }
    for (const auto& [index, sub] : {std::pair<size_t, const char*>{m_program, "/p"}, {m_library, "/l"}}) {
        if (index >= m_objects.size()) continue;
        const std::string folder = m_folder + sub;
        if (::mkdir(folder.c_str(), 0700) != 0) {
            why = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
        m_links.push_back(folder);
        if (!link(folder + "/" + LeafOf(m_objects[index]->path), *m_objects[index])) return false;
    }
    return true;
}

bool CLoadPin::ProgramIsElf() const { return m_program < m_objects.size() && m_objects[m_program]->elf.elf; }

std::string CLoadPin::ProgramPath() const {
    return m_program < m_objects.size() ? m_folder + "/p/" + LeafOf(m_objects[m_program]->path) : std::string();
}

std::string CLoadPin::LibraryPath() const {
    return m_library < m_objects.size() ? m_folder + "/l/" + LeafOf(m_objects[m_library]->path) : std::string();
}

std::vector<std::string> CLoadPin::Environment(char** env) const {
    std::vector<std::string> out;
    std::string path = m_folder;
    for (const std::string& e : m_libraryPath) path += ":" + e;
    for (char** e = env; e && *e; ++e) {
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) out.push_back(*e);
    }
    out.push_back("LD_LIBRARY_PATH=" + path);
    return out;
}

bool CLoadPin::WaitMapped(pid_t pid, int boundMs) const {
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (;;) {
        struct stat st {};
        if (m_program < m_objects.size() &&
            (::stat(exe.c_str(), &st) != 0 || st.st_dev != m_objects[m_program]->dev || st.st_ino != m_objects[m_program]->ino)) {
            return true;  // ended, or runs another program
        }
        bool readable = false;
        const auto mapped = MappedFiles(maps, readable);
        if (!readable) return true;  // ended
        // Every object, not only those of the root: the loader maps the
        // closure in one pass, and a name it looked up after the links are
        // gone would be searched for in the root again.
        bool all = true;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            const Object* o = m_objects[i];
            if (i != m_library && o->elf.elf && !mapped.count({o->dev, o->ino})) all = false;
        }
        if (all) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CLoadPin::RememberOwnObjects() {
    std::map<std::pair<dev_t, ino_t>, OwnFile> own;
    std::ifstream in("/proc/self/maps");
    std::string line, path;
    dev_t dev = 0;
    ino_t ino = 0;
    while (std::getline(in, line)) {
        if (!MapsLine(line, dev, ino, path) || ino == 0 || path.empty() || path[0] != '/') continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) continue;
        own[{st.st_dev, st.st_ino}] = OwnFile{path, st.st_size, {}};
    }
    std::lock_guard<std::mutex> hold(g_ownLock);
    g_own = std::move(own);
}

bool CLoadPin::IsOwnObject(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::lock_guard<std::mutex> hold(g_ownLock);
    if (g_own.count({st.st_dev, st.st_ino})) return true;
    // A copy of one of them (the same bytes) is the same code.
    std::string hash;
    for (auto& [key, file] : g_own) {
        if (file.size != st.st_size) continue;
        if (file.hash.empty()) {
            const int own = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat now {};
            // Only while the path still names the file that was mapped.
            if (own >= 0 && ::fstat(own, &now) == 0 && now.st_dev == key.first && now.st_ino == key.second) {
                file.hash = CTrustCheck::HashFile(own);
            }
            if (own >= 0) ::close(own);
        }
        if (file.hash.empty()) continue;
        if (hash.empty()) hash = CTrustCheck::HashFile(fd);
        if (!hash.empty() && hash == file.hash) return true;
    }
    return false;
}

void CLoadPin::DropInheritedPins() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (!path) return;
    std::vector<std::string> kept;
    bool dropped = false;
    for (const std::string& e : Split(path, ":")) {
        if (e.find(kMarker) != std::string::npos) {
            dropped = true;
        } else {
            kept.push_back(e);
        }
    }
    if (!dropped) return;
    std::string text;
    for (size_t i = 0; i < kept.size(); ++i) text += (i ? ":" : "") + kept[i];
    if (kept.empty()) {
        ::unsetenv("LD_LIBRARY_PATH");
    } else {
        ::setenv("LD_LIBRARY_PATH", text.c_str(), 1);
    }
}

