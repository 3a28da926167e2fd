// The maximum axis count M of the client: one process-wide value, -1 until the
// client core sets it at the first connection of any client object of the
// process to a control server. The math pack only reads it; tests set it.
#pragma once

#include <atomic>

extern std::atomic<int> g_nMaxAxisCount;

inline int GetMaxAxisCount() { return g_nMaxAxisCount.load(std::memory_order_acquire); }
inline void SetMaxAxisCount(int n) { g_nMaxAxisCount.store(n, std::memory_order_release); }
