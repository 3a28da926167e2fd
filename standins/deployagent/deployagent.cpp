#include "standins/deployagent/deployagent.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "basekit/net/tcplinkguard.h"
#include "basekit/net/tcpserver.h"
#include "basekit/net/udpdiscoveryrtt.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/system/cmdexecute.h"
#include "basekit/system/loadpin.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "standins/deployagent/deployagentsettings.h"
#include "standins/vireo/vireoconfine.h"
#include "standins/vireo/vireosettings.h"
#include "platform/win/filereplace.h"
#include "platform/win/textconv.h"

extern char** environ;

namespace deployagent {
namespace {

void Trace(const std::string& text) { TraceLog2File("DeployAgent", 0, text.c_str()); }

// A text of the link (UTF-16LE, ended by the first NUL or the data) as UTF-8.
std::string TextOf(const void* data, int len) {
    std::u16string wide(static_cast<size_t>(len > 0 ? len / 2 : 0), u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
    const size_t nul = wide.find(u'\0');
    if (nul != std::u16string::npos) wide.resize(nul);
    return Utf16ToUtf8(wide);
}

// A text as the link carries it: UTF-16LE and one NUL.
std::u16string LinkText(const std::string& utf8) {
    std::u16string wide = Utf8ToUtf16(utf8);
    wide.push_back(u'\0');
    return wide;
}

CMyStringW Wide(const std::string& utf8) {
    const std::u16string w = Utf8ToUtf16(utf8);
    return CMyStringW(w.c_str());
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// How a file a peer named is opened for reading before it is checked to be a
// regular file: without O_NONBLOCK the open of a named pipe waits for a
// writer that may never come, holding the request (and the agent's stop)
// for ever. On a regular file the flag changes nothing.
constexpr int kReadOpen = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

class Agent;

// One client connection: the file its request 1 named.
class Connection : public CTcpServerObjectBase {
public:
    explicit Connection(Agent& agent) : m_agent(agent) {}
    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate*, int, void*, int) override {}
    void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                    int len) override;
    void OnObjectConnect(ICWaitRetTranslate* link) override;
    void OnObjectCloseConnect(ICWaitRetTranslate* link) override;
    void Release_CTcpServerObject() override {}

private:
    // Answers one request.
    void Serve(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data, int len);

    Agent& m_agent;
    std::string m_named;  // the path of request 1, relative to the root; empty: none
};

class Agent : public CTcpServer {
public:
    Agent(Settings settings, const std::string& rootFolder, const std::string& trustFile)
        : m_settings(std::move(settings)), m_root(rootFolder), m_trust(trustFile) {
        for (int i = 0; i < m_settings.AdmittedPeers.GetSize(); ++i) {
            m_admitted.Add(CString(m_settings.AdmittedPeers[i].GetBuffer(), m_settings.AdmittedPeers[i].GetLength()));
        }
        char self[PATH_MAX] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        m_program = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    }
    ~Agent() {
        m_guard.Stop();
        Release_CTcpServer();
    }

    bool RootOpen() const { return m_root.IsOpen(); }
    const std::string& RootPath() const { return m_root.Path(); }
    const Settings& Cfg() const { return m_settings; }
    // A request must begin within the settings' time of the accept or of
    // the last reply, and no pause in its arrival may be longer: a peer that
    // holds a link silent (or stops in the middle) loses it, so silent links
    // cannot keep every client out.
    CTcpLinkGuard& Guard() { return m_guard; }
    const std::string& Program() const { return m_program; }

    // Records path (it need not exist yet) as one of the agent's own files.
    void AddOwnFile(const std::string& path) { m_ownFiles.Add(path); }

