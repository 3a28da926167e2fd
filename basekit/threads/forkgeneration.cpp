#include "basekit/threads/forkgeneration.h"

#include <pthread.h>

#include <atomic>

namespace {
std::atomic<int> g_nForkGeneration{0};
const int g_countInChild = ::pthread_atfork(nullptr, nullptr, [] {
    g_nForkGeneration.fetch_add(1, std::memory_order_relaxed);
});
}  // namespace

int ZR_ForkGeneration() { return g_nForkGeneration.load(std::memory_order_relaxed); }
