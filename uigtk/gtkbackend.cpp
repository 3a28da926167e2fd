// The GTK 3 display backend: shows the window model on a display and feeds
// the display's input back into it (see docs/arch/ui.md, "Display backend").
//
// One GTK thread runs the main loop. A change of the model schedules one
// refresh on it (coalesced: one pending refresh at a time), which reads the
// model through its public calls (each under the model lock) and makes the
// widgets mirror it. Widgets never act on input: an input-only event box
// lies above every control of a window and takes the pointer, the window
// takes the keys, and both feed the model's injection path. Owner threads
// never wait for this thread.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#ifdef ZR_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "basekit/system/tracelog.h"
#include "platform/ui/uidisplay.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uiselect.h"
#include "platform/ui/traynotify.h"
#include "platform/ui/uiservices.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadsignalmask.h"

namespace {

// ---- the GTK thread ----

std::atomic<bool> g_refreshPending{false};
std::atomic<bool> g_running{false};
std::thread* g_thread = nullptr;
// The display connection broke; the GTK thread no longer runs its loop.
std::atomic<bool> g_displayLost{false};
// The backend ended at process exit: its loop quit and its thread was joined.
std::atomic<bool> g_ended{false};
// The start's answer while the GTK thread has not given it (the display
// can go away before the backend is ready): given once, on the GTK thread.
std::atomic<std::promise<bool>*> g_startAnswer{nullptr};

// A new thread running body; null when the system refuses it (no memory for
// its stack or its state, the threads of the process or the machine used up).
// It starts with the asynchronous signals blocked, as every thread of the
// libraries does.
template <class F>
std::thread* NewThreadOrNull(F&& body) {
  try {
    CThreadStartSignalMask mask;
    return new std::thread(std::forward<F>(body));
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void AnswerStart(bool started) {
  if (std::promise<bool>* answer = g_startAnswer.exchange(nullptr)) answer->set_value(started);
}

// The X server went away under the application (killed, the session ended,
// the link to it broke). GDK's answer ended the process from the GTK thread
// while the application's threads ran on, without the application's own
// end: a server's exit record stayed open, a save in flight was lost. The
// loss now ends the application as the end of its session does: SIGTERM,
// which an application that takes it ends on its own path, and whose default
// action ends any other. The GTK thread cannot go on without its display and
// must not return into Xlib, which would end the process itself: it stays
// here until the process ends. Xlib calls the handler holding the display's
// user lock (as XLockDisplay takes it); the handler gives it back, since the
// libraries' own ends at process exit (libGLX's) lock the display too and
// waited for ever: an application that ended through exit() after the loss
// never ended.
//
// An application that ignores SIGTERM (or takes it and runs on) runs on
// headless: a message box or chooser waiting on the display is answered as
// its close box answers, and later ones are answered headless, instead of
// each waiting for ever for a display that is gone.
void UninstallPresenters();
int OnDisplayLost(Display* display) {
  // First: a box that wakes up on the loss finds the headless service.
  UninstallPresenters();
  g_displayLost = true;
  g_running = false;
  TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "the display connection was lost: ending as on SIGTERM");
  AnswerStart(false);  // lost while starting: the application runs on headless until it ends
  ::kill(::getpid(), SIGTERM);
  XUnlockDisplay(display);
  for (;;) ::pause();
}

// Runs fn on the GTK thread, never on the caller's (an idle source, even
// when the caller is the GTK thread, so no caller's locks are held by fn).
// delayMs > 0: after that many milliseconds.
template <class F>
void OnGtk(F fn, int delayMs = 0) {
  auto* heap = new F(std::move(fn));
  GSource* s = delayMs > 0 ? g_timeout_source_new(guint(delayMs)) : g_idle_source_new();
  g_source_set_priority(s, G_PRIORITY_HIGH_IDLE);
  g_source_set_callback(
      s,
      [](gpointer p) -> gboolean {
        (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<F*>(p); });
  g_source_attach(s, nullptr);
  g_source_unref(s);
}

// Runs fn on the GTK thread and waits (bounded) for its result.
template <class R, class F>
R OnGtkWait(F fn, R onTimeout, int timeoutMs = 5000) {
  auto p = std::make_shared<std::promise<R>>();
  std::future<R> f = p->get_future();
  OnGtk([p, fn]() mutable { p->set_value(fn()); });
  if (f.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return onTimeout;
  return f.get();
}

// ---- realised windows (GTK thread only) ----

struct Control {
  UiKind kind = UiKind::Window;
  GtkWidget* outer = nullptr;  // placed in the fixed
  GtkWidget* inner = nullptr;  // the widget that shows the state
  GtkListStore* store = nullptr;
  std::vector<std::u16string> items;
  // What the widget shows now: changes only when the model's differ, since
  // moving or sizing a child makes GTK lay the whole window out again.
  CRect placed;
  int shown = -1, sensitive = -1;
};

struct Realised {
  GtkWidget* window = nullptr;
  // The client area scrolls inside the window when it is larger than the
  // screen's work area (a dialog laid out wider than the screen); null when
  // it fits, as most windows do.
  GtkWidget* scroller = nullptr;
  GtkWidget* box = nullptr;  // the event box that holds the fixed
  GtkWidget* fixed = nullptr;
  GtkWidget* picture = nullptr;  // the top-level window's own client picture
  GtkIMContext* im = nullptr;
  std::map<HWND, Control> controls;
  CRect client;
  CRect placed;  // the client rectangle the window was last given
  int keepAbove = -1, iconified = -1;
  bool drawn = false;
};

std::map<HWND, Realised>& Windows() {
  static auto* m = new std::map<HWND, Realised>;
  return *m;
}

// Widget text must be valid UTF-8 (GTK refuses other text); paths handed to
// the file chooser are the system's bytes instead (Path).
std::string Utf8(const std::u16string& s) { return Utf16ToValidUtf8(s); }
std::string Path(const std::u16string& s) { return Utf16ToUtf8(s); }

// Mnemonic marks are not shown: "&&" is one '&', a single '&' goes.
std::string Label(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return Utf8(out);
}

HWND HwndOf(gpointer data) { return static_cast<HWND>(data); }

// The pointer events a window selects. A drawing area has an X window of
// its own that selects none of them by default, and X hands a pointer event
// on to the ancestors of the window under the pointer only: the event box
// beside a picture is no ancestor, so a picture (a menu page, a child canvas
// such as a plot) must select them itself. The events reach OnGdkEvent,
// which gives them to the model.
constexpr GdkEventMask kPointerEvents = GdkEventMask(GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                                     GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                                     GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK);

// A drawing area showing a window's client picture, which takes the pointer.
GtkWidget* NewPicture(HWND h);

// Paints a window's client picture one to one.
gboolean DrawPicture(GtkWidget*, cairo_t* cr, gpointer data) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!UiCopyWindowPicture(HwndOf(data), px, w, h)) return FALSE;
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                          CAIRO_FORMAT_RGB24, w, h, w * 4);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(s);
  return FALSE;
}

GtkWidget* NewPicture(HWND h) {
  GtkWidget* picture = gtk_drawing_area_new();
  gtk_widget_add_events(picture, kPointerEvents);
  g_signal_connect(picture, "draw", G_CALLBACK(DrawPicture), h);
  return picture;
}

// ---- input ----

WPARAM KeyFlags(guint state) {
  return WPARAM((state & GDK_SHIFT_MASK) ? WPARAM(MK_SHIFT) : 0) | ((state & GDK_CONTROL_MASK) ? WPARAM(MK_CONTROL) : 0);
}

// The client-area offset a scrolled window shows at its top-left corner.
POINT ScrollOffset(const Realised& r) {
  if (!r.scroller) return POINT{0, 0};
  GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(r.scroller);
  return POINT{int(gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(sw))),
               int(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(sw)))};
}