    // The requests; each returns the reply code and fills the reply data.
    int Crc(const std::string& path, std::string& out);
    int Name(const std::string& path, std::string& named);
    int Write(const std::string& named, const void* data, int len);
    int Run(const std::string& path);
    int Close(const std::string& name);
    // 1 with the named file open for reading in file, and its size (within the limit).
    int OpenForRead(const std::string& named, Fd& file, int& size);
    // 1 with the tool's output; 0 when the path is refused (the link is then closed).
    int Pack(const std::string& path, std::string& output, std::string& why);
    int List(const std::string& path, std::string& out);

protected:
    int BeNewConnectEnable(int held) override { return held < 64 ? 1 : 0; }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override {
        CSmartPointer<CTcpServerObjectBase> object;
        object.LoadFromOutsidePointer(new Connection(*this), 1, 0);
        return object;
    }
    int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) override {
        if (channel->GetCurConnectionInfomationStr(u"ConnectionType") == u"ShareMem") {
            Trace("a shared-memory peer refused: only admitted TCP peers are served");
            return 0;
        }
        const CString peer = channel->GetCurConnectionInfomationStr(u"PeerAddress");
        const std::string text = Utf16ToUtf8(peer.GetString());
        if (!CEthernetUntility::IsPeerAdmitted(text.c_str(), m_admitted)) {
            Trace("peer " + text + " refused: not an admitted peer");
            return 0;
        }
        return CTcpServer::OnAcceptSocket(channel);
    }

private:
    // The peer's path relative to the root; false (traced) when refused.
    bool Resolve(const char* what, const std::string& path, std::string& rel) {
        std::string why;
        if (m_root.Relative(path, rel, why)) return true;
        Trace(std::string(what) + " refused: " + why);
        return false;
    }
    bool IsOwnFile(int dirFd, const std::string& leaf) const { return m_ownFiles.Contains(dirFd, leaf); }
    // The largest file sent or received.
    long long MaxFile() const {
        return std::min<long long>(m_settings.MaxFileBytes, kTcpDefaultMaxRecvFrame - 64);
    }

    vireo::OwnFiles m_ownFiles;
    Settings m_settings;
    CMyArray<CString> m_admitted;
    vireo::Root m_root;
    vireo::TrustCheck m_trust;
    std::string m_program;
    CTcpLinkGuard m_guard{[](const std::string& why) { Trace("closing a link: " + why); }};
};

void Connection::OnObjectConnect(ICWaitRetTranslate* link) {
    // A file of the largest size travels whole in one frame.
    if (auto* tcp = dynamic_cast<CTcpCommunicater*>(link)) {
        tcp->SetMaxRecvFrameLength(static_cast<int>(std::max<long long>(kTcpDefaultMaxRecvFrame,
                                                                        m_agent.Cfg().MaxFileBytes + 64)));
        // A peer that takes none of its answers for the request time loses
        // the link as a silent one does: its dispatch thread would otherwise
        // wait for send room, with the request clock stopped, for ever. A
        // request must begin within the time and then pause no longer: a
        // file travels whole in one request, and over a slow link its
        // arrival takes longer than any fixed time.
        m_agent.Guard().Watch(tcp, {m_agent.Cfg().RequestTimeoutMs, m_agent.Cfg().RequestTimeoutMs, true}, "request");
    }
}

void Connection::OnObjectCloseConnect(ICWaitRetTranslate* link) {
    if (auto* tcp = dynamic_cast<CTcpCommunicater*>(link)) m_agent.Guard().Unwatch(tcp);
}

void Connection::OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                            int len) {
    auto* tcp = dynamic_cast<CTcpCommunicater*>(link);
    if (tcp) m_agent.Guard().Arrived(tcp);
    Trace("request " + std::to_string(msg) + " (" + std::to_string(len) + " bytes)");
    Serve(link, queueId, msg, data, len);
    if (tcp) m_agent.Guard().Await(tcp);
}

void Connection::Serve(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data, int len) {
    std::string out;
    int code = 0;
    std::u16string text;
    bool withText = false;
    switch (msg) {
        case 0:
            code = m_agent.Crc(TextOf(data, len), out);
            break;
        case 1:
            code = m_agent.Name(TextOf(data, len), m_named);
            break;
        case 2:
            code = m_named.empty() ? 0 : m_agent.Write(m_named, data, len);
            break;
        case 6:
            code = m_agent.Run(TextOf(data, len));
            break;
        case 7:
            code = m_agent.Close(TextOf(data, len));
            break;
        case 10: {
            // The answers the peer has not taken yet leave first: a peer that
            // asks again and again without reading holds one file's bytes
            // here, not one copy per request. A peer that takes nothing loses
            // the link (the guard's stall deadline), which ends the wait.
            if (auto* tcp = dynamic_cast<CTcpCommunicater*>(link)) {
                while (tcp->GetTcpSendFifoLen() > 0 && tcp->BeChannelOpen()) ::usleep(2000);
            }
            // The file goes from the disk straight into the reply; one that
            // cannot be read whole is answered 0 without data.
            Fd file;
            int size = 0;
            const auto read = [](void* context, unsigned char* dst, int n) {
                return ReadAll(*static_cast<int*>(context), reinterpret_cast<char*>(dst), static_cast<size_t>(n));
            };
            if (!m_named.empty() && m_agent.OpenForRead(m_named, file, size) &&
                link->SendRetPairPackMsgWritten(queueId, 1, size, read, &file.fd))
                return;
            code = 0;
            break;
        }
        case 11:
        case 12:
        case 14:
        case 15:
        case 16:
        case 17:
            code = msg;
            withText = true;
            break;
        case 13: {
            std::string output, why;
            if (!m_agent.Pack(TextOf(data, len), output, why)) {
                if (auto* tcp = dynamic_cast<CTcpCommunicater*>(link))
                    tcp->CloseWithReason(CString(Utf8ToUtf16(why).c_str()));
                return;
            }
            code = 13;
            text = LinkText(output);
            break;
        }
        case 18:
            code = 18;
            text = LinkText(m_agent.Program());
            break;
        case 19:
            code = m_agent.List(TextOf(data, len), out) ? 19 : 0;
            break;
        default:
            code = 0;  // 8, 9 and requests this agent does not know
            break;
    }
    if (withText) text = LinkText("");
    if (!text.empty()) {
        link->SendRetPairPackMsg(queueId, code, text.data(), static_cast<int>(text.size() * 2));
    } else {
        link->SendRetPairPackMsg(queueId, code, out.data(), static_cast<int>(out.size()));
    }
}

