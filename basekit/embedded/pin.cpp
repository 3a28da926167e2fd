#include "basekit/embedded/pin.h"

#include "basekit/hooks/vcdumpmessage.h"

int C_Pin::SetPull(bool, tIOState) { return 0; }

C_Pin& C_Pin::operator=(int level) {
    MY_ASSERT(SetLevel(level) == 1);
    return *this;
}

C_Pin& C_Pin::operator=(tIOState level) {
    MY_ASSERT(SetLevel(static_cast<int>(level)) == 1);
    return *this;
}

int C_Pin::Toggle() {
    if (GetOutput() != 0) {
        SetLow();
        return 0;
    }
    SetHigh();
    return 1;
}
