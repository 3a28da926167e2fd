// Faults that cross the client/server boundary, against PulseHost on the
// simulated default machine (fresh copy in a temporary folder, a free port):
// device numbers the client lets through but the server's tables cannot hold,
// a request that ends in a controller error, errors raised while no client is
// connected, a controller error or a lost server while the sample waits, and
// the way back to a usable controller.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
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
#include "samples/axislink_sample/simcontrolclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/freezingrelay.h"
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
    std::string why;
    // The server takes one client at a time: a link that is still going away
    // refuses for a moment (the retries are bounded: 10 s).
    if (axislink_sample::ConnectWithRetries(*object, ip, why)) return object;
    ADD_FAILURE() << "no connect to port " << port << ": " << why;
    return nullptr;
}

long long Ticks(DEZUvavevUzavurodu& object) {
    long long tick = -1;
    EXPECT_EQ(object.GetControlerTimeTick(tick), 1);
    return tick;
}

// Waits (at most 10 s) until the server's cycle counter passed from.
bool CyclesPass(DEZUvavevUzavurodu& object, long long from) {
    return zrtest::WaitUntil([&] { return Ticks(object) > from; }, 10000, 10);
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
// answered with 0, the error carries the input map's text; after
// ReBuildSystem and a new connect the sample's program runs again.
TEST(AxisLinkCrossFaults, UnmappedInputAnswersZeroAndTheControllerRecovers) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        auto object = Connect(host.port);
        ASSERT_TRUE(object);
        int value = -1;
        // Answered, not left to the request's time-out (which fails the call).
        EXPECT_EQ(object->GetCurIoInput(7, value), 1);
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

namespace {
CVovoziVuzodoverClient_Tcp& Core(DEZUvavevUzavurodu& object) {
    return *static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
}

// Connects a client that leaves on thread 1 a loop that runs while a client
// is connected, then what more appends, and goes away; returns once the
// server saw the link close. What follows the loop thus runs with no client.
void LeaveAProgramOnThreadOne(zrtest::PulseHostProcess& host, const std::function<void(DEZUvavevUzavurodu&)>& more) {
    {
        auto object = Connect(host.port);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->SetBackJmpInsSize(1, 8), 1);
        object->USE_LOCAL_REG(1);
        object->TILLTIME(1, 5);
        object->CHECK_BE_CONNECT_CLIENT(1, 7);
        object->CONDITION_JMP(1, 7, 1.0, -2);
        more(*object);
        long long tick = 0;
        EXPECT_EQ(object->GetControlerTimeTick(tick), 1);  // one link, in order: all taken in
    }
    ASSERT_TRUE(host.LogHas("client link closed")) << "the link did not close";
}

// The names of the instruction files GetErrorDumpFileInfo hands out (at most
// 10), and that it then says there are no more.
std::vector<std::string> DumpFileNames(DEZUvavevUzavurodu& object) {
    std::vector<std::string> names;
    WCHAR* path = nullptr;
    void* content = nullptr;
    for (int i = 0; i < 10 && object.GetErrorDumpFileInfo(path, content) == 1; ++i) {
        const std::string name = axislink_sample::Utf8(path);
        names.push_back(name.substr(name.find_last_of("/\\") + 1));
    }
    EXPECT_EQ(object.GetErrorDumpFileInfo(path, content), 0);
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits (at most 10 s) until the client holds a pending error record.
bool ErrorArrives(DEZUvavevUzavurodu& object) {
    return zrtest::WaitUntil([&] { return Core(object).IsErrorPending(); }, 10000, 10);
}
}  // namespace

// A program that raises its error after its client has gone (POP_ERROR_MSG:
// not pushed on connect): the next client is not pushed the record but gets
// it through GetError's request 64, with the thread, instruction pointer and
// code of a program's own message (-1 each: the message names no
// instruction), and the instruction files right after its handshake.
TEST(AxisLinkCrossFaults, AProgramErrorRaisedWithoutAClientIsAskedForByTheNextOne) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    LeaveAProgramOnThreadOne(host, [](DEZUvavevUzavurodu& object) {
        std::u16string text = u"late error";
        object.POP_ERROR_MSG(1, text.data(), nullptr, 0);
    });
    ASSERT_TRUE(host.LogHas("late error")) << "no controller error";
    auto next = Connect(host.port);
    ASSERT_TRUE(next);
    Ticks(*next);  // a push after the handshake would have come before this reply
    EXPECT_FALSE(Core(*next).IsErrorPending()) << "pushed on connect";
    int errThread = 0, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    ASSERT_EQ(next->GetError(errThread, errPointer, errText, errLen, errCode), 1);
    EXPECT_EQ(axislink_sample::Utf8(errText), "late error");
    EXPECT_EQ(errThread, -1);
    EXPECT_EQ(errPointer, -1);
    EXPECT_EQ(errCode, -1);
    EXPECT_EQ(errLen, 2 * 10 + 2);
    const std::vector<std::string> names = DumpFileNames(*next);
    EXPECT_TRUE(Has(names, "MainDlgInfo.log"));
    EXPECT_TRUE(Has(names, "Thread_1.log"));
}

