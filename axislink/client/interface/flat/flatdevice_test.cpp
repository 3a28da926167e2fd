// Device initialisation and release of the flat interface, through the shared
// library: the server-program search over temporary folder trees holding small
// marked programs (copies of a system program with the marker appended).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/resourcecounts.h"

namespace {

using namespace ZR_Controler;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a system program with the marker's UTF-16LE bytes appended;
// optionally its interpreter path renamed to one that does not exist.
void WriteMarkedProgram(const std::string& path, mode_t mode, bool bMissingInterpreter = false) {
    std::string image = ReadAll("/bin/true");
    ASSERT_FALSE(image.empty());
    if (bMissingInterpreter) {
        const std::string interp = "/lib64/ld-linux-x86-64.so.2";
        const size_t at = image.find(interp);
        ASSERT_NE(at, std::string::npos);
        image.replace(at, interp.size(), "/lib64/zz-linux-x86-64.so.2");
    }
    const std::u16string marker = u"PulseHost指纹识别";
    image.append(reinterpret_cast<const char*>(marker.data()), marker.size() * 2);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << image;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A running PulseHost anywhere on the machine turns the search off.
bool PulseHostRuns() {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (comm == "pulsehost") return true;
    }
    return false;
}

// The search is off while any pulsehost runs on the machine. As root the
// calling test runs again in a child of this program with its own process
// namespace (its /proc shows only the child's processes): true when that run
// was made here (its result checked); false in the child itself or without
// the privilege, where the test goes on as it is.
bool RanWithOwnProcessList() {
    if (geteuid() != 0 || std::getenv("ZR_FLAT_OWN_PROCESSES")) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char exe[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const pid_t child = zrtest::Spawn(
        "/usr/bin/unshare",
        {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", exe,
         std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
        {"ZR_FLAT_OWN_PROCESSES=1"});
    EXPECT_GT(child, 0);
    if (child > 0) {
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    }
    return true;
}

class FlatDevice : public FlatFixture {
protected:
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) texts.push_back(r.text);
        return texts;
    }
    // Without a controller an instruction export fails in the frame, whose box
    // names InitDevice (with one, an unconnected send is refused otherwise).
    static bool HasController() {
        bool frameFailed = false;
        try {
            SET_REG_VAL(0, 1, 2.0);
        } catch (const CMy_Assert_Exception&) {
        }
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes())
            frameFailed |= r.text.find(u"先调用InitDevice函数初始化") != std::u16string::npos;
        return !frameFailed;
    }
    filetest::TempDir tmp;
};

TEST_F(FlatDevice, ReleaseWithoutControllerDoesNothingAndInitCreatesOneWithoutSearching) {
    ReleaseDevice();
    ReleaseDevice();
    EXPECT_FALSE(HasController());
    // A marked program in the folder is not started when bStartServer is 0.
    WriteMarkedProgram(tmp / "a/b/server", 0755);
    std::u16string folder = Utf8ToUtf16(tmp.path());
    InitDevice_PC_Local_Controler(0, folder.data());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(HasController());
    InitDevice_PC_Local_Controler(0, nullptr);  // keeps the controller
    EXPECT_TRUE(HasController());
    ReleaseDevice();
    EXPECT_FALSE(HasController());
    InitDevice_ARM_Local_Controler();
    EXPECT_TRUE(HasController());
}

// Threads whose first calls make the controller at once share one: a second
// controller would replace the first behind its callers' backs, and the
// first, never released, would keep its threads. Rounds of threads let go
// together from a barrier, the controller released after each: the process
// holds no more threads afterwards than before.
TEST_F(FlatDevice, FirstInitsFromSeveralThreadsAtOnceMakeOneController) {
    InitDevice_PC_Local_Controler(0, nullptr);
    ReleaseDevice();
    const zrtest::ResourceCounts base = zrtest::SteadyCountsOf(0);
    constexpr int kThreads = 4;
    for (int round = 0; round < 100; ++round) {
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                InitDevice_PC_Local_Controler(0, nullptr);
            });
        for (std::thread& t : threads) t.join();
        ASSERT_TRUE(HasController()) << "round " << round;
        ReleaseDevice();
    }
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
    EXPECT_TRUE(Boxes().empty());
}

