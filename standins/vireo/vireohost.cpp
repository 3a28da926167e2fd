#include "standins/vireo/vireohost.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "basekit/system/tracelog.h"
#include "standins/vireo/vireosettings.h"
#include "standins/vireo/vireowire.h"
#include "platform/win/normalthread.h"
#include "platform/win/pipesignalhold.h"
#include "platform/win/textconv.h"

namespace {

using namespace vireo;

void Trace(const std::string& text) { TraceLog2File("Vireo host", 0, text.c_str()); }

// One link to a service. The call lock keeps the calls of one handle in
// order: a user process never runs two calls at once.
struct Link {
    std::mutex call;
    int fd = -1;
    bool broken = false;
    std::string target;
    Frame frame;

    ~Link() {
        if (fd >= 0) ::close(fd);
    }
    void Break(const std::string& why) {
        if (!broken) Trace("link to " + target + " ends: " + why);
        broken = true;
        ::shutdown(fd, SHUT_RDWR);
    }
};

std::mutex g_linksLock;
std::unordered_map<int, std::shared_ptr<Link>> g_links;
std::atomic<int> g_lastHandle{0};

std::shared_ptr<Link> Find(int handle) {
    std::lock_guard<std::mutex> hold(g_linksLock);
    auto it = g_links.find(handle);
    return it == g_links.end() ? nullptr : it->second;
}

std::string FromWide(const WCHAR* text) {
    return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

Settings ClientSettings() {
    Settings s;
    const char* named = std::getenv("VIREO_SETTINGS");
    const std::string path = named && *named ? std::string(named) : ProgramFolder() + kSettingsFileName;
    std::string why;
    if (!LoadSettings(path, s, why)) {
        Trace(why + "; the defaults apply");
        s = Settings();
    }
    return s;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Connects to the service at target and exchanges hellos within boundMs.
// The socket, or -1; address and name receive the peer's IPv4 address and
// computer name.
int OpenLink(const std::string& target, int port, int boundMs, in_addr& address, std::string& name) {
    const int64_t deadline = NowMs() + boundMs;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target.c_str(), nullptr, &hints, &found) != 0 || !found) {
        Trace("target " + target + " cannot be resolved");
        return -1;
    }
    sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    address = sa.sin_addr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        // A signal ends the wait, not the connect (which goes on meanwhile):
        // wait again for the rest of the bound.
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0)));
        } while (n < 0 && errno == EINTR);
        ok = n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (ok) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        TuneTcpSocket(fd);
        // A host that takes none of a request for the idle time is given up
        // as a silent one is: a send (or a piece's sendfile) that makes no
        // progress that long fails, and the link breaks.
        const timeval bound{kIdleCloseMs / 1000, (kIdleCloseMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        std::string hello;
        PutU32(hello, kProtocolVersion);
        Frame f;
        std::string why;
        uint32_t version = 0;
        ok = SendFrame(fd, kHello, hello) &&
             RecvFrame(fd, f, 4096, static_cast<int>(std::max<int64_t>(deadline - NowMs(), 1)), -1, why) == kRecvOk &&
             f.type == kHello;
        Reader in(f.data);
        ok = ok && in.U32(version) && version == kProtocolVersion;
        if (ok) name.assign(f.data.begin() + 4, f.data.end());
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for the answer to a request, passing over keep-alives. A silence of
// idleMs, a closed link or a closing notice breaks the link.
bool Await(Link& l, int idleMs = kIdleCloseMs) {
    for (;;) {
        std::string why;
        const RecvResult r = RecvFrame(l.fd, l.frame, kMaxFramePayload, idleMs, -1, why);
        if (r != kRecvOk) {
            l.Break(why);
            return false;
        }
        if (l.frame.type == kKeepAlive) continue;
        if (l.frame.type == kClosing) {
            l.Break("the service closed it: " + std::string(l.frame.data.begin(), l.frame.data.end()));
            return false;
        }
        return true;
    }
}

// Sends a request and waits for its kResult; 0 when the link failed.
int Request(Link& l, uint32_t type, const std::string& payload, int idleMs = kIdleCloseMs) {
    if (l.broken) return 0;
    if (!SendFrame(l.fd, type, payload)) {
        l.Break("send failed");
        return 0;
    }
    int32_t value = 0;
    if (!Await(l, idleMs)) return 0;
    if (l.frame.type != kResult || !Reader(l.frame.data).I32(value)) {
        l.Break("unexpected answer " + std::to_string(l.frame.type));
        return 0;
    }
    return value;
}

int DeployOne(Link& l, const std::string& source, const std::string& destination) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Trace("deployment source " + source + " cannot be read");
        if (fd >= 0) ::close(fd);
        return 0;
    }
    std::string begin;
    PutU64(begin, static_cast<uint64_t>(st.st_size));
    PutU64(begin, static_cast<uint64_t>(st.st_mtim.tv_sec));
    PutU64(begin, static_cast<uint64_t>(st.st_mtim.tv_nsec));
    PutU32(begin, st.st_mode & 0777);
    begin += destination;
    if (Request(l, kDeployBegin, begin) != 1) {
        ::close(fd);
        return 0;
    }
    // Pieces go from the file to the socket without a copy through user space.
    off_t offset = 0;
    {
        // sendfile has no MSG_NOSIGNAL: a link the service closed would raise
        // SIGPIPE, whose default action ends the application that loaded this
        // library. Held for the pieces only: the requests use MSG_NOSIGNAL.
        CPipeSignalHold held;
        while (offset < st.st_size) {
            const size_t piece = static_cast<size_t>(std::min<off_t>(st.st_size - offset, kMaxDeployPiece));
            if (!SendFrameHead(l.fd, kDeployPiece, piece)) {
                l.Break("send failed");
                break;
            }
            size_t left = piece;
            while (left > 0) {
                const ssize_t n = ::sendfile(l.fd, fd, &offset, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                left -= static_cast<size_t>(n);
            }
            if (left > 0) {
                // The file shrank or the link failed: the frame cannot be
                // completed, so the link is given up.
                l.Break("deployment of " + source + " broke off");
                break;
            }
        }
    }
    ::close(fd);
    if (l.broken) return 0;
    return Request(l, kDeployEnd, std::string()) == 1 ? 1 : 0;
}

std::string JoinPeer(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

int DeployTree(Link& l, const std::string& source, const std::string& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        Trace("deployment source " + source + " does not exist");
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) return DeployOne(l, source, destination);
    if (Request(l, kMakeFolder, destination) != 1) return 0;
    DIR* dir = ::opendir(source.c_str());
    if (!dir) return 0;
    int ok = 1;
    while (ok) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = source + "/" + name;
        struct stat cs {};
        // Symbolic links and special files are not deployed.
        if (::lstat(child.c_str(), &cs) != 0 || !(S_ISREG(cs.st_mode) || S_ISDIR(cs.st_mode))) continue;
        ok = DeployTree(l, child, JoinPeer(destination, name));
    }
    ::closedir(dir);
    return ok;
}

