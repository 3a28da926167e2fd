/*
 * Models windows, thread message queues, focus, timers and painting inside the process, with the
 * one mutex of the Model guarding the shared state. SendMessageW runs a handler directly on the
 * owner thread, or puts a SentItem in the owner's queue, where HandleOneSent runs it and wakes the
 * sender. NextMessage draws posted messages, quit, paints and timers from the same queue.
 * CallWindow passes a message to the attached CWnd, or else to DefWindowProcW, which chooses the
 * edit, button or list procedure by kind. The mutex is not recursive, so functions copy what they
 * need under the lock, release it, and then send messages. A handler may destroy windows, so a Win
 * pointer must be looked up again by handle after a send.
 */
#include "platform/ui/uimodel.h"

#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/ui/cwnd.h"
#include "platform/ui/uidisplay.h"
#include "platform/ui/uiwindowtable.h"
#include "platform/ui/uimodel_internal.h"
#include "platform/win/handle.h"

namespace zrui {

namespace {

// Internal sent message: runs a function on the window's owner thread.
constexpr UINT kRunOnOwner = 0x03F0;
constexpr int kItemHeight = 16;    // list-box rows, pixels
constexpr int kScrollBarSize = 17;  // window scroll bars, pixels

// Zero means not fetched yet; Me() fills it on first use.
thread_local DWORD t_tid = 0;
// Set by NextMessage and DispatchMessageW and read by GetKeyState and EditProc. A message sent
// directly leaves it as the last queued message set it.
thread_local WORD t_keyState = 0;  // of the message being handled: 1 shift, 2 control

DWORD Me() {
  if (!t_tid) t_tid = GetCurrentThreadId();
  return t_tid;
}

// The window table is keyed by the handle's numeric value, and HitTest compares the same number to
// tell later windows from earlier ones.
uintptr_t Key(HWND h) { return reinterpret_cast<uintptr_t>(h); }

// The monotonic clock does not jump when the wall clock is set, so timer due times stay valid. For
// example 2 s and 345678901 ns give 2345.
uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Removes a thread's windows and queue when the thread ends: its windows go
// with it (no handler runs; the thread is gone), and whoever waits on a send
// to it is released with result 0.
struct QueueHolder {
  // Stays null on a thread that never needed a queue; the destructor then has nothing to do.
  // CurrentQueue fills it.
  Queue* q = nullptr;
  ~QueueHolder() {
    if (!q) return;
    Model& md = M();
    std::lock_guard<std::mutex> lk(md.mu);
    for (auto it = md.wins.begin(); it != md.wins.end();) {
      Win* w = it->second.get();
      if (w->tid != q->tid) { ++it; continue; }
      // The parent may belong to another thread and live on, so its child list must lose this
      // handle.
      if (Win* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), w->h), p->children.end());
      if (md.focus == w->h) md.focus = nullptr;
      if (md.active == w->h) md.active = nullptr;
      if (md.hover == w->h) md.hover = nullptr;
      // Other threads may be reading the object's handle (CWnd::LoadHwndShared).
      if (w->obj) std::atomic_ref<HWND>(w->obj->m_hWnd).store(nullptr, std::memory_order_release);
      // erase gives the next entry, so this path must not step the iterator as well.
      it = md.wins.erase(it);
    }
    // Done is set before the wake and under the lock, so the woken sender finds its wait condition
    // met and leaves SendMessageW.
    for (auto& s : q->sent) {
      s->done = true;
      if (s->sender) s->sender->cv.notify_all();
    }
    // Items this thread sent and that others still hold no longer have a sender to wake.
    for (auto& [tid, other] : md.queues)
      for (auto& s : other->sent)
        if (s->sender == q) s->sender = nullptr;
    // The queue leaves the table before it is deleted, under the same lock, so QueueOf can't hand
    // out a pointer to freed memory.
    md.queues.erase(q->tid);
    delete q;
    // Whoever waits for this thread to become idle has to look again, as QueueOf now gives null
    // for it.
    md.idleCv.notify_all();
  }
};
thread_local QueueHolder t_queue;

// Frame thickness and caption height of a style (headless table).
void FrameOf(DWORD style, DWORD exStyle, int& border, int& caption) {
  // Tested from the widest frame down, so a style with several frame bits takes the widest:
  // WS_THICKFRAME together with WS_CAPTION gives border 8 and caption 23.
  if (style & WS_THICKFRAME) border = 8;
  else if ((style & WS_DLGFRAME) || (style & DS_MODALFRAME)) border = 3;
  else if (style & WS_BORDER) border = 1;
  else border = 0;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
  // window with just one of them has no caption.
  caption = (style & WS_CAPTION) == WS_CAPTION ? ((exStyle & WS_EX_TOOLWINDOW) ? 17 : 23) : 0;
}

// A coordinate held inside the range of a LONG.
LONG Saturate(int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The client area in screen coordinates, from the window rectangle and the current styles. A
// window at 100,100 to 400,300 with a thick frame, a caption and a vertical scroll bar has its
// client at 108,131 to 375,292. AdjustWindowRectEx does the reverse and has to use the same
// measures.
CRect ClientOf(const Win& w) {
  int border, caption;
  FrameOf(w.style, w.exStyle, border, caption);
  const int64_t left = int64_t(w.wnd.left) + border, top = int64_t(w.wnd.top) + border + caption;
  int64_t right = int64_t(w.wnd.right) - border, bottom = int64_t(w.wnd.bottom) - border;
  if (w.style & WS_VSCROLL) right -= kScrollBarSize;
  if (w.style & WS_HSCROLL) bottom -= kScrollBarSize;
  // A window smaller than its frame gets an empty client area, not one with a negative size.
  return CRect(Saturate(left), Saturate(top), Saturate(std::max(right, left)), Saturate(std::max(bottom, top)));
}

// The kind is fixed at creation from class name and button type, and later decides which default
// procedure handles the window. A class not listed here becomes a plain Window.
UiKind KindOf(const std::u16string& cls, DWORD style) {
  auto is = [&](const char* name) {
    if (cls.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < cls.size(); ++i) {
      char16_t c = cls[i];
      // Only a to z are folded, so the names compared against must be written in capitals.
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      if (c != char16_t(name[i])) return false;
    }
    return true;
  };
  if (is("BUTTON")) {
    switch (style & BS_TYPEMASK) {
      case BS_GROUPBOX: return UiKind::GroupBox;
      // Types 5 and 6 count as check boxes too. In ButtonProc a click toggles type 6 as it does
      // BS_AUTOCHECKBOX, while type 5 keeps its state until BM_SETCHECK.
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: case 5: case 6: case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
        return UiKind::CheckBox;
      default: return UiKind::Button;
    }
  }
  if (is("EDIT")) return UiKind::Edit;
  if (is("STATIC")) return UiKind::Static;
  if (is("COMBOBOX")) return UiKind::ComboBox;
  if (is("LISTBOX")) return UiKind::ListBox;
  if (is("#32770")) return UiKind::Dialog;
  return UiKind::Window;
}

bool IsTopLevel(const Win* w) { return !(w->style & WS_CHILD); }

// Climbs the parents to the first window without WS_CHILD. A child whose parent is gone is itself
// the answer, and an unknown handle gives null. The lock must be held.
HWND TopLevelOf(HWND h) {
  Win* w = Find(h);
  while (w && !IsTopLevel(w)) {
    Win* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->h : nullptr;
}

// A window counts as its own descendant. The climb stops at a top-level window, so a dialog is not
// a descendant of the window that owns it, although its parent field names that window. The lock
// must be held.
bool IsDescendant(HWND h, HWND ancestor) {
  for (Win* w = Find(h); w; w = IsTopLevel(w) ? nullptr : Find(w->parent))
    if (w->h == ancestor) return true;
  return false;
}

// A window's width and height are ints: a rectangle given wider or taller
// keeps its left and top edges and is cut to the widest int span.
CRect HeldToIntSizes(const CRect& r) {
  // The span is taken in 64 bits, as the subtraction could overflow a LONG. From -2000000000 to
  // 2000000000 is 4000000000 wide; it is cut to 2147483647, which puts the right edge at
  // 147483647.
  auto held = [](LONG from, LONG to) { return LONG(from + std::clamp<int64_t>(int64_t(to) - from, INT32_MIN, INT32_MAX)); };
  return CRect(r.left, r.top, held(r.left, r.right), held(r.top, r.bottom));
}

// Each edge is held in range by itself, so a rectangle pushed past the end of the range becomes
// narrower and does not wrap around.
CRect Shifted(const CRect& r, int64_t dx, int64_t dy) {
  return CRect(Saturate(r.left + dx), Saturate(r.top + dy), Saturate(r.right + dx), Saturate(r.bottom + dy));
}

// Child rectangles are kept in screen coordinates, so the whole subtree has to move when a window
// moves. The window passed in is not shifted itself; the caller has already placed it. The lock
// must be held.
void ShiftTree(Win* w, int64_t dx, int64_t dy) {
  for (HWND c : w->children) {
    if (Win* cw = Find(c)) {
      cw->wnd = Shifted(cw->wnd, dx, dy);
      cw->client = Shifted(cw->client, dx, dy);
      ShiftTree(cw, dx, dy);
    }
  }
}

std::atomic<uint64_t> g_generation{0};
// Called on whichever thread made the change, and after the model lock was let go, so an observer
// can call the locking functions without blocking itself.
std::atomic<void (*)()> g_observer{nullptr};

// Marks the model changed for the display backend.
void Changed() {
  // Relaxed order is enough for a counter that is only compared to see whether something changed;
  // the window data itself is read under the lock.
  g_generation.fetch_add(1, std::memory_order_relaxed);
  UiWindowTableChanged();
  if (auto fn = g_observer.load(std::memory_order_acquire)) fn();
}

// Calls the window's procedure on the calling thread.
LRESULT CallWindow(HWND h, UINT m, WPARAM w, LPARAM l) {
  // wParam holds the function and lParam its argument. This comes before the window lookup, so the
  // function still runs when the window was destroyed while the message waited.
  if (m == kRunOnOwner) {
    reinterpret_cast<void (*)(void*)>(w)(reinterpret_cast<void*>(l));
    return 0;
  }
  CWnd* obj;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* win = Find(h);
    if (!win) return 0;
    // The object is read under the lock but called without it, because handlers call back into
    // functions that take the same mutex.
    obj = win->obj;
  }
  // The destructor reports the change after the handler has finished, also when the handler
  // throws.
  struct ChangedAfter {
    ~ChangedAfter() { Changed(); }
  } changedAfter;
  if (obj) return obj->WindowProc(m, w, l);
  return DefWindowProcW(h, m, w, l);
}

// Handles one message sent to q (lock held on entry and on return).
void HandleOneSent(std::unique_lock<std::mutex>& lk, Queue* q) {
  std::shared_ptr<SentItem> s = q->sent.front();
  // The item is taken off before the lock goes. The handler may send a message itself and serve
  // this same queue while it waits, and must not meet this item a second time. The shared pointer
  // keeps the item alive if the sender leaves early.
  q->sent.pop_front();
  lk.unlock();
  LRESULT r = 0;
  try {
    r = CallWindow(s->msg.hwnd, s->msg.message, s->msg.wParam, s->msg.lParam);
  } catch (...) {
    // The sender must not wait for ever: release it, then let the failure go on.
    lk.lock();
    s->done = true;
    if (s->sender) s->sender->cv.notify_all();
    throw;
  }
  lk.lock();
  s->result = r;
  s->done = true;
  // sender is null when the sending thread has ended or has given up its wait.
  if (s->sender) s->sender->cv.notify_all();
}

// Runs f on the owner thread of h.
template <class F>
bool OnOwner(HWND h, F&& f) {
  // f is passed as a bare pointer into the caller's frame and is not copied, so it suits calls
  // that wait for the owner and can't be used with a posted message.
  auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  return UiRunOnOwner(h, thunk, &f);
}

bool OwnedByMe(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // A window with thread id 0 belongs to no thread in particular and may be handled on the calling
  // one, as in SendMessageW.
  return w && (w->tid == Me() || w->tid == 0);
}

// Tells the parent through WM_COMMAND, with the control's id and the code in wParam and its handle
// in lParam. The lock must not be held here, and the call waits when the parent belongs to another
// thread.
void Notify(HWND h, WORD code) {
  HWND parent;
  UINT id;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(h);
    if (!w) return;
    parent = w->parent;
    id = w->id;
  }
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(id), code), LPARAM(h));
}

