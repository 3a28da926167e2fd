// Two processes: a raw protocol client against a running pulsehost, started
// from a fresh temporary folder with listen_port 0.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/winregcontrol.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/processmutex.h"
#include "pulsehost/host/app/machinesettings.h"
#include "pulsehost/host/app/pulsehostconfig.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"
#include "testsupport/storagefaults.h"
#include "testsupport/threadcaps.h"
#include "testsupport/terminaljob.h"

extern char** environ;

namespace {

using CPulseHostProcess = zrtest::PulseHostProcess;
using namespace rawclient;

// 1 while the program's unexpected-exit record is open (its dump folder
// value is registered under the program's name, "pulsehost" for the
// instance on the default port, "pulsehost_<port>" for one on another).
int ExitRecordOpen(CPulseHostProcess& host) {
    setenv("ZR_REGISTRY_DIR", host.RegistryFolder().c_str(), 1);
    CWinRegControl reg;
    DWORD size = 0, type = 0;
    const std::string name =
        host.port == CPulseHostSettings{}.listen_port ? "pulsehost" : "pulsehost_" + std::to_string(host.port);
    const std::u16string key =
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\" +
        std::u16string(name.begin(), name.end());
    return reg.GetRegKeyValue(key.c_str(), u"LocalDumpFolder", nullptr, 0, size, type);
}

using zrtest::ThreadsNamed;

// The SCHED_FIFO level of a thread; 0 for any other policy.
int FifoLevel(int tid) {
    sched_param param{};
    return sched_getscheduler(tid) == SCHED_FIFO && sched_getparam(tid, &param) == 0 ? param.sched_priority : 0;
}

// A figure of /proc/<pid>/task/<tid>/status (-1: none).
long long TaskStatusFigure(pid_t pid, int tid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    return -1;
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
    host.Signal(SIGTERM);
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
    host.Signal(SIGKILL);
    EXPECT_EQ(host.Wait(10000), 128 + SIGKILL);
    EXPECT_EQ(ExitRecordOpen(host), 1);
}

// Two servers of one user on two ports share the registry. Their records
// were one, under the program's name: the first orderly exit closed the
// record of the server still running, whose own orderly exit then failed
// to close it ("not closed, error 2") and whose kill left no open record.
// Each server's record is now its own.
TEST(PulseHostProgram, TwoServersOnTwoPortsKeepTheirOwnExitRecords) {
    CPulseHostProcess first;
    ASSERT_GT(first.port, 0);
    ASSERT_EQ(ExitRecordOpen(first), 1);
    // The second server's registry is the first one's.
    const std::string shared = first.RegistryFolder();
    CPulseHostProcess second({}, PULSEHOST_BIN, {}, [&shared](const std::string& folder) {
        std::filesystem::create_directory_symlink(shared, folder + "/registry");
    });
    ASSERT_GT(second.port, 0);
    ASSERT_EQ(ExitRecordOpen(second), 1);
    EXPECT_TRUE(second.Signal(SIGTERM));
    EXPECT_EQ(second.Wait(10000), 0);
    EXPECT_TRUE(second.LogHas("unexpected-exit record closed: normal exit", 0)) << second.Log();
    EXPECT_EQ(ExitRecordOpen(second), 0);
    EXPECT_EQ(ExitRecordOpen(first), 1) << "the other server's exit closed this server's record";
    // This one ends unasked: its record stays open.
    EXPECT_TRUE(first.Signal(SIGKILL));
    EXPECT_EQ(first.Wait(10000), 128 + SIGKILL);
    EXPECT_EQ(ExitRecordOpen(first), 1);
}

// The shared-memory objects of a server's port, as /dev/shm names them.
static std::vector<std::string> PortObjects(int port) {
    const std::vector<std::string> names = {"sem.zr_evt_CTcpLike_Port_" + std::to_string(port),
                                            "zr.CTcpLike_ConectProcess_ShareData_" + std::to_string(port)};
    std::vector<std::string> present;
    for (const std::string& n : names)
        if (std::filesystem::exists("/dev/shm/" + n)) present.push_back(n);
    return present;
}

// Whether some process listens on the TCP port (read from /proc/net/tcp,
// without connecting). A server that another test started meanwhile may
// have been given a killed server's port: the objects of that port are then
// the live server's own. A listener listens before it makes them.
static bool SomeoneListensOn(int port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state)) continue;
            const size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

// Whether the port's handshake mapping is free of every holder. The kernel
// drops a killed process's file locks when its mappings are torn down, which
// can come a little after the parent reaped it.
static bool HandshakeMappingUnheld(int port) {
    const std::string path = "/dev/shm/zr.CTcpLike_ConectProcess_ShareData_" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool unheld = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return unheld;
}

