// The connector against the remote-call host stand-in on loopback: a request
// runs in a user process that loaded a target library, and comes back.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/automalloc.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remote_testtypes_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/resourcecounts.h"

namespace {

using namespace vireotest;

// One service on 127.0.0.1 that trusts the target library, and the
// connector's binding pointed at the built host library.
class RemoteCallVireo : public ::testing::Test {
protected:
    void SetUp() override {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(REMOTE_TARGET_PATH);
        UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
    }
    void TearDown() override { SetVireoHostFile(nullptr); }

    // Connects, deploys the target library into folder and loads it; the
    // load's result. (A deployment replaces the file: callers at once use
    // folders of their own, or a load meets a file changed after its check.)
    int ConnectAndLoad(CRemoteProbe& probe, const std::u16string& folder = u"w") {
        if (probe.Connect(u"127.0.0.1") != 1) return -100;
        const std::u16string path = folder + u"/libremote_target.so";
        if (probe.Deploy(W(REMOTE_TARGET_PATH).c_str(), path.c_str()) != 1) return -101;
        return probe.Load_Library(path.c_str(), -1);
    }
    bool IsChild(int pid) const {
        const auto children = svc->Children();
        return std::find(children.begin(), children.end(), static_cast<pid_t>(pid)) != children.end();
    }

    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
};

}  // namespace

TEST_F(RemoteCallVireo, ARequestRunsInTheUserProcessAndComesBack) {
    zrtest::BoxCapture boxes;
    CRemoteProbe probe;
    ASSERT_EQ(ConnectAndLoad(probe), 1) << svc->Log();
    const int pid = probe.GetRemotePID();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsChild(pid));
    EXPECT_EQ(probe.m_nLibraryBits, 1);

    probe.m_nIn = 0x5A;
    probe.m_nReplyBytes = 3;
    probe.m_nCalls = 77;
    ASSERT_EQ(probe.RemoteCall(), 1) << svc->Log();
    EXPECT_EQ(probe.m_nPid, pid);
    EXPECT_EQ(probe.m_nSeen, 1);
    EXPECT_EQ(probe.m_nCalls, 77);  // not sent: the target counts its own
    ASSERT_EQ(probe.m_cPayload.GetLogicalBufferSize(), 3);
    EXPECT_EQ(probe.m_cPayload.GetBuffer()[2], 0x5A);
    ASSERT_EQ(probe.RemoteCall(), 1);
    EXPECT_EQ(probe.m_nSeen, 2);  // the same instance there

    // FreeLibrary keeps what ReLoad_Library repeats: a new user process.
    probe.FreeLibrary();
    EXPECT_EQ(probe.GetRemotePID(), 0);
    EXPECT_EQ(probe.m_strTargetName, CMyStringW(u"127.0.0.1"));
    EXPECT_EQ(probe.m_strLibraryPath, CMyStringW(u"w/libremote_target.so"));
    EXPECT_EQ(probe.m_nLibraryBits, 1);
    EXPECT_EQ(probe.RemoteCall(), 1);  // unconnected: ran here
    EXPECT_EQ(probe.m_nPid, static_cast<int>(::getpid()));
    ASSERT_EQ(probe.ReLoad_Library(), 1) << svc->Log();
    EXPECT_NE(probe.GetRemotePID(), pid);
    ASSERT_EQ(probe.RemoteCall(), 1);
    EXPECT_EQ(probe.m_nSeen, 1);
    EXPECT_EQ(probe.m_nPid, probe.GetRemotePID());

    // The service's own library name answers -1: loaded, bits unchanged.
    CRemoteProbe service;
    ASSERT_EQ(service.Connect(u"127.0.0.1"), 1);
    EXPECT_EQ(service.Load_Library(u"VireoService_x64.dll", -1), 1);
    EXPECT_EQ(service.m_nLibraryBits, -1);
    EXPECT_THROW(service.ReLoad_Library(), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}

