// Synthesised input in the form of the Windows input stream: records of
// type INPUT handed to SendInput. Mouse records move the pointer of the
// window model and press or release its buttons there, through the input
// injection service (uiinject.h); every record is also kept for tests.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/win/wintypes.h"

struct MOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct KEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct INPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
};

// Records keep the Windows x64 layout, so a record built by code written for
// it (sizes, offsets, cbSize) is read the same here.
static_assert(sizeof(MOUSEINPUT) == 32 && offsetof(MOUSEINPUT, dwExtraInfo) == 24, "MOUSEINPUT layout");
static_assert(sizeof(INPUT) == 40 && offsetof(INPUT, mi) == 8, "INPUT layout");

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

// Sends count records; returns how many were taken. A record size other
// than sizeof(INPUT), or a record that is not a mouse record, ends the call
// there (ERROR_INVALID_PARAMETER) with the records before it sent.
// Absolute coordinates run from 0 to 65535 across the primary screen
// (GetUiScreen); relative moves add to the pointer.
UINT SendInput(UINT count, const INPUT* inputs, int cbSize);

// The pointer of the window model, in screen pixels (starts at 0, 0).
POINT GetSentInputPointer();
// The records SendInput took since the last call, in order.
std::vector<INPUT> TakeSentInputs();
