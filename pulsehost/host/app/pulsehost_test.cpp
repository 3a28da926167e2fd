// Two processes: a raw protocol client against a running pulsehost, started
// from a fresh temporary folder with listen_port 0.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/winregcontrol.h"
#include "basekit/threads/eventobject.h"
#include "pulsehost/host/app/pulsehostconfig.h"
#include "platform/win/threadprio.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

extern char** environ;

namespace {

std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> out(values.size() * 4);
    int i = 0;
    for (int v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
}

int IntAt4(const std::vector<unsigned char>& d) {
    int v = 0;
    if (d.size() >= 4) std::memcpy(&v, d.data(), 4);
    return v;
}

long long Int64At(const std::vector<unsigned char>& d) {
    long long v = 0;
    std::memcpy(&v, d.data(), 8);
    return v;
}

using CPulseHostProcess = zrtest::PulseHostProcess;

class CRawClient : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~CRawClient() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    bool Connect(int port) { return ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 0, 0) == 1; }
    // The reply id (−1: none within ms, −2: the link went down) and its data.
    int Request(int id, const std::vector<unsigned char>& payload, std::vector<unsigned char>* reply = nullptr,
                int ms = 3000) {
        unsigned int q = 0;
        if (!SendStartPairPackMsg(q, id, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size())))
            return -2;
        int msg = 0, len = 0;
        for (int i = 0; i < ms; ++i) {
            const int r = CheckForRetPackMsg(q, msg, len);
            if (r == 1) {
                const unsigned char* p = static_cast<const unsigned char*>(GetRetPackMsgData(q));
                if (reply) reply->assign(p, p + len);
                ReleasePackMsgData(q);
                return msg;
            }
            if (r == 0) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    std::vector<int> Pushes() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cPushes;
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void*, int) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_cPushes.push_back(msg);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}

private:
    std::mutex m_cMutex;
    std::vector<int> m_cPushes;
};

// A client that the server accepted (its handshake answered). The previous
// client's close reaches the server a moment later than its departure, and
// until then a new connection is declined: retry, bounded.
// 1 while the program's unexpected-exit record is open (its dump folder
// value is registered under the program's name).
int ExitRecordOpen(CPulseHostProcess& host) {
    setenv("ZR_REGISTRY_DIR", host.RegistryFolder().c_str(), 1);
    CWinRegControl reg;
    DWORD size = 0, type = 0;
    return reg.GetRegKeyValue(
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\pulsehost",
        u"LocalDumpFolder", nullptr, 0, size, type);
}

