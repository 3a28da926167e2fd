// Program update through DeployAgent on loopback: closing every instance,
// deploying files under their names, starting, CRC comparison, fingerprints.
#include "axisplus/remote/myremoteupdate.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "axisplus/remote/cclient.h"
#include "basekit/buffers/crcfile.h"
#include "basekit/net/udp_testhelper.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

namespace {

using namespace deploytest;
namespace fs = std::filesystem;

class RemoteUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        agent = std::make_unique<AgentProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(agent->Start());
        DeploySettings s;
        s.TcpPort = static_cast<unsigned short>(agent->port);
        s.UdpPort = static_cast<unsigned short>(udptest::FreeUdpPort());
        s.CloseWaitMs = 10;
        SetDeploySettings(s);
        SetMessageBoxCapture(true);
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        SetDeploySettings(DeploySettings());
    }
    int CountOf(int code) const {
        int n = 0;
        for (int c : agent->Requests()) n += c == code;
        return n;
    }
    TempDir dir;
    std::unique_ptr<AgentProc> agent;
};

TEST_F(RemoteUpdate, FullCloseExeRepeatsUntilNoInstanceRuns) {
    const std::string prog = agent->PlaceIdle("bin/prog");
    agent->Trust(prog);
    RawClient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent->port), 0, 0));
    for (int i = 0; i < 2; ++i) {
        int code = -1;
        std::string reply;
        ASSERT_EQ(1, c.RequestText(6, "bin/prog", code, reply));
        ASSERT_EQ(1, code);
    }
    c.CloseConnect();
    const std::string started = agent->root + "/bin/started.txt";
    ASSERT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(started).size() == 2; }, 10000, 10));
    EXPECT_EQ(1, C_MyRemoteUpdate::FullCloseExe(CMyStringW(u"127.0.0.1"), CMyStringW(u"prog")));
    EXPECT_EQ(3, CountOf(7));
    EXPECT_TRUE(RunningIdle(started).empty());
    KillIdle(started);
}

// The program is named by its part after the last "/" or "\" (a name a
// Windows caller wrote).
TEST_F(RemoteUpdate, UpdateExecAndRun2DeploysEveryFileUnderItsNameAndStartsTheProgram) {
    const std::string build = dir.path + "/build";
    fs::create_directories(build);
    fs::copy_file(DEPLOYAGENT_IDLE_PATH, build + "/prog");
    WriteFile(build + "/prog.cfg", "settings");
    agent->Trust(build + "/prog");
    CMyArray<CMyStringW> files;
    files.Add(CMyStringW(W(build + "/prog").c_str()));
    files.Add(CMyStringW(W(build + "/prog.cfg").c_str()));
    const std::string folder = agent->root + "/app";
    EXPECT_EQ(1, C_MyRemoteUpdate::UpdateExecAndRun2(u"127.0.0.1", files, CMyStringW(W(folder).c_str()),
                                                     CMyStringW(u"D:\\some/build\\prog")));
    EXPECT_EQ(ReadFile(build + "/prog"), ReadFile(folder + "/prog"));
    EXPECT_EQ("settings", ReadFile(folder + "/prog.cfg"));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(folder + "/started.txt").size() == 1; }, 10000, 10));
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    // Again: the running instance is closed, equal files are skipped, the program starts anew.
    EXPECT_EQ(1, C_MyRemoteUpdate::UpdateExecAndRun(CMyStringW(u"127.0.0.1"), CMyStringW(W(build + "/prog").c_str()),
                                                    CMyStringW(W(folder).c_str()), CMyStringW(u"prog")));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return RunningIdle(folder + "/started.txt").size() == 1; }, 10000, 10));
    EXPECT_EQ(2, CountOf(6));
    // A file that cannot be deployed: a message box names it, nothing starts.
    files.Add(CMyStringW(W(build + "/missing").c_str()));
    EXPECT_EQ(0, C_MyRemoteUpdate::UpdateExecAndRun2(u"127.0.0.1", files, CMyStringW(W(folder).c_str()),
                                                     CMyStringW(u"prog")));
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(u"\"" + W(build + "/missing") + u"\"\n\n部署文件失败 , Client读取文件出错", boxes[0].text);
    EXPECT_EQ(2, CountOf(6));
    EXPECT_TRUE(RunningIdle(folder + "/started.txt").empty());
    KillIdle(folder + "/started.txt");
}

TEST_F(RemoteUpdate, CheckFileEqualAndTheFingerprintFile) {
    const std::string local = dir.path + "/prog";
    WriteFile(local, "abc");
    WriteFile(agent->root + "/prog", "abc");
    int equal = -1;
    EXPECT_EQ(1, C_MyRemoteUpdate::CheckFileEqual(CString(W(agent->address).c_str()), CString(W(local).c_str()),
                                                  CString(u"prog"), equal));
    EXPECT_EQ(1, equal);
    EXPECT_EQ(1, C_MyRemoteUpdate::CheckFileEqual(CString(u"127.0.0.1"), CString(W(local).c_str()),
                                                  CString(u"missing"), equal));
    EXPECT_EQ(0, equal);
    EXPECT_EQ(1, C_MyRemoteUpdate::CheckFileEqual(CString(u"127.0.0.1"), CString(W(dir.path + "/none").c_str()),
                                                  CString(u"prog"), equal));
    EXPECT_EQ(0, equal);
    CString suffix;
    EXPECT_EQ(1, C_MyRemoteUpdate::GenFingerprintFile(CString(W(local).c_str()), suffix));
    EXPECT_EQ(CString(u"cu"), suffix);
    // CRC-32C of "abc" is 0x562F9CCD, stored little-endian.
    EXPECT_EQ(std::string("\xCD\x9C\x2F\x56", 4), ReadFile(local + "cu"));
    EXPECT_EQ(0, C_MyRemoteUpdate::GenFingerprintFile(CString(W(dir.path + "/none").c_str()), suffix));
    EXPECT_FALSE(fs::exists(dir.path + "/nonecu"));
    agent->Terminate();
    EXPECT_EQ(0, C_MyRemoteUpdate::CheckFileEqual(CString(u"127.0.0.1"), CString(W(local).c_str()), CString(u"prog"),
                                                  equal));
    EXPECT_EQ(0, C_MyRemoteUpdate::FullCloseExe(CMyStringW(u"127.0.0.1"), CMyStringW(u"prog")));
}

}  // namespace
