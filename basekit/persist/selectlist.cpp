/*
 * Holds one process-wide hook behind a mutex; both are heap objects that are never deleted, so
 * they stay usable during static destruction.
 */
#include "basekit/persist/selectlist.h"

#include <mutex>

namespace {

std::mutex& HookLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
ZrSelectFromListHook& Hook() {
    static ZrSelectFromListHook* h = new ZrSelectFromListHook;
    return *h;
}

}  // namespace

void ZrSetSelectFromListHook(ZrSelectFromListHook hook) {
    std::lock_guard<std::mutex> g(HookLock());
    Hook() = std::move(hook);
}

int ZrSelectFromList(const CMyStringW& title, const CMyArray<CMyStringW>& list, CStringA& chosen, int& index) {
    ZrSelectFromListHook hook;
    {
        std::lock_guard<std::mutex> g(HookLock());
        // The copy lets the call run outside the lock, so a hook may itself install another.
        hook = Hook();
    }
    if (!hook) return 0;
    return hook(title, list, chosen, index);
}