std::unique_ptr<CRawClient> ServedClient(int port) {
    for (int i = 0; i < 400; ++i) {
        auto client = std::make_unique<CRawClient>();
        if (client->Connect(port) && client->Request(0, Ints({0}), nullptr, 1000) == 1) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

}  // namespace

TEST(PulseHostProgram, ServesOneClientAndSurvivesMalformedMessages) {
    CPulseHostProcess host;
    ASSERT_GT(host.port, 0);
    std::vector<unsigned char> reply;
    long long lastCount = 0;
    {
        CRawClient client;
        ASSERT_TRUE(client.Connect(host.port));
        ASSERT_EQ(client.Request(0, Ints({0}), &reply), 1);
        EXPECT_EQ(reply, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x6e, 0x85, 0x78, 0, 0, 0, 0, 2,
                                                     0, 0, 0, 0x20, 0, 0, 0}));
        ASSERT_EQ(client.Request(29, {}, &reply), 30);
        EXPECT_EQ(reply, Ints({1, 64, 32, 16, 32, 32, 8096, 80960, 255, 500, 32}));
        ASSERT_EQ(client.Request(33, {}, &reply), 34);
        lastCount = Int64At(reply);

        // A second client is not served while the first is connected.
        CRawClient second;
        if (second.Connect(host.port)) {
            EXPECT_LT(second.Request(0, Ints({0}), nullptr, 300), 0);
        }
        // A CAN id the CAN layer does not know: the failure answer, the link stays.
        ASSERT_EQ(client.Request(39, Ints({300, 0, 4, 1}), &reply), 40);
        EXPECT_EQ(reply, Ints({0}));
        ASSERT_EQ(client.Request(33, {}, &reply), 34);
    }
    // Each malformed message, from a fresh connection, closes that connection without a reply.
    const std::vector<std::pair<int, std::vector<unsigned char>>> requests = {
        {33, Ints({0})},
        {81, Ints({1, 0, 5, 4, 0, 0, 1, 0})},
        {81, Ints({1, 0, 0, 9000, 0, 0, 1, 0})},
        {37, Ints({1, 0, 5})},
        {49, Ints({-1, 1, 1, 1, 1})},
        {99, {}},
    };
    for (const auto& r : requests) {
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->Request(r.first, r.second, nullptr, 3000), -2) << "request " << r.first;
    }
    {
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        client->SendNormalPackMsg(99, nullptr, 0);  // undefined standard pack
        EXPECT_EQ(client->Request(33, {}, nullptr, 3000), -2);
    }
    // The server kept cycling and serves the next client.
    auto served = ServedClient(host.port);
    ASSERT_TRUE(served);
    CRawClient& client = *served;
    ASSERT_EQ(client.Request(33, {}, &reply), 34);
    EXPECT_GT(Int64At(reply), lastCount);
    EXPECT_TRUE(host.LogHas("request 81 refused"));

    // Message 70 ends the process with exit code 0, the exit recorded as normal.
    EXPECT_EQ(ExitRecordOpen(host), 1);
    client.SendNormalPackMsg(70, nullptr, 0);
    client.Request(33, {}, nullptr, 300);  // flushes the grouped pack
    EXPECT_EQ(host.Wait(10000), 0);
    EXPECT_EQ(ExitRecordOpen(host), 0);
    EXPECT_NE(host.Log().find("unexpected-exit record closed: normal exit"), std::string::npos);
}

TEST(PulseHostProgram, RebuildAndTerminate) {
    CPulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        CRawClient client;
        ASSERT_TRUE(client.Connect(host.port));
        ASSERT_EQ(client.Request(0, Ints({0})), 1);
        ASSERT_EQ(client.Request(3, {}), 4);  // power-off refused by default
        ASSERT_EQ(client.Request(68, {}), 69);
    }
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request(64, {}), 65);
    EXPECT_TRUE(host.LogHas("remote power-off refused"));
    EXPECT_EQ(ExitRecordOpen(host), 1);
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(10000), 0);
    const std::string log = host.Log();
    EXPECT_NE(log.find("手动关闭服务端"), std::string::npos);
    EXPECT_EQ(ExitRecordOpen(host), 0);
    // The logged status text: the default machine's statistics line.
    EXPECT_NE(log.find("控制基础频率: 500 Hz , 最大物理轴数:16 , 最大逻辑轴数:32 , 最大线程数:32 , "), std::string::npos);
    EXPECT_NE(log.find("抢占模式: 无 , "), std::string::npos);
    EXPECT_EQ(log.find("警告: 无法打开服务端意外退出监控"), std::string::npos);
}

// A client's debug-dump request writes the crash report beside the program
// and the program goes on.
TEST(PulseHostProgram, DebugDumpRequestWritesTheCrashReport) {
    // The machine-wide event name is shared with every other program running;
    // this run gets a name of its own.
    const std::string name = "CVovoziVuzodoverDmp_test_" + std::to_string(getpid());
    setenv("ZR_PULSEHOST_DUMP_EVENT", name.c_str(), 1);
    CPulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto dumps = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(host.folder))
            if (e.path().extension() == ".dmp") ++n;
        return n;
    };
    // Signalled until the program has answered (the log names it): the
    // program may not wait on the event yet.
    auto answered = [&] { return host.Log().find("debug dump requested by a client") != std::string::npos; };
    CEventObject request(0, CString(name.c_str()).GetString(), 1);
    for (int round = 0; round < 150 && !answered(); ++round) {
        request.SetEvent();
        for (int i = 0; i < 20 && !answered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answered());
    for (int i = 0; i < 1000 && dumps() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dumps(), 1);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    EXPECT_EQ(host.Wait(0), -1);  // still running
}

