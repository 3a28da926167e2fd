// The keyboard of the X server of DISPLAY, for the display backend's tests.
#pragma once

#include <vector>

namespace zrtest {

// The key codes the server holds down now; empty also when the display
// cannot be opened. A key left down repeats into every window that takes
// the focus after it, and the server takes its next press as a repeat.
std::vector<int> KeysDownOnTheDisplay();

}  // namespace zrtest