// Every exit left the port's semaphore and handshake block in /dev/shm (one
// pair per run on port 0): a confirmed exit (SIGTERM, message 70) removes
// them, and a killed server's are removed by the next server's start.
TEST(PulseHostProgram, EndedServersLeaveNoPortObjectsInSharedMemory) {
    {
        CPulseHostProcess host;
        ASSERT_GT(host.port, 0);
        ASSERT_EQ(PortObjects(host.port).size(), 2u) << "the objects this test looks for";
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Wait(10000), 0);
        EXPECT_EQ(PortObjects(host.port), std::vector<std::string>{}) << "left by SIGTERM";
    }
    {
        CPulseHostProcess host;
        ASSERT_GT(host.port, 0);
        auto client = ServedClient(host.port);
        ASSERT_TRUE(client);
        client->SendNormalPackMsg(70, nullptr, 0);
        EXPECT_EQ(host.Wait(10000), 0);
        EXPECT_EQ(PortObjects(host.port), std::vector<std::string>{}) << "left by message 70";
    }
    int killedPort = 0;
    {
        CPulseHostProcess host;
        ASSERT_GT(host.port, 0);
        killedPort = host.port;
        host.Signal(SIGKILL);
        EXPECT_EQ(host.Wait(10000), 128 + SIGKILL);
        // A killed server leaves its objects, unless a server that another
        // test started meanwhile has already swept them away.
        EXPECT_LE(PortObjects(killedPort).size(), 2u);
        for (int i = 0; i < 10000 && !HandshakeMappingUnheld(killedPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(HandshakeMappingUnheld(killedPort)) << "the killed server's lock outlived it";
    }
    CPulseHostProcess next;
    ASSERT_GT(next.port, 0);
    if (next.port != killedPort && !SomeoneListensOn(killedPort)) {
        EXPECT_EQ(PortObjects(killedPort), std::vector<std::string>{}) << "left by SIGKILL";
    }
    EXPECT_EQ(PortObjects(next.port).size(), 2u) << "the live server's own objects stay";
}

// Killed right after its start, a server left its handshake block behind
// the next start in 7 of 25 runs (the kernel lets go of a killed process's
// mappings a little after it is reaped), and every port-0 start left its
// instance lock file (51 of 51). Now the next start removes what a killed
// server left, at once, and a server that ends leaves nothing.
TEST(PulseHostProgram, NothingOfAKilledServerOutlivesTheNextStart) {
    const auto lockFile = [](int port) {
        return CProcessMutex::LockFilePathOfName(WFormat(u"PulseHost_%d", port).c_str()).ToUtf8();
    };
    for (int round = 0; round < 3; ++round) {
        int killedPort = 0;
        {
            CPulseHostProcess host;
            ASSERT_GT(host.port, 0);
            killedPort = host.port;
            ASSERT_TRUE(std::filesystem::exists(lockFile(killedPort))) << "the lock file this test looks for";
            host.Signal(SIGKILL);
            EXPECT_EQ(host.Wait(10000), 128 + SIGKILL);
        }
        CPulseHostProcess next;
        ASSERT_GT(next.port, 0);
        if (next.port != killedPort && !SomeoneListensOn(killedPort)) {
            EXPECT_EQ(PortObjects(killedPort), std::vector<std::string>{}) << "round " << round;
            EXPECT_FALSE(std::filesystem::exists(lockFile(killedPort))) << "round " << round;
        }
        next.Signal(SIGTERM);
        EXPECT_EQ(next.Wait(10000), 0);
        EXPECT_EQ(PortObjects(next.port), std::vector<std::string>{}) << "left by SIGTERM";
        EXPECT_FALSE(std::filesystem::exists(lockFile(next.port))) << "left by SIGTERM";
    }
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
    // A key set twice was taken from its last line, silently dropping the
    // first; a byte-order mark made the first key unknown.
    {
        std::ofstream out(file);
        out << "client_allow = 127.0.0.2\n# more\n client_allow=127.0.0.3\n";
    }
    EXPECT_EQ(LoadPulseHostSettings({}, file, s, error), 0);
    EXPECT_EQ(error, file + ":3: \"client_allow\" is already set on line 1");
    {
        std::ofstream out(file);
        out << "\xEF\xBB\xBFlisten_port = 4100\ncard = none\n";
    }
    ASSERT_EQ(LoadPulseHostSettings({}, file, s, error), 1) << error;
    EXPECT_EQ(s.listen_port, 4100);
    {
        std::ofstream out(file);
        out << "card = none\n\xEF\xBB\xBFlisten_port = 4100\n";  // only the file's first bytes
    }
    EXPECT_EQ(LoadPulseHostSettings({}, file, s, error), 0);
    EXPECT_EQ(LoadPulseHostSettings({"--card=pcie"}, folder + "/none.conf", s, error), 0);
    EXPECT_EQ(error, "argument \"--card=pcie\": bad value \"pcie\" for card");
    EXPECT_EQ(LoadPulseHostSettings({"--config", folder + "/missing.conf"}, file, s, error), 0);
    // The file named after --config is read, and its name is no argument of
    // its own; a --config without its file is refused, not taken as asking
    // for the default file.
    {
        std::ofstream out(folder + "/other.conf");
        out << "listen_port = 4200\n";
    }
    EXPECT_EQ(LoadPulseHostSettings({"--listen_port=0", "--config"}, folder + "/other.conf", s, error), 0);
    EXPECT_EQ(error, "argument \"--config\": expected a settings file after it");
    s = CPulseHostSettings();
    ASSERT_EQ(LoadPulseHostSettings({"--config", folder + "/other.conf", "--card=none"}, file, s, error), 1) << error;
    EXPECT_EQ(s.listen_port, 4200);
    EXPECT_EQ(s.card, "none");
    EXPECT_EQ(LoadPulseHostSettings({"--listen_address=1.2.3"}, folder + "/none.conf", s, error), 0);
    // An argument is a setting only as --key=value.
    for (const std::string arg : {"listen_port=4000", "-listen_port=4000", "xxlisten_port=4000"}) {
        s = CPulseHostSettings();
        EXPECT_EQ(LoadPulseHostSettings({arg}, folder + "/none.conf", s, error), 0) << arg;
        EXPECT_EQ(error, "argument \"" + arg + "\": expected --key=value") << arg;
        EXPECT_EQ(s.listen_port, CPulseHostSettings().listen_port) << arg;
    }
    std::filesystem::remove_all(folder);
}

// A settings file whose medium fails part way (EIO after its first line) or
// at the open is refused with a reason, whether named on the command line or
// the default file: neither the lines after the failure nor the whole file
// are silently left at their defaults. A medium that returns a few bytes per read gives every line.
TEST(PulseHostSettings, AFileThatFailsToReadIsRefused) {
    char tmpl[] = "/tmp/pulsehost_conf_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string file = folder + "/pulsehost.conf";
    {
        std::ofstream out(file);
        out << "listen_port = 4000\n" << std::string(200, '#') << "\ncard = none\nrealtime = off\n";
    }
    struct Case {
        const char* name;
        zrtest::StorageFaults faults;
        int expected;
    };
    const Case cases[] = {
        {"read error", zrtest::ReadFailsFrom(file, 100), 0},
        {"read error at the start", zrtest::ReadFailsFrom(file, 0), 0},
        {"open error", zrtest::OpenFails(file), 0},
        {"short reads", zrtest::ShortReads(file, 3), 1},
    };
    for (const Case& c : cases) {
        for (const bool named : {true, false}) {
            const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
                CPulseHostSettings s;
                std::string error;
                const std::vector<std::string> args = named ? std::vector<std::string>{"--config", file}
                                                            : std::vector<std::string>{};
                const int loaded = LoadPulseHostSettings(args, file, s, error);
                if (zrtest::StorageFaultsGiven() == 0) return 10;
                if (loaded != c.expected) return 1;
                if (loaded == 0) return error.find(file) != std::string::npos && error.find("read") != std::string::npos ? 0 : 2;
                return s.listen_port == 4000 && s.card == "none" && s.realtime == "off" ? 0 : 3;
            });
            if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
            EXPECT_EQ(r, 0) << c.name << (named ? ", named" : ", the default file");
        }
    }
    std::filesystem::remove_all(folder);
}

