// Window-model types and numbers with their Windows values: messages, styles,
// virtual keys, mouse-key flags, control messages and notifications, and the
// message record MSG.
#pragma once

#include "platform/ui/gdi_types.h"
#include "platform/ui/geometry.h"
#include "platform/win/msgbox.h"
#include "platform/win/wintypes.h"

// Gives portable code the Windows message vocabulary as plain constants, so window procedures
// written for Windows compile with the same numbers. A message travels as a number with two
// pointer-sized parameters, and the helpers pack two 16-bit halves into one parameter and take
// them out again. Enumerators, styles and flags hold no state. Several groups reuse the same
// values, so a number has meaning only together with the message, control class or field it came
// from.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

// Keeps bits 0 to 15 and drops the rest without a sign: 0x000AFFFB gives 0xFFFB, which is 65531
// and not -5. Coordinates therefore go through GET_X_LPARAM and GET_Y_LPARAM.
constexpr WORD LOWORD(DWORD_PTR v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return WORD((v >> 16) & 0xFFFF); }
// The high half is widened to DWORD before the shift; as a promoted int, a value from 0x8000 up
// would be shifted into the sign bit.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return WPARAM(DWORD(lo) | (DWORD(hi) << 16)); }
// The unsigned 32-bit value is zero-extended, so the result is not negative even when the high
// half is 0xFFFF.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(DWORD(lo) | (DWORD(hi) << 16)); }
// Signed coordinates packed in an LPARAM.
constexpr int GET_X_LPARAM(LPARAM l) { return int(short(LOWORD(DWORD_PTR(l)))); }
// The cast to short restores the sign: a high half of 0xFFFB becomes -5, as for a point above the
// primary screen.
constexpr int GET_Y_LPARAM(LPARAM l) { return int(short(HIWORD(DWORD_PTR(l)))); }
// Holds coordinates from -32768 to 32767; larger ones lose their upper bits. The point (-5, 10)
// packs to 0x000AFFFB, and the two getters return -5 and 10.
constexpr LPARAM MakePointLParam(int x, int y) { return MAKELPARAM(WORD(short(x)), WORD(short(y))); }

// A queued message. zrChar (not a Windows field) carries the character that
// TranslateMessage makes of an injected key; zrKeyState the shift and control
// state when the input was made (read back by GetKeyState).
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  WCHAR zrChar;
  WORD zrKeyState;
};
typedef MSG* LPMSG;

enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_SHOWWINDOW = 0x0018,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_SETICON = 0x0080,
  WM_NCDESTROY = 0x0082,
  WM_GETICON = 0x007F,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_TOUCH = 0x0240,
  WM_MOUSELEAVE = 0x02A3,
  // By Windows convention, numbers from here to 0x7FFF belong to the window class, and those from
  // WM_APP to 0xBFFF to the application.
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// Control messages.
enum : UINT {
  EM_GETSEL = 0x00B0,
  EM_SETSEL = 0x00B1,
  EM_REPLACESEL = 0x00C2,
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
  BM_CLICK = 0x00F5,
  LB_ADDSTRING = 0x0180,
  LB_INSERTSTRING = 0x0181,
  LB_DELETESTRING = 0x0182,
  LB_RESETCONTENT = 0x0184,
  LB_SETCURSEL = 0x0186,
  LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189,
  LB_GETTEXTLEN = 0x018A,
  LB_GETCOUNT = 0x018B,
  LB_SETTOPINDEX = 0x0197,
  LB_GETITEMHEIGHT = 0x01A1,
  LB_GETHORIZONTALEXTENT = 0x0193,
  LB_SETHORIZONTALEXTENT = 0x0194,
  LB_GETTOPINDEX = 0x018E,
  LB_ITEMFROMPOINT = 0x01A9,
  CB_GETEDITSEL = 0x0140,
  CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144,
  CB_GETCOUNT = 0x0146,
  CB_GETCURSEL = 0x0147,
  CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149,
  CB_INSERTSTRING = 0x014A,
  CB_RESETCONTENT = 0x014B,
  CB_SETCURSEL = 0x014E,
  CB_SHOWDROPDOWN = 0x014F,
  CB_GETDROPPEDSTATE = 0x0157,
};

// Notifications (high word of WM_COMMAND's wParam).
enum : WORD {
  // Codes repeat between control classes (0 for buttons and statics, 1 for list and combo
  // selection), so a handler must also know which control sent the notification.
  BN_CLICKED = 0,
  STN_CLICKED = 0,
  EN_CHANGE = 0x0300,
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  CBN_SELCHANGE = 1,
  CBN_DROPDOWN = 7,
  CBN_CLOSEUP = 8,
};

// Zero is a valid index and a valid count, so failure is tested against -1.
enum : int { LB_ERR = -1, CB_ERR = -1 };

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Equals WS_BORDER | WS_DLGFRAME. A test for a caption must compare both bits, since a nonzero AND
// is also true for a plain border.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP; on Windows the box meaning
// applies to windows with a system menu, the other to controls.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFONT = 0x00000040;
// Extended styles live in a word of their own: WS_EX_APPWINDOW has the same value as
// WS_THICKFRAME.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// Control styles (low word).
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_GROUPBOX = 0x7;
// Button types are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of 1 and 2. Mask
// first, then compare for equality.
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD SS_NOTIFY = 0x100;
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD CBS_DROPDOWN = 0x2;
// Contains the CBS_DROPDOWN bit, so testing that bit alone does not tell the two kinds apart.
constexpr DWORD CBS_DROPDOWNLIST = 0x3;

// Virtual keys.
enum : UINT {
  VK_LBUTTON = 0x01,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  // The Alt key.
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  // Page Up; VK_NEXT is Page Down.
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_F4 = 0x73,
};

// Mouse-key flags of the mouse messages.
enum : WPARAM {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
};
constexpr int WHEEL_DELTA = 120;

// Activation, show, placement, system commands.
enum : WORD { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9 };
enum : UINT {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};
// These are macros because a reinterpret_cast to a pointer cannot initialize a constexpr. HWND_TOP
// equals a null handle.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
enum : WPARAM { SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060 };
enum : int { ICON_SMALL = 0, ICON_BIG = 1 };

// Scroll bars.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2 };
enum : WORD { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBTRACK = 5, SB_ENDSCROLL = 8 };
// SIF_ALL is the sum of the four others: 0x1 + 0x2 + 0x4 + 0x10.
enum : UINT { SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17 };
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  // Inclusive on Windows: with a range of 0 to 99 and a page of 10, the last reachable position is
  // 99 - 10 + 1 = 90.
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};

// Mouse tracking.
enum : DWORD { TME_LEAVE = 0x2, TME_CANCEL = 0x80000000 };
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};

// Touch input: x and y in hundredths of a screen pixel.
enum : DWORD { TOUCHEVENTF_MOVE = 0x1, TOUCHEVENTF_DOWN = 0x2, TOUCHEVENTF_UP = 0x4 };
struct TOUCHINPUT {
  LONG x;
  LONG y;
  HANDLE hSource;
  DWORD dwID;
  DWORD dwFlags;
  DWORD dwMask;
  DWORD dwTime;
  ULONG_PTR dwExtraInfo;
  DWORD cxContact;
  DWORD cyContact;
};
// Two LONGs (8), the handle (8), four DWORDs (16), the extra info (8) and two DWORDs (8) make 48
// without padding; a 64-bit LONG would break this.
static_assert(sizeof(TOUCHINPUT) == 48, "Windows x64 layout");
