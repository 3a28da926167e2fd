// A PulseHost of the shared machine and an application of the test program
// (a child test) started against it, for the tests of what PulseHost does
// when its application goes: the machine's axis and output the application
// maps, the simulator's queries of them, the child's client and the arming
// of the disconnect action before a long move.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testing/inprocessmachine.h"
#include "axisplus/testing/programtest_support.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

namespace zrplus {

namespace X = ZR_Controler_Extend;
constexpr int kAxis = 8;       // CAN id 2, channel 2
constexpr int kOutput = 98;    // CAN id 3, channel 6, index 2
constexpr int kMover = 3;

inline long long SimValue(const std::string& socketPath, const std::string& line) {
    std::istringstream in(SimControlLine(socketPath, line));
    std::string ok;
    long long v = -1;
    in >> ok >> v;
    return ok == "ok" ? v : -1;
}

// The simulator's queries of an axis's drive position and of the output
// word that holds an output.
inline std::string DrivePos(int axis) { return "pos " + std::to_string(axis / 6 + 1) + " " + std::to_string(axis % 6); }
inline std::string OutWord(int output) { return "outword " + std::to_string(output / 48 + 1) + " 6"; }

// Waits, bounded, until the drive position pos reads the same 50 ms apart.
inline bool WaitUntilItStands(const std::string& sock, const std::string& pos) {
    return zrtest::WaitUntil(
        [&] {
            const long long a = SimValue(sock, pos);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return a == SimValue(sock, pos);
        },
        20000);
}

// A client of the PulseHost at port with the AxisLink port bound to it,
// working in folder (the engine's feedback file goes there).
struct ChildClient {
    DEZUvavevUzavurodu object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    bool connected = false;
    ChildClient(int nPort, const std::string& folder) {
        ForgetControllerForTest();
        object.SetServerBasePortForTest(nPort);
        WCHAR* err = nullptr;
        connected = object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1 &&
                    ::chdir(folder.c_str()) == 0;
        port = std::make_unique<CAxisLinkClassPort>(object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
    }
};

// A PulseHost of the shared machine in a fresh folder, its simulator's
// control socket there, and an application of this program (a child test)
// started against it: Start waits until the child has written the ready
// file and gives its pid (-1 when it did not come).
struct KillableApplication {
    std::string folder, sock, ready;
    std::unique_ptr<zrtest::PulseHostProcess> host;
    KillableApplication() {
        char tmpl[] = "/tmp/axisplus_disconnect_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        folder = tmpl;
        sock = folder + "/card.sock";
        ready = folder + "/ready";
        host = std::make_unique<zrtest::PulseHostProcess>(
            std::vector<std::string>{"--scenario=" + InProcessMachine::MachineScenarioPath(), "--sim_control=" + sock});
    }
    bool Up() const { return host && host->port > 0; }
    // port: where the child connects (0: the host's own port).
    pid_t Start(const std::string& childTest, std::vector<std::string> env, int port = 0) {
        env.push_back("ZR_DISCONNECT_PORT=" + std::to_string(port > 0 ? port : host->port));
        env.push_back("ZR_DISCONNECT_READY=" + ready);
        const pid_t child = zrtest::SpawnSelf(childTest, env);
        if (child <= 0) return -1;
        if (!zrtest::WaitUntil([&] { return std::filesystem::exists(ready); }, 60000, 10)) {
            zrtest::KillChild(child);
            return -1;
        }
        return child;
    }
};

// Kills and reaps the child pid names, when there is one left (pid > 0) at
// the end of the scope: a failed step leaves no application behind.
struct ReapChild {
    pid_t& pid;
    ~ReapChild() {
        if (pid > 0) zrtest::KillChild(pid);
    }
};

// The application's part up to the long move: maps the axis and the output,
// arms the action (and, with clear, clears it again) and starts the move of
// axis kAxis on thread kMover.
inline void ArmTheActionAndStartTheMove(DEZUvavevUzavurodu& object, bool clear) {
    object.USE_LOCAL_REG(0);
    object.SET_AXIS_MAP(0, kAxis / 6 + 1, kAxis % 6, kAxis);
    object.SET_AXIS_SCALE(0, kAxis, 1000);
    object.SET_MAX_VEL(0, kAxis, 100);
    object.SET_MAX_ACC(0, kAxis, 1000);
    object.SET_MAX_JERK(0, kAxis, 100000);
    object.SET_IOOUT_MAP(0, kOutput / 48 + 1, 6, kOutput % 48, kOutput);
    ASSERT_EQ(object.WaitForAllInsFinish(0), 1);
    int axis[1] = {kAxis}, output[1] = {kOutput}, state[1] = {1};
    // Set before the start: the generated loop takes it up.
    ASSERT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 1, axis, 1, output, state), 1);
    X::Start_Buffer_Sync(-1);
    if (clear) {
        ASSERT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
        X::Start_Buffer_Sync(-1);  // regenerates the loop without the action
    }
    double generation = 0;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return object.ReadControlerRegVal(31, 2, 2, &generation) == 1 && generation >= 1.0; }, 20000));
    ASSERT_EQ(X::Refresh_Buffer(10000), 1);
    object.USE_LOCAL_REG(kMover);
    object.SGO(kMover, kAxis, 2000);
}

}  // namespace zrplus
