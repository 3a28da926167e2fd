// Remote file operations between two processes on loopback, each beside its
// peer in the same run:
// - DeployMultiFile of 256 MiB in one file and in 4,096 files of 64 KiB to a
//   user process of the host stand-in that loaded VireoMisc, beside a plain
//   blocking TCP sender and receiver that write the same bytes to disk;
// - GetMultiFileCRC of 1,000 files of 16 KiB there, beside the same
//   checksums computed in this process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotecall_misc.h"
#include "basekit/system/myfileedit.h"
#include "standins/vireo/vireo_testhelper.h"

namespace {

namespace fs = std::filesystem;
using namespace vireotest;

CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}

// The service, the connection and the source files shared by the benchmarks below. The order of
// the members matters: svc is built from dir.path, and destruction runs backwards, so misc goes
// first and the folder last.
struct Setup {
    TempDir dir;
    ServiceProc svc{dir.path, "127.0.0.1"};
    CRemoteCall_Misc misc;
    std::vector<std::string> large, small, crcFiles;
    bool ok = false;
    Setup() {
        if (!svc.Start()) return;
        svc.Trust(VIREOMISC_PATH);
        UseClientSettings(dir.path, svc.port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        // Connect, deploy, load: the first step that fails ends the constructor, with ok still
        // false and the file lists still empty.
        if (misc.Connect(u"127.0.0.1") != 1 || misc.Deploy(W(VIREOMISC_PATH).c_str(), u"m/libVireoMisc_x64.so") != 1 ||
            misc.Load_Library(u"m/libVireoMisc_x64.so", -1) != 1)
            return;
        // One 64 KiB block, the building material of every source file. As 131 is odd, the pattern
        // runs through all 256 byte values before it repeats: 7, 138, 13 and so on.
        std::string bytes(64 << 10, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
        fs::create_directories(dir.path + "/src/s");
        {
            // 4,096 blocks of 64 KiB make 256 MiB. The inner scope closes the stream, so the file
            // is complete before anything reads it.
            std::ofstream out(dir.path + "/src/large", std::ios::binary);
            for (int i = 0; i < 4096; ++i) out << bytes;
        }
        large.push_back(dir.path + "/src/large");
        for (int i = 0; i < 4096; ++i) {
            small.push_back(dir.path + "/src/s/" + std::to_string(i));
            std::ofstream(small.back(), std::ios::binary) << bytes;
        }
        fs::create_directories(svc.root + "/crc");
        for (int i = 0; i < 1000; ++i) {
            crcFiles.push_back(svc.root + "/crc/" + std::to_string(i));
            // The file number follows the 16 KiB, so no two files have equal contents; file 999 is
            // 16,387 bytes long.
            std::ofstream(crcFiles.back(), std::ios::binary) << bytes.substr(0, 16 << 10) << i;
        }
        ok = true;
    }
};

// Built on the first call and kept until the process exits, so the service starts and the files
// are written only once.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Replaces the first from.size() characters of each path with `to`, without checking that they
// equal `from`; an empty `to` leaves the paths as they are. With from "/t/src" and to "/r/dst",
// "/t/src/s/7" becomes "/r/dst/s/7".
CMyArray<CMyStringW> Paths(const std::vector<std::string>& list, const std::string& from, const std::string& to) {
    CMyArray<CMyStringW> out;
    for (const auto& p : list) out.Add(S(to.empty() ? p : to + p.substr(from.size())));
    return out;
}

void Deploy(benchmark::State& state, const std::vector<std::string>& files) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no service");
        return;
    }
    const std::string target = s.svc.root + "/dst";
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the clock stopped, so each iteration deploys into an absent folder.
        fs::remove_all(target);
        state.ResumeTiming();
        s.misc.DeployMultiFile(Paths(files, "", ""), Paths(files, s.dir.path + "/src", target));
        // The size follows from the count: a single file is the 256 MiB one, otherwise each has 64
        // KiB. Both sets come to 268,435,456 bytes.
        bytes += static_cast<int64_t>(files.size()) * (files.size() == 1 ? 256 << 20 : 64 << 10);
    }
    state.SetBytesProcessed(bytes);
}

