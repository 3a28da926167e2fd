// Sync devices (message 24) and device feedback time-outs (message 23) from a
// client through PulseHost to the simulated bus: PulseHost runs as its own
// process on the default machine (drive 1 and IO module 10 on bus 0), the
// test is the client and reads the bus through the simulator's control
// socket.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/net_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "samples/axislink_sample/samplesteps.h"
#include "samples/axislink_sample/simcontrolclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

namespace {

std::unique_ptr<DEZUvavevUzavurodu> Connect(int port) {
    auto object = std::make_unique<DEZUvavevUzavurodu>();
    static_cast<CVovoziVuzodoverClient_Tcp*>(object->GetClientObjectForTest())->SetServerBasePortForTest(port);
    std::u16string ip = u"127.0.0.1";
    std::string why;
    if (axislink_sample::ConnectWithRetries(*object, ip, why)) return object;
    ADD_FAILURE() << "no connect to port " << port << ": " << why;
    return nullptr;
}

// PulseHost with the simulator's control socket in a folder of the test.
struct Machine {
    Machine() : folder(MakeFolder()), host({"--sim_control=" + folder + "/card.sock"}), sim(folder + "/card.sock") {}
    ~Machine() {
        if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);
    }
    static std::string MakeFolder() {
        char pattern[] = "/tmp/zr_syncdevices_XXXXXX";
        return mkdtemp(pattern) ? pattern : "";
    }
    std::string folder;
    zrtest::PulseHostProcess host;
    zrtest::SimControlClient sim;
};

// The sync packets bus 0 carried (in order): each one's device list, and
// whether a gap packet came right after it.
struct Syncs {
    std::vector<std::vector<int>> lists;
    std::vector<bool> gapAfter;
    int gaps = 0;
};

Syncs BusSyncs(zrtest::SimControlClient& sim) {
    Syncs out;
    for (const std::string& line : sim.AskLines("log dump")) {
        std::istringstream in(line);
        std::string time, dir, id;
        int bus = -1, length = 0;
        if (!(in >> time >> dir >> bus >> id >> length) || dir != "tx" || bus != 0) continue;
        if (id == "FFFFFFFF") {
            ++out.gaps;
            if (!out.gapAfter.empty()) out.gapAfter.back() = true;
        } else if (id == "00000006") {
            std::vector<int> ids;
            std::string byte;
            while (in >> byte) ids.push_back(std::stoi(byte, nullptr, 16));
            out.lists.push_back(ids);
            out.gapAfter.push_back(false);
        }
    }
    return out;
}

// Waits (at most 10 s) until bus 0 carried n sync packets since the log was
// cleared; the packets.
Syncs WaitForSyncs(zrtest::SimControlClient& sim, size_t n) {
    Syncs syncs;
    zrtest::WaitUntil(
        [&] {
            syncs = BusSyncs(sim);
            return syncs.lists.size() >= n;
        },
        10000, 20);
    return syncs;
}

// From some packet on, every sync packet names exactly the devices, and at
// least `least` of them do.
void ExpectFromSomePacketOn(const Syncs& syncs, const std::vector<int>& devices, size_t least) {
    size_t first = 0;
    while (first < syncs.lists.size() && syncs.lists[first] != devices) ++first;
    ASSERT_GE(syncs.lists.size() - first, least) << "too few packets name the devices";
    for (size_t i = first; i < syncs.lists.size(); ++i) EXPECT_EQ(syncs.lists[i], devices) << i;
}

// Maps the drive's channel 0 to axis 0 on thread 0 and waits until it is
// done: from then on every cycle sends the drive a set-point record.
void MapTheDrive(DEZUvavevUzavurodu& object) {
    object.SET_AXIS_MAP(0, axislink_sample::kDriveCanId, axislink_sample::kAxis0Channel, 0);
    ASSERT_EQ(object.WaitForAllInsFinish(0), 1);
}

}  // namespace