// An exit nobody asked for leaves the record open.
TEST(PulseHostProgram, AKilledProgramLeavesItsExitRecordOpen) {
    CPulseHostProcess host;
    ASSERT_GT(host.port, 0);
    ASSERT_EQ(ExitRecordOpen(host), 1);
    kill(host.pid, SIGKILL);
    EXPECT_EQ(host.Wait(10000), 128 + SIGKILL);
    EXPECT_EQ(ExitRecordOpen(host), 1);
}

TEST(PulseHostSettings, FileAndCommandLine) {
    char tmpl[] = "/tmp/pulsehost_conf_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string file = folder + "/pulsehost.conf";
    {
        std::ofstream out(file);
        out << "# comment\nlisten_port = 4000\ncard = none  # trailing\n\nrealtime=off\n";
    }
    CPulseHostSettings s;
    std::string error;
    ASSERT_EQ(LoadPulseHostSettings({"--listen_port=0"}, file, s, error), 1) << error;
    EXPECT_EQ(s.listen_port, 0);  // the command line wins
    EXPECT_EQ(s.card, "none");
    EXPECT_EQ(s.realtime, "off");
    EXPECT_EQ(s.listen_address, "127.0.0.1");
    {
        std::ofstream out(file);
        out << "listen_port = 4000\nlisten_prot = 5\n";
    }
    EXPECT_EQ(LoadPulseHostSettings({}, file, s, error), 0);
    EXPECT_EQ(error, file + ":2: unknown key \"listen_prot\"");
    EXPECT_EQ(LoadPulseHostSettings({"--card=pcie"}, folder + "/none.conf", s, error), 0);
    EXPECT_EQ(error, "argument \"--card=pcie\": bad value \"pcie\" for card");
    EXPECT_EQ(LoadPulseHostSettings({"--config", folder + "/missing.conf"}, file, s, error), 0);
    EXPECT_EQ(LoadPulseHostSettings({"--listen_address=1.2.3"}, folder + "/none.conf", s, error), 0);
    std::filesystem::remove_all(folder);
}

TEST(PulseHostProgram, WithoutACardTheCardErrorIsPushedOnConnect) {
    CPulseHostProcess host({"--card=none"});
    ASSERT_GT(host.port, 0);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    std::vector<unsigned char> record;
    ASSERT_EQ(client->Request(64, {}, &record), 67);
    ASSERT_GE(record.size(), 34u);
    int code = -9, push = -9;
    std::memcpy(&code, record.data() + 24, 4);
    std::memcpy(&push, record.data() + 28, 4);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(push, 1);
    // The push of 67 arrived after reply 1.
    for (int i = 0; i < 2000 && client->Pushes().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(client->Pushes().empty());
    EXPECT_EQ(client->Pushes()[0], 67);
    // The instruction export of the error follows as 66, and its files are beside the program.
    for (int i = 0; i < 5000 && client->Pushes().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(client->Pushes().size(), 2u);
    EXPECT_EQ(client->Pushes()[1], 66);
    const std::string info = host.folder + "/ControlerInstructionsOutput/Controler_0/MainDlgInfo.log";
    EXPECT_TRUE(std::filesystem::exists(info));
    // It holds the whole status text: the statistics line and the error.
    std::ifstream in(info);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("峰值指令池指令数目:"), std::string::npos) << text;
    EXPECT_NE(text.find("同步数据包发送物理最大延迟:"), std::string::npos);
    EXPECT_NE(text.find("控制器运行异常："), std::string::npos);
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(10000), 0);
}

