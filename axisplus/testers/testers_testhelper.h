// Helpers of the cluster testers' tests: text conversion, the report a call
// raises, stand-ins named by their addresses, host caps in the host list file.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "axisplus/remote/genconnect.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"
#include "testsupport/childprocess.h"

namespace testerstest {

inline std::string N(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", s.GetLength()));
}
inline CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}

// The message of the report the call raised; "<none>" when it returned.
template <class F>
std::string ReportOf(F&& call) {
    try {
        call();
    } catch (const CMy_Assert_Exception&) {
        return zrtest::LastReportMessage();
    }
    return "<none>";
}

// Starts svc in a UTS namespace of its own whose host name is its address
// (from a thread of the calling thread's network namespace). False with the
// reason when it did not start.
inline bool StartNamed(vireotest::ServiceProc& svc, std::string& whyNot) {
    bool started = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(svc.address.c_str(), svc.address.size()) != 0) {
            whyNot = std::string("no UTS namespace: ") + std::strerror(errno);
            return;
        }
        started = svc.Start();
        if (!started) whyNot = "the service did not start";
    }).join();
    return started;
}

// Writes gatherDir + "Config.json" with one entry per computer name, capped
// at its worker count. True when written.
inline bool SeedHostCaps(const std::string& gatherDir, const std::vector<std::pair<std::string, int>>& caps) {
    CGenConnect_HostList seed;
    seed.Load(S(gatherDir + "Config.json"));
    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
    CMyArray<int> isNew;
    hosts.SetArraySize(static_cast<int>(caps.size()));
    for (size_t i = 0; i < caps.size(); ++i) {
        hosts[static_cast<int>(i)].cEnvMsg.strComputerName = S(caps[i].first);
        isNew.Add(1);
    }
    seed.Append(hosts, isNew);
    for (size_t i = 0; i < caps.size(); ++i) seed.Record().gcMsg[static_cast<int>(i)].nMaxThread = caps[i].second;
    return seed.Save() == 1;
}

// True when a child in a PID namespace of its own can be started here.
inline bool PidNamespacesWork() {
    static const bool works = [] {
        const pid_t probe =
            zrtest::Spawn("/usr/bin/unshare", {"unshare", "--pid", "--fork", "--mount-proc", "/bin/true"});
        return probe > 0 && zrtest::WaitChild(probe, 20000) == 0;
    }();
    return works;
}

// True in the child that ForwardToPidNamespace started: the test runs in a
// PID namespace of its own.
inline bool InOwnPidNamespace() { return std::getenv("ZR_TESTERS_PID_NAMESPACE") != nullptr; }

// Tests that start PulseHost see every pulsehost of the PC; each runs again
// in a child in a PID namespace of its own, and the test here passes when
// the child's does. True when the current test was handed to such a child
// (its verdict is recorded); false in the child itself, or where no PID
// namespace can be made (the test then runs here).
inline bool ForwardToPidNamespace() {
    if (InOwnPidNamespace() || !PidNamespacesWork()) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t child = zrtest::Spawn("/usr/bin/unshare",
                                      {"unshare", "--pid", "--fork", "--mount-proc", self,
                                       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                      {"ZR_TESTERS_PID_NAMESPACE=1"});
    EXPECT_GT(child, 0);
    // Bounded below the 300 s that CTest gives a test of this program: a
    // match test beside the whole suite can take a few minutes.
    EXPECT_EQ(child > 0 ? zrtest::WaitChild(child, 280000) : -1, 0)
        << "the test in its PID namespace failed (its output above)";
    return true;
}

}  // namespace testerstest