// The usage lists every key with its values and default, read from the same
// table as the settings: each listed default is accepted back, and the
// program answers --help with it (exit 0) while an unknown option stays
// refused with its reason (exit 2).
TEST(PulseHostSettings, HelpListsEveryKeyWithItsValuesAndDefault) {
    const std::string usage = PulseHostUsage("/opt/zr/pulsehost.conf");
    EXPECT_NE(usage.find("usage: pulsehost [--config FILE] [--key=value ...]\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\nSettings file: /opt/zr/pulsehost.conf\n"), std::string::npos) << usage;
    for (const char* line : {"  listen_address = a.b.c.d; default 127.0.0.1\n", "  listen_port = 0..65535; default 3233\n",
                             "  file_transfer_port = 0..65535; default 7592\n",
                             "  handshake_timeout = 1..3600; default 5\n", "  link_stall_timeout = 1..3600; default 10\n",
                             "  card = sim | none; default sim\n", "  realtime = auto | off; default auto\n",
                             "  ui = headless | window; default headless\n",
                             "  allow_remote_poweroff = 0..1; default 0\n", "\nRun modes:\n  card = sim  "})
        EXPECT_NE(usage.find(line), std::string::npos) << line << "\nin:\n" << usage;
    const std::vector<std::string> keys = {"listen_address",    "listen_port", "file_transfer_port", "file_transfer_allow",
                                           "client_allow",      "handshake_timeout", "link_stall_timeout", "card",
                                           "scenario",          "sim_control", "realtime", "ui", "allow_remote_poweroff",
                                           "firmware_package",  "firmware_key_file"};
    std::istringstream in(usage.substr(usage.find("Settings (")));
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(in, line) && line != "Run modes:") {
        const size_t eq = line.find(" = "), def = line.find("; default ");
        if (line.rfind("  ", 0) != 0 || line[2] == ' ' || eq == std::string::npos || def == std::string::npos) continue;
        const std::string key = line.substr(2, eq - 2), value = line.substr(def + 10);
        listed.push_back(key);
        if (value == "empty") continue;
        CPulseHostSettings s;
        std::string error;
        EXPECT_EQ(LoadPulseHostSettings({"--" + key + "=" + value}, "/nonexistent/pulsehost.conf", s, error), 1)
            << line << ": " << error;
    }
    EXPECT_EQ(listed, keys);

    const auto run = [](const std::string& args, std::string& out) {
        out.clear();
        FILE* pipe = popen((std::string("'") + PULSEHOST_BIN + "' " + args + " 2>&1").c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("--help", out), 0) << out;
    EXPECT_EQ(out.rfind("usage: pulsehost", 0), 0u) << out;
    EXPECT_NE(out.find("  listen_port = 0..65535; default 3233\n"), std::string::npos) << out;
    EXPECT_EQ(run("--halp", out), 2);
    EXPECT_EQ(out, "pulsehost: argument \"--halp\": expected --key=value\n");
    EXPECT_EQ(run("--listen_prot=1", out), 2);
    EXPECT_EQ(out, "pulsehost: argument \"--listen_prot=1\": unknown key \"listen_prot\"\n");
}

