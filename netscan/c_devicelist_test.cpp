// The netscan program's stop signals, headless: the program copied into a
// scratch folder (its logs go beside it) and run with no display.
#include "netscan/c_devicelist.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace {

constexpr int kBound = 20000;

// The mask of a "Sig..." line of /proc/<pid>/status (SigCgt: caught,
// SigIgn: ignored); 0 when it cannot be read.
unsigned long long SignalMask(pid_t pid, const std::string& line) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string text; std::getline(status, text);)
        if (text.rfind(line + ":", 0) == 0) return std::stoull(text.substr(line.size() + 1), nullptr, 16);
    return 0;
}
bool Has(unsigned long long mask, int sig) { return (mask >> (sig - 1)) & 1; }

// A closed terminal (SIGHUP) ended NetScan by the default action, without
// the dialog's teardown (the monitor, the local server, the device); SIGINT
// and SIGTERM closed the dialog. Now each of the three closes it: exit code
// 0. A SIGHUP the starter ignored (nohup, a shell's trap) stays ignored: the
// program installs nothing for it, and a later SIGTERM still ends it.
TEST(NetScanProgram, StopSignalsCloseTheDialogAndAnIgnoredHangUpStaysIgnored) {
    zrtest::ScratchDir folder("zr_netscan_signals");
    const std::string program = folder / "netscan";
    std::filesystem::copy_file(NETSCAN_BIN, program);
    const std::vector<std::string> headless = {"ZR_UI=headless", "DISPLAY="};
    for (const int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = zrtest::Spawn(program, {program}, headless);
        ASSERT_GT(pid, 0);
        // The handlers are in place once SIGTERM's is (all are installed together).
        ASSERT_TRUE(zrtest::WaitUntil([&] { return Has(SignalMask(pid, "SigCgt"), SIGTERM); }, kBound, 5));
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(zrtest::WaitChild(pid, kBound), 0);
    }
    const pid_t pid = zrtest::Spawn("/bin/sh", {"sh", "-c", "trap '' HUP; exec \"$0\"", program}, headless);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return Has(SignalMask(pid, "SigCgt"), SIGTERM); }, kBound, 5));
    EXPECT_TRUE(Has(SignalMask(pid, "SigIgn"), SIGHUP));
    EXPECT_FALSE(Has(SignalMask(pid, "SigCgt"), SIGHUP));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(zrtest::WaitChild(pid, kBound), 0);
}

}  // namespace
