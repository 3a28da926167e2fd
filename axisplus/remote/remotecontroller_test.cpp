// Remote start of the controller server against a remote-call host on
// 127.0.0.2, and collection of the server's debug files on this PC and from
// that host.
#include "axisplus/program/axislinkport.h"
#include "axisplus/remote/remotecontroller.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/cclient.h"
#include "axisplus/remote/connector.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotelisting_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/myfilecopy.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"
#include "testsupport/boxcapture.h"

namespace fs = std::filesystem;
using vireotest::ServiceProc;
using vireotest::TempDir;
using vireotest::W;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}
std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }
std::string N(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", static_cast<size_t>(s.GetLength())));
}
// The server's file name: the process list covers the whole machine, so the
// name is this test process's own.
std::string ServerName() { return "pulsehost_" + std::to_string(::getpid()); }
// The call's result, or -1 with the report's message in report.
template <class F>
int Outcome(F&& call, std::string& report) {
    try {
        return call();
    } catch (const CMy_Assert_Exception&) {
        report = zrtest::LastReportMessage();
        return -1;
    }
}

// The marker as its UTF-16LE bytes.
std::string Marker() {
    const std::u16string m = u"PulseHost指纹识别";
    std::string out;
    for (char16_t c : m) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}
// A marked program: the idle test program (it waits for SIGTERM) with the
// marker appended, mode 0755 (or mode).
void PlaceServer(const std::string& path, mode_t mode = 0755, const std::string& extra = "") {
    Write(path, Read(DEPLOYAGENT_IDLE_PATH) + Marker() + extra);
    ::chmod(path.c_str(), mode);
}

}  // namespace

// ---- Collection on this PC ----

class LocalCollect : public ::testing::Test {
protected:
    void SetUp() override {
        app = fs::canonical(dir.path).string() + "/";
        m.m_strAppDir = S(app);
        Write(app + "a.log", "A");
        Write(app + "b.DMP", "B");
        Write(app + "sub/c.log", "C");
        Write(app + "x/ControlerInstructionsOutput/Thread_0.txt", "T");
    }
    zrtest::BoxCapture boxes;
    TempDir dir;
    std::string app;
    CRemoteController_Manage m;
};

// Logs are copied, dumps moved, instruction output moved with its folders;
// logs in subfolders stay. A second pass copies the log again, finds no
// dump and leaves what is already in the target alone.
TEST_F(LocalCollect, LogsAreCopiedDumpsAndInstructionOutputMoved) {
    const std::string img = app + "zrfeedback/LocalDirImg/";
    ASSERT_EQ(m.Collect_Controler_DebugMsg(u""), 1);
    EXPECT_EQ(Read(img + "a.log"), "A");
    EXPECT_EQ(Read(img + "b.DMP"), "B");
    EXPECT_EQ(Read(img + "x/ControlerInstructionsOutput/Thread_0.txt"), "T");
    EXPECT_TRUE(fs::exists(app + "a.log"));
    EXPECT_FALSE(fs::exists(app + "b.DMP"));
    EXPECT_FALSE(fs::exists(app + "x/ControlerInstructionsOutput/Thread_0.txt"));
    EXPECT_TRUE(fs::exists(app + "sub/c.log"));
    EXPECT_FALSE(fs::exists(img + "sub"));
    EXPECT_TRUE(boxes.Texts().empty());

    Write(app + "a.log", "A2");
    ASSERT_EQ(m.Collect_Controler_DebugMsg(u""), 1);
    EXPECT_EQ(Read(img + "a.log"), "A2");
    EXPECT_EQ(Read(img + "b.DMP"), "B");
    EXPECT_EQ(Read(img + "x/ControlerInstructionsOutput/Thread_0.txt"), "T");
    EXPECT_FALSE(fs::exists(img + "zrfeedback"));
    EXPECT_TRUE(boxes.Texts().empty());
}

// A copy whose destination cannot be written (a folder stands in its
// place) shows the message with the entry's path, and the dump stays.
TEST_F(LocalCollect, AFailedCopyShowsItsPathAndKeepsTheSource) {
    const std::string img = app + "zrfeedback/LocalDirImg/";
    Write(img + "a.log/x", "");
    Write(img + "b.DMP/x", "");
    EXPECT_EQ(m.Collect_Controler_DebugMsg(u""), 1);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{U("复制文件到 zrfeedback 目录失败 \n" + app + "a.log"),
                                                          U("复制文件到 zrfeedback 目录失败 \n" + app + "b.DMP")}));
    EXPECT_EQ(Read(app + "b.DMP"), "B");
    EXPECT_EQ(Read(img + "x/ControlerInstructionsOutput/Thread_0.txt"), "T");
}

