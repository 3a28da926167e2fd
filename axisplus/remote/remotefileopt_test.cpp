// The deployment client and the remote file operations against DeployAgent
// on loopback, and against a fake agent that sends malformed replies.
#include "axisplus/remote/remotefileopt.h"
#include "axisplus/remote/myremoteupdate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/buffers/crcfile.h"
#include "basekit/net/netsendguard.h"
#include "basekit/net/udp_testhelper.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/resourcecounts.h"
#include "testsupport/tricklerelay.h"

namespace {

using namespace deploytest;
namespace fs = std::filesystem;

std::string N(const CMyStringW& s) {
    return s.GetLength() ? Utf16ToUtf8(std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength()))) : "";
}

std::vector<int> Codes(std::initializer_list<int> codes) { return std::vector<int>(codes); }

// Settings of one test: the agent's port, a short close wait.
void UsePorts(int tcp, int udp = 0, const std::u16string& broadcast = u"127.255.255.255") {
    DeploySettings s;
    s.TcpPort = static_cast<unsigned short>(tcp);
    s.UdpPort = static_cast<unsigned short>(udp ? udp : udptest::FreeUdpPort());
    s.BroadcastAddress = broadcast;
    s.CloseWaitMs = 10;
    SetDeploySettings(s);
}

// A TCP socket bound to 127.0.0.1:port (0: a free port), sharing the port
// with sockets of the same option: -1 when the bind fails.
int BoundLoopbackSocket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

class RemoteFileOpt : public ::testing::Test {
protected:
    void SetUp() override {
        agent = std::make_unique<AgentProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(agent->Start());
        UsePorts(agent->port);
        opt = std::make_unique<CRemoteFileOpt>();
    }
    void TearDown() override {
        opt.reset();
        SetDeploySettings(DeploySettings());
    }
    // The agent's requests since the last call.
    std::vector<int> NewRequests() {
        const std::vector<int> all = agent->Requests();
        std::vector<int> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }

    TempDir dir;
    std::unique_ptr<AgentProc> agent;
    std::unique_ptr<CRemoteFileOpt> opt;
    size_t seen = 0;
};

TEST_F(RemoteFileOpt, UploadWritesOnceSkipsEqualFilesAndReportsEachFailure) {
    const std::string local = dir.path + "/prog.bin";
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    WriteFile(local, bytes);
    CMyStringW msg;
    EXPECT_EQ(1, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(local).c_str(), u"app/prog.bin", msg));
    EXPECT_EQ("成功升级文件", N(msg));
    EXPECT_EQ(Codes({0, 1, 2}), NewRequests());
    EXPECT_EQ(bytes, ReadFile(agent->root + "/app/prog.bin"));
    int remote = 0;
    unsigned int mine = 0;
    EXPECT_EQ(1, opt->RemoteUpdate_GetFileCRC(u"127.0.0.1", u"app/prog.bin", remote));
    ASSERT_EQ(1, CFileCRC32().GetFileCRC32(W(local).c_str(), mine));
    EXPECT_EQ(mine, static_cast<unsigned int>(remote));
    NewRequests();
    // The same content again: only the CRC query.
    EXPECT_EQ(5, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(local).c_str(), u"app/prog.bin", msg));
    EXPECT_EQ("文件相同放弃写入", N(msg));
    EXPECT_EQ(Codes({0}), NewRequests());
    // An unreadable local file: nothing is sent after the CRC query.
    EXPECT_EQ(3, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(dir.path + "/none").c_str(), u"app/x", msg));
    EXPECT_EQ("Client读取文件出错", N(msg));
    for (int code : NewRequests()) EXPECT_EQ(0, code);
    // A path the agent refuses.
    EXPECT_EQ(4, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(local).c_str(), u"../escaped.bin", msg));
    EXPECT_EQ("server写入文件失败0", N(msg));
    EXPECT_FALSE(fs::exists(dir.path + "/escaped.bin"));
    // An empty file travels as an empty request 2.
    WriteFile(dir.path + "/empty", "");
    EXPECT_EQ(1, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(dir.path + "/empty").c_str(), u"empty", msg));
    EXPECT_TRUE(agent->Log().find("request 2 (0 bytes)") != std::string::npos);
    EXPECT_EQ(0u, fs::file_size(agent->root + "/empty"));
}

