// The service's refusals: peers it does not admit, paths that leave its
// root, code its operator does not trust, hostile peers, crashing libraries,
// a killed service, and its orderly end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireowire.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"

namespace {

using namespace vireotest;
namespace fs = std::filesystem;

class VireoService : public ::testing::Test {
protected:
    void Start(long long maxDeploy = 1LL << 30) {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1", 0, std::vector<std::string>{}, maxDeploy);
        ASSERT_TRUE(svc->Start());
        UseClientSettings(dir.path, svc->port);
    }
    // Files in the root other than folders' contents named in keep.
    // The files under the service's root. The service writes and renames
    // files while this looks: an entry that is gone by the time it is looked
    // at is not counted, and a listing cut short by a vanished folder says so
    // instead of passing for an empty root.
    std::vector<std::string> RootFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(svc->root, ec), end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code kind;
            const bool folder = it->is_directory(kind);
            if (!kind && !folder) names.push_back(it->path().lexically_relative(svc->root).string());
        }
        if (ec) names.push_back("(listing cut short: " + ec.message() + ")");
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
};

TEST(VireoAdmission, APeerOutsideTheAdmittedListIsClosedAtAccept) {
    TempDir dir;
    ServiceProc only2(dir.path, "127.0.0.2", 0, {"127.0.0.2"});
    ASSERT_TRUE(only2.Start());
    UseClientSettings(dir.path, only2.port);
    EXPECT_EQ(0, Host().Connect(u"127.0.0.2"));
    EXPECT_TRUE(only2.WaitLog("peer 127.0.0.1 refused: not an admitted peer")) << only2.Log();
    // A prefix that holds the client admits it; the service went on serving.
    ServiceProc prefix(dir.path, "127.0.0.3", only2.port, {"10.0.0.0/8", "127.0.0.0/30"});
    ASSERT_TRUE(prefix.Start());
    const int h = Host().Connect(u"127.0.0.3");
    EXPECT_GT(h, 0);
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoService, PathsOutsideTheRootAreRefusedAndNothingIsWrittenOutside) {
    Start();
    const std::string outside = dir.path + "/outside";
    fs::create_directories(outside);
    fs::copy_file(VIREO_ECHO_PATH, outside + "/libvireo_echo.so");
    fs::create_directory_symlink(outside, svc->root + "/link");
    fs::create_symlink(outside + "/libvireo_echo.so", svc->root + "/evil.so");
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const std::u16string src = W(VIREO_ECHO_PATH);
    // A symbolic link where the part being received would be written (the
    // names of the first deployments) is not written through.
    for (int serial = 1; serial <= 3; ++serial) {
        fs::create_symlink(outside + "/through-" + std::to_string(serial),
                           svc->root + "/.first.bin.vireo-" + std::to_string(svc->pid) + "-" + std::to_string(serial));
    }
    Host().DePloyFile(h, src.c_str(), u"first.bin");
    EXPECT_FALSE(fs::is_symlink(svc->root + "/first.bin"));
    // Also an absolute path longer than the root's, and one in a sibling
    // folder whose name begins with the root's.
    for (const std::string& to : std::vector<std::string>{"../x", "..\\x", "a/../../x", "/etc/vireo_test_x", outside + "/x", "link/x", "link\\sub\\x",
                                 "", "/", svc->root, outside + "/a/path/longer/than/the/root/x", svc->root + "x/y"}) {
        EXPECT_EQ(0, Host().DePloyFile(h, src.c_str(), W(to).c_str())) << to;
        EXPECT_EQ(1, Host().CheckConnect(h)) << to;
    }
    EXPECT_EQ(0, Host().DePloyFile(h, W(dir.path).c_str(), u"link/tree"));
    {
        // A folder through a link that leaves the root, or below a file, is
        // refused, and the link goes on.
        RawPeer peer(svc->port);
        std::ofstream(svc->root + "/plain") << "plain";
        for (const char* folder : {"link/sub", "link", "plain/sub"}) {
            peer.Send(vireo::kMakeFolder, folder);
            vireo::Frame f;
            std::string why;
            int32_t made = -1;
            ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(peer.fd, f, 64, 10000, -1, why)) << folder;
            EXPECT_TRUE(vireo::Reader(f.data).I32(made));
            EXPECT_EQ(0, made) << folder;
        }
    }
    for (const std::string& lib : std::vector<std::string>{"../outside/libvireo_echo.so", outside + "/libvireo_echo.so", "link/libvireo_echo.so",
                                  "evil.so", "/proc/self/exe"}) {
        EXPECT_EQ(0, Host().LoadLibrary64(h, W(lib).c_str())) << lib;
    }
    EXPECT_FALSE(fs::exists("/etc/vireo_test_x"));
    EXPECT_FALSE(fs::exists(dir.path + "/x"));
    EXPECT_EQ(1, static_cast<int>(std::distance(fs::directory_iterator(outside), fs::directory_iterator())));
    EXPECT_TRUE(svc->Children().empty());
    EXPECT_NE(std::string::npos, svc->Log().find("lies outside the root")) << svc->Log();
    EXPECT_NE(std::string::npos, svc->Log().find("climbs with"));
    // A deployment onto a symbolic link replaces the link, not its target.
    std::ofstream(dir.path + "/small") << "small";
    EXPECT_EQ(1, Host().DePloyFile(h, W(dir.path + "/small").c_str(), u"evil.so"));
    EXPECT_FALSE(fs::is_symlink(svc->root + "/evil.so"));
    EXPECT_EQ(fs::file_size(VIREO_ECHO_PATH), fs::file_size(outside + "/libvireo_echo.so"));
    // An absolute path inside the root is taken.
    EXPECT_EQ(1, Host().DePloyFile(h, src.c_str(), W(svc->root + "/in/libvireo_echo.so").c_str()));
    EXPECT_EQ(fs::file_size(VIREO_ECHO_PATH), fs::file_size(svc->root + "/in/libvireo_echo.so"));
    EXPECT_GT(Host().LoadLibrary64(h, W(svc->root + "/in/libvireo_echo.so").c_str()), 0);
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST(VireoOwnFiles, WithTheDefaultRootTheServiceFilesCannotBeReplaced) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    // No root in the settings: the root is the program's folder, which holds
    // the trust file and the settings.
    std::ofstream(svc.folder + "/Vireo_x64.json", std::ios::trunc) << "{\"Port\": 0}\n";
    ASSERT_TRUE(svc.Start());
    UseClientSettings(dir.path, svc.port);
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string trust = read(svc.folder + "/Vireo_trusted.sha256");
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const std::string forged = dir.path + "/forged";
    std::ofstream(forged) << "0000000000000000000000000000000000000000000000000000000000000000\n";
    // Also the files beside the program its own libraries are looked for in
    // first, which would run at its next start.
    for (const char* own : {"Vireo_trusted.sha256", "Vireo_x64.json", "Vireo_x64", "Vireo_x64.log", "Vireo_x64.port",
                            "./Vireo_trusted.sha256", "libZR_BaseKit.so", "libstdc++.so.6"}) {
        EXPECT_EQ(0, Host().DePloyFile(h, W(forged).c_str(), W(own).c_str())) << own;
    }
    EXPECT_EQ(0, Host().DePloyFile(h, W(forged).c_str(), W(svc.folder + "/Vireo_trusted.sha256").c_str()));
    EXPECT_EQ(trust, read(svc.folder + "/Vireo_trusted.sha256"));
    EXPECT_EQ(fs::file_size(VIREO_SERVICE_PATH), fs::file_size(svc.program));
    EXPECT_TRUE(svc.WaitLog("is one of the service's own files"));
    // Other files beside the program are deployable.
    EXPECT_EQ(1, Host().DePloyFile(h, W(forged).c_str(), u"w/Vireo_trusted.sha256"));
    EXPECT_EQ(1, Host().DePloyFile(h, W(forged).c_str(), u"other.bin"));
    EXPECT_EQ(1, Host().Disconnect(h));
}