// Covers letters, digits and a few control keys: vk 65 gives 97 ('a') and 65 with shift. Digits
// ignore shift, so a shifted symbol has to come in the message's zrChar. 0 means the key types
// nothing.
WCHAR CharOfKey(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return WCHAR(shift ? vk : vk + 32);
  if (vk >= '0' && vk <= '9') return WCHAR(vk);
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

}  // namespace

// The first call builds the model with its desktop window of 1920 by 1080; the static initialiser
// runs once even if several threads arrive together. Callers take the mutex themselves.
Model& M() {
  // Never destroyed: threads may still use the model while statics go away.
  static Model* model = [] {
    Model* m = new Model;
    auto desk = std::make_unique<Win>();
    desk->h = reinterpret_cast<HWND>(m->nextHandle++);
    desk->kind = UiKind::Desktop;
    desk->wnd = desk->client = CRect(0, 0, 1920, 1080);
    desk->visible = true;
    m->desktop = desk->h;
    m->wins[Key(desk->h)] = std::move(desk);
    return m;
  }();
  return *model;
}

// The lock must be held, and the pointer holds only until it is released, since another thread may
// then destroy the window. Null and stale handles give null.
Win* Find(HWND h) {
  if (!h) return nullptr;
  auto& wins = M().wins;
  auto it = wins.find(Key(h));
  return it == wins.end() ? nullptr : it->second.get();
}

// Null for a thread that has not made a queue yet or has ended. The lock must be held.
Queue* QueueOf(DWORD tid) {
  auto& qs = M().queues;
  auto it = qs.find(tid);
  return it == qs.end() ? nullptr : it->second;
}

// The first call on a thread takes the mutex to enter the new queue in the table, so this must not
// be called with the lock held.
Queue* CurrentQueue() {
  if (t_queue.q) return t_queue.q;
  Model& md = M();
  std::lock_guard<std::mutex> lk(md.mu);
  t_queue.q = new Queue;
  t_queue.q->tid = Me();
  md.queues[t_queue.q->tid] = t_queue.q;
  return t_queue.q;
}

uint64_t NowLocked() { return M().testClock ? M().testNow : MonotonicMs(); }

// The waiting flag alone is not enough: a thread that was just notified keeps it set until it
// wakes. So the sources NextMessage draws from are checked as well, and a new source has to be
// added in both places. Hidden windows don't count, as they get no WM_PAINT.
bool QueueIdleLocked(Queue* q) {
  if (!q->waiting || !q->sent.empty() || !q->posted.empty() || q->quit) return false;
  const uint64_t now = NowLocked();
  for (const Timer& t : q->timers)
    if (t.due <= now) return false;
  for (auto& [k, w] : M().wins)
    if (w->tid == q->tid && w->invalid && w->visible) return false;
  return true;
}

// The client rectangle is in screen coordinates, so its corner is the offset: with a client left
// edge of 108, screen x 150 becomes 42.
POINT ToClient(Win* w, POINT screen) { return POINT{screen.x - w->client.left, screen.y - w->client.top}; }

// Fails for an unknown window, a null handle, or an owner without a queue. The lock must be held;
// success means queued, not handled.
bool PostLocked(const MSG& m) {
  Win* w = Find(m.hwnd);
  if (!w) return false;
  Queue* q = QueueOf(w->tid);
  if (!q) return false;
  q->posted.push_back(m);
  // A queue that is not waiting looks at its messages before it waits.
  if (q->waiting) q->cv.notify_all();
  return true;
}

// Finds the top-level window first, then goes down to the deepest enabled child under the point.
// The point is in screen coordinates and the lock must be held. Where no window fits, the desktop
// is the answer.
HWND HitTest(POINT p) {
  Model& md = M();
  // Top-level order: top-most first, then the active window, then the latest created.
  std::vector<Win*> tops;
  for (auto& [k, w] : md.wins)
    if (w->kind != UiKind::Desktop && IsTopLevel(w.get()) && w->visible && !w->minimised) tops.push_back(w.get());
  std::stable_sort(tops.begin(), tops.end(), [&](Win* a, Win* b) {
    if (a->topmost != b->topmost) return a->topmost;
    if ((a->h == md.active) != (b->h == md.active)) return a->h == md.active;
    // Handles are compared as numbers, so the higher one counts as the later window and lies on
    // top.
    return Key(a->h) > Key(b->h);
  });
  for (Win* w : tops) {
    if (!w->wnd.PtInRect(p)) continue;
    // A disabled top-level window is passed over, and the point goes on to the window beneath it.
    if (!w->enabled) continue;
    Win* cur = w;
    for (bool deeper = true; deeper;) {
      deeper = false;
      // Children are kept in order of creation, so the search from the back meets the topmost one
      // first.
      for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it) {
        Win* c = Find(*it);
        if (c && c->visible && c->wnd.PtInRect(p)) {
          if (c->enabled) {
            cur = c;
            deeper = true;
          }
          // The search stops at the topmost visible child under the point even if it is disabled.
          // Its siblings beneath are not tried, and the parent takes the point.
          break;
        }
      }
    }
    return cur->h;
  }
  return md.desktop;
}

}  // namespace zrui

using namespace zrui;

// ---- creation and destruction ----

namespace {

// After the active window went (destroyed, or hidden by EndDialog): the
// latest visible top-level window of the thread takes over.
void ActivateLatestTopLevel() {
  HWND next = nullptr;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    // The last match in table order wins, and windows of other threads are left out. When none is
    // found the activation stays as it is.
    for (auto& [k, w] : M().wins)
      if (w->kind != UiKind::Desktop && IsTopLevel(w.get()) && w->visible && w->tid == Me()) next = w->h;
  }
  if (next) SetActiveWindow(next);
}

// An ended dialog without a running loop, on its owner thread: hidden, the
// focus inside it dropped and its activation handed on, as when it is destroyed.
void HideEndedDialog(HWND dlg) {
  bool wasActive;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(dlg);
    // A loop begun meanwhile takes the end itself.
    if (!w || w->modalLoops > 0 || w->destroying) return;
    // The focus is cleared in the model directly, so no WM_KILLFOCUS goes out.
    if (M().focus && IsDescendant(M().focus, dlg)) M().focus = nullptr;
    // Read before ShowWindow, which clears the active window when it hides it.
    wasActive = M().active == dlg;
  }
  ShowWindow(dlg, SW_HIDE);
  // A handler run by the hiding may have activated another window; that choice is kept.
  if (wasActive && !GetActiveWindow()) ActivateLatestTopLevel();
}

// A creation whose handler threw leaves no window behind, as one refused by
// WM_CREATE does not: the caller has no handle to destroy it with, and its
// object may be gone by the time messages reach it. The creation's own
// failure is the one the caller gets, not one from the destruction.
void DestroyFailedCreation(HWND h) {
  if (!IsWindow(h)) return;
  try {
    DestroyWindow(h);
  } catch (...) {
  }
}

}  // namespace