int Agent::Crc(const std::string& path, std::string& out) {
    std::string rel;
    if (!Resolve("CRC of", path, rel)) return 2;
    Fd fd(m_root.Open(rel, kReadOpen));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 2;
    int crc = 0;
    if (!CMyFileEdit::CRC32OfOpenFile(fd.fd, st.st_size, crc, 0)) return 2;
    out.assign(reinterpret_cast<const char*>(&crc), 4);
    return 0;
}

int Agent::Name(const std::string& path, std::string& named) {
    named.clear();
    std::string rel;
    if (!Resolve("the file", path, rel)) return 0;
    // A folder or file that exists must resolve beneath the root (no link
    // leading out); a missing folder is created by the upload.
    std::string leaf, why;
    Fd dir(m_root.OpenParent(rel, false, leaf, why));
    if (dir.fd < 0 && errno != ENOENT) {
        Trace("the file " + rel + " refused: " + why);
        return 0;
    }
    if (dir.fd >= 0) {
        Fd file(m_root.Open(rel, O_PATH | O_CLOEXEC));
        if ((file.fd < 0 && errno != ENOENT) || IsOwnFile(dir.fd, leaf)) {
            Trace("the file " + rel + " refused: it leads out of the root or is one of the agent's own files");
            return 0;
        }
    }
    named = rel;
    return 1;
}