POINT ScreenPoint(HWND top, double x, double y) {
  auto it = Windows().find(top);
  if (it == Windows().end()) return POINT{int(x), int(y)};
  const CRect c = it->second.client;
  const POINT o = ScrollOffset(it->second);
  return POINT{c.left + int(x) + o.x, c.top + int(y) + o.y};
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;  // double clicks come as presses too
  const bool down = e->type == GDK_BUTTON_PRESS;
  UiMouse what;
  if (e->button == 1)
    what = down ? UiMouse::Down : UiMouse::Up;
  else if (e->button == 3)
    what = down ? UiMouse::RightDown : UiMouse::RightUp;
  else
    return TRUE;
  InjectMouse(what, ScreenPoint(HwndOf(data), e->x, e->y), KeyFlags(e->state));
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  InjectMouse(UiMouse::Move, ScreenPoint(HwndOf(data), e->x, e->y), KeyFlags(e->state));
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  int delta = 0;
  if (e->direction == GDK_SCROLL_UP) delta = WHEEL_DELTA;
  if (e->direction == GDK_SCROLL_DOWN) delta = -WHEEL_DELTA;
  if (e->direction == GDK_SCROLL_SMOOTH) delta = int(-e->delta_y * WHEEL_DELTA);
  if (delta) InjectMouse(UiMouse::Wheel, ScreenPoint(HwndOf(data), e->x, e->y), KeyFlags(e->state), delta);
  return TRUE;
}

gboolean OnTouch(GtkWidget*, GdkEventTouch* e, gpointer data) {
  TOUCHINPUT t{};
  const POINT p = ScreenPoint(HwndOf(data), e->x, e->y);
  t.x = p.x * 100;  // hundredths of a pixel
  t.y = p.y * 100;
  t.dwID = DWORD(reinterpret_cast<uintptr_t>(e->sequence));
  t.dwFlags = e->type == GDK_TOUCH_BEGIN ? TOUCHEVENTF_DOWN : e->type == GDK_TOUCH_END ? TOUCHEVENTF_UP : TOUCHEVENTF_MOVE;
  InjectTouch(HwndOf(data), {t});
  return TRUE;
}

UINT VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_Insert: return 0x2D;
    default: break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  return 0;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto it = Windows().find(HwndOf(data));
  if (e->type == GDK_KEY_RELEASE) return TRUE;  // the model's key press is down and up
  const bool control = e->state & GDK_CONTROL_MASK;
  // Text goes through the input method: its committed text becomes WM_CHAR.
  if (!control && it != Windows().end() && gtk_im_context_filter_keypress(it->second.im, e)) return TRUE;
  const UINT vk = VirtualKey(e->keyval);
  if (vk) InjectKey(vk, 0, (e->state & GDK_SHIFT_MASK) || e->keyval == GDK_KEY_ISO_Left_Tab, control);
  return TRUE;
}

void OnCommit(GtkIMContext*, gchar* text, gpointer) { InjectText(Utf8ToUtf16(text)); }

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  InjectClose(HwndOf(data));
  return TRUE;
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto it = Windows().find(HwndOf(data));
  if (it != Windows().end()) gtk_im_context_focus_in(it->second.im);
  UiWindowState s;
  if (GetActiveWindow() != HwndOf(data) && UiGetWindowState(HwndOf(data), s) && s.enabled)
    InjectActivate(HwndOf(data));
  return FALSE;
}

