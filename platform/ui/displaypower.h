// Monitor power of the X display: switching the monitors off through the
// DPMS extension (the system command "monitor power off" of the Windows
// interface). libX11 and libXext are loaded when first needed, so programs
// without a display never need them.
#pragma once

#include <string>

// DPMS power levels (the extension's numbering).
enum : int { kDpmsOn = 0, kDpmsStandby = 1, kDpmsSuspend = 2, kDpmsOff = 3 };

// Switches the monitors of the X display named by DISPLAY off (enabling DPMS
// on the server first, as a forced level needs it). 1 when done; 0 with the
// reason when there is no X display, no DPMS extension or the server refused.
int UiSwitchMonitorsOff(std::string& why);
// The display's DPMS power level (kDpms...) and whether DPMS is enabled; 0
// with the reason when it cannot be read.
int UiGetMonitorPowerLevel(int& level, int& enabled, std::string& why);

// A connection to the X display named by DISPLAY held while the object lives
// (a test's X server that ends with its last client stays up meanwhile).
class CUiX11Connection {
public:
    CUiX11Connection();
    ~CUiX11Connection();
    CUiX11Connection(const CUiX11Connection&) = delete;
    CUiX11Connection& operator=(const CUiX11Connection&) = delete;
    bool Open() const { return m_pDisplay != nullptr; }

private:
    void* m_pDisplay = nullptr;
};
