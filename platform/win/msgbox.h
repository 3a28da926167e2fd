// The one message-box service of the system.
//
// Headless (the default, and always in tests and services): the text goes to
// standard error and to the trace log, and the box answers at once with its
// default button or with the next scripted answer; it never blocks. With a
// display, the user-interface layer installs a presenter that shows a real box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// Button sets and results, with the Windows values.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_SYSTEMMODAL = 0x1000,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a box and returns the button chosen (ID...).
int MessageBoxW(void* owner, const WCHAR* text, const WCHAR* caption, UINT type);
// The application message box: the caption is the program's name.
int AfxMessageBox(const WCHAR* text, UINT type = MB_OK);

// The button a box of this type answers when nobody chooses.
int DefaultMessageBoxAnswer(UINT type);

// A shown box, as tests see it.
struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer;
};

// Test and user-interface hooks. A presenter, when installed, shows the box
// and returns the answer (the display backend installs one).
void SetMessageBoxPresenter(std::function<int(const MessageBoxRecord&)> presenter);
// Scripted answers are taken one per box, before the default.
void PushMessageBoxAnswer(int answer);
// Capture keeps every box shown until TakeCapturedMessageBoxes().
void SetMessageBoxCapture(bool capture);
std::vector<MessageBoxRecord> TakeCapturedMessageBoxes();
// 1 when a presenter shows boxes to a user (a display backend is up), 0
// when boxes answer headless.
int MessageBoxUserAttached();
