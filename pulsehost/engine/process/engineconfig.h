// The program-wide settings of the controller engine: controller thread
// count N, logical axis count M, physical axis count and control period T.
// The server reads them from its settings file before it builds a process;
// they stay fixed while a process exists (tests set them before they build one).
#pragma once

struct CEngineConfig {
    int nThreadCount = 32;       // N
    int nLogicalAxisCount = 32;  // M
    int nPhysicalAxisCount = 16;
    // TILL_READ_DEVICE_REG gives up on a device that has not answered after this long.
    int nDeviceRegReadTimeoutMs = 3000;
    double fControlPeriod = 0.002;  // seconds
    // Largest back-jump window and FIFO pre-allocation a client may request,
    // in record slots: a larger request is refused with a traced reason.
    unsigned nMaxInsFifoSlots = 1000000;
};

// The one configuration of the program.
CEngineConfig& GetEngineConfig();
