// The three entries the remote-call host calls in a process that loaded
// this library. Every library that carries the remote-call code exports them
// (libAxisPlus.so lists them in its export table, axisplus/api/exports.def;
// VireoMisc and the test target only these).
#include <cstring>

#include "axisplus/remote/connector.h"
#include "basekit/system/tracelog.h"

// Libraries built with hidden visibility export the entries by this mark.
#define VIREO_SLAVE_ENTRY extern "C" __attribute__((visibility("default")))

// Blocks until the detach: runs the instance's attach hook once it exists,
// its detach hook at the detach, and releases it. 1.
VIREO_SLAVE_ENTRY int VireoSlave_Attach() { return CRemoteCall_Connector::Slave_Attach(); }

// One call: the reply in memory from allocate, of the reply's exact length;
// null when the call was refused.
VIREO_SLAVE_ENTRY void* VireoSlave_Transmit(void* data, int length, void* (*allocate)(int)) {
    if (data == nullptr || length <= 0 || allocate == nullptr) {
        TraceLog2File(__FILE__, __LINE__, "VireoSlave_Transmit: refused an empty call");
        return nullptr;
    }
    CBuffer message;
    if (CRemoteCall_Connector::Slave_Dispatch(data, length, message) != 1) return nullptr;
    const int n = message.GetLogicalBufferSize();
    void* reply = allocate(n);
    MY_ASSERT(reply != nullptr, "VireoSlave_Transmit: the host gave no memory for the reply");
    std::memcpy(reply, message.GetBuffer(), static_cast<size_t>(n));
    return reply;
}

// Marks the detach; VireoSlave_Attach then returns. 1.
VIREO_SLAVE_ENTRY int VireoSlave_PostDeAttach() { return CRemoteCall_Connector::Slave_PostDeAttach(); }