// ---- Against the remote PC ----

// A remote-call host on 127.0.0.2 that trusts the remote-operations library
// and the idle program; this PC's program folder is a temporary folder.
class RemoteStart : public ::testing::Test {
protected:
    void SetUp() override {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.2");
        ASSERT_TRUE(svc->Start());
        svc->Trust(VIREOMISC_PATH);
        vireotest::UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        app = fs::canonical(dir.path).string() + "/app/";
        fs::create_directories(app);
        m = std::make_unique<CRemoteController_Manage>();
        m->m_strAppDir = S(app);
        root = fs::canonical(svc->root).string() + "/";
    }
    void TearDown() override {
        if (m && m->m_cRemoteMisc.BeConnect()) {
            CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
            if (m->m_cRemoteMisc.ListProess(procs) == 1)
                for (int i = 0; i < procs.GetSize(); ++i)
                    if (procs[i].strFileName.Match(W(ServerName()).c_str(), 1)) m->m_cRemoteMisc.Kill_Process(procs[i].nPID);
        }
        m.reset();
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
    }
    int ServerCount() {
        CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
        EXPECT_EQ(m->m_cRemoteMisc.ListProess(procs), 1);
        int n = 0;
        for (int i = 0; i < procs.GetSize(); ++i) n += procs[i].strFileName.Match(W(ServerName()).c_str(), 1);
        return n;
    }
    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
    std::unique_ptr<CRemoteController_Manage> m;
    std::string app, root;
};