HWND UiCreateWindow(const UiCreateParams& p) {
  if (!(p.style & WS_CHILD)) {
    UiStartDisplayBackend();
    UiStartWindowTable();
  }
  // The thread needs its queue before the window enters the table, or messages from other threads
  // would find nowhere to go. It also has to come before the lock, which CurrentQueue may take
  // itself.
  CurrentQueue();
  Model& md = M();
  HWND h;
  CRect client;
  {
    std::lock_guard<std::mutex> lk(md.mu);
    Win* parent = Find(p.parent);
    // A null parent is allowed, but a handle that names no window fails the creation.
    if (p.parent && !parent) return nullptr;
    auto w = std::make_unique<Win>();
    // Handles are unique on the machine, so that other processes can name them.
    h = reinterpret_cast<HWND>(UiNextWindowHandle());
    w->h = h;
    w->parent = p.parent;
    w->tid = Me();
    w->id = p.id;
    w->className = p.className;
    w->kind = KindOf(p.className, p.style);
    w->style = p.style;
    w->exStyle = p.exStyle;
    w->text = p.text;
    w->wnd = p.rect;
    // A child's rectangle is given relative to the parent's client area: with that at 108,131, a
    // child at 10,20 lands on screen at 118,151.
    if ((p.style & WS_CHILD) && parent) w->wnd = Shifted(w->wnd, parent->client.left, parent->client.top);
    w->wnd = HeldToIntSizes(w->wnd);
    // ClientOf reads the styles and the window rectangle, so this has to follow the shift and the
    // size limit above.
    w->client = ClientOf(*w);
    w->visible = (p.style & WS_VISIBLE) != 0;
    w->enabled = !(p.style & WS_DISABLED);
    w->topmost = (p.exStyle & WS_EX_TOPMOST) != 0;
    // The object has its handle before WM_CREATE goes out, so that handler can already use it.
    w->obj = p.object;
    // Other threads may be reading the object's handle (CWnd::LoadHwndShared).
    if (p.object) std::atomic_ref<HWND>(p.object->m_hWnd).store(h, std::memory_order_release);
    // Only WS_CHILD windows enter the list. A top-level window with a parent is merely owned by
    // it, and DestroyWindow on the owner does not take it along.
    if ((p.style & WS_CHILD) && parent) parent->children.push_back(h);
    client = w->client;
    md.wins[Key(h)] = std::move(w);
  }
  try {
    // A WM_CREATE answered with -1 refuses the window: it is destroyed at once
    // (WM_DESTROY, WM_NCDESTROY) and the creation fails.
    if (SendMessageW(h, WM_CREATE, 0, 0) == -1) {
      DestroyWindow(h);
      return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window itself.
    if (!IsWindow(h)) return nullptr;
    SendMessageW(h, WM_SIZE, 0, MAKELPARAM(WORD(client.Width()), WORD(client.Height())));
    if (IsWindow(h) && (p.style & WS_VISIBLE) && !(p.style & WS_CHILD)) SetActiveWindow(h);
  } catch (...) {
    // A handler that throws refuses the window as -1 does; the failure goes on.
    DestroyFailedCreation(h);
    throw;
  }
  return IsWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND h) {
  // The desktop can't be destroyed. The work below runs on the owner thread: WM_DESTROY, then the
  // children, then WM_NCDESTROY, and last the removal from the table.
  if (!IsWindow(h) || h == GetDesktopWindow()) return 0;
  if (!OwnedByMe(h)) {
    BOOL r = 0;
    OnOwner(h, [&] { r = DestroyWindow(h); });
    return r;
  }
  Model& md = M();
  std::vector<HWND> children;
  bool wasActive;
  {
    std::lock_guard<std::mutex> lk(md.mu);
    Win* w = Find(h);
    // A handler of WM_DESTROY (the window's own, or a child's) that destroys
    // the window again: the destruction under way completes it.
    if (w->destroying) return 1;
    w->destroying = true;
    // Hidden from here on, so it gets no more WM_PAINT and HitTest passes it by while the handlers
    // run.
    w->visible = false;
    if (md.focus && IsDescendant(md.focus, h)) md.focus = nullptr;
    wasActive = md.active == h;
    if (wasActive) md.active = nullptr;
  }
  SendMessageW(h, WM_DESTROY, 0, 0);
  // The children as WM_DESTROY leaves them: one its handler made goes too.
  {
    std::lock_guard<std::mutex> lk(md.mu);
    // A copy is needed, because each child takes itself out of the parent's list as it is
    // destroyed.
    if (Win* w = Find(h)) children = w->children;
  }
  // A child that has already gone is no harm: DestroyWindow returns 0 for its handle.
  for (HWND c : children) DestroyWindow(c);
  SendMessageW(h, WM_NCDESTROY, 0, 0);
  CWnd* obj = nullptr;
  {
    std::lock_guard<std::mutex> lk(md.mu);
    Win* w = Find(h);
    if (!w) return 1;
    if (Win* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    // Timers left behind would go on producing WM_TIMER for a handle that is no longer a window.
    // Posted messages may stay in the queue, as CallWindow drops those whose window is gone.
    if (Queue* q = QueueOf(w->tid))
      q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.h == h; }),
                      q->timers.end());
    if (md.hover == h) md.hover = nullptr;
    // Focus or activation a handler gave the window on its way out.
    if (md.focus == h) md.focus = nullptr;
    if (md.active == h) md.active = nullptr, wasActive = true;
    // Read only now, since a handler may have detached the object during the messages above.
    obj = w->obj;
    md.wins.erase(Key(h));
    // The model keeps the other windows' owners pointing at a handle that is
    // never reused, so a stale handle is simply "not a window".
  }
  Changed();
  // The object is told after its window has left the table and with the lock free.
  if (obj) NotifyObjectDestroyed(obj);
  if (wasActive) ActivateLatestTopLevel();
  return 1;
}

// Windows are removed on their owner thread, so only that thread can rely on the answer after the
// call; for others it may be out of date at once.
BOOL IsWindow(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  return Find(h) != nullptr;
}

HWND GetParent(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->parent : nullptr;
}

HWND GetDesktopWindow() { return M().desktop; }

// Looks at direct children only, and the first one created wins when an id occurs twice.
HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(parent);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (Win* cw = Find(c); cw && int(cw->id) == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // An unknown window and a control with id 0 give the same answer.
  return w ? int(w->id) : 0;
}

DWORD GetWindowThreadId(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->tid : 0;
}

CWnd* UiGetWindowObject(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->obj : nullptr;
}

// From then on messages go straight to DefWindowProcW, and DestroyWindow has no object left to
// tell.
void UiDetachWindowObject(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  if (Win* w = Find(h)) w->obj = nullptr;
}

// Returns a copy, so the caller can go through it without the lock; a handle in it may be stale by
// then.
std::vector<HWND> UiGetChildren(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->children : std::vector<HWND>();
}

std::vector<HWND> UiGetTopLevelWindows() {
  std::lock_guard<std::mutex> lk(M().mu);
  std::vector<HWND> out;
  for (auto& [k, w] : M().wins)
    if (w->kind != UiKind::Desktop && IsTopLevel(w.get())) out.push_back(w->h);
  return out;
}

// The fields are copied under one lock and so belong to the same moment. On false, s is left
// untouched.
bool UiGetWindowState(HWND h, UiWindowState& s) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return false;
  s.hwnd = w->h;
  s.parent = w->parent;
  s.ownerThread = w->tid;
  s.id = w->id;
  s.kind = w->kind;
  s.style = w->style;
  s.exStyle = w->exStyle;
  s.text = w->text;
  s.window = w->wnd;
  s.client = w->client;
  s.visible = w->visible;
  s.enabled = w->enabled;
  s.topmost = w->topmost;
  s.minimised = w->minimised;
  s.touch = w->touch;
  s.iconBig = w->iconBig;
  s.iconSmall = w->iconSmall;
  s.check = w->check;
  // The model keeps the selection as anchor and caret, which may be in reverse order: anchor 5 and
  // caret 2 are reported as 2 to 5.
  s.selStart = std::min(w->selStart, w->selEnd);
  s.selEnd = std::max(w->selStart, w->selEnd);
  s.items = w->items;
  s.curSel = w->curSel;
  s.topIndex = w->topIndex;
  s.horizontalExtent = w->hExtent;
  s.dropped = w->dropped;
  s.scroll[0] = w->scroll[0];
  s.scroll[1] = w->scroll[1];
  s.hasPicture = w->picture != nullptr;
  return true;
}

// ---- messages ----

LRESULT SendMessageW(HWND h, UINT message, WPARAM w, LPARAM l) {
  Model& md = M();
  std::unique_lock<std::mutex> lk(md.mu);
  Win* win = Find(h);
  if (!win) return 0;
  const DWORD tid = win->tid;
  // On the owner's own thread a send is a plain nested call that passes no queue, so it overtakes
  // messages already posted.
  if (tid == Me() || tid == 0) {
    lk.unlock();
    return CallWindow(h, message, w, l);
  }
  // CurrentQueue may need the lock itself. The owner thread can end in this gap, which is why its
  // queue is looked up after locking again.
  lk.unlock();
  Queue* mine = CurrentQueue();
  lk.lock();
  Queue* target = QueueOf(tid);
  if (!target) return 0;
  auto item = std::make_shared<SentItem>();
  item->msg = MSG{h, message, w, l, DWORD(NowLocked()), {0, 0}, 0, 0};
  item->sender = mine;
  target->sent.push_back(item);
  target->cv.notify_all();
  // However this wait ends (also when a handler it serves fails), the owner
  // is not to wake this queue afterwards: the thread may end and take it.
  // A call left early that the owner has not begun is withdrawn: its
  // arguments (a UiRunOnOwner function's) may point into the frames the
  // failure unwinds. Runs before lk lets the lock go, so with the lock held.
  struct Forget {
    std::shared_ptr<SentItem> item;
    DWORD tid;
    ~Forget() {
      item->sender = nullptr;
      if (item->done) return;
      if (Queue* q = QueueOf(tid)) q->sent.erase(std::remove(q->sent.begin(), q->sent.end(), item), q->sent.end());
    }
  } forget{item, tid};
  // While waiting, this thread serves what is sent to it, so two threads
  // that send to each other both complete.
  while (!item->done) {
    if (!mine->sent.empty()) {
      HandleOneSent(lk, mine);
      continue;
    }
    // This queue is also notified for posts and timers, so each wake checks the item again. The
    // waiting flag stays false here, and a thread blocked in a send therefore never counts as
    // idle.
    mine->cv.wait(lk);
  }
  return item->result;
}