TEST_F(RemoteFileOpt, DownloadGivesTheBytesOrKeepsTheEarlierFileWithTheFailure) {
    std::string bytes(70000, 'q');
    bytes[5] = '\0';
    WriteFile(agent->root + "/data.bin", bytes);
    WriteFile(agent->root + "/empty.bin", "");
    CMyStringW msg;
    const std::string local = dir.path + "/got.bin";
    EXPECT_EQ(1, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(local).c_str(), u"data.bin", msg));
    EXPECT_EQ("成功下载文件", N(msg));
    EXPECT_EQ(bytes, ReadFile(local));
    EXPECT_EQ(1, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(local).c_str(), u"empty.bin", msg));
    EXPECT_EQ("", ReadFile(local));
    WriteFile(local, "old");
    EXPECT_EQ(4, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(local).c_str(), u"missing.bin", msg));
    EXPECT_EQ("server读取文件失败", N(msg));
    EXPECT_EQ("old", ReadFile(local));
    // A failed download makes no file where there was none.
    EXPECT_EQ(4, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(dir.path + "/new.bin").c_str(), u"missing.bin", msg));
    EXPECT_FALSE(fs::exists(dir.path + "/new.bin"));
    // A local file that cannot be made: nothing is asked.
    NewRequests();
    EXPECT_EQ(4, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(dir.path + "/no/such/folder").c_str(), u"data.bin", msg));
    EXPECT_TRUE(NewRequests().empty());
}

// Many file operations, each on a link of its own, and file-operation
// objects made and ended: neither this process nor the agent holds more
// descriptors or threads after them than before.
TEST_F(RemoteFileOpt, RepeatedOperationsHoldNothingAfterwards) {
    const std::string local = dir.path + "/prog.bin", got = dir.path + "/got.bin";
    WriteFile(local, std::string(20000, 'p'));
    auto cycle = [&](int i) {
        CMyStringW msg;
        WriteFile(local, std::string(20000, static_cast<char>('a' + i % 26)));
        EXPECT_EQ(1, opt->RemoteUpdate_SendFile(u"127.0.0.1", W(local).c_str(), u"app/prog.bin", msg)) << N(msg);
        EXPECT_EQ(1, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(got).c_str(), u"app/prog.bin", msg)) << N(msg);
        EXPECT_EQ(4, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(got).c_str(), u"missing.bin", msg));
        if (i % 5 == 0) opt = std::make_unique<CRemoteFileOpt>();
    };
    for (int i = 0; i < 5; ++i) cycle(i);
    // Steady counts: the discovery that the first client of an object starts
    // opens its sockets and threads over its first rounds.
    const zrtest::ResourceCounts self = zrtest::SteadyCountsOf(0), peer = zrtest::SteadyCountsOf(agent->pid);
    for (int i = 5; i < 65; ++i) cycle(i);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, self, "here"));
    EXPECT_TRUE(zrtest::CountsComeBackTo(agent->pid, peer, "agent"));
}

TEST_F(RemoteFileOpt, RequestsCarryTheirTextsAndAnswers) {
    EXPECT_EQ(0, opt->RemoteUpdate_CloseExe(u"127.0.0.1", u"/opt/x/run.sh"));
    EXPECT_TRUE(agent->Log().find("request 7 (14 bytes)") != std::string::npos);
    EXPECT_EQ(0, opt->RemoteUpdate_CloseExe(u"127.0.0.1", u"D:\\bin\\tool.exe"));
    EXPECT_TRUE(agent->Log().find("request 7 (18 bytes)") != std::string::npos);
    CMyStringW path;
    EXPECT_EQ(1, opt->RemoteUpdate_GetServerPath(u"127.0.0.1", path));
    EXPECT_EQ(agent->program, N(path));
    fs::create_directories(agent->root + "/logs/sub");
    WriteFile(agent->root + "/logs/a.txt", "alpha");
    CMyArray<CMyStringW> list;
    EXPECT_EQ(1, opt->RemoteUpdate_GetStringList(u"127.0.0.1", CMyStringW(u"logs"), list));
    ASSERT_EQ(2, list.GetSize());
    EXPECT_EQ("a.txt", N(list[0]));
    EXPECT_EQ("sub/", N(list[1]));
    EXPECT_EQ(0, opt->RemoteUpdate_GetStringList(u"127.0.0.1", CMyStringW(u"/etc"), list));
    const std::string prog = agent->PlaceIdle("bin/prog");
    agent->Trust(prog);
    EXPECT_EQ(1, opt->RemoteUpdate_RunExe(u"127.0.0.1", W(prog).c_str()));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(agent->root + "/bin/started.txt").size() == 1; }, 10000, 10));
    KillIdle(agent->root + "/bin/started.txt");
    CMyStringW text;
    EXPECT_EQ(1, opt->RemoteUpdate_Remote7Zip(u"127.0.0.1", u"logs", text));
    EXPECT_NE(std::string::npos, N(text).find("Everything is Ok")) << N(text);
    EXPECT_TRUE(fs::is_regular_file(agent->root + "/logs.7z"));
    EXPECT_EQ(0, opt->RemoteUpdate_Request8(u"127.0.0.1", u"x"));
    EXPECT_EQ(0, opt->RemoteUpdate_Request9(u"127.0.0.1"));
    EXPECT_TRUE(agent->Log().find("request 9 (4 bytes)") != std::string::npos);
    EXPECT_EQ(1, opt->RemoteUpdate_Request14(u"127.0.0.1", u"x", text));
    EXPECT_EQ(1, opt->RemoteUpdate_Request16(u"127.0.0.1", text));
    EXPECT_TRUE(agent->Log().find("request 16 (2 bytes)") != std::string::npos);
    EXPECT_EQ(17, opt->RemoteUpdate_Request17(u"127.0.0.1", u"x", text));
    // Request 12 closes the link after its reply.
    Cclient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent->port), 0, 0));
    CMyStringW twelve(u"p");
    EXPECT_EQ(1, c.Request12OnServer(twelve));
    EXPECT_EQ(0, twelve.GetLength());
    EXPECT_EQ(0, c.BeConnect());
    CMyStringW eleven(u"unchanged");
    EXPECT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent->port), 0, 0));
    EXPECT_EQ(1, c.Request11OnServer(eleven));
    EXPECT_EQ(0, eleven.GetLength());
    EXPECT_TRUE(agent->Log().find("request 11 (0 bytes)") != std::string::npos);
    EXPECT_TRUE(agent->Log().find("request 18 (0 bytes)") != std::string::npos);
    c.UserCloseConnect();
}