// The same error left for the next client, which does not ask GetError but
// runs a program and waits for it: the stopped thread never finishes, and the
// wait ends with 0 and the error's text instead of waiting for ever.
TEST(AxisLinkCrossFaults, AnErrorLatchedBeforeTheHandshakeEndsTheNextClientsWait) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    LeaveAProgramOnThreadOne(host, [](DEZUvavevUzavurodu& object) {
        std::u16string text = u"late error";
        object.POP_ERROR_MSG(1, text.data(), nullptr, 0);
    });
    ASSERT_TRUE(host.LogHas("late error")) << "no controller error";
    auto next = Connect(host.port);
    ASSERT_TRUE(next);
    next->TILLTIME(0, 25);
    auto wait = std::async(std::launch::async, [&] { return next->WaitForAllInsFinish(0); });
    // Bounded: a wait that never ends is ended by taking the server away.
    const bool ended = wait.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) host.Signal(SIGKILL);
    EXPECT_EQ(wait.get(), 0);
    ASSERT_TRUE(ended) << "the wait did not end";
    EXPECT_EQ(axislink_sample::ErrorText(*next), "late error");
}

// A card error raised while no client is connected is pushed on connect: the
// next client holds the record (flag set, code 0) before it asked for any,
// and gets the instruction files of the stopped program.
TEST(AxisLinkCrossFaults, ACardErrorRaisedWithoutAClientIsPushedToTheNextOne) {
    char pattern[] = "/tmp/zr_crossfaults_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    {
        zrtest::PulseHostProcess host({"--sim_control=" + folder + "/card.sock"});
        ASSERT_GT(host.port, 0);
        zrtest::SimControlClient sim(folder + "/card.sock");
        ASSERT_TRUE(sim.Connected());
        LeaveAProgramOnThreadOne(host, [](DEZUvavevUzavurodu& object) { object.TILLTIME(1, 1000000); });
        EXPECT_EQ(sim.Ask("fault card_absent card=0 on"), "ok");
        const std::string cardText = "没有找到PCIE控制卡";
        ASSERT_TRUE(host.LogHas(cardText)) << "no card error";
        auto next = Connect(host.port);
        ASSERT_TRUE(next);
        ASSERT_TRUE(ErrorArrives(*next)) << "no push after the handshake";
        const std::vector<unsigned char> record = Core(*next).GetErrorRecordCopy();
        ASSERT_GE(record.size(), 32u);
        int32_t flag = 0;
        std::memcpy(&flag, record.data() + 28, 4);
        EXPECT_NE(flag, 0);
        int errThread = 0, errLen = 0, errCode = -1;
        long long errPointer = 0;
        WCHAR* errText = nullptr;
        ASSERT_EQ(next->GetError(errThread, errPointer, errText, errLen, errCode), 1);
        EXPECT_EQ(axislink_sample::Utf8(errText).rfind(cardText, 0), 0u) << axislink_sample::Utf8(errText);
        EXPECT_EQ(errCode, 0);
        const std::vector<std::string> names = DumpFileNames(*next);
        EXPECT_TRUE(Has(names, "MainDlgInfo.log"));
        EXPECT_TRUE(Has(names, "Thread_1.log"));
    }
    std::filesystem::remove_all(folder);
}

