/*
 * Feeds synthetic mouse, key, touch and window input into the window model, drives its test clock,
 * and waits for windows or idle threads. Mouse and key input is posted as messages under the
 * model's lock; a mouse event first settles which window it belongs to, then updates the hover
 * window, then posts. Touch and close requests go through PostMessageW with the lock not held
 * here.
 */
#include "platform/ui/uiinject.h"

#include <chrono>
#include <thread>

#include "platform/ui/uimodel_internal.h"
#include "platform/win/handle.h"

using namespace zrui;

namespace {

constexpr int kScrollBarSize = 17;

WORD KeyState(bool shift, bool control) { return WORD((shift ? 1 : 0) | (control ? 2 : 0)); }

// Posts one input message (lock held).
void PostInput(HWND h, UINT m, WPARAM w, LPARAM l, POINT screen, WORD keyState, WCHAR ch = 0) {
  PostLocked(MSG{h, m, w, l, DWORD(NowLocked()), screen, ch, keyState});
}

// The pointer moved onto h: a tracked window it left gets one WM_MOUSELEAVE.
void MoveHover(HWND h, POINT screen) {
  Model& md = M();
  if (md.hover == h) return;
  if (Win* old = Find(md.hover); old && old->trackLeave) {
    // The flag is used up by this one message; later departures post nothing until it is set
    // again.
    old->trackLeave = false;
    PostInput(old->h, WM_MOUSELEAVE, 0, 0, screen, 0);
  }
  md.hover = h;
}

// A button-down message adds its own button to the flags, while a button-up passes them as given.
// The caller holds the lock and supplies the same point in screen and client coordinates.
void PostMouse(Win* w, UiMouse what, POINT screen, POINT client, WPARAM flags, int delta) {
  const WORD ks = KeyState(flags & MK_SHIFT, flags & MK_CONTROL);
  const LPARAM at = MakePointLParam(client.x, client.y);
  switch (what) {
    case UiMouse::Down: PostInput(w->h, WM_LBUTTONDOWN, flags | MK_LBUTTON, at, screen, ks); break;
    case UiMouse::Up: PostInput(w->h, WM_LBUTTONUP, flags, at, screen, ks); break;
    case UiMouse::Click:
      PostInput(w->h, WM_LBUTTONDOWN, flags | MK_LBUTTON, at, screen, ks);
      PostInput(w->h, WM_LBUTTONUP, flags, at, screen, ks);
      break;
    case UiMouse::DoubleClick:
      // The second press arrives as WM_LBUTTONDBLCLK instead of another WM_LBUTTONDOWN, so a
      // double click is four messages.
      PostInput(w->h, WM_LBUTTONDOWN, flags | MK_LBUTTON, at, screen, ks);
      PostInput(w->h, WM_LBUTTONUP, flags, at, screen, ks);
      PostInput(w->h, WM_LBUTTONDBLCLK, flags | MK_LBUTTON, at, screen, ks);
      PostInput(w->h, WM_LBUTTONUP, flags, at, screen, ks);
      break;
    case UiMouse::Move: PostInput(w->h, WM_MOUSEMOVE, flags, at, screen, ks); break;
    case UiMouse::RightDown: PostInput(w->h, WM_RBUTTONDOWN, flags | MK_RBUTTON, at, screen, ks); break;
    case UiMouse::RightUp: PostInput(w->h, WM_RBUTTONUP, flags, at, screen, ks); break;
    case UiMouse::RightClick:
      PostInput(w->h, WM_RBUTTONDOWN, flags | MK_RBUTTON, at, screen, ks);
      PostInput(w->h, WM_RBUTTONUP, flags, at, screen, ks);
      break;
    case UiMouse::Wheel:
      // The high word carries the signed delta (-120 becomes 0xFF88), and the position is in
      // screen coordinates, unlike in the other mouse messages.
      PostInput(w->h, WM_MOUSEWHEEL, MAKEWPARAM(WORD(flags), WORD(short(delta))),
                MakePointLParam(screen.x, screen.y), screen, ks);
      break;
  }
}

// A press on a window's own scroll bar (outside the client area).
bool ScrollBarPress(Win* w, POINT p) {
  // Both p and w->client are in screen coordinates. The corner where the two bars would meet
  // belongs to neither, so a press there is posted as an ordinary mouse message.
  const bool vert = (w->style & WS_VSCROLL) && p.x >= w->client.right && p.y < w->client.bottom;
  const bool horz = (w->style & WS_HSCROLL) && p.y >= w->client.bottom && p.x < w->client.right;
  if (!vert && !horz) return false;
  const SCROLLINFO& si = w->scroll[vert ? SB_VERT : SB_HORZ];
  const int along = vert ? p.y - w->client.top : p.x - w->client.left;
  const int length = vert ? w->client.Height() : w->client.Width();
  WORD code;
  if (along < kScrollBarSize) code = SB_LINEUP;
  else if (along >= length - kScrollBarSize) code = SB_LINEDOWN;
  else {
    // In 64 bits: a range may span the whole int range.
    const int64_t range = std::max<int64_t>(1, int64_t(si.nMax) - si.nMin + 1);
    // Maps the scroll position onto the track between the two arrows. With length 134, range 0 to
    // 99 and position 50 this is 17 + 100 * 50 / 100 = 67, so a press at 40 pages up and one at 80
    // pages down. The minimum range of 1 above prevents a division by zero.
    const int64_t thumb = kScrollBarSize + int64_t(length - 2 * kScrollBarSize) * (int64_t(si.nPos) - si.nMin) / range;
    code = along < thumb ? SB_PAGEUP : SB_PAGEDOWN;
  }
  const UINT m = vert ? WM_VSCROLL : WM_HSCROLL;
  PostInput(w->h, m, MAKEWPARAM(code, 0), 0, p, 0);
  PostInput(w->h, m, MAKEWPARAM(SB_ENDSCROLL, 0), 0, p, 0);
  return true;
}

}  // namespace

