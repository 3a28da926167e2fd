#include "axisplus/coordconv/outline_slot_lock.h"

#include <atomic>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"
#include "mathpack/mathpack.h"

namespace {

struct SlotEntry {
    CMyCriticalSection cs;
    std::atomic<int> waiting{0};  // threads inside Lock_OutlineSlot for the slot
};
typedef CSmartPointer<SlotEntry, 0> SlotLock;

struct SlotLockTable {
    CMyCriticalSection guard;  // held only to grow the table or copy a pointer
    CMyArray<SlotLock> locks;  // index = slot; only grows
};

// Made on first use, so that callers in other units' static objects find it.
SlotLockTable& Table() {
    static SlotLockTable table;
    return table;
}

// A reference to the lock of slot; the table grows to it when grow is true.
SlotLock TakeSlot(int slot, bool grow) {
    SlotLockTable& t = Table();
    t.guard.Lock();
    const int n = t.locks.GetSize();
    if (slot < 0 || slot >= n) {
        if (!grow || slot < 0) {
            t.guard.Unlock();
            MY_ASSERT(false);  // a slot that was never locked
        }
        t.locks.SetArraySize(slot + 1);
        for (int i = n; i <= slot; ++i) t.locks[i] = SlotLock(1);
    }
    SlotLock lock = t.locks[slot];
    t.guard.Unlock();
    return lock;
}

}  // namespace

void Lock_OutlineSlot(int slot) {
    // Only the slots a controller object has get a lock: the table grows to
    // the slot, so a huge number would make billions of locks (and INT_MAX a
    // size past the int range) before the controller object refused it.
    MY_ASSERT(slot >= 0 && slot < CVovoziVuzodovMathPack::kSlotCount,
              u"Lock_OutlineSlot: no controller object has an outline slot of that number");
    // The reference keeps the lock alive while the guard is free again.
    SlotLock lock = TakeSlot(slot, true);
    lock->waiting.fetch_add(1);
    lock->cs.Lock();
    lock->waiting.fetch_sub(1);
}

void Unlock_OutlineSlot(int slot) {
    SlotLock lock = TakeSlot(slot, false);
    lock->cs.Unlock();
}

int OutlineSlotWaiterCount(int slot) {
    SlotLockTable& t = Table();
    t.guard.Lock();
    const int n = slot >= 0 && slot < t.locks.GetSize() ? t.locks[slot]->waiting.load() : 0;
    t.guard.Unlock();
    return n;
}

int OutlineSlotLockCount() {
    SlotLockTable& t = Table();
    t.guard.Lock();
    const int n = t.locks.GetSize();
    t.guard.Unlock();
    return n;
}

void SaveOutLineSlotToBuffer(DEZUvavevUzavurodu& controller, int slot, CBuffer& out) {
    void* data = nullptr;
    int size = 0;
    controller.SaveOutLineSlotDataToBuffer(slot, data, size);  // owned by the controller object
    out.SetBuffer(data, ULONGLONG(size));
}
