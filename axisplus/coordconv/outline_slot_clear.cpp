// Emptying an outline slot (outline_slot_clear.h).
#include "axisplus/coordconv/outline_slot_clear.h"

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/outline_slot_lock.h"
#include "basekit/buffers/buffer.h"

namespace {

// The flat form of an outline slot that never held anything.
const CBuffer& EmptySlotForm() {
    static const CBuffer form = [] {
        DEZUvavevUzavurodu fresh;
        CBuffer b;
        SaveOutLineSlotToBuffer(fresh, 0, b);
        return b;
    }();
    return form;
}

}  // namespace

void ClearOutLineSlot(DEZUvavevUzavurodu& controller, int slot) {
    const CBuffer& form = EmptySlotForm();
    controller.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(form.GetBuffer()), slot);
}