struct SearchCase {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> programs;  // relative path, mode
    std::u16string expectedBoxStart;                        // empty: no box
};

TEST_F(FlatDevice, TheSearchStartsOnlyTheOneSafeMarkedProgram) {
    if (RanWithOwnProcessList()) return;
    if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process runs on this machine: no search is made";
    const SearchCase cases[] = {
        {"nothing marked", {}, u"找不到控制器服务文件"},
        {"two levels down", {{"x/y/srv", 0755}}, u""},
        {"two programs", {{"one", 0755}, {"d/two", 0700}}, u"存在多个控制器服务文件 : \n\""},
        {"not executable", {{"p", 0644}}, u"找不到控制器服务文件"},
        {"writable by others", {{"p", 0757}}, u"找不到控制器服务文件"},
        {"writable by group", {{"p", 0775}}, u"找不到控制器服务文件"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        filetest::TempDir dir;
        for (const auto& [rel, mode] : c.programs) WriteMarkedProgram(dir / rel, mode);
        std::u16string folder = Utf8ToUtf16(dir.path());
        InitDevice_PC_Local_Controler(1, folder.data());
        if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process started meanwhile: no search was made";
        const std::vector<std::u16string> boxes = Boxes();
        if (c.expectedBoxStart.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].substr(0, c.expectedBoxStart.size()), c.expectedBoxStart);
            if (c.programs.size() > 1) {
                for (const auto& [rel, mode] : c.programs)
                    EXPECT_NE(boxes[0].find(u"\"" + Utf8ToUtf16(dir / rel) + u"\""), std::u16string::npos);
            }
        }
        EXPECT_TRUE(HasController());
        ReleaseDevice();
    }
}

TEST_F(FlatDevice, AProgramThatCannotStartIsReportedAndNoControllerIsMade) {
    if (RanWithOwnProcessList()) return;
    if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process runs on this machine: no search is made";
    WriteMarkedProgram(tmp / "srv", 0755, true);
    std::u16string folder = Utf8ToUtf16(tmp.path());
    EXPECT_THROW(InitDevice_PC_Local_Controler(1, folder.data()), CMy_Assert_Exception);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], u"无法打开服务端程序:" + Utf8ToUtf16(tmp / "srv"));
    EXPECT_FALSE(HasController());
}

