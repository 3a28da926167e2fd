// Xlib stays in this unit: its macros (None, Bool, Status) clash with the
// test framework's names.
#include "uigtk/wmstandin_testhelper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zrtest {

bool StandInForAWindowManager() {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  const Window root = DefaultRootWindow(x);
  const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported[] = {XInternAtom(x, "_NET_FRAME_EXTENTS", False)};
  const auto* checkData = reinterpret_cast<const unsigned char*>(&check);
  XChangeProperty(x, root, checkAtom, XA_WINDOW, 32, PropModeReplace, checkData, 1);
  XChangeProperty(x, check, checkAtom, XA_WINDOW, 32, PropModeReplace, checkData, 1);
  XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), 1);
  XSync(x, False);
  return true;  // the connection stays open: the check window lives with it
}

bool AskToCloseAsAWindowManager(unsigned long xid) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, xid, False, NoEventMask, &e);
  XSync(x, False);
  XCloseDisplay(x);
  return true;
}

}  // namespace zrtest