// A window manager moved or sized the window: the model takes the new client
// rectangle (WM_SIZE then reaches the owner thread). The change goes to the
// owner from a helper thread, so that this thread never waits for an owner.
// Without a window manager only this backend places windows, and the
// configure events it causes are its own requests: they are not taken back.
gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
  if (!gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(widget), gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")))
    return FALSE;
  HWND h = HwndOf(data);
  auto it = Windows().find(h);
  if (it == Windows().end()) return FALSE;
  const CRect now(e->x, e->y, e->x + e->width, e->y + e->height);
  if (now == it->second.placed) return FALSE;
  const CRect before = it->second.placed;
  it->second.placed = now;  // what the display shows now; the model follows
  UiWindowState s;
  if (!UiGetWindowState(h, s)) return FALSE;
  const int left = now.left - (s.client.left - s.window.left), top = now.top - (s.client.top - s.window.top);
  // A scrolled client area keeps the size the model laid out: only a move is taken.
  const int cx = it->second.scroller ? s.window.Width() : now.Width() + s.window.Width() - s.client.Width();
  const int cy = it->second.scroller ? s.window.Height() : now.Height() + s.window.Height() - s.client.Height();
  std::thread* follow = NewThreadOrNull([h, left, top, cx, cy] {
    CThreadAltStack altStack;
    SetWindowPos(h, nullptr, left, top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  });
  if (!follow) {
    // The system refused the helper thread: the model stays where it was,
    // and so does what this backend takes as placed, so the window's next
    // configure event is taken again.
    it->second.placed = before;
    ZR_WriteTraceUnlessNoMemory([&] {
      TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                    AFormat("the model does not follow the window's move to %d,%d (%d x %d): the system refused the "
                            "thread that hands it over",
                            now.left, now.top, now.Width(), now.Height())
                        .c_str());
    });
    return FALSE;
  }
  follow->detach();
  delete follow;
  return FALSE;
}

gboolean OnDrawn(GtkWidget*, cairo_t*, gpointer data) {
  auto it = Windows().find(HwndOf(data));
  if (it != Windows().end()) it->second.drawn = true;
  return FALSE;
}

// The scrolled window of h's client area, or null.
GtkWidget* OuterScroller(HWND h) {
  auto it = Windows().find(h);
  return it == Windows().end() ? nullptr : it->second.scroller;
}

// The realised top-level window a GDK window belongs to; null for windows
// that are not the model's (message boxes, choosers).
HWND OwnerOf(GdkWindow* w) {
  if (!w) return nullptr;
  GdkWindow* top = gdk_window_get_toplevel(w);
  for (auto& [h, r] : Windows())
    if (r.window && gtk_widget_get_window(r.window) == top) return h;
  return nullptr;
}

// Hands a pointer event to its handler with the position taken against the
// top-level window's origin (ox, oy) instead of the widget under the pointer.
template <class E>
void AtTopLevel(E event, int ox, int oy, gboolean (*handler)(GtkWidget*, E*, gpointer), HWND h) {
  event.x = event.x_root - ox;
  event.y = event.y_root - oy;
  handler(nullptr, &event, h);
}

// Every GDK event passes here first. Input on the model's windows goes to
// the model and never to the widgets (they only mirror the model); pointer
// positions are taken against the top-level window, whatever widget is
// under the pointer. Everything else is GTK's.
void OnGdkEvent(GdkEvent* e, gpointer) {
  HWND h = OwnerOf(e->any.window);
  // The scroll bars of a scrolled client area or text row are the display's
  // own, not the model's: GTK moves them.
  GtkWidget* target = gtk_get_event_widget(e);
  if (h && target && GTK_IS_SCROLLBAR(target)) h = nullptr;
  if (h) {
    GdkWindow* top = gdk_window_get_toplevel(e->any.window);
    int ox = 0, oy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    switch (e->type) {
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_3BUTTON_PRESS:
      case GDK_BUTTON_RELEASE: return AtTopLevel(e->button, ox, oy, OnButton, h);
      case GDK_MOTION_NOTIFY: return AtTopLevel(e->motion, ox, oy, OnMotion, h);
      case GDK_SCROLL:
        AtTopLevel(e->scroll, ox, oy, OnScroll, h);
        // A wheel turn over a text row that holds more lines than it shows
        // also scrolls the row.
        if (target && gtk_widget_get_ancestor(target, GTK_TYPE_SCROLLED_WINDOW) &&
            gtk_widget_get_ancestor(target, GTK_TYPE_SCROLLED_WINDOW) != OuterScroller(h))
          gtk_main_do_event(e);
        return;
      case GDK_TOUCH_BEGIN:
      case GDK_TOUCH_UPDATE:
      case GDK_TOUCH_END: return AtTopLevel(e->touch, ox, oy, OnTouch, h);
      case GDK_ENTER_NOTIFY:
      case GDK_LEAVE_NOTIFY:
        return;  // the model tracks hovering from the pointer moves
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE:
        OnKey(nullptr, &e->key, h);
        return;
      default: break;
    }
  }
  gtk_main_do_event(e);
}

// ---- mirroring the model ----

