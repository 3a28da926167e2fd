#include "standins/vireo/vireoservice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "basekit/net/ethernetutility.h"
#include "basekit/system/loadpin.h"
#include "basekit/system/tracelog.h"
#include "platform/win/filereplace.h"
#include "platform/win/normalthread.h"
#include "standins/vireo/vireoconfine.h"
#include "standins/vireo/vireosettings.h"
#include "standins/vireo/vireowire.h"

extern char** environ;

namespace vireo {
namespace {

void Trace(const std::string& text) { TraceLog2File("Vireo", 0, text.c_str()); }

// The stop descriptor of the running service; the SIGTERM handler writes it.
int g_stopFd = -1;

void OnTerm(int) {
    const uint64_t one = 1;
    const ssize_t ignored = ::write(g_stopFd, &one, sizeof(one));
    (void)ignored;
}

// The final component of a peer path, either separator.
std::string BareName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Removes the temporaries beside leaf in the folder dirFd that services no
// longer running left there: a deployment goes to ".<leaf>.vireo-<pid>-<serial>"
// until it is complete, and a service killed part-way (kill -9, a power cut)
// leaves that file for good, hidden. Another service on the same root keeps
// its own.
void RemoveTemporariesOfGoneServices(int dirFd, const std::string& leaf) {
    const std::string marker = ".vireo-";
    const auto writerOf = [&](const std::string& name) -> pid_t {
        const size_t at = name.rfind(marker);
        if (at == std::string::npos) return 0;
        const size_t dash = name.find('-', at + marker.size());
        if (dash == std::string::npos || !zrfile::IsDecimalField(std::string_view(name).substr(dash + 1), 20)) return 0;
        // The name a deployment to leaf gets (cut as a long one is cut), so
        // the temporaries of other destinations are left to their own.
        if (zrfile::NameBeside("." + leaf, name.substr(at)) != name) return 0;
        return zrfile::PidInName(std::string_view(name).substr(at + marker.size(), dash - at - marker.size()));
    };
    for (const std::string& name : zrfile::RemoveTemporariesOfGoneWriters(dirFd, writerOf))
        Trace("removed " + name + ", left by a service that no longer runs");
}

// Sends the peer a keep-alive every kKeepAliveMs while the connection works
// without writing to it, until destroyed. Checking a load hashes the library
// and everything it maps; on a busy machine or under a sanitizer that takes
// longer than the peer's idle bound, and the peer would give the link up.
// Nothing else writes to the link while one lives.
class CKeepAliveWhileBusy {
public:
    // keepAlive sends one keep-alive; false when the link is gone.
    explicit CKeepAliveWhileBusy(std::function<bool()> keepAlive)
        : m_keepAlive(std::move(keepAlive)), m_thread(StartNormalThread([this] { Run(); })) {}
    ~CKeepAliveWhileBusy() {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    CKeepAliveWhileBusy(const CKeepAliveWhileBusy&) = delete;
    CKeepAliveWhileBusy& operator=(const CKeepAliveWhileBusy&) = delete;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mu);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(kKeepAliveMs), [this] { return m_done; }))
            if (!m_keepAlive()) return;
    }
    const std::function<bool()> m_keepAlive;
    std::mutex m_mu;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

