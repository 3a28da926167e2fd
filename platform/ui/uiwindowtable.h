// The windows of the system's own programs, seen across processes.
//
// Every process that uses the window model publishes its window table in
// the runtime folder (see docs/arch/ui.md, "Window tables"): handle, parent,
// owner thread id, a top-level flag and the title of each window. Handles
// are unique on the machine (blocks of numbers are taken from one counter
// file), so a handle names one window and travels as 32 bits. The windows of
// other programs (not using this layer) are not seen.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

struct UiSysWindow {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // null for a top-level window
  DWORD pid = 0;
  DWORD tid = 0;  // the owner thread (gettid)
  bool topLevel = false;
  std::u16string title;
};

// The windows of process pid (0: of every live process): this process's own
// from the model, the others' from their tables (tables of ended processes
// are removed). Order: process ids ascending; within a process, windows in
// creation order.
std::vector<UiSysWindow> UiSystemWindows(DWORD pid = 0);

// Sends a system command (WM_SYSCOMMAND with SC_CLOSE or SC_MINIMIZE) to a
// window of any process of the system and waits until its owner thread has
// handled it. Within this process it is SendMessageW. Other processes accept
// nothing else, and only from the same user. False when the window is unknown
// or its process cannot be reached.
bool UiSendSystemCommand(HWND h, WPARAM command);

// Takes the next handle number for a new window (model lock held by the caller).
uintptr_t UiNextWindowHandle();
// Starts publishing this process's table and answering sent commands (once).
void UiStartWindowTable();
// Marks the table changed (called by the model on every change; cheap).
void UiWindowTableChanged();