// Every number setting takes exactly its range, written whole: one past
// either end, an empty value, trailing text or a number past the long range
// is refused with the argument and the value, and leaves the setting as it was.
TEST(PulseHostSettings, NumbersAreTakenWholeAndOnlyInsideTheirRange) {
    const struct {
        const char* key;
        int CPulseHostSettings::*field;
        long lo, hi;
    } keys[] = {
        {"listen_port", &CPulseHostSettings::listen_port, 0, 65535},
        {"file_transfer_port", &CPulseHostSettings::file_transfer_port, 0, 65535},
        {"handshake_timeout", &CPulseHostSettings::handshake_timeout, 1, 3600},
        {"link_stall_timeout", &CPulseHostSettings::link_stall_timeout, 1, 3600},
        {"allow_remote_poweroff", &CPulseHostSettings::allow_remote_poweroff, 0, 1},
    };
    const std::string none = "/nonexistent/pulsehost.conf";
    for (const auto& k : keys) {
        for (const long good : {k.lo, k.hi}) {
            CPulseHostSettings s;
            std::string error;
            const std::string arg = "--" + std::string(k.key) + "=" + std::to_string(good);
            EXPECT_EQ(LoadPulseHostSettings({arg}, none, s, error), 1) << arg << ": " << error;
            EXPECT_EQ(s.*k.field, good) << arg;
        }
        for (const std::string& bad : {std::to_string(k.lo - 1), std::to_string(k.hi + 1), std::string(),
                                       std::to_string(k.lo) + "x", std::string("99999999999999999999")}) {
            CPulseHostSettings s;
            const int before = s.*k.field;
            std::string error;
            const std::string arg = "--" + std::string(k.key) + "=" + bad;
            EXPECT_EQ(LoadPulseHostSettings({arg}, none, s, error), 0) << arg;
            EXPECT_EQ(error, "argument \"" + arg + "\": bad value \"" + bad + "\" for " + k.key) << arg;
            EXPECT_EQ(s.*k.field, before) << arg;
        }
    }
}

// Values that would be taken without effect (an allow list that admits
// nobody, a control socket in a missing folder, a folder as the settings
// file) are refused with the file and line or the argument, as every other
// bad value.
TEST(PulseHostSettings, ValuesThatCannotWorkAreRefusedWithTheirReason) {
    char tmpl[] = "/tmp/pulsehost_conf_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string file = folder + "/pulsehost.conf";
    const struct {
        std::string line;
        std::string error;  // "": accepted
    } cases[] = {
        {"file_transfer_allow = garbage/99",
         ":1: bad entry \"garbage/99\" for file_transfer_allow (expected a.b.c.d or a.b.c.d/0-32)"},
        {"file_transfer_allow = 127.0.0.1,10.0.0.0/33", ":1: bad entry \"10.0.0.0/33\" for file_transfer_allow"},
        {"file_transfer_allow = 127.0.0.0/x", ":1: bad entry \"127.0.0.0/x\" for file_transfer_allow"},
        {"file_transfer_allow = 127.0.0.1,", ":1: bad entry \"\" for file_transfer_allow"},
        {"file_transfer_allow = 127.0.0.0/8, 192.168.1.5", ""},
        {"sim_control = " + folder + "/missing/card.sock",
         ":1: bad value \"" + folder + "/missing/card.sock\" for sim_control: the folder " + folder +
             "/missing does not exist"},
        {"sim_control = " + folder + "/" + std::string(120, 'x'), ":1: bad value"},
        {"sim_control = " + file + "/card.sock",
         ":1: bad value \"" + file + "/card.sock\" for sim_control: the folder " + file + " does not exist"},
        {"sim_control = " + folder + "/card.sock", ""},
        {"sim_control = default", ""},
    };
    for (const auto& c : cases) {
        {
            std::ofstream out(file);
            out << c.line << "\n";
        }
        CPulseHostSettings s;
        std::string error;
        EXPECT_EQ(LoadPulseHostSettings({}, file, s, error), c.error.empty() ? 1 : 0) << c.line;
        if (!c.error.empty()) {
            EXPECT_EQ(error.rfind(file + c.error, 0), 0u) << c.line << " gave: " << error;
        }
    }
    CPulseHostSettings s;
    std::string error;
    EXPECT_EQ(LoadPulseHostSettings({"--config=" + folder}, file, s, error), 0);
    EXPECT_EQ(error, "settings file " + folder + " is not a regular file");
    EXPECT_EQ(LoadPulseHostSettings({"--sim_control=" + folder + "/no/such.sock"}, folder + "/none.conf", s, error), 0);
    EXPECT_EQ(error.rfind("argument \"--sim_control=", 0), 0u) << error;
    std::filesystem::remove_all(folder);
}