void UiUseTestClock(bool on) {
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  // The start time is taken just on the change from off to on, so a repeated call with true keeps
  // the time already advanced.
  if (on && !md.testClock) md.testNow = NowLocked();
  md.testClock = on;
  for (auto& [tid, q] : md.queues) q->cv.notify_all();
}

// Walks the clock forward in stops at the due times of other threads' timers instead of one jump,
// so a timer set again by its handler is found in the next round. From 0 with timers due at 10 and
// 25 and ms = 30, the stops are 10, 25 and 30.
void AdvanceTestClock(uint64_t ms) {
  Model& md = M();
  std::unique_lock<std::mutex> lk(md.mu);
  const uint64_t end = md.testNow + ms;
  const DWORD me = GetCurrentThreadId();
  for (;;) {
    uint64_t next = UINT64_MAX;
    for (auto& [tid, q] : md.queues)
      if (tid != me)
        for (const Timer& t : q->timers)
          if (t.due > md.testNow && t.due <= end) next = std::min(next, t.due);
    md.testNow = next == UINT64_MAX ? end : next;
    for (auto& [tid, q] : md.queues) q->cv.notify_all();
    // Bounded: a thread that does not turn its loop cannot hold the clock for ever.
    md.idleCv.wait_for(lk, std::chrono::seconds(2), [&] {
      for (auto& [tid, q] : md.queues) {
        // The calling thread is blocked here and cannot empty its own queue, so waiting for it
        // would just use up the time limit.
        if (tid == me) continue;
        bool due = !q->posted.empty() || !q->sent.empty();
        for (const Timer& t : q->timers) due = due || t.due <= md.testNow;
        if (due && !QueueIdleLocked(q)) return false;
      }
      return true;
    });
    // Tested after the wait, so work due at the end time also gets its chance to run.
    if (next == UINT64_MAX) break;
  }
}

