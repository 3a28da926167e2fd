// The exported class: the call wrapper's trace lines, the math lock, plain
// forwards to the builders, the connection methods, the directory pair.
#include "axislink/client/interface/dezuvavevuzavurodu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/exedir.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"
#include "testsupport/childprocess.h"

namespace {
struct Trace {
    Trace() {
        SetDebugOutputCapture(true);
        TakeCapturedDebugOutput();
    }
    ~Trace() { SetDebugOutputCapture(false); }
    std::vector<std::u16string> Take() {
        std::vector<std::u16string> calls;
        for (auto& t : TakeCapturedDebugOutput())
            if (t.rfind(u"ZR_Class_Call_", 0) == 0) calls.push_back(t);
        return calls;
    }
};

std::u16string Line(const char16_t* kind, const char16_t* method, const DEZUvavevUzavurodu& object) {
    const int pointer =
        static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object.GetClientObjectForTest())));
    return WFormat((std::u16string(u"ZR_Class_Call_") + kind + u": " + method + u" , ThreadID:%d , ClassPointer:%d \n")
                       .c_str(),
                   static_cast<int>(gettid()), pointer);
}
}  // namespace

TEST(ExportedClass, ANewObjectAnswersWithoutTrafficAndTracesOnlyWhenAsked) {
    Trace trace;
    DEZUvavevUzavurodu object;
    EXPECT_EQ(object.CheckLocalVovoziVuzodovCardExist(), 1);
    unsigned long long server = 0, slave = 0;
    object.GetControlServerVersionNum(server, slave);
    EXPECT_EQ(server, 2022010501ULL);
    EXPECT_EQ(slave, 2ULL);
    EXPECT_TRUE(trace.Take().empty());

    object.OpenCloseCallTracer(1);  // off before: only the end line
    EXPECT_EQ(trace.Take(), std::vector<std::u16string>{Line(u"End", u"OpenCloseCallTracer", object)});
    object.CheckLocalVovoziVuzodovCardExist();
    EXPECT_EQ(trace.Take(), (std::vector<std::u16string>{Line(u"Start", u"CheckLocalVovoziVuzodovCardExist", object),
                                                         Line(u"End", u"CheckLocalVovoziVuzodovCardExist", object)}));
    // a throwing builder: start line only, the exception reaches the caller
    EXPECT_THROW(object.NOP(-1), CMy_Assert_Exception);
    EXPECT_EQ(trace.Take(), std::vector<std::u16string>{Line(u"Start", u"NOP", object)});
    object.OpenCloseCallTracer(0);  // on before: only the start line
    EXPECT_EQ(trace.Take(), std::vector<std::u16string>{Line(u"Start", u"OpenCloseCallTracer", object)});
    EXPECT_EQ(sizeof(DEZUvavevUzavurodu), sizeof(void*));
}

TEST(ExportedClass, AMathLockedMethodThatRaisesLeavesTheLockFree) {
    DEZUvavevUzavurodu object;
    double data[] = {1.0};
    EXPECT_THROW(object.SET_SPACECOORDINATES_INIT_VAL(0, 1, data, -1), CMy_Assert_Exception);
    std::atomic<int> done{0};
    std::thread other([&] {
        try {
            object.SET_SPACECOORDINATES_INIT_VAL(-1, 1, data, -1);
        } catch (const CMy_Assert_Exception&) {
        }
        done = 1;
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return done.load() == 1; }, 5000));
    other.join();
}

TEST(ExportedClass, RemapAndConnectionMethodsForwardToTheClient) {
    DEZUvavevUzavurodu object;
    const int alias = object.RemapThreadID(2);
    EXPECT_GE(alias, 65536);  // no thread number before a connection either
    EXPECT_THROW(object.RemapThreadID(2), CMy_Assert_Exception);
    EXPECT_THROW(object.SynTargetDevice(257), CMy_Assert_Exception);
    auto* client = static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
    client->SetServerBasePortForTest(1);  // nothing listens on port 1 of loopback
    WCHAR* err = nullptr;
    EXPECT_EQ(object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::u16string(err).find(u"无法连接目标IP: 127.0.0.1"), std::u16string::npos);
    // not connected: an instruction is not sent; with the error watcher
    // running the failure is raised to the caller, without it stored
    EXPECT_THROW(object.NOP(0), CMy_Assert_Exception);
    EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg)).find(u"向控制器服务端发送指令失败 , 连接中断"),
              std::u16string::npos);
    object.OpenCloseErrorMsgAutoAssert(0);
    object.NOP(0);
    EXPECT_EQ(client->IsErrorPending(), 1);
}