// A device named by SynTargetDevice is in every sync packet from then on,
// once, whatever other devices got records; a gap packet follows every 25th
// sync packet.
TEST(SyncDevices, ANamedDeviceIsInEverySyncPacket) {
    Machine m;
    ASSERT_GT(m.host.port, 0);
    ASSERT_TRUE(m.sim.Connected());
    auto object = Connect(m.host.port);
    ASSERT_TRUE(object);
    ASSERT_EQ(m.sim.Ask("log start"), "ok");

    // Nobody named, nobody with records: the sync packets name no device and
    // so reach no bus; the gap packets do.
    Syncs before;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            before = BusSyncs(m.sim);
            return before.gaps >= 2;
        },
        10000, 20));
    EXPECT_TRUE(before.lists.empty()) << before.lists.size();

    EXPECT_EQ(object->SynTargetDevice(10), 1);
    EXPECT_EQ(object->SynTargetDevice(10), 1);  // a second call leaves one entry
    long long tick = 0;
    ASSERT_EQ(object->GetControlerTimeTick(tick), 1);  // one link, in order: both taken in
    ASSERT_EQ(m.sim.Ask("log clear"), "ok");
    // Packets of earlier cycles may still be on their way; from the first
    // one naming 10 on, every packet names exactly 10.
    Syncs named = WaitForSyncs(m.sim, 60);
    ExpectFromSomePacketOn(named, {10}, 50);
    // A gap packet after every 25th sync packet, and after no other.
    std::vector<size_t> gaps;
    for (size_t i = 0; i < named.gapAfter.size(); ++i)
        if (named.gapAfter[i]) gaps.push_back(i);
    ASSERT_GE(gaps.size(), 2u);
    for (size_t i = 1; i < gaps.size(); ++i) EXPECT_EQ(gaps[i] - gaps[i - 1], 25u);

    // With set-point records for the drive: {1, 10}, ascending.
    MapTheDrive(*object);
    ASSERT_EQ(m.sim.Ask("log clear"), "ok");
    ExpectFromSomePacketOn(WaitForSyncs(m.sim, 40), {1, 10}, 30);
}

// SetDeviceFeedBackOverTimeOnece gives a device about to fall silent its
// grace period: of two mapped devices that fall silent together, the one
// without it is reported lost first (after about 0.6 s, as always), and the
// one with 5 s is not reported lost before those 5 s have passed.
TEST(SyncDevices, AFeedbackTimeOutDelaysTheLostDeviceError) {
    {
        Machine m;
        ASSERT_GT(m.host.port, 0);
        ASSERT_TRUE(m.sim.Connected());
        auto object = Connect(m.host.port);
        ASSERT_TRUE(object);
        MapTheDrive(*object);
        object->SET_IOOUT_MAP(0, axislink_sample::kIoCanId, axislink_sample::kOutputChannel, axislink_sample::kOutputPin, 0);
        ASSERT_EQ(object->WaitForAllInsFinish(0), 1);
        EXPECT_EQ(object->SetDeviceFeedBackOverTimeOnece(axislink_sample::kDriveCanId, 5.0), 1);
        long long tick = 0;
        ASSERT_EQ(object->GetControlerTimeTick(tick), 1);  // taken in
        ASSERT_EQ(m.sim.Ask("fault silent can=1 on"), "ok");
        ASSERT_EQ(m.sim.Ask("fault silent can=10 on"), "ok");
        // Only the first controller error is kept (and traced).
        ASSERT_TRUE(m.host.LogHas("失去设备连接，CanID:10 ，请检查can数据链路，并保证对应can设备正常运行", 30000))
            << "the drive's grace period was not kept";
    }
    {
        Machine m;
        ASSERT_GT(m.host.port, 0);
        ASSERT_TRUE(m.sim.Connected());
        auto object = Connect(m.host.port);
        ASSERT_TRUE(object);
        MapTheDrive(*object);
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(object->SetDeviceFeedBackOverTimeOnece(axislink_sample::kDriveCanId, 5.0), 1);
        ASSERT_EQ(m.sim.Ask("fault silent can=1 on"), "ok");
        ASSERT_TRUE(m.host.LogHas("失去设备连接，CanID:1 ，请检查can数据链路，并保证对应can设备正常运行", 30000));
        // The grace period counts 50 ticks of more than 100 ms from the
        // server's receipt, which is after the send.
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(5000));
    }
}
