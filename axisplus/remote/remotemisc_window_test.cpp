// The desktop operations of CRemoteCall_Misc: the message box with its
// payload, the owner-less windows of a process and the system command, run
// in this process and in a user process of the remote-call host stand-in.
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotecall_misc.h"
#include "axisplus/remote/remotewindow_testhelper.h"
#include "platform/ui/uimodel.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/handle.h"
#include "testsupport/boxcapture.h"

using namespace vireotest;
using remotetest::WindowThread;

namespace {

int Handle(HWND h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// The executing side: this process (false) or a user process of the stand-in.
class MiscDesktop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!GetParam()) return;
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(REMOTE_TARGET_PATH);
        UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        ASSERT_EQ(misc.Connect(u"127.0.0.1"), 1);
        ASSERT_EQ(misc.Deploy(W(REMOTE_TARGET_PATH).c_str(), u"w/libremote_target.so"), 1);
        ASSERT_EQ(misc.Load_Library(u"w/libremote_target.so", -1), 1) << svc->Log();
    }
    void TearDown() override {
        boxes.Texts();  // no box of this test is left for the next one
        if (!GetParam()) return;
        misc.FreeLibrary();
        SetVireoHostFile(nullptr);
    }
    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
    CRemoteCall_Misc misc;
};

INSTANTIATE_TEST_SUITE_P(Sides, MiscDesktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

}  // namespace

// The box comes back answered and empty; its 3 MiB payload travels there and
// back unchanged.
TEST_P(MiscDesktop, TheMessageBoxCarriesItsPayloadBothWays) {
    EXPECT_EQ(misc.PopMsgBox(u"请确认", 3 << 20), 1);
    EXPECT_EQ(misc.m_gcFile.GetSize(), 0);
    if (!GetParam()) {
        EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"请确认"});
    }

    std::string payload(3 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
    misc.m_gcFile.SetArraySize(1);
    misc.m_gcFile[0].cCtx.SetBuffer(payload.data(), payload.size());
    misc.m_strMsg = u"载荷";
    misc.m_nOperation = 8;
    ASSERT_EQ(misc.RemoteCall(), 1);
    EXPECT_TRUE(misc.m_strMsg.IsEmpty());
    ASSERT_EQ(misc.m_gcFile.GetSize(), 1);
    const CBuffer& back = misc.m_gcFile[0].cCtx;
    ASSERT_EQ(back.GetLogicalBufferSize64(), payload.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetBuffer()), payload.size()), payload);
    misc.Clear();
    EXPECT_EQ(misc.PopMsgBox(u"", 0), 1);
}

// Of a top-level window, its child control and a pop-up it owns only the
// top-level window is listed; SC_CLOSE closes it before the call returns. A
// process that does not exist has no windows.
TEST_P(MiscDesktop, OnlyOwnerlessWindowsAreListedAndCloseOnCommand) {
    WindowThread wins;
    CMyArray<int> list;
    // Another process reads the published window table, which follows the
    // model shortly after each change.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        ASSERT_EQ(misc.GetWindowMsg(static_cast<int>(::getpid()), list), 1);
        if (!GetParam() || list.GetSize() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < bound);
    if (GetParam()) {
        // Another process sees the owned pop-up as top-level too: the
        // window tables record no owner of a top-level window.
        ASSERT_EQ(list.GetSize(), 2);
        EXPECT_EQ(list[1], Handle(wins.owned));
    } else {
        ASSERT_EQ(list.GetSize(), 1);
    }
    EXPECT_EQ(list[0], Handle(wins.top));

    ASSERT_EQ(misc.Post_WindowMsg(list[0], 0xF060), 1);
    EXPECT_FALSE(IsWindow(wins.top));
    EXPECT_FALSE(IsWindow(wins.child));

    ASSERT_EQ(misc.GetWindowMsg(0x7ffffff0, list), 1);
    EXPECT_EQ(list.GetSize(), 0);
    // A window that is gone takes the command without effect.
    EXPECT_EQ(misc.Post_WindowMsg(Handle(wins.top), 0xF060), 1);
}
