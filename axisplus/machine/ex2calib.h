// The calibration export: turns the machine profile into a device
// configuration in the user's strap-down order and writes it as
// "Device_Config.dat" beside the program; reads the axis order back.
#pragma once

#include "basekit/containers/myarray.h"

class CMechine_EasyTrim;

class CEx2Calib {
public:
    // Asks for the axes and their order, then for further inputs and
    // outputs, and writes "Device_Config.dat". Returns 1 when the file was
    // written; 0 when a dialog was cancelled, a profile value failed a
    // record's save check (its report box is shown) or the file could not
    // be written. The profile is only read.
    int ToCalib(CMechine_EasyTrim& profile);
    // For each axis of the stored "Device_Config.dat" the index of the
    // profile axis of the same name (-1 none). Returns 1 when filled; 0 and
    // the list unchanged when the file does not exist (with a message box)
    // or cannot be read as a device configuration (damaged, unreadable).
    int Load_AxisOrder(CMechine_EasyTrim& profile, CMyArray<int>& order);
};

int Export_DeviceConfig(CMechine_EasyTrim& profile);
int Import_AxisOrder(CMechine_EasyTrim& profile, CMyArray<int>& order);