BOOL PostMessageW(HWND h, UINT message, WPARAM w, LPARAM l) {
  std::lock_guard<std::mutex> lk(M().mu);
  return PostLocked(MSG{h, message, w, l, DWORD(NowLocked()), {0, 0}, 0, 0}) ? 1 : 0;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM w, LPARAM l) {
  std::lock_guard<std::mutex> lk(M().mu);
  Queue* q = QueueOf(threadId);
  if (!q) return 0;
  // The message has no window, so DispatchMessageW ignores it; the thread's own loop has to pick
  // it out.
  q->posted.push_back(MSG{nullptr, message, w, l, DWORD(NowLocked()), {0, 0}, 0, 0});
  q->cv.notify_all();
  return 1;
}

namespace {

// The next message of the calling thread: sent messages are handled first,
// then posted ones, quit, paint and due timers in this order.
bool NextMessage(MSG* out, bool remove, bool wait) {
  Queue* q = CurrentQueue();
  Model& md = M();
  std::unique_lock<std::mutex> lk(md.mu);
  for (;;) {
    // Sent messages are handled here and not returned to the caller. The search then starts again
    // from the top, as the handler may have posted, invalidated or quit.
    if (!q->sent.empty()) {
      HandleOneSent(lk, q);
      continue;
    }
    if (!q->posted.empty()) {
      *out = q->posted.front();
      if (remove) q->posted.pop_front();
      // Set for a peek that leaves the message in the queue as well.
      t_keyState = out->zrKeyState;
      return true;
    }
    // Quit is looked at only once the posted queue is empty, so messages posted before
    // PostQuitMessage still arrive.
    if (q->quit) {
      *out = MSG{nullptr, WM_QUIT, WPARAM(q->quitCode), 0, DWORD(NowLocked()), {0, 0}, 0, 0};
      if (remove) q->quit = false;
      return true;
    }
    // A WM_PAINT is made up from the invalid flag and not taken off a list. The same window is
    // returned again until EndPaint, DispatchMessageW or the default procedure clears the flag.
    for (auto& [k, w] : md.wins) {
      if (w->tid == q->tid && w->invalid && w->visible) {
        *out = MSG{w->h, WM_PAINT, 0, 0, DWORD(NowLocked()), {0, 0}, 0, 0};
        return true;
      }
    }
    const uint64_t now = NowLocked();
    Timer* due = nullptr;
    // The timer that has been due longest goes first; with equal times, the one set earlier.
    for (Timer& t : q->timers)
      if (t.due <= now && (!due || t.due < due->due)) due = &t;
    // The next due time counts from now, not from the missed one: a 100 ms timer due at 1000 and
    // seen at 1350 gives one WM_TIMER and is due again at 1450.
    if (due) {
      *out = MSG{due->h, WM_TIMER, due->id, 0, DWORD(now), {0, 0}, 0, 0};
      // One WM_TIMER however many periods went by.
      if (remove) due->due = now + due->period;
      return true;
    }
    if (!wait) return false;
    q->waiting = true;
    // Threads waiting for this one to become idle check again once the wait below lets the lock
    // go.
    md.idleCv.notify_all();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : q->timers) next = std::min(next, t.due);
    // On the test clock real time says nothing about due timers, so the thread sleeps until
    // notified, and whatever moves that clock has to wake it. On the real clock it sleeps until
    // the earliest timer.
    if (md.testClock || next == UINT64_MAX)
      q->cv.wait(lk);
    else
      q->cv.wait_for(lk, std::chrono::milliseconds(next > now ? next - now : 0));
    q->waiting = false;
  }
}

}  // namespace

// The window and message range arguments are ignored, so a loop gets the messages of the whole
// thread.
BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  NextMessage(msg, true, true);
  return msg->message == WM_QUIT ? 0 : 1;
}

// Never waits, yet still handles messages sent from other threads, so handlers may run even when
// it returns 0.
BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
  return NextMessage(msg, (remove & PM_REMOVE) != 0, false) ? 1 : 0;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg->message != WM_KEYDOWN) return 0;
  // A character given with the key wins over the one derived from its code.
  const WCHAR ch = msg->zrChar ? msg->zrChar : CharOfKey(UINT(msg->wParam), (msg->zrKeyState & 1) != 0);
  if (!ch) return 0;
  Queue* q = CurrentQueue();
  std::lock_guard<std::mutex> lk(M().mu);
  // Put at the front so that typing order holds: when two key presses are already queued, the
  // first one's WM_CHAR must come before the second press.
  q->posted.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt, 0, msg->zrKeyState});
  return 1;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg->hwnd) return 0;
  // Set again here, because a message handled between the fetch and the dispatch may have changed
  // it.
  t_keyState = msg->zrKeyState;
  const LRESULT r = CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // The window counts as painted even if its handler did not call EndPaint; otherwise NextMessage
  // would return the same WM_PAINT without end.
  if (msg->message == WM_PAINT) {
    std::lock_guard<std::mutex> lk(M().mu);
    if (Win* w = Find(msg->hwnd)) w->invalid = false;
  }
  return r;
}

void PostQuitMessage(int code) {
  Queue* q = CurrentQueue();
  std::lock_guard<std::mutex> lk(M().mu);
  // A flag and not a queued message, so two calls before it is read give one WM_QUIT with the
  // later code. No wake is needed, since the queue is the calling thread's own.
  q->quit = true;
  q->quitCode = code;
}

bool UiRunOnOwner(HWND h, void (*fn)(void*), void* arg) {
  if (!IsWindow(h)) return false;
  if (OwnedByMe(h)) {
    fn(arg);
    return true;
  }
  // The caller waits until the owner gets round to its sent messages, so the lock must not be held
  // here.
  SendMessageW(h, kRunOnOwner, reinterpret_cast<WPARAM>(fn), reinterpret_cast<LPARAM>(arg));
  return true;
}

BOOL UiPreTranslateMessage(MSG* msg) {
  HWND h = msg->hwnd;
  // Offers the message to the target's object first, then to each parent up to the top-level
  // window, and stops at the first that takes it. The objects are called without the lock, and the
  // walk ends if a window has gone meanwhile.
  while (h) {
    CWnd* obj;
    bool top;
    HWND parent;
    {
      std::lock_guard<std::mutex> lk(M().mu);
      Win* w = Find(h);
      if (!w) return 0;
      obj = w->obj;
      top = IsTopLevel(w);
      parent = w->parent;
    }
    if (obj && obj->PreTranslateMessage(msg)) return 1;
    if (top) break;
    h = parent;
  }
  return 0;
}

BOOL IsDialogMessageW(HWND dlg, MSG* msg) {
  {
    std::lock_guard<std::mutex> lk(M().mu);
    if (!Find(dlg) || !msg->hwnd || !IsDescendant(msg->hwnd, dlg)) return 0;
  }
  // Tab, Enter and Escape act on their key press below; their characters are swallowed so that no
  // control receives them.
  if (msg->message == WM_CHAR && (msg->wParam == 9 || msg->wParam == 13 || msg->wParam == 27)) return 1;
  if (msg->message != WM_KEYDOWN) return 0;
  switch (msg->wParam) {
    case VK_TAB: {
      const bool back = (msg->zrKeyState & 1) != 0;
      std::vector<HWND> stops;
      HWND focus;
      {
        std::lock_guard<std::mutex> lk(M().mu);
        Win* d = Find(dlg);
        // Only direct children of the dialog can be stops, in order of creation.
        for (HWND c : d->children)
          if (Win* w = Find(c); w && w->visible && w->enabled && (w->style & WS_TABSTOP)) stops.push_back(c);
        focus = M().focus;
        // The focused control, or the dialog's child that holds it.
        while (focus && !(std::find(stops.begin(), stops.end(), focus) != stops.end())) {
          Win* fw = Find(focus);
          if (!fw || fw->h == dlg || IsTopLevel(fw)) { focus = nullptr; break; }
          focus = fw->parent;
        }
      }
      // Without a stop the Tab key is still used up.
      if (stops.empty()) return 1;
      auto it = std::find(stops.begin(), stops.end(), focus);
      size_t next;
      if (it == stops.end()) next = back ? stops.size() - 1 : 0;
      else {
        const size_t i = size_t(it - stops.begin());
        // Wraps at both ends. With three stops, back from 0 is (0 + 2) % 3 = 2 and forward from 2
        // is 0. Adding the size before taking 1 off keeps the unsigned value from going below
        // zero.
        next = back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
      }
      SetFocus(stops[next]);
      UiWindowState st;
      // An edit reached by Tab has its whole text selected, so typing replaces it.
      if (UiGetWindowState(stops[next], st) && st.kind == UiKind::Edit) SendMessageW(stops[next], EM_SETSEL, 0, -1);
      return 1;
    }
    case VK_RETURN:
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDOK)));
      return 1;
    case VK_ESCAPE:
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDCANCEL)));
      return 1;
    default:
      return 0;
  }
}