TEST_F(RemoteFileOpt, PackDownloadAndUnpackAFolder) {
    fs::create_directories(agent->root + "/logs/day 2");
    WriteFile(agent->root + "/logs/a.txt", "alpha");
    WriteFile(agent->root + "/logs/day 2/b.bin", std::string(5000, 'b'));
    const std::string local = dir.path + "/here/logs";
    fs::create_directories(dir.path + "/here");
    CMyStringW msg;
    ASSERT_EQ(1, opt->RemoteUpdate_Remote7ZipDownload(u"127.0.0.1", W(local).c_str(), W(agent->root + "/logs").c_str(),
                                                      msg))
        << N(msg);
    EXPECT_TRUE(fs::is_regular_file(local + ".7z"));
    // The archive holds the folder itself, so it unpacks as logs/logs.
    EXPECT_EQ("alpha", ReadFile(local + "/logs/a.txt"));
    EXPECT_EQ(std::string(5000, 'b'), ReadFile(local + "/logs/day 2/b.bin"));
    EXPECT_EQ(0, opt->RemoteUpdate_Remote7ZipDownload(u"127.0.0.1", W(dir.path + "/none").c_str(), u"none", msg));
    EXPECT_EQ(0, N(msg).rfind("Remote7ZIp \r\n", 0)) << N(msg);
}

TEST(RemoteFileOptNoAgent, EveryConnectingOperationGivesTwoAndTheEndStopsTheDiscovery) {
    const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);  // nothing listens there
        return ntohs(a.sin_port);
    }();
    UsePorts(port);
    {
        CRemoteFileOpt opt;
        EXPECT_NE(nullptr, g_pConnectivity);
        CMyStringW msg, text;
        CMyArray<CMyStringW> list;
        int crc = 0;
        EXPECT_EQ(2, opt.RemoteUpdate_SendFile(u"127.0.0.1", u"/etc/hostname", u"x", msg));
        EXPECT_EQ("远程服务连接失败", N(msg));
        msg = u"";
        EXPECT_EQ(2, opt.RemoteUpdate_GetFile(u"127.0.0.1", u"/tmp/never-written", u"x", msg));
        EXPECT_EQ("远程服务连接失败", N(msg));
        EXPECT_EQ(2, opt.RemoteUpdate_RunExe(u"127.0.0.1", u"x"));
        EXPECT_EQ(2, opt.RemoteUpdate_CloseExe(u"127.0.0.1", u"x"));
        EXPECT_EQ(2, opt.RemoteUpdate_Request8(u"127.0.0.1", u"x"));
        EXPECT_EQ(2, opt.RemoteUpdate_Request9(u"127.0.0.1"));
        EXPECT_EQ(2, opt.RemoteUpdate_GetFileCRC(u"127.0.0.1", u"x", crc));
        EXPECT_EQ(2, opt.RemoteUpdate_Remote7Zip(u"127.0.0.1", u"x", text));
        EXPECT_EQ(2, opt.RemoteUpdate_Request14(u"127.0.0.1", u"x", text));
        EXPECT_EQ(2, opt.RemoteUpdate_Request15(u"127.0.0.1", u"x", text));
        EXPECT_EQ(2, opt.RemoteUpdate_Request16(u"127.0.0.1", text));
        EXPECT_EQ(2, opt.RemoteUpdate_Request17(u"127.0.0.1", u"x", text));
        EXPECT_EQ(2, opt.RemoteUpdate_GetServerPath(u"127.0.0.1", text));
        EXPECT_EQ(2, opt.RemoteUpdate_GetStringList(u"127.0.0.1", CMyStringW(u"x"), list));
        // The packed download stops at its first step, which names itself.
        msg = u"";
        EXPECT_EQ(0, opt.RemoteUpdate_Remote7ZipDownload(u"127.0.0.1", u"/tmp/never-written", u"x", msg));
        EXPECT_EQ(0u, N(msg).rfind("Remote7ZIp \r\n", 0)) << N(msg);
        EXPECT_FALSE(fs::exists("/tmp/never-written"));
        EXPECT_FALSE(fs::exists("/tmp/never-written.7z"));
    }
    EXPECT_EQ(nullptr, g_pConnectivity);
    SetDeploySettings(DeploySettings());
}

