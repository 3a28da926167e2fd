// The sample's steps, written once for the exported class and the flat
// interface (internal to the sample).
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "basekit/system/platform/linux/purecpp_platform.h"
#include "samples/axislink_sample/sampleprogram.h"

namespace axislink_sample {
inline std::string Utf8(const WCHAR* text) {
    std::string s(static_cast<size_t>(PureCpp_WideToMultiByteLen(text)), '\0');
    if (s.empty() || PureCpp_WideToMultiByte(text, s.data(), static_cast<int>(s.size())) == 0) return {};
    s.pop_back();  // the terminator
    return s;
}

inline std::u16string Utf16(const char* text) {
    std::u16string s(std::char_traits<char>::length(text) + 1, u'\0');
    s.resize(static_cast<size_t>(PureCpp_AnsiToWide(text, s.data(), static_cast<int>(s.size()))));
    if (!s.empty()) s.pop_back();
    return s;
}

inline std::string Fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

inline int Fail(std::ostream& out, const std::string& what) {
    out << "FAILED: " << what << "\n" << std::flush;
    return 1;
}

// The pending error's text (the server's, or the client's own such as a lost
// link), or "no error text".
// A wait that ended early ended for a reason the client records a moment
// later at most (its link monitor looks every 10 ms): ask for up to 1 s.
template <typename Api>
std::string ErrorText(Api& object) {
    for (int i = 0; i < 100; ++i) {
        int errThread = -1, errLen = 0, errCode = 0;
        long long errPointer = 0;
        WCHAR* errText = nullptr;
        if (object.GetError(errThread, errPointer, errText, errLen, errCode) == 1 && errText) return Utf8(errText);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "no error text";
}

// ConnectControlServer every 200 ms for at most 10 s; the last failure's
// text in lastError.
template <typename Api>
bool ConnectWithRetries(Api& object, std::u16string& ip, std::string& lastError) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        WCHAR* err = nullptr;
        if (object.ConnectControlServer(ip.data(), 0, &err) == 1) return true;
        if (err) lastError = Utf8(err);
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(200) > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The steps, through any interface with the controller methods of the
// exported class (the class itself, or the flat functions behind a forwarder).
template <typename Api>
int RunSteps(Api& object, const char* host, int portShown, std::ostream& out,
             const std::function<void(SampleStep)>& onStep = {}) {
    out << "axislink_sample: connecting to " << host << " port " << portShown << "\n" << std::flush;
    std::u16string ip = Utf16(host);
    std::string lastError = "ConnectControlServer failed";
    if (!ConnectWithRetries(object, ip, lastError)) return Fail(out, lastError);
    // The controller keeps its maps, registers and a latched error across
    // clients: start from a rebuilt controller (the server drops the link
    // while it rebuilds itself) and connect again.
    object.ReBuildSystem();
    if (!ConnectWithRetries(object, ip, lastError)) return Fail(out, "after ReBuildSystem: " + lastError);

    int v[11] = {};
    if (object.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]) != 1)
        return Fail(out, "GetControlServerSupportProperty gave no reply");
    unsigned long long version = 0, slaver = 0;
    object.GetControlServerVersionNum(version, slaver);
    out << "connected: protocol " << version << ", " << v[4] << " logical axes, " << v[3] << " physical axes, " << v[5]
        << " threads, " << v[9] << " Hz\n"
        << std::flush;

