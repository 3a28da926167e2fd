// The notification area (tray) of the user-interface layer.
//
// Shell_NotifyIconW adds, changes and removes an icon keyed by (window, id).
// Headless, the area is a recorder: it keeps the icons shown and every
// request made, and tests can restart it, which drops every icon (as a
// restarted task bar does). A display backend installs its own area.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

enum : DWORD { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : UINT { NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4 };

// The notify record: the fields that are used. The tip holds 127 characters and its zero.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  int hIcon;  // the icon's resource id (its picture comes from the icons service)
  WCHAR szTip[128];
};

class IUiNotificationArea {
 public:
  virtual ~IUiNotificationArea() = default;
  // NIM_ADD fails for an icon that is there, NIM_MODIFY and NIM_DELETE for one that is not.
  virtual BOOL Notify(DWORD message, const NOTIFYICONDATAW& data) = 0;
};
// Installs an area (null: the headless recorder); returns the previous one.
IUiNotificationArea* SetUiNotificationArea(IUiNotificationArea* area);

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data);

// The tip of a record: up to its zero, and within its array even without
// one (at most 127 characters, the space the record gives it).
std::u16string UiTrayTipOf(const NOTIFYICONDATAW& data);

// The headless recorder, for tests.
struct UiTrayRecord {
  DWORD message;
  HWND window;
  UINT id;
  UINT callbackMessage;
  int icon;
  std::u16string tip;
  BOOL result;
};
std::vector<UiTrayRecord> UiTakeTrayRecords();
// Icons shown now.
std::vector<UiTrayRecord> UiGetTrayIcons();
// Drops every icon, as a restarted task bar does.
void UiRestartNotificationArea();