int Agent::Write(const std::string& named, const void* data, int len) {
    if (len > MaxFile()) {
        Trace("writing " + named + " refused: " + std::to_string(len) + " bytes exceed the limit");
        return 0;
    }
    std::string leaf, why;
    Fd dir(m_root.OpenParent(named, true, leaf, why));
    if (dir.fd < 0) {
        Trace("writing " + named + " refused: " + why);
        return 0;
    }
    if (IsOwnFile(dir.fd, leaf)) {
        Trace("writing " + named + " refused: one of the agent's own files");
        return 0;
    }
    struct stat st {};
    const bool existed = ::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        Trace("writing " + named + " refused: not a regular file");
        return 0;
    }
    const mode_t mode = existed ? (st.st_mode & 0755) : 0755;
    // The upload is written whole beside the file, flushed, and put in its
    // place by one rename: the name holds the earlier file or the new one at
    // every moment, and no other file of the folder is touched. It is written
    // into a file without a name where the file system has such files, so an
    // agent ended in the middle (a kill, a power cut) leaves no part of it.
    std::string temporary;
    Fd out(::openat(dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    // Both names are made in the folder through its descriptor; the leaf is
    // kept, for the rename in that folder.
    const std::string inFolder = "/proc/self/fd/" + std::to_string(dir.fd) + "/" + leaf;
    const auto leafOf = [](const std::string& path) { return path.empty() ? path : path.substr(path.rfind('/') + 1); };
    if (out.fd < 0) {
        out.fd = zrfile::CreateFileOfItsOwn(inFolder, ".tmp", temporary);
        // Only a name made here is removed again on a failure.
        temporary = out.fd < 0 ? std::string() : leafOf(temporary);
    }
    bool ok = out.fd >= 0 && ::fchmod(out.fd, mode) == 0 &&
              WriteAll(out.fd, static_cast<const char*>(data), static_cast<size_t>(len)) && zrfile::FlushToDisk(out.fd);
    if (ok && temporary.empty()) {
        ok = zrfile::LinkFileOfItsOwn(out.fd, inFolder, ".tmp", temporary);
        temporary = leafOf(temporary);
    }
    if (out.fd >= 0 && ::close(out.fd) != 0) ok = false;
    out.fd = -1;
    if (ok && ::renameat(dir.fd, temporary.c_str(), dir.fd, leaf.c_str()) == 0) return 1;
    const int err = errno;
    if (!temporary.empty()) ::unlinkat(dir.fd, temporary.c_str(), 0);
    Trace("writing " + named + " failed: " + std::strerror(err));
    return 0;
}

int Agent::Run(const std::string& path) {
    std::string rel, leaf, why;
    if (!Resolve("starting", path, rel)) return 0;
    Fd exe(m_root.Open(rel, kReadOpen));
    if (exe.fd < 0) {
        Trace("starting " + rel + " refused: " + std::strerror(errno));
        return 0;
    }
    if (!m_trust.Trusted(exe.fd, why)) {
        Trace("starting " + rel + " refused: " + why);
        return 0;
    }
    Fd folder(m_root.OpenParent(rel, false, leaf, why));
    if (folder.fd < 0) return 0;
    // Every shared object the program would map from the root must be
    // trusted too, and the loader gets exactly the checked files
    // (basekit/system/loadpin.h); objects the agent runs itself are trusted
    // like it. The program starts through its private link, so its process
    // bears its name.
    const size_t slash = rel.find_last_of('/');
    CLoadPin pin(m_root.Path(), slash == std::string::npos ? m_root.Path() : m_root.Path() + "/" + rel.substr(0, slash),
                 [this](int fd, std::string& reason) { return CLoadPin::IsOwnObject(fd) || m_trust.Trusted(fd, reason); });
    if (!pin.AddProgram(exe.fd, why) || !pin.Make(why)) {
        Trace("starting " + rel + " refused: " + why);
        return 0;
    }
    const bool elf = pin.ProgramIsElf();
    std::vector<std::string> envText = pin.Environment(environ);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string programPath = pin.ProgramPath();
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(nullFd);
        return 0;
    }
    // Everything the child needs is ready before the fork: after it, only
    // calls that are safe in the child of a threaded process.
    std::string argv0 = m_root.Path() + "/" + rel;
    char* argv[] = {argv0.data(), nullptr};
    // The program starts as one a shell starts: the signals the agent's
    // threads block and the SIGPIPE the agent ignores would otherwise stay
    // with it across the exec, and a SIGTERM (the close request's) would
    // never reach it.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigset_t none;
    sigemptyset(&none);
    const pid_t child = ::fork();
    if (child == 0) {
        // The program outlives the agent's connection: a grandchild, adopted
        // by init. The middle process reports its number.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            const ssize_t ignored = ::write(report[1], &grandchild, sizeof(grandchild));
            (void)ignored;
            ::_exit(0);
        }
        ::setsid();
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &byDefault, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::fchdir(folder.fd) == 0 && nullFd >= 0) {
            ::dup2(nullFd, 0);
            ::dup2(nullFd, 1);
            ::dup2(nullFd, 2);
            if (elf) {
                ::execve(programPath.c_str(), argv, envp.data());
            } else {
                // A script's interpreter reads it through this descriptor.
                const int runFd = ::dup(exe.fd);
                if (runFd >= 0) ::fexecve(runFd, argv, envp.data());
            }
        }
        const int error = errno;
        const ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    if (nullFd >= 0) ::close(nullFd);
    int error = 0;
    pid_t started = -1;
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!ReadAll(report[0], reinterpret_cast<char*>(&started), sizeof(started))) started = -1;
        ssize_t n;
        while ((n = ::read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
        }
        if (n != 0) started = -1;  // the pipe closes on exec
    }
    ::close(report[0]);
    if (started <= 0) {
        Trace("starting " + rel + " failed: " + std::strerror(error));
        return 0;
    }
    // The links must outlive the loader's work in the program.
    if (!pin.WaitMapped(started, 10000)) {
        Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, started, 0)));
        if (pidFd.fd >= 0) ::syscall(SYS_pidfd_send_signal, pidFd.fd, SIGKILL, nullptr, 0);
        Trace("starting " + rel + " failed: it did not load its libraries within 10 s and was stopped");
        return 0;
    }
    Trace("started " + rel);
    return 1;
}