// Eight threads, each with its own connector and user process, with replies
// of 1 byte to 4 MiB: every thread gets its own reply.
TEST_F(RemoteCallVireo, EightThreadsGetTheirOwnReplies) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            CRemoteProbe probe;
            if (ConnectAndLoad(probe, u"w" + std::u16string(1, char16_t(u'0' + t))) != 1) {
                ++wrong;
                return;
            }
            const int size = 1 << (t * 22 / 7);
            for (int round = 0; round < 5; ++round) {
                probe.m_nIn = t * 16 + round;
                probe.m_nReplyBytes = size;
                if (probe.RemoteCall() != 1 || probe.m_cPayload.GetLogicalBufferSize() != size ||
                    probe.m_cPayload.GetBuffer()[size - 1] != static_cast<unsigned char>(t * 16 + round) ||
                    probe.m_nPid != probe.GetRemotePID())
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0) << svc->Log();
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);
}

// A user process that dies mid-call: no reply, the object keeps its values.
TEST_F(RemoteCallVireo, AUserProcessThatDiesLosesOnlyItsReply) {
    CRemoteProbe probe;
    ASSERT_EQ(ConnectAndLoad(probe), 1) << svc->Log();
    ASSERT_EQ(::kill(probe.GetRemotePID(), SIGKILL), 0);
    probe.m_nIn = 3;
    probe.m_nPid = -5;
    EXPECT_EQ(probe.RemoteCall(), 0);
    EXPECT_EQ(probe.m_nPid, -5);
    EXPECT_EQ(CAutoMalloc::GetCallDataCount(), 0);
    ASSERT_EQ(probe.ReLoad_Library(), 1) << svc->Log();
    EXPECT_EQ(probe.RemoteCall(), 1);
    EXPECT_EQ(probe.m_nPid, probe.GetRemotePID());
}

// The service's update library through the connector: an update that
// restarts the service is the connector's 2; the old link drops, a new
// connection reaches the restarted service, where the update is current (1).
TEST(RemoteCallVireoUpdate, AnUpdateThatRestartsTheServiceIsTwoAndTheNextConnectionSucceeds) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(svc.Start({"--test-update-restart"}));
    UseClientSettings(dir.path, svc.port);
    SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
    {
        CRemoteProbe probe;
        ASSERT_EQ(probe.Connect(u"127.0.0.1"), 1);
        EXPECT_EQ(probe.Load_Library(u"VireoUpdate_x64.dll", -1), 2);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return probe.CheckConnect() == 0; }, 12000, 10));
        probe.FreeLibrary();
        int connected = 0;
        EXPECT_TRUE(zrtest::WaitUntil([&] { return (connected = probe.Connect(u"127.0.0.1")) == 1; }, 10000, 10));
        EXPECT_TRUE(svc.WaitLog("stopped for the restart"));
        EXPECT_EQ(probe.Load_Library(u"VireoUpdate_x64.dll", -1), 1);
        EXPECT_EQ(probe.Load_Library(u"VireoService_x64.dll", -1), 1);
        EXPECT_EQ(probe.m_nLibraryBits, -1);
    }
    SetVireoHostFile(nullptr);
}

// Sessions made and ended many times (connect, deploy, load, a call, and
// either the end of the connector or a free first): neither this process
// nor the service holds more descriptors, threads or user processes after
// them than before.
TEST_F(RemoteCallVireo, RepeatedSessionsHoldNothingAfterwards) {
    zrtest::BoxCapture boxes;
    auto session = [&](int i) {
        CRemoteProbe probe;
        ASSERT_EQ(ConnectAndLoad(probe), 1) << svc->Log();
        probe.m_nIn = i & 0x7F;
        probe.m_nReplyBytes = 64;
        ASSERT_EQ(probe.RemoteCall(), 1) << svc->Log();
        if (i % 2) probe.FreeLibrary();
    };
    for (int i = 0; i < 5; ++i) session(i);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
    const zrtest::ResourceCounts self = zrtest::CountsOf(), service = zrtest::SteadyCountsOf(svc->pid);
    for (int i = 5; i < 55; ++i) session(i);
    EXPECT_TRUE(zrtest::CountsComeBackTo(0, self, "here"));
    EXPECT_TRUE(zrtest::CountsComeBackTo(svc->pid, service, "service"));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000)) << svc->Children().size();
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}
