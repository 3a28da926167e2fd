// Input injection, the test clock and bounded waits of the window model.
//
// Each injection produces the message sequence a user's action gives (a
// click: WM_LBUTTONDOWN with MK_LBUTTON, then WM_LBUTTONUP, client
// coordinates), posted to the queue of the window's owner thread. Tests use
// it now; the display backend feeds its input through it later.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/uimodel.h"

// The test clock: once on, the model's clock stands still until advanced.
void UiUseTestClock(bool on);
// Steps the test clock by ms through each due timer time in order; at each
// step it waits (at most 2 s) until the owner threads of what fell due have
// handled it. The calling thread's own timers are left to its own loop.
void AdvanceTestClock(uint64_t ms);

enum class UiMouse { Down, Up, Click, DoubleClick, Move, RightDown, RightUp, RightClick, Wheel };
// At a screen point, hit-tested to the deepest visible, enabled window; a
// point on a window's scroll bar gives WM_HSCROLL / WM_VSCROLL codes instead.
// keyFlags are MK_SHIFT / MK_CONTROL; delta is the wheel distance
// (WHEEL_DELTA a notch). Returns the window hit.
HWND InjectMouse(UiMouse what, POINT screen, WPARAM keyFlags = 0, int delta = 0);
// At a client point of a window (no hit test).
void InjectMouseAt(HWND h, UiMouse what, POINT client, WPARAM keyFlags = 0, int delta = 0);
// A key press (down and up) to the focus window, or the active window when
// nothing has the focus; ch is the character it types (0: none, or the key's own).
void InjectKey(UINT vk, WCHAR ch = 0, bool shift = false, bool control = false);
// Types each character of text.
void InjectText(const std::u16string& text);
// A touch input handle holding records, as a WM_TOUCH carries it in lParam.
HANDLE UiMakeTouchInput(const std::vector<TOUCHINPUT>& records);
// Touch records to a window: one WM_TOUCH whose handle holds them.
void InjectTouch(HWND h, const std::vector<TOUCHINPUT>& records);
// Activates a top-level window as a click on it would.
void InjectActivate(HWND h);
// The close box: WM_SYSCOMMAND SC_CLOSE.
void InjectClose(HWND h);

// Waits (at most timeoutMs) for a top-level window that matches; null on time-out.
HWND UiWaitForWindow(const std::function<bool(const UiWindowState&)>& match, int timeoutMs);
// Waits (at most timeoutMs) until thread tid waits for messages with nothing
// to handle; false on time-out or when the thread has no queue.
bool UiWaitForThreadIdle(DWORD tid, int timeoutMs);

// Draws a top-level window's client area and its children (frames, texts,
// edits, check marks, lists, buttons, client pictures) into an RGB PNG of the
// client size. Runs on the window's owner thread. False on failure.
bool RenderWindowToPng(HWND h, const std::string& path);
