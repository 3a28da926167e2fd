// axisplus_sample HOST: the AxisPlus sample application against PulseHost on
// HOST, TCP port 3233, on the default simulated machine. It starts the
// extension engine's scan loop, moves axes with AxisPlus's programs,
// synchronises two controller threads, switches outputs through the batch
// exports, runs a curve with a register trigger, arms the disconnect action
// and releases everything; one line per
// step on standard output. Exit code 0 when every step gave the expected
// result, 1 otherwise (after a line "FAILED: " naming the step).
//
// Only the public headers: AxisPlus's exports and AxisLink's flat interface.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/axisplus_api.h"

namespace {

namespace X = ZR_Controler_Extend;
namespace L = ZR_Controler;

// The default simulated machine: the 4-axis drive and the IO module on bus 0.
constexpr int kDriveCanId = 1;
constexpr int kAxisChannel[3] = {0, 1, 2};  // axes 0, 1, 2
constexpr int kIoCanId = 10;
constexpr int kOutputChannel = 1;  // output 0: channel 1, pin 0
constexpr int kOutputPin = 0;
constexpr int kInputChannel = 0;  // input 0: channel 0, pin 0
constexpr int kInputPin = 0;
constexpr int kPort = 3233;

// The bounds of the waits.
constexpr auto kConnectBound = std::chrono::seconds(10);
constexpr auto kWaitBound = std::chrono::seconds(5);
constexpr auto kCurveBound = std::chrono::seconds(20);

// The curve: its index in the curve table, its two axes, its threads.
constexpr int kCurve = 2;
constexpr int kCurveThread = 3;
constexpr int kTrigThread = 4;

// UTF-16 (AxisLink's texts) to UTF-8 and back, surrogate pairs included.
std::string Utf8(const WCHAR* text) {
    std::string s;
    if (text == nullptr) return s;
    for (const WCHAR* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The address is plain ASCII (an IP address or a host name).
std::u16string Utf16Ascii(const char* text) {
    std::u16string s;
    for (const char* p = text; *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return s;
}

std::string Fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

// A step that did not give its result: what is printed after "FAILED: ".
struct StepFailed {
    std::string what;
};

// Polls condition every 10 ms until it holds or bound passed (then once more).
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class Sample {
public:
    Sample(const char* host, std::ostream& out) : m_sHost(host), m_sIp(Utf16Ascii(host)), m_out(out) {}

    int Run() {
        m_out << "axisplus_sample: connecting to " << m_sHost << " port " << kPort << "\n" << std::flush;
        try {
            Connect();
            MapAndStartSync();
            ArmDisconnectAction();
            IncrementalMove();
            CircularMove();
            SyncObjectAndIf();
            Outputs();
            Curve();
            Release();
        } catch (const StepFailed& failed) {
            m_out << "FAILED: " << m_sStep << ": " << failed.what << "\n" << std::flush;
            return 1;
        } catch (...) {
            // An export's broken precondition (the assertion report).
            m_out << "FAILED: " << m_sStep << ": an export raised the assertion report\n" << std::flush;
            return 1;
        }
        m_out << "done\n" << std::flush;
        return 0;
    }

private:
    [[noreturn]] void Fail(const std::string& what) { throw StepFailed{what}; }

    void Print(const std::string& line) { m_out << line << "\n" << std::flush; }

    // The client's pending error text, or an empty text.
    static std::string PendingError() {
        int thread = -1, len = 0, code = 0;
        long long pointer = 0;
        WCHAR* text = nullptr;
        if (L::GetError(thread, pointer, text, len, code) == 1 && text) return Utf8(text);
        return {};
    }

    // ConnectControlServer every 200 ms within the connection bound.
    void ConnectWithRetries(const std::string& when) {
        std::string last = "ConnectControlServer failed";
        const bool connected = WaitFor(
            [&] {
                WCHAR* err = nullptr;
                if (L::ConnectControlServer(m_sIp.data(), 0, &err) == 1) return true;
                if (err && err[0]) last = Utf8(err);
                std::this_thread::sleep_for(std::chrono::milliseconds(190));
                return false;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kConnectBound));
        if (!connected) Fail(when + last);
    }

    void Connect() {
        m_sStep = "connect";
        L::InitDevice_PC_Local_Controler(0, nullptr);
        ConnectWithRetries("");
        // The server keeps maps, registers and a latched error across
        // clients: rebuild it (it drops the link while it does) and connect
        // again, so nothing of an earlier run counts.
        L::ReBuildSystem();
        ConnectWithRetries("after ReBuildSystem: ");
        const int init = X::InitDevice_PC_Controler(0, const_cast<WCHAR*>(u""), nullptr);
        if (init != 1) Fail("InitDevice_PC_Controler returned " + std::to_string(init));
        int p[11] = {};
        if (L::GetControlServerSupportProperty(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]) != 1)
            Fail("GetControlServerSupportProperty gave no reply");
        m_nThreadCount = p[5];
        Print("connected; controller rebuilt; InitDevice_PC_Controler = " + std::to_string(init));
    }

    void WaitThread(int thread) {
        if (L::WaitForAllInsFinish(thread) != 1) {
            const std::string text = PendingError();
            Fail("WaitForAllInsFinish(" + std::to_string(thread) + ") did not finish" +
                 (text.empty() ? std::string() : ": " + text));
        }
    }

    void Refresh() {
        if (X::Refresh_Buffer(1000) != 1) {
            const std::string text = PendingError();
            Fail("Refresh_Buffer(1000) returned 0" + (text.empty() ? std::string() : ": " + text));
        }
    }

    void MapAndStartSync() {
        m_sStep = "maps and buffer sync";
        for (int axis = 0; axis < 3; ++axis) {
            L::SET_AXIS_MAP(0, kDriveCanId, kAxisChannel[axis], axis);
            L::SET_AXIS_SCALE(0, axis, 1000.0);
            L::SET_MAX_VEL(0, axis, 1000.0);
            L::SET_MAX_ACC(0, axis, 10000.0);
            L::SET_MAX_JERK(0, axis, 100000.0);
        }
        L::SET_IOOUT_MAP(0, kIoCanId, kOutputChannel, kOutputPin, 0);
        L::SET_IOIN_MAP(0, kIoCanId, kInputChannel, kInputPin, 0, 0);
        WaitThread(0);
        X::Start_Buffer_Sync(-1);
        Refresh();
        Print("buffer sync on scan thread " + std::to_string(m_nThreadCount - 1));
    }

    void ArmDisconnectAction() {
        m_sStep = "disconnect action";
        int axis[1] = {0}, output[1] = {0}, state[1] = {0};
        const int result = X::SetConnectServerTimeOutAction(0, nullptr, 1, axis, 1, output, state);
        if (result != 1) Fail("SetConnectServerTimeOutAction returned " + std::to_string(result));
        Print("disconnect action: pause axis 0, output 0 = 0");
    }

    double AxisPos(int axis) {
        double pos = NAN;
        if (X::Get_Cur_Axis_Pos(axis, &pos) != 1) Fail("Get_Cur_Axis_Pos(" + std::to_string(axis) + ") returned 0");
        return pos;
    }

    // Refreshes the mirror until the axis stands at target (state 0), within
    // the wait bound; the last position read otherwise fails the step.
    void WaitAxisAt(int axis, double target) {
        double pos = NAN;
        int state = -1;
        const bool there = WaitFor(
            [&] {
                Refresh();
                pos = AxisPos(axis);
                if (X::Get_Cur_Axis_State(axis, &state) != 1) Fail("Get_Cur_Axis_State returned 0");
                return state == 0 && Near(pos, target);
            },
            kWaitBound);
        if (!there)
            Fail("axis " + std::to_string(axis) + " at " + Fixed3(pos) + " (state " + std::to_string(state) +
                 "), expected " + Fixed3(target));
    }

    void IncrementalMove() {
        m_sStep = "SGO_INCREASE";
        const double p0 = AxisPos(0);
        X::SGO_INCREASE(0, 0, 100.0);
        WaitAxisAt(0, p0 + 100.0);
        Print("SGO_INCREASE axis 0 by 100: " + Fixed3(p0) + " -> " + Fixed3(AxisPos(0)));
    }

    void CircularMove() {
        m_sStep = "SGO_CIRCULAR";
        L::SET_AXIS_ZEROS(0, 1, 350.0);
        WaitThread(0);
        WaitAxisAt(1, 350.0);
        X::SGO_CIRCULAR(0, 1, 10.0, 360.0, 0);
        WaitAxisAt(1, 370.0);
        Print("SGO_CIRCULAR axis 1 from 350 to 10 (range 360): " + Fixed3(AxisPos(1)));
    }

    void SyncObjectAndIf() {
        m_sStep = "sync object";
        int id = -1;
        int result = X::SyncObject_Create(&id, 1);
        if (result != 1) Fail("SyncObject_Create returned " + std::to_string(result));
        m_nReg = X::New_Reg(1, 1);
        if (m_nReg < 0) Fail("New_Reg(1, 1) returned " + std::to_string(m_nReg));
        // The register is one of thread 1's own bank.
        L::USE_LOCAL_REG(1);
        L::SET_REG_VAL(1, m_nReg, 1.0);
        const double p2 = AxisPos(2);
        if (X::SYNC_OBJECT_WAIT(1, &id, 1, -1, -1) != 1) Fail("SYNC_OBJECT_WAIT returned 0");
        const int jump = X::Controller_IF_EQUAL(1, m_nReg, 1.0);
        X::SGO_INCREASE(1, 2, 50.0);
        X::Controller_ELSE(jump);
        X::SGO_INCREASE(1, 2, -50.0);
        X::Controller_END_IF(jump);
        // Thread 1 holds at the wait until the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Refresh();
        const double held = AxisPos(2);
        if (!Near(held, p2)) Fail("axis 2 moved to " + Fixed3(held) + " before the signal (from " + Fixed3(p2) + ")");
        result = X::SyncObject_SetSignal(&id, 1);
        if (result != 1) Fail("SyncObject_SetSignal returned " + std::to_string(result));
        WaitAxisAt(2, p2 + 50.0);
        result = X::SyncObject_Destroy(&id, 1);
        if (result != 1) Fail("SyncObject_Destroy returned " + std::to_string(result));
        Print("sync object " + std::to_string(id) + ": thread 1 waited, axis 2 moved 50 after the signal");
    }

    // Sets output 0 through the batch export and reads it back both ways.
    void SetOutput(int value) {
        int ids[1] = {0}, values[1] = {value};
        const int result = X::IoOut_BatchSet_CurValue(1, ids, values);
        if (result != 1) Fail("IoOut_BatchSet_CurValue returned " + std::to_string(result));
        int batch = -1, single = -1;
        const bool read = WaitFor(
            [&] {
                Refresh();
                int got[1] = {-1};
                if (X::IoOut_BatchGet_Value(1, ids, got) != 1) Fail("IoOut_BatchGet_Value returned 0");
                batch = got[0];
                if (X::Get_IoOut_State(0, &single) != 1) Fail("Get_IoOut_State returned 0");
                return batch == value && single == value;
            },
            kWaitBound);
        if (!read)
            Fail("output 0 read " + std::to_string(batch) + " (batch) and " + std::to_string(single) +
                 " (single) after setting " + std::to_string(value));
    }

    void Outputs() {
        m_sStep = "outputs";
        SetOutput(1);
        SetOutput(0);
        Print("outputs: output 0 = 1, output 0 = 0");
    }

    // A contour from the axes' current point: a line of 50 along axis 0, a
    // half circle of radius 25 and a line back to the start; a trigger at
    // the end of the half circle sets a register of thread 0 to 7.
    void Curve() {
        m_sStep = "curve";
        const double x0 = AxisPos(0), y0 = AxisPos(1);
        int ids[2] = {0, 1}, combined[2] = {1, 1};
        double vel[2] = {200.0, 200.0}, acc[2] = {2000.0, 2000.0}, jerk[2] = {100000.0, 100000.0};
        if (X::Curve_Set_Param(kCurve, 2, ids, vel, acc, jerk, combined) != 1) Fail("Curve_Set_Param returned 0");
        m_nCurveReg = X::New_Reg(0, 1);
        if (m_nCurveReg < 0) Fail("New_Reg(0, 1) returned " + std::to_string(m_nCurveReg));
        int index = -1, commands = 0;
        auto line = [&](double x, double y, int mark) {
            double pos[2] = {x, y};
            if (X::Append_Line_Pos(kCurve, 2, ids, pos, 100.0, 0.0, mark, index) != 1)
                Fail("Append_Line_Pos (mark " + std::to_string(mark) + ") returned 0");
            commands = index + 1;
        };
        line(x0, y0, 1);
        line(x0 + 50.0, y0, 2);
        double center[2] = {x0 + 50.0, y0 + 25.0}, end[2] = {x0 + 50.0, y0 + 50.0};
        if (X::Append_Arc_Center(kCurve, 2, ids, center, end, 0, 0, 100.0, 0.0, 3, index) != 1)
            Fail("Append_Arc_Center returned 0");
        commands = index + 1;
        if (X::Set_Cur_Trig_SetReg(kCurve, 1, 0.0, 0.0, 0, m_nCurveReg, 7.0) != 1) Fail("Set_Cur_Trig_SetReg returned 0");
        line(x0, y0, 4);
        const int exec = X::Exec_Curve(kCurve, kCurveThread, kTrigThread, 1);
        if (exec != 1) Fail("Exec_Curve returned " + std::to_string(exec));
        // Check_Finish answers 0 while the curve runs and when the link is
        // lost; the client's pending error tells the two apart.
        // The mirror shows axis 0 leave the start on the way (the contour
        // ends where it began).
        std::string lost;
        double farthest = 0.0;
        const bool finished = WaitFor(
            [&] {
                double pos = NAN;
                if (X::Get_Cur_Axis_Pos(0, &pos) == 1) farthest = std::max(farthest, std::fabs(pos - x0));
                if (X::Check_Finish(kCurve) == 1) return true;
                lost = PendingError();
                if (!lost.empty()) Fail("Check_Finish(2) returned 0: " + lost);
                return false;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kCurveBound));
        if (!finished) Fail("Check_Finish(2) did not return 1 within 20 s");
        WaitAxisAt(0, x0);
        WaitAxisAt(1, y0);
        if (farthest < 25.0) Fail("axis 0 went no farther than " + Fixed3(farthest) + " from the start");
        int mark = -1;
        if (X::Get_Current_Mark(kCurve, &mark) != 1) Fail("Get_Current_Mark returned 0");
        if (mark != 4) Fail("Get_Current_Mark gave " + std::to_string(mark) + ", expected 4");
        double reg = NAN;
        if (L::ReadControlerRegVal(0, m_nCurveReg, m_nCurveReg, &reg) != 1)
            Fail("register " + std::to_string(m_nCurveReg) + " of thread 0 could not be read");
        if (reg != 7.0) Fail("register " + std::to_string(m_nCurveReg) + " of thread 0 reads " + Fixed3(reg) + ", expected 7");
        Print("curve 2: " + std::to_string(commands) + " commands, finished, mark " + std::to_string(mark) +
              ", register " + std::to_string(m_nCurveReg) + " = " + Fixed3(reg));
    }

    void Release() {
        m_sStep = "release";
        // A controller error stops every thread; none may have been raised.
        const std::string error = PendingError();
        if (!error.empty()) Fail("controller error: " + error);
        int threads[1] = {1};
        const int stop = X::General_Stop(1, threads, 0, nullptr, 0, nullptr, nullptr);
        if (stop != 1) Fail("General_Stop returned " + std::to_string(stop));
        X::Delete_Reg(1, m_nReg);
        m_nReg = -1;
        X::Delete_Reg(0, m_nCurveReg);
        m_nCurveReg = -1;
        const int cleared = X::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 0, nullptr, nullptr);
        if (cleared != 1) Fail("clearing the disconnect action returned " + std::to_string(cleared));
        X::Stop_Buffer_Sync();
        L::ReleaseDevice();
        Print("general stop, disconnect action cleared, buffer sync stopped");
    }

    std::string m_sHost;
    std::u16string m_sIp;
    std::ostream& m_out;
    std::string m_sStep = "start";
    int m_nThreadCount = 0;
    int m_nReg = -1;
    int m_nCurveReg = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: axisplus_sample HOST\n";
        return 2;
    }
    Sample sample(argv[1], std::cout);
    return sample.Run();
}