// The peer: a blocking TCP receiver that writes each file, and a sender.
void TcpCopy(benchmark::State& state, const std::vector<std::string>& files) {
    Setup& s = TheSetup();
    const std::string target = s.dir.path + "/tcp";
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        // open() with O_CREAT makes files but no folders, so "/s" must exist before the small
        // files arrive.
        fs::create_directories(target + "/s");
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one; getsockname then writes it into addr,
        // which the sender connects to.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        ::listen(listener, 1);
        state.ResumeTiming();
        // Both sides walk the same list in the same order over one connection, so only an 8-byte
        // size goes ahead of each file's bytes, and no name.
        std::thread receiver([&] {
            const int c = ::accept(listener, nullptr, nullptr);
            std::vector<char> buffer(1 << 20);
            for (const auto& f : files) {
                int64_t size = 0;
                ::recv(c, &size, sizeof(size), MSG_WAITALL);
                // Skips dir.path and the four characters of "/src": "/s/12" or "/large" remains
                // and is put under target.
                const int out = ::open((target + f.substr(s.dir.path.size() + 4)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                while (size > 0) {
                    // Never asks for more than is left of this file, or it would swallow the next
                    // file's size field.
                    const ssize_t got = ::recv(c, buffer.data(), std::min<int64_t>(size, buffer.size()), 0);
                    if (got <= 0) break;
                    if (::write(out, buffer.data(), static_cast<size_t>(got)) != got) break;
                    size -= got;
                }
                ::close(out);
            }
            ::close(c);
        });
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        std::vector<char> buffer(1 << 20);
        for (const auto& f : files) {
            const int in = ::open(f.c_str(), O_RDONLY);
            int64_t size = static_cast<int64_t>(fs::file_size(f));
            ::send(c, &size, sizeof(size), 0);
            ssize_t got;
            while ((got = ::read(in, buffer.data(), buffer.size())) > 0) ::send(c, buffer.data(), static_cast<size_t>(got), 0);
            ::close(in);
            bytes += size;
        }
        // The iteration lasts until the receiver has written its last file. The join also has to
        // come before the locals that the thread holds by reference go away.
        receiver.join();
        ::close(c);
        ::close(listener);
    }
    state.SetBytesProcessed(bytes);
}

// TheSetup() is evaluated as an argument, so building it falls outside the timed loop.
void BM_DeployOneFile256MiB(benchmark::State& state) { Deploy(state, TheSetup().large); }
void BM_TcpOneFile256MiB(benchmark::State& state) { TcpCopy(state, TheSetup().large); }
void BM_Deploy4096Files64KiB(benchmark::State& state) { Deploy(state, TheSetup().small); }
void BM_Tcp4096Files64KiB(benchmark::State& state) { TcpCopy(state, TheSetup().small); }

void BM_RemoteCrc1000Files(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no service");
        return;
    }
    CMyArray<int> crcs;
    // The path list is built anew in each iteration, so its 1,000 string conversions count in the
    // time.
    for (auto _ : state) s.misc.GetMultiFileCRC(Paths(s.crcFiles, "", ""), crcs);
}

void BM_LocalCrc1000Files(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (const auto& f : s.crcFiles) {
            int crc = 0;
            CMyFileEdit::CRC32(S(f).GetBuffer(), crc, 0xA00000);
            benchmark::DoNotOptimize(crc);
        }
    }
}

}  // namespace

// Real time, because much of the work is done in another process or thread, which the calling
// thread's CPU time would leave out. The fixed count keeps a run to three copies of 256 MiB.
BENCHMARK(BM_DeployOneFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TcpOneFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Deploy4096Files64KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Tcp4096Files64KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RemoteCrc1000Files)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_LocalCrc1000Files)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
