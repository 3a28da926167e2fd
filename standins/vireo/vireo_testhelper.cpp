#include "standins/vireo/vireo_testhelper.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "standins/vireo/vireoconfine.h"
#include "standins/vireo/vireowire.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"

extern char** environ;

namespace vireotest {

namespace fs = std::filesystem;

const HostApi& Host() {
    static const HostApi api = [] {
        HostApi a{};
        void* lib = ::dlopen(VIREO_HOST_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            ADD_FAILURE() << ::dlerror();
            std::abort();
        }
        auto bind = [lib](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(lib, name));
            if (!entry) {
                ADD_FAILURE() << "missing " << name;
                std::abort();
            }
        };
        bind(a.Init, "VireoHost_Init");
        bind(a.EmumTarget, "VireoHost_EmumTarget");
        bind(a.EmumTargetName, "VireoHost_EmumTargetName");
        bind(a.Connect, "VireoHost_Connect");
        bind(a.CheckConnect, "VireoHost_CheckConnect");
        bind(a.LoadLibrary, "VireoHost_LoadLibrary");
        bind(a.LoadLibrary64, "VireoHost_LoadLibrary64");
        bind(a.DePloyFile, "VireoHost_DePloyFile");
        bind(a.Transmit, "VireoHost_Transmit");
        bind(a.DirectTransmit, "VireoHost_DirectTransmit");
        bind(a.Disconnect, "VireoHost_Disconnect");
        return a;
    }();
    return api;
}

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

TempDir::TempDir() {
    char name[] = "/tmp/vireo_test_XXXXXX";
    path = ::mkdtemp(name);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string HashOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string hash = vireo::TrustCheck::HashFile(fd);
    ::close(fd);
    return hash;
}

ServiceProc::ServiceProc(const std::string& base, const std::string& addr, int listenPort,
                         const std::vector<std::string>& admitted, long long maxDeploy,
                         const std::string& moreSettings)
    : folder(base + "/svc-" + addr), root(base + "/root-" + addr), address(addr), port(listenPort) {
    fs::create_directories(folder);
    fs::create_directories(root);
    program = folder + "/Vireo_x64";
    fs::copy_file(VIREO_SERVICE_PATH, program, fs::copy_options::overwrite_existing);
    std::ofstream json(folder + "/Vireo_x64.json");
    json << "{\"ListenAddress\": \"" << addr << "\", \"Port\": " << listenPort << ", \"AdmittedPeers\": [";
    for (size_t i = 0; i < admitted.size(); ++i) json << (i ? ", " : "") << '"' << admitted[i] << '"';
    json << "], \"RootFolder\": \"" << root << "\", \"MaxDeployBytes\": " << maxDeploy
         << (moreSettings.empty() ? "" : ", ") << moreSettings << "}\n";
    std::ofstream(folder + "/Vireo_trusted.sha256") << HashOf(VIREO_SERVICE_PATH) << "  Vireo_x64\n"
                                                    << HashOf(VIREO_ECHO_PATH) << "  libvireo_echo.so\n";
}

ServiceProc::~ServiceProc() {
    if (pid > 0) {
        for (pid_t child : Children()) ::kill(child, SIGKILL);
        zrtest::KillChild(pid);
    }
}

bool ServiceProc::Start(const std::vector<std::string>& extraArgs, bool withoutStandardStreams) {
    const std::string portFile = folder + "/Vireo_x64.port";
    ::unlink(portFile.c_str());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (withoutStandardStreams) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    } else {
        pid = zrtest::Spawn(program, argv);
    }
    if (pid <= 0) return false;
    if (!zrtest::WaitUntil([&] { return ::access(portFile.c_str(), R_OK) == 0; }, 20000)) return false;
    std::ifstream(portFile) >> port;
    return port > 0;
}

int ServiceProc::Terminate() {
    ::kill(pid, SIGTERM);
    const int code = zrtest::WaitChild(pid, 30000);
    pid = -1;
    return code;
}

std::string ServiceProc::Log() const {
    std::ifstream in(program + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServiceProc::WaitLog(const std::string& text, int timeoutMs) const {
    return zrtest::WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeoutMs, 10);
}

std::vector<pid_t> ServiceProc::Children() const {
    std::vector<pid_t> result;
    DIR* proc = ::opendir("/proc");
    while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) result.push_back(p);
    }
    if (proc) ::closedir(proc);
    return result;
}

int ServiceProc::OpenDescriptors() const {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)e;
        ++count;
    }
    return count;
}

long long ServiceProc::Status(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atoll(line.c_str() + key.size() + 1);
    }
    return -1;
}

void ServiceProc::Trust(const std::string& file) const {
    std::ofstream(folder + "/Vireo_trusted.sha256", std::ios::app) << HashOf(file) << "\n";
}

RawPeer::RawPeer(int port) : fd(zrtest::ConnectLoopback(port)), connected(fd >= 0) {}

RawPeer::~RawPeer() {
    if (fd >= 0) ::close(fd);
}

void RawPeer::Send(uint32_t type, const std::string& payload) { vireo::SendFrame(fd, type, payload); }

void RawPeer::SendRaw(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::string RawPeer::ClosingReason() {
    vireo::Frame f;
    std::string why, reason;
    while (vireo::RecvFrame(fd, f, vireo::kMaxFramePayload, 10000, -1, why) == vireo::kRecvOk) {
        if (f.type == vireo::kClosing) reason.assign(f.data.begin(), f.data.end());
    }
    return reason;
}

std::string DeployBegin(uint64_t size, const std::string& path) {
    std::string b;
    vireo::PutU64(b, size);
    vireo::PutU64(b, 0);
    vireo::PutU64(b, 0);
    vireo::PutU32(b, 0644);
    return b + path;
}

void UseClientSettings(const std::string& dir, int port, const std::vector<std::string>& targets) {
    const std::string path = dir + "/client.json";
    std::ofstream json(path);
    json << "{\"Port\": " << port << ", \"TargetList\": [";
    for (size_t i = 0; i < targets.size(); ++i) json << (i ? ", " : "") << '"' << targets[i] << '"';
    json << "]}\n";
    json.close();
    ::setenv("VIREO_SETTINGS", path.c_str(), 1);
}

std::string Take(void* reply, int length) {
    if (!reply) return "<null>";
    std::string text(static_cast<const char*>(reply), static_cast<size_t>(length));
    std::free(reply);
    return text;
}

namespace {
thread_local int t_lastSize = -1;
void* Allocate(int size) {
    t_lastSize = size;
    return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}
}  // namespace

std::string Call(int handle, const std::string& text) {
    t_lastSize = -1;
    void* reply = Host().DirectTransmit(handle, const_cast<char*>(text.data()), static_cast<int>(text.size()), Allocate);
    return Take(reply, t_lastSize);
}

int LoopbackListener(int backlog, sockaddr_in& a) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool AttachedOnceAndDetached(const std::string& log) {
    return log == "attach\ndetach\nattach-return\n" || log == "detach\nattach\nattach-return\n";
}

}  // namespace vireotest
