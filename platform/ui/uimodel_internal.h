// Internals shared by the window model, the input injection and the
// renderer: the window records, the thread queues and the model lock.
// Not for use outside platform/ui/.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/cdc.h"
#include "platform/ui/uimodel.h"

namespace zrui {

struct Queue;

struct Win {
  HWND h = nullptr;
  HWND parent = nullptr;
  std::vector<HWND> children;
  DWORD tid = 0;
  UINT id = 0;
  UiKind kind = UiKind::Window;
  std::u16string className;
  DWORD style = 0, exStyle = 0;
  std::u16string text;
  CRect wnd, client;  // screen
  bool visible = false, enabled = true, topmost = false, minimised = false;
  bool touch = false, trackLeave = false;
  LPARAM iconBig = 0, iconSmall = 0, font = 0;
  int check = 0;
  int selStart = 0, selEnd = 0;  // edit: anchor and caret
  std::vector<std::u16string> items;
  int curSel = -1, topIndex = 0, hExtent = 0;
  bool dropped = false;
  SCROLLINFO scroll[2] = {};
  CWnd* obj = nullptr;
  std::unique_ptr<CDC> picture;
  bool invalid = false;
  bool destroying = false;  // DestroyWindow has begun; a nested call leaves it to finish
  int modalLoops = 0;
  bool modalEnd = false;
  INT_PTR modalResult = 0;
};

struct SentItem {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  Queue* sender = nullptr;
};

struct Timer {
  HWND h;
  UINT_PTR id;
  UINT period;
  uint64_t due;
};

struct Queue {
  DWORD tid = 0;
  std::deque<MSG> posted;
  // Shared with the sender: a sender that leaves early (a handler it served
  // failed) must not leave the owner writing into a dead frame.
  std::deque<std::shared_ptr<SentItem>> sent;
  std::condition_variable cv;
  bool quit = false;
  int quitCode = 0;
  bool waiting = false;
  std::vector<Timer> timers;
};

struct Model {
  std::mutex mu;
  std::condition_variable idleCv;  // a queue went waiting
  std::map<uintptr_t, std::unique_ptr<Win>> wins;
  std::map<DWORD, Queue*> queues;
  uintptr_t nextHandle = 1;
  HWND desktop = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND hover = nullptr;
  bool testClock = false;
  uint64_t testNow = 0;
  std::map<uintptr_t, std::vector<TOUCHINPUT>> touches;
  uintptr_t nextTouch = 1;
};

Model& M();
// Requires the model lock.
Win* Find(HWND h);
Queue* QueueOf(DWORD tid);
// The calling thread's queue, made on first use. Takes the model lock itself.
Queue* CurrentQueue();
uint64_t NowLocked();
// True when nothing would come out of the queue right now.
bool QueueIdleLocked(Queue* q);
// Screen point to client coordinates of h (lock held).
POINT ToClient(Win* w, POINT screen);
// Deepest visible, enabled window at a screen point (lock held).
HWND HitTest(POINT p);
// Posts to the owner queue of h (lock held); false when there is none.
bool PostLocked(const MSG& m);

}  // namespace zrui
