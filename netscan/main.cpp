// netscan: the CAN device list against a controller server.
#include "netscan/c_devicelist.h"

int main() {
    C_DeviceList app;
    return app.InitInstance();
}
