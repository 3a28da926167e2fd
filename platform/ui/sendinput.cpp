/*
 * Turns mouse records into events of the window model while keeping a pointer position and a log
 * of the records taken. A record is logged and its move applied under one lock; the new position
 * is copied out, and the events are injected after the lock is released. The pointer and the log
 * are shared by the whole process.
 */
#include "platform/ui/sendinput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/ui/uiinject.h"
#include "platform/ui/uiservices.h"
#include "platform/win/winerror.h"

namespace {

struct SentInput {
  std::mutex mu;
  POINT pointer{0, 0};
  std::vector<INPUT> records;
};

SentInput& State() {
  static SentInput* s = new SentInput;  // outlives static destruction
  return *s;
}

// Absolute 0..65535 to a pixel of 0..size-1, the nearest one.
LONG ToPixel(LONG absolute, LONG size) {
  // Also keeps size - 1 from going negative. With a size of 1920, 65535 gives 1919 and 32768 gives
  // 959.51, rounded to 960.
  if (size <= 1) return 0;
  return LONG(std::lround(double(absolute) * double(size - 1) / 65535.0));
}

// A relative move, held inside the coordinate range.
LONG Add(LONG at, LONG by) { return LONG(std::clamp<int64_t>(int64_t(at) + by, INT32_MIN, INT32_MAX)); }

}  // namespace

UINT SendInput(UINT count, const INPUT* inputs, int cbSize) {
  if (cbSize != int(sizeof(INPUT)) || (count > 0 && inputs == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SentInput& s = State();
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    // Checked before the record is logged, so a refused record leaves no trace, and its index is
    // the number taken: a bad third record returns 2.
    if (in.type != INPUT_MOUSE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return i;
    }
    const MOUSEINPUT& m = in.mi;
    POINT at;
    {
      std::lock_guard<std::mutex> lk(s.mu);
      s.records.push_back(in);
      if (m.dwFlags & MOUSEEVENTF_MOVE) {
        if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
          const CRect screen = GetUiScreen()->GetScreenRect();
          s.pointer = POINT{screen.left + ToPixel(m.dx, screen.Width()), screen.top + ToPixel(m.dy, screen.Height())};
        } else {
          s.pointer.x = Add(s.pointer.x, m.dx);
          s.pointer.y = Add(s.pointer.y, m.dy);
        }
      }
      // Buttons in the same record act at the position after its move.
      at = s.pointer;
    }
    // The model takes the events in the order a mouse gives them: the move
    // first, then the buttons in the order of their flags.
    if (m.dwFlags & MOUSEEVENTF_MOVE) InjectMouse(UiMouse::Move, at);
    if (m.dwFlags & MOUSEEVENTF_LEFTDOWN) InjectMouse(UiMouse::Down, at);
    if (m.dwFlags & MOUSEEVENTF_LEFTUP) InjectMouse(UiMouse::Up, at);
    if (m.dwFlags & MOUSEEVENTF_RIGHTDOWN) InjectMouse(UiMouse::RightDown, at);
    if (m.dwFlags & MOUSEEVENTF_RIGHTUP) InjectMouse(UiMouse::RightUp, at);
  }
  return count;
}

POINT GetSentInputPointer() {
  SentInput& s = State();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.pointer;
}

std::vector<INPUT> TakeSentInputs() {
  SentInput& s = State();
  std::lock_guard<std::mutex> lk(s.mu);
  std::vector<INPUT> out;
  // The swap leaves the log empty, so a record is handed out once.
  out.swap(s.records);
  return out;
}
