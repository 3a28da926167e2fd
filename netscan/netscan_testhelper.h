// Helpers of NetScan's tests: PulseHost reached through the simple
// interface's controller on a free port, captured message boxes, and the
// simple interface's test seams.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "platform/win/msgbox.h"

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

// Captures message boxes for the lifetime of the object.
struct BoxCapture {
    BoxCapture() {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    ~BoxCapture() { SetMessageBoxCapture(false); }
};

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
