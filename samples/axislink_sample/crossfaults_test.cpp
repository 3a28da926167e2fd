// Faults that cross the client/server boundary, against PulseHost on the
// simulated default machine (fresh copy in a temporary folder, a free port):
// device numbers the client lets through but the server's tables cannot hold,
// a request that ends in a controller error, and the way back to a usable
// controller.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <streambuf>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/filetransfer.h"
#include "basekit/net/net_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "samples/axislink_sample/samplelines_testhelper.h"
#include "samples/axislink_sample/samplesteps.h"
#include "testsupport/pulsehostprocess.h"

namespace {

std::unique_ptr<DEZUvavevUzavurodu> Client(int port) {
    auto object = std::make_unique<DEZUvavevUzavurodu>();
    static_cast<CVovoziVuzodoverClient_Tcp*>(object->GetClientObjectForTest())->SetServerBasePortForTest(port);
    return object;
}

std::unique_ptr<DEZUvavevUzavurodu> Connect(int port) {
    auto object = Client(port);
    std::u16string ip = u"127.0.0.1";
    // The server takes one client at a time: a link that is still going away
    // refuses for a moment (bounded: 10 s).
    for (int i = 0; i < 100; ++i) {
        WCHAR* err = nullptr;
        if (object->ConnectControlServer(ip.data(), 0, &err) == 1) return object;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no connect to port " << port;
    return nullptr;
}

long long Ticks(DEZUvavevUzavurodu& object) {
    long long tick = -1;
    EXPECT_EQ(object.GetControlerTimeTick(tick), 1);
    return tick;
}

// Waits (at most 10 s) until the server's cycle counter passed from.
bool CyclesPass(DEZUvavevUzavurodu& object, long long from) {
    for (int i = 0; i < 1000; ++i) {
        if (Ticks(object) > from) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// CAN ids the client accepts (256, 300) but the server's 256-entry tables
// cannot hold: the server drops the one-way messages, answers the device
// requests with success 0, raises no controller error and keeps cycling.
TEST(AxisLinkCrossFaults, DeviceNumbersPastTheTablesLeaveTheServerCycling) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto object = Connect(host.port);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->SynTargetDevice(256), 1);
    EXPECT_EQ(object->SetDeviceFeedBackOverTimeOnece(256, 1.0), 1);
    unsigned char bytes[4] = {1, 2, 3, 4};
    int success = -1;
    EXPECT_EQ(object->WriteDeviceReg(300, 0, bytes, 4, success), 1);
    EXPECT_EQ(success, 0);
    success = -1;
    EXPECT_EQ(object->ExecuteDeviceIns(300, 5, success), 1);
    EXPECT_EQ(success, 0);
    const long long before = Ticks(*object);
    EXPECT_TRUE(CyclesPass(*object, before));
    EXPECT_EQ(host.Wait(0), -1) << "pulsehost ended";
    int errThread = -1, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    EXPECT_EQ(object->GetError(errThread, errPointer, errText, errLen, errCode), 0)
        << axislink_sample::Utf8(errText);
}

// Reading an input no map names ends in a controller error: the request is
// answered at once with 0, the error carries the input map's text; after
// ReBuildSystem and a new connect the sample's program runs again.
TEST(AxisLinkCrossFaults, UnmappedInputAnswersZeroAndTheControllerRecovers) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        auto object = Connect(host.port);
        ASSERT_TRUE(object);
        int value = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(object->GetCurIoInput(7, value), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(value, 0);
        int errThread = -1, errLen = 0, errCode = 0;
        long long errPointer = 0;
        WCHAR* errText = nullptr;
        ASSERT_EQ(object->GetError(errThread, errPointer, errText, errLen, errCode), 1);
        const std::string text = axislink_sample::Utf8(errText);
        EXPECT_NE(text.find("还没有映射的输入IO , IO的ID为 :7 ,"), std::string::npos) << text;
        EXPECT_NE(text.find("SET_IOIN_MAP"), std::string::npos) << text;
        object->ReBuildSystem();
    }
    // The sample's program connects itself (retrying while the old link goes).
    auto again = Client(host.port);
    std::ostringstream out;
    EXPECT_EQ(axislink_sample::RunSample(*again, "127.0.0.1", host.port, out), 0) << out.str();
    ExpectTheSampleLines(out.str(), host.port);
}

// A program that raises its error after its client has gone: the next client
// gets the record through GetError and the instruction files right after its
// handshake; GetErrorDumpFileInfo hands them out, then says there are no more.
TEST(AxisLinkCrossFaults, AnErrorRaisedWithoutAClientReachesTheNextOne) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        auto object = Connect(host.port);
        ASSERT_TRUE(object);
        object->TILLTIME(1, 50);  // 0.1 s at 500 Hz
        std::u16string text = u"late error";
        object->POP_ERROR_MSG(1, text.data(), nullptr, 0);
        long long tick = 0;
        EXPECT_EQ(object->GetControlerTimeTick(tick), 1);  // the program was taken in
    }
    // Let the error happen while no client is connected (the server's cycle
    // counter tells when the wait is over; a probe client would be one).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto next = Connect(host.port);
    ASSERT_TRUE(next);
    int errThread = -1, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    ASSERT_EQ(next->GetError(errThread, errPointer, errText, errLen, errCode), 1);
    EXPECT_EQ(axislink_sample::Utf8(errText), "late error");
    std::vector<std::string> names;
    WCHAR* path = nullptr;
    void* content = nullptr;
    for (int i = 0; i < 10 && next->GetErrorDumpFileInfo(path, content) == 1; ++i) {
        const std::string name = axislink_sample::Utf8(path);
        names.push_back(name.substr(name.find_last_of("/\\") + 1));
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "MainDlgInfo.log"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Thread_1.log"), names.end());
    EXPECT_EQ(next->GetErrorDumpFileInfo(path, content), 0);
}