int Agent::Close(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
        Trace("closing \"" + name + "\" refused: not a bare file name");
        return 0;
    }
    const std::string prefix = m_root.Path() == "/" ? "/" : m_root.Path() + "/";
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    int closed = 0;
    while (const dirent* e = closed ? nullptr : ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end || pid == ::getpid()) continue;
        // The descriptor pins the process: the signal cannot reach a later one of the same number.
        Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
        if (pidFd.fd < 0) continue;
        const std::string base = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        char exe[PATH_MAX] = {};
        const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof(exe) - 1);
        if (n <= 0) continue;
        const std::string program(exe, static_cast<size_t>(n));
        if (program.compare(0, prefix.size(), prefix) != 0) continue;
        // A program replaced (an upload renamed over it) or removed while it
        // runs shows its former path followed by " (deleted)": it is still
        // the instance of that name.
        const std::string leaf = program.substr(program.find_last_of('/') + 1);
        if (leaf != name && leaf != name + " (deleted)") continue;
        ::syscall(SYS_pidfd_send_signal, pidFd.fd, SIGTERM, nullptr, 0);
        pollfd p{pidFd.fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            ::syscall(SYS_pidfd_send_signal, pidFd.fd, SIGKILL, nullptr, 0);
            ::poll(&p, 1, 5000);
        }
        Trace("closed " + program + " (process " + e->d_name + ")");
        closed = 1;
    }
    ::closedir(proc);
    return closed;
}

int Agent::OpenForRead(const std::string& named, Fd& file, int& size) {
    file.fd = m_root.Open(named, kReadOpen);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Trace("reading " + named + " failed: missing or not a regular file");
        return 0;
    }
    if (st.st_size > MaxFile()) {
        Trace("reading " + named + " refused: " + std::to_string(st.st_size) + " bytes exceed the limit");
        return 0;
    }
    size = static_cast<int>(st.st_size);
    return 1;
}

