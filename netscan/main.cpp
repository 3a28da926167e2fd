// netscan: the CAN device list against a controller server.
#include <cstdlib>

#include "netscan/c_devicelist.h"
#include "netscan/c_devicelistdlg.h"

int main() {
    // A server that stops answering ends each request of the scan within
    // this bound (AxisLink's request setting; one the user set is kept).
    setenv("ZR_AXISLINK_REQUEST_TIMEOUT_MS", C_DeviceListDlg::kDefaultRequestBoundText, /*overwrite=*/0);
    C_DeviceList app;
    return app.InitInstance();
}