// A controller error while the sample waits for its moves (the drive does not
// answer SET_AXIS_MAP's position read): the wait ends with 0 and the sample
// fails with the error's text instead of waiting for ever.
TEST(AxisLinkCrossFaults, AControllerErrorEndsTheSamplesWaitWithItsText) {
    char pattern[] = "/tmp/zr_crossfaults_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    {
        zrtest::PulseHostProcess host({"--sim_control=" + folder + "/card.sock"});
        ASSERT_GT(host.port, 0);
        zrtest::SimControlClient sim(folder + "/card.sock");
        ASSERT_TRUE(sim.Connected());
        EXPECT_EQ(sim.Ask("fault missing can=" + std::to_string(axislink_sample::kDriveCanId) + " on"), "ok");
        auto object = Client(host.port);
        std::ostringstream out;
        auto run = std::async(std::launch::async, [&] {
            return axislink_sample::RunSample(*object, "127.0.0.1", host.port, out);
        });
        // Bounded: a wait that never ends is ended by taking the server away.
        const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended) host.Signal(SIGKILL);
        EXPECT_EQ(run.get(), 1);
        EXPECT_TRUE(ended) << "the wait did not end";
        const std::string text = out.str();
        EXPECT_NE(text.find("FAILED: WaitForAllInsFinish(0) did not finish: "), std::string::npos) << text;
        EXPECT_NE(text.find("不能读取指定ID为 " + std::to_string(axislink_sample::kDriveCanId) + " 的轴设备的寄存器"),
                  std::string::npos)
            << text;
    }
    std::filesystem::remove_all(folder);
}

// An error record the server does not confirm (one left from an earlier link)
// does not end a wait on a controller that runs.
TEST(AxisLinkCrossFaults, ARecordTheServerDoesNotConfirmLeavesTheWaitToFinish) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto object = Connect(host.port);
    ASSERT_TRUE(object);
    EXPECT_EQ(Core(*object).SetLocalErrorMsg(u"an earlier link was lost"), 1);
    object->TILLTIME(0, 25);
    EXPECT_EQ(object->WaitForAllInsFinish(0), 1);
    int left = -1, finished = 0;
    EXPECT_EQ(object->GetThreadInsBufferRemainCount(0, left, finished), 1);
    EXPECT_EQ(finished, 1);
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
    std::chrono::steady_clock::time_point killed{};
    LineSpy spy([&](const std::string& line) {
        if (line.find("TILL_MUTIAXIS_STOP") == std::string::npos) return;
        killed = std::chrono::steady_clock::now();
        host.Signal(SIGKILL);
    });
    std::ostream out(&spy);
    EXPECT_EQ(axislink_sample::RunSample(*object, "127.0.0.1", host.port, out), 1);
    // The drop is seen when the socket closes, not at the 30 s reply bound.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10));
    EXPECT_NE(spy.text.find("FAILED: "), std::string::npos) << spy.text;
    EXPECT_NE(spy.text.find("与服务端的通讯链接意外断开!"), std::string::npos) << spy.text;
    EXPECT_EQ(host.Wait(5000), 128 + SIGKILL);
}

// How PulseHost falls silent while its link stays established, and whether
// the client set an idle time-out on its link (ms, -1: the default link).
enum class ServerSilence { kStopped, kCablePulled };
struct SilentServerCase {
    ServerSilence how;
    int idleMs;
};

class SilentServer : public ::testing::TestWithParam<SilentServerCase> {};