TEST_F(RemoteFileOpt, ConnectRetryGivesTheLastAttemptsResult) {
    Cclient c;
    EXPECT_EQ(1, c.ConnectTargetIPRetry(u"127.0.0.1", agent->port, 0));
    EXPECT_EQ(1, c.UserCloseConnect());
    EXPECT_EQ(0, c.BeConnect());
    // Nobody listens on the port of a stopped agent: every attempt fails for 2 s.
    const int port = agent->port;
    ASSERT_EQ(0, agent->Terminate());
    // The port stays bound here, never listening, while the attempts run: no
    // other program's listener can take it, and no attempt's own local port
    // can be it (a socket connecting to itself), so each attempt is refused.
    const int hold = BoundLoopbackSocket(port);
    ASSERT_GE(hold, 0) << std::strerror(errno);
    EXPECT_EQ(0, c.ConnectTargetIPRetry(u"127.0.0.1", port, 0));
    ::close(hold);
}

TEST_F(RemoteFileOpt, AFileGoesAndComesBackWholeOverALateSlowLink) {
    // 400 ms late each way, 8 KiB/s in writes of 100 bytes: each transfer of
    // the 24 KiB file takes seconds, and the file arrives whole both ways.
    zrtest::TrickleRelay relay(agent->port, {400, 8192, 100});
    ASSERT_GT(relay.Port(), 0);
    const std::string local = dir.path + "/slow.bin", back = dir.path + "/back.bin";
    std::string bytes(24 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 509);
    WriteFile(local, bytes);
    Cclient c;
    ASSERT_EQ(1, c.ConnectTargetIPRetry(u"127.0.0.1", relay.Port(), 0));
    EXPECT_EQ(1, c.SendFile2Server(W(local).c_str(), CMyStringW(u"app/slow.bin")));
    EXPECT_EQ(bytes, ReadFile(agent->root + "/app/slow.bin"));
    int remote = 0;
    unsigned int mine = 0;
    EXPECT_EQ(1, c.GetFileCRCFromServer(CMyStringW(u"app/slow.bin"), remote));
    ASSERT_EQ(1, CFileCRC32().GetFileCRC32(W(local).c_str(), mine));
    EXPECT_EQ(mine, static_cast<unsigned int>(remote));
    EXPECT_EQ(1, c.GetFileFromServer(W(back).c_str(), CMyStringW(u"app/slow.bin")));
    EXPECT_EQ(bytes, ReadFile(back));
    EXPECT_EQ(1, c.BeConnect());
    EXPECT_EQ(1, c.UserCloseConnect());
}

TEST(DeployConnect, ARetryGivesUpInTimeWhenTheAgentsHandshakeAnswersAreLost) {
    // A listener whose accept queue is full drops every new handshake, as a
    // link that loses the agent's answers does: a connect to it gets no
    // answer at all, and the system would retry it for two minutes.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(full, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(0, ::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(full, 0));
    ASSERT_EQ(0, ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &length));
    const int port = ntohs(a.sin_port);
    const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, ::connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a));
    UsePorts(port);
    std::atomic<int> result{-1};
    {
        Cclient c;
        std::thread attempt([&] { result = c.ConnectTargetIPRetry(u"127.0.0.1", port, 0); });
        // Given up within the retry's 2 s (waited for far longer here).
        const bool gaveUp = zrtest::WaitUntil([&] { return result.load() != -1; }, 15000, 10);
        ::close(full);  // refuses an attempt still waiting
        attempt.join();
        EXPECT_TRUE(gaveUp) << "the retry still waited for its connect after 15 s";
        EXPECT_EQ(0, result.load());
        EXPECT_EQ(0, c.BeConnect());
    }
    ::close(queued);
    SetDeploySettings(DeploySettings());
}

// Destinations the discovery sent to while the recorder was installed.
std::mutex g_sentLock;
std::set<uint32_t> g_sent;
bool RecordDestination(uint32_t address) {
    std::lock_guard<std::mutex> hold(g_sentLock);
    g_sent.insert(address);
    return (ntohl(address) >> 24) == 127;
}

