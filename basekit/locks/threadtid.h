// The calling thread's kernel id (GetCurrentThreadId), read inline.
//
// The id is kept in the base library's static thread storage: once a thread
// has asked, a look-up is one load relative to the thread pointer, with no
// call into the library and none into the dynamic thread-storage resolver.
// The hot locks read it at every lock and release. A child made by fork()
// forgets the forking thread's id and asks again.
#pragma once

#include <cstdint>

namespace zr_threadtid_detail {
// 0 until the thread's first look-up.
extern __thread uint32_t t_nThreadTid __attribute__((tls_model("initial-exec")));
// Asks the kernel and keeps the answer.
uint32_t FetchThreadTid();
}  // namespace zr_threadtid_detail

inline uint32_t ZrThreadTid() {
    const uint32_t id = zr_threadtid_detail::t_nThreadTid;
    return id != 0 ? id : zr_threadtid_detail::FetchThreadTid();
}