// With the default root and the service's library beside its program (as a
// deployment lays it out), that library lies in the root without being in
// the trust file: it is the code the service runs itself, so a user process
// of the service's own program maps it, and so is an exact copy of it a peer
// places beside a trusted program. A peer cannot replace the file itself,
// and a library of other bytes under its name is not trusted.
TEST(VireoOwnFiles, WithTheDefaultRootTheServicesOwnLibraryBesideItIsTrustedAndKept) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    std::ofstream(svc.folder + "/Vireo_x64.json", std::ios::trunc) << "{\"Port\": 0}\n";
    const std::string own = svc.folder + "/libZR_BaseKit.so";
    fs::copy_file(VIREO_BASEKIT_PATH, own);
    ASSERT_TRUE(svc.Start());
    UseClientSettings(dir.path, svc.port);
    const auto maps = [](int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    ASSERT_NE(std::string::npos, maps(svc.pid).find(own)) << "the service does not run the library beside it";
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const std::string forged = dir.path + "/forged.so";
    std::ofstream(forged) << "not the library\n";
    EXPECT_EQ(0, Host().DePloyFile(h, W(forged).c_str(), u"libZR_BaseKit.so"));
    EXPECT_EQ(fs::file_size(VIREO_BASEKIT_PATH), fs::file_size(own));
    EXPECT_EQ(1, Host().Disconnect(h));
    struct Case {
        const char* folder;
        std::string library;  // placed beside a copy of the program as libZR_BaseKit.so
        std::string program;  // what the user process runs
    };
    const std::vector<Case> cases = {
        {"s", "", svc.program},
        {"c", VIREO_BASEKIT_PATH, svc.folder + "/c/Vireo_x64"},
        {"e", VIREO_EVIL_PATH, svc.program},
    };
    for (const Case& c : cases) {
        const std::string folder = svc.folder + "/" + c.folder;
        fs::create_directories(folder);
        fs::copy_file(VIREO_ECHO_PATH, folder + "/libvireo_echo.so");
        if (!c.library.empty()) {
            fs::copy_file(VIREO_SERVICE_PATH, folder + "/Vireo_x64");
            fs::copy_file(c.library, folder + "/libZR_BaseKit.so");
        }
        const int link = Host().Connect(u"127.0.0.1");
        ASSERT_GT(link, 0);
        const int pid = Host().LoadLibrary64(link, W(std::string(c.folder) + "/libvireo_echo.so").c_str());
        ASSERT_GT(pid, 0) << c.folder << "\n" << svc.Log();
        EXPECT_EQ(fs::path(c.program), fs::read_symlink("/proc/" + std::to_string(pid) + "/exe")) << c.folder;
        EXPECT_NE(std::string::npos, maps(pid).find(c.library == VIREO_BASEKIT_PATH ? folder + "/libZR_BaseKit.so" : own))
            << c.folder;
        EXPECT_EQ("hi", Call(link, "hi")) << c.folder;
        EXPECT_EQ(1, Host().Disconnect(link));
    }
}