// A client sending to a server that stops answering (stopped by SIGSTOP, or
// the cable pulled): with an idle time-out the link is given up once it has
// run; without one (the default link, no silence bound) once the frames
// waiting for the server have made no progress for the stall bound. Either
// way the monitor stores the lost link, a waiting request ends with 0 and a
// sender waiting for room (unbuffered instructions the server no longer
// takes) returns.
TEST_P(SilentServer, TheLinkIsLostAndNoCallHangs) {
    const SilentServerCase c = GetParam();
    constexpr int kStallMs = 2000;
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    struct Release {  // the server is let go also on a failed step
        pid_t pid;
        ~Release() { ::kill(pid, SIGKILL); }
    } release{host.pid};
    std::unique_ptr<zrtest::FreezingRelay> relay;
    if (c.how == ServerSilence::kCablePulled) relay = std::make_unique<zrtest::FreezingRelay>(host.port);
    auto object = Client(relay ? relay->Port() : host.port);
    Core(*object).SetFrameStallBoundForTest(kStallMs);
    WCHAR* err = nullptr;
    ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1)
        << (err ? axislink_sample::Utf8(err) : "");
    if (c.idleMs > 0) object->SetConnectServerTimeOutTime(c.idleMs);
    object->SetConnectServerSendBufferEnable(0);
    Ticks(*object);
    if (c.how == ServerSilence::kStopped) {
        ASSERT_TRUE(zrtest::StopChild(host.pid));
    } else {
        relay->Freeze();
    }
    // Device 256 is dropped by the server: nothing but bytes on the link.
    auto sender = std::async(std::launch::async, [&] {
        while (object->SynTargetDevice(256) == 1) {
        }
    });
    auto request = std::async(std::launch::async, [&] {
        long long tick = 0;
        return object->GetControlerTimeTick(tick);
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return object->beCurConnectServerAndInterfaceBoard() == 0; }, 30000))
        << "the link stays up";
    EXPECT_TRUE(ErrorArrives(*object)) << "no lost link stored";
    const bool sent = sender.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const bool asked = request.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!sent || !asked) {
        // Free the blocked calls (the link's close ends them) before failing.
        host.Signal(SIGKILL);
        relay.reset();
    }
    ASSERT_TRUE(sent) << "the sender still waits for room";
    ASSERT_TRUE(asked) << "the request still waits";
    EXPECT_EQ(request.get(), 0);
    if (c.idleMs < 0) {
        CString why;
        Core(*object).GetCloseConnectMsgStr(why);
        EXPECT_EQ(why.ToUtf8(), "nothing sent for 2000 ms: the peer takes nothing");
    }
    int errThread = 0, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    ASSERT_EQ(object->GetError(errThread, errPointer, errText, errLen, errCode), 1);
    EXPECT_NE(axislink_sample::Utf8(errText).find("与服务端的通讯链接意外断开!"), std::string::npos)
        << axislink_sample::Utf8(errText);
    object.reset();
    relay.reset();
}

INSTANTIATE_TEST_SUITE_P(
    StoppedOrCut, SilentServer,
    ::testing::Values(SilentServerCase{ServerSilence::kStopped, 1000}, SilentServerCase{ServerSilence::kCablePulled, 1000},
                      SilentServerCase{ServerSilence::kStopped, -1}, SilentServerCase{ServerSilence::kCablePulled, -1}),
    [](const auto& info) {
        return std::string(info.param.how == ServerSilence::kStopped ? "Stopped" : "CablePulled") +
               (info.param.idleMs > 0 ? "WithIdleTimeOut" : "DefaultLink");
    });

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

namespace {
// One connect attempt; its text in *why when it failed.
bool ConnectOnce(DEZUvavevUzavurodu& object, std::string* why = nullptr) {
    std::u16string ip = u"127.0.0.1";
    WCHAR* err = nullptr;
    if (object.ConnectControlServer(ip.data(), 0, &err) == 1) return true;
    if (why) *why = err ? axislink_sample::Utf8(err) : std::string();
    return false;
}

// Global register 100 of the connected server.
double Register100(DEZUvavevUzavurodu& object) {
    double v = -1;
    EXPECT_EQ(object.ReadControlerRegVal(-1, 100, 100, &v), 1);
    return v;
}
}  // namespace

