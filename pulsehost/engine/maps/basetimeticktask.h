// CBaseTimeTickTask: the primary base of the controller process; holds the
// controller's tick count and fills the first two slots of the tick-task slot
// table (pulsehost/engine/process/icbasetimeticktask.h).
//
// This is the part of the device-map layer that the controller engine calls;
// the server's device step, the device maps and their workers complete it
// with the server host.
#pragma once

#include <atomic>

#include "pulsehost/engine/process/icbasetimeticktask.h"

class CBaseTimeTickTask : public ICBaseTimeTickTask {
public:
    CBaseTimeTickTask() = default;
    virtual ~CBaseTimeTickTask() = default;

    // The tick count (read on the main-loop thread, advanced by the device step).
    __int64 GetTaskData() override { return m_nTimeTick.load(std::memory_order_relaxed); }
    int BeTickTaskReady() override { return 1; }
    // One more control period.
    void AddTimeTick() { m_nTimeTick.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<__int64> m_nTimeTick{0};
};
