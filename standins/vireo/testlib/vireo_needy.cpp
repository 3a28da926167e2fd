// libvireo_needy.so: a slave library that needs libvireo_dep.so (run path
// "$ORIGIN/deps" before "$ORIGIN"). Every call answers "dep=<value>".
#include <cstdio>
#include <cstring>

#define VIREO_SLAVE extern "C" __attribute__((visibility("default")))

extern "C" int VireoDep_Value();

VIREO_SLAVE int VireoSlave_Attach() { return 1; }

VIREO_SLAVE void* VireoSlave_Transmit(void*, int, void* (*allocate)(int)) {
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "dep=%d", VireoDep_Value());
    void* p = allocate(n);
    if (p) std::memcpy(p, text, static_cast<size_t>(n));
    return p;
}

VIREO_SLAVE int VireoSlave_PostDeAttach() { return 1; }
