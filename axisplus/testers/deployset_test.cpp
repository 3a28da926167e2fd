// The set of libraries and programs that the connection step deploys into a
// remote host's worker folder, as the build lays it beside the testers' test
// program: a program started from a folder that holds only that set opens its
// window on a display (the window layer finds its display module in the set).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::string Maps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DeploySet, AServerStartedFromTheSetOpensItsWindowOnADisplay) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const fs::path set = fs::read_symlink("/proc/self/exe").parent_path();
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
    // The run folder holds the set's libraries and nothing else of the build.
    const auto copySet = [&](const std::string& folder) {
        for (const fs::directory_entry& e : fs::directory_iterator(set))
            if (e.is_regular_file() && e.path().extension() == ".so")
                fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
    };
    zrtest::PulseHostProcess host({"--ui=window"}, (set / "pulsehost").c_str(), {}, copySet);
    ASSERT_GT(host.port, 0) << host.Stderr();

    std::string windows;
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            windows = Shell("DISPLAY=" + x.Display() + " timeout 10 xdotool search --name . 2>/dev/null");
            return !windows.empty();
        },
        60000, 100))
        << "no window of the server on the display; its log:\n" << host.Log();
    EXPECT_NE(Maps(host.pid).find(host.folder + "/libzr_ui_gtk.so"), std::string::npos)
        << "the display module was not taken from the set's folder";
    EXPECT_EQ(host.Log().find("running headless"), std::string::npos) << host.Log();
}

}  // namespace