struct Probe {
    bool answered = false;
    in_addr address{};
    std::string name;
};

// Probes the settings' target list in parallel.
std::vector<Probe> ProbeTargets() {
    const Settings s = ClientSettings();
    std::vector<std::string> targets;
    for (int i = 0; i < s.TargetList.GetSize(); ++i) targets.push_back(vireo::Narrow(s.TargetList[i]));
    if (targets.empty()) targets.push_back("127.0.0.1");
    std::vector<Probe> probes(targets.size());
    std::vector<std::thread> threads;
    // Each on a thread with an alternate signal stack (a probe that runs its
    // stack out leaves the crash record) at normal scheduling, whatever
    // thread of the application asks.
    for (size_t i = 0; i < targets.size(); ++i) {
        threads.push_back(StartNormalThread([&, i] {
            const int fd = OpenLink(targets[i], s.Port, 200, probes[i].address, probes[i].name);
            if (fd >= 0) {
                probes[i].answered = true;
                ::close(fd);
            }
        }));
    }
    for (std::thread& t : threads) t.join();
    return probes;
}

int Load(int handle, const WCHAR* libraryPath) {
    std::shared_ptr<Link> l = Find(handle);
    if (!l || !libraryPath || !*libraryPath) return 0;
    std::lock_guard<std::mutex> hold(l->call);
    return Request(*l, kLoad, FromWide(libraryPath));
}

