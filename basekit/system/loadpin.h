// CLoadPin: what a service starts or has loaded from a folder its peers can
// write runs only when every shared object the dynamic loader would map for
// it is trusted, and the loader maps exactly the bytes that were checked.
//
// Before the start it walks the program's (and the library's) DT_NEEDED
// closure as the loader would: DT_RPATH of the object and its loaders when it
// has no DT_RUNPATH, the service's own LD_LIBRARY_PATH, DT_RUNPATH ($ORIGIN
// expanded), /etc/ld.so.cache and the system folders. Each object found
// inside the peers' folder (the service's root), or looked up by its name in
// a folder of it though a link there leads out, is checked on the descriptor
// it was opened as; a refusal names the file, the object that needs it and
// the reason. Then it pins the lot: a private folder of the service
// ($TMPDIR/zr-pinned-XXXXXX, mode 0700, outside the root) holds one symbolic link per needed name, pointing
// at the checked descriptor (/proc/<service>/fd/N) or at the system file,
// and the started process gets that folder first in LD_LIBRARY_PATH. A file
// a peer renames into the root after the check is never opened: every name
// the loader looks up is found in the private folder first.
//
// The program is started through its own link "<folder>/p/<program name>",
// so the kernel names the process after the program (/proc/PID/comm) while
// /proc/PID/exe and $ORIGIN stay its real path; a library is opened through
// "<folder>/l/<library name>". The links work only while this object lives:
// keep it until the started process has loaded everything (WaitMapped).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CLoadPin {
public:
    // trusted(fd, why) decides on each object found inside root (absolute, no
    // trailing "/"); workFolder is the started process's working folder, from
    // which relative search entries are taken.
    using TrustFn = std::function<bool(int fd, std::string& why)>;
    CLoadPin(std::string root, std::string workFolder, TrustFn trusted);
    ~CLoadPin();
    CLoadPin(const CLoadPin&) = delete;
    CLoadPin& operator=(const CLoadPin&) = delete;

    // The program to start (its open descriptor, checked by the caller) with
    // its closure. False and why when something of the closure is refused.
    // A file that is no ELF object (a script) has none.
    bool AddProgram(int fd, std::string& why);
    // A library the program opens by path after its start (checked by the
    // caller), with its closure; call after AddProgram.
    bool AddLibrary(int fd, std::string& why);
    // Creates the private links. False and why.
    bool Make(std::string& why);

    // Whether the program is an ELF object (else a script, which its
    // interpreter opens by name after the start).
    bool ProgramIsElf() const;
    // Where to start the program and to open the library (after Make).
    std::string ProgramPath() const;
    std::string LibraryPath() const;
    // env with LD_LIBRARY_PATH led by the private folder.
    std::vector<std::string> Environment(char** env) const;
    // The paths inside the root the loader looks at for the closure, found
    // or not, in the order looked at: a service keeps peers from writing
    // those of its own program.
    const std::vector<std::string>& RootCandidates() const { return m_rootCandidates; }
    // Waits at most boundMs until process pid has mapped every object of the
    // program's closure or has ended (or runs another program); false on
    // time-out (it may still be loading).
    bool WaitMapped(pid_t pid, int boundMs) const;

    // Records the files this process has mapped (its program and libraries):
    // they are trusted like the service itself. Call once at start, before
    // the service hashes any peer file (hashing maps it too).
    static void RememberOwnObjects();
    // True when fd is one of the files RememberOwnObjects saw, or a copy of
    // one (the same size and SHA-256).
    static bool IsOwnObject(int fd);
    // Removes the private folders a starting service inherited from its own
    // starter from this process's LD_LIBRARY_PATH (call at start, before threads).
    static void DropInheritedPins();

private:
    struct Object;
    bool AddClosure(size_t first, std::string& why);
    bool Search(size_t requester, const std::string& name, std::string& why);
    Object* Adopt(int fd, std::string& why);
    bool Open(const std::string& path, size_t loader, const std::string& name, bool& found, std::string& why);

    std::string m_root, m_work;
    TrustFn m_trusted;
    std::vector<Object*> m_objects;
    std::vector<std::pair<std::string, size_t>> m_names;  // needed name -> object
    size_t m_program = static_cast<size_t>(-1), m_library = static_cast<size_t>(-1);
    std::string m_folder;  // the private folder, after Make
    std::vector<std::string> m_links;
    std::vector<std::string> m_libraryPath;  // the service's own LD_LIBRARY_PATH entries
    std::vector<std::string> m_preload;
    std::vector<std::string> m_rootCandidates;
};
