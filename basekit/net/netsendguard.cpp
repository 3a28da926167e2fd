/*
 * Keeps the guard in an atomic and loads it once per check, so a concurrent
 * SetNetSendGuard(nullptr) cannot come between the null test and the call.
 */
#include "basekit/net/netsendguard.h"

#include <atomic>

namespace {
std::atomic<NetSendGuard> g_guard{nullptr};
}  // namespace

void SetNetSendGuard(NetSendGuard guard) { g_guard.store(guard); }

bool NetSendAllowed(uint32_t address) {
    const NetSendGuard guard = g_guard.load();
    return guard == nullptr || guard(address);
}