Control MakeControl(HWND h, const UiWindowState& s) {
  Control c;
  c.kind = s.kind;
  c.outer = c.inner = nullptr;
  switch (s.kind) {
    case UiKind::Button: c.inner = gtk_button_new_with_label(""); break;
    case UiKind::CheckBox: c.inner = gtk_check_button_new_with_label(""); break;
    case UiKind::GroupBox: c.inner = gtk_frame_new(""); break;
    case UiKind::Static:
      c.inner = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(c.inner), 0);
      gtk_label_set_yalign(GTK_LABEL(c.inner), 0);
      gtk_label_set_line_wrap(GTK_LABEL(c.inner), TRUE);
      // A text keeps to its control's rectangle, as a static control's text
      // does: lines beyond its height are clipped and reached by scrolling.
      c.outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c.outer), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(c.outer), c.inner);
      break;
    case UiKind::Edit:
      c.inner = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(c.inner), 1);
      if (s.style & ES_PASSWORD) gtk_entry_set_visibility(GTK_ENTRY(c.inner), FALSE);
      break;
    case UiKind::ComboBox: c.inner = gtk_combo_box_text_new(); break;
    case UiKind::ListBox: {
      c.store = gtk_list_store_new(1, G_TYPE_STRING);
      c.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
      g_object_unref(c.store);
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.inner), FALSE);
      gtk_tree_view_append_column(GTK_TREE_VIEW(c.inner),
                                  gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0,
                                                                           nullptr));
      c.outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(c.outer), c.inner);
      break;
    }
    default:
      // A child window: its client picture, painted one to one.
      c.inner = NewPicture(h);
      break;
  }
  if (!c.outer) c.outer = c.inner;
  gtk_widget_set_name(c.outer, "zr-control");
  return c;
}

void UpdateControl(Control& c, const UiWindowState& s) {
  const std::string text = Label(s.text);
  switch (c.kind) {
    case UiKind::Button:
      if (text != gtk_button_get_label(GTK_BUTTON(c.inner))) gtk_button_set_label(GTK_BUTTON(c.inner), text.c_str());
      break;
    case UiKind::CheckBox:
      if (text != gtk_button_get_label(GTK_BUTTON(c.inner))) gtk_button_set_label(GTK_BUTTON(c.inner), text.c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.inner), s.check != 0);
      break;
    case UiKind::GroupBox: gtk_frame_set_label(GTK_FRAME(c.inner), text.empty() ? nullptr : text.c_str()); break;
    case UiKind::Static:
      if (text != gtk_label_get_text(GTK_LABEL(c.inner))) gtk_label_set_text(GTK_LABEL(c.inner), text.c_str());
      break;
    case UiKind::Edit: {
      const std::string raw = Utf8(s.text);
      if (raw != gtk_entry_get_text(GTK_ENTRY(c.inner))) gtk_entry_set_text(GTK_ENTRY(c.inner), raw.c_str());
      gtk_editable_select_region(GTK_EDITABLE(c.inner), std::min(s.selStart, s.selEnd), std::max(s.selStart, s.selEnd));
      break;
    }
    case UiKind::ComboBox:
      if (s.items != c.items) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.inner));
        for (const auto& i : s.items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.inner), Utf8(i).c_str());
        c.items = s.items;
      }
      gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), s.curSel);
      break;
    case UiKind::ListBox: {
      if (s.items != c.items) {
        gtk_list_store_clear(c.store);
        for (const auto& i : s.items) {
          GtkTreeIter it;
          gtk_list_store_append(c.store, &it);
          gtk_list_store_set(c.store, &it, 0, Utf8(i).c_str(), -1);
        }
        c.items = s.items;
      }
      GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner));
      gtk_tree_selection_unselect_all(sel);
      if (s.curSel >= 0 && s.curSel < int(s.items.size())) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(s.curSel, -1);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_path_free(path);
      }
      break;
    }
    default: gtk_widget_queue_draw(c.inner); break;
  }
  if (c.sensitive != int(s.enabled)) gtk_widget_set_sensitive(c.outer, s.enabled), c.sensitive = s.enabled;
}

// Collects h's descendants, parents before children, in creation order.
void Descendants(HWND h, std::vector<HWND>& out) {
  for (HWND c : UiGetChildren(h)) {
    out.push_back(c);
    Descendants(c, out);
  }
}

CRect WorkArea();

// A client area larger than the work area scrolls inside a window that fits
// the screen (the model keeps its client rectangle as laid out); one that
// fits sits in the window directly.
void FitToWorkArea(Realised& r, const CRect& client) {
  const CRect work = WorkArea();
  const bool larger = client.Width() > work.Width() || client.Height() > work.Height();
  if (larger == (r.scroller != nullptr)) return;
  g_object_ref(r.box);
  gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(r.box)), r.box);
  if (larger) {
    r.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(r.scroller);
    gtk_scrolled_window_set_policy(sw, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
    gtk_container_add(GTK_CONTAINER(r.scroller), r.box);
    gtk_container_add(GTK_CONTAINER(r.window), r.scroller);
    gtk_widget_show_all(r.scroller);
  } else {
    gtk_widget_destroy(r.scroller);  // the viewport goes with it; the box was taken out first
    r.scroller = nullptr;
    gtk_container_add(GTK_CONTAINER(r.window), r.box);
  }
  g_object_unref(r.box);
}