bool SameNameIgnoringCase(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Service;

// One client connection and its user process.
class Connection {
public:
    Connection(Service& service, int sock, std::string peer) : m_service(service), m_sock(sock), m_peer(std::move(peer)) {}
    ~Connection();
    void Run();

private:
    // How long the link may stay silent before it is closed (-1: no bound).
    int IdleBoundMs() const;
    // Closes the link after telling the peer why (a protocol breach).
    void Refuse(const std::string& why);
    // Sends a frame to the peer; false when the link is gone. A peer that
    // takes no bytes for idleMs (the link's idle bound) loses its link, as
    // a silent one does; the service's stop ends the wait.
    bool Send(uint32_t type, const void* data, size_t length, int idleMs);
    bool Send(uint32_t type, const void* data, size_t length) { return Send(type, data, length, IdleBoundMs()); }
    bool Send(uint32_t type, const std::string& data) { return Send(type, data.data(), data.size()); }
    bool Result(int32_t value) { return Send(kResult, &value, sizeof(value)); }
    void OnHello();
    bool OnDeployBegin(const Frame& f);
    bool OnDeployPiece(const Frame& f);
    bool OnDeployEnd();
    void OnMakeFolder(const Frame& f);
    bool OnLoad(const Frame& f);
    void OnTransmit(const Frame& f);
    int CheckUser();
    void AbortDeploy();
    int StartUser(const std::string& peerPath);
    // Waits for a frame of the user process, sending keep-alives to the
    // client meanwhile. 1 a frame, 0 the user process is lost, -1 the client
    // went away or the service stops.
    int WaitUser(Frame& f, int boundMs);
    // Ends the user process: detach when it still answers, at most 10 s in
    // all, then SIGKILL; reaps it.
    void EndUser();

    Service& m_service;
    int m_sock;
    std::string m_peer;
    Frame m_frame;
    // Set when the link ends while requests may still be queued: a send
    // failed, timed out or was ended by the stop (the link is shut down), or
    // the peer went away during a call, whose answer the user process may
    // still be sending. Queued requests are then not served.
    std::atomic<bool> m_ended{false};
    // The user process (one real load per connection).
    bool m_loaded = false;
    pid_t m_userPid = -1;
    int m_userFd = -1;
    bool m_userLost = false;
    // The private links of the load just answered, removed after the answer.
    std::unique_ptr<CLoadPin> m_pin;
    // The deployment in progress.
    int m_deployDir = -1;
    int m_deployFd = -1;
    std::string m_deployTmp, m_deployLeaf, m_deployWhy;
    uint64_t m_deploySize = 0, m_deployGot = 0;
    timespec m_deployTime{};
    unsigned m_deployMode = 0644;
    bool m_deployFailed = false;
};

class Service {
public:
    Service(Settings settings, std::string rootFolder, std::string trustFile, bool testUpdate)
        : m_settings(std::move(settings)), m_root(rootFolder), m_trust(std::move(trustFile)), m_testUpdate(testUpdate) {
        for (int i = 0; i < m_settings.AdmittedPeers.GetSize(); ++i) {
            m_admitted.Add(CString(m_settings.AdmittedPeers[i].GetBuffer(), m_settings.AdmittedPeers[i].GetLength()));
        }
    }

    int Run();
    bool RestartRequested() const { return m_restart.load(); }
    int BoundPort() const { return m_port; }

    // Shared with the connections.
    const Settings& Cfg() const { return m_settings; }
    Root& RootDir() { return m_root; }
    TrustCheck& Trust() { return m_trust; }
    int StopFd() const { return g_stopFd; }
    // The answer to a load of the update library.
    int UpdateAnswer() {
        if (m_testUpdate && !m_updateUsed.exchange(true)) {
            m_restart = true;
            return -2;
        }
        return -1;
    }
    void RequestStop() { OnTerm(0); }
    // True when the entry leaf of the open folder dirFd is one of the
    // service's own files (its program, settings, trust file, log, port
    // file): with the default root, the program's folder, a peer could
    // otherwise rewrite the trust file and have any code run.
    bool IsOwnFile(int dirFd, const std::string& leaf) const { return m_ownFiles.Contains(dirFd, leaf); }
    // Records path (which need not exist yet) as one of the service's own files.
    void AddOwnFile(const std::string& path) { m_ownFiles.Add(path); }
    uint64_t NextSerial() { return ++m_serial; }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void ReapWorkers(bool all);

    OwnFiles m_ownFiles;
    Settings m_settings;
    CMyArray<CString> m_admitted;
    Root m_root;
    TrustCheck m_trust;
    bool m_testUpdate;
    std::atomic<bool> m_updateUsed{false};
    std::atomic<bool> m_restart{false};
    std::atomic<uint64_t> m_serial{0};
    int m_port = 0;
    std::list<std::unique_ptr<Worker>> m_workers;
};

Connection::~Connection() {
    AbortDeploy();
    EndUser();
    ::close(m_sock);
}

void Connection::Refuse(const std::string& why) {
    Trace("peer " + m_peer + " closed: " + why);
    Send(kClosing, why);
    ::shutdown(m_sock, SHUT_RDWR);
}

bool Connection::Send(uint32_t type, const void* data, size_t length, int idleMs) {
    if (m_ended) return false;
    const SendOutcome r = SendFrameBounded(m_sock, type, data, length, idleMs, m_service.StopFd());
    if (r == kSendOk) return true;
    if (r == kSendTimeout) Trace("peer " + m_peer + " closed: the peer took no bytes for " + std::to_string(idleMs) + " ms");
    m_ended = true;
    ::shutdown(m_sock, SHUT_RDWR);
    return false;
}

// The largest payload a client's message of each type may carry; an
// unknown type is read up to the control size and then refused by its type.
uint32_t MaxClientPayload(uint32_t type) {
    switch (type) {
        case kDeployPiece:
            return kMaxDeployPiece;
        case kTransmit:
            return kMaxFramePayload;
        default:
            return kMaxControlPayload;
    }
}

int Connection::IdleBoundMs() const {
    const Settings& cfg = m_service.Cfg();
    if (m_userPid > 0 && m_deployFd < 0) return cfg.LoadedIdleCloseMs > 0 ? cfg.LoadedIdleCloseMs : -1;
    return cfg.IdleCloseMs;
}

void Connection::Run() {
    for (;;) {
        if (m_ended) return;
        std::string why;
        const int idleMs = IdleBoundMs();
        const RecvResult r = RecvFrame(m_sock, m_frame, MaxClientPayload, idleMs, m_service.StopFd(), why);
        if (r == kRecvWoken) return;
        if (r == kRecvBad) return Refuse(why);
        // A silent link is closed: its thread, descriptors and any deployment
        // it holds are given back.
        if (r == kRecvTimeout) return Refuse("the link was silent for " + std::to_string(idleMs) + " ms (" + why + ")");
        if (r != kRecvOk) return;
        const Frame& f = m_frame;
        if (m_deployFd >= 0 && f.type != kDeployPiece && f.type != kDeployEnd) {
            return Refuse("message " + std::to_string(f.type) + " while a deployment is open");
        }
        switch (f.type) {
            case kHello:
                OnHello();
                break;
            case kDeployBegin:
                if (!OnDeployBegin(f)) return;
                break;
            case kDeployPiece:
                if (!OnDeployPiece(f)) return;
                break;
            case kDeployEnd:
                if (!OnDeployEnd()) return;
                break;
            case kMakeFolder:
                OnMakeFolder(f);
                break;
            case kLoad:
                if (!OnLoad(f)) return;
                break;
            case kTransmit:
                OnTransmit(f);
                break;
            case kCheck:
                Result(CheckUser());
                break;
            case kDisconnect:
                EndUser();
                Result(1);
                return;
            default:
                return Refuse("unknown message type " + std::to_string(f.type) + " (" + std::to_string(f.data.size()) +
                              " bytes)");
        }
        // A call's storage above the piece size is not kept for the next frame.
        if (m_frame.data.capacity() > kMaxDeployPiece) std::vector<char>().swap(m_frame.data);
    }
}

void Connection::OnHello() {
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    std::string answer;
    PutU32(answer, kProtocolVersion);
    answer += name;
    Send(kHello, answer);
}

bool Connection::OnDeployBegin(const Frame& f) {
    Reader in(f.data);
    uint64_t size = 0;
    int64_t sec = 0, nsec = 0;
    uint32_t mode = 0;
    std::string path;
    if (!in.U64(size) || !in.I64(sec) || !in.I64(nsec) || !in.U32(mode) || !in.RestText(path) || nsec < 0 ||
        nsec >= 1000000000) {
        Refuse("malformed deployment start");
        return false;
    }
    if (size > static_cast<uint64_t>(m_service.Cfg().MaxDeployBytes)) {
        Refuse("deployment of " + std::to_string(size) + " bytes to " + path + " exceeds the limit of " +
               std::to_string(m_service.Cfg().MaxDeployBytes));
        return false;
    }
    std::string rel, why;
    if (!m_service.RootDir().Relative(path, rel, why)) {
        Trace("deployment refused: " + why);
        Result(0);
        return true;
    }
    m_deployDir = m_service.RootDir().OpenParent(rel, true, m_deployLeaf, why);
    if (m_deployDir < 0) {
        Trace("deployment refused: " + why);
        Result(0);
        return true;
    }
    if (m_service.IsOwnFile(m_deployDir, m_deployLeaf)) {
        Trace("deployment refused: " + rel + " is one of the service's own files");
        ::close(m_deployDir);
        m_deployDir = -1;
        Result(0);
        return true;
    }
    RemoveTemporariesOfGoneServices(m_deployDir, m_deployLeaf);
    // Written under a temporary name beside the destination and renamed over
    // it when complete: a broken transfer never leaves a half file in place.
    m_deployTmp = zrfile::NameBeside("." + m_deployLeaf, ".vireo-" + std::to_string(::getpid()) + "-" +
                                                             std::to_string(m_service.NextSerial()));
    m_deployMode = (mode & 0755) | 0600;
    m_deployFd = ::openat(m_deployDir, m_deployTmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          m_deployMode);
    if (m_deployFd < 0) {
        Trace("deployment refused: cannot create " + rel + ": " + std::strerror(errno));
        ::close(m_deployDir);
        m_deployDir = -1;
        Result(0);
        return true;
    }
    // Nothing is reserved ahead: the file grows with the pieces that arrive,
    // so a peer that announces a size and stalls holds only what it sent
    // (and that until its link ends). A size the volume cannot hold now is
    // refused at once.
    struct statvfs vfs {};
    if (size > 0 && ::fstatvfs(m_deployFd, &vfs) == 0 &&
        size > static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize)) {
        Trace("deployment refused: no room for " + std::to_string(size) + " bytes of " + rel);
        AbortDeploy();
        Result(0);
        return true;
    }
    m_deploySize = size;
    m_deployGot = 0;
    m_deployTime = {static_cast<time_t>(sec), static_cast<long>(nsec)};
    m_deployFailed = false;
    m_deployWhy = rel;
    Result(1);
    return true;
}