// Runs the test child of this program in a child process that keeps no
// stacks of ended threads, and expects it to pass.
void ExpectNoThreadChildPasses(const char* child) {
    const pid_t pid = zrtest::SpawnSelf(child, {"ZR_FLAT_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, zrtest::WaitChild(pid, 60000)) << child;
}

// An application whose process has no address space left for the client's
// threads (the limit set in a child of this program, which keeps no stacks
// of ended threads): the init fails with the report the application can
// catch, no controller is made, and an init once threads can be had again
// makes one.
TEST_F(FlatDevice, AnInitWhoseThreadsCannotStartFailsAndALaterOneWorks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    ExpectNoThreadChildPasses("FlatDevice.NoThreadInitChild");
}

TEST_F(FlatDevice, NoThreadInitChild) {
    if (!std::getenv("ZR_FLAT_NO_THREAD_CHILD"))
        GTEST_SKIP() << "runs as the child of FlatDevice.AnInitWhoseThreadsCannotStartFailsAndALaterOneWorks";
    // One controller made and released first: the memory a controller takes
    // is then the process's own, and only the new threads' stacks need space.
    InitDevice_PC_Local_Controler(0, nullptr);
    ReleaseDevice();
    // 256 KiB: not even the link's flush thread starts; 4 MiB: it starts (its
    // stack is small), the client's watchers (default stacks) do not.
    for (const unsigned long headroom : {256ul << 10, 4ul << 20}) {
        bool thrown = false;
        {
            zrtest::AddressLimit limit(headroom);
            ASSERT_TRUE(limit.set());
            try {
                InitDevice_PC_Local_Controler(0, nullptr);
            } catch (const CMy_Assert_Exception&) {
                thrown = true;
            }
        }
        EXPECT_TRUE(thrown) << "the init did not fail with " << headroom << " bytes left";
        EXPECT_FALSE(HasController());
        InitDevice_PC_Local_Controler(0, nullptr);
        EXPECT_TRUE(HasController());
        ReleaseDevice();
    }
}

// An application that turns the error watcher on again while its process
// has no address space left for the watcher's thread (in a child of this
// program, which keeps no stacks of ended threads): the call fails with the
// report the application can catch, not with an exception of another kind,
// and once threads can be had again the watcher starts.
TEST_F(FlatDevice, AWatcherWhoseThreadCannotStartFailsWithTheReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    ExpectNoThreadChildPasses("FlatDevice.NoThreadWatcherChild");
}

TEST_F(FlatDevice, NoThreadWatcherChild) {
    if (!std::getenv("ZR_FLAT_NO_THREAD_CHILD"))
        GTEST_SKIP() << "runs as the child of FlatDevice.AWatcherWhoseThreadCannotStartFailsWithTheReport";
    InitDevice_PC_Local_Controler(0, nullptr);
    OpenCloseErrorMsgAutoAssert(0);
    std::string thrown = "nothing";
    {
        zrtest::AddressLimit limit(256ul << 10);
        ASSERT_TRUE(limit.set());
        try {
            OpenCloseErrorMsgAutoAssert(1);
        } catch (const CMy_Assert_Exception&) {
            thrown = "the report";
        } catch (const std::exception& e) {
            thrown = std::string("another exception: ") + e.what();
        }
    }
    EXPECT_EQ("the report", thrown);
    EXPECT_NO_THROW(OpenCloseErrorMsgAutoAssert(1));
    EXPECT_TRUE(HasController());
    ReleaseDevice();
}

}  // namespace

namespace {

// A "NodeHost" in the application's folder: a script that writes its pid to
// the file named by NODEHOST_TEST_MARK (it inherits the environment).
struct NodeHostScript {
    std::string path;
    std::string mark;
    explicit NodeHostScript(const std::string& markFile) : mark(markFile) {
        char exe[4096] = {};
        EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        path = fs::path(exe).parent_path() / "NodeHost";
        std::ofstream(path) << "#!/bin/sh\necho $$ > \"$NODEHOST_TEST_MARK\"\n";
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        setenv("NODEHOST_TEST_MARK", mark.c_str(), 1);
    }
    ~NodeHostScript() {
        unsetenv("NODEHOST_TEST_MARK");
        fs::remove(path);
    }
};

}  // namespace

TEST_F(FlatDevice, TheControllersOwnServerStartsFromTheApplicationsFolderUnlessItRuns) {
    const std::string mark = tmp / "started";
    NodeHostScript nodeHost(mark);
    // A window titled "NodeHost" says it runs: nothing is started.
    const int title = CMyExecuteProc::RegisterWindowTitle(u"NodeHost");
    ASSERT_GT(title, 0);
    InitDevice_ARM_Local_Controler();
    EXPECT_TRUE(HasController());
    EXPECT_TRUE(ReadAll(mark).empty());
    CMyExecuteProc::UnregisterWindowTitle(title);
    ReleaseDevice();
    InitDevice_ARM_Local_Controler();
    EXPECT_TRUE(HasController());
    EXPECT_TRUE(zrtest::WaitUntil([&] { return !ReadAll(mark).empty(); }, 10000));
    EXPECT_TRUE(Boxes().empty());
    // Missing: nothing reported, the controller is made all the same.
    fs::remove(nodeHost.path);
    ReleaseDevice();
    InitDevice_ARM_Local_Controler();
    EXPECT_TRUE(HasController());
    EXPECT_TRUE(Boxes().empty());
}

// The built PulseHost found by its marker, started by the search and reached
// on port 3233. The body runs in a child of this test program with its own
// process and network namespaces (no other pulsehost in sight, its own
// loopback) and a private runtime folder; the parent only starts it.
TEST_F(FlatDevice, TheBuiltPulseHostIsFoundStartedAndReached) {
    if (geteuid() != 0) GTEST_SKIP() << "process and network namespaces need root";
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const pid_t child = zrtest::Spawn("/usr/bin/unshare",
                                      {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", exe,
                                       "--gtest_filter=FlatDeviceChild.StartsTheBuiltPulseHost"},
                                      {"ZR_FLAT_DEVICE_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(FlatDeviceChild, StartsTheBuiltPulseHost) {
    if (!std::getenv("ZR_FLAT_DEVICE_CHILD")) GTEST_SKIP() << "runs as the child of FlatDevice.TheBuiltPulseHostIsFoundStartedAndReached";
    zrtest::NetNamespaceThread ns;
    ASSERT_TRUE(ns.Made()) << ns.WhyNot();
    filetest::TempDir tmp;
    const std::string folder = tmp / "server";
    fs::create_directories(folder);
    fs::copy_file(PULSEHOST_BIN, folder + "/pulsehost");
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ReleaseDevice), &info), 0);
    fs::copy_file(info.dli_fname, folder + "/libAxisLink.so");  // carries the marker too, but is no program
    std::ofstream(folder + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    // The program carries the marker.
    CMyArray<CMyStringW> marked;
    CMyFileCopy::FindFingerPrint(static_cast<const WCHAR*>(tmp.W("server")), CMyStringW(u"PulseHost指纹识别"), marked,
                                 CMyStringW(u"*"), 1);
    EXPECT_EQ(marked.GetSize(), 2);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    int connected = 0;
    ns.Run([&] {
        std::u16string dir = Utf8ToUtf16(folder);
        InitDevice_PC_Local_Controler(1, dir.data());
        std::u16string ip = u"127.0.0.1";
        WCHAR* why = nullptr;  // a refused attempt hands its text back instead of a box
        zrtest::WaitUntil([&] { return (connected = ConnectControlServer(ip.data(), 0, &why)) == 1; }, 10000, 100);
    });
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    EXPECT_EQ(connected, 1);
    // One pulsehost runs, in its own folder.
    int found = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (comm != "pulsehost") continue;
        ++found;
        EXPECT_EQ(fs::read_symlink(e.path() / "cwd").string(), folder);
    }
    EXPECT_EQ(found, 1);
    if (connected == 1) CloseVovoziVuzodoverServer();
    ReleaseDevice();
    SetMessageBoxCapture(false);
}

// The device made, connected and released many times in one application
// (the controller's server a fake one in a network namespace of the test,
// the controller connecting to its fixed port there): the process holds no
// more descriptors or threads after the cycles than before.
TEST_F(FlatDevice, RepeatedInitConnectAndReleaseHoldNothingAfterwards) {
    zrtest::NetNamespaceThread ns;
    if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
    std::unique_ptr<CFakePulseHost> server;
    ns.Run([&] { server = std::make_unique<CFakePulseHost>(FakeShape(), 3233); });
    auto cycle = [&] {
        InitDevice_PC_Local_Controler(0, nullptr);
        ASSERT_EQ(ConnectFlatInside(ns, *server), 1);
        ReleaseDevice();
        EXPECT_TRUE(zrtest::WaitUntil([&] { return server->BeConnect() == 0; }, 5000));
    };
    for (int i = 0; i < 3; ++i) cycle();
    const zrtest::ResourceCounts base = zrtest::SteadyCountsOf(0);
    for (int i = 0; i < 50; ++i) cycle();
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, base, "this process"));
    EXPECT_TRUE(Boxes().empty());
    ns.Run([&] { server.reset(); });
}