void* Transmit(int handle, void* data, int length, void* (*allocate)(int)) {
    std::shared_ptr<Link> l = Find(handle);
    if (!l || !allocate || length < 0 || (length > 0 && !data)) return nullptr;
    std::lock_guard<std::mutex> hold(l->call);
    if (l->broken) return nullptr;
    if (!SendFrame(l->fd, kTransmit, data, static_cast<size_t>(length))) {
        l->Break("send failed");
        return nullptr;
    }
    if (!Await(*l)) return nullptr;
    if (l->frame.type == kNoReply) return nullptr;
    if (l->frame.type != kReply) {
        l->Break("unexpected answer " + std::to_string(l->frame.type));
        return nullptr;
    }
    const int size = static_cast<int>(l->frame.data.size());
    void* block = allocate(size);
    if (block && size > 0) std::memcpy(block, l->frame.data.data(), static_cast<size_t>(size));
    return block;
}

}  // namespace

int VireoHost_Init(int, const WCHAR*) { return 1; }

int VireoHost_EmumTarget(int* targets, int capacity) {
    int count = 0;
    for (const Probe& p : ProbeTargets()) {
        if (!p.answered) continue;
        if (targets && count < capacity) targets[count] = static_cast<int>(p.address.s_addr);
        ++count;
    }
    return count;
}

int VireoHost_EmumTargetName(WCHAR* text, int capacity) {
    std::u16string names;
    int count = 0;
    for (const Probe& p : ProbeTargets()) {
        if (!p.answered) continue;
        names += Utf8ToUtf16(p.name) + u",";
        ++count;
    }
    if (text && capacity > 0) {
        const size_t n = std::min(names.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(text, names.data(), n * sizeof(WCHAR));
        text[n] = 0;
    }
    return count;
}

int VireoHost_Connect(const WCHAR* target) {
    const std::string name = FromWide(target);
    if (name.empty()) return 0;
    const Settings s = ClientSettings();
    in_addr address{};
    std::string computer;
    const int fd = OpenLink(name, s.Port, 5000, address, computer);
    if (fd < 0) {
        Trace("no Vireo service answers at " + name + ":" + std::to_string(s.Port));
        return 0;
    }
    auto l = std::make_shared<Link>();
    l->fd = fd;
    l->target = name;
    const int handle = ++g_lastHandle;
    std::lock_guard<std::mutex> hold(g_linksLock);
    g_links[handle] = std::move(l);
    return handle;
}

int VireoHost_CheckConnect(int handle) {
    std::shared_ptr<Link> l = Find(handle);
    if (!l) return 0;
    std::lock_guard<std::mutex> hold(l->call);
    return Request(*l, kCheck, std::string()) == 1 ? 1 : 0;
}

int VireoHost_LoadLibrary(int handle, const WCHAR* libraryPath) { return Load(handle, libraryPath); }

int VireoHost_LoadLibrary64(int handle, const WCHAR* libraryPath) { return Load(handle, libraryPath); }

int VireoHost_DePloyFile(int handle, const WCHAR* source, const WCHAR* destination) {
    std::shared_ptr<Link> l = Find(handle);
    std::string from = FromWide(source);
    const std::string to = FromWide(destination);
    if (!l || from.empty() || to.empty()) return 0;
    for (char& c : from) {
        if (c == '\\') c = '/';
    }
    if (from[0] != '/') from = ProgramFolder() + from;
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    std::lock_guard<std::mutex> hold(l->call);
    if (l->broken) return 0;
    return DeployTree(*l, from, to);
}

void* VireoHost_Transmit(int handle, void* data, int length, void* (*allocate)(int)) {
    return Transmit(handle, data, length, allocate);
}

void* VireoHost_DirectTransmit(int handle, void* data, int length, void* (*allocate)(int)) {
    return Transmit(handle, data, length, allocate);
}

int VireoHost_Disconnect(int handle) {
    std::shared_ptr<Link> l;
    {
        std::lock_guard<std::mutex> hold(g_linksLock);
        auto it = g_links.find(handle);
        if (it == g_links.end()) return 0;
        l = std::move(it->second);
        g_links.erase(it);
    }
    std::lock_guard<std::mutex> hold(l->call);
    // The service waits up to 10 s for the user process and sends
    // keep-alives meanwhile.
    if (!l->broken) Request(*l, kDisconnect, std::string());
    ::close(l->fd);
    l->fd = -1;
    return 1;
}