TEST(DeployDiscovery, ADefaultClientAsksOnLoopbackOnly) {
    SetDeploySettings(DeploySettings());
    SetNetSendGuard(&RecordDestination);
    {
        Cclient client;
        EXPECT_TRUE(zrtest::WaitUntil([] {
            std::lock_guard<std::mutex> hold(g_sentLock);
            return !g_sent.empty();
        }, 10000, 10));
        DeleteDeployConnectivity();
    }
    SetNetSendGuard(nullptr);
    std::lock_guard<std::mutex> hold(g_sentLock);
    EXPECT_EQ(std::set<uint32_t>{udptest::Addr("127.255.255.255")}, g_sent);
}

TEST(DeployDiscovery, TheMasterListNamesTheAgentsHeardThroughEachLocalAddress) {
    TempDir dir;
    const int udp = udptest::FreeUdpPort();
    udptest::HostList hosts({"127.0.0.2"}, 8);
    UsePorts(1, udp, u"127.0.0.3");
    SetDebugOutputCapture(true);
    {
        CRemoteFileOpt opt;
        CMyArray<master2client> list;
        // Nobody answers yet: no record.
        EXPECT_EQ(1, opt.RemoteUpdate_GetMasterClientList(list));
        EXPECT_EQ(0, list.GetSize());
        AgentProc agent(dir.path, "127.0.0.3", {}, 64LL * 1024 * 1024, udp);
        ASSERT_TRUE(agent.Start());
        auto heard = [&] {
            list.SetArraySize(0);
            opt.RemoteUpdate_GetMasterClientList(list);
            for (int i = 0; i < list.GetSize(); ++i)
                if (list[i].master_ip.s_addr == udptest::Addr("127.0.0.2")) return true;
            return false;
        };
        ASSERT_TRUE(zrtest::WaitUntil(heard, 15000, 50));
        TakeCapturedDebugOutput();
        list.SetArraySize(0);
        ASSERT_EQ(1, opt.RemoteUpdate_GetMasterClientList(list));
        std::vector<std::u16string> trace = TakeCapturedDebugOutput();
        int at = -1;
        for (int i = 0; i < list.GetSize(); ++i)
            if (list[i].master_ip.s_addr == udptest::Addr("127.0.0.2")) at = i;
        ASSERT_GE(at, 0);
        ASSERT_EQ(1, list[at].client_ips.GetSize());
        EXPECT_EQ(udptest::Addr("127.0.0.3"), list[at].client_ips[0]);
        std::u16string all;
        for (const auto& t : trace) all += t;
        EXPECT_NE(std::u16string::npos, all.find(u"master_ip:127.0.0.2\r\n")) << Utf16ToUtf8(all);
        EXPECT_NE(std::u16string::npos, all.find(u"127.0.0.2 To 127.0.0.3\r\n")) << Utf16ToUtf8(all);
        EXPECT_TRUE(agent.Requests().empty());  // no TCP connection
    }
    SetDebugOutputCapture(false);
    SetDeploySettings(DeploySettings());
}

bool ReadN(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n) {
        const ssize_t r = ::read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void SendFrame(int fd, int type, const std::string& payload) {
    TcpFrameHeader h{static_cast<int32_t>(16 + payload.size()), type, kTcpFrameDataMarker};
    std::string frame(reinterpret_cast<const char*>(&h), 16);
    frame += payload;
    const ssize_t ignored = ::write(fd, frame.data(), frame.size());
    (void)ignored;
}

// The next request frame of a link (other frames are passed over): its
// code and payload; false once the link ends.
bool NextRequest(int fd, int32_t& code, std::string& payload) {
    TcpFrameHeader h{};
    while (ReadN(fd, &h, 16)) {
        payload.assign(static_cast<size_t>(h.nLength - 16), '\0');
        if (!payload.empty() && !ReadN(fd, payload.data(), payload.size())) return false;
        if (h.nMarker != kTcpFrameDataMarker || h.nType != 1 || payload.size() < 8) continue;
        std::memcpy(&code, payload.data(), 4);
        return true;
    }
    return false;
}

// The head of the reply to a request: the answer and the request's queue id.
std::string ReplyHead(int32_t answer, const std::string& request) {
    std::string reply(8, '\0');
    std::memcpy(reply.data(), &answer, 4);
    std::memcpy(reply.data() + 4, request.data() + 4, 4);
    return reply;
}

// A fake agent on a raw loopback socket: it serves the first link (every
// link, one after the other, when told) with serve, on a thread of its own,
// and closes each link after it.
class LoopbackAgent {
public:
    explicit LoopbackAgent(std::function<void(int)> serve, bool everyLink = false) : m_serve(std::move(serve)) {
        // Links it accepted share the port with the stand-in StopListening binds.
        m_listen = BoundLoopbackSocket(0);
        ::listen(m_listen, 4);
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        const int listening = m_listen;
        m_thread = std::thread([this, listening, everyLink] {
            do {
                const int fd = ::accept(listening, nullptr, nullptr);
                if (fd < 0) return;
                m_serve(fd);
                ::close(fd);
            } while (everyLink && !m_stopped);
        });
    }
    ~LoopbackAgent() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
        }
        m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
        if (m_standIn >= 0) ::close(m_standIn);
    }
    int port = 0;