TEST_F(VireoService, UntrustedCodeIsNeitherLoadedNorStarted) {
    Start();
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const std::u16string echo = W(VIREO_ECHO_PATH);
    ASSERT_EQ(1, Host().DePloyFile(h, echo.c_str(), u"listed/libvireo_echo.so"));
    // Not listed: the same library with one more byte.
    fs::copy_file(VIREO_ECHO_PATH, dir.path + "/changed.so");
    std::ofstream(dir.path + "/changed.so", std::ios::app) << '!';
    ASSERT_EQ(1, Host().DePloyFile(h, W(dir.path + "/changed.so").c_str(), u"changed/libvireo_echo.so"));
    // Group-writable and other-writable copies of the listed library.
    fs::create_directories(svc->root + "/gw");
    fs::copy_file(VIREO_ECHO_PATH, svc->root + "/gw/libvireo_echo.so");
    fs::permissions(svc->root + "/gw/libvireo_echo.so", fs::perms(0664));
    fs::create_directories(svc->root + "/ow");
    fs::copy_file(VIREO_ECHO_PATH, svc->root + "/ow/libvireo_echo.so");
    fs::permissions(svc->root + "/ow/libvireo_echo.so", fs::perms(0646));
    struct Case {
        const char* path;
        const char* reason;
    };
    std::vector<Case> cases = {{"changed/libvireo_echo.so", "is not listed"},
                               {"gw/libvireo_echo.so", "writable by group or others"},
                               {"ow/libvireo_echo.so", "writable by group or others"},
                               {"listed", "not a regular file"}};
    if (::geteuid() == 0) {
        // Another user's file (only root can make one here).
        fs::create_directories(svc->root + "/other");
        fs::copy_file(VIREO_ECHO_PATH, svc->root + "/other/libvireo_echo.so");
        ASSERT_EQ(0, ::chown((svc->root + "/other/libvireo_echo.so").c_str(), 65534, 65534));
        // The service runs as root, which owns nothing here then: run it as
        // root still admits root's files only.
        cases.push_back({"other/libvireo_echo.so", "owned by user 65534"});
    }
    for (const Case& c : cases) {
        const int h2 = Host().Connect(u"127.0.0.1");
        EXPECT_EQ(0, Host().LoadLibrary64(h2, W(c.path).c_str())) << c.path;
        EXPECT_EQ(1, Host().Disconnect(h2));
        EXPECT_TRUE(svc->WaitLog(c.reason, 5000)) << c.path << "\n" << svc->Log();
    }
    EXPECT_TRUE(svc->Children().empty());

    // An untrusted program beside a trusted library is not started: the
    // service's own program runs the library instead.
    fs::copy_file(VIREO_SERVICE_PATH, dir.path + "/Vireo_x64");
    std::ofstream(dir.path + "/Vireo_x64", std::ios::app) << '!';
    ASSERT_EQ(1, Host().DePloyFile(h, W(dir.path + "/Vireo_x64").c_str(), u"listed/Vireo_x64"));
    const int pid = Host().LoadLibrary64(h, u"listed/libvireo_echo.so");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(fs::canonical(svc->program), fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"));
    EXPECT_TRUE(svc->WaitLog("the program listed/Vireo_x64 is not started"));
    EXPECT_EQ(1, Host().Disconnect(h));

    // An empty trust file trusts nothing.
    std::ofstream(svc->folder + "/Vireo_trusted.sha256", std::ios::trunc);
    const int h3 = Host().Connect(u"127.0.0.1");
    EXPECT_EQ(0, Host().LoadLibrary64(h3, u"listed/libvireo_echo.so"));
    EXPECT_EQ(1, Host().Disconnect(h3));
}

TEST_F(VireoService, HostilePeersLoseOnlyTheirOwnLink) {
    Start(1000);
    const int steady = Host().Connect(u"127.0.0.1");
    ASSERT_GT(steady, 0);
    std::string hugeHeader(8, '\xff');
    // size, seconds, nanoseconds, mode, path: the nanoseconds field lies at 16.
    std::string badTime = DeployBegin(10, "t.bin");
    const int64_t billion = 1000000000;
    std::memcpy(badTime.data() + 16, &billion, sizeof billion);
    std::string negativeTime = DeployBegin(10, "t.bin");
    const int64_t minusOne = -1;
    std::memcpy(negativeTime.data() + 16, &minusOne, sizeof minusOne);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> frames;
        std::string raw;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"garbage length", {}, hugeHeader + "garbage", "frame of 4294967295 bytes"},
        {"unknown request", {{99, "x"}}, "", "unknown message type 99"},
        {"piece without start", {{vireo::kDeployPiece, "abc"}}, "", "deployment piece with no deployment open"},
        {"piece beyond the size", {{vireo::kDeployBegin, DeployBegin(10, "a.bin")}, {vireo::kDeployPiece, std::string(20, 'p')}},
         "", "beyond the announced size 10"},
        {"truncated file", {{vireo::kDeployBegin, DeployBegin(10, "b.bin")}, {vireo::kDeployPiece, "12345"}, {vireo::kDeployEnd, ""}},
         "", "truncated: 5 of 10 bytes"},
        {"above the limit", {{vireo::kDeployBegin, DeployBegin(1001, "c.bin")}}, "", "exceeds the limit of 1000"},
        {"other request during a deployment", {{vireo::kDeployBegin, DeployBegin(10, "d.bin")}, {vireo::kLoad, "x"}}, "",
         "while a deployment is open"},
        {"malformed start", {{vireo::kDeployBegin, "short"}}, "", "malformed deployment start"},
        {"start cut within its size", {{vireo::kDeployBegin, DeployBegin(10, "").substr(0, 7)}}, "", "malformed deployment start"},
        {"start cut within its mode", {{vireo::kDeployBegin, DeployBegin(10, "").substr(0, 27)}}, "", "malformed deployment start"},
        // The name the file system would see ends at the zero byte: here the
        // trust file, past the check of the service's own files.
        {"start with a zero byte in its path", {{vireo::kDeployBegin, DeployBegin(10, std::string("Vireo_trusted.sha256\0x", 22))}},
         "", "malformed deployment start"},
        {"load path with a zero byte", {{vireo::kLoad, std::string("libvireo_echo.so\0x", 18)}}, "", "malformed load request"},
        {"start with a time of a billion nanoseconds", {{vireo::kDeployBegin, badTime}}, "", "malformed deployment start"},
        {"start with negative nanoseconds", {{vireo::kDeployBegin, negativeTime}}, "", "malformed deployment start"},
        {"pieces one byte beyond the size",
         {{vireo::kDeployBegin, DeployBegin(10, "f.bin")}, {vireo::kDeployPiece, "123456"}, {vireo::kDeployPiece, "12345"}},
         "", "piece of 5 bytes beyond the announced size 10"},
        {"empty load path", {{vireo::kLoad, ""}}, "", "malformed load request"},
    };
    for (const Case& c : cases) {
        RawPeer peer(svc->port);
        ASSERT_TRUE(peer.connected) << c.name;
        for (const auto& [type, payload] : c.frames) peer.Send(type, payload);
        if (!c.raw.empty()) peer.SendRaw(c.raw);
        EXPECT_NE(std::string::npos, peer.ClosingReason().find(c.reason)) << c.name;
        EXPECT_TRUE(svc->WaitLog(c.reason)) << c.name;
    }
    {
        // A piece cut off by the peer's close.
        RawPeer peer(svc->port);
        peer.Send(vireo::kDeployBegin, DeployBegin(100, "e.bin"));
        const uint32_t head[2] = {100, vireo::kDeployPiece};
        peer.SendRaw(std::string(reinterpret_cast<const char*>(head), 8) + std::string(50, 'q'));
    }
    // Nothing was written, no temporary file stays, and the service serves on.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return RootFiles().empty(); }, 5000));
    EXPECT_EQ(1, Host().CheckConnect(steady));
    const int h = Host().Connect(u"127.0.0.1");
    EXPECT_GT(h, 0);
    EXPECT_EQ(1, Host().Disconnect(h));
    // A deployment above the limit through the host library: 0 and a closed link.
    const std::string big = dir.path + "/big";
    std::ofstream(big) << std::string(1001, 'b');
    EXPECT_EQ(0, Host().DePloyFile(steady, W(big).c_str(), u"big"));
    EXPECT_EQ(0, Host().CheckConnect(steady));
    EXPECT_EQ(1, Host().Disconnect(steady));
    // One of exactly the limit is taken.
    const std::string limit = dir.path + "/limit";
    std::ofstream(limit) << std::string(1000, 'l');
    const int last = Host().Connect(u"127.0.0.1");
    EXPECT_EQ(1, Host().DePloyFile(last, W(limit).c_str(), u"limit"));
    EXPECT_EQ(std::vector<std::string>{"limit"}, RootFiles());
    EXPECT_EQ(1, Host().Disconnect(last));
}

