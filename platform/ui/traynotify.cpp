/*
 * Routes tray icon requests to the installed notification area, or to a built-in recorder when
 * none is installed. The recorder keeps two lists under its own mutex: the icons shown now, and a
 * log of the requests it got, refused ones included. The query and restart functions use the
 * recorder even while another area is installed.
 */
#include "platform/ui/traynotify.h"

#include <algorithm>
#include <mutex>

namespace {

class CRecorderArea : public IUiNotificationArea {
 public:
  BOOL Notify(DWORD message, const NOTIFYICONDATAW& d) override {
    std::lock_guard<std::mutex> lk(mu);
    // The result starts as refused; just the three accepted cases below set it to 1, and an
    // unknown message is logged with 0.
    UiTrayRecord r{message, d.hWnd, d.uID, d.uCallbackMessage, d.hIcon, UiTrayTipOf(d), 0};
    auto it = icons.begin();
    for (; it != icons.end(); ++it)
      if (it->window == d.hWnd && it->id == d.uID) break;
    const bool there = it != icons.end();
    if (message == NIM_ADD && !there) {
      r.result = 1;
      icons.push_back(r);
    } else if (message == NIM_MODIFY && there) {
      r.result = 1;
      *it = r;
    } else if (message == NIM_DELETE && there) {
      r.result = 1;
      icons.erase(it);
    }
    records.push_back(r);
    return r.result;
  }
  std::mutex mu;
  std::vector<UiTrayRecord> records, icons;
};

// Never destroyed: a tray icon's refresh thread still adding its icon while
// the program's exit runs the static destructors keeps the area.
CRecorderArea& Recorder() {
  static auto& area = *new CRecorderArea;
  return area;
}
std::mutex g_areaMu;
IUiNotificationArea* g_area = nullptr;

}  // namespace

// Ownership stays with the caller: the old pointer comes back undeleted, null if the recorder was
// in use, and can be passed in again to restore it.
IUiNotificationArea* SetUiNotificationArea(IUiNotificationArea* area) {
  std::lock_guard<std::mutex> lk(g_areaMu);
  IUiNotificationArea* old = g_area;
  g_area = area;
  return old;
}

std::u16string UiTrayTipOf(const NOTIFYICONDATAW& d) {
  return std::u16string(d.szTip, size_t(std::find(d.szTip, d.szTip + 127, u'\0') - d.szTip));
}

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data) {
  if (!data) return 0;
  IUiNotificationArea* area;
  {
    // The lock covers the choice of area but not Notify, so an area may itself call
    // SetUiNotificationArea without a deadlock.
    std::lock_guard<std::mutex> lk(g_areaMu);
    area = g_area ? g_area : &Recorder();
  }
  return area->Notify(message, *data);
}

std::vector<UiTrayRecord> UiTakeTrayRecords() {
  std::lock_guard<std::mutex> lk(Recorder().mu);
  auto r = std::move(Recorder().records);
  Recorder().records.clear();
  return r;
}

std::vector<UiTrayRecord> UiGetTrayIcons() {
  std::lock_guard<std::mutex> lk(Recorder().mu);
  return Recorder().icons;
}

void UiRestartNotificationArea() {
  std::lock_guard<std::mutex> lk(Recorder().mu);
  Recorder().icons.clear();
}