protected:
    // Called by serve: no later link is taken. The port stays bound, never
    // listening, so that a connect to it is refused and no other program's
    // listener can take it.
    void StopListening() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
        ::close(m_listen);
        m_listen = -1;
        m_standIn = BoundLoopbackSocket(port);
    }

private:
    std::function<void(int)> m_serve;
    std::mutex m_lock;
    int m_listen = -1;
    int m_standIn = -1;
    std::atomic<bool> m_stopped{false};
    std::thread m_thread;
};

// A fake agent that answers request 19 with a chosen reply and first sends
// the client a request of its own.
class FakeAgent : public LoopbackAgent {
public:
    // Every request is answered with code (19 unless told) and the bytes reply19.
    explicit FakeAgent(std::string reply19, int32_t code = 19)
        : LoopbackAgent([reply = std::move(reply19), code](int fd) { Serve(fd, reply, code); }) {}

private:
    static void Serve(int fd, const std::string& reply19, int32_t code19) {
        // A request from the far end, which the client must drop.
        std::string req(8, '\0');
        const int32_t code = 6;
        std::memcpy(req.data(), &code, 4);
        SendFrame(fd, 1, req);
        // A normal message 4: the client tells the user the server could not write.
        std::string note(4, '\0');
        note[0] = 4;
        SendFrame(fd, 0, note);
        int32_t asked = 0;
        std::string payload;
        while (NextRequest(fd, asked, payload)) SendFrame(fd, 2, ReplyHead(code19, payload) + reply19);
    }
};

// A record of the flat chain: {element size, count, data offset, next offset}.
std::string Record(int at, int size, int count, const std::string& data, bool last) {
    int32_t h[4] = {size, count, at + 16, last ? -1 : at + 16 + static_cast<int>(data.size())};
    return std::string(reinterpret_cast<const char*>(h), 16) + data;
}

TEST(DeployPeerInput, MalformedFolderListsGiveZeroAndTheClientGoesOn) {
    const std::string two(std::string("\x01\0\0\0\x01\0\0\0", 8));
    const std::string one(std::string("\x02\0\0\0", 4));
    const std::string text(std::string("a\0\0\0", 4));  // "a" and its NUL
    struct Case {
        const char* what;
        std::string reply;
        int result;
    } cases[] = {
        {"a count record of two elements", Record(0, 4, 2, two, false) + Record(24, 2, 2, text, true), 0},
        {"fewer texts than announced", Record(0, 4, 1, one, false) + Record(20, 2, 2, text, true), 0},
        {"a well-formed list", Record(0, 4, 1, std::string("\x01\0\0\0", 4), false) + Record(20, 2, 2, text, true), 1},
    };
    SetMessageBoxCapture(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAgent fake(c.reply);
        Cclient client;
        ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(fake.port), 0, 0));
        CMyArray<CMyStringW> list;
        EXPECT_EQ(c.result, client.GetStringListFromServer(CMyStringW(u"x"), list));
        if (c.result) {
            ASSERT_EQ(1, list.GetSize());
            EXPECT_EQ("a", N(list[0]));
        }
        EXPECT_EQ(1, client.BeConnect());  // the client went on
        client.UserCloseConnect();
        const auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(u"服务器写入文件出错", boxes[0].text);
    }
    SetMessageBoxCapture(false);
    DeleteDeployConnectivity();
}

// A checksum shorter than its four bytes, and a program path answered with
// another request's code, are refused, not read.
TEST(DeployPeerInput, ShortChecksumsAndAnswersOfAnotherCodeGiveZero) {
    SetMessageBoxCapture(true);
    {
        FakeAgent fake(std::string("\x01\x02", 2), 0);
        Cclient client;
        ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(fake.port), 0, 0));
        int crc = 12345;
        EXPECT_EQ(0, client.GetFileCRCFromServer(CMyStringW(u"x"), crc));
        EXPECT_EQ(12345, crc);
        client.UserCloseConnect();
    }
    {
        FakeAgent fake(std::string("/\0\0\0", 4), 19);
        Cclient client;
        ASSERT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(fake.port), 0, 0));
        CMyStringW path(u"unchanged");
        EXPECT_EQ(0, client.GetServerPathFromServer(path));
        EXPECT_EQ("unchanged", N(path));
        client.UserCloseConnect();
    }
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    DeleteDeployConnectivity();
}