// A trusted library that lacks a slave entry is not loaded: the load answers
// 0, not the number of a user process, the user process ends, and the trace
// names the entries the library lacks.
TEST_F(VireoService, ATrustedLibraryWithoutEverySlaveEntryIsNotLoaded) {
    Start();
    struct Case {
        std::string library;
        const char* lacks;
    };
    const std::vector<Case> cases = {
        {VIREO_DEP_PATH, "VireoSlave_Attach, VireoSlave_Transmit, VireoSlave_PostDeAttach"},
        {VIREO_HALFSLAVE_PATH, "VireoSlave_PostDeAttach"},
        {VIREO_NOATTACH_PATH, "VireoSlave_Attach"},
    };
    for (const Case& c : cases) {
        svc->Trust(c.library);
        const std::string name = "w/" + fs::path(c.library).filename().string();
        const int h = Host().Connect(u"127.0.0.1");
        ASSERT_GT(h, 0);
        ASSERT_EQ(1, Host().DePloyFile(h, W(c.library).c_str(), W(name).c_str()));
        EXPECT_EQ(0, Host().LoadLibrary64(h, W(name).c_str())) << name;
        EXPECT_TRUE(svc->WaitLog("load of " + name + " failed in the user process")) << svc->Log();
        EXPECT_TRUE(svc->WaitLog(name + " lacks " + c.lacks + "\"")) << svc->Log();
        EXPECT_EQ(1, Host().Disconnect(h));
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
}

// A named pipe in the root (a local process may make one) is neither a
// library nor a program: a load of one is refused and one in the place of a
// folder's program is passed over, without waiting for a writer, and the
// service still stops in order. A load not answered within the bound is
// ended by killing the service.
TEST_F(VireoService, APipeInTheRootIsNeitherLoadedNorStartedAndNothingWaitsForAWriter) {
    Start();
    fs::create_directories(svc->root + "/w");
    ASSERT_EQ(0, ::mkfifo((svc->root + "/pipe.so").c_str(), 0644));
    ASSERT_EQ(0, ::mkfifo((svc->root + "/w/Vireo_x64").c_str(), 0755));
    const auto bounded = [&](const std::u16string& library) {
        const int h = Host().Connect(u"127.0.0.1");
        auto answer = std::async(std::launch::async, [&] { return Host().LoadLibrary64(h, library.c_str()); });
        int pid = -2;
        if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            pid = answer.get();
        } else {
            ::kill(svc->pid, SIGKILL);
            answer.wait();
        }
        Host().Disconnect(h);
        return pid;
    };
    EXPECT_EQ(0, bounded(u"pipe.so"));
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"w/libvireo_echo.so"));
    EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_GT(bounded(u"w/libvireo_echo.so"), 0);
    EXPECT_EQ(0, svc->Terminate());
}

