// A stand-in for a window manager on the display of DISPLAY, for the display
// backend's tests: the root window names a check window and lists
// _NET_FRAME_EXTENTS among the supported hints, as a manager's root does.
// Nothing frames or places windows.
#pragma once

namespace zrtest {

// Sets the properties; they stay while the connection opened here does
// (until the process ends). false when the display cannot be opened.
bool StandInForAWindowManager();

// Asks the X window xid to close, as a manager does when its close button is
// pressed: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind. false when
// the display cannot be opened.
bool AskToCloseAsAWindowManager(unsigned long xid);

}  // namespace zrtest