    const int thread = 0;
    object.SET_AXIS_MAP(thread, kDriveCanId, kAxis0Channel, 0);
    object.SET_AXIS_MAP(thread, kDriveCanId, kAxis1Channel, 1);
    out << "thread 0: SET_AXIS_MAP axis 0 -> CAN " << kDriveCanId << " channel " << kAxis0Channel << "; axis 1 -> CAN "
        << kDriveCanId << " channel " << kAxis1Channel << "\n";
    object.SET_IOOUT_MAP(thread, kIoCanId, kOutputChannel, kOutputPin, 0);
    out << "thread 0: SET_IOOUT_MAP output 0 -> CAN " << kIoCanId << " channel " << kOutputChannel << " pin "
        << kOutputPin << "\n";
    for (int axis = 0; axis < 2; ++axis) {
        object.SET_MAX_VEL(thread, axis, 1000.0);
        object.SET_MAX_ACC(thread, axis, 10000.0);
        object.SET_MAX_JERK(thread, axis, 100000.0);
    }
    out << "thread 0: limits vel 1000 acc 10000 jerk 100000 on axes 0 and 1\n";
    const double targets[2] = {1000.0, -500.0};
    object.TGO(thread, 0, targets[0]);
    object.TGO(thread, 1, targets[1]);
    int axes[2] = {0, 1};
    object.TILL_MUTIAXIS_STOP(thread, axes, 2);
    object.SET_OUTPUT_IO(thread, 0, 1);
    out << "thread 0: TGO axis 0 to 1000, TGO axis 1 to -500, TILL_MUTIAXIS_STOP axes 0 1, SET_OUTPUT_IO output 0 = 1\n"
        << std::flush;

    std::string differed;
    if (object.WaitForAllInsFinish(thread) != 1) return Fail(out, "WaitForAllInsFinish(0) did not finish: " + ErrorText(object));
    if (onStep) onStep(SampleStep::kMovedAndOutputOn);
    double logical[2] = {0, 0}, output[2] = {0, 0};
    int nLogical = 2, nOutput = 2;
    if (object.GetCurLogicalPos(logical, nLogical) != 1) differed += "GetCurLogicalPos gave no reply; ";
    if (object.GetCurOutputPos(output, nOutput) != 1) differed += "GetCurOutputPos gave no reply; ";
    out << "positions: logical " << Fixed3(logical[0]) << " " << Fixed3(logical[1]) << ", output " << Fixed3(output[0])
        << " " << Fixed3(output[1]) << "\n";
    for (int axis = 0; axis < 2; ++axis) {
        if (std::fabs(logical[axis] - targets[axis]) > 1e-6 || std::fabs(output[axis] - targets[axis]) > 1e-6)
            differed += "axis " + std::to_string(axis) + " at " + Fixed3(logical[axis]) + " / " + Fixed3(output[axis]) +
                        ", expected " + Fixed3(targets[axis]) + "; ";
    }
    int io = -1;
    if (object.GetCurIoOutput(0, io) != 1) differed += "GetCurIoOutput(0) gave no reply; ";
    out << "output 0 = " << io << "\n";
    if (io != 1) differed += "output 0 read " + std::to_string(io) + " after SET_OUTPUT_IO 1; ";

    object.SET_OUTPUT_IO(thread, 0, 0);
    out << "thread 0: SET_OUTPUT_IO output 0 = 0\n" << std::flush;
    if (object.WaitForAllInsFinish(thread) != 1) return Fail(out, "WaitForAllInsFinish(0) did not finish: " + ErrorText(object));
    if (onStep) onStep(SampleStep::kOutputOff);
    io = -1;
    if (object.GetCurIoOutput(0, io) != 1) differed += "GetCurIoOutput(0) gave no reply; ";
    out << "output 0 = " << io << "\n";
    if (io != 0) differed += "output 0 read " + std::to_string(io) + " after SET_OUTPUT_IO 0; ";

    long long tick = 0;
    if (object.GetControlerTimeTick(tick) != 1) differed += "GetControlerTimeTick gave no reply; ";
    out << "server cycles: " << tick << "\n";

    int errThread = -1, errLen = 0, errCode = 0;
    long long errPointer = 0;
    WCHAR* errText = nullptr;
    if (object.GetError(errThread, errPointer, errText, errLen, errCode) == 1) {
        const std::string text = Utf8(errText);
        out << "errors: thread " << errThread << ": " << text << "\n";
        differed += "controller error on thread " + std::to_string(errThread) + ": " + text + "; ";
    } else {
        out << "errors: none\n";
    }
    if (!differed.empty()) {
        differed.resize(differed.size() - 2);
        return Fail(out, differed);
    }
    out << "done\n" << std::flush;
    return 0;
}

}  // namespace axislink_sample