TEST_F(VireoService, ACrashingLibraryEndsOnlyItsOwnUserProcess) {
    Start();
    const int a = Host().Connect(u"127.0.0.1");
    const int b = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(a, W(VIREO_ECHO_PATH).c_str(), u"w/libvireo_echo.so"));
    ASSERT_GT(Host().LoadLibrary64(a, u"w/libvireo_echo.so"), 0);
    ASSERT_GT(Host().LoadLibrary64(b, u"w/libvireo_echo.so"), 0);
    // A null reply is no reply, and so is a block not from the allocator;
    // the process stays.
    for (const char* noReply : {"#vireo#null", "#vireo#foreign"}) {
        EXPECT_EQ("<null>", Call(a, noReply)) << noReply;
        EXPECT_EQ(1, Host().CheckConnect(a)) << noReply;
    }
    ASSERT_EQ(2u, svc->Children().size());
    EXPECT_EQ("<null>", Call(a, "#vireo#abort"));
    // The crashed process is reaped before the call returns.
    EXPECT_EQ(1u, svc->Children().size());
    EXPECT_EQ(0, Host().CheckConnect(a));
    EXPECT_EQ("<null>", Call(a, "after the crash"));
    EXPECT_EQ("b goes on", Call(b, "b goes on"));
    const int c = Host().Connect(u"127.0.0.1");
    ASSERT_GT(Host().LoadLibrary64(c, u"w/libvireo_echo.so"), 0);
    EXPECT_EQ("c is new", Call(c, "c is new"));
    for (int h : {a, b, c}) EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
}

