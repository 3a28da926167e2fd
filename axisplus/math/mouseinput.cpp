#include "axisplus/math/mouseinput.h"

#include "platform/ui/sendinput.h"
#include "platform/ui/uiservices.h"

namespace {

// One mouse record with the flags and position given, every other field zero;
// the count SendInput reports is not looked at.
void SendMouse(DWORD flags, LONG dx, LONG dy) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    SendInput(1, &in, int(sizeof in));
}

}  // namespace

void C_Mouse_Input::Move_To(int x, int y) {
    // Absolute coordinate 65535 is the last pixel column or row.
    const CRect screen = GetUiScreen()->GetScreenRect();
    const double width = screen.Width(), height = screen.Height();
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, LONG(x * (65535 / (width - 1))), LONG(y * (65535 / (height - 1))));
}

void C_Mouse_Input::Left_Down() { SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0); }
void C_Mouse_Input::Left_Up() { SendMouse(MOUSEEVENTF_LEFTUP, 0, 0); }
void C_Mouse_Input::Right_Down() { SendMouse(MOUSEEVENTF_RIGHTDOWN, 0, 0); }
void C_Mouse_Input::Right_Up() { SendMouse(MOUSEEVENTF_RIGHTUP, 0, 0); }
