// Upload of a 32 MiB file through RemoteUpdate_SendFile to a DeployAgent
// process on loopback, and its download through RemoteUpdate_GetFile,
// beside a plain blocking TCP sender and a receiver process that writes the
// same bytes to disk, in the same run.
//
// Each upload alternates between two files of different content, so every
// one is written (an equal file would be skipped after the CRC query); the
// time includes the local CRC, the remote CRC query, the send and the write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/remote/remotefileopt.h"
#include "platform/win/textconv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kBytes = 32u << 20;

bool WriteAll(int fd, const char* p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, char* p, size_t n) {
    while (n) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The plain receiver: per connection a u64 length, the bytes (written to
// the file as they arrive), then one byte back.
[[noreturn]] void Receive(int listenFd, const std::string& file) {
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const int s = ::accept(listenFd, nullptr, nullptr);
        if (s < 0) ::_exit(0);
        uint64_t left = 0;
        if (ReadAll(s, reinterpret_cast<char*>(&left), 8)) {
            const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            while (left) {
                const ssize_t r = ::read(s, chunk.data(), std::min<uint64_t>(left, chunk.size()));
                if (r <= 0) break;
                WriteAll(out, chunk.data(), static_cast<size_t>(r));
                left -= static_cast<uint64_t>(r);
            }
            ::close(out);
            const char ack = 1;
            WriteAll(s, &ack, 1);
        }
        ::close(s);
    }
}

struct World {
    std::string dir, files[2];
    pid_t agent = -1, receiver = -1;
    int agentPort = 0, plainPort = 0;
    int uploadTurn = 0;

    World() {
        char name[] = "/tmp/deploy_bench_XXXXXX";
        dir = ::mkdtemp(name);
        fs::create_directories(dir + "/agent");
        fs::create_directories(dir + "/root");
        std::mt19937_64 random(7);
        for (int i = 0; i < 2; ++i) {
            std::string bytes(kBytes, '\0');
            for (size_t j = 0; j < kBytes; j += 8) {
                const uint64_t v = random();
                std::memcpy(&bytes[j], &v, 8);
            }
            files[i] = dir + "/file" + std::to_string(i);
            std::ofstream(files[i], std::ios::binary) << bytes;
        }
        // The plain receiver is forked before any thread of this process starts.
        const int l = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(l, 4);
        socklen_t len = sizeof(a);
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
        plainPort = ntohs(a.sin_port);
        receiver = ::fork();
        if (receiver == 0) Receive(l, dir + "/plain.out");
        ::close(l);

        const std::string program = dir + "/agent/DeployAgent";
        fs::copy_file(DEPLOYAGENT_PATH, program);
        std::ofstream(dir + "/agent/DeployAgent.json")
            << "{\"Port\": 0, \"DiscoveryPort\": 0, \"RootFolder\": \"" << dir << "/root\"}\n";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::posix_spawn(&agent, program.c_str(), nullptr, nullptr, argv, environ);
        for (int i = 0; i < 2000 && agentPort == 0; ++i) {
            std::ifstream(dir + "/agent/DeployAgent.port") >> agentPort;
            if (!agentPort) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        DeploySettings s;
        s.TcpPort = static_cast<unsigned short>(agentPort);
        s.CloseWaitMs = 0;
        SetDeploySettings(s);
    }
    ~World() {
        for (pid_t p : {agent, receiver}) {
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
        }
        fs::remove_all(dir);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_RemoteUpdateSendFile(benchmark::State& state) {
    World& w = TheWorld();
    if (w.agentPort == 0) {
        state.SkipWithError("DeployAgent did not start");
        return;
    }
    DeploySettings saved = GetDeploySettings(), s = saved;
    s.IdleTimeOutMs = static_cast<int>(state.range(0));
    SetDeploySettings(s);
    CRemoteFileOpt opt;
    const std::u16string remote = u"upload.bin";
    int& turn = w.uploadTurn;  // kept across runs: the remote copy holds the last file sent
    for (auto _ : state) {
        CMyStringW message;
        const std::u16string local = Utf8ToUtf16(w.files[turn ^= 1]);
        const int result = opt.RemoteUpdate_SendFile(u"127.0.0.1", local.c_str(), remote.c_str(), message);
        if (result != 1) {
            const std::string why = "the upload gave " + std::to_string(result) + ": " +
                                    Utf16ToUtf8(std::u16string(message.GetBuffer(), static_cast<size_t>(message.GetLength())));
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
    SetDeploySettings(saved);
}
BENCHMARK(BM_RemoteUpdateSendFile)->Arg(10000)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Download of the 32 MiB file that an upload left on the agent, through
// RemoteUpdate_GetFile into a local file (one request, the file in one reply
// frame, written).
void BM_RemoteUpdateGetFile(benchmark::State& state) {
    World& w = TheWorld();
    if (w.agentPort == 0) {
        state.SkipWithError("DeployAgent did not start");
        return;
    }
    CRemoteFileOpt opt;
    const std::u16string remote = u"download.bin", local = Utf8ToUtf16(w.dir + "/downloaded.bin");
    CMyStringW message;
    if (opt.RemoteUpdate_SendFile(u"127.0.0.1", Utf8ToUtf16(w.files[0]).c_str(), remote.c_str(), message) != 1 &&
        !fs::exists(w.dir + "/root/download.bin")) {
        state.SkipWithError("the file to download could not be placed");
        return;
    }
    for (auto _ : state) {
        if (opt.RemoteUpdate_GetFile(u"127.0.0.1", local.c_str(), remote.c_str(), message) != 1) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_RemoteUpdateGetFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// One whole operation on a small file: connect, one request, close.
void BM_RemoteUpdateGetFileCRCSmall(benchmark::State& state) {
    World& w = TheWorld();
    std::ofstream(w.dir + "/root/small.txt") << "small";
    CRemoteFileOpt opt;
    for (auto _ : state) {
        int crc = 0;
        if (opt.RemoteUpdate_GetFileCRC(u"127.0.0.1", u"small.txt", crc) != 1) {
            state.SkipWithError("the CRC query failed");
            break;
        }
    }
}
void BM_Phases(benchmark::State& state) {
    World& w = TheWorld();
    DeploySettings saved = GetDeploySettings(), s = saved;
    s.IdleTimeOutMs = static_cast<int>(state.range(0));
    SetDeploySettings(s);
    double t[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        auto* c = new Cclient();
        auto b = std::chrono::steady_clock::now();
        c->ConnectTargetIP(u"127.0.0.1", w.agentPort, 0, 0);
        if (state.range(1)) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto d = std::chrono::steady_clock::now();
        int crc = 0;
        c->GetFileCRCFromServer(CMyStringW(u"small.txt"), crc);
        auto e = std::chrono::steady_clock::now();
        c->UserCloseConnect();
        auto f = std::chrono::steady_clock::now();
        delete c;
        auto g = std::chrono::steady_clock::now();
        t[0] += std::chrono::duration<double, std::milli>(d - b).count();
        t[1] += std::chrono::duration<double, std::milli>(e - d).count();
        t[2] += std::chrono::duration<double, std::milli>(f - e).count();
        t[3] += std::chrono::duration<double, std::milli>(g - f).count() + std::chrono::duration<double, std::milli>(b - a).count();
    }
    state.counters["connect"] = t[0] / state.iterations();
    state.counters["request"] = t[1] / state.iterations();
    state.counters["close"] = t[2] / state.iterations();
    state.counters["ctor_dtor"] = t[3] / state.iterations();
    SetDeploySettings(saved);
}
BENCHMARK(BM_Phases)->Args({-1, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteUpdateGetFileCRCSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTcpToDisk(benchmark::State& state) {
    World& w = TheWorld();
    int turn = 0;
    std::vector<char> bytes(kBytes);
    for (auto _ : state) {
        // The sender reads its file as the upload does.
        std::ifstream(w.files[turn ^= 1], std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(kBytes));
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(w.plainPort));
        char ack = 0;
        const uint64_t n = kBytes;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            !WriteAll(s, reinterpret_cast<const char*>(&n), 8) || !WriteAll(s, bytes.data(), kBytes) ||
            !ReadAll(s, &ack, 1)) {
            ::close(s);
            state.SkipWithError("the plain transfer failed");
            break;
        }
        ::close(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_PlainTcpToDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