// Client A rebuilds; client B tries to connect all the while. The rebuilt
// server is A's: B is declined like a second client until A has come back
// and gone again, and A finds its fresh controller, not one B used.
TEST(AxisLinkCrossFaults, ARebuiltServerBelongsToTheClientThatAskedForIt) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto a = Connect(host.port);
    ASSERT_TRUE(a);
    double mark = 7;
    ASSERT_EQ(a->WriteControlerRegVal(-1, 100, 100, &mark), 1);
    auto b = Client(host.port);
    std::atomic<bool> stop{false};
    std::atomic<int> bConnected{0};
    std::string bText;
    // B as a second application started together with A: it connects every
    // 20 ms and, once connected, marks the controller and stays.
    std::thread second([&] {
        while (!stop.load()) {
            if (ConnectOnce(*b, &bText)) {
                double v = 99;
                b->WriteControlerRegVal(-1, 100, 100, &v);
                bConnected = 1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    a->ReBuildSystem();
    // A comes back as the sample does (a link going away refuses for a moment).
    std::u16string ip = u"127.0.0.1";
    std::string why;
    const bool aBack = axislink_sample::ConnectWithRetries(*a, ip, why);
    EXPECT_TRUE(aBack) << why;
    EXPECT_EQ(bConnected.load(), 0) << "B took the server A rebuilt";
    if (aBack) {
        EXPECT_EQ(Register100(*a), 0) << "A's rebuilt controller is not fresh";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(bConnected.load(), 0) << "B connected while A is";
    }
    // A ends: B is served next.
    a.reset();
    EXPECT_TRUE(zrtest::WaitUntil([&] { return bConnected.load() == 1; }, 10000, 10));
    stop = true;
    second.join();
    // Declined as a second client is, to the last.
    EXPECT_NE(bText.find("接连接服务端被拒"), std::string::npos) << bText;
    if (bConnected.load() == 1) {
        EXPECT_EQ(Register100(*b), 99);
    }
}

// A rebuilt server is kept for its client only briefly: the handshake
// time-out (1 s in the first case), at most 2 s (the second case sets 10 s).
// A client that asked and did not come back (a cluster tester's worker reads
// the controller's properties, rebuilds and goes on without the server)
// leaves it to the next, which connects the way the cluster testers do:
// every 10 ms for 5 s from the moment the first one's rebuild returned. The
// first one's late claim is no longer known, and its connect still succeeds
// with the plain handshake.
TEST(AxisLinkCrossFaults, AKeptServerGoesToTheNextClientAfterItsBound) {
    for (const char* timeout : {"--handshake_timeout=1", "--handshake_timeout=10"}) {
        SCOPED_TRACE(timeout);
        zrtest::PulseHostProcess host({timeout});
        ASSERT_GT(host.port, 0);
        auto a = Connect(host.port);
        ASSERT_TRUE(a);
        a->ReBuildSystem();
        {
            // First declined as a second client would be (the server listens
            // and keeps itself for A), then served.
            auto b = Client(host.port);
            std::string text;
            bool declined = false;
            const bool served = zrtest::WaitUntil(
                [&] {
                    if (ConnectOnce(*b, &text)) return true;
                    declined = declined || text.find("接连接服务端被拒") != std::string::npos;
                    return false;
                },
                5000, 10);
            EXPECT_TRUE(declined) << "nothing kept the rebuilt server for the client that asked";
            ASSERT_TRUE(served) << "the rebuilt server stayed kept for the client that left: " << text;
            EXPECT_EQ(Register100(*b), 0);
        }
        std::u16string ip = u"127.0.0.1";
        std::string why;
        EXPECT_TRUE(axislink_sample::ConnectWithRetries(*a, ip, why)) << why;
    }
}