// A close answered with a code other than 0 (none left) or 1 (one closed)
// is a failure of the close, not "nothing runs": the update does not go on.
// An upload answered with a code other than 1 is a failed write.
TEST(DeployPeerInput, CloseAndUploadAnswersOfAnotherCodeAreFailures) {
    TempDir dir;
    WriteFile(dir.path + "/f", "content");
    SetMessageBoxCapture(true);
    for (const int32_t code : {3, -1, 7}) {
        SCOPED_TRACE(code);
        {
            FakeAgent fake(std::string(), code);
            UsePorts(fake.port);
            EXPECT_EQ(0, C_MyRemoteUpdate::FullCloseExe(CMyStringW(u"127.0.0.1"), CMyStringW(u"prog")));
        }
        FakeAgent fake(std::string(), code);
        UsePorts(fake.port);
        CRemoteFileOpt opt;
        CMyStringW msg;
        EXPECT_EQ(4, opt.RemoteUpdate_SendFile(u"127.0.0.1", W(dir.path + "/f").c_str(), u"f", msg));
        EXPECT_EQ("server写入文件失败" + std::to_string(code), N(msg));
    }
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    SetDeploySettings(DeploySettings());
    DeleteDeployConnectivity();
}

// A fake agent that serves link after link: each request is answered with
// the code its table gives (1 when it names none) and no data, and its code
// is recorded. Once it has request stopAfter it takes no further link.
class PlayedAgent : public LoopbackAgent {
public:
    explicit PlayedAgent(std::map<int32_t, int32_t> answers, int32_t stopAfter = -1)
        : LoopbackAgent([this](int fd) { Serve(fd); }, true), m_answers(std::move(answers)), m_stopAfter(stopAfter) {}
    std::vector<int> Requests() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }

private:
    void Serve(int fd) {
        int32_t code = 0;
        std::string payload;
        while (NextRequest(fd, code, payload)) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_requests.push_back(code);
            }
            // Stopped before the answer: the client's next connect comes after it.
            if (code == m_stopAfter) StopListening();
            const auto named = m_answers.find(code);
            SendFrame(fd, 2, ReplyHead(named == m_answers.end() ? 1 : named->second, payload));
        }
    }
    const std::map<int32_t, int32_t> m_answers;
    const int32_t m_stopAfter;
    std::mutex m_lock;
    std::vector<int> m_requests;
};

// An update goes on to the upload only once the close says no instance is
// left (0), and succeeds only when the start says it started the program
// (1): a refused close (3) leaves the program as it was, and a start whose
// link cannot be made (2: the agent went away after the upload) is no
// started program. The agent here takes every upload.
TEST(DeployPeerInput, AnUpdateNeedsItsCloseAndItsStart) {
    TempDir dir;
    WriteFile(dir.path + "/prog", "program");
    SetMessageBoxCapture(true);
    const struct {
        const char* what;
        int32_t close;
        int32_t stopAfter;  // the request after which the agent is gone
        int result;
        std::vector<int> requests;
    } cases[] = {
        {"every step answered", 0, -1, 1, {7, 0, 1, 2, 6}},
        {"a refused close", 3, -1, 0, {7}},
        {"an agent gone after the upload", 0, 2, 0, {7, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool list : {false, true}) {
            SCOPED_TRACE(list ? "the list form" : "the one-file form");
            PlayedAgent agent({{0, -1}, {7, c.close}}, c.stopAfter);
            UsePorts(agent.port);
            CMyArray<CMyStringW> files;
            files.Add(CMyStringW(W(dir.path + "/prog").c_str()));
            const int result =
                list ? C_MyRemoteUpdate::UpdateExecAndRun2(u"127.0.0.1", files, CMyStringW(u"app"), CMyStringW(u"prog"))
                     : C_MyRemoteUpdate::UpdateExecAndRun(CMyStringW(u"127.0.0.1"), files[0], CMyStringW(u"app"),
                                                          CMyStringW(u"prog"));
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.requests, agent.Requests());
            EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
        }
    }
    SetMessageBoxCapture(false);
    SetDeploySettings(DeploySettings());
    DeleteDeployConnectivity();
}

// A fake agent that accepts the path of request 1 and loses the link halfway
// through its reply to request 10: the frame announces 64 KiB of file, the
// first 1000 bytes arrive, and the socket closes.
class HalfwayAgent : public LoopbackAgent {
public:
    HalfwayAgent() : LoopbackAgent([](int fd) { Serve(fd); }) {}

private:
    static void Serve(int fd) {
        int32_t code = 0;
        std::string payload;
        while (NextRequest(fd, code, payload)) {
            const std::string reply = ReplyHead(1, payload);
            if (code != 10) {
                SendFrame(fd, 2, reply);
                continue;
            }
            TcpFrameHeader cut{16 + 8 + 65536, 2, kTcpFrameDataMarker};
            std::string frame(reinterpret_cast<const char*>(&cut), 16);
            frame += reply + std::string(1000, 'h');
            const ssize_t ignored = ::write(fd, frame.data(), frame.size());
            (void)ignored;
            break;
        }
        ::shutdown(fd, SHUT_RDWR);
    }
};

