#include "basekit/system/debugcheck.h"

#include <atomic>
#include <string>

#include "basekit/system/tracelog.h"

namespace {
std::atomic<long long> g_nFailures{0};
}

void ZrDebugCheckFailed(const char* file, int line, const char* condition) {
    g_nFailures.fetch_add(1, std::memory_order_relaxed);
    const std::string text = std::string(file) + "(" + std::to_string(line) + "): debug check failed: " + condition;
    TraceLog2File("ZR_DEBUG_CHECK", line, text.c_str());
}

long long ZrDebugCheckFailures() { return g_nFailures.load(std::memory_order_relaxed); }
