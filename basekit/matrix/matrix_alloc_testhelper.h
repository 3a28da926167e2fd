// Watches the largest single allocation of the calling thread, so a test can
// show that damaged input asks for no memory of the size it announces.
#pragma once

#include <cstddef>

namespace zrtest {
// Starts watching the calling thread's global operator new requests.
void StartAllocationWatch();
// Stops watching; returns the largest request in bytes since the start.
size_t StopAllocationWatch();
}  // namespace zrtest