// A service started with descriptors 0, 1 and 2 closed (by a supervisor, a
// launcher) gives its user processes no such gaps either: a library's
// console line goes nowhere, not into the files the library holds open,
// which would otherwise take those numbers.
TEST_F(VireoService, WithoutStandardStreamsALibrarysConsoleLineLandsInNoFileItHolds) {
    svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
    ASSERT_TRUE(svc->Start({}, true));
    UseClientSettings(dir.path, svc->port);
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"w/libvireo_echo.so"));
    ASSERT_GT(Host().LoadLibrary64(h, u"w/libvireo_echo.so"), 0);
    EXPECT_EQ("#vireo#print console line", Call(h, "#vireo#print console line"));
    EXPECT_EQ(1, Host().Disconnect(h));
    for (const char* held : {"vireo_echo_a.txt", "vireo_echo_b.txt"}) {
        std::ifstream in(svc->root + "/w/" + held);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ("", text) << held;
    }
}

TEST_F(VireoService, ALinkThatDropsEndsItsUserProcess) {
    Start();
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so"));
    EXPECT_EQ(1, Host().Disconnect(h));
    int pid = 0;
    {
        RawPeer peer(svc->port);
        peer.Send(vireo::kLoad, "libvireo_echo.so");
        vireo::Frame f;
        std::string why;
        ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(peer.fd, f, 64, 10000, -1, why));
        ASSERT_TRUE(vireo::Reader(f.data).I32(pid));
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 15000));
    EXPECT_NE(0, ::kill(pid, 0));

    // A link that drops while its call runs: the user process is given the
    // detach bound (10 s), not the rest of the call.
    {
        RawPeer peer(svc->port);
        peer.Send(vireo::kLoad, "libvireo_echo.so");
        vireo::Frame f;
        std::string why;
        do {
            ASSERT_EQ(vireo::kRecvOk, vireo::RecvFrame(peer.fd, f, 64, 10000, -1, why));
        } while (f.type == vireo::kKeepAlive);
        ASSERT_TRUE(vireo::Reader(f.data).I32(pid));
        ASSERT_GT(pid, 0);
        peer.Send(vireo::kTransmit, "#vireo#sleep 120000");
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 40000)) << svc->Log();
    EXPECT_NE(0, ::kill(pid, 0));
}