void Realise(HWND h, const UiWindowState& s) {
  Realised& r = Windows()[h];
  r.client = s.client;
  if (!r.window) {
    r.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(r.window);
    const bool popup = (s.style & WS_POPUP) && !(s.style & WS_CAPTION);
    gtk_window_set_decorated(w, !popup);
    gtk_window_set_resizable(w, (s.style & WS_THICKFRAME) != 0);
    if (s.exStyle & WS_EX_TOOLWINDOW) {
      gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_window_set_skip_taskbar_hint(w, TRUE);
    }
    // An event box under everything, so that the window receives pointer
    // events where no control is (the controls' own windows get theirs).
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_add_events(box, kPointerEvents);
    r.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(box), r.fixed);
    r.box = box;
    gtk_container_add(GTK_CONTAINER(r.window), box);
    {  // every top-level window may paint its client area (dialogs drawn from a canvas, menu pages)
      r.picture = NewPicture(h);
      gtk_fixed_put(GTK_FIXED(r.fixed), r.picture, 0, 0);
    }
    r.im = gtk_im_context_simple_new();
    g_signal_connect(r.im, "commit", G_CALLBACK(OnCommit), h);
    g_signal_connect(r.window, "delete-event", G_CALLBACK(OnDelete), h);
    g_signal_connect(r.window, "focus-in-event", G_CALLBACK(OnFocusIn), h);
    g_signal_connect(r.window, "configure-event", G_CALLBACK(OnConfigure), h);
    g_signal_connect_after(r.window, "draw", G_CALLBACK(OnDrawn), h);
  }
  GtkWindow* w = GTK_WINDOW(r.window);
  const std::string title = Utf8(s.text);
  if (title != (gtk_window_get_title(w) ? gtk_window_get_title(w) : "")) gtk_window_set_title(w, title.c_str());
  if (r.placed != s.client) {
    r.placed = s.client;
    FitToWorkArea(r, s.client);
    gtk_widget_set_size_request(r.fixed, s.client.Width(), s.client.Height());
    int width = s.client.Width(), height = s.client.Height(), left = s.client.left, top = s.client.top;
    if (r.scroller) {
      // The visible part: as much of the client area as the work area holds
      // beside the scroll bars that the rest needs; the window stays on the
      // work area.
      GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(r.scroller);
      int bar = 0, unused = 0;
      gtk_widget_get_preferred_height(gtk_scrolled_window_get_hscrollbar(sw), &bar, &unused);
      const int barH = bar;
      gtk_widget_get_preferred_width(gtk_scrolled_window_get_vscrollbar(sw), &bar, &unused);
      const int barW = bar;
      const CRect work = WorkArea();
      bool across = width > work.Width();
      const bool down = height > work.Height() - (across ? barH : 0);
      across = width > work.Width() - (down ? barW : 0);
      width = std::min(width, work.Width() - (down ? barW : 0));
      height = std::min(height, work.Height() - (across ? barH : 0));
      // A bar that is not needed gets no room (GTK keeps room for an automatic one).
      gtk_scrolled_window_set_policy(sw, across ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                     down ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER);
      gtk_scrolled_window_set_min_content_width(sw, width);
      gtk_scrolled_window_set_min_content_height(sw, height);
      width += down ? barW : 0;
      height += across ? barH : 0;
      left = std::clamp(left, int(work.left), int(work.right) - width);
      top = std::clamp(top, int(work.top), int(work.bottom) - height);
    }
    gtk_window_move(w, left, top);
    gtk_window_resize(w, std::max(1, width), std::max(1, height));
    if (r.picture) gtk_widget_set_size_request(r.picture, s.client.Width(), s.client.Height());
  }
  if (r.keepAbove != int(s.topmost)) gtk_window_set_keep_above(w, s.topmost), r.keepAbove = s.topmost;
  if (r.iconified != int(s.minimised)) {
    r.iconified = s.minimised;
    if (s.minimised) gtk_window_iconify(w); else gtk_window_deiconify(w);
  }
  if (r.picture) gtk_widget_queue_draw(r.picture);
  if (!gtk_widget_get_visible(r.window)) {
    // Shown once placed and sized, so that the first configure event is the model's rectangle.
    gtk_widget_show_all(r.window);
    gtk_im_context_set_client_window(r.im, gtk_widget_get_window(r.window));
  }

  std::vector<HWND> all;
  Descendants(h, all);
  std::set<HWND> seen;
  for (HWND c : all) {
    UiWindowState cs;
    if (!UiGetWindowState(c, cs)) continue;
    seen.insert(c);
    auto it = r.controls.find(c);
    if (it == r.controls.end()) {
      it = r.controls.emplace(c, MakeControl(c, cs)).first;
      gtk_fixed_put(GTK_FIXED(r.fixed), it->second.outer, cs.window.left - s.client.left, cs.window.top - s.client.top);
      gtk_widget_show_all(it->second.outer);
    }
    Control& ctl = it->second;
    CRect at = cs.window;
    at.OffsetRect(-s.client.left, -s.client.top);
    if (ctl.placed != at) {
      ctl.placed = at;
      gtk_fixed_move(GTK_FIXED(r.fixed), ctl.outer, at.left, at.top);
      gtk_widget_set_size_request(ctl.outer, std::max(1, at.Width()), std::max(1, at.Height()));
    }
    UpdateControl(ctl, cs);
    if (ctl.shown != int(cs.visible)) gtk_widget_set_visible(ctl.outer, cs.visible), ctl.shown = cs.visible;
  }
  for (auto it = r.controls.begin(); it != r.controls.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    gtk_widget_destroy(it->second.outer);
    it = r.controls.erase(it);
  }
}

void Unrealise(HWND h) {
  auto it = Windows().find(h);
  if (it == Windows().end()) return;
  g_object_unref(it->second.im);
  gtk_widget_destroy(it->second.window);
  Windows().erase(it);
}

