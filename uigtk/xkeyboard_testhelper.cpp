// Xlib stays in this unit: its macros (None, Bool, Status) clash with the
// test framework's names.
#include "uigtk/xkeyboard_testhelper.h"

#include <X11/Xlib.h>

namespace zrtest {

std::vector<int> KeysDownOnTheDisplay() {
  std::vector<int> down;
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return down;
  char keys[32] = {};
  XQueryKeymap(x, keys);
  XCloseDisplay(x);
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
  return down;
}

}  // namespace zrtest