// A user process killed between calls (by the operator, the kernel's memory
// killer) ends only its own connection's calls, and is reaped.
TEST_F(VireoService, AKilledUserProcessIsNoticedAndReaped) {
    Start();
    const int a = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(a, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so"));
    const int pid = Host().LoadLibrary64(a, u"libvireo_echo.so");
    ASSERT_GT(pid, 0);
    const int b = Host().Connect(u"127.0.0.1");
    ASSERT_GT(Host().LoadLibrary64(b, u"libvireo_echo.so"), 0);
    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    // Dead, not yet reaped (the service has not looked), and every thread
    // gone, so its descriptors are closed.
    const std::string proc = "/proc/" + std::to_string(pid);
    ASSERT_TRUE(zrtest::WaitUntil([&] {
        std::ifstream stat(proc + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        std::error_code ec;
        const auto threads = std::distance(fs::directory_iterator(proc + "/task", ec), fs::directory_iterator());
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z' && !ec && threads == 1;
    }, 10000));
    EXPECT_EQ(0, Host().CheckConnect(a));
    EXPECT_EQ(1u, svc->Children().size());
    EXPECT_EQ("<null>", Call(a, "after the kill"));
    EXPECT_EQ("b goes on", Call(b, "b goes on"));
    for (int h : {a, b}) EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
}

// A hard link a local user placed where the part being received would be
// written is not written through: the file it shares stays as it was.
TEST_F(VireoService, AHardLinkAtTheTemporaryNameIsNotWrittenThrough) {
    Start();
    const std::string outside = dir.path + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/kept") << "kept";
    for (int serial = 1; serial <= 3; ++serial) {
        fs::create_hard_link(outside + "/kept",
                             svc->root + "/.hard.bin.vireo-" + std::to_string(svc->pid) + "-" + std::to_string(serial));
    }
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"hard.bin");
    std::ifstream in(outside + "/kept");
    EXPECT_EQ("kept", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoService, KeepAlivesCarryACallLongerThanTheIdleBound) {
    Start();
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so"));
    ASSERT_GT(Host().LoadLibrary64(h, u"libvireo_echo.so"), 0);
    EXPECT_EQ("#vireo#sleep 11000", Call(h, "#vireo#sleep 11000"));
    EXPECT_EQ(1, Host().Disconnect(h));
}

// A service killed part-way through a deployment (a power cut, kill -9)
// leaves its hidden temporary beside the destination; the next deployment
// there, by the service started again, removes it, so repeated broken
// deployments do not fill the disk with files nobody sees.
TEST_F(VireoService, ADeploymentBrokenByAKilledServiceLeavesNoTemporaryAfterTheNext) {
    Start();
    RawPeer peer(svc->port);
    peer.Send(vireo::kDeployBegin, DeployBegin(100, "e.bin"));
    const uint32_t head[2] = {50, vireo::kDeployPiece};
    peer.SendRaw(std::string(reinterpret_cast<const char*>(head), 8) + std::string(50, 'q'));
    // Killed once the piece is in the temporary.
    std::vector<std::string> left;
    ASSERT_TRUE(zrtest::WaitUntil([&] {
        left = RootFiles();
        return left.size() == 1 && fs::file_size(svc->root + "/" + left[0]) == 50;
    }, 10000)) << ::testing::PrintToString(left);
    ::kill(svc->pid, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, zrtest::WaitChild(svc->pid, 10000));
    ASSERT_TRUE(svc->Start());
    UseClientSettings(dir.path, svc->port);
    const std::string file = dir.path + "/e.bin";
    std::ofstream(file) << std::string(100, 'e');
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    EXPECT_EQ(1, Host().DePloyFile(h, W(file).c_str(), u"e.bin"));
    EXPECT_EQ(std::vector<std::string>{"e.bin"}, RootFiles());
    EXPECT_EQ(1, Host().Disconnect(h));
}

// A deployment whose data the volume does not confirm as kept, or does not
// take, is answered 0 and leaves the earlier file in place: renamed over it
// unflushed, a power cut could leave the name holding an empty or zeroed
// program, and a file whose pieces were not written holds zeros.
TEST_F(VireoService, ADeploymentTheVolumeDoesNotKeepIsRefusedAndKeepsTheEarlierFile) {
    svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
    fs::create_directories(svc->root + "/w");
    fs::create_directories(svc->root + "/full");
    const std::string earlier = "the program that runs now";
    std::ofstream(svc->root + "/w/app.bin") << earlier;
    std::ofstream(svc->root + "/full/app.bin") << earlier;
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        zrtest::ScopedEnv options("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        zrtest::ScopedEnv preload("LD_PRELOAD", VIREO_FSYNCFAILS_PATH);
        zrtest::ScopedEnv under("VIREO_FSYNC_FAILS_UNDER", fs::canonical(svc->root + "/w").string());
        zrtest::ScopedEnv full("VIREO_WRITE_FAILS_UNDER", fs::canonical(svc->root + "/full").string());
        ASSERT_TRUE(svc->Start());
    }
    UseClientSettings(dir.path, svc->port);
    std::ofstream(dir.path + "/new.bin") << "the program that should replace it";
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    EXPECT_EQ(0, Host().DePloyFile(h, W(dir.path + "/new.bin").c_str(), u"w/app.bin"));
    EXPECT_EQ(0, Host().DePloyFile(h, W(dir.path + "/new.bin").c_str(), u"full/app.bin"));
    EXPECT_EQ(1, Host().DePloyFile(h, W(dir.path + "/new.bin").c_str(), u"kept/app.bin"));
    EXPECT_EQ(1, Host().Disconnect(h));
    for (const char* kept : {"/w/app.bin", "/full/app.bin"}) {
        std::ifstream in(svc->root + kept);
        EXPECT_EQ(earlier, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())) << kept;
    }
    EXPECT_EQ((std::vector<std::string>{"full/app.bin", "kept/app.bin", "w/app.bin"}), RootFiles());
}

TEST_F(VireoService, AKilledServiceEndsTheWaitingCallWithNoReply) {
    Start();
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so"));
    const int pid = Host().LoadLibrary64(h, u"libvireo_echo.so");
    ASSERT_GT(pid, 0);
    auto call = std::async(std::launch::async, [h] { return Call(h, "#vireo#sleep 60000"); });
    ASSERT_TRUE(zrtest::WaitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/wchan");
        std::string w;
        stat >> w;
        return w.find("hrtimer") != std::string::npos || w.find("nanosleep") != std::string::npos;
    }, 10000));
    ::kill(svc->pid, SIGKILL);
    ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(12)));
    EXPECT_EQ("<null>", call.get());
    EXPECT_EQ(0, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
    // The user process ends with its service.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 10000));
}