HWND InjectMouse(UiMouse what, POINT screen, WPARAM keyFlags, int delta) {
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  HWND h = HitTest(screen);
  Win* w = Find(h);
  // Done before the early returns, so moving onto the desktop or onto no window still sends the
  // old window its WM_MOUSELEAVE.
  MoveHover(h, screen);
  if (!w || w->kind == UiKind::Desktop) return h;
  if ((what == UiMouse::Down || what == UiMouse::Click) && ScrollBarPress(w, screen)) return h;
  PostMouse(w, what, screen, ToClient(w, screen), keyFlags, delta);
  return h;
}

// The caller names the window, so there is no hit test and no scroll bar check. Client point (5,
// 5) in a window whose client area starts at (100, 50) gives screen point (105, 55).
void InjectMouseAt(HWND h, UiMouse what, POINT client, WPARAM keyFlags, int delta) {
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  Win* w = Find(h);
  if (!w) return;
  const POINT screen{client.x + w->client.left, client.y + w->client.top};
  MoveHover(h, screen);
  PostMouse(w, what, screen, client, keyFlags, delta);
}

void InjectKey(UINT vk, WCHAR ch, bool shift, bool control) {
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  // Without a focus window the keys go to the active one; if neither can be found, the key is
  // dropped.
  HWND target = md.focus ? md.focus : md.active;
  if (!Find(target)) return;
  const WORD ks = KeyState(shift, control);
  PostInput(target, WM_KEYDOWN, vk, 1, POINT{0, 0}, ks, ch);
  PostInput(target, WM_KEYUP, vk, LPARAM(0xC0000001u), POINT{0, 0}, ks);
}

void InjectText(const std::u16string& text) {
  for (char16_t c : text) {
    UINT vk = 0;
    if (c >= u'0' && c <= u'9') vk = UINT(c);
    else if (c >= u'a' && c <= u'z') vk = UINT(c - 32);
    else if (c >= u'A' && c <= u'Z') vk = UINT(c);
    else if (c == u' ') vk = VK_SPACE;
    // Letters use the code of their capital ('a' is 97 - 32 = 65), and shift is set for capitals
    // alone. Other characters, such as punctuation, travel with key code 0 and are told apart by
    // c.
    InjectKey(vk, c, c >= u'A' && c <= u'Z', false);
  }
}

HANDLE UiMakeTouchInput(const std::vector<TOUCHINPUT>& records) {
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  // The handle is a running number cast to HANDLE, not a pointer; it is the key under which the
  // copied records are stored.
  const uintptr_t handle = md.nextTouch++;
  md.touches[handle] = records;
  return reinterpret_cast<HANDLE>(handle);
}

void InjectTouch(HWND h, const std::vector<TOUCHINPUT>& records) {
  // Checked first so that no stored records are left behind for a window that does not exist.
  if (!IsWindow(h)) return;
  HANDLE input = UiMakeTouchInput(records);
  PostMessageW(h, WM_TOUCH, MAKEWPARAM(WORD(records.size()), 0), reinterpret_cast<LPARAM>(input));
}

void InjectActivate(HWND h) { SetActiveWindow(h); }

void InjectClose(HWND h) { PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0); }

HWND UiWaitForWindow(const std::function<bool(const UiWindowState&)>& match, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (HWND h : UiGetTopLevelWindows()) {
      UiWindowState s;
      if (UiGetWindowState(h, s) && match(s)) return h;
    }
    // Tested after a full search, so a timeout of 0 still looks once.
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool UiWaitForThreadIdle(DWORD tid, int timeoutMs) {
  Model& md = M();
  std::unique_lock<std::mutex> lk(md.mu);
  return md.idleCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    // A thread that has no queue yet counts as not idle, so the wait goes on until it has one or
    // the time runs out.
    Queue* q = QueueOf(tid);
    return q && QueueIdleLocked(q);
  });
}
