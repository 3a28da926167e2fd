// Encoders on PulseHost with the simulated encoder device: the count read
// through the controller's data input across many wraps of the raw counter,
// and trigger points fed into the device's trigger FIFO by the exchange. The
// worker's part (the register refresh and job 4) is played by the test: it
// takes the newest sample from the data input and runs the exchange every
// 10 ms, marking the threads free again once their programs ran.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
constexpr int kCan = 20;
constexpr long long kRawModulus = 1LL << 28;

class EncoderOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    void SetUp() override {
        scenario = R"({"devices":[{"type":"data","can_id":20,"bus":1,
            "encoders":[{"index":0,"fifo":32,"period_ms":2}]}]})";
        simControl = true;
        EngineOnPulseHostTest::SetUp();
    }
    void TearDown() override {
        StopPump();
        if (m_nSocket >= 0) ::close(m_nSocket);
        EngineOnPulseHostTest::TearDown();
    }

    // One line of the simulator's control protocol; the answer's lines up
    // to the closing "ok ..." or "error ...".
    std::vector<std::string> Control(const std::string& line) {
        if (m_nSocket < 0) {
            m_nSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, simSocket.c_str(), sizeof a.sun_path - 1);
            EXPECT_EQ(::connect(m_nSocket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << simSocket;
        }
        const std::string out = line + "\n";
        EXPECT_EQ(::write(m_nSocket, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        std::vector<std::string> lines;
        std::string current;
        char c = 0;
        while (::read(m_nSocket, &c, 1) == 1) {
            if (c != '\n') {
                current += c;
                continue;
            }
            lines.push_back(current);
            if (current.rfind("ok", 0) == 0 || current.rfind("error", 0) == 0) break;
            current.clear();
        }
        return lines;
    }
    void SetCount(long long v) { EXPECT_EQ(Control("setenc 20 0 " + std::to_string(v)), std::vector<std::string>{"ok"}); }

    // The worker's register step: the newest sample of the encoder's data
    // input, once it shows raw; false when it did not arrive in time.
    bool TakeSample(long long raw) {
        std::vector<double> buffer(1000);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            int n = 0;
            if (AxisLinkPort().GetInputChannelData(1000, 1000, n, buffer.data(), nullptr, nullptr) == 1 && n > 0 &&
                static_cast<long long>(buffer[n - 1]) == raw) {
                engine->Encoder_Update_From_Reg(0, buffer[n - 1], 1.0);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    long long Reading() {
        long long v = 0;
        EXPECT_EQ(engine->Encoder_Read_Value(0, &v), 1);
        return v;
    }
    int Done() {
        int n = -1;
        EXPECT_EQ(engine->Encoder_Get_TrigOutput_DoneCount(0, &n), 1);
        return n;
    }
    int Pending() {
        int n = -1;
        EXPECT_EQ(engine->Encoder_Get_TrigOutput_PendingCount(0, &n), 1);
        return n;
    }
    // Job 4 of the worker: the exchange every 10 ms; the worker's read-back
    // marks the threads free again afterwards.
    void StartPump() {
        m_bPump = true;
        m_cPump = std::thread([this] {
            while (m_bPump) {
                engine->Encoder_ExchangeTrig_Routine(-1, -1);
                engine->ChangeForTest([](auto&, auto& rt) {
                    for (int t = 0; t < rt.gnPending.GetSize(); ++t) rt.gnPending[t] = 0;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void StopPump() {
        m_bPump = false;
        if (m_cPump.joinable()) m_cPump.join();
    }
    // The values the device received on its output channel, in order, from
    // the frame recorder (signed 48-bit values of the host's frames to it).
    std::vector<std::pair<int, long long>> Received() {
        std::vector<std::pair<int, long long>> out;
        for (const std::string& l : Control("log dump")) {
            std::istringstream in(l);
            std::string time, dir, bus, id;
            int len = 0;
            if (!(in >> time >> dir >> bus >> id >> len) || dir != "tx" || id != "000000A4" || len != 8) continue;
            unsigned int b[8] = {};
            for (unsigned int& x : b) in >> std::hex >> x;
            unsigned long long u = 0;
            for (int i = 0; i < 6; ++i) u |= static_cast<unsigned long long>(b[2 + i]) << (8 * i);
            out.push_back({static_cast<int>(b[0]), static_cast<long long>(u << 16) >> 16});
        }
        return out;
    }

    int m_nSocket = -1;
    std::atomic<bool> m_bPump{false};
    std::thread m_cPump;
};

}  // namespace

TEST_F(EncoderOnPulseHost, TheCountStaysContinuousThroughTenWrapsOfTheRawCounter) {
    ASSERT_EQ(engine->Encoder_Init(kCan, 20, 0), 1);
    SetCount(kRawModulus - 5000);
    ASSERT_TRUE(TakeSample(kRawModulus - 5000));
    EXPECT_EQ(Reading(), 0);
    // Up through ten wraps in steps of about a third of the ring, then back.
    long long count = kRawModulus - 5000, expected = 0;
    const long long step = kRawModulus / 3 + 17;
    for (int i = 0; i < 32; ++i) {
        count += step;
        expected += step;
        SetCount(count);
        ASSERT_TRUE(TakeSample(count & (kRawModulus - 1))) << i;
        ASSERT_EQ(Reading(), expected) << i;
    }
    EXPECT_GE(expected, 10 * kRawModulus);
    for (int i = 0; i < 8; ++i) {
        count -= step;
        expected -= step;
        SetCount(count);
        ASSERT_TRUE(TakeSample(count & (kRawModulus - 1))) << i;
        ASSERT_EQ(Reading(), expected) << i;
    }
}

TEST_F(EncoderOnPulseHost, ThousandPointsReachTheDeviceOnceInOrderAndAreDoneAsTheCountPasses) {
    ASSERT_EQ(Control("log start").back().rfind("ok", 0), 0u);
    ASSERT_EQ(engine->Encoder_Init(kCan, 20, 0), 1);
    SetCount(0);
    ASSERT_TRUE(TakeSample(0));
    StartPump();
    CMyArray<Engine::tEncoder_Set_Trig_Output_Var> points;
    for (int i = 1; i <= 1000; ++i) {
        Engine::tEncoder_Set_Trig_Output_Var v;
        v.nTrig_Pos = 100LL * i;
        v.nCompare_Mode = 4;
        v.nOutput_Mode = 1;
        points.Add(v);
    }
    ASSERT_EQ(engine->Encoder_Set_TrigOutput(0, points), 1);
    // The count passes the points; the device consumes them as it does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long long c = 0; (Done() < 1000 || Pending() > 0) && std::chrono::steady_clock::now() < until;) {
        if (c < 100000) c += 500;
        SetCount(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Done(), 1000);
    EXPECT_EQ(Pending(), 0);
    StopPump();
    // What the device received: the reset of the initialisation, then the
    // marker point and the reset, then every point once and in order.
    std::vector<long long> positions;
    std::vector<std::pair<int, long long>> commands;
    for (const auto& [channel, value] : Received()) {
        if (channel == 100) positions.push_back(value);
        if (channel == 20 || channel == 100) commands.push_back({channel, value});
    }
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], (std::pair<int, long long>{20, 13330}));
    EXPECT_EQ(commands[1], (std::pair<int, long long>{100, 1LL << 30}));
    EXPECT_EQ(commands[2], (std::pair<int, long long>{20, 13330}));
    ASSERT_EQ(positions.size(), 1001u);
    for (int i = 1; i <= 1000; ++i) ASSERT_EQ(positions[i], 100LL * i) << i;
    const std::vector<std::string> enc = Control("enc 20 0");
    EXPECT_EQ(enc.back(), "ok 100000 32 1001 1000");  // the marker point went with the reset
}

TEST_F(EncoderOnPulseHost, AClearWhilePointsSitInTheDeviceDropsThemFromThePendingCount) {
    ASSERT_EQ(engine->Encoder_Init(kCan, 20, 0), 1);
    SetCount(0);
    ASSERT_TRUE(TakeSample(0));
    StartPump();
    CMyArray<Engine::tEncoder_Set_Trig_Output_Var> points;
    for (int i = 1; i <= 100; ++i) {
        Engine::tEncoder_Set_Trig_Output_Var v;
        v.nTrig_Pos = 1000LL * i;
        v.nCompare_Mode = 4;
        v.nOutput_Mode = 1;
        points.Add(v);
    }
    ASSERT_EQ(engine->Encoder_Set_TrigOutput(0, points), 1);
    // Three of them pass; the device then holds its FIFO full less one.
    SetCount(3500);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Done() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Done(), 3);
    while (engine->ConfigForTest().gcEncoder[0].cTrigSent.GetCount() < 31 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(engine->Encoder_Clear_TrigOutput(0, 1), 1);
    const int afterClear = Pending();
    EXPECT_LE(afterClear, 31);
    EXPECT_GT(afterClear, 0);
    // After the reset and the drain nothing is pending; done keeps its value.
    while (Pending() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(Done(), 3);
    const std::vector<std::string> enc = Control("enc 20 0");
    EXPECT_EQ(enc.back().substr(0, 10), "ok 3500 32");  // the device FIFO is empty
}