INT_PTR UiRunModalLoop(HWND dlg) {
  HWND owner;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(dlg);
    if (!w) return -1;
    // While this count is above zero, EndDialog leaves the dialog showing; hiding or destroying it
    // after the loop is up to the caller.
    ++w->modalLoops;
    owner = w->parent;
  }
  // An owner that was already disabled, for instance by an outer modal loop, is left so and not
  // enabled too early at the end.
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  // Also when a handler's failure leaves the loop: the owner is enabled again
  // and the loop no longer counted.
  struct LoopEnd {
    HWND dlg, owner;
    bool enable;
    ~LoopEnd() {
      {
        std::lock_guard<std::mutex> lk(M().mu);
        if (Win* w = Find(dlg)) --w->modalLoops;
      }
      if (enable) EnableWindow(owner, TRUE);
    }
  } end{dlg, owner, disableOwner};
  // Also the result when the dialog is destroyed or WM_QUIT ends the loop.
  INT_PTR result = -1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(M().mu);
      Win* w = Find(dlg);
      if (!w) break;
      // Checked before the first wait, so an EndDialog called during WM_INITDIALOG ends the loop
      // at once. The flag is cleared so that the dialog can be run again.
      if (w->modalEnd) {
        result = w->modalResult;
        w->modalEnd = false;
        break;
      }
    }
    MSG m;
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      PostQuitMessage(int(m.wParam));  // the outer loop ends too
      break;
    }
    if (!UiPreTranslateMessage(&m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return result;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
  bool looping;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(dlg);
    if (!w) return 0;
    w->modalResult = result;
    w->modalEnd = true;
    // Read under the lock that sets modalEnd, so a loop begun later finds the flag, and
    // HideEndedDialog then leaves the dialog to it.
    looping = w->modalLoops > 0;
    // Wakes the loop when the call comes from another thread.
    PostLocked(MSG{dlg, WM_NULL, 0, 0, DWORD(NowLocked()), {0, 0}, 0, 0});
  }
  // A modeless dialog has no loop to end: ending it hides it. From another
  // thread the hiding is posted to the owner, so EndDialog never waits for
  // a thread that may be waiting for the caller.
  if (!looping) {
    if (OwnedByMe(dlg)) {
      HideEndedDialog(dlg);
    } else {
      std::lock_guard<std::mutex> lk(M().mu);
      // A lambda without captures becomes a plain function pointer, and the dialog goes along as a
      // handle value, so the posted call depends on nothing in this frame.
      void (*hide)(void*) = [](void* h) { HideEndedDialog(static_cast<HWND>(h)); };
      PostLocked(MSG{dlg, kRunOnOwner, WPARAM(hide), LPARAM(dlg), DWORD(NowLocked()), {0, 0}, 0, 0});
    }
  }
  return 1;
}

// Packs 8 for the width in the low word and 16 for the height in the high word.
LONG GetDialogBaseUnits() { return LONG(8 | (16 << 16)); }

HWND UiCreateDialogIndirect(const void* tmpl, HWND parent, CWnd* object) {
  const unsigned char* b = static_cast<const unsigned char*>(tmpl);
  // Copied with memcpy, as a field in the template need not be aligned for its type.
  auto u32 = [&](int o) { uint32_t v; std::memcpy(&v, b + o, 4); return v; };
  auto i16 = [&](int o) { int16_t v; std::memcpy(&v, b + o, 2); return int(v); };
  const DWORD style = u32(0), exStyle = u32(4);
  const LONG units = GetDialogBaseUnits();
  const int bx = LOWORD(DWORD_PTR(units)), by = HIWORD(DWORD_PTR(units));
  // Dialog units become pixels by quarters of the base width and eighths of the base height: with
  // 8 and 16, a position of 10,10 becomes 20,20.
  CRect client(i16(10) * bx / 4, i16(12) * by / 8, 0, 0);
  client.right = client.left + i16(14) * bx / 4;
  client.bottom = client.top + i16(16) * by / 8;
  std::u16string title;
  // The title is read up to its terminating zero from offset 22, where it lies when the menu and
  // class entries before it take one word each. The template's controls are not read here.
  for (int o = 22;; o += 2) {
    uint16_t c;
    std::memcpy(&c, b + o, 2);
    if (!c) break;
    title.push_back(char16_t(c));
  }
  CRect wnd = client;
  // The template gives the client area, so the frame is added around it; ClientOf takes the same
  // amount off again.
  AdjustWindowRectEx(&wnd, style, FALSE, exStyle);
  UiCreateParams p;
  p.exStyle = exStyle;
  p.className = u"#32770";
  p.text = title;
  // The dialog starts hidden and is shown at the end, so WM_INITDIALOG can fill it in before it is
  // seen.
  p.style = style & ~DWORD(WS_VISIBLE);
  p.rect = wnd;
  p.parent = parent;
  p.object = object;
  HWND h = UiCreateWindow(p);
  if (!h) return nullptr;
  {
    // Cleared before WM_INITDIALOG and not after it, so that an EndDialog from that handler still
    // reaches the modal loop.
    std::lock_guard<std::mutex> lk(M().mu);
    if (Win* w = Find(h)) w->modalEnd = false;
  }
  try {
    // A nonzero answer asks for the default focus, which is the first visible, enabled tab stop;
    // with zero the handler's own choice stands.
    if (SendMessageW(h, WM_INITDIALOG, 0, 0) && IsWindow(h)) {
      HWND first = nullptr;
      {
        std::lock_guard<std::mutex> lk(M().mu);
        for (HWND c : Find(h)->children)
          if (Win* w = Find(c); w && w->visible && w->enabled && (w->style & WS_TABSTOP)) { first = c; break; }
      }
      if (first) SetFocus(first);
    }
    if (IsWindow(h) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
  } catch (...) {
    // A failed initialisation leaves no dialog behind either.
    DestroyFailedCreation(h);
    throw;
  }
  return IsWindow(h) ? h : nullptr;
}

// ---- geometry and state ----

BOOL GetWindowRect(HWND h, RECT* r) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  *r = w->wnd;
  return 1;
}

BOOL GetClientRect(HWND h, RECT* r) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  *r = CRect(0, 0, w->client.Width(), w->client.Height());
  return 1;
}

BOOL ScreenToClient(HWND h, POINT* p) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  *p = ToClient(w, *p);
  return 1;
}

BOOL ClientToScreen(HWND h, POINT* p) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  p->x += w->client.left;
  p->y += w->client.top;
  return 1;
}

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(h)) return 0;
  if (!OwnedByMe(h)) {
    BOOL r = 0;
    OnOwner(h, [&] { r = SetWindowPos(h, after, x, y, cx, cy, flags); });
    return r;
  }
  bool sized = false, moved = false, show = false, hide = false, topLevel = false;
  CRect client;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(h);
    // In 64 bits, then held inside the LONG range: a window placed or sized
    // near its end keeps right >= left.
    int64_t left = w->wnd.left, top = w->wnd.top;
    const int64_t oldWidth = int64_t(w->wnd.right) - w->wnd.left, oldHeight = int64_t(w->wnd.bottom) - w->wnd.top;
    int64_t width = oldWidth, height = oldHeight;
    if (!(flags & SWP_NOMOVE)) {
      left = x;
      top = y;
      if ((w->style & WS_CHILD)) {
        if (Win* p = Find(w->parent)) left += p->client.left, top += p->client.top;
      }
    }
    if (!(flags & SWP_NOSIZE)) {
      // A negative size counts as 0.
      width = std::max(cx, 0);
      height = std::max(cy, 0);
    }
    // The right edge is reckoned from the left edge after that was held in range: left 2147483600
    // with width 100 ends at 2147483647 and is 47 wide. The move and size tests below use this
    // final rectangle, not the one asked for.
    const CRect r(Saturate(left), Saturate(top), Saturate(Saturate(left) + width), Saturate(Saturate(top) + height));
    moved = r.TopLeft() != w->wnd.TopLeft();
    sized = int64_t(r.right) - r.left != oldWidth || int64_t(r.bottom) - r.top != oldHeight;
    // The distance has to be taken before the rectangle is overwritten, as ShiftTree moves the
    // children by the same amount.
    const int64_t dx = int64_t(r.left) - w->wnd.left, dy = int64_t(r.top) - w->wnd.top;
    w->wnd = r;
    const CRect oldClient = w->client;
    w->client = ClientOf(*w);
    // The client can change while the window keeps its size, since ClientOf goes by the styles of
    // the moment.
    sized = sized || w->client.Size() != oldClient.Size();
    ShiftTree(w, dx, dy);
    // Only the two top-most values of after have an effect; another window given there does not
    // change the order.
    if (!(flags & SWP_NOZORDER)) {
      if (after == HWND_TOPMOST) w->topmost = true, w->exStyle |= WS_EX_TOPMOST;
      else if (after == HWND_NOTOPMOST) w->topmost = false, w->exStyle &= ~DWORD(WS_EX_TOPMOST);
    }
    show = (flags & SWP_SHOWWINDOW) && !w->visible;
    hide = (flags & SWP_HIDEWINDOW) && w->visible;
    topLevel = IsTopLevel(w);
    client = w->client;
    if (sized || moved) w->invalid = w->invalid || (sized && w->picture);
  }
  // The messages go out after the lock is released and in a fixed order: size, move, show or hide,
  // activation. Each handler finds the new geometry already in place.
  if (sized) SendMessageW(h, WM_SIZE, 0, MAKELPARAM(WORD(client.Width()), WORD(client.Height())));
  if (moved) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(WORD(client.left), WORD(client.top)));
  if (show) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (hide) ShowWindow(h, SW_HIDE);
  if (topLevel && !(flags & SWP_NOACTIVATE) && !hide && IsWindowVisible(h)) SetActiveWindow(h);
  return 1;
}