// Makes the display mirror the model.
void Refresh() {
  g_refreshPending = false;
  std::set<HWND> shown;
  for (HWND h : UiGetTopLevelWindows()) {
    UiWindowState s;
    if (!UiGetWindowState(h, s) || s.kind == UiKind::Desktop || !s.visible) continue;
    shown.insert(h);
    Realise(h, s);
  }
  std::vector<HWND> gone;
  for (auto& [h, r] : Windows())
    if (!shown.count(h)) gone.push_back(h);
  for (HWND h : gone) Unrealise(h);
}

// The first change after a refresh schedules the next one a frame later, so
// that a burst of changes (a dialog filling its controls) costs one refresh.
constexpr int kFrameMs = 10;

void OnModelChange() {
  if (!g_running.load(std::memory_order_relaxed)) return;
  if (g_refreshPending.exchange(true)) return;
  OnGtk([] { Refresh(); }, kFrameMs);
}

// ---- backend operations ----

bool Screenshot(HWND h, const char* path) {
  const std::string file = path;
  // Waits for the window's frame to be drawn after a refresh, in 20 ms steps.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  OnGtkWait<bool>([h] {
    Refresh();
    auto it = Windows().find(h);
    if (it != Windows().end()) {
      it->second.drawn = false;
      gtk_widget_queue_draw(it->second.window);
    }
    return true;
  }, false);
  while (std::chrono::steady_clock::now() < deadline) {
    const int state = OnGtkWait<int>([h, file] {
      auto it = Windows().find(h);
      if (it == Windows().end()) return -1;
      if (!it->second.drawn) return 0;
      GdkWindow* gw = gtk_widget_get_window(it->second.window);
      gdk_display_sync(gdk_window_get_display(gw));
      GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, it->second.client.Width(), it->second.client.Height());
      if (!pb) return -1;
      const gboolean ok = gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
      g_object_unref(pb);
      return ok ? 1 : -1;
    }, -1);
    if (state != 0) return state == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WidgetRect(HWND h, RECT* out) {
  struct R {
    bool ok;
    RECT r;
  };
  R got = OnGtkWait<R>([h] {
    Refresh();
    for (auto& [top, r] : Windows()) {
      auto it = r.controls.find(h);
      if (it == r.controls.end()) continue;
      GtkAllocation a;
      gtk_widget_get_allocation(it->second.outer, &a);
      return R{true, RECT{a.x, a.y, a.x + a.width, a.y + a.height}};
    }
    return R{false, RECT{}};
  }, R{false, RECT{}});
  if (got.ok) *out = got.r;
  return got.ok;
}

unsigned long Xid(HWND h) {
  return OnGtkWait<unsigned long>([h]() -> unsigned long {
    Refresh();
    auto it = Windows().find(h);
    if (it == Windows().end() || !gtk_widget_get_realized(it->second.window)) return 0;
    return GDK_WINDOW_XID(gtk_widget_get_window(it->second.window));
  }, 0);
}

bool AnswerChooser(const char* path, int timeoutMs);
const UiDisplayBackendOps g_ops{Screenshot, WidgetRect, Xid, AnswerChooser};

// ---- services ----

class GtkScreen : public IUiScreen {
 public:
  CRect GetScreenRect() override { return m_screen; }
  CRect GetWorkArea() override { return m_work; }
  int GetDpi() override { return m_dpi; }
  void Read() {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    m_screen = CRect(g.x, g.y, g.x + g.width, g.y + g.height);
    m_work = CRect(wa.x, wa.y, wa.x + wa.width, wa.y + wa.height);
    const double res = gdk_screen_get_resolution(gdk_screen_get_default());
    m_dpi = res > 0 ? int(res + 0.5) : 96;
  }

 private:
  CRect m_screen, m_work;
  int m_dpi = 96;
};

GtkScreen& DisplayScreen() {
  static auto* s = new GtkScreen;
  return *s;
}

CRect WorkArea() { return DisplayScreen().GetWorkArea(); }

