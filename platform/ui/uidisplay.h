// The display backend seam: zr_basekit loads the GTK backend module
// (libzr_ui_gtk.so, beside the library) with dlopen when a display is
// present and ZR_UI is not "headless"; the module starts its GTK thread,
// installs its services (screen, message box, choosers) and registers the
// operations below. A missing module, or a display that cannot be opened,
// leaves the layer headless with one trace line.
#pragma once

#include <string>

#include "platform/ui/winuser.h"

// What the display backend offers besides the services it installs.
struct UiDisplayBackendOps {
  // Shows the model's present state and writes a PNG of the top-level
  // window's client area as drawn on the display. False on failure or time-out.
  bool (*screenshot)(HWND h, const char* pngPath);
  // The display's rectangle of window h (client coordinates of its
  // top-level window) once it is realised; false when it is not shown.
  bool (*widgetRect)(HWND h, RECT* r);
  // The X window id of top-level window h (0 when not realised).
  unsigned long (*xid)(HWND h);
  // Answers the chooser on the display as a user who picks path and presses
  // its accept button would; false when no chooser is shown, or when the
  // chooser has not taken path within timeoutMs.
  bool (*answerChooser)(const char* path, int timeoutMs);
};

// Loads and starts the display backend once, when the environment asks for
// it (DISPLAY set, ZR_UI not "headless"). Safe to call from any thread.
void UiStartDisplayBackend();
// Called by the module when it is ready; null when no backend runs.
void UiSetDisplayBackendOps(const UiDisplayBackendOps* ops);
const UiDisplayBackendOps* UiGetDisplayBackendOps();