// Every way a download can fail leaves the earlier local file byte for byte,
// with its mode and nothing beside it; a download that succeeds replaces it
// whole. A file of two names is written in place (both names stay one file),
// and emptied only once the agent's copy has come.
TEST_F(RemoteFileOpt, AFailedDownloadKeepsTheEarlierLocalFileAndOneThatSucceedsReplacesItWhole) {
    WriteFile(agent->root + "/big.bin", std::string(256 * 1024, 'b'));
    WriteFile(agent->root + "/short.bin", "new");
    const std::string folder = dir.path + "/local";
    const std::string local = folder + "/settings.ini";
    const std::string earlier = "earlier settings\n" + std::string(100, 'e');
    HalfwayAgent halfway;
    struct Case {
        const char* what;
        const char16_t* remote;
        int port;          // 0: the agent's
        rlim_t fileLimit;  // 0: none
        bool linked;       // a second name of the local file
        int result;
        const char* content;  // null: the earlier content
    } cases[] = {
        {"a file the agent does not have", u"missing.bin", 0, 0, false, 4, nullptr},
        {"a path the agent refuses", u"../escaped.bin", 0, 0, false, 4, nullptr},
        {"a link lost halfway through the file", u"big.bin", halfway.port, 0, false, 4, nullptr},
        {"a local disk that takes only a part of the file", u"big.bin", 0, 64 * 1024, false, 4, nullptr},
        {"a file the agent does not have, into a file of two names", u"missing.bin", 0, 0, true, 4, nullptr},
        {"a file the agent sends", u"short.bin", 0, 0, false, 1, "new"},
        {"a file the agent sends, into a file of two names", u"short.bin", 0, 0, true, 1, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteFile(local, earlier);
        ASSERT_EQ(0, ::chmod(local.c_str(), 0640));
        std::set<std::string> names{"settings.ini"};
        if (c.linked) {
            ASSERT_EQ(0, ::link(local.c_str(), (folder + "/other").c_str()));
            names.insert("other");
        }
        UsePorts(c.port ? c.port : agent->port);
        CMyStringW msg;
        {
            std::optional<zrtest::FileSizeLimit> limit;
            if (c.fileLimit) {
                limit.emplace(c.fileLimit);
                ASSERT_TRUE(limit->set());
            }
            EXPECT_EQ(c.result, opt->RemoteUpdate_GetFile(u"127.0.0.1", W(local).c_str(), c.remote, msg));
        }
        EXPECT_EQ(c.result == 1 ? "成功下载文件" : "server读取文件失败", N(msg));
        // Compared whole; a mismatch shows its size and start only.
        const std::string expected = c.content ? c.content : earlier;
        const auto same = [&](const std::string& file) {
            const std::string got = ReadFile(file);
            EXPECT_TRUE(got == expected) << file << " holds " << got.size() << " bytes: " << got.substr(0, 40);
        };
        same(local);
        if (c.linked) same(folder + "/other");
        struct stat st {};
        ASSERT_EQ(0, ::stat(local.c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777);
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
        EXPECT_EQ(names, found);
    }
    EXPECT_FALSE(fs::exists(dir.path + "/escaped.bin"));
}

TEST(DeployVanishedPc, AStoppedAgentEndsTheDownloadAndTheNextOperationProceeds) {
    TempDir dir;
    AgentProc stopped(dir.path, "127.0.0.2");
    ASSERT_TRUE(stopped.Start());
    ASSERT_GT(stopped.pid, 0);
    AgentProc other(dir.path, "127.0.0.3");
    ASSERT_TRUE(other.Start());
    WriteFile(stopped.root + "/f", "stopped");
    WriteFile(other.root + "/f", "other");
    UsePorts(stopped.port);
    {
        CRemoteFileOpt opt;
        ::kill(stopped.pid, SIGSTOP);
        CMyStringW msg;
        // The link's idle time-out ends the download (4) instead of a wait
        // without end (which the test's own time-out would show).
        EXPECT_EQ(4, opt.RemoteUpdate_GetFile(u"127.0.0.2", W(dir.path + "/a").c_str(), u"f", msg)) << N(msg);
        // The lock was given back: an operation on another agent proceeds.
        DeploySettings s = GetDeploySettings();
        s.TcpPort = static_cast<unsigned short>(other.port);
        SetDeploySettings(s);
        EXPECT_EQ(1, opt.RemoteUpdate_GetFile(u"127.0.0.3", W(dir.path + "/b").c_str(), u"f", msg));
        EXPECT_EQ("other", ReadFile(dir.path + "/b"));
        ::kill(stopped.pid, SIGCONT);
    }
    SetDeploySettings(DeploySettings());
}

}  // namespace