// Keeps the calling thread's queue turning until done() (the caller's
// windows stay alive while it waits for the display).
template <class F>
void PumpUntil(F done) {
  while (!done()) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(int(m.wParam));
        return;
      }
      if (!UiPreTranslateMessage(&m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The answer of a box closed without a button: Cancel where there is one,
// else the default button.
int CloseBoxAnswer(UINT type) {
  const UINT set = type & 0xF;
  return (set == MB_OKCANCEL || set == MB_YESNOCANCEL || set == MB_RETRYCANCEL) ? IDCANCEL
                                                                             : DefaultMessageBoxAnswer(type);
}

int PresentMessageBox(const MessageBoxRecord& rec) {
  auto answer = std::make_shared<std::atomic<int>>(0);
  const UINT type = rec.type;
  if (g_displayLost) return CloseBoxAnswer(type);
  OnGtk([rec, answer, type] {
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    switch (type & 0xF0) {
      case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
      case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
      case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
      case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
      default: break;
    }
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", Utf8(rec.text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), Utf8(rec.caption).c_str());
    if (type & MB_TOPMOST) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    struct B {
      const char* label;
      int id;
    };
    std::vector<B> buttons;
    switch (type & 0xF) {
      case MB_OKCANCEL: buttons = {{"_OK", IDOK}, {"_Cancel", IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE: buttons = {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}}; break;
      case MB_YESNOCANCEL: buttons = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}}; break;
      case MB_YESNO: buttons = {{"_Yes", IDYES}, {"_No", IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}}; break;
      default: buttons = {{"_OK", IDOK}}; break;
    }
    for (const auto& b : buttons) gtk_dialog_add_button(GTK_DIALOG(d), b.label, b.id);
    gtk_dialog_set_default_response(GTK_DIALOG(d), DefaultMessageBoxAnswer(type));
    struct Ctx {
      std::shared_ptr<std::atomic<int>> answer;
      UINT type;
    };
    g_signal_connect_data(
        d, "response",
        G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
          auto* c = static_cast<Ctx*>(p);
          c->answer->store(response <= 0 ? CloseBoxAnswer(c->type) : response);
          gtk_widget_destroy(GTK_WIDGET(dlg));
        }),
        new Ctx{answer, type}, [](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
    gtk_widget_show_all(d);
  });
  PumpUntil([&] { return answer->load() != 0 || g_displayLost || g_ended; });
  return answer->load() ? answer->load() : CloseBoxAnswer(type);
}

// A chooser filter: each ';'-separated pattern through the wildcard matcher.
gboolean MatchFilter(const GtkFileFilterInfo* info, gpointer data) {
  const auto* patterns = static_cast<std::vector<std::u16string>*>(data);
  if (!info->display_name) return FALSE;
  const std::u16string name = Utf8ToUtf16(info->display_name);
  for (const auto& p : *patterns)
    if (MyFileNameMatch(p.c_str(), name.c_str())) return TRUE;
  return FALSE;
}

// The chooser on the display (GTK thread only); null when none is shown.
GtkWidget* g_chooser = nullptr;

// Selects path in the shown chooser and, once the chooser reports it as its
// choice (a folder loads asynchronously), gives the accept response.
bool AnswerChooser(const char* path, int timeoutMs) {
  const std::string want = path;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!OnGtkWait<bool>(
          [want] {
            if (!g_chooser) return false;
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(g_chooser), want.c_str());
            return true;
          },
          false, timeoutMs))
    return false;
  while (std::chrono::steady_clock::now() < deadline) {
    const int taken = OnGtkWait<int>(
        [want] {
          if (!g_chooser) return -1;
          gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(g_chooser));
          const bool same = name && want == name;
          g_free(name);
          if (!same) return 0;
          gtk_dialog_response(GTK_DIALOG(g_chooser), GTK_RESPONSE_ACCEPT);
          return 1;
        },
        0, timeoutMs);
    if (taken != 0) return taken > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

UiSelectAnswer PresentChooser(const UiQuestion& q) {
  if (g_displayLost) return UiSelectAnswer::MakeCancel();
  auto result = std::make_shared<std::promise<UiSelectAnswer>>();
  std::future<UiSelectAnswer> f = result->get_future();
  OnGtk([q, result] {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (q.kind == UiQuestionKind::SaveFile) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    if (q.kind == UiQuestionKind::PickFolder || (q.kind == UiQuestionKind::BrowseFolder && !(q.flags & 0x4000)))
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkWidget* d = gtk_file_chooser_dialog_new(Utf8(q.title).c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                               action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open",
                                               GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    for (const auto& [description, pattern] : q.filters) {
      auto* patterns = new std::vector<std::u16string>;
      size_t start = 0;
      for (;;) {
        const size_t semi = pattern.find(u';', start);
        patterns->push_back(pattern.substr(start, semi == std::u16string::npos ? std::u16string::npos : semi - start));
        if (semi == std::u16string::npos) break;
        start = semi + 1;
      }
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, Utf8(description).c_str());
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchFilter, patterns,
                                 [](gpointer p) { delete static_cast<std::vector<std::u16string>*>(p); });
      gtk_file_chooser_add_filter(fc, filter);
    }
    if (!q.initial.empty()) {
      const std::string initial = Path(q.initial);
      if (g_file_test(initial.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(fc, initial.c_str());
      else
        gtk_file_chooser_set_filename(fc, initial.c_str());
    }
    g_signal_connect_data(
        d, "response",
        G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
          auto* promise = static_cast<std::shared_ptr<std::promise<UiSelectAnswer>>*>(p);
          UiSelectAnswer a = UiSelectAnswer::MakeCancel();
          if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
              a = UiSelectAnswer::MakePath(Utf8PathToUtf16(name));
              g_free(name);
            }
          }
          (*promise)->set_value(a);
          if (g_chooser == GTK_WIDGET(dlg)) g_chooser = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dlg));
        }),
        new std::shared_ptr<std::promise<UiSelectAnswer>>(result),
        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<std::promise<UiSelectAnswer>>*>(p); },
        GConnectFlags(0));
    g_chooser = d;
    gtk_widget_show_all(d);
  });
  PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready || g_displayLost || g_ended; });
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? f.get()
                                                                                       : UiSelectAnswer::MakeCancel();
}

// ---- the notification area ----
//
// Icons are AppIndicators (StatusNotifierItem) showing the icons service's
// PNG; choosing the indicator's one menu entry (the tip) posts the icon's
// callback message with WM_RBUTTONUP, as a click on a tray icon does, so the
// program shows its own menu. Where no host for indicators runs, icons are
// kept but not visible, and the trace log says so once.

// True when a StatusNotifierWatcher owns its name on the session bus.
bool IndicatorHostRunning() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;  // no session bus (and no autolaunch of one)
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!c) return false;
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  g_object_unref(c);
  return owned;
}