// A damaged settings file (every truncation, seeded byte flips, binary junk
// in a line) is refused with its file and line or loads values a settings
// file can hold: a NUL byte would cut the value short where it is used (the
// address, a port, a file path) while the whole line was taken.
TEST(PulseHostSettings, ADamagedFileIsRefusedOrLoadsWholeValues) {
    char tmpl[] = "/tmp/pulsehost_conf_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string file = folder + "/pulsehost.conf";
    const std::string valid =
        "# the test machine\nlisten_address = 127.0.0.1\nlisten_port = 4000\nfile_transfer_port = 7000\n"
        "file_transfer_allow = 127.0.0.0/8, 10.1.2.3\nclient_allow = 127.0.0.2\nhandshake_timeout = 7\n"
        "link_stall_timeout = 20\ncard = none\nscenario = /opt/zr/machine.json\nrealtime = off\nui = headless\n"
        "allow_remote_poweroff = 1\nfirmware_package = fw.pkg  # trailing\n";
    const auto load = [&](const std::string& bytes, CPulseHostSettings& s, std::string& error) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return LoadPulseHostSettings({}, file, s, error);
    };
    const auto check = [&](const std::string& bytes, const std::string& what) {
        CPulseHostSettings s;
        std::string error;
        if (load(bytes, s, error) != 1) {
            EXPECT_EQ(error.rfind(file + ":", 0), 0u) << what << " gave: " << error;
            return;
        }
        for (const std::string* text : {&s.listen_address, &s.file_transfer_allow, &s.client_allow, &s.card, &s.scenario,
                                        &s.sim_control, &s.realtime, &s.ui, &s.firmware_package, &s.firmware_key_file})
            EXPECT_EQ(text->find_first_of(std::string("\0\n#", 3)), std::string::npos) << what;
    };
    CPulseHostSettings loaded;
    std::string error;
    ASSERT_EQ(load(valid, loaded, error), 1) << error;
    EXPECT_EQ(loaded.firmware_package, "fw.pkg");
    for (size_t n = 0; n < valid.size(); ++n) check(valid.substr(0, n), "cut at " + std::to_string(n));
    std::mt19937 random(20270101);
    const char junk[] = {'\0', '\xff', '\n', '=', '#', '\r', ' ', '0', '9', '.', ',', '/', '\x80'};
    for (int k = 0; k < 3000; ++k) {
        std::string bytes = valid;
        const size_t at = random() % bytes.size();
        bytes[at] = (k & 1) ? junk[random() % sizeof junk] : static_cast<char>(random());
        check(bytes, "byte " + std::to_string(at) + " set to " + std::to_string(static_cast<unsigned char>(bytes[at])));
    }
    using namespace std::string_literals;
    for (const std::string& line : {"listen_port = 4000\0" "1"s, "listen_address = 127.0.0.1\0junk"s,
                                    "scenario = /opt/a\0/b"s, "card = none\0"s}) {
        CPulseHostSettings s;
        EXPECT_EQ(load(line + "\n", s, error), 0) << line;
        EXPECT_EQ(error, file + ":1: a NUL byte in the line") << line;
    }
    std::filesystem::remove_all(folder);
}

// A settings file with a valid checksum and values past the runnable range
// (an infinite period ended the start with an assertion report, 2^31-1
// threads took all memory): the program says which values it refused, runs
// with the defaults and reports them to a client.
TEST(PulseHostProgram, MachineSettingsPastTheirRangeStartWithTheDefaults) {
    CPulseHostProcess host({}, PULSEHOST_BIN, {}, [](const std::string& folder) {
        CVovoziVuzodoverPCMainDlgSettings stored;
        stored.m_fContorlerSt = INFINITY;
        stored.m_nMaxThreadNum = 2147483647;
        stored.m_nMAX_AXIS_NUM = 100000;
        stored.SaveAllClassParameterToHashOpt(CString((folder + "/PulseHost_PCIE.dat").c_str()).GetString(), 0);
    });
    ASSERT_GT(host.port, 0) << host.Stderr();
    const std::string said = host.Stderr();
    EXPECT_NE(said.find("pulsehost: PulseHost_PCIE.dat: m_fContorlerSt = inf refused (allowed 0.0002 to 0.008 s); the "
                        "default 0.002 is used"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("PulseHost_PCIE.dat: m_nMaxThreadNum = 2147483647 refused (allowed 1 to 64)"), std::string::npos)
        << said;
    EXPECT_NE(said.find("PulseHost_PCIE.dat: m_nMAX_AXIS_NUM = 100000 refused (allowed 1 to 1024)"), std::string::npos)
        << said;
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    std::vector<unsigned char> reply;
    ASSERT_EQ(client->Request(29, {}, &reply), 30);
    ASSERT_EQ(reply.size(), 44u);
    int values[11] = {};
    std::memcpy(values, reply.data(), sizeof values);
    EXPECT_EQ(values[4], 32);   // logical axes
    EXPECT_EQ(values[5], 32);   // threads
    EXPECT_EQ(values[9], 500);  // Hz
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
    host.Signal(SIGTERM);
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
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(10000), 0);
}