bool Connection::OnDeployPiece(const Frame& f) {
    if (m_deployFd < 0) {
        Refuse("deployment piece with no deployment open");
        return false;
    }
    if (f.data.size() > kMaxDeployPiece || m_deployGot + f.data.size() > m_deploySize) {
        Refuse("deployment piece of " + std::to_string(f.data.size()) + " bytes beyond the announced size " +
               std::to_string(m_deploySize) + " of " + m_deployWhy);
        return false;
    }
    size_t done = 0;
    while (!m_deployFailed && done < f.data.size()) {
        const ssize_t n = ::pwrite(m_deployFd, f.data.data() + done, f.data.size() - done,
                                   static_cast<off_t>(m_deployGot + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Trace("deployment of " + m_deployWhy + " failed: " + std::strerror(errno));
            m_deployFailed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    m_deployGot += f.data.size();
    return true;
}

bool Connection::OnDeployEnd() {
    if (m_deployFd < 0) {
        Refuse("deployment end with no deployment open");
        return false;
    }
    if (m_deployGot != m_deploySize) {
        Refuse("deployment of " + m_deployWhy + " truncated: " + std::to_string(m_deployGot) + " of " +
               std::to_string(m_deploySize) + " bytes");
        return false;
    }
    const timespec times[2] = {m_deployTime, m_deployTime};
    // The data is on the medium before the name is given to it: renamed
    // unflushed, a power cut could leave the destination empty or zeroed
    // where the earlier file stood.
    bool ok = !m_deployFailed && ::ftruncate(m_deployFd, static_cast<off_t>(m_deploySize)) == 0 &&
              ::fchmod(m_deployFd, m_deployMode) == 0 && ::futimens(m_deployFd, times) == 0 &&
              zrfile::FlushToDisk(m_deployFd);
    if (!ok && !m_deployFailed) Trace("deployment of " + m_deployWhy + " not kept: " + std::strerror(errno));
    if (::close(m_deployFd) != 0) ok = false;
    m_deployFd = -1;
    if (ok && ::renameat(m_deployDir, m_deployTmp.c_str(), m_deployDir, m_deployLeaf.c_str()) != 0) {
        Trace("deployment of " + m_deployWhy + " not completed: " + std::strerror(errno));
        ok = false;
    }
    if (!ok) ::unlinkat(m_deployDir, m_deployTmp.c_str(), 0);
    ::close(m_deployDir);
    m_deployDir = -1;
    Result(ok ? 1 : 0);
    return true;
}

void Connection::AbortDeploy() {
    if (m_deployFd >= 0) {
        ::close(m_deployFd);
        m_deployFd = -1;
        ::unlinkat(m_deployDir, m_deployTmp.c_str(), 0);
    }
    if (m_deployDir >= 0) {
        ::close(m_deployDir);
        m_deployDir = -1;
    }
}

void Connection::OnMakeFolder(const Frame& f) {
    Reader in(f.data);
    std::string path, rel, why;
    bool ok = in.RestText(path) && m_service.RootDir().Relative(path, rel, why) && m_service.RootDir().MakeFolders(rel, why);
    if (!ok) Trace("folder refused: " + (why.empty() ? std::string("malformed path") : why));
    Result(ok ? 1 : 0);
}

bool Connection::OnLoad(const Frame& f) {
    Reader in(f.data);
    std::string path;
    if (!in.RestText(path)) {
        Refuse("malformed load request");
        return false;
    }
    const std::string name = BareName(path);
    if (SameNameIgnoringCase(name, kUpdateLibraryName)) {
        const int answer = m_service.UpdateAnswer();
        Result(answer);
        if (answer == -2) {
            Trace("update under the test switch: the service restarts");
            m_service.RequestStop();
        }
        return true;
    }
    if (SameNameIgnoringCase(name, kServiceLibraryName)) {
        Result(-1);
        return true;
    }
    if (m_loaded) {
        Trace("load of " + path + " refused: this connection already loaded a library");
        Result(0);
        return true;
    }
    const int pid = StartUser(path);
    Result(pid);
    m_pin.reset();
    return true;
}

int Connection::StartUser(const std::string& peerPath) {
    // The checks below write nothing to the peer; the wait for the user
    // process sends its own keep-alives.
    const int idleMs = IdleBoundMs();
    std::optional<CKeepAliveWhileBusy> busy(std::in_place, [this, idleMs] { return Send(kKeepAlive, nullptr, 0, idleMs); });
    Root& root = m_service.RootDir();
    std::string rel, why;
    if (!root.Relative(peerPath, rel, why)) {
        Trace("load refused: " + why);
        return 0;
    }
    // O_NONBLOCK: the open of a named pipe would otherwise wait for a writer
    // that may never come, holding the link and the service's stop; on a
    // regular file it changes nothing (the trust check refuses the rest).
    const int lib = root.Open(rel, O_RDONLY | O_NONBLOCK);
    if (lib < 0) {
        Trace("load of " + rel + " refused: cannot open it beneath the root: " + std::strerror(errno));
        return 0;
    }
    struct stat libStat {};
    if (!m_service.Trust().Trusted(lib, why) || ::fstat(lib, &libStat) != 0) {
        Trace("load of " + rel + " refused: " + why);
        ::close(lib);
        return 0;
    }
    const size_t slash = rel.find_last_of('/');
    const std::string folderRel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    const std::string folder = folderRel.empty() ? root.Path() : root.Path() + "/" + folderRel;
    // Every shared object the program and the library would map from the
    // root must be trusted too, and the loader gets exactly the checked
    // files (basekit/system/loadpin.h). Objects the service runs itself are
    // trusted like it.
    const auto trusted = [this](int fd, std::string& reason) {
        return CLoadPin::IsOwnObject(fd) || m_service.Trust().Trusted(fd, reason);
    };
    // The program of the library's folder, when one is there and trusted
    // with everything it loads, else the service's own.
    const std::string programRel = folderRel.empty() ? "Vireo_x64" : folderRel + "/Vireo_x64";
    std::unique_ptr<CLoadPin> pin;
    int program = root.Open(programRel, O_RDONLY | O_NONBLOCK);
    if (program >= 0) {
        pin = std::make_unique<CLoadPin>(root.Path(), folder, trusted);
        if (!m_service.Trust().Trusted(program, why) || !pin->AddProgram(program, why)) {
            Trace("the program " + programRel + " is not started: " + why + "; the service's own program runs the library");
            ::close(program);
            program = -1;
        }
    }
    if (program < 0) {
        program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        pin = std::make_unique<CLoadPin>(root.Path(), folder, trusted);
        if (program < 0 || !pin->AddProgram(program, why)) {
            Trace("load of " + rel + " refused: the service's own program cannot be started: " +
                  (why.empty() ? std::strerror(errno) : why));
            if (program >= 0) ::close(program);
            ::close(lib);
            return 0;
        }
    }
    const bool pinned = pin->AddLibrary(lib, why) && pin->Make(why);
    ::close(lib);
    if (!pinned) {
        Trace("load of " + rel + " refused: " + why);
        ::close(program);
        return 0;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        Trace(std::string("load refused: no socket pair: ") + std::strerror(errno));
        ::close(program);
        return 0;
    }
    // Descriptor 3 of the child is its end of the pair (dup2 clears
    // close-on-exec); every other descriptor of the service is close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> envText;
    for (const std::string& e : pin->Environment(environ)) {
        if (e.compare(0, 11, "VIREO_ROOT=") != 0 && e.compare(0, 17, "VIREO_TRUST_FILE=") != 0) envText.push_back(e);
    }
    envText.push_back("VIREO_ROOT=" + root.Path());
    envText.push_back("VIREO_TRUST_FILE=" + m_service.Trust().File());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "Vireo_x64", arg1 = kUserProcessSwitch;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // Started through the private link to the descriptor that was checked:
    // the program that runs is the file whose hash was trusted, and its
    // process bears the program's name.
    const std::string programPath = pin->ProgramPath();
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, programPath.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(program);
    ::close(pair[1]);
    if (err != 0) {
        Trace("load of " + rel + " refused: the user process did not start: " + std::strerror(err));
        ::close(pair[0]);
        return 0;
    }
    m_loaded = true;
    m_userPid = pid;
    m_userFd = pair[0];
    m_userLost = false;
    std::string request;
    PutU64(request, static_cast<uint64_t>(libStat.st_dev));
    PutU64(request, static_cast<uint64_t>(libStat.st_ino));
    request += pin->LibraryPath();
    Frame answer;
    int32_t userPid = 0;
    // A load is work, not silence: the user process maps the whole checked
    // closure (large libraries, on a busy machine or under a sanitizer, take
    // more than the wire's idle time) while the peer gets keep-alives.
    busy.reset();
    if (!SendFrame(m_userFd, kUserLoad, request) || WaitUser(answer, kUserLoadBoundMs) != 1 || answer.type != kResult ||
        !Reader(answer.data).I32(userPid) || userPid <= 0) {
        Trace("load of " + rel + " failed in the user process " + std::to_string(pid));
        m_userLost = true;
        EndUser();
        return 0;
    }
    Trace("peer " + m_peer + " loaded " + rel + " into user process " + std::to_string(pid));
    // The links go after the answer (OnLoad): the user process has loaded.
    m_pin = std::move(pin);
    return pid;
}

int Connection::WaitUser(Frame& f, int boundMs) {
    const int64_t deadline = NowMs() + boundMs;
    for (;;) {
        pollfd p[3] = {{m_userFd, POLLIN, 0}, {m_sock, POLLRDHUP, 0}, {m_service.StopFd(), POLLIN, 0}};
        const int64_t left = deadline - NowMs();
        if (left <= 0) return 0;
        const int n = ::poll(p, 3, static_cast<int>(std::min<int64_t>(left, kKeepAliveMs)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (p[2].revents) return -1;
        if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) return -1;
        if (n == 0) {
            if (!Send(kKeepAlive, nullptr, 0)) return -1;
            continue;
        }
        std::string why;
        const RecvResult r = RecvFrame(m_userFd, f, kMaxFramePayload, kIdleCloseMs, m_service.StopFd(), why);
        if (r == kRecvOk) return 1;
        if (r == kRecvWoken) return -1;
        Trace("user process " + std::to_string(m_userPid) + " lost: " + why);
        return 0;
    }
}

void Connection::OnTransmit(const Frame& f) {
    if (m_userPid <= 0 || m_userLost) {
        Send(kNoReply, nullptr, 0);
        return;
    }
    Frame reply;
    int r = SendFrame(m_userFd, kTransmit, f.data.data(), f.data.size()) ? WaitUser(reply, INT32_MAX) : 0;
    if (r == 1 && reply.type != kReply && reply.type != kNoReply) {
        Trace("user process " + std::to_string(m_userPid) + " answered message " + std::to_string(reply.type));
        r = 0;
    }
    if (r == 0) {
        m_userLost = true;
        EndUser();
    }
    // The peer left (or the service stops) while the call ran: a further
    // request sent to the user process before it delivered this answer
    // would leave both waiting to send. The link ends; its end reads the
    // answer and detaches the user process.
    if (r == -1) m_ended = true;
    if (r == 1 && reply.type == kReply) {
        Send(kReply, reply.data.data(), reply.data.size());
    } else {
        Send(kNoReply, nullptr, 0);
    }
}

int Connection::CheckUser() {
    if (!m_loaded) return 1;
    if (m_userLost || m_userPid <= 0) return 0;
    // A user process that ended between calls (its library's own thread
    // crashed it) shows as a hung-up descriptor.
    pollfd p{m_userFd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        m_userLost = true;
        EndUser();
        return 0;
    }
    return 1;
}

void Connection::EndUser() {
    if (m_userPid <= 0) return;
    const int64_t deadline = NowMs() + 10000;
    if (!m_userLost && SendFrame(m_userFd, kDisconnect, nullptr, 0)) {
        // Wait for the answer or the end of the user process; keep-alives
        // keep the client waiting meanwhile.
        for (;;) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) break;
            pollfd p{m_userFd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kKeepAliveMs)));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                Send(kKeepAlive, nullptr, 0);
                continue;
            }
            Frame answer;
            std::string why;
            if (RecvFrame(m_userFd, answer, kMaxFramePayload, static_cast<int>(std::max<int64_t>(left, 1)), -1, why) != kRecvOk) break;
            if (answer.type == kResult) break;
        }
    }
    ::close(m_userFd);
    m_userFd = -1;
    // The process ends right after its answer; give it the rest of the bound.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_userPid, 0));
    if (pidfd >= 0) {
        const int64_t left = deadline - NowMs();
        pollfd p{pidfd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) ::kill(m_userPid, SIGKILL);
        ::close(pidfd);
    } else {
        ::kill(m_userPid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_userPid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
        Trace("user process " + std::to_string(m_userPid) + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    m_userPid = -1;
    m_userLost = true;
}

void Service::ReapWorkers(bool all) {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || (*it)->done.load()) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

int Service::Run() {
    if (!m_root.IsOpen()) {
        Trace("the root folder cannot be opened");
        return 2;
    }
    const std::string address = Narrow(m_settings.ListenAddress);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(m_settings.Port));
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        Trace("listen address " + address + " is no IPv4 address");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(listener, 64) != 0) {
        Trace("cannot listen on " + address + ":" + std::to_string(m_settings.Port) + ": " + std::strerror(errno));
        ::close(listener);
        return 1;
    }
    socklen_t len = sizeof(sa);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    m_port = port;
    Trace("listening on " + address + ":" + std::to_string(port) + ", root " + m_root.Path());
    if (!WritePortFile(ProgramFolder() + "Vireo_x64.port", static_cast<unsigned>(port)))
        Trace(std::string("the port file cannot be written: ") + std::strerror(errno));
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {g_stopFd, POLLIN, 0}};
        const int n = ::poll(p, 2, 1000);
        ReapWorkers(false);
        if (n < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (n <= 0 || !(p[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof(peer);
        const int sock = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        if (sock < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                Trace("accept: out of descriptors");
                ::usleep(10000);
            }
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        if (!CEthernetUntility::IsPeerAdmitted(text, m_admitted)) {
            Trace(std::string("peer ") + text + " refused: not an admitted peer");
            ::close(sock);
            continue;
        }
        if (m_workers.size() >= static_cast<size_t>(m_settings.MaxLinks)) {
            // Every link costs a thread: the bound keeps one peer from
            // taking the service's threads and memory.
            const std::string why = "the service holds its limit of " + std::to_string(m_settings.MaxLinks) + " links";
            Trace(std::string("peer ") + text + ":" + std::to_string(ntohs(peer.sin_port)) + " refused: " + why);
            SendFrame(sock, kClosing, why);
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            continue;
        }
        TuneTcpSocket(sock);
        auto worker = std::make_unique<Worker>();
        Worker* w = worker.get();
        const std::string peerText = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
        try {
            // With an alternate signal stack, as every thread of the
            // service: a link whose stack runs out still leaves the crash
            // record.
            w->thread = StartNormalThread([this, sock, peerText, w] {
                try {
                    Connection c(*this, sock, peerText);
                    c.Run();
                } catch (const std::exception& e) {
                    // No memory for what the peer sent (or for the link's
                    // state): this link ends, closed by the connection's
                    // end, and the service goes on.
                    Trace("link " + peerText + " ended: " + e.what());
                }
                w->done = true;
            });
        } catch (const std::system_error& e) {
            // No thread for the link (no address space for its stack, the
            // thread limit reached): this peer is refused, the next one may
            // find a thread again.
            const std::string why = std::string("no thread for the link: ") + e.what();
            Trace("peer " + peerText + " refused: " + why);
            SendFrame(sock, kClosing, why);
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            continue;
        }
        m_workers.push_back(std::move(worker));
    }
    ::close(listener);
    ReapWorkers(true);
    Trace(m_restart ? "stopped for the restart" : "stopped");
    return 0;
}

}  // namespace

int RunService(const std::vector<std::string>& args) {
    bool testUpdate = false;
    int portOverride = -1;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == kTestUpdateSwitch) {
            testUpdate = true;
        } else if (args[i] == "--port" && i + 1 < args.size()) {
            char* end = nullptr;
            portOverride = static_cast<int>(std::strtol(args[++i].c_str(), &end, 10));
            if (*end || portOverride < 0 || portOverride > 65535) {
                Trace("bad port " + args[i]);
                return 2;
            }
        } else {
            Trace("unknown argument " + args[i]);
            return 2;
        }
    }
    // The service's own code is what it has mapped now, before any peer file.
    CLoadPin::DropInheritedPins();
    CLoadPin::RememberOwnObjects();
    const std::string folder = ProgramFolder();
    Settings settings;
    std::string why;
    if (!LoadSettings(folder + kSettingsFileName, settings, why)) {
        Trace(why);
        std::fprintf(stderr, "Vireo_x64: %s\n", why.c_str());
        return 2;
    }
    if (portOverride >= 0) settings.Port = portOverride;
    const std::string rootFolder = settings.RootFolder.IsEmpty() ? folder : Narrow(settings.RootFolder);
    const std::string trustFile =
        settings.TrustFile.IsEmpty() ? folder + "Vireo_trusted.sha256" : Narrow(settings.TrustFile);
    g_stopFd = ::eventfd(0, EFD_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    int code;
    bool restart;
    int port;
    {
        Service service(std::move(settings), rootFolder, trustFile, testUpdate);
        char self[PATH_MAX] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        const std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : folder + "Vireo_x64";
        for (const std::string& own : {program, folder + kSettingsFileName, trustFile, program + ".log",
                                       folder + "Vireo_x64.port"}) {
            service.AddOwnFile(own);
        }
        // So are the files in the root the loader takes (or would take) the
        // service's own libraries from, when the service starts again.
        for (const std::string& own : OwnLibraryPaths(service.RootDir().Path())) service.AddOwnFile(own);
        code = service.Run();
        restart = service.RestartRequested();
        port = service.BoundPort();
    }
    if (restart && code == 0) {
        // The update path: the same program again, without the test switch.
        char program[] = "/proc/self/exe";
        // It listens on the port it had, also when the settings let it choose one.
        std::string arg0 = args.empty() ? std::string("Vireo_x64") : args[0], arg1 = "--port",
                    arg2 = std::to_string(port);
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        ::execv(program, argv);
        Trace(std::string("restart failed: ") + std::strerror(errno));
        return 1;
    }
    return code;
}

}  // namespace vireo
