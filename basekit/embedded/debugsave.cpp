#include "basekit/embedded/debugsave.h"

#include <atomic>

namespace {
std::atomic<int> g_nDebugSave{0};
}

void ZR_SetDebugSave(int nOn) { g_nDebugSave.store(nOn, std::memory_order_relaxed); }

int ZR_GetDebugSave() { return g_nDebugSave.load(std::memory_order_relaxed); }
