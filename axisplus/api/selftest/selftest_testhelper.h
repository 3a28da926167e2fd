// The test device in tests: the self-test procedures and the replays that
// use them connect to port 3233, so the tests run PulseHost on that port of
// a network namespace of their own, with a runtime folder of the test (the
// shared-memory link's lock files) and the simulator's control socket.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"

namespace selftesttest {

// PulseHost on port 3233 of ns with the machine scenario and the control
// socket; the caller checks its port (0 when it did not listen).
inline std::unique_ptr<zrtest::PulseHostProcess> StartTestDeviceServer(zrtest::NetNamespaceThread& ns,
                                                                       const std::string& runtimeDir,
                                                                       const std::string& scenario,
                                                                       const std::string& socket) {
    std::unique_ptr<zrtest::PulseHostProcess> host;
    ns.Run([&] {
        zrtest::ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeDir);
        host = std::make_unique<zrtest::PulseHostProcess>(std::vector<std::string>{
            "--listen_port=3233", "--scenario=" + scenario, "--sim_control=" + socket});
    });
    return host;
}

// The number of the simulator's answer "ok <n>" to line; -1 for any other.
inline long long SimNumber(const std::string& socket, const std::string& line) {
    std::istringstream in(zrplus::SimControlLine(socket, line));
    std::string ok;
    long long v = -1;
    in >> ok >> v;
    return ok == "ok" ? v : -1;
}

}  // namespace selftesttest