class GtkNotificationArea : public IUiNotificationArea {
 public:
  BOOL Notify(DWORD message, const NOTIFYICONDATAW& d) override {
    std::lock_guard<std::mutex> lk(m_mu);
    const Key key{d.hWnd, d.uID};
    auto it = m_icons.find(key);
    const bool there = it != m_icons.end();
    if ((message == NIM_ADD) == there || message > NIM_DELETE) return 0;
    Icon icon = there ? it->second : Icon{};
    if (d.uFlags & NIF_MESSAGE) icon.callback = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON) icon.png = GetIconPngPath(d.hIcon);
    if (d.uFlags & NIF_TIP) icon.tip = Utf8(UiTrayTipOf(d));
    if (message == NIM_DELETE)
      m_icons.erase(key);
    else
      m_icons[key] = icon;
    if (!m_checked) {
      m_checked = true;
      m_host = OnGtkWait<bool>([] { return IndicatorHostRunning(); }, false);
      if (!m_host)
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      "tray icons are not visible: no notification-area host (StatusNotifierWatcher) is running");
    }
#ifdef ZR_HAVE_APPINDICATOR
    if (m_host) Realise(message, key, icon);
#endif
    return 1;
  }

 private:
  struct Icon {
    UINT callback = 0;
    std::string png, tip;
  };
  using Key = std::pair<HWND, UINT>;
#ifdef ZR_HAVE_APPINDICATOR
  static void Realise(DWORD message, Key key, Icon icon) {
    OnGtk([message, key, icon] {
      // Never destroyed: the GTK thread runs on until the backend's end
      // joins it, after the static destructors that run before it.
      static auto& shown = *new std::map<Key, AppIndicator*>;
      auto it = shown.find(key);
      if (message == NIM_DELETE) {
        if (it != shown.end()) {
          app_indicator_set_status(it->second, APP_INDICATOR_STATUS_PASSIVE);
          g_object_unref(it->second);
          shown.erase(it);
        }
        return;
      }
      if (it == shown.end()) {
        const std::string id = "zr-" + std::to_string(getpid()) + "-" + std::to_string(uintptr_t(key.first)) + "-" +
                               std::to_string(key.second);
        AppIndicator* ind = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        it = shown.emplace(key, ind).first;
      }
      AppIndicator* ind = it->second;
      app_indicator_set_icon_full(ind, icon.png.c_str(), icon.tip.c_str());
      app_indicator_set_title(ind, icon.tip.c_str());
      GtkWidget* menu = gtk_menu_new();
      GtkWidget* item = gtk_menu_item_new_with_label(icon.tip.empty() ? " " : icon.tip.c_str());
      struct Target {
        HWND h;
        UINT id, message;
      };
      g_signal_connect_data(
          item, "activate",
          G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* t = static_cast<Target*>(p);
            PostMessageW(t->h, t->message, t->id, WM_RBUTTONUP);
          }),
          new Target{key.first, key.second, icon.callback}, [](gpointer p, GClosure*) { delete static_cast<Target*>(p); },
          GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      gtk_widget_show_all(menu);
      app_indicator_set_menu(ind, GTK_MENU(menu));
      app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
    });
  }
#endif
  std::mutex m_mu;
  std::map<Key, Icon> m_icons;
  bool m_checked = false, m_host = false;
};

GtkNotificationArea& NotificationArea() {
  static auto* a = new GtkNotificationArea;
  return *a;
}

// Boxes and choosers answer headless from now on.
void UninstallPresenters() {
  SetMessageBoxPresenter(nullptr);
  SetUiChooserPresenter(nullptr);
}

// Widgets take exactly the model's rectangles: no theme minimum sizes.
const char kCss[] =
    "#zr-control, #zr-control * { min-height: 0; min-width: 0; padding: 0; margin: 0; }"
    "#zr-control { border-radius: 0; }";

// Stops the loop and joins the thread at process end.
struct Stopper {
  ~Stopper() {
    // A GTK thread whose display was lost runs no loop to quit.
    if (!g_thread || g_displayLost) return;
    // Boxes and choosers asked by later ends at exit answer headless; one
    // asked while the loop quits is answered as its close box answers.
    UninstallPresenters();
    UiSetChangeObserver(nullptr);
    g_running = false;
    OnGtk([] { gtk_main_quit(); });
    g_thread->join();
    g_ended = true;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int zr_ui_gtk_start() {
  auto started = std::make_shared<std::promise<bool>>();
  std::future<bool> f = started->get_future();
  g_startAnswer = started.get();
  // The thread holds the promise: the answer is given on it.
  g_thread = NewThreadOrNull([started] {
    CThreadAltStack altStack;
    pthread_setname_np(pthread_self(), "zr_ui_gtk");
    if (!gtk_init_check(nullptr, nullptr)) {
      AnswerStart(false);
      return;
    }
    // In place of GDK's own, which the display's opening installed.
    XSetIOErrorHandler(OnDisplayLost);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    DisplayScreen().Read();
    AnswerStart(true);
    gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
    gtk_main();
  });
  if (!g_thread) {
    // The system refused the thread: the application runs on headless.
    g_startAnswer = nullptr;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "display backend not started: the system refused its thread");
    return 0;
  }
  if (!f.get()) {
    // A thread whose display was lost stays in its handler.
    if (g_displayLost)
      g_thread->detach();
    else
      g_thread->join();
    delete g_thread;
    g_thread = nullptr;
    return 0;
  }
  static Stopper stopper;
  SetUiScreen(&DisplayScreen());
  SetMessageBoxPresenter(PresentMessageBox);
  SetUiChooserPresenter(PresentChooser);
  SetUiNotificationArea(&NotificationArea());
  UiSetDisplayBackendOps(&g_ops);
  UiRegisterDisplayBackend();
  g_running = true;
  UiSetChangeObserver(OnModelChange);
  OnModelChange();
  return 1;
}