TEST_F(VireoService, AStoppedServiceEndsALargeCallWithNoReply) {
    Start();
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"libvireo_echo.so"));
    ASSERT_GT(Host().LoadLibrary64(h, u"libvireo_echo.so"), 0);
    // A hung host takes none of a request larger than the socket buffers:
    // the sending call gives up as a waiting one does, once its sends have
    // made no progress for the idle time (the socket's own buffer may grow
    // meanwhile, which counts as progress).
    ::kill(svc->pid, SIGSTOP);
    auto call = std::async(std::launch::async, [h] { return Call(h, std::string(vireo::kMaxFramePayload, 'x')); });
    const bool ended = call.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    if (!ended) ::kill(svc->pid, SIGKILL);  // frees the blocked send
    EXPECT_TRUE(ended) << "the call waited for a host that takes nothing";
    EXPECT_EQ("<null>", call.get());
    ::kill(svc->pid, SIGCONT);
    EXPECT_EQ(0, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoService, TermDetachesEveryUserProcessAndExitsZero) {
    Start();
    // A second service on the same address and port fails at bind.
    ServiceProc twin(dir.path + "/twin", "127.0.0.1", svc->port);
    twin.pid = zrtest::Spawn(twin.program, {twin.program});
    EXPECT_EQ(1, zrtest::WaitChild(twin.pid, 20000));
    twin.pid = -1;
    EXPECT_NE(std::string::npos, twin.Log().find("cannot listen on 127.0.0.1:" + std::to_string(svc->port)));

    const int a = Host().Connect(u"127.0.0.1");
    const int b = Host().Connect(u"127.0.0.1");
    ASSERT_EQ(1, Host().DePloyFile(a, W(VIREO_ECHO_PATH).c_str(), u"a/libvireo_echo.so"));
    ASSERT_EQ(1, Host().DePloyFile(a, W(VIREO_ECHO_PATH).c_str(), u"b/libvireo_echo.so"));
    const int pa = Host().LoadLibrary64(a, u"a/libvireo_echo.so");
    const int pb = Host().LoadLibrary64(b, u"b/libvireo_echo.so");
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    EXPECT_EQ(0, svc->Terminate());
    EXPECT_NE(0, ::kill(pa, 0));
    EXPECT_NE(0, ::kill(pb, 0));
    for (const char* folder : {"a", "b"}) {
        std::ifstream in(svc->root + "/" + folder + "/vireo_echo.log");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(AttachedOnceAndDetached(text.str())) << folder << ": " << text.str();
    }
    EXPECT_EQ(0, Host().CheckConnect(a));
    EXPECT_EQ(1, Host().Disconnect(a));
    EXPECT_EQ(1, Host().Disconnect(b));
}

// Another service starting in the same folder, in the middle of writing its
// port file, holds the temporary "<port file>.tmp" open. The service wrote
// through that same name and renamed that same file, so the other writer's
// bytes landed in the service's port file. Its temporary is its own now.
TEST(VireoPortFile, AnotherWriterOfTheFixedTemporaryLeavesThePortFileWhole) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    const std::string portFile = svc.folder + "/Vireo_x64.port";
    const int other = ::open((portFile + ".tmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(svc.Start());
    EXPECT_EQ(2, ::write(other, "9\n", 2));
    ::close(other);
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(std::to_string(svc.port) + "\n", read(portFile));
    EXPECT_TRUE(svc.WaitLog("listening on 127.0.0.1:" + std::to_string(svc.port) + ","));
    EXPECT_EQ("9\n", read(portFile + ".tmp"));
    EXPECT_EQ(0, svc.Terminate());
}

// A service killed between making its port file's temporary and renaming it
// leaves "<port file>.<pid>.<serial>.tmp" behind. The next start removes
// those of processes that are gone, and keeps one of a live process (it may
// still rename it) and those of other files.
TEST(VireoPortFile, AStartRemovesThePortTemporariesOfGoneProcessesAndKeepsLiveOnes) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(0, zrtest::WaitChild(gone, 10000));  // reaped: its number names no process now
    const std::string portFile = svc.folder + "/Vireo_x64.port";
    const std::string left = portFile + "." + std::to_string(gone) + ".3.tmp";
    const std::string live = portFile + "." + std::to_string(::getpid()) + ".4000000000.tmp";
    const std::string other = svc.folder + "/Other.port." + std::to_string(gone) + ".3.tmp";
    for (const std::string& path : {left, live, other}) std::ofstream(path) << "1234\n";
    ASSERT_TRUE(svc.Start());
    EXPECT_FALSE(fs::exists(left)) << "the temporary of a gone process is still there";
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(0, svc.Terminate());
}

}  // namespace