BOOL MoveWindow(HWND h, int x, int y, int w, int hgt, BOOL) {
  return SetWindowPos(h, nullptr, x, y, w, hgt, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND h, int cmd) {
  if (!IsWindow(h)) return 0;
  if (!OwnedByMe(h)) {
    BOOL r = 0;
    OnOwner(h, [&] { r = ShowWindow(h, cmd); });
    return r;
  }
  bool was, now, top;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(h);
    was = w->visible;
    // Whatever is not SW_HIDE counts as shown. A minimised window stays visible in the model and
    // is kept out of HitTest by its own flag.
    now = cmd != SW_HIDE;
    w->visible = now;
    if (now) w->style |= WS_VISIBLE;
    else w->style &= ~DWORD(WS_VISIBLE);
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->minimised = true;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->minimised = false;
    top = IsTopLevel(w);
    if (now && w->picture) w->invalid = true;
    // The activation is dropped without a WM_ACTIVATE; passing it on is left to the caller, as
    // HideEndedDialog does.
    if (!now && M().active == h) M().active = nullptr;
  }
  if (was != now) SendMessageW(h, WM_SHOWWINDOW, now, 0);
  // SW_SHOWNA and the minimising commands show the window without activating it.
  if (now && top && cmd != SW_SHOWNA && cmd != SW_MINIMIZE && cmd != SW_SHOWMINIMIZED) SetActiveWindow(h);
  return was ? 1 : 0;
}

BOOL EnableWindow(HWND h, BOOL enable) {
  if (!IsWindow(h)) return 0;
  if (!OwnedByMe(h)) {
    BOOL r = 0;
    OnOwner(h, [&] { r = EnableWindow(h, enable); });
    return r;
  }
  bool was;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(h);
    was = !w->enabled;
    w->enabled = enable != 0;
    if (enable) w->style &= ~DWORD(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  // Sent on a real change only: was is true for a disabled window, so enabling it (!enable is
  // false) differs and sends, while enabling an enabled one does not.
  if (was != !enable) SendMessageW(h, WM_ENABLE, enable ? 1 : 0, 0);
  return was ? 1 : 0;  // nonzero when it was disabled
}

BOOL IsWindowEnabled(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w && w->enabled;
}

BOOL IsWindowVisible(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w && w->visible;
}

BOOL SetWindowTextW(HWND h, const WCHAR* text) {
  return SendMessageW(h, WM_SETTEXT, 0, LPARAM(text ? text : u"")) ? 1 : 0;
}

std::u16string UiGetWindowText(HWND h) {
  // Reads the model directly, so it doesn't wait for the owner thread, and a window's own
  // WM_GETTEXT handler is not asked.
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->text : std::u16string();
}

DWORD UiGetStyle(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->style : 0;
}

DWORD UiGetExStyle(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->exStyle : 0;
}

// Grows a client rectangle into a window rectangle. With a thick frame and a caption, 0,0 to
// 200,100 becomes -8,-31 to 208,108. The menu argument is ignored.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL, DWORD exStyle) {
  int border, caption;
  FrameOf(style, exStyle, border, caption);
  r->left -= border;
  r->right += border;
  r->top -= border + caption;
  r->bottom += border;
  if (style & WS_VSCROLL) r->right += kScrollBarSize;
  if (style & WS_HSCROLL) r->bottom += kScrollBarSize;
  return 1;
}

HWND WindowFromPoint(POINT p) {
  std::lock_guard<std::mutex> lk(M().mu);
  return HitTest(p);
}

// ---- focus and activation ----

HWND SetFocus(HWND h) {
  if (h && !OwnedByMe(h)) {
    HWND r = nullptr;
    // The switch runs on the thread that owns the new focus window.
    if (!OnOwner(h, [&] { r = SetFocus(h); })) return nullptr;
    return r;
  }
  HWND old;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    if (h && !Find(h)) return nullptr;
    old = M().focus;
    if (old == h) return old;
    // The focus is changed before the messages go out, so GetFocus in their handlers already gives
    // the new window. There is one focus for the whole model, not one for each thread.
    M().focus = h;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, WPARAM(h), 0);
  if (h) SendMessageW(h, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lk(M().mu);
  return M().focus;
}

HWND SetActiveWindow(HWND h) {
  HWND old;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    // A child stands for its top-level window.
    if (h) h = TopLevelOf(h);
    old = M().active;
    // Returning here sends nothing, and it also ends the recursion when a WM_ACTIVATE handler
    // activates the same window again.
    if (old == h) return old;
    M().active = h;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(h));
  if (h) SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lk(M().mu);
  return M().active;
}

BOOL SetForegroundWindow(HWND h) {
  if (!IsWindow(h)) return 0;
  SetActiveWindow(h);
  return 1;
}

// ---- timers ----

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, void*) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  Queue* q = QueueOf(w->tid);
  if (!q) return 0;
  // At least 1 ms: with a period of 0 the timer would be due again as soon as it was handled, and
  // NextMessage would never get to wait.
  const uint64_t due = NowLocked() + std::max<UINT>(ms, 1);
  // Window and id together name a timer, so setting one again restarts it with the new period and
  // adds no second one.
  for (Timer& t : q->timers) {
    if (t.h == h && t.id == id) {
      t.period = std::max<UINT>(ms, 1);
      t.due = due;
      q->cv.notify_all();
      return id;
    }
  }
  q->timers.push_back(Timer{h, id, std::max<UINT>(ms, 1), due});
  // The owner may be asleep until a later time and has to work out its wait anew.
  q->cv.notify_all();
  return id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  Queue* q = QueueOf(w->tid);
  if (!q) return 0;
  const size_t before = q->timers.size();
  // WM_TIMER is made from this list at the moment of fetching, so nothing is left in the queue
  // once the timer is gone.
  q->timers.erase(
      std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.h == h && t.id == id; }),
      q->timers.end());
  return q->timers.size() != before;
}

uint64_t UiNowMs() {
  std::lock_guard<std::mutex> lk(M().mu);
  return NowLocked();
}

// ---- painting ----

BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  // The whole window is marked and the rectangle is ignored. A hidden window keeps the mark and is
  // painted once it is shown.
  w->invalid = true;
  if (Queue* q = QueueOf(w->tid)) q->cv.notify_all();
  return 1;
}

// The client picture at the client size; a resize attaches a new surface to
// the same object, so a held device context stays valid.
static CDC* ClientPictureLocked(Win* w) {
  // At least one pixel each way, so that an empty client area still has a surface to draw on.
  const int cw = std::max(1, w->client.Width()), ch = std::max(1, w->client.Height());
  if (!w->picture || w->picture->GetWidth() != cw || w->picture->GetHeight() != ch) {
    if (!w->picture) w->picture = std::make_unique<CDC>();
    cairo_surface_t* s = CDC::CreateSurface(cw, ch);
    w->picture->AttachSurface(s);
    // Cairo counts references; this gives up the one from creation and leaves the surface to the
    // picture.
    cairo_surface_destroy(s);
    CRect all(0, 0, cw, ch);
    // A new surface starts in plain grey; what was drawn before the size changed is not carried
    // over.
    w->picture->FillSolidRect(&all, RGB(240, 240, 240));
  }
  return w->picture.get();
}

CDC* GetDC(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // The window keeps one picture that later calls return again, and its destruction frees it. The
  // lock covers the lookup, not the drawing that follows.
  return w ? ClientPictureLocked(w) : nullptr;
}

int ReleaseDC(HWND h, CDC* dc) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // Frees nothing; it only tells whether dc is this window's picture.
  return w && dc && w->picture.get() == dc ? 1 : 0;
}

CDC* BeginPaint(HWND h, PAINTSTRUCT* ps) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return nullptr;
  const int cw = std::max(1, w->client.Width()), ch = std::max(1, w->client.Height());
  ps->dc = ClientPictureLocked(w);
  // The whole client area is given as the part to paint. The window stays invalid until EndPaint.
  ps->rcPaint = CRect(0, 0, cw, ch);
  return ps->dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT*) {
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* w = Find(h);
    if (!w) return 0;
    w->invalid = false;
  }
  Changed();
  return 1;
}

uint64_t UiModelGeneration() { return g_generation.load(std::memory_order_relaxed); }

void UiSetChangeObserver(void (*fn)()) { g_observer.store(fn, std::memory_order_release); }

bool UiCopyWindowPicture(HWND h, std::vector<uint32_t>& pixels, int& width, int& height) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // Fails for a window that was never drawn on, as its picture is made at the first GetDC or
  // BeginPaint.
  if (!w || !w->picture) return false;
  cairo_surface_t* s = w->picture->GetSurface();
  // Cairo asks for a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  width = cairo_image_surface_get_width(s);
  height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // The result is packed without gaps, one 32-bit value a pixel. Rows are copied one by one
  // because the surface's stride may be wider than its pixels.
  pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(&pixels[size_t(y) * size_t(width)], data + size_t(y) * size_t(stride), size_t(width) * 4);
  return true;
}

// ---- input state ----

short GetKeyState(int vk) {
  // Gives the state that belongs to the message being handled, not that of the keyboard now. The
  // high bit makes the result negative while the key is down.
  if (vk == VK_SHIFT) return (t_keyState & 1) ? short(0x8000) : 0;
  if (vk == VK_CONTROL) return (t_keyState & 2) ? short(0x8000) : 0;
  return 0;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* t) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(t->hwndTrack);
  if (!w) return 0;
  // Only leave tracking is kept, and a call without TME_LEAVE turns it off.
  w->trackLeave = (t->dwFlags & TME_LEAVE) && !(t->dwFlags & TME_CANCEL);
  return 1;
}