// A running host is used as it is: the library goes there under its bare
// name and is loaded, and a second call keeps the connection.
TEST_F(RemoteStart, ARunningHostGetsTheLibraryUnderItsBareName) {
    ASSERT_EQ(m->Init_Connect(u"127.0.0.2"), 1) << svc->Log();
    EXPECT_TRUE(m->m_strRemoteServiceDir.IsEmpty());
    EXPECT_EQ(vireotest::HashOf(root + "libVireoMisc.so"), vireotest::HashOf(VIREOMISC_PATH));
    CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
    EXPECT_EQ(m->m_cRemoteMisc.ListProess(procs), 1);
    EXPECT_EQ(m->Init_Connect(u"127.0.0.2"), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

// Neither host nor deployment service: the service's message names the host.
TEST_F(RemoteStart, WithoutHostAndServiceTheServiceMessageIsShown) {
    svc->Terminate();
    EXPECT_EQ(m->Init_Connect(u"127.0.0.2"), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"无法连接远程主机 \n\"127.0.0.2\"\n的部署服务 DeployAgent.exe\n或者当前服务版本低于20210310"});
    EXPECT_EQ(m->Collect_Controler_DebugMsg(u"127.0.0.2"), 0);
}

// A missing server, two servers (even equal copies) and a server that other
// users may rewrite stop the call with their message; nothing is copied.
TEST_F(RemoteStart, TheServerMustBeExactlyOneSafeMarkedProgram) {
    const std::u16string none = U("找不到运动控制器服务端 , 路径\n" + app);
    EXPECT_EQ(m->InitDevice_PC_Controler(u"127.0.0.2", u""), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{none});

    PlaceServer(app + "pulsehost", 0775);
    EXPECT_EQ(m->InitDevice_PC_Controler(u"127.0.0.2", u""), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{none});

    ::chmod((app + "pulsehost").c_str(), 0755);
    PlaceServer(app + "b/pulsehost");
    EXPECT_EQ(m->InitDevice_PC_Controler(u"127.0.0.2", nullptr), 0);
    const std::vector<std::u16string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::u16string a = U("\"" + app + "pulsehost\""), b = U("\"" + app + "b/pulsehost\"");
    EXPECT_TRUE(texts[0] == u"存在多个运动控制器服务端 .\n\n" + a + u"\n" + b ||
                texts[0] == u"存在多个运动控制器服务端 .\n\n" + b + u"\n" + a)
        << Utf16ToUtf8(texts[0]);
    EXPECT_FALSE(fs::exists(root + "qvzr"));
}

// When the client's port already serves a connected server, nothing is
// searched or started: no box even without any marked program.
TEST_F(RemoteStart, AConnectedClientLibraryNeedsNoSearch) {
    struct ConnectedPort : CAxisLinkPort {
        int beCurConnectServerAndInterfaceBoard() override { return 1; }
    } port;
    m->m_pClient = &port;
    EXPECT_EQ(m->InitDevice_PC_Controler(u"127.0.0.2", u""), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(fs::exists(root + "qvzr"));
}

// One server in "bin" goes with its library to "qvzr/x64/bin/" and is
// started; unchanged files leave it running without a second start; a
// program that does not stay up gives the start-failure message.
TEST_F(RemoteStart, TheServerIsDeployedStartedAndReused) {
    const std::string search = fs::canonical(dir.path).string() + "/search/";
    PlaceServer(search + "bin/" + ServerName());
    Write(search + "bin/libZR_BaseKit.so", "library");
    svc->Trust(search + "bin/" + ServerName());
    std::string report;
    ASSERT_EQ(Outcome([&] { return m->InitDevice_PC_Controler(u"127.0.0.2", W(search).c_str()); }, report), 1) << report;
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(vireotest::HashOf(root + "qvzr/x64/bin/" + ServerName()), vireotest::HashOf(search + "bin/" + ServerName()));
    EXPECT_EQ(Read(root + "qvzr/x64/bin/libZR_BaseKit.so"), "library");
    EXPECT_EQ(ServerCount(), 1);

    {
        CRemoteController_Manage again;
        again.m_strAppDir = S(app);
        ASSERT_EQ(again.InitDevice_PC_Controler(u"127.0.0.2", W(search).c_str()), 1);
        EXPECT_EQ(ServerCount(), 1);
        EXPECT_TRUE(boxes.Texts().empty());
    }

    // A changed program replaces the remote copy and is started again.
    CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
    ASSERT_EQ(m->m_cRemoteMisc.ListProess(procs), 1);
    for (int i = 0; i < procs.GetSize(); ++i)
        if (procs[i].strFileName.Match(W(ServerName()).c_str(), 1)) m->m_cRemoteMisc.Kill_Process(procs[i].nPID);
    for (int i = 0; i < 500 && ServerCount() != 0; ++i) ::usleep(10000);
    ASSERT_EQ(ServerCount(), 0);
    PlaceServer(search + "bin/" + ServerName(), 0755, "v2");
    svc->Trust(search + "bin/" + ServerName());
    CRemoteController_Manage third;
    third.m_strAppDir = S(app);
    ASSERT_EQ(Outcome([&] { return third.InitDevice_PC_Controler(u"127.0.0.2", W(search).c_str()); }, report), 1)
        << report;
    EXPECT_EQ(vireotest::HashOf(root + "qvzr/x64/bin/" + ServerName()),
              vireotest::HashOf(search + "bin/" + ServerName()));
    EXPECT_EQ(ServerCount(), 1);
}

TEST_F(RemoteStart, AServerThatDoesNotStayUpGivesTheStartFailure) {
    const std::string search = fs::canonical(dir.path).string() + "/search/";
    Write(search + ServerName(), Read("/bin/true") + Marker());
    ::chmod((search + ServerName()).c_str(), 0755);
    Write(search + "libZR_BaseKit.so", "library");
    svc->Trust(search + ServerName());
    std::string report;
    EXPECT_EQ(Outcome([&] { return m->InitDevice_PC_Controler(u"127.0.0.2", W(search).c_str()); }, report), 0) << report;
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{U(
                                 "远程启动运动控制器服务端失败 , 可能是:\n1 缺少运行环境\n2 未安装控制卡驱动\n"
                                 "将 mfc_x64 文件夹复制到本运行路径下 ,\n" +
                                 app + "mfc_x64/\n重新执行 , 部署到远程主机 .")});
}

// Logs and dumps anywhere below the remote root arrive with their relative
// paths; the dumps are gone there afterwards.
TEST_F(RemoteStart, RemoteLogsAndDumpsAreFetched) {
    Write(root + "qvzr/x64/a/b.log", "L");
    Write(root + "qvzr/crash.DMP", "D");
    Write(root + "qvzr/x64/keep.txt", "K");
    std::string report;
    ASSERT_EQ(Outcome([&] { return m->Collect_Controler_DebugMsg(u"127.0.0.2"); }, report), 1) << report;
    const std::string img = app + "zrfeedback/RemoteDirImg/";
    EXPECT_EQ(Read(img + "x64/a/b.log"), "L");
    EXPECT_EQ(Read(img + "crash.DMP"), "D");
    EXPECT_FALSE(fs::exists(img + "x64/keep.txt"));
    EXPECT_TRUE(fs::exists(root + "qvzr/x64/a/b.log"));
    EXPECT_FALSE(fs::exists(root + "qvzr/crash.DMP"));
    EXPECT_TRUE(boxes.Texts().empty());

    // A second collection brings a new log (names match in any case) and
    // keeps the earlier copies.
    Write(root + "qvzr/x64/c.LOG", "N");
    ASSERT_EQ(Outcome([&] { return m->Collect_Controler_DebugMsg(u"127.0.0.2"); }, report), 1) << report;
    EXPECT_EQ(Read(img + "x64/a/b.log"), "L");
    EXPECT_EQ(Read(img + "crash.DMP"), "D");
    EXPECT_EQ(Read(img + "x64/c.LOG"), "N");
}

// ---- Collection from a host that takes the listed paths as they are ----

extern "C" void* VireoSlave_Transmit(void* data, int length, void* (*allocate)(int));

// The stand-in host library in place of the real one: every request runs in
// this process, where no root confines the paths, so a listing names its
// entries with their backslashes read as separators and nothing resolved, as
// a host of another make may. The remote root is a folder of its own below
// this program's folder, where such a host resolves relative paths.
class LooseHost : public ::testing::Test {
protected:
    using Slave = void* (*)(void*, int, void* (*)(int));
    void SetUp() override {
        SetVireoHostFile(W(FAKEHOST_FULL).c_str());
        lib = ::dlopen(FAKEHOST_FULL, RTLD_NOW);
        ASSERT_NE(lib, nullptr);
        reinterpret_cast<void (*)(Slave)>(::dlsym(lib, "FakeHost_SetSlave"))(&VireoSlave_Transmit);
        const std::string folder = N(CMyFileCopy::GetCurExecuteFolder());
        mine = folder + "loosehost_" + std::to_string(::getpid()) + "/";
        fs::remove_all(mine);
        remote = mine + "in/qvzr/";
        fs::create_directories(remote);
        app = fs::canonical(dir.path).string() + "/app/";
        fs::create_directories(app);
        m = std::make_unique<CRemoteController_Manage>();
        m->m_strAppDir = S(app);
        m->m_strRemoteRoot = S(remote.substr(folder.size()));
    }
    void TearDown() override {
        m.reset();
        CRemoteCall_Connector::m_pSlaveInstance.reset();
        CRemoteCall_Connector::m_nSlaveDeAttach = 0;
        SetVireoHostFile(nullptr);
        if (lib) ::dlclose(lib);
        fs::remove_all(mine);
    }
    zrtest::BoxCapture boxes;
    TempDir dir;
    void* lib = nullptr;
    std::unique_ptr<CRemoteController_Manage> m;
    std::string mine, remote, app;
};

// A listed name whose path below the remote root, read with '\' as '/' as
// the file transfer reads it here, climbs with "..", holds a "." part or
// starts with a separator is neither fetched nor deleted: one trace line
// names it, and the rest of the listing is still collected. So is a listed
// entry outside the remote root (read with '\' as '/'), also where its part
// past the root's length reads as a plain name; the host here adds such
// entries to its listing.
TEST_F(LooseHost, ListedNamesThatLeaveTheImageAreNeitherFetchedNorDeleted) {
    const std::vector<std::string> odd = {"..\\..\\up.log", "..\\..\\up.dmp", "x64\\.\\dot.log", "\\lead.dmp"};
    for (const std::string& name : odd) Write(remote + name, "H");
    Write(mine + "up.log", "U");
    Write(mine + "up.dmp", "U");
    Write(remote + "x64/ok.log", "L");
    Write(remote + "zz.dmp", "D");
    // A sibling of the root with a name as long as the root's, named
    // relative to the host's folder as the root is, and with '\' for '/'.
    const std::string sibling = mine + "in/qvzx/";
    Write(sibling + "up.dmp", "O");
    Write(sibling + "up.log", "O");
    const std::string root = N(m->m_strRemoteRoot);
    std::string back = sibling + "up.log";
    std::replace(back.begin(), back.end(), '/', '\\');
    // The remote PC may list a name with '\' whose part past the root climbs.
    const std::vector<std::string> outside = {mine + "up.dmp", root.substr(0, root.size() - 5) + "qvzx/up.dmp", back,
                                              remote + odd[0]};
    std::vector<CMyStringW> extra;
    for (const std::string& path : outside) extra.push_back(S(path));
    CRemoteCall_Connector::m_pSlaveInstance = std::make_unique<CListingWithExtra>(extra);
    // As after an earlier collection: the image folder is there, so a path
    // that climbs out of it can be opened.
    fs::create_directories(app + "zrfeedback/RemoteDirImg");
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    std::string report;
    const int result = Outcome([&] { return m->Collect_Controler_DebugMsg(u"127.0.0.2"); }, report);
    const std::vector<std::u16string> traces = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    ASSERT_EQ(result, 1) << report;

    const std::string img = app + "zrfeedback/RemoteDirImg/";
    std::vector<std::string> arrived;
    for (const auto& e : fs::recursive_directory_iterator(dir.path))
        if (e.is_regular_file()) arrived.push_back(fs::canonical(e.path()).string());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{img + "x64/ok.log", img + "zz.dmp"}));
    EXPECT_FALSE(fs::exists(remote + "zz.dmp"));
    EXPECT_EQ(Read(mine + "up.dmp"), "U");
    for (const std::string& name : odd) EXPECT_EQ(Read(remote + name), "H") << name;

    // The listing names the entries with '/' for '\'.
    std::vector<std::string> named;
    for (const std::u16string& t : traces)
        for (const std::string& name : odd) {
            std::string listed = remote + name;
            std::replace(listed.begin(), listed.end(), '\\', '/');
            if (t.find(U(listed)) != std::u16string::npos) named.push_back(name);
        }
    std::sort(named.begin(), named.end());
    std::vector<std::string> expected = odd;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
    EXPECT_EQ(Read(sibling + "up.dmp"), "O");
    EXPECT_EQ(Read(sibling + "up.log"), "O");
    for (const std::string& path : outside)
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                                [&](const std::u16string& t) { return t.find(U(path)) != std::u16string::npos; }))
            << path;
    EXPECT_TRUE(boxes.Texts().empty());
}