int Agent::Pack(const std::string& path, std::string& output, std::string& why) {
    std::string rel;
    if (!m_root.Relative(path, rel, why)) {
        why = "packing refused: " + why;
        Trace(why);
        return 0;
    }
    Fd source(m_root.Open(rel, O_PATH | O_CLOEXEC));
    if (source.fd < 0) {
        why = "packing " + rel + " refused: " + std::strerror(errno);
        Trace(why);
        return 0;
    }
    std::string leaf;
    Fd dir(m_root.OpenParent(rel, false, leaf, why));
    struct stat st {};
    if (dir.fd < 0 || (::fstatat(dir.fd, (leaf + ".7z").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       !S_ISREG(st.st_mode))) {
        why = "packing " + rel + " refused: the archive path is not a regular file";
        Trace(why);
        return 0;
    }
    const std::string sourcePath = m_root.Path() + "/" + rel;
    const CMyStringW command = CCmdLineExecute::QuoteArgument(m_settings.SevenZip.GetBuffer()) +
                               u" a -t7z -y -ssw -mx1 " +
                               CCmdLineExecute::QuoteArgument(Wide(sourcePath + ".7z").GetBuffer()) + u" " +
                               CCmdLineExecute::QuoteArgument(Wide(sourcePath).GetBuffer());
    CCmdLineExecute runner;
    CMyStringW text;
    if (!runner.ExecuteCmdLine(command.GetBuffer(), text, 600000)) text = u"the 7-Zip run took longer than 10 minutes";
    output = vireo::Narrow(text);
    Trace("packed " + rel + " into " + rel + ".7z");
    return 1;
}

int Agent::List(const std::string& path, std::string& out) {
    std::string rel, why;
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    int fd;
    if (local.empty() || local == "." || local == m_root.Path()) {
        fd = ::openat(m_root.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        if (!Resolve("listing", path, rel)) return 0;
        fd = m_root.Open(rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        names.push_back(folder ? name + "/" : name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    CMyArray<CMyStringW> list;
    for (const std::string& n : names) list.Add(Wide(n));
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    CVariableArg2FlatData::StoreStringArray(pack, list);
    int length = 0;
    const void* bytes = pack.GetStoreLinearArraysData(length);
    out.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
    return 1;
}

// The discovery answers leave from the listen address only.
unsigned int g_listenAddress = 0;
int ListenAddressOnly(CMyArray<unsigned int>& addresses) {
    addresses.SetArraySize(0);
    addresses.Add(g_listenAddress);
    return 1;
}
int LoopbackMask(unsigned int address, unsigned int& mask) {
    if ((ntohl(address) >> 24) != 127) return 0;
    mask = htonl(0xFF000000u);
    return 1;
}

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t ignored = ::write(g_stopPipe[1], &number, 1);
    (void)ignored;
}

class Responder : public CGetConnectivityFromUDPBroadCastwithTimeEstimate {
public:
    ~Responder() override { ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate(); }

protected:
    // The host address list always carries 127.0.0.1 as well; with a listen
    // address set, what arrives on another address goes unanswered.
    void OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in local) override {
        if (g_listenAddress != 0 && local.sin_addr.s_addr != g_listenAddress) return;
        CGetConnectivityFromUDPBroadCastwithTimeEstimate::OnRecvUdpPack(data, length, source, local);
    }
};

}  // namespace

int RunDeployAgent(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "DeployAgent takes no arguments; its settings are in %s beside the program\n",
                     kSettingsFileName);
        return 2;
    }
    // SIGTERM and SIGINT, on whatever thread they arrive, wake the main
    // thread through a pipe; it ends the service in order.
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) return 2;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The agent's own code is what it has mapped now, before any peer file.
    CLoadPin::DropInheritedPins();
    CLoadPin::RememberOwnObjects();
    const std::string folder = vireo::ProgramFolder();
    Settings settings;
    std::string why;
    if (!LoadSettings(folder + kSettingsFileName, settings, why)) {
        Trace(why);
        std::fprintf(stderr, "DeployAgent: %s\n", why.c_str());
        return 2;
    }
    const std::string rootFolder = settings.RootFolder.IsEmpty() ? folder : vireo::Narrow(settings.RootFolder);
    const std::string trustFile = settings.TrustFile.IsEmpty() ? folder + kTrustFileName : vireo::Narrow(settings.TrustFile);
    const std::string listen = vireo::Narrow(settings.ListenAddress);
    const int discoveryPort = settings.DiscoveryPort;
    const int port = settings.Port;
    auto agent = std::make_unique<Agent>(std::move(settings), rootFolder, trustFile);
    if (!agent->RootOpen()) {
        why = "the root folder " + rootFolder + " cannot be opened";
        Trace(why);
        std::fprintf(stderr, "DeployAgent: %s\n", why.c_str());
        return 2;
    }
    const std::string portFile = folder + kPortFileName;
    for (const std::string& own : {agent->Program(), folder + kSettingsFileName, trustFile, agent->Program() + ".log",
                                   portFile}) {
        agent->AddOwnFile(own);
    }
    // So are the files in the root the loader takes (or would take) the
    // agent's own libraries from, when the agent starts again.
    for (const std::string& own : vireo::OwnLibraryPaths(agent->RootPath())) agent->AddOwnFile(own);
    agent->SetListenAddress(CString(Utf8ToUtf16(listen).c_str()));
    if (!agent->ListenPort(static_cast<unsigned int>(port))) {
        why = "cannot listen on " + listen + " port " + std::to_string(port);
        Trace(why);
        std::fprintf(stderr, "DeployAgent: %s\n", why.c_str());
        agent.reset();
        return 2;
    }
    const unsigned int bound = agent->GetListenPort();
    if (!vireo::WritePortFile(portFile, bound))
        Trace(std::string("the port file cannot be written: ") + std::strerror(errno));
    std::unique_ptr<Responder> responder;
    if (discoveryPort > 0) {
        in_addr a{};
        if (::inet_pton(AF_INET, listen.c_str(), &a) == 1 && a.s_addr != INADDR_ANY) {
            g_listenAddress = a.s_addr;
            CEthernetUntility::SetHostIPSource(&ListenAddressOnly);
            CEthernetUntility::SetHostNetMaskSource(&LoopbackMask);
        }
        responder = std::make_unique<Responder>();
        responder->Init(static_cast<unsigned short>(discoveryPort), Utf8ToUtf16(listen).c_str(), 0);
    }
    Trace("listening on " + listen + " port " + std::to_string(bound) + ", discovery on UDP port " +
          std::to_string(discoveryPort) + ", root " + rootFolder);
    unsigned char signal = 0;
    while (::read(g_stopPipe[0], &signal, 1) != 1) {
    }
    Trace("stopping on signal " + std::to_string(signal));
    responder.reset();
    agent.reset();
    Trace("stopped");
    return 0;
}

}  // namespace deployagent