TEST(PulseHostProgram, SimulatedDefaultMachineAnswersItsDevices) {
    CPulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request(64, {}), 65);  // the card started: no error
    std::vector<unsigned char> reply;
    bool exists = false;
    for (int i = 0; i < 200 && !exists; ++i) {
        ASSERT_EQ(client->Request(43, Ints({1}), &reply), 44);
        exists = reply == Ints({1});
        if (!exists) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(exists);
    ASSERT_EQ(client->Request(43, Ints({77}), &reply), 44);
    EXPECT_EQ(reply, Ints({0}));
    ASSERT_EQ(client->Request(45, Ints({1}), &reply), 46);
    EXPECT_GT(IntAt4(reply), 0);  // the simulated bus has room
    // Cycles with devices and without records send their sync packets without error.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client->Request(64, {}, &reply), 65);
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.Wait(10000), 0);
}

TEST(PulseHostProgram, SecondInstanceOnThePortExitsZero) {
    CPulseHostProcess first;
    ASSERT_GT(first.port, 0);
    CPulseHostProcess second({"--listen_port=" + std::to_string(first.port)});
    EXPECT_EQ(second.Wait(10000), 0);
    std::ifstream err(second.folder + "/stderr.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("服务端已经在运行"), std::string::npos);
    // The first one still serves.
    EXPECT_TRUE(ServedClient(first.port));
}

// Real time without the permission: one trace line says what was refused,
// and the program runs (a client is served, SIGTERM ends it with 0);
// realtime = off asks for nothing and says nothing. Run as root, the program
// is started without capabilities (setpriv), so the limits of an ordinary
// user hold for it.
TEST(PulseHostProgram, UnprivilegedRealTimeIsOneTraceLine) {
    std::vector<std::string> launcher;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed to drop root's capabilities";
        launcher = {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"};
    }
    for (const std::string mode : {"auto", "off"}) {
        SCOPED_TRACE(mode);
        CPulseHostProcess host({"--realtime=" + mode, "--card=none"}, PULSEHOST_BIN, launcher);
        ASSERT_GT(host.port, 0);
        // The link's threads ask for time-critical priority when a client comes.
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        client.reset();
        kill(host.pid, SIGTERM);
        ASSERT_EQ(host.Wait(10000), 0);
        const std::string log = host.Log();
        int lines = 0;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) lines += line.find("real-time") != std::string::npos;
        EXPECT_EQ(lines, mode == "auto" ? 1 : 0) << log;
        if (mode == "auto")
            EXPECT_NE(log.find("real-time scheduling not permitted; running with normal scheduling"), std::string::npos);
    }
}

// realtime = auto where the process may use real-time scheduling (as root,
// or with CAP_SYS_NICE / RLIMIT_RTPRIO): MainLoopThread, whose scheduler
// never leaves its loop, runs SCHED_FIFO, and nothing is traced about it.
TEST(PulseHostProgram, RealTimeReachesTheCycleThread) {
    if (!ProbeRealTimeScheduling())
        GTEST_SKIP() << "this test process may not use SCHED_FIFO (no CAP_SYS_NICE, RLIMIT_RTPRIO 0)";
    CPulseHostProcess host({"--realtime=auto", "--card=none"});
    ASSERT_GT(host.port, 0);
    auto mainLoopTid = [&] {
        const std::string tasks = "/proc/" + std::to_string(host.pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "MainLoopThread") return std::stoi(task.path().filename().string());
        }
        return 0;
    };
    int tid = 0;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (tid = mainLoopTid()) > 0; }, 10000));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return sched_getscheduler(tid) == SCHED_FIFO; }, 10000));
    sched_param param{};
    ASSERT_EQ(sched_getparam(tid, &param), 0);
    EXPECT_EQ(param.sched_priority, RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL));
    kill(host.pid, SIGTERM);
    ASSERT_EQ(host.Wait(10000), 0);
    EXPECT_EQ(host.Log().find("real-time"), std::string::npos);
}
