// Peers of the two-process benchmarks: this program started again as the
// serving end, the framed link's echo end, and a plain blocking TCP copy of
// a file to disk (the reference of the file-moving benchmarks).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"
#include "bench_sockets.h"

extern char** environ;

namespace zr_bench {

// Answers every request with its own bytes.
class EchoLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~EchoLink() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int id, int msg, void* data, int len) override {
        SendRetPairPackMsg(id, msg + 1, data, len);
    }
};

// Starts this program again under the name argv0 with extraEnv ("NAME=value")
// added to its environment, each replacing an entry of the same name; the
// pid, or -1.
inline pid_t SpawnSelf(const std::string& argv0, const std::vector<std::string>& extraEnv) {
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(*e);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = argv0;
    char* argv[] = {a0.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Kills and reaps a peer.
inline void EndPeer(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
}

// A free loopback port (closed again: a peer binds it next).
inline int FreePort() {
    const int fd = ListenLoopback(0, 4);
    const int port = PortOf(fd);
    ::close(fd);
    return port;
}

// Accepts one connection on 127.0.0.1:port and writes what arrives to file
// in whole chunk-byte writes (with flush, then flushes the file to the disk),
// then answers one byte ("everything written").
inline void ReceiveToFile(int port, const std::string& file, size_t chunk, bool flush = false) {
    const int listener = ListenLoopback(port, 1);
    if (listener < 0) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(chunk);
    for (;;) {
        size_t have = 0;
        ssize_t n = 1;
        while (have < buffer.size() && (n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0)) > 0)
            have += static_cast<size_t>(n);
        if (have > 0 && ::write(out, buffer.data(), have) != static_cast<ssize_t>(have)) break;
        if (n <= 0) break;
    }
    if (flush) ::fsync(out);
    ::close(out);
    ::send(fd, "k", 1, MSG_NOSIGNAL);
    ::close(fd);
}

// Sends the file over fd in chunk-byte writes, closes the sending side and
// waits for the receiver's byte.
inline void SendFileAndWait(int fd, const std::string& file, size_t chunk) {
    std::vector<char> buffer(chunk);
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) WriteAll(fd, buffer.data(), static_cast<int>(n));
    ::close(in);
    ::shutdown(fd, SHUT_WR);
    char k;
    ::recv(fd, &k, 1, 0);
}

}  // namespace zr_bench