// Started with descriptors 0, 1 and 2 closed (by a launcher, a supervisor,
// "pulsehost >&-"), the program's console lines go nowhere: not into the
// files and sockets it opens, which would otherwise take those numbers. The
// "listening" line is printed before the main window's first trace line; the
// program's lock files (its runtime folder is the test's) stay free of it.
TEST(PulseHostProgram, StartedWithoutStandardStreamsItsConsoleLinesLandInNoFile) {
    char tmpl[] = "/tmp/pulsehost_nostd_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string exe = folder + "/pulsehost";
    std::filesystem::copy_file(PULSEHOST_BIN, exe);
    const std::string runtime = folder + "/runtime";
    std::filesystem::create_directory(runtime);
    std::vector<std::string> args = {exe, "--listen_port=0", "--file_transfer_port=0", "--realtime=off"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"ZR_REGISTRY_DIR=" + folder + "/registry", "XDG_RUNTIME_DIR=" + runtime,
                                    "ZR_DEBUG_OUTPUT=1"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZR_REGISTRY_DIR=", 16) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
            std::strncmp(*e, "ZR_DEBUG_OUTPUT=", 16) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    const auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const bool started = zrtest::WaitUntil(
        [&] { return readAll(folder + "/pulsehost.log").find("服务端启动") != std::string::npos; }, 30000, 5);
    EXPECT_TRUE(started) << "the main window's first trace line did not come";
    std::vector<std::string> holding;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime, ignored))
        if (entry.is_regular_file() && readAll(entry.path().string()).find("listening") != std::string::npos)
            holding.push_back(entry.path().filename().string());
    EXPECT_TRUE(holding.empty()) << "the console line landed in " << holding.front();
    kill(pid, SIGTERM);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 10000));
    std::filesystem::remove_all(folder, ignored);
}

// The terminal or the ssh session the program was started from goes away:
// SIGHUP ended the program by its default action, its unexpected-exit record
// left open and the lock file behind. Now it takes the exit of SIGTERM. A
// SIGHUP or SIGINT that the starter set to be ignored (nohup, a background
// job of a script, here a shell's trap) stays ignored and ends nothing.
TEST(PulseHostProgram, AHangUpEndsTheProgramAsSigtermDoesUnlessTheStarterIgnoredIt) {
    {
        CPulseHostProcess host;
        ASSERT_GT(host.port, 0);
        ASSERT_EQ(ExitRecordOpen(host), 1);
        ASSERT_GT(host.pid, 0);
        EXPECT_TRUE(host.Signal(SIGHUP));
        EXPECT_EQ(host.Wait(10000), 0);
        EXPECT_EQ(ExitRecordOpen(host), 0);
        EXPECT_NE(host.Log().find("手动关闭服务端"), std::string::npos);
        EXPECT_EQ(PortObjects(host.port), std::vector<std::string>{});
    }
    struct Ignored {
        int signal;
        std::vector<std::string> launcher;
    };
    const Ignored cases[] = {{SIGHUP, {"nohup"}}, {SIGINT, {"sh", "-c", "trap '' INT; exec \"$0\" \"$@\""}}};
    for (const Ignored& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        CPulseHostProcess host({}, PULSEHOST_BIN, c.launcher);
        ASSERT_GT(host.port, 0);
        ASSERT_GT(host.pid, 0);
        EXPECT_TRUE(host.Signal(c.signal));
        auto client = ServedClient(host.port);
        EXPECT_TRUE(client);
        ASSERT_EQ(host.Wait(1000), -1) << "ended by the ignored signal";
        EXPECT_TRUE(host.Signal(SIGTERM));
        EXPECT_EQ(host.Wait(10000), 0);
    }
}

// Started with "ui = window" but without a display (cron, a systemd unit, ssh
// without X forwarding), the program ran without its window and said nothing
// of it. Now it says why on standard error and in the trace log, and serves.
TEST(PulseHostProgram, AWindowAskedForWithoutADisplayIsReported) {
    zrtest::ScopedEnv display("DISPLAY", "");
    CPulseHostProcess host({"--ui=window"});
    ASSERT_GT(host.port, 0) << host.Stderr();
    EXPECT_NE(host.Stderr().find("DISPLAY is not set"), std::string::npos) << host.Stderr();
    EXPECT_TRUE(host.LogHas("DISPLAY is not set"));
    EXPECT_TRUE(ServedClient(host.port));
    ASSERT_GT(host.pid, 0);
    EXPECT_TRUE(host.Signal(SIGTERM));
    EXPECT_EQ(host.Wait(10000), 0);
}

