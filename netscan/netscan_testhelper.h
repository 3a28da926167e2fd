// Helpers of NetScan's tests: PulseHost reached through the simple
// interface's controller on a free port, captured message boxes, and the
// simple interface's test seams.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

namespace netscantest {

// The client object behind the simple interface's controller (its inline
// test seams: the server's base port, the announced time-out).
inline CVovoziVuzodoverClient_Tcp& Client(CZRVovoziVuzodov_SimpleAPI& api) {
    return *static_cast<CVovoziVuzodoverClient_Tcp*>(api.GetControler().GetClientObjectForTest());
}

// The texts (and types) of the boxes shown since the last call.
struct Box {
    std::u16string text;
    UINT type;
};
inline std::vector<Box> TakeBoxes() {
    std::vector<Box> boxes;
    for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) boxes.push_back({r.text, r.type});
    return boxes;
}
inline std::vector<std::u16string> TakeBoxTexts() {
    std::vector<std::u16string> texts;
    for (const Box& b : TakeBoxes()) texts.push_back(b.text);
    return texts;
}

// The texts of the boxes shown since the last call, once at least one has
// been shown (bounded by timeoutMs; the thread that shows it may show it a
// little after it set what the caller waited for), and of any shown within
// 50 ms after it (a second box that should not come).
inline std::vector<std::u16string> TakeBoxTextsOnceShown(int timeoutMs = 10000) {
    std::vector<std::u16string> texts;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (texts.empty() && std::chrono::steady_clock::now() < end) {
        texts = TakeBoxTexts();
        if (texts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::u16string& t : TakeBoxTexts()) texts.push_back(std::move(t));
    return texts;
}

using zrtest::BoxCapture;

// Whether a process with that id still runs (not a zombie).
inline bool ProcessAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    if (!(stat >> skip >> skip >> state)) return false;
    return state != "Z" && state != "X";
}

// A scenario file in folder holding the given device lines.
inline std::string WriteScenario(const std::string& folder, const std::string& json) {
    const std::string path = folder + "/scenario.json";
    std::ofstream(path) << json;
    return path;
}

}  // namespace netscantest
