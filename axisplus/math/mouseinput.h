// Moves the desktop pointer and presses its buttons as a user's mouse would,
// one synthesised input record per operation (platform/ui/sendinput.h).
// Move_To takes pixels of the primary screen; its size is read on every call.
#pragma once

class C_Mouse_Input {
public:
    void Move_To(int x, int y);
    void Left_Down();
    void Left_Up();
    void Right_Down();
    void Right_Up();
};