// Started as a background job ('&' from an interactive shell) of a terminal
// with "stty tostop", the program stopped at its first console line (SIGTTOU
// stops every thread: the listener, the control cycle) and never served a
// client. Now its lines reach the terminal and it runs on; SIGTERM ends it
// with its exit path.
TEST(PulseHostProgram, AsABackgroundJobOfATerminalItWritesThereAndRunsOn) {
    zrtest::ScratchDir folder("pulsehost_bg");
    const std::string exe = folder.Path() + "/pulsehost";
    std::filesystem::copy_file(PULSEHOST_BIN, exe);
    std::vector<std::string> env = {"ZR_REGISTRY_DIR=" + folder.Path() + "/registry"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZR_REGISTRY_DIR=", 16) != 0) env.push_back(*e);
    zrtest::TerminalJob job;
    ASSERT_EQ(job.Start(exe, {exe, "--listen_port=0", "--file_transfer_port=0", "--realtime=off"}, env), "");
    ASSERT_TRUE(job.WaitForOutput("listening", 30000))
        << (job.Stopped(0) ? "the program stopped" : "no line") << "; the terminal showed: " << job.Output();
    ASSERT_TRUE(job.WaitForOutput("\n", 10000));
    const std::string line = job.Output().substr(job.Output().find("listening"));
    const int port = std::stoi(line.substr(line.find(':') + 1));
    auto client = ServedClient(port);
    EXPECT_TRUE(client);
    EXPECT_FALSE(job.Stopped(0));
    ASSERT_GT(job.Pid(), 0);
    kill(job.Pid(), SIGTERM);
    EXPECT_EQ(job.Wait(10000), 0);
}

// A start that cannot serve ends with its reason on standard error and the
// exit code of its kind, before it listens: a port another program listens
// on (1), a scenario file that is not there (2), a control socket that
// cannot be opened (2: its path is a file).
TEST(PulseHostProgram, RefusedStartsEndWithTheirReasonAndExitCode) {
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    char tmpl[] = "/tmp/pulsehost_refused_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string notASocket = folder + "/control";
    std::ofstream(notASocket) << "a file\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string reason;
    } cases[] = {
        {{"--listen_port=" + port}, 1, "pulsehost: cannot listen on 127.0.0.1:" + port + "\n"},
        {{"--scenario=" + folder + "/missing.json"}, 2, "pulsehost: scenario " + folder + "/missing.json refused: "},
        {{"--sim_control=" + notASocket}, 2, "pulsehost: sim_control " + notASocket + " refused: "},
    };
    for (const auto& c : cases) {
        CPulseHostProcess host(c.args);
        EXPECT_EQ(host.port, 0) << c.args[0];
        EXPECT_EQ(host.Wait(10000), c.exitCode) << c.args[0] << "\n" << host.Stderr();
        EXPECT_NE(host.Stderr().find(c.reason), std::string::npos) << c.args[0] << "\n" << host.Stderr();
    }
    close(taken);
    std::filesystem::remove_all(folder);
}

// The occupy mode of the machine settings file is the mode the program runs
// from its start (here the card fiber's, 1), as the status text the main
// window logs when a client connects says.
TEST(PulseHostProgram, TheOccupyModeOfTheSettingsFileRunsFromTheStart) {
    CPulseHostProcess host({}, PULSEHOST_BIN, {}, [](const std::string& folder) {
        CVovoziVuzodoverPCMainDlgSettings stored;
        stored.m_nCriticalThreadOccupyMode = 1;
        stored.SaveAllClassParameterToHashOpt(CString((folder + "/PulseHost_PCIE.dat").c_str()).GetString(), 0);
    });
    ASSERT_GT(host.port, 0) << host.Stderr();
    auto client = ServedClient(host.port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(host.LogHas("连接状态：已接连")) << host.Log();
    const std::string log = host.Log();
    const size_t connected = log.rfind("连接状态：已接连");
    const size_t mode = log.rfind("抢占模式: ", connected);
    ASSERT_NE(mode, std::string::npos) << log;
    EXPECT_EQ(log.compare(mode, std::strlen("抢占模式: 单核输出 , "), "抢占模式: 单核输出 , "), 0) << log.substr(mode, 80);
    host.Signal(SIGTERM);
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
        host.Signal(SIGTERM);
        ASSERT_EQ(host.Wait(10000), 0);
        const std::string log = host.Log();
        int lines = 0;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) lines += line.find("real-time") != std::string::npos;
        EXPECT_EQ(lines, mode == "auto" ? 1 : 0) << log;
        if (mode == "auto") {
            EXPECT_NE(log.find("real-time scheduling not permitted; running with normal scheduling"), std::string::npos);
        }
    }
}

// realtime = auto where the process may use real-time scheduling (as root,
// or with CAP_SYS_NICE / RLIMIT_RTPRIO): MainLoopThread, whose scheduler
// never leaves its loop, runs SCHED_FIFO, and nothing is traced about it.
TEST(PulseHostProgram, RealTimeReachesTheCycleThread) {
    if (!ProbeRealTimeScheduling())
        GTEST_SKIP() << "this test process may not use SCHED_FIFO (no CAP_SYS_NICE, RLIMIT_RTPRIO 0)";
    if (!zrtest::MayRunFifoAt(CycleThreadRealTimeLevel()))
        GTEST_SKIP() << "this test process may not use the cycle thread's SCHED_FIFO level (RLIMIT_RTPRIO below it)";
    CPulseHostProcess host({"--realtime=auto", "--card=none"});
    ASSERT_GT(host.port, 0);
    auto mainLoopTid = [&] {
        const std::vector<int> tids = ThreadsNamed(host.pid, "MainLoopThread");
        return tids.empty() ? 0 : tids.front();
    };
    int tid = 0;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (tid = mainLoopTid()) > 0; }, 10000));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return sched_getscheduler(tid) == SCHED_FIFO; }, 10000));
    sched_param param{};
    ASSERT_EQ(sched_getparam(tid, &param), 0);
    EXPECT_EQ(param.sched_priority, CycleThreadRealTimeLevel());
    host.Signal(SIGTERM);
    ASSERT_EQ(host.Wait(10000), 0);
    EXPECT_EQ(host.Log().find("real-time"), std::string::npos);
}

