// File transfer throughput, two processes on loopback: an upload of a
// 256 MiB file into the server's root (TCP and shared memory), beside a plain
// blocking TCP sender and receiver that copy the same file to disk in
// 131,072-byte writes and flush it there at the end, as the upload does.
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
#include "bench_peers.h"

namespace {

constexpr size_t kFileSize = 256u << 20;
constexpr int kChunk = 131072;

int EnvInt(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

struct ServeMode {
    ServeMode() {
        const char* mode = std::getenv("ZR_FT_BENCH_SERVE");
        if (!mode) return;
        const std::string root = std::getenv("ZR_FT_BENCH_ROOT");
        if (std::string(mode) == "plain") {
            // Flushed to the disk at the end, as the upload's target is.
            zr_bench::ReceiveToFile(EnvInt("ZR_FT_BENCH_PORT"), root + "/plain.bin", kChunk, true);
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
    return zr_bench::SpawnSelf("filetransfer_bench_peer", {"ZR_FT_BENCH_SERVE=" + mode,
                                                           "ZR_FT_BENCH_PORT=" + std::to_string(port),
                                                           "ZR_FT_BENCH_ROOT=" + root});
}

using zr_bench::EndPeer;
using zr_bench::FreePort;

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
        zr_bench::SendFileAndWait(fd, files.source, kChunk);  // until the receiver wrote everything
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
