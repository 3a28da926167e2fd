// Captures the message boxes shown while the object lives (the boxes are
// kept instead of being shown, and answered with their default button).
#pragma once

#include <string>
#include <vector>

#include "platform/win/msgbox.h"

namespace zrtest {

struct BoxCapture {
    BoxCapture() {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    ~BoxCapture() { SetMessageBoxCapture(false); }
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;
    // The boxes shown since the last call, in order.
    std::vector<MessageBoxRecord> Take() { return TakeCapturedMessageBoxes(); }
    // The texts of the boxes shown since the last call, in order.
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> out;
        for (auto& b : TakeCapturedMessageBoxes()) out.push_back(b.text);
        return out;
    }
};

}  // namespace zrtest