// kill -9 of a client in the middle of its program: PulseHost stays up and a
// new client connects once the old link is gone.
TEST(AxisLinkCrossFaults, AKilledClientLeavesTheServerToTheNextClient) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();  // before this process starts any thread
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        DEZUvavevUzavurodu object;
        static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(host.port);
        std::u16string ip = u"127.0.0.1";
        WCHAR* err = nullptr;
        char ok = object.ConnectControlServer(ip.data(), 0, &err) == 1 ? 1 : 0;
        object.TILLTIME(1, 100000);
        long long tick = 0;
        object.GetControlerTimeTick(tick);
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(ready[1]);
    pollfd waitReady{ready[0], POLLIN, 0};
    char ok = 0;
    EXPECT_EQ(poll(&waitReady, 1, 20000), 1);
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto next = Connect(host.port);
    ASSERT_TRUE(next);
    const long long before = Ticks(*next);
    EXPECT_TRUE(CyclesPass(*next, before));
    EXPECT_EQ(host.Wait(0), -1) << "pulsehost ended";
}

namespace {
// Calls onLine with every complete line written through it (and keeps them).
class LineSpy : public std::streambuf {
public:
    explicit LineSpy(std::function<void(const std::string&)> onLine) : m_cOnLine(std::move(onLine)) {}
    std::string text;

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        text.push_back(static_cast<char>(c));
        m_sLine.push_back(static_cast<char>(c));
        if (c == '\n') {
            m_cOnLine(m_sLine);
            m_sLine.clear();
        }
        return c;
    }

private:
    std::function<void(const std::string&)> m_cOnLine;
    std::string m_sLine;
};
}  // namespace

// kill -9 of PulseHost while the sample waits for its moves: the wait ends,
// the sample reports the client monitor's lost-link text and fails.
TEST(AxisLinkCrossFaults, AKilledServerEndsTheSamplesWaitWithTheLostLinkText) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto object = Client(host.port);
    LineSpy spy([&](const std::string& line) {
        if (line.find("TILL_MUTIAXIS_STOP") != std::string::npos) kill(host.pid, SIGKILL);
    });
    std::ostream out(&spy);
    EXPECT_EQ(axislink_sample::RunSample(*object, "127.0.0.1", host.port, out), 1);
    EXPECT_NE(spy.text.find("FAILED: "), std::string::npos) << spy.text;
    EXPECT_NE(spy.text.find("与服务端的通讯链接意外断开!"), std::string::npos) << spy.text;
    EXPECT_EQ(host.Wait(5000), 128 + SIGKILL);
}

// User files through PulseHost's file-transfer service: the same bytes come
// back, the file lies in the run folder's "ControlerUserFile" and no backup
// copy remains.
TEST(AxisLinkCrossFaults, UserFilesGoThroughTheFileTransferService) {
    const int transferPort = nettest::FreePort();
    zrtest::PulseHostProcess host({"--file_transfer_port=" + std::to_string(transferPort)});
    ASSERT_GT(host.port, 0);
    FileTransferSettings settings = GetFileTransferSettings();
    settings.Port = static_cast<unsigned int>(transferPort);
    SetFileTransferSettings(settings);
    auto object = Connect(host.port);
    ASSERT_TRUE(object);
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
    const std::string local = host.folder + "/../" + std::filesystem::path(host.folder).filename().string() + "_in.bin";
    const std::string back = local + ".back";
    std::ofstream(local, std::ios::binary) << bytes;
    std::u16string localW = axislink_sample::Utf16(local.c_str()), backW = axislink_sample::Utf16(back.c_str());
    std::u16string name = u"program_data.bin";
    EXPECT_EQ(object->SendUserFileToControler(localW.data(), name.data()), 1);
    int exists = 0;
    EXPECT_EQ(object->GetUserFileFromControler(name.data(), backW.data(), exists), 1);
    EXPECT_EQ(exists, 1);
    std::ifstream in(back, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
    const std::filesystem::path userFolder = std::filesystem::path(host.folder) / "ControlerUserFile";
    EXPECT_EQ(std::filesystem::file_size(userFolder / "program_data.bin"), bytes.size());
    EXPECT_FALSE(std::filesystem::exists(userFolder / "控制器用户文件备份" / "program_data.bin"));
    std::filesystem::remove(local);
    std::filesystem::remove(back);
}