int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  // Bar 0 is the horizontal and 1 the vertical scroll bar; other values are refused.
  if (!w || bar < 0 || bar > 1) return 0;
  SCROLLINFO& s = w->scroll[bar];
  if (si->fMask & SIF_RANGE) s.nMin = si->nMin, s.nMax = si->nMax;
  if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
  if (si->fMask & SIF_POS) s.nPos = si->nPos;
  // In 64 bits: the range may reach either end of the int range.
  const int64_t maxPos = int64_t(s.nMax) - std::max<int64_t>(int64_t(s.nPage) - 1, 0);
  // The last position still shows a full page: range 0 to 99 with page 10 gives 99 - 9 = 90, so a
  // position of 95 becomes 90. Where the page is larger than the range, the position stays at
  // nMin. The limit is applied on each call, so a changed range or page can move the position too.
  s.nPos = int(std::max<int64_t>(s.nMin, std::min<int64_t>(s.nPos, std::max<int64_t>(s.nMin, maxPos))));
  return s.nPos;
}

BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w || bar < 0 || bar > 1) return 0;
  const SCROLLINFO& s = w->scroll[bar];
  if (si->fMask & SIF_RANGE) si->nMin = s.nMin, si->nMax = s.nMax;
  if (si->fMask & SIF_PAGE) si->nPage = s.nPage;
  if (si->fMask & SIF_POS) si->nPos = s.nPos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.nPos;
  return 1;
}

// ---- touch ----

BOOL RegisterTouchWindow(HWND h, ULONG) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (!w) return 0;
  w->touch = true;
  return 1;
}

BOOL IsTouchWindow(HWND h, ULONG* flags) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  if (flags) *flags = 0;
  return w && w->touch;
}

BOOL GetTouchInputInfo(HANDLE input, UINT count, TOUCHINPUT* out, int size) {
  std::lock_guard<std::mutex> lk(M().mu);
  auto it = M().touches.find(reinterpret_cast<uintptr_t>(input));
  if (it == M().touches.end() || size != int(sizeof(TOUCHINPUT)) || !out) return 0;
  // A shorter buffer gets the first records only: with three records and a count of 2, two are
  // copied and the call succeeds. The records stay until CloseTouchInputHandle.
  const size_t n = std::min<size_t>(count, it->second.size());
  std::copy(it->second.begin(), it->second.begin() + long(n), out);
  return 1;
}

BOOL CloseTouchInputHandle(HANDLE input) {
  std::lock_guard<std::mutex> lk(M().mu);
  // Drops the records; a second close of the same handle returns 0.
  return M().touches.erase(reinterpret_cast<uintptr_t>(input)) ? 1 : 0;
}

// ---- default procedures ----

namespace {

LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT ButtonProc(HWND h, UiKind kind, UINT m, WPARAM w, LPARAM l);
LRESULT ListProc(HWND h, UiKind kind, UINT m, WPARAM w, LPARAM l);

}  // namespace

LRESULT DefWindowProcW(HWND h, UINT m, WPARAM w, LPARAM l) {
  UiKind kind;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* win = Find(h);
    if (!win) return 0;
    kind = win->kind;
    switch (m) {
      case WM_SETTEXT:
        // An edit control takes WM_SETTEXT in EditProc, where the caret is reset and the parent is
        // told as well.
        if (kind != UiKind::Edit) {
          win->text = l ? std::u16string(reinterpret_cast<const WCHAR*>(l)) : std::u16string();
          return 1;
        }
        break;
      case WM_GETTEXTLENGTH:
        return LRESULT(win->text.size());
      case WM_GETTEXT: {
        if (!l || w == 0) return 0;
        // wParam is the buffer size with the terminator: size 5 and the text "window" copy 4
        // characters and return 4.
        const size_t n = std::min<size_t>(size_t(w) - 1, win->text.size());
        std::copy(win->text.begin(), win->text.begin() + long(n), reinterpret_cast<WCHAR*>(l));
        reinterpret_cast<WCHAR*>(l)[n] = 0;
        return LRESULT(n);
      }
      case WM_SETICON: {
        LPARAM& slot = (w == ICON_BIG) ? win->iconBig : win->iconSmall;
        const LPARAM old = slot;
        slot = l;
        return old;
      }
      case WM_GETICON:
        return (w == ICON_BIG) ? win->iconBig : win->iconSmall;
      case WM_SETFONT:
        win->font = LPARAM(w);
        return 0;
      case WM_GETFONT:
        return win->font;
      case WM_PAINT:
        // Nothing is drawn; clearing the flag stops NextMessage from returning the paint again.
        win->invalid = false;
        return 0;
      default:
        break;
    }
  }
  // The low four bits of a system command are used by the system itself and masked off. This and
  // what follows runs after the lock is released, because it sends messages.
  if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) return SendMessageW(h, WM_CLOSE, 0, 0);
  if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MINIMIZE) {
    ShowWindow(h, SW_MINIMIZE);
    return 0;
  }
  if (m == WM_CLOSE) {
    // Closing a dialog is the same as pressing Cancel, so its command handler can still decide
    // what happens.
    if (kind == UiKind::Dialog) return SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    DestroyWindow(h);
    return 0;
  }
  switch (kind) {
    case UiKind::Edit: return EditProc(h, m, w, l);
    case UiKind::Button:
    case UiKind::CheckBox:
    case UiKind::GroupBox:
    case UiKind::Static: return ButtonProc(h, kind, m, w, l);
    case UiKind::ComboBox:
    case UiKind::ListBox: return ListProc(h, kind, m, w, l);
    case UiKind::Dialog:
      // A dialog that leaves these commands to the default ends with the button's id as its
      // result.
      if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) EndDialog(h, LOWORD(w));
      return 0;
    default: return 0;
  }
}

std::u16string UiEditShownText(DWORD style, const std::u16string& text) {
  // One bullet for each character keeps the length, so selection positions fit the shown text too.
  return (style & ES_PASSWORD) ? std::u16string(text.size(), u'\u25CF') : text;
}

namespace {

LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  bool changed = false;
  LRESULT result = 0;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* e = Find(h);
    if (!e) return 0;
    const int len = int(e->text.size());
    // selStart is the fixed end of the selection and selEnd the moving one, which may come first;
    // lo and hi are the same two in order. Both are held to the text's length before use.
    int& anchor = e->selStart;
    int& caret = e->selEnd;
    anchor = std::clamp(anchor, 0, len);
    caret = std::clamp(caret, 0, len);
    const int lo = std::min(anchor, caret), hi = std::max(anchor, caret);
    // Replaces a to b and leaves the caret behind the new text with nothing selected: in "hello",
    // putting "X" over 1 to 3 gives "hXlo" and caret 2.
    auto replace = [&](int a, int b, const std::u16string& s) {
      e->text.replace(size_t(a), size_t(b - a), s);
      anchor = caret = a + int(s.size());
      changed = true;
    };
    const bool readOnly = (e->style & ES_READONLY) != 0;
    switch (m) {
      case WM_SETTEXT:
        e->text = l ? std::u16string(reinterpret_cast<const WCHAR*>(l)) : std::u16string();
        anchor = caret = 0;
        changed = true;
        result = 1;
        break;
      case WM_CHAR: {
        const WCHAR ch = WCHAR(w);
        if (readOnly) break;
        // Backspace removes the selection, or else the character before the caret; at the start of
        // the text it does nothing and sends no EN_CHANGE.
        if (ch == 8) {
          if (lo != hi) replace(lo, hi, u"");
          else if (lo > 0) replace(lo - 1, lo, u"");
        } else if (ch >= 0x20) {
          replace(lo, hi, std::u16string(1, ch));
        }
        break;
      }
      case WM_KEYDOWN: {
        const bool shift = (t_keyState & 1) != 0;
        int to = -1;
        switch (w) {
          case VK_DELETE:
            if (readOnly) break;
            if (lo != hi) replace(lo, hi, u"");
            else if (hi < len) replace(lo, lo + 1, u"");
            break;
          // Without shift, an arrow key first collapses a selection to its near end: with 2 to 5
          // selected, Left goes to 2 and Right to 5. With shift just the caret moves by one.
          case VK_LEFT: to = shift ? std::max(caret - 1, 0) : (lo != hi ? lo : std::max(caret - 1, 0)); break;
          case VK_RIGHT: to = shift ? std::min(caret + 1, len) : (lo != hi ? hi : std::min(caret + 1, len)); break;
          case VK_HOME: to = 0; break;
          case VK_END: to = len; break;
          default: break;
        }
        if (to >= 0) {
          caret = to;
          // With shift the anchor stays where it is, which stretches the selection.
          if (!shift) anchor = to;
        }
        break;
      }
      case EM_SETSEL: {
        const int s = int(w), t = int(l);
        // A start of -1 removes the selection at the caret. A negative end means the end of the
        // text, so 0 and -1 select everything.
        if (s == -1) {
          anchor = caret;
        } else {
          anchor = std::clamp(s, 0, len);
          caret = (t < 0) ? len : std::clamp(t, 0, len);
        }
        break;
      }
      case EM_GETSEL:
        if (w) *reinterpret_cast<DWORD*>(w) = DWORD(lo);
        if (l) *reinterpret_cast<DWORD*>(l) = DWORD(hi);
        // Each position has 16 bits in the return value, so the pointers are the way to read
        // positions above 65535.
        result = LRESULT(DWORD(lo) | (DWORD(hi) << 16));
        break;
      case EM_REPLACESEL:
        if (l) replace(lo, hi, std::u16string(reinterpret_cast<const WCHAR*>(l)));
        break;
      default:
        break;
    }
  }
  // From here the lock is free, as these calls send messages. EN_CHANGE goes out after the text
  // has changed, so its handler reads the new one.
  if (m == WM_LBUTTONDOWN) SetFocus(h);
  if (m == WM_SETFOCUS) Notify(h, EN_SETFOCUS);
  if (m == WM_KILLFOCUS) Notify(h, EN_KILLFOCUS);
  if (changed) Notify(h, EN_CHANGE);
  return result;
}