// ---- Installing the remote-call host ----

// A TCP port that was free on address a moment ago.
int FreePortOn(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    socklen_t len = sizeof sa;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// No host runs on 127.0.0.2, only the deployment service; this PC's program
// folder holds the host's files. The installed host takes its settings
// (a fixed port, the service's folder as its root) beside itself.
class HostInstall : public ::testing::Test {
protected:
    void SetUp() override {
        agent = std::make_unique<deploytest::AgentProc>(dir.path, "127.0.0.2");
        agent->Trust(VIREO_SERVICE_PATH);
        // The service's root is its own folder, as on a PC it was installed on.
        {
            const std::string settings = agent->folder + "/DeployAgent.json";
            std::string text = Read(settings);
            const std::string from = "\"RootFolder\": \"" + agent->root + "\"";
            ASSERT_NE(text.find(from), std::string::npos);
            text.replace(text.find(from), from.size(), "\"RootFolder\": \"\"");
            std::ofstream(settings) << text;
        }
        ASSERT_TRUE(agent->Start());
        DeploySettings ds;
        ds.TcpPort = static_cast<unsigned short>(agent->port);
        ds.CloseWaitMs = 10;
        SetDeploySettings(ds);
        port = FreePortOn("127.0.0.2");
        folder = fs::canonical(agent->folder).string() + "/";
        std::ofstream(folder + "Vireo_x64.json")
            << "{\"ListenAddress\": \"127.0.0.2\", \"Port\": " << port << ", \"RootFolder\": \"" << folder << "\"}\n";
        std::ofstream(folder + "Vireo_trusted.sha256") << vireotest::HashOf(VIREOMISC_PATH) << "  libVireoMisc.so\n";
        vireotest::UseClientSettings(dir.path, port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        app = fs::canonical(dir.path).string() + "/app/";
        fs::create_directories(app);
        fs::copy_file(VIREO_SERVICE_PATH, app + "Vireo");
        fs::copy_file(VIREO_HOST_PATH, app + "libVireo.so");
        m = std::make_unique<CRemoteController_Manage>();
        m->m_strAppDir = S(app);
    }
    void TearDown() override {
        m.reset();
        // The installed host is the service's child; it goes with its folder.
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            if (fs::read_symlink(e.path() / "exe", ec).string() == folder + "Vireo")
                ::kill(static_cast<pid_t>(std::atoi(e.path().filename().c_str())), SIGTERM);
        }
        SetVireoHostFile(nullptr);
        SetDeploySettings(DeploySettings());
        ::unsetenv("VIREO_SETTINGS");
    }
    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<deploytest::AgentProc> agent;
    std::unique_ptr<CRemoteController_Manage> m;
    std::string app, folder;
    int port = 0;
};

// The service is asked for its folder, one close request goes out, both
// host files are uploaded there, the host is started, and the library is
// deployed beside it and loaded.
TEST_F(HostInstall, AnUnreachableHostIsInstalledThroughTheDeploymentService) {
    std::string report;
    ASSERT_EQ(Outcome([&] { return m->Init_Connect(u"127.0.0.2"); }, report), 1) << report << agent->Log();
    EXPECT_EQ(agent->Requests(), (std::vector<int>{18, 7, 0, 1, 2, 0, 1, 2, 6})) << agent->Log();
    EXPECT_EQ(N(m->m_strRemoteServiceDir), folder);
    EXPECT_EQ(vireotest::HashOf(folder + "Vireo"), vireotest::HashOf(VIREO_SERVICE_PATH));
    EXPECT_EQ(vireotest::HashOf(folder + "libVireo.so"), vireotest::HashOf(VIREO_HOST_PATH));
    EXPECT_EQ(vireotest::HashOf(folder + "libVireoMisc.so"), vireotest::HashOf(VIREOMISC_PATH));
    CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
    EXPECT_EQ(m->m_cRemoteMisc.ListProess(procs), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

// A TCP port held on an address without listening: a connection there is
// refused, and nothing else can bind the port on that address (or on all
// addresses) while the holder lives. Never the port avoid.
class RefusingPort {
public:
    RefusingPort(const char* address, int avoid) {
        while (port == 0 || port == avoid) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &sa.sin_addr);
            socklen_t len = sizeof sa;
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
                ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
                break;
            port = ntohs(sa.sin_port);
        }
    }
    ~RefusingPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port = 0;

private:
    int m_fd = -1;
};

// A host that does not listen where this PC looks for it after its start
// gives the host's message; the service's work stays done.
TEST_F(HostInstall, AHostThatCannotBeReachedAfterItsStartGivesItsMessage) {
    const RefusingPort elsewhere("127.0.0.2", port);
    ASSERT_NE(elsewhere.port, 0);
    vireotest::UseClientSettings(dir.path, elsewhere.port);
    EXPECT_EQ(m->Init_Connect(u"127.0.0.2"), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"无法连接远程主机 \n\"127.0.0.2\"\n的反射服务 Vireo.exe\n请检查远程主机的防火墙的设置"});
    EXPECT_EQ(vireotest::HashOf(folder + "Vireo"), vireotest::HashOf(VIREO_SERVICE_PATH));
}

