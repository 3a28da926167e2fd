// C_DeviceList: the NetScan program (application object). InitInstance runs
// the device-list dialog and returns 0 (FALSE) once it closes, so the
// program ends with exit code 0.
#pragma once

class C_DeviceList {
public:
    C_DeviceList() = default;
    // Runs the dialog; SIGTERM, SIGINT and SIGHUP close it as Cancel does, so its
    // teardown (monitor, local server, device) runs. Returns 0.
    int InitInstance();
};
