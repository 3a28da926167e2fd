// The window model: windows and controls as objects with readable state,
// one message queue per thread, posted and sent messages, nested modal loops,
// focus and activation, dialog keyboard navigation, timers on a clock that
// tests can step, painting into client pictures.
//
// Rules:
//  - The thread that creates a window owns it; its handlers run only there.
//    SendMessage from another thread runs the handler on the owner thread and
//    waits, handling meanwhile what is sent to the waiting thread itself.
//    Calls from another thread that change a window (position, size, show,
//    text, enable, focus, top-most, destroy) reach the owner as sent messages.
//  - Handles are non-zero 32-bit numbers, never reused in a process's life.
//    A desktop window stands for the screen (WindowFromPoint never fails).
//  - WM_PAINT and WM_TIMER are made only when nothing else is posted; a due
//    timer gives one WM_TIMER (missed periods are not queued).
//  - Control behaviour (edit typing, check boxes, buttons, lists, drop-down
//    lists, scroll bars) lives here, so headless tests and a display behave alike.
//  - All state is guarded by one model lock, never held while a handler runs;
//    any thread may read a window's state (UiGetWindowState).
//
// Frame sizes (headless): a sizing frame (WS_THICKFRAME) is 8 pixels a side,
// a dialog frame (WS_DLGFRAME, DS_MODALFRAME or the caption) 3, a plain
// border 1; a caption adds 23 pixels on top (17 for a tool window); a window
// scroll bar takes 17 pixels off the client area. Dialog base units are 8 × 16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

class CWnd;
class CDC;

// Kinds of window the model gives behaviour to.
enum class UiKind { Desktop, Window, Dialog, Button, CheckBox, GroupBox, Static, Edit, ComboBox, ListBox };

// Creation of a window on the calling thread, which becomes its owner.
// rect is the window rectangle in the parent's client coordinates for a
// child (WS_CHILD), in screen coordinates otherwise. className picks the
// behaviour ("BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX", "#32770" for
// a dialog, anything else a plain window). object (may be null) receives the
// window's messages through CWnd::WindowProc and gets m_hWnd set before any.
struct UiCreateParams {
  DWORD exStyle = 0;
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  CRect rect;
  HWND parent = nullptr;
  UINT id = 0;
  CWnd* object = nullptr;
};
// Returns the new window, or null when the parent is not a window.
// Sends WM_CREATE and WM_SIZE; a visible top-level window becomes active.
// A WM_CREATE answered with -1 destroys the window again and gives null; a
// handler that throws during the creation destroys it too, and the failure
// goes on to the caller.
HWND UiCreateWindow(const UiCreateParams& params);
// Destroys the window and its children (WM_DESTROY, then WM_NCDESTROY).
BOOL DestroyWindow(HWND h);
BOOL IsWindow(HWND h);
HWND GetParent(HWND h);
HWND GetDesktopWindow();
// The first child with control id; null when none.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND h);
DWORD GetWindowThreadId(HWND h);
CWnd* UiGetWindowObject(HWND h);
// Detaches the window's object (messages then go to the default procedure).
void UiDetachWindowObject(HWND h);
std::vector<HWND> UiGetChildren(HWND h);
std::vector<HWND> UiGetTopLevelWindows();

// A snapshot of one window's state.
struct UiWindowState {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  DWORD ownerThread = 0;
  UINT id = 0;
  UiKind kind = UiKind::Window;
  DWORD style = 0, exStyle = 0;
  std::u16string text;
  CRect window, client;  // screen pixels
  bool visible = false, enabled = true, topmost = false, minimised = false;
  bool touch = false;
  LPARAM iconBig = 0, iconSmall = 0;
  int check = 0;
  int selStart = 0, selEnd = 0;
  std::vector<std::u16string> items;
  int curSel = -1;
  int topIndex = 0;
  int horizontalExtent = 0;
  bool dropped = false;
  SCROLLINFO scroll[2] = {};
  bool hasPicture = false;
};
bool UiGetWindowState(HWND h, UiWindowState& out);

