// The set of libraries and programs that the connection step deploys into a
// remote host's worker folder, as the build lays it beside the testers' test
// program: a program started from a folder that holds only that set opens its
// window on a display (the window layer finds its display module in the set).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/shellcommand.h"
#include "testsupport/xvfb.h"

namespace fs = std::filesystem;

namespace {

using zrtest::OnPath;
using zrtest::Shell;

// The folder of the set: the folder of this test program.
fs::path SetFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A server's run folder holds the set's libraries and nothing else of the build.
void CopySetInto(const std::string& folder) {
    for (const fs::directory_entry& e : fs::directory_iterator(SetFolder()))
        if (e.is_regular_file() && e.path().extension() == ".so")
            fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
}

// Whether a window whose name matches is on the display within a minute.
bool WindowShown(const zrtest::Xvfb& x, const std::string& name = ".") {
    return zrtest::WaitUntil(
        [&] {
            return !Shell("DISPLAY=" + x.Display() + " timeout 10 xdotool search --name '" + name + "' 2>/dev/null")
                        .empty();
        },
        60000, 100);
}

std::string Maps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DeploySet, AServerStartedFromTheSetOpensItsWindowOnADisplay) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const fs::path set = SetFolder();
    ASSERT_TRUE(fs::exists(set / "pulsehost")) << "the set has no server program in " << set;

    zrtest::Xvfb x;
    const std::string why = x.Start(/*untilStopped=*/true);
    if (!why.empty()) GTEST_SKIP() << why;
    zrtest::ScopedEnv display("DISPLAY", x.Display());
    zrtest::ScopedEnv ui("ZR_UI", "window");
    zrtest::ScopedEnv settings("GSETTINGS_BACKEND", "memory");  // no session bus here
    zrtest::ScopedEnv bridge("NO_AT_BRIDGE", "1");

    // The display is the test's own: every window on it is the server's (its
    // main window hides to the tray once shown, so mapped or not).
    zrtest::PulseHostProcess host({"--ui=window"}, (set / "pulsehost").c_str(), {}, CopySetInto);
    ASSERT_GT(host.port, 0) << host.Stderr();
    EXPECT_TRUE(WindowShown(x)) << "no window of the server on the display; its log:\n" << host.Log();
    EXPECT_NE(Maps(host.pid).find(host.folder + "/libzr_ui_gtk.so"), std::string::npos)
        << "the display module was not taken from the set's folder";
    EXPECT_EQ(host.Log().find("running headless"), std::string::npos) << host.Log();
}

// The display goes away under the server's window (its X server killed, the
// session ended): GDK's answer ended the server from its display thread with
// exit code 1 while the control threads ran, without the server's end path:
// the unexpected-exit record stayed open, the instance's lock file and the
// port's shared objects stayed behind. Now the server ends as on SIGTERM
// (also when the display goes while the display backend starts, which left
// the start waiting for ever).
TEST(DeploySet, AServerWhoseDisplayGoesAwayEndsAsOnSigterm) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(fs::exists(SetFolder() / "pulsehost")) << "the set has no server program in " << SetFolder();
    auto x = std::make_unique<zrtest::Xvfb>();
    const std::string why = x->Start(/*untilStopped=*/true);
    if (!why.empty()) GTEST_SKIP() << why;
    zrtest::ScopedEnv display("DISPLAY", x->Display());
    zrtest::ScopedEnv ui("ZR_UI", "window");
    zrtest::ScopedEnv settings("GSETTINGS_BACKEND", "memory");
    zrtest::ScopedEnv bridge("NO_AT_BRIDGE", "1");
    zrtest::PulseHostProcess host({"--ui=window"}, (SetFolder() / "pulsehost").c_str(), {}, CopySetInto);
    ASSERT_GT(host.port, 0) << host.Stderr();
    ASSERT_TRUE(WindowShown(*x, "^PulseHost$")) << host.Log();
    x.reset();  // the X server ends
    EXPECT_EQ(host.Wait(30000), 0) << host.Log();
    EXPECT_TRUE(host.LogHas("unexpected-exit record closed: normal exit", 0)) << host.Log();
    EXPECT_TRUE(host.LogHas("手动关闭服务端", 0));
}

}  // namespace
