#include "basekit/system/debugcheck.h"

#include <atomic>
#include <cstdio>

#include "platform/win/debugout.h"

namespace {
std::atomic<long long> g_nDebugCheckFailures{0};
}

void ZR_DebugCheckFailed(const char* file, int line, const char* condition) {
    g_nDebugCheckFailures.fetch_add(1, std::memory_order_relaxed);
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d): debug check failed: %s\n", file, line, condition);
    OutputDebugStringA(text);
}

long long ZR_DebugCheckFailureCount() { return g_nDebugCheckFailures.load(std::memory_order_relaxed); }
