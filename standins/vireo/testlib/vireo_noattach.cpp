// libvireo_noattach.so: a library with two of the three slave entries
// (VireoSlave_Attach is missing), which a user process does not load.
#define VIREO_SLAVE extern "C" __attribute__((visibility("default")))

VIREO_SLAVE void* VireoSlave_Transmit(void*, int, void* (*)(int)) { return nullptr; }

VIREO_SLAVE int VireoSlave_PostDeAttach() { return 1; }
