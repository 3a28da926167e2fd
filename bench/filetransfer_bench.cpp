// File transfer throughput, two processes on loopback: an upload of a
// 256 MiB file into the server's root (TCP and shared memory), beside a plain
// blocking TCP sender and receiver that copy the same file to disk in
// 131,072-byte writes.
//
// The serving end is this program started again with ZR_FT_BENCH_SERVE set:
// "server" runs a CTcpFileTransferServer on ZR_FT_BENCH_PORT with the root
// ZR_FT_BENCH_ROOT until it is killed; "plain" accepts one TCP connection on
// ZR_FT_BENCH_PORT, writes what arrives to ZR_FT_BENCH_ROOT/plain.bin and ends.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/filetransferserver.h"
#include "platform/win/textconv.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 256u << 20;
constexpr int kChunk = 131072;

int EnvInt(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void ServePlain(int port, const std::string& root) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 1) != 0) return;
    const int fd = ::accept(listener, nullptr, nullptr);
    const int out = ::open((root + "/plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(kChunk);
    for (;;) {
        // Fill one whole chunk, then write it: 131,072-byte writes as the
        // file transfer's receiver makes them.
        size_t have = 0;
        ssize_t n = 1;
        while (have < buffer.size() && (n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0)) > 0)
            have += static_cast<size_t>(n);
        if (have > 0 && ::write(out, buffer.data(), have) != static_cast<ssize_t>(have)) break;
        if (n <= 0) break;
    }
    ::close(out);
    ::send(fd, "k", 1, MSG_NOSIGNAL);  // done: the sender stops its clock
    ::close(fd);
}

struct ServeMode {
    ServeMode() {
        const char* mode = std::getenv("ZR_FT_BENCH_SERVE");
        if (!mode) return;
        const std::string root = std::getenv("ZR_FT_BENCH_ROOT");
        if (std::string(mode) == "plain") {
            ServePlain(EnvInt("ZR_FT_BENCH_PORT"), root);
            ::_exit(0);
        }
        FileTransferSettings settings;
        settings.Port = static_cast<unsigned>(EnvInt("ZR_FT_BENCH_PORT"));
        settings.RootFolder = CString(Utf8ToUtf16(root));
        SetFileTransferSettings(settings);
        static CTcpFileTransferServer server;
        for (;;) ::pause();
    }
} g_serveMode;

pid_t SpawnPeer(const std::string& mode, int port, const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("ZR_FT_BENCH_SERVE=" + mode);
    env.push_back("ZR_FT_BENCH_PORT=" + std::to_string(port));
    env.push_back("ZR_FT_BENCH_ROOT=" + root);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = "filetransfer_bench_peer";
    char* argv[] = {a0.data(), nullptr};
    pid_t pid = -1;
    ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data());
    return pid;
}

void EndPeer(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
}

// The 256 MiB source and the server's root, made once.
struct Files {
    std::string dir, source, root;
    Files() {
        char templ[] = "/tmp/zr_ft_bench_XXXXXX";
        dir = ::mkdtemp(templ);
        source = dir + "/source.bin";
        root = dir + "/root";
        std::filesystem::create_directories(root);
        std::vector<char> block(1 << 20);
        std::mt19937 gen(7);
        for (auto& b : block) b = static_cast<char>(gen());
        std::ofstream out(source, std::ios::binary);
        for (size_t done = 0; done < kFileSize; done += block.size()) out.write(block.data(), block.size());
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void FileTransferUpload(benchmark::State& state, bool shareMemory) {
    Files& files = TheFiles();
    const int port = FreePort();
    const pid_t peer = SpawnPeer("server", port, files.root);
    FileTransferSettings settings;
    settings.Port = static_cast<unsigned>(port);
    settings.RootFolder = CString(Utf8ToUtf16(files.root));
    SetFileTransferSettings(settings);
    CTcpFileTransferClient client;
    const std::u16string ip = shareMemory ? u"" : u"127.0.0.1";
    // Wait for the server to listen.
    for (int i = 0; i < 500; ++i) {
        try {
            client.CheckTargetFileExist(ip.c_str(), Utf8ToUtf16(files.root).c_str());
            break;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    CFileTransferProcess names;
    int n = 0;
    for (auto _ : state) {
        // A new target each time: an unchanged target would resume at its end.
        const std::string target = files.root + "/up" + std::to_string(n++) + ".bin";
        client.FileTransferToTarget(ip.c_str(), Utf8ToUtf16(files.source).c_str(), Utf8ToUtf16(target).c_str());
        state.PauseTiming();
        std::filesystem::remove(target);
        std::filesystem::remove(names.GetBaseRecordFileName(Utf8ToUtf16(target).c_str()).ToUtf8());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
    EndPeer(peer);
}

void BM_FileTransferTcp(benchmark::State& state) { FileTransferUpload(state, false); }
void BM_FileTransferShareMemory(benchmark::State& state) { FileTransferUpload(state, true); }

void BM_PlainTcpCopy(benchmark::State& state) {
    Files& files = TheFiles();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        state.PauseTiming();
        const int port = FreePort();
        const pid_t peer = SpawnPeer("plain", port, files.root);
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                ::close(fd);
                fd = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        state.ResumeTiming();
        const int in = ::open(files.source.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = ::read(in, buffer.data(), buffer.size())) > 0) ::send(fd, buffer.data(), static_cast<size_t>(n), 0);
        ::close(in);
        ::shutdown(fd, SHUT_WR);
        char k;
        ::recv(fd, &k, 1, 0);  // the receiver wrote everything
        ::close(fd);
        state.PauseTiming();
        int status;
        ::waitpid(peer, &status, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

}  // namespace

BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_FileTransferTcp)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_FileTransferShareMemory)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
