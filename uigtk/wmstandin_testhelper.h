// A stand-in for a window manager on the display of DISPLAY, for the display
// backend's tests: the root window names a check window and lists
// _NET_FRAME_EXTENTS among the supported hints, as a manager's root does.
// Nothing frames or places windows.
#pragma once

namespace zrtest {

// Sets the properties; they stay while the connection opened here does
// (until the process ends). false when the display cannot be opened.
bool StandInForAWindowManager();

}  // namespace zrtest