LRESULT ButtonProc(HWND h, UiKind kind, UINT m, WPARAM w, LPARAM l) {
  bool click = false;
  LRESULT result = 0;
  DWORD style;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* b = Find(h);
    if (!b) return 0;
    style = b->style;
    switch (m) {
      case BM_GETCHECK: return b->check;
      // Setting the check from the program tells the parent nothing.
      case BM_SETCHECK: b->check = int(w); return 0;
      case BM_CLICK: click = true; break;
      case WM_LBUTTONUP: {
        const CRect local(0, 0, b->client.Width(), b->client.Height());
        // The button must be released inside the client area to count as a click; lParam is
        // already in client coordinates.
        click = local.PtInRect(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
        break;
      }
      case WM_KEYDOWN: click = w == VK_SPACE; break;
      default: break;
    }
    // The check changes before BN_CLICKED is sent, so the parent's handler reads the new state.
    if (click && kind == UiKind::CheckBox) {
      const DWORD type = style & BS_TYPEMASK;
      if (type == BS_AUTOCHECKBOX || type == 6) b->check = b->check ? 0 : 1;
      // A click can set an automatic radio button but not clear it.
      if (type == BS_AUTORADIOBUTTON) b->check = 1;
    }
  }
  if (m == WM_LBUTTONDOWN && (kind == UiKind::Button || kind == UiKind::CheckBox)) SetFocus(h);
  // A group box stays silent even when clicked.
  if (!click || kind == UiKind::GroupBox) return result;
  if (kind == UiKind::Static) {
    // A static text reports clicks only if its style asks for it.
    if (style & SS_NOTIFY) Notify(h, STN_CLICKED);
  } else {
    Notify(h, BN_CLICKED);
  }
  return result;
}

// The item operations that list boxes and drop-down lists share, under
// their two sets of message numbers.
enum class ListOp { None, Add, Insert, Delete, Reset, Count, GetSel, SetSel, GetText, GetTextLen };

ListOp ListOpOf(bool combo, UINT m) {
  struct Pair {
    UINT cb, lb;
    ListOp op;
  };
  static const Pair pairs[] = {
      {CB_ADDSTRING, LB_ADDSTRING, ListOp::Add},       {CB_INSERTSTRING, LB_INSERTSTRING, ListOp::Insert},
      {CB_DELETESTRING, LB_DELETESTRING, ListOp::Delete}, {CB_RESETCONTENT, LB_RESETCONTENT, ListOp::Reset},
      {CB_GETCOUNT, LB_GETCOUNT, ListOp::Count},       {CB_GETCURSEL, LB_GETCURSEL, ListOp::GetSel},
      {CB_SETCURSEL, LB_SETCURSEL, ListOp::SetSel},    {CB_GETLBTEXT, LB_GETTEXT, ListOp::GetText},
      {CB_GETLBTEXTLEN, LB_GETTEXTLEN, ListOp::GetTextLen},
  };
  // A message outside the table gives None, and ListProc goes on to the ones that differ between
  // the two controls.
  for (const Pair& p : pairs)
    if (m == (combo ? p.cb : p.lb)) return p.op;
  return ListOp::None;
}

LRESULT ListProc(HWND h, UiKind kind, UINT m, WPARAM w, LPARAM l) {
  const bool combo = kind == UiKind::ComboBox;
  WORD notify = 0;
  LRESULT result = 0;
  {
    std::lock_guard<std::mutex> lk(M().mu);
    Win* b = Find(h);
    if (!b) return 0;
    const int count = int(b->items.size());
    auto text = [&](LPARAM p) { return p ? std::u16string(reinterpret_cast<const WCHAR*>(p)) : std::u16string(); };
    // A drop-down list shows its selected item as its text, so both change together; -1 clears
    // them. A selection made through here sends nothing by itself.
    auto select = [&](int i) {
      b->curSel = i;
      if (combo) b->text = (i >= 0 && i < int(b->items.size())) ? b->items[size_t(i)] : std::u16string();
    };
    const bool notifies = combo || (b->style & LBS_NOTIFY);
    // An item index is the low 32 bits of wParam, as an int; it is checked
    // and used as that one value.
    const int index = int(w);
    switch (ListOpOf(combo, m)) {
      case ListOp::Add:
        b->items.push_back(text(l));
        return LRESULT(b->items.size() - 1);
      case ListOp::Insert: {
        int at = index;
        // An index of -1 or one past the end appends.
        if (at < 0 || at > count) at = count;
        b->items.insert(b->items.begin() + at, text(l));
        return at;
      }
      case ListOp::Delete:
        if (index < 0 || index >= count) return LB_ERR;
        b->items.erase(b->items.begin() + index);
        // Runs after the item is erased. Removing the selected item clears the selection, while
        // removing one before it moves the index along: selection 4 becomes 3 when item 2 goes.
        if (b->curSel == index) select(-1);
        else if (b->curSel > index) --b->curSel;
        return LRESULT(b->items.size());
      case ListOp::Reset:
        b->items.clear();
        select(-1);
        b->topIndex = 0;
        return 0;
      case ListOp::Count:
        return count;
      case ListOp::GetSel:
        return b->curSel;
      case ListOp::SetSel:
        // An index of -1 is the way to clear the selection, and it returns LB_ERR like one out of
        // range.
        if (index < 0 || index >= count) {
          select(-1);
          return LB_ERR;
        }
        select(index);
        return index;
      case ListOp::GetText:
        if (index < 0 || index >= count) return LB_ERR;
        if (l) {
          const std::u16string& item = b->items[size_t(index)];
          // The buffer size is not passed, so the caller must provide room for the text and its
          // terminator; the text length message gives the count without the terminator.
          std::copy(item.begin(), item.end(), reinterpret_cast<WCHAR*>(l));
          reinterpret_cast<WCHAR*>(l)[item.size()] = 0;
        }
        return LRESULT(b->items[size_t(index)].size());
      case ListOp::GetTextLen:
        if (index < 0 || index >= count) return LB_ERR;
        return LRESULT(b->items[size_t(index)].size());
      case ListOp::None:
        break;
    }
    if (combo) {
      switch (m) {
        // Opening or closing from the program sends no notification, unlike F4 and a click.
        case CB_SHOWDROPDOWN: b->dropped = w != 0; return 1;
        case CB_GETDROPPEDSTATE: return b->dropped ? 1 : 0;
        case WM_KEYDOWN:
          if (w == VK_DOWN || w == VK_UP) {
            const int to = std::clamp(b->curSel + (w == VK_DOWN ? 1 : -1), 0, count - 1);
            if (count > 0 && to != b->curSel) {
              select(to);
              notify = CBN_SELCHANGE;
            }
          } else if (w == VK_F4) {
            b->dropped = !b->dropped;
            notify = b->dropped ? CBN_DROPDOWN : CBN_CLOSEUP;
          }
          break;
        case WM_LBUTTONDOWN:
          b->dropped = !b->dropped;
          notify = b->dropped ? CBN_DROPDOWN : CBN_CLOSEUP;
          break;
        default: break;
      }
    } else {
      switch (m) {
        // On an empty list the limit is held at 0, so the top index becomes 0 and not -1.
        case LB_SETTOPINDEX: b->topIndex = std::clamp(int(w), 0, std::max(count - 1, 0)); return 0;
        case LB_GETTOPINDEX: return b->topIndex;
        case LB_GETITEMHEIGHT: return kItemHeight;
        case LB_SETHORIZONTALEXTENT: b->hExtent = int(w); return 0;
        case LB_GETHORIZONTALEXTENT: return b->hExtent;
        case LB_ITEMFROMPOINT: {
          const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
          const bool inside = x >= 0 && y >= 0 && x < b->client.Width() && y < b->client.Height();
          // Counts whole rows down from the first visible one: with top index 3, y 40 gives 3 + 2
          // = 5.
          int idx = b->topIndex + (y >= 0 ? y / kItemHeight : 0);
          const bool out = !inside || idx >= count;
          idx = std::clamp(idx, 0, std::max(count - 1, 0));
          // The low word is the nearest item and the high word is 1 when the point lies outside
          // the client area or past the last item.
          return LRESULT(DWORD(idx) | (DWORD(out ? 1 : 0) << 16));
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
          const int idx = b->topIndex + GET_Y_LPARAM(l) / kItemHeight;
          if (idx >= 0 && idx < count) {
            // A click on the selected item sends no LBN_SELCHANGE.
            if (idx != b->curSel) {
              select(idx);
              if (notifies) notify = LBN_SELCHANGE;
            }
            // A double click reports LBN_DBLCLK in place of a selection change, as one message
            // gives at most one notification.
            if (m == WM_LBUTTONDBLCLK && notifies) notify = LBN_DBLCLK;
          }
          break;
        }
        case WM_KEYDOWN:
          if ((w == VK_DOWN || w == VK_UP) && count > 0) {
            // With nothing selected (-1), both arrow keys lead to the first item: Down gives 0,
            // and Up gives -2, which is held at 0.
            const int to = std::clamp(b->curSel + (w == VK_DOWN ? 1 : -1), 0, count - 1);
            if (to != b->curSel) {
              select(to);
              if (notifies) notify = LBN_SELCHANGE;
            }
          }
          break;
        default: break;
      }
    }
  }
  // Focus first, then the notification, both with the lock released, so the parent's handler can
  // query the list.
  if (m == WM_LBUTTONDOWN) SetFocus(h);
  if (notify) Notify(h, notify);
  return result;
}

}  // namespace