// Messages.
LRESULT SendMessageW(HWND h, UINT message, WPARAM w, LPARAM l);
BOOL PostMessageW(HWND h, UINT message, WPARAM w, LPARAM l);
// 0 when the thread has no queue (it never used the model).
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM w, LPARAM l);
// Waits for the next message of the calling thread; 0 for WM_QUIT.
// The window and range filters are not supported (pass null, 0, 0).
BOOL GetMessageW(MSG* msg, HWND h, UINT first, UINT last);
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
BOOL PeekMessageW(MSG* msg, HWND h, UINT first, UINT last, UINT remove);
// A key-down that carries a character posts WM_CHAR right behind it.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int code);
// The default handling of every window kind.
LRESULT DefWindowProcW(HWND h, UINT message, WPARAM w, LPARAM l);
// The pre-translate chain: CWnd::PreTranslateMessage of the target, then of
// its parents up to the top-level window. True when one consumed the message.
BOOL UiPreTranslateMessage(MSG* msg);
// Dialog navigation for messages aimed at dlg or its controls: Tab and
// Shift+Tab, Enter (IDOK), Esc (IDCANCEL). True when consumed.
BOOL IsDialogMessageW(HWND dlg, MSG* msg);
// Runs the calling thread's loop until EndDialog(dlg) (or WM_QUIT, which is
// posted again). The owner (parent) is disabled meanwhile. Returns the result.
INT_PTR UiRunModalLoop(HWND dlg);
// Ends dlg's modal loop with result (any thread); a dialog without a running
// loop is hidden (posted to its owner when called from another thread), and
// its activation passes on as when it is destroyed.
BOOL EndDialog(HWND dlg, INT_PTR result);
// Creates a dialog from an in-memory template (header only: style u32,
// extended style u32, item count u16, x, y, cx, cy i16 in dialog units, menu
// u16, class u16, title UTF-16 with its zero). Sends WM_SIZE, then
// WM_INITDIALOG; a nonzero answer focuses the first tab stop; WS_VISIBLE shows it.
// A handler that throws meanwhile destroys the dialog, and the failure goes on.
HWND UiCreateDialogIndirect(const void* tmpl, HWND parent, CWnd* object);
// Dialog base units: 8 (low word) × 16 (high word).
LONG GetDialogBaseUnits();

// Geometry and state.
BOOL GetWindowRect(HWND h, RECT* r);  // screen
BOOL GetClientRect(HWND h, RECT* r);  // client: (0, 0, width, height)
BOOL ScreenToClient(HWND h, POINT* p);
BOOL ClientToScreen(HWND h, POINT* p);
// x, y in the parent's client coordinates for a child, screen otherwise.
BOOL MoveWindow(HWND h, int x, int y, int w, int hgt, BOOL repaint);
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND h, int cmd);
// What an edit of that style shows of its text: a password edit (ES_PASSWORD)
// one dot per character, any other the text itself.
std::u16string UiEditShownText(DWORD style, const std::u16string& text);
BOOL EnableWindow(HWND h, BOOL enable);
BOOL IsWindowEnabled(HWND h);
BOOL IsWindowVisible(HWND h);
BOOL SetWindowTextW(HWND h, const WCHAR* text);
std::u16string UiGetWindowText(HWND h);
DWORD UiGetStyle(HWND h);
DWORD UiGetExStyle(HWND h);
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle);
// The window at a screen point: the deepest visible, enabled window, or the desktop.
HWND WindowFromPoint(POINT p);

// Focus and activation.
HWND SetFocus(HWND h);
HWND GetFocus();
HWND SetActiveWindow(HWND h);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND h);

// Timers on the model's clock; a due timer posts nothing, it is made by the
// owner's message loop when nothing else is queued.
UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT milliseconds, void* unused);
BOOL KillTimer(HWND h, UINT_PTR id);
// Milliseconds of the model's clock (CLOCK_MONOTONIC, or the test clock).
uint64_t UiNowMs();

// Painting into the window's client picture (RGB24, client size).
struct PAINTSTRUCT {
  CDC* dc;
  RECT rcPaint;
};
BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase);
CDC* BeginPaint(HWND h, PAINTSTRUCT* ps);
BOOL EndPaint(HWND h, const PAINTSTRUCT* ps);
// The window's client picture as a device context outside painting; the same
// object for the window's life, resized to the client size at each call (and
// at BeginPaint). Null when h is not a window. ReleaseDC returns 1 for it.
CDC* GetDC(HWND h);
int ReleaseDC(HWND h, CDC* dc);

// Input state.
// The key state of the message being handled: bit 0x8000 when down.
short GetKeyState(int vk);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* t);
int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si);

// Touch.
BOOL RegisterTouchWindow(HWND h, ULONG flags);
BOOL IsTouchWindow(HWND h, ULONG* flags);
// Copies up to count records of the touch input handle; 0 for an unknown handle.
BOOL GetTouchInputInfo(HANDLE input, UINT count, TOUCHINPUT* out, int size);
BOOL CloseTouchInputHandle(HANDLE input);

// Runs fn on the owner thread of h (directly when that is the calling thread),
// as a sent message. Returns false when h is not a window.
bool UiRunOnOwner(HWND h, void (*fn)(void*), void* arg);

// The display backend's view of the model.
// A counter of changes (windows made, destroyed, moved, shown, painted, and
// every handled message, which may change a control's state).
uint64_t UiModelGeneration();
// fn is called after each change, on the changing thread, possibly with the
// model lock held: it must be cheap and must not call into the model. Null removes it.
void UiSetChangeObserver(void (*fn)());
// Copies h's client picture: pixel words 0x00RRGGBB, width × height, rows
// top first. False when h has no picture.
bool UiCopyWindowPicture(HWND h, std::vector<uint32_t>& pixels, int& width, int& height);