// The client link's threads (receive, send and the dispatch thread that
// answers requests) run time-critical like the cycle thread: beside busy
// normal-priority threads a request waits for none of them.
TEST(PulseHostProgram, ClientLinkThreadsRunTimeCritical) {
    if (!ProbeRealTimeScheduling())
        GTEST_SKIP() << "this test process may not use SCHED_FIFO (no CAP_SYS_NICE, RLIMIT_RTPRIO 0)";
    CPulseHostProcess host({"--realtime=auto", "--card=none"});
    ASSERT_GT(host.port, 0);
    CRawClient client;
    ASSERT_TRUE(client.Connect(host.port));
    std::vector<unsigned char> reply;
    ASSERT_EQ(client.Request(0, Ints({0}), &reply), 1);
    const int level = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
    for (const char* name : {"TcpRecv", "TcpSend", "TcpDispatch"}) {
        SCOPED_TRACE(name);
        // Each thread takes its priority itself once it runs.
        std::vector<int> tids;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] {
                tids = ThreadsNamed(host.pid, name);
                return !tids.empty() && std::all_of(tids.begin(), tids.end(), [&](int t) { return FifoLevel(t) == level; });
            },
            10000));
        for (int tid : tids) EXPECT_EQ(FifoLevel(tid), level);
    }
    ASSERT_EQ(client.Request(33, {}, &reply), 34);
}

// With a client served, the card worker stepping the simulated card and the
// timers running, MainLoopThread runs at a real-time level above every other
// thread of the program: SCHED_FIFO does not preempt between equal levels, so
// a time-critical thread beside it (the dispatch thread appending a client's
// instructions, the card worker) would keep a due cycle waiting for as long
// as it ran on the cycle's processor.
TEST(PulseHostProgram, TheCycleThreadRunsAboveEveryOtherThread) {
    if (!ProbeRealTimeScheduling())
        GTEST_SKIP() << "this test process may not use SCHED_FIFO (no CAP_SYS_NICE, RLIMIT_RTPRIO 0)";
    if (!zrtest::MayRunFifoAt(CycleThreadRealTimeLevel()))
        GTEST_SKIP() << "this test process may not use the cycle thread's SCHED_FIFO level (RLIMIT_RTPRIO below it)";
    CPulseHostProcess host({"--realtime=auto", "--card=sim"});
    ASSERT_GT(host.port, 0) << host.Stderr();
    CRawClient client;
    ASSERT_TRUE(client.Connect(host.port));
    std::vector<unsigned char> reply;
    ASSERT_EQ(client.Request(0, Ints({0}), &reply), 1);
    ASSERT_EQ(client.Request(33, {}, &reply), 34);
    const int timeCritical = RealTimeLevelOfPriority(THREAD_PRIORITY_TIME_CRITICAL);
    int cycle = 0;
    // Each thread takes its priority itself once it runs.
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            const std::vector<int> loop = ThreadsNamed(host.pid, "MainLoopThread");
            const std::vector<int> dispatch = ThreadsNamed(host.pid, "TcpDispatch");
            if (loop.size() != 1 || dispatch.empty() || FifoLevel(dispatch.front()) != timeCritical) return false;
            cycle = loop.front();
            return FifoLevel(cycle) > 0;
        },
        10000));
    const int level = FifoLevel(cycle);
    EXPECT_EQ(level, CycleThreadRealTimeLevel());
    int others = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(host.pid) + "/task")) {
        const int tid = std::stoi(task.path().filename().string());
        if (tid == cycle) continue;
        ++others;
        EXPECT_LT(FifoLevel(tid), level) << "thread " << tid << " of the program";
        EXPECT_NE(sched_getscheduler(tid), SCHED_RR) << "thread " << tid << " of the program";
    }
    EXPECT_GT(others, 3);
    ASSERT_EQ(client.Request(33, {}, &reply), 34);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(10000), 0);
}

// With the cycle clock on CLOCK_MONOTONIC, MainLoopThread sleeps once per
// control cycle, to the start of the next period (each wake-up of a timer may
// come late on a busy machine; a cycle pays one). Sleeps and lock waits are
// its voluntary switches; cycles run back to back after a late one add none.
TEST(PulseHostProgram, TheCycleThreadWakesOncePerCycle) {
    CPulseHostProcess host({"--card=none"});
    ASSERT_GT(host.port, 0);
    CRawClient client;
    ASSERT_TRUE(client.Connect(host.port));
    std::vector<unsigned char> reply;
    ASSERT_EQ(client.Request(0, Ints({0}), &reply), 1);
    std::vector<int> tids;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !(tids = ThreadsNamed(host.pid, "MainLoopThread")).empty(); }, 10000));
    auto cycles = [&] {
        EXPECT_EQ(client.Request(33, {}, &reply), 34);
        return reply.size() == 8 ? Int64At(reply) : -1;
    };
    const long long switches0 = TaskStatusFigure(host.pid, tids.front(), "voluntary_ctxt_switches:");
    const long long cycles0 = cycles();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const long long switches1 = TaskStatusFigure(host.pid, tids.front(), "voluntary_ctxt_switches:");
    const long long cycles1 = cycles();
    ASSERT_GE(switches0, 0);
    ASSERT_GT(cycles1 - cycles0, 50);
    EXPECT_LE(static_cast<double>(switches1 - switches0), 1.2 * static_cast<double>(cycles1 - cycles0) + 5)
        << (switches1 - switches0) << " sleeps and waits in " << (cycles1 - cycles0) << " cycles";
}

