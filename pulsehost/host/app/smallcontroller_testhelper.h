// The small controller the in-process server tests run: 4 threads, 8 axes,
// a 2 ms period, and the card server's file-transfer server on a free port
// serving folder.
#pragma once

#include "basekit/net/filetransfer.h"
#include "platform/win/cstring.h"
#include "pulsehost/engine/process/engineconfig.h"

inline void SetUpSmallController(const char* folder) {
    CEngineConfig& config = GetEngineConfig();
    config.nThreadCount = 4;
    config.nLogicalAxisCount = 8;
    config.nPhysicalAxisCount = 8;
    config.fControlPeriod = 0.002;
    FileTransferSettings transfer;
    transfer.Port = 0;
    transfer.RootFolder = CString(folder);
    SetFileTransferSettings(transfer);
}