TEST(ExecutableDirectory, CountThenCopyWholeDirectoriesOfAnyLength) {
    const std::u16string longDir = u"/" + std::u16string(300, u'a') + u"/b";
    SetExePathSourceForTest([&] { return longDir + u"/prog"; });
    const int n = GetCurExeDirStrCount(0);
    EXPECT_EQ(n, static_cast<int>(longDir.size()));
    EXPECT_THROW(GetCurExeDirStrCount(0), CMy_Assert_Exception);  // held already
    std::u16string out(static_cast<size_t>(n), u'\0');
    GetCurExeDir(reinterpret_cast<unsigned short*>(out.data()), n);
    EXPECT_EQ(out, longDir);
    unsigned short unit = 0;
    EXPECT_THROW(GetCurExeDir(&unit, 1), CMy_Assert_Exception);  // nothing held

    SetExePathSourceForTest([] { return std::u16string(u"/a/b/prog"); });
    ASSERT_EQ(GetCurExeDirStrCount(0), 4);
    std::u16string part(2, u'\0');
    GetCurExeDir(reinterpret_cast<unsigned short*>(part.data()), 2);
    EXPECT_EQ(part, u"/a");
    EXPECT_THROW(GetCurExeDir(&unit, 1), CMy_Assert_Exception);  // the hold was dropped
    SetExePathSourceForTest(nullptr);
    const int real = GetCurExeDirStrCount(0);
    std::u16string dir(static_cast<size_t>(real), u'\0');
    GetCurExeDir(reinterpret_cast<unsigned short*>(dir.data()), real);
    EXPECT_NE(dir.find(u"axislink"), std::u16string::npos);
}

#include <future>

#include "axislink/client/core/fakeserver_testhelper.h"

TEST(ExportedClass, ServiceMethodsAndTheMessagesTheClassBuildsItself) {
    DEZUvavevUzavurodu object;
    EXPECT_EQ(object.beCurConnectServerAndInterfaceBoard(), 0);
    EXPECT_EQ(object.SetCurIoOutput(5, 1), 0);  // no connection: not sent
    EXPECT_THROW(object.OpenCloseControlerStatusTrace(0), CMy_Assert_Exception);
    EXPECT_THROW(object.OpenCloseControlerStatusTrace(1), CMy_Assert_Exception);
    CFakePulseHost server;
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(server.Port());
    auto result = std::async(std::launch::async, [&] {
        return object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, nullptr);
    });
    server.AcceptOne();
    ASSERT_EQ(result.get(), 1);
    EXPECT_EQ(object.beCurConnectServerAndInterfaceBoard(), 1);
    EXPECT_EQ(object.SetCurIoOutput(5, 1), 1);
    EXPECT_EQ(object.OutputChannelData(2, 1.5), 1);
    double vals[] = {1.5, -2.0};
    EXPECT_EQ(object.WriteControlerRegVal(-1, 7, 8, vals), 1);
    object.SET_AXIS_MAP(0, 5, 2, 7);
    EXPECT_EQ(object.AppendDataToFifoObject(3, 0.25), 1);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() == 5; }, 5000));
    const auto got = server.Received();
    EXPECT_EQ(got[0].first, 56);
    EXPECT_EQ(got[0].second, (FakeBytes{5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(got[1].first, 51);
    double v = 0;
    std::memcpy(&v, got[1].second.data() + 8, 8);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(got[1].second[0], 2);
    EXPECT_EQ(got[2].first, 57);
    EXPECT_EQ(got[3].first, 55);
    int32_t axisMap[3];
    std::memcpy(axisMap, got[3].second.data() + 16, 12);
    EXPECT_EQ(axisMap[0], 5);
    EXPECT_EQ(axisMap[1], 7);
    EXPECT_EQ(axisMap[2], 2);
    // Message 52: {int32 FIFO id, 4 zero bytes, f64 value}.
    ASSERT_EQ(got[4].first, 52);
    ASSERT_EQ(got[4].second.size(), 16u);
    double fifoValue = 0;
    std::memcpy(&fifoValue, got[4].second.data() + 8, 8);
    EXPECT_EQ(fifoValue, 0.25);
    EXPECT_EQ(FakeBytes(got[4].second.begin(), got[4].second.begin() + 8), (FakeBytes{3, 0, 0, 0, 0, 0, 0, 0}));
}

#include <filesystem>

TEST(ExportedClass, TheClientLogLiesBesideTheProgram) {
    DEZUvavevUzavurodu object;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(std::filesystem::exists(exe.string() + "_AxisLink.log"));
}

// Runs only as the child of the next test: writes the program's directory.
TEST(ExecutableDirectoryChild, WritesItsDirectory) {
    const char* report = std::getenv("ZR_EXEDIR_REPORT");
    if (!report) GTEST_SKIP() << "runs only as a child of ExecutableDirectory.*";
    const int n = GetCurExeDirStrCount(0);
    std::u16string dir(static_cast<size_t>(n), u'\0');
    GetCurExeDir(reinterpret_cast<unsigned short*>(dir.data()), n);
    std::ofstream(report, std::ios::binary) << Utf16ToUtf8(dir);
}

// A program in a folder whose name is not UTF-8 (GBK) gives that folder.
TEST(ExecutableDirectory, AGbkNamedFolderIsGivenByItsBytes) {
    std::string base = std::filesystem::temp_directory_path().string() + "/zr_exedir_XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const std::string folder = std::filesystem::canonical(base).string() + "/\xB2\xE2\xCA\xD4";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string program = folder + "/prog";
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);
    const std::string report = base + "/report";
    const pid_t child = zrtest::Spawn(program, {"prog", "--gtest_filter=ExecutableDirectoryChild.*"},
                                      {"ZR_EXEDIR_REPORT=" + report});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
    std::ifstream in(report, std::ios::binary);
    const std::string dir((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dir, folder);
    std::filesystem::remove_all(base);
}
