// A stand-in for the remote-call host library, inside the calling process:
// the remote-call tests bind it in place of "Vireo_x64.dll". Handles count
// from 1; a call goes to the slave entry the test installed (or is echoed),
// with the caller's allocator, on the calling thread. Built twice: once with
// all eleven entries, once without VireoHost_Transmit.
#include <atomic>
#include <cstring>

#define FAKEHOST_API extern "C" __attribute__((visibility("default")))

using Allocate = void* (*)(int);
using Slave = void* (*)(void*, int, Allocate);

namespace {
std::atomic<int> g_nextHandle{1};
std::atomic<Slave> g_slave{nullptr};
std::atomic<int> g_mode{0};  // 0 deliver, 1 echo, 2 allocate then answer null, 3 answer null
std::atomic<int> g_loadAnswer{4242};
std::atomic<int> g_targets{3};
}  // namespace

// Test controls.
FAKEHOST_API void FakeHost_SetSlave(Slave slave) { g_slave = slave; }
FAKEHOST_API void FakeHost_SetMode(int mode) { g_mode = mode; }
FAKEHOST_API void FakeHost_SetLoadAnswer(int answer) { g_loadAnswer = answer; }
FAKEHOST_API void FakeHost_SetTargetCount(int n) { g_targets = n; }

FAKEHOST_API int VireoHost_Init(int a, const char16_t*) { return a + 1; }
FAKEHOST_API int VireoHost_EmumTarget(int* targets, int capacity) {
    const int n = g_targets;
    for (int i = 0; i < n && i < capacity; ++i) targets[i] = 0x0100007F + (i << 24);  // 127.0.0.1, 127.0.0.2, ...
    return n;
}
FAKEHOST_API int VireoHost_EmumTargetName(char16_t* text, int capacity) {
    const char16_t names[] = u"alpha,beta,gamma";  // the last piece has no comma
    if (capacity < int(sizeof(names) / 2)) return 0;
    std::memcpy(text, names, sizeof(names));
    return 1;
}
FAKEHOST_API int VireoHost_Connect(const char16_t* target) { return target[0] == u'-' ? 0 : g_nextHandle++; }
FAKEHOST_API int VireoHost_CheckConnect(int handle) { return handle > 0 ? 1 : 0; }
FAKEHOST_API int VireoHost_LoadLibrary(int, const char16_t*) { return g_loadAnswer; }
FAKEHOST_API int VireoHost_LoadLibrary64(int, const char16_t*) { return g_loadAnswer; }
FAKEHOST_API int VireoHost_DePloyFile(int handle, const char16_t*, const char16_t*) { return handle > 0 ? 1 : 0; }
FAKEHOST_API int VireoHost_Disconnect(int handle) { return handle > 0 ? 1 : 0; }

FAKEHOST_API void* VireoHost_DirectTransmit(int, void* data, int length, Allocate allocate) {
    switch (g_mode.load()) {
        case 1: {
            void* p = allocate(length);
            std::memcpy(p, data, static_cast<size_t>(length));
            return p;
        }
        case 2:
            allocate(length);
            return nullptr;
        case 3:
            return nullptr;
        default: {
            Slave slave = g_slave;
            return slave ? slave(data, length, allocate) : nullptr;
        }
    }
}
#ifndef FAKEHOST_NO_TRANSMIT
FAKEHOST_API void* VireoHost_Transmit(int handle, void* data, int length, Allocate allocate) {
    return VireoHost_DirectTransmit(handle, data, length, allocate);
}
#endif