// A relay on 127.0.0.3 that passes its first connection on to the service
// and then stops listening: the service is gone right after it answered.
class OneConnectionRelay {
public:
    explicit OneConnectionRelay(int targetPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.3", &sa.sin_addr);
        socklen_t len = sizeof sa;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_listen, 4);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        m_thread = std::thread([this, targetPort] {
            const int in = ::accept(m_listen, nullptr, nullptr);
            ::close(m_listen);
            if (in < 0) return;
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(targetPort));
            ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
            if (::connect(out, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                pollfd p[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
                char buf[65536];
                bool open = true;
                while (open && ::poll(p, 2, 20000) > 0) {
                    for (int i = 0; i < 2 && open; ++i) {
                        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                        const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                        open = n > 0 && ::write(p[1 - i].fd, buf, static_cast<size_t>(n)) == n;
                    }
                }
            }
            ::close(out);
            ::close(in);
        });
    }
    ~OneConnectionRelay() { m_thread.join(); }
    int port = 0;

private:
    int m_listen = -1;
    std::thread m_thread;
};

// The service answers the path request and is gone for the close request:
// its message and 0, not the report.
TEST_F(HostInstall, AServiceLostAfterThePathRequestGivesItsMessage) {
    OneConnectionRelay relay(agent->port);
    DeploySettings ds;
    ds.TcpPort = static_cast<unsigned short>(relay.port);
    ds.CloseWaitMs = 10;
    SetDeploySettings(ds);
    std::string report;
    EXPECT_EQ(Outcome([&] { return m->Init_Connect(u"127.0.0.3"); }, report), 0) << report;
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"无法连接远程主机 \n\"127.0.0.3\"\n的部署服务 DeployAgent.exe\n或者当前服务版本低于20210310"});
    EXPECT_EQ(agent->Requests(), std::vector<int>{18});
    EXPECT_EQ(N(m->m_strRemoteServiceDir), folder);
}
